// The recordings of a small recording folder made by each test: the scan by media type with the
// metadata files, the folder list, the metadata written for a finished download, the duration
// watchdog and the list actions on a list held in memory.
#include "RecordingsUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "GuiSettings.h"
#include "IniFile.h"
#include "PagesTestSupport.h"
#include "fake_secret_store.h"
#include "temp_folder.h"

namespace {

using corvasso::testing::TempFolder;
using pages_testing::PagesTest;
using pages_testing::TraceLines;

// A list held in memory.
struct MemoryList final : RecordingsList {
    struct Row {
        std::vector<std::string> texts;
        std::uint32_t data = 0;
        bool selected = false;
    };
    int GetItemCount() const override { return static_cast<int>(rows.size()); }
    std::string GetCellText(int row, int column) const override {
        const auto& texts = rows.at(row).texts;
        // A row with fewer columns than asked for reads as empty text here. Writing to such a
        // column still throws, through at() in SetCellText.
        return column < static_cast<int>(texts.size()) ? texts[column] : std::string();
    }
    std::uint32_t GetItemData(int row) const override { return rows.at(row).data; }
    bool IsSelected(int row) const override { return rows.at(row).selected; }
    int AddRow(const std::vector<std::string>& texts, std::uint32_t data) override {
        rows.push_back({texts, data, false});
        return static_cast<int>(rows.size()) - 1;
    }
    void SetCellText(int row, int column, const std::string& text) override { rows.at(row).texts.at(column) = text; }
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }

    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int row = 0; row < GetItemCount(); ++row) texts.push_back(GetCellText(row, column));
        return texts;
    }
    // Adds to the selection and never clears it. A test that needs another selection must first
    // reset the flags on the rows.
    void Select(std::initializer_list<int> selected) {
        for (int row : selected) rows.at(row).selected = true;
    }
    std::vector<Row> rows;
};

// Answers each dialog from a preset field and records what the dialog was offered. An empty
// optional stands for a cancelled dialog and is the default for the name, the folder and the
// duration, while the yes/no question is answered yes unless a test changes it.
struct FakeHost final : RecordingsActionHost {
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        questions.push_back(caption + "|" + text);
        return yes;
    }
    std::optional<std::string> AskNewFileName(const std::string& name) override {
        offeredName = name;
        return newName;
    }
    std::optional<std::string> PickFolder(const std::string& title, const std::string& start) override {
        pickTitle = title;
        pickStart = start;
        return folder;
    }
    std::optional<std::uint32_t> AskRecordingDuration(std::uint32_t seconds, const std::string& fileName) override {
        offeredSeconds = seconds;
        offeredFile = fileName;
        return duration;
    }
    // The clipboard tests hand their own FakeClipboard to the function under test, so the host has
    // none to give.
    ClipboardAccess* Clipboard() override { return nullptr; }
    MainWindowLink* MainWindow() override { return window; }
    void ShowRecordingsPage(int index) override { pagesShown.push_back(index); }

    bool yes = true;
    std::optional<std::string> newName, folder;
    std::optional<std::uint32_t> duration;
    std::vector<std::string> questions;
    std::string offeredName, pickTitle, pickStart, offeredFile;
    std::uint32_t offeredSeconds = 0;
    // Not owned: a test that sets it must keep its window alive while the host is in use.
    MainWindowLink* window = nullptr;
    std::vector<int> pagesShown;
};

// Counts the writes as well as keeping the last text, so a test can tell that nothing was put on
// the clipboard at all.
struct FakeClipboard final : ClipboardAccess {
    bool Open() override { return true; }
    void Close() override {}
    bool PutText(const std::string& value) override {
        text = value;
        ++puts;
        return true;
    }
    bool HasText() override { return !text.empty(); }
    std::string GetText() override { return text; }
    std::string text;
    int puts = 0;
};

// Records what would have been opened and reports success, so no player or browser starts during a
// test.
struct FakeShell final : ShellOpener {
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> opened;
};

// Keeps only the message numbers, in the order they were sent. The two parameters are dropped, so
// tests can check the sequence but not the arguments.
struct FakeMainWindow final : MainWindowLink {
    long SendWindowMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
        messages.push_back(message);
        return 0;
    }
    void PlayStartSound() override {}
    std::vector<unsigned> messages;
};

// Time stands still, so time stamps and elapsed times can be worked out exactly from this value.
struct FixedClock final : Clock {
    std::int64_t Now() override { return now; }
    std::int64_t now = 1'700'000'000;
};

