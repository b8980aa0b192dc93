// The state cache: its texture cache, the texture-stage reset and the wrappers' pass-through
// to the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/StateCache.h"

namespace {

// Creates a 1 x 1 texture per load and records every load with its compress flag.
class CountingCache : public StateCache {
 public:
  using StateCache::StateCache;
  // One entry per call of CreateTexture, in call order; since the cache asks for a texture only
  // when it holds none under that name, the vector's size is the number of cache misses.
  struct Load {
    std::string name;
    bool compress;
  };
  std::vector<Load> loads;

 protected:
  // Replaces the file loading with a blank texture, so the names in a test need no files behind
  // them.
  IDirect3DTexture9* CreateTexture(const std::string& name, bool compress) override {
    loads.push_back({name, compress});
    IDirect3DTexture9* t = nullptr;
    device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    return t;
  }
};

class StateCacheTest : public DeviceTest {};

TEST_F(StateCacheTest, TexturesLoadOncePerExactName) {
  // Held by a plain pointer because the test deletes the cache itself before its last check.
  CountingCache* cache = new CountingCache(device);
  struct Request {
    const char* name;
    bool compress;
    int loadsAfter;  // loads so far, after this request
  };
  // The count rises only at a new spelling: 1 after "wall.png", 2 after "Wall.png", 3 after
  // "./wall.png". The last two rows ask again for the first two spellings, to show that later
  // entries have not displaced them.
  const Request requests[] = {
      {"wall.png", true, 1},
      {"wall.png", false, 1},  // cached: the first request's compress flag stays
      {"Wall.png", false, 2},  // names are compared byte for byte
      {"./wall.png", true, 3},
      {"wall.png", true, 3},
      {"Wall.png", true, 3},
  };
  // Runs parallel to requests, so the indexes below are row numbers: 0, 1 and 4 are "wall.png", 2
  // and 5 are "Wall.png", 3 is "./wall.png".
  std::vector<IDirect3DTexture9*> got;
  for (const Request& r : requests) {
    got.push_back(cache->LoadTexture(r.name, r.compress));
    ASSERT_NE(got.back(), nullptr);
    EXPECT_EQ(static_cast<int>(cache->loads.size()), r.loadsAfter) << r.name;
  }
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(got[0], got[4]);
  EXPECT_EQ(got[2], got[5]);
  EXPECT_NE(got[0], got[2]);
  EXPECT_NE(got[0], got[3]);
  // loads has no entry for a cached request, so its index 1 is the third row, "Wall.png" without
  // compression, and not the second.
  EXPECT_TRUE(cache->loads[0].compress);
  EXPECT_FALSE(cache->loads[1].compress);
  EXPECT_EQ(cache->CachedTextureCount(), 3u);

  // The cache holds the one reference of each texture and releases it when deleted.
  got[0]->AddRef();
  // The extra reference taken above lets the texture outlive the cache: its count goes from 1 to
  // 2, back to 1 here, and the Release below returns 0 only if the cache gave up exactly one.
  delete cache;
  EXPECT_EQ(got[0]->Release(), 0u);
}

TEST_F(StateCacheTest, ResetTextureStagesFromAStageUpToSeven) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_GE(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), 0);
  // Gives the stages values that differ from the reset ones, so that a reset can be told from a
  // stage left alone.
  auto dirty = [&] {
    for (DWORD s = 0; s < 8; ++s) {
      device->SetTexture(s, texture);
      device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
      // 7 - s never equals s for a whole number, so no stage starts with its reset index; stage 3
      // gets 4 and stage 4 gets 3.
      device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 7 - s);
      device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_ADD);
      device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
      device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
      device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
      device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
  };
  // Reads one stage back and returns whether it was reset. It also fails the test when the stage
  // is in neither state, which is how a partial reset is caught.
  auto stageIsReset = [&](DWORD s) {
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(s, &bound);
    // GetTexture adds a reference, which is given back at once; after this bound serves only as a
    // flag for whether a texture was there.
    if (bound) bound->Release();
    DWORD flags, index, op, u, v, w, minf, magf;
    device->GetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    device->GetTextureStageState(s, D3DTSS_TEXCOORDINDEX, &index);
    device->GetTextureStageState(s, D3DTSS_COLOROP, &op);
    device->GetSamplerState(s, D3DSAMP_ADDRESSU, &u);
    device->GetSamplerState(s, D3DSAMP_ADDRESSV, &v);
    device->GetSamplerState(s, D3DSAMP_ADDRESSW, &w);
    device->GetSamplerState(s, D3DSAMP_MINFILTER, &minf);
    device->GetSamplerState(s, D3DSAMP_MAGFILTER, &magf);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_ADD)) << s;  // operations are kept either way
    const bool reset = !bound && flags == D3DTTFF_DISABLE && index == s &&
                       u == D3DTADDRESS_CLAMP && v == D3DTADDRESS_CLAMP && w == D3DTADDRESS_CLAMP &&
                       minf == D3DTEXF_LINEAR && magf == D3DTEXF_LINEAR;
    const bool untouched = bound && flags == D3DTTFF_COUNT2 && index == 7 - s &&
                           u == D3DTADDRESS_WRAP && v == D3DTADDRESS_MIRROR &&
                           minf == D3DTEXF_POINT && magf == D3DTEXF_POINT;
    EXPECT_TRUE(reset || untouched) << s;
    return reset;
  };
  // 0 resets all eight stages, 3 resets stages 3 to 7, and 7 only the last. 8 and 100 lie past the
  // last stage and must change nothing.
  for (unsigned first : {0u, 3u, 7u, 8u, 100u}) {
    SCOPED_TRACE(first);
    // Needed in each round: after the round for 0 all the stages are reset, and the round for 3
    // would then find stages 0 to 2 reset as well.
    dirty();
    scene->stateCache->ResetTextureStages(first);
    for (DWORD s = 0; s < 8; ++s) EXPECT_EQ(stageIsReset(s), s >= first) << s;
  }
  // The device holds a reference to each bound texture, so the stages are emptied before the test
  // releases its own.
  for (DWORD s = 0; s < 8; ++s) device->SetTexture(s, nullptr);
  texture->Release();
}

