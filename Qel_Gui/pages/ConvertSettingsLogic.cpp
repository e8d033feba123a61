/*
 * Turns stored settings into the fields and control states of two conversion dialogs and writes
 * the edited fields back. Open() fills the fields and comes first; picks and clicks then change
 * the fields or the rule view, and Ok() checks the input before storing it. Both models own an
 * EncoderModel, opened and stored along with their own data, and build their rule views from the
 * same two helpers. The settings are shared by reference, and a change of the rule reaches them at
 * once, ahead of Ok().
 */
#include "ConvertSettingsLogic.h"

#include <algorithm>
#include <cstring>

#include "DownloadSettingsLogic.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "RecentUrls.h"

namespace {

// strnlen stops at the end of the array, so a field filled to its last byte without a terminator
// still gives a text of at most N characters.
template <std::size_t N>
std::string TextOf(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Needs at least one row: with none, the upper bound would be -1, below the lower one, which
// std::clamp does not allow. A stored 30 in a list of 24 rows becomes 23.
int ClampRow(int value, std::size_t rows) { return std::clamp(value, 0, static_cast<int>(rows) - 1); }

// Rows of the new-file rule and the methods they stand for.
constexpr int kRuleMethods[] = {kDivideNone, kDivideBySize, kDivideByDuration, kDivideBySilence, kDivideByStreamTitle};

int RowOfMethod(int method) {
    for (int row = 0; row < 5; ++row)
        if (kRuleMethods[row] == method) return row;
    return 0;
}

// The stored default of a rule with a number, and its unit.
int DefaultOf(const GuiSettings& s, int method) {
    switch (method) {
        case kDivideBySize: return s.DefaultFileSize;
        case kDivideByDuration: return s.DefaultFileDuration;
        case kDivideBySilence: return s.DefaultVADValue;
        default: return 1;
    }
}
const char* UnitOf(int method) {
    switch (method) {
        case kDivideBySize: return "MB";
        case kDivideByDuration: return "mins";
        case kDivideBySilence: return "sec";
        default: return "";
    }
}

// A rule with a number: the number with its unit and "is bigger than".
RuleView NumberRule(const GuiSettings& s, int method) {
    RuleView view;
    view.row = RowOfMethod(method);
    // The clamp comes before the cast: a stored -5 becomes 0 instead of a huge unsigned number.
    view.number = static_cast<unsigned>(std::max(DefaultOf(s, method), 0));
    view.unit = UnitOf(method);
    view.unitShown = view.comparisonShown = true;
    return view;
}

// The number stays 1 although its field is hidden, because both Ok() methods copy it into
// DivideUnitNum whichever rule is shown.
RuleView NoneRule() {
    RuleView view;
    view.number = 1;
    view.numberShown = view.numberEnabled = false;
    return view;
}

// The first (at most five) rows into the five folder fields, the others emptied; with
// cutSeparator one trailing separator is removed from each.
void StoreFolders(std::vector<std::string> rows, RecentFields& fields, bool cutSeparator) {
    // The list is a copy, so the cut does not reach the dialog's rows. "/music/" becomes "/music",
    // while a lone "/" stays.
    for (std::string& row : rows)
        if (cutSeparator && row.size() > 1 && (row.back() == '\\' || row.back() == '/')) row.pop_back();
    for (auto& field : fields) field[0] = '\0';
    StoreRowsInFields(rows, fields);
}

void CopyTag(char (&field)[260], const std::string& text) { CopyTextCut(field, sizeof field, text); }

}  // namespace

const std::vector<std::string>& ChannelRows() {
    static const std::vector<std::string> rows = {"Stereo", "Mono", "Joint Stereo", "Dual Channel"};
    return rows;
}

// Settings and ApplyPreset() know a preset by its row number, so the order must not change.
// "Voice" stands at both 4 and 11, so a name cannot identify a preset.
const std::vector<std::string>& PresetRows() {
    static const std::vector<std::string> rows = {
        "No Preset", "Normal", "Low", "High", "Voice", "R3Mix", "Very High", "Phone", "SW", "AM", "FM", "Voice",
        "Radio", "Tape", "HiFi", "CD", "Studio Quality", "Alt Preset Standard", "Alt Preset Fast Standard",
        "Alt Preset Extreme", "Alt Preset Fast Extreme", "Alt Preset Isane", "Alt Preset CBR", "Alt Preset ABR"};
    return rows;
}

const std::vector<std::string>& FrequencyRows() {
    static const std::vector<std::string> rows = {"8000",  "11025", "12000", "16000", "22050",
                                                  "24000", "32000", "44100", "48000", "[as source]"};
    return rows;
}

// The result is a prefix of the bit-rate table, so a row number names the same rate in the short
// and the long list, and a stored row stays meaningful when the frequency changes.
std::vector<std::string> BitrateRows(int frequencyRow) {
    const bool all = SampleRateFromIndex(frequencyRow) > 31999;
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < kMp3BitrateCount; ++i) {
        const int kbps = Mp3Kbps(static_cast<int>(i));
        if (!all && kbps > 160) break;
        rows.push_back(std::to_string(kbps));
    }
    return rows;
}

