/*
 * Shows the entries of the global list g_Schedulers as rows and carries out the page's commands on
 * both. Each row holds its entry's id as row data; a command goes from the selected row to the id
 * and from there to the index through ScheduleIndexOfId, so rows and entries may stand in
 * different orders. Commands change the entry as well as the row, while SaveSchedulers writes from
 * g_Schedulers and never looks at the rows.
 */
#include "ScheduleRows.h"

#include <cstdio>

#include "SourceDialogLogic.h"
#include "TextFile.h"
#include "UrlCredentials.h"

namespace {

// Both numbers are positions in the list that ScheduleRowCells returns and must change with it.
constexpr int kUrlColumn = 5;
constexpr int kStatusColumn = 1;

std::string Printed(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char* DaySuffixFormat(int day) {
    switch (day) {
        case 1: case 11: case 21: case 31: return "%dst day of the month";
        case 2: case 3: case 12: case 13: case 22: case 23: return "%dnd day of the month";
        default: return "%dth day of the month";
    }
}

const char* StatusText(const ScheduleEntry& entry) { return entry.active == 1 ? "active" : "inactive"; }

// Returns true when the caller has to stop, and has then already shown the message. Otherwise *row
// holds the first selected row.
bool NoRowSelected(const ListRows& rows, int* row) {
    *row = FirstSelectedRow(rows);
    if (*row >= 0) return false;
    ShowAppMessageBox(kWarningBox, kLinksNoSelection);
    return true;
}

}  // namespace

// Gives the text for the repeat cell and also corrects the entry: a mode or field out of range
// falls through to the end, where the mode becomes -1. Mode 0 with unit 1 and n 3 gives "Repeat
// every 3 Hours".
std::string RepeatModeText(ScheduleEntry& entry) {
    static constexpr const char* kUnits[] = {"Repeat every %d Minutes", "Repeat every %d Hours",
                                             "Repeat every %d Days",    "Repeat every %d Weeks",
                                             "Repeat every %d Months",  "Repeat every %d Years"};
    static constexpr const char* kWeeks[] = {"1st ", "2nd ", "3rd ", "4th ", "5th ", "Last "};
    // No text was ever given for Saturday; "Saturday of the month" keeps such an entry as it is.
    static constexpr const char* kWeekdaysOfMonth[] = {
        "Sunday of the month",   "Monay of the month",   "Tuesday of the month", "Wednesday of the month",
        "Thursday of the month", "Friday of the month", "Saturday of the month"};
    static constexpr const char* kWeekdays[] = {"Sunday ",   "Monday ", "Tuesday ", "Wednesday ",
                                                "Thursday ", "Friday ", "Saturday "};
    switch (entry.repeatMode) {
        case 0:
            if (entry.unit >= 0 && entry.unit < 6) return Printed(kUnits[entry.unit], entry.n);
            break;
        case 1: {
            // dayOfMonth counts from 0, so a stored 4 means day 5 and gives "5th day of the
            // month".
            const int day = entry.dayOfMonth + 1;
            if (day >= 1 && day <= 31) return Printed(DaySuffixFormat(day), day);
            break;
        }
        case 2:
            if (entry.week >= 0 && entry.week < 6 && entry.weekday >= 0 && entry.weekday < 7)
                return std::string(kWeeks[entry.week]) + kWeekdaysOfMonth[entry.weekday];
            break;
        case 3: {
            std::string text;
            // Bit 0 is Sunday and bit 6 Saturday: the value 10 has bits 1 and 3 set and gives
            // "Monday Wednesday ". With none of the seven bits set, the entry counts as "Once".
            for (int day = 0; day < 7; ++day)
                if (entry.weekdayBits & (1u << day)) text += kWeekdays[day];
            if (!text.empty()) return text;
            break;
        }
        default:
            break;
    }
    // Written into the caller's entry, so ScheduleLine later saves the changed mode too.
    entry.repeatMode = -1;
    return "Once";
}

// The duration is cut to whole minutes: 150 shows as 2. The entry isn't const because
// RepeatModeText may change its mode.
std::vector<std::string> ScheduleRowCells(ScheduleEntry& entry) {
    return {FieldText(entry.fileName), StatusText(entry),           CaptureTimeText(entry.start),
            Printed("%d", entry.duration / 60), RepeatModeText(entry), FieldText(entry.url)};
}

// An entry without a positive start time gets no row and -1 is returned, though it stays in
// g_Schedulers. The id stored with the row is what the commands use to find the entry again.
int SetScheduleRow(ListRows& rows, int position, ScheduleEntry& entry) {
    if (entry.start <= 0) return -1;
    const int row = rows.InsertRow(position, ScheduleRowCells(entry));
    rows.SetRowData(row, entry.id);
    return row;
}

void FillScheduleRows(ListRows& rows) {
    for (ScheduleEntry& entry : g_Schedulers) SetScheduleRow(rows, 0, entry);
}

// The index holds only until g_Schedulers changes, as erasing an entry shifts those after it. Keep
// the id and look it up again instead.
std::optional<std::size_t> ScheduleIndexOfId(std::uint32_t id) {
    for (std::size_t i = 0; i < g_Schedulers.size(); ++i)
        if (g_Schedulers[i].id == id) return i;
    return std::nullopt;
}

int OnSetSchedulePlus(ListRows& rows, std::size_t index) {
    if (index >= g_Schedulers.size()) return 0;
    ScheduleEntry& entry = g_Schedulers[index];
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.RowData(row) == entry.id) {
            // Deleting and inserting at the same position rebuilds all the cells and keeps the
            // row's place. If the start time is no longer positive, the row disappears, and the
            // result is still 1.
            rows.DeleteRow(row);
            SetScheduleRow(rows, row, entry);
            return 1;
        }
    }
    SetScheduleRow(rows, 0, entry);
    return 1;
}

