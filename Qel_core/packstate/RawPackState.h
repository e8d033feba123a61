// The state rule of the byte buffers (RawPack) that carry media between entries, codecs and
// exits. Every change to a pack's length ends with UpdatePackState.
#pragma once

#include "CodecApi.h"

#include <cstdint>

// No buffer or capacity 0: data, capacity and length cleared, state 0; length above capacity:
// clamped to the capacity, state 4; length equal to the capacity: 2; length 0: 3; else 1.
void UpdatePackState(RawPack* pack);

int PackHasData(const RawPack* pack);  // state 1 or 2
int PackIsFull(const RawPack* pack);   // state 2
int IsBufExist(const RawPack* pack);   // state not 0
int PackIsEmpty(const RawPack* pack);  // state 3

// Moves the smaller of max, from's length and to's free room from the front of `from` to the
// end of `to`, shifts the rest of `from` to its front and updates both states. Nothing moves
// unless `from` has data, `to` has a buffer and max is positive. Returns the bytes moved.
uint32_t MovePackBytes(RawPack* to, RawPack* from, int64_t max);
