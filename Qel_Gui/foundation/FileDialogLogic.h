// The window-free part of the file dialogs (FileDialogs.h): the program-wide last chosen path
// and the walk over a multi-file selection.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t kLastChosenPathSize = 8704;
// The path last chosen in a CFECFileDialog (NUL-terminated, at most 8703 bytes, never cut
// inside a UTF-8 sequence).
extern char g_LastChosenPath[kLastChosenPathSize];
void SetLastChosenPath(const std::string& path);

// A position in a selection walk: 0 is the end (no further name).
using SelectionPosition = std::size_t;

// A selection of names in one folder, walked as folder + '/' + name.
class FileSelection {
public:
    FileSelection() = default;
    FileSelection(std::string folder, std::vector<std::string> names)
        : folder_(std::move(folder)), names_(std::move(names)) {}
    SelectionPosition GetStartPosition() const { return names_.empty() ? 0 : 1; }
    // The path at the position; moves the position on, to 0 after the last name (or when the
    // next name is empty).
    std::string GetNextPathName(SelectionPosition& position) const;
    std::size_t GetCount() const { return names_.size(); }

private:
    std::string folder_;
    std::vector<std::string> names_;
};

// folder + '/' + name (no second '/' when the folder ends with one).
std::string JoinFolderAndName(const std::string& folder, const std::string& name);
// Splits full paths that share one folder into that folder and their names; the paths of a
// multi-file selection always do.
FileSelection SelectionFromPaths(const std::vector<std::string>& paths);
