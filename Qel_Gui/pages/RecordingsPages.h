// The list pages of the Recordings window on wxWidgets: the Recording Window page and the four
// saved recordings pages. Each is a panel with a sortable list above a row of two buttons and a
// context menu; the work is done by RecordingsUtil and RecordingPageLogic.
//
// A page reads its rows and its column widths the first time it is shown (InitPage) and stores
// its column widths when it is closed (ClosePage), only when it was shown. Commands reach a page
// as messages whose number is the command id (OnPageMessage), queued from its own context menu
// or forwarded by the main window through the Recordings window.
#pragma once

#include "LinkPageCommands.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MessagePoster.h"
#include "RecordingsUtil.h"
#include "SortListCtrl.h"

// What a page of the Recordings window answers: the window-message numbers it handles (the
// command ids of the pages' menus and the private UM_ messages meant for it). Pages of other
// units take part by deriving from it too.
class RecordingsPageMessages {
public:
    virtual ~RecordingsPageMessages() = default;
    virtual long OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// Command ids of the pages' context menus: LinkPageCommands.h holds those of every page.
using RecordingsCommand = PageCommand;

// Control ids of the pages.
enum RecordingsControlId : int {
    kRecordingWindowListId = 1198,
    kRecordingsListId = 1222,
    kPlayButtonId = 1215,
    kRecordButtonId = 1216,
    kStopButtonId = 1218,
    kExitButtonId = 1005,
};

// One item of a context menu; id 0 is a separator.
struct PageMenuItem {
    unsigned id;
    const char* text;
};

class CRecordingsWindow;

// What the pages reach outside themselves.
struct RecordingsPageLinks {
    MessagePoster* mainWindow = nullptr;     // private messages to the main window
    MainWindowLink* mainLink = nullptr;      // downloads started by URL
    ListProfileStore* profile = nullptr;     // column widths; null: the program's profile file
    CRecordingsWindow* window = nullptr;     // the sheet the page is in
};

// A sortable list as RecordingsUtil sees it.
class WxRecordingsList final : public RecordingsList {
public:
    explicit WxRecordingsList(CSortableListCtrl& list) : list_(list) {}
    int GetItemCount() const override;
    std::string GetCellText(int row, int column) const override;
    std::uint32_t GetItemData(int row) const override;
    bool IsSelected(int row) const override;
    int AddRow(const std::vector<std::string>& texts, std::uint32_t itemData) override;
    void SetCellText(int row, int column, const std::string& text) override;
    void DeleteRow(int row) override;

private:
    CSortableListCtrl& list_;
};

class CRecordingsListPage : public wxPanel, public RecordingsPageMessages, protected RecordingsActionHost {
public:
    CRecordingsListPage(wxWindow* parent, const RecordingsPageLinks& links, int listId, const char* columns,
                        std::vector<PageMenuItem> menu, const char* firstButton, int firstButtonId,
                        const char* secondButton, int secondButtonId);

    // The first showing: columns, stored widths, rows. Later calls do nothing.
    void InitPage();
    bool IsInitialized() const { return initialized_; }
    // Stores the column widths of a page that was shown.
    void ClosePage();

    CSortableListCtrl& List() { return *list_; }
    RecordingsList& Rows() { return rows_; }
    // The page's context menu, as it is shown on a right click.
    std::unique_ptr<wxMenu> BuildMenu() const;

protected:
    virtual void FillRows() {}
    // The right click on the list: shows the menu (the Recording Window only on a row).
    virtual void OnListRightClick(int row, int column);
    virtual void OnButton(int id) = 0;
    void ShowMenu();
    // The cell under the mouse pointer (row and column -1 outside the rows).
    void CellUnderPointer(int* row, int* column) const;

    // ---- RecordingsActionHost ----
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    std::optional<std::string> AskNewFileName(const std::string& name) override;
    std::optional<std::string> PickFolder(const std::string& title, const std::string& start) override;
    std::optional<std::uint32_t> AskRecordingDuration(std::uint32_t seconds, const std::string& fileName) override;
    ClipboardAccess* Clipboard() override;
    MainWindowLink* MainWindow() override { return links_.mainLink; }
    void ShowRecordingsPage(int index) override;

    RecordingsPageLinks links_;

private:
    CSortableListCtrl* list_;
    WxRecordingsList rows_;
    const char* columns_;
    std::vector<PageMenuItem> menu_;
    bool initialized_ = false;
    std::unique_ptr<ClipboardAccess> clipboard_;
};

// Page 0, "Recording Window": one row per download unit.
class CRecordingPage final : public CRecordingsListPage {
public:
    CRecordingPage(wxWindow* parent, const RecordingsPageLinks& links);
    long OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // The first selected row (or the last row) and its unit id; -1 for an empty list.
    int GetSelectedTaskId(int* id) const;
    RecordingDurationLimits& DurationLimits() { return limits_; }

private:
    void OnListRightClick(int row, int column) override;
    void OnButton(int id) override;

    RecordingDurationLimits limits_;
};

// Pages 5 to 8: the recordings of one media type.
class CSavedRecordingsPage : public CRecordingsListPage {
public:
    CSavedRecordingsPage(wxWindow* parent, const RecordingsPageLinks& links, int mediaType);
    long OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    int MediaType() const { return mediaType_; }

private:
    void FillRows() override;
    void OnButton(int id) override;
    void OnDoubleClick();

    int mediaType_;
};

class CWMRecordingsPage final : public CSavedRecordingsPage {
public:
    CWMRecordingsPage(wxWindow* parent, const RecordingsPageLinks& links)
        : CSavedRecordingsPage(parent, links, kRecordingWindowsMedia) {}
};
class CRMRecordingsPage final : public CSavedRecordingsPage {
public:
    CRMRecordingsPage(wxWindow* parent, const RecordingsPageLinks& links)
        : CSavedRecordingsPage(parent, links, kRecordingRealMedia) {}
};
class CMp3RecordingsPage final : public CSavedRecordingsPage {
public:
    CMp3RecordingsPage(wxWindow* parent, const RecordingsPageLinks& links)
        : CSavedRecordingsPage(parent, links, kRecordingMp3) {}
};
class COtherRecordingsPage final : public CSavedRecordingsPage {
public:
    COtherRecordingsPage(wxWindow* parent, const RecordingsPageLinks& links)
        : CSavedRecordingsPage(parent, links, kRecordingOthers) {}
};
