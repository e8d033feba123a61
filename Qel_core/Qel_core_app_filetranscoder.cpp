// The file transcoder (application types 17 and 20): exported calls, job list and reports.
//
// A job converts its sources one after the other: each source is read by a decoder session whose
// PCM goes through the job's queue "FTQ" to one encoder session holding one entity per output.
#include "Qel_core_app_filetranscoder.h"

#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_plugin.h"
#include "Qel_core_probe.h"
#include "Qel_core_routine.h"

#include "Qel_core_dec.h"
#include "Qel_core_enc.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_outname.h"
#include "Qel_core_app_filedownloader.h"
#include "vos.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// The pointers are atomic because the setters can run on a caller's thread while the reports run
// on the routine task. A report loads its pointer once into a local, tests that local and calls
// through it, so a setter that clears the pointer in between cannot turn the call into a call
// through null.
struct TranscoderCallbacks {
    std::atomic<ReportCallBack> Status{nullptr};
    std::atomic<ResultCallBack> Result{nullptr};
    std::atomic<ReportCallBack> Load{nullptr};
    std::atomic<ReportCallBack> CodeInfo{nullptr};
    std::atomic<ReportCallBack> Start{nullptr};
    std::atomic<ReportCallBack> Stop{nullptr};
};

TranscoderCallbacks g_callbacks;

// One conversion job (module-8 memory), in the list of all jobs in creation order; used on the
// routine task only (the exported calls that change a job run there through QelRunOnRoutine).
struct FileTranscoder {
    // The key of FindFiletranscoderById and the first argument of the status and result callbacks.
    // It is not zero, since both Qel_StartFiletrans and QelStartFiletransNow refuse id 0.
    uint32_t JobId = 0;
    CodecSetNode* Outputs = nullptr;       // the job's own copy of the output list
    FileDownloadParams Params{};
    uint16_t SourceCount = 0;
    uint16_t SourcesDone = 0;
    // Made by the first CreateSubDecTask of a source and cleared by DeleteJobGraph, so null means
    // that no sessions exist. Qel_ProcessResultFiletrans relies on this to tell a source that
    // really started from a start that returned 0 because of a stop request.
    CoreCB* CB = nullptr;
    int32_t State = 0;                     // 0 idle, 1 running, 2 paused, 4 failed
    SourceNode* Sources = nullptr;         // still to do; the first is the one in work
    // Points at a node that stays linked in Sources while it is converted, so it owns nothing and
    // is not freed on its own. JudgeDestFileIfExist borrows it for a moment to name the outputs of
    // another source.
    SourceNode* Current = nullptr;
    SourceNode* Done = nullptr;
    SourceNode* Failed = nullptr;
    VOS_QueueId Queue = VOS_INVALID_QUEUE; // "FTQ"
    // The probe result of the file being read, so in the second pass it describes the middle file.
    // SecondsConverted in it is kept up to date by the progress messages, and the whole record is
    // copied into each status report.
    StreamTransInfo Info{};
    uint16_t TimerInterval = 0;
    uint32_t SegmentsAllowed = 0;
    uint16_t MaxSubTasks = 0;
    int32_t PassMode = 0;                  // 0 one pass, 1 a WAV middle file first, 2 the source fetched first
    int32_t SecondPass = 0;                // 1 while the outputs are made (from the middle file in modes 1, 2)
    CodecSetNode Middle{};                 // the output of the first pass
    SourceRecord MiddleDest{};             // the middle file
    // What the status report shows: 3 while a source is loaded, 0 during a first pass, 1 while the
    // outputs are made, 2 while the parts of time ranges are joined.
    int32_t Stage = 0;
    // Index data that the decoder's and the encoders' codec handles share through their AsfIndex
    // pointers. It is freed before a new task is built and when the job is deleted, at times when
    // no entity of the job refers to it.
    AsfIndexInfo Index{};
    // Time ranges of a long seekable stream converted side by side (MULTI_PUMP).
    struct SubTask {
        uint16_t Index = 0;
        // Set by JudgeSubTaskFinished when the decoder of this range reports a good result; the
        // parts are joined when this is set in every range.
        int32_t Done = 0;
        VOS_QueueId Queue = VOS_INVALID_QUEUE;  // "F<index>" between the range's decoder and encoder
        std::string SubFile;                    // the range's part of the output
        int64_t Start = 0, Length = 0;          // 100-ns units; length 0 to the end
        DecSession* Dec = nullptr;
        EncSession* Enc = nullptr;
    };
    // Changes together with SubTasks: InitSubtaskSettings sets it before filling the list,
    // ClearSubdestSettings resets it as it empties the list. Code that finds it set may therefore
    // index SubTasks by task number.
    int32_t Segmented = 0;
    std::vector<SubTask> SubTasks;
    // The graph of the source in work.
    EntryNode* SharedEntry = nullptr;      // the encoders' queue entry (the first sub-task's)
    std::vector<EntryNode*> MoreShared;    // those of the other sub-tasks
    // The records are held by pointer so that their addresses stay put when the vector grows: each
    // encoder entity keeps the address of its record in its codec set. For the same reason they
    // may be dropped only after the entities are gone.
    std::vector<std::unique_ptr<SourceRecord>> Dests;  // one destination per output, in output order
    FileTranscoder* Next = nullptr;
};

// Walked and changed without a lock, which holds as long as every access stays on the routine
// task. Code on another thread must go through QelRunOnRoutine or a message, or use the atomic job
// count.
FileTranscoder* g_jobs = nullptr;
// Declared early because CreateOneFiletranscoder uses it to undo a half-built job, and its
// definition comes later.
uint8_t DeleteOneFiletranscoder(FileTranscoder* job);
// Atomic, unlike the list, because Qel_CancelFiletrans reads it on the caller's thread to decide
// whether the shared readers may be aborted.
std::atomic<uint16_t> g_jobCount{0};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

void LogFailure(int code, const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code, description, file,
                line);
}

void ReportMissingCallback(const char* text) { QelMessageBox(QEL_MB_ICONERROR, "%s", text); }

FileTranscoder* FindFiletranscoderById(uint32_t jobId) {
    for (FileTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->JobId == jobId) return job;
    }
    return nullptr;
}

// A job without sessions has a null control block, so a null argument would match such a job. Both
// message handlers refuse a null block before they come here.
FileTranscoder* FindFiletranscoderByCB(const CoreCB* cb) {
    for (FileTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->CB == cb) return job;
    }
    return nullptr;
}

// Logs the exported form of the code but returns the internal one, so that handlers and
// routine-task calls can log and leave in one statement.
uint8_t NoJob(const char* description, const char* file, unsigned line) {
    LogFailure(QelExportCode(QEL_NO_SUCH_TRANSCODER), description, file, line);
    return QEL_NO_SUCH_TRANSCODER;
}

// Aborts the Windows Media and RealMedia readers of the codec plug-ins and every connection.
void ResetReaders() {
    // A codec row may come without a Reset call when its plug-in does not offer one, so each
    // pointer is tested before use.
    for (int row : {4, 5}) {
        if (Codec_ResetFn reset = CodecTable.Rows[row].Reset) reset(nullptr, nullptr, 0);
    }
    if (Filter_ResetFn reset = QelStreamReader().FilterReset) reset();
}

// The end of a job aborts only the codec plug-ins' own readers; the stream reader's connections
// may belong to other jobs.
void ResetCodecReaders() {
    for (int row : {4, 5}) {
        if (Codec_ResetFn reset = CodecTable.Rows[row].Reset) reset(nullptr, nullptr, 0);
    }
}

// Stops asked for on the caller's thread and not yet carried out on the routine task. The
// engine-wide stop flag ends the probing loops; whether a job's walk over its sources ends is
// that job's own matter, so cancelling one job never cuts another short.
struct StopRequests {
    std::mutex Lock;
    // A set, so pressing stop twice for one job leaves a single entry that one ForgetStop removes.
    std::set<uint32_t> Ids;
    std::atomic<int> All{0};  // a reset of every job is under way
};

StopRequests g_stops;

// Runs on the caller's thread before the stop message is posted. The routine task may be deep in a
// walk over many sources and would not read the message until that walk ends; the entry made here
// is what ends it early.
void RequestStop(uint32_t jobId) {
    std::lock_guard<std::mutex> lock(g_stops.Lock);
    g_stops.Ids.insert(jobId);
}

// Called when a job is started, so that an old request does not hit a new job with the same id,
// and when the stop has been carried out. An id that is not in the set is simply ignored.
void ForgetStop(uint32_t jobId) {
    std::lock_guard<std::mutex> lock(g_stops.Lock);
    g_stops.Ids.erase(jobId);
}

// Polled on the routine task between sources and between copied blocks. The flag for a reset of
// all jobs is tested first and needs no lock; the set of ids is read under the same lock that
// RequestStop takes.
bool StopRequested(uint32_t jobId) {
    if (g_stops.All.load() != 0) return true;
    std::lock_guard<std::mutex> lock(g_stops.Lock);
    return g_stops.Ids.count(jobId) != 0;
}

}  // namespace

// ---------------------------------------------------------------- caller's thread

