// CFileDownloadPage, "File Download" (page 2 of the Recordings window): a URL, a file name and
// "Download Now", the one-URL download form of the File Download dialog as a page.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "LinkListActions.h"

class CFileDownloadPage : public wxPanel {
public:
    enum : int { kIdUrl = 1214, kIdFileName = 1194, kIdGetClipboard = 1195, kIdParse = 1085, kIdAbout = 1197 };
    // clipboard: null takes the desktop's.
    CFileDownloadPage(wxWindow* parent, LinkPagesHost& host, ClipboardAccess* clipboard = nullptr);

    std::string Caption() const { return "File Download"; }

private:
    void OnUrlPicked(wxCommandEvent& event);
    void OnGetClipboard(wxCommandEvent& event);
    void OnDownloadNow(wxCommandEvent& event);

    LinkPagesHost& host_;
    ClipboardAccess* clipboard_;
    wxComboBox* urlCombo_;
    wxTextCtrl* fileNameEdit_;
    wxCheckBox* parseCheck_;
    std::vector<std::string> rows_;
};
