// Static region: hands out memory front to back and never takes it back.
#include "v_StaMem.h"

#include <algorithm>
#include <cstring>

namespace {

// Error numbers of the static region (module 0x03).
constexpr uint16_t kNullRegion = 0x32;
constexpr uint16_t kTooSmall = 0x33;
constexpr uint16_t kBadTag = 0x34;
constexpr uint16_t kNoRecord = 0x35;
constexpr uint16_t kNoRoom = 0x36;
constexpr uint16_t kNoFree = 0x37;
constexpr uint16_t kNoAppend = 0x38;
constexpr uint16_t kBadBlock = 0x39;
constexpr uint16_t kBadIndex = 0x3A;

constexpr uint32_t kNoPid = 0xFFFFFFFFu;

// The smallest address >= a that is 4 past a multiple of 8: where a block tag may lie.
uintptr_t ToGrid(uintptr_t a) { return ((a + VOS_STAMEM_TAG_SIZE + 7) & ~uintptr_t{7}) - VOS_STAMEM_TAG_SIZE; }

// Turns a stored offset back into a pointer. It applies no limit of its own, so an offset read
// from a block record is range-tested first, as StaCheck does.
std::byte* At(void* pRegion, uint32_t ulOffset) { return static_cast<std::byte*>(pRegion) + ulOffset; }

// The region's header, or the refusal for a null region or a bad tag.
VOS_ErrorCode Open(void* pRegion, VOS_StaMemHeader** ppHeader) {
    // Null has to be ruled out before the tag is read, because that read goes through the pointer.
    if (!pRegion) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    auto* header = static_cast<VOS_StaMemHeader*>(pRegion);
    if (header->ulTag != VOS_STAMEM_TAG) return VOS_FAIL(VOS_MID_MEMORY, kBadTag);
    *ppHeader = header;
    return VOS_OK;
}

// The last two parameters are ignored; they are there so the signature fits the operations table.
VOS_ErrorCode StaInit(void* pRegion, uint32_t ulSize, const void*, uint32_t) {
    if (!pRegion) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    if (ulSize < sizeof(VOS_StaMemHeader)) return VOS_FAIL(VOS_MID_MEMORY, kTooSmall);
    const auto start = reinterpret_cast<uintptr_t>(pRegion);
    // Rounds the real address, then turns it back into an offset. An 8-aligned region gives 12020;
    // one that starts 4 past a multiple of 8 gives 12024.
    const uintptr_t first = ToGrid(start + sizeof(VOS_StaMemHeader)) - start;
    // Rounding can move the first tag past the header, so the size is tested again. Equality
    // passes and leaves a valid region with no room for any block.
    if (first > ulSize) return VOS_FAIL(VOS_MID_MEMORY, kTooSmall);

    auto* header = static_cast<VOS_StaMemHeader*>(pRegion);
    header->ulTag = VOS_STAMEM_TAG;
    header->ulFirst = static_cast<uint32_t>(first);
    header->ulEnd = ulSize;
    header->ulNextFree = static_cast<uint32_t>(first);
    header->ulBlockCount = 0;
    for (VOS_StaMemBlockRec& rec : header->astBlock) rec = {0, 0, kNoPid};
    return VOS_OK;
}

VOS_ErrorCode StaAlloc(void* pRegion, uint32_t ulSize, uint32_t ulPid, void** ppAddr) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    if (!ppAddr) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    // Each block uses up a record, so the 1000 records can run out while bytes are still left.
    if (header->ulBlockCount >= VOS_STAMEM_BLOCKS) return VOS_FAIL(VOS_MID_MEMORY, kNoRecord);

    // Summed in 64 bits: a request of 0xFFFFFFFF would wrap to 3 in 32 bits and pass the room
    // test. A request of 0 still costs a tag and a record.
    const uint64_t need = uint64_t{ulSize} + VOS_STAMEM_TAG_SIZE;
    const uint32_t next = header->ulNextFree;
    if (next + need > header->ulEnd) return VOS_FAIL(VOS_MID_MEMORY, kNoRoom);

    const uint32_t tag = VOS_STAMEM_BLOCK_TAG;
    std::memcpy(At(pRegion, next), &tag, sizeof tag);
    // The recorded size covers tag and request but not the padding up to the next grid position.
    header->astBlock[header->ulBlockCount] = {next, static_cast<uint32_t>(need), ulPid};
    header->ulBlockCount = header->ulBlockCount + 1;
    *ppAddr = At(pRegion, next + VOS_STAMEM_TAG_SIZE);