// A result of 1 means that the entry was found, even if RunSetScheduleForEntry reported no change.
// The same index is used after that call, so the entry must still be in its place.
int OnChangeSchedule(ListRows& rows, ScheduleLink& schedules) {
    int row;
    if (NoRowSelected(rows, &row)) return 0;
    UiTrace(-1, "Links: schedule the selected item (%d):  '%s'", row, rows.Cell(row, kUrlColumn).c_str());
    const auto index = ScheduleIndexOfId(rows.RowData(row));
    if (!index) {
        ShowAppMessageBox(kWarningBox, "Can't find the schedule in list. ");
        return 0;
    }
    if (schedules.RunSetScheduleForEntry(*index)) OnSetSchedulePlus(rows, *index);
    return 1;
}

void OnRemoveSchedule(ListRows& rows, LinkDialogs& dialogs) {
    int row;
    if (NoRowSelected(rows, &row)) return;
    if (!dialogs.AskYesNo("Are you sure you want to remove the scheduled items?")) return;
    for (row = FirstSelectedRow(rows); row >= 0; row = FirstSelectedRow(rows)) {
        UiTrace(-1, "Links: remove the selected item (%d):  '%s'", row, rows.Cell(row, kUrlColumn).c_str());
        // Looked up for each row, since the erase before it may have shifted the entries.
        if (const auto index = ScheduleIndexOfId(rows.RowData(row)))
            g_Schedulers.erase(g_Schedulers.begin() + static_cast<std::ptrdiff_t>(*index));
        else
            UiTrace(-1, "Can't find the schedule in list. ");
        // Done even when no entry was found; otherwise the row would stay selected and the loop
        // would never end.
        rows.DeleteRow(row);
    }
}

int OnTurnSchedulerOn(ListRows& rows, ScheduleLink& schedules) {
    int row;
    if (NoRowSelected(rows, &row)) return 0;
    UiTrace(-1, "Links: turn schedule the selected item (%d):  '%s'", row, rows.Cell(row, kUrlColumn).c_str());
    const auto index = ScheduleIndexOfId(rows.RowData(row));
    if (!index) return 0;
    ScheduleEntry& entry = g_Schedulers[*index];
    // Only the value 1 counts as active, so any other value is switched to 1.
    entry.active = entry.active == 1 ? 0 : 1;
    rows.SetCell(row, kStatusColumn, StatusText(entry));
    schedules.ScheduleChanged(*index);
    return 1;
}

// Uses the same test as OnTurnSchedulerOn, so the label names what that command will do to the
// first selected row.
const char* ToggleItemLabel(const ListRows& rows) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) return kTurnSchedulerOn;
    const auto index = ScheduleIndexOfId(rows.RowData(row));
    return index && g_Schedulers[*index].active == 1 ? kTurnSchedulerOff : kTurnSchedulerOn;
}

std::string ScheduleLine(const ScheduleEntry& e) {
    // Ten numbers of at most 11 characters, each with its '$', need 120 bytes and the ending zero.
    // The int{} braces refuse to compile if a field's type could lose value in an int, which keeps
    // the %d formats right.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "$%d$%d$%d$%d$%d$%d$%d$%d$%d$%d", int{e.active}, int{e.repeatMode},
                  int{e.n}, int{e.unit}, int{e.dayOfMonth}, int{e.week}, int{e.weekday}, int{e.weekdayBits},
                  int{e.start}, int{e.duration});
    // The list is never read back: a login in the URL is left out, not kept anywhere.
    return std::to_string(e.id) + "$" + SplitUrlUserInfo(FieldText(e.url)).url + "$" + FieldText(e.fileName) + numbers;
}

// Entries are written in list order, including those without a row. Failure to open and failure to
// write end in the same trace.
bool SaveSchedulers() {
    std::string folder;
    MakeDataFolder(&folder);
    const std::string path = folder + "/" + kSchedulersFileName;
    CTextFileWriter writer(path.c_str(), ASCII);
    if (writer.IsOpen()) {
        for (const ScheduleEntry& entry : g_Schedulers) {
            writer << ScheduleLine(entry);
            writer.WriteEndl();
        }
        writer.Close();
        if (!writer.Failed()) return true;
    }
    UiTrace(1, "Schedulers: failded to open %s", path.c_str());
    return false;
}
