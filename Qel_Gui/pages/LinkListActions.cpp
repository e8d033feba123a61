/*
 * Holds the list work the link pages share, written against ListRows, LinkPagesHost and
 * LinkDialogs so that it needs no window of its own. The operations on a selection find the first
 * selected row, warn and stop if there is none, and otherwise pass that row's cells to the shell,
 * the clipboard, the host or the rename dialog. MemoryRows is a ListRows kept in a vector, and the
 * last functions work out and create the data folder.
 */
#include "LinkListActions.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "GuiSettings.h"
#include "RecentUrls.h"

std::string MemoryRows::Cell(int row, int column) const {
    if (!Valid(row) || column < 0 || column >= static_cast<int>(rows_[row].cells.size())) return {};
    return rows_[row].cells[column];
}

void MemoryRows::SetCell(int row, int column, const std::string& text) {
    if (!Valid(row) || column < 0) return;
    auto& cells = rows_[row].cells;
    // Rows may have different lengths, so a short one grows to reach the column: with 2 cells and
    // column 4 it is resized to 5, leaving cells 2 and 3 empty.
    if (column >= static_cast<int>(cells.size())) cells.resize(column + 1);
    cells[column] = text;
}

int MemoryRows::InsertRow(int row, const std::vector<std::string>& cells) {
    // The index is clamped to 0 up to RowCount(): with 3 rows, -1 becomes 0 and 9 becomes 3, which
    // appends. The new row starts unselected with item data 0.
    const int at = row < 0 ? 0 : (row > RowCount() ? RowCount() : row);
    rows_.insert(rows_.begin() + at, Row{cells, false, 0});
    return at;
}

void MemoryRows::DeleteRow(int row) {
    if (Valid(row)) rows_.erase(rows_.begin() + row);
}

std::int64_t LinkPagesNow() {
    // A clock set in g_GuiServices takes precedence, so time-dependent code should ask here rather
    // than call std::time itself.
    if (g_GuiServices.clock != nullptr) return g_GuiServices.clock->Now();
    return static_cast<std::int64_t>(std::time(nullptr));
}

int FirstSelectedRow(const ListRows& rows) {
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsSelected(row)) return row;
    return -1;
}

int OpenSelectedUrl(const ListRows& rows, int urlColumn) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kRecordingsNoSelection);
        return 1;
    }
    const std::string url = rows.Cell(row, urlColumn);
    UiTrace(-1, "Recordings: Play the selected item (%d):  '%s'", row, url.c_str());
    if (!url.empty()) OpenInShell(url.c_str(), kShowWindow);
    return 1;
}

int CopySelectedToClipboard(const ListRows& rows, int column, ClipboardAccess* clipboard) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kRecordingsNoSelection);
        return 1;
    }
    const std::string text = rows.Cell(row, column);
    if (!text.empty()) SetClipboardText(clipboard, text.c_str());
    UiTrace(-1, "Recordings: Play the selected item (%d):  '%s'", row, text.c_str());
    return 1;
}

int RecordSelectedUrl(const ListRows& rows, int urlColumn, int nameColumn, const TimeRange* range, LinkPagesHost& host) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kRecordingsNoSelection);
        return 1;
    }
    const std::string url = rows.Cell(row, urlColumn);
    const std::string name = rows.Cell(row, nameColumn);
    UiTrace(-1, "Recordings: record the selected item (%d):  '%s'", row, url.c_str());
    // An empty URL or name, or no main window, ends the call before the page switch. Past this
    // point the Recording Window page is shown even if the start fails, which is only traced.
    if (url.empty() || name.empty() || !host.HasMainWindow()) return 1;
    if (!host.StartDownload(url, name, range)) UiTrace(-1, "Recordings: failed to start downloading %s", url.c_str());
    if (host.HasRecordingsWindow()) host.ShowRecordingsPage(kRecordingWindowPageIndex);
    return 1;
}

int RenameSelectedCell(ListRows& rows, int column, LinkDialogs& dialogs) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kRecordingsNoSelection);
        return 1;
    }
    std::string name = rows.Cell(row, column);
    UiTrace(-1, "Recordings: Rename the selected item (%d):  '%s'", row, name.c_str());
    // The dialog edits a local copy, so the row is written only after OK.
    if (!dialogs.RenameFile(&name)) return 1;
    rows.SetCell(row, column, name);
    return 1;
}

void CopyFieldCut(char* field, std::size_t size, const std::string& text) { CopyTextCut(field, size, text); }

std::string DataFolderPath() {
    // FieldText stops at the field's width, so a directory that fills it without a NUL is still
    // read correctly. Trailing separators are then dropped: "/rec/" becomes "/rec" and gives
    // "/rec/data".
    std::string base = FieldText(g_GuiSettings.OutputDirectry[0]);
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    return base + "/data";
}

bool MakeDataFolder(std::string* folder) {
    *folder = DataFolderPath();
    // An existing entry counts as success, so the call can be repeated. mkdir makes only the last
    // level, so a missing recording folder gives false; *folder is set either way. Mode 0700
    // limits access to the owner.
    return ::mkdir(folder->c_str(), 0700) == 0 || errno == EEXIST;
}
