// The rules of the Preferences dialog without its window: what it shows at opening, how the two
// bandwidth rows keep Normal at or below Maximum, and what OK stores.
#pragma once

#include <string>

#include "GuiSettings.h"

// The rows of both bandwidth combos; the row number is the stored index.
inline constexpr const char* kBandwidthNames[11] = {
    "28.8 Kbps",           "33.6 Kbps",           "56.6 Kbps",           "Single ISDN(64 Kbps)",
    "Dual ISDN (128 Kbps)", "DSL/Cable (256 Kbps)", "DSL/Cable (384 Kbps)", "DSL/Cable (512 Kbps)",
    "DSL/Cable (768 Kbps)", "T1 (1.5 Mbps)",        "Office LAN (10 Mbps and above)"};
inline constexpr int kMaxTimeoutSeconds = 65535;
inline constexpr int kMinSubTasks = 1;
inline constexpr int kMaxSubTasks = 8;

struct PreferencesFields {
    int normalRow = 0;
    int maximumRow = 0;
    int connectionTimeout = 0;
    int serverTimeout = 0;
    int subTasks = 1;
    bool convertAfterDownload = false;  // the second of the two (hidden) radios
    bool keepOriginalFile = false;
};

// The fields at opening (the Normal rule applied).
PreferencesFields OpenPreferences(const GuiSettings& settings);
// A new Normal row: Maximum follows when Normal is at or above it.
void NormalRowChosen(PreferencesFields* fields, int row);
// A new Maximum row: Normal follows when it is at or above Maximum.
void MaximumRowChosen(PreferencesFields* fields, int row);
// OK after the fields passed their checks: the settings take the fields, then the stream
// reader's four stored preferences are written and its time-outs applied.
void StorePreferences(const PreferencesFields& fields, GuiSettings* settings);
