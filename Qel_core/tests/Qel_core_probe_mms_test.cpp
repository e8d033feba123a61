// The engine's source probe against the real stream reader (libQxfilter03.so) and a fake MMSH
// server on 127.0.0.1: Windows Media streams are stream type 8.
#include "Qel_core_probe.h"
#include "Qel_core_func.h"
#include "Qel_core_outname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dl_test_support.h"
#include "test_support.h"

namespace {

// The audio is encoded on the spot and served by a peer process on this machine, so the test needs
// the ffmpeg command but no outside network.
TEST(ProbeMms, WindowsMediaStreamsAreStreamType8) {
    EnsureLayerTables();
    const qxftest::Api& reader = qxftest::Reader();
    // Only the address matters: it gives the table a non-null module, and being static it stays
    // valid after the test returns.
    static int module;
    TestStreamReader() = StreamReaderApi{&module, reader.playlist_create, reader.playlist_destroy, reader.playlist_next,
                                         reader.reg_trace, reader.create, reader.read, reader.destroy, reader.reset,
                                         nullptr, nullptr};
    qxftest::TempDir dir;
    ASSERT_EQ(qxftest::RunCommand({"mkdir", "-p", dir / "www"}), 0);
    ASSERT_EQ(qxftest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=5", "-c:a", "wmav2",
                                   dir / "www/a.asf"}),
              0);
    const size_t file_size = qxftest::ReadFile(dir / "www/a.asf").size();
    qxftest::Peer peer("mmsh-peer", dir.path());
    // A peer that cannot start skips the test rather than failing it, while a failed mkdir or
    // ffmpeg run above fails it.
    if (!peer.ok()) GTEST_SKIP() << "mmsh-peer did not start";
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());

    struct Case {
        std::string url;
        // The code the probe must return; the /refuse/ path expects QEL_FAILED.
        int code;
    } cases[] = {{"mms://" + host + "/a.asf", 0}, {"mmsh://" + host + "/a.asf", 0}, {"mms://" + host + "/refuse/a.asf", QEL_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SourceRecord source;
        std::memset(&source, 0, sizeof source);
        SetRecordText(source, c.url);
        DownloadFileInfo info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(GetDownloadFileInfo(0, &source, &info), c.code);
        // A refused stream ends its case here, so the record checks and FreeProbeAudInfo run only
        // after a successful probe.
        if (c.code != 0) continue;
        EXPECT_EQ(+info.StreamType, 8);
        EXPECT_EQ(+source.StreamType, 8);
        EXPECT_EQ(+info.Ranged, 1);
        EXPECT_EQ(+info.IcyStream, 0);
        // ffmpeg's small audio file has no index: the stream is the whole file.
        EXPECT_EQ(+info.FileSize, file_size);
        FreeProbeAudInfo(&info);
    }
}

}  // namespace
