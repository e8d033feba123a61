// A scripted frame decoder behind the same operations as the real one (Mp3FrameDecoder.h), for
// the result paths a real stream rarely takes. Every MP3Decode call takes the next step of one
// script shared by all handles, in call order; the sync word search is the real rule.
#pragma once

#include "Mp3FrameDecoder.h"

#include <cstddef>
#include <vector>

namespace fake_mp3 {

struct Step {
    int rc;               // MP3Decode's result
    int consume;          // bytes it consumes (at most what is left)
    int outputSamps = 0;  // samples x channels of a decoded frame (16-bit)
};

// Replaces the script; also clears the call count and every flag below.
void Script(std::vector<Step> steps);

// Steps not yet taken, and MP3Decode calls made since the last Script.
std::size_t StepsLeft();
int Calls();

// The next MP3InitDecoder fails.
void FailNextInit();

// The handle MP3InitDecoder gave last.
void* LastCreated();

// The handle reads as bad from now on.
void MarkBad(void* handle);

}  // namespace fake_mp3
