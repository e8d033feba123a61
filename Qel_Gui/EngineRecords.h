// Records of the engine interface that the GUI keeps in its own lists and settings.
// Packed, with their exact sizes and field offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One source: a URL or local path.
struct SourceRecord {
    std::int32_t TextLength;  // length of Text
    char Text[8704];          // URL or local path
    std::int32_t StreamType;  // 1 plain file over HTTP, 7 a playlist, ... (the engine's probe sets it)
    char ListFile[260];       // the local playlist the source was read from; empty otherwise
};

// The engine's log settings.
struct CoreLogParams {
    std::int32_t Active;  // 1 on, anything else off
    std::uint8_t Level;   // highest level logged, compared as a signed byte (255: only -1)
    std::int32_t Module;  // 0 all engine modules, 1 routine, 2 decoder, 3 encoder, ...
};

#pragma pack(pop)

static_assert(sizeof(SourceRecord) == 8972);
static_assert(offsetof(SourceRecord, Text) == 4);
static_assert(offsetof(SourceRecord, StreamType) == 8708);
static_assert(offsetof(SourceRecord, ListFile) == 8712);
static_assert(sizeof(CoreLogParams) == 9);
static_assert(offsetof(CoreLogParams, Level) == 4);
static_assert(offsetof(CoreLogParams, Module) == 5);
