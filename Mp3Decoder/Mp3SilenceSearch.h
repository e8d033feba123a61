// The silence search of the MP3 probe: every decoded frame's PCM is cut into 160-byte blocks, the
// voice-activity library Qxfilter02 judges each block, and the frames with the most silent blocks
// are kept in three slots. The table belongs to one probe call (it lives on that call's stack),
// so probes on different threads never share it.
#pragma once

#include "CodecApi.h"
#include "VadApi.h"

#include <cstdint>

struct SilenceSlot {
    int32_t start = 0;   // offset of the frame's sync word in the probed buffer
    int32_t end = 0;     // offset just past the frame
    int32_t blocks = 0;  // silent blocks; 0 = empty slot
};

struct SilenceTable {
    static constexpr int kSlots = 3;
    SilenceSlot slots[kSlots];
    void* library = nullptr;
    Vad_InitFn init = nullptr;
    Vad_IsVoiceFn isVoice = nullptr;
    bool active = false;

    SilenceTable() = default;
    SilenceTable(const SilenceTable&) = delete;
    SilenceTable& operator=(const SilenceTable&) = delete;
    ~SilenceTable();  // frees the detector library
};

// Loads "Qxfilter02.dll" from the program folder and binds its two entry points; with all three
// present the search is on and the detector is initialised. Otherwise the search stays off
// (traced) and the library, if it loaded, is freed again.
void LoadVadLibrary(SilenceTable& table);

// Frees the detector library; the search is off afterwards.
void UnloadVadLibrary(SilenceTable& table);

// Enters one frame: nothing for fewer than 1 block; otherwise the first empty slot, or when all
// are used the one with the fewest blocks (the first of equals), whatever the new count.
void RecordSilenceRun(SilenceTable& table, int32_t start, int32_t end, int32_t blocks);

// The slot with the most blocks, the later one winning a tie (an empty table answers the last
// slot). Traces every slot.
int FindLongestSilence(const SilenceTable& table);

// Judges the whole 160-byte blocks of one frame's PCM (`bytes` bytes; a trailing part block is
// not examined) and records the frame [start, end) with its silent blocks.
void ExamineFramePcm(SilenceTable& table, const uint8_t* pcm, int bytes, int32_t start, int32_t end);

// Copies the longest silence into the caller's VadInfo (traced with the buffer size).
void ReportLongestSilence(const SilenceTable& table, VadInfo* vad, uint32_t bufferSize);
