// The saved links without a window: the link record handed between pages, the lines of
// "savedlinks.txt", and what the Saved Links page does with its rows (columns: 0 URL, 1 file
// name, 2 extension or type, 3 time).
#pragma once

#include <string>

#include "LinkListActions.h"

inline constexpr const char kSavedLinksColumns[] = "URL,200;File Name,120;Extention / Type,120;Time,60";
inline constexpr const char kSavedLinksFileName[] = "savedlinks.txt";

// One link as handed between pages.
struct SavedLink {
    char fileName[8705];
    char type[129];  // extension or type
    char time[129];
    char url[8705];
};

// A link of the four texts, each cut to its field.
SavedLink MakeSavedLink(const std::string& url, const std::string& fileName, const std::string& type,
                        const std::string& time);

// 1 when the line ("URL$file name$type$time", or a network URL alone) gave a link, 0 otherwise.
int ParseSavedLinkLine(const char* line, SavedLink* out);

// Reads the file into the rows, each accepted line as a new first row (the file's last line
// ends on top). A file that cannot be opened is traced and leaves the rows as they are.
void LoadSavedLinks(ListRows& rows, const std::string& path);
// Writes every row from the first down as "URL$file name$type$time" with CR LF into the file
// in the folder "data" of the recording folder (made when missing). False, traced, when the
// file cannot be written; it then keeps its old content.
bool SaveSavedLinks(const ListRows& rows);
// The path of "savedlinks.txt" in the folder "data" of the recording folder.
std::string SavedLinksPath();

// The first row with the link's URL, file name and type gets the link's time; with none the
// link becomes the new first row. Returns 1.
int OnLinkAdded(ListRows& rows, const SavedLink& link);

// Add URL: the dialog's fields as a new first row (file name "name.extension", no type, now).
void AddUrlRow(ListRows& rows, const UrlNameExtension& fields, std::int64_t now);

// Each shows "Links: no item selected. " when no row is selected.
void RenameSelectedLink(ListRows& rows, int urlColumn, int nameColumn, LinkDialogs& dialogs);
void DeleteSelectedLinks(ListRows& rows, LinkDialogs& dialogs);
void ScheduleSelectedLink(const ListRows& rows, int urlColumn, int nameColumn, ScheduleLink& schedules);

// From the start row down, the first row whose column a or b holds the text (case-sensitive)
// is added to the selection: 1. -1 when there is none, the text is empty or the start row is
// not a row of the list.
int FindTextInList(ListRows* rows, int columnA, int columnB, const char* text, int startRow);

// The search of the Find Text dialog: each press starts one row lower than the one before
// (the first at row 0) and shows "no matches found. " when nothing is found.
class FindTextSearch {
public:
    explicit FindTextSearch(ListRows& rows) : rows_(rows) {}
    int Press(const std::string& text);

private:
    ListRows& rows_;
    int counter_ = -1;
};
