/*
 * Checks the free helper functions of the GUI, mostly by tables of inputs with the expected return
 * code and output text. The fixture supplies fakes for message boxes, the desktop opener and the
 * clock, and traces are recorded only after a test points g_LogSink at RecordTrace. Download tests
 * pass in a FakeWindow that logs its messages in order. Many helpers hand their results on through
 * globals such as g_InputFiles, g_GuiSettings and g_UrlCatcherOptions, so the tests fill or clear
 * those before a call and read them after it.
 */
#include "GuiHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "GuiSettings.h"
#include "gui_test_support.h"

using corvasso::testing::TempFolder;
using gui_testing::GuiTest;
using gui_testing::Traces;

namespace {

using GuiHelpersTest = GuiTest;

// The row doesn't own its texts. A pointer taken from a temporary string, as in one
// StripQueryAndExtension row, stays valid only because the temporary lives until the whole
// CheckCuts call ends.
struct TextCase {
    const char* in;
    int result;
    const char* out;  // expected output; for result 0 the output is left as "<unchanged>"
};

// Runs one helper over its rows. The output starts as "<unchanged>", so a helper that clears or
// half fills it on failure is caught. A row may also pair result 1 with "<unchanged>", for a
// helper that reports success but writes nothing.
void CheckCuts(int (*helper)(const char*, std::string*), const std::vector<TextCase>& cases, const char* name) {
    for (const TextCase& c : cases) {
        std::string out = "<unchanged>";
        EXPECT_EQ(helper(c.in, &out), c.result) << name << "(" << c.in << ")";
        EXPECT_EQ(out, c.out) << name << "(" << c.in << ")";
    }
    std::string out;
    // Each helper passed in must return 0 both for a null source and for a null output pointer.
    EXPECT_EQ(helper(nullptr, &out), 0) << name;
    EXPECT_EQ(helper("x", nullptr), 0) << name;
}

// Stands in for the main window: it stores each message in order of arrival and answers 0.
struct FakeWindow final : MainWindowLink {
    long SendWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        sent.push_back({message, wParam, lParam});
        // The list is copied while the message is being handled. This proves the URL was already
        // in g_InputFiles when the window was told to read it; a look after the call could not
        // show that order.
        if (message == UM_ADD_INPUT_FILES) inputFilesAtAdd = g_InputFiles;
        return 0;
    }
    void PlayStartSound() override { ++sounds; }
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        // Lets whole message vectors be compared, so number, both parameters and order must all
        // match.
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> sent;
    std::vector<std::string> inputFilesAtAdd;
    int sounds = 0;
};

}  // namespace

TEST_F(GuiHelpersTest, TracesGoToTheSinkWithTheirPrefixAndAFormatNeverComesFromData) {
    EXPECT_EQ(UiTrace(4, "Key: LoadQelCore enter . %s(%u)", "GuiHelpers.cpp", 12u), 0);
    EXPECT_TRUE(Traces().empty());  // no sink yet: nothing
    g_LogSink = gui_testing::RecordTrace;
    // The URL carries %s and %n as plain data. Read as a format, they would fetch arguments nobody
    // passed or write through one of them, so the text has to come out exactly as it went in.
    const char* url = "http://host/a%20s%n%s.mp3";
    UiTrace(-1, "Click 'Start'. ");
    UiTrace(4, "Key: LoadQelCore enter . %s(%u)", "GuiHelpers.cpp", 12u);
    UiTrace(5, "Debug: %s %d%%", url, 50);
    UiTrace(1, "%s", std::string(600, 'x').c_str());
    ASSERT_EQ(Traces().size(), 4u);
    EXPECT_EQ(Traces()[0].level, -1);
    EXPECT_EQ(Traces()[0].text, "UI Trace: Click 'Start'. ");
    EXPECT_EQ(Traces()[1].text, "UI Trace: Key: LoadQelCore enter . GuiHelpers.cpp(12)");
    EXPECT_EQ(Traces()[2].text, "UI Trace: Debug: http://host/a%20s%n%s.mp3 50%");
    // The message is cut to 511 characters before the prefix is counted: 600 x's leave 511, and
    // with the 10 characters of "UI Trace: " the line is 521 long.
    EXPECT_EQ(Traces()[3].text, "UI Trace: " + std::string(511, 'x'));

    EXPECT_EQ(ShowAppMessage("Failed to open %s", url), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, "Corvasso Version 3.0.0.9 2008.11.20");
    EXPECT_EQ(messages.shown[0].second, "Failed to open http://host/a%20s%n%s.mp3");
    // ShowAppMessage does two things with one text: it shows it under the application title and
    // traces it at level -1.
    EXPECT_EQ(Traces().back().level, -1);
    EXPECT_EQ(Traces().back().text, "UI Trace: Failed to open http://host/a%20s%n%s.mp3");

    size_t traces = Traces().size();
    ShowAppMessageBox(0x30, "Recordings: no item selected. ");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].type, 0x30u);
    EXPECT_EQ(messages.boxes[0].text, "Recordings: no item selected. ");
    EXPECT_EQ(Traces().size(), traces);  // boxes are not traced
}

