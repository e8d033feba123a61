/*
 * Carries a conversion from the loaded source list to the end of the engine's job.
 * GetMediaFileInfo asks the engine about the first source, and OnLoadFileResult shows the answer
 * or drops that source and tries the next. StartTransCode builds the source chain, the output
 * chain and the parameter block, then calls the engine's start entry. After that the job is driven
 * by results: OnStartFiletransResult, OnTranscodeProgress and OnStopFiletransResult move the
 * window's run state, which decides what the Start command does and which reports are still
 * accepted. g_SourceList and g_GuiSettings are the shared input.
 */
#include "ConversionJobs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "EngineBinding.h"
#include "EngineCallbacks.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "SourceLoading.h"

// Expands to two arguments, matching the "%s(%u)" at the end of the trace formats.
#define TRACE_AT __FILE_NAME__, static_cast<unsigned>(__LINE__)

namespace {

constexpr std::array<int, 17> kMp3Table = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 5> kWmaTable = {32, 48, 64, 96, 128};
constexpr std::array<int, 15> kRmTable = {12, 16, 20, 32, 44, 64, 66, 94, 96, 105, 132, 146, 176, 264, 352};
constexpr std::array<int, 14> kOggTable = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

template <std::size_t N>
int FromTable(const std::array<int, N>& table, int index) {
    // An index outside the table takes the nearest end: for MP3, -3 gives 8 and 99 gives 320.
    return table[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

template <std::size_t N>
std::string TextOf(const char (&field)[N]) {
    // The field may be full and lack a terminator, so the search for the end stops at its size.
    return std::string(field, strnlen(field, N));
}

template <std::size_t N>
bool CopyText(char (&field)[N], const std::string& text) {
    // Refuses a text that does not fit instead of cutting it; one byte is kept for the terminator,
    // so a field of N bytes takes at most N - 1.
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// A 32-bit value into bytes of the block that have no field of their own.
void PutInt32(void* block, std::size_t offset, std::int32_t value) {
    // Copied byte by byte because the offsets, such as 38, need not be aligned for a 32-bit store.
    // The caller must make sure that four bytes fit at the offset.
    std::memcpy(static_cast<unsigned char*>(block) + offset, &value, sizeof value);
}

std::string JoinFolderAndFile(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// A source's file name without its extension, or the whole text when that is empty.
std::string BaseNameOf(const std::string& text) {
    // Also gives back the whole text when no file name can be taken from it, so a non-empty source
    // never ends up with an empty name.
    std::string fileName, name;
    if (GetFileNameFromUrl(text.c_str(), &fileName)) StripQueryAndExtension(fileName.c_str(), &name);
    return name.empty() ? text : name;
}

// Reads the low byte as a signed number: 0xFF becomes -1.
int SignedCode(int code) { return static_cast<signed char>(code & 0xFF); }

// One row per output format. The member pointer names the setting that switches the format on, so
// BuildOutputChain can test every format in one loop.
struct OutputKind {
    std::int32_t GuiSettings::*flag;
    const char* pattern;
    const char* traceName;
    int codecId;
    int container;
};

// The order of the rows is the order of the nodes in the output chain.
constexpr OutputKind kOutputs[] = {
    {&GuiSettings::RawEncode, "*.wav", "raw", 0, 1},   {&GuiSettings::Mp3Encode, "*.mp3", "mp3", 1, 2},
    {&GuiSettings::RmEncode, "*.rm", "rm", 6, 4},      {&GuiSettings::WmaEncode, "*.wma", "wma", 3, 3},
    {&GuiSettings::OggEncode, "*.ogg", "ogg", 10, 6},  {&GuiSettings::FlacEncode, "*.flac", "flac", 13, 8},
};

}  // namespace

int Mp3Kbps(int index) { return FromTable(kMp3Table, index); }
int WmaKbps(int index) { return FromTable(kWmaTable, index); }
int RmKbps(int index) { return FromTable(kRmTable, index); }
int OggKbps(int index) { return FromTable(kOggTable, index); }

// Row 2 and any unknown row give 1. Row 1 gives 3, the value that StoreClipInfo reads as one
// channel.
int ChannelModeToMpeg(int row) {
    switch (row) {
        case 0: return 0;
        case 1: return 3;
        case 3: return 2;
        default: return 1;
    }
}

int BitrateModeToCodec(int mode) { return mode == 1 || mode == 2 ? mode : 0; }

// Makes one node for each format switched on; with none the chain is empty and StartTransCode
// passes null. The nodes hold the tags pointer itself, so the tags must outlive the chain's use.
std::vector<CodecSetNode> BuildOutputChain(const GuiSettings& s, bool batch, TagInfo* tags) {
    std::vector<CodecSetNode> chain;
    for (const OutputKind& kind : kOutputs) {
        if (s.*kind.flag == 0) continue;
        UiTrace(4, "Key: Start transcode encode method: %s ", kind.traceName);
        CodecSetNode node;
        // Zeroing the node also leaves Next and Tags null, which the last node and outputs without
        // tags rely on.
        std::memset(&node, 0, sizeof node);
        CodecSet& set = node.Set;
        set.CodecId = kind.codecId;
        set.CheckMode = 0;
        set.Option = 1;
        set.ContainerKind = kind.container;
        set.Reserved86 = 160;
        // Tags go with single conversions; MP3 carries them in a batch as well, while Ogg and FLAC
        // go without them in both cases.
        bool carriesTags = !batch;
        switch (kind.codecId) {
            case 1: {  // MP3
                set.Mp3ChannelMode = ChannelModeToMpeg(s.Mp3ChannelMode);
                // MP3 has its own bitrate field below; the general one, used by the RM, WMA and
                // Ogg cases, stays 0.
                set.Bitrate = 0;
                set.Mp3BitrateMode = BitrateModeToCodec(s.Mp3BitrateMode);
                PutInt32(&set, 38, s.Mp3PresetQuality);
                PutInt32(&set, 42, s.Mp3Checksum != 0);
                PutInt32(&set, 46, s.Mp3Original != 0);
                PutInt32(&set, 50, s.Mp3Copyright != 0);
                PutInt32(&set, 54, s.Mp3Private != 0);
                set.Mp3Bitrate = Mp3Kbps(s.Mp3Bitrates);
                set.Value70 = s.Mp3Quality;
                set.Value78 = SampleRateFromIndex(s.Mp3Freq);
                carriesTags = true;
                break;
            }
            case 6: set.Bitrate = RmKbps(s.RmBitrates); break;
            case 3: set.Bitrate = WmaKbps(s.WmaBitrates); break;
            case 10: set.Bitrate = OggKbps(s.OggBitrates); carriesTags = false; break;
            // For FLAC the channel mode field carries the compression level.
            case 13: set.Mp3ChannelMode = s.FlacLevel; carriesTags = false; break;
            default: break;
        }
        if (carriesTags && s.ClipInfo != 0) set.Tags = tags;
        const std::string pattern = kind.pattern;
        CopyText(node.Dest.Text, pattern);
        node.Dest.TextLength = static_cast<std::int32_t>(pattern.size());
        node.Dest.StreamType = 0;
        chain.push_back(node);
    }
    // Linked only after the last push_back, since a growing vector moves its nodes and would leave
    // earlier pointers dangling. Writing i + 1 < size also keeps an empty chain from wrapping
    // below zero. The links point into this vector's storage: moving the vector keeps them,
    // copying it would not.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].Next = &chain[i + 1];
    return chain;
}

std::vector<SourceNode> BuildSourceChain(const std::vector<SourceRecord>& sources) {
    // Created at full size, so the addresses are fixed and each node can be linked to the next
    // within the loop.
    std::vector<SourceNode> chain(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::memset(&chain[i], 0, sizeof chain[i]);
        chain[i].Source = sources[i];
        UiTrace(4, "Key: Start transcode include: No:%d %s . ", static_cast<int>(i),
                TextOf(sources[i].Text).c_str());
        chain[i].Next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }
    return chain;
}

// Fills the engine's parameter block from the settings. It returns false when a path or name does
// not fit its field, or when a single conversion gets no usable output name; the block is then
// only partly filled and must not be passed on.
bool FillTranscodeParams(const GuiSettings& s, bool batch, int batchMode, const char* firstSource,
                         FileDownloadParams* params) {
    if (params == nullptr) return false;
    std::memset(params, 0, sizeof *params);
    const std::string folder = TextOf(s.OutputDirectry[0]);
    const std::string outputName = TextOf(s.OutputFileName);
    // In a batch a fixed output name is used only when the setting is on and a name was entered;
    // otherwise FileName stays empty.
    const bool nameGiven = s.SameNameAsOrginal != 0 && !outputName.empty();
    params->NameGiven = nameGiven ? 1 : 0;

    if (!batch) {
        params->OutputMode = 0;
        std::string name = outputName;
        // A name from the settings is used even when nameGiven is false; the source supplies one
        // only when that name is empty.
        if (name.empty()) {
            // A name taken from the source must stay one name inside the output folder.
            if (firstSource == nullptr || !GetFileNameFromUrl(firstSource, &name)) return false;
            RemoveInvalidFileNameChars(&name);
            if (!IsValidFileName(name.c_str())) return false;
        }
        const std::string path = JoinFolderAndFile(folder, name);
        if (!CopyText(params->Dest.DestPath, path)) return false;
        params->DestPathLength = static_cast<std::int32_t>(path.size());
    } else {
        params->OutputMode = 1;
        params->DestPathLength = 0;
        if (!CopyText(params->Dest.Mode1.OutputFolder, folder)) return false;
        params->Dest.Mode1.FolderLength = static_cast<std::int32_t>(folder.size());
        // Sub-folders are kept only when both the setting and a non-zero batch mode ask for it.
        params->KeepSubFolders = s.InputSubDirIncluded != 0 && batchMode != 0 ? 1 : 0;
        const std::string input = TextOf(s.InputDirectry[0]);
        if (!CopyText(params->BaseFolder, input)) return false;
        PutInt32(params, 8986, static_cast<std::int32_t>(input.size()));
        if (nameGiven) {
            if (!CopyText(params->FileName, outputName)) return false;
            params->FileNameLength = static_cast<std::int32_t>(outputName.size());
        }
    }

    PutInt32(params, 26930, 1);
    PutInt32(params, 26934, batch ? 1 : 0);
    PutInt32(params, 26938, s.ClipInfo);
    // The settings are a packed record: their fields are copied before std::min and std::clamp,
    // which take references.
    const std::uint32_t speed = s.ConvertSpeed;
    const std::int32_t maxSubTasks = s.MaxSubTaskNum;
    // The engine's field has 16 bits, so a larger speed is capped instead of wrapping: 70000
    // becomes 65535 and not 4464.
    params->Speed = static_cast<std::uint16_t>(std::min<std::uint32_t>(speed, 0xFFFF));
    params->SegmentsAllowed = 1;
    params->MaxSubTaskNum = static_cast<std::uint16_t>(std::clamp<std::int32_t>(maxSubTasks, 0, 0xFFFF));
    params->SkipDestIfExist = s.SkipDestIfExist;
    const std::uint32_t unit = static_cast<std::uint32_t>(s.DivideUnitNum);
    switch (s.DivideFileMethod) {
        case 1:
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_SIZE;
            params->Exit.DivideUnitNum = unit;
            break;
        case 2: {
            // Minutes become seconds in 64 bits and are then capped: 71582789 minutes would be
            // 4294967340 seconds, just above the 32-bit limit.
            const std::uint64_t seconds = static_cast<std::uint64_t>(unit) * 60;
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_DURATION;
            params->Exit.DivideUnitNum = static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds, 0xFFFFFFFFu));
            break;
        }
        case 3:
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_SILENCE;
            params->Exit.DivideUnitNum = static_cast<std::uint16_t>(unit);
            break;
        // Dividing by title takes its value from DefaultSkipmsValue and not from the divide unit.
        case 6:
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_TITLE;
            params->Exit.DivideUnitNum = static_cast<std::uint32_t>(s.DefaultSkipmsValue);
            break;
        // The divide unit stays 0 from the memset above.
        default:
            params->Exit.DivideFileMethod = QEL_DIVIDE_NONE;
            break;
    }
    PutInt32(params, 35942, s.OneDown2Trans4RTSP != 0);
    params->MaxBandwidthIndex = s.MaxBandwidth;
    PutInt32(params, 35950, s.KeeptheOriginalFile != 0);
    return true;
}

// Shortens a name for display, counting UTF-8 characters instead of bytes. Up to 20 characters
// stay whole; a name of 21 becomes its first 17 and three dots, which makes 20 again.
std::string ClipNameOf(const std::string& sourceText) {
    const std::string name = BaseNameOf(sourceText);
    std::size_t chars = 0, cut = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx and start no character, so the cut falls
        // before a whole character.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        if (chars == 17) cut = i;
        ++chars;
    }
    return chars > 20 ? name.substr(0, cut) + "..." : name;
}

// Codec 0 says nothing about the format, so the source text decides, with real media tested before
// Windows media. An unknown codec gives an empty name.
std::string FormatNameOf(std::int32_t codecId, const std::string& text) {
    switch (codecId) {
        case 0:
            if (IsRealMediaSource(text.c_str())) return "real media";
            if (IsWindowsMediaSource(text.c_str())) return "wma audio";
            return "raw audio";
        case 5: case 6: return "real media";
        case 1: case 2: case 30: return "mp3 audio";
        case 3: case 4: return "wma audio";
        case 7: case 8: return "cd track";
        case 9: case 10: return "ogg audio";
        case 12: case 13: return "flac audio";
        default: return "";
    }
}

// Keeps references only: the view, the job state and both helpers must outlive this object.
ConversionJobs::ConversionJobs(MainView& view, DownloadJob& job, SourceLoader& sources, DownloadJobs& downloads)
    : view_(view), job_(job), sources_(sources), downloads_(downloads) {}

void ConversionJobs::OnRipping() {
    UiTrace(-1, "Click 'Start'. ");
    ShowConvertSettings();
}

// The same command opens the dialog, cancels a load or stops a conversion, depending on the run
// state. Using it also cancels a pending automatic start.
void ConversionJobs::ShowConvertSettings() {
    job_.autoStart = 0;
    switch (view_.GetRunState()) {
        case MainView::kReady:
        case MainView::kLoaded:
            if (g_SourceList.empty()) {
                ShowAppMessage("%s", kLoadPrompt);
            } else if (convertDialog_) {
                // A copy, so the record stays valid even if the list changes while the dialog is
                // open.
                const SourceRecord first = g_SourceList.front();
                convertDialog_(clip_, g_SourceList.size(), first);
            }
            break;
        case MainView::kLoading: downloads_.OnReset(); break;
        case MainView::kStarting:
        case MainView::kRunning:
        case MainView::kStopping: downloads_.OnStop(); break;
        default: break;
    }
}

void ConversionJobs::OnBatch() {
    UiTrace(-1, "Click 'Batch'. ");
    if (batchDialog_) batchDialog_();
}

void ConversionJobs::OnStartTransCoding(std::uintptr_t wParam) {
    UiTrace(4, "Key: OnStartTransCoding enter . %s(%u)", TRACE_AT);
    // 0 starts a single conversion and 1 a batch, the same values OnLoadFileResult posts for an
    // automatic start.
    if (wParam != 0 && wParam != 1) return;
    if (g_QelApi.SetLogParams != nullptr) g_QelApi.SetLogParams(&g_GuiSettings.LogParams);
    if (wParam == 0)
        StartSingleFileTransCode();
    else
        StartBatchFileTransCode();
}

int ConversionJobs::StartSingleFileTransCode() {
    UiTrace(4, "Key: StartSingleFileTransCode enter . %s(%u)", TRACE_AT);
    return StartTransCode(false);
}

int ConversionJobs::StartBatchFileTransCode() {
    if (g_SourceList.empty()) {
        ShowAppMessage("%s", kNoMatchedInputFiles);
        if (view_.GetRunState() == MainView::kReady) view_.SetStatusText(kLoadPrompt);  // not "Batch Ripping..."
        return 0;
    }
    UiTrace(4, "Key: StartBatchFileTransCode enter . %s(%u)", TRACE_AT);
    return StartTransCode(true);
}

// Returns 1 when the engine accepted the job and 0 when nothing was started. The state is still
// kStarting on success; OnStartFiletransResult later makes it kRunning or takes it back to kReady.
int ConversionJobs::StartTransCode(bool batch) {
    // A start that does not happen gives the window back as it was before the command: the
    // user can load or start again.
    const int before = view_.GetRunState();
    auto refused = [this, before] {
        view_.SetRunState(before);
        if (before == MainView::kReady) view_.SetStatusText(kLoadPrompt);
        else if (before == MainView::kLoaded) view_.SetStatusText(kConversionNotStarted);
        view_.RefreshControls();
        return 0;
    };
    view_.SetRunState(MainView::kStarting);
    view_.RefreshControls();
    // lastJobId_ is kept apart because jobId_ goes back to 0 when a job ends; without a random
    // source the numbers still go on from the last one.
    jobId_ = g_QelApi.RAND32 != nullptr ? g_QelApi.RAND32() : lastJobId_ + 1;
    lastJobId_ = jobId_;

    // The chains live until the call returns: the engine copies what it needs.
    std::vector<SourceNode> sources;
    std::vector<CodecSetNode> outputs;
    try {
        sources = BuildSourceChain(g_SourceList);
        // The nodes point at this object's own tags, which stay alive after the local chains are
        // gone.
        outputs = BuildOutputChain(g_GuiSettings, batch, &clip_.tags);
    } catch (const std::bad_alloc&) {
        return refused();
    }
    // Points into the sources chain, which must not change before FillTranscodeParams has read the
    // text.
    const char* first = sources.empty() ? nullptr : sources.front().Source.Text;
    if (!FillTranscodeParams(g_GuiSettings, batch, g_BatchMode, first, &params_)) return refused();
    const std::string dest = batch ? TextOf(params_.Dest.Mode1.OutputFolder) : TextOf(params_.Dest.DestPath);
    UiTrace(4,
            "Key: Start transcode dest name: %s; speed:%d ; skip:%d: divide:%d;maxsubtask:%d;bDownBeforeTrans4RTSP:%d",
            dest.c_str(), static_cast<int>(params_.Speed), static_cast<int>(params_.SkipDestIfExist),
            static_cast<int>(params_.Exit.DivideFileMethod), static_cast<int>(params_.MaxSubTaskNum),
            static_cast<int>(g_GuiSettings.OneDown2Trans4RTSP != 0));

    const auto start = TranscoderEntry<Qel_FileTranscoderStartFn>(kTransStart);
    if (!RequireEntryPoint(start, kFpFileTranscoderStart)) return refused();
    view_.SetRunState(MainView::kStarting);
    const int code = start(jobId_, outputs.empty() ? nullptr : outputs.data(),
                           sources.empty() ? nullptr : sources.data(), &params_);
    // Only the low byte counts as the error, and the message shows it as a signed number.
    if ((code & 0xFF) != 0) {
        ShowAppMessage("Failure in starting the conversion! Error code: %d. \r\n", SignedCode(code));
        return refused();
    }
    // The three callbacks are registered after the start was accepted. Each entry is optional: one
    // that is missing is passed over and the job goes on.
    if (auto reg = TranscoderEntry<Qel_RegReportCallBackFn>(kTransRegStatCallBack)) reg(0, FileTranscodeStatusCallBack);
    if (auto reg = TranscoderEntry<Qel_RegResultCallbackFn>(kTransRegResultCallback)) reg(0, FileTranscodeResultCallback);
    if (auto reg = TranscoderEntry<Qel_RegReportCallBackFn>(kTransRegLoadCallBack)) reg(0, FileTranscodeLoadCallBack);
    view_.SetRunState(MainView::kStarting);
    view_.RefreshControls();
    return 1;
}

void ConversionJobs::OnRescanInputFolder() {
    // Both lists are emptied first, so the scan is not mixed with earlier sources or held back by
    // addresses already noted as parsed.
    g_SourceList.clear();
    g_ParsedUrls.clear();
    sources_.LoadInputFolder();
}

// Asks the engine for the details of the first source, after replacing a playlist or web page at
// the front by what it contains. The details arrive later through OnLoadFileResult.
void ConversionJobs::GetMediaFileInfo() {
    UiTrace(4, "Key: GetMediaFileInfo enter . %s(%u)", TRACE_AT);
    // A new load ends an earlier reset; while the flag is set, OnLoadFileResult empties the lists
    // on a failure and OnTranscodeCurrentInfo ignores its reports.
    job_.reset = false;
    if (g_SourceList.empty()) return;
    const std::string first = TextOf(g_SourceList.front().Text);
    if (IsPlaylistSource(first.c_str())) {
        // Added again, it is expanded and its items join the list; then the playlist itself goes.
        if (sources_.AddSource(first.c_str()) && g_SourceList.size() > 1) {
            // Looked up again by its text, because adding sources may have moved the records.
            const auto it = std::find_if(g_SourceList.begin(), g_SourceList.end(),
                                         [&](const SourceRecord& r) { return TextOf(r.Text) == first; });
            if (it != g_SourceList.end()) g_SourceList.erase(it);
        }
    } else if (IsWebPageUrl(first.c_str())) {
        // A copy, since parsing may change the list that holds the record.
        const SourceRecord page = g_SourceList.front();
        if (sources_.ParseHttpContent(&page)) g_SourceList.erase(g_SourceList.begin());
    }
    // Removing the page or playlist can leave nothing to load, and front() needs an element.
    if (g_SourceList.empty()) return;

    view_.SetRunState(MainView::kLoading);
    view_.RefreshControls();
    const SourceRecord request = g_SourceList.front();
    const std::string text = TextOf(request.Text);
    const auto probe = TranscoderEntry<Qel_FileTranscoderGetFileInfoFn>(kTransGetFileInfo);
    if (probe == nullptr) {
        view_.SetRunState(MainView::kError);
        view_.RefreshControls();
        ShowMissingEntryPoint(kFpFileTranscoderGetMediaFileInfo);
        return;
    }
    // Cleared before the request, so details of the previous source cannot be taken for those of
    // the new one.
    clip_ = ClipInfoBlock{};
    if (probe(&request) != 0) {
        ShowAppMessage("Failure in getting the detailed information of %s! \r\n", text.c_str());
        view_.SetRunState(MainView::kError);
    } else {
        view_.SetFileInfoText(BaseNameOf(text));
        view_.SetStatusText("Loading...");
        view_.SetRunState(MainView::kLoading);
    }
    view_.RefreshControls();
}

void ConversionJobs::OnLoadFileResult(const TransLoadResult& result) {
    UiTrace(4, "Key: OnLoadFileResult enter . %s(%u)", TRACE_AT);
    const int code = result.Result;
    if (code == 0) {
        if (!g_SourceList.empty()) ShowMediaInfo(g_SourceList.front().Text, result.Info);
        view_.SetRunState(MainView::kLoaded);
        view_.RefreshControls();
        // Posted instead of called, so the start runs from the message loop after this handler has
        // returned.
        if (job_.autoStart >= 1) view_.PostPrivateMessage(UM_START_TRANSCODING, g_SourceList.size() > 1 ? 1 : 0, 0);
        return;
    }
    const std::string text = TextOf(result.Source.Text);
    const std::int32_t streamType = result.Source.StreamType;
    // An http address that could not be loaded as media may be a page with links, so it is parsed
    // before it is dropped. Shoutcast streams are left out.
    if (IsHttpUrl(text.c_str()) && !IsShoutcastStreamType(streamType)) sources_.ParseHttpContent(&result.Source);
    // The failed source leaves the list and is noted among the parsed addresses once, without
    // duplicates.
    if (!g_SourceList.empty()) {
        const std::string failed = TextOf(g_SourceList.front().Text);
        if (!IsParsedUrl(failed.c_str())) g_ParsedUrls.push_back(failed);
        g_SourceList.erase(g_SourceList.begin());
    }
    clip_ = ClipInfoBlock{};
    view_.SetRunState(MainView::kReady);
    view_.RefreshControls();
    // Tested after the parse, so sources the parse may have added are thrown away as well.
    if (job_.reset) {
        g_SourceList.clear();
        g_ParsedUrls.clear();
        return;
    }
    // Each failure removes one source before asking for the next, so a list of bad sources comes
    // to an end.
    if (!g_SourceList.empty()) view_.PostPrivateMessage(UM_GET_MEDIA_FILE_INFO, 0, 0);
    if (IsWindowsMediaSource(text.c_str()) || IsRealMediaSource(text.c_str())) {
        // These two kinds get no error box. The state is kReady by now, so the empty record clears
        // the status text and starts the prompt countdown.
        CodeInfo none{};
        OnTranscodeCurrentInfo(none);
        return;
    }
    ShowAppMessage("Failure in loading the file(%s)! Error code: %d. \r\n Please contact %s(%s) for more information.",
                   text.c_str(), code, kMakerFullName, kProductWebSite);
}

void ConversionJobs::StoreClipInfo(const std::string& text, const StreamTransInfo& info) {
    const std::uint32_t channelMode = info.Format.ChannelMode;
    // Mode 3 is one channel; every other mode counts as two.
    clip_.channels = channelMode == 3 ? 1 : 2;
    clip_.sampleRate = info.Format.SampleRate;
    clip_.bitsPerSample = info.Format.BitsPerSample;
    clip_.clipName = ClipNameOf(text);
    const std::uint32_t total = info.DurationSeconds, elapsed = info.SecondsConverted;
    // A source without a known length shows the time converted so far. Before any conversion that
    // is 0 too, which ShowMediaInfo writes as "live".
    clip_.durationSeconds = total != 0 ? total : elapsed;
}

void ConversionJobs::ShowMediaInfo(const char* text, const StreamTransInfo& info) {
    const std::string source = text != nullptr ? text : "";
    StoreClipInfo(source, info);
    const std::int32_t codecId = info.Format.CodecId;
    const std::string duration = clip_.durationSeconds == 0 ? "live" : FormatDuration(clip_.durationSeconds);
    view_.SetFileInfoText(clip_.clipName + "  " + FormatNameOf(codecId, source) + "  " +
                          std::to_string(clip_.sampleRate) + "Hz  " + std::to_string(clip_.channels) + "channels  " +
                          duration);
    if (view_.GetRunState() == MainView::kRunning)
        view_.SetStatusText("Ripping...");
    else if (g_SourceList.size() == 1)
        view_.SetStatusText("Please press 'Start' to start ripping");
    else if (g_SourceList.size() > 1)
        view_.SetStatusText(std::to_string(g_SourceList.size()) + " files loaded. Please press 'Start' to start ripping");
    else
        view_.SetStatusText("");
}

void ConversionJobs::OnStartFiletransResult(const JobStartResult& result) {
    UiTrace(4, "Key: OnStartFiletransResult enter . %s(%u)", TRACE_AT);
    const int code = result.Result;
    if (code != 0) {
        // The error text is preferred; the bare number is shown only for codes without one.
        const std::string reason = GetEngineErrorText(code);
        if (!reason.empty())
            ShowAppMessage("Failure in starting the process! error reason: %s. \r\n", reason.c_str());
        else
            ShowAppMessage("Failure in starting the process! result code: %d. \r\n", code);
        g_SourceList.clear();
        g_ParsedUrls.clear();
        view_.SetStatusText(kLoadPrompt);
        view_.SetRunState(MainView::kReady);
        view_.RefreshControls();
        return;
    }
    view_.SetRunState(MainView::kRunning);
    // Only an automatic start gets the stop timer. It takes milliseconds and adds 20 seconds: a
    // duration of 3600 gives 3620000. The cast comes first so the product is 64-bit.
    if (job_.autoStart != 0 && g_GuiSettings.SetSchedule != 0 && g_GuiSettings.ScheduleDuration > 0)
        view_.SetScheduleStopTimer(static_cast<std::uint64_t>(g_GuiSettings.ScheduleDuration) * 1000 + 20000);
}

void ConversionJobs::OnStopFiletransResult(const JobStopResult& result) {
    UiTrace(4, "Key: OnStopFiletransResult enter . %s(%u)", TRACE_AT);
    const int code = result.Result;
    if (code != 0) {
        ShowAppMessage("Failure in stopping the process! Error code: %d. \r\n", code);
        view_.SetRunState(MainView::kError);
    } else {
        // An lParam of 0 runs the end-of-job cleanup, which sets kReady; the state for the
        // remaining sources must therefore be set after it. That path does not read the status
        // argument, so passing status_ while it is being cleared does no harm.
        OnTranscodeProgress(0, 0, status_);
        if (!g_SourceList.empty()) {
            view_.SetRunState(MainView::kLoaded);
        } else {
            g_ParsedUrls.clear();
            view_.SetRunState(MainView::kReady);
        }
    }
    view_.RefreshControls();
    job_.autoStart = 0;
}

// An lParam of 0 ends the display, 1 brings a new status, and any other value hides the bar and
// redraws from the last status kept.
void ConversionJobs::OnTranscodeProgress(std::uintptr_t wParam, std::intptr_t lParam, const TransStatus& status) {
    if (lParam == 0) {
        view_.ShowProgressBar(false);
        view_.SetStatusText("Ripping finished");
        view_.SetRunState(MainView::kReady);
        view_.RefreshControls();
        jobId_ = 0;
        view_.SetCaption(kProductName);
        status_ = TransStatus{};
        return;
    }
    if (lParam == 1) {
        // Reports that arrive before the job runs or after a stop was requested are dropped, so
        // they cannot bring old progress back.
        if (view_.GetRunState() != MainView::kRunning) return;
        status_ = status;
    } else {
        view_.ShowProgressBar(false);
    }
    const std::uint32_t total = status_.Info.DurationSeconds, elapsed = status_.Info.SecondsConverted;
    const bool isBatch = status_.OutputMode == 1;
    // The source in work is one past those done: with 2 of 5 done the caption shows "3 of 5".
    const int index = status_.SourcesDone + 1, count = status_.SourceCount;
    if (lParam == 1) {
        if (total != 0) view_.ShowProgressBar(true);
        // Only a wParam of 0 renews the texts; other reports move the bar and the caption.
        // ShowMediaInfo writes its own status text, so the line with the verb has to follow it.
        if (wParam == 0) {
            const std::string text = TextOf(status_.SourceText);
            ShowMediaInfo(text.c_str(), status_.Info);
            const std::int32_t stage = status_.Stage;
            const char* verb = stage == 1 ? "Ripping" : stage >= 2 ? "Merging" : "Downloading";
            view_.SetStatusText(isBatch ? std::string(verb) + " file " + std::to_string(index) + " of " +
                                              std::to_string(count) + ": "
                                        : std::string(verb) + ": ");
            view_.Repaint();
        }
    }
    const int percent = status_.Percent;
    view_.SetProgressRange(0, 100);
    // Without a known length there is no meaningful percentage, so the bar stays at 0 and a single
    // conversion shows the elapsed time in the caption.
    view_.SetProgressPos(total == 0 ? 0 : std::clamp(percent, 0, 100));
    if (isBatch)
        view_.SetCaption("[" + std::to_string(index) + " of " + std::to_string(count) + "] " + kProductName);
    else if (total != 0)
        view_.SetCaption("[" + std::to_string(percent) + "%] " + kProductName);
    else
        view_.SetCaption("[" + FormatDuration(elapsed) + "]" + kProductName);
}

// Shows a text from the engine. Before a conversion any text is shown and the prompt countdown
// begins; during one, only records with State 3 and Kind 0 or 1 get through, and they also name
// the source in work.
void ConversionJobs::OnTranscodeCurrentInfo(const CodeInfo& info) {
    if (job_.reset) return;
    const int state = view_.GetRunState();
    if (state == MainView::kReady || state == MainView::kLoading) {
        view_.SetStatusText(TextOf(info.Text));
        view_.SetPromptCountdown(1);
        return;
    }
    // Relies on the numeric order of the run states, with kStarting the lowest and kStopping the
    // highest of a conversion.
    if (state < MainView::kStarting || state > MainView::kStopping) return;
    const std::int32_t kind = info.State, mode = info.Kind;
    if (kind != 3 || (mode != 0 && mode != 1)) return;
    view_.SetFileInfoText(BaseNameOf(TextOf(info.Source.Text)));
    view_.SetStatusText(TextOf(info.Text));
    if (mode == 1) view_.ShowProgressBar(false);
}
