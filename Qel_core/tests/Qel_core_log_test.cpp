// The log module on a running engine without VtLog: filters, the trace callback, the cut, format
// safety and the credentials taken out of lines.
#include "Qel_core_log.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using enginetest::SetLog;
using enginetest::Settle;
using enginetest::TraceLog;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::StartEngineOnce();
        SetLog(1, 5, 0);
        TraceLog::Get().Clear();
    }
    // The lines of this test that start with `tag`.
    static std::vector<std::string> Tagged(const std::string& tag) {
        std::vector<std::string> out;
        for (const std::string& line : TraceLog::Get().Lines()) {
            if (line.rfind(tag, 0) == 0) out.push_back(line);
        }
        return out;
    }
};

TEST_F(LogTest, RunsWithoutVtLog) {
    // The test program's folder holds no VtLog: the log module runs without a file.
    EXPECT_EQ(QelLogFileReady(), 0);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "plain line %d", 7);
    Settle();
    EXPECT_EQ(Tagged("plain line"), std::vector<std::string>{"plain line 7"});
}

struct FilterCase {
    int32_t active;
    uint8_t level;
    int32_t selector;
    const char* admitted;  // the lines (module/level) that reach the trace, as "m8l-1 m9l2 ..."
};

// Every line below is sent for each case; modules 12 and 13 never reach the log.
constexpr int kModules[] = {8, 9, 10, 11, 12, 13};
constexpr int kLevels[] = {-1, 1, 2, 4, 5};

const FilterCase kFilterCases[] = {
    // The default level 255 is -1: only lines of level -1.
    {1, 255, 0, "m8l-1 m9l-1 m10l-1 m11l-1"},
    {1, 2, 0, "m8l-1 m8l1 m8l2 m9l-1 m9l1 m9l2 m10l-1 m10l1 m10l2 m11l-1 m11l1 m11l2"},
    {1, 5, 1, "m8l-1 m8l1 m8l2 m8l4 m8l5"},
    {1, 1, 2, "m9l-1 m9l1"},
    {1, 4, 3, "m10l-1 m10l1 m10l2 m10l4"},
    // Audio capture and playback lines are never sent, so these selectors admit nothing.
    {1, 5, 4, ""},
    {1, 5, 5, ""},
    // An unknown selector means all modules.
    {1, 0, 9, "m8l-1 m9l-1 m10l-1 m11l-1"},
    // Active must be exactly 1.
    {2, 5, 0, ""},
    {0, 5, 0, ""},
    // Level 128 is -128: nothing passes, not even level -1.
    {1, 128, 0, ""},
};

TEST_F(LogTest, FilterMatrix) {
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " level " << int(c.level) << " selector " << c.selector);
        SetLog(c.active, c.level, c.selector);
        TraceLog::Get().Clear();
        for (int module : kModules) {
            for (int level : kLevels) QelLogPrint(module, level, "flt m%dl%d", module, level);
        }
        Settle();
        std::string got;
        for (const std::string& line : Tagged("flt ")) got += (got.empty() ? "" : " ") + line.substr(4);
        EXPECT_EQ(got, c.admitted);
    }
}

TEST_F(LogTest, LongLinesAreCutTo512Characters) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "cut:%s", std::string(700, 'x').c_str());
    // A cut never splits a UTF-8 sequence: "é" at bytes 511..512 goes as a whole.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "utf:%s\xc3\xa9tail", std::string(507, 'y').c_str());
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "fit:%s", std::string(508, 'z').c_str());
    // Longer than the formatting buffer itself.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "huge:%s", std::string(100000, 'h').c_str());
    Settle();
    const auto huge = Tagged("huge:");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0], "huge:" + std::string(507, 'h'));
    const auto cut = Tagged("cut:");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], "cut:" + std::string(508, 'x'));
    const auto utf = Tagged("utf:");
    ASSERT_EQ(utf.size(), 1u);
    EXPECT_EQ(utf[0], "utf:" + std::string(507, 'y'));
    const auto fit = Tagged("fit:");
    ASSERT_EQ(fit.size(), 1u);
    EXPECT_EQ(fit[0].size(), 512u);
}

