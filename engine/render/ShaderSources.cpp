// The engine's three HLSL texts (see ShaderSources.h).
#include "engine/render/ShaderSources.h"

// PPLVShader moves the light and eye vectors into the frame of the normal map. Its two side axes
// are cross products with the normal, so they stay perpendicular to it even if the stored tangents
// lean. L and H need not have unit length, because the pixel shader's cube map lookup depends on
// direction alone. Attn leaves through COLOR0, which is clamped to 0 to 1, so a point beyond the
// light's range gets 0 and not a negative value. PPLVShaderEnv packs a matrix that maps a normal
// to texture coordinates: n.x = 0 gives u = 0.5, n.x = 1 gives u = 1.
const char PerPixelVertexSource[] = R"hlsl(
float4x4 WorldViewProj;
float4x4 World;
float4x4 WorldAf;
float4x4 WorldView;
float4 LightPos;
float InvLightRangeSq;
float4 EyePos;
float4 LightDir;
float cosHotSpot;
float FarClip;
float IFarClip;
float FogAtten;

struct VIn {
  float4 Pos : POSITION;
  float3 Normal : NORMAL;
  float2 Tex0 : TEXCOORD0;
  float2 Tex1 : TEXCOORD1;
  float3 Tangent : TEXCOORD2;
  float3 Binormal : TEXCOORD3;
};
struct VOut {
  float4 Pos : POSITION;
  float4 Attn : COLOR0;
  float2 Tex0 : TEXCOORD0;
  float2 Tex1 : TEXCOORD1;
  float3 L : TEXCOORD2;
  float3 H : TEXCOORD3;
  float Fog : FOG;
};
VOut PPLVShader(VIn i) {
  VOut o;
  o.Pos = mul(i.Pos, WorldViewProj);
  float3 p = mul(i.Pos, World).xyz;
  float f = (FarClip - length(EyePos.xyz - p)) * IFarClip;
  o.Fog = f;
  float3 n = mul(i.Normal, (float3x3)WorldAf);
  float3 t = mul(i.Tangent, (float3x3)WorldAf);
  float3 b = mul(i.Binormal, (float3x3)WorldAf);
  float3 l = normalize(LightPos.xyz - p);
  float3 e = normalize(EyePos.xyz - p);
  float3 r0 = cross(n, b);
  float3 r1 = cross(n, t);
  float3 L = float3(dot(l, r0), dot(l, r1), dot(l, n));
  float3 E = float3(dot(e, r0), dot(e, r1), dot(e, n));
  o.L = L;
  o.H = (L + E) * 0.5;
  o.Tex0 = i.Tex0;
  o.Tex1 = i.Tex1;
  float3 d = LightPos.xyz - p;
  float a = 1 - dot(d, d) * InvLightRangeSq;
#ifdef Spot
  if (dot(-l, LightDir.xyz) < cosHotSpot) a = 0;
#endif
  o.Attn = a * saturate(f + FogAtten);
  return o;
}
struct EOut {
  float4 Pos : POSITION;
  float4 Fade : COLOR0;
  float Fog : FOG;
  float2 Tex0 : TEXCOORD0;
  float3 M[2] : TEXCOORD1;
};
EOut PPLVShaderEnv(VIn i) {
  EOut o;
  o.Pos = mul(i.Pos, WorldViewProj);
  float3 p = mul(i.Pos, World).xyz;
  o.Fog = 1.0;
  o.Fade = (FarClip - length(EyePos.xyz - p)) * IFarClip;
  float3 n = mul(i.Normal, (float3x3)WorldView);
  float3 t = mul(i.Tangent, (float3x3)WorldView);
  float3 b = mul(i.Binormal, (float3x3)WorldView);
  float3 c1 = cross(n, b);
  float3 c2 = cross(n, t);
  o.M[0] = float3(0.5 * c1.x, 0.5 * c2.x, 0.5 * n.x + 0.5);
  o.M[1] = float3(-0.5 * c1.z, -0.5 * c2.z, -0.5 * n.z + 0.5);
  o.Tex0 = i.Tex1;
  return o;
}
)hlsl";

// The light sum is clamped to [-1, 1] before it multiplies the colour: that is the range a
// ps_1_1 register holds it in.
const char PerPixelPixelSource[] = R"hlsl(
sampler2D DiffuseSampler : register(s0);
sampler2D NormalMapSampler : register(s1);
samplerCUBE NormalizingCubeMap : register(s2);
samplerCUBE NormalizingCubeMap2 : register(s3);
sampler2D EnvNormalSampler : register(s0);
sampler2D EnvSampler : register(s2);
float4 LightColor;
float4 ShadowColor;
float4 SpecularColor;
float4 AmbientColor;
float4 DiffuseColor;