uint8_t Qel_GetMediaFileInfo(const SourceRecord* source) {
    if (!source) {
        LogInvalid("(Qel_GetMediaFileInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // A cancel or reset leaves the engine-wide stop flag at 1. Without clearing it here the
    // probing loops would end before they have looked at the source.
    QelSetStopFlag(0);
    return QelCoreGetMediaFileInfo(source);
}

uint8_t Qel_GetMediaFileInfoSync(const SourceRecord* source, StreamTransInfo* out) {
    if (!source || !out) {
        LogInvalid("(Qel_GetMediaFileInfoSync): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    // The probe may rewrite the record it is given, for instance with the address a stream was
    // redirected to, so it works on a copy and the caller's record stays as it was.
    SourceRecord copy;
    std::memcpy(&copy, source, sizeof copy);
    // The caller's text may fill its whole array without a terminator. The last byte is forced to
    // zero in both fields so that string calls during the probe stop inside the record.
    copy.Text[QEL_TEXT_SIZE - 1] = '\0';
    copy.ListFile[sizeof copy.ListFile - 1] = '\0';
    return QelProbeTransSource(&copy, out);
}

uint8_t Qel_StartFiletrans(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                           const FileDownloadParams* params) {
    if (jobId == 0 || !outputs || !sources || !params) {
        LogInvalid("(Qel_StartFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    // Has to come before the start message is sent. A leftover request for this id would make
    // StartFiletranscoder_Plus return 0 without creating any session, and the job would exist but
    // convert nothing.
    ForgetStop(jobId);
    return QelCoreStartFileTrans(jobId, outputs, sources, params);
}

uint8_t Qel_CancelFiletrans(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_CancelFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(1);
    // Recorded before the message is posted below, so a source walk that is running at this moment
    // sees the request at its next check.
    RequestStop(jobId);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "User has clicked Stop button.");
    // The abort of the plug-ins' readers and of the stream reader's connections reaches every
    // job; while another conversion runs, this job's own sessions are stopped by the routine task
    // instead.
    if (QelFileTranscoderCount() <= 1) ResetReaders();
    return QelCoreStopFileTrans(jobId);
}

uint8_t Qel_ResetFiletrans() {
    QelSetStopFlag(1);
    // Makes StopRequested true for every id at once. A job that is busy loading sources on the
    // routine task leaves its loop, and the task becomes free for the work queued below.
    g_stops.All.store(1);
    ResetReaders();
    const uint8_t code = static_cast<uint8_t>(QelRunOnRoutine([] {
        // Takes the head of the list again on each turn, because stopping a job also deletes it
        // and a saved Next pointer could point at freed memory.
        while (g_jobs) {
            const uint32_t jobId = g_jobs->JobId;
            QelStopFiletransNow(jobId);
            // QelStopFiletransNow refuses a job whose state lies outside 0 to 2 and leaves it on
            // the list. The same id at the head after the call means no progress, and without this
            // test the loop would not end.
            if (g_jobs && g_jobs->JobId == jobId) break;
        }
        return static_cast<int>(QEL_OK);
    }));
    // Cleared after the work on the routine task has come back with its code; cleared earlier, a
    // job still on the list could go on to its next source. Left set, it would stop every job
    // started later.
    g_stops.All.store(0);
    return code;
}

// The new pointer counts for the next report. A report that has already loaded the old pointer may
// still call it after this returns, so the old function has to stay callable for a moment. The
// same holds for the other five setters.
uint8_t Qel_SetFiletransStatCallBack(ReportCallBack callback) {
    g_callbacks.Status.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransResultCallback(ResultCallBack callback) {
    g_callbacks.Result.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransLoadCallBack(ReportCallBack callback) {
    g_callbacks.Load.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransCodeInfoCallBack(ReportCallBack callback) {
    g_callbacks.CodeInfo.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransStartCallBack(ReportCallBack callback) {
    g_callbacks.Start.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransStopCallBack(ReportCallBack callback) {
    g_callbacks.Stop.store(callback);
    return QEL_OK;
}

uint16_t QelFileTranscoderCount() { return g_jobCount.load(); }

// Copies both lists and the parameters into a message and returns before anything is converted.
// The caller may free its own data right after the call; a result of 0 says that the job was
// queued, not that a source could be opened.
uint8_t QelCoreStartFileTrans(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                              const FileDownloadParams* params) {
    if (!outputs || !sources || !params) return QEL_NULL_POINTER;
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelStartFiletransMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_StartFiletrans);
    if (!msg) return QEL_OUT_OF_MEMORY;
    CodecSetNode* outputCopy = nullptr;
    SourceNode* sourceCopy = nullptr;
    // If the first copy fails the second is not tried, and sourceCopy is still null. The cleanup
    // below runs over both lists in either case, so one branch serves both failures, and the
    // message is freed unsent.
    if (UpdateCodeSetsOnList(&outputCopy, outputs) != QEL_OK || AddSourFilesOnFileList(sources, &sourceCopy) != QEL_OK) {
        FreeCodecSetList(&outputCopy);
        FreeSourFilesOnFileList(&sourceCopy);
        VOS_FreeMsg(QEL_MODULE_ROUTINE, &msg->Head.Header);
        return QEL_OUT_OF_MEMORY;
    }
    msg->JobId = jobId;
    msg->Outputs = outputCopy;
    msg->Sources = sourceCopy;
    std::memcpy(msg->Params, params, sizeof(FileDownloadParams));
    // Until the message is sent, the two copies belong to this function. After a failed send
    // nobody else will free them, so it is done here; after a good one they travel with the
    // message and must not be touched.
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        FreeCodecSetList(&outputCopy);
        FreeSourFilesOnFileList(&sourceCopy);
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// Posts just the job's id. The job is looked up on the routine task when the message is handled,
// so one that has ended in the meantime is no error there.
uint8_t QelCoreStopFileTrans(uint32_t jobId) {
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelJobIdMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_StopFiletrans);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->JobId = jobId;
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR(QelCoreStopFileTrans): Sendmsg failed!  %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- routine task

namespace {

constexpr int M = QEL_MODULE_ROUTINE;
// The number of packs a queue can hold between decoder and encoder. The queues of the time ranges,
// "F0", "F1" and so on, get the same size as "FTQ".
constexpr uint32_t kFtqSlots = 128;
constexpr uint16_t kEncoderIntervalMs = 10;
// The limit holds for each queue: WaitTaskQueueEmptied checks once a second and gives up after
// this many checks, so an encoder that no longer takes PCM cannot hold up the routine task for
// good.
constexpr int kQueueWaitSeconds = 36;
// Words of the job block read only by the transcoder.
constexpr size_t kCopyTagsOffset = 26938;
constexpr size_t kRtspMiddleOffset = 35942;
// A byte offset into FileDownloadParams. When the word there is not zero, the file fetched in pass
// mode 2 is kept after a good conversion instead of being deleted.
constexpr size_t kKeepMiddleOffset = 35950;
// The error code of a source that decoded only partly (the decoder core's "decode failed").
constexpr uint32_t kErrSourceEndedShort = 22;

// Copies the bytes out instead of reading through a cast pointer, because the offsets are not
// multiples of four: 26938 divided by 4 leaves 2, and so do 35942 and 35950. The offsets count
// from the start of the block, so moving a field in front of them changes what is read without any
// compile error.
int32_t QelParamWord(const FileDownloadParams& params, size_t offset) {
    int32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&params) + offset, sizeof word);
    return word;
}

// strnlen keeps the read inside the record even when the text fills the array without a
// terminator.
std::string Text(const SourceRecord& record) { return std::string(record.Text, strnlen(record.Text, sizeof record.Text)); }

// Writes text, terminator and length together so that they agree. Text that is too long is cut to
// one byte less than the array, and the stored length is that of the cut text. Other fields of the
// record, such as the playlist name, are left alone.
void SetText(SourceRecord& record, const std::string& text) {
    const size_t n = std::min(text.size(), sizeof record.Text - 1);
    std::memcpy(record.Text, text.data(), n);
    record.Text[n] = '\0';
    const int32_t length = static_cast<int32_t>(n);
    std::memcpy(&record.TextLength, &length, sizeof length);
}

bool IsUrlText(const std::string& text) { return text.find("://") != std::string::npos; }

// Unlinks `node` from the chain at `head` and appends it to the chain at `to`.
void MoveNode(SourceNode** head, SourceNode* node, SourceNode** to) {
    // The node has a single Next link, so it must leave the first chain before it is appended to
    // the second. The other way round, the rest of the first chain would come along or be lost.
    UnlinkSourceNode(node, head);
    AppendSourceNode(node, to);
}

// Compares whole texts with regard to case, so two spellings of one address count as two sources.
bool OnList(const SourceNode* list, const std::string& text) {
    for (const SourceNode* n = list; n; n = n->Next) {
        if (Text(n->Source) == text) return true;
    }
    return false;
}

// The probe of a conversion source: what it is, by its header or through the stream reader.
uint8_t ProbeSource(SourceRecord* source, StreamTransInfo* info) {
    // Cleared first so that a field the probe does not fill reads as zero and not as something
    // left from the source before.
    std::memset(info, 0, sizeof *info);
    return GetAudioInfoFromFile(source, info);
}

// The extension of an output: its name record's path, else the codec's.
std::string OutputExtension(const CodecSetNode* output) {
    // The name record may hold a pattern such as "*.wav", of which just the extension "wav"
    // counts. The result has no dot, the callers add it. It is empty when neither the record nor
    // the codec gives one, and GetDestFileNameByInputInfo then fails.
    std::string ext = PathExtension(Text(output->Dest));
    if (ext.empty()) {
        char buf[16] = {};
        if (GetExtByCodecId(output->Set.CodecId, buf, sizeof buf) == 0) ext = buf;
    }
    return ext;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && VOS_StrNiCmp(text.c_str(), prefix.c_str(), static_cast<uint32_t>(prefix.size())) == 0;
}

// Creates every folder level of `folder` below `base`; false when one could not be made.
bool MakeFolders(const std::string& folder) {
    std::error_code ec;
    // A folder that already exists leaves the error code clear, so the function also returns true
    // when there was nothing to make.
    std::filesystem::create_directories(folder, ec);
    return !ec;
}

// The destination of an output for the source in work, or of the middle file. Files that are not
// finished when they are closed (the middle file, the parts of a divided output) are written
// under "incomplete" when `incomplete`. 0, 255, 253.
uint8_t GetDestFileNameByInputInfo(FileTranscoder* job, const CodecSetNode* output, SourceRecord* dest, bool incomplete = false) {
    // The name depends on the source in work, so job->Current must be set before the call;
    // JudgeDestFileIfExist sets it for the time it needs. Nothing is written to dest unless a full
    // path was built.
    if (!job || !output || !dest || !job->Current) return QEL_NULL_POINTER;
    const std::string ext = OutputExtension(output);
    if (ext.empty()) return QEL_FAILED;
    const FileDownloadParams& p = job->Params;
    const int32_t mode = p.OutputMode;
    std::string path;
    // The middle file of a first pass is kept under "incomplete" until it is done with.
    const bool middle = incomplete || output == &job->Middle;
    // Mode 0 has the path given by the job, and the extension in it is replaced. With "/out/a.wav"
    // and the extension "mp3" the folder is "/out", the stem "a" and the result "/out/a.mp3"; a
    // file that goes under "incomplete" becomes "/out/incomplete/a.mp3".
    if (mode == 0) {
        const std::string given(p.Dest.DestPath, strnlen(p.Dest.DestPath, sizeof p.Dest.DestPath));
        if (given.empty()) return QEL_FAILED;
        const std::string folder = PathFolder(given);
        const std::string base = folder.empty() ? std::string() : folder + "/";
        path = base + PathStem(given) + "." + ext;
        if (middle) {
            // If the folder cannot be made, path keeps the value set above, and the file is
            // written beside the finished outputs instead of failing the source.
            if (MakeFolders(base + "incomplete")) {
                path = base + "incomplete/" + PathStem(given) + "." + ext;
            } else {
                QelLogPrint(M, QEL_LOG_WARNING, "WARNING(GetDestFileNameOfDownloader): create sub-directry(%s) failed. %s(%u)",
                            (base + "incomplete").c_str(), __FILE_NAME__, __LINE__);
            }
        }
    } else if (mode == 1) {
        // Mode 1 builds the path from three parts: the output folder, a subfolder taken from the
        // source's place, and a name taken from the job or from the source.
        const std::string text = Text(job->Current->Source);
        std::string sourceFolder = PathFolder(text);
        const std::string list(job->Current->Source.ListFile, strnlen(job->Current->Source.ListFile, sizeof job->Current->Source.ListFile));
        // An address has no folder on this machine. If it came from a local playlist, the folder
        // of that playlist stands in for it in the two tests that follow.
        if (IsUrlText(text) && !list.empty() && !IsUrlText(list)) sourceFolder = PathFolder(list);
        std::string outFolder(p.Dest.Mode1.OutputFolder, strnlen(p.Dest.Mode1.OutputFolder, sizeof p.Dest.Mode1.OutputFolder));
        // In this mode the field is read as a switch and not as a length: 1 asks for the output
        // beside its source. It has no effect for a source without a local folder; the given
        // output folder is used then.
        const int32_t sameFolder = p.DestPathLength;
        if (sameFolder == 1 && !IsUrlText(sourceFolder) && !sourceFolder.empty()) outFolder = sourceFolder;
        if (outFolder.empty()) return QEL_FAILED;
        std::string sub = "/";
        const std::string base(p.BaseFolder, strnlen(p.BaseFolder, sizeof p.BaseFolder));
        const int32_t keep = p.KeepSubFolders;
        // Repeats the source's folders below the output folder. With the base "/music" and a
        // source in "/music/rock/live" the rest is "/rock/live", the leading slash is dropped, and
        // sub becomes "/rock/live/". A source lying directly in the base folder keeps sub at "/".
        if (keep == 1 && !base.empty() && sourceFolder.size() > base.size() && StartsWithNoCase(sourceFolder, base)) {
            std::string rest = sourceFolder.substr(base.size());
            while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
            if (!rest.empty()) sub = "/" + rest + "/";
        }
        std::string name;
        const int16_t nameGiven = p.NameGiven;
        const std::string fileName(p.FileName, strnlen(p.FileName, sizeof p.FileName));
        name = nameGiven == 1 && !fileName.empty() ? PathStem(fileName) : PathStem(PathFileName(text));
        // The filter edits a C string in place, so the name goes through a writable, terminated
        // buffer. It is read back up to the first zero byte because it may have become shorter,
        // and a name of which nothing is left fails the call.
        std::vector<char> filtered(name.begin(), name.end());
        filtered.push_back('\0');
        FilterFileName(filtered.data());
        name = filtered.data();
        if (name.empty()) return QEL_FAILED;
        const std::string folder = outFolder + sub + (middle ? "incomplete/" : "");
        // When the folders cannot be made, the name falls back to the output folder itself,
        // without the subfolder and without "incomplete".
        if (!MakeFolders(folder)) {
            QelLogPrint(M, QEL_LOG_WARNING, "WARNING(GetDestFileNameByInputInfo): create sub-directry(%s) failed. %s(%u)",
                        folder.c_str(), __FILE_NAME__, __LINE__);
            path = outFolder + "/" + name + "." + ext;
        } else {
            path = folder + name + "." + ext;
        }
    } else {
        return QEL_FAILED;
    }
    // The whole record is cleared before the path goes in, so a record used before does not bring
    // along its old playlist name or stream type.
    std::memset(dest, 0, sizeof *dest);
    SetText(*dest, path);
    return QEL_OK;
}

// The destination of an output in the second pass: as for one pass, the extension falling back
// to the codec's (a job runs every source as one task).
uint8_t GetDestFileName_Plus(FileTranscoder* job, const CodecSetNode* output, SourceRecord* dest) {
    // A divided output's parts are moved out of "incomplete" as each is finished.
    const int32_t divide = job->Params.Exit.DivideFileMethod;
    // Any method other than 0 sends the parts to "incomplete". StopFiletranscoder_Plus relies on
    // this when it hands the last part to ProcessIncompleteFile or deletes it.
    return GetDestFileNameByInputInfo(job, output, dest, divide != 0);
}

// 1 when every output of the job already exists for that source (also for a job without outputs).
int JudgeDestFileIfExist(FileTranscoder* job, SourceNode* node) {
    // The names are built for job->Current, so the node in question takes that place during the
    // loop and the old value is put back before the return. Do not add an early return between the
    // two, or the job would go on with the wrong source.
    SourceNode* kept = job->Current;
    job->Current = node;
    int all = 1;
    for (const CodecSetNode* out = job->Outputs; out && all; out = out->Next) {
        SourceRecord dest{};
        // Asks for the final name, without "incomplete", so a part or a middle file left from an
        // earlier run does not count as an existing output.
        const uint8_t code = GetDestFileNameByInputInfo(job, out, &dest);
        if (code != QEL_OK) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(JudgeDestFileIfExist): GetDestFileNameByInputInfo failed. Error code: %d . %s(%u)",
                        code, __FILE_NAME__, __LINE__);
            // A name that cannot be built counts as a missing output. The source is then not
            // skipped, and the real error shows up when the conversion is tried.
            all = 0;
        } else if (!std::filesystem::exists(Text(dest))) {
            all = 0;
        }
    }
    job->Current = kept;
    return all;
}

// ---------------------------------------------------------------- passes and the middle file

bool HasWindowsMediaExtension(const std::string& text) {
    const std::string ext = PathExtension(text);
    for (const char* e : {"wma", "asx", "wmv", "asf"})
        if (VOS_StrNiCmp(ext.c_str(), e, 4) == 0 && ext.size() == std::strlen(e)) return true;
    return false;
}

// 1 when the source is first fetched as it is into a middle file (pass mode 2).
int NeedMiddleFile(const FileTranscoder* job, const SourceNode* node, const StreamTransInfo* info) {
    const std::string text = Text(node->Source);
    if (StartsWithNoCase(text, "pnm://")) return 1;
    if (StartsWithNoCase(text, "rtsp://") && QelParamWord(job->Params, kRtspMiddleOffset) != 0 && !HasWindowsMediaExtension(text))
        return 1;
    // Read by byte offset, so a change to the format record ahead of byte 68 would change this
    // test without a compile error.
    int32_t video = 0;
    std::memcpy(&video, reinterpret_cast<const uint8_t*>(&info->Format) + 68, sizeof video);
    return IsUrlText(text) && IsRealMediaSource(text.c_str()) == 1 && video != 0 ? 1 : 0;
}

// With pass mode 0 both this and InSecondPassOfMiddle are false: a source converted in one go is
// in neither pass, whatever SecondPass holds.
bool InFirstPass(const FileTranscoder* job) { return (job->PassMode == 1 || job->PassMode == 2) && job->SecondPass == 0; }
bool InSecondPassOfMiddle(const FileTranscoder* job) {
    return (job->PassMode == 1 || job->PassMode == 2) && job->SecondPass != 0;
}

// The pass mode of the source just probed, and for modes 1 and 2 the middle output and its file.
// 0, 255 when the middle file cannot be named, 252.
uint8_t InitStreamTransInfo(StreamTransInfo* info, FileTranscoder* job) {
    // Needs job->Current, both for the protocol test and for naming the middle file. It resets
    // SecondPass, so it must not be called again when the second pass of the same source starts;
    // StartFiletranscoder_Plus skips it there.
    if (!info || !job || !job->Current) return QEL_INVALID_PARAMS;
    const std::string text = Text(job->Current->Source);
    const int32_t url = info->IsUrl, seekable = info->Seekable, ctn = info->Format.ContainerKind;
    if (url != 0 && seekable != 0 && ctn == 3 && StartsWithNoCase(text, "mms://")) {
        job->PassMode = 1;
    } else if (NeedMiddleFile(job, job->Current, info) == 0) {
        // The common case: the outputs are made directly from the source. SecondPass is set at
        // once because the task about to start already produces the outputs, and no middle file is
        // named.
        job->PassMode = 0;
        job->SecondPass = 1;
        job->Stage = 1;
        return QEL_OK;
    } else {
        job->PassMode = 2;
    }
    std::memset(&job->Middle, 0, sizeof job->Middle);
    std::memset(&job->MiddleDest, 0, sizeof job->MiddleDest);
    job->SecondPass = 0;
    job->Stage = 0;
    const std::string ext = PathExtension(text);
    // The defaults hold for RealMedia and are replaced by the tests below. In pass mode 2 a source
    // ending in ".mp3" gives "*.mp3" with container 0, one found to be container 3 gives "*.asf",
    // and everything else stays at "*.rm" with container 4.
    const char* pattern = "*.rm";
    int32_t middleCtn = 4;
    if (job->PassMode == 1) {
        pattern = "*.wav";
        middleCtn = 1;
    } else if (VOS_StrNiCmp(ext.c_str(), "mp3", 4) == 0 || VOS_StrNiCmp(ext.c_str(), "mpga", 5) == 0) {
        pattern = "*.mp3";
        middleCtn = 0;
    } else if (ctn == 3) {
        pattern = "*.asf";
        middleCtn = 3;
    }
    CodecSet& set = job->Middle.Set;
    // The raw codec makes the first pass store what the queue brings: PCM for the WAV file of mode
    // 1, the fetched bytes as they are in mode 2.
    set.CodecId = CODEC_ID_RAW;
    set.CheckMode = 0;
    set.Option = 1;
    set.Reserved86 = 160;
    set.ContainerKind = middleCtn;
    // Just the extension of this pattern is used. Folder and stem come from the job and the
    // source, through OutputExtension and GetDestFileNameByInputInfo.
    SetText(job->Middle.Dest, pattern);
    // The address of job->Middle is itself the sign by which the naming function puts the file
    // under "incomplete", so a copy of the node must not be passed here.
    const uint8_t code = GetDestFileNameByInputInfo(job, &job->Middle, &job->MiddleDest);
    if (code != QEL_OK) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(InitStreamTransInfo): GetDestFileNameByInputInfo failed. Error code: %d . %s(%u)", code,
                    __FILE_NAME__, __LINE__);
        // Back to one pass, so that no later step looks for or deletes a middle file that has no
        // name.
        job->PassMode = 0;
        return QEL_FAILED;
    }
    return QEL_OK;
}

// Ends the passes of the source, unless its second pass is still to come.
void DeInitStreamTransInfo(FileTranscoder* job, bool rightNow) {
    // After a good first pass the mode is left standing. Qel_ProcessResultFiletrans asks
    // InFirstPass right after the stop and starts the second pass on that answer; clearing the
    // mode here would end the source without outputs.
    if (InFirstPass(job) && !rightNow) return;
    job->PassMode = 0;
}

// 1 when the middle file can serve as the only output (no second pass).
int JudgeDestMiddleSame(const FileTranscoder* job) {
    // A second output or a divided output needs a conversion of its own, so the middle file can
    // stand in just for a job with one undivided output.
    const int32_t divide = job->Params.Exit.DivideFileMethod;
    if (divide != 0 || !job->Outputs || job->Outputs->Next) return 0;
    const int32_t codec = job->Outputs->Set.CodecId;
    if (job->PassMode == 1) return codec == job->Middle.Set.CodecId ? 1 : 0;
    if (job->PassMode != 2) return 0;
    // In pass mode 2 the codec inside the file follows from its extension: a fetched "song.mp3"
    // serves an output with codec 1, while an output with codec 3 still needs the second pass. An
    // extension without an entry below gives 0, which costs a second pass but loses nothing.
    const std::string ext = PathExtension(Text(job->MiddleDest));
    auto is = [&](const char* e) { return VOS_StrNiCmp(ext.c_str(), e, 8) == 0 && ext.size() == std::strlen(e); };
    if (is("wav")) return codec == 0;
    if (is("mp3") || is("mpga")) return codec == 1;
    if (is("rm") || is("ra") || is("rmvb")) return codec == 6;
    if (is("ogg")) return codec == 10;
    if (is("flac") || is("fla")) return codec == 13;
    if (is("wma") || is("asf") || is("wmv")) return codec == 3;
    return 0;
}

// 1 when the source is read through a network entry of the stream reader: SHOUTcast streams over
// HTTP, an MP3 file over HTTP (the MP3 plug-in decodes only what the engine hands it), and the
// fetch of a first pass in pass mode 2.
int JudgeToUseNetEntry(const FileTranscoder* job, const SourceNode* node) {
    // Without a working stream reader there is no network entry to make, and the source goes to
    // one of the other two kinds in CreateSubDecTask.
    if (IsStreamReaderReady() == 0) return 0;
    const int32_t type = node->Source.StreamType;
    const bool http = StartsWithNoCase(Text(node->Source), "http://");
    if (http && (type == STREAM_TYPE_SHOUTCAST_MP3 || type == STREAM_TYPE_SHOUTCAST_AAC || type == STREAM_TYPE_SHOUTCAST_OGG ||
                 type == STREAM_TYPE_MP3_HTTP))
        return 1;
    return job->PassMode == 2 && job->SecondPass == 0 ? 1 : 0;
}

// 1 when a source already converted came from the same local playlist file as `node` and has
// the same file name: its outputs are the ones that exist.
int JudgeSameDestOfOnePlaylistIfSucceed(const FileTranscoder* job, const SourceNode* node) {
    const std::string list(node->Source.ListFile, strnlen(node->Source.ListFile, sizeof node->Source.ListFile));
    if (list.empty()) return 0;
    const std::string name = PathFileName(Text(node->Source));
    // Looks at converted sources alone. If the first of two such entries failed, the second is
    // tried, which makes it a spare address for the same file.
    for (const SourceNode* done = job->Done; done; done = done->Next) {
        const std::string doneList(done->Source.ListFile, strnlen(done->Source.ListFile, sizeof done->Source.ListFile));
        if (doneList == list && PathFileName(Text(done->Source)) == name) return 1;
    }
    return 0;
}

// The next source that loads, or null (181 in *outCode when a source was skipped because its
// outputs exist).
SourceNode* GetNextTransFile(FileTranscoder* job, StreamTransInfo* info, uint8_t* outCode) {
    bool skippedExisting = false;
    *outCode = QEL_FAILED;
    SourceNode* next = nullptr;
    for (SourceNode* node = job->Sources; node; node = next) {
        // Saved before the body runs, because MoveNode relinks the node and its Next would then
        // lead into another list.
        next = node->Next;
        // Leaves the sources where they are. StartFiletranscoder_Plus sees the null, checks for
        // the stop request itself and returns 0 and not an error.
        if (StopRequested(job->JobId)) return nullptr;
        const std::string text = Text(node->Source);
        const int32_t skipExisting = job->Params.SkipDestIfExist;
        if (skipExisting && JudgeDestFileIfExist(job, node)) {
            QelLogPrint(M, QEL_LOG_ALWAYS, "Skip file(%s)! ", text.c_str());
            // Remembered for the end of the loop: if no source loads after this one, the caller
            // gets 181 and can tell "all there already" from "nothing could be opened".
            skippedExisting = true;
        } else if (JudgeSameDestOfOnePlaylistIfSucceed(job, node) && JudgeDestFileIfExist(job, node)) {
            QelLogPrint(M, QEL_LOG_ALWAYS, "Skip file(%s) as the same output file of one playlist exist! ", text.c_str());
        } else {
            job->Stage = 3;
            CodeInfo ci{};
            ci.Kind = 1;
            ci.State = 3;
            std::memcpy(&ci.Source, &node->Source, sizeof ci.Source);
            // Counts from one: with two sources done out of ten the text reads "Loading file 3 of
            // 10:".
            std::snprintf(ci.Text, sizeof ci.Text, "Loading file %d of %d:", job->SourcesDone + 1, job->SourceCount);
            Qel_ReportsCodeInfo(&ci);
            const uint8_t code = ProbeSource(&node->Source, info);
            if (code == QEL_OK) {
                const std::string probed = Text(node->Source);
                // The probe may have replaced the address in the record. If the new address is
                // already on the Done or Failed list, converting it would repeat work, so the node
                // is taken off as done. A source whose text did not change is not checked, so the
                // same file listed twice on purpose is converted twice.
                if (probed == text || (!OnList(job->Done, probed) && !OnList(job->Failed, probed))) {
                    GetNextTransFileNode(node, info);
                    // A source fetched as it is passes through the raw codec.
                    if (NeedMiddleFile(job, node, info)) info->Format.CodecId = CODEC_ID_RAW;
                    QelLogPrint(M, QEL_LOG_ALWAYS,
                                "Load file successfully(%s)! Protocol: %d; Duration:%u s; SampleRate:%u; ChannelMode:%d(0:stereo,1:left,2:right,3:mono); IsUrl:%d; IsSeekable:%d",
                                probed.c_str(), static_cast<int>(info->Format.CodecId), static_cast<unsigned>(info->DurationSeconds),
                                static_cast<unsigned>(info->Format.SampleRate), static_cast<int>(info->Format.ChannelMode),
                                static_cast<int>(info->IsUrl), static_cast<int>(info->Seekable));
                    *outCode = QEL_OK;
                    // The node stays on Sources while it is converted. Qel_ProcessResultFiletrans
                    // moves it to Done or Failed when the result is known.
                    return node;
                }
                QelLogPrint(M, QEL_LOG_WARNING, "This replaced url(%s) is in source list, so skip; ", probed.c_str());
                ++job->SourcesDone;
                MoveNode(&job->Sources, node, &job->Done);
                continue;
            }
            QelLogPrint(M, QEL_LOG_ALWAYS, "Load file failed(%s)! Error code:%d; ", text.c_str(), code);
        }
        // Reached by sources that did not load and by skipped ones alike. Both count as done for
        // the progress numbers and leave the list, so the next call does not look at them again.
        ++job->SourcesDone;
        MoveNode(&job->Sources, node, &job->Failed);
    }
    if (skippedExisting) *outCode = QEL_ALL_OUTPUTS_EXIST;
    return nullptr;
}

void DrainFtq(FileTranscoder* job) {
    if (job->Queue != VOS_INVALID_QUEUE) DrainQueue(job->Queue);
}

// Deletes every session of the job with its entities, entries and exits, and frees the control
// block. The output files whose conversion did not finish are deleted when `removeOutputs`.
void DeleteJobGraph(FileTranscoder* job, bool removeOutputs) {
    // Without a control block there are no sessions to find, so calling this twice is harmless.
    if (!job->CB) return;
    CoreCB* cb = job->CB;
    // Decoders go first because they fill the queue that the encoders read; nothing new is queued
    // while the encoders are taken down.
    while (DecSession* dec = FirstDecSessionOf(cb)) {
        QEL_SetDecSessionStatus(dec, SESSION_STOPPED);
        while (Entity* entity = dec->Entities) {
            // Entries and exits are read out before the entity is deleted, since the entity must
            // not be used afterwards. They are separate objects and are freed here, after the
            // entity that used them.
            EntryNode* entries = entity->Entries;
            ExitNode* exits = entity->Exits;
            entity->State = ENTITY_STOPPED;
            // Leaves the loop when the entity could not be removed. It would still be the first of
            // the session, and the loop would go round with it for ever.
            if (QEL_DelEntityOnDecSession(entity, dec) != QEL_OK) break;
            DeleteEntryList(QEL_MODULE_DEC, entries);
            DeleteExitList(QEL_MODULE_DEC, exits);
        }
        if (Qel_DeleteOneDecSession(dec) != QEL_OK) break;
    }
    while (EncSession* enc = FirstEncSessionOf(cb)) {
        QEL_SetEncSessionStatus(enc, SESSION_STOPPED);
        while (Entity* entity = enc->Entities) {
            // Just the exits are freed per encoder entity. The entry is shared by all entities of
            // the session and is deleted once, after the sessions are gone.
            ExitNode* exits = entity->Exits;
            entity->State = ENTITY_STOPPED;
            if (QEL_DelEntityOnEncSession(entity, enc) != QEL_OK) break;
            DeleteExitList(QEL_MODULE_ENC, exits);
        }
        if (Qel_DeleteOneEncSession(enc) != QEL_OK) break;
    }
    if (job->SharedEntry) DeleteOneEntry(QEL_MODULE_ENC, job->SharedEntry);
    job->SharedEntry = nullptr;
    for (EntryNode* shared : job->MoreShared) DeleteOneEntry(QEL_MODULE_ENC, shared);
    job->MoreShared.clear();
    DeInitOneCB(cb);
    job->CB = nullptr;
    if (removeOutputs) {
        // Runs after the entities and their exits are deleted, so the files are no longer being
        // written when they are removed.
        for (const auto& dest : job->Dests) std::remove(Text(*dest).c_str());
    }
    // Comes last because the entities held the addresses of these records, and because the removal
    // above still reads the names.
    job->Dests.clear();
}

// The WAV container of outputs that no container plug-in serves: the header goes in front of the
// PCM when a file is opened (the first and every divided part) and gets its sizes when the file
// is closed, so no output is ever copied to put a header before it.
int EngineWavWriteHead(const char* path, const CodecSet* set) {
    // Returns 1 for missing arguments and 2 for a file error, 0 when the header is written. The
    // file must exist already, as "rb+" does not create one, and the header takes its first
    // kWavHeaderBytes bytes.
    if (!path || !set) return 1;
    FILE* file = std::fopen(path, "rb+");
    if (!file) return 2;
    uint8_t header[kWavHeaderBytes];
    // The data size is not known yet and is written as 0. EngineWavWriteTail puts in the real
    // sizes when the file is closed.
    WavHeader(header, *set, 0);
    const bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // The close is checked as well as the write, because buffered bytes may fail to reach the disk
    // just then. It stands first in the expression, so the file is closed even if the write
    // failed.
    return std::fclose(file) == 0 && ok ? 0 : 2;
}

int EngineWavWriteTail(const CodecState*, int, int, const char* path, const CodecSet* set) {
    if (!path || !set) return 1;
    return EndWavFile(path, *set) ? 0 : 2;
}

bool IsEngineWavOutput(const Entity* entity) {
    // Recognises the engine's container by its tail function. Outputs served by a plug-in's own
    // WAV writer are left out, so their headers are not written a second time at the stop.
    const int32_t ctn = entity->Set.ContainerKind;
    return ctn == 1 && entity->Ctn.Row.WriteTail == EngineWavWriteTail;
}

// A WAV output of an entity whose container row has no writer of its own gets the engine's.
void UseEngineWavContainer(Entity* entity) {
    const int32_t ctn = entity->Set.ContainerKind;
    const ExitNode* exit = entity->Exits;
    // Leaves everything alone unless the output is a WAV written to a real file and the row has
    // neither writer. A row with one of the two calls counts as served by its plug-in.
    if (ctn != 1 || !exit || exit->Kind != EXIT_KIND_FILE || entity->Ctn.Row.WriteHead || entity->Ctn.Row.WriteTail) return;
    // Both calls are in the row before the container is opened below, so the header has its room
    // in front of the first PCM.
    entity->Ctn.Row.WriteHead = EngineWavWriteHead;
    entity->Ctn.Row.WriteTail = EngineWavWriteTail;
    OpenCtnsOfOneEntity(entity);
}

// The decoder of the source in work: a file entry, a queue exit on "FTQ", the decoder entity and
// its session. Null with the code.
DecSession* CreateSubDecTask(FileTranscoder* job, size_t index, uint8_t* outCode) {
    if (job->Segmented && index >= job->SubTasks.size()) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubDecTask): invalid input params. %s(%u)", __FILE_NAME__, __LINE__);
        *outCode = QEL_INVALID_PARAMS;
        return nullptr;
    }
    StreamTransInfo& info = job->Info;
    const int32_t ctn = info.Format.ContainerKind;
    // For these containers and for addresses the codec reads the source itself, so the entry
    // carries no data and the source is handed over in the codec settings further down.
    const bool nullEntry = ctn == 3 || ctn == 4 || ctn == 5 || ctn == 8 || info.IsUrl;
    uint8_t code = QEL_OK;
    // The cast to an unsigned 32-bit value comes before the widening, so a value with its top bit
    // set is not extended with a sign into a huge offset.
    const uint64_t startOffset = static_cast<uint32_t>(info.Word8318);
    // The second pass reads the middle file.
    SourceRecord* source = InSecondPassOfMiddle(job) ? &job->MiddleDest : &job->Current->Source;
    EntryNode* entry = nullptr;
    // Three kinds of entry: a network entry when the stream reader fetches the source, an empty
    // one when the codec reads it, and a file entry otherwise. The middle file of a second pass
    // gets the file entry, whatever the original source was.
    if (!InSecondPassOfMiddle(job) && JudgeToUseNetEntry(job, job->Current)) {
        // The single task's range for the stream reader: from the start position on, when there is one.
        SegmentRecord range{};
        const uint32_t startSeconds = info.StartSeconds;
        const uint32_t duration = info.DurationSeconds;
        // Seconds become units of 100 ns: a start at 30 gives 300000000. The 64-bit factor
        // matters, because 430 seconds already come to 4300000000, more than 32 bits hold. Without
        // a start position both fields stay 0.
        if (startSeconds > 0) {
            range.Start = uint64_t{startSeconds} * 10000000ull;
            range.Length = uint64_t{duration} * 10000000ull;
        }
        const int32_t divide = job->Params.Exit.DivideFileMethod;
        const uint32_t unit = job->Params.Exit.DivideUnitNum;
        range.DivisionFlag = divide;
        range.SkipMs = divide == 6 ? static_cast<int32_t>(unit) : 0;
        entry = CreateOneEntry(QEL_MODULE_DEC, job->JobId, ATTR_WORD_NET_ENTRY, &code, source, &range);
    } else if (nullEntry && !InSecondPassOfMiddle(job)) {
        entry = CreateOneEntry(QEL_MODULE_DEC, QelRandom32(), 0x00020206, &code, source, nullptr);
    } else {
        entry = CreateOneEntry(QEL_MODULE_DEC, QelRandom32(), ATTR_WORD_FILE_ENTRY, &code, source, &startOffset);
    }
    if (!entry) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubDecTask): CreateOneEntry failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
        *outCode = code;
        return nullptr;
    }
    SourceRecord queueRecord{};
    const uint32_t queueId = job->Segmented ? job->SubTasks[index].Queue : job->Queue;
    // A queue exit finds its queue through the first bytes of the record, where the id is placed
    // instead of a path.
    std::memcpy(&queueRecord, &queueId, sizeof queueId);
    ExitNode* exit = CreateOneExit(QEL_MODULE_DEC, QelRandom32(), EXIT_KIND_QUEUE, &code, &queueRecord, nullptr);
    if (!exit) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubDecTask): CreateOneExit failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
        // From here on each failure undoes the steps before it in reverse order, so a null result
        // leaves nothing behind except possibly a new control block, which the caller's
        // DeleteJobGraph takes care of.
        DeleteOneEntry(QEL_MODULE_DEC, entry);
        *outCode = code;
        return nullptr;
    }
    if (job->Segmented) {
        // The range goes into the job's shared format record and is overwritten for the next task.
        // It is right for this decoder because its entity is created from the record a few lines
        // below, before the next index is reached.
        info.Format.StartPosition = job->SubTasks[index].Start;
        info.Format.PlayLength = job->SubTasks[index].Length;
    }
    info.Format.SettingId = static_cast<int32_t>(QelRandom32());
    info.Format.Reserved86 = 160;
    // A codec that reads its source itself (Windows Media) finds it through its settings.
    info.Format.Source = source;
    // The format now carries the address of the source record. That record is the job's middle
    // file or a node on its source list, and both outlive the decoder entity.
    Entity* entity = CreateOneEntity(QEL_MODULE_DEC, ATTR_WORD_DECODER, entry, exit, &info.Format, &code);
    if (!entity) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubDecTask): CreateOneEntity(codec:%s) failed. Error code: %d . %s(%u)",
                    GetCodecNameById(info.Format.CodecId), code, __FILE_NAME__, __LINE__);
        DeleteOneExit(QEL_MODULE_DEC, exit);
        DeleteOneEntry(QEL_MODULE_DEC, entry);
        *outCode = code;
        return nullptr;
    }
    entity->Codec.Handle->AsfIndex = &job->Index;
    const uint32_t mode = info.Format.ChannelMode;
    QelLogPrint(M, QEL_LOG_KEY,
                "Key(CreateSubDecTask): Create one decoder successfully.Protol: %s. Samplerate: %d; bitsPerSampel: %d; channels: %d;%s(%u)",
                GetCodecNameById(info.Format.CodecId), static_cast<int>(info.Format.SampleRate),
                static_cast<int>(info.Format.BitsPerSample), mode == 0 ? 2 : 1, __FILE_NAME__, __LINE__);
    uint8_t name[4];
    DecSession* session = nullptr;
    // The control block is made by the first task and shared by all later ones, so that every
    // message from any session of the job leads back to it through FindFiletranscoderByCB.
    if (SubGetSessionName(2, name) != 0) {
        code = QEL_FAILED;
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubDecTask): SubGetSessionName failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
    } else if (!job->CB && !(job->CB = InitOneCB(QEL_APP_FILE_TRANSCODER))) {
        code = QEL_RESOURCE_UNAVAILABLE;
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubDecTask): InitOneCB failed. %s(%u)", __FILE_NAME__, __LINE__);
    } else if (!(session = Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, entity, job->CB, job->TimerInterval))) {
        code = QEL_FAILED;
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder): Qel_CreateOneDecSession failed. Error code: %d . %s(%u)", code,
                    __FILE_NAME__, __LINE__);
    }
    if (!session) {
        DeleteOneEntity(QEL_MODULE_DEC, entity);
        DeleteOneExit(QEL_MODULE_DEC, exit);
        DeleteOneEntry(QEL_MODULE_DEC, entry);
        *outCode = code;
        return nullptr;
    }
    *outCode = QEL_OK;
    return session;
}