TEST_F(LogTest, DataIsNeverReadAsAFormat) {
    // Plug-ins, the stream reader and the GUI hand texts through the relay.
    QelPluginTrace(QEL_LOG_ALWAYS, "relay: http://host/a%20b%s%n%d.mp3");
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Load file failed(%s)! Error code:%d; ", "http://h/%n%s%x", 255);
    const QelLogFunction logFunction = enginetest::Report().record.LogFunction;
    ASSERT_NE(logFunction, nullptr);
    logFunction(QEL_LOG_ALWAYS, "gui: 100% done %s");
    QelPluginTrace(QEL_LOG_ALWAYS, nullptr);
    Settle();
    EXPECT_EQ(Tagged("relay:"), std::vector<std::string>{"relay: http://host/a%20b%s%n%d.mp3"});
    EXPECT_EQ(Tagged("Load file failed"), std::vector<std::string>{"Load file failed(http://h/%n%s%x)! Error code:255; "});
    EXPECT_EQ(Tagged("gui:"), std::vector<std::string>{"gui: 100% done %s"});
}

TEST_F(LogTest, TheEnginesLogFunctionEntersRoutineLines) {
    const QelLogFunction logFunction = enginetest::Report().record.LogFunction;
    SetLog(1, 2, 2);  // decoder lines only: a routine line is filtered out
    logFunction(QEL_LOG_ALWAYS, "fn: as decoder filter");
    SetLog(1, 2, 1);
    logFunction(QEL_LOG_ALWAYS, "fn: as routine filter");
    logFunction(QEL_LOG_KEY, "fn: above the level");
    Settle();
    EXPECT_EQ(Tagged("fn:"), std::vector<std::string>{"fn: as routine filter"});
}

struct ScrubCase {
    const char* in;
    const char* out;
};

const ScrubCase kScrubCases[] = {
    {"http://user:secret@radio.example:8000/live?x=1", "http://radio.example:8000/live?x=1"},
    {"mms://bob@media.example/stream", "mms://media.example/stream"},
    {"rtsp://a:b@c@host/x", "rtsp://host/x"},
    {"Load file(http://u:p@h1/a) and (https://v:q@h2/b)", "Load file(http://h1/a) and (https://h2/b)"},
    {"http://host/path@notcredential", "http://host/path@notcredential"},
    {"http://host/get?password=abc&track=2&token=xyz", "http://host/get?password=***&track=2&token=***"},
    {"http://host/get?Pwd=1;key=2 next", "http://host/get?Pwd=***;key=*** next"},
    {"user@example.com wrote", "user@example.com wrote"},
};

TEST_F(LogTest, CredentialsInUrlsNeverReachTheLog) {
    for (const ScrubCase& c : kScrubCases) QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "scrub:%s", c.in);
    QelPluginTrace(QEL_LOG_ALWAYS, "scrub:relay http://me:pw@h/x");
    Settle();
    const auto lines = Tagged("scrub:");
    ASSERT_EQ(lines.size(), std::size(kScrubCases) + 1);
    for (size_t i = 0; i < std::size(kScrubCases); ++i) EXPECT_EQ(lines[i], std::string("scrub:") + kScrubCases[i].out);
    EXPECT_EQ(lines.back(), "scrub:relay http://h/x");
}

TEST_F(LogTest, LinesWithTheBlockedAddressAreDropped) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "addr: http://192.168.0.253:5000/x");
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "addr: http://192.168.0.253:5001/x");
    // The whole formatted line is looked at, not only what is kept of it.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "addr: %s http://192.168.0.253:5000/", std::string(3000, 'a').c_str());
    Settle();
    EXPECT_EQ(Tagged("addr:"), std::vector<std::string>{"addr: http://192.168.0.253:5001/x"});
}

TEST_F(LogTest, TraceCallbackIsReplacedAndCleared) {
    static TraceLog second;
    second.Clear();
    ASSERT_EQ(Qel_RegLogTraceCallBack([](const char* line) { second.Put(line); }), 0);
    Settle();
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "trace: to the second");
    ASSERT_EQ(Qel_RegLogTraceCallBack(nullptr), 0);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "trace: to nobody");
    Settle();
    ASSERT_EQ(Qel_RegLogTraceCallBack(TraceLog::Callback), 0);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "trace: back");
    Settle();
    EXPECT_EQ(second.Lines(), std::vector<std::string>{"trace: to the second"});
    EXPECT_EQ(Tagged("trace:"), std::vector<std::string>{"trace: back"});
}