// Gives each test its own temporary folder as the recording folder, and fakes for the shell, the
// secret store and the clock. The functions under test reach these through globals, so the setup
// has to run before any scan or action.
class RecordingsUtilTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // The scans start from this folder. It is a character array and strcpy checks no length,
        // so the temporary path has to fit.
        std::strcpy(g_GuiSettings.OutputDirectry[0], root.Path().c_str());
        // The globals hold plain pointers to members of this fixture, which are valid only while
        // the test object lives.
        g_GuiServices.shell = &shell;
        g_GuiServices.secrets = &secrets;
        g_GuiServices.clock = &clock;
        // The folder list is global and gains entries with each scan, so folders of an earlier
        // test would otherwise be counted in this one.
        FreeRecordingFolders(&g_RecordingFolderList);
    }
    void TearDown() override {
        FreeRecordingFolders(&g_RecordingFolderList);
        PagesTest::TearDown();
    }
    // A file of `bytes` bytes, last written `age` seconds before a fixed moment.
    std::string Make(const std::string& name, std::size_t bytes = 10, int age = 0) {
        std::string path = root.Write(name, std::string(bytes, 'x'));
        struct utimbuf times {};
        // A larger age makes an older file: age 20 sorts before age 10. Scans order by this time,
        // so files given the same age have no order a test may rely on.
        times.actime = times.modtime = 1'600'000'000 - age;
        ::utime(path.c_str(), &times);
        return path;
    }
    // Writes the values as an .ini file in the section MyRecording. An ASSERT in a helper leaves
    // only the helper, so after a failed write the test body still goes on.
    void Metadata(const std::string& folderAndTitle, const std::map<std::string, std::string>& values) {
        std::string file = root.Write(folderAndTitle + ".ini", "");
        for (const auto& [key, value] : values) ASSERT_TRUE(SetIniValue(key, value, "MyRecording", file));
    }
    // Walks the chain with borrowed pointers and copies the paths out, so the global list keeps
    // ownership of its nodes.
    std::vector<std::string> Folders() const {
        std::vector<std::string> folders;
        for (auto* node = g_RecordingFolderList.get(); node; node = node->next.get()) folders.push_back(node->path);
        return folders;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(root.File(name)); }
    // Returns the file names, which are in column 0 for each type scanned here. Pass a list to
    // look at the other columns too; without one the rows go into a local list and are dropped.
    std::vector<std::string> Scan(int type, MemoryList* list = nullptr) {
        MemoryList own;
        MemoryList& l = list ? *list : own;
        ScanRecordings(type, &l);
        return l.Column(0);
    }

    TempFolder root;
    FakeShell shell;
    corvasso::secret::FakeSecretStore secrets;
    FixedClock clock;
    FakeHost host;
};

using Names = std::vector<std::string>;

TEST_F(RecordingsUtilTest, EachPageListsItsTypesOldestFirstAndLeavesOutTemporaries) {
    Make("b.mp3", 10, 10);
    Make("a.mp3", 10, 20);
    // Both the search in subfolders and the upper-case extension matter here: the file must turn
    // up on the MP3 page as c.AAC, without its folder.
    Make("sub/c.AAC", 10, 5);
    Make("show.wma");
    Make("clip.asx");
    Make("live.rmvb");
    // Contains .ram but ends in .txt, so it belongs to no page: the end of the name decides, not a
    // match inside it.
    Make("x.ram.txt");
    Make("notes.txt");
    Make("video.flv");
    Make("odd.rmx");  // holds ".rm"
    Make("tune.ogg");
    Make("LOUD.MP3");
    // This file and the next two have kvt in the file or folder name and are expected on no page,
    // although two of them end in .mp3.
    Make("part_arch001.kvt");
    Make("kvtfolder/deep.mp3");
    Make("seg.mp3kvt.mp3");
    Make("data/old.ini");
    const struct {
        // Types 3 and 7 must give an empty list, even though the folder holds files for the other
        // types.
        int type;
        Names names;
    } cases[] = {
        {kRecordingMp3, {"a.mp3", "b.mp3", "c.AAC", "LOUD.MP3"}},
        {kRecordingWindowsMedia, {"show.wma", "clip.asx"}},
        {kRecordingRealMedia, {"live.rmvb"}},
        {kRecordingOthers, {"video.flv", "tune.ogg"}},
        {3, {}},
        {7, {}},
    };
    for (const auto& c : cases) {
        Names names = Scan(c.type);
        // Both sides are sorted, so this loop checks only which files are listed. The order is
        // checked once after it: ages 20, 10, 5 and 0 give a, b, c and LOUD.
        std::sort(names.begin(), names.end());
        Names want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << "type " << c.type;
    }
    // Order by last-write time, oldest first.
    EXPECT_EQ(Scan(kRecordingMp3), (Names{"a.mp3", "b.mp3", "c.AAC", "LOUD.MP3"}));
}

