/*
 * Builds the batch conversion window and moves its values between the controls and model_, which
 * works from g_GuiSettings. The constructor creates the controls, opens the model, fills the lists
 * and writes the fields out, and only then binds the handlers. A change of the rule goes from the
 * controls to the model and back, so that text typed earlier survives the rewrite. OK checks the
 * number, lets the model store the fields, closes the window and then tells the main window to
 * rescan and start.
 */
#include "BatchConvertDlg.h"

#include <wx/statbox.h>

#include "GuiMessages.h"

namespace {
constexpr int kTextLimit = 255;
constexpr unsigned kOkWithExclamation = 0x30;
}  // namespace

CBatchConvertDlg::CBatchConvertDlg(wxWindow* parent, MessagePoster* poster)
    : CPageDialog(parent, "Batch convert setup", wxSize(620, 560)), model_(g_GuiSettings), poster_(poster) {
    new wxStaticBox(this, kIdFoldersGroup, "Folders:", wxPoint(8, 4), wxSize(604, 110));
    new wxStaticText(this, wxID_ANY, "Input:", wxPoint(20, 30));
    input_ = new wxComboBox(this, kIdInput, "", wxPoint(90, 24), wxSize(400, -1), 0, nullptr, wxCB_DROPDOWN);
    input_->SetMaxLength(kTextLimit);
    new wxButton(this, kIdInputBrowse, "Browse...", wxPoint(500, 24), wxSize(100, -1));
    new wxStaticText(this, wxID_ANY, "Output:", wxPoint(20, 66));
    output_ = new wxComboBox(this, kIdOutput, "", wxPoint(90, 60), wxSize(400, -1), 0, nullptr, wxCB_DROPDOWN);
    output_->SetMaxLength(kTextLimit);
    new wxButton(this, kIdOutputBrowse, "Browse...", wxPoint(500, 60), wxSize(100, -1));
    subFolders_ = new wxCheckBox(this, kIdSubFolders, "In subfolders", wxPoint(90, 90));
    skip_ = new wxCheckBox(this, kIdSkip, "Skip existing files", wxPoint(300, 90));

    // The encoder controls are created here but show no values until WriteControls calls their
    // Write.
    encoder_ = std::make_unique<EncoderControls>(this, wxPoint(12, 124), model_.Encoder());

    new wxStaticBox(this, kIdOthersGroup, "Others", wxPoint(8, 320), wxSize(604, 180));
    clipInfo_ = new wxCheckBox(this, kIdClipInfo, "Preserve clip info", wxPoint(20, 344));
    new wxStaticText(this, kIdSpeedLabel, "Converting Speed:", wxPoint(20, 380));
    new wxStaticText(this, wxID_ANY, "Slower", wxPoint(160, 380));
    speed_ = new wxSlider(this, kIdSpeed, 0, 0, 100, wxPoint(210, 374), wxSize(250, -1));
    new wxStaticText(this, wxID_ANY, "Faster", wxPoint(470, 380));
    new wxStaticText(this, kIdCreateLabel, "Create a new file", wxPoint(20, 420));
    new wxStaticText(this, wxID_ANY, "when", wxPoint(150, 420));
    rule_ = new wxChoice(this, kIdRule, wxPoint(200, 414), wxSize(150, -1));
    comparison_ = new wxStaticText(this, kIdComparison, "is bigger than", wxPoint(360, 420));
    number_ = new wxTextCtrl(this, kIdNumber, "", wxPoint(460, 414), wxSize(60, -1));
    unit_ = new wxStaticText(this, kIdUnit, "", wxPoint(528, 420), wxSize(50, -1));
    shutdown_ = new wxCheckBox(this, kIdShutdown, "Shut down the system after conversion", wxPoint(20, 460));
    new wxButton(this, wxID_OK, "OK", wxPoint(420, 516), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(515, 516), wxSize(85, -1));

    // The rule rows must be in the list before WriteControls selects one of them, and the model
    // must be open before its fields are read.
    for (const std::string& row : BatchRuleRows()) rule_->Append(ToWx(row));
    model_.Open();
    SetComboRows(input_, model_.Fields().inputs, true);
    SetComboRows(output_, model_.Fields().outputs, true);
    WriteControls();

    Bind(wxEVT_BUTTON, &CBatchConvertDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(true); }, kIdInputBrowse);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(false); }, kIdOutputBrowse);
    // The model is told the row index, so the list has to show the model's rows in the same order.
    // It is filled again after each pick to keep the two in step.
    input_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        model_.PickInput(event.GetSelection());
        SetComboRows(input_, model_.Fields().inputs, true);
    });
    output_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        model_.PickOutput(event.GetSelection());
        SetComboRows(output_, model_.Fields().outputs, true);
    });
    // WriteControls overwrites the controls from the model, so without the read first, edits made
    // since the last read would be lost.
    rule_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        ReadControls();
        model_.ChangeRule(rule_->GetSelection());
        WriteControls();
    });
    FitToControls();
}

