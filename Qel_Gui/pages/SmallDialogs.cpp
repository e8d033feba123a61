/*
 * Implements a set of small modal dialogs that share one pattern: the constructor places and fills
 * the controls and binds OK, and the OK handler reads the fields, checks them where needed, stores
 * the result and ends the dialog. A handler that returns early leaves the dialog open for
 * correction. Results are kept in members for the caller; the XM dialog also writes to
 * g_GuiSettings. The About box only displays text, and the Find dialog stays open after each
 * search.
 */
#include "SmallDialogs.h"

#include <wx/artprov.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

#include <algorithm>

#include "DialogFields.h"
#include "FileDialogs.h"
#include "GuiSettings.h"
#include "HyperLink.h"

namespace {

constexpr unsigned kOkWithExclamation = 0x30;
constexpr int kNameLimit = 256;
constexpr int kUrlLimit = 8704;
constexpr int kExtensionLimit = 128;

// Both buttons are 85 wide, so the step of 95 leaves a gap of 10 between them.
void ButtonsAt(wxWindow* dialog, int x, int y, const char* okText = "OK") {
    new wxButton(dialog, wxID_OK, okText, wxPoint(x, y), wxSize(85, -1));
    new wxButton(dialog, wxID_CANCEL, "Cancel", wxPoint(x + 95, y), wxSize(85, -1));
}

wxTextCtrl* Edit(wxWindow* dialog, int id, int limit, const wxPoint& at, const wxSize& size, long style = 0) {
    auto* edit = new wxTextCtrl(dialog, id, "", at, size, style);
    edit->SetMaxLength(limit);
    return edit;
}

// Reads one number field; shows the range message and focuses the field when it fails.
bool ReadNumber(wxTextCtrl* edit, int min, int max, int* value) {
    // An empty result means the number was accepted and written to value; otherwise the result is
    // the message to show.
    const std::string fault = CheckIntegerText(FromWx(edit->GetValue()), min, max, value);
    if (fault.empty()) return true;
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    ShowAppMessageBox(kOkWithExclamation, "%s", fault.c_str());
    edit->SetFocus();
    return false;
}

// Overwrites the characters before clearing, since clear alone only resets the length and leaves
// them in the buffer.
void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

// ---------------------------------------------------------------- About

CAboutDlg::CAboutDlg() : CPageDialog(nullptr, "About", wxSize(360, 150)) {
    new wxStaticBitmap(this, kIdIcon, wxArtProvider::GetBitmap(wxART_INFORMATION), wxPoint(12, 12));
    new wxStaticText(this, kIdProduct, ToWx(AboutProductText()), wxPoint(60, 14));
    new wxStaticText(this, kIdRights, ToWx(AboutRightsText()), wxPoint(60, 38));
    new wxStaticText(this, kIdSpare, "", wxPoint(60, 62));
    link_ = new CLinkStatic(this, kIdLink, ToWx(AboutLinkText()), wxPoint(60, 86));
    link_->SetURL(kProductWebSite);
    link_->SetUnderline(1);
    link_->Show();
    new wxButton(this, wxID_OK, "OK", wxPoint(265, 112), wxSize(85, -1));
    // Replaces the "About" title given to the base class with the product name.
    SetTitle(kProductName);
    FitToControls();
}

// ---------------------------------------------------------------- User name and password

CUserPasswordDlg::CUserPasswordDlg(wxWindow* parent, const std::string& host)
    : CPageDialog(parent, "User Name and Password Required", wxSize(380, 160)) {
    new wxStaticText(this, kIdHost, ToWx(host), wxPoint(12, 12), wxSize(356, -1));
    new wxStaticText(this, wxID_ANY, "User Name:", wxPoint(12, 48));
    userEdit_ = Edit(this, kIdUser, kNameLimit, wxPoint(110, 42), wxSize(258, -1));
    new wxStaticText(this, wxID_ANY, "Password:", wxPoint(12, 86));
    passwordEdit_ = Edit(this, kIdPassword, kNameLimit, wxPoint(110, 80), wxSize(258, -1), wxTE_PASSWORD);
    ButtonsAt(this, 188, 122);
    Bind(wxEVT_BUTTON, &CUserPasswordDlg::OnOk, this, wxID_OK);
    FitToControls();
}

// Clears the dialog's own copy of the password, whichever way the dialog was closed.
CUserPasswordDlg::~CUserPasswordDlg() { Wipe(password_); }

void CUserPasswordDlg::OnOk(wxCommandEvent&) {
    user_ = FromWx(userEdit_->GetValue());
    password_ = FromWx(passwordEdit_->GetValue());
    // The password is now in password_, so the field is emptied to avoid keeping a second copy in
    // the control.
    passwordEdit_->ChangeValue("");
    EndDialog(wxID_OK);
}

// user and password are written only after OK and must not be null then. The texts are copied out
// before the local dialog is destroyed and wipes its password, so the caller has its own copy to
// clear.
bool AskUserPassword(wxWindow* parent, const std::string& host, std::string* user, std::string* password) {
    CUserPasswordDlg dialog(parent, host);
    if (dialog.DoModal() != kIdOk) return false;
    *user = dialog.UserName();
    *password = dialog.Password();
    return true;
}

// ---------------------------------------------------------------- Record XM Online

CRecordXmOnlineDlg::CRecordXmOnlineDlg(wxWindow* parent) : CPageDialog(parent, "Record XM Online", wxSize(380, 160)) {
    new wxStaticText(this, wxID_ANY, "Channel:", wxPoint(12, 16));
    channel_ = new wxTextCtrl(this, kIdChannel, "", wxPoint(110, 10), wxSize(80, -1));
    new wxStaticText(this, wxID_ANY, "Login E-mail:", wxPoint(12, 52));
    login_ = Edit(this, kIdLogin, kNameLimit, wxPoint(110, 46), wxSize(258, -1));
    new wxStaticText(this, wxID_ANY, "Password:", wxPoint(12, 88));
    password_ = Edit(this, kIdPassword, kNameLimit, wxPoint(110, 82), wxSize(258, -1), wxTE_PASSWORD);
    ButtonsAt(this, 188, 122);
    // Starts with the account and channel stored in the settings, so the user can confirm them
    // unchanged.
    channel_->ChangeValue(wxString::Format("%d", g_GuiSettings.XMChannle));
    login_->ChangeValue(ToWx(g_GuiSettings.XMLogin));
    password_->ChangeValue(ToWx(g_GuiSettings.XMPassword));
    Bind(wxEVT_BUTTON, &CRecordXmOnlineDlg::OnOk, this, wxID_OK);
    FitToControls();
}

// Empties the password field after Cancel as well as after OK, since the constructor may have
// filled it from the settings.
CRecordXmOnlineDlg::~CRecordXmOnlineDlg() { password_->ChangeValue(""); }

void CRecordXmOnlineDlg::OnOk(wxCommandEvent&) {
    int channel = 0;
    // The channel is checked before the first write, so a refused number leaves the settings as
    // they were.
    if (!ReadNumber(channel_, 0, 65535, &channel)) return;
    std::string password = FromWx(password_->GetValue());
    g_GuiSettings.XMChannle = channel;
    SetRadioAccount(FromWx(login_->GetValue()).c_str(), password.c_str());
    // Must follow SetRadioAccount, which is given a pointer into this string.
    Wipe(password);
    url_ = XmChannelUrl(channel);
    EndDialog(wxID_OK);
}

// ---------------------------------------------------------------- Rename File

CRenameFileDlg::CRenameFileDlg(wxWindow* parent, const std::string& name)
    : CPageDialog(parent, "Rename File", wxSize(380, 90)), name_(name) {
    new wxStaticText(this, wxID_ANY, "File:", wxPoint(12, 16));
    edit_ = Edit(this, kIdName, kNameLimit, wxPoint(60, 10), wxSize(308, -1));
    edit_->ChangeValue(ToWx(name_));
    ButtonsAt(this, 188, 52);
    Bind(wxEVT_BUTTON, &CRenameFileDlg::OnOk, this, wxID_OK);
    FitToControls();
}

void CRenameFileDlg::OnOk(wxCommandEvent&) {
    // The text is taken as typed, even when empty; judging the new name is left to the caller.
    name_ = FromWx(edit_->GetValue());
    EndDialog(wxID_OK);
}

// ---------------------------------------------------------------- Recording Duration

CRecordingDurationDlg::CRecordingDurationDlg(wxWindow* parent, long long limitSeconds, const std::string& fileLabel)
    : CPageDialog(parent, "Recording Duration", wxSize(380, 130)), limit_(limitSeconds) {
    std::string label = fileLabel.substr(0, 260);
    new wxStaticText(this, kIdFile, ToWx(label), wxPoint(12, 12), wxSize(356, -1));
    new wxStaticText(this, wxID_ANY, "Hours", wxPoint(12, 52));
    hours_ = new wxTextCtrl(this, kIdHours, "", wxPoint(70, 46), wxSize(70, -1));
    new wxStaticText(this, wxID_ANY, "Minutes", wxPoint(160, 52));
    minutes_ = new wxTextCtrl(this, kIdMinutes, "", wxPoint(230, 46), wxSize(70, -1));
    ButtonsAt(this, 188, 92);
    // limit_ is kept in seconds. SplitDurationSeconds turns it into the two fields, and
    // DurationSeconds turns them back on OK.
    const HoursMinutes parts = SplitDurationSeconds(limit_);
    hours_->ChangeValue(wxString::Format("%d", parts.hours));
    minutes_->ChangeValue(wxString::Format("%d", parts.minutes));
    Bind(wxEVT_BUTTON, &CRecordingDurationDlg::OnOk, this, wxID_OK);
    FitToControls();
}

void CRecordingDurationDlg::OnOk(wxCommandEvent&) {
    // Both fields are read into a local first, so bad minutes cannot leave limit_ half changed.
    HoursMinutes parts;
    if (!ReadNumber(hours_, 0, kMaxDurationHours, &parts.hours)) return;
    if (!ReadNumber(minutes_, 0, kMaxDurationMinutes, &parts.minutes)) return;
    limit_ = DurationSeconds(parts);
    EndDialog(wxID_OK);
}

// ---------------------------------------------------------------- Timed Recording

CTimedRecordingDlg::CTimedRecordingDlg(wxWindow* parent) : CPageDialog(parent, "Timed Recording", wxSize(400, 200)) {
    new wxStaticText(this, wxID_ANY, "Options available for On Demand  streams only", wxPoint(12, 10));
    const int ids[6] = {kIdStartHours, kIdStartMinutes, kIdStartSeconds, kIdEndHours, kIdEndMinutes, kIdEndSeconds};
    // Row 0 is the start and row 1 the end, each with hours, minutes and seconds. The field for
    // row and i is edits_[row * 3 + i]: the end seconds are edits_[5], placed at x = 80 + 248 =
    // 328 and y = 98 + 20 = 118. OnOk depends on this layout.
    for (int row = 0; row < 2; ++row) {
        const int y = 36 + row * 62;
        new wxStaticBox(this, wxID_ANY, row == 0 ? "Start Time" : "End Time", wxPoint(8, y), wxSize(384, 56));
        const char* labels[3] = {"Hours", "Minutes", "Seconds"};
        for (int i = 0; i < 3; ++i) {
            new wxStaticText(this, wxID_ANY, labels[i], wxPoint(20 + i * 124, y + 26));
            edits_[row * 3 + i] = new wxTextCtrl(this, ids[row * 3 + i], "0", wxPoint(80 + i * 124, y + 20), wxSize(50, -1));
        }
    }
    ButtonsAt(this, 208, 164);
    Bind(wxEVT_BUTTON, &CTimedRecordingDlg::OnOk, this, wxID_OK);
    FitToControls();
}

void CTimedRecordingDlg::OnOk(wxCommandEvent&) {
    ClockTime times[2];
    // Stops at the first field that fails, so the user sees one message at a time with the focus
    // on the field concerned.
    for (int row = 0; row < 2; ++row) {
        if (!ReadNumber(edits_[row * 3], 0, kMaxTimedHours, &times[row].hours)) return;
        if (!ReadNumber(edits_[row * 3 + 1], 0, kMaxTimedMinutesOrSeconds, &times[row].minutes)) return;
        if (!ReadNumber(edits_[row * 3 + 2], 0, kMaxTimedMinutesOrSeconds, &times[row].seconds)) return;
    }
    start_ = SecondsOf(times[0]);
    end_ = SecondsOf(times[1]);
    // Equal times are refused too, so the initial zeros cannot be confirmed as they are. A start
    // of 1:30 minutes (90) with an end of 1:00 (60) also gets the warning. start_ and end_ are
    // already overwritten here, so they are meaningful only once the dialog has ended with OK.
    if (start_ >= end_) {
        ShowAppMessageBox(kOkWithExclamation, "%s", kStartAfterEndWarning);
        return;
    }
    EndDialog(wxID_OK);
}

// ---------------------------------------------------------------- Add / Change URL

CAddChangeUrlDlg::CAddChangeUrlDlg(wxWindow* parent, const std::string& url, const std::string& fileName,
                                   const std::string& extension)
    : CPageDialog(parent, "Add / Change URL", wxSize(440, 160)), url_(url), fileName_(fileName), extension_(extension) {
    new wxStaticText(this, wxID_ANY, "URL:", wxPoint(12, 16));
    urlEdit_ = Edit(this, kIdUrl, kUrlLimit, wxPoint(100, 10), wxSize(328, -1));
    new wxStaticText(this, wxID_ANY, "File Name:", wxPoint(12, 52));
    nameEdit_ = Edit(this, kIdFileName, kUrlLimit, wxPoint(100, 46), wxSize(328, -1));
    new wxStaticText(this, wxID_ANY, "Extension:", wxPoint(12, 88));
    extensionEdit_ = Edit(this, kIdExtension, kExtensionLimit, wxPoint(100, 82), wxSize(120, -1));
    urlEdit_->ChangeValue(ToWx(url_));
    nameEdit_->ChangeValue(ToWx(fileName_));
    extensionEdit_->ChangeValue(ToWx(extension_));
    ButtonsAt(this, 248, 122);
    Bind(wxEVT_BUTTON, &CAddChangeUrlDlg::OnOk, this, wxID_OK);
    FitToControls();
}

void CAddChangeUrlDlg::OnOk(wxCommandEvent&) {
    const std::string url = FromWx(urlEdit_->GetValue());
    const std::string fileName = FromWx(nameEdit_->GetValue());
    const std::string extension = FromWx(extensionEdit_->GetValue());
    // The result is the position of the first text with a dollar sign, or negative when there is
    // none. The order of the list must match edits below: a hit only in the file name gives 1 and
    // focuses nameEdit_. The members are assigned only after this test.
    if (const int field = FirstTextWithDollar({url, fileName, extension}); field >= 0) {
        ShowAppMessageBox(kOkWithExclamation, "%s", kDollarInLinkWarning);
        wxTextCtrl* const edits[] = {urlEdit_, nameEdit_, extensionEdit_};
        edits[field]->SetFocus();
        return;  // the dialog stays open
    }
    url_ = url;
    fileName_ = fileName;
    extension_ = extension;
    EndDialog(wxID_OK);
}

// ---------------------------------------------------------------- Find Text

CFindTextDlg::CFindTextDlg(wxWindow* parent, FindTextTarget* page)
    : CPageDialog(parent, "Find Text", wxSize(380, 90)), page_(page) {
    text_ = Edit(this, kIdText, kUrlLimit, wxPoint(12, 10), wxSize(356, -1));
    // The search button carries the id wxID_OK under another label. OnFind handles it without
    // calling EndDialog, so the dialog stays open for a further search.
    ButtonsAt(this, 188, 52, "Find Text");
    Bind(wxEVT_BUTTON, &CFindTextDlg::OnFind, this, wxID_OK);
    FitToControls();
}

void CFindTextDlg::OnFind(wxCommandEvent&) {
    // Without a page there is nothing to search, and the click has no effect.
    if (page_ == nullptr) return;
    // search_ is a member, so the same object serves one click after another, while the text is
    // read afresh each time.
    search_.Next(*page_, FromWx(text_->GetValue()));
}
