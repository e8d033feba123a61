// What the Captured Links, File Download, Saved Links and Scheduler pages share without a
// window: the rows of a page's list, the program around the pages (main window, Recordings
// window, schedules), the small dialogs they run, and the operations on a list's selected rows
// (open a URL, copy it, record it, rename a cell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GuiHelpers.h"

// Indexes of the pages in the Recordings window.
inline constexpr int kRecordingWindowPageIndex = 0;
inline constexpr int kCapturedLinksPageIndex = 1;
inline constexpr int kFileDownloadPageIndex = 2;
inline constexpr int kSavedLinksPageIndex = 3;
inline constexpr int kSchedulersPageIndex = 4;

inline constexpr unsigned kWarningBox = 0x30;  // OK button with the warning icon
inline constexpr int kShowWindow = 5;         // shown as it is (SW_SHOW)
inline constexpr const char kRecordingsNoSelection[] = "Recordings: no item selected. ";
inline constexpr const char kLinksNoSelection[] = "Links: no item selected. ";

// The rows of a list: cells of text, a selection state and a 32-bit item data per row.
class ListRows {
public:
    virtual ~ListRows() = default;
    virtual int RowCount() const = 0;
    // Empty for a cell that does not exist.
    virtual std::string Cell(int row, int column) const = 0;
    virtual void SetCell(int row, int column, const std::string& text) = 0;
    // Inserts a row before `row` (at the end when `row` is the count or beyond); returns its index.
    virtual int InsertRow(int row, const std::vector<std::string>& cells) = 0;
    virtual void DeleteRow(int row) = 0;
    virtual void DeleteAllRows() = 0;
    virtual bool IsSelected(int row) const = 0;
    // Adds the row to the selection.
    virtual void Select(int row) = 0;
    virtual std::uint32_t RowData(int row) const = 0;
    virtual void SetRowData(int row, std::uint32_t data) = 0;
};

// Rows kept in memory.
class MemoryRows final : public ListRows {
public:
    struct Row {
        std::vector<std::string> cells;
        bool selected = false;
        std::uint32_t data = 0;
    };
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    std::string Cell(int row, int column) const override;
    void SetCell(int row, int column, const std::string& text) override;
    int InsertRow(int row, const std::vector<std::string>& cells) override;
    void DeleteRow(int row) override;
    void DeleteAllRows() override { rows_.clear(); }
    bool IsSelected(int row) const override { return Valid(row) && rows_[row].selected; }
    void Select(int row) override {
        if (Valid(row)) rows_[row].selected = true;
    }
    std::uint32_t RowData(int row) const override { return Valid(row) ? rows_[row].data : 0; }
    void SetRowData(int row, std::uint32_t data) override {
        if (Valid(row)) rows_[row].data = data;
    }

private:
    bool Valid(int row) const { return row >= 0 && row < RowCount(); }
    std::vector<Row> rows_;
};

// A part of a stream to record: the start second and the length in seconds.
struct TimeRange {
    std::int32_t start = 0;
    std::int32_t length = 0;
};

// The program around the pages.
class LinkPagesHost {
public:
    virtual ~LinkPagesHost() = default;
    virtual bool HasMainWindow() = 0;
    // StartDownloadTask with the URL, the file name and the main window; the range is null for
    // a whole recording. True when the download was started.
    virtual bool StartDownload(const std::string& url, const std::string& fileName, const TimeRange* range) = 0;
    virtual bool HasRecordingsWindow() = 0;
    // Switches the Recordings window to the page of that index.
    virtual void ShowRecordingsPage(int index) = 0;
    // Sends a private message to the window of the page of that index and gives its result;
    // false when that page's window does not exist (the page was never shown).
    virtual bool SendToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) = 0;
};

// The schedules as the pages reach them.
class ScheduleLink {
public:
    virtual ~ScheduleLink() = default;
    // The Set Schedule dialog preset with a link's URL and file name; true after OK.
    virtual bool RunSetScheduleForLink(const std::string& url, const std::string& fileName) = 0;
    // The Set Schedule dialog for the entry of g_Schedulers at that index; true after OK.
    virtual bool RunSetScheduleForEntry(std::size_t index) = 0;
    // Tells the main window that the entry changed (posts UM_SET_SCHEDULE_PLUS with the index).
    virtual void ScheduleChanged(std::size_t index) = 0;
};

// A URL, a file name without extension and an extension, as the Add / Change URL dialog edits them.
struct UrlNameExtension {
    std::string url;
    std::string fileName;
    std::string extension;
};

// The small dialogs and the question box of the pages; each true after OK (Yes).
class LinkDialogs {
public:
    virtual ~LinkDialogs() = default;
    // Yes/No box owned by the page, captioned with the product caption, topmost.
    virtual bool AskYesNo(const std::string& text) = 0;
    // "Rename File", preset with the name.
    virtual bool RenameFile(std::string* name) = 0;
    // "Add / Change URL", preset with the fields.
    virtual bool AddChangeUrl(UrlNameExtension* fields) = 0;
    // "Timed Recording": the start second and the length (end minus start, always above 0).
    virtual bool TimedRecording(TimeRange* range) = 0;
    // "Find Text": each press of its button hands the search text to `find`; the dialog stays
    // open until it is cancelled.
    virtual void FindText(const std::function<void(const std::string& text)>& find) = 0;
};

// Calendar time now (g_GuiServices.clock, else the system's).
std::int64_t LinkPagesNow();

// The first selected row in list order; -1 when none.
int FirstSelectedRow(const ListRows& rows);

// Each of these shows "Recordings: no item selected. " when no row is selected; returns 1.
// Opens the first selected row's URL with the desktop's handler.
int OpenSelectedUrl(const ListRows& rows, int urlColumn);
// Puts the cell of the first selected row on the clipboard (when not empty).
int CopySelectedToClipboard(const ListRows& rows, int column, ClipboardAccess* clipboard);
// Downloads the first selected row's URL under its name, then shows the Recording Window page.
int RecordSelectedUrl(const ListRows& rows, int urlColumn, int nameColumn, const TimeRange* range, LinkPagesHost& host);
// Renames the first selected row's cell through the Rename File dialog.
int RenameSelectedCell(ListRows& rows, int column, LinkDialogs& dialogs);

// Copies the text into a fixed field, cut at its width.
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text);
void CopyFieldCut(char* field, std::size_t size, const std::string& text);
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    CopyFieldCut(field, N, text);
}
// The text of a fixed field that may lack its NUL.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

// The folder "data" of the recording folder (OutputDirectry0).
std::string DataFolderPath();
// The same folder, created when missing; false when it cannot be made.
bool MakeDataFolder(std::string* folder);
