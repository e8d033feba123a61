/*
 * Holds the encoder controls, the display of the new-file rule and the convert window that uses
 * both. Values live in the models, and the controls are a copy of them: reading brings edits into
 * the fields, a model call adjusts them, and writing shows the outcome, including what is enabled
 * or hidden. The three steps must keep that order, or edits are lost or stale values shown. OK
 * reads once more, checks the visible numbers, lets the model store, and then messages the main
 * window.
 */
#include "ConvertDlg.h"

#include "GuiMessages.h"

namespace {
constexpr int kTextLimit = 255;
constexpr int kClipLimit = 30;
constexpr int kYearLimit = 4;
constexpr unsigned kOkWithExclamation = 0x30;

// Clear also drops the selection, so a caller must select a row again afterwards.
void SetRows(wxChoice* choice, const std::vector<std::string>& rows) {
    choice->Clear();
    for (const std::string& row : rows) choice->Append(ToWx(row));
}
}  // namespace

// ---- the encoder controls ----

EncoderControls::EncoderControls(wxWindow* parent, const wxPoint& o, EncoderModel& model) : model_(model) {
    // wxRB_GROUP starts the group and the next two buttons join it. The index in radios_ is the
    // value of bitrateMode: 0 constant, 1 average, 2 variable.
    radios_[0] = new wxRadioButton(parent, kIdConstant, "Constant Bitrate", o + wxPoint(0, 0), wxDefaultSize, wxRB_GROUP);
    radios_[1] = new wxRadioButton(parent, kIdAverage, "Average Bitrate", o + wxPoint(0, 26));
    radios_[2] = new wxRadioButton(parent, kIdVariable, "Variable Bitrate", o + wxPoint(0, 52));
    new wxStaticText(parent, wxID_ANY, "Bitrate:", o + wxPoint(170, 4));
    bitrate_ = new wxChoice(parent, kIdBitrate, o + wxPoint(240, 0), wxSize(80, -1));
    new wxStaticText(parent, kIdKbps, "kBps", o + wxPoint(326, 4));
    new wxStaticText(parent, wxID_ANY, "Quality:", o + wxPoint(170, 56));
    quality_ = new wxSlider(parent, kIdQuality, 10, 10, 100, o + wxPoint(240, 50), wxSize(120, -1));
    new wxStaticText(parent, wxID_ANY, "Channels:", o + wxPoint(0, 90));
    channels_ = new wxChoice(parent, kIdChannels, o + wxPoint(80, 86), wxSize(130, -1));
    new wxStaticText(parent, wxID_ANY, "Preset:", o + wxPoint(220, 90));
    preset_ = new wxChoice(parent, kIdPreset, o + wxPoint(280, 86), wxSize(200, -1));
    new wxStaticText(parent, wxID_ANY, "Frequency:", o + wxPoint(0, 126));
    frequency_ = new wxChoice(parent, kIdFrequency, o + wxPoint(80, 122), wxSize(130, -1));
    original_ = new wxCheckBox(parent, kIdOriginal, "Original", o + wxPoint(0, 160));
    private_ = new wxCheckBox(parent, kIdPrivate, "Private", o + wxPoint(110, 160));
    checksum_ = new wxCheckBox(parent, kIdChecksum, "Checksum", o + wxPoint(220, 160));
    copyright_ = new wxCheckBox(parent, kIdCopyright, "Copyright", o + wxPoint(330, 160));
    // These three lists are filled once. The bitrate rows are filled in Write instead, since they
    // are asked from the model each time.
    SetRows(channels_, ChannelRows());
    SetRows(preset_, PresetRows());
    SetRows(frequency_, FrequencyRows());

    // `mode` is captured by value so that each button keeps its own number. The button is already
    // switched when the event comes, so Read has stored the new mode before ChangeBitrateMode
    // runs; the field no longer tells the former one.
    for (int mode = 0; mode < 3; ++mode) {
        radios_[mode]->Bind(wxEVT_RADIOBUTTON, [this, mode](wxCommandEvent&) {
            Read();
            model_.ChangeBitrateMode(mode);
            Write();
        });
    }
    // As with the radio buttons, Read has already put the new row in the fields when the model is
    // told of the change.
    preset_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        Read();
        model_.ChangePreset(preset_->GetSelection());
        Write();
    });
    frequency_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        Read();
        model_.ChangeFrequency(frequency_->GetSelection());
        Write();
    });
}

