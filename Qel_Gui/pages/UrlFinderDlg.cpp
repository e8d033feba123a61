/*
 * Runs the URL Finder window, where a URL reaches the combo box from the capture list, the recent
 * URLs or typing, and OK takes it from there. The box and url_ are kept in step by hand:
 * ReadControls copies box to member before a use, WriteControls copies back after a list row
 * supplies the URL. Rows arrive through OnCapturedUrl, which reads the shared g_CapturedUrls;
 * Clear List, OK and Cancel empty that list. Adapter changes and local files are passed on through
 * the poster.
 */
#include "UrlFinderDlg.h"

#include <wx/stattext.h>

#include "GuiSettings.h"
#include "RecentUrls.h"
#include "SourceDialogLogic.h"

namespace {
constexpr int kShowNormal = 1;
}

CUrlFinderDlg::CUrlFinderDlg(wxWindow* parent, MessagePoster* poster, int* selectedAdapter)
    : CPageDialog(parent, std::string("URL Finder - ") + kProductName, wxSize(580, 425)),
      poster_(poster),
      selectedAdapter_(selectedAdapter) {
    // The dialog owns its controls.
    new wxStaticText(this, kIdHint,
                     "To start a capture, play the show now. The URL(s) from the playback will appear the list below. ",
                     wxPoint(10, 10), wxSize(560, 20));
    list_ = new CSortableListCtrl(this, kIdList, wxPoint(10, 36), wxSize(560, 200), wxLC_REPORT);
    new wxButton(this, kIdAddSelection, "Add Selection as New Show", wxPoint(10, 244), wxSize(200, -1));
    new wxButton(this, kIdPreview, "Preview URL", wxPoint(220, 244), wxSize(120, -1));
    new wxButton(this, kIdClearList, "Clear List", wxPoint(350, 244), wxSize(120, -1));
    new wxStaticText(this, wxID_ANY, "URL:", wxPoint(10, 292));
    urlCombo_ = new wxComboBox(this, kIdUrl, "", wxPoint(110, 286), wxSize(360, -1), 0, nullptr, wxCB_DROPDOWN);
    // One character is held back from kPathChars, which leaves space for a terminating null in a
    // buffer of that size.
    urlCombo_->SetMaxLength(kPathChars - 1);
    new wxButton(this, kIdBrowse, "Browse", wxPoint(480, 286), wxSize(90, -1));
    new wxStaticText(this, wxID_ANY, "Network Adapter to Monitor:", wxPoint(10, 336));
    adapter_ = new wxChoice(this, kIdAdapter, wxPoint(200, 330), wxSize(270, -1));
    new wxButton(this, wxID_OK, "OK", wxPoint(390, 382), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(485, 382), wxSize(85, -1));

    // Opening. The list is a report view, so a click always selects the whole row.
    list_->SetColumns(kUrlFinderColumns);
    // Widths are restored after SetColumns because the columns must exist before they can be
    // resized.
    list_->RestoreColumnWidths();
    adapter_->Append(kAllAdaptersRow);
    // A null selectedAdapter counts as -1, which InitialAdapterRow turns into row 0. The row is
    // appended first so that GetCount includes it.
    adapter_->SetSelection(InitialAdapterRow(selectedAdapter_ != nullptr ? *selectedAdapter_ : -1,
                                             static_cast<int>(adapter_->GetCount())));
    // rows_ is the dialog's working copy of the recent URLs. Picks reorder it, and it meets the
    // settings again only in OnOk.
    rows_ = RowsFromFields(g_GuiSettings.RecentURL);
    SetComboRows(urlCombo_, rows_, false);

    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CUrlFinderDlg::OnRowActivated, this, kIdList);
    Bind(wxEVT_BUTTON, &CUrlFinderDlg::OnAddSelection, this, kIdAddSelection);
    Bind(wxEVT_BUTTON, &CUrlFinderDlg::OnPreview, this, kIdPreview);
    Bind(wxEVT_BUTTON, &CUrlFinderDlg::OnClearList, this, kIdClearList);
    Bind(wxEVT_CHOICE, &CUrlFinderDlg::OnAdapterChosen, this, kIdAdapter);
    Bind(wxEVT_COMBOBOX, &CUrlFinderDlg::OnUrlPicked, this, kIdUrl);
    Bind(wxEVT_BUTTON, &CUrlFinderDlg::OnBrowse, this, kIdBrowse);
    Bind(wxEVT_BUTTON, &CUrlFinderDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CUrlFinderDlg::OnCancel, this, wxID_CANCEL);
    FitToControls();
}

