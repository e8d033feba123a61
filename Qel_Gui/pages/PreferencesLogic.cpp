/*
 * Moves preferences between the settings record and a plain set of fields, keeping them in range
 * on the way. OpenPreferences clamps what was stored and the two row functions keep Normal at or
 * below Maximum. StorePreferences writes the fields back and passes them on to the stream reader.
 */
#include "PreferencesLogic.h"

#include <algorithm>
#include <cstdio>

#include "DialogFields.h"
#include "EngineBinding.h"
#include "HelixPreferences.h"

namespace {
constexpr int kTopRow = 10;

// A stored index outside the table goes to the nearest row: -1 gives 0 and 42 gives 10.
int RowOf(int index) { return std::clamp(index, 0, kTopRow); }
}  // namespace

PreferencesFields OpenPreferences(const GuiSettings& settings) {
    PreferencesFields fields;
    fields.normalRow = RowOf(settings.Bandwidth);
    fields.maximumRow = RowOf(settings.MaxBandwidth);
    fields.connectionTimeout = LeadingNumber(settings.ConnectionTimeout, kMaxTimeoutSeconds);
    fields.serverTimeout = LeadingNumber(settings.ServerTimeout, kMaxTimeoutSeconds);
    fields.subTasks = std::clamp(std::int32_t{settings.MaxSubTaskNum}, kMinSubTasks, kMaxSubTasks);
    // Settles a stored pair that breaks the rule in favour of Normal: Normal 7 with Maximum 4
    // opens as 7 and 7.
    NormalRowChosen(&fields, fields.normalRow);
    fields.convertAfterDownload = settings.OneDown2Trans4RTSP != 0;
    fields.keepOriginalFile = settings.KeeptheOriginalFile != 0;
    return fields;
}

void NormalRowChosen(PreferencesFields* fields, int row) {
    fields->normalRow = row;
    // Equal rows also pass the test, but the assignment then changes nothing.
    if (fields->normalRow >= fields->maximumRow) fields->maximumRow = fields->normalRow;
}

void MaximumRowChosen(PreferencesFields* fields, int row) {
    fields->maximumRow = row;
    if (fields->normalRow >= fields->maximumRow) fields->normalRow = fields->maximumRow;
}

void StorePreferences(const PreferencesFields& fields, GuiSettings* settings) {
    std::snprintf(settings->ConnectionTimeout, sizeof settings->ConnectionTimeout, "%d", fields.connectionTimeout);
    std::snprintf(settings->ServerTimeout, sizeof settings->ServerTimeout, "%d", fields.serverTimeout);
    settings->Bandwidth = fields.normalRow;
    settings->MaxBandwidth = fields.maximumRow;
    settings->MaxSubTaskNum = std::clamp(fields.subTasks, kMinSubTasks, kMaxSubTasks);
    // These calls get only the settings record, so the new values must already be in it.
    WriteHelixBandwidth(settings);
    WriteHelixMaxBandwidth(settings);
    WriteHelixConnectionTimeout(settings);
    WriteHelixServerTimeout(settings);
    settings->OneDown2Trans4RTSP = fields.convertAfterDownload ? 1 : 0;
    settings->KeeptheOriginalFile = fields.keepOriginalFile ? 1 : 0;
    // The stream reader takes its time-outs from the program's own settings record.
    if (settings == &g_GuiSettings) ApplyStreamReaderTimeouts();
}
