// Static region: the records at the start of a static region (layer-internal).
//
// A static region begins with VOS_StaMemHeader (a 20-byte header and 1000 block records); the
// space after it is handed out front to back and never taken back. Every block is preceded by a
// 4-byte block tag.
//
// Addresses inside these records are unsigned 32-bit offsets from the region's own start, so the
// records keep their sizes on a 64-bit system and the region works over any buffer.
//
// Blocks are kept on an 8-byte grid: every tag lies at an address that is 4 past a multiple of 8
// and the next free address advances in steps of 8, so the caller's memory (tag + 4) is
// 8-aligned. When the region is 8-aligned the usable space starts right after the records
// (region + 12020); otherwise it starts up to 7 bytes later.
#pragma once

#include "v_memory.h"

constexpr uint32_t VOS_STAMEM_TAG = 0x031E2DB6u;
constexpr uint32_t VOS_STAMEM_BLOCK_TAG = 0x0602FA3Bu;
constexpr uint32_t VOS_STAMEM_BLOCKS = 1000;
constexpr uint32_t VOS_STAMEM_TAG_SIZE = 4;

#pragma pack(push, 1)

struct VOS_StaMemBlockRec {
    uint32_t ulAddr;  // offset of the block's tag from the region's start (0 while unused)
    uint32_t ulSize;  // bytes asked for plus the tag
    uint32_t ulPid;   // owner, 0xFFFFFFFF while unused
};

struct VOS_StaMemHeader {
    uint32_t ulTag;
    uint32_t ulFirst;     // first usable address (offset)
    uint32_t ulEnd;       // end of the region (offset)
    uint32_t ulNextFree;  // next free address (offset)
    uint32_t ulBlockCount;
    VOS_StaMemBlockRec astBlock[VOS_STAMEM_BLOCKS];
};

#pragma pack(pop)

static_assert(sizeof(VOS_StaMemBlockRec) == 12);
static_assert(offsetof(VOS_StaMemBlockRec, ulSize) == 4);
static_assert(offsetof(VOS_StaMemBlockRec, ulPid) == 8);
static_assert(offsetof(VOS_StaMemHeader, ulFirst) == 4);
static_assert(offsetof(VOS_StaMemHeader, ulEnd) == 8);
static_assert(offsetof(VOS_StaMemHeader, ulNextFree) == 12);
static_assert(offsetof(VOS_StaMemHeader, ulBlockCount) == 16);
static_assert(offsetof(VOS_StaMemHeader, astBlock) == 20);
static_assert(sizeof(VOS_StaMemHeader) == 12020);