// The widths are stored while the list still exists: wxWidgets destroys child controls in the base
// class destructor, after this body has run.
CUrlFinderDlg::~CUrlFinderDlg() { list_->StoreColumnWidths(); }

void CUrlFinderDlg::SetProfileStore(ListProfileStore* store) {
    list_->SetProfileStore(store);
    list_->RestoreColumnWidths();
}

void CUrlFinderDlg::ReadControls() { url_ = FromWx(urlCombo_->GetValue()); }

// ChangeValue sets the text without sending a text event, unlike SetValue.
void CUrlFinderDlg::WriteControls() { urlCombo_->ChangeValue(ToWx(url_)); }

void CUrlFinderDlg::OnCapturedUrl() {
    if (g_CapturedUrls.empty()) return;
    // Only the newest entry is looked at, so this must be called once per capture, after the entry
    // is appended. An entry with an empty URL adds no row.
    if (auto row = CapturedUrlRow(g_CapturedUrls.back())) list_->AddRow(*row);
}

void CUrlFinderDlg::OnRowActivated(wxListEvent& event) {
    // Column 2 is the URL, after file name and time in kUrlFinderColumns. Activating a row only
    // fills the box; the dialog stays open until OK.
    url_ = list_->GetCellText(static_cast<int>(event.GetIndex()), 2);
    WriteControls();
}

void CUrlFinderDlg::OnAddSelection(wxCommandEvent&) {
    std::vector<int> selected;
    // Starting at -1 makes GetNextItem include row 0, and each later call resumes after the row
    // just found. The indexes therefore come out in ascending order, and the topmost selected row
    // is the one UrlForNewShow takes.
    for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected.push_back(static_cast<int>(item));
    std::vector<std::string> urls;
    for (int row = 0; row < list_->GetItemCount(); ++row) urls.push_back(list_->GetCellText(row, 2));
    if (auto url = UrlForNewShow(selected, urls)) {
        url_ = *url;
        WriteControls();
        return;
    }
    UiTrace(-1, "URL Finder: no url selected. ");
    ShowAppMessage(kNoUrlSelectedMessage);
}

void CUrlFinderDlg::OnPreview(wxCommandEvent&) {
    ReadControls();
    if (!url_.empty()) OpenInShell(url_.c_str(), kShowNormal);
}

void CUrlFinderDlg::OnClearList(wxCommandEvent&) {
    // The visible rows and g_CapturedUrls are separate stores, so both are emptied here.
    list_->DeleteAllItems();
    g_CapturedUrls.clear();
}

void CUrlFinderDlg::OnAdapterChosen(wxCommandEvent&) {
    const int row = adapter_->GetSelection();
    if (row == wxNOT_FOUND) return;
    // ChooseAdapterRow runs first, so the choice is stored even when there is no poster. The
    // catcher is asked to start only when the choice really changed.
    if (ChooseAdapterRow(row, selectedAdapter_) && poster_ != nullptr) poster_->Post(UM_START_URL_CATCHER, 0, 0);
}

void CUrlFinderDlg::OnUrlPicked(wxCommandEvent& event) {
    const int picked = event.GetSelection();
    // Index 0 is already at the top and a missing selection is negative, so neither needs a
    // reorder.
    if (picked > 0 && MovePickedRowToTop(rows_, static_cast<std::size_t>(picked))) SetComboRows(urlCombo_, rows_, true);
}

void CUrlFinderDlg::OnBrowse(wxCommandEvent&) {
    WxLocalFilePicker filePicker(this);
    // A picker set through SetFilePicker replaces the real file dialog. Success ends with the
    // cancel code because no URL was chosen here, and UrlText is meant to be read only after OK.
    if (ChooseLocalFiles(picker_ != nullptr ? *picker_ : filePicker, poster_)) EndDialog(wxID_CANCEL);
}

void CUrlFinderDlg::OnOk(wxCommandEvent&) {
    ReadControls();
    if (url_.empty()) {
        ShowAppMessage(kNoUrlSelectedMessage);
        // Returning without EndDialog keeps the window open for another try.
        return;
    }
    CommitRecentRows(rows_, url_, g_GuiSettings.RecentURL);
    g_CapturedUrls.clear();
    EndDialog(wxID_OK);
}

void CUrlFinderDlg::OnCancel(wxCommandEvent&) {
    g_CapturedUrls.clear();
    EndDialog(wxID_CANCEL);
}
