// Heap region operations over private buffers.
#include "v_DosMem.h"
#include "vos.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

// Drives the heap operations in VOS_DosMemOps on a region inside a private, zeroed buffer, and
// walks the heap's own records to see that they still agree. The fixture's Init has to come first,
// since it sizes the buffer and sets the region pointer that the helpers use; Alloc, Free and
// Append then call the operations table and run the walk, HeapIsSound. Refusals are judged by the
// returned code, by how far the error log's sequence number moved, and by a byte copy of the
// header taken before the call. Two derived fixtures add a fixed pattern of free blocks and a
// random workload under each strategy.
constexpr uint32_t kNoPid = 0xFFFFFFFFu;
constexpr uint32_t kHeader = sizeof(VOS_DosMemHeader);

// Everything a sound heap keeps true, read straight from its records.
::testing::AssertionResult HeapIsSound(const void* pRegion) {
    const auto& h = *static_cast<const VOS_DosMemHeader*>(pRegion);
    const auto base = reinterpret_cast<uintptr_t>(pRegion);
    // Offsets are signed because an appended stretch may lie below the region. Widening to
    // intptr_t first keeps the sign, so adding the unsigned value wraps round to an address below
    // base.
    auto addr = [&](int32_t off) { return base + static_cast<uintptr_t>(static_cast<intptr_t>(off)); };
    // Streams any mix of values into one failure message, so that each check below can leave the
    // walk at the first broken rule.
    auto fail = [](auto... parts) {
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        (r << ... << parts);
        return r;
    };

    if (h.ulTag != VOS_DOSMEM_TAG) return fail("bad header tag");
    const uint32_t count = h.ulStretchCount;
    // The count is bounded before it is used as a loop limit; a damaged count would otherwise run
    // past astStretch.
    if (count == 0 || count > VOS_DOSMEM_STRETCHES) return fail("stretch count ", count);
    // 64 bits wide, so that damaged 32-bit sizes cannot wrap round to a sum that happens to match
    // ulTotal.
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uintptr_t s = addr(h.astStretch[k].lStart), e = s + h.astStretch[k].ulSize;
        // Heads lie 4 bytes before a multiple of 8, which puts the caller's memory, right after
        // the 4-byte head, on a multiple of 8. With sizes in multiples of 8, every following head
        // keeps that position.
        if ((s + 4) % 8 != 0 || h.astStretch[k].ulSize % 8 != 0) return fail("stretch ", k, " off the grid");
        if (s < base + kHeader && e > base) return fail("stretch ", k, " over the header");
        for (uint32_t j = 0; j < k; ++j) {
            const uintptr_t js = addr(h.astStretch[j].lStart), je = js + h.astStretch[j].ulSize;
            // The comparisons include equality: two stretches that merely touch also fail, because
            // Append is expected to join them into one record.
            if (s <= je && js <= e) return fail("stretches ", j, " and ", k, " overlap or touch");
        }
        total += h.astStretch[k].ulSize;
    }
    if (total != h.ulTotal) return fail("total ", h.ulTotal, " but stretches sum to ", total);

    // One mark per descriptor: 0 not met yet, 1 in the block list, 2 in the unused list. Meeting a
    // marked one again means a cycle or a descriptor in both lists, so both walks end even on
    // damaged links.
    std::vector<char> seen(VOS_DOSMEM_BLOCKS, 0);
    std::vector<uint64_t> covered(count, 0);
    uint64_t freeBytes = 0;
    int32_t prev = -1;
    uintptr_t prevEnd = 0;
    bool prevFree = false;
    uint32_t listed = 0;
    for (int32_t i = h.lBlockHead; i != -1; i = h.astBlock[i].lNext) {
        if (i < 0 || i >= static_cast<int32_t>(VOS_DOSMEM_BLOCKS) || seen[i]) return fail("bad block link ", i);
        seen[i] = 1;
        ++listed;
        const VOS_DosMemBlock d = h.astBlock[i];
        // The back link must name the block just visited, and -1 for the first one. A list that is
        // right forwards only would break merging with the previous neighbour.
        if (d.lPrev != prev) return fail("block ", i, " has prev ", d.lPrev, ", expected ", prev);
        if (d.ulState != VOS_DOSMEM_FREE && d.ulState != VOS_DOSMEM_USED) return fail("block ", i, " state ", d.ulState);
        const uintptr_t a = addr(d.lAddr);
        if ((a + 4) % 8 != 0 || d.ulSize % 8 != 0 || d.ulSize < 8) return fail("block ", i, " off the grid");
        // The list runs in address order over all stretches together, whatever their order in
        // astStretch: a stretch appended below the region has index 1 but its blocks come first.
        // Comparing with the end of the previous block also catches overlaps.
        if (prev != -1 && a < prevEnd) return fail("block ", i, " out of address order");
        // Finds the stretch that holds the block whole. The stretches were shown above to be
        // disjoint, so at most one can match, and a block reaching across a stretch's end matches
        // none.
        int k = -1;
        for (uint32_t j = 0; j < count && k < 0; ++j) {
            const uintptr_t s = addr(h.astStretch[j].lStart);
            if (a >= s && a + d.ulSize <= s + h.astStretch[j].ulSize) k = static_cast<int>(j);
        }
        if (k < 0) return fail("block ", i, " outside every stretch");
        covered[k] += d.ulSize;
        VOS_DosMemBlockHead head;
        // The head is copied out rather than read through a cast pointer, since the bytes at that
        // address belong to the caller's buffer and not to an object of the head's type.
        std::memcpy(&head, reinterpret_cast<const void*>(a), sizeof head);
        // The head in front of the data repeats the descriptor's index; that is how a caller's
        // address leads back to its descriptor, so the two must agree.
        if (head.ucA != 'A' || head.ucZ != 'Z' || head.uwIndex != i) return fail("head of block ", i, " damaged");
        if (d.ulState == VOS_DOSMEM_FREE) {
            // Free neighbours must have been merged. The end address is compared because blocks
            // next to each other in the list may belong to different stretches with a gap between
            // them.
            if (prevFree && prevEnd == a) return fail("free blocks ", prev, " and ", i, " touch");
            if (d.ulPid != kNoPid) return fail("free block ", i, " has an owner");
            // Each free block counts without its 4-byte head, so merging two free blocks raises
            // the free total by 4.
            freeBytes += d.ulSize - 4;
        }
        prev = i;
        prevEnd = a + d.ulSize;
        prevFree = d.ulState == VOS_DOSMEM_FREE;
    }
    // The blocks do not overlap and each lies inside its stretch, so equal sums prove that they
    // fill the stretch without a gap.
    for (uint32_t k = 0; k < count; ++k)
        if (covered[k] != h.astStretch[k].ulSize) return fail("blocks cover ", covered[k], " of stretch ", k);
    if (freeBytes != h.ulFreeBytes) return fail("free bytes ", h.ulFreeBytes, ", blocks say ", freeBytes);

    uint32_t unused = 0;
    // Unused descriptors are chained through lNext alone as far as this walk cares; their lPrev is
    // not looked at.
    for (int32_t i = h.lUnusedHead; i != -1; i = h.astBlock[i].lNext) {
        if (i < 0 || i >= static_cast<int32_t>(VOS_DOSMEM_BLOCKS) || seen[i]) return fail("bad unused link ", i);
        seen[i] = 2;
        if (h.astBlock[i].ulState != VOS_DOSMEM_UNUSED) return fail("unused descriptor ", i, " has a state");
        ++unused;
    }
    // Together with the marks this shows that each descriptor is in exactly one of the two lists.
    // A lower sum means that one was lost.
    if (listed + unused != VOS_DOSMEM_BLOCKS) return fail(listed, " listed + ", unused, " unused descriptors");
    // The rover is -1 or a block of the list. Left on a descriptor that a merge had given back, it
    // would start the next search in the unused chain.
    if (h.lRover != -1 && (h.lRover < 0 || h.lRover >= static_cast<int32_t>(VOS_DOSMEM_BLOCKS) || seen[h.lRover] != 1))
        return fail("rover ", h.lRover, " not a listed block");
    return ::testing::AssertionSuccess();
}

