// The GUI half of a conversion: the job handed to the engine's file transcoder (a chain of
// sources, a chain of outputs each with its CodecSet, and the job block), its start, and the
// load, start, progress, current-information and stop reports of the engine.
//
// The handlers run on the GUI thread. Each takes the record of its report as the engine
// callback copied it (the Kept... result areas of EngineCallbacks.h); the main window's glue
// hands it over with the message. The transcoder is reached only through the FileTranscoder
// slots of g_QelApi, each called only when it is bound; this program binds none of them, so a
// conversion ends with the missing-pointer message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DownloadJobs.h"
#include "GuiSettings.h"
#include "MainView.h"
#include "QelCoreApi.h"

class SourceLoader;

// The places of the transcoder's entry points inside g_QelApi.FileTranscoder.
enum TranscoderSlot : std::size_t {
    kTransGetFileInfo = 0,
    kTransGetFileInfoSync,
    kTransAddSetting,
    kTransChangeSetting,
    kTransDelSetting,
    kTransAddSourceFiles,
    kTransStart,
    kTransCancel,
    kTransPause,
    kTransReset,
    kTransRegStatCallBack,
    kTransRegResultCallback,
    kTransRegLoadCallBack,
    kTransRegCodeInfoCallBack,
    kTransRegStartCallBack,
    kTransRegStopCallBack,
};

// The typed entry point of a slot (null when unbound), and binding one.
template <typename Fn>
Fn TranscoderEntry(TranscoderSlot slot) {
    return reinterpret_cast<Fn>(g_QelApi.FileTranscoder[slot]);
}
template <typename Fn>
void BindTranscoderEntry(TranscoderSlot slot, Fn fn) {
    g_QelApi.FileTranscoder[slot] = reinterpret_cast<QelUnboundFn>(fn);
}

inline constexpr const char* kFpFileTranscoderStart = "fpFileTranscoderStart";
inline constexpr const char* kFpFileTranscoderGetMediaFileInfo = "fpFileTranscoderGetMediaFileInfo";
// The status line after a conversion that could not be started while a source was loaded.
inline constexpr const char* kConversionNotStarted = "The conversion could not be started. \r\n";
inline constexpr const char* kNoMatchedInputFiles = "There is no matched media files in the input directory. \r\n";

// ---- the encoder tables ----

// kbps by the index of Mp3Bitrates, WmaBitrates, RmBitrates and OggBitrates; an index outside
// its table gives the nearest end.
int Mp3Kbps(int index);
int WmaKbps(int index);
int RmKbps(int index);
int OggKbps(int index);
inline constexpr std::size_t kMp3BitrateCount = 17;

// The channel list ("Stereo", "Mono", "Joint Stereo", "Dual Channel") to the MPEG mode number.
int ChannelModeToMpeg(int row);
// The bitrate-mode radios (constant, average, variable) to the encoder's number.
int BitrateModeToCodec(int mode);

// ---- the job ----

// What the main window knows of the loaded conversion source. The tags are handed to the
// engine by address, so the block lives as long as the main window.
struct ClipInfoBlock {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::string clipName;
    std::uint32_t durationSeconds = 0;
    TagInfo tags{};
};

// The output chain for the set encoder flags, linked, in the order raw, MP3, RealMedia,
// Windows Media, Ogg, FLAC. `tags` goes into the outputs that carry tags (with ClipInfo set):
// all but Ogg and FLAC for a single conversion, only MP3 for a batch. Throws std::bad_alloc.
std::vector<CodecSetNode> BuildOutputChain(const GuiSettings& settings, bool batch, TagInfo* tags);
// One node per source, in order, linked. Throws std::bad_alloc.
std::vector<SourceNode> BuildSourceChain(const std::vector<SourceRecord>& sources);

// Fills the job block of a conversion (cleared first). A single conversion writes to the
// destination path OutputDirectry0/name; a batch to OutputDirectry0 with the input folder as its
// base. False when no name can be made or a text does not fit its field.
bool FillTranscodeParams(const GuiSettings& settings, bool batch, int batchMode, const char* firstSource,
                         FileDownloadParams* params);

// The clip name of a source: its file name without extension, or the whole text when that is
// empty; a name longer than 20 characters is cut to 17 followed by "...".
std::string ClipNameOf(const std::string& sourceText);
// The format name the main window shows for a codec id and a source.
std::string FormatNameOf(std::int32_t codecId, const std::string& sourceText);

class ConversionJobs {
public:
    // Runs the Convert dialog modally (the block, the number of sources, the first source).
    using ConvertDialogRunner = std::function<void(ClipInfoBlock& clip, std::size_t sourceCount, const SourceRecord& first)>;
    // Runs the Batch convert setup dialog modally.
    using BatchDialogRunner = std::function<void()>;

    // `job` is the main window's download job: its automatic-start flag and its reset flag (the
    // probe-refused flag) are shared with the downloads; `downloads` serves Reset and Stop.
    ConversionJobs(MainView& view, DownloadJob& job, SourceLoader& sources, DownloadJobs& downloads);

    void SetConvertDialogRunner(ConvertDialogRunner runner) { convertDialog_ = std::move(runner); }
    void SetBatchDialogRunner(BatchDialogRunner runner) { batchDialog_ = std::move(runner); }

    // Command 32803 "Ripping" and the Batch button.
    void OnRipping();
    void ShowConvertSettings();
    void OnBatch();

    // UM_START_TRANSCODING: wParam 0 single, 1 batch.
    void OnStartTransCoding(std::uintptr_t wParam);
    // 1 when the engine took the job.
    int StartSingleFileTransCode();
    int StartBatchFileTransCode();
    // UM_RESCAN_INPUT_FOLDER.
    void OnRescanInputFolder();

    // UM_GET_MEDIA_FILE_INFO and UM_LOAD_FILE_RESULT.
    void GetMediaFileInfo();
    void OnLoadFileResult(const TransLoadResult& result);
    void ShowMediaInfo(const char* text, const StreamTransInfo& info);

    // UM_START_FILETRANS_RESULT and UM_STOP_FILETRANS_RESULT.
    void OnStartFiletransResult(const JobStartResult& result);
    void OnStopFiletransResult(const JobStopResult& result);
    // UM_TRANSCODE_PROGRESS: lParam 1 a status report, 0 the end; wParam 0 refreshes the clip.
    void OnTranscodeProgress(std::uintptr_t wParam, std::intptr_t lParam, const TransStatus& status);
    // UM_TRANSCODE_CURRENT_INFO.
    void OnTranscodeCurrentInfo(const CodeInfo& info);

    ClipInfoBlock& Clip() { return clip_; }
    std::uint32_t JobId() const { return jobId_; }
    const FileDownloadParams& Params() const { return params_; }

private:
    int StartTransCode(bool batch);
    void StoreClipInfo(const std::string& text, const StreamTransInfo& info);

    MainView& view_;
    DownloadJob& job_;
    SourceLoader& sources_;
    DownloadJobs& downloads_;
    ConvertDialogRunner convertDialog_;
    BatchDialogRunner batchDialog_;
    ClipInfoBlock clip_;
    FileDownloadParams params_{};
    TransStatus status_{};
    std::uint32_t jobId_ = 0;
    std::uint32_t lastJobId_ = 0;
};
