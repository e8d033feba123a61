#include "UrlFinderDlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "GuiMessages.h"
#include "SourceDialogLogic.h"
#include "WxDialogTestSupport.h"

namespace {

using pages_testing::Message;
using Rows = std::vector<std::string>;

struct MemoryProfile final : ListProfileStore {
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& s, const std::string& e) override {
        const auto it = values.find(s + "/" + e);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool WriteProfileBinary(const std::string& s, const std::string& e, const std::vector<std::uint8_t>& v) override {
        values[s + "/" + e] = v;
        return true;
    }
    std::map<std::string, std::vector<std::uint8_t>> values;
};

struct FakeShell final : ShellOpener {
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return true;
    }
    Rows opened;
};

void Capture(const char* fileName, const char* url) {
    auto captured = std::make_unique<CapturedUrl>();
    std::memset(captured.get(), 0, sizeof *captured);
    std::strcpy(captured->fileName, fileName);
    std::strcpy(captured->url, url);
    captured->captureTime = 1227168300;
    g_CapturedUrls.push_back(*captured);
}

class UrlFinderDlgTest : public pages_testing::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_GuiServices.shell = &shell;
    }
    static CSortableListCtrl* List(wxWindow& dialog) { return Control<CSortableListCtrl>(dialog, CUrlFinderDlg::kIdList); }
    static void Activate(wxWindow& dialog, long row) {
        wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, CUrlFinderDlg::kIdList);
        event.m_itemIndex = row;
        event.SetEventObject(List(dialog));
        List(dialog)->ProcessWindowEvent(event);
    }
    FakeShell shell;
    MemoryProfile profile;
    int selectedAdapter = -1;
};

TEST_F(UrlFinderDlgTest, OpensWithItsCaptionColumnsAndAllAdapters) {
    SetRecentUrls({"http://a/1", "http://a/2"});
    CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
    dialog.SetProfileStore(&profile);
    EXPECT_EQ(dialog.GetTitle(), "URL Finder - Corvasso");
    auto* list = List(dialog);
    ASSERT_EQ(list->GetColumnCount(), 3);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(2, column);
    EXPECT_EQ(column.GetText(), "URL");
    auto* adapter = Control<wxChoice>(dialog, CUrlFinderDlg::kIdAdapter);
    EXPECT_EQ(adapter->GetCount(), 1u);
    EXPECT_EQ(adapter->GetStringSelection(), kAllAdaptersRow);
    EXPECT_EQ(ComboRows(Control<wxComboBox>(dialog, CUrlFinderDlg::kIdUrl)), (Rows{"http://a/1", "http://a/2"}));
}

TEST_F(UrlFinderDlgTest, CapturedUrlsBecomeRowsThatFillTheUrl) {
    CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
    dialog.SetProfileStore(&profile);
    auto* combo = Control<wxComboBox>(dialog, CUrlFinderDlg::kIdUrl);

    Click(dialog, CUrlFinderDlg::kIdAddSelection);  // no rows
    EXPECT_EQ(shown.texts, Rows{kNoUrlSelectedMessage});

    Capture("one.mp3", "http://h/one.mp3");
    dialog.OnCapturedUrl();
    Capture("empty", "");
    dialog.OnCapturedUrl();  // no URL: no row
    ASSERT_EQ(List(dialog)->GetItemCount(), 1);
    EXPECT_EQ(List(dialog)->GetCellText(0, 0), "one.mp3");
    Click(dialog, CUrlFinderDlg::kIdAddSelection);  // the only row
    EXPECT_EQ(Text(combo), "http://h/one.mp3");

    Capture("two.wma", "mms://h/two.wma");
    dialog.OnCapturedUrl();
    combo->SetValue("");
    shown.texts.clear();
    Click(dialog, CUrlFinderDlg::kIdAddSelection);  // two rows, none selected
    EXPECT_EQ(shown.texts, Rows{kNoUrlSelectedMessage});
    List(dialog)->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(dialog, CUrlFinderDlg::kIdAddSelection);
    EXPECT_EQ(Text(combo), "mms://h/two.wma");
    Activate(dialog, 0);
    EXPECT_EQ(Text(combo), "http://h/one.mp3");

    Click(dialog, CUrlFinderDlg::kIdPreview);
    EXPECT_EQ(shell.opened, Rows{"http://h/one.mp3"});

    Click(dialog, CUrlFinderDlg::kIdClearList);
    EXPECT_EQ(List(dialog)->GetItemCount(), 0);
    EXPECT_TRUE(g_CapturedUrls.empty());
}

TEST_F(UrlFinderDlgTest, OkNeedsAUrlAndBothWaysOutForgetTheCapturedUrls) {
    SetRecentUrls({"http://a/1"});
    {
        CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
        dialog.SetProfileStore(&profile);
        Capture("one.mp3", "http://h/one.mp3");
        Click(dialog, wxID_OK);
        EXPECT_EQ(dialog.GetReturnCode(), 0);
        EXPECT_EQ(shown.texts, Rows{kNoUrlSelectedMessage});
        EXPECT_EQ(g_CapturedUrls.size(), 1u);

        Control<wxComboBox>(dialog, CUrlFinderDlg::kIdUrl)->SetValue("http://h/one.mp3");
        Click(dialog, wxID_OK);
        EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
        EXPECT_EQ(dialog.UrlText(), "http://h/one.mp3");
        EXPECT_EQ(RecentUrls(), (Rows{"http://h/one.mp3", "http://a/1", "", "", ""}));
        EXPECT_TRUE(g_CapturedUrls.empty());
    }
    {
        CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
        dialog.SetProfileStore(&profile);
        Capture("two.mp3", "http://h/two.mp3");
        Click(dialog, wxID_CANCEL);
        EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
        EXPECT_TRUE(g_CapturedUrls.empty());
    }
}

TEST_F(UrlFinderDlgTest, ChoosingAllAdaptersRestartsTheCatcherOnce) {
    CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
    dialog.SetProfileStore(&profile);
    auto* adapter = Control<wxChoice>(dialog, CUrlFinderDlg::kIdAdapter);
    Choose(adapter, 0);
    EXPECT_EQ(selectedAdapter, 0);
    Choose(adapter, 0);
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_START_URL_CATCHER, 0, 0}}));
}

TEST_F(UrlFinderDlgTest, ColumnWidthsAreKeptWhenTheDialogCloses) {
    {
        CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
        dialog.SetProfileStore(&profile);
        List(dialog)->SetColumnWidth(2, 333);
    }
    ASSERT_EQ(profile.values.size(), 1u);
    CUrlFinderDlg dialog(frame, &poster, &selectedAdapter);
    dialog.SetProfileStore(&profile);
    EXPECT_EQ(List(dialog)->GetColumnWidth(2), 333);
}

}  // namespace
