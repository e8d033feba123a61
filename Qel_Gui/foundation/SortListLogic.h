// The window-free part of the sortable list (CSortableListCtrl, SortListCtrl.h): the column
// text, the row comparator, the header-click rule and the stored column-width record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The text form of a list's columns: name,width pairs separated by ';'.
using ListColumnSpec = std::string;

// One column of a ListColumnSpec: name,width pairs separated by ';' ("Name,120;Size,60", a
// trailing ';' allowed).
struct ListColumn {
    std::string name;
    int width = 0;
    friend bool operator==(const ListColumn&, const ListColumn&) = default;
};
// The columns in order; parsing stops at the first part without a ','. A width that is not a
// number reads as 0; a negative one as 0.
std::vector<ListColumn> ParseListColumnSpec(const ListColumnSpec& spec);

// The kind of comparison a cell text takes part in.
enum class ListTextKind { kNumber, kDate, kText };
// Digits only (an empty text counts) is a number; exactly "dd/dd/dddd" is a day/month/year date.
ListTextKind ClassifyListText(const std::string& text);

// Compares two cell texts: -1, 0 or 1. A strict weak order over all texts, so a sort never
// depends on the order the rows are handed over:
//  - numbers by value (any number of digits), dates by year, month and day;
//  - a number against a word compares the number with 0 (a word counts as 0), and a word
//    follows the numbers of value 0;
//  - words among themselves by the locale's collation, ties broken byte by byte;
//  - dates follow every number and word.
int CompareListTexts(const std::string& a, const std::string& b);
// The row order of a sort: ascending compares A with B, descending B with A.
inline int CompareListRows(const std::string& a, const std::string& b, bool ascending) {
    return ascending ? CompareListTexts(a, b) : CompareListTexts(b, a);
}

// A click on a header: ascending, unless it is the sort column and the order is ascending.
bool SortAscendingAfterClick(int clickedColumn, int sortColumn, bool sortAscending);

// The column-width record: a 32-bit count, then one 32-bit width per column (little-endian).
std::vector<std::uint8_t> EncodeColumnWidths(const std::vector<int>& widths);
// nullopt for a record whose size does not match its count (or a count above 4096).
std::optional<std::vector<int>> DecodeColumnWidths(const std::vector<std::uint8_t>& record);
// The record as profile text (two lower-case hex digits per byte) and back; nullopt for text
// that is not such hex.
std::string ColumnWidthsToProfileText(const std::vector<std::uint8_t>& record);
std::optional<std::vector<std::uint8_t>> ColumnWidthsFromProfileText(const std::string& text);
