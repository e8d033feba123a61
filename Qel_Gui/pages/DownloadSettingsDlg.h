// CDownloadSettingsDlg, "Download": the output folder and name, skip and shutdown, and the rule
// that divides a long recording, chosen before the loaded sources are downloaded. OK stores the
// choices in g_GuiSettings and asks the parent window to start the download.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogSupport.h"
#include "DownloadSettingsLogic.h"
#include "MessagePoster.h"

class CDownloadSettingsDlg : public CPageDialog {
public:
    enum : int {
        kIdDestination = 1012,
        kIdBrowse = 1013,
        kIdOthersGroup = 1063,
        kIdOutputGroup = 1016,
        kIdSkip = 1053,
        kIdShutdown = 1062,
        kIdCreateLabel = 1064,
        kIdComparison = 1065,
        kIdNumber = 1066,
        kIdWhenLabel = 1067,
        kIdUnit = 1068,
        kIdRule = 1115,
        kIdFileName = 1167,
        kIdSourceName = 1168,
    };
    // `source`: the current source, copied (null: none). `poster` reaches the parent window,
    // which OK sends UM_SHOW_RIPPING and then posts UM_START_TRANS_DOWNLOADING (null: none).
    CDownloadSettingsDlg(wxWindow* parent, const SourceRecord* source, MessagePoster* poster);

    // Browse runs this picker instead of the folder dialog (null: the folder dialog).
    void SetFolderPicker(FolderPicker* picker) { picker_ = picker; }

    const DownloadSettingsModel& Model() const { return model_; }

private:
    // Hides the division row for a stream type that offers no division; the dialog loses its height.
    void HideDivisionRow();
    void OnRuleChanged(wxCommandEvent& event);
    void OnDestinationPicked(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnSourceName(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    // The controls into the model (the number only when it passes its check).
    void ReadControls();
    void WriteControls();
    void ShowDivisionView();

    DownloadSettingsModel model_;
    MessagePoster* poster_;
    FolderPicker* picker_ = nullptr;
    wxComboBox* destination_;
    wxTextCtrl* fileName_;
    wxCheckBox* sourceName_;
    wxCheckBox* skip_;
    wxCheckBox* shutdown_;
    wxStaticText* createLabel_;
    wxStaticText* whenLabel_;
    wxChoice* rule_;
    wxStaticText* comparison_;
    wxTextCtrl* number_;
    wxStaticText* unit_;
    wxStaticBox* others_;
    wxButton* ok_;
    wxButton* cancel_;
};
