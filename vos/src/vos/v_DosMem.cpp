// Heap region: blocks of any size with splitting, coalescing of neighbours and a choice of search
// strategy, over up to ten stretches of memory.
#include "v_DosMem.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

// Error numbers of the heap region (module 0x03).
constexpr uint16_t kNullRegion = 0x64;
constexpr uint16_t kTooSmall = 0x65;
constexpr uint16_t kBadTag = 0x66;
constexpr uint16_t kNoBlock = 0x67;
constexpr uint16_t kNullAddr = 0x68;
constexpr uint16_t kNotABlock = 0x69;  // answered without an error record
constexpr uint16_t kNotInUse = 0x6A;
constexpr uint16_t kBadStretch = 0x6B;
constexpr uint16_t kTooManyStretches = 0x6C;
constexpr uint16_t kNoDescriptor = 0x6D;
constexpr uint16_t kNoStretch = 0x6E;
constexpr uint16_t kBadIndex = 0x6F;
constexpr uint16_t kBroken = 0x70;  // the check found a block list it cannot repair

// Ends the block list and the chain of unused descriptors. It is not a valid index, so it has to
// be tested for before D() is called.
constexpr int32_t kNone = -1;
constexpr uint32_t kNoPid = 0xFFFFFFFFu;
// Block sizes are multiples of this, and the data behind each head starts on such a multiple.
constexpr uint32_t kGrid = 8;
// Larger requests can never be met and would overflow the size arithmetic.
constexpr uint32_t kMaxRequest = 0xFFFFFF00u;

// The smallest address >= a that is 4 past a multiple of 8: where a block head may lie.
uintptr_t ToGrid(uintptr_t a) { return ((a + VOS_DOSMEM_HEAD + kGrid - 1) & ~uintptr_t{kGrid - 1}) - VOS_DOSMEM_HEAD; }

// 13 becomes 16 and 16 stays 16. Values within 7 of the 32-bit limit would wrap to 0, which
// kMaxRequest keeps DosAlloc away from.
uint32_t RoundUpGrid(uint32_t n) { return (n + kGrid - 1) & ~(kGrid - 1); }

// One heap region: the header at its start and the blocks its stretches hold. Offsets in the
// records are signed 32-bit distances from the region's start.
class Heap {
public:
    // Nothing is checked here: the caller has run Open first, or is DosInit and is about to write
    // the header.
    explicit Heap(void* pRegion)
        : m_base(reinterpret_cast<uintptr_t>(pRegion)), m_h(*static_cast<VOS_DosMemHeader*>(pRegion)) {}

    VOS_DosMemHeader& H() { return m_h; }
    VOS_DosMemBlock& D(int32_t i) { return m_h.astBlock[i]; }

    // The offset is sign-extended before it is added, so stretches that lie below the region work
    // with negative offsets.
    uintptr_t Addr(int32_t lOffset) const { return m_base + static_cast<uintptr_t>(static_cast<intptr_t>(lOffset)); }
    bool ToOffset(uintptr_t a, int32_t* plOffset) const {
        // The unsigned difference wraps for addresses below the region, and reading it as signed
        // turns it back into a negative distance. Anything a signed 32-bit offset cannot hold is
        // refused.
        const auto d = static_cast<intptr_t>(a - m_base);
        if (d < INT32_MIN || d > INT32_MAX) return false;
        *plOffset = static_cast<int32_t>(d);
        return true;
    }
    // Computed in 64 bits so that a negative offset is not turned into a large unsigned one:
    // offset -16 with size 32 ends at 16.
    static int64_t End(const VOS_DosMemBlock& d) { return int64_t{d.lAddr} + d.ulSize; }

    VOS_DosMemBlockHead* HeadAt(uintptr_t a) const { return reinterpret_cast<VOS_DosMemBlockHead*>(a); }
    // The index stored in the head is what lets DosFree get from a bare address to the descriptor
    // without searching the list.
    void WriteHead(int32_t i) { *HeadAt(Addr(D(i).lAddr)) = {'A', static_cast<uint16_t>(i), 'Z'}; }
    bool HeadIntact(int32_t i) const {
        const VOS_DosMemBlockHead& head = *HeadAt(Addr(m_h.astBlock[i].lAddr));
        return head.ucA == 'A' && head.ucZ == 'Z' && head.uwIndex == i;
    }

