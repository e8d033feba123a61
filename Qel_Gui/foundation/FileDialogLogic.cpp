/*
 * Splits the paths of a multi-file choice into one folder and bare names, and joins them again one
 * at a time as a caller walks the selection.
 */
#include "FileDialogLogic.h"

#include <cstring>

#include "TrayIcon.h"  // CutUtf8

char g_LastChosenPath[kLastChosenPathSize] = {};

void SetLastChosenPath(const std::string& path) {
    const std::string cut = CutUtf8(path, kLastChosenPathSize - 1);
    std::memcpy(g_LastChosenPath, cut.c_str(), cut.size() + 1);
}

std::string FileSelection::GetNextPathName(SelectionPosition& position) const {
    if (position == 0 || position > names_.size()) {
        position = 0;
        return {};
    }
    const std::string path = JoinFolderAndName(folder_, names_[position - 1]);
    ++position;
    // Positions are one-based, so after the increment names_[position - 1] is the name still to
    // come. With two names the position runs 1, 2, 0.
    if (position > names_.size() || names_[position - 1].empty()) position = 0;
    return path;
}

std::string JoinFolderAndName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

FileSelection SelectionFromPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    const std::string& first = paths.front();
    const size_t slash = first.rfind('/');
    // A slash at index 0 is kept, so "/a.asx" gives the folder "/" rather than an empty one.
    std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash == 0 ? 1 : slash);
    std::vector<std::string> names;
    for (const std::string& p : paths) {
        const size_t s = p.rfind('/');
        names.push_back(s == std::string::npos ? p : p.substr(s + 1));
    }
    return FileSelection(std::move(folder), std::move(names));
}
