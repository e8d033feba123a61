// Fakes shared by the tests of the dialogs: the message boxes, the parent window's messages, the
// trace sink, and a fixture that starts each test with empty lists and zeroed settings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "GlobalLists.h"
#include "GuiServices.h"
#include "GuiSettings.h"
#include "MessagePoster.h"

namespace pages_testing {

struct ShownMessages final : MessageSink {
    void ShowAppMessage(const std::string&, const std::string& text) override { texts.push_back(text); }
    void ShowMessageBox(unsigned type, const std::string&, const std::string& text) override {
        boxes.emplace_back(type, text);
    }
    std::vector<std::string> texts;
    std::vector<std::pair<unsigned, std::string>> boxes;
};

// A source as the engine's probe hands it: its text and stream type, the rest zero.
inline SourceRecord Source(const std::string& text, int streamType = 1) {
    SourceRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.Text, text.c_str());
    record.TextLength = static_cast<std::int32_t>(text.size());
    record.StreamType = streamType;
    return record;
}

struct Message {
    bool sent;  // false: posted
    unsigned number;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    friend bool operator==(const Message&, const Message&) = default;
};

struct RecordingPoster final : MessagePoster {
    void Post(unsigned number, std::uintptr_t wParam, std::intptr_t lParam) override {
        messages.push_back({false, number, wParam, lParam});
    }
    long Send(unsigned number, std::uintptr_t wParam, std::intptr_t lParam) override {
        messages.push_back({true, number, wParam, lParam});
        return 0;
    }
    std::vector<Message> messages;
};

inline std::vector<std::pair<int, std::string>>& TraceLines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}
inline void RecordTrace(int level, const char* text) { TraceLines().emplace_back(level, text); }

// Zeroed settings, empty lists, the fake boxes installed and traces recorded.
class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGlobalLists();
        std::memset(&g_GuiSettings, 0, sizeof g_GuiSettings);
        g_BatchMode = 1;
        g_GuiServices = GuiServices{};
        g_GuiServices.messages = &shown;
        TraceLines().clear();
        g_LogSink = &RecordTrace;
    }
    void TearDown() override {
        g_LogSink = nullptr;
        g_GuiServices = GuiServices{};
        ResetGlobalLists();
    }
    static void SetRecentUrls(const std::vector<std::string>& urls) {
        for (std::size_t i = 0; i < urls.size() && i < 5; ++i) std::strcpy(g_GuiSettings.RecentURL[i], urls[i].c_str());
    }
    static std::vector<std::string> RecentUrls() {
        std::vector<std::string> urls;
        for (const auto& field : g_GuiSettings.RecentURL) urls.emplace_back(field);
        return urls;
    }

    ShownMessages shown;
    RecordingPoster poster;
};

}  // namespace pages_testing
