// The rows of the combo boxes that remember five texts (the recent URLs of the source dialogs,
// the recent output folders of the Download dialog): which rows they start with, how a picked
// row moves to the top, and what OK keeps.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "GuiSettings.h"

inline constexpr std::size_t kRecentRowCount = 5;
using RecentFields = char[kRecentRowCount][kPathChars];

// The rows at opening: the non-empty fields in order.
std::vector<std::string> RowsFromFields(const RecentFields& fields);

// A picked row other than the first is removed and inserted as the first; true when it moved.
bool MovePickedRowToTop(std::vector<std::string>& rows, std::size_t picked);

// The first row equal to the text (case-sensitive) is removed, and the text becomes the first row.
void MoveTextToTop(std::vector<std::string>& rows, const std::string& text);

// The text becomes the first row unless the first row already is that text (case-sensitive).
// An empty text adds no row.
void PutTextFirst(std::vector<std::string>& rows, const std::string& text);

// The first five rows go into the fields in order; fields beyond the last row keep their texts.
// A row longer than a field is cut at a character boundary.
void StoreRowsInFields(const std::vector<std::string>& rows, RecentFields& fields);

// The OK rule: PutTextFirst, then StoreRowsInFields.
void CommitRecentRows(std::vector<std::string>& rows, const std::string& text, RecentFields& fields);

// Copies the text into the field, cut at a character boundary when it does not fit with its NUL.
void CopyTextCut(char* field, std::size_t size, const std::string& text);