TEST_F(RecordingsUtilTest, RowsCarryTheMetadataAndTheFileSize) {
    // The size cell counts in units of 1048576 bytes with six decimals, so half of that reads
    // 0.500000.
    Make("a.mp3", 1048576 / 2);
    Make("b.mp3", 3 * 1048576);
    Make("other.flv", 1048576);
    // Has no metadata file. It must still get a row, with its name and size filled in and the
    // other cells empty.
    Make("plain.mp3", 0);
    // The stored size of 9 MB must not show, because the size cell comes from the file itself. The
    // id is read from its leading digits, so 42xyz gives 42. An empty author leaves the title
    // alone, without the slash seen for b.mp3, and the password shows only as asterisks.
    Metadata("data/a", {{"ID", "42xyz"}, {"Title", "T"}, {"Author", ""}, {"Duration", "01:02"}, {"Size", "9 MB"},
                        {"Rate", "128"}, {"Modified", "11/20 10:00"}, {"Url", "http://h/a"}, {"Password", "pw"}});
    Metadata("data/b", {{"ID", "x1"}, {"Title", "T"}, {"Author", "B"}});
    Metadata("data/other", {{"ID", "7"}, {"Rate", "64"}, {"Url", "http://h/o"}});
    MemoryList list;
    Scan(kRecordingMp3, &list);
    ASSERT_EQ(list.GetItemCount(), 3);
    std::map<std::string, MemoryList::Row> rows;
    // These files share one write time, so the rows are looked up by name rather than by position.
    for (const auto& row : list.rows) rows[row.texts[0]] = row;
    EXPECT_EQ(rows["a.mp3"].texts, (Names{"a.mp3", "T", "01:02", "0.500000", "128", "11/20 10:00", "http://h/a",
                                          "********"}));
    EXPECT_EQ(rows["a.mp3"].data, 42u);
    EXPECT_EQ(rows["b.mp3"].texts[1], "T / B");
    EXPECT_EQ(rows["b.mp3"].texts[3], "3.000000");
    EXPECT_EQ(rows["b.mp3"].data, 0u);  // no leading digits
    EXPECT_EQ(rows["plain.mp3"].texts, (Names{"plain.mp3", "", "", "0.000000", "", "", "", ""}));

    MemoryList others;
    Scan(kRecordingOthers, &others);
    ASSERT_EQ(others.GetItemCount(), 1);
    // This page has six columns and no title or duration, so the size sits in column 1 and the URL
    // in column 4. Code that takes a column number has to know which page it serves.
    EXPECT_EQ(others.rows[0].texts, (Names{"other.flv", "1.000000", "64", "", "http://h/o", ""}));
    EXPECT_EQ(others.rows[0].data, 7u);
}

TEST_F(RecordingsUtilTest, ReadingCutsLongValuesAndResolvesStoredPasswords) {
    const std::string path = Make("a.mp3");
    // A stored value that starts with secret-service: is a reference. The rest, recording:x, is
    // the key looked up in the secret store; an unknown key gives an empty password, but the read
    // still succeeds.
    secrets.items["recording:x"] = "secret";
    const struct {
        std::string stored, want;
    } passwords[] = {
        {"plain", "plain"},                      // an older file: taken as it stands
        {"secret-service:recording:x", "secret"},
        {"secret-service:missing", ""},
    };
    for (const auto& c : passwords) {
        Metadata("data/a", {{"Title", std::string(300, 'T')}, {"Url", "u"}, {"Password", c.stored}});
        RecordingInfo info;
        ASSERT_EQ(ReadRecordingInfo(path.c_str(), &info), 1);
        EXPECT_STREQ(info.password, c.want.c_str()) << c.stored;
        // Of the 300 characters only 127 come back, and the text is still terminated. The URL that
        // follows must be unharmed by the cut.
        EXPECT_EQ(std::strlen(info.titleAuthor), 127u);
        EXPECT_STREQ(info.url, "u");
    }
    RecordingInfo info;
    // A null path, an empty path and a name without a folder are refused with 0. A full path to a
    // file that does not exist still returns 1 with the name filled in, so a result of 1 does not
    // prove that the recording exists.
    EXPECT_EQ(ReadRecordingInfo(nullptr, &info), 0);
    EXPECT_EQ(ReadRecordingInfo("", &info), 0);
    EXPECT_EQ(ReadRecordingInfo("name-without-folder.mp3", &info), 0);
    EXPECT_EQ(ReadRecordingInfo((root.Path() + "/none.mp3").c_str(), &info), 1);
    EXPECT_STREQ(info.fileName, "none.mp3");
}