// Error codes may arrive as unsigned or as signed bytes and must find the same text: -93 + 256 =
// 163 and -4 + 256 = 252. The codes 0 and 17 give an empty text.
TEST_F(GuiHelpersTest, EngineErrorTexts) {
    const std::pair<int, std::string> cases[] = {
        {18, std::string("Failure in loading the dynamic link library! \r\n Please download the the product from ") +
                 kProductWebSite + " and reinstall it"},
        {83, "Windows Media 9.0 Library should be installed firstly."},
        {163, "All output files have already existed."},
        {-93, "All output files have already existed."},  // 163 read as a signed byte
        {181, "All output files have already existed."},
        {165, "Corvasso can't support rtsp protocol, please download Morvane to rip this clip."},
        {196, "Without the special codec."},
        {241, "Reach end of the input."},
        {248, "Write file failed."},
        {-4, "Invalid input parameters."},  // 252
        {254, "Resource unvailable. Please close other programs and try again."},
        {0, ""},
        {17, ""},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(GetEngineErrorText(code), text) << code;
    // For 213 only the presence of a text is required; its wording is left open.
    EXPECT_FALSE(GetEngineErrorText(213).empty());
}

TEST_F(GuiHelpersTest, UrlTests) {
    struct Case {
        int (*test)(const char*);
        const char* name;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {IsNetworkUrl, "IsNetworkUrl", "DVB://x", 0},
        {IsNetworkUrl, "IsNetworkUrl", "mms://x", 1},
        {IsNetworkUrl, "IsNetworkUrl", "cdda://1", 0},
        {IsNetworkUrl, "IsNetworkUrl", "/home/x.mp3", 0},
        {IsHttpUrl, "IsHttpUrl", "HTTP://a", 1},
        {IsHttpUrl, "IsHttpUrl", "https://a", 0},
        {IsRtspUrl, "IsRtspUrl", "rtsp://a", 1},
        {IsPnmUrl, "IsPnmUrl", "pnm://a", 1},
        {IsMmsUrl, "IsMmsUrl", "mmsh://a", 0},
        {IsRadioPlayerUrl, "IsRadioPlayerUrl", "http://player.radio.example/ch/1", 1},
        {IsRadioPlayerUrl, "IsRadioPlayerUrl", "http://other/", 0},
        {IsWebPageUrl, "IsWebPageUrl", "http://a/index.PHP?x=1", 1},
        {IsWebPageUrl, "IsWebPageUrl", "http://a/x.mp3?page=.htm", 0},
        {IsWebPageUrl, "IsWebPageUrl", "mms://a/index.htm", 0},
        {IsWindowsMediaSource, "IsWindowsMediaSource", "c:\\a.WMA", 1},
        {IsWindowsMediaSource, "IsWindowsMediaSource", "c:\\a.wmax", 0},
        {IsWindowsMediaSource, "IsWindowsMediaSource", "/music/a.asf", 1},
        {IsWindowsMediaSource, "IsWindowsMediaSource", "http://a/b.mp3", 1},
        {IsWindowsMediaSource, "IsWindowsMediaSource", "mms://a/stream", 0},
        {IsWindowsMediaSource, "IsWindowsMediaSource", "/a.b/stream", 0},  // the dot is in a folder name
        {IsRealMediaSource, "IsRealMediaSource", "/m/a.rmvb", 1},
        {IsRealMediaSource, "IsRealMediaSource", "/m/a.rmx", 0},
        {IsRealMediaSource, "IsRealMediaSource", "rtsp://a/b.mp3", 1},
        {IsRealMediaSource, "IsRealMediaSource", "http://a/b.rmx", 1},
        {IsRealMediaSource, "IsRealMediaSource", "mms://a/b.rax", 0},
        {IsRealMediaSource, "IsRealMediaSource", "rtsp://a/b", 0},
        {IsPlaylistSource, "IsPlaylistSource", "rtsp://x/a.smil", 1},
        {IsPlaylistSource, "IsPlaylistSource", "rtsp://x/a.ram", 0},
        {IsPlaylistSource, "IsPlaylistSource", "c:\\list.m3u", 1},
        {IsPlaylistSource, "IsPlaylistSource", "/home/u/list.PLS", 1},
        {IsPlaylistSource, "IsPlaylistSource", "http://a/list.asx?x=1", 1},
        {IsPlaylistSource, "IsPlaylistSource", "/home/u/list", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(c.text), c.expected) << c.name << "(" << c.text << ")";
    // The same table supplies the functions for the null check, so a predicate added above is
    // covered here too.
    for (const Case& c : cases) EXPECT_EQ(c.test(nullptr), 0) << c.name;
    // Types 3, 9 and 10 count but 8 does not, so a plain range check from 3 to 10 would be wrong.
    const std::pair<int, int> shoutcast[] = {{3, 1}, {9, 1}, {10, 1}, {8, 0}, {0, 0}};
    for (const auto& [type, expected] : shoutcast) EXPECT_EQ(IsShoutcastStreamType(type), expected) << type;
}

TEST_F(GuiHelpersTest, FileAndFolderNamesThatCanNeverLeaveTheirFolder) {
    // A name may have 1 to 255 bytes of valid UTF-8 without separators, wildcards, quotes or
    // control characters. "." and ".." are refused because they name folders, while "..." is an
    // ordinary name. "bad\xC3" fails because its last character lacks the second byte.
    const std::pair<std::string, int> names[] = {
        {"song.mp3", 1}, {"a?b", 0}, {"a/b", 0}, {"a\\b", 0}, {"c:", 0}, {"a*", 0}, {"\"q\"", 0}, {"<>", 0},
        {"a|b", 0}, {".", 0}, {"..", 0}, {"...", 1}, {"", 0}, {".hidden", 1}, {"tab\there", 0}, {"nl\n", 0},
        {std::string(255, 'n'), 1}, {std::string(256, 'n'), 0}, {"\xC3\xA9t\xC3\xA9", 1}, {"bad\xC3", 0},
        {"\xC2\x85", 0},  // a C1 control
        {std::string("nul\0x", 5), 1},  // the C text ends at the NUL
    };
    for (const auto& [name, expected] : names) EXPECT_EQ(IsValidFileName(name.c_str()), expected) << name;
    EXPECT_EQ(IsValidFileName(nullptr), 0);

    std::string deep;  // 8703 bytes in names of at most 200 bytes: the longest folder that fits
    while (deep.size() + 201 <= 8703) deep += "/" + std::string(200, 'p');
    // The loop stops at 43 names of 201 bytes with their slash, 8643 in all. This adds a slash and
    // 59 q's to reach exactly 8703, so the row with one more x fails on total length and not on
    // the length of a name.
    deep += "/" + std::string(8703 - deep.size() - 1, 'q');
    // A folder must start at the root, with either kind of slash. Doubled and trailing slashes are
    // accepted, but a "." or ".." part is refused anywhere, and the 255-byte limit holds for each
    // name.
    const std::pair<std::string, int> folders[] = {
        {"/home/u/Music", 1}, {"/", 1},      {"//double//slash/", 1}, {"relative", 0},       {"", 0},
        {"/a/../etc", 0},     {"/a/./b", 0}, {"c:\\temp", 0},         {"\\old\\path", 1},
        {"/a/b?c", 0},        {deep, 1},     {deep + "x", 0},         {"/" + std::string(256, 'p'), 0},
    };
    for (const auto& [path, expected] : folders) {
        EXPECT_EQ(IsValidFolderPath(path.c_str()), expected) << path.substr(0, 40) << " (" << path.size() << ")";
    }

    // The nine forbidden characters are dropped, not replaced, so the letters close up. Different
    // inputs can therefore give the same name: "a/b" and "ab" both become "ab".
    std::string text = "a\\b/c:d*e?f\"g<h>i|j";
    RemoveInvalidFileNameChars(&text);
    EXPECT_EQ(text, "abcdefghij");
}

TEST_F(GuiHelpersTest, CutsOfUrlsAndPaths) {
    // More than 5000 bytes, above the 4096 of PATH_MAX on Linux, so a helper that copied into a
    // buffer of that size would lose the end. No such file needs to exist, since these helpers are
    // only given text.
    const std::string longPath = "/" + std::string(5000, 'd') + "/song.live.mp3?x";
    CheckCuts(GetFileNameFromUrl,
              {{"http://a/b/c.mp3?x=1", 1, "c.mp3"},
               {"http://a/get?url=http://b/d.wma", 1, "d.wma"},
               {"http://a/b/", 1, "b"},
               {"c:\\x\\y.wma", 1, "y.wma"},
               {"plain", 1, "plain"},
               {longPath.c_str(), 1, "song.live.mp3"}},
              "GetFileNameFromUrl");
    // Only the last extension goes, so song.live.mp3 keeps ".live". The query has to be removed
    // first, or the dot in "x=1.2" would be taken for the start of the extension. For longPath,
    // the six characters ".mp3?x" are cut.
    CheckCuts(StripQueryAndExtension,
              {{"c:\\x\\song.live.mp3", 1, "c:\\x\\song.live"},
               {"/home/a.b/song", 1, "/home/a.b/song"},  // a dot in a folder is no extension
               {"http://a/b.mp3?x=1.2", 1, "http://a/b"},
               {"noext", 1, "noext"},
               {longPath.c_str(), 1, longPath.substr(0, longPath.size() - 6).c_str()}},
              "StripQueryAndExtension");
    // The parent of "/a" is "/" and not an empty text. Without a separator the helper fails and
    // leaves the output alone.
    CheckCuts(GetDirectoryOfPath,
              {{"/home/u/a.mp3", 1, "/home/u"}, {"c:\\x\\a", 1, "c:\\x"}, {"/a", 1, "/"}, {"a.mp3", 0, "<unchanged>"}},
              "GetDirectoryOfPath");
    // No dot in the last name means failure, but a dot at its very end is success with an empty
    // extension, so callers must look at the result as well as the text. Letter case is kept.
    CheckCuts(GetFileExtension,
              {{"clip", 0, "<unchanged>"},
               {"", 0, "<unchanged>"},
               {"a.MP3", 1, "MP3"},
               {"http://a/b.asx?x=y.z", 1, "asx"},
               {"/a.b/c", 0, "<unchanged>"},
               {"/a/b.", 1, ""}},
              "GetFileExtension");
    // A URL that is not http returns 1 and writes nothing, so the result alone does not tell a
    // caller whether the output was filled.
    CheckCuts(GetUrlServerPart,
              {{"http://host:8000/path/x", 1, "http://host:8000"},
               {"http://host", 1, "http://host"},
               {"mms://host/x", 1, "<unchanged>"}},
              "GetUrlServerPart");
}

TEST_F(GuiHelpersTest, TimeSizeRateAndTypeTexts) {
    // The first number is padded with a space to two places and may grow beyond them; hours appear
    // only from 3600 seconds on. For example, 3725 = 1 * 3600 + 2 * 60 + 5 gives " 1:02:05".
    const std::pair<unsigned, const char*> durations[] = {
        {0, " 0:00"}, {65, " 1:05"}, {3725, " 1:02:05"}, {3600, " 1:00:00"}, {59, " 0:59"},
        {600, "10:00"}, {36610, "10:10:10"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
    // A unit changes only above its limit: 1024 stays in bytes and 1048576 is still "1024k". In
    // the M form, the KiB left over count as thousandths: 1572864 is 1 MiB and 512 KiB, so
    // "1.512M", and 2082816 is 1 MiB and 1010 KiB, so 1 + 1.010 = "2.010M". There is no larger
    // unit.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0"},           {1, "1"},           {1024, "1024"},     {1100, "1k"},       {1048576, "1024k"},
        {1049600, "1.001M"}, {1114112, "1.064M"}, {2082816, "2.010M"}, {1572864, "1.512M"},
        {(5ULL << 30), "5120.000M"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
    const std::pair<int, int> rates[] = {{0, 8000}, {4, 22050}, {7, 44100}, {8, 48000}, {9, 0}, {-1, 0}};
    // Indexes outside the table, on either side, give 0 Hz.
    for (const auto& [index, hz] : rates) EXPECT_EQ(SampleRateFromIndex(index), hz) << index;
    const std::pair<int, const char*> types[] = {
        {3, "SHOUTcast MP3"}, {6, "RealMedia"}, {8, "Windows Media"}, {9, "SHOUTcast AAC"}, {10, "SHOUTcast OGG"},
        {1, "<unchanged>"},
    };
    for (const auto& [type, text] : types) {
        std::string out = "<unchanged>";
        // The result is 1 even for type 1, which has no name here and leaves the output as it was.
        // A caller has to preset the text.
        EXPECT_EQ(GetStreamTypeName(type, &out), 1);
        EXPECT_EQ(out, text);
    }
}

TEST_F(GuiHelpersTest, ScheduleStartDays) {
    struct Case {
        const char* text;
        int result;
        int year, month, day;
    };
    // One to three numbers are accepted, separated by dots. Empty parts are skipped without
    // holding a place, so in "2008..5" the 5 becomes the month. A fourth part, a leading space or
    // a text without numbers fails.
    const Case cases[] = {
        {"2008.11.20", 1, 2008, 11, 20}, {"2008", 1, 2008, 0, 0},   {"2008.x.1", -1, 7, 7, 7},
        {"2008.1.2.3", -1, 7, 7, 7},     {"", -1, 7, 7, 7},         {"...", -1, 7, 7, 7},
        {"2008..5", 1, 2008, 5, 0},      {"99999.1.1", -1, 7, 7, 7}, {" 2008", -1, 7, 7, 7},
    };
    for (const Case& c : cases) {
        SystemTime t;
        // The 7s tell two outcomes apart: success writes 0 for the missing parts, while failure
        // writes nothing. "2008.x.1" must leave even the year at 7, although its first part is
        // readable.
        t.wYear = t.wMonth = t.wDay = 7;
        EXPECT_EQ(ParseScheduleStartDay(c.text, &t), c.result) << c.text;
        EXPECT_EQ(t.wYear, c.year) << c.text;
        EXPECT_EQ(t.wMonth, c.month) << c.text;
        EXPECT_EQ(t.wDay, c.day) << c.text;
    }
}

TEST_F(GuiHelpersTest, TheShellGetsOnlyAddressesAndExistingLocalPaths) {
    TempFolder dir;
    // The space in the name checks that the path reaches the desktop as one piece.
    std::string file = dir.Write("my song.mp3", "x");
    struct Case {
        std::string target;
        int result;
        std::string opened;  // empty: nothing handed to the desktop
    };
    // Results follow ShellExecute: above 32 is success, 2 is file not found and 31 is no
    // association. Five schemes pass, in any letter case, and the address is handed on unchanged,
    // shell characters included. Other schemes give 31, and so does an accepted one with a line
    // break inside. Anything without a scheme is treated as a path that must exist.
    const Case cases[] = {
        {"http://a/b", 33, "http://a/b"},
        {"HTTPS://a/b?x=$(rm -rf ~)", 33, "HTTPS://a/b?x=$(rm -rf ~)"},
        {"mms://a/b", 33, "mms://a/b"},
        {"mmsh://a/b", 33, "mmsh://a/b"},
        {"rtsp://a/b", 33, "rtsp://a/b"},
        {file, 33, file},
        {dir.Path(), 33, dir.Path()},
        {dir.File("missing.mp3"), 2, ""},
        {"javascript:alert(1)", 31, ""},
        {"file:///etc/passwd", 31, ""},
        {"ftp://a/b", 31, ""},
        {"smb://a/b", 31, ""},
        {"-h", 2, ""},  // an option for the opener: taken as a relative path that does not exist
        {"", 2, ""},
        {"http://a/\nb", 31, ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, or an address opened earlier would be mistaken for this one.
        shell.opened.clear();
        EXPECT_EQ(OpenInShell(c.target.c_str(), 1), c.result) << c.target;
        if (c.opened.empty()) {
            EXPECT_TRUE(shell.opened.empty()) << c.target;
        } else {
            EXPECT_EQ(shell.opened, std::vector<std::string>{c.opened}) << c.target;
        }
    }
    // When the target is acceptable but the desktop fails to open it, the result is 0, distinct
    // from the codes for a refused target.
    shell.succeed = false;
    EXPECT_EQ(OpenInShell("http://a/b", 1), 0);
    EXPECT_EQ(OpenInShell(nullptr, 1), 2);
}

TEST_F(GuiHelpersTest, ClipboardAndTopMostWindow) {
    struct FakeClipboard final : ClipboardAccess {
        bool Open() override { return opens; }
        void Close() override { ++closes; }
        bool PutText(const std::string& t) override { text = t, has = true; return true; }
        bool HasText() override { return has; }
        std::string GetText() override { return text; }
        bool opens = true, has = false;
        // Counts Close calls, so that a path which leaves the clipboard open shows up.
        int closes = 0;
        std::string text;
    } clipboard;
    g_LogSink = gui_testing::RecordTrace;
    EXPECT_EQ(GetClipboardText(&clipboard), "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, "There is no text (ANSI) data on the Clipboard.");
    SetClipboardText(&clipboard, "http://a/%s");
    EXPECT_EQ(GetClipboardText(&clipboard), "http://a/%s");
    // Get, set and get each opened the clipboard once. The first get found no text and still had
    // to close it.
    EXPECT_EQ(clipboard.closes, 3);
    clipboard.opens = false;
    EXPECT_EQ(GetClipboardText(&clipboard), "");
    // A clipboard that can't be opened gives an empty text silently; the message is only for one
    // that opened and held no text.
    EXPECT_EQ(messages.shown.size(), 1u);

    struct FakeWindowTop final : TopMostWindow {
        bool IsTopMost() override { return top; }
        bool SetTopMost(bool t) override {
            ++calls;
            if (refuse) return false;
            top = t;
            return true;
        }
        bool top = false, refuse = false;
        int calls = 0;
    } window;
    SetWindowTopMost(&window, 1);
    EXPECT_TRUE(window.top);
    SetWindowTopMost(&window, 1);  // already: nothing to do
    // SetTopMost must be skipped when the window is already in the wanted state, so the count
    // stays at 1.
    EXPECT_EQ(window.calls, 1);
    window.refuse = true;
    SetWindowTopMost(&window, 0);
    EXPECT_EQ(Traces().back().text, "UI Trace: Failed to cancel window on top level. ");
    // The refused call left the window on top. Without this line the next request would find
    // nothing to do and never reach the failure text for the other direction.
    window.top = false;
    SetWindowTopMost(&window, 1);
    EXPECT_EQ(Traces().back().text, "UI Trace: Failed to keep window on top level. ");
    EXPECT_EQ(Traces().back().level, -1);
}

TEST_F(GuiHelpersTest, TheInputFolderScanTakesTheFilteredTypesDownToItsDepth) {
    TempFolder dir;
    dir.Write("in/a.MP3", "");
    dir.Write("in/b.wav", "");
    dir.Write("in/c.txt", "");
    dir.Write("in/noext", "");
    dir.Write("in/sub/d.flac", "");
    dir.Write("in/sub/deeper/e.ogg", "");
    // The link leads back to the folder being scanned. If the scan followed it, the run with depth
    // 9 would list a.MP3 again under sub/loop.
    ASSERT_EQ(::symlink(dir.File("in").c_str(), dir.File("in/sub/loop").c_str()), 0);
    g_GuiSettings.MP3InputFilter = 1;
    g_GuiSettings.FLACInputFilter = 1;
    g_GuiSettings.OGGInputFilter = 1;
    g_GuiSettings.WAVInputFilter = 0;
    const std::string base = dir.File("in");
    struct Case {
        int depth;
        int result;
        std::vector<std::string> files;
    };
    // Depth counts folder levels with the start folder as the first: 1 takes only its own files, 2
    // adds sub, and 0 scans nothing and returns 1. The files are compared in order, those of a
    // folder before those of its subfolder.
    const Case cases[] = {
        {0, 1, {}},
        {1, 0, {"/a.MP3"}},
        {2, 0, {"/a.MP3", "/sub/d.flac"}},
        {9, 0, {"/a.MP3", "/sub/d.flac", "/sub/deeper/e.ogg"}},
    };
    for (const Case& c : cases) {
        g_InputFiles.clear();
        EXPECT_EQ(ScanInputFolder(base.c_str(), c.depth), c.result);
        std::vector<std::string> got;
        // The temporary folder's path is cut off so that the expected names can be fixed texts.
        for (const std::string& f : g_InputFiles) got.push_back(f.substr(base.size()));
        EXPECT_EQ(got, c.files) << c.depth;
    }
    EXPECT_EQ(ScanInputFolder("", 3), 1);
    // A missing folder is not reported as an error, unlike an empty path.
    EXPECT_EQ(ScanInputFolder(dir.File("missing").c_str(), 3), 0);
    // Here 0 means accepted and 1 refused. The MP3 filter also lets .mpga through, and .wav fails
    // because its filter is off.
    EXPECT_EQ(AddInputFileIfAccepted("/x/y.mpga", "y.mpga"), 0);
    EXPECT_EQ(AddInputFileIfAccepted("/x/y.wav", "y.wav"), 1);
}

TEST_F(GuiHelpersTest, StartingADownloadByUrl) {
    FakeWindow window;
    // The sources, inputs and settings start with values the call must replace, so leftovers of an
    // earlier job can't slip into the download.
    g_SourceList.resize(2);
    g_InputFiles = {"old"};
    g_BatchMode = 1;
    g_GuiSettings.DivideFileMethod = 2;
    g_GuiSettings.SkipDestIfExist = 1;
    g_GuiSettings.ConvertSpeed = 300;
    EXPECT_EQ(StartDownloadTask("http://a/b.mp3", "b.mp3", &window, 7), 1);
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_EQ(window.inputFilesAtAdd, std::vector<std::string>{"http://a/b.mp3"});
    // The order matters: the input is announced, then the ripping view is shown, then the transfer
    // starts. The caller's 7 arrives as lParam of the last message only.
    EXPECT_EQ(window.sent, (std::vector<FakeWindow::Message>{{UM_ADD_INPUT_FILES, 1, 0},
                                                            {UM_SHOW_RIPPING, 0, 0},
                                                            {UM_START_TRANS_DOWNLOADING, 0, 7}}));
    // The job's settings are written into g_GuiSettings itself and are still there after the call
    // returns.
    EXPECT_EQ(+g_GuiSettings.OutputSameOrignal, 1);
    EXPECT_EQ(+g_GuiSettings.SameNameAsOrginal, 1);
    EXPECT_EQ(g_BatchMode, 0);
    EXPECT_EQ(+g_GuiSettings.ConvertSpeed, 100u);
    EXPECT_EQ(+g_GuiSettings.SkipDestIfExist, 0);
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 0);
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "b.mp3");

    // Missing parts and file names that could leave the output folder start nothing.
    for (const char* name : std::initializer_list<const char*>{"", "../../etc/x", "a/b", "..", nullptr}) {
        // A fresh window for each name, so its empty log proves that the call failed before
        // sending a single message.
        FakeWindow other;
        EXPECT_EQ(StartDownloadTask("http://a/b.mp3", name, &other, 0), 0);
        EXPECT_TRUE(other.sent.empty());
    }
    EXPECT_EQ(StartDownloadTask(nullptr, "x", &window, 0), 0);
    EXPECT_EQ(StartDownloadTask("http://a", "x", nullptr, 0), 0);
}

TEST_F(GuiHelpersTest, ThePendingDownloadQueueStartsItsLastEntryFirst) {
    g_LogSink = gui_testing::RecordTrace;
    FakeWindow window;
    // An empty queue returns 1, the same as a successful start, so 0 is left to mean a failed
    // start.
    EXPECT_EQ(StartNextDownloadTask(&window), 1);  // empty queue
    auto node = [](const char* url, const char* name) {
        auto n = std::make_unique<DownloadTask>();
        // The task holds its texts in place, so a URL or name used here must fit its array.
        std::strcpy(n->url, url);
        std::strcpy(n->fileName, name);
        return n;
    };
    g_DownloadTaskList = node("http://a/1", "one.mp3");
    g_DownloadTaskList->next = node("http://a/2", "../bad");
    g_DownloadTaskList->next->next = node("http://a/3", "three.mp3");
    g_GuiSettings.BeepsOn = 1;

    EXPECT_EQ(StartNextDownloadTask(&window), 1);
    EXPECT_EQ(window.inputFilesAtAdd, std::vector<std::string>{"http://a/3"});
    // With BeepsOn set, one sound was played for the successful start.
    EXPECT_EQ(window.sounds, 1);
    EXPECT_EQ(StartNextDownloadTask(&window), 0);  // a bad name fails, and the entry is gone all the same
    EXPECT_EQ(Traces().back().text, "UI Trace: Recordings: failed to start downloading http://a/2");
    ASSERT_NE(g_DownloadTaskList, nullptr);
    // Entries 3 and 2 are gone, in that order, and only the head remains.
    EXPECT_EQ(g_DownloadTaskList->next, nullptr);

    DownloadTask stranger{};
    // A task that is not in the list is traced at level 1, and the list stays as it was.
    DeleteDownloadTaskFromList(&stranger);
    EXPECT_EQ(Traces().back().level, 1);
    // rfind with position 0 tests for a prefix; the rest of the line is not compared.
    EXPECT_EQ(Traces().back().text.rfind("UI Trace: Error(DeleteDownloadTaskFromList: unit(", 0), 0u);
    ASSERT_NE(g_DownloadTaskList, nullptr);
    DeleteDownloadTaskFromList(g_DownloadTaskList.get());
    EXPECT_EQ(g_DownloadTaskList, nullptr);
}

TEST_F(GuiHelpersTest, ProductListRowsAndNodes) {
    clock.now = 10000;
    struct Case {
        int kind, state, percent;
        std::uint64_t received, size, rate;
        std::int64_t start;
        unsigned duration;
        ProductRowTexts expected;
    };
    // Kind 19 shows its own percent, and its time comes from duration (65 gives " 1:05") or, with
    // duration 0, from the clock: 10000 - 6275 = 3725 gives " 1:02:05". A start in the future
    // gives " 0:00". Kind 21 works out the percent, 50 of 200 being "25%", shows the password, and
    // leaves time and rate untouched.
    const Case cases[] = {
        {19, 0, 42, 1572864, 0, 2048, 0, 65, {"Downloading", "42%", "1.512M", "f.mp3", "http://u", "", "Windows Media", " 1:05", "2k"}},
        {19, 5, 0, 10, 0, 0, 10000 - 3725, 0, {"Complete", "", "10", "f.mp3", "http://u", "", "Windows Media", " 1:02:05", "0"}},
        {19, 9, 0, 0, 0, 0, 20000, 0, {"Unknown", "", "0", "f.mp3", "http://u", "", "Windows Media", " 0:00", "0"}},
        {21, 1, 0, 50, 200, 0, 0, 0, {"Downloading", "25%", "50", "f.mp3", "http://u", "pw", "Windows Media", "-", "-"}},
        {21, 3, 0, 0, 200, 0, 0, 0, {"Complete", "", "0", "f.mp3", "http://u", "pw", "Windows Media", "-", "-"}},
        {21, 7, 0, 0, 0, 0, 0, 0, {"Unknown", "", "0", "f.mp3", "http://u", "pw", "Windows Media", "-", "-"}},
        {5, 0, 0, 0, 0, 0, 0, 0, {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},  // other kinds fill nothing
    };
    for (const Case& c : cases) {
        ProductNode node;
        node.kind = c.kind, node.state = c.state, node.percent = c.percent;
        node.fileInfo.received = c.received, node.fileInfo.size = c.size, node.rate = c.rate;
        node.startTime = c.start, node.duration = c.duration;
        node.fileName = "f.mp3", node.sourceText = "http://u", node.password = "pw", node.streamType = 8;
        // The dashes mark the fields that the call did not write.
        ProductRowTexts t{"-", "-", "-", "-", "-", "-", "-", "-", "-"};
        EXPECT_EQ(GetProductNodeRowTexts(&node, &t), 1);
        const ProductRowTexts& e = c.expected;
        EXPECT_EQ(std::vector<std::string>({t.status, t.percent, t.received, t.file, t.url, t.password, t.type,
                                            t.elapsed, t.rate}),
                  std::vector<std::string>({e.status, e.percent, e.received, e.file, e.url, e.password, e.type,
                                            e.elapsed, e.rate}))
            << "kind " << c.kind << " state " << c.state;
    }
    ProductRowTexts t;
    EXPECT_EQ(GetProductNodeRowTexts(nullptr, &t), 0);

    g_LogSink = gui_testing::RecordTrace;
    EXPECT_EQ(GetLastProductNode(), nullptr);
    g_ProductList = std::make_unique<ProductNode>();
    g_ProductList->queueWord = 4;
    g_ProductList->next = std::make_unique<ProductNode>();
    g_ProductList->next->queueWord = 5;
    // The middle node gets a sub node, so the deletion below also covers a node that owns
    // something.
    g_ProductList->next->subNodes = std::make_unique<ProductSubNode>();
    g_ProductList->next->next = std::make_unique<ProductNode>();
    g_ProductList->next->next->queueWord = 4;
    // This raw pointer survives the deletion of the middle node, because only ownership of the
    // last node moves, not the node.
    ProductNode* last = g_ProductList->next->next.get();
    EXPECT_EQ(GetLastProductNode(), last);
    EXPECT_EQ(CountProductNodesInStep4(), 2);
    DeleteProductNode(g_ProductList->next.get());
    EXPECT_EQ(g_ProductList->next.get(), last);
    ProductNode stranger;
    // A node on the stack is not owned by the list, so the helper must search by address and may
    // only trace that it found nothing.
    DeleteProductNode(&stranger);
    EXPECT_EQ(Traces().back().level, 1);
    EXPECT_EQ(Traces().back().text.rfind("UI Trace: Product(", 0), 0u);
    EXPECT_EQ(CountProductNodesInStep4(), 2);
}

TEST_F(GuiHelpersTest, UrlCatcherOptionsAndKeywords) {
    GuiSettings& s = g_GuiSettings;
    // Any nonzero setting has to arrive as exactly 1, as the 5 for RM shows. The flags are
    // addressed by position: 0 is MP3, 1 is AAC, 2 is RM and 11 is All.
    s.MP3Filter = 1, s.AACFilter = 0, s.RMFilter = 5, s.MOVFilter = -1, s.AllFilter = 1;
    CopyUrlTypeFilters();
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[0], 1);
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[1], 0);
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[2], 1);
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[11], 1);

    struct Case {
        const char* keywords;
        const char* also;
        std::vector<std::string> expected, expectedAlso;
    };
    // Semicolons separate, empty pieces are dropped, and a last piece without a semicolon still
    // counts: "mp3;;live;" gives two keywords and ";" gives none.
    const Case cases[] = {
        {"mp3;;live;", "", {"mp3", "live"}, {}},
        {"abcdef;xy", ";a;", {"abcdef", "xy"}, {"a"}},
        {";", "x", {}, {"x"}},
        {"", "", {}, {}},
    };
    for (const Case& c : cases) {
        // Both lists are emptied so that keywords of the previous case can't count for this one.
        g_KeywordFilters.clear();
        g_AlsoSearchKeywords.clear();
        CopySettingText(s.KeywordFilter, c.keywords);
        CopySettingText(s.AlsoSearchKeywords, c.also);
        SplitKeywordFilters();
        EXPECT_EQ(g_KeywordFilters, c.expected) << c.keywords;
        EXPECT_EQ(g_AlsoSearchKeywords, c.expectedAlso) << c.also;
    }
    g_ParsedUrls = {"http://a/1", "http://a/2"};
    EXPECT_EQ(IsParsedUrl("http://a/2"), 1);
    EXPECT_EQ(IsParsedUrl("http://a/3"), 0);
    EXPECT_EQ(IsParsedUrl(nullptr), 0);
}