// The encoders of the source in work: one queue entry on "FTQ" shared by one entity per output,
// each writing its file. Null with the code; a failure deletes what was made.
EncSession* CreateSubEncTask(FileTranscoder* job, size_t index, uint8_t* outCode) {
    if (job->Segmented && index >= job->SubTasks.size()) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubEncTask): invalid input params. %s(%u)", __FILE_NAME__, __LINE__);
        *outCode = QEL_INVALID_PARAMS;
        return nullptr;
    }
    uint8_t code = QEL_OK;
    const uint32_t queueId = job->Segmented ? job->SubTasks[index].Queue : job->Queue;
    SourceRecord queueRecord{};
    std::memcpy(&queueRecord, &queueId, sizeof queueId);
    // One entry serves all encoder entities of the session: each pack is taken from the queue once
    // and offered to every output. An entry per output would make them compete for the packs.
    EntryNode* shared = CreateOneEntry(QEL_MODULE_ENC, QelRandom32(), ATTR_WORD_QUEUE_ENTRY_BUFFER, &code, &queueRecord, nullptr);
    if (!shared) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CreateSubEncTask): CreateOneEntry failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
        *outCode = code;
        return nullptr;
    }
    if (index == 0) job->SharedEntry = shared;
    else job->MoreShared.push_back(shared);
    // The first pass makes the middle file; the second one the outputs, except in pass mode 1 one
    // of the middle file's own codec (the middle file is that output).
    const bool firstPass = InFirstPass(job);
    // The first pass has exactly one output, the middle node. The loops below therefore stop after
    // it and do not follow its Next.
    CodecSetNode* outputList = firstPass ? &job->Middle : job->Outputs;
    auto skipped = [&](const CodecSetNode* out) {
        const int32_t codec = out->Set.CodecId;
        const int32_t middleCodec = job->Middle.Set.CodecId;
        return job->PassMode == 1 && !firstPass && codec == middleCodec;
    };
    size_t outputs = 0;
    for (const CodecSetNode* out = outputList; out; out = firstPass ? nullptr : out->Next) ++outputs;
    // The first task starts a fresh list and later time ranges add to it. Their entities already
    // point at records of earlier tasks, so clearing again would leave dangling addresses.
    if (index == 0) job->Dests.clear();
    const size_t firstDest = job->Dests.size();
    // A record is made for skipped outputs too, so that a position in Dests is also the position
    // in the output list. Qel_DelFileTransSetting depends on this to find the record of a setting.
    for (size_t i = 0; i < outputs; ++i) job->Dests.push_back(std::make_unique<SourceRecord>());
    Entity* first = nullptr;
    Entity* last = nullptr;
    auto fail = [&](const char* format, uint8_t failed) {
        QelLogPrint(M, QEL_LOG_ERROR, format, failed, __FILE_NAME__, __LINE__);
        // These entities belong to no session yet, so they are deleted directly. The next pointer
        // and the exits are read before each entity goes, and the shared entry is freed after all
        // of them because each of them reads from it.
        for (Entity* e = first; e;) {
            Entity* next = e->Next;
            ExitNode* exits = e->Exits;
            DeleteOneEntity(QEL_MODULE_ENC, e);
            DeleteExitList(QEL_MODULE_ENC, exits);
            e = next;
        }
        DeleteOneEntry(QEL_MODULE_ENC, shared);
        if (index == 0) job->SharedEntry = nullptr;
        else job->MoreShared.pop_back();
        *outCode = failed;
        return static_cast<EncSession*>(nullptr);
    };
    if (outputs == 0) return fail("Error(CreateSubEncTask): no enttity created. Error code: %d . %s(%u)", QEL_FAILED);
    size_t at = firstDest;
    // The position moves on in the loop header, so an output that is skipped still uses up its
    // record.
    for (CodecSetNode* out = outputList; out; out = firstPass ? nullptr : out->Next, ++at) {
        if (skipped(out)) continue;
        if ((code = static_cast<uint8_t>(OnSetCodecParam(&out->Set))) != 0)
            return fail("Error(CreateSubEncTask): OnSetCodecParam failed. Error code: %d . %s(%u)", code);
        // A reference into a heap record owned by Dests; the address stays good for the entity
        // created from it.
        SourceRecord& dest = *job->Dests[at];
        if (job->Segmented) {
            // A time range writes its own part, joined into the output when all are done.
            SetText(dest, job->SubTasks[index].SubFile);
        } else if (firstPass) {
            std::memcpy(&dest, &job->MiddleDest, sizeof dest);
        } else if ((code = GetDestFileName_Plus(job, out, &dest)) != QEL_OK) {
            return fail("Error(CreateSubEncTask): GetDestFileName_Plus failed. Error code: %d . %s(%u)", code);
        }
        QelLogPrint(M, QEL_LOG_ALWAYS, "Outputting file's name: %s", dest.Text);
        // Done before the exit below opens the file, so that an older file of the same name is
        // dealt with first. Parts of time ranges are left out here; CombineSubdestFiles does it
        // for the file they are joined into.
        if (!job->Segmented) ArchiveExistingFile(&dest);
        const int32_t ctn = out->Set.ContainerKind;
        // For containers 3, 4 and 8 the exit writes nothing, and the encoder gets the destination
        // through set.Dest. The middle file uses a real file exit in any case, as the first pass
        // stores bytes as they come.
        const int32_t kind = !firstPass && (ctn == 3 || ctn == 4 || ctn == 8) ? EXIT_KIND_NULLFILE : EXIT_KIND_FILE;
        // The middle file is never divided.
        ExitSetting noDivision{};
        ExitNode* exit = CreateOneExit(QEL_MODULE_ENC, QelRandom32(), kind, &code, &dest, firstPass ? &noDivision : &job->Params.Exit);
        if (!exit) return fail("Error(CreateSubEncTask): CreateOneExit failed. Error code: %d . %s(%u)", code);
        // A copy is matched to the source's format, so the job's own setting stays as it was given
        // and the next source, perhaps with another sample rate, is matched from the same starting
        // point.
        CodecSet set;
        std::memcpy(&set, &out->Set, sizeof set);
        if ((code = static_cast<uint8_t>(OnMatchMediaFmt(&job->Info.Format, &set))) != 0) {
            DeleteOneExit(QEL_MODULE_ENC, exit);
            return fail("Error(CreateSubEncTask): OnMatchMediaFmt failed. Error code: %d . %s(%u)", code);
        }
        set.Dest = &dest;
        const int32_t copyTags = QelParamWord(job->Params, kCopyTagsOffset);
        // Points into job->Info and is not a copy, so the record must stay unchanged in place
        // while the encoders run.
        if (copyTags == 1) set.Tags = &job->Info.Tags;
        Entity* entity = CreateOneEntity(QEL_MODULE_ENC, ATTR_WORD_ENCODER, shared, exit, &set, &code);
        if (!entity) {
            DeleteOneExit(QEL_MODULE_ENC, exit);
            return fail("Error(CreateSubEncTask): CreateOneEntity failed. Error code: %d . %s(%u)", code);
        }
        entity->Codec.Handle->AsfIndex = &job->Index;
        // A part of a time range stays bare PCM. A header in each part would end up in the middle
        // of the joined file, which gets a single header when it is put together.
        if (!job->Segmented) UseEngineWavContainer(entity);
        QelLogPrint(M, QEL_LOG_KEY,
                    "Key(CreateSubEncTask): Create one encoder successfully.Protol: %s. Samplerate: %d; bitsPerSampel: %d; channels: %d;%s(%u)",
                    GetCodecNameById(set.CodecId), static_cast<int>(set.SampleRate), static_cast<int>(set.BitsPerSample),
                    set.ChannelMode == 0 ? 2 : 1, __FILE_NAME__, __LINE__);
        QelLogPrint(M, QEL_LOG_ALWAYS, "Encoding protocol: %s. Samplerate: %d; bitsPerSampel: %d; channels: %d; bitrate: %u",
                    GetCodecNameById(set.CodecId), static_cast<int>(set.SampleRate), static_cast<int>(set.BitsPerSample),
                    set.ChannelMode == 0 ? 2 : 1, BytesPerSecondOfCodecSet(&set) * 8);
        if (last) last->Next = entity; else first = entity;
        last = entity;
    }
    // Happens when every output was skipped as served by the middle file; a session without
    // entities is not created.
    if (!first) return fail("Error(CreateSubEncTask): no enttity created. Error code: %d . %s(%u)", QEL_FAILED);
    uint8_t name[4];
    if (SubGetSessionName(1, name) != 0) return fail("Error(CreateSubEncTask): SubGetSessionName failed. Error code: %d . %s(%u)", QEL_FAILED);
    // Uses the control block that CreateSubDecTask made, which is why the decoder of a task is
    // created before its encoder. On failure the entities are still ours and are freed by the
    // helper above.
    EncSession* session = Qel_CreateOneEncSession(name, ATTR_WORD_ENCODER, first, job->CB, &code, kEncoderIntervalMs);
    if (!session) return fail("Error(StartFiletranscoder): Qel_CreateOneEncSession failed. Error code: %d . %s(%u)", code);
    // Size and play time from the probe are the totals against which progress is measured; the
    // counters start from zero for each source.
    session->TotalSize = job->Info.FileSize;
    session->OctetsReported = 0;
    session->TotalSeconds = job->Info.DurationSeconds;
    session->SecondsReported = 0;
    session->LastPercent = 0;
    session->Segmented = job->Segmented;
    *outCode = QEL_OK;
    return session;
}

