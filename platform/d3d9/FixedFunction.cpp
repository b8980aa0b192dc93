// GLSL generation for the fixed-function vertex and pixel stages (Direct3D 9 lighting, fog,
// texture-coordinate generation and transforms, point sprites, the texture-stage cascade).
#include "FixedFunction.h"

#include <ShaderBlob.h>
#include <d3d9.h>

#include <string>

namespace d3d9gl {
namespace {

// Varyings follow the code-buffer interface: vec4s named by slot, linked by name.
const char* kHeader = "#version 330 core\n";

std::string N(int i) { return std::to_string(i); }

// The material colour source of one lighting input.
std::string MaterialColour(int source, const char* material, const FFVertexKey& key) {
  // A vertex colour is used only if the vertex has it; otherwise the text would name an attribute
  // that was not declared.
  if (source == D3DMCS_COLOR1 && key.hasColor0) return "aColor0";
  if (source == D3DMCS_COLOR2 && key.hasColor1) return "aColor1";
  return material;
}

}  // namespace

// The shift is multiplied by c.w so that it survives the perspective divide. At width 800 a pixel
// spans 2/800 in GL's -1..1 range, so uPixel.x = 1/800 is half a pixel. For depth, z = 0 becomes
// -w and z = w becomes w.
std::string VertexEpilogueSource() {
  // Direct3D puts pixel centres on integer coordinates: move everything half a pixel right
  // and down; flip y so that row 0 of every target is its top; map depth 0..1 to -1..1,
  // adding DEPTHBIAS (uDepthBias) to the depth.
  return "uniform vec2 uPixel;\nuniform float uDepthBias;\n"
         "vec4 D3DToGL(vec4 c) {\n"
         "  return vec4(c.x + c.w * uPixel.x, c.w * uPixel.y - c.y, 2.0 * (c.z + uDepthBias * c.w) - c.w, c.w);\n"
         "}\n";
}

// Builds the text in dependency order: declarations, epilogue, camera-space position and normal,
// colours, texture coordinates, fog, point size and finally the position. Later parts read
// variables of earlier ones: specular fog reads v_Color1, and sprite expansion reads size, so
// blocks cannot be reordered freely.
std::string GenerateVertexShader(const FFVertexKey& key) {
  std::string s = kHeader;
  s += "layout(location = 0) in vec3 aPosition;\n";
  if (key.hasNormal) s += "layout(location = 2) in vec3 aNormal;\n";
  if (key.hasColor0) s += "layout(location = 3) in vec4 aColor0;\n";
  if (key.hasColor1) s += "layout(location = 4) in vec4 aColor1;\n";
  if (key.hasPSize) s += "layout(location = 5) in float aPSize;\n";
  if (key.pointSprite) s += "layout(location = " + N(kAttrSpriteCorner) + ") in vec2 aCorner;\n";
  // Marks the sets that stages read directly from the vertex. Stages sharing a set mark it once,
  // so its attribute is not declared twice.
  bool needSet[8] = {};
  for (int st = 0; st < key.stageCount; ++st)
    if (key.texGen[st] == 0 && key.texIndex[st] < 8 && key.texSize[key.texIndex[st]]) needSet[key.texIndex[st]] = true;
  for (int i = 0; i < 8; ++i)
    if (needSet[i]) s += "layout(location = " + N(8 + i) + ") in vec4 aTex" + N(i) + ";\n";
  // These are declared whatever the key holds. The GLSL compiler may drop unused ones, so a
  // uniform can have no location in some programs.
  s += "uniform mat4 uWorldView;\nuniform mat4 uProj;\nuniform mat3 uNormalMatrix;\n"
       "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n"
       "uniform vec4 uAmbient;\n"
       "uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8], uLightPosition[8], "
       "uLightDirection[8], uLightAttenuation[8], uLightSpot[8];\n"
       "uniform vec4 uFog;\nuniform mat4 uTexMatrix[8];\nuniform vec4 uPoint;\nuniform vec4 uPointScale;\n";
  // Every slot is written, so the stage links with any pixel stage. Flat colours come from
  // each triangle's first vertex, as Direct3D's flat shading takes them.
  for (int loc = 0; loc < shaderblob::kVarCount; ++loc)
    s += std::string(key.flat && loc < 2 ? "flat out vec4 " : "out vec4 ") + shaderblob::VaryingName(loc) + ";\n";
  // Different keys yield different programs; invariance keeps the same position arithmetic giving
  // the same result in each, which matters when passes are compared by equal depth.
  s += "invariant gl_Position;\n";
  // This must come before main, which calls D3DToGL and, for sprites, also reads uPixel.
  s += VertexEpilogueSource();
  s += "void main() {\n";
  // In camera space the camera sits at the origin, so length(eye.xyz) further down is the distance
  // to it.
  s += "  vec4 eye = uWorldView * vec4(aPosition, 1.0);\n";
  s += "  vec4 clip = uProj * eye;\n";
  // With a zero normal every dot(normal, L) is 0, so lights add only their ambient part.
  s += key.hasNormal ? "  vec3 normal = uNormalMatrix * aNormal;\n" : "  vec3 normal = vec3(0.0);\n";
  // Normalising a zero vector is undefined and could spread NaN into the colours, hence the guard.
  if (key.normalizeNormals) s += "  if (dot(normal, normal) > 0.0) normal = normalize(normal);\n";
  if (key.lighting) {
    s += "  vec4 mDiffuse = " + MaterialColour(key.diffuseSource, "uMatDiffuse", key) + ";\n";
    s += "  vec4 mAmbient = " + MaterialColour(key.ambientSource, "uMatAmbient", key) + ";\n";
    s += "  vec4 mSpecular = " + MaterialColour(key.specularSource, "uMatSpecular", key) + ";\n";
    s += "  vec4 mEmissive = " + MaterialColour(key.emissiveSource, "uMatEmissive", key) + ";\n";
    s += "  vec3 ambient = uAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
    // Without a local viewer one constant direction serves all vertices, which makes the highlight
    // independent of the vertex position.
    s += key.localViewer ? "  vec3 toEye = length(eye.xyz) > 0.0 ? normalize(-eye.xyz) : vec3(0.0, 0.0, -1.0);\n"
                         : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    for (int i = 0; i < key.lightCount; ++i) {
      std::string I = "[" + N(i) + "]";
      s += "  {\n";
      if (key.lightType[i] == D3DLIGHT_DIRECTIONAL) {
        // L points from the surface towards the light, so the light's direction of travel is
        // negated. Directional lights have no falloff.
        s += "    vec3 L = -uLightDirection" + I + ".xyz;\n    float att = 1.0;\n";
      } else {
        s += "    vec3 d = uLightPosition" + I + ".xyz - eye.xyz;\n";
        s += "    float dist = length(d);\n";
        // A light exactly at the vertex has no direction; a fixed one avoids dividing by zero.
        s += "    vec3 L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n";
        s += "    vec3 a = uLightAttenuation" + I + ".xyz;\n";
        // The position's w holds the range, beyond which the light adds nothing. With attenuation
        // (0, 1, 0) a vertex at distance 4 gets 1 / 4 = 0.25.
        s += "    float att = dist > uLightPosition" + I + ".w ? 0.0 : 1.0 / (a.x + a.y * dist + a.z * dist * dist);\n";
        if (key.lightType[i] == D3DLIGHT_SPOT) {
          s += "    float rho = dot(uLightDirection" + I + ".xyz, -L);\n";
          s += "    vec4 sp = uLightSpot" + I + ";\n";  // cos(theta/2), cos(phi/2), falloff
          // Full inside the inner cone, zero outside the outer one, a power curve between. With
          // cosines 0.9 and 0.7 and falloff 1, rho = 0.8 gives 0.5. If both cosines are equal, the
          // first two tests catch every rho and the division is not reached.
          s += "    float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 : pow(max((rho - sp.y) / (sp.x - sp.y), 0.0), sp.z));\n";
          s += "    att *= spot;\n";
        }
      }
      // Ambient is added before the facing test, so surfaces turned away from the light still
      // receive it, attenuated.
      s += "    ambient += uLightAmbient" + I + ".rgb * att;\n";
      s += "    float ndl = dot(normal, L);\n";
      s += "    if (ndl > 0.0 && att > 0.0) {\n";
      s += "      diffuse += uLightDiffuse" + I + ".rgb * (ndl * att);\n";
      // The highlight uses the half vector between light and viewer, and only for surfaces facing
      // the light.
      s += "      float ndh = dot(normal, normalize(L + toEye));\n";
      s += "      if (ndh > 0.0) specular += uLightSpecular" + I + ".rgb * (pow(ndh, uMatPower) * att);\n";
      s += "    }\n  }\n";
    }
    // Lights change only rgb; alpha comes straight from the diffuse source, so transparency does
    // not depend on lighting.
    s += "  v_Color0 = clamp(vec4(mEmissive.rgb + mAmbient.rgb * ambient + mDiffuse.rgb * diffuse, mDiffuse.a), 0.0, 1.0);\n";
    s += "  v_Color1 = clamp(vec4(mSpecular.rgb * specular, mSpecular.a), 0.0, 1.0);\n";
  } else {
    // Unlit vertices pass their colours through. The defaults, white diffuse and black specular,
    // leave modulation and specular addition without effect.
    s += key.hasColor0 ? "  v_Color0 = aColor0;\n" : "  v_Color0 = vec4(1.0);\n";
    s += key.hasColor1 ? "  v_Color1 = aColor1;\n" : "  v_Color1 = vec4(0.0);\n";
  }
  // Texture coordinates of each stage.
  for (int st = key.stageCount; st < 8; ++st) s += "  v_TexCoord" + N(st) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
  s += "  v_PSize = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (int st = 0; st < key.stageCount; ++st) {
    std::string out = "v_TexCoord" + N(st);
    // The corner replaces the stage's coordinates outright, so generation and the texture
    // transform are skipped.
    if (key.pointSprite && key.spriteCoords) {
      s += "  " + out + " = vec4(aCorner, 0.0, 1.0);\n";
      continue;
    }
    int idx = key.texIndex[st] & 7;
    int size = key.texSize[idx];
    std::string in;
    switch (key.texGen[st]) {
      case 1: in = "vec4(normal, 1.0)"; break;                      // camera-space normal
      case 2: in = "vec4(eye.xyz, 1.0)"; break;                     // camera-space position
      // The eye vector runs from the camera to the vertex, which is the incident direction that
      // reflect expects.
      case 3: in = "vec4(reflect(length(eye.xyz) > 0.0 ? normalize(eye.xyz) : vec3(0.0), normal), 1.0)"; break;
      default:
        if (!size) {
          in = "vec4(0.0, 0.0, 0.0, 1.0)";
        } else if (key.texTransform[st] & 0x7f) {
          // Direct3D extends n-component coordinates with a 1 after the last one, so a
          // two-component set is translated by the matrix's third row.
          in = size == 1 ? "vec4(aTex" + N(idx) + ".x, 1.0, 0.0, 0.0)"
               : size == 2 ? "vec4(aTex" + N(idx) + ".xy, 1.0, 0.0)"
               : size == 3 ? "vec4(aTex" + N(idx) + ".xyz, 1.0)"
                           : "aTex" + N(idx);
        } else {
          in = "aTex" + N(idx);
        }
        break;
    }
    // The low seven bits are the component count and 0x80 asks for projection: 0x83 means three
    // components, divided by the third.
    int count = key.texTransform[st] & 0x7f;
    if (count) {
      s += "  " + out + " = uTexMatrix[" + N(st) + "] * " + in + ";\n";
      if (key.texTransform[st] & 0x80) {
        static const char* kComp[] = {"x", "x", "y", "z", "w"};
        // The divisor is the last counted component: count 3 divides by z, count 4 by w. The table
        // has five entries, so count must not exceed 4. A zero divisor leaves the coordinates
        // undivided.
        s += "  if (" + out + "." + kComp[count] + " != 0.0) " + out + " /= " + out + "." + kComp[count] + ";\n";
      }
    } else {
      s += "  " + out + " = " + in + ";\n";
    }
  }
  // Vertex fog from camera-space depth (its absolute value: geometry behind the camera is as
  // fogged as geometry as far in front), or the distance with range fog.
  if (key.fogMode) {
    s += key.rangeFog ? "  float fz = length(eye.xyz);\n" : "  float fz = abs(eye.z);\n";
    // The factor is 1 for no fog and 0 for full fog. With start 10 and end 50, uFog.w is 1/40, so
    // a depth of 20 gives (50 - 20) / 40 = 0.75.
    if (key.fogMode == D3DFOG_LINEAR) s += "  v_Fog = vec4(clamp((uFog.y - fz) * uFog.w, 0.0, 1.0), 0.0, 0.0, 1.0);\n";
    else if (key.fogMode == D3DFOG_EXP) s += "  v_Fog = vec4(clamp(exp(-uFog.z * fz), 0.0, 1.0), 0.0, 0.0, 1.0);\n";
    else s += "  v_Fog = vec4(clamp(exp(-(uFog.z * fz) * (uFog.z * fz)), 0.0, 1.0), 0.0, 0.0, 1.0);\n";
  } else if (key.fogSpecular && (key.lighting || key.hasColor1)) {
    // A vertex without a specular colour has none to take the factor from: unfogged.
    s += "  v_Fog = vec4(v_Color1.a, 0.0, 0.0, 1.0);\n";
  } else {
    // A factor of 1 leaves the pixel colour unchanged if the pixel stage blends by it.
    s += "  v_Fog = vec4(1.0, 0.0, 0.0, 1.0);\n";
  }
  // Point size: per vertex or POINTSIZE, scaled by distance when asked, then clamped.
  s += "  float size = " + std::string(key.hasPSize ? "aPSize" : "uPoint.x") + ";\n";
  if (key.pointScale) {
    s += "  float de = length(eye.xyz);\n";
    // Scaled sizes are fractions of the viewport height. With A = B = 0 and C = 1, size 0.1 at
    // distance 10 in a viewport 600 high gives 600 * 0.1 * 0.1 = 6 pixels.
    s += "  size = uPoint.w * size * sqrt(1.0 / (uPointScale.x + uPointScale.y * de + uPointScale.z * de * de));\n";
  }
  // The clamp follows the scaling so that the limits apply to the final size in pixels.
  s += "  size = clamp(size, uPoint.y, uPoint.z);\n";
  s += "  gl_PointSize = size;\n";
  if (key.pointSprite) {
    // A sprite whose centre leaves the view volume vanishes whole, as Direct3D clips points.
    s += "  if (abs(clip.x) > clip.w || abs(clip.y) > clip.w || clip.z < 0.0 || clip.z > clip.w) {\n";
    // All corners land on the same point outside GL's clip volume, so the quad yields no pixels.
    // The varyings are already written when this returns.
    s += "    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);\n    return;\n  }\n";
    // Corners 0..1 become -1..1, with y negated because corner (0, 0) is the top left while clip y
    // points up. Size 8 at width 800 moves x by 8/800 each way, 16/800 in total, which is 8
    // pixels. The factor clip.w cancels the later divide.
    s += "  clip.xy += (aCorner * 2.0 - 1.0) * vec2(1.0, -1.0) * size * uPixel * clip.w;\n";
  }
  s += "  gl_Position = D3DToGL(clip);\n";
  s += "}\n";
  return s;
}