    bool ValidListIndex(int32_t i) const {
        return i >= 0 && i < static_cast<int32_t>(VOS_DOSMEM_BLOCKS) &&
               m_h.astBlock[i].ulState != VOS_DOSMEM_UNUSED;
    }

    // The stretch that holds [a, a + len), or -1.
    int FindStretch(uintptr_t a, uint32_t len) const {
        // Clamped so that a damaged count cannot lead past the end of the stretch table.
        const uint32_t count = std::min(m_h.ulStretchCount, VOS_DOSMEM_STRETCHES);
        for (uint32_t k = 0; k < count; ++k) {
            const uintptr_t start = Addr(m_h.astStretch[k].lStart);
            // Written with differences because a + len could wrap. The middle test has to come
            // before the last one, whose subtraction would otherwise wrap too.
            if (a >= start && a - start <= m_h.astStretch[k].ulSize && m_h.astStretch[k].ulSize - (a - start) >= len)
                return static_cast<int>(k);
        }
        return -1;
    }

    // The descriptor comes back with its old contents, so the caller has to fill in every field.
    // The chain of unused descriptors is linked through lNext only.
    int32_t TakeUnused() {
        const int32_t i = m_h.lUnusedHead;
        if (i != kNone) m_h.lUnusedHead = D(i).lNext;
        return i;
    }

    // Does not touch the block list: a descriptor that is linked there must go through Unlink
    // first, or the list would run on into the unused chain.
    void Release(int32_t i) {
        D(i) = {VOS_DOSMEM_UNUSED, 0, 0, kNone, m_h.lUnusedHead, kNoPid};
        m_h.lUnusedHead = i;
    }

    // With p == kNone the block becomes the new head of the list. The list is kept in address
    // order, and it is up to the caller to pick the p that preserves it.
    void LinkAfter(int32_t p, int32_t n) {
        D(n).lPrev = p;
        D(n).lNext = p == kNone ? m_h.lBlockHead : D(p).lNext;
        if (p == kNone) m_h.lBlockHead = n;
        else D(p).lNext = n;
        if (D(n).lNext != kNone) D(D(n).lNext).lPrev = n;
    }

    void Unlink(int32_t i) {
        const int32_t p = D(i).lPrev;
        const int32_t n = D(i).lNext;
        if (p == kNone) m_h.lBlockHead = n;
        else D(p).lNext = n;
        if (n != kNone) D(n).lPrev = p;
    }

    // Merges free block c into the free block before it; c's descriptor becomes unused and its
    // head counts as free. The rover never stays on a descriptor that leaves the list.
    int32_t MergeIntoPrev(int32_t c) {
        const int32_t p = D(c).lPrev;
        D(p).ulSize = D(p).ulSize + D(c).ulSize;
        // Wiping the swallowed head makes DosFree reject an old pointer to that block as unknown
        // instead of finding a head that looks valid.
        std::memset(HeadAt(Addr(D(c).lAddr)), 0, VOS_DOSMEM_HEAD);
        Unlink(c);
        if (m_h.lRover == c) m_h.lRover = p;
        Release(c);
        // Free bytes exclude one head per free block. Blocks of 32 and 48 count 28 + 44 = 72;
        // merged into one of 80 they count 76, which is the 4 added here.
        m_h.ulFreeBytes = m_h.ulFreeBytes + VOS_DOSMEM_HEAD;
        return p;
    }

    // Neighbours in the list can belong to different stretches with a gap between them, so list
    // order alone does not allow a merge.
    bool Touches(int32_t a, int32_t b) { return End(D(a)) == D(b).lAddr; }

