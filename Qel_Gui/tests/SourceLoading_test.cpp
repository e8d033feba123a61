/*
 * Checks how addresses, playlists, web pages, folders, dropped files and dialog answers turn into
 * entries of the global source list. Inputs go through the loader, which asks a fake stream reader
 * for the items of a list or page, drops those already seen and appends the rest. Tests fill the
 * reader's tables first, call the loader, then compare the source list, the reader's record of
 * calls and the messages posted to the fake view. The source list and the parsed addresses are
 * shared globals, so a test that runs several cases clears or replaces them in between.
 */
#include "SourceLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "GuiHelpers.h"
#include "download_test_support.h"

using corvasso::testing::TempFolder;
using namespace download_testing;

namespace {

// Reads single columns out of the global source list, so that a test can compare a whole column,
// order included, in one expectation.
class SourceLoadingTest : public DownloadRoadTest {
protected:
    std::vector<std::string> ListFiles() {
        std::vector<std::string> files;
        for (const SourceRecord& r : g_SourceList) files.emplace_back(r.ListFile);
        return files;
    }
    std::vector<int> StreamTypes() {
        std::vector<int> types;
        for (const SourceRecord& r : g_SourceList) types.push_back(+r.StreamType);
        return types;
    }
};

}  // namespace

// Traced by hand: x.mp3 is added, the list brings a and b, its second a and its x are dropped as
// duplicates, and the repeated list adds nothing. Three sources remain, in the order in which they
// were first met.
TEST_F(SourceLoadingTest, PlaylistIsExpandedAndDuplicatesAreDropped) {
    Reader().lists["http://h/list.m3u"] = {"http://h/a.mp3", "http://h/b.mp3", "http://h/a.mp3", "http://h/x.mp3"};
    g_InputFiles = {"http://h/x.mp3", "http://h/list.m3u", "http://h/list.m3u"};
    loader.OnAddInputFiles(0);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/x.mp3", "http://h/a.mp3", "http://h/b.mp3"}));
    EXPECT_EQ(ListFiles(), (std::vector<std::string>{"", "", ""}));  // a list from the network
    EXPECT_EQ(StreamTypes(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(g_InputFiles.empty());
    EXPECT_EQ(loader.ParsedFlag(), 1);
    EXPECT_EQ(view.state, MainView::kLoading);
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));
    // The reader handles one open playlist at a time here: it must be closed after the last list,
    // and no list may have been opened while another was still open.
    EXPECT_FALSE(Reader().open);
    EXPECT_FALSE(Reader().overlapped);

    // wParam 1 leaves the start to the caller.
    g_InputFiles = {"http://h/y.mp3"};
    loader.OnAddInputFiles(1);
    // The new input replaces the three earlier sources and is not appended to them.
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/y.mp3"}));
    EXPECT_TRUE(view.TakePosted().empty());
}

// An item counts as a session item when its address has ts, ttl and cs, in whatever order. Each
// one goes to the front, so 1 and then 2 end up as 2, 1. Item 3 has no ttl and is appended behind
// plain.asf like an ordinary address.
TEST_F(SourceLoadingTest, SessionItemsComeFirstInReverseOrder) {
    Reader().lists["http://h/list.asx"] = {"mms://h/1?ts=1&ttl=9&cs=3", "http://h/plain.asf",
                                           "mms://h/2?cs=3&ts=2&ttl=9", "mms://h/3?ts=1&cs=3"};
    EXPECT_EQ(loader.AddSource("http://h/list.asx"), 1);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"mms://h/2?cs=3&ts=2&ttl=9", "mms://h/1?ts=1&ttl=9&cs=3",
                                                       "http://h/plain.asf", "mms://h/3?ts=1&cs=3"}));
}

