// The window-free part of the Convert dialog (CConvertDlg) and the Batch convert setup dialog
// (CBatchConvertDlg): the MP3 encoder controls they share (bitrate mode, bit-rate list by the
// sample rate, channels, presets, quality, header flags), the new-file rule of each dialog, and
// the checks and stores of their OK.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ConversionJobs.h"
#include "DownloadSettingsLogic.h"
#include "GuiSettings.h"
#include "QelApi.h"

inline constexpr const char kBadFileNameMessage[] = "\\/:*?\"<>| can't be contained in the output file name. \r\n";
inline constexpr const char kChooseInputFolderTitle[] = "Select the Directory you wish to input...";

// The rows of the lists.
const std::vector<std::string>& ChannelRows();    // "Stereo", "Mono", "Joint Stereo", "Dual Channel"
const std::vector<std::string>& PresetRows();     // 24 presets, "No Preset" first
const std::vector<std::string>& FrequencyRows();  // "8000" .. "48000", "[as source]"
// The bit rates offered for a frequency row: all 17 at 32000 Hz and above, else up to 160.
std::vector<std::string> BitrateRows(int frequencyRow);

// The MP3 encoder controls of both dialogs.
struct EncoderFields {
    int bitrateMode = 0;  // 0 constant, 1 average, 2 variable
    int bitrateRow = 0;
    int quality = 10;
    int channelRow = 0;
    int presetRow = 0;
    int frequencyRow = 0;
    bool original = false, privateFlag = false, checksum = false, copyright = false;
    // Enabled states.
    bool radiosEnabled = true, qualityEnabled = false, channelsEnabled = true, bitrateEnabled = true;
};

class EncoderModel {
public:
    // Opening from the settings.
    void Open(const GuiSettings& settings);
    void ChangeBitrateMode(int mode);
    void ChangePreset(int row);
    void ChangeFrequency(int row);
    // The OK stores (Mp3Encode on, the other encoders off).
    void Store(GuiSettings& settings) const;

    EncoderFields& Fields() { return fields_; }
    const EncoderFields& Fields() const { return fields_; }
    const std::vector<std::string>& Bitrates() const { return bitrates_; }

private:
    void ApplyPreset();
    void SelectBitrate(int row);

    EncoderFields fields_;
    std::vector<std::string> bitrates_;
    int storedBitrate_ = 0;
};

// What the new-file rule controls show.
struct RuleView {
    int row = 0;
    unsigned number = 1;
    bool numberShown = true, numberEnabled = true;
    std::string unit;
    bool unitShown = false;
    bool comparisonShown = false;  // "is bigger than"
    std::string createLabel = "Create a new file";
    std::string whenLabel = "when";
    bool offsetShown = false;
};

// ---- the Convert dialog ----

struct ConvertFields {
    std::vector<std::string> destinations;
    std::string destination;
    std::string fileName;
    bool sourceName = false;  // "Save with the orginal file name"
    bool fileNameEnabled = true;
    bool skip = false;
    bool clipInfo = false;
    std::string title, artist, album, comment, year;
    int speed = 0;
    int offset = 0;  // the stream-title offset in ms
    bool shutdown = false;
};

class ConvertModel {
public:
    // `source`: the first loaded source (copied; null: a zeroed record). `clip` gets the tags at OK.
    ConvertModel(GuiSettings& settings, ClipInfoBlock& clip, std::size_t sourceCount, const SourceRecord* source);

    void Open();
    void ChangeRule(int row);
    void PickDestination(int row);
    void UseChosenFolder(const std::string& folder);
    void SourceNameClicked();
    std::string BrowseStart() const;

    enum class OkOutcome { kStay, kFocusFileName, kBadFolder, kStored };
    // OK after the controls were read. Shows its messages.
    OkOutcome Ok();
    // The wParam of the start messages: 1 for a batch start.
    std::uintptr_t StartKind() const { return sourceCount_ > 1 ? 1 : 0; }

    const std::vector<std::string>& RuleRows() const { return ruleRows_; }
    const RuleView& Rule() const { return rule_; }
    RuleView& Rule() { return rule_; }
    ConvertFields& Fields() { return fields_; }
    EncoderModel& Encoder() { return encoder_; }
    std::string SourceBaseName() const;

private:
    void ShowRule(int method);

    GuiSettings& settings_;
    ClipInfoBlock& clip_;
    std::size_t sourceCount_;
    SourceRecord source_{};
    bool shoutcast_ = false;
    std::vector<std::string> ruleRows_;
    RuleView rule_;
    ConvertFields fields_;
    EncoderModel encoder_;
};

// ---- the Batch convert setup dialog ----

struct BatchFields {
    std::vector<std::string> inputs, outputs;
    std::string input, output;
    bool subFolders = false, skip = false, clipInfo = false, shutdown = false;
    int speed = 0;
};

class BatchConvertModel {
public:
    explicit BatchConvertModel(GuiSettings& settings) : settings_(settings) {}

    void Open();
    void ChangeRule(int row);
    // Moves a picked row to the top of the input or output list.
    void PickInput(int row);
    void PickOutput(int row);
    void UseChosenInput(const std::string& folder);
    void UseChosenOutput(const std::string& folder);

    enum class OkOutcome { kStay, kBadFolder, kStored };
    OkOutcome Ok();

    const RuleView& Rule() const { return rule_; }
    RuleView& Rule() { return rule_; }
    BatchFields& Fields() { return fields_; }
    EncoderModel& Encoder() { return encoder_; }

private:
    void ShowRule(int row);

    GuiSettings& settings_;
    RuleView rule_;
    BatchFields fields_;
    EncoderModel encoder_;
};

// The rule rows of the Batch dialog (all five).
const std::vector<std::string>& BatchRuleRows();
// The check of the stream-title offset text: -5000 to 5000. Empty when it passes, else the message.
std::string CheckOffsetText(const std::string& text, int* offset);