    // Joins free block i with free neighbours that touch it.
    void Coalesce(int32_t i) {
        // Block i must already be marked free. The merge to the left comes first and moves i to
        // the surviving block, so the check to the right uses its grown size.
        const int32_t p = D(i).lPrev;
        if (p != kNone && D(p).ulState == VOS_DOSMEM_FREE && Touches(p, i)) i = MergeIntoPrev(i);
        const int32_t n = D(i).lNext;
        if (n != kNone && D(n).ulState == VOS_DOSMEM_FREE && Touches(i, n)) MergeIntoPrev(n);
    }

    int32_t Search(uint32_t ulNeed, uint32_t ulStrategy) {
        auto fits = [&](int32_t i) { return D(i).ulState == VOS_DOSMEM_FREE && D(i).ulSize >= ulNeed; };
        int32_t chosen = kNone;
        // Bounds the walk, so links damaged into a ring cannot keep the search running for ever.
        uint32_t steps = 0;
        if (ulStrategy == VOS_DOSMEM_NEXT_FIT) {
            // The rover is kNone after the last block was handed out; the search then begins at
            // the head of the list. Otherwise the second loop wraps around and covers the blocks
            // before the rover.
            const int32_t from = ValidListIndex(m_h.lRover) ? m_h.lRover : m_h.lBlockHead;
            for (int32_t i = from; i != kNone && steps++ < VOS_DOSMEM_BLOCKS; i = D(i).lNext)
                if (fits(i)) return i;
            for (int32_t i = m_h.lBlockHead; i != from && i != kNone && steps++ < 2 * VOS_DOSMEM_BLOCKS; i = D(i).lNext)
                if (fits(i)) return i;
            return kNone;
        }
        // Any strategy other than worst fit is handled as best fit here. For a need of 40 and free
        // blocks of 64, 48 and 96, best fit takes 48 and worst fit 96. The comparisons are strict,
        // so among equal sizes the lowest address wins.
        for (int32_t i = m_h.lBlockHead; i != kNone && steps++ < VOS_DOSMEM_BLOCKS; i = D(i).lNext) {
            if (!fits(i)) continue;
            if (chosen == kNone) chosen = i;
            else if (ulStrategy == VOS_DOSMEM_WORST_FIT ? D(i).ulSize > D(chosen).ulSize
                                                         : D(i).ulSize < D(chosen).ulSize)
                chosen = i;
        }
        return chosen;
    }

private:
    uintptr_t m_base;
    VOS_DosMemHeader& m_h;
};

VOS_ErrorCode Open(void* pRegion) {
    if (!pRegion) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    if (static_cast<VOS_DosMemHeader*>(pRegion)->ulTag != VOS_DOSMEM_TAG) return VOS_FAIL(VOS_MID_MEMORY, kBadTag);
    return VOS_OK;
}

VOS_ErrorCode DosInit(void* pRegion, uint32_t ulSize, const void* pPara, uint32_t ulParaLen) {
    if (!pRegion) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    ulSize &= ~3u;
    // Offsets are signed 32-bit: a region cannot exceed 2 GB.
    if (ulSize <= VOS_DOSMEM_MIN_REGION || ulSize > INT32_MAX) return VOS_FAIL(VOS_MID_MEMORY, kTooSmall);

    uint32_t strategy = VOS_DOSMEM_BEST_FIT;
    // Only the first byte of the parameter counts. A value beyond the known strategies is ignored
    // and best fit stays in force.
    if (pPara && ulParaLen > 0) {
        const uint8_t byte = *static_cast<const uint8_t*>(pPara);
        if (byte <= VOS_DOSMEM_WORST_FIT) strategy = byte;
    }

    Heap heap(pRegion);
    VOS_DosMemHeader& h = heap.H();
    const auto base = reinterpret_cast<uintptr_t>(pRegion);
    const uintptr_t start = ToGrid(base + sizeof(VOS_DosMemHeader));
    const auto stretchSize = static_cast<uint32_t>((base + ulSize - start) & ~uintptr_t{kGrid - 1});

    h.ulTag = VOS_DOSMEM_TAG;
    h.ulStrategy = strategy;
    h.ulStretchCount = 1;
    for (VOS_DosMemStretch& s : h.astStretch) s = {0, 0};
    h.astStretch[0] = {static_cast<int32_t>(start - base), stretchSize};
    h.ulTotal = stretchSize;
    h.lUnusedHead = kNone;
    h.lBlockHead = kNone;
    // Released from the highest index down, so that descriptor 0 ends up at the front of the chain
    // and is taken first.
    for (int32_t i = VOS_DOSMEM_BLOCKS - 1; i >= 0; --i) heap.Release(i);

    const int32_t first = heap.TakeUnused();
    heap.D(first) = {VOS_DOSMEM_FREE, h.astStretch[0].lStart, stretchSize, kNone, kNone, kNoPid};
    heap.WriteHead(first);
    h.lBlockHead = first;
    h.lRover = first;
    h.ulFreeBytes = stretchSize - VOS_DOSMEM_HEAD;
    return VOS_OK;
}

