// Choosing local media files to load (Browse of the Load and URL Finder dialogs): the filter
// groups of the file dialog, the start folder, and what a choice leaves in g_InputFiles.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "MessagePoster.h"

// At most this many chosen files become input files.
inline constexpr std::size_t kMaxChosenFiles = 1024;

// The file dialog's filter in the classic form "Name|*.a;*.b|...|All Files|*.*||".
const std::string& LocalMediaFileFilter();

// The multi-select file dialog as Browse uses it.
class LocalFilePicker {
public:
    virtual ~LocalFilePicker() = default;
    // Runs the dialog starting at `start` (empty: the dialog's own choice). False when cancelled;
    // else the chosen paths in order.
    virtual bool Pick(const std::string& start, const std::string& filter, std::vector<std::string>* paths) = 0;
};

// Where the file dialog starts: LoadDir when SaveLastPos is set, else nothing.
std::string LocalFileStart();

// Replaces g_InputFiles by the first kMaxChosenFiles paths.
void SetInputFiles(const std::vector<std::string>& paths);

// Browse: runs the picker; on a choice fills g_InputFiles and, when there is a parent and the
// list is not empty, posts UM_ADD_INPUT_FILES (0, 0) to it. True when the calling dialog is to
// end with Cancel (a choice was made); false when the picker was cancelled (g_InputFiles is
// then unchanged and the dialog stays open).
bool ChooseLocalFiles(LocalFilePicker& picker, MessagePoster* parent);
