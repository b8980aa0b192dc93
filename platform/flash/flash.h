// The Shockwave Flash control as the player uses it: IShockwaveFlash with the five property
// calls the player makes, the control's identifiers, and the stand-in that this platform
// installs in its place. No movie is ever played or shown here: the stand-in keeps the
// properties it is given and reads the movie file whole when it is named, as the real
// control loads it, so the caller may delete a temporary file right afterwards.
#pragma once

#include <Unknwn.h>

#include <cstdint>
#include <string>
#include <vector>

typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
extern const CLSID CLSID_ShockwaveFlash;
// {D27CDB6C-AE6D-11CF-96B8-444553540000}
extern const IID IID_IShockwaveFlash;
// {3AF24292-0C96-11CE-A0CF-00AA00600AB8}
extern const IID IID_IViewObjectEx;
extern const IID IID_IUnknown;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

struct IShockwaveFlash : IUnknown {
  virtual HRESULT put_Menu(VARIANT_BOOL menu) = 0;
  virtual HRESULT put_BackgroundColor(long color) = 0;
  virtual HRESULT put_Quality(int quality) = 0;
  // movie: the movie's full path in wide characters.
  virtual HRESULT put_Movie(BSTR movie) = 0;
  virtual HRESULT put_Playing(VARIANT_BOOL playing) = 0;
};

// The drawing interface of a control; the player only holds it.
struct IViewObjectEx : IUnknown {};

// The stand-in control. Every call succeeds. put_Movie reads the named file whole (a
// missing file, or one that is not a Flash movie - no "FWS", "CWS" or "ZWS" signature - is
// accepted as the real control accepts it, with one line on standard error).
class ShockwaveFlash : public IShockwaveFlash, public IViewObjectEx {
 public:
  ShockwaveFlash() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT put_Menu(VARIANT_BOOL menu) override;
  HRESULT put_BackgroundColor(long color) override;
  HRESULT put_Quality(int quality) override;
  HRESULT put_Movie(BSTR movie) override;
  HRESULT put_Playing(VARIANT_BOOL playing) override;

  // What the calls left, for tests.
  bool menu = true;
  long backgroundColor = -1;
  int quality = 1;
  bool playing = true;
  std::string moviePath;           // the path given, in the ANSI code page
  std::vector<uint8_t> movieData;  // the file's bytes as read at put_Movie
  bool movieIsFlash = false;

 private:
  ~ShockwaveFlash() override = default;
  ULONG refs_ = 1;
};

// Creates a stand-in control (count one).
HRESULT CreateShockwaveFlash(IUnknown** control);
