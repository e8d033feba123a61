/*
 * Asks for one URL, or hands over local files instead. The constructor fills the controls from
 * g_GuiSettings, and rows_ mirrors the list of the combo box, so a pick reorders rows_ first and
 * the combo box is refilled from it. OK copies the controls into the members and then writes the
 * recent rows and the parse flag back; a finished Browse ends with Cancel and stores neither.
 */
#include "LoadDlg.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "GuiSettings.h"
#include "RecentUrls.h"

CLoadDlg::CLoadDlg(wxWindow* parent, MessagePoster* poster)
    : CPageDialog(parent, "Load", wxSize(480, 175)), poster_(poster) {
    new wxStaticText(this, wxID_ANY, "Load:", wxPoint(10, 18));  // the dialog owns its controls
    urlCombo_ = new wxComboBox(this, kIdUrl, "", wxPoint(60, 12), wxSize(310, -1), 0, nullptr,
                               wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
    urlCombo_->SetMaxLength(kPathChars - 1);
    new wxButton(this, kIdBrowse, "Browse", wxPoint(380, 12), wxSize(90, -1));
    parseCheck_ = new wxCheckBox(this, kIdParse, "Parse the media files in web pages automatically ", wxPoint(60, 56));
    auto* hint = new wxStaticText(this, wxID_ANY,
                                  "Try the location of a clip on internet, and Qx will load it for you.",
                                  wxPoint(10, 90), wxSize(460, 36));
    hint->Wrap(460);
    (new wxButton(this, wxID_OK, "OK", wxPoint(290, 132), wxSize(85, -1)))->SetDefault();
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(385, 132), wxSize(85, -1));

    rows_ = RowsFromFields(g_GuiSettings.RecentURL);
    SetComboRows(urlCombo_, rows_, false);  // the URL text starts empty
    parse_ = g_GuiSettings.AutoParse != 0;
    parseCheck_->SetValue(parse_);

    Bind(wxEVT_COMBOBOX, &CLoadDlg::OnUrlPicked, this, kIdUrl);
    Bind(wxEVT_BUTTON, &CLoadDlg::OnBrowse, this, kIdBrowse);
    Bind(wxEVT_BUTTON, &CLoadDlg::OnOk, this, wxID_OK);
    // Enter in the URL field is OK, as in any dialog whose field is all there is to fill in.
    urlCombo_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(FindWindow(wxID_OK));
        ProcessWindowEvent(ok);
    });
    FitToControls();
}

void CLoadDlg::ReadControls() {
    url_ = FromWx(urlCombo_->GetValue());
    parse_ = parseCheck_->GetValue();
}

void CLoadDlg::OnUrlPicked(wxCommandEvent& event) {
    // Picking the third of A, B, C gives C, A, B. The first row, or a selection of -1 that turns
    // into a huge index, moves nothing and leaves the combo box alone.
    if (MovePickedRowToTop(rows_, static_cast<std::size_t>(event.GetSelection()))) SetComboRows(urlCombo_, rows_, true);
}

void CLoadDlg::OnBrowse(wxCommandEvent&) {
    WxLocalFilePicker filePicker(this);
    // The chosen files travel through g_InputFiles, so the dialog ends without OK and the caller
    // has no URL to act on.
    if (ChooseLocalFiles(picker_ != nullptr ? *picker_ : filePicker, poster_)) EndDialog(wxID_CANCEL);
}

void CLoadDlg::OnOk(wxCommandEvent&) {
    // The members must be read first, since both the commit and the flag below use them.
    ReadControls();
    CommitRecentRows(rows_, url_, g_GuiSettings.RecentURL);
    g_GuiSettings.AutoParse = parse_ ? 1 : 0;
    EndDialog(wxID_OK);
}
