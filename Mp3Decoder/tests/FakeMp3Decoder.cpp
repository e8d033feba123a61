/*
 * Plays back a script of results in place of real MP3 decoding. Script fills one queue, and
 * MP3Decode takes a step from its front whichever handle it is given; a successful step also
 * stores the frame data that MP3GetLastFrameInfo returns for that handle. The queue, the call
 * count and the init flag are plain globals, so tests have to use them from one thread at a time.
 */
#include "FakeMp3Decoder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace {

struct FakeHandle {
    bool bad = false;
    Mp3FrameInfo last{};
};

std::deque<fake_mp3::Step> g_steps;
int g_calls = 0;
bool g_failInit = false;
void* g_lastCreated = nullptr;

// Past this many calls every call fails without consuming: a loop that never ends shows up as
// a failed count in the test instead of a hang.
constexpr int kCallLimit = 100000;

}  // namespace

namespace fake_mp3 {

void Script(std::vector<Step> steps) {
    // The last created handle and any bad marks stay, so a decoder may be created before its
    // script is set.
    g_steps.assign(steps.begin(), steps.end());
    g_calls = 0;
    g_failInit = false;
}

size_t StepsLeft() { return g_steps.size(); }
int Calls() { return g_calls; }
void FailNextInit() { g_failInit = true; }
void* LastCreated() { return g_lastCreated; }
void MarkBad(void* handle) { static_cast<FakeHandle*>(handle)->bad = true; }

}  // namespace fake_mp3

void* MP3InitDecoder() {
    if (g_failInit) {
        g_failInit = false;
        return nullptr;
    }
    g_lastCreated = std::make_unique<FakeHandle>().release();
    return g_lastCreated;
}

void MP3FreeDecoder(void* handle) { std::unique_ptr<FakeHandle> owner(static_cast<FakeHandle*>(handle)); }

int IsBadDecoderHandle(void* handle) { return !handle || static_cast<FakeHandle*>(handle)->bad; }

int MP3FindSyncWord(const uint8_t* data, int length) {
    // Needs two bytes, so a lone 0xFF at the end is no match.
    for (int i = 0; i + 1 < length; ++i)
        if (data[i] == 0xFF && data[i + 1] >= 0xE0) return i;
    return -1;
}

int MP3Decode(void* handle, const uint8_t** data, int* bytesLeft, int16_t* pcm) {
    // An empty script fails as a bad header and consumes nothing.
    if (++g_calls > kCallLimit || g_steps.empty()) return MP3_ERR_INVALID_FRAMEHEADER;
    const fake_mp3::Step step = g_steps.front();
    g_steps.pop_front();
    const int n = std::min(step.consume, *bytesLeft);
    *data += n;
    *bytesLeft -= n;
    if (step.rc == MP3_OK) {
        // 2304 samples fill 4608 bytes, which the caller's buffer must hold.
        std::memset(pcm, 0x11, size_t(step.outputSamps) * 2);
        auto* h = static_cast<FakeHandle*>(handle);
        h->last = Mp3FrameInfo{128000, 2, 44100, 16, step.outputSamps, 3, 0};
    }
    return step.rc;
}

void MP3GetLastFrameInfo(void* handle, Mp3FrameInfo* info) {
    *info = IsBadDecoderHandle(handle) ? Mp3FrameInfo{} : static_cast<FakeHandle*>(handle)->last;
}
