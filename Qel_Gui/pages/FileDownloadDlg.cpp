/*
 * Asks for a URL and the file name to save it under, and closes with OK only once both pass the
 * check. The constructor fills the controls from g_GuiSettings. Picking a recent URL or reading
 * the clipboard replaces the file name with the one derived from that URL. ReadControls and
 * WriteControls carry values between the controls and the members behind the accessors, while OnOk
 * alone writes the settings back.
 */
#include "FileDownloadDlg.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "GuiSettings.h"
#include "RecentUrls.h"
#include "SourceDialogLogic.h"

CFileDownloadDlg::CFileDownloadDlg(wxWindow* parent) : CPageDialog(parent, "File Download", wxSize(480, 255)) {
    new wxStaticText(this, wxID_ANY, "URL", wxPoint(10, 18));  // the dialog owns its controls
    urlCombo_ = new wxComboBox(this, kIdUrl, "", wxPoint(90, 12), wxSize(380, -1), 0, nullptr, wxCB_DROPDOWN);
    urlCombo_->SetMaxLength(kPathChars - 1);
    new wxStaticText(this, wxID_ANY, "File Name", wxPoint(10, 62));
    fileNameEdit_ = new wxTextCtrl(this, kIdFileName, "", wxPoint(90, 56), wxSize(280, -1));
    fileNameEdit_->SetMaxLength(kPathChars - 1);
    new wxButton(this, kIdGetClipboard, "Get Clipboard", wxPoint(380, 56), wxSize(90, -1));
    parseCheck_ = new wxCheckBox(this, kIdParse, "Parse the media files in web pages automatically ", wxPoint(90, 100));
    auto* about = new wxStaticText(
        this, 1197,
        "You can use this option to download files of any format using the HTTP, MMS or RTSP protocol. Enter the URL "
        "and a File Name or use a valid URL saved in the clipboard. The file will be saved in your recording folder.",
        wxPoint(10, 130), wxSize(460, 70));
    about->Wrap(460);
    new wxButton(this, wxID_OK, "OK", wxPoint(290, 212), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(385, 212), wxSize(85, -1));

    rows_ = RowsFromFields(g_GuiSettings.RecentURL);
    SetComboRows(urlCombo_, rows_, false);
    parse_ = g_GuiSettings.AutoParse != 0;
    parseCheck_->SetValue(parse_);

    Bind(wxEVT_COMBOBOX, &CFileDownloadDlg::OnUrlPicked, this, kIdUrl);
    Bind(wxEVT_BUTTON, &CFileDownloadDlg::OnGetClipboard, this, kIdGetClipboard);
    Bind(wxEVT_BUTTON, &CFileDownloadDlg::OnOk, this, wxID_OK);
    FitToControls();
}

void CFileDownloadDlg::ReadControls() {
    url_ = FromWx(urlCombo_->GetValue());
    fileName_ = FromWx(fileNameEdit_->GetValue());
    parse_ = parseCheck_->GetValue();
}

void CFileDownloadDlg::WriteControls() {
    urlCombo_->ChangeValue(ToWx(url_));
    fileNameEdit_->ChangeValue(ToWx(fileName_));
    parseCheck_->SetValue(parse_);
}

void CFileDownloadDlg::OnUrlPicked(wxCommandEvent& event) {
    const int picked = event.GetSelection();
    // wxNOT_FOUND is -1, so it has to be turned away before the cast to std::size_t, which would
    // make it a huge row index.
    if (picked == wxNOT_FOUND) return;
    if (MovePickedRowToTop(rows_, static_cast<std::size_t>(picked))) SetComboRows(urlCombo_, rows_, true);
    // The URL is read from the combo only after a possible refill, so the name belongs to the text
    // now shown.
    fileNameEdit_->ChangeValue(ToWx(FileNamePartOfUrl(FromWx(urlCombo_->GetValue()))));
}

void CFileDownloadDlg::OnGetClipboard(wxCommandEvent&) {
    // WriteControls below sets the check box too, so its present state is read first; otherwise an
    // older parse_ would undo the user's last click.
    ReadControls();
    WxClipboardAccess desktop;
    url_ = GetClipboardText(clipboard_ != nullptr ? clipboard_ : &desktop);
    fileName_ = FileNamePartOfUrl(url_);
    WriteControls();
}

// A rejected input returns without EndDialog and without skipping the event, so the dialog stays
// open with the focus on the field to correct. Only an invalid name also brings up a message.
void CFileDownloadDlg::OnOk(wxCommandEvent&) {
    ReadControls();
    switch (CheckFileDownloadInput(url_, fileName_)) {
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
    CommitRecentRows(rows_, url_, g_GuiSettings.RecentURL);
    g_GuiSettings.AutoParse = parse_ ? 1 : 0;
    EndDialog(wxID_OK);
}