// A heap region kPre bytes into a private buffer, with room after it for appended stretches.
// Region sizes of 4 past a multiple of 8 make the first stretch end exactly at the region's end.
class HeapRegion : public ::testing::Test {
protected:
    // Room below the region, so that stretches with negative offsets can be appended. It is a
    // multiple of 8, which keeps the region itself 8-aligned.
    static constexpr size_t kPre = 64 * 1024;
    // Room above the region; stretches that a test appends through Post have to end within it.
    static constexpr size_t kPost = 256 * 1024;

    void SetUp() override {
        VOS_ErrLogInit(2);
        // The configured strategy is used only while this flag is set; with 0 the heap searches by
        // next fit, as the rows with started 0 in HeapFit show.
        VOS_SetStartedFlag(1);
    }
    void TearDown() override { VOS_SetStartedFlag(0); }

    VOS_ErrorCode Init(uint32_t ulSize, std::optional<uint8_t> strategy = std::nullopt) {
        // Words of 8 bytes give the buffer its alignment, and the extra word makes up for the
        // division rounding down. Everything is zeroed and may move, so pointers from an earlier
        // Init must not be used after this.
        m_words.assign((kPre + ulSize + kPost) / 8 + 1, 0);
        m_region = Buf(kPre);
        m_size = ulSize;
        const uint8_t para[4] = {strategy.value_or(0), 0, 0, 0};
        // Without a strategy both the pointer and the length say that there is no parameter;
        // otherwise a length of 1 offers just the first byte.
        return ops().pfnInit(m_region, ulSize, strategy ? para : nullptr, strategy ? 1 : 0);
    }

    static const VOS_MemPtOps& ops() { return VOS_DosMemOps; }
    VOS_DosMemHeader& H() { return *reinterpret_cast<VOS_DosMemHeader*>(m_region); }
    std::byte* Buf(size_t off) { return reinterpret_cast<std::byte*>(m_words.data()) + off; }
    std::byte* Post(size_t off) { return m_region + m_size + off; }  // after the region
    std::byte* At(int32_t off) { return m_region + off; }
    std::byte* StretchStart(uint32_t k) { return At(H().astStretch[k].lStart); }
    std::byte* StretchEnd(uint32_t k) { return StretchStart(k) + H().astStretch[k].ulSize; }

    void* Alloc(uint32_t ulSize, uint32_t ulPid = 7) {
        void* p = nullptr;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failure p is still null unless the operation wrote it, so callers that go on to use the
        // memory check it.
        EXPECT_EQ(ops().pfnAlloc(m_region, ulSize, ulPid, &p), VOS_OK) << "size " << ulSize;
        EXPECT_TRUE(HeapIsSound(m_region));
        return p;
    }
    VOS_ErrorCode Free(void* p) {
        // Returns the code unjudged, so that refusals can be tested through it too. The walk then
        // runs after refused calls as well, which means that the heap must be sound before this is
        // called.
        const VOS_ErrorCode code = ops().pfnFree(m_region, p, 7);
        EXPECT_TRUE(HeapIsSound(m_region));
        return code;
    }
    VOS_ErrorCode Append(void* start, uint32_t ulSize) {
        // Passes start and size on as they are; moving them onto the grid and cutting overlaps is
        // left to the operation under test.
        const VOS_ErrorCode code = ops().pfnAppend(m_region, start, ulSize);
        EXPECT_TRUE(HeapIsSound(m_region));
        return code;
    }

    // The descriptor of the block whose caller address is p.
    int32_t IndexOf(const void* p) {
        VOS_DosMemBlockHead head;
        // Reads the 4 bytes before p without any check, so p must be the start of a live block
        // with an intact head. A damaged head would give an arbitrary index.
        std::memcpy(&head, static_cast<const std::byte*>(p) - 4, sizeof head);
        return head.uwIndex;
    }
    VOS_DosMemBlock& Desc(const void* p) { return H().astBlock[IndexOf(p)]; }
    uint32_t ListLength() {
        uint32_t n = 0;
        // Counts free and used blocks alike. It has no guard against a cycle, so it is meant for a
        // heap that passed the walk.
        for (int32_t i = H().lBlockHead; i != -1; i = H().astBlock[i].lNext) ++n;
        return n;
    }
    uint32_t UnusedCount() {
        uint32_t n = 0;
        for (int32_t i = H().lUnusedHead; i != -1; i = H().astBlock[i].lNext) ++n;
        return n;
    }
    // Copies the header only, which holds the stretch records, both descriptor lists, the totals
    // and the rover. Heads and data inside the blocks are not part of the comparison.
    std::vector<std::byte> Snapshot() { return {m_region, m_region + kHeader}; }
    bool Unchanged(const std::vector<std::byte>& before) { return std::memcmp(before.data(), m_region, kHeader) == 0; }