namespace {

std::string Arg(uint8_t arg, int stage, bool alpha) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "diffuse"; break;
    case D3DTA_CURRENT: v = "cur"; break;
    case D3DTA_TEXTURE: v = "tex" + N(stage); break;
    case D3DTA_TFACTOR: v = "uTFactor"; break;
    case D3DTA_SPECULAR: v = "specular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    case D3DTA_CONSTANT: v = "uConstant[" + N(stage) + "]"; break;
    default: v = "vec4(1.0)"; break;
  }
  // Replication comes before the complement, so both flags together give one minus alpha. The
  // alpha channel needs no replication, as the caller takes only .a.
  if ((arg & D3DTA_ALPHAREPLICATE) && !alpha) v = v + ".aaaa";
  if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// The operation on vec4 arguments; the caller takes .rgb or .a of the result.
std::string Op(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2) {
  // Arguments are pasted in as text, some of them several times, which works because Arg yields
  // plain expressions without side effects. Compound results are bracketed or are calls, so the
  // caller can append a swizzle.
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return "(" + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE2X: return "(2.0 * " + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE4X: return "(4.0 * " + a1 + " * " + a2 + ")";
    case D3DTOP_ADD: return "(" + a1 + " + " + a2 + ")";
    // The bias makes 0.5 the neutral value: 0.75 and 0.5 give 0.75.
    case D3DTOP_ADDSIGNED: return "(" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_ADDSIGNED2X: return "(2.0 * (" + a1 + " + " + a2 + " - 0.5))";
    case D3DTOP_SUBTRACT: return "(" + a1 + " - " + a2 + ")";
    case D3DTOP_ADDSMOOTH: return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
    // mix returns its second operand at weight 1, so argument 1 is passed second and shows fully
    // at alpha 1. The other blend operations and LERP follow the same order.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", texAlpha)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    // Argument 1 is taken as already multiplied by its alpha, so only argument 2 is weighted.
    case D3DTOP_BLENDTEXTUREALPHAPM: return "(" + a1 + " + " + a2 + " * (1.0 - texAlpha))";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return "(" + a1 + " + " + a1 + ".a * " + a2 + ")";
    case D3DTOP_MODULATECOLOR_ADDALPHA: return "(" + a1 + " * " + a2 + " + " + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "((1.0 - " + a1 + ".a) * " + a2 + " + " + a1 + ")";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "((vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a)";
    case D3DTOP_DOTPRODUCT3:
      // Channels 0..1 stand for -0.5..0.5, and the factor 4 restores unit length: (0.5, 0.5, 1)
      // with itself gives 4 * 0.25 = 1.
      return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return "(" + a0 + " + " + a1 + " * " + a2 + ")";
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;  // PREMODULATE and bump mapping are refused by the device
  }
}

}  // namespace