TEST_F(SourceLoadingTest, LocalPlaylistsBySize) {
    TempFolder folder;
    // Local items of a list are looked up on disk, so this one has to exist. The missing gone.mp3
    // is its counterpart.
    const std::string existing = folder.Write("song.mp3", "x");
    const std::string small = folder.Write("small.m3u", std::string(200 * 1024, '#'));
    const std::string large = folder.Write("large.m3u", std::string(300 * 1024, '#'));
    // The limit is 262144 bytes, or 256 * 1024, and a list of exactly that size is still expanded.
    // The 204800 bytes of the small list lie below it and the 307200 of the large one above.
    const std::string exact = folder.Write("exact.m3u", std::string(262144, '#'));
    const std::vector<std::string> items = {"http://h/net.mp3", existing, folder.File("gone.mp3")};
    // The fake reader finds the items by path and the files hold nothing but '#', so the file size
    // alone makes the cases differ.
    for (const std::string& list : {small, large, exact}) Reader().lists[list] = items;

    struct Case {
        std::string list;
        std::vector<std::string> sources;
        std::vector<std::string> listFiles;
    };
    // The path of a local list is recorded on its first source and left empty on the second. A
    // list over the limit is not expanded but added itself as one plain source, without a list
    // file.
    const Case cases[] = {
        {small, {"http://h/net.mp3", existing}, {small, ""}},
        {exact, {"http://h/net.mp3", existing}, {exact, ""}},
        {large, {large}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        g_SourceList.clear();
        g_ParsedUrls.clear();
        EXPECT_EQ(loader.AddSource(c.list.c_str()), 1);
        EXPECT_EQ(SourceTexts(), c.sources);
        EXPECT_EQ(ListFiles(), c.listFiles);
        if (c.sources.size() > 1) {
            // The item that is not there is only traced and remembered.
            EXPECT_EQ(g_ParsedUrls, (std::vector<std::string>{folder.File("gone.mp3")}));
            EXPECT_EQ(gui_testing::Traces().back().text, "UI Trace: Parsing List(" + c.list + "), but the local file(" +
                                                             folder.File("gone.mp3") + ") cannot be opened. ");
        }
    }

    // An unreadable local playlist adds nothing.
    g_SourceList.clear();
    EXPECT_EQ(loader.AddSource(folder.File("missing.m3u").c_str()), 0);
    // A folder with a playlist's extension exists but cannot be read as a file, so it is refused
    // like the missing one.
    std::filesystem::create_directory(folder.File("folder.m3u"));
    EXPECT_EQ(loader.AddSource(folder.File("folder.m3u").c_str()), 0);
    EXPECT_TRUE(g_SourceList.empty());
}

TEST_F(SourceLoadingTest, WithoutTheStreamReaderEveryInputIsAPlainSource) {
    // Each case takes one piece out of a complete reader table. A lambda without captures converts
    // to the plain function pointer held here.
    struct Case {
        const char* name;
        void (*unload)(StreamReaderApi*);
    };
    const Case cases[] = {
        {"no module", [](StreamReaderApi* api) { api->Module = nullptr; }},
        {"no Playlist_Create", [](StreamReaderApi* api) { api->PlaylistCreate = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is filled again for each case, since the case before it has removed an entry.
        readerTable = FakeReaderTable();
        Reader().lists["http://h/list.pls"] = {"http://h/a.mp3"};
        c.unload(&readerTable);
        g_SourceList.clear();
        EXPECT_EQ(loader.AddSource("http://h/list.pls"), 1);
        EXPECT_EQ(loader.AddSource(kRadioPlayerAddress), 0);  // the radio player is not added at all
        // The 0 says that nothing was parsed, yet the address itself is still added as a plain
        // source.
        EXPECT_EQ(loader.ParsePlayListContent("http://h/other.asx"), 0);
        EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/list.pls", "http://h/other.asx"}));
        // The reader must not be asked at all, even though the fake has a list ready for the first
        // address.
        EXPECT_TRUE(Reader().creates.empty());
    }

    // A null table is treated like a table without its module.
    SourceLoader unloaded(view, job, nullptr);
    g_SourceList.clear();
    EXPECT_EQ(unloaded.AddSource("/music/list.m3u"), 1);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"/music/list.m3u"}));
}