    std::vector<uint64_t> m_words;
    std::byte* m_region = nullptr;
    uint32_t m_size = 0;
};

// ---------------------------------------------------------------- init

TEST_F(HeapRegion, InitLaysOutOneFreeBlockOnTheGrid) {
    ASSERT_EQ(Init(200004), VOS_OK);
    ASSERT_TRUE(HeapIsSound(m_region));
    EXPECT_EQ(H().ulStretchCount, 1u);
    // The header is 120112 bytes; the first head lies 4 bytes later so the caller's memory is 8-aligned.
    EXPECT_EQ(StretchStart(0), m_region + 120116);
    EXPECT_EQ(StretchEnd(0), m_region + 200004);
    // 79888 bytes in all. Exactly one 4-byte head exists, so 79884 of them are free.
    EXPECT_EQ(H().ulTotal, 200004u - 120116u);
    EXPECT_EQ(H().ulFreeBytes, 200004u - 120116u - 4u);
    EXPECT_EQ(ListLength(), 1u);
    // One of the 5000 descriptors describes the free block and the rest wait in the unused list.
    EXPECT_EQ(UnusedCount(), 4999u);
}

TEST_F(HeapRegion, InitTakesTheStrategyFromTheFirstParameterByte) {
    struct Row {
        std::optional<uint8_t> para;
        uint32_t strategy;
    } rows[] = {{std::nullopt, VOS_DOSMEM_BEST_FIT}, {0, VOS_DOSMEM_NEXT_FIT}, {1, VOS_DOSMEM_BEST_FIT},
                {2, VOS_DOSMEM_WORST_FIT}, {3, VOS_DOSMEM_BEST_FIT}, {0xFF, VOS_DOSMEM_BEST_FIT}};
    // Values 0, 1 and 2 select a strategy; 3 and 0xFF stand for all others and fall back to best
    // fit, as does a missing parameter.
    for (const Row& row : rows) {
        ASSERT_EQ(Init(200004, row.para), VOS_OK);
        EXPECT_EQ(H().ulStrategy, row.strategy) << "parameter " << (row.para ? int(*row.para) : -1);
    }
    // A parameter block of length 0 is no parameter.
    m_words.assign(200004 / 8 + 1, 0);
    const uint8_t worst = 2;
    // The pointer is valid and would select worst fit, so best fit in the result shows that the
    // length is looked at before the byte.
    ASSERT_EQ(ops().pfnInit(m_words.data(), 200000, &worst, 0), VOS_OK);
    EXPECT_EQ(reinterpret_cast<VOS_DosMemHeader*>(m_words.data())->ulStrategy, VOS_DOSMEM_BEST_FIT);
}

TEST_F(HeapRegion, InitRefusesANullRegionAndOneNotAboveTheMinimum) {
    const uint32_t seq = VOS_ErrLogSequence();
    EXPECT_EQ(ops().pfnInit(nullptr, 1 << 20, nullptr, 0), 0x20000364u);
    // From 120116 to 120368 there are 252 bytes, which shrink to 248 on the grid and miss the
    // smallest block of 256. The 4 bytes more of 120372 make it exactly 256.
    EXPECT_EQ(Init(120368), 0x20000365u);
    EXPECT_EQ(Init(120371), 0x20000365u);  // rounds down to 120368
    // One log record for each of the three refusals, and none from anything else in between.
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 3);
    ASSERT_EQ(Init(120372), VOS_OK);
    EXPECT_TRUE(HeapIsSound(m_region));
    EXPECT_EQ(H().ulTotal, 256u);
}

TEST_F(HeapRegion, EveryOperationRefusesANullRegionAndABadTag) {
    // Large enough to hold a whole header, so that an operation reading the tag stays inside the
    // buffer; the zeroed tag does not match.
    std::vector<uint64_t> zeros(kHeader / 8 + 64, 0);
    void* const regions[] = {nullptr, zeros.data()};
    const VOS_ErrorCode expected[] = {0x20000364u, 0x20000366u};
    for (int r = 0; r < 2; ++r) {
        void* region = regions[r];
        void* p = nullptr;
        uint32_t n = 0;
        std::byte stretch[512];
        // All nine operations run before any code is judged. Their output pointers are valid, so
        // the region is the only thing left to refuse.
        const VOS_ErrorCode codes[] = {
            ops().pfnAlloc(region, 16, 1, &p),
            ops().pfnFree(region, stretch + 8, 1),
            ops().pfnAppend(region, stretch, sizeof stretch),
            ops().pfnCheck(region),
            ops().pfnStart(region, &p),
            ops().pfnStretchCount(region, &n),
            ops().pfnStretchInfo(region, 0, &p, &n),
            ops().pfnTotalSize(region, &n),
            ops().pfnFreeSize(region, &n),
        };
        for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], expected[r]) << "operation " << i + 2;
    }
}

