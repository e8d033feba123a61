/*
 * Drives one page object through its buttons and window messages, with fakes around it that record
 * what it asks of the host and supply the answers a user would give. SetUp puts one capture into
 * the global g_CapturedUrls before the page is initialised, and each test then reads the effects
 * from the list, the global and the fakes.
 */
#include "CapturedLinksPage.h"

#include <gtest/gtest.h>

#include "LinkPageCommands.h"
#include "LinkPagesTestSupport.h"
#include "MemoryProfile.h"
#include "WxDialogTestSupport.h"

using namespace pages_testing;

namespace {

class CapturedLinksPageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        CapturedUrl c{};
        std::strcpy(c.fileName, "morning");
        std::strcpy(c.type, "mp3");
        c.captureTime = 1000;
        std::strcpy(c.url, "http://radio.example/morning.mp3");
        g_CapturedUrls = {c};
        page = new CCapturedLinks(frame, host, &dialogs, nullptr);  // the frame owns it
        page->SetProfileStore(&profile);
        page->InitPage();
    }
    FakeHost host;
    FakeDialogs dialogs;
    MemoryProfile profile;
    CCapturedLinks* page = nullptr;
};

TEST_F(CapturedLinksPageTest, RenamedFileNameIsWhatRecordRecordsUnder) {
    // The single row proves that InitPage read the global list, and the selection below needs it.
    ASSERT_EQ(page->List().GetItemCount(), 1);
    page->Rows().Select(0);
    // The answer is queued before the message is sent, so the rename can finish without a user.
    dialogs.renames.push_back("breakfast");
    ASSERT_TRUE(page->OnPageMessage(ID_REC_RENAMEFILE, 0, 0, nullptr));
    Click(*page, CCapturedLinks::kIdRecord);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url, "http://radio.example/morning.mp3");
    // The rename changes the recording's name alone: the URL above still ends in morning.mp3.
    EXPECT_EQ(host.downloads[0].fileName, "breakfast");
    EXPECT_EQ(host.shownPages, std::vector<int>{kRecordingWindowPageIndex});
}

TEST_F(CapturedLinksPageTest, SaveLinksReachesTheSavedLinksPageAndClearEmptiesTheCapture) {
    page->Rows().Select(0);
    page->OnPageMessage(ID_LINKS_SAVELINKS, 0, 0, nullptr);
    ASSERT_EQ(host.sentLinks.size(), 1u);
    EXPECT_STREQ(host.sentLinks[0].fileName, "morning");
    page->OnPageMessage(ID_URLS_CLEAR, 0, 0, nullptr);
    EXPECT_EQ(page->List().GetItemCount(), 0);
    EXPECT_TRUE(g_CapturedUrls.empty());
    // Starting at -1 shows that the handler wrote the 0 itself.
    long result = -1;
    ASSERT_TRUE(page->OnPageMessage(UM_CAPTURED_URL, 0, 0, &result));
    EXPECT_EQ(result, 0);
}

TEST_F(CapturedLinksPageTest, ButtonsWithoutSelectionWarn) {
    Click(*page, CCapturedLinks::kIdPlay);
    Click(*page, CCapturedLinks::kIdRecord);
    // The count form of the vector constructor: two equal warnings, one for each button.
    EXPECT_EQ(shown.boxes, (std::vector<std::pair<unsigned, std::string>>(2, {kWarningBox, "Recordings: no item selected. "})));
    EXPECT_TRUE(host.downloads.empty());
}

}  // namespace
