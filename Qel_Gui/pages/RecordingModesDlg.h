// CRecordingModesDlg, "Recording Modes": the modeless window of the URL catcher's network
// adapters, created hidden by the main window's host and only shown and hidden afterwards; and
// CSetFiltersDlg, "Set Filters", the modal dialog of the URL types and keywords to catch.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "DialogSupport.h"
#include "MessagePoster.h"
#include "RecordingModesLogic.h"
#include "SortListCtrl.h"

class CRecordingModesDlg : public CPageDialog {
public:
    enum : int {
        kIdInstall = 3,
        kIdUninstall = 4,
        kIdCheckAdapters = 5,
        kIdHint = 1200,
        kIdList = 1201,
        kIdAdaMode = 1202,
        kIdProMode = 1203,
        kIdUrlMode = 1204,
        kIdAutoRecord = 1205,
        kIdConnectionTest = 1206,
    };
    static constexpr int kFirstColumnWidth = 500;
    static constexpr int kNarrowFirstColumn = 200;

    // `mainWindow` reaches the program's main window (null: none). The window starts hidden.
    CRecordingModesDlg(wxWindow* parent, MessagePoster* mainWindow);
    ~CRecordingModesDlg() override;

    // The window's messages, as the main window's host delivers them on the GUI thread.
    void OnAdapterListChanged();   // UM_ADAPTER_LIST_CHANGED
    void OnAdapterStateChanged();  // UM_ADAPTER_STATE_CHANGED
    void OnAutoRecordChanged();    // UM_AUTO_RECORD_CHANGED

    // Where the list's column widths are kept (null: the program's profile).
    void SetProfileStore(ListProfileStore* store) { list_->SetProfileStore(store); }
    CSortableListCtrl* List() { return list_; }

private:
    void OnCheckAdapters(wxCommandEvent& event);
    void OnInstall(wxCommandEvent& event);
    void OnAutoRecord(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Choose(int row);
    std::vector<int> SelectedRows() const;
    void SelectOnly(int row);

    MessagePoster* mainWindow_;
    CSortableListCtrl* list_;
    wxRadioButton* modes_[3];
    wxCheckBox* autoRecord_;
    wxButton* checkAdapters_;
    bool widthsApplied_ = false;
};

class CSetFiltersDlg : public CPageDialog {
public:
    enum : int { kIdKeywords = 1242, kIdAlsoSearch = 1244 };
    explicit CSetFiltersDlg(wxWindow* parent);

private:
    void OnOk(wxCommandEvent& event);
    wxCheckBox* flags_[13];
    wxTextCtrl* keywords_;
    wxTextCtrl* alsoSearch_;
};