void EncoderControls::Write() {
    const EncoderFields& f = model_.Fields();
    for (int mode = 0; mode < 3; ++mode) {
        radios_[mode]->SetValue(f.bitrateMode == mode);
        radios_[mode]->Enable(f.radiosEnabled);
    }
    // The rows are replaced before the selection is set, because filling the list clears it.
    SetRows(bitrate_, model_.Bitrates());
    bitrate_->SetSelection(f.bitrateRow);
    bitrate_->Enable(f.bitrateEnabled);
    quality_->SetValue(f.quality);
    quality_->Enable(f.qualityEnabled);
    channels_->SetSelection(f.channelRow);
    channels_->Enable(f.channelsEnabled);
    preset_->SetSelection(f.presetRow);
    // A row past the end of the list shows as no selection: with 5 rows, row 4 is selected but row
    // 5 is not. Read then leaves frequencyRow alone, so such a value survives a round trip through
    // the controls.
    frequency_->SetSelection(f.frequencyRow < static_cast<int>(frequency_->GetCount()) ? f.frequencyRow : wxNOT_FOUND);
    original_->SetValue(f.original);
    private_->SetValue(f.privateFlag);
    checksum_->SetValue(f.checksum);
    copyright_->SetValue(f.copyright);
}

void EncoderControls::Read() {
    EncoderFields& f = model_.Fields();
    // When no button is on, bitrateMode keeps its value.
    for (int mode = 0; mode < 3; ++mode)
        if (radios_[mode]->GetValue()) f.bitrateMode = mode;
    f.bitrateRow = bitrate_->GetSelection();
    f.quality = quality_->GetValue();
    f.channelRow = channels_->GetSelection();
    f.presetRow = preset_->GetSelection();
    if (frequency_->GetSelection() != wxNOT_FOUND) f.frequencyRow = frequency_->GetSelection();
    f.original = original_->GetValue();
    f.privateFlag = private_->GetValue();
    f.checksum = checksum_->GetValue();
    f.copyright = copyright_->GetValue();
}

// The two labels may be null, as the batch window passes them; the other three controls are
// required.
void ShowRuleView(const RuleView& view, wxStaticText* createLabel, wxStaticText* whenLabel, wxStaticText* comparison,
                  wxTextCtrl* number, wxStaticText* unit) {
    if (createLabel != nullptr) createLabel->SetLabel(ToWx(view.createLabel));
    if (whenLabel != nullptr) whenLabel->SetLabel(ToWx(view.whenLabel));
    comparison->Show(view.comparisonShown);
    // The number is written even when its box is hidden, so that a later read gets the same value
    // back.
    number->ChangeValue(wxString::Format("%u", view.number));
    number->Show(view.numberShown);
    number->Enable(view.numberEnabled);
    unit->SetLabel(ToWx(view.unit));
    unit->Show(view.unitShown);
}

// ---- the dialog ----

