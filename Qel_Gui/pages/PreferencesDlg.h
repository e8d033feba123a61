// CPreferencesDlg, "Preferences": the stream reader's bandwidths and time-outs and the largest
// number of segment tasks of a download, kept in g_GuiSettings and the stream reader's stored
// preferences. Run by the Preferences command and once at the first start.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include "DialogSupport.h"
#include "PreferencesLogic.h"

class CPreferencesDlg : public CPageDialog {
public:
    enum : int {
        kIdNormal = 1074,
        kIdMaximum = 1075,
        kIdConnectionTimeout = 1079,
        kIdServerTimeout = 1081,
        kIdSubTasks = 1176,
        kIdSubTaskSpin = 1177,
        kIdConvertWhile = 1180,
        kIdConvertAfter = 1181,
        kIdKeepFile = 1182,
    };

    explicit CPreferencesDlg(wxWindow* parent);

    const PreferencesFields& Fields() const { return fields_; }

private:
    void OnNormal(wxCommandEvent& event);
    void OnMaximum(wxCommandEvent& event);
    void OnSpin(wxSpinEvent& event);
    void OnOk(wxCommandEvent& event);
    void WriteControls();

    PreferencesFields fields_;
    wxChoice* normal_;
    wxChoice* maximum_;
    wxTextCtrl* connection_;
    wxTextCtrl* server_;
    wxTextCtrl* subTasks_;
    wxSpinButton* spin_;
    wxRadioButton* convertWhile_;
    wxRadioButton* convertAfter_;
    wxCheckBox* keepFile_;
};