TEST_F(SourceLoadingTest, PlaylistTheReaderCannotOpenBecomesOnePlainSource) {
    // The fake has no list under this address, so opening it fails and the address itself becomes
    // the source.
    EXPECT_EQ(loader.ParsePlayListContent("http://h/broken.asx"), 0);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/broken.asx"}));

    // A PNM list is tried once more as RTSP, whatever UsePNM says.
    g_SourceList.clear();
    Reader().lists["rtsp://h/list.smil"] = {"rtsp://h/a.rm"};
    EXPECT_EQ(loader.ParsePlayListContent("pnm://h/list.smil"), 1);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"rtsp://h/a.rm"}));
    // The first creation belongs to broken.asx, which is not retried. The other two are the PNM
    // address and then the same address as RTSP.
    ASSERT_EQ(Reader().creates.size(), 3u);
    EXPECT_EQ(Reader().creates[1].text, "pnm://h/list.smil");
    EXPECT_EQ(Reader().creates[2].text, "rtsp://h/list.smil");
    EXPECT_FALSE(Reader().open);
    EXPECT_FALSE(Reader().overlapped);
}

TEST_F(SourceLoadingTest, PnmAddressesAreRewrittenWhenUsePnmIsOff) {
    struct Case {
        std::int32_t usePnm;
        const char* in;
        const char* out;
    };
    // The scheme is matched without regard to case, and only at the start of the address: the
    // "pnm" in a file name stays as it is.
    const Case cases[] = {
        {0, "pnm://h/a.ra", "rtsp://h/a.ra"}, {0, "PNM://h/a.ra", "rtsp://h/a.ra"},
        {1, "pnm://h/a.ra", "pnm://h/a.ra"},  {0, "http://h/pnm.ra", "http://h/pnm.ra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        g_GuiSettings.UsePNM = c.usePnm;
        g_SourceList.clear();
        EXPECT_EQ(loader.AddSource(c.in), 1);
        EXPECT_EQ(SourceTexts(), (std::vector<std::string>{c.out}));
    }

    // Items of lists and pages too.
    g_GuiSettings.UsePNM = 0;
    g_SourceList.clear();
    Reader().lists["http://h/list.ram"] = {"pnm://h/item.rm"};
    Reader().pages["http://h/page.html"] = {"pnm://h/link.rm"};
    Reader().kinds["http://h/page.html"] = PLAYLIST_KIND_REALMEDIA;
    loader.AddSource("http://h/list.ram");
    SourceRecord page = Source("http://h/page.html");
    EXPECT_EQ(loader.ParseHttpContent(&page), 1);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"rtsp://h/item.rm", "rtsp://h/link.rm"}));
    // The list item has type 0, while the page link takes its 7 from the kind set for the page.
    // Links of a page without a kind get 1, as in the next test.
    EXPECT_EQ(StreamTypes(), (std::vector<int>{0, 7}));
}

