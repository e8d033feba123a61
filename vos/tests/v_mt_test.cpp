#include "vos.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<VOS_ErrorRecord> Records() {
    std::vector<VOS_ErrorRecord> out(VOS_ERRLOG_RECORDS);
    out.resize(VOS_ErrLogSnapshot(out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

TEST(ErrorLog, LevelAdmitsClasses) {
    // Rows: level; columns: classes 0..3 (error numbers 0x0001, 0x4001, 0x8001, 0xC001).
    struct Row {
        uint8_t level;
        bool stored[4];
    } rows[] = {
        {0, {true, false, false, false}}, {1, {false, true, false, false}}, {2, {true, true, false, false}},
        {3, {false, false, false, true}}, {4, {true, true, true, false}},   {5, {false, false, false, true}},
        {6, {true, true, true, true}},    {7, {false, false, false, false}}, {255, {false, false, false, false}},
    };
    const uint16_t numbers[4] = {0x0001, 0x4001, 0x8001, 0xC001};
    for (const Row& row : rows) {
        for (int c = 0; c < 4; ++c) {
            VOS_ErrLogInit(row.level);
            VOS_RecordError("v_test", 10, VOS_ModuleBase(VOS_MID_TASK), numbers[c], 0, nullptr);
            EXPECT_EQ(VOS_ErrLogCount(), row.stored[c] ? 1u : 0u) << "level " << int(row.level) << " class " << c;
        }
    }
}

TEST(ErrorLog, RingKeepsTheLastFiftyWithSequenceNumbers) {
    VOS_ErrLogInit(2);
    for (uint32_t i = 1; i <= 60; ++i) VOS_RecordError("v_test", i, VOS_ModuleBase(VOS_MID_SM), 0x4001, 0, nullptr);
    EXPECT_EQ(VOS_ErrLogCount(), 50u);
    EXPECT_EQ(VOS_ErrLogSequence(), 60u);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 50u);
    for (uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(+recs[i].ulSequence, 11 + i);
        EXPECT_EQ(+recs[i].ulLine, 11 + i);
    }
}

TEST(ErrorLog, RecordHoldsWhatWasReported) {
    VOS_ErrLogInit(2);
    const char para[] = {'a', 'b', 'c'};
    VOS_RecordError("v_task", 123, VOS_ModuleBase(VOS_MID_TASK), 0x4011, sizeof para, para);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(+recs[0].ulSequence, 1u);
    EXPECT_EQ(+recs[0].ulModuleBase, 0x20000000u);
    EXPECT_EQ(+recs[0].uwErrNo, 0x4011);
    EXPECT_EQ(+recs[0].ulLine, 123u);
    ASSERT_EQ(+recs[0].ucParaLen, 3);
    EXPECT_EQ(+recs[0].aucPara[0], 'a');
    EXPECT_EQ(+recs[0].aucPara[2], 'c');
    EXPECT_NE(+recs[0].uwYear, 0);
}

TEST(ErrorLog, FailYieldsTheCodeAndKeepsTheWholeNumber) {
    VOS_ErrLogInit(2);
    EXPECT_EQ(VOS_FAIL(VOS_MID_TASK, 0x4011), 0x20000011u);
    EXPECT_EQ(VOS_FAIL(VOS_MID_MODULE, 0x0002), 0x20001402u);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(+recs[0].uwErrNo, 0x4011);
    EXPECT_EQ(+recs[1].ulModuleBase, 0x20001400u);
}

}  // namespace
