// Logins inside URLs ("http://user:pass@host/...") never rest on the disk: every file the program
// writes with a URL keeps it without the login, the secret store has it, and reading the file
// back puts it in again. The writers are those of the settings, the saved links, the schedule
// list and the recording details.
#include "UrlCredentials.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GuiSettings.h"
#include "LinkListActions.h"
#include "PagesTestSupport.h"
#include "RecordingsUtil.h"
#include "SavedLinks.h"
#include "ScheduleRows.h"
#include "fake_secret_store.h"
#include "temp_folder.h"

namespace {

using corvasso::testing::PrivateSettingsHome;
using corvasso::testing::ScopedEnv;
using corvasso::testing::TempFolder;
using pages_testing::PagesTest;

constexpr const char kPassword[] = "s3cr3t-Pa55";
const std::string kRadio = std::string("http://alice:") + kPassword + "@radio.example:8000/live.mp3";
const std::string kRadioBare = "http://radio.example:8000/live.mp3";
const std::string kMms = std::string("mms://bob:") + kPassword + "@media.example/show";

struct SplitCase {
    const char* url;
    const char* bare;
    const char* userInfo;
};

const SplitCase kSplitCases[] = {
    {"http://alice:pw@h:8000/a?b=c", "http://h:8000/a?b=c", "alice:pw"},
    {"mms://bob@h/x", "mms://h/x", "bob"},
    {"http://a:b@c@h/x", "http://h/x", "a:b@c"},             // the last '@' of the server part
    {"http://h/path@not-a-login", "http://h/path@not-a-login", ""},
    {"http://h?q=a@b", "http://h?q=a@b", ""},
    {"http://u:p@h", "http://h", "u:p"},
    {"user@example.com", "user@example.com", ""},            // no scheme: no URL
    {"/home/me/a@b.mp3", "/home/me/a@b.mp3", ""},
    {"", "", ""},
};

TEST(UrlUserInfo, SplitAndJoinAreInverse) {
    for (const SplitCase& c : kSplitCases) {
        const UrlUserInfo parts = SplitUrlUserInfo(c.url);
        EXPECT_EQ(parts.url, c.bare) << c.url;
        EXPECT_EQ(parts.userInfo, c.userInfo) << c.url;
        EXPECT_EQ(JoinUrlUserInfo(parts.url, parts.userInfo), c.url);
    }
}

class CredentialsAtRest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        g_GuiServices.secrets = &secrets;
        // A run starts by loading the settings, which chooses where they are saved at its end.
        ResetSettingsStore();
        LoadGuiSettings(&g_GuiSettings);
        std::filesystem::create_directories(Root() + "/rec");
        std::strcpy(g_GuiSettings.OutputDirectry[0], (Root() + "/rec").c_str());
    }

    std::string Root() const { return home.Folder().Path(); }

    // Writes everything that carries a URL.
    void SaveAll() {
        std::strcpy(g_GuiSettings.RecentURL[0], kRadio.c_str());
        std::strcpy(g_GuiSettings.RecentURL[1], kMms.c_str());
        std::strcpy(g_GuiSettings.RecentURL[2], "http://plain.example/a.mp3");
        std::strcpy(g_GuiSettings.ScheduleURL[0], kRadio.c_str());
        SaveGuiSettings(&g_GuiSettings);

        MemoryRows links;
        links.InsertRow(0, {kMms, "show.wma", "wma", "12/01 10:00"});
        links.InsertRow(0, {"http://plain.example/b.mp3", "b.mp3", "mp3", "12/01 10:01"});
        links.InsertRow(0, {kRadio, "live.mp3", "mp3", "12/01 10:02"});
        ASSERT_TRUE(SaveSavedLinks(links));

        ScheduleEntry entry{};
        entry.id = 5;
        std::strcpy(entry.url, kRadio.c_str());
        std::strcpy(entry.fileName, "live");
        g_Schedulers.push_back(entry);
        ASSERT_TRUE(SaveSchedulers());

        recording = home.Folder().Write("rec/show.mp3", std::string(2048, 'x'));
        ProductNode node;
        node.id = 77;
        node.kind = 19;
        node.fileName = recording;
        node.sourceText = kRadio;
        node.streamType = 3;
        AddFinishedRecording(nullptr, &node, kRecordingMp3);
        ASSERT_TRUE(std::filesystem::exists(Root() + "/rec/data/show.ini"));
    }

    // Every file under the temporary root that holds `text`.
    std::vector<std::string> FilesHolding(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
            if (entry.is_regular_file() && TempFolder::Read(entry.path()).find(text) != std::string::npos)
                found.push_back(entry.path());
        }
        return found;
    }

    PrivateSettingsHome home;
    ScopedEnv state_{"XDG_STATE_HOME", home.Folder().File("home/.local/state")};
    ScopedEnv data_{"XDG_DATA_HOME", home.Folder().File("home/.local/share")};
    ScopedEnv machine_{"CORVASSO_MACHINE_SETTINGS", home.MachineFile()};
    corvasso::secret::FakeSecretStore secrets;
    std::string recording;
};

