/*
 * Checks the recording-modes logic: which adapter is highlighted by its traffic, when the list
 * rows still match the adapters, what choosing a row records, and how edited filters turn into
 * settings, keyword lists and URL-catcher options. The tests build small records by hand, call one
 * function, then look at its result, at globals such as g_ChosenAdapter, and at what the fixture's
 * poster and shown objects collected. Those globals outlive a single test, so the setup resets the
 * URL catcher and the API table before each body runs.
 */
#include "RecordingModesLogic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiMessages.h"
#include "QelCoreApi.h"

#include "PagesTestSupport.h"

namespace {

using pages_testing::Message;

AdapterRecord Adapter(const char* name, std::uint64_t traffic) {
    AdapterRecord record{};
    std::strcpy(record.name, name);
    record.traffic = traffic;
    return record;
}

class RecordingModesLogicTest : public pages_testing::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        ResetUrlCatcher();
        // Clears the API entries, so the filter test gets its message that
        // fpPacketCatcherSetOption is null.
        g_QelApi = QelCoreApi{};
    }
};

TEST_F(RecordingModesLogicTest, TheAdapterWithTheMostTrafficIsHighlighted) {
    struct Case {
        std::vector<std::uint64_t> traffic;
        int highlighted;
    };
    // A tie goes to the lower index, so {0, 7, 7} gives 1. All-zero traffic or an empty list gives
    // -1. The low 32 bits of 1ull << 40 are zero, so narrowing the totals would let 7 win.
    const Case cases[] = {{{0, 7, 7}, 1}, {{0, 0, 0}, -1}, {{}, -1}, {{3, 9, 1}, 1}, {{5}, 0}, {{1ull << 40, 7}, 0}};
    for (const Case& c : cases) {
        std::vector<AdapterRecord> adapters;
        for (std::uint64_t t : c.traffic) adapters.push_back(Adapter("a", t));
        EXPECT_EQ(HighlightedAdapter(adapters), c.highlighted) << c.traffic.size();
    }
}

TEST_F(RecordingModesLogicTest, RowsMatchOnlyNameForName) {
    const std::vector<AdapterRecord> adapters = {Adapter("eth0", 0), Adapter("wlan0", 0)};
    EXPECT_TRUE(RowsMatchAdapters({"eth0", "wlan0"}, adapters));
    EXPECT_FALSE(RowsMatchAdapters({"eth0", "WLAN0"}, adapters));
    EXPECT_FALSE(RowsMatchAdapters({"eth0"}, adapters));
    EXPECT_FALSE(RowsMatchAdapters({"wlan0", "eth0"}, adapters));
}

TEST_F(RecordingModesLogicTest, ChoosingARowRecordsTheAdapter) {
    ChooseAdapterRow(2, "Intel card", "10.0.0.2", "eth1", &poster);
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_STOP_DETECT_ADAPTERS, 1, 0}}));
    EXPECT_EQ(AdapterState(), kAdapterSelected);
    EXPECT_EQ(g_SelectedAdapterIndex, 2);
    EXPECT_EQ(g_ChosenAdapter.name, "eth1");
    EXPECT_EQ(g_ChosenAdapter.ip, "10.0.0.2");
    ASSERT_FALSE(pages_testing::TraceLines().empty());
    // The trace counts rows from one, so index 2 reads as adapter 3.
    EXPECT_NE(pages_testing::TraceLines().back().second.find("Recording Modes: select adapter 3, : Intel card. Ip:10.0.0.2"),
              std::string::npos);
}

TEST_F(RecordingModesLogicTest, StoringFiltersRebuildsTheListsAndNamesTheUnboundEntry) {
    // The old entry must vanish, because storing replaces the list and does not append.
    g_KeywordFilters = {"stale"};
    FilterFields fields = OpenFilters(g_GuiSettings);
    fields.flags[0] = true;   // MP3
    fields.flags[10] = true;  // Windows Media
    // The empty piece between the semicolons is dropped from g_KeywordFilters, while reopening
    // returns the text as typed.
    fields.keywords = "live;;news";
    fields.alsoSearch = "radio";
    StoreFilters(fields, &g_GuiSettings);
    EXPECT_EQ(+g_GuiSettings.MP3Filter, 1);
    EXPECT_EQ(+g_GuiSettings.WMFilter, 1);
    EXPECT_EQ(+g_GuiSettings.MOVFilter, 0);
    EXPECT_EQ(g_KeywordFilters, (std::vector<std::string>{"live", "news"}));
    EXPECT_EQ(g_AlsoSearchKeywords, (std::vector<std::string>{"radio"}));
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[0], 1);
    EXPECT_EQ(+g_UrlCatcherOptions.urlTypeFlags[3], 1);
    ASSERT_EQ(shown.texts.size(), 1u);
    EXPECT_NE(shown.texts[0].find("function(fpPacketCatcherSetOption) is null"), std::string::npos);
    const FilterFields reopened = OpenFilters(g_GuiSettings);
    EXPECT_TRUE(reopened.flags[0]);
    EXPECT_EQ(reopened.keywords, "live;;news");
}

}  // namespace