TEST_F(HeapRegion, QueriesReportTheStretchesAndSizes) {
    ASSERT_EQ(Init(200004), VOS_OK);
    // One byte off the grid on purpose: the start moves up 7 bytes to Post(4104), and the 8185
    // bytes left are cut to 8184.
    ASSERT_EQ(Append(Post(4096) + 1, 8192), VOS_OK);
    void* start = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(ops().pfnStart(m_region, &start), VOS_OK);
    EXPECT_EQ(start, StretchStart(0));
    ASSERT_EQ(ops().pfnStretchCount(m_region, &n), VOS_OK);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(ops().pfnStretchInfo(m_region, 1, &start, &n), VOS_OK);
    EXPECT_EQ(start, Post(4104));  // moved up to the grid, the size shrinks by the shift and to 8s
    EXPECT_EQ(n, 8184u);
    // Indexes run from 0, so with two stretches 2 is the first one out of range.
    EXPECT_EQ(ops().pfnStretchInfo(m_region, 2, &start, &n), 0x2000036Fu);
    ASSERT_EQ(ops().pfnTotalSize(m_region, &n), VOS_OK);
    EXPECT_EQ(n, 200004u - 120116u + 8184u);
    ASSERT_EQ(ops().pfnFreeSize(m_region, &n), VOS_OK);
    EXPECT_EQ(n, H().ulFreeBytes);
    // Breaks the header by hand to reach the answer for a heap without stretches. It has to stay
    // last, because the walk would fail from here on.
    H().ulStretchCount = 0;
    EXPECT_EQ(ops().pfnStart(m_region, &start), 0x2000036Eu);
}

// ---------------------------------------------------------------- allocation

TEST_F(HeapRegion, BlockSizesFollowTheMinimumAndTheGrid) {
    struct Row {
        uint32_t request, block;
    } rows[] = {{1, 256}, {252, 256}, {253, 264}, {256, 264}, {260, 264}, {261, 272}, {1000, 1008}, {4096, 4104}};
    // The block is the request plus 4 for the head, rounded up to 8, and at least 256. 252 + 4
    // gives 256 exactly, 253 + 4 = 257 goes up to 264, and 261 + 4 = 265 goes up to 272.
    for (const Row& row : rows) {
        ASSERT_EQ(Init(200004), VOS_OK);
        const uint32_t before = H().ulFreeBytes;
        void* p = Alloc(row.request, 42);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<std::byte*>(p), StretchStart(0) + 4) << "caller's memory starts after the head";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(Desc(p).ulSize, row.block) << "request " << row.request;
        EXPECT_EQ(Desc(p).ulState, VOS_DOSMEM_USED);
        EXPECT_EQ(Desc(p).ulPid, 42u);
        // The total falls by the whole block and not by block minus head: the head that was left
        // out before now belongs to the used block, while the remainder needs one of its own.
        EXPECT_EQ(H().ulFreeBytes, before - row.block);
        // Writing up to the last requested byte would damage the following head if the block were
        // too short, and the walk after it would notice.
        std::memset(p, 0xCD, row.request);  // the caller may use all it asked for
        EXPECT_TRUE(HeapIsSound(m_region));
    }
}

TEST_F(HeapRegion, ABlockIsSplitOnlyWhenItExceedsTheNeedBy256) {
    struct Row {
        uint32_t extra;
        bool split;
    } rows[] = {{200, false}, {248, false}, {256, true}, {304, true}};
    // A remainder is cut off only if it can be a block itself. With 248 bytes extra the caller
    // gets all 504; with 256 extra the block is split, and the new free block offers 256 - 4 = 252
    // bytes.
    for (const Row& row : rows) {
        // One free block of exactly 256 + extra bytes; a 1-byte request needs 256.
        ASSERT_EQ(Init(120116 + 256 + row.extra), VOS_OK);
        ASSERT_EQ(H().ulTotal, 256 + row.extra);
        void* p = Alloc(1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ListLength(), row.split ? 2u : 1u) << "extra " << row.extra;
        EXPECT_EQ(Desc(p).ulSize, row.split ? 256u : 256u + row.extra);
        EXPECT_EQ(H().ulFreeBytes, row.split ? row.extra - 4 : 0u);
    }
}

TEST_F(HeapRegion, ABlockIsHandedOutWholeWhenNoDescriptorIsLeft) {
    // 4999 splits use up the descriptors; the 5000th allocation takes the remainder whole.
    const uint32_t blocks = 5200;
    // The space is enough for 5200 blocks of 256 bytes but there are only 5000 descriptors, so the
    // descriptors run out first.
    ASSERT_EQ(Init(120116 + blocks * 256), VOS_OK);
    std::vector<void*> got;
    for (uint32_t i = 0; i < VOS_DOSMEM_BLOCKS; ++i) {
        void* p = nullptr;
        // Calls the operation directly, since the Alloc helper walks the whole heap each time; the
        // walk is done once per 1000 steps instead.
        ASSERT_EQ(ops().pfnAlloc(m_region, 1, i, &p), VOS_OK) << i;
        got.push_back(p);
        if (i % 1000 == 0) {
            ASSERT_TRUE(HeapIsSound(m_region));
        }
    }
    ASSERT_TRUE(HeapIsSound(m_region));
    EXPECT_EQ(UnusedCount(), 0u);
    // The last block takes what 4999 splits left over: 201 * 256 = 51456 bytes for a request of 1.
    EXPECT_EQ(Desc(got.back()).ulSize, (blocks - 4999) * 256);
    EXPECT_EQ(H().ulFreeBytes, 0u);

    // Exhausted: refused, nothing changes.
    auto before = Snapshot();
    const uint32_t seq = VOS_ErrLogSequence();
    void* p = nullptr;
    EXPECT_EQ(ops().pfnAlloc(m_region, 1, 1, &p), 0x20000367u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 1);
    EXPECT_TRUE(Unchanged(before));

    // No descriptor for a new stretch; freeing one block (neighbours in use) frees none, freeing
    // its neighbour merges the two and frees one.
    EXPECT_EQ(Append(Post(0), 4096), 0x2000036Du);
    EXPECT_TRUE(Unchanged(before));
    // The block becomes free but keeps its descriptor, so an append still finds none.
    ASSERT_EQ(Free(got[10]), VOS_OK);
    EXPECT_EQ(Append(Post(0), 4096), 0x2000036Du);
    // The freed neighbours become one block and the second descriptor goes back, just what the new
    // stretch needs for its free block.
    ASSERT_EQ(Free(got[11]), VOS_OK);
    EXPECT_EQ(UnusedCount(), 1u);
    EXPECT_EQ(Append(Post(0), 4096), VOS_OK);
}