TEST_F(SourceLoadingTest, PageLinksBecomeSources) {
    // The fifth link repeats the first once that has been completed with host and port, the empty
    // one is skipped, and the last is already among the parsed addresses. Absolute links keep
    // their text, including the capitals of "MMS".
    Reader().pages["http://h:8000/shows/index.html"] = {
        "/media/a.mp3",  "b.mp3", "https://cdn.example/c.mp3", "MMS://h/live", "http://h:8000/media/a.mp3", "",
        "http://h/seen.mp3"};
    g_ParsedUrls = {"http://h/seen.mp3"};
    SourceRecord page = Source("http://h:8000/shows/index.html");
    EXPECT_EQ(loader.ParseHttpContent(&page), 1);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h:8000/media/a.mp3", "http://h:8000/b.mp3",
                                                       "https://cdn.example/c.mp3", "MMS://h/live"}));
    EXPECT_EQ(StreamTypes(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(Reader().creates.back().mode, 1);
    EXPECT_EQ(Reader().creates.back().length, 0);

    // The broadcaster's pages go to the reader with their length and without a trailing '#'.
    const std::string site = std::string("http://www.") + kBroadcasterSiteDomain + "/radio#";
    SourceRecord broadcaster = Source(site);
    // The fake has no links for this page, hence the 0. The creation is recorded all the same, and
    // that is what the next lines look at.
    EXPECT_EQ(loader.ParseHttpContent(&broadcaster), 0);
    EXPECT_EQ(Reader().creates.back().text, site.substr(0, site.size() - 1));
    EXPECT_EQ(Reader().creates.back().length, static_cast<int>(site.size() - 1));

    // Only http:// pages are read.
    SourceRecord other = Source("mms://h/page.html");
    // The count is taken beforehand, so that an unchanged value proves the reader was not asked
    // about this page.
    const std::size_t creates = Reader().creates.size();
    EXPECT_EQ(loader.ParseHttpContent(&other), 0);
    EXPECT_EQ(Reader().creates.size(), creates);
    EXPECT_FALSE(Reader().open);
}

TEST_F(SourceLoadingTest, CommandLineSourcesAndFolders) {
    TempFolder folder;
    folder.Write("b.mp3", "x");
    folder.Write("a.MP3", "x");
    folder.Write("c.wav", "x");
    folder.Write("notes.txt", "x");
    // The folder carries an accepted extension but is no file, so it must not turn up among the
    // sources. The file in "sub" may appear only once sub-folders are switched on.
    std::filesystem::create_directory(folder.File("album.mp3"));
    folder.Write("sub/deep.mp3", "x");
    g_GuiSettings.MP3InputFilter = 1;
    g_GuiSettings.WAVInputFilter = 1;

    // The command line replaces this old source instead of adding to it.
    g_SourceList = {Source("http://old/stale.mp3")};
    g_CommandLineSources = {"http://h/1.mp3", "http://h/2.mp3"};
    // The slash at the end is dropped before the folder is kept in the settings, as the last check
    // of this block shows.
    std::vector<std::string> folders = {folder.Path() + "/"};
    loader.AddCommandLineSources(folders);
    // Command-line addresses come before the folder's files. Without sub-folders the WAV file
    // precedes the MP3 files, and names are ordered within a type. The scan with sub-folders below
    // yields one order by name across both types.
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/1.mp3", "http://h/2.mp3", folder.File("c.wav"),
                                                       folder.File("a.MP3"), folder.File("b.mp3")}));
    EXPECT_TRUE(g_CommandLineSources.empty());
    EXPECT_TRUE(folders.empty());
    EXPECT_STREQ(g_GuiSettings.InputDirectry[0], folder.Path().c_str());

    // With sub-folders the scan goes down and takes only accepted files.
    g_GuiSettings.InputSubDirIncluded = 1;
    g_SourceList.clear();
    // The scan uses the folder that the command line left in the settings, so this part depends on
    // the steps above.
    loader.LoadInputFolder();
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{folder.File("a.MP3"), folder.File("b.mp3"),
                                                       folder.File("c.wav"), folder.File("sub/deep.mp3")}));
    EXPECT_TRUE(g_InputFiles.empty());
}

// A source longer than a source record holds is refused with a message (which the log gets as
// well), never cut into another address or dropped in silence; the sources around it load.
TEST_F(SourceLoadingTest, ASourceTooLongForItsRecordIsRefusedAndSaidSo) {
    using gui_testing::RecordTrace;
    using gui_testing::TraceLine;
    using gui_testing::Traces;
    const std::string longest = "http://h/" + std::string(sizeof(SourceRecord{}.Text) - 1 - 9, 'a');
    const std::string tooLong = longest + "b";
    // The refused address stands between two good ones to show that loading goes on after it.
    g_CommandLineSources = {"http://h/1.mp3", tooLong, longest};
    std::vector<std::string> none;
    g_LogSink = RecordTrace;
    loader.AddCommandLineSources(none);
    g_LogSink = nullptr;
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/1.mp3", longest}));
    ASSERT_EQ(Shown().size(), 1u);
    // The message quotes only the first 60 characters of the address but gives its full length and
    // the limit.
    const std::string message = "The source " + tooLong.substr(0, 60) + "... is too long (" +
                                std::to_string(tooLong.size()) + " bytes): a source can hold at most " +
                                std::to_string(longest.size()) + " bytes. It is not loaded.";
    EXPECT_EQ(Shown()[0].second, message);
    bool logged = false;
    for (const TraceLine& line : Traces()) logged = logged || (line.level == -1 && line.text == "UI Trace: " + message);
    EXPECT_TRUE(logged);
}

