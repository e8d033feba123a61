/*
 * Runs the file and folder choosers modally and hands their results on as UTF-8 strings. A file
 * dialog rebuilds its selection from the chosen paths on every accepted run, then records the
 * chosen path in g_LastChosenPath and in either the shared sink or g_GuiSettings. The folder
 * dialog shows itself again until it has a usable folder or the user gives up.
 */
#include "FileDialogs.h"

#include <wx/msgdlg.h>
#include <wx/app.h>

#include <cstring>
#include <filesystem>

#include "GuiSettings.h"
#include "TrayIcon.h"  // CutUtf8

namespace {

// Shared by every CFECFileDialog and not owned here: the object must outlive its registration, or
// be replaced by null first.
LastPathSink* g_lastPathSink = nullptr;

void KeepLastChosenPath(const std::string& path) {
    SetLastChosenPath(path);
    if (g_lastPathSink != nullptr) {
        g_lastPathSink->StoreLastChosenPath(path);
        return;
    }
    // One byte less than the array is allowed, which leaves room for the NUL that the copy below
    // takes along.
    const std::string cut = CutUtf8(path, sizeof g_GuiSettings.LoadDir - 1);
    std::memcpy(g_GuiSettings.LoadDir, cut.c_str(), cut.size() + 1);
}

long StyleFromFlags(bool open, std::uint32_t flags) {
    long style = open ? wxFD_OPEN : wxFD_SAVE;
    if (flags & kOfnAllowMultiSelect) style |= wxFD_MULTIPLE;
    if (flags & kOfnFileMustExist) style |= wxFD_FILE_MUST_EXIST;
    if (flags & kOfnOverwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
    // The sense is inverted: wx changes the working directory only on request, so the absence of
    // kOfnNoChangeDir is what requests it.
    if (!(flags & kOfnNoChangeDir)) style |= wxFD_CHANGE_DIR;
    return style;
}

}  // namespace

wxString WildcardFromFilter(const std::string& filter) {
    std::string f = filter;
    while (!f.empty() && f.back() == '|') f.pop_back();
    return f.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString::FromUTF8(f);
}

void CFECFileDialog::SetLastPathSink(LastPathSink* sink) { g_lastPathSink = sink; }

CFECFileDialog::CFECFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName,
                               std::uint32_t flags, const std::string& filter, wxWindow* parent)
    : wxFileDialog(parent, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, WildcardFromFilter(filter),
                   StyleFromFlags(open, flags)),
      defaultExtension_(defaultExtension) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing. An existing
    // folder sets the start directory, while a name with wildcards presets nothing.
    if (!fileName.empty() && std::filesystem::is_directory(fileName, ec)) {
        SetDirectory(wxString::FromUTF8(fileName));
    } else if (!fileName.empty() && fileName.find_first_of("*?") == std::string::npos) {
        SetPath(wxString::FromUTF8(fileName));
    }
}

int CFECFileDialog::DoModal() {
    // Emptied before the dialog shows, so after a cancelled run GetStartPosition returns 0 and not
    // the previous choice.
    selection_ = FileSelection();
    if (ShowModal() == wxID_CANCEL) return kIdCancel;
    wxArrayString paths;
    if (HasFlag(wxFD_MULTIPLE)) GetPaths(paths);
    else paths.push_back(GetPath());
    std::vector<std::string> list;
    for (const wxString& p : paths) list.push_back(p.ToStdString(wxConvUTF8));
    selection_ = SelectionFromPaths(list);
    KeepLastChosenPath(GetPathName());
    return kIdOk;
}

std::string CFECFileDialog::GetPathName() const { return GetPath().ToStdString(wxConvUTF8); }

CFolderDialog::CFolderDialog(const std::string& title, const char* initialFolder, wxWindow* parent, std::uint32_t)
    : wxDirDialog(parent, wxString::FromUTF8(title), wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST) {
    if (initialFolder != nullptr) initial_ = initialFolder;
}

void CFolderDialog::OnInitialized() {
    std::error_code ec;
    if (!initial_.empty() && std::filesystem::is_directory(initial_, ec)) SetPath(wxString::FromUTF8(initial_));
}

int CFolderDialog::OnValidateFailed(const std::string& text) {
    (void)text;
    const int answer = wxMessageBox("The path entered is not valid! Continue ?",
                                    wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(),
                                    wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, GetParent());
    // Yes gives 0, on which DoModal returns kIdCancel; No gives 1, and the dialog is shown again.
    return answer == wxYES ? 0 : 1;
}

int CFolderDialog::DoModal() {
    OnInitialized();
    for (;;) {
        if (ShowModal() == wxID_CANCEL) return -1;
        const std::string chosen = GetPath().ToStdString(wxConvUTF8);
        std::error_code ec;
        if (!chosen.empty() && std::filesystem::is_directory(chosen, ec)) {
            path_ = chosen;
            return kIdOk;
        }
        // An empty choice ends the run without the question; path_ keeps its former value here, as
        // on every result but kIdOk.
        if (chosen.empty()) return kIdCancel;
        if (OnValidateFailed(chosen) == 0) return kIdCancel;
    }
}
