// Fakes of the GUI's outside services, and a fixture that installs them with a private
// settings home.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GlobalLists.h"
#include "GuiServices.h"
#include "GuiSettings.h"
#include "fake_secret_store.h"
#include "temp_folder.h"

namespace gui_testing {

// Swaps the GUI's message, clock, shell and secret services for fakes a test can set and inspect.
// GuiTest owns them: SetUp clears the globals and points g_GuiServices at its members, and
// TearDown removes those pointers before the members are destroyed. A test sets inputs such as the
// time, runs GUI code, then reads what the fakes recorded.
struct FakeMessages final : MessageSink {
    void ShowAppMessage(const std::string& caption, const std::string& text) override {
        shown.emplace_back(caption, text);
    }
    void ShowMessageBox(unsigned type, const std::string& caption, const std::string& text) override {
        boxes.push_back({type, caption, text});
    }
    struct Box {
        unsigned type;
        std::string caption, text;
    };
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<Box> boxes;
};

struct FakeClock final : Clock {
    std::int64_t Now() override { return now; }
    std::int64_t now = 1000000;
};

struct FakeShell final : ShellOpener {
    bool Open(const std::string& target) override {
        // Recorded even when succeed is false, so failed attempts can be checked too.
        opened.push_back(target);
        return succeed;
    }
    std::vector<std::string> opened;
    bool succeed = true;
};

// Trace lines given to the log sink.
struct TraceLine {
    int level;
    std::string text;
};
// The static of an inline function is one list for all source files of the test program; SetUp
// empties it.
inline std::vector<TraceLine>& Traces() {
    static std::vector<TraceLine> lines;
    return lines;
}
// The fixture leaves g_LogSink null, so a test that wants traces must install this itself.
inline void RecordTrace(int level, const char* text) { Traces().push_back({level, text}); }

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettingsStore();
        ResetGlobalLists();
        std::memset(&g_GuiSettings, 0, sizeof g_GuiSettings);
        g_GuiServices = GuiServices{&clock, &shell, &secrets, &messages};
        g_LogSink = nullptr;
        Traces().clear();
    }
    void TearDown() override {
        g_GuiServices = GuiServices{};
        g_LogSink = nullptr;
        ResetGlobalLists();
    }

    corvasso::testing::PrivateSettingsHome home;
    corvasso::secret::FakeSecretStore secrets;
    FakeMessages messages;
    FakeClock clock;
    FakeShell shell;
};

}  // namespace gui_testing