TEST_F(CredentialsAtRest, NoFileHoldsThePasswordAndReadingBackRestoresTheLogins) {
    SaveAll();
    EXPECT_EQ(FilesHolding(kPassword), std::vector<std::string>{});
    EXPECT_FALSE(FilesHolding(kRadioBare).empty()) << "the URLs themselves are kept";

    // The user's files are the user's alone.
    for (const std::string file : {home.UserFile(), Root() + "/rec/data/savedlinks.txt",
                                   Root() + "/rec/data/savedSchedulers.txt", Root() + "/rec/data/show.ini"}) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) continue;  // settings may have gone to the machine root
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    struct stat dataFolder {};
    ASSERT_EQ(::stat((Root() + "/rec/data").c_str(), &dataFolder), 0);
    EXPECT_EQ(dataFolder.st_mode & 0777, 0700u);

    // Read back as the next start does.
    ResetSettingsStore();
    std::memset(&g_GuiSettings, 0, sizeof g_GuiSettings);
    LoadGuiSettings(&g_GuiSettings);
    EXPECT_EQ(std::string(g_GuiSettings.RecentURL[0]), kRadio);
    EXPECT_EQ(std::string(g_GuiSettings.RecentURL[1]), kMms);
    EXPECT_EQ(std::string(g_GuiSettings.RecentURL[2]), "http://plain.example/a.mp3");
    EXPECT_EQ(std::string(g_GuiSettings.ScheduleURL[0]), kRadio);

    std::strcpy(g_GuiSettings.OutputDirectry[0], (Root() + "/rec").c_str());
    MemoryRows links;
    LoadSavedLinks(links, SavedLinksPath());
    ASSERT_EQ(links.RowCount(), 3);
    std::vector<std::string> urls;
    for (int row = 0; row < links.RowCount(); ++row) urls.push_back(links.Cell(row, 0));
    EXPECT_EQ(urls, (std::vector<std::string>{kMms, "http://plain.example/b.mp3", kRadio}));

    RecordingInfo info;
    ASSERT_EQ(ReadRecordingInfo(recording.c_str(), &info), 1);
    EXPECT_EQ(std::string(info.url), kRadio);

    // The schedule list is never read back: its URL is simply kept without the login.
    EXPECT_NE(TempFolder::Read(Root() + "/rec/data/savedSchedulers.txt").find("5$" + kRadioBare + "$live"),
              std::string::npos);
}

TEST_F(CredentialsAtRest, WithoutASecretStoreTheLoginIsDroppedAndTheUserToldOnce) {
    secrets.available = false;
    SaveAll();
    EXPECT_EQ(FilesHolding(kPassword), std::vector<std::string>{});
    int told = 0;
    for (const std::string& text : shown.texts) told += text.find("no Secret Service") != std::string::npos;
    EXPECT_EQ(told, 1);

    ResetSettingsStore();
    std::memset(&g_GuiSettings, 0, sizeof g_GuiSettings);
    LoadGuiSettings(&g_GuiSettings);
    EXPECT_EQ(std::string(g_GuiSettings.RecentURL[0]), kRadioBare);
}

// A login whose secret cannot be read in this run (the store is locked) is not lost by saving
// the settings again: the reference stays beside the unchanged URL.
TEST_F(CredentialsAtRest, AnUnresolvedLoginSurvivesARunWithoutTheStore) {
    SaveAll();
    secrets.available = false;
    ResetSettingsStore();
    std::memset(&g_GuiSettings, 0, sizeof g_GuiSettings);
    LoadGuiSettings(&g_GuiSettings);
    EXPECT_EQ(std::string(g_GuiSettings.RecentURL[0]), kRadioBare);
    SaveGuiSettings(&g_GuiSettings);

    secrets.available = true;
    ResetSettingsStore();
    std::memset(&g_GuiSettings, 0, sizeof g_GuiSettings);
    LoadGuiSettings(&g_GuiSettings);
    EXPECT_EQ(std::string(g_GuiSettings.RecentURL[0]), kRadio);
}

}  // namespace
