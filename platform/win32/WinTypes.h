// The basic Windows types, handles, result codes and macros that every platform layer and
// the player share. Sizes are those of 32- and 64-bit Windows (LONG and DWORD are 32 bits,
// handles and the *_PTR types are pointer-sized). Nothing here has behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#ifndef APIENTRY
#define APIENTRY
#endif
#define STDMETHODCALLTYPE
#define __stdcall
#define __cdecl

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because C++ long is 64 bits on 64-bit Linux; RECT, POINT and HRESULT all take
// their size from it.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// Takes the compiler's wchar_t width, which is four bytes on Linux, so code must not assume
// two-byte units.
typedef wchar_t WCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* BSTR;
typedef wchar_t OLECHAR;
typedef wchar_t* LPOLESTR;
typedef const wchar_t* LPCOLESTR;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef LONG HRESULT;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

// Each handle points to its own incomplete struct, so the compiler rejects passing an HDC where an
// HWND is expected, and no handle can be dereferenced.
#define DECLARE_WIN_HANDLE(name) struct name##__; typedef struct name##__* name
DECLARE_WIN_HANDLE(HWND);
DECLARE_WIN_HANDLE(HINSTANCE);
DECLARE_WIN_HANDLE(HICON);
DECLARE_WIN_HANDLE(HCURSOR);
DECLARE_WIN_HANDLE(HBRUSH);
DECLARE_WIN_HANDLE(HMENU);
DECLARE_WIN_HANDLE(HDC);
DECLARE_WIN_HANDLE(HBITMAP);
DECLARE_WIN_HANDLE(HGDIOBJ);
DECLARE_WIN_HANDLE(HMONITOR);
#undef DECLARE_WIN_HANDLE
typedef HINSTANCE HMODULE;
typedef void* HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif
#define MAX_PATH 260

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast to a signed 32-bit type makes failure codes negative: 0x80004001 becomes -2147467263,
// which is what FAILED tests.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
// Tests only the sign, so S_FALSE (1) counts as success; comparing with S_OK would treat it
// differently.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Severity goes to bit 31 and facility to bit 16 upwards: MAKE_HRESULT(1, 7, 0x57) gives
// 0x80070057, the value of E_INVALIDARG.
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31 and drops anything higher in a 64-bit value: 0x00140064 gives 0x14 (20) here
// and 0x64 (100) from LOWORD.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// The first character lands in the lowest byte: 'D','X','T','1' gives 0x31545844. The BYTE casts
// stop a negative char from spreading its sign into the upper bytes.
#define MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT, *LPRECT;

typedef struct tagPOINT {
  LONG x, y;
} POINT, *LPPOINT;

// The halves overlay QuadPart, and LowPart coming first matches its low 32 bits only on a
// little-endian machine.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
