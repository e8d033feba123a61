/*
 * Runs the Download dialog as a thin layer of controls over DownloadSettingsModel, which holds the
 * state and writes to g_GuiSettings. The constructor builds the controls, opens the model and
 * fills the controls from its fields. A handler that rewrites the controls first copies them into
 * the fields with ReadControls, then lets the model act, then writes back; skipping the read would
 * lose what the user has typed. OK checks the number text here, leaves the remaining checks and
 * the storing to the model, and notifies the parent window only after the choices are stored.
 */
#include "DownloadSettingsDlg.h"

#include <algorithm>

#include "GuiMessages.h"

namespace {
// What the user can type: a file name of at most 255 characters; a folder as long as the
// settings keep (the toolkit would cut a longer folder taken from the settings).
constexpr int kFileNameLimit = 255;
constexpr int kFolderLimit = kPathChars - 1;
}  // namespace

CDownloadSettingsDlg::CDownloadSettingsDlg(wxWindow* parent, const SourceRecord* source, MessagePoster* poster)
    : CPageDialog(parent, "Download", wxSize(560, 340)), model_(source, g_GuiSettings), poster_(poster) {
    // The dialog owns its controls.
    new wxStaticBox(this, kIdOutputGroup, "Output To:", wxPoint(8, 8), wxSize(544, 150));
    new wxStaticText(this, wxID_ANY, "Destination:", wxPoint(20, 36));
    destination_ = new wxComboBox(this, kIdDestination, "", wxPoint(110, 30), wxSize(330, -1), 0, nullptr, wxCB_DROPDOWN);
    destination_->SetMaxLength(kFolderLimit);
    new wxButton(this, kIdBrowse, "Browse..", wxPoint(450, 30), wxSize(90, -1));
    new wxStaticText(this, wxID_ANY, "File:", wxPoint(20, 80));
    fileName_ = new wxTextCtrl(this, kIdFileName, "", wxPoint(110, 74), wxSize(430, -1));
    fileName_->SetMaxLength(kFileNameLimit);
    sourceName_ = new wxCheckBox(this, kIdSourceName, "Save with the original file name", wxPoint(110, 116));

    others_ = new wxStaticBox(this, kIdOthersGroup, "Others:", wxPoint(8, 166), wxSize(544, 120));
    skip_ = new wxCheckBox(this, kIdSkip, "Skip file already existed", wxPoint(20, 190));
    shutdown_ = new wxCheckBox(this, kIdShutdown, "Shut down the system after conversion", wxPoint(20, 220));
    createLabel_ = new wxStaticText(this, kIdCreateLabel, "Create a new file", wxPoint(20, 256));
    whenLabel_ = new wxStaticText(this, kIdWhenLabel, "when", wxPoint(135, 256));
    rule_ = new wxChoice(this, kIdRule, wxPoint(175, 250), wxSize(150, -1));
    comparison_ = new wxStaticText(this, kIdComparison, "", wxPoint(335, 256), wxSize(100, -1));
    number_ = new wxTextCtrl(this, kIdNumber, "", wxPoint(440, 250), wxSize(60, -1));
    unit_ = new wxStaticText(this, kIdUnit, "", wxPoint(505, 256), wxSize(40, -1));
    ok_ = new wxButton(this, wxID_OK, "OK", wxPoint(370, 296), wxSize(85, -1));
    cancel_ = new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(462, 296), wxSize(85, -1));

    // Opening.
    shutdown_->Enable();
    // Open comes before the rest of the filling, because it decides whether the division row is
    // shown, which methods are offered and what the fields hold. FitToControls must also run
    // before HideDivisionRow, which measures the laid-out positions.
    model_.Open();
    FitToControls();
    if (!model_.DivisionShown()) HideDivisionRow();
    // Rows are appended in the order of Methods(), so a row index of this control is also an index
    // into that list; ChangeRule and Ok rely on it. Each offered method has an entry in
    // DivisionRules(), so the pointer is not null here.
    for (int method : model_.Methods()) rule_->Append(ToWx(FindDivisionRule(method)->rowText));
    SetComboRows(destination_, model_.Fields().destinations, true);
    WriteControls();

    // The handlers are bound after the controls are filled, so none of them can run against a
    // half-filled dialog.
    Bind(wxEVT_CHOICE, &CDownloadSettingsDlg::OnRuleChanged, this, kIdRule);
    Bind(wxEVT_COMBOBOX, &CDownloadSettingsDlg::OnDestinationPicked, this, kIdDestination);
    Bind(wxEVT_BUTTON, &CDownloadSettingsDlg::OnBrowse, this, kIdBrowse);
    Bind(wxEVT_CHECKBOX, &CDownloadSettingsDlg::OnSourceName, this, kIdSourceName);
    // OnOk does not call Skip() on the event, so wxDialog's own handling of wxID_OK does not run
    // and a failed check can keep the dialog open. Cancel has no handler here and touches no
    // fields.
    Bind(wxEVT_BUTTON, &CDownloadSettingsDlg::OnOk, this, wxID_OK);
}

