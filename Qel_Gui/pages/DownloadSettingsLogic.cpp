/*
 * Holds the rules and state behind the Download dialog without touching a window. Free functions
 * map a stream type to the division methods it offers, adjust a stored method to fit, and describe
 * what the controls show for it. DownloadSettingsModel combines them: Open loads the settings into
 * the fields and must run before the other steps, the change methods edit the fields, and Ok
 * checks them and stores them back. The settings are held by reference, so Open and ChangeRule
 * already alter the stored division method before OK.
 */
#include "DownloadSettingsLogic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "RecentUrls.h"
#include "SourceDialogLogic.h"

namespace {

// The length is bounded by the field size, so a field filled to its last character without a
// terminator is still read correctly.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

const std::vector<DivisionRule>& DivisionRules() {
    // The table is built on the first call and lives until the program ends, so the pointers
    // FindDivisionRule hands out stay valid.
    static const std::vector<DivisionRule> rules = {
        {"none", kDivideNone, "", ""},
        {"file's size", kDivideBySize, "MB", "is bigger than"},
        {"file's duration", kDivideByDuration, "mins", "is longer than"},
        {"silence detected", kDivideBySilence, "sec", "is longer than"},
        {"stream title", kDivideByStreamTitle, "", "changed"},
    };
    return rules;
}

// The search goes by method value, not by position: stream title has the value 6 but is the fifth
// entry, and a value such as 4 gives null.
const DivisionRule* FindDivisionRule(int method) {
    for (const DivisionRule& rule : DivisionRules())
        if (rule.method == method) return &rule;
    return nullptr;
}

// Every list starts with kDivideNone, which ViewOfDivisionMethod relies on when it falls back to
// row 0. Rows mean different methods for different types: row 3 is stream title for type 3 but
// silence for a type in the default branch.
std::vector<int> OfferedDivisionMethods(int streamType) {
    switch (streamType) {
        case 3:
        case 9:
        case 10:
        case 18:
            return {kDivideNone, kDivideBySize, kDivideByDuration, kDivideByStreamTitle};
        case 6:
        case 8:
            return {kDivideNone, kDivideBySize, kDivideByDuration};
        default:
            return {kDivideNone, kDivideBySize, kDivideByDuration, kDivideBySilence, kDivideByStreamTitle};
    }
}

// The types named here are the same ones that OfferedDivisionMethods and AdjustedDivisionMethod
// name; a type added to one switch needs its place in the other two.
bool ShowsDivisionControls(int streamType) {
    switch (streamType) {
        case 3: case 9: case 10: case 18: case 6: case 8: return true;
        default: return false;
    }
}

// Replaces a method the type does not offer with one it does. A stored silence rule becomes stream
// title for type 3, duration for type 18 and none for type 6; types outside the list get none
// whatever was stored.
int AdjustedDivisionMethod(int streamType, int stored) {
    switch (streamType) {
        case 3:
        case 9:
        case 10:
            return stored == kDivideBySilence ? kDivideByStreamTitle : stored;
        case 18:
            return stored == kDivideBySilence ? kDivideByDuration : stored;
        case 6:
        case 8:
            return stored == kDivideBySilence || stored == kDivideByStreamTitle ? kDivideNone : stored;
        default:
            return kDivideNone;
    }
}

unsigned DivisionNumberOf(int method, const GuiSettings& settings) {
    switch (method) {
        case kDivideBySize: return static_cast<unsigned>(settings.DefaultFileSize);
        case kDivideByDuration: return static_cast<unsigned>(settings.DefaultFileDuration);
        case kDivideBySilence:
        // Stream title shares the silence setting, but its number stays hidden and Ok does not
        // write it back to that setting.
        case kDivideByStreamTitle: return static_cast<unsigned>(settings.DefaultVADValue);
        default: return 1;
    }
}

DivisionView ViewOfDivisionMethod(int method, const std::vector<int>& offered, const GuiSettings& settings) {
    DivisionView view;
    const auto found = std::find(offered.begin(), offered.end(), method);
    const DivisionRule* rule = FindDivisionRule(method);
    if (found == offered.end() || rule == nullptr || method == kDivideNone) {
        view.row = 0;  // "none" (every list starts with it)
        return view;   // number 1, everything hidden, the edit disabled, no unit
    }
    // The row is the position in the offered list, not the method value: stream title (6) for type
    // 3 is found at index 3, so row 3 is selected.
    view.row = static_cast<int>(found - offered.begin());
    view.number = DivisionNumberOf(method, settings);
    view.comparison = rule->comparison;
    view.comparisonShown = true;
    // Stream title shows only its comparison, "changed", since it has no amount to enter.
    if (method != kDivideByStreamTitle) {
        view.numberShown = view.numberEnabled = true;
        view.unit = rule->unit;
        view.unitShown = true;
    }
    return view;
}

std::string CheckDivisionNumberText(const std::string& text, unsigned* number) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // Blanks are trimmed at both ends only: " 12 " gives first 1 and last 2, hence "12", while "1
    // 2" keeps its inner blank and fails the digit test below. A text of blanks alone becomes
    // empty.
    const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return "Please enter a positive integer.";
    unsigned long value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Stopping at the first value over the limit keeps a very long run of digits from
        // overflowing: "99999999" ends the loop at 99999. Leading zeros do no harm, so "007" gives
        // 7.
        if (value > kMaxDivisionNumber) break;
    }
    if (value < 1 || value > kMaxDivisionNumber) return "Please enter an integer between 1 and 10240.";
    // The result is written only on success, so a caller's earlier value survives a failed check;
    // null is accepted.
    if (number != nullptr) *number = static_cast<unsigned>(value);
    return {};
}

