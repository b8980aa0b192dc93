// D3DX9's HLSL compiler and constant tables: D3DXCompileShader, the code and message buffers
// (ID3DXBuffer) and ID3DXConstantTable, with what the player uses of them. The code buffer is
// what the device's CreateVertexShader / CreatePixelShader take (see ShaderBlob.h).
//
// Not here: include handlers, effects, assembly, shader disassembly, the constant table's
// descriptions and its array, bool and int setters. Handles are constant names: every
// D3DXHANDLE argument is the name of the constant as written in the shader text.
#pragma once

#include <Unknwn.h>

struct IDirect3DDevice9;
struct D3DXMATRIX;
struct D3DXVECTOR4;

typedef LPCSTR D3DXHANDLE;

typedef struct _D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;

// Include handlers are not supported: pass null.
struct ID3DXInclude;
typedef ID3DXInclude* LPD3DXINCLUDE;

#define D3DXSHADER_DEBUG (1 << 0)

// A block of bytes (compiled code or the compiler's messages). The pointer stays valid and
// 4-byte aligned for the buffer's lifetime.
struct ID3DXBuffer : public IUnknown {
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// Sets a compiled shader's constants on a device by name, into the float4 registers of the
// shader's stage (SetVertexShaderConstantF / SetPixelShaderConstantF); the device copies them
// into the program at its next draw. A name the shader does not read is ignored (D3D_OK), as
// D3DX does. The table of a ps_1_x shader clamps every value it sets to [-1, 1], the range of
// that profile's constant registers.
struct ID3DXConstantTable : public IUnknown {
  // Writes the initial value of every constant whose declaration has one.
  virtual HRESULT SetDefaults(IDirect3DDevice9* device) = 0;
  // Writes (f, 0, 0, 0) to the constant's first register.
  virtual HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, FLOAT f) = 0;
  // Writes the four floats to the constant's first register (a narrower constant takes its
  // first components).
  virtual HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* v) = 0;
  // Writes a D3DX matrix (row-vector convention) so that the shader's mul(v, M) computes v
  // times the matrix as given.
  virtual HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXMATRIX* m) = 0;
};
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

// Compiles srcDataLen bytes of HLSL text for the entry point and profile ("vs_1_1",
// "ps_1_1"), with the macros of the null-terminated array `defines` (or none). Flags are
// accepted and ignored. On success returns D3D_OK with a new code buffer in *shader and a new
// constant table in *constantTable (each out-pointer may be null), and *errorMsgs holds the
// warnings as a zero-terminated string, or null when there are none. On failure returns a
// negative result with null code and table and the zero-terminated log in *errorMsgs.
HRESULT D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                          LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile, DWORD flags,
                          LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                          LPD3DXCONSTANTTABLE* constantTable);
