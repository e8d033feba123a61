/*
 * Moves saved links between three forms: the '$'-separated line of the file, the fixed-size
 * SavedLink record and the four cells of a list row. Loading parses each line into a record, turns
 * that into cells and puts the logins back into the URLs before any row appears; saving takes the
 * logins out again before it writes. The remaining functions carry out the page's commands on the
 * rows alone, so nothing they change reaches the file until SaveSavedLinks runs.
 */
#include "SavedLinks.h"

#include <cstring>
#include <string_view>

#include "SourceDialogLogic.h"
#include "TextFile.h"
#include "UrlCredentials.h"

namespace {

enum SavedLinkColumn { kUrlColumn = 0, kNameColumn = 1, kTypeColumn = 2, kTimeColumn = 3 };

// The logins of the links' URLs: the list file has no field for a reference.
constexpr const char kSavedLinksLoginItem[] = "savedlinks-logins";

std::vector<std::string> LinkCells(const SavedLink& link) {
    return {FieldText(link.url), FieldText(link.fileName), FieldText(link.type), FieldText(link.time)};
}

}  // namespace

SavedLink MakeSavedLink(const std::string& url, const std::string& fileName, const std::string& type,
                        const std::string& time) {
    SavedLink link{};
    CopyField(link.url, url);
    CopyField(link.fileName, fileName);
    CopyField(link.type, type);
    CopyField(link.time, time);
    return link;
}

int ParseSavedLinkLine(const char* line, SavedLink* out) {
    if (line == nullptr || out == nullptr || *line == '\0') return 0;
    *out = SavedLink{};
    std::string_view rest(line);
    const std::size_t first = rest.find('$');
    std::string url(rest.substr(0, first));
    // Shortened before the check, so that the text tested is the same text that is stored, with
    // one byte left for the ending zero.
    if (url.size() > sizeof out->url - 1) url.resize(sizeof out->url - 1);
    if (!IsNetworkUrl(url.c_str())) return 0;
    CopyField(out->url, url);
    if (first == std::string_view::npos) return 1;
    rest.remove_prefix(first + 1);
    char* fields[] = {out->fileName, out->type, out->time};
    const std::size_t sizes[] = {sizeof out->fileName, sizeof out->type, sizeof out->time};
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = rest.find('$');
        CopyFieldCut(fields[i], sizes[i], std::string(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 1;
}

std::string SavedLinksPath() { return DataFolderPath() + "/" + kSavedLinksFileName; }

// Works in two passes, because RestoreListUrlsFromFile takes the URLs of the whole list at once.
// The second pass pairs urls[i] with links[i], so that call has to keep the number and order of
// the URLs.
void LoadSavedLinks(ListRows& rows, const std::string& path) {
    CTextFileReader reader(path.c_str());
    if (!reader.IsOpen()) {
        UiTrace(1, "Saved Links: failded to open %s", path.c_str());
        return;
    }
    std::string line;
    SavedLink link;
    std::vector<std::vector<std::string>> links;
    while (reader.ReadLine(line))
        if (ParseSavedLinkLine(line.c_str(), &link)) links.push_back(LinkCells(link));
    std::vector<std::string> urls;
    for (const auto& cells : links) urls.push_back(cells[kUrlColumn]);
    RestoreListUrlsFromFile(&urls, kSavedLinksLoginItem);
    for (size_t i = 0; i < links.size(); ++i) {
        links[i][kUrlColumn] = urls[i];
        rows.InsertRow(0, links[i]);
    }
}

// The writer is opened before StoreListUrlsForFile is called, so a file that can't be opened ends
// the save before the stored logins are touched.
bool SaveSavedLinks(const ListRows& rows) {
    std::string folder;
    MakeDataFolder(&folder);
    const std::string path = folder + "/" + kSavedLinksFileName;
    CTextFileWriter writer(path.c_str(), ASCII);
    if (!writer.IsOpen()) {
        UiTrace(1, "Saved Links: failded to open %s", path.c_str());
        return false;
    }
    std::vector<std::string> urls;
    for (int row = 0; row < rows.RowCount(); ++row) urls.push_back(rows.Cell(row, kUrlColumn));
    // Must yield one URL for each row in row order, as the loop below picks them by row number.
    urls = StoreListUrlsForFile(urls, kSavedLinksLoginItem);
    for (int row = 0; row < rows.RowCount(); ++row) {
        writer << urls[static_cast<size_t>(row)] << "$" << rows.Cell(row, kNameColumn) << "$"
               << rows.Cell(row, kTypeColumn) << "$" << rows.Cell(row, kTimeColumn);
        writer.WriteEndl();
    }
    // Failed is asked after Close, so that an error while finishing the file also counts.
    writer.Close();
    if (writer.Failed()) {
        UiTrace(1, "Saved Links: failded to open %s", path.c_str());
        return false;
    }
    return true;
}

// Compares cells rather than raw text, so the new link has gone through the same conversion as
// loaded ones. The type counts too: a row from AddUrlRow has an empty type and doesn't match the
// same URL and name with type "mp3". A matching row keeps its position.
int OnLinkAdded(ListRows& rows, const SavedLink& link) {
    const std::vector<std::string> cells = LinkCells(link);
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.Cell(row, kUrlColumn) == cells[kUrlColumn] && rows.Cell(row, kNameColumn) == cells[kNameColumn] &&
            rows.Cell(row, kTypeColumn) == cells[kTypeColumn]) {
            rows.SetCell(row, kTimeColumn, cells[kTimeColumn]);
            return 1;
        }
    }
    rows.InsertRow(0, cells);
    return 1;
}

