/*
 * Turns a run of the file picker into the program's list of input files. ChooseLocalFiles gives
 * the picker a start folder and a filter, puts the result into the shared g_InputFiles and then
 * tells the parent window. The filter is assembled from one table of extension groups.
 */
#include "LocalFileChoice.h"

#include <cstring>

#include "GlobalLists.h"
#include "GuiMessages.h"
#include "GuiSettings.h"

namespace {

struct FilterGroup {
    const char* name;
    std::vector<const char*> extensions;
};

// For ra and ram this gives "*.ra;*.ram", with no separator before the first pattern.
std::string Patterns(const std::vector<const char*>& extensions) {
    std::string text;
    for (const char* ext : extensions) {
        if (!text.empty()) text += ';';
        text += "*.";
        text += ext;
    }
    return text;
}

std::string BuildFilter() {
    const std::vector<FilterGroup> groups = {
        {"Real Media", {"ra", "ram", "rm", "rmj", "rmvb"}},
        {"WAV Files", {"wav"}},
        {"Windows Media Files", {"wma", "wmv", "asx", "asf"}},
        {"Mp3 Files", {"mp3", "mpga"}},
        {"CD\tTracks", {"cda"}},
        {"Ogg Files", {"ogg"}},
        {"Flac Files", {"flac", "fla"}},
        {"Playlist Files", {"m3u", "pls", "smi", "smil", "wpl", "wax", "wvx", "wmx"}},
    };
    std::vector<const char*> all;
    for (const auto& group : groups) all.insert(all.end(), group.extensions.begin(), group.extensions.end());
    // The first entry joins the patterns of all the groups below, so a new extension needs adding
    // in the table only.
    std::string filter = "Media Files|" + Patterns(all);
    for (const auto& group : groups) filter += std::string("|") + group.name + "|" + Patterns(group.extensions);
    filter += "|All Files|*.*||";
    return filter;
}

}  // namespace

const std::string& LocalMediaFileFilter() {
    // Built once at the first call, so the returned reference stays valid afterwards.
    static const std::string filter = BuildFilter();
    return filter;
}

std::string LocalFileStart() {
    if (g_GuiSettings.SaveLastPos == 0) return {};
    // The length is bounded by the array, so a LoadDir without a NUL is not read past its end.
    return std::string(g_GuiSettings.LoadDir, strnlen(g_GuiSettings.LoadDir, sizeof g_GuiSettings.LoadDir));
}

void SetInputFiles(const std::vector<std::string>& paths) {
    g_InputFiles.clear();
    for (const std::string& path : paths) {
        if (g_InputFiles.size() == kMaxChosenFiles) break;
        g_InputFiles.push_back(path);
    }
}

bool ChooseLocalFiles(LocalFilePicker& picker, MessagePoster* parent) {
    std::vector<std::string> paths;
    if (!picker.Pick(LocalFileStart(), LocalMediaFileFilter(), &paths)) return false;
    SetInputFiles(paths);
    // The message carries no paths, so the list must be filled before it is posted.
    if (parent != nullptr && !g_InputFiles.empty()) parent->Post(UM_ADD_INPUT_FILES, 0, 0);
    return true;
}