DownloadSettingsModel::DownloadSettingsModel(const SourceRecord* source, GuiSettings& settings) : settings_(settings) {
    if (source != nullptr) {
        // The record is copied, so the caller's source need not outlive the model. Without a
        // source the stream type stays kNoSourceStreamType, which falls in the default branches
        // and shows no division controls.
        std::memcpy(&source_, source, sizeof source_);
        streamType_ = source_.StreamType;
    }
}

std::string DownloadSettingsModel::SourceText() const { return FieldText(source_.Text, sizeof source_.Text); }

std::string DownloadSettingsModel::SourceBaseName() const {
    std::string name, base;
    GetFileNameFromUrl(SourceText().c_str(), &name);
    StripQueryAndExtension(name.c_str(), &base);
    return base;
}

// Needs methods_ to be set already. It overwrites both the row and the number in the fields,
// keeping them in step with view_.
void DownloadSettingsModel::ShowRule(int method) {
    view_ = ViewOfDivisionMethod(method, methods_, settings_);
    fields_.ruleRow = view_.row;
    fields_.number = view_.number;
}

void DownloadSettingsModel::Open() {
    fields_ = DownloadSettingsFields{};
    fields_.destinations = RowsFromFields(settings_.OutputDirectry);
    fields_.destination = FieldText(settings_.OutputDirectry[0], kPathChars);
    fields_.skip = settings_.SkipDestIfExist != 0;
    // Shutdown starts unticked at each opening, whatever AutoShutdown holds.
    fields_.shutdown = false;
    // The adjusted method is written back to the settings first, and methods_ is filled before
    // ShowRule looks the method up in it.
    settings_.DivideFileMethod = AdjustedDivisionMethod(streamType_, settings_.DivideFileMethod);
    divisionShown_ = ShowsDivisionControls(streamType_);
    methods_ = OfferedDivisionMethods(streamType_);
    ShowRule(settings_.DivideFileMethod);
    // The setting is the inverse of the check box: 0 means ticked. Ok inverts it again when
    // storing.
    fields_.sourceName = settings_.SameNameAsOrginal == 0;
    fields_.fileName = SourceBaseName();
}