// ---- the encoder controls ----

void EncoderModel::Open(const GuiSettings& s) {
    fields_.bitrateMode = std::clamp(s.Mp3BitrateMode, 0, 2);
    ChangeBitrateMode(fields_.bitrateMode);
    fields_.channelRow = ClampRow(s.Mp3ChannelMode, ChannelRows().size());
    fields_.presetRow = ClampRow(s.Mp3PresetQuality, PresetRows().size());
    fields_.quality = std::clamp(s.Mp3Quality, 10, 100);
    fields_.original = s.Mp3Original != 0;
    fields_.privateFlag = s.Mp3Private != 0;
    fields_.checksum = s.Mp3Checksum != 0;
    fields_.copyright = s.Mp3Copyright != 0;
    // The frequency list has ten rows; a stored 10 keeps its sample rate of 0 (as the source).
    fields_.frequencyRow = std::clamp(s.Mp3Freq, 0, 10);
    // The list has to be built from the frequency row before a bit rate can be selected, and both
    // must precede ApplyPreset(), which may select a row of its own.
    storedBitrate_ = s.Mp3Bitrates;
    bitrates_ = BitrateRows(fields_.frequencyRow);
    SelectBitrate(storedBitrate_);
    // The preset's own choices win over the stored ones.
    ApplyPreset();
}

// A row beyond the list falls on its last entry; an empty list gives -1, which Store() takes as no
// choice.
void EncoderModel::SelectBitrate(int row) {
    fields_.bitrateRow = bitrates_.empty() ? -1 : ClampRow(row, bitrates_.size());
}

void EncoderModel::ChangeBitrateMode(int mode) {
    fields_.bitrateMode = std::clamp(mode, 0, 2);
    const bool variable = fields_.bitrateMode == 2;
    fields_.bitrateEnabled = !variable;
    fields_.qualityEnabled = variable;
}

void EncoderModel::ChangeFrequency(int row) {
    fields_.frequencyRow = row;
    bitrates_ = BitrateRows(row);
    // Selects the row read at opening, not the clamped one: a row cut to the end of the short list
    // returns when a long list is chosen again.
    SelectBitrate(storedBitrate_);
}

void EncoderModel::ChangePreset(int row) {
    fields_.presetRow = ClampRow(row, PresetRows().size());
    ApplyPreset();
}