VOS_ErrorCode DosAlloc(void* pRegion, uint32_t ulSize, uint32_t ulPid, void** ppAddr) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!ppAddr) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    if (ulSize > kMaxRequest) return VOS_FAIL(VOS_MID_MEMORY, kNoBlock);

    Heap heap(pRegion);
    VOS_DosMemHeader& h = heap.H();
    // For sizes above the minimum, 100 bytes need 104 with the head and 101 need 105, rounded up
    // to 112. A request for 0 bytes still gets a real block of the minimum size.
    const uint32_t need = RoundUpGrid(std::max(ulSize, VOS_DOSMEM_MIN_DATA) + VOS_DOSMEM_HEAD);
    // Next fit while the layer starts (and while start phases run), the configured one after.
    const uint32_t strategy = VOS_IsStarted() ? h.ulStrategy : VOS_DOSMEM_NEXT_FIT;
    const int32_t i = heap.Search(need, strategy);
    if (i == kNone) return VOS_FAIL(VOS_MID_MEMORY, kNoBlock);

    VOS_DosMemBlock& d = heap.D(i);
    // Read before a split links in the remainder, so the rover passes over that remainder and next
    // fit comes back to it only after wrapping around.
    h.lRover = d.lNext;
    d.ulState = VOS_DOSMEM_USED;
    d.ulPid = ulPid;
    // Search guarantees that the block is large enough, so the subtraction cannot wrap. If the
    // remainder is too small or no descriptor is left, the whole block is handed out.
    if (d.ulSize - need >= VOS_DOSMEM_SPLIT && h.lUnusedHead != kNone) {
        const int32_t rest = heap.TakeUnused();
        heap.D(rest) = {VOS_DOSMEM_FREE, static_cast<int32_t>(d.lAddr + need), d.ulSize - need, kNone, kNone, kNoPid};
        d.ulSize = need;
        heap.LinkAfter(i, rest);
        heap.WriteHead(rest);
        // Splitting 256 at a need of 104 takes the free count from 252 to 148, the remainder of
        // 152 less its own head: a drop of exactly 104.
        h.ulFreeBytes = h.ulFreeBytes - need;
    } else {
        h.ulFreeBytes = h.ulFreeBytes - (d.ulSize - VOS_DOSMEM_HEAD);
    }
    *ppAddr = reinterpret_cast<void*>(heap.Addr(d.lAddr) + VOS_DOSMEM_HEAD);
    return VOS_OK;
}

