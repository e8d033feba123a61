// The memory area and the partition table.
//
// The area and the two start-up partitions exist once per process (VOS_BuildTables). The tests
// at the end of this file change the table for good (six partitions, partition 0's records used
// up, the static tail handed over); they come last, in an order that keeps every test valid when
// the whole program runs in one process. Under ctest each test runs in a process of its own.
#include "v_DosMem.h"
#include "v_StaMem.h"
#include "vos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t MB = 1024 * 1024;

// Copies the log into a buffer of full size, trims it to the count the snapshot returns and takes
// the last record as the newest. An empty log gives 0xFFFF, which matches none of the numbers
// expected here.
uint16_t LastErrNo() {
    std::vector<VOS_ErrorRecord> recs(VOS_ERRLOG_RECORDS);
    recs.resize(VOS_ErrLogSnapshot(recs.data(), static_cast<uint32_t>(recs.size())));
    return recs.empty() ? 0xFFFF : recs.back().uwErrNo;
}

// The tests share one set of tables, so state made by one is seen by the next. What is reset
// around each test is the error log and the started flag, which decides whether partition 0
// serves.
class Partitions : public ::testing::Test {
protected:
    void SetUp() override {
        VOS_BuildTables();
        VOS_ErrLogInit(2);
        VOS_SetStartedFlag(0);
    }
    void TearDown() override { VOS_SetStartedFlag(0); }

    // Returns a copy of the descriptor, so a value fetched before a call does not follow later
    // changes. A missing partition fails the test and yields a zeroed block.
    static VOS_MemPtCtrlBlk Pt(uint8_t n) {
        VOS_MemPtCtrlBlk pt{};
        EXPECT_TRUE(VOS_MemPtGet(n, &pt)) << "partition " << int(n);
        return pt;
    }
    static VOS_MemRegion Region(uint32_t i) {
        VOS_MemRegion r{};
        EXPECT_TRUE(VOS_MemRegionGet(i, &r));
        return r;
    }
    // Asks the partition's own operation, because VOS_MemGetFreeSize leaves the static partition
    // out of its sum. Operations called directly like this run under a VOS_LockGuard taken by the
    // caller.
    static uint32_t FreeOf(uint8_t n) {
        const VOS_MemPtCtrlBlk pt = Pt(n);
        uint32_t bytes = 0;
        VOS_LockGuard guard;
        EXPECT_EQ(pt.stOps.pfnFreeSize(pt.pBase, &bytes), VOS_OK);
        return bytes;
    }
};

// ---------------------------------------------------------------- the area after start

