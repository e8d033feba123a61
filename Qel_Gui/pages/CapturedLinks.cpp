/*
 * Turns g_CapturedUrls into rows of four cells and carries out the page's commands on them. The
 * first fill appends the captures in order, while a later capture is put on top, so a row number
 * is not an index into g_CapturedUrls. Saving therefore reads the cells of the selected row and
 * not the captured list.
 */
#include "CapturedLinks.h"

#include "GuiMessages.h"
#include "SavedLinks.h"
#include "SourceDialogLogic.h"

namespace {
enum CapturedColumn { kNameColumn = 0, kTypeColumn = 1, kTimeColumn = 2, kUrlColumn = 3 };
}

std::vector<std::string> CapturedLinkCells(const CapturedUrl& captured) {
    return {FieldText(captured.fileName), FieldText(captured.type), CaptureTimeText(captured.captureTime),
            FieldText(captured.url)};
}

void FillCapturedLinks(ListRows& rows) {
    for (const CapturedUrl& captured : g_CapturedUrls) rows.InsertRow(rows.RowCount(), CapturedLinkCells(captured));
}

int OnCapturedUrl(ListRows& rows) {
    if (g_CapturedUrls.empty()) return 0;
    const CapturedUrl& last = g_CapturedUrls.back();
    // An empty URL adds no row (the result is still 1: the message was handled).
    if (FieldText(last.url).empty()) return 1;
    rows.InsertRow(0, CapturedLinkCells(last));
    return 1;
}

void SaveSelectedLinks(const ListRows& rows, LinkPagesHost& host) {
    const int row = FirstSelectedRow(rows);
    if (row < 0) {
        ShowAppMessageBox(kWarningBox, kLinksNoSelection);
        return;
    }
    const std::string url = rows.Cell(row, kUrlColumn);
    const std::string name = rows.Cell(row, kNameColumn);
    UiTrace(-1, "Recordings: record the selected item (%d):  '%s'", row, url.c_str());
    if (url.empty() || name.empty() || !host.HasMainWindow() || !host.HasRecordingsWindow()) return;
    const SavedLink link = MakeSavedLink(url, name, rows.Cell(row, kTypeColumn), rows.Cell(row, kTimeColumn));
    long result = 0;
    // The message carries the address of a local object, valid only until this function returns,
    // so the receiver must copy what it wants to keep.
    host.SendToPage(kSavedLinksPageIndex, UM_LINK_ADDED, reinterpret_cast<std::uintptr_t>(&link), 0, &result);
}

void ClearCapturedLinks(ListRows& rows) {
    rows.DeleteAllRows();
    g_CapturedUrls.clear();
}
