// CUrlFinderDlg, "URL Finder": a URL picked from the stream URLs the URL catcher captured, typed,
// or local files through Browse. This system has no URL catcher of its own and no adapter
// list, so the list fills only through OnCapturedUrl and the adapter combo holds "All Adapters".
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "DialogSupport.h"
#include "MessagePoster.h"
#include "SortListCtrl.h"

class CUrlFinderDlg : public CPageDialog {
public:
    enum : int {
        kIdAddSelection = 6,
        kIdAdapter = 1201,
        kIdUrl = 1202,
        kIdHint = 1208,
        kIdList = 1209,
        kIdPreview = 1211,
        kIdClearList = 1212,
        kIdBrowse = 1013,
    };

    // `poster` reaches the parent window (null: none). `selectedAdapter` is the program's stored
    // adapter choice (-1 none, 0 all adapters), read at opening and set by a choice.
    CUrlFinderDlg(wxWindow* parent, MessagePoster* poster, int* selectedAdapter);
    ~CUrlFinderDlg() override;

    // After OK: the chosen URL (not empty).
    const std::string& UrlText() const { return url_; }

    // A URL was captured: the newest entry of g_CapturedUrls becomes a row.
    void OnCapturedUrl();

    // Browse runs this picker instead of the file dialog (null: the file dialog).
    void SetFilePicker(LocalFilePicker* picker) { picker_ = picker; }
    // Where the list's column widths are kept (null: the program's profile). Set it before the
    // dialog is destroyed; the widths are read again at once.
    void SetProfileStore(ListProfileStore* store);

private:
    void OnRowActivated(wxListEvent& event);
    void OnAddSelection(wxCommandEvent& event);
    void OnPreview(wxCommandEvent& event);
    void OnClearList(wxCommandEvent& event);
    void OnAdapterChosen(wxCommandEvent& event);
    void OnUrlPicked(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void ReadControls();
    void WriteControls();

    MessagePoster* poster_;
    int* selectedAdapter_;
    LocalFilePicker* picker_ = nullptr;
    CSortableListCtrl* list_;
    wxChoice* adapter_;
    wxComboBox* urlCombo_;
    std::vector<std::string> rows_;
    std::string url_;
};
