// The rows of the Recording Window page: one row per download unit, its item data the unit's
// id. Window-free; the page (RecordingsPages.h) hands its list over as a RecordingsList.
#pragma once

#include <cstdint>

#include "MessagePoster.h"
#include "QelApi.h"
#include "RecordingsUtil.h"

inline constexpr const char* kRecordingWindowColumns =
    "File Name,120;Status,50;DL/Stream Time,120;Progress,60;Received(Bytes),80;bps,40;URL,160;Password,60";

// Adds the unit's row, or rewrites it when a row carries its id, then runs the duration
// watchdog. 0 for a null node, else 1.
int ShowProductNodeRow(RecordingsList* list, const ProductNode* node, const RecordingDurationLimits& limits,
                       MessagePoster* mainWindow);

// The record's text becomes the Status cell of the unit's row. 0 for a null record, else 1.
int RefreshNodeCurrentInfo(RecordingsList* list, const CodeInfo* record, std::uint32_t id);

// The first selected row, or the last row when none is selected; -1 for an empty list (id not
// written). The id is the row's item data.
int GetSelectedTaskId(const RecordingsList& list, int* id);
