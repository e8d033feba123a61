// The window-free rules of the source dialogs (Load, File Download, URL Finder): the checks of
// OK, the file-name part of a URL, and the rows and choices of the URL Finder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GlobalLists.h"

// Shown when a file name holds a character that no file name may hold.
inline constexpr const char kInvalidFileNameMessage[] =
    "\\/:*?\"<>|. can't be contained in the output file name. \r\n";
inline constexpr const char kNoUrlSelectedMessage[] = "URL Finder: no url selected.  \r\n";

// The first fault of the File Download input, in the order OK checks them.
enum class FileDownloadFault {
    kNone,
    kEmptyFileName,    // focus to the file name
    kEmptyUrl,         // focus to the URL
    kInvalidFileName,  // the invalid-name message, focus to the file name
};
FileDownloadFault CheckFileDownloadInput(const std::string& url, const std::string& fileName);

// The file-name part of a URL (GetFileNameFromUrl).
std::string FileNamePartOfUrl(const std::string& url);

// ---- URL Finder ----

inline constexpr const char kUrlFinderColumns[] = "File Name,120;Time,60;URL,200";
inline constexpr const char kAllAdaptersRow[] = "All Adapters";

// "%02d/%02d %02d:%02d": month, day, hour and minute of the time in local time.
std::string CaptureTimeText(std::int64_t secondsSince1970);
// The row of a captured URL (file name, capture time, URL); nothing when its URL is empty.
std::optional<std::vector<std::string>> CapturedUrlRow(const CapturedUrl& captured);

// The URL that "Add Selection as New Show" takes: the first selected row's, or with no
// selection the only row's; nothing otherwise.
std::optional<std::string> UrlForNewShow(const std::vector<int>& selectedRows, const std::vector<std::string>& rowUrls);

// The adapter row selected at opening: the stored choice clamped to the rows (0 when negative).
int InitialAdapterRow(int selectedAdapter, int rowCount);

// A choice of adapter row `row` (row 0: all adapters; this system lists no single adapter, so
// a higher row is one the list does not have). Sets *selectedAdapter and traces the choice;
// true when the URL catcher is to be started again. Nothing when the row is the stored choice.
bool ChooseAdapterRow(int row, int* selectedAdapter);