TEST_F(RecordingsUtilTest, FolderListKeepsEachSpellingOnce) {
    Make("one/a.mp3");
    Make("one/b.mp3");
    // Differs from the folder above only in case and must count as a second folder, so this test
    // needs a file system that tells the two apart.
    Make("One/c.mp3");
    Scan(kRecordingMp3);
    Names folders = Folders();
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (Names{root.File("One"), root.File("one")}));
    Scan(kRecordingMp3);  // a second scan adds nothing new
    EXPECT_EQ(Folders().size(), 2u);
    EXPECT_EQ(AddRecordingFolder(nullptr, &g_RecordingFolderList), 0);
    // Adding a known folder reports success without a second entry, while a null path gives 0.
    EXPECT_EQ(AddRecordingFolder(root.File("one").c_str(), &g_RecordingFolderList), 1);
    EXPECT_EQ(Folders().size(), 2u);
}

TEST_F(RecordingsUtilTest, MissingRecordingFolderListsNothing) {
    // Two ways to have no folder, a path that does not exist and an empty path. Both must end in
    // an empty list rather than an error.
    std::strcpy(g_GuiSettings.OutputDirectry[0], (root.Path() + "/gone").c_str());
    EXPECT_TRUE(Scan(kRecordingOthers).empty());
    g_GuiSettings.OutputDirectry[0][0] = '\0';
    EXPECT_TRUE(Scan(kRecordingMp3).empty());
}

TEST_F(RecordingsUtilTest, FinishedDownloadWritesMetadataThatTheScanReadsBack) {
    // The output has to exist on disk, since metadata is written only for a file that is there.
    // The details then go to a data folder beside it under the same base name: rec/show.mp3 gives
    // rec/data/show.ini.
    const std::string output = Make("rec/show.mp3", 2048);
    ProductNode node;
    node.id = 77;
    node.kind = 19;
    node.fileName = output;
    node.sourceText = "http://h/show";
    node.password = "hunter2";
    // Comes back in the metadata as the text SHOUTcast MP3.
    node.streamType = 3;
    node.duration = 65;
    node.fileInfo.received = 2048;
    MemoryList list;
    AddFinishedRecording(&list, &node, kRecordingMp3);
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.rows[0].data, 77u);
    EXPECT_EQ(list.rows[0].texts[7], "********");
    AddFinishedRecording(&list, &node, kRecordingMp3);  // the row is there already
    EXPECT_EQ(list.GetItemCount(), 1);

    const std::string ini = root.File("rec/data/show.ini");
    ASSERT_TRUE(std::filesystem::exists(ini));
    EXPECT_EQ(GetIniValue("ID", "MyRecording", ini), "77");
    EXPECT_EQ(GetIniValue("Url", "MyRecording", ini), "http://h/show");
    EXPECT_EQ(GetIniValue("Type", "MyRecording", ini), "SHOUTcast MP3");
    EXPECT_EQ(GetIniValue("Duration", "MyRecording", ini), FormatDuration(65));
    EXPECT_EQ(TempFolder::Read(ini).find("hunter2"), std::string::npos);  // never in the clear
    // The expected stamp is built from the fixed clock in local time, so the test holds in any
    // time zone. tm_mon counts from 0, hence the added 1.
    std::time_t now = clock.now;
    std::tm local{};
    localtime_r(&now, &local);
    char modified[32];
    std::snprintf(modified, sizeof modified, "%02d/%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    EXPECT_EQ(GetIniValue("Modified", "MyRecording", ini), modified);

    RecordingInfo info;
    // Reads back what was just written. The .ini holds no clear password, so getting hunter2 here
    // shows that it was kept in the secret store and found again.
    ASSERT_EQ(ReadRecordingInfo(output.c_str(), &info), 1);
    EXPECT_EQ(info.id, 77u);
    EXPECT_STREQ(info.password, "hunter2");

    // Without a secret store the password is not kept at all; a missing output writes nothing.
    g_GuiServices.secrets = nullptr;
    node.id = 78;
    // The list may be null: the metadata is rewritten all the same and no row is added.
    AddFinishedRecording(nullptr, &node, kRecordingMp3);
    EXPECT_EQ(GetIniValue("Password", "MyRecording", ini), "");
    // With the output missing, neither an .ini file nor a row may appear. The null unit after it
    // is ignored too, so the count stays at 1.
    node.fileName = root.File("rec/gone.mp3");
    AddFinishedRecording(&list, &node, kRecordingMp3);
    EXPECT_FALSE(std::filesystem::exists(root.File("rec/data/gone.ini")));
    AddFinishedRecording(&list, nullptr, kRecordingMp3);
    EXPECT_EQ(list.GetItemCount(), 1);
}

