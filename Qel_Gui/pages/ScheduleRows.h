// The Scheduler page without a window: the rows of g_Schedulers (columns: 0 file name, 1
// status, 2 start time, 3 interval in minutes, 4 repeat mode, 5 URL; item data the entry's id),
// what its commands do to the entries, and the file "savedSchedulers.txt".
#pragma once

#include <cstddef>
#include <optional>

#include "LinkListActions.h"

inline constexpr const char kSchedulersColumns[] =
    "File Name,120;Status, 40;Start Time,120;Interval(Mins),60;Repeat Mode, 90;URL,200;";
inline constexpr const char kSchedulersFileName[] = "savedSchedulers.txt";
inline constexpr const char kTurnSchedulerOn[] = "Turn Scheduler On";
inline constexpr const char kTurnSchedulerOff[] = "Turn Scheduler Off";

// The Repeat Mode text of the entry. A mode the texts do not cover becomes "Once" and sets the
// entry's repeat mode to -1.
std::string RepeatModeText(ScheduleEntry& entry);
// The six cells of the entry's row (the repeat mode may become -1 as above).
std::vector<std::string> ScheduleRowCells(ScheduleEntry& entry);
// Inserts the entry's row at the position with its id as item data; an entry whose start is
// not above 0 gets no row. The row, or -1.
int SetScheduleRow(ListRows& rows, int position, ScheduleEntry& entry);
// The rows of g_Schedulers, each at row 0 (the last entry ends on top).
void FillScheduleRows(ListRows& rows);
// The index in g_Schedulers of the entry with that id.
std::optional<std::size_t> ScheduleIndexOfId(std::uint32_t id);

// UM_SET_SCHEDULE_PLUS: the entry's row rewritten in place (or at row 0 when it has none);
// 0 for an index outside the list, else 1.
int OnSetSchedulePlus(ListRows& rows, std::size_t index);
// Change Schedule: the Set Schedule dialog for the first selected row's entry; 1 when it ran.
int OnChangeSchedule(ListRows& rows, ScheduleLink& schedules);
// Remove Schedule: after Yes, each selected row and its entry are removed.
void OnRemoveSchedule(ListRows& rows, LinkDialogs& dialogs);
// Turn Scheduler On / Off: flips the first selected row's entry; 1 when it was flipped.
int OnTurnSchedulerOn(ListRows& rows, ScheduleLink& schedules);
// The label of the toggle item for the first selected row.
const char* ToggleItemLabel(const ListRows& rows);

// The line of an entry in "savedSchedulers.txt" (no line end).
std::string ScheduleLine(const ScheduleEntry& entry);
// Writes every entry of g_Schedulers, in order, to the file in the folder "data" of the
// recording folder (made when missing). False, traced, when the file cannot be written.
bool SaveSchedulers();
