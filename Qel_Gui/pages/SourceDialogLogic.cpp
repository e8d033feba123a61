/*
 * Decides what the source dialogs accept and show: the first fault in a download's input, the row
 * made from a captured URL, the URL taken for a new show, and the adapter row. Results go back as
 * return values, with empty optionals for "nothing to use"; only the adapter choice writes through
 * a pointer and traces.
 */
#include "SourceDialogLogic.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "GuiHelpers.h"

FileDownloadFault CheckFileDownloadInput(const std::string& url, const std::string& fileName) {
    if (fileName.empty()) return FileDownloadFault::kEmptyFileName;
    if (url.empty()) return FileDownloadFault::kEmptyUrl;
    if (!IsValidFileName(fileName.c_str())) return FileDownloadFault::kInvalidFileName;
    return FileDownloadFault::kNone;
}

std::string FileNamePartOfUrl(const std::string& url) {
    std::string name;
    GetFileNameFromUrl(url.c_str(), &name);
    return name;
}

std::string CaptureTimeText(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    // A time that cannot be converted gives an empty text, so a captured row still appears with a
    // blank time cell.
    if (localtime_r(&t, &local) == nullptr) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    return text;
}

std::optional<std::vector<std::string>> CapturedUrlRow(const CapturedUrl& captured) {
    // strnlen stops at the array's size, so a field filled to its last byte without a terminator
    // is not read past its end.
    const std::string url(captured.url, strnlen(captured.url, sizeof captured.url));
    if (url.empty()) return std::nullopt;
    return std::vector<std::string>{std::string(captured.fileName, strnlen(captured.fileName, sizeof captured.fileName)),
                                    CaptureTimeText(captured.captureTime), url};
}

std::optional<std::string> UrlForNewShow(const std::vector<int>& selectedRows, const std::vector<std::string>& rowUrls) {
    // A selection takes precedence: if its first row is out of range the result is nothing, even
    // when the list has one row.
    if (!selectedRows.empty()) {
        const int row = selectedRows.front();
        if (row >= 0 && static_cast<std::size_t>(row) < rowUrls.size()) return rowUrls[static_cast<std::size_t>(row)];
        return std::nullopt;
    }
    if (rowUrls.size() == 1) return rowUrls.front();
    return std::nullopt;
}

int InitialAdapterRow(int selectedAdapter, int rowCount) {
    if (selectedAdapter < 0 || rowCount <= 0) return 0;
    // With 3 rows, a stored choice of 5 selects row 2.
    return selectedAdapter < rowCount ? selectedAdapter : rowCount - 1;
}

bool ChooseAdapterRow(int row, int* selectedAdapter) {
    if (selectedAdapter == nullptr || row < 0 || row == *selectedAdapter) return false;
    if (row == 0) {
        *selectedAdapter = 0;
        UiTrace(-1, "Select all adapters");
        return true;
    }
    constexpr int kAdapterCount = 0;
    UiTrace(-1, "Can't find adapter %d in the adapter list(%d)", row, kAdapterCount);
    return false;
}
