// Building a device's programs ahead of the frames that need them. A GL driver compiles the
// code for a program and the fixed states it draws under when a draw first uses that
// combination, inside the frame; a scene's first frame would wait for all of its programs at
// once. While a device records, its draws are noted with every state they were made under and
// not drawn (Clear clears nothing either; every other call behaves as always). After each
// Present the device then replays noted draws, a few at a time, into a 1x1 target of the
// same formats: one primitive each, through its own draw path, so that the driver builds
// exactly what the real draw will need, and restores every state it changed.
//
// Each noted draw is first made on worker threads, by devices of their own (offscreen
// contexts of the same driver) with stand-in objects of the same formats, kinds, level counts
// and layouts, so that the compiling runs on other processors. A driver with a shader cache
// then finds that code when the replay here asks for it, and the replay costs a fraction of a
// compile. The replays take the draws the background has made; when it has made nothing for a
// while (its threads get no processor), they make the first one it has not begun here, as
// without a background. When the replays of made draws take about as long as the background
// took (a driver without such a cache), the background stops and the replays go on alone.
#pragma once

#include <cstddef>

#include <d3d9.h>

// Starts (on = true) or ends noting the draws of `device`, a device made by this layer.
// Noted draws hold references to the objects they use until they are replayed.
void RecordWarmupDraws(IDirect3DDevice9* device, bool on);

// Replays noted draws of `device` until `budgetMs` milliseconds have passed (at least one
// when any is noted and not being made by the background); with a negative budget every
// one, waiting for those the background is making. Returns how many ran. Present calls this
// with a share of the recent frame time; tests and start-up code may call it directly.
size_t RunWarmupDraws(IDirect3DDevice9* device, double budgetMs);

// How many noted draws of `device` wait for their replay, and how many of those the
// background has made (all of them when it has stopped).
size_t PendingWarmupDraws(IDirect3DDevice9* device);
size_t PreparedWarmupDraws(IDirect3DDevice9* device);

// Test hook: how many replayed draws of `device` the background had made (with stand-ins of
// its own) before they were replayed.
size_t WarmupDrawsMadeInBackground(IDirect3DDevice9* device);

// Test hook: the side the background's stand-in gives a texture side of `side` texels, of a
// texture whose largest side is `largest`, with `levels` levels.
UINT WarmupStandInSide(UINT side, UINT largest, UINT levels, D3DFORMAT format);
