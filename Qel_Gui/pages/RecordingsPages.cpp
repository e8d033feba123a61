/*
 * Builds the list pages and routes what the user does on them. Buttons call OnPageMessage at once,
 * while context menu choices are queued to it, so each command has one place where it runs. The
 * page passes itself to the shared recording functions as their host for questions, folder picking
 * and the clipboard, and passes its list through the WxRecordingsList adapter. Columns and rows
 * come only with InitPage, which has to run before ClosePage has widths to store.
 */
#include "RecordingsPages.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <cstdio>

#include "DialogSupport.h"
#include "MainDialogLogic.h"
#include "RecordingPageLogic.h"
#include "RecordingsWindow.h"

namespace {

// Menus 141 (Windows Media, Others), 147 (RealMedia), 148 (Mp3): only the playlist item differs.
std::vector<PageMenuItem> SavedRecordingsMenu(int mediaType) {
    const char* playlist = mediaType == kRecordingRealMedia ? "RAM / SMIL File Contents"
                           : mediaType == kRecordingMp3     ? "PLS / M3U File Contents"
                                                            : "ASX / WVX File Contents";
    // An entry with id 0 becomes a separator in BuildMenu, which never reads its null text.
    return {{ID_REC_PLAYFILES, "Play Files"}, {0, nullptr},
            {ID_REC_OPENFOLDER, "Open Recording Folder"}, {0, nullptr},
            {ID_REC_RECORDAGAIN, "Record Again"}, {0, nullptr},
            {ID_REC_PLAYLISTCONTENTS, playlist}, {0, nullptr},
            {ID_URLS_COPY, "Copy URL"}, {0, nullptr},
            {ID_REC_RENAMEFILE, "Rename File"}, {ID_REC_DELETEFILES, "Delete Files"},
            {ID_REC_MOVEFILES, "Move Files"}, {ID_REC_COPYFILES, "Copy Files"}, {0, nullptr}};
}

// Menu 146 ("Recordings Window").
std::vector<PageMenuItem> RecordingWindowMenu() {
    return {{ID_REC_STOPRECORDINGS, "Stop Recording(s)"}, {ID_REC_SETDURATION, "Set Recording Duration"},
            {0, nullptr},
            {ID_REC_PLAYFILES, "Preview Recorded File"}, {ID_REC_RECORDAGAIN, "Record Again"}, {0, nullptr},
            {ID_REC_OPENFOLDER, "Open Recording Folder"}, {0, nullptr},
            {ID_REC_CLOSEALL, "Close All Recordings"}, {0, nullptr}};
}

}  // namespace

// ---- WxRecordingsList ----

int WxRecordingsList::GetItemCount() const { return list_.GetItemCount(); }
std::string WxRecordingsList::GetCellText(int row, int column) const { return list_.GetCellText(row, column); }
std::uint32_t WxRecordingsList::GetItemData(int row) const { return list_.GetItemData(row); }
bool WxRecordingsList::IsSelected(int row) const { return list_.GetItemState(row, wxLIST_STATE_SELECTED) != 0; }
int WxRecordingsList::AddRow(const std::vector<std::string>& texts, std::uint32_t itemData) {
    const int row = list_.AddRow(texts);
    // A negative row means nothing was added, so there is no row to carry the id.
    if (row >= 0) list_.SetItemData(row, itemData);
    return row;
}
void WxRecordingsList::SetCellText(int row, int column, const std::string& text) {
    list_.SetItemText(row, column, text);
}
void WxRecordingsList::DeleteRow(int row) { list_.DeleteItem(row); }

// ---- CRecordingsListPage ----

