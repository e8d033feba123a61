// Static region operations over private buffers.
#include "v_StaMem.h"
#include "vos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kNoPid = 0xFFFFFFFFu;
constexpr uint32_t kHeader = sizeof(VOS_StaMemHeader);

// Everything a sound static region keeps true, read straight from its records.
::testing::AssertionResult StaticIsSound(const void* pRegion) {
    const auto& h = *static_cast<const VOS_StaMemHeader*>(pRegion);
    const auto* base = static_cast<const std::byte*>(pRegion);
    auto fail = [](auto... parts) {
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        (r << ... << parts);
        return r;
    };
    if (h.ulTag != VOS_STAMEM_TAG) return fail("bad header tag");
    // Equality is legal at both steps: ulFirst equals ulNextFree in an empty region, and
    // ulNextFree equals ulEnd in a full one.
    if (h.ulFirst < kHeader || h.ulFirst > h.ulNextFree || h.ulNextFree > h.ulEnd) return fail("bad bounds");
    // The grid concerns addresses, not offsets: a 4-byte tag sits 4 past a multiple of 8, so the
    // caller's bytes behind it start on one. A full region is exempt because its end may lie
    // anywhere.
    if (h.ulNextFree != h.ulEnd && (reinterpret_cast<uintptr_t>(base + h.ulNextFree) + 4) % 8 != 0)
        return fail("next free address off the grid");
    // This has to come before the loops, which use the count as an index into astBlock.
    if (h.ulBlockCount > VOS_STAMEM_BLOCKS) return fail("block count ", h.ulBlockCount);
    uint32_t prevEnd = h.ulFirst;
    for (uint32_t i = 0; i < h.ulBlockCount; ++i) {
        const VOS_StaMemBlockRec rec = h.astBlock[i];
        // Blocks must ascend without overlap, yet gaps pass, since rounding leaves them: a 1-byte
        // request at 12020 records 5 bytes and ends at 12025, while the next block starts at
        // 12028.
        if (rec.ulAddr < prevEnd || rec.ulAddr + rec.ulSize > h.ulNextFree) return fail("block ", i, " out of place");
        if ((reinterpret_cast<uintptr_t>(base + rec.ulAddr) + 4) % 8 != 0) return fail("block ", i, " off the grid");
        uint32_t tag = 0;
        std::memcpy(&tag, base + rec.ulAddr, 4);
        if (tag != VOS_STAMEM_BLOCK_TAG) return fail("tag of block ", i, " damaged");
        prevEnd = rec.ulAddr + rec.ulSize;
    }
    // Records behind the count must be cleared in all three fields, so leftovers of the 0xA5 fill
    // from Init are caught here.
    for (uint32_t i = h.ulBlockCount; i < VOS_STAMEM_BLOCKS; ++i)
        if (h.astBlock[i].ulAddr != 0 || h.astBlock[i].ulSize != 0 || h.astBlock[i].ulPid != kNoPid)
            return fail("unused record ", i, " not clear");
    return ::testing::AssertionSuccess();
}

class StaticRegion : public ::testing::Test {
protected:
    void SetUp() override { VOS_ErrLogInit(2); }

    // A region of ulSize bytes, ulShift bytes into an 8-aligned buffer.
    VOS_ErrorCode Init(uint32_t ulSize, uint32_t ulShift = 0) {
        // The division drops a remainder, so one extra word covers it and one is spare. The
        // nonzero fill shows that pfnInit clears the records itself. assign may move the buffer,
        // so m_region is set anew and older block pointers are dead.
        m_words.assign((ulSize + ulShift) / 8 + 2, 0xA5A5A5A5A5A5A5A5ull);
        m_region = reinterpret_cast<std::byte*>(m_words.data()) + ulShift;
        return ops().pfnInit(m_region, ulSize, nullptr, 0);
    }
    static const VOS_MemPtOps& ops() { return VOS_StaMemOps; }
    VOS_StaMemHeader& H() { return *reinterpret_cast<VOS_StaMemHeader*>(m_region); }
    uint32_t FreeSize() {
        uint32_t n = 0;
        EXPECT_EQ(ops().pfnFreeSize(m_region, &n), VOS_OK);
        return n;
    }
    // For allocations that should succeed. The expectations do not end the test, so after a failed
    // call p is still returned.
    void* Alloc(uint32_t ulSize, uint32_t ulPid = 7) {
        void* p = nullptr;
        EXPECT_EQ(ops().pfnAlloc(m_region, ulSize, ulPid, &p), VOS_OK) << "size " << ulSize;
        EXPECT_TRUE(StaticIsSound(m_region));
        return p;
    }