TEST_F(HeapRegion, RequestsThatCannotBeMetAreRefused) {
    ASSERT_EQ(Init(200004), VOS_OK);
    Alloc(1000);
    auto before = Snapshot();
    void* p = nullptr;
    // 200000 is simply more than there is. The other two probe the arithmetic: 0xFFFFFFFF plus the
    // 4-byte head wraps to 3 in 32 bits, which would pass for a tiny request.
    for (uint32_t size : {200000u, 0xFFFFFF00u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ops().pfnAlloc(m_region, size, 1, &p), 0x20000367u) << size;
        EXPECT_TRUE(Unchanged(before));
    }
    // The largest request that fits takes the whole free block.
    const uint32_t rest = H().ulFreeBytes;
    EXPECT_NE(Alloc(rest), nullptr);
    EXPECT_EQ(H().ulFreeBytes, 0u);
}

// Free blocks of 2008, 608, 1008 and 608 bytes between blocks in use, then the large free tail:
//   X1 g X2 g X3 g X4 g tail
class HeapFit : public HeapRegion {
protected:
    void Build(uint8_t strategy) {
        ASSERT_EQ(Init(400004, strategy), VOS_OK);
        // Next fit during the building leaves the rover in the same place whichever strategy the
        // heap was given. The flag stays 0 afterwards, so a test that wants the configured
        // strategy has to set it again.
        VOS_SetStartedFlag(0);
        const uint32_t sizes[] = {2000, 600, 1000, 600};
        for (int i = 0; i < 4; ++i) {
            x[i] = Alloc(sizes[i]);
            // The guards stay in use, so the four blocks freed below cannot merge with one another
            // or with the tail.
            Alloc(300);  // guard
        }
        for (void* p : x) ASSERT_EQ(Free(p), VOS_OK);
        int32_t last = H().lBlockHead;
        while (H().astBlock[last].lNext != -1) last = H().astBlock[last].lNext;
        // The tail has no allocation to take its address from, so it is the last block of the
        // list, plus 4 for the head.
        tail = At(H().astBlock[last].lAddr) + 4;
        // Four freed blocks, four guards and the tail.
        ASSERT_EQ(ListLength(), 9u);
    }
    std::byte* Pick(const char* name) {
        if (std::string(name) == "tail") return static_cast<std::byte*>(tail);
        // The digit in the name counts from 1: "X3" gives x[2].
        return static_cast<std::byte*>(x[name[1] - '1']);
    }
    void* x[4] = {};
    void* tail = nullptr;
};

TEST_F(HeapFit, TheStrategyChoosesTheBlock) {
    struct Row {
        uint8_t strategy;
        int started;
        uint32_t request;
        const char* chosen;
    } rows[] = {
        {VOS_DOSMEM_BEST_FIT, 1, 500, "X2"},   // smallest that fits, the first of equal sizes
        {VOS_DOSMEM_BEST_FIT, 1, 800, "X3"},
        {VOS_DOSMEM_BEST_FIT, 1, 1500, "X1"},
        {VOS_DOSMEM_WORST_FIT, 1, 500, "tail"},
        {VOS_DOSMEM_NEXT_FIT, 1, 800, "X1"},   // the rover was left at the end: from the head
        {VOS_DOSMEM_BEST_FIT, 0, 500, "X1"},   // next fit while the layer starts
        {VOS_DOSMEM_WORST_FIT, 0, 500, "X1"},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh layout, because the allocation it judges would change the picture
        // for the next one.
        Build(row.strategy);
        VOS_SetStartedFlag(row.started);
        EXPECT_EQ(static_cast<std::byte*>(Alloc(row.request)), Pick(row.chosen))
            << "strategy " << int(row.strategy) << " started " << row.started << " request " << row.request;
    }
}

TEST_F(HeapFit, NextFitResumesAfterTheLastChoice) {
    // The flag stays 0 after Build, so next fit would apply here in any case; the heap is also
    // configured for it.
    Build(VOS_DOSMEM_NEXT_FIT);
    EXPECT_EQ(Alloc(500), x[0]);
    // X1's remainder (1504 bytes) would fit, but the search goes on from the block after X1.
    EXPECT_EQ(Alloc(500), x[1]);
    // The rover goes to the block that followed the chosen one before the split, which is why a
    // remainder is passed over until the search comes round again.
    EXPECT_EQ(Alloc(500), x[2]);
    EXPECT_EQ(Alloc(500), x[3]);
    // No other free block is large enough. The tail was the last block of the list, so the search
    // after it begins at the head.
    EXPECT_EQ(Alloc(100000), tail);
    // Back at the head: X1's remainder comes next.
    EXPECT_EQ(static_cast<std::byte*>(Alloc(500)), static_cast<std::byte*>(x[0]) + 504);
}

TEST_F(HeapFit, TheRoverFollowsABlockThatIsMergedAway) {
    Build(VOS_DOSMEM_NEXT_FIT);
    void* a = Alloc(500);  // from X1; the rover rests on the guard after X1
    ASSERT_EQ(a, x[0]);
    // The split put X1's remainder between the allocated block and the guard, so it is the guard's
    // predecessor in the list.
    const int32_t guard = H().lRover;
    const int32_t remainder = H().astBlock[guard].lPrev;
    void* g = At(H().astBlock[guard].lAddr) + 4;
    // The guard's descriptor goes back to the unused list while the rover still names it, so the
    // merge has to move the rover to the surviving block.
    ASSERT_EQ(Free(g), VOS_OK);  // merges into X1's remainder (and X2): the rover moves with it
    EXPECT_EQ(H().lRover, remainder);
    EXPECT_EQ(static_cast<std::byte*>(Alloc(500)), static_cast<std::byte*>(x[0]) + 504);
}

// ---------------------------------------------------------------- free

