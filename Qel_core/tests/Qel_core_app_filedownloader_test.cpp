#include "Qel_core_app_filedownloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Qel_core_probe.h"
#include "dl_test_support.h"

namespace {

std::unique_ptr<FileDownloader> Job(const std::string& folder, const std::string& url, int type, uint32_t size,
                                    uint16_t maxSub, int bandwidth) {
    EnsureLayerTables();  // source nodes come from module memory
    auto job = std::make_unique<FileDownloader>();
    std::memset(&job->Params, 0, sizeof job->Params);
    std::memset(&job->Info, 0, sizeof job->Info);
    std::memset(&job->Dest, 0, sizeof job->Dest);
    std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
    int32_t one = 1;
    std::memcpy(&job->Params.OutputMode, &one, sizeof one);
    std::snprintf(job->Params.Dest.Mode1.OutputFolder, sizeof job->Params.Dest.Mode1.OutputFolder, "%s", folder.c_str());
    std::memcpy(&job->Params.MaxBandwidthIndex, &bandwidth, sizeof bandwidth);
    job->SegmentsAllowed = 1;
    job->MaxSubTaskNum = maxSub;
    job->Current = NewSourceNode();
    if (job->Current == nullptr) {
        ADD_FAILURE() << "no source node";
        return nullptr;
    }
    SetRecordText(job->Current->Source, url);
    std::memcpy(&job->Info.StreamType, &type, sizeof type);
    int32_t ranged = 1;
    std::memcpy(&job->Info.Ranged, &ranged, sizeof ranged);
    std::memcpy(&job->Info.FileSize, &size, sizeof size);
    return job;
}

TEST(Plan, SpeedToInterval) {
    EXPECT_EQ(SpeedToInterval(100), 10);
    EXPECT_EQ(SpeedToInterval(50), 255);
    EXPECT_EQ(SpeedToInterval(0), 500);
    EXPECT_EQ(SpeedToInterval(250), 10);
}

TEST(Plan, SmallFileIsOneTask) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/a.bin", 1, 900 * 1024, 6, 8);
    ASSERT_TRUE(job);
    ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(job->Pump, SIMPLE_PUMP);
    EXPECT_EQ(job->Plan.Count, 1);
    EXPECT_EQ(RecordText(job->Dest), dir.path + "/a.bin");
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

// The reader reports no length for a body of 4 GiB or more (it does not fit the 32-bit field):
// such a source is never cut into byte ranges of a wrong total; it is one task to the end.
TEST(Plan, UnknownLengthIsOneTaskToTheEnd) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/huge.bin", 1, 0, 16, 10);
    ASSERT_TRUE(job);
    ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
    EXPECT_EQ(job->Download.Kind, DL_KIND_ONE_TASK);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(job->Pump, SIMPLE_PUMP);
    ASSERT_EQ(job->Plan.Count, 1);
    EXPECT_EQ(+job->Plan.Head->Start, 0u);
    EXPECT_EQ(+job->Plan.Head->Length, 0u);
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

TEST(Plan, ByteSegmentsCoverTheFileExactly) {
    TempDir dir;
    struct Case { uint32_t size; uint16_t maxSub; int bandwidth; int count; } cases[] = {
        {10485760, 6, 8, 6}, {17 * 1048576, 16, 10, 16}, {3 * 1048576, 16, 10, 3}, {10485760, 6, 3, 1},
    };
    for (const Case& c : cases) {
        auto job = Job(dir.path, "http://h/big.bin", 1, c.size, c.maxSub, c.bandwidth);
        ASSERT_TRUE(job);
        ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
        ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
        EXPECT_EQ(job->Plan.Count, c.count);
        uint64_t expectStart = 0;
        int n = 0;
        for (SegmentRecord* s = job->Plan.Head; s != nullptr; s = s->Next, ++n) {
            EXPECT_EQ(+s->Start, expectStart);
            if (s->Next == nullptr) {
                EXPECT_EQ(+s->Length, 0u);  // the last reads to the end
            } else {
                EXPECT_EQ(+s->Length, c.size / c.count);
                expectStart += s->Length;
            }
        }
        EXPECT_EQ(n, c.count);
        FreeSegmentPlan(job->Plan);
        FreeSourceNode(job->Current);
    }
}

TEST(Plan, DivisionKeepsOneTaskAndTimesStayTimes) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/big.bin", 1, 10485760, 6, 8);
    ASSERT_TRUE(job);
    int32_t divide = QEL_DIVIDE_BY_SIZE;
    std::memcpy(&job->Params.Exit.DivideFileMethod, &divide, sizeof divide);
    ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
    EXPECT_EQ(job->Download.Kind, DL_KIND_ONE_TASK);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(job->Pump, SIMPLE_PUMP);
    // A single task of a byte source starts at byte 0 whatever StartSeconds says.
    int32_t start = 30;
    std::memcpy(&job->Params.StartSeconds, &start, sizeof start);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(+job->Plan.Head->Start, 0u);
    uint64_t s, l;
    SingleTaskTimeRange(job->Params, nullptr, &s, &l);
    EXPECT_EQ(s, 30ull * 10000000ull);
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

TEST(Join, ShortBodyFailsAndCompleteOneIsRenamedWithoutReplacing) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/f.bin", 1, 5000, 1, 0);
    ASSERT_TRUE(job);
    job->Download.Kind = DL_KIND_ONE_TASK;
    SetRecordText(job->Dest, dir.path + "/f.bin");
    SetRecordText(job->TmpFile, dir.path + "/f.tmp");
    WriteFile(dir.path + "/f.tmp", 4000);
    EXPECT_EQ(ProcessMiddleFiles(job.get()), QEL_READ_FAILED);
    EXPECT_FALSE(Exists(dir.path + "/f.bin"));
    EXPECT_FALSE(Exists(dir.path + "/f.tmp"));

