#include "DialogSupport.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "FileDialogs.h"

CPageDialog::CPageDialog(wxWindow* parent, const std::string& title, const wxSize& clientSize)
    : wxDialog(parent, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    SetClientSize(clientSize);
}

int CPageDialog::DoModal() { return ShowModal() == wxID_OK ? kIdOk : kIdCancel; }

void CPageDialog::EndDialog(int code) {
    if (IsModal()) {
        EndModal(code);
        return;
    }
    SetReturnCode(code);
    Hide();
}

void SetComboRows(wxComboBox* combo, const std::vector<std::string>& rows, bool selectFirst) {
    wxArrayString items;
    for (const std::string& row : rows) items.Add(ToWx(row));
    combo->Set(items);
    if (selectFirst && !rows.empty()) {
        combo->SetSelection(0);
    } else {
        combo->SetSelection(wxNOT_FOUND);
        combo->ChangeValue("");
    }
}

bool WxClipboardAccess::Open() { return wxTheClipboard->Open(); }

void WxClipboardAccess::Close() { wxTheClipboard->Close(); }

bool WxClipboardAccess::PutText(const std::string& text) {
    wxTheClipboard->Clear();
    return wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));  // the clipboard owns it
}

bool WxClipboardAccess::HasText() { return wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT); }

std::string WxClipboardAccess::GetText() {
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return {};
    return FromWx(data.GetText());
}

bool WxLocalFilePicker::Pick(const std::string& start, const std::string& filter, std::vector<std::string>* paths) {
    CFECFileDialog dialog(true, "", start, kOfnAllowMultiSelect | kOfnExplorer | kOfnNoChangeDir | kOfnNoDereferenceLinks,
                          filter, parent_);
    if (dialog.DoModal() != kIdOk) return false;
    paths->clear();
    for (SelectionPosition position = dialog.GetStartPosition(); position != 0;)
        paths->push_back(dialog.GetNextPathName(position));
    return true;
}

bool WxFolderPicker::PickFolder(const std::string& title, const std::string& start, std::string* folder) {
    constexpr std::uint32_t kOnlyFileSystemFolders = 1;
    CFolderDialog dialog(title, start.c_str(), parent_, kOnlyFileSystemFolders);
    if (dialog.DoModal() != kIdOk) return false;
    *folder = dialog.GetPathName();
    return true;
}