TEST_F(RecordingsUtilTest, DurationWatchdog) {
    const std::string output = Make("live.mp3");
    RecordingDurationLimits limits;
    // Unit 5 may run for 60 seconds. Unit 6, used below, has no limit.
    limits.Set(5, 60);
    // The limit itself is still allowed: 61 seconds posts a stop and 60 does not. Each later row
    // breaks one other condition with 600 seconds on the counter, so the silence can only come
    // from that condition. The posted message carries the unit id, 5.
    const struct {
        const char* what;
        int kind;
        std::string file;
        std::uint32_t elapsed;
        int state;
        std::int32_t id;
        bool posts;
    } cases[] = {
        {"over the limit", 19, output, 61, 0, 5, true},
        {"at the limit", 19, output, 60, 0, 5, false},
        {"no limit", 19, output, 600, 0, 6, false},
        {"file not there yet", 19, root.File("none.mp3"), 600, 0, 5, false},
        {"canceled", 19, output, 600, 4, 5, false},
        {"stopping", 19, output, 600, 6, 5, false},
        {"another kind", 21, output, 600, 0, 5, false},
    };
    for (const auto& c : cases) {
        ProductNode node;
        node.id = c.id;
        node.kind = c.kind;
        node.fileName = c.file;
        node.duration = c.elapsed;
        node.state = c.state;
        poster.messages.clear();
        CheckRecordingDuration(&node, limits, &poster);
        if (c.posts) {
            EXPECT_EQ(poster.messages, (std::vector<pages_testing::Message>{{false, UM_STOP_RECORDING, 5, 0}}))
                << c.what;
        } else {
            EXPECT_TRUE(poster.messages.empty()) << c.what;
        }
    }
    // The time since the start counts while the unit has no duration.
    ProductNode node;
    node.id = 5;
    node.kind = 19;
    node.fileName = output;
    // The clock minus this start gives 120 seconds, which is past the limit of 60.
    node.startTime = clock.now - 120;
    poster.messages.clear();
    CheckRecordingDuration(&node, limits, &poster);
    EXPECT_EQ(poster.messages.size(), 1u);
}

// ---- actions ----

class RecordingActionsTest : public RecordingsUtilTest {
protected:
    // Three recordings with metadata in the recording folder, listed by a scan.
    void SetUp() override {
        // Has to come first, because it sets the recording folder that the scan below reads.
        RecordingsUtilTest::SetUp();
        for (const char* name : {"a", "b", "c"}) {
            // The letter's code serves as the age, so c is the oldest file and a the newest. The
            // rows therefore come as c, b, a, and the tests below rely on it: row 0 is c.mp3 and
            // row 2 is a.mp3.
            Make(std::string(name) + ".mp3", 10, name[0]);
            Metadata(std::string("data/") + name, {{"Url", std::string("http://h/") + name}});
        }
        ScanRecordings(kRecordingMp3, &list);
        ASSERT_EQ(list.Column(0), (Names{"c.mp3", "b.mp3", "a.mp3"}));
    }
    // Takes the texts only; the number paired with each text is checked separately where it
    // matters.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& box : shown.boxes) texts.push_back(box.second);
        return texts;
    }
    MemoryList list;
};