// ---------------------------------------------------------------- sub-tasks

// Deletes the time ranges' queues and forgets them. 0.
uint8_t ClearSubdestSettings(FileTranscoder* job) {
    for (FileTranscoder::SubTask& task : job->SubTasks) {
        if (task.Queue == VOS_INVALID_QUEUE) continue;
        // Emptied before deletion, since packs still waiting in the queue would otherwise be lost
        // with it. A deletion that fails is logged and the rest goes on.
        DrainQueue(task.Queue);
        const VOS_ErrorCode rc = VOS_QueueDelete(task.Queue);
        if (rc != VOS_OK) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(ClearSubdestSettings): VOS_QueueDelete failed. MsgID:(%u); Error code: %u . %s(%u)",
                        static_cast<unsigned>(task.Queue), static_cast<unsigned>(rc), __FILE_NAME__, __LINE__);
        } else {
            QelLogPrint(M, QEL_LOG_DEBUG, "Debug(ClearSubdestSettings): QueId:%u. %s(%u)", static_cast<unsigned>(task.Queue), __FILE_NAME__,
                        __LINE__);
        }
    }
    // List and flag are reset together, so the job is back to a single task. File names are
    // forgotten here as well, which means the parts must be joined or deleted before this is
    // called.
    job->SubTasks.clear();
    job->Segmented = 0;
    return QEL_OK;
}

