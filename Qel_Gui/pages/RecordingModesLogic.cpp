/*
 * Turns adapter records into list rows, records which adapter the user picked, and moves the URL
 * filters between the packed GuiSettings and a plain FilterFields. OpenFilters and StoreFilters
 * walk the same table, so a flag's index ties one table entry to one setting. Choices and filters
 * end in program-wide state that the catcher calls work from, so the order of the writes matters.
 */
#include "RecordingModesLogic.h"

#include <cstddef>
#include <cstring>

#include "GuiHelpers.h"
#include "GuiSettings.h"

namespace {
// Stops at the end of the array, so a text that fills it without a terminating zero is still read
// correctly.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }
std::string Cut(const std::string& text) { return text.substr(0, 259); }

// Copies the bytes because a setting in the packed struct may lie at an address not aligned for a
// 32-bit read.
std::int32_t FilterSetting(const GuiSettings& settings, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&settings) + offset, sizeof value);
    return value;
}
void SetFilterSetting(GuiSettings* settings, std::size_t offset, std::int32_t value) {
    std::memcpy(reinterpret_cast<char*>(settings) + offset, &value, sizeof value);
}
}  // namespace

// The position here is the index into FilterFields::flags; the control ids are not in ascending
// order and cannot replace it.
const UrlTypeFilter kUrlTypeFilters[13] = {
    {1230, "MP3(*.mp3, *mpga)", offsetof(GuiSettings, MP3Filter)},
    {1240, "Quicktime Media(*.mov)", offsetof(GuiSettings, MOVFilter)},
    {1232, "Real Media(*.rm, *.ra, *.rmj, *.rmvb)", offsetof(GuiSettings, RMFilter)},
    {1231, "AAC(*.aac)", offsetof(GuiSettings, AACFilter)},
    {1234, "OGG Vorbis(*.ogg)", offsetof(GuiSettings, OGGFilter)},
    {1236, "FLAC(*.flac)", offsetof(GuiSettings, FLACFilter)},
    {1239, "SWF(*.swf)", offsetof(GuiSettings, SWFFilter)},
    {1238, "JPEG(*.jpeg)", offsetof(GuiSettings, JPEGFilter)},
    {1237, "GIF(*.gif)", offsetof(GuiSettings, GIFFilter)},
    {1235, "VQF(*.vqf)", offsetof(GuiSettings, VQFFilter)},
    {1233, "Windows Media(*.wma, *. asf, ...)", offsetof(GuiSettings, WMFilter)},
    {1246, "FLASH(*.flv)", offsetof(GuiSettings, FLVFilter)},
    {1241, "ALL types(*.*)", offsetof(GuiSettings, AllFilter)},
};

// The result counts adapters, not list rows: traffic of 0, 50, 50 gives 1, which is row 2 below
// the "All Adapters" row.
int HighlightedAdapter(const std::vector<AdapterRecord>& adapters) {
    int best = -1;
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].traffic > most) {
            most = adapters[i].traffic;
            best = static_cast<int>(i);
        }
    return best;
}

// Order counts: the same names in another sequence do not match. The size check also keeps
// rowNames[i] in range.
bool RowsMatchAdapters(const std::vector<std::string>& rowNames, const std::vector<AdapterRecord>& adapters) {
    if (rowNames.size() != adapters.size()) return false;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (rowNames[i] != Field(adapters[i].name, sizeof adapters[i].name)) return false;
    return true;
}

std::vector<std::string> AdapterRowTexts(const AdapterRecord& adapter) {
    return {Field(adapter.description, sizeof adapter.description), Field(adapter.address, sizeof adapter.address),
            Field(adapter.name, sizeof adapter.name)};
}

void ChooseAdapterRow(int row, const std::string& description, const std::string& ip, const std::string& name,
                      MessagePoster* mainWindow) {
    if (mainWindow != nullptr) mainWindow->Post(UM_STOP_DETECT_ADAPTERS, 1, 0);
    SetAdapterState(kAdapterSelected);
    g_SelectedAdapterIndex = row;
    g_ChosenAdapter = ChosenAdapter{Cut(name), Cut(description), Cut(ip)};
    // The trace counts from 1, so row 0 appears as adapter 1, and it gets the full texts rather
    // than the ones cut to 259 characters.
    UiTrace(-1, "Recording Modes: select adapter %d, : %s. Ip:%s", row + 1, description.c_str(), ip.c_str());
}

// Any nonzero setting reads as checked, and StoreFilters writes it back as 1.
FilterFields OpenFilters(const GuiSettings& settings) {
    FilterFields fields;
    for (int i = 0; i < 13; ++i) fields.flags[i] = FilterSetting(settings, kUrlTypeFilters[i].setting) != 0;
    fields.keywords = Field(settings.KeywordFilter, sizeof settings.KeywordFilter);
    fields.alsoSearch = Field(settings.AlsoSearchKeywords, sizeof settings.AlsoSearchKeywords);
    return fields;
}

void StoreFilters(const FilterFields& fields, GuiSettings* settings) {
    g_KeywordFilters.clear();
    g_AlsoSearchKeywords.clear();
    for (int i = 0; i < 13; ++i) SetFilterSetting(settings, kUrlTypeFilters[i].setting, fields.flags[i] ? 1 : 0);
    CopySettingText(settings->KeywordFilter, fields.keywords.substr(0, kKeywordLimit).c_str());
    CopySettingText(settings->AlsoSearchKeywords, fields.alsoSearch.substr(0, kKeywordLimit).c_str());
    // These three calls take no arguments and see nothing of `fields`, so they must follow the
    // writes to the settings.
    SplitKeywordFilters();
    CopyUrlTypeFilters();
    SetPacketCatcherOptions();
}