// Turns the stage cascade into straight-line GLSL on the running colour cur, followed by specular,
// fog and the alpha test. Each stage reads what the previous ones left in cur and temp, so stages
// must be emitted in index order.
std::string GeneratePixelShader(const FFPixelKey& key) {
  std::string s = kHeader;
  // Inputs are declared only for locations the vertex stage writes; reading an input without a
  // matching output would fail at link time.
  auto has = [&](int location) { return (key.varyings >> location) & 1u; };
  auto in = [&](int location) { return std::string("in vec4 ") + shaderblob::VaryingName(location) + ";\n"; };
  // The qualifier must agree with the vertex stage's outputs, so both keys need the same flat
  // setting for programs that are linked together.
  const char* colourIn = key.flat ? "flat " : "";
  if (has(0)) s += colourIn + in(0);
  if (has(1)) s += colourIn + in(1);
  for (int st = 0; st < key.stageCount; ++st) {
    const FFStage& g = key.stages[st];
    // A stage without a texture gets neither sampler nor coordinate; its body below uses a
    // constant instead.
    if (!g.texture) continue;
    if (has(2 + st)) s += in(2 + st);
    s += std::string("uniform ") + (g.texture == 2 ? "samplerCube" : "sampler2D") + " uTex" + N(st) + ";\n";
  }
  // Vertex fog needs both the state and the varying; without the varying the pixel stays unfogged.
  bool fog = key.fog && has(10);
  if (fog) s += in(shaderblob::kVarFog);
  s += "uniform vec4 uTFactor;\nuniform vec4 uConstant[8];\nuniform vec4 uFogColor;\nuniform vec4 uFog;\n"
       "uniform float uAlphaRef;\n";
  s += "layout(location = 0) out vec4 oColor;\n";
  s += "void main() {\n";
  s += has(0) ? "  vec4 diffuse = v_Color0;\n" : "  vec4 diffuse = vec4(1.0);\n";
  s += has(1) ? "  vec4 specular = v_Color1;\n" : "  vec4 specular = vec4(0.0);\n";
  // Starting from diffuse means that a first stage reading CURRENT gets the diffuse colour.
  s += "  vec4 cur = diffuse;\n  vec4 temp = vec4(0.0);\n";
  for (int st = 0; st < key.stageCount; ++st) {
    const FFStage& g = key.stages[st];
    std::string T = "tex" + N(st);
    // Each stage has its own block because texAlpha and r are declared anew in every one.
    s += "  {\n";
    if (g.texture) {
      std::string coord = has(2 + st) ? "v_TexCoord" + N(st) : "vec4(0.0, 0.0, 0.0, 1.0)";
      // Cube maps are sampled by a three-component direction, 2D textures by the first two
      // components.
      s += "    vec4 " + T + " = texture(uTex" + N(st) + ", " + coord + (g.texture == 2 ? ".xyz" : ".xy") + ");\n";
    } else {
      s += "    vec4 " + T + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    s += "    float texAlpha = " + T + ".a;\n";
    // Colour and alpha are separate operations, yet both must read cur as it was before this
    // stage; r holds them together until the assignment.
    std::string color = Op(g.colorOp, Arg(g.colorArg0, st, false), Arg(g.colorArg1, st, false),
                           Arg(g.colorArg2, st, false));
    // DOTPRODUCT3 writes the dot product into all four channels, whatever ALPHAOP says.
    std::string alpha = g.colorOp == D3DTOP_DOTPRODUCT3 ? color
                        : g.alphaOp == D3DTOP_DISABLE
                            ? std::string("cur")
                            : Op(g.alphaOp, Arg(g.alphaArg0, st, true), Arg(g.alphaArg1, st, true),
                                 Arg(g.alphaArg2, st, true));
    // Results are clamped at each stage, not just at the end: MODULATE2X of 0.75 and 0.8 gives
    // 1.2, and the next stage sees 1.0.
    s += "    vec4 r = clamp(vec4((" + color + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
    // Writing to temp leaves cur untouched, so the next stage still reads the earlier running
    // colour.
    s += g.resultTemp ? "    temp = r;\n" : "    cur = r;\n";
    s += "  }\n";
  }
  // Only rgb is touched, and before the fog, so highlights fade into the fog too.
  if (key.specular) s += "  cur.rgb = clamp(cur.rgb + specular.rgb, 0.0, 1.0);\n";
  // Table fog takes precedence; the interpolated factor is used only when no table mode is set, so
  // the pixel is not fogged twice.
  if (key.fogTable) s += TableFogSource(key.fogTable, key.fogFromW, "cur");
  else if (fog) s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, v_Fog.x);\n";
  // Specular and fog leave alpha alone, so the test sees the alpha the cascade produced.
  s += AlphaTestSource(key.alphaFunc, "cur");
  s += "  oColor = cur;\n}\n";
  return s;
}

