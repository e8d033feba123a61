/*
 * Shows the stream reader's bandwidths and time-outs and the sub-task limit, and stores them on
 * OK. The constructor loads fields_ through OpenPreferences and WriteControls puts them on screen.
 * A bandwidth pick changes fields_ at once and moves the other combo when the rule asks for it,
 * while the typed numbers stay in their controls until OnOk checks them. g_GuiSettings is written
 * in OnOk only, so Cancel leaves it as it was.
 */
#include "PreferencesDlg.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "DialogFields.h"

namespace {
constexpr unsigned kOkWithExclamation = 0x30;
}

CPreferencesDlg::CPreferencesDlg(wxWindow* parent) : CPageDialog(parent, "Preferences", wxSize(430, 330)) {
    // The dialog owns its controls.
    wxArrayString names;
    // Added in table order, because the row number is also the index that gets stored.
    for (const char* name : kBandwidthNames) names.Add(name);
    new wxStaticBox(this, wxID_ANY, "Bandwidth", wxPoint(8, 8), wxSize(414, 90));
    new wxStaticText(this, wxID_ANY, "Normal:", wxPoint(20, 34));
    normal_ = new wxChoice(this, kIdNormal, wxPoint(110, 28), wxSize(300, -1), names);
    new wxStaticText(this, wxID_ANY, "Maximum:", wxPoint(20, 68));
    maximum_ = new wxChoice(this, kIdMaximum, wxPoint(110, 62), wxSize(300, -1), names);

    new wxStaticBox(this, wxID_ANY, "Network Time-out", wxPoint(8, 106), wxSize(414, 90));
    new wxStaticText(this, wxID_ANY, "Connection:", wxPoint(20, 132));
    connection_ = new wxTextCtrl(this, kIdConnectionTimeout, "", wxPoint(110, 126), wxSize(80, -1));
    new wxStaticText(this, wxID_ANY, "seconds", wxPoint(200, 132));
    new wxStaticText(this, wxID_ANY, "Server:", wxPoint(20, 166));
    server_ = new wxTextCtrl(this, kIdServerTimeout, "", wxPoint(110, 160), wxSize(80, -1));
    new wxStaticText(this, wxID_ANY, "seconds", wxPoint(200, 166));

    new wxStaticBox(this, wxID_ANY, "Others", wxPoint(8, 204), wxSize(414, 80));
    new wxStaticText(this, wxID_ANY, "The Maximum Number of Sub-tasks:", wxPoint(20, 230));
    subTasks_ = new wxTextCtrl(this, kIdSubTasks, "", wxPoint(260, 224), wxSize(50, -1));
    spin_ = new wxSpinButton(this, kIdSubTaskSpin, wxPoint(312, 224), wxSize(-1, 28), wxSP_VERTICAL);
    // This range holds for the arrows only; a typed number is checked against the same limits in
    // OnOk.
    spin_->SetRange(kMinSubTasks, kMaxSubTasks);
    new wxStaticText(this, wxID_ANY, "More sub-tasks fetch one file over several connections at once.",
                     wxPoint(20, 258));
    // The convert-while-downloading options are kept but not offered.
    convertWhile_ = new wxRadioButton(this, kIdConvertWhile, "Convert while downloading", wxPoint(20, 300),
                                      wxDefaultSize, wxRB_GROUP);
    convertAfter_ = new wxRadioButton(this, kIdConvertAfter, "Convert after downloading", wxPoint(20, 320));
    keepFile_ = new wxCheckBox(this, kIdKeepFile, "Keep the original file", wxPoint(20, 340));
    // A hidden control still keeps its value, so OnOk reads back what WriteControls set and the
    // stored options survive. The list type is spelled out because the three pointers have
    // different classes.
    for (wxWindow* hidden : std::initializer_list<wxWindow*>{convertWhile_, convertAfter_, keepFile_}) hidden->Hide();
    new wxButton(this, wxID_OK, "OK", wxPoint(240, 292), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(334, 292), wxSize(85, -1));

    // Opening.
    fields_ = OpenPreferences(g_GuiSettings);
    // Needs fields_ to be loaded and every control to exist.
    WriteControls();

    Bind(wxEVT_CHOICE, &CPreferencesDlg::OnNormal, this, kIdNormal);
    Bind(wxEVT_CHOICE, &CPreferencesDlg::OnMaximum, this, kIdMaximum);
    Bind(wxEVT_SPIN, &CPreferencesDlg::OnSpin, this, kIdSubTaskSpin);
    Bind(wxEVT_BUTTON, &CPreferencesDlg::OnOk, this, wxID_OK);
    FitToControls();
}