    SetRecordText(job->TmpFile, dir.path + "/f.tmp");
    WriteFile(dir.path + "/f.tmp", 5000, 'n');
    WriteFile(dir.path + "/f.bin", 3000, 'o');
    EXPECT_EQ(ProcessMiddleFiles(job.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/f.bin"), std::string(5000, 'n'));
    EXPECT_EQ(ReadFileText(dir.path + "/f_arch001.bin"), std::string(3000, 'o'));
    FreeSourceNode(job->Current);
}

TEST(Join, TimeSegmentsAppendedAndDeletedOnlyAfterSuccess) {
    TempDir dir;
    auto job = Job(dir.path, "mms://h/s.wma", 8, 0, 2, 10);
    ASSERT_TRUE(job);
    job->Download.Kind = DL_KIND_TIME_PARTS;
    job->Pump = MULTI_PUMP;
    job->Plan.Count = 2;
    SetRecordText(job->Dest, dir.path + "/s.asf");
    SegmentRecord* a = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
    SegmentRecord* b = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
    b->Index = 1;
    a->Next = b;
    job->Plan.Head = a;
    SetRecordText(a->TmpFile, dir.path + "/s_arch000.kvt");
    SetRecordText(b->TmpFile, dir.path + "/s_arch001.kvt");
    WriteFile(dir.path + "/s_arch000.kvt", 700000, 'a');
    // The second segment is missing: the join fails and keeps the first.
    EXPECT_EQ(ProcessMiddleFiles(job.get()), QEL_OPEN_FAILED);
    EXPECT_TRUE(Exists(dir.path + "/s_arch000.kvt"));
    EXPECT_FALSE(Exists(dir.path + "/s.asf"));
    WriteFile(dir.path + "/s_arch001.kvt", 10, 'b');
    EXPECT_EQ(ProcessMiddleFiles(job.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/s.asf"), std::string(700000, 'a') + std::string(10, 'b'));
    EXPECT_FALSE(Exists(dir.path + "/s_arch000.kvt"));
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

}  // namespace