TEST_F(LogTest, SetLogParamsWritesItsKeyLine) {
    CoreLogParams params{};
    params.Active = 1;
    params.Level = 4;
    params.Module = 1;
    ASSERT_EQ(Qel_SetLogParams(&params), 0);
    Settle();
    EXPECT_TRUE(TraceLog::Get().Has("Set log setting. Active:1; Module: 1; Level: 4; ."));
    EXPECT_EQ(Qel_SetLogParams(nullptr), -3);
}

struct EscapeCase {
    const char* in;
    const char* out;
};

// Titles and server texts as hostile stations send them.
const EscapeCase kEscapeCases[] = {
    {"esc:Stream title: \x1b[2J\x1b]0;owned\x07:", "esc:Stream title: \\x1B[2J\\x1B]0;owned\\x07:"},
    {"esc:a\x01" "b\x7f" "c", "esc:a\\x01b\\x7Fc"},
    {"esc:two\r\nlines", "esc:two\\x0D\\x0Alines"},
    {"esc:a line end stays\r\n", "esc:a line end stays\r\n"},
    {"esc:\x1b[1m\r\n", "esc:\\x1B[1m\r\n"},
    {"esc:c1 \xc2\x9b" "31m and \xc2\x85", "esc:c1 \\u009B31m and \\u0085"},
    {"esc:tab\tstays, caf\xc3\xa9 and \xc2\xa0 stay", "esc:tab\tstays, caf\xc3\xa9 and \xc2\xa0 stay"},
};

TEST_F(LogTest, ControlCharactersFromRemoteTextAreEscaped) {
    for (const EscapeCase& c : kEscapeCases) QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "%s", c.in);
    QelPluginTrace(QEL_LOG_ALWAYS, "esc:relay \x1b[31mred");
    Settle();
    const auto lines = Tagged("esc:");
    ASSERT_EQ(lines.size(), std::size(kEscapeCases) + 1);
    for (size_t i = 0; i < std::size(kEscapeCases); ++i) EXPECT_EQ(lines[i], kEscapeCases[i].out);
    EXPECT_EQ(lines.back(), "esc:relay \\x1B[31mred");
}

TEST_F(LogTest, ALongUrlIsShortenedInsideTheLineAndTheCodeStays) {
    const std::string path(900, 'p');
    const std::string url = "http://radio.example:8000/" + path + "/end.mp3";
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "url:Load file failed(%s)! Error code:%d; ", url.c_str(), 250);
    // Two long URLs: both give way before the code is lost.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "two:from %s to %s, error code: %d", url.c_str(),
                ("mms://other.example/" + std::string(600, 'q')).c_str(), 165);
    // UTF-8 in the path is never split.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "utf8:(http://h/%s)! Error code:%d; ", wide.c_str(), 248);
    Settle();

    const auto one = Tagged("url:");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_LE(one[0].size(), 512u);
    EXPECT_EQ(one[0].rfind("url:Load file failed(http://radio.example:8000/ppp", 0), 0u) << one[0];
    const std::string tail = "ppppp/end.mp3)! Error code:250; ";
    EXPECT_EQ(one[0].compare(one[0].size() - tail.size(), tail.size(), tail), 0) << one[0];
    EXPECT_NE(one[0].find("ppp...ppp"), std::string::npos) << one[0];

    const auto two = Tagged("two:");
    ASSERT_EQ(two.size(), 1u);
    EXPECT_LE(two[0].size(), 512u);
    EXPECT_NE(two[0].find(", error code: 165"), std::string::npos) << two[0];
    EXPECT_NE(two[0].find(" to mms://other.example/qq"), std::string::npos) << two[0];

    const auto utf8 = Tagged("utf8:");
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_LE(utf8[0].size(), 512u);
    EXPECT_NE(utf8[0].find(")! Error code:248; "), std::string::npos);
    const std::string& line = utf8[0];
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == 0xC3) {
            EXPECT_EQ(static_cast<unsigned char>(line[i + 1]), 0xA9u) << "split at " << i;
        }
    }
    EXPECT_EQ(line.find("\xa9\xa9"), std::string::npos);
    EXPECT_NE(static_cast<unsigned char>(line[line.find("...") - 1]), 0xC3u);
}

}  // namespace
