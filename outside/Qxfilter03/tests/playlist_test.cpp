// Playlists through Playlist_Create (mode 0): one fixture per format, then the limits, nesting,
// remote lists through nginx and the thread rule.
#include <latch>
#include <thread>

#include "test_support.h"

namespace {

using namespace qxftest;
using namespace std::string_literals;

// ASCII text as UTF-16.
std::string Utf16(const std::string& text, bool little_endian, bool with_bom) {
    // Each character becomes two bytes, with the zero byte second in little-endian order (A is 41
    // 00) and first in big-endian order (00 41).
    std::string out;
    if (with_bom) out += little_endian ? "\xFF\xFE"s : "\xFE\xFF"s;
    for (char c : text) {
        out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// Puts the directory's path in place of the first {dir} in each item; 5 is the length of that
// marker. Items without it, such as URLs, pass through unchanged.
std::vector<std::string> Expand(std::vector<std::string> items, const std::string& dir) {
    for (std::string& item : items) {
        size_t at = item.find("{dir}");
        if (at != std::string::npos) item.replace(at, 5, dir);
    }
    return items;
}

TEST(Playlist, EachFormatFromALocalFile) {
    TempDir dir;
    struct Case {
        const char* file;
        // A std::string and not a char pointer, because the UTF-16 and binary contents hold zero
        // bytes.
        std::string content;
        int code;
        std::vector<std::string> items;
        // The .smil, .smi and .ram cases expect the RealMedia kind; the .wpl case is SMIL markup
        // too, but expects 0.
        int kind;
    } cases[] = {
        {"list.m3u",
         "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\na.mp3\r\n\r\nsub\\b.mp3\r\nhttp://h/c.mp3\r\nhttp://h/c.mp3\r\n"
         "file:///music/d.mp3\r\n  ftp://h/e.mp3  \r\n",
         PLAYLIST_CREATED, {"{dir}/a.mp3", "{dir}/sub/b.mp3", "http://h/c.mp3", "/music/d.mp3"}, 0},
        {"utf8.m3u8", "\xEF\xBB\xBF#EXTM3U\n#EXT-X-VERSION:3\nGr\xC3\xBC\xC3\x9F.mp3\nhttps://h/live/seg1.ts\n",
         PLAYLIST_CREATED, {"{dir}/Gr\xC3\xBC\xC3\x9F.mp3", "https://h/live/seg1.ts"}, 0},
        {"radio.pls",
         "[playlist]\nNumberOfEntries=3\nFile2=http://h/two.mp3\nTitle2=Two\nFile1=http://h/one.mp3\nFile3=three.mp3\n"
         "Version=2\n",
         PLAYLIST_CREATED, {"http://h/one.mp3", "http://h/two.mp3", "{dir}/three.mp3"}, 0},
        {"video.asx",
         Utf16("<ASX version=\"3.0\"><Title>x</Title><Entry><Ref HREF=\"mms://h/a.wmv\"/>"
               "<Ref href='http://h/b.asf?x=1&amp;y=2'/><MoreInfo href=\"http://h/info.html\"/></Entry>"
               "<!-- <Ref href=\"http://h/commented\"/> --><Entry><ref href=rel/c.wmv /></Entry></ASX>",
               true, true),
         PLAYLIST_CREATED, {"mms://h/a.wmv", "http://h/b.asf?x=1&y=2", "{dir}/rel/c.wmv"}, 0},
        {"audio.wax", Utf16("<asx version=\"3.0\"><entry><ref href=\"http://h/a.wma\"/></entry></asx>", false, true),
         PLAYLIST_CREATED, {"http://h/a.wma"}, 0},
        {"clip.wvx", Utf16("<asx><entry><ref href=\"mms://h/v.wmv\" /></entry></asx>", true, false), PLAYLIST_CREATED,
         {"mms://h/v.wmv"}, 0},
        {"meta.wmx", "<?xml version=\"1.0\"?>\n<ASX VERSION=\"3.0\"><ENTRY><REF HREF=\"MMS://H/X.WMA\"/></ENTRY></ASX>",
         PLAYLIST_CREATED, {"MMS://H/X.WMA"}, 0},
        {"mix.wpl",
         "<?wpl version=\"1.0\"?>\n<smil><head><meta name=\"Generator\" content=\"x\"/><title>t</title></head><body>"
         "<seq><media src=\"music\\one.wma\"/><media src=\"C:\\Music\\two.wma\"/></seq></body></smil>",
         PLAYLIST_CREATED, {"{dir}/music/one.wma", "C:/Music/two.wma"}, 0},
        {"show.smil",
         "<smil><head><meta name=\"title\" content=\"show\"/></head><body><par><audio src=\"rtsp://h/a.rm\"/>"
         "<video src=\"pnm://h/b.rm\"/><img src=\"http://h/pic.jpg\"/></par></body></smil>",
         PLAYLIST_CREATED, {"rtsp://h/a.rm", "pnm://h/b.rm"}, PLAYLIST_KIND_REALMEDIA},
        {"clip.smi", "<smil><body><ref src=\"rtsp://h/c.rm\"/></body></smil>", PLAYLIST_CREATED, {"rtsp://h/c.rm"},
         PLAYLIST_KIND_REALMEDIA},
        {"live.ram", "rtsp://h/a.rm\r\n# comment\r\npnm://h/b.ra\r\n--stop--\r\nrtsp://h/never.rm\r\n", PLAYLIST_CREATED,
         {"rtsp://h/a.rm", "pnm://h/b.ra"}, PLAYLIST_KIND_REALMEDIA},
        {"site.url", "[DEFAULT]\r\nBASEURL=http://h/\r\n[InternetShortcut]\r\nURL=http://h/s.mp3\r\nIconIndex=0\r\n",
         PLAYLIST_CREATED, {"http://h/s.mp3"}, 0},
        {"ref.asx", "[Reference]\r\nRef1=http://h/a.asf?MSWMExt=.asf\r\nRef2=mms://h/a.asf\r\n", PLAYLIST_CREATED,
         {"http://h/a.asf?MSWMExt=.asf", "mms://h/a.asf"}, 0},
        {"binary.m3u", "ID3\x03\0\0\0\0\x01\x7a"s + PatternBytes(4000, 9), PLAYLIST_ERR_NOT_A_LIST, {}, 0},
        {"page.asx", "<html><body><a href=\"x.mp3\">x</a></body></html>", PLAYLIST_ERR_NOT_A_LIST, {}, 0},
        {"empty.m3u", "#EXTM3U\r\n", PLAYLIST_CREATED, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(dir / c.file, c.content);
        ListOutcome out = ReadList(dir / c.file, 0);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.items, Expand(c.items, dir.path()));
        EXPECT_EQ(out.kind, c.kind);
        // The length is compared just for lists that were created. One that holds nothing but
        // #EXTM3U is created with 0 items and is no error.
        if (c.code == PLAYLIST_CREATED) {
            EXPECT_EQ(out.length, static_cast<int>(c.items.size()));
        }
    }
    EXPECT_EQ(ReadList(dir / "missing.m3u", 0).code, PLAYLIST_ERR_READ);
    EXPECT_EQ(ReadList("mms://h/list.asx", 0).code, PLAYLIST_ERR_READ);
    // Mode 7 is refused although list.m3u exists from the loop above, so the code is about the
    // argument and not the file.
    EXPECT_EQ(ReadList(dir / "list.m3u", 7).code, PLAYLIST_ERR_ARGUMENT);
    int length = 0;
    int kind = 0;
    EXPECT_EQ(Reader().playlist_create(nullptr, 0, &length, &kind), PLAYLIST_ERR_ARGUMENT);
    Reader().playlist_destroy();
}

TEST(Playlist, AtMost1024ItemsAndNoneTooLong) {
    TempDir dir;
    std::string list = "#EXTM3U\n";
    // The prefix has 9 characters, so 9 + 8694 = 8703, or 8704 bytes with the terminator. One more
    // character makes an item that doesn't fit.
    std::string longest = "http://h/" + std::string(8703 - 9, 'a');  // 8703 bytes: fits with its terminator
    std::string too_long = longest + "b";
    // The oversized item comes first to show that it is skipped without ending the list or using
    // up one of the 1024 places.
    list += too_long + "\n" + longest + "\n";
    for (int i = 0; i < 1500; ++i) list += "http://h/" + std::to_string(i) + ".mp3\n";
    WriteFile(dir / "many.m3u", list);
    ListOutcome out = ReadList(dir / "many.m3u", 0);
    ASSERT_EQ(out.code, PLAYLIST_CREATED);
    ASSERT_EQ(out.items.size(), 1024u);
    EXPECT_EQ(out.items[0], longest);
    EXPECT_EQ(out.items[1], "http://h/0.mp3");
    // Item 0 is the long one, which shifts the numbered URLs by one: places 1 to 1023 hold numbers
    // 0 to 1022, and the remaining 477 are left out.
    EXPECT_EQ(out.items[1023], "http://h/1022.mp3");
}

TEST(Playlist, NestedEntryRefsHaveADepthLimitAndNoLoops) {
    TempDir dir;
    // Levels 0 to 6 exist, each with one item and a link to the next. Five items are expected, so
    // reading has to stop after level 4 because of the depth limit and not because a file is
    // missing.
    for (int i = 0; i < 7; ++i) {
        WriteFile(dir / ("level" + std::to_string(i) + ".asx"),
                  "<asx><entry><ref href=\"http://h/item" + std::to_string(i) + ".wma\"/></entry>"
                  "<entryref href=\"level" + std::to_string(i + 1) + ".asx\"/></asx>");
    }
    ListOutcome deep = ReadList(dir / "level0.asx", 0);
    EXPECT_EQ(deep.items, (std::vector<std::string>{"http://h/item0.wma", "http://h/item1.wma", "http://h/item2.wma",
                                                    "http://h/item3.wma", "http://h/item4.wma"}));

    // This list links to itself; reading must still end and give the item once.
    WriteFile(dir / "loop.asx", "<asx><entry><ref href=\"http://h/once.wma\"/></entry><entryref href=\"loop.asx\"/></asx>");
    EXPECT_EQ(ReadList(dir / "loop.asx", 0).items, std::vector<std::string>{"http://h/once.wma"});
}

TEST(Playlist, OneOpenPlaylistPerThread) {
    TempDir dir;
    WriteFile(dir / "a.m3u", "http://h/a1.mp3\nhttp://h/a2.mp3\n");
    WriteFile(dir / "b.m3u", "http://h/b1.mp3\n");
    // The latches force an overlap: a creates its list, b creates another while a's is still open,
    // and then both read. Without them one thread could finish before the other began, and a
    // playlist shared between threads would go unnoticed.
    std::latch a_created(1);
    std::latch b_created(1);
    std::vector<std::string> a_items;
    std::vector<std::string> b_items;
    // playlist_next takes no handle, so the list it reads is the calling thread's own; this has to
    // run on the thread that created it. A result of 0 ends the items.
    auto take_all = [](std::vector<std::string>* items) {
        std::vector<char> item(STREAM_READER_ITEM_SIZE);
        while (Reader().playlist_next(item.data()) != 0) items->emplace_back(item.data());
        Reader().playlist_destroy();
    };
    std::thread a([&] {
        int length = 0, kind = 0;
        Reader().playlist_create((dir / "a.m3u").c_str(), 0, &length, &kind);
        a_created.count_down();
        b_created.wait();
        take_all(&a_items);
    });
    std::thread b([&] {
        a_created.wait();
        int length = 0, kind = 0;
        Reader().playlist_create((dir / "b.m3u").c_str(), 0, &length, &kind);
        b_created.count_down();
        take_all(&b_items);
    });
    // The threads fill the vectors without a lock, so the vectors may be read only after both
    // joins.
    a.join();
    b.join();
    EXPECT_EQ(a_items, (std::vector<std::string>{"http://h/a1.mp3", "http://h/a2.mp3"}));
    EXPECT_EQ(b_items, std::vector<std::string>{"http://h/b1.mp3"});
}

class RemotePlaylistTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        WriteFile(*dir_ / "www/lists/remote.m3u",
                  "#EXTM3U\nmedia/a.mp3\n/abs/b.mp3\nC:\\Music\\c.mp3\nfile:///etc/passwd\n\\\\server\\share\\d.mp3\n"
                  "http://other.example/e.mp3\nmms://h/f.asf\n../up.mp3\n");
        WriteFile(*dir_ / "www/lists/outer.asx",
                  "<asx><entry><ref href=\"one.wma\"/></entry><entryref href=\"inner.asx\"/></asx>");
        WriteFile(*dir_ / "www/lists/inner.asx", "<asx><entry><ref href=\"sub/two.wma\"/></entry></asx>");
        std::string large = "#EXTM3U\n";
        while (large.size() < 3 * 1024 * 1024) large += "http://h/a-rather-long-name-of-an-item.mp3\n";
        WriteFile(*dir_ / "www/lists/large.m3u", large);
        nginx_ = new Peer("nginx-peer", dir_->path());
        fake_ = new Peer("fake-peer", dir_->path());
    }
    static void TearDownTestSuite() {
        delete fake_;
        delete nginx_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(nginx_->ok());
        ASSERT_TRUE(fake_->ok());
        // Timeouts outlive a test, and one test below raises them to 30, so each test starts by
        // setting them again.
        Reader().set_timeouts(5, 5);
    }
    static TempDir* dir_;
    static Peer* nginx_;
    static Peer* fake_;
};
TempDir* RemotePlaylistTest::dir_ = nullptr;
Peer* RemotePlaylistTest::nginx_ = nullptr;
Peer* RemotePlaylistTest::fake_ = nullptr;

TEST_F(RemotePlaylistTest, ItemsAreAbsoluteAndLocalOnesDropped) {
    std::string base = nginx_->url("");
    // Seen from /lists/, ../up.mp3 becomes /up.mp3. Both paths below must give these same items,
    // so after a redirect the base is the final address; with the requested one, the first item
    // would lie under /redirect/lists/.
    std::vector<std::string> expected = {base + "/lists/media/a.mp3", base + "/abs/b.mp3", "http://other.example/e.mp3",
                                         "mms://h/f.asf", base + "/up.mp3"};
    for (const char* path : {"/lists/remote.m3u", "/redirect/lists/remote.m3u"}) {
        ListOutcome out = ReadList(nginx_->url(path), 0);
        EXPECT_EQ(out.code, PLAYLIST_CREATED) << path;
        EXPECT_EQ(out.items, expected) << path;
    }
}

TEST_F(RemotePlaylistTest, NestedRemoteListIsRead) {
    ListOutcome out = ReadList(nginx_->url("/lists/outer.asx"), 0);
    EXPECT_EQ(out.code, PLAYLIST_CREATED);
    EXPECT_EQ(out.items, (std::vector<std::string>{nginx_->url("/lists/one.wma"), nginx_->url("/lists/sub/two.wma")}));
}

TEST_F(RemotePlaylistTest, BinaryIsRefusedAtOnceAndLargeListsAreNotRead) {
    // An endless binary answer: refused from its first bytes, long before any time cap.
    Reader().set_timeouts(30, 30);
    EXPECT_EQ(ReadList(fake_->url("/endless-binary"), 0).code, PLAYLIST_ERR_NOT_A_LIST);
    Reader().set_timeouts(5, 5);
    // The large list is well-formed text, so its size is what gets it refused: the result is a
    // read error and not a list cut short. A missing list gives the same code.
    EXPECT_EQ(ReadList(nginx_->url("/lists/large.m3u"), 0).code, PLAYLIST_ERR_READ);
    EXPECT_EQ(ReadList(nginx_->url("/lists/missing.m3u"), 0).code, PLAYLIST_ERR_READ);
}

}  // namespace