// Serves both Browse buttons; `input` chooses the list, the title and the model call. A cancelled
// picker leaves the folder lists as they were, though the values read from the controls stay in
// the model.
void CBatchConvertDlg::Browse(bool input) {
    ReadControls();
    WxFolderPicker dialog(this);
    // A picker set through SetFolderPicker takes the place of the toolkit's dialog.
    FolderPicker& picker = picker_ != nullptr ? *picker_ : dialog;
    const std::vector<std::string>& rows = input ? model_.Fields().inputs : model_.Fields().outputs;
    // The picker starts in the first folder of the list, or in "." when the list is empty. The
    // copy is needed because `rows` refers to the model's own list.
    const std::string start = rows.empty() ? std::string(".") : rows.front();
    std::string folder;
    if (!picker.PickFolder(input ? kChooseInputFolderTitle : kChooseOutputFolderTitle, start, &folder)) return;
    if (input) {
        model_.UseChosenInput(folder);
        SetComboRows(input_, model_.Fields().inputs, true);
    } else {
        model_.UseChosenOutput(folder);
        SetComboRows(output_, model_.Fields().outputs, true);
    }
}

void CBatchConvertDlg::WriteControls() {
    const BatchFields& f = model_.Fields();
    // ChangeValue, unlike SetValue, sends no text event, so filling the window does not look like
    // typing.
    input_->ChangeValue(ToWx(f.input));
    output_->ChangeValue(ToWx(f.output));
    subFolders_->SetValue(f.subFolders);
    skip_->SetValue(f.skip);
    clipInfo_->SetValue(f.clipInfo);
    speed_->SetValue(f.speed);
    shutdown_->SetValue(f.shutdown);
    rule_->SetSelection(model_.Rule().row);
    // The two nulls stand for the "Create a new file" and "when" labels, whose text is fixed in
    // this window.
    ShowRuleView(model_.Rule(), nullptr, nullptr, comparison_, number_, unit_);
    encoder_->Write();
}

void CBatchConvertDlg::ReadControls() {
    BatchFields& f = model_.Fields();
    f.input = FromWx(input_->GetValue());
    f.output = FromWx(output_->GetValue());
    f.subFolders = subFolders_->GetValue();
    f.skip = skip_->GetValue();
    f.clipInfo = clipInfo_->GetValue();
    f.speed = speed_->GetValue();
    f.shutdown = shutdown_->GetValue();
    unsigned number = 0;
    // The check returns an empty string for a good number. With bad text the rule keeps its last
    // good number, and nothing is reported here.
    if (CheckDivisionNumberText(FromWx(number_->GetValue()), &number).empty()) model_.Rule().number = number;
    encoder_->Read();
}

void CBatchConvertDlg::OnOk(wxCommandEvent&) {
    ReadControls();
    // ReadControls passes over a bad number in silence, so the text is checked again here. A
    // disabled number is not checked, since the user could not correct it.
    if (model_.Rule().numberEnabled) {
        const std::string fault = CheckDivisionNumberText(FromWx(number_->GetValue()), nullptr);
        if (!fault.empty()) {
            ShowAppMessageBox(kOkWithExclamation, "%s", fault.c_str());
            number_->SetFocus();
            return;
        }
    }
    // Any other outcome leaves the window open with the fields as they are.
    if (model_.Ok() != BatchConvertModel::OkOutcome::kStored) return;
    EndDialog(wxID_OK);
    // The window is closed before the main window hears of it, and the rescan request goes out
    // ahead of the start.
    if (poster_ != nullptr) {
        poster_->Send(UM_RESCAN_INPUT_FOLDER, 0, 0);
        poster_->Send(UM_SHOW_RIPPING, 1, 0);
        poster_->Post(UM_START_TRANSCODING, 1, 0);
    }
}