TEST_F(RecordingActionsTest, WithoutSelectionEveryActionWarnsAndChangesNothing) {
    FakeClipboard clipboard;
    FakeMainWindow window;
    host.window = &window;
    RecordingDurationLimits limits;
    // The lambdas capture locals by reference, which is fine because each one runs inside this
    // test body.
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"play", [&] { PlaySelectedRecording(list); }},
        {"playlist", [&] { ShowPlaylistContents(list); }},
        {"url", [&] { OpenSelectedUrl(list, 6); }},
        {"copy url", [&] { CopySelectedToClipboard(list, 6, false, &clipboard); }},
        {"copy all", [&] { CopySelectedToClipboard(list, 6, true, &clipboard); }},
        {"delete", [&] { DeleteSelectedRecordings(&list, host); }},
        {"rename", [&] { RenameSelectedRecording(&list, host, 1, 0); }},
        {"move", [&] { MoveSelectedRecordings(&list, host); }},
        {"copy", [&] { CopySelectedRecordings(list, host); }},
        {"record", [&] { RecordSelectedUrl(list, host, 6, 0, nullptr); }},
        {"duration", [&] { SetSelectedRecordingDuration(list, host, &limits); }},
    };
    // With these answers set, and yes as the default, no dialog would stop an action. Unchanged
    // files therefore show that the missing selection was what ended it.
    host.newName = "z.mp3";
    host.folder = root.File("elsewhere");
    for (const auto& [what, action] : actions) {
        // Cleared for each action, so each must show exactly one warning of its own.
        shown.boxes.clear();
        action();
        EXPECT_EQ(Boxes(), (Names{kNoItemSelected})) << what;
        EXPECT_EQ(shown.boxes[0].first, 0x30u) << what;
    }
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_TRUE(Exists("a.mp3") && Exists("b.mp3") && Exists("c.mp3"));
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(clipboard.puts, 0);
    EXPECT_TRUE(window.messages.empty());
    // The two that need no selection.
    shown.boxes.clear();
    OpenRecordingFolder();
    // Plays the row it is given, here row 1 with b.mp3, and does not look at the selection.
    PlayClickedRecording(list, 1, 0);
    EXPECT_TRUE(shown.boxes.empty());
    EXPECT_EQ(shell.opened, (Names{root.Path(), root.File("b.mp3")}));
}

TEST_F(RecordingActionsTest, DeleteAsksThenRemovesFilesMetadataAndRows) {
    // With all rows selected, deletion has to cope with the remaining rows moving up each time one
    // is removed.
    list.Select({0, 1, 2});
    // Answering no must leave rows, files and metadata as they were.
    host.yes = false;
    DeleteSelectedRecordings(&list, host);
    EXPECT_EQ(host.questions,
              (Names{"Corvasso Version 3.0.0.9 2008.11.20|Are you sure you want to permanently delete the selected files?"}));
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_TRUE(Exists("a.mp3") && Exists("data/a.ini"));

    host.yes = true;
    std::filesystem::remove(root.File("b.mp3"));  // a row whose file is gone goes too
    DeleteSelectedRecordings(&list, host);
    EXPECT_EQ(list.GetItemCount(), 0);
    for (const char* name : {"a.mp3", "c.mp3", "data/a.ini", "data/c.ini"}) EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(Exists("data/b.ini"));  // only the details of a file that was found go
}

// The cases run in order on one list and one folder, so each starts from what the earlier ones
// left. Mode 1 renames the file and its .ini, while mode 0 changes only the cell. A name that
// leads out of the folder is not carried out on disk, yet the cell takes it. If the file is
// already gone, its .ini keeps the old name.
TEST_F(RecordingActionsTest, RenameMovesFileAndMetadataOrOnlyTheCell) {
    const struct {
        const char* what;
        int row;
        int mode;
        std::optional<std::string> newName;
        bool removeFirst;
        Names expectExisting, expectMissing;
        std::string cell, offered;
    } cases[] = {
        {"renamed", 0, 1, "new.mp3", false, {"new.mp3", "data/new.ini"}, {"c.mp3", "data/c.ini"}, "new.mp3", "c.mp3"},
        {"cancelled", 1, 1, std::nullopt, false, {"b.mp3", "data/b.ini"}, {}, "b.mp3", "b.mp3"},
        {"file moved away", 2, 1, "moved.mp3", true, {"data/a.ini"}, {"moved.mp3"}, "moved.mp3", "a.mp3"},
        {"cell only", 1, 0, "cell.mp3", false, {"b.mp3", "data/b.ini"}, {"cell.mp3"}, "cell.mp3", "b.mp3"},
        {"name leaving its folder", 1, 1, "../up.mp3", false, {"b.mp3"}, {"../up.mp3"}, "../up.mp3", "b.mp3"},
    };
    for (const auto& c : cases) {
        for (auto& row : list.rows) row.selected = false;
        list.Select({c.row});
        // Uses the name in the cell, so it has to run before the rename changes that cell.
        if (c.removeFirst) std::filesystem::remove(root.File(list.GetCellText(c.row, 0)));
        host.newName = c.newName;
        RenameSelectedRecording(&list, host, c.mode, 0);
        for (const auto& name : c.expectExisting) EXPECT_TRUE(Exists(name)) << c.what << ": " << name;
        for (const auto& name : c.expectMissing) EXPECT_FALSE(Exists(name)) << c.what << ": " << name;
        EXPECT_EQ(list.GetCellText(c.row, 0), c.cell) << c.what;
        EXPECT_EQ(host.offeredName, c.offered) << c.what;
        // Three cases use row 1, and two of them leave a name in the cell that no file has.
        // Putting b.mp3 back lets the next case be offered the right name.
        if (c.row == 1) list.SetCellText(c.row, 0, "b.mp3");  // the file kept its name
    }
}