TEST_F(SourceLoadingTest, DroppedFiles) {
    std::vector<std::string> paths;
    for (int i = 0; i < 2000; ++i) paths.push_back("/music/" + std::to_string(i) + ".mp3");

    view.state = MainView::kRunning;
    g_SourceList = {Source("http://h/running.mp3")};
    // While a recording runs, a drop is ignored as a whole: the source list stays and nothing is
    // posted.
    loader.OnDropFiles(paths);
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/running.mp3"}));
    EXPECT_TRUE(view.TakePosted().empty());

    view.state = MainView::kLoaded;
    job.autoStart = 1;
    loader.OnDropFiles(paths);
    // Of the 2000 files, numbered from 0, the first 1024 are taken, so the last one loaded is
    // number 1023.
    ASSERT_EQ(g_SourceList.size(), kMaxLoadedSources);
    EXPECT_STREQ(g_SourceList.back().Text, "/music/1023.mp3");
    EXPECT_EQ(job.autoStart, 0);
    EXPECT_EQ(Engine().logParams, 0);  // a drop leaves the log filter alone
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));
}

TEST_F(SourceLoadingTest, UserLoadsStartFromAnEmptyList) {
    struct Case {
        const char* name;
        void (*act)(SourceLoader&, FakeMainView&);
        std::vector<std::string> sources;
        std::vector<Message> posted;
    };
    // A cancelled dialog still leaves the list empty, but posts nothing. Files chosen from disk
    // ask for media information, whereas addresses ask for download information.
    const Case cases[] = {
        {"url", [](SourceLoader& l, FakeMainView& v) { v.loadAnswer = "http://h/typed.mp3"; l.OnLoadUrl(); },
         {"http://h/typed.mp3"}, {{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}},
        {"url cancelled", [](SourceLoader& l, FakeMainView& v) { v.loadAnswer.reset(); l.OnLoadUrl(); }, {}, {}},
        {"radio", [](SourceLoader& l, FakeMainView& v) { v.radioAnswer = "http://h/channel.pls"; l.OnLoadXMRadio(); },
         {"http://h/c1.mp3"}, {{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}},
        {"files",
         [](SourceLoader& l, FakeMainView& v) {
             v.filesAnswer = {"/music/a.wav", "/music/b.mp3"};
             l.OnLoadFiles();
         },
         {"/music/a.wav", "/music/b.mp3"}, {{UM_GET_MEDIA_FILE_INFO, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binding the fake engine anew for each case lets the check at the end expect logParams to
        // be 1 every time.
        BindFakeEngine();
        Reader().lists["http://h/channel.pls"] = {"http://h/c1.mp3"};
        g_SourceList = {Source("http://h/old.mp3")};
        // This is the very item that the radio list yields. If the parsed addresses were not
        // cleared first, it would be taken for a duplicate and the radio case would end without a
        // source.
        g_ParsedUrls = {"http://h/c1.mp3"};
        job.autoStart = 1;
        view.TakePosted();
        c.act(loader, view);
        EXPECT_EQ(SourceTexts(), c.sources);
        EXPECT_EQ(view.TakePosted(), c.posted);
        EXPECT_EQ(job.autoStart, 0);
        EXPECT_EQ(Engine().logParams, 1);
    }

    // With this setting on, the file dialog opens in the stored folder.
    g_GuiSettings.SaveLastPos = 1;
    CopySettingText(g_GuiSettings.LoadDir, "/music");
    loader.OnLoadFiles();
    EXPECT_EQ(view.filesStart, "/music");
    EXPECT_EQ(view.filesFilter.rfind("Media Files|*.wav;", 0), 0u);
    // The tab between the two words is part of the filter text.
    EXPECT_NE(view.filesFilter.find("|CD\tTracks|*.cda|"), std::string::npos);
}