// A seekable Windows Media stream of more than a minute is converted as time ranges side by side
// when the job allows segments: one range a minute, at most the job's bound (1 to 16). 0, 251,
// 215, 255, 252.
uint8_t InitSubtaskSettings(const StreamTransInfo* info, FileTranscoder* job) {
    if (!info || !job || !job->Current) return QEL_INVALID_PARAMS;
    const int32_t url = info->IsUrl, seekable = info->Seekable, ctn = info->Format.ContainerKind;
    const uint32_t duration = info->DurationSeconds;
    const uint32_t minutes = duration / 60;
    const bool mms = StartsWithNoCase(Text(job->Current->Source), "mms://");
    uint32_t bound = job->MaxSubTasks;
    // Brings the job's bound into 1 to 16, so a setting of 0 means one range and 40 means sixteen.
    bound = bound < 1 ? 1 : bound > 16 ? 16 : bound;
    const uint32_t count = minutes < bound ? minutes : bound;
    // Whole minutes are counted, so a stream of 119 seconds has one minute and stays a single
    // task; two ranges need at least 120 seconds. The first pass is required because the parts are
    // named after the middle file and joined into it.
    if (url == 0 || seekable == 0 || ctn != 3 || job->SegmentsAllowed == 0 || !mms || minutes <= 1 || count <= 1 ||
        !InFirstPass(job)) {
        QelLogPrint(M, QEL_LOG_DEBUG, "Debug(InitSubtaskSettings): SIMPLE_PUMP. Seekable(%d); URL(%d); Ctn(%d); %s(%u)", seekable, url, ctn,
                    __FILE_NAME__, __LINE__);
        return QEL_OK;
    }
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(InitSubtaskSettings): MULTI_PUMP. Seekable(%d). %s(%u)", seekable, __FILE_NAME__, __LINE__);
    job->Segmented = 1;
    // For 610 seconds and 4 ranges the span is 152 seconds, or 1520000000 units; the 2 seconds
    // lost in the division are covered by the open end of the last range. The widening to 64 bits
    // comes before the multiplication, since 215 seconds would already overflow 32 signed bits.
    const int64_t span = static_cast<int64_t>(duration / count) * 10000000;
    const uint32_t startSeconds = info->StartSeconds;
    // The parts lie beside the middle file: its name with "_arch", the range's number and the
    // codec's extension with "kvt".
    const std::string middle = Text(job->MiddleDest);
    const std::string stem = PathFolder(middle) + "/" + PathStem(middle);
    for (uint32_t i = 0; i < count; ++i) {
        FileTranscoder::SubTask task;
        task.Index = static_cast<uint16_t>(i);
        char name[16];
        std::snprintf(name, sizeof name, "F%u", static_cast<unsigned>(i));
        const VOS_ErrorCode rc = VOS_QueueCreate(name, kFtqSlots, &task.Queue, 0, QEL_QUEUE_ITEM_SIZE);
        if (rc != VOS_OK) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(InitSubtaskSettings): VOS_QueueCreate failed. MsgID:(%u); QueName:(%s); Error code: %u . %s(%u)",
                        0u, name, static_cast<unsigned>(rc), __FILE_NAME__, __LINE__);
            task.Queue = VOS_INVALID_QUEUE;
            // The failed task is not on the list yet and has no queue. This call deletes the
            // queues of the ranges made before it and switches the job back to one task.
            ClearSubdestSettings(job);
            return QEL_TRANSCODER_QUEUE_FAILED;
        }
        QelLogPrint(M, QEL_LOG_DEBUG, "Debug(InitSubtaskSettings): QueId:%u;. QueName(%s). %s(%u)", static_cast<unsigned>(task.Queue), name,
                    __FILE_NAME__, __LINE__);
        char number[16];
        std::snprintf(number, sizeof number, "_arch%03u", static_cast<unsigned>(i));
        // With the middle file "/o/incomplete/song.wav" the first part is
        // "/o/incomplete/song_arch000.wavkvt" and the second "/o/incomplete/song_arch001.wavkvt".
        task.SubFile = stem + number + "." + PathExtension(middle) + "kvt";
        // Each range begins one span after the one before it. With a start of 0 and spans of 150
        // seconds the four ranges begin at 0, 150, 300 and 450 seconds; the last has length 0 and
        // reads to the end.
        task.Start = i == 0 ? int64_t{startSeconds} * 10000000 : job->SubTasks.back().Start + span;
        task.Length = i + 1 == count ? 0 : span;
        job->SubTasks.push_back(task);
    }
    return QEL_OK;
}

// Marks the time range whose decoder reported as done; 1 when every range is done.
int JudgeSubTaskFinished(FileTranscoder* job, const QelTaskResultMsg* msg) {
    // The message carries the session as raw bytes. The pointer is compared and not followed, so a
    // session that no longer exists does no harm.
    void* session = nullptr;
    std::memcpy(&session, &msg->Session, sizeof session);
    bool all = true;
    for (FileTranscoder::SubTask& task : job->SubTasks) {
        // The loop goes through all ranges without leaving early, because the one that reported
        // may come after one that is still running.
        if (task.Dec == session) task.Done = 1;
        if (!task.Done) all = false;
    }
    if (all) QelLogPrint(M, QEL_LOG_KEY, "Key(Qel_ProcessResultFiletrans): all sub task finished. %s(%u)", __FILE_NAME__, __LINE__);
    return all ? 1 : 0;
}

// Declared here for the progress reports of the joining step; the definition stands with the other
// message handlers.
void ReportStatus(FileTranscoder* job, uint16_t percent);

// Progress while the parts are joined; the seconds converted are the whole duration.
void Qel_ReportsDynaInfo(FileTranscoder* job, uint16_t percent) {
    job->Info.SecondsConverted = job->Info.DurationSeconds;
    ReportStatus(job, percent);
}

// Appends a part to the output, 655359 bytes at a time, reporting progress after each block.
// 0, 249 (open), 240 (seek), 248 (write), 253.
uint8_t CopySubtmpToDest(const std::string& part, const std::string& dest, uint16_t basePercent, FileTranscoder* job) {
    if (part.empty() || dest.empty() || !job) return QEL_NULL_POINTER;
    // The output must exist, since "rb+" does not create it; CombineSubdestFiles makes it first.
    // The part is opened after the output so that a failure leaves at most one file to close.
    FILE* out = std::fopen(dest.c_str(), "rb+");
    FILE* in = out ? std::fopen(part.c_str(), "rb") : nullptr;
    if (!out || !in) {
        const int err = errno;
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CopySubtmpToDest): open file failed (sys error code: %d(%s))!%s(%u)", err, std::strerror(err),
                    __FILE_NAME__, __LINE__);
        if (out) std::fclose(out);
        return 249;
    }
    uint8_t code = QEL_OK;
    // Appends behind the header and the parts copied before.
    if (std::fseek(out, 0, SEEK_END) != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error:seek file (error code: %u)! %s(%u)", static_cast<unsigned>(errno), __FILE_NAME__, __LINE__);
        code = 240;
    }
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(part, ec);
    // Each part's share of the progress, in whole percent: 25 for four parts, 33 for three. An
    // empty list counts as one part so that the division is defined.
    const uint16_t share = static_cast<uint16_t>(100 / (job->SubTasks.empty() ? 1 : job->SubTasks.size()));
    std::vector<char> buffer(655360);
    uint64_t copied = 0;
    while (code == QEL_OK && !StopRequested(job->JobId)) {
        const size_t n = std::fread(buffer.data(), 1, 655359, in);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) {
            const int err = errno;
            QelLogPrint(M, QEL_LOG_ERROR, "Error(CopySubtmpToDest):write file(id:%u) (app code: %u; sys code: %d<%s>)! %s(%u)",
                        static_cast<unsigned>(::fileno(out)), static_cast<unsigned>(QEL_WRITE_FAILED), err, std::strerror(err),
                        __FILE_NAME__, __LINE__);
            code = QEL_WRITE_FAILED;
            break;
        }
        // An empty first read from a file that has a size points to a read error. It is logged,
        // and the loop then ends below because fewer bytes than a block arrived.
        if (n == 0 && copied == 0 && size != 0) {
            const int err = errno;
            QelLogPrint(M, QEL_LOG_ERROR, "Error(CopySubtmpToDest): read file failed (sys error code: %d(%s))!%s(%u)", err,
                        std::strerror(err), __FILE_NAME__, __LINE__);
        }
        copied += n;
        // For the second of four parts, with half of it copied, this gives 25 + 25 / 2, rounded
        // down to 37. A part whose size is unknown or 0 is left out because the size is the
        // divisor.
        if (!ec && size != 0) Qel_ReportsDynaInfo(job, static_cast<uint16_t>(basePercent + share * copied / size));
        // A short block means the end of the part. If the size is an exact multiple of the block,
        // one more read returns nothing and ends the loop.
        if (n < 655359) break;
    }
    std::fclose(in);
    // The output is closed in every case, as the call comes first in the test. A failure here
    // turns a good copy into a write error but does not replace an earlier code.
    if (std::fclose(out) != 0 && code == QEL_OK) code = QEL_WRITE_FAILED;
    return code;
}

// Joins the parts of every time range, in order, into the output (the middle file in a first
// pass), each part deleted once appended; a WAV output gets its header in front of the PCM.
// 0, 255, 250, 252.
uint8_t CombineSubdestFiles(FileTranscoder* job) {
    if (!job) return QEL_INVALID_PARAMS;
    if (!job->Segmented) return QEL_OK;
    SourceRecord dest;
    // Time ranges are used in first passes alone, so the joined file is the middle file.
    std::memcpy(&dest, &job->MiddleDest, sizeof dest);
    ArchiveExistingFile(&dest);
    const std::string path = Text(dest);
    // The "x" makes the creation fail if the file still exists, so a file that ArchiveExistingFile
    // could not deal with is not overwritten.
    FILE* created = std::fopen(path.c_str(), "wbx");
    if (!created) {
        const int err = errno;
        QelLogPrint(M, QEL_LOG_ERROR, "Error(CombineSubdestFiles): create file failed (app code: %u; sys code: %d (%s))!%s(%u)", 250u, err,
                    std::strerror(err), __FILE_NAME__, __LINE__);
        return 250;
    }
    std::fclose(created);
    CodecSet format;
    // The header needs the real sample rate and channels. They are found the same way as for the
    // encoders, by matching a copy of the middle setting to the source's format.
    std::memcpy(&format, &job->Middle.Set, sizeof format);
    OnMatchMediaFmt(&job->Info.Format, &format);
    const int32_t ctn = format.ContainerKind;
    const bool wav = ctn == 1;
    // Written before the first part, because the parts are appended and room for a header could
    // not be made later without copying the file. EndWavFile below fills in the sizes.
    if (wav && EngineWavWriteHead(path.c_str(), &format) != 0) return QEL_FAILED;
    job->Stage = 2;
    const size_t count = job->SubTasks.size();
    for (size_t i = 0; i < count; ++i) {
        // The progress at which a part begins: 0, 25, 50 and 75 for four parts, 0, 33 and 66 for
        // three.
        const uint16_t base = static_cast<uint16_t>(i * 100 / count);
        Qel_ReportsDynaInfo(job, base);
        const uint8_t code = CopySubtmpToDest(job->SubTasks[i].SubFile, path, base, job);
        if (code != QEL_OK) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(CombineSubdestFiles): CopySubtmpToDest failed. Error code: %d . %s(%u)", code, __FILE_NAME__,
                        __LINE__);
            // The parts not yet appended stay on disk here; StopFiletranscoder_Plus deletes them
            // when it sees the failure.
            return QEL_FAILED;
        }
        // Deleted right after it was appended, so the disk holds no more than one part twice.
        std::remove(job->SubTasks[i].SubFile.c_str());
    }
    Qel_ReportsDynaInfo(job, 100);
    if (wav && !EndWavFile(path.c_str(), format)) return QEL_FAILED;
    return QEL_OK;
}

