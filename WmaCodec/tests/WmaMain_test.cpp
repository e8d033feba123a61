// The bridge: the bitrate profiles and the table of live readers a cancel walks.
#include "WmaMain.h"

#include "WmaTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace wma_test;

TEST(WmaMainTest, BitratesSelectTheirProfileAndOthers128) {
    // 100 and 0 match no profile, so both are expected to come back as 128.
    const std::pair<int, int> cases[] = {{32, 32}, {48, 48}, {64, 64}, {96, 96}, {128, 128}, {100, 128}, {0, 128}};
    for (const auto& [asked, chosen] : cases) EXPECT_EQ(GetWmSystemProfile(asked), chosen) << asked;
}

TEST(WmaMainTest, AnEleventhReaderWorksButIsNotInTheLiveTable) {
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    const std::string file = asf_files::AudioOnlyWma().string();
    std::vector<CReader*> readers;
    // One reader more than the table has slots, so the last finds it full yet must still be
    // created.
    for (int i = 0; i < kLiveReaderSlots + 1; ++i) {
        int err = 0;
        readers.push_back(Cpp_WmaDec_Create(set.get(), file.c_str(), 0, 0, &err));
        ASSERT_NE(readers.back(), nullptr) << i;
    }
    for (int i = 0; i < kLiveReaderSlots; ++i) EXPECT_TRUE(WmaDecIsLive(readers[i])) << i;
    EXPECT_FALSE(WmaDecIsLive(readers.back()));
    // A cancel aborts the ten; the eleventh still opens and delivers.
    Cpp_WmaDec_AbortAll();
    int32_t code = 0;
    uint32_t written = 0;
    EXPECT_EQ(Cpp_WmaDec_Decode(readers[0], nullptr, 0, &written, &code), kDecodeStatusError);
    // The code comes back signed; the cast lets it compare with a constant above the int32_t
    // range.
    EXPECT_EQ(uint32_t(code), 0x80004004u);
    // Still opening rather than failed: the abort reaches only readers in the table.
    EXPECT_EQ(Cpp_WmaDec_Decode(readers.back(), nullptr, 0, &written, &code), kDecodeStatusOpening);
    // A destroyed reader frees its slot for the next one.
    Cpp_WmaDec_Destroy(readers[3]);
    int err = 0;
    CReader* next = Cpp_WmaDec_Create(set.get(), file.c_str(), 0, 0, &err);
    EXPECT_TRUE(WmaDecIsLive(next));
    // The new reader takes over index 3, so the loop below destroys each reader once and never the
    // freed pointer.
    readers[3] = next;
    for (CReader* r : readers) Cpp_WmaDec_Destroy(r);
}

TEST(WmaMainTest, SampleInTakesWholeFramesOfTheWritersFormat) {
    const std::string path = (std::filesystem::current_path() / "samplein.wma").string();
    auto set = MakeSet(CODEC_ID_WMA_ENC);
    int err = 0;
    CWriter* writer = Cpp_WmaEnc_Create(set.get(), path.c_str(), &err);
    ASSERT_NE(writer, nullptr) << err;
    const uint8_t pcm[16] = {};
    // The counts fit a 4-byte frame: 10 bytes hold two whole frames (8), 3 hold none, 16 hold
    // four.
    const std::pair<uint32_t, uint32_t> cases[] = {{10, 8}, {3, 0}, {16, 16}};
    for (const auto& [length, taken] : cases) {
        // 99 is no expected count, so a call that leaves it unwritten fails the check.
        uint32_t got = 99;
        // Taking 0 bytes still counts as success, as the length of 3 shows.
        EXPECT_EQ(WmaEnc_SampleIn(writer, pcm, length, &got), 1);
        EXPECT_EQ(got, taken) << length;
    }
    EXPECT_EQ(WmaEnc_SampleIn(nullptr, pcm, 8, nullptr), 0);
    Cpp_WmaEnc_End(writer);
    // A finished writer takes nothing more.
    uint32_t got = 99;
    // Ending does not free the writer: it can still be called, and needs its own destroy.
    EXPECT_EQ(WmaEnc_SampleIn(writer, pcm, 8, &got), 0);
    EXPECT_EQ(got, 0u);
    Cpp_WmaEnc_Destroy(writer);
}

}  // namespace