TEST_F(RecordingActionsTest, MoveToAnotherFolderTakesFileAndDetailsAlong) {
    // The first two calls move nothing and leave the selection alone, so the third still acts on
    // these rows.
    list.Select({0, 2});
    host.folder = root.Path();  // the recording folder itself: nothing
    MoveSelectedRecordings(&list, host);
    EXPECT_EQ(host.pickTitle, "Select the Directory you wish to move...");
    EXPECT_EQ(host.pickStart, root.Path());
    EXPECT_EQ(list.GetItemCount(), 3);
    host.folder = std::nullopt;  // cancelled
    MoveSelectedRecordings(&list, host);
    EXPECT_EQ(list.GetItemCount(), 3);

    // Only the target folder itself is made here. Its data folder has to come from the move, which
    // takes the .ini files along.
    std::filesystem::create_directories(root.File("moved"));
    host.folder = root.File("moved");
    MoveSelectedRecordings(&list, host);
    EXPECT_EQ(list.Column(0), (Names{"b.mp3"}));
    for (const char* name : {"moved/c.mp3", "moved/a.mp3", "moved/data/c.ini", "moved/data/a.ini", "b.mp3"})
        EXPECT_TRUE(Exists(name)) << name;
    for (const char* name : {"c.mp3", "a.mp3", "data/c.ini", "data/a.ini"}) EXPECT_FALSE(Exists(name)) << name;
    // The moved recordings are found in their new folder by the next page that lists them.
    EXPECT_TRUE(FindRecordingFile("a.mp3").has_value());
}

TEST_F(RecordingActionsTest, CopyReplacesAFileOfTheSameNameAndKeepsRows) {
    // An older file with the same name. The copy must replace its content with the ten x
    // characters of the recording.
    root.Write("copies/b.mp3", "old");
    list.Select({1});
    host.folder = root.File("copies");
    CopySelectedRecordings(list, host);
    EXPECT_EQ(host.pickTitle, "Select the Directory you wish to copy...");
    EXPECT_EQ(TempFolder::Read(root.File("copies/b.mp3")), std::string(10, 'x'));
    // Unlike a move, a copy leaves the details behind, and no .part file may stay beside the
    // finished copy.
    EXPECT_FALSE(Exists("copies/data/b.ini"));
    EXPECT_FALSE(Exists("copies/b.mp3.part"));
    EXPECT_TRUE(Exists("b.mp3"));
    EXPECT_EQ(list.GetItemCount(), 3);
}

TEST_F(RecordingActionsTest, RecordAgainStartsTheDownloadAndShowsTheRecordingWindow) {
    FakeMainWindow window;
    host.window = &window;
    list.Select({1});
    RecordSelectedUrl(list, host, 6, 0, nullptr);
    // The order matters: the input is handed over first, then the recording window is shown, and
    // only then does the download start.
    EXPECT_EQ(window.messages, (std::vector<unsigned>{UM_ADD_INPUT_FILES, UM_SHOW_RIPPING, UM_START_TRANS_DOWNLOADING}));
    EXPECT_EQ(g_InputFiles, (Names{"http://h/b"}));
    // The output name comes from the file name cell of the row and the input from column 6, the
    // URL.
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "b.mp3");
    EXPECT_EQ(host.pagesShown, (std::vector<int>{0}));

    // An empty URL: the trace only, no page.
    window.messages.clear();
    host.pagesShown.clear();
    list.SetCellText(1, 6, "");
    RecordSelectedUrl(list, host, 6, 0, nullptr);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(host.pagesShown.empty());

    // A name the download refuses: the failure is traced and the page still shown.
    list.SetCellText(1, 6, "http://h/b");
    // The slash makes the download refuse this name, although the URL is valid again.
    list.SetCellText(1, 0, "bad/name");
    RecordSelectedUrl(list, host, 6, 0, nullptr);
    EXPECT_EQ(host.pagesShown, (std::vector<int>{0}));
    // Searches every trace line, since the failure need not be the last one written.
    bool traced = false;
    for (const auto& [level, text] : TraceLines())
        traced |= text.find("Recordings: failed to start downloading http://h/b") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(RecordingActionsTest, ClipboardTakesFirstRowOrEverySelectedRowJoined) {
    FakeClipboard clipboard;
    list.Select({0, 2});
    list.SetCellText(1, 6, "");
    // With false only the first selected row is copied, so row 2 is ignored. With true the
    // selected rows are joined by a carriage return and line feed.
    CopySelectedToClipboard(list, 6, false, &clipboard);
    EXPECT_EQ(clipboard.text, "http://h/c");
    // Select only adds, so all three rows are selected from here on.
    list.Select({1});  // an empty cell is left out
    CopySelectedToClipboard(list, 6, true, &clipboard);
    EXPECT_EQ(clipboard.text, "http://h/c\r\nhttp://h/a");
    // The joined text keeps within its bound: a row that would pass it is left out.
    list.SetCellText(2, 6, "http://h/a");
    // Too long to fit in the joined text. Only this row is skipped: the shorter one after it is
    // still added, so the result equals the one before.
    list.SetCellText(1, 6, std::string(17400, 'u'));
    CopySelectedToClipboard(list, 6, true, &clipboard);
    EXPECT_EQ(clipboard.text, "http://h/c\r\nhttp://h/a");
}