// Returns statements for the caller's main, or nothing for mode 0. GL stores 1 / w in
// gl_FragCoord.w, so the reciprocal recovers the eye depth. The text declares fz and fogF, so it
// can appear only once per scope.
std::string TableFogSource(uint8_t mode, bool fromW, const std::string& colour) {
  if (!mode) return "";
  // Table fog per pixel: from the eye depth w under a perspective projection, else from the
  // depth z (0..1); range fog does not apply.
  std::string s = fromW ? "  float fz = 1.0 / gl_FragCoord.w;\n" : "  float fz = gl_FragCoord.z;\n";
  if (mode == D3DFOG_LINEAR) s += "  float fogF = clamp((uFog.y - fz) * uFog.w, 0.0, 1.0);\n";
  else if (mode == D3DFOG_EXP) s += "  float fogF = clamp(exp(-uFog.z * fz), 0.0, 1.0);\n";
  else s += "  float fogF = clamp(exp(-(uFog.z * fz) * (uFog.z * fz)), 0.0, 1.0);\n";
  // A factor of 1 keeps the colour and 0 replaces it with the fog colour; alpha is not blended.
  return s + "  " + colour + ".rgb = mix(uFogColor.rgb, " + colour + ".rgb, fogF);\n";
}

std::string AlphaTestSource(uint8_t func, const std::string& colour) {
  // Both cases pass every pixel, so no code is emitted and the shader has no discard.
  if (!func || func == D3DCMP_ALWAYS) return "";
  // NEVER and unknown values keep this constant, which discards every pixel.
  const char* cmp = "false";
  switch (func) {
    case D3DCMP_LESS: cmp = "a8 < uAlphaRef"; break;
    case D3DCMP_EQUAL: cmp = "a8 == uAlphaRef"; break;
    case D3DCMP_LESSEQUAL: cmp = "a8 <= uAlphaRef"; break;
    case D3DCMP_GREATER: cmp = "a8 > uAlphaRef"; break;
    case D3DCMP_NOTEQUAL: cmp = "a8 != uAlphaRef"; break;
    case D3DCMP_GREATEREQUAL: cmp = "a8 >= uAlphaRef"; break;
    default: break;  // NEVER
  }
  // Alpha is rounded to the 0..255 scale of the reference first, so that equality tests work on
  // whole numbers: 0.5 becomes floor(128.0) = 128.
  return "  float a8 = floor(" + colour + ".a * 255.0 + 0.5);\n  if (!(" + cmp + ")) discard;\n";
}

}  // namespace d3d9gl