TEST_F(HeapRegion, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
    // All six orders, because the last block freed may have a free neighbour before it, after it
    // or on both sides, and each case merges differently.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        ASSERT_EQ(Init(200004), VOS_OK);
        void* b[3] = {Alloc(1000), Alloc(1000), Alloc(1000)};
        void* guard = Alloc(1000);
        const uint32_t unused = UnusedCount();
        const uint32_t freeBytes = H().ulFreeBytes;
        for (int i : order) ASSERT_EQ(Free(b[i]), VOS_OK);

        const std::string which = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        // Three blocks become one, so two descriptors come back. The guard keeps the tail out of
        // the merge.
        EXPECT_EQ(UnusedCount(), unused + 2) << which;
        EXPECT_EQ(ListLength(), 3u) << which;  // the merged block, the guard, the tail
        const VOS_DosMemBlock& merged = H().astBlock[H().lBlockHead];
        EXPECT_EQ(At(merged.lAddr), static_cast<std::byte*>(b[0]) - 4) << which;
        EXPECT_EQ(merged.ulSize, 3 * 1008u) << which;
        EXPECT_EQ(merged.ulState, VOS_DOSMEM_FREE) << which;
        // 3 * 1008 - 4 = 3020 bytes.
        EXPECT_EQ(H().ulFreeBytes, freeBytes + 3 * 1008 - 4) << which;  // one head remains
        EXPECT_EQ(Desc(guard).ulState, VOS_DOSMEM_USED) << which;
    }
}

TEST_F(HeapRegion, FreeingEverythingRestoresTheFirstLayout) {
    ASSERT_EQ(Init(200004), VOS_OK);
    const auto pristine = Snapshot();
    std::vector<void*> got;
    for (uint32_t size : {1u, 5000u, 300u, 17u, 2048u, 999u}) got.push_back(Alloc(size));
    // A mixed order, so that blocks are freed with both, one or none of their neighbours free.
    const int order[] = {3, 0, 5, 1, 4, 2};
    for (int i : order) ASSERT_EQ(Free(got[i]), VOS_OK);
    EXPECT_EQ(ListLength(), 1u);
    EXPECT_EQ(H().ulFreeBytes, H().ulTotal - 4);
    EXPECT_EQ(H().ulFreeBytes, reinterpret_cast<const VOS_DosMemHeader*>(pristine.data())->ulFreeBytes);
}

TEST_F(HeapRegion, FreeingTwiceIsRefusedAndChangesNothing) {
    ASSERT_EQ(Init(200004), VOS_OK);
    void* a = Alloc(1000);
    void* b = Alloc(1000);
    Alloc(1000);
    ASSERT_EQ(Free(b), VOS_OK);
    auto before = Snapshot();
    const uint32_t seq = VOS_ErrLogSequence();
    // b still has its own descriptor, since a and the third block are in use. It is therefore
    // recognised as a block that is already free, which gets its own code and a log record.
    EXPECT_EQ(Free(b), 0x2000036Au);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 1);
    EXPECT_TRUE(Unchanged(before));

    // Once b has been merged into a, b is no block of this heap at all.
    ASSERT_EQ(Free(a), VOS_OK);
    before = Snapshot();
    // The merge gave b's descriptor back, so the same address now gets the code for "no block
    // start" instead.
    EXPECT_EQ(Free(b), 0x20000369u);
    EXPECT_TRUE(Unchanged(before));
}

TEST_F(HeapRegion, AddressesThatAreNoBlockStartAreAnsweredQuietly) {
    ASSERT_EQ(Init(200004), VOS_OK);
    auto* a = static_cast<std::byte*>(Alloc(1000));
    auto* b = static_cast<std::byte*>(Alloc(1000));
    // A forged head inside a's data that names b's descriptor.
    const VOS_DosMemBlockHead forged{'A', static_cast<uint16_t>(IndexOf(b)), 'Z'};
    // The head for address a + 16 would lie at a + 12. The forged one has the right marks and a
    // valid index, so only comparing the address with b's descriptor can expose it.
    std::memcpy(a + 12, &forged, sizeof forged);
    std::vector<uint64_t> elsewhere(64, 0);
    // The same trick outside the heap: the head at offset 28 belongs to address 32, which is
    // 8-aligned like a real block start.
    std::memcpy(reinterpret_cast<std::byte*>(elsewhere.data()) + 28, &forged, sizeof forged);

    void* const addresses[] = {
        a + 8,                                                // inside a block
        a + 1,                                                // off the grid
        a + 16,                                               // the forged head
        m_region + 1024,                                      // the header
        StretchEnd(0) + 4,                                    // just past the stretch
        StretchStart(0),                                      // the head itself
        reinterpret_cast<std::byte*>(elsewhere.data()) + 32,  // another buffer, forged head
        reinterpret_cast<void*>(uintptr_t{8}),
    };
    const auto before = Snapshot();
    const uint32_t seq = VOS_ErrLogSequence();
    for (void* p : addresses) {
        EXPECT_EQ(Free(p), 0x20000369u) << p;
        EXPECT_TRUE(Unchanged(before)) << p;
    }
    // Unlike a second free or a null pointer, an address that is not a block start leaves no log
    // record; the code alone tells the caller.
    EXPECT_EQ(VOS_ErrLogSequence(), seq) << "these answers record no error";
    EXPECT_EQ(Desc(b).ulState, VOS_DOSMEM_USED);

    EXPECT_EQ(Free(nullptr), 0x20000368u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 1);
    EXPECT_EQ(Free(b), VOS_OK);
}

TEST_F(HeapRegion, AForeignAddressIsNeverReadAround) {
    ASSERT_EQ(Init(200004), VOS_OK);
    // Two pages, the first inaccessible: a head read at address - 4 would fault.
    const long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(map, page, PROT_NONE), 0);
    // The address is 8-aligned and so passes a check of the grid. It has to be turned down by its
    // range before the 4 bytes in front of it are read.
    EXPECT_EQ(Free(static_cast<std::byte*>(map) + page), 0x20000369u);
    munmap(map, 2 * page);
}

// ---------------------------------------------------------------- append

TEST_F(HeapRegion, AStretchAtTheEndExtendsItAndMergesWithTheLastFreeBlock) {
    ASSERT_EQ(Init(200004), VOS_OK);
    Alloc(1000);
    const uint32_t total = H().ulTotal, freeBytes = H().ulFreeBytes, blocks = ListLength();
    std::byte* end = StretchEnd(0);
    // The last block is the free tail, so the new bytes join it both as part of the stretch and as
    // part of the block.
    ASSERT_EQ(Append(end, 4096), VOS_OK);
    EXPECT_EQ(H().ulStretchCount, 1u);
    EXPECT_EQ(StretchEnd(0), end + 4096);
    EXPECT_EQ(H().ulTotal, total + 4096);
    // As a block of its own the addition would bring 4096 - 4 bytes; merging with the tail gives
    // the 4 back.
    EXPECT_EQ(H().ulFreeBytes, freeBytes + 4096);  // its head merged away
    EXPECT_EQ(ListLength(), blocks);
}