TEST_F(Partitions, TheAreaHoldsBothPartitionsAndThreeMegabytesStayUnassigned) {
    auto* area = static_cast<std::byte*>(VOS_MemAreaStart());
    ASSERT_NE(area, nullptr);
    const VOS_MemRegion r0 = Region(0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area + r0.ulBase) % 4, 0u);
    EXPECT_EQ(r0.ulBase + r0.ulSize, 8 * MB) << "nothing lost to alignment beyond the shift";
    for (uint32_t i = 1; i < VOS_MEM_REGIONS; ++i) EXPECT_EQ(Region(i).ulSize, 0u) << "region " << i;
    // Valid indexes end at VOS_MEM_REGIONS - 1, so this one is refused and the null output pointer
    // is not needed.
    EXPECT_FALSE(VOS_MemRegionGet(VOS_MEM_REGIONS, nullptr));

    const VOS_MemPtCtrlBlk stat = Pt(VOS_MEMPT_STATIC_NO), heap = Pt(VOS_MEMPT_HEAP_NO);
    EXPECT_STREQ(stat.pchName, "Static memory region");
    EXPECT_EQ(stat.ulType, VOS_MEMPT_STATIC);
    EXPECT_EQ(stat.pBase, area + r0.ulBase);
    EXPECT_EQ(stat.ulSize, 3 * MB);
    EXPECT_STREQ(heap.pchName, "Dos memory region");
    EXPECT_EQ(heap.ulType, VOS_MEMPT_HEAP);
    EXPECT_EQ(heap.pBase, area + r0.ulBase + 3 * MB);
    EXPECT_EQ(heap.ulSize, 2 * MB);
    EXPECT_EQ(static_cast<VOS_DosMemHeader*>(heap.pBase)->ulStrategy, VOS_DOSMEM_BEST_FIT);

    // The next free offset stands behind both partitions: 3 MB static plus 2 MB heap.
    EXPECT_EQ(r0.ulNextFree - r0.ulBase, 5 * MB);
    // The region ends at 8 MB and the next free offset is ulBase + 5 MB, so exactly 3 MB remain
    // when ulBase is 0.
    EXPECT_EQ(r0.ulBase + r0.ulSize - r0.ulNextFree, 3 * MB);
    const auto unassigned = reinterpret_cast<uintptr_t>(area + r0.ulNextFree);
    for (uint8_t n = 0; n < VOS_MemPtCount(); ++n) {
        const VOS_MemPtCtrlBlk pt = Pt(n);
        const auto base = reinterpret_cast<uintptr_t>(pt.pBase);
        // Two ranges overlap when each starts before the other ends. The heap ends exactly where
        // the unassigned part begins, so its end equals that address without exceeding it, and
        // touching passes.
        EXPECT_FALSE(base < unassigned + 3 * MB && base + pt.ulSize > unassigned) << "partition " << int(n);
    }
}

// ---------------------------------------------------------------- allocation and free