// Three groups: variable or average presets, fixed bit-rate presets, and the rest, which only set
// enabled flags. Values forced earlier are not restored, so going from 23 to 0 keeps average mode
// and joint stereo.
void EncoderModel::ApplyPreset() {
    enum { kStereo = 0, kMono = 1, kJoint = 2 };
    const int preset = fields_.presetRow;
    EncoderFields& f = fields_;
    // Of this group only 23 uses a bit rate, so it gets average mode and an enabled list; the
    // others run in variable mode with the list and the slider both locked.
    if (preset == 5 || (preset >= 17 && preset <= 20) || preset == 23) {
        f.radiosEnabled = f.qualityEnabled = f.channelsEnabled = false;
        f.channelRow = kJoint;
        f.bitrateEnabled = preset == 23;
        f.bitrateMode = preset == 23 ? 1 : 2;
        return;
    }
    if ((preset >= 7 && preset <= 16) || preset == 21 || preset == 22) {
        struct Rule {
            int channel, bitrateRow;
        };
        static constexpr Rule kRules[] = {
            /* 7 Phone */ {kMono, 1},  /* 8 SW */ {kMono, 2},     /* 9 AM */ {kMono, 3},
            /* 10 FM */ {kJoint, 7},   /* 11 Voice */ {kMono, 6}, /* 12 Radio */ {kJoint, 10},
            /* 13 Tape */ {kJoint, 11}, /* 14 HiFi */ {kJoint, 12}, /* 15 CD */ {kStereo, 13},
            /* 16 Studio */ {kStereo, 15}, /* 21 */ {kJoint, 16}, /* 22 */ {kJoint, 16}};
        // The table has ten entries for 7 to 16, followed by those for 21 and 22: preset 7 reads
        // index 0, 16 reads 9, 21 reads 10 and 22 reads 11.
        const Rule& rule = kRules[preset <= 16 ? preset - 7 : preset - 21 + 10];
        f.radiosEnabled = f.qualityEnabled = f.channelsEnabled = false;
        f.channelRow = rule.channel;
        SelectBitrate(rule.bitrateRow);
        f.bitrateEnabled = preset == 21 || preset == 22;
        f.bitrateMode = 0;
        return;
    }
    // The bit-rate combo and the quality slider follow the bitrate mode, as the radios set them.
    f.radiosEnabled = f.channelsEnabled = true;
    f.bitrateEnabled = f.bitrateMode != 2;
    f.qualityEnabled = f.bitrateMode == 2;
}

void EncoderModel::Store(GuiSettings& s) const {
    s.Mp3Encode = 1;
    s.RawEncode = s.RmEncode = s.WmaEncode = s.OggEncode = s.FlacEncode = 0;
    if (!bitrates_.empty() && fields_.bitrateRow >= 0) s.Mp3Bitrates = fields_.bitrateRow;
    s.Mp3BitrateMode = std::clamp(fields_.bitrateMode, 0, 2);
    s.Mp3Quality = std::clamp(fields_.quality, 10, 100);
    s.Mp3ChannelMode = std::clamp(fields_.channelRow, 0, 3);
    s.Mp3PresetQuality = std::clamp(fields_.presetRow, 0, 23);
    s.Mp3Original = fields_.original;
    s.Mp3Private = fields_.privateFlag;
    s.Mp3Checksum = fields_.checksum;
    s.Mp3Copyright = fields_.copyright;
    s.Mp3Freq = fields_.frequencyRow;
}

// ---- the Convert dialog ----

ConvertModel::ConvertModel(GuiSettings& settings, ClipInfoBlock& clip, std::size_t sourceCount, const SourceRecord* source)
    : settings_(settings), clip_(clip), sourceCount_(sourceCount) {
    if (source != nullptr) std::memcpy(&source_, source, sizeof source_);
    shoutcast_ = IsShoutcastStreamType(source_.StreamType) != 0;
    ruleRows_ = {"none", "file's size", "file's duration", "silence detected"};
    if (shoutcast_) ruleRows_.push_back("stream title");
}

std::string ConvertModel::SourceBaseName() const {
    std::string fileName, base;
    if (!GetFileNameFromUrl(TextOf(source_.Text).c_str(), &fileName)) return {};
    StripQueryAndExtension(fileName.c_str(), &base);
    return base;
}

