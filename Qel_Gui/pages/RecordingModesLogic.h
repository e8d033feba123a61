// The rules of the Recording Modes window and the Set Filters dialog without their windows:
// which adapter is the working one, when the list is refreshed in place, how a choice is
// recorded, and what the filters store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GuiSettings.h"
#include "MessagePoster.h"
#include "UrlCatcher.h"

inline constexpr const char* kAdapterColumns = "Adapter Description,200;IP,90;Name,90";
inline constexpr const char* kAllAdaptersText = "All Adapters";
inline constexpr const char* kCheckingAdaptersRow = "Checking adapters. This could take up to 30 secs. Please wait...";

// The adapter with the most traffic (the first on ties), or -1 when every counter is 0.
int HighlightedAdapter(const std::vector<AdapterRecord>& adapters);
// True when the rows after "All Adapters" name the adapters one for one.
bool RowsMatchAdapters(const std::vector<std::string>& rowNames, const std::vector<AdapterRecord>& adapters);
// The row of an adapter: description, IP text, name.
std::vector<std::string> AdapterRowTexts(const AdapterRecord& adapter);

// Records the choice of a row (0 all adapters): tells the main window to stop the detection
// (UM_STOP_DETECT_ADAPTERS 1), sets the state "selected", g_SelectedAdapterIndex and the
// chosen adapter's texts, and traces it.
void ChooseAdapterRow(int row, const std::string& description, const std::string& ip, const std::string& name,
                      MessagePoster* mainWindow);

// The URL types of the Set Filters dialog in control order, with the byte offset of their
// 32-bit setting in the packed GuiSettings (read and written by copy, never by reference).
struct UrlTypeFilter {
    int id;
    const char* text;
    std::size_t setting;
};
extern const UrlTypeFilter kUrlTypeFilters[13];

struct FilterFields {
    bool flags[13] = {};
    std::string keywords, alsoSearch;
};
inline constexpr int kKeywordLimit = 128;
FilterFields OpenFilters(const GuiSettings& settings);
// OK: the keyword lists emptied and rebuilt, the settings and the option block's URL types set,
// and the block handed to the URL catcher (the missing-pointer message while it is unbound).
void StoreFilters(const FilterFields& fields, GuiSettings* settings);