TEST_F(Partitions, TheStaticPartitionServesOnlyWhileTheLayerStarts) {
    // Differences are compared instead of absolute sizes, since earlier tests in the same process
    // may already have taken static blocks.
    const uint32_t before = FreeOf(0);
    auto* p = static_cast<std::byte*>(VOS_MemAlloc(5, VOS_MEMPT_STATIC_NO, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    const VOS_MemPtCtrlBlk stat = Pt(0);
    EXPECT_TRUE(p > stat.pBase && p < static_cast<std::byte*>(stat.pBase) + stat.ulSize);
    // The 5 bytes asked for cost 8, which keeps the next block on a multiple of 8.
    EXPECT_EQ(before - FreeOf(0), 8u);

    // With the flag set the same request must fail, leave exactly one record and take no bytes.
    // The difference to the first reading therefore stays at 8.
    VOS_SetStartedFlag(1);
    const uint32_t seq = VOS_ErrLogSequence();
    EXPECT_EQ(VOS_MemAlloc(5, VOS_MEMPT_STATIC_NO, 1), nullptr);
    EXPECT_EQ(VOS_ErrLogSequence(), seq + 1);
    EXPECT_EQ(LastErrNo(), 0x06);
    EXPECT_EQ(before - FreeOf(0), 8u);

    VOS_SetStartedFlag(0);  // as while a start phase initialises
    EXPECT_NE(VOS_MemAlloc(5, VOS_MEMPT_STATIC_NO, 1), nullptr);

    // A static block is no heap block: freeing it is answered quietly and changes nothing.
    const int32_t heapFree = VOS_MemGetFreeSize();
    EXPECT_EQ(VOS_MemFree(5, p), 0x20000369u);
    EXPECT_EQ(VOS_MemGetFreeSize(), heapFree);
}

// Follows one block through its life: allocation, owner record, free, and then three frees that
// must change nothing.
TEST_F(Partitions, TheHeapPartitionAllocatesAndFrees) {
    VOS_SetStartedFlag(1);
    const int32_t before = VOS_MemGetFreeSize();
    ASSERT_GT(before, 0);
    void* p = VOS_MemAlloc(9, VOS_MEMPT_HEAP_NO, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    // 1000 bytes plus the 4-byte block head make 1004, rounded up to the next multiple of 8: 1008.
    EXPECT_EQ(before - VOS_MemGetFreeSize(), 1008);
    VOS_DosMemBlockHead head;
    // The head lies in the 4 bytes before the returned address. Its index selects the record in
    // the heap's header that names the owner, here 9. Copying it out avoids reading raw heap bytes
    // through a pointer of another type.
    std::memcpy(&head, static_cast<std::byte*>(p) - 4, sizeof head);
    EXPECT_EQ(static_cast<VOS_DosMemHeader*>(Pt(1).pBase)->astBlock[head.uwIndex].ulPid, 9u);

    EXPECT_EQ(VOS_MemFree(9, p), VOS_OK);
    EXPECT_EQ(VOS_MemGetFreeSize(), before);
    // Nothing is allocated between the two frees, so p still names the same block, now a free one.
    // That is recorded as an error, unlike the foreign address below, which is refused without a
    // record.
    EXPECT_EQ(VOS_MemFree(9, p), 0x2000036Au);
    EXPECT_EQ(LastErrNo(), 0x6A);
    uint64_t local = 0;
    const uint32_t seq = VOS_ErrLogSequence();
    EXPECT_EQ(VOS_MemFree(9, &local), 0x20000369u);
    EXPECT_EQ(VOS_ErrLogSequence(), seq);
    EXPECT_EQ(VOS_MemFree(9, nullptr), 0x20000368u);
    EXPECT_EQ(VOS_MemGetFreeSize(), before);
}

// SetUp leaves the started flag clear, so the static rows get past the 0x06 refusal and fail for
// their size. 64 MB exceeds the whole 8 MB area, which makes the last two rows independent of what
// earlier tests used.
TEST_F(Partitions, AllocationRefusalsRecordAnError) {
    struct Row {
        uint8_t pt;
        uint32_t size;
        uint16_t errNo;
    } rows[] = {
        {VOS_MEM_PARTITIONS, 16, 0x05},   // no such partition
        {200, 16, 0x05},
        {VOS_MEMPT_HEAP_NO, 0, 0x07},     // size 0
        {VOS_MEMPT_STATIC_NO, 0, 0x07},
        {VOS_MEMPT_HEAP_NO, 64 * MB, 0x67},  // the heap refuses
        {VOS_MEMPT_STATIC_NO, 64 * MB, 0x36},
    };
    const int32_t before = VOS_MemGetFreeSize();
    for (const Row& row : rows) {
        // Taken anew for each row, so that a row which records nothing, or records twice, is
        // caught by itself.
        const uint32_t seq = VOS_ErrLogSequence();
        EXPECT_EQ(VOS_MemAlloc(1, row.pt, row.size), nullptr) << int(row.pt) << "/" << row.size;
        EXPECT_EQ(VOS_ErrLogSequence(), seq + 1) << int(row.pt) << "/" << row.size;
        EXPECT_EQ(LastErrNo(), row.errNo) << int(row.pt) << "/" << row.size;
    }
    EXPECT_EQ(VOS_MemGetFreeSize(), before);
}

// Four threads fill their blocks with a value of their own and look for it again before freeing. A
// byte with another value means that two blocks overlapped or that the heap wrote into a block in
// use.
TEST_F(Partitions, ConcurrentAllocationsNeverShareMemory) {
    VOS_SetStartedFlag(1);
    const int32_t before = VOS_MemGetFreeSize();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (uint8_t t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<std::pair<uint8_t*, uint32_t>> held;
            for (uint32_t i = 0; i < 1500; ++i) {
                // Sizes run from 1 to 3000 and differ between threads: round 0 asks for 1 byte in
                // thread 0 and for 102 in thread 1, and round 82 of thread 0 wraps to 35.
                const uint32_t size = 1 + (i * 37 + t * 101) % 3000;
                auto* p = static_cast<uint8_t*>(VOS_MemAlloc(10 + t, VOS_MEMPT_HEAP_NO, size));
                // A thread holds at most 41 blocks of up to 3000 bytes, so all four together need
                // less than half a megabyte of the 2 MB heap. A null is therefore counted as a
                // failure.
                if (!p) {
                    ++failures;
                    continue;
                }
                std::memset(p, t + 1, size);
                held.emplace_back(p, size);
                // Every third round frees the oldest block, so the list grows by two in three
                // rounds. Once it reaches 41, each round frees one and it stays at 40. Blocks of
                // different age and size thus leave gaps for the allocator to reuse.
                if (held.size() > 40 || i % 3 == 0) {
                    auto [q, n] = held.front();
                    held.erase(held.begin());
                    for (uint32_t k = 0; k < n; ++k)
                        if (q[k] != t + 1) {
                            ++failures;
                            break;
                        }
                    if (VOS_MemFree(10 + t, q) != VOS_OK) ++failures;
                }
            }
            for (auto [q, n] : held)
                if (VOS_MemFree(10 + t, q) != VOS_OK) ++failures;
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Every block was given back, so the free size must match to the byte; the region's own check
    // then looks at the heap's structure.
    EXPECT_EQ(VOS_MemGetFreeSize(), before);
    VOS_LockGuard guard;
    EXPECT_EQ(VOS_DosMemOps.pfnCheck(Pt(1).pBase), VOS_OK);
}

TEST_F(Partitions, ShowMemInfoPrintsEveryPartition) {
    // The sink is a plain function pointer, so the lambda can capture nothing; a static string is
    // reachable without a capture. It keeps its content when the test is repeated in one process,
    // hence the clear.
    static std::string text;
    text.clear();
    VOS_SetPrintSink([](const char* s, int n) { text.append(s, n); });
    VOS_ShowMemInfo();
    VOS_SetPrintSink(nullptr);
    // The formatter writes every line feed as CR LF, so the text's own CR LF pairs arrive as CR CR LF.
    EXPECT_EQ(text.find("*****"), text.find_first_not_of("\r\n")) << text;
    // The printed total is smaller than the partition's ulSize: 3145728 less 3133708 leaves 12020
    // bytes.
    EXPECT_NE(text.find("\"Static memory region\": total size 3133708, free size "), std::string::npos) << text;
    EXPECT_NE(text.find("\"Dos memory region\": total size "), std::string::npos) << text;
    EXPECT_EQ(text.find_last_not_of("\r\n") + 1, text.find_last_of("*") + 1) << text;
}

// ---------------------------------------------------------------- creating partitions

VOS_ErrorCode StubInit(void*, uint32_t, const void*, uint32_t) { return VOS_OK; }
// Answers with the code a heap gives for an address that is not its own, so VOS_MemFree goes on to
// the next partition.
VOS_ErrorCode StubFree(void*, void*, uint32_t) { return 0x20000369u; }
bool g_stubFreeSizeFails = false;
// The switch lets a test make a single partition fail to tell its free size; the output is then
// left unwritten.
VOS_ErrorCode StubFreeSize(void*, uint32_t* pulBytes) {
    if (g_stubFreeSizeFails) return 0x20000399u;
    *pulBytes = 0;
    return VOS_OK;
}
// Supplies just the operations for initialising, freeing and the free size. No test allocates from
// a partition built on these.
constexpr VOS_MemPtOps kStubOps = {StubInit, nullptr, StubFree, nullptr, nullptr,
                                   nullptr,  nullptr, nullptr,  nullptr, StubFreeSize};

// Memory of partitions that tests create; it lives as long as the partition table.
alignas(8) std::byte g_heapBuffer[300000];
alignas(8) std::byte g_extraStretch[8192];

// Each row must be refused with its own code. The descriptors are valid except for the point named
// in the row, apart from the first, where a null pointer is passed in place of the descriptor.
TEST_F(Partitions, CreationRefusesBadDescriptorsAndMemoryThatIsTaken) {
    const uint32_t count = VOS_MemPtCount();
    const VOS_MemRegion r0 = Region(0);
    auto* inArea = static_cast<std::byte*>(Pt(0).pBase) + 1000;
    // 8000 bytes outside the area, too small for a heap region. The vector dies with the test,
    // which is harmless because each creation is refused and no partition keeps the address.
    std::vector<uint64_t> small(1000);
    VOS_MemPtOps noInit = VOS_DosMemOps;
    noInit.pfnInit = nullptr;
    const VOS_MemPtCtrlBlk heap{"t", nullptr, 64 * 1024, VOS_MEMPT_HEAP, VOS_DosMemOps};
    auto with = [&](void* base, uint32_t size, uint32_t type, const VOS_MemPtOps& ops) {
        return VOS_MemPtCtrlBlk{"t", base, size, type, ops};
    };
    struct Row {
        const char* what;
        VOS_MemPtCtrlBlk blk;
        bool null;
        VOS_ErrorCode code;
    } rows[] = {
        {"null descriptor", heap, true, 0x20000303u},
        {"type 3", with(nullptr, 4096, 3, VOS_DosMemOps), false, 0x20000303u},
        {"no init operation", with(nullptr, 4096, VOS_MEMPT_HEAP, noInit), false, 0x20000303u},
        {"size 0, static", with(nullptr, 0, VOS_MEMPT_STATIC, VOS_StaMemOps), false, 0x20000303u},
        {"size 0, heap", with(small.data(), 0, VOS_MEMPT_HEAP, VOS_DosMemOps), false, 0x20000303u},
        {"more than the area has left", with(nullptr, 3 * MB + 4, VOS_MEMPT_HEAP, VOS_DosMemOps), false,
         0x20000308u},
        {"inside the area", with(inArea, 4096, VOS_MEMPT_HEAP, VOS_DosMemOps), false, 0x20000308u},
        {"the region refuses", with(small.data(), sizeof(uint64_t) * 1000, VOS_MEMPT_HEAP, VOS_DosMemOps), false,
         0x20000365u},
    };
    for (const Row& row : rows) {
        const uint32_t seq = VOS_ErrLogSequence();
        // A marker that no successful creation would store here: a refusal must leave the caller's
        // number untouched.
        uint8_t no = 0xEE;
        EXPECT_EQ(VOS_MemPtCreate(row.null ? nullptr : &row.blk, nullptr, 0, &no), row.code) << row.what;
        EXPECT_EQ(VOS_ErrLogSequence(), seq + 1) << row.what;
        EXPECT_EQ(no, 0xEE) << row.what;
        EXPECT_EQ(VOS_MemPtCount(), count) << row.what;
    }
    // The row asking for 3 MB + 4 must not have moved the next free offset, or later partitions
    // would lose that memory.
    EXPECT_EQ(Region(0).ulNextFree, r0.ulNextFree);
}

TEST_F(Partitions, TheTableHoldsSixPartitions) {
    const uint32_t count = VOS_MemPtCount();
    // The partition numbers below are fixed, so the test needs the table as it stands after start
    // and can pass once per process.
    ASSERT_EQ(count, 2u);

    // A heap over a buffer of its own; the base moves up to a multiple of 4, the size shrinks.
    const uint32_t bestFit = 1;
    VOS_MemPtCtrlBlk own{"own heap", g_heapBuffer + 1, sizeof g_heapBuffer - 1, VOS_MEMPT_HEAP, VOS_DosMemOps};
    uint8_t no = 0;
    ASSERT_EQ(VOS_MemPtCreate(&own, &bestFit, 1, &no), VOS_OK);
    EXPECT_EQ(no, 2);
    EXPECT_EQ(Pt(2).pBase, g_heapBuffer + 4);
    // The buffer is aligned to 8, so base + 1 moves up by 3 to base + 4 and the size falls from
    // 299999 to 299996. The end stays where it was.
    EXPECT_EQ(Pt(2).ulSize, sizeof g_heapBuffer - 4);
    {
        VOS_LockGuard guard;
        ASSERT_EQ(VOS_DosMemOps.pfnAppend(Pt(2).pBase, g_extraStretch, sizeof g_extraStretch), VOS_OK);
    }
    void* p = VOS_MemAlloc(3, 2, 100);
    EXPECT_TRUE(p > static_cast<void*>(g_heapBuffer) && p < static_cast<void*>(g_heapBuffer + sizeof g_heapBuffer));
    EXPECT_EQ(VOS_MemFree(3, p), VOS_OK) << "offered to partition 1 first, then taken by partition 2";

    // Over that heap's region, or over the stretch it was given later.
    VOS_MemPtCtrlBlk over{"over", g_heapBuffer + 100000, 4096, VOS_MEMPT_HEAP, VOS_DosMemOps};
    EXPECT_EQ(VOS_MemPtCreate(&over, nullptr, 0, nullptr), 0x20000308u);
    // The appended stretch is a separate buffer outside g_heapBuffer, so comparing with partition
    // 2's original base and size would not find this overlap.
    over.pBase = g_extraStretch + 1024;
    EXPECT_EQ(VOS_MemPtCreate(&over, nullptr, 0, nullptr), 0x20000308u);

    // Partitions without a region of their own fill the table.
    const VOS_MemPtCtrlBlk stub{"stub", nullptr, 0, VOS_MEMPT_NOREGION, kStubOps};
    // Size 0 and a null base are accepted for this type, while the static and heap types are
    // refused with size 0.
    ASSERT_EQ(VOS_MemPtCreate(&stub, nullptr, 0, &no), VOS_OK);
    EXPECT_EQ(no, 3);
    ASSERT_EQ(VOS_MemPtCreate(&stub, nullptr, 0, &no), VOS_OK);
    VOS_MemPtCtrlBlk noFree = stub;
    // This partition goes in last, as number 5, so that a search through the table meets the heaps
    // and both stubs before it.
    noFree.stOps.pfnFree = nullptr;
    ASSERT_EQ(VOS_MemPtCreate(&noFree, nullptr, 0, &no), VOS_OK);
    EXPECT_EQ(no, 5);
    EXPECT_EQ(VOS_MemPtCount(), 6u);
    EXPECT_EQ(VOS_MemPtCreate(&stub, nullptr, 0, &no), 0x20000304u);
    EXPECT_EQ(VOS_MemPtCount(), 6u);

    // The free size sums every partition but the static one, and fails when one cannot tell.
    EXPECT_EQ(VOS_MemGetFreeSize(), static_cast<int32_t>(FreeOf(1) + FreeOf(2)));
    g_stubFreeSizeFails = true;
    EXPECT_EQ(VOS_MemGetFreeSize(), -1);
    // The stubs stay in the table for the rest of the process. With the switch left on, each later
    // call of VOS_MemGetFreeSize would give -1.
    g_stubFreeSizeFails = false;

    // An address no partition takes reaches the one without a free operation.
    uint64_t local = 0;
    EXPECT_EQ(VOS_MemFree(3, &local), 0x2000030Au);
    // Partition 1 takes its own block before the search gets to number 5, so ordinary frees still
    // work.
    void* q = VOS_MemAlloc(3, VOS_MEMPT_HEAP_NO, 100);
    EXPECT_EQ(VOS_MemFree(3, q), VOS_OK);
}

// ---------------------------------------------------------------- partition 0 used up, then handed over

TEST_F(Partitions, TheThousandAndFirstStaticBlockIsRefused) {
    // Earlier tests may have used static blocks already, so the count is read first and only the
    // remaining records are used up.
    uint32_t blocks = 0;
    {
        VOS_LockGuard guard;
        ASSERT_EQ(VOS_StaMemOps.pfnStretchCount(Pt(0).pBase, &blocks), VOS_OK);
    }
    for (uint32_t i = blocks; i < VOS_STAMEM_BLOCKS; ++i) ASSERT_NE(VOS_MemAlloc(4, 0, 1), nullptr) << i;
    const uint32_t left = FreeOf(0);
    // More than 1 MB is still free, so the refusal below comes from the block records running out.
    // Its number is 0x35, where a request too large for the memory gives 0x36.
    EXPECT_GT(left, 1 * MB);
    EXPECT_EQ(VOS_MemAlloc(4, 0, 1), nullptr);
    EXPECT_EQ(LastErrNo(), 0x35);
    EXPECT_EQ(FreeOf(0), left);
}

TEST_F(Partitions, HandOverGivesTheStaticTailToTheHeap) {
    VOS_SetStartedFlag(1);
    const VOS_MemPtCtrlBlk stat = Pt(0);
    const uint32_t tail = FreeOf(0);
    const auto end = reinterpret_cast<uintptr_t>(stat.pBase) + stat.ulSize;
    const int32_t before = VOS_MemGetFreeSize();
    // The number of stretches before the hand-over is also the index that the new stretch will
    // get.
    uint32_t stretches = 0;
    {
        VOS_LockGuard guard;
        ASSERT_EQ(VOS_DosMemOps.pfnStretchCount(Pt(1).pBase, &stretches), VOS_OK);
    }
    // Larger than all the heap has free, smaller than the static tail: nothing this large fits yet.
    ASSERT_GT(tail, static_cast<uint32_t>(before) + 64);
    // Halfway between the two sizes: with 2000000 free and a tail of 3000000 this is 2500000. The
    // assertion above leaves at least 32 bytes on either side, enough for the 12 bytes at most
    // that head and grid cost.
    const uint32_t bigSize = static_cast<uint32_t>(before) + (tail - static_cast<uint32_t>(before)) / 2;
    EXPECT_EQ(VOS_MemAlloc(1, VOS_MEMPT_HEAP_NO, bigSize), nullptr);

    ASSERT_EQ(VOS_MemHandOverStatic(), VOS_OK);
    // The tail, laid on the heap's 8-byte grid (at most 8 bytes shorter), less one block head.
    const int32_t grown = VOS_MemGetFreeSize() - before;
    EXPECT_LE(grown, static_cast<int32_t>(tail) - 4);
    EXPECT_GE(grown, static_cast<int32_t>(tail) - 12);
    void* start = nullptr;
    uint32_t size = 0;
    {
        VOS_LockGuard guard;
        ASSERT_EQ(VOS_DosMemOps.pfnStretchInfo(Pt(1).pBase, stretches, &start, &size), VOS_OK);
        EXPECT_EQ(VOS_DosMemOps.pfnCheck(Pt(1).pBase), VOS_OK);
    }
    // The stretch reaches to 4 bytes before the end of partition 0, so the hand-over leaves no
    // larger piece behind.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) + size + 4, end);
    EXPECT_EQ(static_cast<int32_t>(size) - 4, grown);

    void* big = VOS_MemAlloc(1, VOS_MEMPT_HEAP_NO, bigSize);
    ASSERT_NE(big, nullptr);
    // The heap had no room for this block before, so it must lie wholly within the new stretch.
    EXPECT_TRUE(big >= start && static_cast<std::byte*>(big) + bigSize <= static_cast<std::byte*>(start) + size);
    EXPECT_EQ(VOS_MemFree(1, big), VOS_OK);

    // The tail is the heap's now: a second hand-over is refused and changes nothing.
    const int32_t after = VOS_MemGetFreeSize();
    EXPECT_EQ(VOS_MemHandOverStatic(), 0x2000036Bu);
    EXPECT_EQ(VOS_MemGetFreeSize(), after);
}

}  // namespace
