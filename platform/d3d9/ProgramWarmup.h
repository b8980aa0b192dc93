// Building a device's programs ahead of the frames that need them. A GL driver compiles the
// code for a program and the fixed states it draws under when a draw first uses that
// combination, inside the frame; a scene's first frame would wait for all of its programs at
// once. While a device records, its draws are noted with every state they were made under and
// not drawn (Clear clears nothing either; every other call behaves as always). After each
// Present the device then replays noted draws, a few at a time, into a 1x1 target of the
// same formats: one primitive each, through its own draw path, so that the driver builds
// exactly what the real draw will need, and restores every state it changed.
#pragma once

#include <cstddef>

#include <d3d9.h>

// Starts (on = true) or ends noting the draws of `device`, a device made by this layer.
// Noted draws hold references to the objects they use until they are replayed.
void RecordWarmupDraws(IDirect3DDevice9* device, bool on);

// Replays noted draws of `device` until `budgetMs` milliseconds have passed (at least one
// when any is noted; every one with a negative budget). Returns how many ran. Present calls
// this with a share of the recent frame time; tests and start-up code may call it directly.
size_t RunWarmupDraws(IDirect3DDevice9* device, double budgetMs);

// How many noted draws of `device` wait for their replay.
size_t PendingWarmupDraws(IDirect3DDevice9* device);
