// libQxcodec02.so loaded by name as the engine loads it: FFmpeg (some 19 MB) comes into the
// process only when an entry point needs to read or write Windows Media, so an engine that never
// meets a Windows Media source never maps it. The mappings of the process tell.
#include "CodecApi.h"
#include "WmaTestSupport.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace wma_test;

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

TEST(WmaLazyRuntime, FfmpegIsMappedOnlyOnceAReaderOrWriterOpens) {
    ASSERT_FALSE(Mapped("libavformat")) << "this test program must not bring FFmpeg itself";
    std::string reason;
    void* plugin = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "Qxcodec02.dll", &reason);
    ASSERT_NE(plugin, nullptr) << reason;
    auto version = loader::Bind<Codec_VersionFn>(plugin, "Codec_Version");
    auto readInfo = loader::Bind<Codec_ReadInfoFn>(plugin, "Codec_ReadInfo");
    auto create = loader::Bind<Codec_CreateFn>(plugin, "Codec_Create");
    auto destroy = loader::Bind<Codec_DestroyFn>(plugin, "Codec_Destroy");
    auto decode = loader::Bind<Codec_DecodeFn>(plugin, "Codec_Decode");
    ASSERT_TRUE(version && readInfo && create && destroy && decode);

    // Loading, the version and the probe of a header (byte-level work) need no FFmpeg.
    CodecVersion v{};
    version(&v);
    const Bytes header = media_tools::ReadFile(asf_files::AudioOnlyWma());
    auto info = std::make_unique<AudInfo>();
    std::memset(info.get(), 0, sizeof *info);
    EXPECT_EQ(readInfo(header.data(), int(std::min<size_t>(header.size(), 8192)), info.get(), nullptr), CODEC_OK);
    EXPECT_FALSE(Mapped("libavformat"));
    EXPECT_FALSE(Mapped("libavcodec"));
    EXPECT_FALSE(Mapped("libswresample"));

    // A decoder reads its source: now FFmpeg is there.
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource(asf_files::AudioOnlyWma().string());
    set->Source = source.get();
    int err = 0;
    CodecState* state = create(set.get(), 0, &err);
    ASSERT_NE(state, nullptr) << err;
    Pack in(5976), out(65536);
    int rc = CODEC_OK;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rc == CODEC_OK && out.Length() == 0 && std::chrono::steady_clock::now() < giveUp) {
        rc = decode(state, &in, &out);
        std::this_thread::yield();
    }
    EXPECT_GT(out.Length(), 0u) << rc;
    EXPECT_TRUE(Mapped("libavformat"));
    EXPECT_TRUE(Mapped("libwmruntime_ffmpeg.so"));
    destroy(state);
}

}  // namespace
