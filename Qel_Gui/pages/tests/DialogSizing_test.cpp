// Every dialog at the desktop's default font: each control is at least as large as it needs to
// be for its text (its best size) and lies inside the dialog, so nothing is cut off. Each
// dialog is also written as a PNG into the build folder for a person to look at.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/statbox.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BatchConvertDlg.h"
#include "ConvertDlg.h"
#include "DownloadSettingsDlg.h"
#include "FileDownloadDlg.h"
#include "LoadDlg.h"
#include "PreferencesDlg.h"
#include "RecordingModesDlg.h"
#include "SetScheduleDlg.h"
#include "SmallDialogs.h"
#include "UrlFinderDlg.h"
#include "WxDialogTestSupport.h"
#include "WxTestSupport.h"

namespace {

using pages_testing::Source;

std::string Describe(const wxWindow* w) {
    std::string label = w->GetLabel().utf8_string();
    if (label.size() > 30) label = label.substr(0, 30) + "...";
    return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " id " + std::to_string(w->GetId()) + " '" + label + "'";
}

class DialogSizingTest : public pages_testing::DialogTest {
protected:
    // Checks every shown control of the dialog and writes its picture.
    void Check(wxDialog& dialog, const std::string& name) {
        dialog.Move(40, 40);
        dialog.Show();
        dialog.Raise();
        dialog.Update();
        RunUntil([] { return false; }, 400);
        const wxSize client = dialog.GetClientSize();
        CheckChildren(dialog, dialog, wxPoint(0, 0), client);
        Shoot(dialog, name);
        dialog.Hide();
        RunUntil([] { return false; }, 50);
    }
    void CheckChildren(wxWindow& dialog, wxWindow& parent, const wxPoint& origin, const wxSize& client) {
        for (wxWindow* child : parent.GetChildren()) {
            if (!child->IsShown() || child->IsTopLevel()) continue;
            const wxRect r(origin + child->GetPosition(), child->GetSize());
            const wxSize best = child->GetBestSize();
            SCOPED_TRACE(Describe(child));
            // An edit field's best width is the toolkit's default field width, not what its
            // text needs: only its height can cut it off. A group box only frames its controls.
            // A list's best width holds all its columns; it scrolls sideways.
            const bool edit = dynamic_cast<wxTextCtrl*>(child) != nullptr || dynamic_cast<wxComboBox*>(child) != nullptr;
            const bool list = dynamic_cast<wxListCtrl*>(child) != nullptr;
            if (dynamic_cast<wxStaticBox*>(child) == nullptr) {
                if (!edit && !list) {
                    EXPECT_GE(r.width, best.x) << dialog.GetLabel();
                }
                EXPECT_GE(r.height, best.y) << dialog.GetLabel();
            }
            EXPECT_TRUE(wxRect(wxPoint(0, 0), client).Contains(r))
                << dialog.GetLabel() << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height << " in "
                << client.x << "x" << client.y;
            if (dynamic_cast<wxPanel*>(child) != nullptr || dynamic_cast<wxNotebook*>(child) != nullptr)
                CheckChildren(dialog, *child, r.GetPosition() + child->GetClientAreaOrigin(), client);
        }
        // Controls side by side do not cover each other.
        std::vector<wxWindow*> shown;
        for (wxWindow* child : parent.GetChildren())
            if (child->IsShown() && !child->IsTopLevel() && dynamic_cast<wxStaticBox*>(child) == nullptr)
                shown.push_back(child);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                    << dialog.GetLabel() << ": " << Describe(shown[i]) << " and " << Describe(shown[j]);
    }
    // The dialog's pixels as the X server holds them, through the toolkit's own GDK (bound at
    // run time: the test builds without the GTK headers).
    static void Shoot(wxDialog& dialog, const std::string& name) {
        using WidgetWindowFn = void* (*)(void*);
        using PixbufFromWindowFn = void* (*)(void*, int, int, int, int);
        using PixbufSaveFn = int (*)(void*, const char*, const char*, void**, ...);
        using UnrefFn = void (*)(void*);
        auto widgetWindow = reinterpret_cast<WidgetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
        auto fromWindow = reinterpret_cast<PixbufFromWindowFn>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
        auto save = reinterpret_cast<PixbufSaveFn>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_save"));
        auto unref = reinterpret_cast<UnrefFn>(dlsym(RTLD_DEFAULT, "g_object_unref"));
        if (!widgetWindow || !fromWindow || !save || !unref) return;
        void* window = widgetWindow(dialog.GetHandle());
        if (window == nullptr) return;
        const wxSize size = dialog.GetSize();
        void* pixbuf = fromWindow(window, 0, 0, size.x, size.y);
        if (pixbuf == nullptr) return;
        const std::string file = std::string(CORVASSO_TEST_OUTPUT_DIR) + "/dialog_" + name + ".png";
        save(pixbuf, file.c_str(), "png", nullptr, nullptr);
        unref(pixbuf);
    }
};

TEST_F(DialogSizingTest, SmallDialogs) {
    { CAboutDlg d; Check(d, "about"); d.Destroy(); }
    { CUserPasswordDlg d(frame, "media.example.org"); Check(d, "password"); }
    { CRecordXmOnlineDlg d(frame); Check(d, "xm"); }
    { CRenameFileDlg d(frame, "a rather long recording name.mp3"); Check(d, "rename"); }
    { CRecordingDurationDlg d(frame, 5400, "/music/a rather long folder/show.mp3"); Check(d, "duration"); }
    { CTimedRecordingDlg d(frame); Check(d, "timed"); }
    { CAddChangeUrlDlg d(frame, "http://h/a", "a", "mp3"); Check(d, "addurl"); }
    { CFindTextDlg d(frame, nullptr); Check(d, "findtext"); }
}

TEST_F(DialogSizingTest, SourceDialogs) {
    { CLoadDlg d(frame, &poster); Check(d, "load"); }
    { CFileDownloadDlg d(frame); Check(d, "filedownload"); }
    { int adapter = 0; CUrlFinderDlg d(frame, &poster, &adapter); Check(d, "urlfinder"); }
}

TEST_F(DialogSizingTest, SettingsDialogs) {
    { CPreferencesDlg d(frame); Check(d, "preferences"); }
    { CRecordingModesDlg d(frame, &poster); Check(d, "recordingmodes"); }
    { CSetFiltersDlg d(frame); Check(d, "setfilters"); }
    { CSetScheduleDlg d(frame, &poster); Check(d, "setschedule"); }
}

// The time picker shows the whole time and the weekday list all seven days with their names.
TEST_F(DialogSizingTest, SetScheduleShowsTheWholeTimeAndEveryWeekday) {
    CSetScheduleDlg d(frame, &poster);
    d.Show();
    RunUntil([] { return false; }, 200);
    wxWindow* time = d.FindWindow(CSetScheduleDlg::kIdTime);
    ASSERT_NE(time, nullptr);
    EXPECT_GE(time->GetSize().x, time->GetBestSize().x);
    auto* days = dynamic_cast<wxListCtrl*>(d.FindWindow(CSetScheduleDlg::kIdWeekdayList));
    ASSERT_NE(days, nullptr);
    ASSERT_EQ(days->GetItemCount(), 7);
    const wxRect inside(wxPoint(0, 0), days->GetClientSize());
    for (int row = 0; row < 7; ++row) {
        wxRect r;
        ASSERT_TRUE(days->GetItemRect(row, r));
        EXPECT_TRUE(inside.Contains(r)) << days->GetItemText(row) << " at " << r.y << " in " << inside.height;
        EXPECT_GE(days->GetColumnWidth(0), days->GetTextExtent(days->GetItemText(row)).x + 24) << days->GetItemText(row);
    }
    d.Hide();
}

TEST_F(DialogSizingTest, DownloadAndConvertDialogs) {
    g_GuiSettings.DivideFileMethod = 2;
    const SourceRecord shoutcast = Source("http://radio/live", 3);
    const SourceRecord other = Source("http://h/a.mp3", 1);
    { CDownloadSettingsDlg d(frame, &shoutcast, &poster); Check(d, "download_full"); }
    { CDownloadSettingsDlg d(frame, &other, &poster); Check(d, "download_shrunk"); }
    ClipInfoBlock clip;
    SourceRecord first = Source("/in/a.wav", 1);
    { CConvertDlg d(frame, clip, 1, &first, &poster); Check(d, "convert"); }
    { CBatchConvertDlg d(frame, &poster); Check(d, "batch"); }
}

}  // namespace
