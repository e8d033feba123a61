// What the dialogs of the program share on wxWidgets: the modal run with the classic result
// codes, UTF-8 text in and out of the controls, the rows of a remembering combo, and the
// toolkit's clipboard, file and folder dialogs behind the interfaces the window-free code uses.
#pragma once

#include <wx/combobox.h>
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "GuiHelpers.h"
#include "LocalFileChoice.h"

inline wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.c_str()); }
inline std::string FromWx(const wxString& text) { return text.ToStdString(wxConvUTF8); }

// A dialog run modally by its caller (DoModal) and ended by its own handlers.
class CPageDialog : public wxDialog {
public:
    CPageDialog(wxWindow* parent, const std::string& title, const wxSize& clientSize);

    // Runs the dialog modally: kIdOk (1) after OK, kIdCancel (2) otherwise.
    int DoModal();
    // Sizes the dialog from its controls at the desktop's font: every shown control at least
    // its best size (edit fields and lists keep their width, which scrolls), a control that
    // grows moving its neighbours on its row to the right and the rows below it down, group
    // boxes growing with the controls inside them, and the client area holding them all. The
    // dialogs call it once their controls are placed, and again after showing or hiding some.
    void FitToControls();
    // Ends the dialog with the wx id (wxID_OK, wxID_CANCEL). A dialog shown without a modal
    // run (as the tests show it) keeps the code as its return code and is hidden.
    void EndDialog(int code);
};

// The rows of the combo become `rows`; with selectFirst and rows the first row is selected (and
// is the text), else the text is empty.
void SetComboRows(wxComboBox* combo, const std::vector<std::string>& rows, bool selectFirst);

// The desktop clipboard.
class WxClipboardAccess final : public ClipboardAccess {
public:
    bool Open() override;
    void Close() override;
    bool PutText(const std::string& text) override;
    bool HasText() override;
    std::string GetText() override;
};

// The multi-select file dialog (CFECFileDialog) of Browse: open mode, several files, the
// current directory left unchanged, links not followed.
class WxLocalFilePicker final : public LocalFilePicker {
public:
    explicit WxLocalFilePicker(wxWindow* parent) : parent_(parent) {}
    bool Pick(const std::string& start, const std::string& filter, std::vector<std::string>* paths) override;

private:
    wxWindow* parent_;
};

// The folder dialog as the Download dialog uses it.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // False when no folder was chosen.
    virtual bool PickFolder(const std::string& title, const std::string& start, std::string* folder) = 0;
};

class WxFolderPicker final : public FolderPicker {
public:
    explicit WxFolderPicker(wxWindow* parent) : parent_(parent) {}
    bool PickFolder(const std::string& title, const std::string& start, std::string* folder) override;

private:
    wxWindow* parent_;
};