CRecordingsListPage::CRecordingsListPage(wxWindow* parent, const RecordingsPageLinks& links, int listId,
                                         const char* columns, std::vector<PageMenuItem> menu, const char* firstButton,
                                         int firstButtonId, const char* secondButton, int secondButtonId)
    : wxPanel(parent, wxID_ANY),
      links_(links),
      list_(new CSortableListCtrl(this, listId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT)),
      rows_(*list_),
      columns_(columns),
      menu_(std::move(menu)) {
    // rows_ keeps a reference to *list_, so list_ must stay declared before rows_ in the class.
    // columns_ keeps only the pointer, so the column text has to outlive the page.
    list_->SetProfileStore(links.profile);
    auto* first = new wxButton(this, firstButtonId, firstButton);
    auto* second = new wxButton(this, secondButtonId, secondButton);
    // The list follows the page's width and height; the buttons keep to the bottom edge and
    // share the width.
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Equal proportions make the two buttons split the width evenly; the 4 pixels are the gap
    // between them.
    buttons->Add(first, 1, wxRIGHT, 4);
    buttons->Add(second, 1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND | wxALL, 4);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    SetSizer(sizer);

    list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        int row = -1, column = -1;
        CellUnderPointer(&row, &column);
        OnListRightClick(row, column);
    });
    // The handler catches the id by value, and OnButton is reached only when a click arrives, by
    // which time the derived page is fully constructed.
    for (int id : {firstButtonId, secondButtonId})
        Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { OnButton(id); }, id);
    // A menu command reaches the page as a message of its number, queued as the main window's
    // forwarding queues it; the menu event itself runs nothing.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        // Undoes the MenuItemOfCommand mapping of BuildMenu; both must change together. The number
        // is taken out now because the event no longer exists when the queued call runs.
        const unsigned id = static_cast<unsigned>(CommandOfMenuItem(event.GetId()));
        CallAfter([this, id] { OnPageMessage(id, 0, 0); });
    });
}

void CRecordingsListPage::InitPage() {
    if (initialized_) return;
    initialized_ = true;
    // The columns have to exist before widths can be restored to them and before rows can fill
    // their cells.
    list_->SetColumns(columns_);
    list_->RestoreColumnWidths();
    wxBusyCursor wait;
    FillRows();
}

void CRecordingsListPage::ClosePage() {
    // A page that was never shown has no columns set, so there are no widths worth keeping.
    if (initialized_) list_->StoreColumnWidths();
}

std::unique_ptr<wxMenu> CRecordingsListPage::BuildMenu() const {
    auto menu = std::make_unique<wxMenu>();
    for (const PageMenuItem& item : menu_) {
        if (item.id == 0)
            menu->AppendSeparator();
        else
            menu->Append(MenuItemOfCommand(static_cast<int>(item.id)), ToWx(item.text));
    }
    return menu;
}

void CRecordingsListPage::ShowMenu() {
    std::unique_ptr<wxMenu> menu = BuildMenu();
    // PopupMenu does not take ownership; the local pointer keeps the menu alive until it is
    // dismissed and then frees it.
    PopupMenu(menu.get());
}

// The base page ignores the cell, so its menu also opens over empty space or an empty list.
void CRecordingsListPage::OnListRightClick(int, int) { ShowMenu(); }

void CRecordingsListPage::CellUnderPointer(int* row, int* column) const {
    // The mouse position is in screen coordinates, while HitTest expects those of the list's
    // client area.
    const wxPoint point = list_->ScreenToClient(wxGetMousePosition());
    int flags = 0;
    long subItem = -1;
    const long item = list_->HitTest(point, flags, &subItem);
    *row = item >= 0 && (flags & wxLIST_HITTEST_ONITEM) ? static_cast<int>(item) : -1;
    *column = *row >= 0 ? static_cast<int>(subItem < 0 ? 0 : subItem) : -1;
}

bool CRecordingsListPage::AskYesNo(const std::string& caption, const std::string& text) {
    wxMessageDialog box(this, ToWx(text), ToWx(caption), wxYES_NO | wxICON_QUESTION | wxSTAY_ON_TOP);
    // Closing the box without an answer counts as no.
    return box.ShowModal() == wxID_YES;
}

std::optional<std::string> CRecordingsListPage::AskNewFileName(const std::string& name) {
    wxTextEntryDialog dialog(this, "New file name:", "Rename File", ToWx(name));
    // Only a cancelled dialog gives nullopt; OK on an empty field returns an empty string, which
    // the caller has to handle.
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetValue());
}