    // 64-bit elements give the buffer the 8-byte alignment that the offsets expected in the tests
    // rely on.
    std::vector<uint64_t> m_words;
    std::byte* m_region = nullptr;
};

TEST_F(StaticRegion, InitWritesTheHeaderAndClearsTheRecords) {
    ASSERT_EQ(Init(kHeader + 16000), VOS_OK);
    EXPECT_TRUE(StaticIsSound(m_region));
    EXPECT_EQ(H().ulFirst, 12020u);  // 20 + 1000 x 12; tag at 4 past a multiple of 8
    EXPECT_EQ(H().ulEnd, kHeader + 16000);
    EXPECT_EQ(H().ulBlockCount, 0u);
    void* first = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(ops().pfnStart(m_region, &first), VOS_OK);
    EXPECT_EQ(first, m_region + 12020);
    ASSERT_EQ(ops().pfnTotalSize(m_region, &n), VOS_OK);
    EXPECT_EQ(n, 16000u);
    EXPECT_EQ(FreeSize(), 16000u);

    // A region that is not 8-aligned starts its usable space on the grid.
    ASSERT_EQ(Init(kHeader + 16000, 4), VOS_OK);
    // At shift 4, offset 12020 would put the tag on a multiple of 8 (4 + 12020 = 12024), so the
    // start moves up by 4 to 12024.
    EXPECT_EQ(H().ulFirst, 12024u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Alloc(1)) % 8, 0u);
}

TEST_F(StaticRegion, InitRefusesANullOrSmallRegion) {
    const uint32_t seq = VOS_ErrLogSequence();
    EXPECT_EQ(ops().pfnInit(nullptr, 1 << 20, nullptr, 0), 0x20000332u);
    // One byte short of the header is refused, while exactly 12020 bytes are accepted below as a
    // region with no usable space.
    EXPECT_EQ(Init(12019), 0x20000333u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 2);
    ASSERT_EQ(Init(12020), VOS_OK);
    EXPECT_EQ(FreeSize(), 0u);
}

TEST_F(StaticRegion, EveryOperationRefusesANullRegionAndABadTag) {
    // Zeroed but large enough for a whole header, so the tag can be read in bounds and fails on
    // its value.
    std::vector<uint64_t> zeros(kHeader / 8 + 8, 0);
    void* const regions[] = {nullptr, zeros.data()};
    const VOS_ErrorCode expected[] = {0x20000332u, 0x20000334u};
    for (int r = 0; r < 2; ++r) {
        void* region = regions[r];
        void* p = nullptr;
        uint32_t n = 0;
        const VOS_ErrorCode codes[] = {
            ops().pfnAlloc(region, 16, 1, &p),     ops().pfnFree(region, &n, 1),
            ops().pfnAppend(region, &n, 1024),     ops().pfnCheck(region),
            ops().pfnStart(region, &p),            ops().pfnStretchCount(region, &n),
            ops().pfnStretchInfo(region, 0, &p, &n), ops().pfnTotalSize(region, &n),
            ops().pfnFreeSize(region, &n),
        };
        for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], expected[r]) << "operation " << i + 2;
    }
}

TEST_F(StaticRegion, ABlockTakesItsTagAndIsRoundedToEightBytes) {
    struct Row {
        // used is the request plus the 4-byte tag, rounded up to 8: 4 + 4 = 8 stays, 5 + 4 = 9
        // becomes 16, and 13 + 4 = 17 becomes 24.
        uint32_t request, used;
    } rows[] = {{0, 8}, {1, 8}, {4, 8}, {5, 16}, {12, 16}, {13, 24}, {100, 104}, {1000, 1008}};
    for (const Row& row : rows) {
        ASSERT_EQ(Init(kHeader + 16000), VOS_OK);
        Alloc(3);  // the second block shows the rounding of the first
        const uint32_t before = FreeSize();
        auto* p = static_cast<std::byte*>(Alloc(row.request, 33));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(before - FreeSize(), row.used) << "request " << row.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        uint32_t tag = 0;
        std::memcpy(&tag, p - 4, 4);
        EXPECT_EQ(tag, VOS_STAMEM_BLOCK_TAG);
        const VOS_StaMemBlockRec rec = H().astBlock[1];
        EXPECT_EQ(m_region + rec.ulAddr, p - 4);
        // The record keeps the unrounded size; the rounding shows up in the free size instead.
        EXPECT_EQ(rec.ulSize, row.request + 4);
        EXPECT_EQ(rec.ulPid, 33u);
        std::memset(p, 0, row.request);
        EXPECT_TRUE(StaticIsSound(m_region));
    }
}