// Deletes the parts of every time range. 0, 252.
uint8_t DeleteSubdestFiles(FileTranscoder* job) {
    if (!job) return QEL_INVALID_PARAMS;
    // The result is ignored on purpose of the rule that parts already joined and removed may still
    // be on the list.
    for (const FileTranscoder::SubTask& task : job->SubTasks) std::remove(task.SubFile.c_str());
    return QEL_OK;
}

// Loads the next source and starts its decoder and encoder sessions. 0 or a code.
uint8_t StartFiletranscoder_Plus(FileTranscoder* job) {
    if (!job) {
        LogInvalid("(StartFiletranscoder): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (!job->Sources) {
        LogInvalid("(StartFiletranscoder): pProperty->pSourceFileNameHead == null!", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    QelLogPrint(M, QEL_LOG_WARNING, "Warning(StartFiletranscoder_Plus): free vos memory size is %u! %s(%u)",
                static_cast<unsigned>(VOS_MemGetFreeSize()), __FILE_NAME__, __LINE__);
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(StartFiletranscoder): enter StartFiletranscoderfunction. %s(%u)", __FILE_NAME__, __LINE__);
    // Packs left from the source before would otherwise be encoded at the start of the next
    // output.
    DrainFtq(job);
    uint8_t code = QEL_OK;
    // The probe fills a separate record, which reaches job->Info when a source has loaded. If
    // nothing loads, the job still shows the data of the source it had.
    auto probed = std::make_unique<StreamTransInfo>();
    StreamTransInfo& info = *probed;
    std::memset(&info, 0, sizeof info);
    // Decided once at the start, because InitStreamTransInfo changes the fields it is taken from.
    // The steps below must all follow the same answer.
    const bool secondPass = InSecondPassOfMiddle(job);
    SourceNode* node = nullptr;
    if (secondPass) {
        // The outputs are made from the middle file, which is probed like any local file.
        SourceRecord middle;
        // Probes a copy, so the name kept in MiddleDest cannot change. Qel_ProcessResultFiletrans
        // compares the path in the result message with that name.
        std::memcpy(&middle, &job->MiddleDest, sizeof middle);
        code = GetAudioInfoFromFile(&middle, &info);
        if (code != QEL_OK) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder_Plus): GetAudioInfoFromFile failed. Error code: %d . %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            return code;
        }
        // The original source stays current, so names, reports and the final move to Done or
        // Failed refer to it and not to the middle file.
        node = job->Current;
    } else {
        node = GetNextTransFile(job, &info, &code);
    }
    if (!node) {
        // A stop is no failure, so 0 is returned although nothing was started. Callers that need
        // to know look at job->CB, which is null in this case.
        if (StopRequested(job->JobId)) {
            QelLogPrint(M, QEL_LOG_KEY, "KEY(StartFiletranscoder_Plus): Reset flag is 1, so return ok. %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_OK;
        }
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder_Plus): (StartFiletranscoder_Plus): GetNextTransFile failed!. %s(%u)",
                    __FILE_NAME__, __LINE__);
        return code == QEL_OK ? static_cast<uint8_t>(QEL_FAILED) : code;
    }
    std::memcpy(&job->Info, &info, sizeof info);
    const int32_t copyTags = QelParamWord(job->Params, kCopyTagsOffset);
    // When tags are to be copied, those given with the first output take the place of the ones
    // found in the source. The encoders read them from job->Info, so this must happen before they
    // are created.
    if (copyTags == 1 && job->Outputs && job->Outputs->Set.Tags) std::memcpy(&job->Info.Tags, job->Outputs->Set.Tags, sizeof(TagInfo));
    job->Current = node;
    // Loading a source over the network can take long. This second check catches a stop that came
    // in meanwhile, before sessions and files are made.
    if (StopRequested(job->JobId)) {
        QelLogPrint(M, QEL_LOG_KEY, "KEY(StartFiletranscoder_Plus): Reset flag is 1. %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_OK;
    }
    // Runs for new sources alone. In a second pass it would choose the mode again and start over
    // with a first pass.
    if (!secondPass && (code = InitStreamTransInfo(&job->Info, job)) != QEL_OK) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder_Plus): InitStreamTransInfo failed. Error code: %d . %s(%u)", code,
                    __FILE_NAME__, __LINE__);
        return code;
    }
    // Index data and queues of the task before are dropped here, when its sessions are gone and
    // those of the new one do not exist yet.
    FreeAsfIndexInfo(&job->Index);
    ClearSubdestSettings(job);
    // Must follow InitStreamTransInfo: it needs the pass mode that was chosen there and the name
    // of the middle file.
    if ((code = InitSubtaskSettings(&job->Info, job)) != QEL_OK) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder_Plus): InitSubtaskSettings failed. Error code: %d . %s(%u)", code,
                    __FILE_NAME__, __LINE__);
        return code;
    }
    // One decoder and one encoder session per task: the time ranges, or the source as one.
    std::vector<DecSession*> decs;
    std::vector<EncSession*> encs;
    const size_t tasks = job->Segmented ? job->SubTasks.size() : 1;
    bool made = true;
    for (size_t index = 0; index < tasks && made; ++index) {
        // The decoder comes first in each turn because it brings the control block that the
        // encoder session needs.
        DecSession* dec = CreateSubDecTask(job, index, &code);
        if (!dec) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder): CreateSubDecTask failed. . %s(%u)", __FILE_NAME__, __LINE__);
            made = false;
            break;
        }
        decs.push_back(dec);
        EncSession* enc = CreateSubEncTask(job, index, &code);
        if (!enc) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder): hEncSessionHandle failed. . %s(%u)", __FILE_NAME__, __LINE__);
            made = false;
            break;
        }
        encs.push_back(enc);
        if (job->Segmented) {
            // Remembered so that JudgeSubTaskFinished can tell from the session in a result
            // message which range has ended.
            job->SubTasks[index].Dec = dec;
            job->SubTasks[index].Enc = enc;
        }
    }
    EncSession* enc = made ? encs.front() : nullptr;
    if (enc) {
        // Sessions are started while the decoder module's semaphore is held, and it is given back
        // whether or not the starts went well. If it cannot be had, nothing has been started and
        // the graph is removed below.
        if (!(VOS_SmP(QelCoreDecSm(), 100) == VOS_OK)) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartFiletranscoder): StartFiletranscoder request signal to start decode  failed. %s(%u)",
                        __FILE_NAME__, __LINE__);
            code = QEL_FAILED;
        } else {
            for (DecSession* dec : decs)
                if (code == QEL_OK) code = StartOneDecSession(dec);
            VOS_SmV(QelCoreDecSm());
            // The encoders start after all decoders did. If a decoder failed, there is nothing to
            // encode and the code goes straight to the cleanup.
            if (code == QEL_OK) {
                if (!(VOS_SmP(QelCoreEncSm(), 100) == VOS_OK)) {
                    QelLogPrint(M, QEL_LOG_ERROR, "Error(StartOneEncSession): core_enc->StartOneEncSession failed. %s(%u)", __FILE_NAME__, __LINE__);
                    code = QEL_FAILED;
                } else {
                    for (EncSession* e : encs)
                        if (code == QEL_OK) code = StartOneEncSession(e);
                    VOS_SmV(QelCoreEncSm());
                }
            }
        }
    }
    if (!enc || code != QEL_OK) {
        QelLogPrint(M, QEL_LOG_ALWAYS, "Start converting file failed (%s)! error code: %d ", node->Source.Text, code);
        // Takes down whatever part of the graph was made, including sessions that already run, and
        // removes the output files begun.
        DeleteJobGraph(job, true);
        ClearSubdestSettings(job);
        // A failure must not come back as 0: callers read 0 without a control block as a stop and
        // would leave their loop.
        return code == QEL_OK ? static_cast<uint8_t>(QEL_FAILED) : code;
    }
    QelLogPrint(M, QEL_LOG_KEY, "Key(StartFiletranscoder_Plus): StartFiletranscoder_Plus succeed. %s(%u)", __FILE_NAME__, __LINE__);
    QelLogPrint(M, QEL_LOG_ALWAYS, "Start converting file successfully(%s)! ", node->Source.Text);
    return QEL_OK;
}

// Waits (one second at a time, at most 36 times) for "FTQ" to empty; right now it drains it.
void WaitTaskQueueEmptied(FileTranscoder* job, bool rightNow) {
    std::vector<VOS_QueueId> queues;
    if (job->Segmented) {
        for (const FileTranscoder::SubTask& task : job->SubTasks) queues.push_back(task.Queue);
    } else {
        queues.push_back(job->Queue);
    }
    for (VOS_QueueId queue : queues) {
        if (queue == VOS_INVALID_QUEUE) continue;
        // On an immediate stop the PCM is thrown away, as the outputs are going to be removed
        // anyway.
        if (rightNow) {
            DrainQueue(queue);
            continue;
        }
        // Waits while the encoder sessions are still running and taking packs. Deleting them at
        // once would cut off the end of each output, since the decoder is done before the last
        // packs are encoded.
        for (int i = 0; i < kQueueWaitSeconds && VOS_QueueGetMsgNum(queue) > 0; ++i) VOS_TaskDelay(1000);
    }
}

// Milliseconds of PCM the outputs of the source in work took: the most of any encoder.
uint64_t MsEncoded(const FileTranscoder* job) {
    // Reads the entities' codec handles, so it has to run before DeleteJobGraph. Without sessions
    // or handles the result is 0.
    uint64_t most = 0;
    for (EncSession* enc = FirstEncSessionOf(job->CB); enc; enc = nullptr) {
        for (const Entity* e = enc->Entities; e; e = e->Next) {
            if (!e->Codec.Handle) continue;
            // The largest value counts, so one output that lags or failed does not make the source
            // look cut off.
            const uint32_t ms = e->Codec.Handle->MsPassed;
            if (ms > most) most = ms;
        }
    }
    return most;
}

// A source whose header tells its play time (a WAV or Windows Media file, an on-demand Windows
// Media stream) and whose decoding ended well short of it was damaged or cut: what was recovered
// is kept, but it is no success. A live stream has no end to fall short of.
bool EndedShort(const FileTranscoder* job) {
    const int32_t codec = job->Info.Format.CodecId;
    const int32_t url = job->Info.IsUrl, seekable = job->Info.Seekable;
    const uint64_t declaredMs = uint64_t{job->Info.DurationSeconds} * 1000;
    // Live streams, divided time ranges, sources declared shorter than two seconds and all codecs
    // but these two are left out, since the declared time is no firm measure for them.
    if ((url != 0 && seekable == 0) || job->Segmented || declaredMs < 2000 || (codec != CODEC_ID_RAW && codec != CODEC_ID_WMA_DEC))
        return false;
    // For a declared play time of 100 seconds the allowance is 1000 + 2000 ms, so the source
    // counts as short when fewer than 97000 ms reached the encoders.
    const uint64_t ms = MsEncoded(job);
    // A second and a fiftieth of the play time are left for the whole seconds of the header and
    // PCM still in a pack.
    return ms + 1000 + declaredMs / 50 < declaredMs;
}