    // The next tag goes on the 8-byte grid again; the end may lie off the grid.
    const auto start = reinterpret_cast<uintptr_t>(pRegion);
    // In an 8-aligned region, a first request of 10 needs 14 bytes and ends at 12034, so the next
    // tag goes to 12036.
    const uintptr_t advanced = ToGrid(start + next + need) - start;
    // Rounding after the last block can pass the region's end. The cap keeps ulNextFree at or
    // below ulEnd, without which the subtraction in StaFreeSize would wrap.
    header->ulNextFree = static_cast<uint32_t>(std::min<uintptr_t>(advanced, header->ulEnd));
    return VOS_OK;
}

// A null or untagged region is reported as such; a valid one gets the refusal kNoFree, and nothing
// in it changes.
VOS_ErrorCode StaFree(void* pRegion, void*, uint32_t) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    return VOS_FAIL(VOS_MID_MEMORY, kNoFree);
}

VOS_ErrorCode StaAppend(void* pRegion, void*, uint32_t) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    return VOS_FAIL(VOS_MID_MEMORY, kNoAppend);
}

VOS_ErrorCode StaCheck(void* pRegion) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    // The count comes from the memory being checked, so it is capped to keep the loop inside the
    // record array if the header was overwritten.
    const uint32_t count = std::min(header->ulBlockCount, VOS_STAMEM_BLOCKS);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t addr = header->astBlock[i].ulAddr;
        // The range is tested before the tag is read, so a damaged offset cannot lead the read
        // outside the region.
        if (addr < header->ulFirst || uint64_t{addr} + VOS_STAMEM_TAG_SIZE > header->ulEnd)
            return VOS_FAIL(VOS_MID_MEMORY, kBadBlock);
        uint32_t tag = 0;
        std::memcpy(&tag, At(pRegion, addr), sizeof tag);
        // A caller that writes past the end of its block can overwrite the following tag, which
        // shows up here.
        if (tag != VOS_STAMEM_BLOCK_TAG) return VOS_FAIL(VOS_MID_MEMORY, kBadBlock);
    }
    return VOS_OK;
}

VOS_ErrorCode StaStart(void* pRegion, void** ppFirst) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    if (!ppFirst) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *ppFirst = At(pRegion, header->ulFirst);
    return VOS_OK;
}

// The static region counts the blocks it has handed out as its stretches.
VOS_ErrorCode StaStretchCount(void* pRegion, uint32_t* pulCount) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    if (!pulCount) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *pulCount = header->ulBlockCount;
    return VOS_OK;
}

// Only index 0: the first usable address and the bytes handed out so far.
VOS_ErrorCode StaStretchInfo(void* pRegion, uint32_t ulIndex, void** ppStart, uint32_t* pulSize) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    if (ulIndex != 0) return VOS_FAIL(VOS_MID_MEMORY, kBadIndex);
    // The size runs up to the next free offset, so it includes grid padding: after a single
    // 10-byte request in an 8-aligned region it is 16.
    if (!ppStart || !pulSize) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *ppStart = At(pRegion, header->ulFirst);
    *pulSize = header->ulNextFree - header->ulFirst;
    return VOS_OK;
}

// Counts the space behind the records, used or not, so allocations do not change it. An 8-aligned
// region of 20000 bytes gives 7980.
VOS_ErrorCode StaTotalSize(void* pRegion, uint32_t* pulBytes) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    if (!pulBytes) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *pulBytes = header->ulEnd - header->ulFirst;
    return VOS_OK;
}

// The next block's tag still has to come out of this figure, so the largest request that fits is 4
// bytes less.
VOS_ErrorCode StaFreeSize(void* pRegion, uint32_t* pulBytes) {
    VOS_StaMemHeader* header = nullptr;
    if (VOS_ErrorCode code = Open(pRegion, &header)) return code;
    if (!pulBytes) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *pulBytes = header->ulEnd - header->ulNextFree;
    return VOS_OK;
}

}  // namespace

// The entries are matched by position, so their order must follow the members of VOS_MemPtOps. The
// functions have internal linkage and are reached from other sources through this table.
const VOS_MemPtOps VOS_StaMemOps = {
    StaInit, StaAlloc, StaFree, StaAppend, StaCheck, StaStart, StaStretchCount, StaStretchInfo, StaTotalSize,
    StaFreeSize,
};