// ChangeValue, unlike SetValue, sends no text event, so filling the fields does not look like
// typing.
void CPreferencesDlg::WriteControls() {
    normal_->SetSelection(fields_.normalRow);
    maximum_->SetSelection(fields_.maximumRow);
    connection_->ChangeValue(wxString::Format("%d", fields_.connectionTimeout));
    server_->ChangeValue(wxString::Format("%d", fields_.serverTimeout));
    subTasks_->ChangeValue(wxString::Format("%d", fields_.subTasks));
    spin_->SetValue(fields_.subTasks);
    convertWhile_->SetValue(!fields_.convertAfterDownload);
    convertAfter_->SetValue(fields_.convertAfterDownload);
    keepFile_->SetValue(fields_.keepOriginalFile);
}

// With Maximum at row 3, choosing Normal row 5 moves Maximum to row 5 as well; choosing row 2
// leaves it at 3.
void CPreferencesDlg::OnNormal(wxCommandEvent&) {
    NormalRowChosen(&fields_, normal_->GetSelection());
    maximum_->SetSelection(fields_.maximumRow);
}

// The mirror case: with Normal at row 5, choosing Maximum row 3 pulls Normal down to 3.
void CPreferencesDlg::OnMaximum(wxCommandEvent&) {
    MaximumRowChosen(&fields_, maximum_->GetSelection());
    normal_->SetSelection(fields_.normalRow);
}

// The text field is what OnOk reads, so each arrow step has to be written into it.
void CPreferencesDlg::OnSpin(wxSpinEvent& event) { subTasks_->ChangeValue(wxString::Format("%d", event.GetPosition())); }

void CPreferencesDlg::OnOk(wxCommandEvent&) {
    struct Field {
        wxTextCtrl* control;
        int min, max;
        int* value;
    };
    // The checks write into a copy, so a field that fails leaves fields_ unchanged even if earlier
    // fields passed.
    PreferencesFields read = fields_;
    const Field checks[] = {{connection_, 0, kMaxTimeoutSeconds, &read.connectionTimeout},
                            {server_, 0, kMaxTimeoutSeconds, &read.serverTimeout},
                            {subTasks_, kMinSubTasks, kMaxSubTasks, &read.subTasks}};
    // The fields are checked from top to bottom and the first fault ends the attempt: its message
    // is shown, the focus goes to that field and the dialog stays open for another try.
    for (const Field& field : checks) {
        const std::string fault = CheckIntegerText(FromWx(field.control->GetValue()), field.min, field.max, field.value);
        if (!fault.empty()) {
            ShowAppMessageBox(kOkWithExclamation, "%s", fault.c_str());
            field.control->SetFocus();
            return;
        }
    }
    // The combos already obey the rule that Normal is not above Maximum, since both handlers keep
    // them in step.
    read.normalRow = normal_->GetSelection();
    read.maximumRow = maximum_->GetSelection();
    read.convertAfterDownload = convertAfter_->GetValue();
    read.keepOriginalFile = keepFile_->GetValue();
    fields_ = read;
    // Passing the program's own record, and not a copy, is what makes StorePreferences apply the
    // time-outs too.
    StorePreferences(fields_, &g_GuiSettings);
    EndDialog(wxID_OK);
}
