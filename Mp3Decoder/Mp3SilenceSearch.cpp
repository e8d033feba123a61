/*
 * Counts the silent blocks in the PCM of decoded frames and keeps up to three frames in a
 * SilenceTable. LoadVadLibrary must come first, because ExamineFramePcm does nothing while
 * `active` is false; a count of at least 1 then goes through RecordSilenceRun into a slot, and
 * ReportLongestSilence takes its answer from FindLongestSilence. Loading and unloading leave the
 * slots alone, so a result can still be reported after the library is gone.
 */
#include "Mp3SilenceSearch.h"

#include "Mp3Decoder_realfix.h"
#include "loader.h"

#include <cstring>

namespace {
constexpr const char* kSourceName = "Mp3SilenceSearch";
constexpr const char* kVadLibrary = "Qxfilter02.dll";
}  // namespace

SilenceTable::~SilenceTable() { UnloadVadLibrary(*this); }

void LoadVadLibrary(SilenceTable& table) {
    // Drops any library from an earlier load first, as its handle would otherwise be overwritten
    // and never freed.
    UnloadVadLibrary(table);
    table.library = loader::Load(kVadLibrary);
    table.init = loader::Bind<Vad_InitFn>(table.library, "Vad_Init");
    table.isVoice = loader::Bind<Vad_IsVoiceFn>(table.library, "Vad_IsVoice");
    if (table.library && table.init && table.isVoice) {
        table.active = true;
        table.init();
        return;
    }
    Mp3DecTrace(1, "ERROR: Load VAD dll failed failed!  %s(%u)", kSourceName, __LINE__);
    UnloadVadLibrary(table);
}

void UnloadVadLibrary(SilenceTable& table) {
    if (table.library) loader::Unload(table.library);
    table.library = nullptr;
    table.init = nullptr;
    table.isVoice = nullptr;
    table.active = false;
}

void RecordSilenceRun(SilenceTable& table, int32_t start, int32_t end, int32_t blocks) {
    if (blocks < 1) return;
    int chosen = -1;
    for (int i = 0; i < SilenceTable::kSlots && chosen < 0; ++i)
        if (table.slots[i].blocks == 0) chosen = i;
    if (chosen < 0) {
        chosen = 0;
        // The strict `<` keeps the first of equal slots: with counts 5, 2, 2 a new frame of 1
        // overwrites slot 1.
        for (int i = 1; i < SilenceTable::kSlots; ++i)
            if (table.slots[i].blocks < table.slots[chosen].blocks) chosen = i;
    }
    table.slots[chosen] = SilenceSlot{start, end, blocks};
}

int FindLongestSilence(const SilenceTable& table) {
    int best = 0;
    for (int i = 0; i < SilenceTable::kSlots; ++i) {
        const SilenceSlot& s = table.slots[i];
        Mp3DecTrace(4, "Key: silence detected. start pos:%d; end pos: %d; frame num: %d!  %s(%u)", s.start, s.end,
                    s.blocks, kSourceName, __LINE__);
        if (s.blocks >= table.slots[best].blocks) best = i;
    }
    return best;
}

void ExamineFramePcm(SilenceTable& table, const uint8_t* pcm, int bytes, int32_t start, int32_t end) {
    if (!table.active || !pcm || bytes < VAD_BLOCK_BYTES) return;
    // 4608 bytes give 28 blocks; the last 128 bytes are left out.
    const int blocks = bytes / VAD_BLOCK_BYTES;
    int silent = 0;
    for (int i = 0; i < blocks; ++i) {
        // Preset to voice, so a block counts as silent only if the detector writes 0.
        uint16_t voice = 1;
        table.isVoice(&voice, reinterpret_cast<const int16_t*>(pcm + i * VAD_BLOCK_BYTES));
        if (voice == 0) ++silent;
    }
    RecordSilenceRun(table, start, end, silent);
}

void ReportLongestSilence(const SilenceTable& table, VadInfo* vad, uint32_t bufferSize) {
    const SilenceSlot& s = table.slots[FindLongestSilence(table)];
    vad->StartPos = s.start;
    vad->EndPos = s.end;
    vad->SilentBlocks = s.blocks;
    Mp3DecTrace(4, "Key: silence detected. start pos:%d; end pos: %d; frame num: %d; buffer size:%u!  %s(%u)", s.start,
                s.end, s.blocks, bufferSize, kSourceName, __LINE__);
}
