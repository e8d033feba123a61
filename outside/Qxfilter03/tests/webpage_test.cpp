// Web pages (Playlist_Create mode 1): the media, playlist and stream links a page holds.
#include "test_support.h"
#include "webpage.h"

namespace {

using namespace qxftest;

// The raw string needs its HTML delimiter because the javascript: link contains a parenthesis
// followed by a quote, which would end a plain one.
const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><title>Radio</title>
<link rel="stylesheet" href="style.css">
<script>var live = 'rtsp://media.example/live.rm'; var other = "mms://media.example/news";</script>
</head><body>
<a href="song.mp3">a song</a>
<a href="about.html">about</a>
<a href="../lists/all.pls">all</a>
<a href="/top/list.m3u8?x=1&amp;y=2">hls</a>
<a href="https://cdn.example/clip.wmv">clip</a>
<a href="javascript:play('x.mp3')">play</a>
<a href="mailto:radio@example.com">mail</a>
<a href="#top">top</a>
<a href="song.mp3">the same song again</a>
<embed src="mmsh://media.example/stream">
<object data="show.smil"><param name="src" value="http://media.example/v.asx"></object>
<img src="logo.png">
<a href="file:///etc/passwd.mp3">local</a>
</body></html>
)HTML";

// The whole vector is compared, so order counts: links from elements come in page order, then the
// addresses found in the script, with mms ahead of rtsp although the script names rtsp first. The
// repeated song appears once, &amp; becomes &, and the style sheet, image, ordinary page,
// javascript:, mailto:, fragment and file: links are left out.
TEST(WebPage, LinksAreMediaPlaylistsAndStreamsMadeAbsolute) {
    std::vector<std::string> links = qxf::ExtractPageLinks(kPage, "http://site.example/radio/index.html");
    std::vector<std::string> expected = {
        "http://site.example/radio/song.mp3",
        "http://site.example/lists/all.pls",
        "http://site.example/top/list.m3u8?x=1&y=2",
        "https://cdn.example/clip.wmv",
        "mmsh://media.example/stream",
        "http://site.example/radio/show.smil",
        "http://media.example/v.asx",
        "mms://media.example/news",
        "rtsp://media.example/live.rm",
    };
    EXPECT_EQ(links, expected);
}

TEST(WebPage, BaseElementChangesWhereRelativeLinksPoint) {
    std::vector<std::string> links = qxf::ExtractPageLinks(
        "<html><head><base href=\"http://cdn.example/media/\"></head><body><a href=\"a.mp3\">a</a></body></html>",
        "http://site.example/page.html");
    EXPECT_EQ(links, std::vector<std::string>{"http://cdn.example/media/a.mp3"});
}

TEST(WebPage, PageFetchedThroughNginx) {
    // Declared before the server, so it is destroyed after it: nginx stops while its folder still
    // exists.
    TempDir dir;
    WriteFile(dir / "www/radio/index.html", kPage);
    WriteFile(dir / "www/radio/plain.html", "<html><body><a href=\"only.mp3\">x</a></body></html>");
    Peer nginx("nginx-peer", dir.path());
    ASSERT_TRUE(nginx.ok());
    Reader().set_timeouts(5, 5);
    // The port is known only once the server runs, so the expected links are built from this
    // prefix.
    std::string base = nginx.url("");

    ListOutcome out = ReadList(nginx.url("/radio/index.html"), 1, 0);
    ASSERT_EQ(out.code, PLAYLIST_CREATED);
    EXPECT_EQ(out.kind, PLAYLIST_KIND_REALMEDIA);  // it links an rtsp:// stream
    EXPECT_EQ(out.length, 0);                      // an input in this mode
    std::vector<std::string> expected = {
        base + "/radio/song.mp3", base + "/lists/all.pls", base + "/top/list.m3u8?x=1&y=2",
        "https://cdn.example/clip.wmv", "mmsh://media.example/stream", base + "/radio/show.smil",
        "http://media.example/v.asx", "mms://media.example/news", "rtsp://media.example/live.rm",
    };
    EXPECT_EQ(out.items, expected);

    ListOutcome plain = ReadList(nginx.url("/radio/plain.html"), 1, 0);
    EXPECT_EQ(plain.code, PLAYLIST_CREATED);
    EXPECT_EQ(plain.kind, 0);
    EXPECT_EQ(plain.items, std::vector<std::string>{base + "/radio/only.mp3"});

    // A page the server does not have is a read error, while a local path is turned down as a bad
    // argument.
    EXPECT_EQ(ReadList(nginx.url("/radio/missing.html"), 1, 0).code, PLAYLIST_ERR_READ);
    EXPECT_EQ(ReadList("/local/page.html", 1, 0).code, PLAYLIST_ERR_ARGUMENT);
}

}  // namespace
