// The window-free part of the Download dialog (CDownloadSettingsDlg): the division rules offered
// for a stream type, what the dialog shows for a rule, and the state that travels between its
// controls and GuiSettings, with the checks and the stores of OK.
#pragma once

#include <string>
#include <vector>

#include "GuiHelpers.h"
#include "GuiSettings.h"
#include "QelApi.h"

// The values of DivideFileMethod that the dialog offers.
inline constexpr int kDivideNone = 0;
inline constexpr int kDivideBySize = 1;
inline constexpr int kDivideByDuration = 2;
inline constexpr int kDivideBySilence = 3;
inline constexpr int kDivideByStreamTitle = 6;

// The stream type of a dialog opened without a source.
inline constexpr int kNoSourceStreamType = 5;

// The division number is 1 to this.
inline constexpr unsigned kMaxDivisionNumber = 10240;

inline constexpr const char kBadOutputFolderMessage[] = "The output directory is not one invaild directry. ! \r\n";
inline constexpr const char kChooseOutputFolderTitle[] = "Select the Directory you wish to output...";

// One row of the rule combo.
struct DivisionRule {
    const char* rowText;
    int method;              // DivideFileMethod
    const char* unit;        // unit label
    const char* comparison;  // comparison label
};
// The rules in row order: none, file's size, file's duration, silence detected, stream title.
const std::vector<DivisionRule>& DivisionRules();
// The rule of a DivideFileMethod value; null for a value without a rule.
const DivisionRule* FindDivisionRule(int method);

// The methods offered for a stream type, in row order.
std::vector<int> OfferedDivisionMethods(int streamType);
// False for the stream types whose dialog hides the division controls.
bool ShowsDivisionControls(int streamType);
// The stored rule as the dialog adjusts it at opening for the stream type.
int AdjustedDivisionMethod(int streamType, int stored);
// The number a rule starts with: its setting (1 for "none" and values without a rule).
unsigned DivisionNumberOf(int method, const GuiSettings& settings);

// What the division controls show for a rule.
struct DivisionView {
    int row = 0;  // the selected row among the offered methods
    unsigned number = 1;
    bool numberShown = false;
    bool numberEnabled = false;
    std::string unit;
    bool unitShown = false;
    std::string comparison;
    bool comparisonShown = false;
};
// The view of a rule; a rule that is not offered shows as "none".
DivisionView ViewOfDivisionMethod(int method, const std::vector<int>& offered, const GuiSettings& settings);

// The check of the division number text: digits (blanks around them allowed) of 1 to 10240.
// Empty when it passes, else the text of the message to show.
std::string CheckDivisionNumberText(const std::string& text, unsigned* number);

// The members of the dialog, as its controls show them.
struct DownloadSettingsFields {
    std::vector<std::string> destinations;  // the rows of the destination combo
    std::string destination;                // its text
    std::string fileName;                   // the output name without extension
    bool skip = false;
    bool shutdown = false;
    bool sourceName = false;  // "Save with the original file name"
    unsigned number = 1;
    int ruleRow = -1;  // the selected row of the rule combo; -1 none
};

class DownloadSettingsModel {
public:
    // A copy of the source is kept (none: a zeroed record of stream type 5).
    DownloadSettingsModel(const SourceRecord* source, GuiSettings& settings);

    // Opening: fills the fields from the settings and adjusts the stored rule for the stream type.
    void Open();
    // A choice in the rule combo: the rule is stored in the settings at once.
    void ChangeRule(int row);
    // A choice in the destination combo: a row other than the first moves to the top.
    void PickDestination(int row);
    // A folder chosen with Browse becomes the first row and the destination.
    void UseChosenFolder(const std::string& folder);
    // The source-name check was clicked: when now on, the file name is the source's again.
    void SourceNameClicked();

    // Where Browse starts: the first destination row, or the current directory.
    std::string BrowseStart() const;

    // OK after the controls were read (the number already checked). Shows its messages.
    enum class OkOutcome { kStay, kInvalidFileName, kBadFolder, kStored };
    OkOutcome Ok();

    int StreamType() const { return streamType_; }
    const std::vector<int>& Methods() const { return methods_; }
    bool DivisionShown() const { return divisionShown_; }
    const DivisionView& View() const { return view_; }
    DownloadSettingsFields& Fields() { return fields_; }
    const DownloadSettingsFields& Fields() const { return fields_; }
    // The source's file name without its extension.
    std::string SourceBaseName() const;

private:
    std::string SourceText() const;
    void ShowRule(int method);

    SourceRecord source_{};
    int streamType_ = kNoSourceStreamType;
    GuiSettings& settings_;
    std::vector<int> methods_;
    bool divisionShown_ = false;
    DivisionView view_;
    DownloadSettingsFields fields_;
};