// Only an address this heap handed out is accepted. Before anything around the address is read,
// it must lie in one of the heap's stretches on the block grid; then its head and descriptor must
// agree. Anything else is answered quietly, so the caller can offer the address elsewhere.
VOS_ErrorCode DosFree(void* pRegion, void* pAddr, uint32_t) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!pAddr) return VOS_FAIL(VOS_MID_MEMORY, kNullAddr);
    const VOS_ErrorCode notMine = VOS_ErrorCodeOf(VOS_MID_MEMORY, kNotABlock);

    Heap heap(pRegion);
    const auto a = reinterpret_cast<uintptr_t>(pAddr);
    // Data addresses are multiples of 8, and the second test keeps the subtraction below from
    // wrapping.
    if (a % kGrid != 0 || a < VOS_DOSMEM_HEAD) return notMine;
    const uintptr_t headAddr = a - VOS_DOSMEM_HEAD;
    if (heap.FindStretch(headAddr, kGrid) < 0) return notMine;

    const VOS_DosMemBlockHead head = *heap.HeadAt(headAddr);
    if (head.ucA != 'A' || head.ucZ != 'Z' || head.uwIndex >= VOS_DOSMEM_BLOCKS) return notMine;
    const int32_t i = head.uwIndex;
    VOS_DosMemBlock& d = heap.D(i);
    // User data can happen to look like a head, so the descriptor must also point back at this
    // very address.
    if (d.ulState == VOS_DOSMEM_UNUSED || heap.Addr(d.lAddr) != headAddr) return notMine;
    if (d.ulState != VOS_DOSMEM_USED) return VOS_FAIL(VOS_MID_MEMORY, kNotInUse);

    d.ulState = VOS_DOSMEM_FREE;
    d.ulPid = kNoPid;
    // Counted before Coalesce, which may merge this block away and reset its descriptor, so that
    // d.ulSize would no longer be the size being freed.
    heap.H().ulFreeBytes = heap.H().ulFreeBytes + (d.ulSize - VOS_DOSMEM_HEAD);
    heap.Coalesce(i);
    return VOS_OK;
}

VOS_ErrorCode DosAppend(void* pRegion, void* pStart, uint32_t ulSize) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!pStart) return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);

    Heap heap(pRegion);
    VOS_DosMemHeader& h = heap.H();
    // The stretch is laid on the block grid: its start moves up to a head position, its size
    // shrinks to a multiple of 8.
    const auto given = reinterpret_cast<uintptr_t>(pStart);
    // For a start of 0x1000 and a size of 100, s becomes 0x1004; 96 bytes remain, already a
    // multiple of 8, and e is 0x1064.
    uintptr_t s = ToGrid(given);
    if (s < given || s - given >= ulSize) return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);
    const uint32_t aligned = static_cast<uint32_t>(ulSize - (s - given)) & ~(kGrid - 1);
    uintptr_t e = s + aligned;
    int32_t offS = 0, offE = 0;
    if (aligned == 0 || e < s || !heap.ToOffset(s, &offS) || !heap.ToOffset(e, &offE))
        return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);
    // Never over the heap's own records.
    const auto base = reinterpret_cast<uintptr_t>(pRegion);
    if (s < base + sizeof(VOS_DosMemHeader) && e > base) return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);

    const uint32_t count = std::min(h.ulStretchCount, VOS_DOSMEM_STRETCHES);
    // Memory that partly overlaps a known stretch is trimmed to its new part: with 0x2004 to
    // 0x3004 known, 0x2804 to 0x3804 shrinks to 0x3004 to 0x3804. The trimmed ends stay on the
    // grid because stretches begin and end on it.
    for (uint32_t k = 0; k < count; ++k) {
        const uintptr_t ks = heap.Addr(h.astStretch[k].lStart);
        const uintptr_t ke = ks + h.astStretch[k].ulSize;
        if (s >= ks && e <= ke) return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);  // inside
        if (s <= ks && e >= ke) return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);  // covers
        if (s < ke && e > ke) s = ke;                                          // overlaps the end
        else if (s < ks && e > ks) e = ks;                                     // overlaps the start
    }
    int before = -1, after = -1;
    for (uint32_t k = 0; k < count; ++k) {
        const uintptr_t ks = heap.Addr(h.astStretch[k].lStart);
        if (ks + h.astStretch[k].ulSize == s) before = static_cast<int>(k);
        if (ks == e) after = static_cast<int>(k);
    }
    const auto size = static_cast<uint32_t>(e - s);
    if (before < 0 && after < 0) {
        // The minimum size and the free table slot matter only for a stretch that stands alone;
        // memory that touches a known stretch just extends it.
        if (size < VOS_DOSMEM_MIN_STRETCH) return VOS_FAIL(VOS_MID_MEMORY, kBadStretch);
        if (count >= VOS_DOSMEM_STRETCHES) return VOS_FAIL(VOS_MID_MEMORY, kTooManyStretches);
    }
    // The last check before anything is changed, so a refused append leaves the heap as it was.
    if (h.lUnusedHead == kNone) return VOS_FAIL(VOS_MID_MEMORY, kNoDescriptor);
    // Recomputed because trimming may have moved s. It cannot fail, as the range only became
    // narrower than the one checked above.
    heap.ToOffset(s, &offS);

    if (before >= 0 && after >= 0) {
        h.astStretch[before].ulSize = h.astStretch[before].ulSize + size + h.astStretch[after].ulSize;
        // The new memory closed the gap between two stretches, so the second one is absorbed and
        // the entries behind it move down. Stretch indices can therefore change with an append.
        for (uint32_t k = static_cast<uint32_t>(after); k + 1 < count; ++k) h.astStretch[k] = h.astStretch[k + 1];
        h.astStretch[count - 1] = {0, 0};
        h.ulStretchCount = count - 1;
    } else if (before >= 0) {
        h.astStretch[before].ulSize = h.astStretch[before].ulSize + size;
    } else if (after >= 0) {
        h.astStretch[after].lStart = offS;
        h.astStretch[after].ulSize = h.astStretch[after].ulSize + size;
    } else {
        h.astStretch[count] = {offS, size};
        h.ulStretchCount = count + 1;
    }
    h.ulTotal = h.ulTotal + size;

    // The new bytes become one free block, placed in the list by address and joined with free
    // neighbours that touch it.
    const int32_t n = heap.TakeUnused();
    heap.D(n) = {VOS_DOSMEM_FREE, offS, size, kNone, kNone, kNoPid};
    heap.WriteHead(n);
    int32_t p = kNone;
    uint32_t steps = 0;
    // Finds the last block that lies below the new memory; p stays kNone when the new block
    // belongs at the front of the list.
    for (int32_t i = h.lBlockHead; i != kNone && heap.D(i).lAddr < offS && steps++ < VOS_DOSMEM_BLOCKS;
         i = heap.D(i).lNext)
        p = i;
    heap.LinkAfter(p, n);
    h.ulFreeBytes = h.ulFreeBytes + (size - VOS_DOSMEM_HEAD);
    heap.Coalesce(n);
    return VOS_OK;
}

