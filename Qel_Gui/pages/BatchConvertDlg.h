// CBatchConvertDlg, "Batch convert setup": the input folder (with its sub-folders or not), the
// output folder, the MP3 encoder options, the clip, speed, skip and shutdown choices and the
// new-file rule of a conversion of every matching file of a folder. OK stores them in
// g_GuiSettings and asks the main window to rescan the input folder and start a batch.
#pragma once

#include <memory>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ConvertDlg.h"

class CBatchConvertDlg : public CPageDialog {
public:
    enum : int {
        kIdOutput = 1012,
        kIdInput = 1014,
        kIdFoldersGroup = 1032,
        kIdOutputBrowse = 1034,
        kIdSubFolders = 1046,
        kIdSkip = 1053,
        kIdSpeedLabel = 1057,
        kIdSpeed = 1058,
        kIdCreateLabel = 1064,
        kIdComparison = 1065,
        kIdNumber = 1066,
        kIdUnit = 1068,
        kIdOthersGroup = 1098,
        kIdInputBrowse = 1100,
        kIdClipInfo = 1129,
        kIdShutdown = 1131,
        kIdRule = 1133,
    };

    // `poster` reaches the main window (null: none).
    CBatchConvertDlg(wxWindow* parent, MessagePoster* poster);

    void SetFolderPicker(FolderPicker* picker) { picker_ = picker; }
    BatchConvertModel& Model() { return model_; }
    // UM_CORE_OUTPUT_INFO passed on by the main window: nothing to do here.
    void OnCoreOutputInfo() {}

private:
    void WriteControls();
    void ReadControls();
    void Browse(bool input);
    void OnOk(wxCommandEvent& event);

    BatchConvertModel model_;
    MessagePoster* poster_;
    FolderPicker* picker_ = nullptr;
    wxComboBox* input_;
    wxComboBox* output_;
    wxCheckBox* subFolders_;
    wxCheckBox* skip_;
    wxCheckBox* clipInfo_;
    wxSlider* speed_;
    wxChoice* rule_;
    wxStaticText* comparison_;
    wxTextCtrl* number_;
    wxStaticText* unit_;
    wxCheckBox* shutdown_;
    std::unique_ptr<EncoderControls> encoder_;
};
