// CLoadDlg, "Load": a URL (or local media files through Browse) to load as sources.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>

#include <memory>
#include <string>
#include <vector>

#include "DialogSupport.h"
#include "MessagePoster.h"

class CLoadDlg : public CPageDialog {
public:
    enum : int { kIdUrl = 1134, kIdParse = 1085, kIdBrowse = 1013 };

    // `poster` reaches the parent window (null: no parent to tell).
    CLoadDlg(wxWindow* parent, MessagePoster* poster);

    // After OK: the entered text, not tested here (the caller acts on it).
    const std::string& UrlText() const { return url_; }
    bool ParseFlag() const { return parse_; }

    // Browse runs this picker instead of the file dialog (null: the file dialog).
    void SetFilePicker(LocalFilePicker* picker) { picker_ = picker; }

private:
    void OnUrlPicked(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void ReadControls();

    MessagePoster* poster_;
    LocalFilePicker* picker_ = nullptr;
    wxComboBox* urlCombo_;
    wxCheckBox* parseCheck_;
    std::vector<std::string> rows_;
    std::string url_;
    bool parse_ = false;
};
