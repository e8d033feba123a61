// CConvertDlg, "Convert": the output folder and name, the MP3 encoder options, the clip texts,
// the speed, skip and shutdown choices and the new-file rule of a conversion of the loaded
// sources. OK stores them in g_GuiSettings (the clip texts in the main window's ClipInfoBlock)
// and asks the main window to start the conversion.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ConvertSettingsLogic.h"
#include "DialogSupport.h"
#include "MessagePoster.h"

// The MP3 encoder controls both conversion dialogs show, bound to an EncoderModel.
class EncoderControls {
public:
    enum : int {
        kIdBitrate = 1022,
        kIdKbps = 1023,
        kIdConstant = 1086,
        kIdAverage = 1087,
        kIdVariable = 1088,
        kIdQuality = 1089,
        kIdChannels = 1090,
        kIdPrivate = 1091,
        kIdChecksum = 1092,
        kIdOriginal = 1093,
        kIdCopyright = 1094,
        kIdPreset = 1095,
        kIdFrequency = 1096,
    };
    // Builds the controls on `parent` with their top left at `origin` and binds their events.
    EncoderControls(wxWindow* parent, const wxPoint& origin, EncoderModel& model);
    void Write();
    void Read();

private:
    EncoderModel& model_;
    wxRadioButton* radios_[3];
    wxChoice* bitrate_;
    wxSlider* quality_;
    wxChoice* channels_;
    wxChoice* preset_;
    wxChoice* frequency_;
    wxCheckBox* original_;
    wxCheckBox* private_;
    wxCheckBox* checksum_;
    wxCheckBox* copyright_;
};

// The view of a new-file rule on its controls.
void ShowRuleView(const RuleView& view, wxStaticText* createLabel, wxStaticText* whenLabel, wxStaticText* comparison,
                  wxTextCtrl* number, wxStaticText* unit);

class CConvertDlg : public CPageDialog {
public:
    enum : int {
        kIdDestination = 1012,
        kIdBrowse = 1013,
        kIdClipInfo = 1019,
        kIdArtist = 1050,
        kIdAlbum = 1052,
        kIdSkip = 1053,
        kIdComment = 1054,
        kIdYear = 1056,
        kIdSpeed = 1058,
        kIdShutdown = 1062,
        kIdCreateLabel = 1064,
        kIdComparison = 1065,
        kIdNumber = 1066,
        kIdWhenLabel = 1067,
        kIdUnit = 1068,
        kIdOffset = 1069,
        kIdRule = 1115,
        kIdTitle = 1127,
        kIdFileName = 1167,
        kIdSourceName = 1168,
        kIdOffsetLabel = 1184,
    };

    // `clip`: the main window's block; `first`: the first loaded source, copied (null: none);
    // `poster` reaches the main window (null: none).
    CConvertDlg(wxWindow* parent, ClipInfoBlock& clip, std::size_t sourceCount, const SourceRecord* first,
                MessagePoster* poster);

    void SetFolderPicker(FolderPicker* picker) { picker_ = picker; }
    ConvertModel& Model() { return model_; }

private:
    void WriteControls();
    void ReadControls();
    // False (with the message shown and the edit focused) when a number does not pass.
    bool ReadNumbers();
    void OnOk(wxCommandEvent& event);

    ConvertModel model_;
    MessagePoster* poster_;
    FolderPicker* picker_ = nullptr;
    wxComboBox* destination_;
    wxTextCtrl* fileName_;
    wxCheckBox* sourceName_;
    wxCheckBox* skip_;
    wxCheckBox* clipInfo_;
    wxTextCtrl* clipEdits_[5];  // title, artist, album, comment, year
    wxSlider* speed_;
    wxChoice* rule_;
    wxStaticText* createLabel_;
    wxStaticText* whenLabel_;
    wxStaticText* comparison_;
    wxTextCtrl* number_;
    wxStaticText* unit_;
    wxTextCtrl* offset_;
    wxStaticText* offsetLabel_;
    wxCheckBox* shutdown_;
    std::unique_ptr<EncoderControls> encoder_;
};