TEST_F(StateCacheTest, WrappersReachTheDevice) {
  StateCache* cache = scene->stateCache;
  struct RS {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const RS states[] = {{D3DRS_ZENABLE, D3DZB_FALSE}, {D3DRS_LIGHTING, FALSE},
                       {D3DRS_SRCBLEND, D3DBLEND_DESTALPHA}, {D3DRS_TEXTUREFACTOR, 0x80402010}};
  for (const RS& r : states) {
    // Written through the cache but read back from the device itself, so a value that the cache
    // merely remembered would fail.
    cache->SetRenderState(r.state, r.value);
    DWORD got = 0;
    device->GetRenderState(r.state, &got);
    EXPECT_EQ(got, r.value) << r.state;
  }
  cache->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  DWORD arg = 0;
  device->GetTextureStageState(2, D3DTSS_COLORARG1, &arg);
  EXPECT_EQ(arg, static_cast<DWORD>(D3DTA_TFACTOR));

  D3DMATERIAL9 m = {};
  m.Diffuse.g = 0.25f;
  m.Power = 12;
  cache->SetMaterial(&m);
  D3DMATERIAL9 back = {};
  device->GetMaterial(&back);
  EXPECT_EQ(back.Diffuse.g, 0.25f);
  EXPECT_EQ(back.Power, 12.0f);

  D3DLIGHT9 l = {};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Direction.z = 1;
  // One call must both store the light and switch it on; the test makes no separate enabling call.
  cache->SetLight(&l, 6);
  BOOL on = FALSE;
  device->GetLightEnable(6, &on);
  EXPECT_TRUE(on);
  D3DLIGHT9 sent = {};
  device->GetLight(6, &sent);
  EXPECT_EQ(sent.Type, D3DLIGHT_DIRECTIONAL);
  cache->SetLight(nullptr, 6);
  // The variable still holds TRUE from the check above, so only a real answer from the device can
  // make the next check pass.
  device->GetLightEnable(6, &on);
  EXPECT_FALSE(on);

  IDirect3DTexture9* target = nullptr;
  ASSERT_GE(device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &target, nullptr), 0);
  cache->SetRenderTarget(target);
  IDirect3DSurface9* bound = nullptr;
  ASSERT_GE(device->GetRenderTarget(0, &bound), 0);
  // The device hands back a surface and not the texture, so the target is recognised by its size;
  // 32 by 16 also shows a swap of width and height.
  D3DSURFACE_DESC desc;
  bound->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  bound->Release();
  target->Release();
}

}  // namespace