void ConvertModel::Open() {
    GuiSettings& s = settings_;
    fields_.destinations = RowsFromFields(s.OutputDirectry);
    fields_.destination = TextOf(s.OutputDirectry[0]);
    encoder_.Open(s);
    const TagInfo& tags = clip_.tags;
    fields_.title = TextOf(tags.Title);
    fields_.artist = TextOf(tags.Author);
    fields_.album = TextOf(tags.Album);
    fields_.comment = TextOf(tags.Description);
    fields_.year = TextOf(tags.Year).substr(0, 4);
    fields_.clipInfo = s.ClipInfo == 1;
    // The minimum is taken while the value is unsigned, so a very large stored speed gives 100 and
    // not a negative int.
    fields_.speed = static_cast<int>(std::min<std::uint32_t>(s.ConvertSpeed, 100));
    fields_.skip = s.SkipDestIfExist != 0;
    fields_.shutdown = false;
    // The replacement is made in the settings before ShowRule() reads them, so the dialog opens on
    // the duration rule and its stored number.
    if (source_.StreamType == kNoSourceStreamType && s.DivideFileMethod == kDivideByStreamTitle)
        s.DivideFileMethod = kDivideByDuration;
    ShowRule(s.DivideFileMethod);
    // The flag has the opposite sense of the setting, and several sources tick it regardless: a
    // stored 1 gives false for one source but true for three.
    fields_.sourceName = !(s.SameNameAsOrginal != 0 && sourceCount_ <= 1);
    fields_.fileName = SourceBaseName();
}

// Takes a method, not a row, and rebuilds the whole view. Without a shoutcast source the list has
// no row 4, so stream title shows row 0.
void ConvertModel::ShowRule(int method) {
    const GuiSettings& s = settings_;
    switch (method) {
        case kDivideBySize:
        case kDivideByDuration:
        case kDivideBySilence:
            rule_ = NumberRule(s, method);
            break;
        case kDivideByStreamTitle:
            rule_ = NoneRule();
            rule_.whenLabel = "changed";
            if (shoutcast_) {
                rule_.row = 4;
                rule_.createLabel = "Create a new file, after";
                rule_.offsetShown = true;
                fields_.offset = s.DefaultSkipmsValue;
            }
            break;
        default:
            rule_ = NoneRule();
            break;
    }
}

// Writes the method to the settings at once. Ok() relies on this for row 0, for which it has no
// case of its own; a row of -1, no selection, changes nothing.
void ConvertModel::ChangeRule(int row) {
    if (row < 0 || row >= static_cast<int>(ruleRows_.size())) return;
    const int method = kRuleMethods[row];
    settings_.DivideFileMethod = method;
    if (method == kDivideByStreamTitle) {
        ShowRule(method);
        // ShowRule() resets the number to 1, so it can only be replaced after that call; Ok()
        // passes it on as DivideUnitNum.
        rule_.number = static_cast<unsigned>(std::max(settings_.DefaultVADValue, 0));
    } else {
        ShowRule(method);
    }
}

void ConvertModel::PickDestination(int row) {
    if (row > 0 && MovePickedRowToTop(fields_.destinations, static_cast<std::size_t>(row)))
        fields_.destination = fields_.destinations.front();
}

void ConvertModel::UseChosenFolder(const std::string& folder) {
    MoveTextToTop(fields_.destinations, folder);
    fields_.destination = folder;
}

std::string ConvertModel::BrowseStart() const {
    if (!fields_.destinations.empty()) return fields_.destinations.front();
    return ".";
}

// Acts only on ticking; clearing the box keeps the name as it stands. The caller must have put the
// new box state into the fields first.
void ConvertModel::SourceNameClicked() {
    if (!fields_.sourceName) return;
    fields_.fileNameEnabled = true;
    fields_.fileName = SourceBaseName();
}