std::optional<std::string> CRecordingsListPage::PickFolder(const std::string& title, const std::string& start) {
    WxFolderPicker picker(this);
    std::string folder;
    if (!picker.PickFolder(title, start, &folder)) return std::nullopt;
    return folder;
}

std::optional<std::uint32_t> CRecordingsListPage::AskRecordingDuration(std::uint32_t seconds,
                                                                      const std::string& fileName) {
    char preset[32];
    // Leftover seconds are dropped: 5459 is offered as 1:30, so accepting the preset returns 5400.
    std::snprintf(preset, sizeof preset, "%u:%02u", seconds / 3600, seconds % 3600 / 60);
    wxTextEntryDialog dialog(this, ToWx("Recording duration of " + fileName + " (hours:minutes):"),
                             "Recording Duration", preset);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    unsigned hours = 0, minutes = 0;
    const std::string text = FromWx(dialog.GetValue());
    // One number is enough, so "2" means two hours and minutes stays 0. "1:75" is refused, and a
    // refusal looks the same to the caller as a cancel. The hour limit keeps the result at
    // 360003540 at most, well inside 32 bits. "0:00" is accepted and returns 0.
    if (std::sscanf(text.c_str(), "%u:%u", &hours, &minutes) < 1 || minutes > 59 || hours > 100000) return std::nullopt;
    return hours * 3600 + minutes * 60;
}

ClipboardAccess* CRecordingsListPage::Clipboard() {
    // Created on first use and then kept; the page owns it, so the returned pointer is good only
    // as long as the page.
    if (!clipboard_) clipboard_ = std::make_unique<WxClipboardAccess>();
    return clipboard_.get();
}

void CRecordingsListPage::ShowRecordingsPage(int index) {
    if (links_.window != nullptr) links_.window->SetActivePage(index);
}

// ---- CRecordingPage ----

CRecordingPage::CRecordingPage(wxWindow* parent, const RecordingsPageLinks& links)
    : CRecordingsListPage(parent, links, kRecordingWindowListId, kRecordingWindowColumns, RecordingWindowMenu(),
                          "Stop", kStopButtonId, "Exit", kExitButtonId) {}

// For the two UM_ messages wParam carries a pointer that is read during the call, so the data must
// stay valid until this returns. Commands ignore both parameters. An unknown message returns 0.
long CRecordingPage::OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    MessagePoster* main = links_.mainWindow;
    switch (message) {
        case UM_SHOW_PRODUCT_NODE:
            return ShowProductNodeRow(&Rows(), reinterpret_cast<const ProductNode*>(wParam), limits_, main);
        case UM_CURRENT_INFO_REPORT_PLUS:
            return RefreshNodeCurrentInfo(&Rows(), reinterpret_cast<const CodeInfo*>(wParam),
                                          static_cast<std::uint32_t>(lParam));
        case ID_REC_PLAYFILES: return PlaySelectedRecording(Rows());
        case ID_REC_OPENFOLDER: return OpenRecordingFolder();
        // Column 6 is the URL in kRecordingWindowColumns; moving that column means changing this
        // number here and for Record Again.
        case ID_REC_PLAYURL: return OpenSelectedUrl(Rows(), 6);
        case ID_REC_RECORDAGAIN: return RecordSelectedUrl(Rows(), *this, 6, 0, nullptr);
        case ID_REC_SETDURATION: return SetSelectedRecordingDuration(Rows(), *this, &limits_);
        case ID_REC_STOPRECORDINGS:
            // The last argument separates the two stop commands: 0 here, 1 for closing all
            // recordings. The command returns 1 even without a main window to post to.
            if (main) main->Post(UM_STOP_RECORDING, 0, 0);
            return 1;
        case ID_REC_CLOSEALL:
            if (main) main->Post(UM_STOP_RECORDING, 0, 1);
            return 1;
        default: return 0;
    }
}

int CRecordingPage::GetSelectedTaskId(int* id) const {
    // The adapter needs a non-const list, hence the cast; the function called takes the rows as
    // const and changes nothing.
    WxRecordingsList rows(const_cast<CRecordingPage*>(this)->List());
    // The leading :: is needed because the member of the same name hides the free function.
    return ::GetSelectedTaskId(rows, id);
}