float4 PPLPShader(float4 Attn : COLOR0, float2 T0 : TEXCOORD0, float2 T1 : TEXCOORD1,
                  float3 T2 : TEXCOORD2, float3 T3 : TEXCOORD3) : COLOR0 {
  float4 C = tex2D(DiffuseSampler, T0);
  float3 N = 2 * (tex2D(NormalMapSampler, T1).rgb - 0.5);
  float3 L = 2 * (texCUBE(NormalizingCubeMap, T2).rgb - 0.5);
  float4 d = dot(L, N) * Attn;
  return clamp(saturate(d * LightColor) + saturate(-d * ShadowColor) + AmbientColor, -1, 1) * C;
}
float4 PPLPShaderNoTex(float4 Attn : COLOR0, float2 T0 : TEXCOORD0, float2 T1 : TEXCOORD1,
                       float3 T2 : TEXCOORD2, float3 T3 : TEXCOORD3) : COLOR0 {
  float3 N = 2 * (tex2D(NormalMapSampler, T1).rgb - 0.5);
  float3 L = 2 * (texCUBE(NormalizingCubeMap, T2).rgb - 0.5);
  float4 d = dot(L, N) * Attn;
  return clamp(saturate(d * LightColor) + saturate(-d * ShadowColor) + AmbientColor, -1, 1) * DiffuseColor;
}
float4 PPLPShaderSpecular(float4 Attn : COLOR0, float2 T0 : TEXCOORD0, float2 T1 : TEXCOORD1,
                          float3 T2 : TEXCOORD2, float3 T3 : TEXCOORD3) : COLOR0 {
  float3 N = 2 * (tex2D(NormalMapSampler, T1).rgb - 0.5);
  float3 H = 2 * (texCUBE(NormalizingCubeMap2, T3).rgb - 0.5);
  float s = dot(H, N);
  float s4 = s * s * s * s;
  return s4 * s4 * s4 * s4 * SpecularColor * Attn;
}
float4 PPLPShaderEnv(float4 Attn : COLOR0, float2 T0 : TEXCOORD0, float3 M0 : TEXCOORD1,
                     float3 M1 : TEXCOORD2) : COLOR0 {
  float3 N = 2 * (tex2D(EnvNormalSampler, T0).rgb - 0.5);
  return tex2D(EnvSampler, float2(dot(N, M0), dot(N, M1))) * Attn;
}
)hlsl";

// The size offset is added in clip space, before the division by w, so a sprite shrinks
// with distance.
const char SpriteVertexSource[] = R"hlsl(
float4x4 WorldViewProj;
float4x4 World;
float FarClip;
float IFarClip;
float4 EyePos;

struct SIn {
  float4 Pos : POSITION;
  float Size : PSIZE;
  float4 Color : COLOR0;
  float2 Tex : TEXCOORD0;
};
struct SOut {
  float4 Pos : POSITION;
  float4 Color : COLOR0;
  float2 Tex : TEXCOORD0;
  float Fog : FOG;
};
SOut SpriteShader(SIn i) {
  SOut o;
  float4 q = mul(i.Pos, WorldViewProj);
  q.x += i.Size * (i.Tex.x - 0.5);
  q.y += i.Size * (0.5 - i.Tex.y);
  o.Pos = q;
  float3 p = mul(i.Pos, World).xyz;
  o.Fog = (FarClip - length(EyePos.xyz - p)) * IFarClip;
  o.Color = i.Color;
  o.Tex = i.Tex;
  return o;
}
)hlsl";

// The compiler reads name and definition pairs until it meets a null name, so the second entry
// must stay last. The vertex text tests Spot with #ifdef, which makes the name count and not its
// definition. With it defined, points outside the cone get no light and the edge is hard: for
// cosHotSpot 0.866, a point 40 degrees off the axis has cosine 0.766 and its attenuation becomes
// 0.
const D3DXMACRO SpotMacros[2] = {{"Spot", ""}, {nullptr, nullptr}};

// Each row gives a program's name, text, macros, entry point and compiler profile. The rows
// repeat, in the same order, what CompileShaders passes for the eight programs, and CompileShaders
// spells out its own arguments instead of reading them here. A renamed entry point or a changed
// macro list therefore has to be edited in both places. The first two rows share text and entry
// point and differ in the macros, which is what separates the spot variant from the plain one.
// Profiles follow the kind of program: the four vertex rows use vs_1_1, the four pixel rows
// ps_1_1.
const ShaderProgramSource kShaderProgramSources[8] = {
    {"PPLVProgram", PerPixelVertexSource, nullptr, "PPLVShader", "vs_1_1"},
    {"PPLVSpotProgram", PerPixelVertexSource, SpotMacros, "PPLVShader", "vs_1_1"},
    {"PPLVEnvProgram", PerPixelVertexSource, nullptr, "PPLVShaderEnv", "vs_1_1"},
    {"SpriteProgram", SpriteVertexSource, nullptr, "SpriteShader", "vs_1_1"},
    {"PPLPProgram", PerPixelPixelSource, nullptr, "PPLPShader", "ps_1_1"},
    {"PPLPNoTexProgram", PerPixelPixelSource, nullptr, "PPLPShaderNoTex", "ps_1_1"},
    {"PPLPSpecularProgram", PerPixelPixelSource, nullptr, "PPLPShaderSpecular", "ps_1_1"},
    {"PPLPEnvProgram", PerPixelPixelSource, nullptr, "PPLPShaderEnv", "ps_1_1"},
};
