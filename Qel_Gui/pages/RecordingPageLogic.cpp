/*
 * Keeps the download rows in step with the units they show. Both update functions find a row by
 * the unit id in its item data, never by position, so a row may move without losing its unit.
 */
#include "RecordingPageLogic.h"

#include <cstring>
#include <string>
#include <vector>

int ShowProductNodeRow(RecordingsList* list, const ProductNode* node, const RecordingDurationLimits& limits,
                       MessagePoster* mainWindow) {
    if (list == nullptr || node == nullptr) return 0;
    ProductRowTexts texts;
    if (!GetProductNodeRowTexts(node, &texts)) return 0;
    std::string fileName;
    GetFileNameFromUrl(texts.file.c_str(), &fileName);
    // The cells follow kRecordingWindowColumns; the URL lands in column 6, which CRecordingPage
    // relies on.
    const std::vector<std::string> cells = {fileName, texts.status, texts.elapsed, texts.percent, texts.received,
                                            texts.rate, texts.url, MaskPassword(texts.password)};
    const std::uint32_t id = static_cast<std::uint32_t>(node->id);
    const int row = FindRowByItemData(*list, id);
    if (row < 0) {
        list->AddRow(cells, id);
    } else {
        for (int column = 0; column < static_cast<int>(cells.size()); ++column)
            list->SetCellText(row, column, cells[column]);
    }
    CheckRecordingDuration(node, limits, mainWindow);
    return 1;
}

int RefreshNodeCurrentInfo(RecordingsList* list, const CodeInfo* record, std::uint32_t id) {
    if (list == nullptr || record == nullptr) return 0;
    const int row = FindRowByItemData(*list, id);
    // A missing row is only traced and still counts as handled.
    if (row < 0) {
        UiTrace(1, "Error(RefreshNodeCurrentInfo): Product(%x) unit not exist. ", id);
        return 1;
    }
    list->SetCellText(row, 1, std::string(record->Text, strnlen(record->Text, sizeof record->Text)));
    return 1;
}

int GetSelectedTaskId(const RecordingsList& list, int* id) {
    const int count = list.GetItemCount();
    if (count == 0) return -1;
    int row = FirstSelectedRow(list);
    // With three rows and no selection this gives row 2.
    if (row < 0) row = count - 1;
    if (id != nullptr) *id = static_cast<int>(list.GetItemData(row));
    return row;
}
