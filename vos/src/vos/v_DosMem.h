// Heap region: the records at the start of a heap region (layer-internal).
//
// A heap region begins with VOS_DosMemHeader; the stretches it lists hold the blocks. Every block
// starts with a 4-byte head ('A', descriptor index, 'Z') and is described by one VOS_DosMemBlock.
//
// Addresses inside these records are signed 32-bit offsets from the region's own start (the
// header's address), so the records keep their sizes on a 64-bit system and the region works over
// any buffer, with stretches appended before or after it (up to 2 GB away). Descriptor links,
// chain heads and the rover are descriptor indexes, -1 for none.
//
// Blocks are kept on an 8-byte grid: every block head lies at an address that is 4 past a
// multiple of 8 and every block size is a multiple of 8, so the caller's memory (head + 4) is
// 8-aligned. The first stretch therefore starts 4 bytes after the header when the region itself
// is 8-aligned (region + 120116).
#pragma once

#include "v_memory.h"

constexpr uint32_t VOS_DOSMEM_TAG = 0xE4A371D9u;
constexpr uint32_t VOS_DOSMEM_BLOCKS = 5000;   // block descriptors
constexpr uint32_t VOS_DOSMEM_STRETCHES = 10;  // stretch records
constexpr uint32_t VOS_DOSMEM_HEAD = 4;        // bytes of a block head
constexpr uint32_t VOS_DOSMEM_MIN_DATA = 252;  // smallest request a block is cut for
constexpr uint32_t VOS_DOSMEM_SPLIT = 256;     // a block is split when it exceeds the need by this
constexpr uint32_t VOS_DOSMEM_MIN_STRETCH = 256;
constexpr uint32_t VOS_DOSMEM_MIN_REGION = 120368;  // a region must be larger than this

// Search strategies.
constexpr uint32_t VOS_DOSMEM_NEXT_FIT = 0;
constexpr uint32_t VOS_DOSMEM_BEST_FIT = 1;
constexpr uint32_t VOS_DOSMEM_WORST_FIT = 2;

// Descriptor states.
constexpr uint32_t VOS_DOSMEM_FREE = 0;
constexpr uint32_t VOS_DOSMEM_USED = 1;
constexpr uint32_t VOS_DOSMEM_UNUSED = 3;

#pragma pack(push, 1)

struct VOS_DosMemStretch {
    int32_t lStart;  // offset from the region's start
    uint32_t ulSize;
};

struct VOS_DosMemBlock {
    uint32_t ulState;  // VOS_DOSMEM_FREE, _USED or _UNUSED
    int32_t lAddr;     // offset of the block's head from the region's start (0 when unused)
    uint32_t ulSize;   // bytes, head included
    int32_t lPrev;     // previous block in address order, -1 none
    int32_t lNext;     // next block in address order (unused: next unused descriptor), -1 none
    uint32_t ulPid;    // owner, 0xFFFFFFFF none
};

struct VOS_DosMemHeader {
    uint32_t ulTag;
    uint32_t ulStrategy;
    uint32_t ulStretchCount;
    VOS_DosMemStretch astStretch[VOS_DOSMEM_STRETCHES];
    uint32_t ulTotal;      // sum of the stretches
    uint32_t ulFreeBytes;  // the free blocks' sizes less their heads
    int32_t lUnusedHead;   // chain of unused descriptors
    int32_t lBlockHead;    // block list, address order
    int32_t lRover;        // where the next next-fit search starts
    VOS_DosMemBlock astBlock[VOS_DOSMEM_BLOCKS];
};

struct VOS_DosMemBlockHead {
    uint8_t ucA;  // 'A'
    uint16_t uwIndex;
    uint8_t ucZ;  // 'Z'
};

#pragma pack(pop)

static_assert(sizeof(VOS_DosMemStretch) == 8);
static_assert(sizeof(VOS_DosMemBlock) == 24);
static_assert(offsetof(VOS_DosMemBlock, lAddr) == 4);
static_assert(offsetof(VOS_DosMemBlock, ulSize) == 8);
static_assert(offsetof(VOS_DosMemBlock, lPrev) == 12);
static_assert(offsetof(VOS_DosMemBlock, lNext) == 16);
static_assert(offsetof(VOS_DosMemBlock, ulPid) == 20);
static_assert(offsetof(VOS_DosMemHeader, ulStrategy) == 4);
static_assert(offsetof(VOS_DosMemHeader, ulStretchCount) == 8);
static_assert(offsetof(VOS_DosMemHeader, astStretch) == 12);
static_assert(offsetof(VOS_DosMemHeader, ulTotal) == 92);
static_assert(offsetof(VOS_DosMemHeader, ulFreeBytes) == 96);
static_assert(offsetof(VOS_DosMemHeader, lUnusedHead) == 100);
static_assert(offsetof(VOS_DosMemHeader, lBlockHead) == 104);
static_assert(offsetof(VOS_DosMemHeader, lRover) == 108);
static_assert(offsetof(VOS_DosMemHeader, astBlock) == 112);
static_assert(sizeof(VOS_DosMemHeader) == 120112);
static_assert(sizeof(VOS_DosMemBlockHead) == 4);
static_assert(offsetof(VOS_DosMemBlockHead, uwIndex) == 1);
static_assert(offsetof(VOS_DosMemBlockHead, ucZ) == 3);
static_assert(VOS_DOSMEM_MIN_REGION == sizeof(VOS_DosMemHeader) + VOS_DOSMEM_MIN_STRETCH);