// Nothing is stored until every check has passed, so a refused OK leaves the settings as they
// were. MakeOutputFolder() is the last check, so a bad name does not get that far.
ConvertModel::OkOutcome ConvertModel::Ok() {
    if (fields_.fileName.empty()) return OkOutcome::kFocusFileName;
    if (!IsValidFileName(fields_.fileName.c_str())) {
        ShowAppMessage(kBadFileNameMessage);
        return OkOutcome::kFocusFileName;
    }
    if (fields_.destination.empty()) return OkOutcome::kStay;
    if (!MakeOutputFolder(fields_.destination)) {
        ShowAppMessage(kBadOutputFolderMessage);
        return OkOutcome::kBadFolder;
    }
    PutTextFirst(fields_.destinations, fields_.destination);

    GuiSettings& s = settings_;
    encoder_.Store(s);
    g_BatchMode = 0;
    StoreFolders(fields_.destinations, s.OutputDirectry, false);
    s.ClipInfo = fields_.clipInfo ? 1 : 0;
    if (fields_.clipInfo) {
        CopyTag(clip_.tags.Title, fields_.title);
        CopyTag(clip_.tags.Author, fields_.artist);
        CopyTag(clip_.tags.Album, fields_.album);
        CopyTag(clip_.tags.Year, fields_.year);
        CopyTag(clip_.tags.Description, fields_.comment);
    }
    s.ConvertSpeed = static_cast<std::uint32_t>(std::clamp(fields_.speed, 0, 100));
    s.SkipDestIfExist = fields_.skip ? 1 : 0;
    s.SameNameAsOrginal = fields_.sourceName ? 0 : 1;
    // The source's extension is added to the typed name, so "song" with the extension "wav" is
    // stored as "song.wav"; a source without one adds no dot.
    std::string name = fields_.fileName;
    std::string extension;
    if (GetFileExtension(TextOf(source_.Text).c_str(), &extension) && !extension.empty()) name += "." + extension;
    CopyTextCut(s.OutputFileName, sizeof s.OutputFileName, name);
    s.AutoShutdown = fields_.shutdown ? 1 : 0;
    // The number is stored twice: 30 on row 2 goes to DivideUnitNum and to DefaultFileDuration,
    // from which NumberRule() offers it again. Row 4 keeps its offset instead.
    s.DivideUnitNum = static_cast<std::int32_t>(rule_.number);
    switch (rule_.row) {
        case 1: s.DivideFileMethod = kDivideBySize; s.DefaultFileSize = static_cast<std::int32_t>(rule_.number); break;
        case 2: s.DivideFileMethod = kDivideByDuration; s.DefaultFileDuration = static_cast<std::int32_t>(rule_.number); break;
        case 3: s.DivideFileMethod = kDivideBySilence; s.DefaultVADValue = static_cast<std::int32_t>(rule_.number); break;
        case 4: s.DivideFileMethod = kDivideByStreamTitle; s.DefaultSkipmsValue = fields_.offset; break;
        default: break;
    }
    return OkOutcome::kStored;
}

// ---- the Batch convert setup dialog ----

const std::vector<std::string>& BatchRuleRows() {
    static const std::vector<std::string> rows = {"none", "file's size", "file's duration", "silence detected",
                                                  "stream title"};
    return rows;
}

void BatchConvertModel::Open() {
    GuiSettings& s = settings_;
    fields_.outputs = RowsFromFields(s.OutputDirectry);
    fields_.output = TextOf(s.OutputDirectry[0]);
    fields_.inputs = RowsFromFields(s.InputDirectry);
    fields_.input = TextOf(s.InputDirectry[0]);
    encoder_.Open(s);
    fields_.subFolders = s.InputSubDirIncluded != 0;
    fields_.clipInfo = s.ClipInfo == 1;
    fields_.speed = static_cast<int>(std::min<std::uint32_t>(s.ConvertSpeed, 100));
    fields_.skip = s.SkipDestIfExist != 0;
    fields_.shutdown = false;
    const int method = s.DivideFileMethod;
    // For 1 to 3 the method value doubles as the row; anything else, stream title included, opens
    // as "none".
    ShowRule(method >= 1 && method <= 3 ? method : 0);
}