CConvertDlg::CConvertDlg(wxWindow* parent, ClipInfoBlock& clip, std::size_t sourceCount, const SourceRecord* first,
                         MessagePoster* poster)
    : CPageDialog(parent, "Convert", wxSize(620, 640)), model_(g_GuiSettings, clip, sourceCount, first), poster_(poster) {
    new wxStaticText(this, wxID_ANY, "Destination:", wxPoint(12, 16));
    destination_ = new wxComboBox(this, kIdDestination, "", wxPoint(100, 10), wxSize(400, -1), 0, nullptr, wxCB_DROPDOWN);
    destination_->SetMaxLength(kTextLimit);
    new wxButton(this, kIdBrowse, "Browse..", wxPoint(510, 10), wxSize(90, -1));
    new wxStaticText(this, wxID_ANY, "File:", wxPoint(12, 52));
    fileName_ = new wxTextCtrl(this, kIdFileName, "", wxPoint(100, 46), wxSize(400, -1));
    fileName_->SetMaxLength(kTextLimit);
    sourceName_ = new wxCheckBox(this, kIdSourceName, "Save with the orginal file name", wxPoint(100, 80));
    skip_ = new wxCheckBox(this, kIdSkip, "Skip files already existed", wxPoint(360, 80));

    encoder_ = std::make_unique<EncoderControls>(this, wxPoint(12, 112), model_.Encoder());

    clipInfo_ = new wxCheckBox(this, kIdClipInfo, "Place clip info in file", wxPoint(12, 310));
    const int clipIds[5] = {kIdTitle, kIdArtist, kIdAlbum, kIdComment, kIdYear};
    const char* clipNames[5] = {"Title", "Artist", "Album", "Comment", "Year"};
    // Three columns of 200 and rows of 34: for i = 4, Year, the column is 1 and the row is 1, so
    // the label is at (212, 378) and the edit at (272, 372). The order of these arrays must match
    // the `texts` arrays in WriteControls and ReadControls, and index 4 gets the shorter year
    // limit.
    for (int i = 0; i < 5; ++i) {
        new wxStaticText(this, wxID_ANY, clipNames[i], wxPoint(12 + (i % 3) * 200, 344 + (i / 3) * 34));
        clipEdits_[i] = new wxTextCtrl(this, clipIds[i], "", wxPoint(72 + (i % 3) * 200, 338 + (i / 3) * 34), wxSize(130, -1));
        clipEdits_[i]->SetMaxLength(i == 4 ? kYearLimit : kClipLimit);
    }
    new wxStaticText(this, wxID_ANY, "Slower", wxPoint(12, 420));
    speed_ = new wxSlider(this, kIdSpeed, 0, 0, 100, wxPoint(70, 414), wxSize(300, -1));
    new wxStaticText(this, wxID_ANY, "Faster", wxPoint(380, 420));

    createLabel_ = new wxStaticText(this, kIdCreateLabel, "Create a new file", wxPoint(12, 462), wxSize(150, -1));
    whenLabel_ = new wxStaticText(this, kIdWhenLabel, "when", wxPoint(165, 462), wxSize(60, -1));
    rule_ = new wxChoice(this, kIdRule, wxPoint(225, 456), wxSize(150, -1));
    comparison_ = new wxStaticText(this, kIdComparison, "is bigger than", wxPoint(385, 462));
    number_ = new wxTextCtrl(this, kIdNumber, "", wxPoint(480, 456), wxSize(60, -1));
    unit_ = new wxStaticText(this, kIdUnit, "", wxPoint(548, 462), wxSize(50, -1));
    // The offset box and its label lie over the comparison and number controls, so a rule view
    // should show one set or the other. WriteControls applies the flags that decide it.
    offset_ = new wxTextCtrl(this, kIdOffset, "", wxPoint(385, 456), wxSize(60, -1));
    offsetLabel_ = new wxStaticText(this, kIdOffsetLabel, "ms (-5000~5000)", wxPoint(450, 462));
    shutdown_ = new wxCheckBox(this, kIdShutdown, "Shut down the system after conversion", wxPoint(12, 500));
    new wxButton(this, wxID_OK, "OK", wxPoint(420, 590), wxSize(85, -1));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(515, 590), wxSize(85, -1));

    // Open comes first because the rule rows and the destinations are taken from the model. The
    // rows must then be in place before WriteControls selects one.
    model_.Open();
    SetRows(rule_, model_.RuleRows());
    SetComboRows(destination_, model_.Fields().destinations, true);
    WriteControls();

    Bind(wxEVT_BUTTON, &CConvertDlg::OnOk, this, wxID_OK);
    rule_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        ReadControls();
        model_.ChangeRule(rule_->GetSelection());
        WriteControls();
    });
    // Only the destination list is refreshed here; the other controls are neither read nor
    // rewritten, so edits in them stay on screen.
    destination_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        model_.PickDestination(event.GetSelection());
        SetComboRows(destination_, model_.Fields().destinations, true);
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Read first, so that BrowseStart and UseChosenFolder work on the fields as they now
        // stand. A cancelled picker changes nothing further.
        ReadControls();
        WxFolderPicker dialog(this);
        FolderPicker& picker = picker_ != nullptr ? *picker_ : dialog;
        std::string folder;
        if (!picker.PickFolder(kChooseOutputFolderTitle, model_.BrowseStart(), &folder)) return;
        model_.UseChosenFolder(folder);
        SetComboRows(destination_, model_.Fields().destinations, true);
    }, kIdBrowse);
    // The tick needs no model call: reading stores it in clipInfo, and writing enables or disables
    // the five text boxes by it.
    clipInfo_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        ReadControls();
        WriteControls();
    });
    // SourceNameClicked runs after the read and so finds the new tick in the fields. The write
    // then applies the file name and whether it can be edited.
    sourceName_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        ReadControls();
        model_.SourceNameClicked();
        WriteControls();
    });
    FitToControls();
}