// Verifies the block list against the stretches and repairs what follows from it: damaged block
// heads, the chain of unused descriptors, the free-byte count and the rover. A list that is itself
// broken (bad links, overlaps, gaps) is refused.
VOS_ErrorCode DosCheck(void* pRegion) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    Heap heap(pRegion);
    VOS_DosMemHeader& h = heap.H();
    const uint32_t count = h.ulStretchCount;
    if (count > VOS_DOSMEM_STRETCHES) return VOS_FAIL(VOS_MID_MEMORY, kBroken);

    // `listed` catches a list that loops back on itself and later shows which descriptors are
    // unused; `covered` adds up the block bytes found in each stretch.
    std::array<bool, VOS_DOSMEM_BLOCKS> listed{};
    std::array<uint64_t, VOS_DOSMEM_STRETCHES> covered{};
    uint32_t freeBytes = 0;
    int32_t prev = kNone;
    int64_t prevEnd = INT64_MIN;
    for (int32_t i = h.lBlockHead; i != kNone; i = heap.D(i).lNext) {
        if (i < 0 || i >= static_cast<int32_t>(VOS_DOSMEM_BLOCKS) || listed[i]) return VOS_FAIL(VOS_MID_MEMORY, kBroken);
        listed[i] = true;
        const VOS_DosMemBlock& d = heap.D(i);
        const bool stateOk = d.ulState == VOS_DOSMEM_FREE || d.ulState == VOS_DOSMEM_USED;
        if (!stateOk || d.lPrev != prev || d.ulSize < kGrid || d.ulSize % kGrid != 0 || d.lAddr < prevEnd)
            return VOS_FAIL(VOS_MID_MEMORY, kBroken);
        const int k = heap.FindStretch(heap.Addr(d.lAddr), d.ulSize);
        if (k < 0) return VOS_FAIL(VOS_MID_MEMORY, kBroken);
        covered[k] += d.ulSize;
        if (d.ulState == VOS_DOSMEM_FREE) freeBytes += d.ulSize - VOS_DOSMEM_HEAD;
        prev = i;
        prevEnd = Heap::End(d);
    }
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // The blocks are known to be in order, free of overlaps and inside their stretches, so a
        // sum equal to the stretch size proves that there are no gaps.
        if (covered[k] != h.astStretch[k].ulSize) return VOS_FAIL(VOS_MID_MEMORY, kBroken);
        total += h.astStretch[k].ulSize;
    }
    if (total != h.ulTotal) return VOS_FAIL(VOS_MID_MEMORY, kBroken);

    // Repairs start only here, after the whole list has been verified, so a heap reported as
    // broken has not been modified.
    for (int32_t i = h.lBlockHead; i != kNone; i = heap.D(i).lNext)
        if (!heap.HeadIntact(i)) heap.WriteHead(i);
    h.lUnusedHead = kNone;
    for (int32_t i = VOS_DOSMEM_BLOCKS - 1; i >= 0; --i)
        if (!listed[i]) heap.Release(i);
    h.ulFreeBytes = freeBytes;
    // Checked after the unused chain is rebuilt: only now is every descriptor outside the list
    // marked unused, so a valid index is sure to be a listed block.
    if (!heap.ValidListIndex(h.lRover)) h.lRover = h.lBlockHead;
    return VOS_OK;
}