TEST_F(RecordingActionsTest, PlaylistContentsOnlyForPlaylists) {
    Make("list.asx");
    Make("song.wma");
    MemoryList wm;
    ScanRecordings(kRecordingWindowsMedia, &wm);
    // Both files have the same write time, so their order is open, and the loop decides by name
    // what to expect from each row.
    for (int row = 0; row < wm.GetItemCount(); ++row) {
        wm.rows[row].selected = true;
        shell.opened.clear();
        ShowPlaylistContents(wm);
        const bool playlist = wm.GetCellText(row, 0) == "list.asx";
        EXPECT_EQ(shell.opened.size(), playlist ? 1u : 0u) << wm.GetCellText(row, 0);
        // Leaves exactly one row selected in each pass; otherwise the action could pick an earlier
        // row again.
        wm.rows[row].selected = false;
    }
}

TEST_F(RecordingActionsTest, SetDurationOfARunningUnit) {
    const std::string output = Make("live.mp3");
    auto node = std::make_unique<ProductNode>();
    node->id = 9;
    node->kind = 19;
    node->fileName = output;
    // Hands the unit over to the global list, and node is empty afterwards. The action finds the
    // unit there through the id in the row data, 9.
    g_ProductList = std::move(node);
    MemoryList rows;
    rows.AddRow({"live.mp3", "", "", "", "", "", "http://h/live", ""}, 9);
    // Id 10 matches no unit in the global list, which the last part of the test needs.
    rows.AddRow({"other", "", "", "", "", "", "", ""}, 10);
    RecordingDurationLimits limits;

    rows.Select({0});
    // Three hours and 25 minutes are 12300 seconds, the value the limit for unit 9 must hold.
    host.duration = 3 * 3600 + 25 * 60;
    EXPECT_EQ(SetSelectedRecordingDuration(rows, host, &limits), 1);
    EXPECT_EQ(host.offeredFile, "live.mp3");
    EXPECT_EQ(limits.Get(9), 3u * 3600 + 25 * 60);
    host.duration = std::nullopt;  // cancelled: the limit stays
    SetSelectedRecordingDuration(rows, host, &limits);
    // The second dialog is offered the limit set before, and cancelling it must not clear that
    // limit.
    EXPECT_EQ(host.offeredSeconds, 3u * 3600 + 25 * 60);
    EXPECT_EQ(limits.Get(9), 3u * 3600 + 25 * 60);

    // Segment downloads have no output file yet.
    std::filesystem::remove(output);
    shown.boxes.clear();
    // Without an output file the call returns 0 and shows one message, before any new limit is
    // stored.
    EXPECT_EQ(SetSelectedRecordingDuration(rows, host, &limits), 0);
    ASSERT_EQ(shown.boxes.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the beginning of the message
    // and leaves the rest open.
    EXPECT_EQ(shown.boxes[0].second.rfind("Set recording duration is only available for one subtask", 0), 0u);

    // An unknown unit.
    rows.rows[0].selected = false;
    rows.Select({1});
    // Emptied so that a dialog would leave a trace. An unknown unit returns 1 without asking for a
    // duration.
    host.offeredFile.clear();
    EXPECT_EQ(SetSelectedRecordingDuration(rows, host, &limits), 1);
    EXPECT_TRUE(host.offeredFile.empty());
}

}  // namespace