void CRecordingPage::OnListRightClick(int row, int column) {
    // Unlike the base page, no menu opens outside the rows.
    if (row < 0 || column < 0) return;
    const std::string text = List().GetCellText(row, column);
    UiTrace(-1, "Windows Meida Recordings: right click at (%d,%d):  '%s'", row, column, text.c_str());
    ShowMenu();
}

void CRecordingPage::OnButton(int id) {
    if (id == kStopButtonId) {
        OnPageMessage(ID_REC_STOPRECORDINGS, 0, 0);
    } else if (id == kExitButtonId) {
        // The request to stop all recordings is posted before the window's close is queued. The
        // close waits until this click handler has returned, so the page is not torn down while
        // its own button event is still running.
        OnPageMessage(ID_REC_CLOSEALL, 0, 0);
        if (wxWindow* window = wxGetTopLevelParent(this)) window->GetEventHandler()->CallAfter([window] { window->Close(); });
    }
}

// ---- CSavedRecordingsPage ----

CSavedRecordingsPage::CSavedRecordingsPage(wxWindow* parent, const RecordingsPageLinks& links, int mediaType)
    : CRecordingsListPage(parent, links, kRecordingsListId, RecordingColumnsFor(mediaType),
                          SavedRecordingsMenu(mediaType), "Play", kPlayButtonId, "Record", kRecordButtonId),
      mediaType_(mediaType) {
    // Bound on the list itself; wxWidgets sends this event for the Enter key as well as for a
    // double click.
    List().Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnDoubleClick(); });
}

// Runs from InitPage rather than from the base constructor, where mediaType_ would not be set yet
// and this override would not be called.
void CSavedRecordingsPage::FillRows() { ScanRecordings(mediaType_, &Rows()); }

long CSavedRecordingsPage::OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
    // The URL's column depends on the media type, so it is looked up instead of fixed as on the
    // Recording Window page.
    const int urlColumn = RecordingUrlColumn(mediaType_);
    switch (message) {
        case UM_DOWNLOAD_FINISHED: {
            const auto* node = reinterpret_cast<const ProductNode*>(wParam);
            // A null node is reported as not handled; otherwise the answer is 1, whatever
            // AddFinishedRecording did with the node.
            if (node == nullptr) return 0;
            AddFinishedRecording(&Rows(), node, mediaType_);
            return 1;
        }
        case ID_REC_PLAYFILES: return PlaySelectedRecording(Rows());
        case ID_REC_OPENFOLDER: return OpenRecordingFolder();
        case ID_REC_PLAYLISTCONTENTS: return ShowPlaylistContents(Rows());
        case ID_REC_PLAYURL: return OpenSelectedUrl(Rows(), urlColumn);
        case ID_URLS_COPY: return CopySelectedToClipboard(Rows(), urlColumn, false, Clipboard());
        // Delete, rename and move get the list by pointer because they may change its rows; play
        // and copy only read it.
        case ID_REC_DELETEFILES: return DeleteSelectedRecordings(&Rows(), *this);
        case ID_REC_RENAMEFILE: return RenameSelectedRecording(&Rows(), *this, 1, 0);
        case ID_REC_MOVEFILES: return MoveSelectedRecordings(&Rows(), *this);
        case ID_REC_COPYFILES: return CopySelectedRecordings(Rows(), *this);
        case ID_REC_RECORDAGAIN: return RecordSelectedUrl(Rows(), *this, urlColumn, 0, nullptr);
        default: return 0;
    }
}

void CSavedRecordingsPage::OnButton(int id) {
    // With just two buttons on the page, any id other than Play means Record, so a third button
    // would need its own test here.
    OnPageMessage(id == kPlayButtonId ? ID_REC_PLAYFILES : ID_REC_RECORDAGAIN, 0, 0);
}

void CSavedRecordingsPage::OnDoubleClick() {
    int row = -1, column = -1;
    // The clicked cell comes from the mouse position at this moment, not from the list event;
    // outside the rows both values are -1 and are passed on like that.
    CellUnderPointer(&row, &column);
    PlayClickedRecording(Rows(), row, column);
}
