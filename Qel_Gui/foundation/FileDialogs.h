// The file and folder dialogs used wherever the user picks files or a folder.
//
// CFECFileDialog opens many files at once. The toolkit hands the whole selection back, however
// long, so there are no buffers to grow; after every successful run the chosen path is kept in
// g_LastChosenPath and in LoadDir of the settings. CFolderDialog picks one folder.
#pragma once

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <cstdint>
#include <string>

#include "FileDialogLogic.h"

// Result codes of DoModal.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// The classic open-file flags the callers pass.
enum FileDialogFlags : std::uint32_t {
    kOfnOverwritePrompt = 0x00000002,
    kOfnHideReadOnly = 0x00000004,
    kOfnNoChangeDir = 0x00000008,
    kOfnAllowMultiSelect = 0x00000200,
    kOfnFileMustExist = 0x00001000,
    kOfnExplorer = 0x00080000,
    kOfnNoDereferenceLinks = 0x00100000,
};

// The wx wildcard of a filter in the classic form "Name|*.a;*.b|All Files|*.*||".
wxString WildcardFromFilter(const std::string& filter);

// Where a successful file dialog also keeps the chosen path (LoadDir of the settings).
class LastPathSink {
public:
    virtual ~LastPathSink() = default;
    virtual void StoreLastChosenPath(const std::string& path) = 0;
};

class CFECFileDialog : public wxFileDialog {
public:
    CFECFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName, std::uint32_t flags,
                   const std::string& filter, wxWindow* parent);

    // kIdOk or kIdCancel; a run that is not cancelled keeps the path.
    virtual int DoModal();
    // The selection changed. The toolkit keeps the whole selection itself, so nothing is grown.
    virtual void OnFileNameChange() {}
    std::string GetPathName() const;
    SelectionPosition GetStartPosition() const { return selection_.GetStartPosition(); }
    std::string GetNextPathName(SelectionPosition& position) const { return selection_.GetNextPathName(position); }

    // Where the chosen path goes besides g_LastChosenPath; null: LoadDir of g_GuiSettings.
    static void SetLastPathSink(LastPathSink* sink);

private:
    FileSelection selection_;
    std::string defaultExtension_;
};

class CFolderDialog : public wxDirDialog {
public:
    CFolderDialog(const std::string& title, const char* initialFolder, wxWindow* parent, std::uint32_t flags);

    // kIdOk with the chosen folder in GetPathName; kIdCancel (2) when the choice is no folder
    // of the file system; -1 when the user cancelled.
    virtual int DoModal();
    const std::string& GetPathName() const { return path_; }

protected:
    // Selects the initial folder when it was given and exists.
    virtual void OnInitialized();
    // Asks "The path entered is not valid! Continue ?"; nonzero keeps the browser open.
    virtual int OnValidateFailed(const std::string& text);
    virtual void OnSelChanged(const std::string& /*path*/) {}

private:
    std::string path_;
    std::string initial_;
};
