/*
 * Implements a COM control that stores what it is told and draws nothing. A caller gets it from
 * CreateShockwaveFlash with one reference, reaches its other interface through QueryInterface, and
 * gives up each reference with Release. The property calls only fill public fields; put_Movie also
 * loads the file and checks its signature.
 */
#include "flash.h"

#include <algorithm>
#include <cstdio>

#include "AnsiText.h"

const CLSID CLSID_ShockwaveFlash = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IShockwaveFlash = {0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IViewObjectEx = {0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Wide characters back to the ANSI code page; a character it cannot hold becomes '?'.
std::string WideToAnsi(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    char32_t c = char32_t(*text);
    char byte = '?';
    // Inverts the byte-to-character mapping by trying each byte in turn, so the lowest matching
    // byte wins.
    for (int b = 0; b < 256; ++b)
      if (win32::AnsiToCodePoint((unsigned char)b) == c) {
        byte = char(b);
        break;
      }
    out += byte;
  }
  return out;
}

}  // namespace

HRESULT ShockwaveFlash::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // The class inherits IUnknown twice; answering with the IShockwaveFlash side each time keeps the
  // identity pointer the same for every query.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShockwaveFlash)) {
    *object = static_cast<IShockwaveFlash*>(this);
  } else if (IsEqualGUID(riid, IID_IViewObjectEx)) {
    *object = static_cast<IViewObjectEx*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ShockwaveFlash::Release() {
  // The count is copied first because refs_ no longer exists after the delete.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ShockwaveFlash::put_Menu(VARIANT_BOOL m) {
  // Any nonzero value counts as true, so 1 works as well as VARIANT_TRUE (-1).
  menu = m != VARIANT_FALSE;
  return S_OK;
}

HRESULT ShockwaveFlash::put_BackgroundColor(long color) {
  backgroundColor = color;
  return S_OK;
}

HRESULT ShockwaveFlash::put_Quality(int q) {
  quality = q;
  return S_OK;
}

HRESULT ShockwaveFlash::put_Movie(BSTR movie) {
  moviePath = WideToAnsi(movie);
  // Cleared before opening, so a failed open leaves no bytes from an earlier movie.
  movieData.clear();
  movieIsFlash = false;
  FILE* f = std::fopen(moviePath.c_str(), "rb");
  if (f) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) movieData.insert(movieData.end(), buffer, buffer + n);
    std::fclose(f);
  }
  // A file under three bytes has no full signature to copy, and movieIsFlash stays false.
  if (movieData.size() >= 3) {
    std::string sig(movieData.begin(), movieData.begin() + 3);
    movieIsFlash = sig == "FWS" || sig == "CWS" || sig == "ZWS";
  }
  if (!f) std::fprintf(stderr, "Flash: cannot read movie %s\n", moviePath.c_str());
  else if (!movieIsFlash) std::fprintf(stderr, "Flash: %s is not a Flash movie\n", moviePath.c_str());
  return S_OK;
}

HRESULT ShockwaveFlash::put_Playing(VARIANT_BOOL p) {
  playing = p != VARIANT_FALSE;
  return S_OK;
}

// The new object's initial count of one passes to the caller, hence no AddRef here.
HRESULT CreateShockwaveFlash(IUnknown** control) {
  if (!control) return E_POINTER;
  *control = static_cast<IShockwaveFlash*>(new ShockwaveFlash());
  return S_OK;
}