// Stops the task of the source in work: sessions, entities, entries, exits and control block.
// A stop right now, or a task that failed, removes the outputs of the unfinished conversion; a
// finished one has its WAV outputs' headers completed. `outcome` (when given) receives 0, or the
// error code that makes a task that ended well a failed source: 22 the source ended short of its
// play time, 248 an output's header could not be finished.
uint8_t StopFiletranscoder_Plus(FileTranscoder* job, bool rightNow, uint8_t result, uint32_t* outcome = nullptr) {
    // Set before the first return, so the caller can test it without looking at how far the
    // function came.
    if (outcome) *outcome = 0;
    if (!job) {
        LogInvalid("(StopFiletranscoder_Plus): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(StopFiletranscoder): enter StopFiletranscoder_Plus. Right Now: %d. %s(%u).", rightNow ? 1 : 0,
                __FILE_NAME__, __LINE__);
    QelLogPrint(M, QEL_LOG_KEY, "Key(StopFiletranscoder): Free memory size: %u. %s(%u)", static_cast<unsigned>(VOS_MemGetFreeSize()),
                __FILE_NAME__, __LINE__);
    // After a failed task there is nothing worth waiting for, and the next start empties "FTQ"
    // itself.
    if (result == QEL_OK) WaitTaskQueueEmptied(job, rightNow);
    if (!job->CB) {
        QelLogPrint(M, QEL_LOG_WARNING, "Warning(StopFiletranscoder): filetranscoder control block pointer: null! %s(%u)", __FILE_NAME__,
                    __LINE__);
        // Nothing is running, so there is nothing to stop. Qel_ProcessResultFiletrans comes here
        // on its last call for a job, after the sessions of the final source are gone.
        return QEL_OK;
    }
    // Decides about the files below: just a task that ended by itself with a good result leaves
    // its outputs behind.
    const bool finished = !rightNow && result == QEL_OK;
    // The files the WAV outputs write now (a divided output's last part), to check their headers
    // once the entities have closed them.
    std::vector<std::pair<std::string, CodecSet>> wavs;
    // The current parts of divided outputs, written under "incomplete".
    std::vector<std::string> parts;
    const int32_t divide = job->Params.Exit.DivideFileMethod;
    // The paths are collected now because the exits that hold them are deleted with the graph. The
    // middle file of a first pass is not divided and is handled separately.
    if (divide != 0 && !InFirstPass(job)) {
        for (EncSession* enc = FirstEncSessionOf(job->CB); enc; enc = nullptr) {
            for (const Entity* e = enc->Entities; e; e = e->Next) {
                if (e->Exits && e->Exits->Kind == EXIT_KIND_FILE) parts.emplace_back(ExitPath(e->Exits));
            }
        }
    }
    if (finished) {
        // Also has to come before the graph is deleted, as the milliseconds are counted in the
        // encoders. A short source still has its files finished below; what changes is the
        // outcome, which makes the caller record a failure.
        if (outcome && EndedShort(job)) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StopFiletranscoder_Plus): the source ended after %u of its %u seconds. %s(%u)",
                        static_cast<unsigned>(MsEncoded(job) / 1000), static_cast<unsigned>(job->Info.DurationSeconds), __FILE_NAME__,
                        __LINE__);
            *outcome = kErrSourceEndedShort;
        }
        for (EncSession* enc = FirstEncSessionOf(job->CB); enc; enc = nullptr) {
            for (const Entity* e = enc->Entities; e; e = e->Next) {
                // Keeps path and format as copies, since both the exit and the entity are gone
                // when the header is checked.
                if (IsEngineWavOutput(e) && e->Exits) wavs.emplace_back(ExitPath(e->Exits), e->Set);
            }
        }
    }
    // A conversion that did not end well leaves no output that looks finished.
    DeleteJobGraph(job, !finished);
    // The parts are joined after the graph is deleted, when the encoders have closed them. Joined
    // earlier, the last blocks of a part could be missing.
    if (job->Segmented) {
        if (!finished) {
            QelLogPrint(M, QEL_LOG_DEBUG, "Debug(StopFiletranscoder_Plus):DeleteSubdestFiles! %s(%u)", __FILE_NAME__, __LINE__);
            DeleteSubdestFiles(job);
        } else if (CombineSubdestFiles(job) == QEL_OK) {
            QelLogPrint(M, QEL_LOG_ALWAYS, "Combining file finished! ");
        } else {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StopFiletranscoder_Plus):CombineSubdestFiles failed! %s(%u)", __FILE_NAME__, __LINE__);
            QelLogPrint(M, QEL_LOG_ALWAYS, "Combining file failed! ");
            DeleteSubdestFiles(job);
            // The task itself ended well, so the failure to join is passed on through the outcome;
            // the function still returns 0 because the stop was carried out.
            if (outcome) *outcome = QEL_WRITE_FAILED;
        }
    }
    for (const auto& [path, format] : wavs) {
        // Completes the header of the closed file once more and shows whether it could be written.
        // A file with wrong sizes in its header would look finished but not play properly, so this
        // makes the source a failed one.
        if (!EndWavFile(path.c_str(), format)) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StopFiletranscoder_Plus): WAV header of %s not written. %s(%u)", path.c_str(), __FILE_NAME__,
                        __LINE__);
            if (outcome) *outcome = QEL_WRITE_FAILED;
        }
    }
    // A finished last part joins the parts before it; an unfinished one is not left behind.
    for (const std::string& part : parts) {
        if (finished) {
            ProcessIncompleteFile(part.c_str());
        } else {
            std::remove(part.c_str());
        }
        // Tried for a folder called "incomplete" and no other, so the user's output folder is not
        // touched.
        if (PathFileName(PathFolder(part)) == "incomplete") VOS_FsRmdir(PathFolder(part).c_str());
    }
    // The middle file goes once the outputs are made from it, unless it is itself an output or is
    // to be kept; a stop before that leaves none behind.
    if ((job->PassMode == 1 || job->PassMode == 2) && (job->SecondPass != 0 || rightNow || !finished)) {
        // After a good first pass this block is not entered, because the second pass is about to
        // read the middle file.
        bool keep = false;
        if (finished && job->PassMode == 1) {
            // In pass mode 1 an output with the middle file's own codec was left out of the second
            // pass. The middle file is that output, so it must be kept.
            for (const CodecSetNode* out = job->Outputs; out; out = out->Next) {
                const int32_t codec = out->Set.CodecId;
                const int32_t middleCodec = job->Middle.Set.CodecId;
                if (codec == middleCodec) keep = true;
            }
        } else if (finished && job->PassMode == 2) {
            keep = QelParamWord(job->Params, kKeepMiddleOffset) != 0;
        }
        const std::string middle = Text(job->MiddleDest);
        if (keep) {
            // Kept as an output: out of "incomplete" beside the others.
            ProcessIncompleteFile(middle.c_str());
            VOS_FsRmdir(PathFolder(middle).c_str());
        } else if (!middle.empty()) {
            std::remove(middle.c_str());
            VOS_FsRmdir(PathFolder(middle).c_str());
        }
    }
    // Comes after the middle file is dealt with, since that step still needs the pass mode.
    DeInitStreamTransInfo(job, rightNow || !finished);
    // Comes last because joining and deleting the parts both read their names from the list that
    // is emptied here.
    ClearSubdestSettings(job);
    QelLogPrint(M, QEL_LOG_KEY, "Key(StopFiletranscoder): StopFiletranscoder succeed. %s(%u)", __FILE_NAME__, __LINE__);
    return QEL_OK;
}

uint8_t CreateOneFiletranscoder(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                                const FileDownloadParams* params, FileTranscoder** out) {
    if (!outputs || !sources || !params || !out) return QEL_INVALID_PARAMS;
    // The memory comes from the engine's allocator and the object is built in it.
    // DeleteOneFiletranscoder therefore calls the destructor itself before it frees the block; a
    // plain delete would be wrong.
    void* memory = VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(FileTranscoder));
    if (!memory) return QEL_FAILED;
    auto* job = new (memory) FileTranscoder{};
    job->JobId = jobId;
    // The job joins the list and is counted before its parts are made, so DeleteOneFiletranscoder,
    // which unlinks and counts down, can undo it at any later step.
    FileTranscoder** end = &g_jobs;
    while (*end) end = &(*end)->Next;
    *end = job;
    ++g_jobCount;
    if (UpdateCodeSetsOnList(&job->Outputs, outputs) != QEL_OK) {
        DeleteOneFiletranscoder(job);
        return QEL_OUT_OF_MEMORY;
    }
    std::memcpy(&job->Params, params, sizeof job->Params);
    if (AddSourFilesOnFileList(sources, &job->Sources) != QEL_OK) {
        DeleteOneFiletranscoder(job);
        return QEL_OUT_OF_MEMORY;
    }
    for (const SourceNode* n = job->Sources; n; n = n->Next) ++job->SourceCount;
    if (VOS_QueueCreate("FTQ", kFtqSlots, &job->Queue, 0, QEL_QUEUE_ITEM_SIZE) != VOS_OK) {
        // Marks that there is no queue, so the deletion below does not try to empty and delete
        // one.
        job->Queue = VOS_INVALID_QUEUE;
        DeleteOneFiletranscoder(job);
        return QEL_TRANSCODER_QUEUE_FAILED;
    }
    job->TimerInterval = SpeedToInterval(params->Speed);
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(CreateOneFiletranscoder): timer interval: %u. %s(%u)", job->TimerInterval, __FILE_NAME__, __LINE__);
    job->SegmentsAllowed = params->SegmentsAllowed;
    job->MaxSubTasks = params->MaxSubTaskNum;
    job->State = 0;
    *out = job;
    return QEL_OK;
}

uint8_t DeleteOneFiletranscoder(FileTranscoder* job) {
    if (!job || !g_jobs) return QEL_NULL_POINTER;
    // Walks the links and not the nodes, so removing the first job needs no special case.
    for (FileTranscoder** at = &g_jobs; *at; at = &(*at)->Next) {
        if (*at == job) {
            *at = job->Next;
            break;
        }
    }
    // The sessions must be gone before this, as they hold pointers into these lists and into the
    // job. Current is not freed, because its node belongs to one of the three lists.
    FreeSourFilesOnFileList(&job->Sources);
    FreeSourFilesOnFileList(&job->Done);
    FreeSourFilesOnFileList(&job->Failed);
    FreeCodecSetList(&job->Outputs);
    if (job->Queue != VOS_INVALID_QUEUE) {
        DrainQueue(job->Queue);
        VOS_QueueDelete(job->Queue);
    }
    FreeAsfIndexInfo(&job->Index);
    ClearSubdestSettings(job);
    // Releases the vectors and strings inside the job; the engine's allocator knows nothing of
    // them.
    job->~FileTranscoder();
    VOS_MemFree(QEL_MODULE_ROUTINE, job);
    --g_jobCount;
    return QEL_OK;
}

}  // namespace

uint8_t QelProbeTransSource(SourceRecord* source, StreamTransInfo* info) {
    if (!source || !info) return QEL_NULL_POINTER;
    return ProbeSource(source, info);
}

uint8_t QelStartFiletransNow(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                             const FileDownloadParams* params) {
    if (jobId == 0 || !outputs || !sources || !params) {
        LogInvalid("(Qel_StartFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    FileTranscoder* job = FindFiletranscoderById(jobId);
    if (!job) {
        const uint8_t code = CreateOneFiletranscoder(jobId, outputs, sources, params, &job);
        if (code != QEL_OK) {
            LogInvalid("(Qel_StartFiletrans): CreateOneFiletranscoder failed!", __FILE_NAME__, __LINE__);
            return code;
        }
    } else if (job->State == 0) {
        if (AddSourFilesOnFileList(sources, &job->Sources) != QEL_OK) {
            LogInvalid("Qel_StartFiletrans: AddSourFilesOnFileList failed.", __FILE_NAME__, __LINE__);
            return QEL_OUT_OF_MEMORY;
        }
        FreeCodecSetList(&job->Outputs);
        if (UpdateCodeSetsOnList(&job->Outputs, outputs) != QEL_OK) {
            LogInvalid("Qel_StartFiletrans: UpdateCodeSetsOnList failed.", __FILE_NAME__, __LINE__);
            return QEL_OUT_OF_MEMORY;
        }
        std::memcpy(&job->Params, params, sizeof job->Params);
    } else {
        QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_StartFiletrans): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    const uint8_t code = StartFiletranscoder_Plus(job);
    job->State = code == QEL_OK ? 1 : 4;
    if (code != QEL_OK) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_StartFiletrans): StartFiletranscoder failed. %s(%u)", __FILE_NAME__, __LINE__);
        // A job that could not start is removed at once, also one that existed before this call.
        // The caller has the code and need not stop the job.
        DeleteOneFiletranscoder(job);
    }
    return code;
}

uint8_t QelStopFiletransNow(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_CancelFiletrans_Plus): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // The request is carried out (or finds nothing left to stop) here.
    struct Forget {
        // An object so that every way out of the function, the refusals included, drops the
        // request. Were it left in the set, it would stop a later job under the same id.
        uint32_t Id;
        ~Forget() { ForgetStop(Id); }
    } forget{jobId};
    FileTranscoder* job = FindFiletranscoderById(jobId);
    if (!job) {
        QelLogPrint(M, QEL_LOG_WARNING, "(QelStopFiletransNow): Filetranscoder does't exist! %s(%u)", __FILE_NAME__, __LINE__);
        // The job may have ended by itself while the stop message was waiting, so a missing job
        // counts as stopped.
        return QEL_OK;
    }
    if (job->State < 0 || job->State > 2) {
        QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_CancelFiletrans_Plus): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // The combination of an immediate stop and a good result empties the queues without waiting
    // and removes the unfinished outputs.
    const uint8_t code = StopFiletranscoder_Plus(job, true, QEL_OK);
    DeleteOneFiletranscoder(job);
    return code;
}

uint8_t Qel_ProcessResultFiletrans(const QelTaskResultMsg* msg, CoreCB* cb) {
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiletrans): enter.%s(%u)", __FILE_NAME__, __LINE__);
    if (!msg || !cb) {
        LogInvalid("(Qel_ProcessResultFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    FileTranscoder* job = FindFiletranscoderByCB(cb);
    if (!job) return NoJob("(Qel_ProcessResultFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__);
    const std::string reported(msg->Path, strnlen(msg->Path, sizeof msg->Path));
    const std::string source = job->Current ? Text(job->Current->Source) : std::string();
    // In a second pass the decoder reads the middle file and reports that path, not the source's.
    const std::string working = InSecondPassOfMiddle(job) ? Text(job->MiddleDest) : source;
    // A message can still be waiting when its task has been replaced by the next one. Acting on it
    // would end the wrong source, so a path that does not match is logged and dropped.
    if (reported != working) {
        QelLogPrint(M, QEL_LOG_WARNING,
                    "Warning(Qel_ProcessResultFiletrans): the reported result file(%s) does't match the processing file(%s). %s(%u)",
                    reported.c_str(), working.c_str(), __FILE_NAME__, __LINE__);
        return QEL_OK;
    }
    uint8_t result = msg->Result;
    uint32_t detail = msg->Detail;
    // A time range that ended well waits for the others; a failed one ends them all.
    if (job->Segmented && result == QEL_OK && JudgeSubTaskFinished(job, msg) == 0) return QEL_OK;
    QelLogPrint(M, QEL_LOG_ALWAYS, "Ripping file finished(%s)(result code: %d) ! ", working.c_str(), result);
    uint32_t outcome = 0;
    // Takes down the finished task and may find it incomplete. The control block is gone
    // afterwards, so further messages of this task no longer find the job.
    uint8_t code = StopFiletranscoder_Plus(job, false, result, &outcome);
    if (code != QEL_OK) {
        LogFailure(code, "Qel_ProcessResultFiletrans: StopFiletranscoder failed.", __FILE_NAME__, __LINE__);
        return code;
    }
    if (result == QEL_OK && outcome != 0) {
        // The task ended, but the source was not converted whole.
        result = QEL_FAILED;
        // The detail becomes the last error and is compared with 23 further down, so it is
        // replaced together with the result.
        detail = outcome;
    }
    // Still true after a task that ended, as the stop keeps the pass mode for it. A task that
    // reported a failure had its mode cleared and goes on below this block.
    if (InFirstPass(job)) {
        // The first pass ended: the outputs are made from the middle file, or it is the output.
        // A first pass that failed has fetched or decoded only part of the source: no output is
        // made from that part as though it were the whole.
        job->SecondPass = 1;
        job->Stage = 1;
        if (result == QEL_OK) {
            // Saves the second pass: the middle file is moved out of "incomplete" and is the
            // output.
            if (JudgeDestMiddleSame(job)) {
                const std::string middle = Text(job->MiddleDest);
                ProcessIncompleteFile(middle.c_str());
                VOS_FsRmdir(PathFolder(middle).c_str());
            } else {
                code = StartFiletranscoder_Plus(job);
                // The source is not finished yet. The second pass sends its own result message,
                // which comes through this function again.
                if (code == QEL_OK) return QEL_OK;
                QelLogPrint(M, QEL_LOG_ERROR,
                            "Error(Qel_ProcessResultFiletrans): StartFiletranscoder_Plus STREAM_TRANSCODING failed!Error code: %d. %s(%u)",
                            code, __FILE_NAME__, __LINE__);
                result = QEL_FAILED;
                detail = code;
            }
        }
        if (result != QEL_OK) {
            const std::string middle = Text(job->MiddleDest);
            // The second start may have failed before it had a graph, and then nothing else has
            // removed the middle file.
            std::remove(middle.c_str());
            VOS_FsRmdir(PathFolder(middle).c_str());
        }
        DeInitStreamTransInfo(job, false);
        job->PassMode = 0;
    }
    // A server that refused the protocol of an "mms://" source is asked again over HTTP.
    if (result != QEL_OK && detail == 23 && StartsWithNoCase(source, "mms")) {
        SetText(job->Current->Source, "http" + source.substr(3));
        if (StartFiletranscoder_Plus(job) == QEL_OK) {
            QelLogPrint(M, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiletrans): start to try http download. %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_OK;
        }
    }
    ++job->SourcesDone;
    job->State = 0;
    SourceNode* finished = job->Current;
    // Cleared before the next source is looked for, so that the loop below can tell by Current
    // whether a new source had been chosen when a start failed.
    job->Current = nullptr;
    if (finished) {
        if (result != QEL_OK) {
            MoveNode(&job->Sources, finished, &job->Failed);
            // The callers see just one result for the whole job; the reason for a failed source is
            // left in the last error.
            QelSetLastError(detail);
        } else {
            QelLogPrint(M, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiletrans): remove file(%s). Sum num:%u; Processed num:%u .%s(%u)",
                        working.c_str(), job->SourceCount, job->SourcesDone, __FILE_NAME__, __LINE__);
            MoveNode(&job->Sources, finished, &job->Done);
            if (job->Sources) {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiletrans): next file name:%s. remain file num:%u .%s(%u)",
                            job->Sources->Source.Text, static_cast<unsigned>(job->SourceCount - job->SourcesDone), __FILE_NAME__, __LINE__);
            } else {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiletrans): no next file . %s(%u)", __FILE_NAME__, __LINE__);
            }
        }
    }
    while (job->Sources && !StopRequested(job->JobId)) {
        code = StartFiletranscoder_Plus(job);
        // A start can return 0 without having made sessions, so the control block is checked as
        // well. Without that check the job would be marked as running and wait for a message that
        // does not come.
        if (code == QEL_OK && job->CB) {
            job->State = 1;
            return QEL_OK;
        }
        if (code == QEL_OK) break;  // nothing left that loads
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_ProcessResultFiletrans): StartFiletranscoder_Plus failed!Error code: %d. %s(%u)", code,
                    __FILE_NAME__, __LINE__);
        // The source was loaded but could not be started, and is moved away so that the next turn
        // does not pick it again. Sources that did not load were already moved by
        // GetNextTransFile, so each turn shortens the list.
        if (SourceNode* failed = job->Current) {
            job->Current = nullptr;
            ++job->SourcesDone;
            MoveNode(&job->Sources, failed, &job->Failed);
        }
        QelSetLastError(detail);
    }
    // Called once, when no source is left or a stop ends the job, while the job still exists. The
    // result is that of the last task that reported, not a sum over all sources.
    if (ResultCallBack callback = g_callbacks.Result.load()) callback(static_cast<int>(job->JobId), result);
    job->State = 0;
    ResetCodecReaders();
    StopFiletranscoder_Plus(job, true, QEL_OK);
    // The job pointer is dead after this line; the log line below uses nothing of it.
    DeleteOneFiletranscoder(job);
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiletrans): ok.%s(%u)", __FILE_NAME__, __LINE__);
    return QEL_OK;
}

