// The Captured Links page without a window: its rows come from g_CapturedUrls (columns: 0 file
// name, 1 extension or type, 2 capture time, 3 URL).
#pragma once

#include "LinkListActions.h"

inline constexpr const char kCapturedLinksColumns[] = "File Name,120;Extention / Type,120;Time,60;URL,200";

// The four cells of a captured URL.
std::vector<std::string> CapturedLinkCells(const CapturedUrl& captured);
// One row per element of g_CapturedUrls, in order (also those with an empty URL).
void FillCapturedLinks(ListRows& rows);
// The last captured URL, when its URL is not empty, becomes the new first row. 0 when there
// is no captured URL, else 1.
int OnCapturedUrl(ListRows& rows);
// Save Links: the first selected row as a link sent to the Saved Links page (UM_LINK_ADDED),
// when that page's window exists. "Links: no item selected. " without a selection.
void SaveSelectedLinks(const ListRows& rows, LinkPagesHost& host);
// Clear List: every row and every captured URL, without asking.
void ClearCapturedLinks(ListRows& rows);