TEST_F(HeapRegion, StretchesJoinOnEitherSideOrStandAlone) {
    ASSERT_EQ(Init(200004), VOS_OK);
    std::byte* end0 = StretchEnd(0);
    // Alone, 4096 bytes after the end (a size off the grid shrinks to it).
    ASSERT_EQ(Append(Post(4096), 4100), VOS_OK);
    ASSERT_EQ(H().ulStretchCount, 2u);
    EXPECT_EQ(StretchStart(1), Post(4096));
    EXPECT_EQ(H().astStretch[1].ulSize, 4096u);
    // Joined before stretch 1: its start moves down.
    ASSERT_EQ(Append(Post(2048), 2048), VOS_OK);
    ASSERT_EQ(H().ulStretchCount, 2u);
    EXPECT_EQ(StretchStart(1), Post(2048));
    EXPECT_EQ(H().astStretch[1].ulSize, 6144u);
    // Filling the gap joins both: stretch 0 takes everything, stretch 1 is removed.
    ASSERT_EQ(Append(end0, 2048), VOS_OK);
    ASSERT_EQ(H().ulStretchCount, 1u);
    EXPECT_EQ(StretchEnd(0), Post(8192));
    EXPECT_EQ(ListLength(), 1u);
    EXPECT_EQ(H().ulFreeBytes, H().ulTotal - 4);
}

TEST_F(HeapRegion, AStretchBeforeTheRegionServesAllocations) {
    ASSERT_EQ(Init(200004), VOS_OK);
    // The request leaves 296 bytes, enough to be split off as a block offering 292. The 10000
    // bytes asked for below can then only come from the new stretch.
    Alloc(H().ulFreeBytes - 300);  // stretch 0 keeps less than 1000 bytes free
    ASSERT_EQ(Append(Buf(0), 32768), VOS_OK);
    ASSERT_EQ(H().ulStretchCount, 2u);
    EXPECT_LT(H().astStretch[1].lStart, 0);
    // Buf(0) is a multiple of 8, and heads lie 4 bytes before one, so the stretch begins at Buf(4)
    // and its first caller address is Buf(8).
    EXPECT_EQ(StretchStart(1), Buf(4));
    auto* p = static_cast<std::byte*>(Alloc(10000));
    EXPECT_EQ(p, Buf(8));
    std::memset(p, 0xEE, 10000);
    EXPECT_TRUE(HeapIsSound(m_region));
    EXPECT_EQ(Free(p), VOS_OK);
}

TEST_F(HeapRegion, OverlappingStretchesAreCutToTheGap) {
    ASSERT_EQ(Init(200004), VOS_OK);
    ASSERT_EQ(Append(Post(8192), 4096), VOS_OK);  // stretch 1
    const uint32_t total = H().ulTotal;
    // Over the end of stretch 0: cut to begin at that end, and joined to it.
    ASSERT_EQ(Append(StretchEnd(0) - 512, 1536), VOS_OK);
    EXPECT_EQ(StretchEnd(0), Post(1024));
    EXPECT_EQ(H().ulTotal, total + 1024);
    // Over the start of stretch 1: cut to end at that start, and joined to it.
    std::byte* s1 = StretchStart(1);
    // Here the upper 512 bytes are already in stretch 1, so only the lower 512 count: 1024 + 512 =
    // 1536 in all.
    ASSERT_EQ(Append(s1 - 512, 1024), VOS_OK);
    EXPECT_EQ(StretchStart(1), s1 - 512);
    EXPECT_EQ(H().ulTotal, total + 1536);
    // A gap remains between Post(1024) and the new start of stretch 1, so the two are not joined.
    EXPECT_EQ(H().ulStretchCount, 2u);
}

TEST_F(HeapRegion, AppendRefusalsChangeNothing) {
    ASSERT_EQ(Init(200004), VOS_OK);
    ASSERT_EQ(Append(Post(8192), 4096), VOS_OK);  // stretch 1: Post(8192) .. Post(12288)
    struct Row {
        const char* what;
        std::byte* start;
        uint32_t size;
        VOS_ErrorCode code;
    } rows[] = {
        {"inside stretch 0", StretchStart(0) + 1024, 2048, 0x2000036Bu},
        {"equal to stretch 1", StretchStart(1), 4096, 0x2000036Bu},
        {"covering stretch 1", Post(7168), 8192, 0x2000036Bu},
        {"over the header", m_region + 64, 4096, 0x2000036Bu},
        {"over the header, from before", Buf(0), kPre + 1024, 0x2000036Bu},
        {"alone, under 256 bytes", Post(20000), 248, 0x2000036Bu},
        {"nothing left on the grid", Post(20000), 7, 0x2000036Bu},
        {"null start", nullptr, 4096, 0x2000036Bu},
    };
    // Every row expects one log record and an untouched header. The covering row differs from a
    // plain overlap: new memory would remain on both sides of stretch 1, not in one piece.
    for (const Row& row : rows) {
        const auto before = Snapshot();
        const uint32_t seq = VOS_ErrLogSequence();
        EXPECT_EQ(Append(row.start, row.size), row.code) << row.what;
        EXPECT_EQ(VOS_ErrLogSequence(), seq + 1) << row.what;
        EXPECT_TRUE(Unchanged(before)) << row.what;
    }
    // 260 bytes are cut to 256 on the grid, the smallest stretch that can stand alone.
    EXPECT_EQ(Append(Post(20000), 256 + 4), VOS_OK) << "256 bytes alone are enough";
}