namespace {
uint16_t g_lastLoggedPercent = 0;

void ReportStatus(FileTranscoder* job, uint16_t percent) {
    ReportCallBack callback = g_callbacks.Status.load();
    // Status reports come often, so a missing callback is passed over in silence where the other
    // reports complain.
    if (!callback) return;
    // The record is freed when this function returns, so the callback has to copy what it wants to
    // keep.
    auto status = std::make_unique<TransStatus>();
    std::memset(status.get(), 0, sizeof(TransStatus));
    status->OutputMode = job->Params.OutputMode;
    status->SourceCount = job->SourceCount;
    status->SourcesDone = job->SourcesDone;
    // Copies one byte less than the field holds; the zero from the clearing above remains as
    // terminator.
    if (job->Current) std::memcpy(status->SourceText, job->Current->Source.Text, sizeof status->SourceText - 1);
    status->Percent = percent;
    std::memcpy(&status->Info, &job->Info, sizeof status->Info);
    status->Stage = job->Stage;
    callback(static_cast<int>(job->JobId), status.get());
}
}  // namespace

uint8_t Qel_ProcessDynamicInfoFiletrans(const QelTaskDynaInfoMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    FileTranscoder* job = FindFiletranscoderByCB(cb);
    if (!job) return NoJob("(Qel_ProcessResultFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__);
    const int32_t rawPercent = msg->Percent;
    const uint16_t percent = static_cast<uint16_t>(rawPercent);
    const uint32_t duration = job->Info.DurationSeconds;
    // For 200 seconds at 45 percent this gives 90. A source of unknown length keeps the value it
    // had.
    if (duration > 0) job->Info.SecondsConverted = duration * percent / 100;
    ReportStatus(job, percent);
    // Thins out the log: below 10 and above 90 each new percent is written, in between just
    // multiples of nine, so 18 is logged and 19 is not.
    if (percent != 0 && percent > g_lastLoggedPercent && (percent % 9 == 0 || percent > 90 || percent < 10)) {
        QelLogPrint(M, QEL_LOG_KEY, "Key\t(Qel_ProcessDynamicInfoFiletrans): file:%s has been processed %u percents. ",
                    job->Current ? job->Current->Source.Text : "", static_cast<unsigned>(percent));
        g_lastLoggedPercent = percent;
    }
    return QEL_OK;
}


// ---------------------------------------------------------------- changes of a job (caller's thread, run on the routine task)

uint8_t Qel_AddFileTransSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input) {
    if (jobId == 0 || !set || !input) {
        LogInvalid("(Qel_AddFileTransSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // The pointers of the caller are used on the routine task, which is sound because
    // QelRunOnRoutine hands back the result and so returns after the work is done.
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, set, input] {
        FileTranscoder* job = FindFiletranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob("(Qel_AddFileTransSetting): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        auto failed = [](int code, const char* text) {
            LogFailure(code, text, __FILE_NAME__, __LINE__);
            return code;
        };
        // The setting goes onto the job's own list, so later sources get this output too. The rest
        // of the function adds it to the source that is being converted now.
        int code = AddCodecSetOnList(&job->Outputs, set);
        if (code != QEL_OK) return failed(code, "(Qel_AddFileTransSetting): AddCodecSetOnList failed.");
        // The new output reads the same PCM as the job's other outputs: the encoders' shared entry.
        EncSession* enc = FirstEncSessionOf(job->CB);
        if (!enc || !job->SharedEntry || !FirstDecSessionOf(job->CB))
            return failed(QEL_FAILED, "(Qel_AddFileTransSetting): GetFileTransSourEntry failed!");
        // A temporary node, since the naming function takes one: input supplies the extension and
        // set the codec.
        auto node = std::make_unique<CodecSetNode>();
        std::memset(node.get(), 0, sizeof(CodecSetNode));
        std::memcpy(&node->Set, set, sizeof(CodecSet));
        std::memcpy(&node->Dest, input, sizeof(SourceRecord));
        // On the heap from the start, because the entity keeps its address. Moving the pointer
        // into Dests at the end leaves the record where it is.
        auto dest = std::make_unique<SourceRecord>();
        if ((code = GetDestFileNameByInputInfo(job, node.get(), dest.get())) != QEL_OK)
            return failed(code, "(Qel_AddFileTransSetting): GetDestFileNameByInputInfo failed.");
        if ((code = OnSetCodecParam(set)) != QEL_OK) return failed(code, "(Qel_AddFileTransSetting): OnSetCodecParam failed.");
        uint8_t made = QEL_OK;
        ArchiveExistingFile(dest.get());
        ExitNode* exit = CreateOneExit(QEL_MODULE_ENC, QelRandom32(), EXIT_KIND_FILE, &made, dest.get(), &job->Params.Exit);
        if (!exit) return failed(made, "(Qel_AddFileTransSetting): CreateOneExit failed!");
        CodecSet entitySet;
        std::memcpy(&entitySet, set, sizeof entitySet);
        OnMatchMediaFmt(&job->Info.Format, &entitySet);
        entitySet.Dest = dest.get();
        Entity* entity = CreateOneEntity(QEL_MODULE_ENC, ATTR_WORD_ENCODER, job->SharedEntry, exit, &entitySet, &made);
        if (!entity) {
            DeleteOneExit(QEL_MODULE_ENC, exit);
            return failed(made, "(Qel_AddFileTransSetting): CreateOneEntity failed!");
        }
        UseEngineWavContainer(entity);
        if ((made = QEL_AddEntityOnEncSession(entity, enc)) != QEL_OK) {
            // The entity is not part of the session, so it is freed here, before its exit. The
            // shared entry is left alone, as the other outputs still read from it.
            DeleteOneEntity(QEL_MODULE_ENC, entity);
            DeleteOneExit(QEL_MODULE_ENC, exit);
            return failed(made, "(Qel_AddFileTransSetting): QEL_AddEntityOnEncSession failed.");
        }
        // Appended at the end, matching the order of the output list, so positions in both stay
        // equal.
        job->Dests.push_back(std::move(dest));
        return static_cast<int>(QEL_OK);
    }));
}

uint8_t Qel_DelFileTransSetting(uint32_t jobId, int* settingId) {
    if (jobId == 0 || !settingId) {
        LogInvalid("(Qel_DelFileTransSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    const int32_t id = *settingId;
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, id] {
        FileTranscoder* job = FindFiletranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob("(Qel_DelFileTransSetting): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        if (EncSession* enc = FirstEncSessionOf(job->CB)) {
            if (Entity* entity = QEL_FindEncEntityByEntryID(id, enc)) {
                const std::string path = entity->Exits ? ExitPath(entity->Exits) : "";
                // Read before the entity is deleted, as the exits are freed afterwards by
                // themselves. The entry stays, being shared with the other outputs.
                ExitNode* exits = entity->Exits;
                if (QEL_DelEntityOnEncSession(entity, enc) == QEL_OK) {
                    DeleteExitList(QEL_MODULE_ENC, exits);
                    // The output is no longer made; its record is dropped with it.
                    size_t index = 0;
                    // Finds the record by the position of its setting, so this has to run while
                    // the setting is still on the output list; it is removed from there further
                    // down.
                    for (const CodecSetNode* out = job->Outputs; out && index < job->Dests.size(); out = out->Next, ++index) {
                        const int32_t outId = out->Set.SettingId;
                        if (outId == id) {
                            job->Dests.erase(job->Dests.begin() + static_cast<std::ptrdiff_t>(index));
                            break;
                        }
                    }
                }
            }
        }
        DelCodecSetFromList(id, &job->Outputs);
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_AddSourcesFiletrans(uint32_t jobId, const SourceNode* sources) {
    if (jobId == 0 || !sources) {
        LogInvalid("(Qel_AddSourcesFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, sources] {
        FileTranscoder* job = FindFiletranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob("(Qel_AddSourcesFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        // The nodes are copied behind those already waiting. A running job comes to them when the
        // sources before them are done, without a new start.
        return AddSourFilesOnFileList(sources, &job->Sources) == QEL_OK ? static_cast<int>(QEL_OK) : static_cast<int>(QEL_OUT_OF_MEMORY);
    }));
}

uint8_t Qel_PauseFiletrans(uint32_t jobId, int status) {
    if (jobId == 0) {
        LogInvalid("(Qel_PauseFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, status] {
        FileTranscoder* job = FindFiletranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob("(Qel_PauseFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        // The two values are the same numbers as the running and paused states of the job, which
        // allows the status to be stored in State below.
        if (status != 1 && status != 2) {
            QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_PauseFiletrans): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return static_cast<int>(QEL_FAILED);
        }
        // Without sessions there is nothing to pause or resume, as between two sources or after a
        // stop.
        if (!job->CB) return static_cast<int>(QEL_FAILED);
        uint8_t code = QEL_SetEncSessionStatus(FirstEncSessionOf(job->CB), static_cast<uint32_t>(status));
        if (code != QEL_OK) {
            LogFailure(code, "Qel_PauseFiletrans: QEL_SetEncSessionStatus failed.", __FILE_NAME__, __LINE__);
            return static_cast<int>(code);
        }
        code = QEL_SetDecSessionStatus(FirstDecSessionOf(job->CB), static_cast<uint32_t>(status));
        if (code != QEL_OK) {
            LogFailure(code, "Qel_PauseFiletrans: QEL_SetDecSessionStatus failed.", __FILE_NAME__, __LINE__);
            return static_cast<int>(code);
        }
        // Changed after both sessions took the new status, so a refusal by either leaves the job's
        // state as it was. Both values are accepted by QelStopFiletransNow, so a paused job can be
        // stopped.
        job->State = status;
        return static_cast<int>(QEL_OK);
    }));
}

// ---------------------------------------------------------------- reports

uint8_t Qel_ReportsFileInfo(const TransLoadResult* result) {
    // Passes a loading result on to the caller's callback. The first argument is a fixed 1 and not
    // a job id, as it is in the code info, start and stop reports below.
    if (!result) {
        LogInvalid("(Qel_ReportsFileInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack load = g_callbacks.Load.load())
        load(1, result);
    else
        ReportMissingCallback("The return pointer(FileTransLoadCallback) is NULL! \r\n");
    return QEL_OK;
}

uint8_t Qel_ReportsCodeInfo(const CodeInfo* info) {
    // The quiet application type gets no code info at all. The test stands before the one for
    // null, so even a null record gives 0 there.
    if (QelCoreStartProp().AppType == QEL_APP_FILE_TRANSCODER_QUIET) return QEL_OK;
    if (!info) {
        LogInvalid("(Qel_ReportsCodeInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack codeInfo = g_callbacks.CodeInfo.load())
        codeInfo(1, info);
    else
        ReportMissingCallback("The return pointer(FileTransCodecInfoCallback) is NULL! \r\n");
    return QEL_OK;
}

uint8_t Qel_ReportsStartFiletransResult(const JobStartResult* result) {
    if (!result) {
        LogInvalid("(Qel_ReportsStartFiletransResult): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack start = g_callbacks.Start.load())
        start(1, result);
    else
        ReportMissingCallback("The return pointer(FileTransStartCallback) is NULL! \r\n");
    return QEL_OK;
}

uint8_t Qel_ReportsStopFiletransResult(const JobStopResult* result) {
    if (!result) {
        LogInvalid("(Qel_ReportsStopFiletransResult): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack stop = g_callbacks.Stop.load())
        stop(1, result);
    else
        ReportMissingCallback("The return pointer(FileTransStopCallback) is NULL! \r\n");
    return QEL_OK;
}
