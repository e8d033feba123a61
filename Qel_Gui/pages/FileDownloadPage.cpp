/*
 * Offers the one-URL download as a page that stays open after use. The controls themselves hold
 * the input: each handler reads them when it runs, and only the recent URLs are kept as a member,
 * in rows_. OnDownloadNow checks the input, stores the recent URLs and the parse flag in
 * g_GuiSettings, and then asks the host to start the download and show the Recording Window page.
 */
#include "FileDownloadPage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "DialogSupport.h"
#include "GuiSettings.h"
#include "RecentUrls.h"
#include "SourceDialogLogic.h"

// The page keeps the host by reference and the clipboard as a plain pointer and deletes neither,
// so both must outlive it.
CFileDownloadPage::CFileDownloadPage(wxWindow* parent, LinkPagesHost& host, ClipboardAccess* clipboard)
    : wxPanel(parent, wxID_ANY), host_(host), clipboard_(clipboard) {
    SetLabel("File Download");
    auto* about = new wxStaticText(
        this, kIdAbout,
        "You can use this option to download files of any format using the HTTP protocol. Enter the URL and a File "
        "Name or use a valid URL saved in the clipboard. The file will be saved in your recording folder.");
    urlCombo_ = new wxComboBox(this, kIdUrl, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    urlCombo_->SetMaxLength(kPathChars - 1);
    fileNameEdit_ = new wxTextCtrl(this, kIdFileName, "");
    fileNameEdit_->SetMaxLength(kPathChars - 1);
    auto* getClipboard = new wxButton(this, kIdGetClipboard, "Get Clipboard");
    parseCheck_ = new wxCheckBox(this, kIdParse, "Parse the media files in web pages automatically ");
    auto* downloadNow = new wxButton(this, wxID_OK, "Download Now");

    // The text, the URL and Get Clipboard follow the page's width and stay at the top.
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "URL"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(urlCombo_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "File Name"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(fileNameEdit_, 1, wxEXPAND);
    // The grid fills row by row in two columns. An empty spacer takes the label column here and
    // before the check box, so that both controls line up under the edit fields.
    grid->AddSpacer(0);
    grid->Add(getClipboard, 0, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(parseCheck_);
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(about, 0, wxEXPAND | wxALL, 8);
    page->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    page->Add(downloadNow, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizer(page);

    rows_ = RowsFromFields(g_GuiSettings.RecentURL);
    SetComboRows(urlCombo_, rows_, false);
    parseCheck_->SetValue(g_GuiSettings.AutoParse != 0);
    about->Wrap(400);

    Bind(wxEVT_COMBOBOX, &CFileDownloadPage::OnUrlPicked, this, kIdUrl);
    Bind(wxEVT_BUTTON, &CFileDownloadPage::OnGetClipboard, this, kIdGetClipboard);
    Bind(wxEVT_BUTTON, &CFileDownloadPage::OnDownloadNow, this, wxID_OK);
}

void CFileDownloadPage::OnUrlPicked(wxCommandEvent& event) {
    const int picked = event.GetSelection();
    if (picked == wxNOT_FOUND) return;
    // rows_ and the combo must keep the same order, because the next picked index is applied to
    // rows_. The combo is therefore refilled whenever the move reports a change.
    if (MovePickedRowToTop(rows_, static_cast<std::size_t>(picked))) SetComboRows(urlCombo_, rows_, true);
    fileNameEdit_->ChangeValue(ToWx(FileNamePartOfUrl(FromWx(urlCombo_->GetValue()))));
}

void CFileDownloadPage::OnGetClipboard(wxCommandEvent&) {
    // This desktop accessor is used only when no clipboard was passed to the constructor.
    WxClipboardAccess desktop;
    const std::string url = GetClipboardText(clipboard_ != nullptr ? clipboard_ : &desktop);
    urlCombo_->ChangeValue(ToWx(url));
    fileNameEdit_->ChangeValue(ToWx(FileNamePartOfUrl(url)));
}

// Nothing is stored or started until the check yields kNone; each other result puts the focus on
// the field concerned and returns.
void CFileDownloadPage::OnDownloadNow(wxCommandEvent&) {
    const std::string url = FromWx(urlCombo_->GetValue());
    const std::string fileName = FromWx(fileNameEdit_->GetValue());
    switch (CheckFileDownloadInput(url, fileName)) {
        case FileDownloadFault::kEmptyFileName:
            fileNameEdit_->SetFocus();
            return;
        case FileDownloadFault::kEmptyUrl:
            urlCombo_->SetFocus();
            return;
        case FileDownloadFault::kInvalidFileName:
            ShowAppMessage(kInvalidFileNameMessage);
            fileNameEdit_->SetFocus();
            return;
        case FileDownloadFault::kNone:
            break;
    }
    CommitRecentRows(rows_, url, g_GuiSettings.RecentURL);
    // The page remains on screen after the commit, so the combo is refilled to show the updated
    // recent URLs.
    SetComboRows(urlCombo_, rows_, true);
    g_GuiSettings.AutoParse = parseCheck_->GetValue() ? 1 : 0;
    // StartDownload is called only when a main window exists, and the null range asks for a whole
    // recording. A failed start is just traced: the settings stay committed and the page switch
    // below still happens.
    if (host_.HasMainWindow() && !host_.StartDownload(url, fileName, nullptr))
        UiTrace(-1, "Failed to start downloading %s", url.c_str());
    if (host_.HasRecordingsWindow()) host_.ShowRecordingsPage(kRecordingWindowPageIndex);
}