TEST_F(HeapRegion, AnEleventhStretchIsRefused) {
    ASSERT_EQ(Init(200004), VOS_OK);
    // The 4096-byte gaps keep the stretches from being joined, so each append takes a record of
    // its own: nine here and stretch 0.
    for (uint32_t k = 1; k < VOS_DOSMEM_STRETCHES; ++k) ASSERT_EQ(Append(Post(k * 8192), 4096), VOS_OK) << k;
    ASSERT_EQ(H().ulStretchCount, 10u);
    const auto before = Snapshot();
    EXPECT_EQ(Append(Post(11 * 8192), 4096), 0x2000036Cu);
    EXPECT_TRUE(Unchanged(before));
    // Joining an existing stretch needs no new record.
    EXPECT_EQ(Append(StretchEnd(9), 4096), VOS_OK);
    EXPECT_EQ(H().ulStretchCount, 10u);
}

// ---------------------------------------------------------------- check

TEST_F(HeapRegion, CheckRepairsHeadsAndCountsButRefusesABrokenList) {
    ASSERT_EQ(Init(200004), VOS_OK);
    void* a = Alloc(1000);
    void* b = Alloc(1000);
    ASSERT_EQ(ops().pfnCheck(m_region), VOS_OK);

    // Wipes out b's marks and index. The descriptor in the header is untouched, and the check can
    // write the head again from it.
    std::memset(static_cast<std::byte*>(b) - 4, 0x55, 4);  // the caller before b ran over
    H().ulFreeBytes = 12;
    EXPECT_FALSE(HeapIsSound(m_region));
    // Called directly and before any helper, since Alloc, Free and Append expect a sound heap. The
    // repair is reported as plain VOS_OK.
    ASSERT_EQ(ops().pfnCheck(m_region), VOS_OK);
    EXPECT_TRUE(HeapIsSound(m_region));
    EXPECT_EQ(Free(b), VOS_OK);

    // a is the first block, so its back link should be -1. A broken link cannot be recomputed like
    // a count, and the check refuses. Nothing may use the heap after this.
    Desc(a).lPrev = 17;
    const uint32_t seq = VOS_ErrLogSequence();
    EXPECT_EQ(ops().pfnCheck(m_region), 0x20000370u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 1);
}

}  // namespace

namespace {

// A long mixed workload under each strategy: random sizes (small, grid-edge and large), frees in
// random order, a stretch appended on the way. After every step the records pass the independent
// walk above, and the caller's blocks never overlap: each one keeps the pattern written into it
// until it is freed.
class HeapWorkload : public HeapRegion, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(HeapWorkload, RandomAllocationsAndFreesKeepTheHeapSound) {
    // 4 past a multiple of 8, so that the first stretch reaches the region's very end.
    constexpr uint32_t kRegion = 1 * 1024 * 1024 + 4;
    ASSERT_EQ(Init(kRegion, GetParam()), VOS_OK);
    // A fixed seed for each strategy: a failure at some step comes back at the same step in the
    // next run.
    std::mt19937 rng(20261219u + GetParam());
    struct Held {
        std::byte* p;
        uint32_t size;
        std::byte fill;
    };
    std::vector<Held> held;
    auto intact = [](const Held& h) {
        return std::all_of(h.p, h.p + h.size, [&](std::byte b) { return b == h.fill; });
    };
    auto sizeFor = [&]() -> uint32_t {
        // Mixes requests below the smallest block, around its edge, of medium size and of up to
        // 67999 bytes, so that the heap both splinters and fills up.
        switch (rng() % 4) {
            case 0: return 1 + rng() % 64;
            case 1: return VOS_DOSMEM_MIN_DATA - 4 + rng() % 16;  // around the smallest cut
            case 2: return 200 + rng() % 4000;
            default: return 8000 + rng() % 60000;
        }
    };
    bool appended = false;
    for (int step = 0; step < 4000; ++step) {
        if (!appended && step == 2000) {
            // A stretch of its own, away from the region's end.
            ASSERT_EQ(Append(Post(64 * 1024), 128 * 1024), VOS_OK);
            appended = true;
        }
        // With nothing held there is nothing to free. Otherwise allocations are slightly favoured,
        // at 55 in 100, so that the heap tends to fill and refusals occur too.
        const bool alloc = held.empty() || rng() % 100 < 55;
        if (alloc) {
            const uint32_t size = sizeFor();
            void* p = nullptr;
            // Not through the Alloc helper, which would count a refusal as a failure; here a full
            // heap is expected at times.
            const VOS_ErrorCode code = ops().pfnAlloc(m_region, size, 7, &p);
            ASSERT_TRUE(HeapIsSound(m_region)) << "step " << step;
            if (code != VOS_OK) continue;  // full for now: frees will make room
            auto* b = static_cast<std::byte*>(p);
            for (const Held& h : held)
                ASSERT_TRUE(b + size <= h.p || h.p + h.size <= b) << "step " << step << ": blocks overlap";
            // Runs from 1 to 250 and so is never 0, the value the buffer starts with; blocks
            // allocated close together in time get different patterns.
            const auto fill = static_cast<std::byte>(1 + step % 250);
            std::memset(b, static_cast<int>(fill), size);
            held.push_back({b, size, fill});
        } else {
            const size_t at = rng() % held.size();
            // Checked before the free, while the block still belongs to the caller; the heap may
            // do as it likes with the bytes afterwards.
            ASSERT_TRUE(intact(held[at])) << "step " << step << ": a block was written by someone else";
            ASSERT_EQ(Free(held[at].p), VOS_OK) << "step " << step;
            // The last entry fills the hole, which avoids moving the rest; the order of the held
            // blocks does not matter since they are picked at random.
            held[at] = held.back();
            held.pop_back();
        }
    }
    for (const Held& h : held) {
        ASSERT_TRUE(intact(h));
        ASSERT_EQ(Free(h.p), VOS_OK);
    }
    // Everything back: one free block per stretch, every byte but the heads free.
    EXPECT_EQ(ListLength(), H().ulStretchCount);
    EXPECT_EQ(H().ulFreeBytes, H().ulTotal - 4 * H().ulStretchCount);
}

// Runs the workload once for each of the three strategies; the value is passed to Init and also
// shifts the seed.
INSTANTIATE_TEST_SUITE_P(Strategies, HeapWorkload,
                         ::testing::Values(VOS_DOSMEM_NEXT_FIT, VOS_DOSMEM_BEST_FIT, VOS_DOSMEM_WORST_FIT));

}  // namespace