void CDownloadSettingsDlg::HideDivisionRow() {
    // The row takes its own height with it (40 pixels at the classic dialog font, more with
    // the desktop's taller controls): the group box, the buttons and the client area shrink by
    // the room between the control above it and its lowest control.
    const std::initializer_list<wxWindow*> row{createLabel_, whenLabel_, rule_, comparison_, number_, unit_};
    int bottom = 0;
    for (wxWindow* control : row) bottom = std::max(bottom, control->GetRect().GetBottom());
    // With the positions given in the constructor, a check box ending at 240 and a lowest row
    // control ending at 280 give a shrink of 40: the group box goes from 120 to 80 high, the
    // buttons move from y 296 to 256 and the client height falls from 340 to 300.
    const int shrink = bottom - shutdown_->GetRect().GetBottom();
    for (wxWindow* control : row) control->Hide();
    const wxSize group = others_->GetSize();
    others_->SetSize(group.x, group.y - shrink);
    for (wxButton* button : {ok_, cancel_}) button->Move(button->GetPosition() - wxPoint(0, shrink));
    // The client size, which the toolkit keeps when the dialog is shown (a window size set
    // before showing is replaced by the one from the client size).
    SetClientSize(GetClientSize() - wxSize(0, shrink));
}

void CDownloadSettingsDlg::ShowDivisionView() {
    if (!model_.DivisionShown()) return;  // the whole row stays hidden
    const DivisionView& view = model_.View();
    number_->Show(view.numberShown);
    number_->Enable(view.numberEnabled);
    unit_->SetLabel(ToWx(view.unit));
    unit_->Show(view.unitShown);
    comparison_->SetLabel(ToWx(view.comparison));
    comparison_->Show(view.comparisonShown);
}

// ChangeValue sets a text without sending a text event, unlike SetValue on a text control. The
// rows of the destination combo are not written here; a caller that changed them calls
// SetComboRows.
void CDownloadSettingsDlg::WriteControls() {
    const DownloadSettingsFields& fields = model_.Fields();
    destination_->ChangeValue(ToWx(fields.destination));
    fileName_->ChangeValue(ToWx(fields.fileName));
    sourceName_->SetValue(fields.sourceName);
    skip_->SetValue(fields.skip);
    shutdown_->SetValue(fields.shutdown);
    number_->ChangeValue(wxString::Format("%u", fields.number));
    rule_->SetSelection(fields.ruleRow);
    ShowDivisionView();
}

void CDownloadSettingsDlg::ReadControls() {
    DownloadSettingsFields& fields = model_.Fields();
    fields.destination = FromWx(destination_->GetValue());
    fields.fileName = FromWx(fileName_->GetValue());
    fields.sourceName = sourceName_->GetValue();
    fields.skip = skip_->GetValue();
    fields.shutdown = shutdown_->GetValue();
    fields.ruleRow = rule_->GetSelection();
    unsigned number = 0;
    // A text that fails the check leaves the previous number in the fields and reports nothing.
    // OnOk therefore checks the text again to get the message.
    if (CheckDivisionNumberText(FromWx(number_->GetValue()), &number).empty()) fields.number = number;
}

void CDownloadSettingsDlg::OnRuleChanged(wxCommandEvent&) {
    ReadControls();
    // ChangeRule replaces the number with the new rule's own setting, so a number typed for the
    // previous rule is dropped, while the folder and file name just read come back unchanged.
    model_.ChangeRule(rule_->GetSelection());
    WriteControls();
}

void CDownloadSettingsDlg::OnDestinationPicked(wxCommandEvent& event) {
    const int picked = event.GetSelection();
    // Row 0 is already on top and a negative index means no selection, so neither changes the
    // order.
    if (picked <= 0) return;
    model_.PickDestination(picked);
    SetComboRows(destination_, model_.Fields().destinations, true);
}

void CDownloadSettingsDlg::OnBrowse(wxCommandEvent&) {
    ReadControls();
    WxFolderPicker dialog(this);
    // The wx picker only remembers its parent until PickFolder is called, so building it costs
    // nothing when a replacement picker is set.
    FolderPicker& picker = picker_ != nullptr ? *picker_ : dialog;
    std::string folder;
    // Returning before the model is told keeps the rows and the typed folder as they were.
    if (!picker.PickFolder(kChooseOutputFolderTitle, model_.BrowseStart(), &folder)) return;
    model_.UseChosenFolder(folder);
    SetComboRows(destination_, model_.Fields().destinations, true);
}

void CDownloadSettingsDlg::OnSourceName(wxCommandEvent&) {
    // The read carries the new state of the check box into the fields, where SourceNameClicked
    // looks at it.
    ReadControls();
    model_.SourceNameClicked();
    WriteControls();
}

void CDownloadSettingsDlg::OnOk(wxCommandEvent&) {
    ReadControls();
    unsigned number = 0;
    // This has to pass before model_.Ok(), which stores the number without checking it.
    const std::string fault = CheckDivisionNumberText(FromWx(number_->GetValue()), &number);
    if (!fault.empty()) {
        constexpr unsigned kOkWithExclamation = 0x30;
        ShowAppMessageBox(kOkWithExclamation, "%s", fault.c_str());
        number_->SetFocus();
        return;
    }
    // Ok() has already shown any message of its own, so only the focus is handled here. Every
    // outcome except kStored leaves the dialog open.
    switch (model_.Ok()) {
        case DownloadSettingsModel::OkOutcome::kStay:
        case DownloadSettingsModel::OkOutcome::kBadFolder:
            return;
        case DownloadSettingsModel::OkOutcome::kInvalidFileName:
            fileName_->SetFocus();
            return;
        case DownloadSettingsModel::OkOutcome::kStored:
            break;
    }
    // The dialog is hidden at once; the modal run ends when this handler returns.
    EndDialog(wxID_OK);
    // Both messages follow a successful Ok(), so whoever handles them finds the new choices in
    // g_GuiSettings.
    if (poster_ != nullptr) {
        poster_->Send(UM_SHOW_RIPPING, 0, 0);
        poster_->Post(UM_START_TRANS_DOWNLOADING, 0, 0);
    }
}