void DownloadSettingsModel::ChangeRule(int row) {
    // Refuses -1, the row of an empty selection, as well as rows past the offered methods.
    if (row < 0 || static_cast<std::size_t>(row) >= methods_.size()) return;
    const int method = methods_[static_cast<std::size_t>(row)];
    settings_.DivideFileMethod = method;
    ShowRule(method);
}

void DownloadSettingsModel::PickDestination(int row) {
    if (row < 0) return;
    MovePickedRowToTop(fields_.destinations, static_cast<std::size_t>(row));
    if (!fields_.destinations.empty()) fields_.destination = fields_.destinations.front();
}

void DownloadSettingsModel::UseChosenFolder(const std::string& folder) {
    MoveTextToTop(fields_.destinations, folder);
    fields_.destination = folder;
}

void DownloadSettingsModel::SourceNameClicked() {
    if (fields_.sourceName) fields_.fileName = SourceBaseName();
}

std::string DownloadSettingsModel::BrowseStart() const {
    if (!fields_.destinations.empty() && !fields_.destinations.front().empty()) return fields_.destinations.front();
    // With an error code, current_path reports a failure without throwing and returns an empty
    // path, so the start is then empty.
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

// All checks come before the first store, so a refused OK leaves the settings as they were. The
// folder is made last, after the name has passed, so a bad name does not leave a new folder
// behind. An empty name or destination is refused without a message.
DownloadSettingsModel::OkOutcome DownloadSettingsModel::Ok() {
    if (fields_.fileName.empty()) return OkOutcome::kStay;
    if (!IsValidFileName(fields_.fileName.c_str())) {
        ShowAppMessage(kInvalidFileNameMessage);
        return OkOutcome::kInvalidFileName;
    }
    if (fields_.destination.empty()) return OkOutcome::kStay;
    if (!MakeOutputFolder(fields_.destination)) {
        ShowAppMessage(kBadOutputFolderMessage);
        return OkOutcome::kBadFolder;
    }
    // Putting the accepted folder first before the rows are stored makes it the destination at the
    // next Open, which reads the first field.
    PutTextFirst(fields_.destinations, fields_.destination);

    settings_.OutputSameOrignal = 1;
    g_BatchMode = 0;
    StoreRowsInFields(fields_.destinations, settings_.OutputDirectry);
    settings_.ConvertSpeed = 100;
    settings_.SkipDestIfExist = fields_.skip ? 1 : 0;
    settings_.SameNameAsOrginal = fields_.sourceName ? 0 : 1;

    std::string output = fields_.fileName;
    std::string name, extension;
    GetFileNameFromUrl(SourceText().c_str(), &name);
    // The extension comes from the source's name, not from the typed one: "talk" with a source
    // name ending in ".mp3" is stored as "talk.mp3". If no extension is found, the name is stored
    // as typed.
    if (GetFileExtension(name.c_str(), &extension)) output += "." + extension;
    CopyTextCut(settings_.OutputFileName, sizeof settings_.OutputFileName, output);

    settings_.AutoShutdown = fields_.shutdown ? 1 : 0;
    settings_.DivideUnitNum = static_cast<std::int32_t>(fields_.number);
    // A row outside the offered methods, including -1, is stored as no division.
    int method = kDivideNone;
    if (fields_.ruleRow >= 0 && static_cast<std::size_t>(fields_.ruleRow) < methods_.size())
        method = methods_[static_cast<std::size_t>(fields_.ruleRow)];
    const auto number = static_cast<std::int32_t>(fields_.number);
    // DivideUnitNum above takes the number for any rule, but only the chosen rule's own default is
    // updated: 60 on row 2 of type 6 changes DefaultFileDuration and leaves the size and silence
    // settings alone.
    switch (method) {
        case kDivideBySize: settings_.DefaultFileSize = number; break;
        case kDivideByDuration: settings_.DefaultFileDuration = number; break;
        case kDivideBySilence: settings_.DefaultVADValue = number; break;
        default: break;
    }
    settings_.DivideFileMethod = method;
    return OkOutcome::kStored;
}