// Takes a row, unlike ConvertModel::ShowRule(), and relies on rows 1 to 3 being equal to their
// method values when it calls NumberRule().
void BatchConvertModel::ShowRule(int row) {
    if (row >= 1 && row <= 3) {
        rule_ = NumberRule(settings_, row);
    } else {
        rule_ = NoneRule();
        rule_.row = row == 4 ? 4 : 0;
        rule_.numberShown = true;  // shown, but disabled
    }
}

void BatchConvertModel::ChangeRule(int row) {
    if (row < 0 || row > 4) return;
    settings_.DivideFileMethod = row >= 1 && row <= 3 ? row : kDivideNone;
    ShowRule(row);
}

void BatchConvertModel::PickInput(int row) {
    if (row > 0 && MovePickedRowToTop(fields_.inputs, static_cast<std::size_t>(row))) fields_.input = fields_.inputs.front();
}
void BatchConvertModel::PickOutput(int row) {
    if (row > 0 && MovePickedRowToTop(fields_.outputs, static_cast<std::size_t>(row)))
        fields_.output = fields_.outputs.front();
}
void BatchConvertModel::UseChosenInput(const std::string& folder) {
    MoveTextToTop(fields_.inputs, folder);
    fields_.input = folder;
}
void BatchConvertModel::UseChosenOutput(const std::string& folder) {
    MoveTextToTop(fields_.outputs, folder);
    fields_.output = folder;
}

// Both folders are needed, but only the output folder goes through MakeOutputFolder(); an empty
// one ends the OK without a message and with nothing stored.
BatchConvertModel::OkOutcome BatchConvertModel::Ok() {
    if (fields_.output.empty() || fields_.input.empty()) return OkOutcome::kStay;
    if (!MakeOutputFolder(fields_.output)) {
        ShowAppMessage(kBadOutputFolderMessage);
        return OkOutcome::kBadFolder;
    }
    PutTextFirst(fields_.outputs, fields_.output);
    PutTextFirst(fields_.inputs, fields_.input);

    GuiSettings& s = settings_;
    encoder_.Store(s);
    s.RMInputFilter = s.PlaylistInputFilter = 1;
    s.WAVInputFilter = s.MP3InputFilter = s.WMAInputFilter = s.CDInputFilter = s.OGGInputFilter = s.FLACInputFilter = 0;
    s.InputSubDirIncluded = fields_.subFolders ? 1 : 0;
    g_BatchMode = 1;
    StoreFolders(fields_.outputs, s.OutputDirectry, true);
    StoreFolders(fields_.inputs, s.InputDirectry, true);
    s.ClipInfo = fields_.clipInfo ? 1 : 0;
    s.ConvertSpeed = static_cast<std::uint32_t>(std::clamp(fields_.speed, 0, 100));
    s.OutputSameOrignal = 1;
    s.SkipDestIfExist = fields_.skip ? 1 : 0;
    s.AutoShutdown = fields_.shutdown ? 1 : 0;
    // "stream title" is stored as no division, as its selection already set it.
    s.DivideFileMethod = rule_.row >= 1 && rule_.row <= 3 ? rule_.row : kDivideNone;
    s.DivideUnitNum = static_cast<std::int32_t>(rule_.number);
    const auto number = static_cast<std::int32_t>(rule_.number);
    if (rule_.row == 1) s.DefaultFileSize = number;
    if (rule_.row == 2) s.DefaultFileDuration = number;
    if (rule_.row == 3) s.DefaultVADValue = number;
    return OkOutcome::kStored;
}

// Trims blanks, takes off one sign and accepts digits only: " -250 " gives -250, "+5001" the range
// message, "--5" the integer message. *offset is written only when the text passes.
std::string CheckOffsetText(const std::string& text, int* offset) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
        return "Please enter an integer.";
    // At most six digits reach this call, so std::stoi can neither overflow nor throw.
    const int magnitude = std::stoi(digits);
    const int value = negative ? -magnitude : magnitude;
    if (value < -5000 || value > 5000) return "Please enter an integer between -5000 and 5000.";
    if (offset != nullptr) *offset = value;
    return {};
}
