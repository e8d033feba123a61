// CFileDownloadDlg, "File Download": a URL and the file name to download it under.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "DialogSupport.h"

class CFileDownloadDlg : public CPageDialog {
public:
    enum : int { kIdUrl = 1214, kIdFileName = 1194, kIdGetClipboard = 1195, kIdParse = 1085 };

    explicit CFileDownloadDlg(wxWindow* parent);

    // After OK: the URL and the file name (checked: neither empty, the name a valid file name).
    const std::string& UrlText() const { return url_; }
    const std::string& FileNameText() const { return fileName_; }
    bool ParseFlag() const { return parse_; }

    // Get Clipboard reads this clipboard (null: the desktop's).
    void SetClipboard(ClipboardAccess* clipboard) { clipboard_ = clipboard; }

private:
    void OnUrlPicked(wxCommandEvent& event);
    void OnGetClipboard(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void ReadControls();
    void WriteControls();

    ClipboardAccess* clipboard_ = nullptr;
    wxComboBox* urlCombo_;
    wxTextCtrl* fileNameEdit_;
    wxCheckBox* parseCheck_;
    std::vector<std::string> rows_;
    std::string url_;
    std::string fileName_;
    bool parse_ = false;
};