void CConvertDlg::WriteControls() {
    const ConvertFields& f = model_.Fields();
    destination_->ChangeValue(ToWx(f.destination));
    fileName_->ChangeValue(ToWx(f.fileName));
    fileName_->Enable(f.fileNameEnabled);
    sourceName_->SetValue(f.sourceName);
    skip_->SetValue(f.skip);
    clipInfo_->SetValue(f.clipInfo);
    // The same order as the boxes made in the constructor; changing one without the other would
    // put a text in the wrong box.
    const std::string* texts[5] = {&f.title, &f.artist, &f.album, &f.comment, &f.year};
    for (int i = 0; i < 5; ++i) {
        clipEdits_[i]->ChangeValue(ToWx(*texts[i]));
        clipEdits_[i]->Enable(f.clipInfo);
    }
    speed_->SetValue(f.speed);
    shutdown_->SetValue(f.shutdown);
    const RuleView& view = model_.Rule();
    rule_->SetSelection(view.row);
    // Must follow the model's rule as it is now, since the view decides the texts and which of the
    // controls are visible.
    ShowRuleView(view, createLabel_, whenLabel_, comparison_, number_, unit_);
    offset_->ChangeValue(wxString::Format("%d", f.offset));
    offset_->Show(view.offsetShown);
    offsetLabel_->Show(view.offsetShown);
    encoder_->Write();
}

void CConvertDlg::ReadControls() {
    ConvertFields& f = model_.Fields();
    f.destination = FromWx(destination_->GetValue());
    f.fileName = FromWx(fileName_->GetValue());
    f.sourceName = sourceName_->GetValue();
    f.skip = skip_->GetValue();
    f.clipInfo = clipInfo_->GetValue();
    std::string* texts[5] = {&f.title, &f.artist, &f.album, &f.comment, &f.year};
    for (int i = 0; i < 5; ++i) *texts[i] = FromWx(clipEdits_[i]->GetValue());
    f.speed = speed_->GetValue();
    f.shutdown = shutdown_->GetValue();
    unsigned number = 0;
    // Bad text leaves the last good number in the rule, and the offset below is treated the same
    // way. ReadNumbers is what reports the fault, on OK.
    if (CheckDivisionNumberText(FromWx(number_->GetValue()), &number).empty()) model_.Rule().number = number;
    int offset = 0;
    if (CheckOffsetText(FromWx(offset_->GetValue()), &offset).empty()) f.offset = offset;
    encoder_->Read();
}

// Checks the text of the number and the offset without storing either, as ReadControls has done
// that. Hidden boxes are passed over, so bad text the user cannot see does not block OK. The first
// fault is shown, its box gets the focus, and the result is false.
bool CConvertDlg::ReadNumbers() {
    const RuleView& view = model_.Rule();
    if (view.numberShown && view.numberEnabled) {
        const std::string fault = CheckDivisionNumberText(FromWx(number_->GetValue()), nullptr);
        if (!fault.empty()) {
            // The fault goes in as an argument and not as the format, so a percent sign in it is
            // printed as it is.
            ShowAppMessageBox(kOkWithExclamation, "%s", fault.c_str());
            number_->SetFocus();
            return false;
        }
    }
    if (view.offsetShown) {
        const std::string fault = CheckOffsetText(FromWx(offset_->GetValue()), nullptr);
        if (!fault.empty()) {
            ShowAppMessageBox(kOkWithExclamation, "%s", fault.c_str());
            offset_->SetFocus();
            return false;
        }
    }
    return true;
}

// ReadNumbers must come before model_.Ok(): after a bad entry the model still holds the older
// number, which would otherwise be stored without a word.
void CConvertDlg::OnOk(wxCommandEvent&) {
    ReadControls();
    if (!ReadNumbers()) return;
    switch (model_.Ok()) {
        // These two outcomes leave the window open with the focus where it was, while
        // kFocusFileName also moves it to the file name. Only kStored goes on to close the window.
        case ConvertModel::OkOutcome::kStay:
        case ConvertModel::OkOutcome::kBadFolder:
            return;
        case ConvertModel::OkOutcome::kFocusFileName:
            fileName_->SetFocus();
            return;
        case ConvertModel::OkOutcome::kStored:
            break;
    }
    EndDialog(wxID_OK);
    // Without a poster the settings are stored but no conversion is asked for. Both messages carry
    // the same StartKind, and the one that shows the ripping view goes first.
    if (poster_ != nullptr) {
        poster_->Send(UM_SHOW_RIPPING, model_.StartKind(), 0);
        poster_->Post(UM_START_TRANSCODING, model_.StartKind(), 0);
    }
}