// Gives the address of the first block head in stretch 0, not of user data. It need not be the
// lowest address of the heap, and an append can change it.
VOS_ErrorCode DosStart(void* pRegion, void** ppFirst) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!ppFirst) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    Heap heap(pRegion);
    if (heap.H().ulStretchCount == 0) return VOS_FAIL(VOS_MID_MEMORY, kNoStretch);
    *ppFirst = reinterpret_cast<void*>(heap.Addr(heap.H().astStretch[0].lStart));
    return VOS_OK;
}

VOS_ErrorCode DosStretchCount(void* pRegion, uint32_t* pulCount) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!pulCount) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *pulCount = static_cast<VOS_DosMemHeader*>(pRegion)->ulStretchCount;
    return VOS_OK;
}

VOS_ErrorCode DosStretchInfo(void* pRegion, uint32_t ulIndex, void** ppStart, uint32_t* pulSize) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    Heap heap(pRegion);
    if (ulIndex >= std::min(heap.H().ulStretchCount, VOS_DOSMEM_STRETCHES)) return VOS_FAIL(VOS_MID_MEMORY, kBadIndex);
    if (!ppStart || !pulSize) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *ppStart = reinterpret_cast<void*>(heap.Addr(heap.H().astStretch[ulIndex].lStart));
    *pulSize = heap.H().astStretch[ulIndex].ulSize;
    return VOS_OK;
}

// Counts whole stretches, block heads included, so it stays above the free size even when nothing
// is allocated.
VOS_ErrorCode DosTotalSize(void* pRegion, uint32_t* pulBytes) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!pulBytes) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *pulBytes = static_cast<VOS_DosMemHeader*>(pRegion)->ulTotal;
    return VOS_OK;
}

// The sum over all free blocks without their heads. When it is spread over several blocks, a
// single request of that size fails.
VOS_ErrorCode DosFreeSize(void* pRegion, uint32_t* pulBytes) {
    if (VOS_ErrorCode code = Open(pRegion)) return code;
    if (!pulBytes) return VOS_FAIL(VOS_MID_MEMORY, kNullRegion);
    *pulBytes = static_cast<VOS_DosMemHeader*>(pRegion)->ulFreeBytes;
    return VOS_OK;
}

}  // namespace

// The entries are matched by position, so their order has to follow the declaration of
// VOS_MemPtOps.
const VOS_MemPtOps VOS_DosMemOps = {
    DosInit, DosAlloc, DosFree, DosAppend, DosCheck, DosStart, DosStretchCount, DosStretchInfo, DosTotalSize,
    DosFreeSize,
};