void AddUrlRow(ListRows& rows, const UrlNameExtension& fields, std::int64_t now) {
    rows.InsertRow(0, {fields.url, fields.fileName + "." + fields.extension, "", CaptureTimeText(now)});
}

// Works on the first selected row only. The name cell is split for the dialog, so "song.mp3" is
// offered as name and extension and joined again afterwards. Cancelling leaves the row as it was,
// and type and time are not altered in either case.
void RenameSelectedLink(ListRows& rows, int urlColumn, int nameColumn, LinkDialogs& dialogs) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kLinksNoSelection);
        return;
    }
    UrlNameExtension fields;
    fields.url = rows.Cell(row, urlColumn);
    UiTrace(-1, "Links: Rename the selected item (%d):  '%s'", row, fields.url.c_str());
    const std::string name = rows.Cell(row, nameColumn);
    StripQueryAndExtension(name.c_str(), &fields.fileName);
    if (!GetFileExtension(name.c_str(), &fields.extension)) fields.extension.clear();
    if (!dialogs.AddChangeUrl(&fields)) return;
    rows.SetCell(row, urlColumn, fields.url);
    rows.SetCell(row, nameColumn, fields.fileName + "." + fields.extension);
}

void DeleteSelectedLinks(ListRows& rows, LinkDialogs& dialogs) {
    if (FirstSelectedRow(rows) < 0) {
        ShowAppMessageBox(kWarningBox, kLinksNoSelection);
        return;
    }
    if (!dialogs.AskYesNo("Are you sure you want to permanently delete the selected urls?")) return;
    // The selection is searched afresh after each deletion, because the rows below move up. With
    // rows 1 and 3 selected, deleting row 1 turns row 3 into row 2, which the next search finds.
    for (int row = FirstSelectedRow(rows); row >= 0; row = FirstSelectedRow(rows)) {
        UiTrace(-1, "Links: Delete the selected item (%d):  '%s'", row, rows.Cell(row, kUrlColumn).c_str());
        rows.DeleteRow(row);
    }
}

void ScheduleSelectedLink(const ListRows& rows, int urlColumn, int nameColumn, ScheduleLink& schedules) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kLinksNoSelection);
        return;
    }
    const std::string url = rows.Cell(row, urlColumn);
    UiTrace(-1, "Links: schedule the selected item (%d):  '%s'", row, url.c_str());
    schedules.RunSetScheduleForLink(url, rows.Cell(row, nameColumn));
}

int FindTextInList(ListRows* rows, int columnA, int columnB, const char* text, int startRow) {
    if (rows == nullptr || text == nullptr || *text == '\0' || rows->RowCount() == 0) return -1;
    if (startRow < 0 || startRow >= rows->RowCount()) return -1;
    for (int row = startRow; row < rows->RowCount(); ++row) {
        if (rows->Cell(row, columnA).find(text) != std::string::npos ||
            rows->Cell(row, columnB).find(text) != std::string::npos) {
            rows->Select(row);
            return 1;
        }
    }
    return -1;
}

// The start row depends on the number of presses, not on the last match: a match in row 2 is found
// by the first, second and third press. Once the counter reaches the row count, each further press
// gives the message. Only a new FindTextSearch starts at row 0 again.
int FindTextSearch::Press(const std::string& text) {
    ++counter_;
    const int result = FindTextInList(&rows_, 0, 1, text.c_str(), counter_);
    if (result < 0) ShowAppMessageBox(kWarningBox, "no matches found. ");
    return result;
}