TEST_F(StaticRegion, TheThousandAndFirstBlockIsRefusedWhileSpaceRemains) {
    ASSERT_EQ(Init(kHeader + 16000), VOS_OK);
    for (uint32_t i = 0; i < VOS_STAMEM_BLOCKS; ++i) {
        void* p = nullptr;
        ASSERT_EQ(ops().pfnAlloc(m_region, 1, i, &p), VOS_OK) << i;
    }
    ASSERT_TRUE(StaticIsSound(m_region));
    // 1 + 4 bytes round to 8, so 1000 blocks use 8000 and leave half the space. The refusal below
    // therefore comes from the full record table.
    EXPECT_EQ(FreeSize(), 16000u - 8000u);
    const uint32_t seq = VOS_ErrLogSequence();
    void* p = nullptr;
    EXPECT_EQ(ops().pfnAlloc(m_region, 1, 1, &p), 0x20000335u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 1);
    EXPECT_EQ(FreeSize(), 16000u - 8000u);
    uint32_t n = 0;
    ASSERT_EQ(ops().pfnStretchCount(m_region, &n), VOS_OK);
    EXPECT_EQ(n, 1000u);
}

TEST_F(StaticRegion, ABlockMustFitBeforeTheEnd) {
    struct Row {
        // A request of 57 in 61 usable bytes ends at 4 + 57 = 61; rounding to 64 would pass the
        // end. In the last row even an empty request fails, as its tag needs 4 bytes.
        uint32_t usable, request;
        bool fits;
        uint32_t left;
    } rows[] = {
        {64, 60, true, 0},   // tag + 60 end exactly at the end
        {64, 61, false, 64},
        {61, 57, true, 0},   // an end off the grid: the next free address stops at it
        {61, 58, false, 61},
        {0, 0, false, 0},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(Init(kHeader + row.usable), VOS_OK);
        void* p = nullptr;
        const VOS_ErrorCode code = ops().pfnAlloc(m_region, row.request, 1, &p);
        EXPECT_EQ(code, row.fits ? VOS_OK : 0x20000336u) << row.usable << "/" << row.request;
        EXPECT_EQ(FreeSize(), row.left) << row.usable << "/" << row.request;
        EXPECT_TRUE(StaticIsSound(m_region));
    }
    ASSERT_EQ(Init(kHeader + 64), VOS_OK);
    void* p = nullptr;
    // Adding the tag in 32 bits would wrap to 3 and seem to fit, so this request must be refused
    // in spite of the wrap.
    EXPECT_EQ(ops().pfnAlloc(m_region, 0xFFFFFFFFu, 1, &p), 0x20000336u);
}

TEST_F(StaticRegion, NothingIsTakenBackOrAppended) {
    ASSERT_EQ(Init(kHeader + 16000), VOS_OK);
    void* p = Alloc(100);
    const uint32_t before = FreeSize();
    const uint32_t seq = VOS_ErrLogSequence();
    std::vector<uint64_t> extra(128);
    // The block is valid and 7 is its owner, Alloc's default, so the refusal concerns the
    // operation and not its arguments.
    EXPECT_EQ(ops().pfnFree(m_region, p, 7), 0x20000337u);
    EXPECT_EQ(ops().pfnAppend(m_region, extra.data(), 1024), 0x20000338u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 2);
    EXPECT_EQ(FreeSize(), before);
}

TEST_F(StaticRegion, StretchInfoReportsTheUsedSpaceOnly) {
    ASSERT_EQ(Init(kHeader + 16000), VOS_OK);
    Alloc(1);
    Alloc(100);
    void* start = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(ops().pfnStretchCount(m_region, &n), VOS_OK);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(ops().pfnStretchInfo(m_region, 0, &start, &n), VOS_OK);
    EXPECT_EQ(start, m_region + 12020);
    EXPECT_EQ(n, 8u + 104u);
    // The count above gives the number of blocks, but the used space is reported as one stretch,
    // index 0, so index 1 is refused.
    EXPECT_EQ(ops().pfnStretchInfo(m_region, 1, &start, &n), 0x2000033Au);
}

TEST_F(StaticRegion, CheckFindsADamagedTag) {
    ASSERT_EQ(Init(kHeader + 16000), VOS_OK);
    Alloc(10);
    auto* p = static_cast<std::byte*>(Alloc(10));
    Alloc(10);
    EXPECT_EQ(ops().pfnCheck(m_region), VOS_OK);
    // p[-1] is the last byte of the 4-byte tag. One flipped bit in the middle block, with sound
    // neighbours, must be enough.
    p[-1] ^= std::byte{1};
    EXPECT_EQ(ops().pfnCheck(m_region), 0x20000339u);
}

}  // namespace
