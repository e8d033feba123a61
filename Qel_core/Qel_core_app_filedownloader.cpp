// The file downloader: jobs and sources, the segment plan, the tasks of one source and joining.
#include "Qel_core_app_filedownloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Qel_core_common.h"
#include "Qel_core_divide.h"
#include "Qel_core_enc.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_probe.h"
#include "Qel_core_routine.h"
#include "vos.h"

namespace {

// In a plan of more than one segment the task's place decides its attribute word. With three
// segments, index 0 gets the first word, index 1 the middle word and index 2 the last word; with
// two segments the middle word is not used.
constexpr uint32_t kSegmentEntityFirst = ATTR_WORD_DOWNLOAD_FIRST;
constexpr uint32_t kSegmentEntityMiddle = ATTR_WORD_DOWNLOAD_MIDDLE;
constexpr uint32_t kSegmentEntityLast = ATTR_WORD_DOWNLOAD_LAST;
constexpr uint32_t kWholeFileWord = ATTR_WORD_DOWNLOAD;
// CreateSubDownloadTask passes this word for any source, whatever its URL scheme, and only
// afterwards asks IsHttpEntry what kind of entry it got.
constexpr uint32_t kHttpEntryWord = ATTR_WORD_NET_ENTRY;
// Read unit of CopySubtmpToDest. A read shorter than this ends the copy, and the stop flag is
// looked at once per full block, so a larger value makes a join react later to a stop.
constexpr size_t kCopyBlock = 655359;

// The pointers are atomic because the setters store them directly on the calling thread while
// reports are sent from elsewhere. A reporter loads its pointer once into a local and tests and
// calls that local, so a callback set to null in between cannot turn into a call through null.
struct DownloaderCallbacks {
    std::atomic<ReportCallBack> Status{nullptr};
    std::atomic<ReportCallBack> Start{nullptr};
    std::atomic<ResultCallBack> Result{nullptr};
    std::atomic<ReportCallBack> Load{nullptr};
    std::atomic<ReportCallBack> Stop{nullptr};
    std::atomic<ReportCallBack> CurrentInfo{nullptr};
};

DownloaderCallbacks g_callbacks;

// The job list; used on the routine task only.
FileDownloader* g_jobs = nullptr;
// Atomic because QelFileDownloaderCount reads it without going through the routine task, where the
// list itself lives. It rises when QelStartFiledownloadNow links a job and falls in DeleteJob, so
// a new way to add or remove a job has to change both the list and this count.
std::atomic<uint16_t> g_jobCount{0};

// File and line are parameters so that the log names the place that found the bad input; callers
// pass __FILE_NAME__ and __LINE__ themselves.
void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

// Same as LogInvalid, with the numeric code in front. Some callers pass the result of
// QelExportCode here while returning the plain code, so the logged number and the returned one
// need not agree.
void LogFailure(int code, const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code, description, file,
                line);
}

// The message box of a missing callback: the engine has no window, so it is a log line.
void ReportMissingCallback(const char* text) { QelMessageBox(QEL_MB_ICONERROR, "%s", text); }

// Packed record fields are read and written by value, never through a reference.
template <typename T> T Get(T value) { return value; }

// Copies the pointer bytes out of the packed record, which avoids an unaligned read. Null means
// the probe delivered no audio details, and callers test for it. The block belongs to job->Info
// and goes with FreeProbeAudInfo, so the result must not be kept beyond that call.
AudInfo* JobAudInfo(const FileDownloader* job) {
    AudInfo* aud;
    std::memcpy(&aud, &job->Info.AudInfo, sizeof aud);
    return aud;
}

// Bytes of the current source, 0 when unknown; sizes of 4 GiB and more come in the 64-bit field.
uint64_t SourceSize(const FileDownloader* job) {
    const uint64_t wide = Get(job->Info.FileSize64);
    return wide != 0 ? wide : Get(job->Info.FileSize);
}

// The type found by the probe wins. While that is still 0 the type written in the source record is
// used, and without a current source the answer stays 0.
int32_t CurrentType(const FileDownloader* job) {
    int32_t t = Get(job->Info.StreamType);
    if (t == 0 && job->Current != nullptr) t = Get(job->Current->Source.StreamType);
    return t;
}

// Anything that stat finds counts as existing, a folder included. An empty path is reported as
// missing without asking the system.
bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The answer -1 keeps a missing file apart from an empty one. StopFileDownloader looks for exactly
// 0 to remove empty parts, while ProcessMiddleFiles treats a negative size as a failed read.
int64_t FileSizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Chains of source nodes. A node is in exactly one of the job's chains.
void AppendNode(SourceNode*& head, SourceNode* node) { AppendSourceNode(node, &head); }

// Turns the zero-for-success result into true. RetireSource depends on a false answer for a node
// that is not on the chain, because that is what keeps its count right.
bool UnlinkNode(SourceNode*& head, SourceNode* node) { return UnlinkSourceNode(node, &head) == 0; }

// Compares whole texts, case included, so two spellings of one address count as two sources.
bool InChain(const SourceNode* head, const std::string& text) {
    for (const SourceNode* n = head; n != nullptr; n = n->Next)
        if (RecordText(n->Source) == text) return true;
    return false;
}

// A text on any of the job's three chains (pending, done, failed), compared exactly.
bool IsFileInDownloaderList(const FileDownloader* job, const std::string& text) {
    return InChain(job->Pending, text) || InChain(job->Done, text) || InChain(job->Failed, text);
}

// Makes new nodes and copies only the source record, so the caller keeps its own chain and the job
// frees its copies. The count rises with each appended node: if the third of three allocations
// fails, two nodes are on the chain and counted, and they stay there for the caller to free
// through DeleteJob.
int CopyChainInto(SourceNode*& head, const SourceNode* from, uint16_t* count) {
    for (const SourceNode* n = from; n != nullptr; n = n->Next) {
        SourceNode* copy = NewSourceNode();
        if (copy == nullptr) return QEL_OUT_OF_MEMORY;
        std::memcpy(&copy->Source, &n->Source, sizeof copy->Source);
        AppendNode(head, copy);
        if (count != nullptr) ++*count;
    }
    return 0;
}

// Takes a pending source out and counts it done exactly once.
void RetireSource(FileDownloader* job, SourceNode* node, bool failed) {
    // The unlink doubles as the guard. A second call for the same node no longer finds it on
    // Pending and returns before SourcesDone is raised. The node also has to leave Pending before
    // AppendNode, since it has a single Next link and can be on one chain only.
    if (node == nullptr || !UnlinkNode(job->Pending, node)) return;
    // Current may point only at a pending node. Other code reads a non-null Current as a source
    // being worked on, so it is cleared together with the move.
    if (job->Current == node) job->Current = nullptr;
    ++job->SourcesDone;
    AppendNode(failed ? job->Failed : job->Done, node);
}

void StoreLastError(uint32_t detail) { QelSetLastError(detail); }

// The number shown is that of the source now being tried: with 2 sources done out of 5 the text
// reads "Loading file 3 of 5:". The text ends in a colon because the source itself travels in its
// own field.
void ReportLoading(FileDownloader* job, const SourceNode* node) {
    CodeInfo info;
    std::memset(&info, 0, sizeof info);
    info.Kind = 1;
    info.State = 3;
    std::snprintf(info.Text, sizeof info.Text, "Loading file %d of %d:", job->SourcesDone + 1, job->SourceCount);
    std::memcpy(&info.Source, &node->Source, sizeof info.Source);
    Qel_ReportsCurrentInfo(job->JobId, &info);
}

// Clears the whole record first, so unset fields reach the callback as zero, and snprintf cuts
// long texts to the field size with a terminator. Info is copied as bytes, so a pointer inside it
// still refers to the job's own block and is good only while the job holds it.
void FillStatus(FileDownloader* job, DownloadStatus& st, uint16_t percent) {
    std::memset(&st, 0, sizeof st);
    st.OutputMode = Get(job->Params.OutputMode);
    st.SourceCount = job->SourceCount;
    st.SourcesDone = job->SourcesDone;
    if (job->Current != nullptr) std::snprintf(st.SourceText, sizeof st.SourceText, "%s", RecordText(job->Current->Source).c_str());
    std::snprintf(st.DestFile, sizeof st.DestFile, "%s", RecordText(job->Dest).c_str());
    st.Percent = percent;
    std::memcpy(&st.Info, &job->Info, sizeof st.Info);
    st.Stage = job->Stage;
}

// Releases the job's memory but ends no task and leaves the control block alone. The sessions must
// be gone before this call, because the segment plan freed here holds the only per-segment
// pointers to them. Callers either run StopFileDownloader first or come from a start that has
// already cleaned up.
void DeleteJob(FileDownloader* job) {
    // Walking the links instead of the nodes lets one assignment remove the head or a later job
    // alike. A job that is not on the list is still freed below.
    for (FileDownloader** p = &g_jobs; *p != nullptr; p = &(*p)->Next) {
        if (*p == job) {
            *p = job->Next;
            break;
        }
    }
    FreeSourFilesOnFileList(&job->Pending);
    FreeSourFilesOnFileList(&job->Done);
    FreeSourFilesOnFileList(&job->Failed);
    FreeSegmentPlan(job->Plan);
    FreeProbeAudInfo(&job->Info);
    delete job;
    // The test keeps the unsigned count from wrapping from 0 to 65535.
    if (g_jobCount.load() > 0) --g_jobCount;
}

// ---------------------------------------------------------------- tasks of one source

void DeleteJobTasks(FileDownloader* job) {
    // Sessions of the job, in the order they were made (stored in the segment records).
    ExitNode* shared = nullptr;
    // Takes down whatever sessions the plan records. Each Session is cleared once deleted, so a
    // second call finds nothing to do. The plan must therefore still exist here, and
    // FreeSegmentPlan comes after this function in each path that uses both.
    for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
        EncSession* session = seg->Session;
        if (session == nullptr) continue;
        // The loop ends only because QEL_DelEntityOnEncSession takes the first entity off the
        // session's list. The entry and exit lists are read from the entity beforehand, since it
        // must not be touched after that call.
        while (Entity* e = session->Entities) {
            EntryNode* entries = e->Entries;
            ExitNode* exits = e->Exits;
            QEL_DelEntityOnEncSession(e, session);
            DeleteEntryList(QEL_MODULE_ROUTINE, entries);
            // Byte-range segments write through one common exit list. Deleting it with each entity
            // would free it once per segment, so it is remembered and deleted once after the last
            // session. This relies on Download.Kind still being the kind the tasks were created
            // with; change it only after this function has run.
            if (job->Download.Kind == DL_KIND_BYTE_RANGES) shared = exits;
            else DeleteExitList(QEL_MODULE_ROUTINE, exits);
        }
        Qel_DeleteOneEncSession(session);
        seg->Session = nullptr;
    }
    if (shared != nullptr) DeleteExitList(QEL_MODULE_ROUTINE, shared);
}

// Describes a raw copy of the stream: the codec is raw, the container follows from the stream
// type, and format, bitrate and header come from the probe. It stops early, leaving the rest zero,
// when there are no audio details or when the type has no container number.
void FillCodecSet(FileDownloader* job, CodecSet& set) {
    std::memset(&set, 0, sizeof set);
    set.SettingId = static_cast<int32_t>(QelRandom32());
    set.CodecId = static_cast<int32_t>(CODEC_ID_RAW);
    const AudInfo* aud = JobAudInfo(job);
    const int32_t type = CurrentType(job);
    int32_t container = 0;
    // Types missing from this switch keep container 0, and for them nothing beyond the codec and
    // container is filled. Type 6 is the one for which StopFileDownloader also writes a RealMedia
    // index.
    switch (type) {
    case 3: container = 2; break;
    case 6: container = 4; break;
    case 8: container = 3; break;
    case 9: container = 9; break;
    case 10: container = 6; break;
    default: container = 0; break;
    }
    set.ContainerKind = container;
    if (aud == nullptr) {
        // Only these types are worth a log line, as they get a container here that would normally
        // be described by audio details. The set is still returned usable as a plain raw copy.
        if (type == 3 || type == 9 || type == 10)
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED,
                        "Unexpected(CreateSubDownloadTask): shout cast, but pAudInfo null. %s(%u)", __FILE_NAME__, __LINE__);
        return;
    }
    if (container == 0) return;
    // The format block is copied before the single fields are set, so that the copied bytes cannot
    // overwrite a bitrate stored below.
    std::memcpy(reinterpret_cast<char*>(&set) + CODECSET_FORMAT_OFFSET, aud, CODECSET_FORMAT_SIZE);
    // The probe gives bit/s. The MP3 bitrate field holds bit/s; the field at 26 holds kbit/s.
    const uint32_t bitrate = Get(aud->Bitrate);
    // With a probed rate of 128000 bit/s, type 3 stores 128000 here, while type 10 stores 128 in
    // the other field. The division drops fractions, so 128500 also gives 128.
    if (type == 3) set.Mp3Bitrate = static_cast<int32_t>(bitrate);
    else if (type == 9) set.Bitrate = static_cast<int32_t>(Get(aud->DurationSeconds));
    else set.Bitrate = static_cast<int32_t>(bitrate / 1000);
    if (type == 6 || type == 8) {
        // The header is cut to the room in the set, and the cut length is what gets stored.
        // Storing the original length would make a reader of the set run past the end of Header.
        uint32_t len = Get(aud->HeaderLength);
        if (len > sizeof set.Header) len = sizeof set.Header;
        set.HeaderLength = len;
        std::memcpy(set.Header, aud->Header, len);
    }
}

// Builds one segment's chain: an entry reads the source, an entity ties entry, codec set and exits
// together, and a session runs the entity. Until the entity exists, a failure deletes the entry
// here. The exits stay the caller's to delete on failure, because byte-range segments share them.
// On success the session is recorded in the segment, which is how the other functions find it.
int CreateSubDownloadTask(FileDownloader* job, SegmentRecord* seg, ExitNode* exits) {
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(QEL_MODULE_ROUTINE, job->JobId, kHttpEntryWord, &code, &job->Current->Source, seg);
    if (entry == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                    "Error(CreateSubDownloadTask): CreateOneEntry failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
        // A null entry with code 0 still has to fail. Returning 0 would tell CreateTasksOfSource
        // that the segment has a task.
        return code != 0 ? static_cast<int>(code) : static_cast<int>(QEL_FAILED);
    }
    if (job->Pump == MULTI_PUMP && IsHttpEntry(entry)) {
        // A segment is written at its own offset: a server that answers another range than the one
        // asked for fails the segment (the source is then read again as one task).
        uint64_t servedStart, servedEnd;
        std::memcpy(&servedStart, &entry->Body.Http.Open.RangeStart, sizeof servedStart);
        std::memcpy(&servedEnd, &entry->Body.Http.Open.RangeEnd, sizeof servedEnd);
        // The end of a range is exclusive, and 0 stands for the end of the source. A segment with
        // Start 1000 and Length 500 asks for 1500, while the last byte-range segment has Length 0
        // and so asks for 0.
        const uint64_t askedEnd = seg->Length != 0 ? seg->Start + seg->Length : 0;
        // Both ends must match. A server that ignores the range and sends the file from byte 0
        // would otherwise have its start written in the middle of the output.
        if (servedStart != seg->Start || servedEnd != askedEnd) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                        "Error(CreateSubDownloadTask): the range of segment %u is not served. %s(%u)",
                        static_cast<unsigned>(seg->Index), __FILE_NAME__, __LINE__);
            DeleteEntryList(QEL_MODULE_ROUTINE, entry);
            return QEL_READ_FAILED;
        }
    }
    CodecSet set;
    FillCodecSet(job, set);
    uint32_t attr = kWholeFileWord;
    // MULTI_PUMP alone is not enough to call a task a segment. A ranged source of 1.5 MiB is
    // planned as MULTI_PUMP with a single segment, and that task keeps the whole-file word.
    if (job->Pump == MULTI_PUMP && job->Plan.Count > 1) {
        attr = seg->Index == 0 ? kSegmentEntityFirst
               : seg->Index + 1 == job->Plan.Count ? kSegmentEntityLast
                                                   : kSegmentEntityMiddle;
    }
    Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, attr, entry, exits, &set, &code);
    if (entity == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                    "Error(CreateSubDownloadTask): CreateOneEntity failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
        DeleteEntryList(QEL_MODULE_ROUTINE, entry);
        return code != 0 ? static_cast<int>(code) : static_cast<int>(QEL_FAILED);
    }
    // Each task writes its index into its own slot, so segments running side by side do not share
    // one; MergeAsfIndexSlots joins them later. The codec state keeps the address of a slot inside
    // the job, so the job must outlive the session. Copying by offset avoids writing through an
    // unaligned field.
    if (CodecState* state = entity->Codec.Handle) {
        AsfIndexInfo* slot = &job->AsfSlots[seg->Index];
        std::memcpy(reinterpret_cast<char*>(state) + offsetof(CodecState, AsfIndex), &slot, sizeof slot);
    } else {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "Warning(CreateSubDownloadTask): hState null. %s(%u)", __FILE_NAME__, __LINE__);
    }
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Key(CreateSubDownloadTask): Create one downloader successfully.%s(%u)", __FILE_NAME__, __LINE__);
    // Title changes matter only when the output is divided by title, so only then is a tag node
    // attached. A failed allocation is no error: the download runs without the node.
    // Qel_ProcessDynamicInfoFiledownload later looks such nodes up by the source text.
    if (IsIcyFamily(CurrentType(job)) && Get(job->Params.Exit.DivideFileMethod) == QEL_DIVIDE_BY_TITLE) {
        TagInfo empty;
        std::memset(&empty, 0, sizeof empty);
        TagNode* node = CreateOneTagNode(0, &empty, &job->Current->Source);
        if (node != nullptr) {
            node->JobId = job->JobId;
            entity->Tag = node;
        }
    }
    uint8_t name[4];
    SubGetSessionName(3, name);
    // The first task of a source creates the control block and the following ones share it.
    // Messages from sessions are led back to the job by this pointer in FindFiledownloaderByCB, so
    // all segments of a source have to carry the same block.
    if (job->CB == nullptr) {
        job->CB = InitOneCB(QEL_APP_FILE_DOWNLOADER);
        if (job->CB == nullptr) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(CreateSubEncTask): InitOneCB failed. %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_RESOURCE_UNAVAILABLE;
        }
    }
    EncSession* session = Qel_CreateOneEncSession(name, kWholeFileWord, entity, job->CB, &code, job->TimerInterval);
    if (session == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                    "Error(StartFiledownloadcoder): Qel_CreateOneEncSession failed. Error code: %d . %s(%u)", code, __FILE_NAME__, __LINE__);
        return code != 0 ? static_cast<int>(code) : static_cast<int>(QEL_FAILED);
    }
    // Holds the first session only. PauseNow takes a non-null value as the sign that a source has
    // a task to act on.
    if (job->CB->EncSession == nullptr) job->CB->EncSession = session;
    const AudInfo* aud = JobAudInfo(job);
    // The totals are those of the whole source, even for a session that fetches one segment of it.
    session->Segmented = job->Pump == MULTI_PUMP ? 1 : 0;
    session->TotalSize = SourceSize(job);
    session->TotalSeconds = aud != nullptr ? Get(aud->DurationSeconds) : 0;
    session->AlwaysPump = 1;
    // Set as the last step. Code that walks the plan skips records without a session, so a segment
    // counts as having a task only from here on.
    seg->Session = session;
    return 0;
}

// The temporary beside `final`: "<stem>.tmp". One left by a run that ended without finishing
// (the program was killed) is replaced; only when that name cannot be taken over is the first
// free "<stem>_tmpN.tmp" used.
int MakeTemporary(const std::string& final, std::string& tmp) {
    // For "/music/song.mp3" the names tried are "song.tmp", then "song_tmp1.tmp" up to
    // "song_tmp99.tmp", all in the output's own folder. Staying in that folder lets the finished
    // file take its final name by a rename instead of a copy.
    const std::string folder = PathFolder(final), stem = PathStem(final);
    for (int i = 0; i < 100; ++i) {
        tmp = folder + "/" + FitFileName(stem, i == 0 ? std::string() : "_tmp" + std::to_string(i), "tmp");
        if (i == 0) {
            struct stat st;
            // lstat does not follow a symbolic link, and a link is not a regular file, so only a
            // real leftover file is removed. Anything else under that name makes the creation
            // below fail with EEXIST and the next name is tried.
            if (::lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Replacing the unfinished temporary %s", tmp.c_str());
                ::unlink(tmp.c_str());
            }
        }
        // Creating the file claims the name at once, so a second job with the same stem cannot
        // pick it while this one is still setting up its tasks.
        if (CreateFileExclusive(tmp) == 0) return 0;
        // Only a taken name is worth another round. Other errors, such as a missing folder or no
        // write permission, would repeat for each of the names.
        if (errno != EEXIST) return QEL_CREATE_FILE_FAILED;
    }
    return QEL_CREATE_FILE_FAILED;
}

// Output goes one of two ways. Byte ranges and an undivided single task write through one exit on
// job->TmpFile, which ProcessMiddleFiles later renames. Time parts get one file and one exit per
// segment, and a divided single task writes straight to parts named after job->Dest, so neither
// uses TmpFile.
int CreateTasksOfSource(FileDownloader* job) {
    const int32_t divide = Get(job->Params.Exit.DivideFileMethod);
    if (job->Download.Kind == DL_KIND_BYTE_RANGES || (job->Download.Kind == DL_KIND_ONE_TASK && divide == QEL_DIVIDE_NONE)) {
        // One file exit on a temporary beside the output, renamed when complete.
        std::string tmp;
        int rc = MakeTemporary(RecordText(job->Dest), tmp);
        if (rc != 0) return rc;
        // Recorded before anything else can fail, because DiscardTemporaries finds the file to
        // delete only through this field.
        SetRecordText(job->TmpFile, tmp);
        ExitSetting setting;
        std::memset(&setting, 0, sizeof setting);
        // An undivided single task keeps the zeroed setting. For byte ranges the exit is told that
        // several writers share the file and how large the whole is.
        if (job->Download.Kind == DL_KIND_BYTE_RANGES) {
            setting.DivideFileMethod = static_cast<int32_t>(QEL_DIVIDE_SEGMENTED);
            setting.DivideUnitNum = Get(job->Info.FileSize);
        }
        uint8_t code = 0;
        // Setting the lowest bit keeps the random id from ever being 0.
        ExitNode* exit = CreateOneExit(QEL_MODULE_ROUTINE, QelRandom32() | 1, 0, &code, &job->TmpFile, &setting);
        if (exit == nullptr) {
            ::unlink(tmp.c_str());
            return code != 0 ? static_cast<int>(code) : static_cast<int>(QEL_CREATE_FILE_FAILED);
        }
        for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
            // A stop leaves the remaining segments without a task and still returns 0.
            // StartFileDownloader looks at the flag again before starting sessions and then takes
            // down what was created.
            if (QelStopFlag() != 0) break;
            rc = CreateSubDownloadTask(job, seg, exit);
            if (rc != 0) {
                // If the first segment fails, no earlier session holds the exit, so it is deleted
                // here. If a later one fails, the earlier sessions already use it, and
                // DeleteJobTasks deletes it after them; freeing it here as well would release it
                // twice.
                if (seg == job->Plan.Head) DeleteExitList(QEL_MODULE_ROUTINE, exit);
                return rc;
            }
        }
        return 0;
    }
    for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
        if (QelStopFlag() != 0) break;
        ExitSetting setting;
        std::memcpy(&setting, &job->Params.Exit, sizeof setting);
        const SourceRecord* dest = &job->Dest;
        if (job->Download.Kind == DL_KIND_TIME_PARTS) {
            // Time parts are planned only when the output is not divided, so the caller's exit
            // settings are replaced by a cleared one. Each part is a plain file of its own that
            // CopySubtmpToDest reads back later.
            std::memset(&setting, 0, sizeof setting);
            setting.DivideUnitNum = Get(job->Info.FileSize);
            dest = &seg->TmpFile;
            // A file that already has the part's name fails the source instead of being written
            // over.
            if (CreateFileExclusive(RecordText(*dest)) != 0) return QEL_CREATE_FILE_FAILED;
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Outputting file's name: %s", RecordText(*dest).c_str());
        }
        uint8_t code = 0;
        ExitNode* exit = CreateOneExit(QEL_MODULE_ROUTINE, QelRandom32() | 1, 0, &code, dest, &setting);
        if (exit == nullptr) return code != 0 ? static_cast<int>(code) : static_cast<int>(QEL_CREATE_FILE_FAILED);
        int rc = CreateSubDownloadTask(job, seg, exit);
        if (rc != 0) {
            // Here each exit serves one segment only, so unlike the shared exit above it is
            // deleted whichever segment failed.
            DeleteExitList(QEL_MODULE_ROUTINE, exit);
            return rc;
        }
    }
    return 0;
}

// The names of time parts are stored in the segment records, so this must run before
// FreeSegmentPlan and before Download.Kind is changed. TmpFile is cleared so that a later call
// cannot delete a file that has taken the same name since.
void DiscardTemporaries(FileDownloader* job) {
    if (job->Download.Kind == DL_KIND_TIME_PARTS) {
        for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) ::unlink(RecordText(seg->TmpFile).c_str());
    } else if (job->TmpFile.Text[0] != '\0') {
        ::unlink(RecordText(job->TmpFile).c_str());
    }
    std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
}

// A single task on a source of unknown length (ICY and other live streams, no Content-Length)
// keeps what it received when it is stopped or its stream ends early, under the final name.
bool KeepsWhatWasReceived(const FileDownloader* job) {
    // A known size rules this out, because a short file is then a failed read. A divided output
    // has no TmpFile and gives false too, since its parts already carry their own names. An empty
    // temporary is not worth keeping.
    if (job->Download.Kind != DL_KIND_ONE_TASK || SourceSize(job) != 0) return false;
    const std::string tmp = RecordText(job->TmpFile);
    if (tmp.empty()) return false;
    return FileSizeOf(tmp) > 0;
}

// Ends the current source's tasks; joins (or discards) its files. The code of the join.
int StopFileDownloader(FileDownloader* job, bool discard) {
    // Without a control block no session was created for the current source, so only files and
    // memory are left to clean. This is also the normal path when the last source has ended and
    // the job itself is being removed.
    if (job->CB == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                    "Warning(StopFileDownloader, id:%u): filedownloader control block pointer: null! %s(%u)", job->JobId, __FILE_NAME__, __LINE__);
        DiscardTemporaries(job);
        FreeAsfIndexSlots(job);
        FreeSegmentPlan(job->Plan);
        FreeProbeAudInfo(&job->Info);
        return 0;
    }
    // Finished parts of a divided output leave "incomplete" unless discarding; the last part of a
    // stream of unknown size stays there. A part opened by a division that nothing was written to
    // afterwards (the output ended exactly at a threshold) is removed, never left empty.
    const bool sizeKnown = SourceSize(job) != 0;
    const bool divided = Get(job->Params.Exit.DivideFileMethod) != QEL_DIVIDE_NONE;
    std::vector<std::string> emptyParts;
    // The parts are looked at while the sessions still exist, because path and part number are
    // read from their exits. Only the first entity of each session is examined.
    if (divided) {
        for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
            Entity* e = seg->Session != nullptr ? seg->Session->Entities : nullptr;
            if (e == nullptr) continue;
            if (ExitNode* exit = e->Exits; exit != nullptr && exit->Kind == EXIT_KIND_FILE && exit->Body.File.PartNumber > 0) {
                // Bytes waiting in the stdio buffer are not part of the size that stat reports.
                // Without the flush a part that has data could be taken for an empty one.
                if (exit->Body.File.File != nullptr) std::fflush(exit->Body.File.File);
                const std::string path = ExitPath(exit);
                if (FileSizeOf(path) == 0) {
                    emptyParts.push_back(path);
                    continue;
                }
            }
            // With an unknown size nobody can tell whether the last part is complete, so it is
            // left where it is.
            if (!discard && sizeKnown) FinishIncompletePart(e, discard);
        }
    }
    // Sessions go before the control block they were created on, and both go before the files are
    // measured, renamed or joined below, so that no task writes to them any more.
    DeleteJobTasks(job);
    DeInitOneCB(job->CB);
    job->CB = nullptr;
    for (const std::string& path : emptyParts) {
        // The size is taken a second time because the session was still running after the first
        // look.
        if (FileSizeOf(path) == 0) ::unlink(path.c_str());
        else if (!discard && sizeKnown) ProcessIncompleteFile(path.c_str());  // bytes came after the look
    }
    int rc = 0;
    // A discard normally deletes everything. The exception is tested only now, after the tasks
    // have ended, so that the file size it looks at is the final one.
    if (discard && KeepsWhatWasReceived(job)) {
        // A live stream (no length) that was stopped or dropped: what came is the recording.
        rc = ProcessMiddleFiles(job);
    } else if (discard) {
        DiscardTemporaries(job);
    } else {
        // Joining can fail even though the download itself went well. The code is returned, and
        // Qel_ProcessResultFiledownload turns it into the failure of the source.
        rc = ProcessMiddleFiles(job);
        if (rc == 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Combining file finished! ");
        } else {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(StopFileDownloader):ProcessMiddleFiles failed! %s(%u)", __FILE_NAME__, __LINE__);
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Combining file failed! ");
        }
    }
    // The index writer needs the slot filled by the task and the output under its final name. It
    // therefore stands after the rename and before the slots are released.
    if (CurrentType(job) == 6) WriteRMIndexRegionOfOneTaskDownloader(job);
    FreeAsfIndexSlots(job);
    FreeSegmentPlan(job->Plan);
    // The probe's block goes last: the size check, the join and the type test above all read
    // job->Info.
    FreeProbeAudInfo(&job->Info);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(StopFileDownloader, id:%u): StopFileDownloader succeed. %s(%u)", job->JobId, __FILE_NAME__, __LINE__);
    return rc;
}

// Answers before the source has been probed, so the path is built from an Info that holds only the
// stream type of the source record. A path that cannot be built counts as existing, which makes
// GetNextDownloadFileNode skip the source.
bool JudgeDestDownloadFileIfExist(FileDownloader* job, SourceNode* node) {
    SourceNode* saved = job->Current;
    job->Current = node;
    DownloadFileInfo info;
    std::memset(&info, 0, sizeof info);
    info.StreamType = Get(node->Source.StreamType);
    std::string path;
    int rc = BuildDownloadOutputPath(job->Params, node->Source, info,
                                     DownloadOutputExtension(job->Params, Get(node->Source.StreamType)), path);
    job->Current = saved;
    return rc != 0 || FileExists(path);
}

// Has to differ from 0 and from the failure codes of ParsePlayList, since the caller treats the
// three outcomes differently.
constexpr int kListSeenBefore = -1;

// Expands the playlist at `node` unless this job expanded it before (or has expanded as many
// lists as it may): 0 expanded, kListSeenBefore, or ParsePlayList's failure.
int ExpandOnce(FileDownloader* job, SourceNode* node) {
    const std::string text = RecordText(node->Source);
    // Guards against lists that lead back to each other. If A names B and B names A, both are
    // expanded once and the second meeting with A ends here. The limit on the number of lists
    // stops chains of ever new ones.
    if (job->ExpandedLists.count(text) != 0 || job->ExpandedLists.size() >= static_cast<size_t>(kMaxPlaylistItems))
        return kListSeenBefore;
    // Remembered before parsing, so a list that fails to parse is not tried a second time, and
    // with the text it had before ParsePlayList works on the node.
    job->ExpandedLists.insert(text);
    return ParsePlayList(node);
}

// Works on the head of Pending until a source can be loaded. Each round returns the head, retires
// it or expands it as a playlist, so the list is used up step by step. The node returned stays on
// Pending, and job->Info then holds its probe result. Null means that nothing is left or that a
// stop came; the caller must test the stop flag first, as the code may be 0 in that case.
SourceNode* GetNextDownloadFileNode(FileDownloader* job, int* code) {
    bool skipped = false;
    *code = 0;
    while (job->Pending != nullptr) {
        SourceNode* node = job->Pending;
        const std::string text = RecordText(node->Source);
        bool skip = false;
        if (Get(job->Params.SkipDestIfExist) != 0 && JudgeDestDownloadFileIfExist(job, node)) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Skip file(%s)! ", text.c_str());
            skip = true;
        }
        if (!skip) {
            job->Stage = 3;
            ReportLoading(job, node);
            // A source already marked as a playlist is expanded without being probed. The round
            // starts again because the head of Pending is now a different entry. If the expansion
            // is refused or fails, the entry is probed like any other.
            if (Get(node->Source.StreamType) == STREAM_TYPE_METAFILE && ExpandOnce(job, node) == 0) continue;
            // The probe works on a copy because it may replace the address. The node keeps its own
            // text until the check for duplicates has accepted the new one.
            SourceRecord probed;
            std::memcpy(&probed, &node->Source, sizeof probed);
            DownloadFileInfo info;
            std::memset(&info, 0, sizeof info);
            int rc = GetDownloadFileInfo(static_cast<int>(job->JobId), &probed, &info);
            if (rc == 0 && Get(info.StreamType) == STREAM_TYPE_METAFILE) {
                // A playlist: its first item takes the node's place and is probed in turn; a list
                // expanded before in this job is passed over.
                const int expanded = ExpandOnce(job, node);
                // Three outcomes: an expanded list starts a new round, a list seen before is
                // retired as done, and a list that could not be parsed falls through and is
                // downloaded as an ordinary file.
                if (expanded == 0) {
                    FreeProbeAudInfo(&info);
                    continue;
                }
                if (expanded == kListSeenBefore) {
                    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "This replaced url(%s) is in source list, so skip; ", text.c_str());
                    FreeProbeAudInfo(&info);
                    RetireSource(job, node, false);
                    if (QelStopFlag() != 0) return nullptr;
                    continue;
                }
            }
            if (rc == 0) {
                const std::string probedText = RecordText(probed);
                // The node is itself on Pending, so its unchanged text would always be found in
                // the list; that is why equality is tested first. A source A that the probe turned
                // into B is accepted only if B is on none of the three chains.
                if (probedText == text || !IsFileInDownloaderList(job, probedText)) {
                    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Load file successfully(%s)! ", text.c_str());
                    std::memcpy(&node->Source, &probed, sizeof probed);
                    // The copy takes over the pointer to the audio details, so this path must not
                    // free info. The paths that drop the probe result free it themselves.
                    std::memcpy(&job->Info, &info, sizeof info);
                    return node;
                }
                QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "This replaced url(%s) is in source list, so skip; ", probedText.c_str());
                FreeProbeAudInfo(&info);
                // A duplicate is retired as done, not as failed, so it does not turn the job's
                // result into an error.
                RetireSource(job, node, false);
                if (QelStopFlag() != 0) return nullptr;
                continue;
            }
            if (QelStopFlag() != 0) return nullptr;
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Load file failed(%s)! Error code:%d; ", text.c_str(), rc);
            *code = rc;
            // Kept apart from the code returned here, because a later source may run and the job
            // must still report this failure at its end.
            job->LastFailure = rc;
            StoreLastError(static_cast<uint32_t>(rc));
        } else {
            skipped = true;
        }
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "Error(GetNextDownloadFileNode): %s file unknown format. %s(%u)", text.c_str(), __FILE_NAME__, __LINE__);
        // Both skipped and unreadable sources arrive here; only the unreadable ones go to the
        // Failed chain.
        RetireSource(job, node, !skip);
    }
    // A real failure outranks a skip. If one source fails with 5 and another is skipped, the code
    // is 5; if all were skipped it is QEL_ALL_SKIPPED. A list that ran out through duplicates
    // alone gets QEL_FAILED below, so null without a stop never comes with code 0.
    if (skipped && *code == 0) *code = QEL_ALL_SKIPPED;
    if (*code == 0) *code = QEL_FAILED;
    return nullptr;
}

// Brings one source from the pending list to running sessions: probe, choice of kind, segment
// plan, tasks, start. Zero means running or stopped, and StartNextRunnable tells them apart by
// Current and CB. On a failure everything built for the source is taken down again, but the node
// stays in Current so that the caller can retire it.
int StartFileDownloader(FileDownloader* job) {
    if (job == nullptr) return QEL_INVALID_PARAMS;
    if (job->Pending == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "(StartFileDownloader): pProperty->pSourceFileNameHead == null!");
        return QEL_FAILED;
    }
    int code = 0;
    SourceNode* node = GetNextDownloadFileNode(job, &code);
    if (node == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                    "Error(StartFileDownloader): (StartFileDownloader): GetNextDownloadFileNode failed!. %s(%u)", __FILE_NAME__, __LINE__);
        if (QelStopFlag() != 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "KEY(StartFileDownloader): Reset flag is 1, so return ok. %s(%u)", __FILE_NAME__, __LINE__);
            return 0;
        }
        return code;
    }
    std::memset(&job->Dest, 0, sizeof job->Dest);
    job->Current = node;
    job->Stage = 0;
    if (QelStopFlag() != 0) return 0;
    // The lists of the previous source must have been released by FreeAsfIndexSlots before this,
    // because clearing the slots drops the references to them.
    std::memset(job->AsfSlots, 0, sizeof job->AsfSlots);
    // The kind has to be chosen first, since the segment plan is calculated in bytes or seconds
    // depending on it.
    int rc = InitStreamDownloadInfo(job);
    if (rc == 0) rc = InitFileSegmentsSettings(job);
    if (rc == 0) {
        rc = CreateTasksOfSource(job);
        // Only a plan made for several connections has a simpler form to fall back to, and a stop
        // must not trigger a second attempt. The steps are in a fixed order: the tasks go while
        // Kind still says who owns the exit, and the temporaries go while the plan still holds
        // their names.
        if (rc != 0 && job->Pump == MULTI_PUMP && QelStopFlag() == 0) {
            // A location that does not serve the ranges asked for (or refuses more connections):
            // the source is read again as one task from its start, never at a wrong offset.
            DeleteJobTasks(job);
            DiscardTemporaries(job);
            FreeSegmentPlan(job->Plan);
            job->Pump = SIMPLE_PUMP;
            job->Download.Kind = DL_KIND_ONE_TASK;
            job->Plan.Count = 1;
            // A zeroed record has Start 0 and Length 0, which means the whole source from its
            // beginning.
            job->Plan.Head = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
            rc = job->Plan.Head == nullptr ? static_cast<int>(QEL_OUT_OF_MEMORY) : CreateTasksOfSource(job);
        }
    }
    if (rc == 0 && QelStopFlag() == 0) {
        // The semaphore is held while all sessions of the source are started and given back even
        // if one of them fails, because the loop ends on a bad code instead of returning.
        if (VOS_SmP(QelCoreEncSm(), 3000) != VOS_OK) {
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS,
                        "It's too busy to start another session. Please try it again later. Error code: (QEL_REQUESTFORSIGNAL_FAIL). ");
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR,
                        "Error(StartFileDownloader): StartFileDownloader request signal to start Encode  failed. %s(%u)", __FILE_NAME__, __LINE__);
            rc = QEL_ENCODER_BUSY;
        } else {
            // The first session that does not start ends the loop. Those already started are taken
            // down by DeleteJobTasks in the failure path.
            for (SegmentRecord* seg = job->Plan.Head; seg != nullptr && rc == 0; seg = seg->Next)
                if (seg->Session != nullptr) rc = StartOneEncSession(seg->Session);
            VOS_SmV(QelCoreEncSm());
        }
        if (rc == 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(StartFileDownloader): StartFileDownloader succeed. %s(%u)", __FILE_NAME__, __LINE__);
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Start downloading file successfully(%s)! ", RecordText(node->Source).c_str());
            return 0;
        }
    }
    // Failures and a stop that came during the preparation both end up here. The tasks are removed
    // before the control block and the files, and the plan goes last because the two steps before
    // it still read it.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Start downloading file failed (%s); error code: %d ! ", RecordText(node->Source).c_str(), rc);
    DeleteJobTasks(job);
    if (job->CB != nullptr) DeInitOneCB(job->CB);
    job->CB = nullptr;
    DiscardTemporaries(job);
    FreeSegmentPlan(job->Plan);
    if (QelStopFlag() != 0) return 0;
    // Guarantees a nonzero code, so that StartNextRunnable does not mistake the failure for a
    // stop.
    return rc != 0 ? rc : static_cast<int>(QEL_FAILED);
}

// Starts sources until one runs; failed ones are retired and their code kept as the job's last
// failure. 0 when one runs (or the job was stopped); else the code of the last failing source,
// or 163 when every source left was skipped.
int StartNextRunnable(FileDownloader* job) {
    // A failing source is retired, so each round shortens Pending and the loop ends. If A fails
    // with 12 and B runs, the result is 0 while LastFailure stays 12 and is reported when the job
    // ends.
    while (job->Pending != nullptr) {
        int rc = StartFileDownloader(job);
        // Both pointers are needed to recognise a running source, because StartFileDownloader also
        // returns 0 when it was stopped halfway.
        if (rc == 0 && job->Current != nullptr && job->CB != nullptr) {
            job->State = 1;
            return 0;
        }
        if (rc == 0) return 0;  // stopped
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(Qel_ProcessResultFiledownload): StartFileDownloader failed!Error code: %d. %s(%u)",
                    rc, __FILE_NAME__, __LINE__);
        if (rc == QEL_ALL_SKIPPED) return job->LastFailure != 0 ? job->LastFailure : rc;
        job->LastFailure = rc;
        // Failures found while probing have already retired their nodes and leave Current null.
        // Only a source that failed after being chosen is still pending and has to be moved here.
        if (job->Current != nullptr) RetireSource(job, job->Current, true);
        StoreLastError(static_cast<uint32_t>(rc));
    }
    return job->LastFailure != 0 ? job->LastFailure : static_cast<int>(QEL_FAILED);
}


// Runs on the routine task because it reads the job list. The job must be running or paused and
// have a session; between two sources, State is 0 and the request fails.
uint8_t PauseNow(uint32_t jobId, int status) {
    FileDownloader* job = FindFiledownloaderById(jobId);
    if (!job) {
        LogFailure(QelExportCode(QEL_NO_SUCH_DOWNLOADER), "(Qel_PauseFiledownload): Filedownloader does't exist!", __FILE_NAME__,
                   __LINE__);
        return QEL_NO_SUCH_DOWNLOADER;
    }
    if ((job->State != 1 && job->State != 2) || !job->CB || !job->CB->EncSession) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_PauseFiledownload): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Every segment task of the source pauses and resumes together.
    for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
        if (seg->Session == nullptr) continue;
        const uint8_t code = QEL_SetEncSessionStatus(seg->Session, static_cast<uint32_t>(status));
        if (code != QEL_OK) {
            LogFailure(code, "Qel_PauseFiledownload: QEL_SetEncSessionStatus failed.", __FILE_NAME__, __LINE__);
            return code;
        }
    }
    // Status 1 means running; any other value is recorded as paused. The state changes only after
    // all segments accepted the new status.
    job->State = status == 1 ? 1 : 2;
    return QEL_OK;
}

}  // namespace

// ---------------------------------------------------------------- caller's thread

uint8_t Qel_StartFiledownload(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params) {
    if (jobId == 0 || !sources || !params) {
        LogInvalid("(Qel_StartFiledownload): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // A cancel leaves the flag at 1. Without this reset the new job would stop at its first check.
    // The flag takes no job id, so it applies to the whole engine.
    QelSetStopFlag(0);
    return QelCoreStartFileDownload(jobId, sources, params);
}

uint8_t Qel_GetDownloadFileInfo(const SourceRecord* source) {
    if (!source) {
        LogInvalid("(Qel_GetDownloadFileInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // Clears a flag left by an earlier cancel, as in Qel_StartFiledownload, since the request
    // would otherwise begin with a stop already raised.
    QelSetStopFlag(0);
    return QelCoreGetDownloadFileInfo(source);
}

uint8_t Qel_CancelFiledownload(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_CancelFiledownload): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // Raised on the caller's thread before the request is handed on. A probe loop or a start in
    // progress on the routine task can then end at its next check instead of holding up the stop.
    // The reader's reset comes after the flag, so work it releases already sees the stop.
    QelSetStopFlag(1);
    if (Filter_ResetFn reset = QelStreamReader().FilterReset) reset();
    return QelCoreStopFileDownload(jobId);
}

uint8_t Qel_PauseFiledownload(uint32_t jobId, int status) {
    if (jobId == 0) {
        LogInvalid("(Qel_PauseFiledownload): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // The job list may be used on the routine task only, so the work is sent there and its code
    // brought back.
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, status] { return static_cast<int>(PauseNow(jobId, status)); }));
}

// Leaves the stop flag set when it returns; the next call that begins work clears it.
uint8_t Qel_ResetFiledownload() {
    QelSetStopFlag(1);
    if (Filter_ResetFn reset = QelStreamReader().FilterReset) reset();
    return static_cast<uint8_t>(QelRunOnRoutine([] {
        // Every job is stopped with discard and deleted here, on the routine task.
        while (g_jobs) {
            // The head is taken anew in each round because DeleteJob unlinks it. Stopping comes
            // first, since DeleteJob does not end sessions.
            FileDownloader* job = g_jobs;
            StopFileDownloader(job, true);
            DeleteJob(job);
        }
        return static_cast<int>(QEL_OK);
    }));
}

// Null is accepted and turns the reports off. For status and result reports a missing callback is
// silent, whereas the load, start, stop and current-info reports write a message through
// ReportMissingCallback.
uint8_t Qel_SetFiledownloadStatusCallBack(ReportCallBack callback) {
    g_callbacks.Status.store(callback);
    return QEL_OK;
}

// The callback gets the job id and a JobStartResult.
uint8_t Qel_SetFiledownloadStartCallBack(ReportCallBack callback) {
    g_callbacks.Start.store(callback);
    return QEL_OK;
}

// Called once the last source of a job has ended, with the job id and LastFailure. The job still
// exists during the call and is deleted right after it.
uint8_t Qel_SetFiledownloadResultCallback(ResultCallBack callback) {
    g_callbacks.Result.store(callback);
    return QEL_OK;
}

// The first argument of this callback is always 1, not a job id, because a load request is made
// for a source and not for a job.
uint8_t Qel_SetFiledownloadLoadCallBack(ReportCallBack callback) {
    g_callbacks.Load.store(callback);
    return QEL_OK;
}

// The callback gets the job id and a JobStopResult.
uint8_t Qel_SetFiledownloadStopCallBack(ReportCallBack callback) {
    g_callbacks.Stop.store(callback);
    return QEL_OK;
}

// Receives the "Loading file" messages of ReportLoading among others. Nothing is sent while the
// engine runs as the quiet transcoder type.
uint8_t Qel_SetFiledownloadCurrentInfoCallBack(ReportCallBack callback) {
    g_callbacks.CurrentInfo.store(callback);
    return QEL_OK;
}

uint16_t QelFileDownloaderCount() { return g_jobCount.load(); }

// ---------------------------------------------------------------- routine task

FileDownloader* FindFiledownloaderById(uint32_t jobId) {
    // An id occurs at most once in the list, because QelStartFiledownloadNow searches here before
    // it adds a job.
    for (FileDownloader* j = g_jobs; j != nullptr; j = j->Next)
        if (j->JobId == jobId) return j;
    return nullptr;
}

FileDownloader* FindFiledownloaderByCB(const CoreCB* cb) {
    // A job without a running source has a null CB, so a null argument must not match anything.
    // Once StopFileDownloader has cleared the CB, late messages of that source no longer find the
    // job by it.
    for (FileDownloader* j = g_jobs; j != nullptr; j = j->Next)
        if (cb != nullptr && j->CB == cb) return j;
    return nullptr;
}

uint16_t SpeedToInterval(uint16_t speed) {
    // Faster means a shorter interval: speed 100 gives 10, speed 50 gives 10 + 50 * 490 / 100 =
    // 255, and speed 0 gives 500. Values above 100 are treated as 100, which keeps the result from
    // dropping below 10.
    if (speed > 100) speed = 100;
    return static_cast<uint16_t>(10 + (100 - speed) * 490 / 100);
}

int BandwidthSegmentLimit(int index, bool hasVideo) {
    // Sources with video get fewer connections for the same index: index 9 allows 6 with video and
    // 12 without. An index not listed, negative ones included, means a single segment.
    // InitFileSegmentsSettings lowers the result further.
    if (hasVideo) {
        switch (index) {
        case 7: return 2;
        case 8: return 3;
        case 9:
        case 10: return 6;
        default: return 1;
        }
    }
    switch (index) {
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    case 8: return 6;
    case 9: return 12;
    case 10: return 16;
    default: return 1;
    }
}

// Creates the job or reuses an idle one, copies the parameters and sources, and starts the first
// source that works. The returned job belongs to the list. Null with *code 0 means that a stop
// came during the start; any other null carries the failure. In both cases the job has already
// been deleted.
FileDownloader* QelStartFiledownloadNow(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params,
                                        uint8_t* code) {
    if (code == nullptr) return nullptr;
    if (jobId == 0 || sources == nullptr || params == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "%s", "(QelStartFiledownloadNow): invalid input params!");
        *code = QEL_INVALID_PARAMS;
        return nullptr;
    }
    QelSetStopFlag(0);
    FileDownloader* job = FindFiledownloaderById(jobId);
    // Only an idle job may be given new work. For one that is running or paused the call fails and
    // leaves it as it was.
    if (job != nullptr && job->State != 0) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelStartFiledownloadNow): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        *code = QEL_FAILED;
        return nullptr;
    }
    if (job == nullptr) {
        job = new FileDownloader();
        job->JobId = jobId;
        std::memset(&job->Dest, 0, sizeof job->Dest);
        std::memset(&job->Info, 0, sizeof job->Info);
        std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
        std::memset(job->AsfSlots, 0, sizeof job->AsfSlots);
        // New jobs go to the end, so the list keeps the order of creation. For an empty list the
        // loop does not run and the head itself is set.
        FileDownloader** tail = &g_jobs;
        while (*tail != nullptr) tail = &(*tail)->Next;
        *tail = job;
        ++g_jobCount;
    }
    std::memcpy(&job->Params, params, sizeof job->Params);
    // An existing job keeps the sources it has; the new ones are added behind them and to the same
    // count.
    if (int rc = CopyChainInto(job->Pending, sources, &job->SourceCount); rc != 0) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", rc,
                    "StartFileDownloader: AddSourFilesOnFileList failed.", __FILE_NAME__, __LINE__);
        DeleteJob(job);
        *code = static_cast<uint8_t>(rc);
        return nullptr;
    }
    // Each session created from now on gets this interval. It is calculated once per start call,
    // not per source.
    job->TimerInterval = SpeedToInterval(Get(params->Speed));
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Debug(CreateOneFiledownloader): timer interval: %u. %s(%u)", job->TimerInterval, __FILE_NAME__, __LINE__);
    job->SegmentsAllowed = Get(params->SegmentsAllowed);
    job->MaxSubTaskNum = Get(params->MaxSubTaskNum);
    job->LastFailure = 0;
    int rc = StartNextRunnable(job);
    if (rc != 0 || job->CB == nullptr) {
        // A return of 0 without a control block is a stopped start. The code chosen here is used
        // only if the stop flag is no longer set.
        if (rc == 0) rc = job->LastFailure != 0 ? job->LastFailure : static_cast<int>(QEL_FAILED);
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Error(QelStartFiledownloadNow): StartFileDownloader failed. %s(%u)", __FILE_NAME__, __LINE__);
        DeleteJob(job);
        *code = QelStopFlag() != 0 ? 0 : static_cast<uint8_t>(rc);
        return nullptr;
    }
    *code = 0;
    return job;
}

// Stops and removes a job. An unknown id gives success, so stopping twice does no harm. The result
// is the code of StopFileDownloader, which can be nonzero when a live recording could not be given
// its final name.
uint8_t QelStopFiledownloadNow(uint32_t jobId) {
    if (jobId == 0) return QEL_INVALID_PARAMS;
    FileDownloader* job = FindFiledownloaderById(jobId);
    if (job == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "(QelStopFiledownloadNow): filedownloader does't exist! %s(%u)", __FILE_NAME__, __LINE__);
        return 0;
    }
    if (job->State < 0 || job->State > 2) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelStopFiledownloadNow): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Called with discard, so unfinished temporaries are deleted, except for what a live stream of
    // unknown length has already delivered.
    const int rc = StopFileDownloader(job, true);
    DeleteJob(job);
    return static_cast<uint8_t>(rc);
}

// Used while time parts are being joined. By then the download is over, so the byte count is given
// as the full size of the source and only the percentage moves.
int Qel_ReportsDynaInfoOfDownloader(FileDownloader* job, int percent) {
    if (job == nullptr) return QEL_INVALID_PARAMS;
    auto st = std::make_unique<DownloadStatus>();
    FillStatus(job, *st, static_cast<uint16_t>(percent));
    st->Info.BytesDone = static_cast<uint32_t>(SourceSize(job));
    if (ReportCallBack status = g_callbacks.Status.load()) status(static_cast<int>(job->JobId), st.get());
    return 0;
}

// Handles the end of a task: it finds the job, waits for the other segments, closes the source,
// and starts the next one or ends the job. The job may have been deleted when this returns.
uint8_t Qel_ProcessResultFiledownload(const QelTaskResultMsg* msg, CoreCB* cb) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiledownload): enter.%s(%u)", __FILE_NAME__, __LINE__);
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    struct {
        uint8_t Result;
        uint32_t Detail;
        void* Session;
    } result{msg->Result, msg->Detail, msg->Session};
    FileDownloader* job = FindFiledownloaderByCB(cb);
    // A message that was still queued when its source was stopped ends here, because the job no
    // longer has that control block.
    if (job == nullptr || job->Current == nullptr) {
        const std::string path(msg->Path, strnlen(msg->Path, sizeof msg->Path));
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "(Qel_ProcessResultFiledownload): file downloader(%s) does't exist!",
                    path.c_str());
        return QEL_NO_SUCH_DOWNLOADER;
    }
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(Qel_ProcessResultFiledownload(id:%u)): enter.%s(%u)", job->JobId, __FILE_NAME__, __LINE__);
    int code = result.Result;
    // A file that could not be written ends its source with the write failure itself.
    if (code == QEL_FAILED && result.Detail == QEL_WRITE_FAILED) code = QEL_WRITE_FAILED;
    if (code == 0 && job->Pump == MULTI_PUMP) {
        // Every segment must report once; a repeated report of one segment counts once.
        bool all = true;
        // With three segments, reports from 1, 1 and 2 mark only two records, and the source goes
        // on until 0 has reported as well. A failed segment does not come through here: its
        // nonzero code ends the source at once without waiting for the others.
        for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
            if (seg->Session == static_cast<EncSession*>(result.Session)) seg->Finished = 1;
            if (seg->Finished == 0) all = false;
        }
        if (!all) return 0;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(JudgeSubSegmentFinished): all sub task finished. %s(%u)", __FILE_NAME__, __LINE__);
    }
    SourceNode* source = job->Current;
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Downloading file(%s) finished(result code: %d) ! ", RecordText(source->Source).c_str(), code);
    // Deletes the sessions and the segment plan, so the session pointer from the message must not
    // be used after this line.
    int stopCode = StopFileDownloader(job, code != 0);
    if (code == 0 && stopCode != 0) code = stopCode;  // a failed join is the source's failure
    // The job is idle until StartNextRunnable sets State to 1 for the next source; a pause request
    // in between is refused.
    job->State = 0;
    if (code != 0) {
        RetireSource(job, source, true);
        // The detail is the more exact cause, so it is preferred; the general code is stored when
        // there is none.
        StoreLastError(result.Detail != 0 ? result.Detail : static_cast<uint32_t>(code));
        // Not reset by later sources that succeed, so a job with one bad file among ten still
        // reports the failure at the end.
        job->LastFailure = code;
    } else {
        RetireSource(job, source, false);
    }
    if (job->Pending != nullptr) {
        int rc = StartNextRunnable(job);
        // Zero together with a control block means that another source is running. In the other
        // cases, a stop included, the job ends below.
        if (rc == 0 && job->CB != nullptr) return 0;
    }
    // The job ends: 0 only when every source was done or skipped by rule.
    const int final = job->LastFailure;
    // The id is copied because QelStopFiledownloadNow deletes the job, and the log line after it
    // still needs the number.
    const uint32_t id = job->JobId;
    if (ResultCallBack report = g_callbacks.Result.load()) report(static_cast<int>(id), final);
    QelStopFiledownloadNow(id);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(Qel_ProcessResultFiledownload(id:%u)): ok.%s(%u)", id, __FILE_NAME__, __LINE__);
    return 0;
}

uint8_t Qel_ProcessDynamicInfoFiledownload(const QelTaskDynaInfoMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    FileDownloader* job = FindFiledownloaderByCB(cb);
    if (job == nullptr || job->Current == nullptr) {
        LogFailure(QelExportCode(QEL_NO_SUCH_DOWNLOADER), "(Qel_ProcessDynamicInfoFiledownload): Filedownloader does't exist!",
                   __FILE_NAME__, __LINE__);
        return QEL_NO_SUCH_DOWNLOADER;
    }
    // Copied out by bytes, as the message may hold the value at an unaligned address.
    int32_t rawPercent;
    std::memcpy(&rawPercent, &msg->Percent, sizeof rawPercent);
    uint16_t percent = static_cast<uint16_t>(rawPercent);
    uint64_t bytes = 0;
    uint32_t seconds = 0;
    const AudInfo* aud = JobAudInfo(job);
    const uint32_t bitrate = aud != nullptr ? Get(aud->Bitrate) : 0;
    // The message comes from one session, but the user sees the whole source, so bytes and seconds
    // are added up over all segments that have a session.
    for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
        if (seg->Session == nullptr) continue;
        uint64_t b = seg->Session->OctetsReported;
        uint32_t s = seg->Session->SecondsReported;
        bytes += b;
        // A session that reports no time has it estimated from the bytes. At 128000 bit/s that is
        // 16000 bytes a second, so 320000 bytes count as 20 seconds. Rates below 8 would make the
        // divisor 0 and are left out.
        seconds += s != 0 ? s : (bitrate >= 8 ? static_cast<uint32_t>(b / (bitrate / 8)) : 0);
    }
    auto st = std::make_unique<DownloadStatus>();
    if (percent > 100) percent = 100;
    FillStatus(job, *st, percent);
    st->Info.BytesDone = static_cast<uint32_t>(bytes);
    st->Info.SecondsDone = seconds;
    // Runs after FillStatus, which fills the whole record and would wipe the title again. Without
    // a tag node the title copied from Info remains.
    if (TagNode* node = FindTagNodeBySource(RecordText(job->Current->Source).c_str())) CopyCurrentTitle(node, st->Info.StreamTitle, sizeof st->Info.StreamTitle);
    if (ReportCallBack status = g_callbacks.Status.load()) status(static_cast<int>(job->JobId), st.get());
    return 0;
}

void QelFillStartedStatus(const FileDownloader* job, DownloadStatus* status) {
    std::memset(status, 0, sizeof *status);
    // A null job leaves the record zeroed, so the caller can still hand it out.
    if (!job) return;
    // The cast is needed because FillStatus takes a non-const job; it only reads from it and
    // writes to the status.
    FillStatus(const_cast<FileDownloader*>(job), *status, 0);
}

// ---------------------------------------------------------------- reports

void Qel_ReportsDownloadFileInfo(const DownloadLoadResult* result) {
    if (ReportCallBack load = g_callbacks.Load.load())
        load(1, result);
    else
        ReportMissingCallback("The return pointer(FileDownloadLoadCallback) is NULL! \r\n");
}

void Qel_ReportsStartFiledownloadResult(uint32_t jobId, const JobStartResult* result) {
    if (ReportCallBack start = g_callbacks.Start.load())
        start(static_cast<int>(jobId), result);
    else
        ReportMissingCallback("Error!!! Can't load dll correctly! \r\n");
}

void Qel_ReportsStopFiledownloadResult(uint32_t jobId, const JobStopResult* result) {
    if (ReportCallBack stop = g_callbacks.Stop.load())
        stop(static_cast<int>(jobId), result);
    else
        ReportMissingCallback("Error!!! Can't load dll correctly! \r\n");
}

uint8_t Qel_ReportsCurrentInfo(uint32_t jobId, const CodeInfo* info) {
    // Tested before the pointer, so in the quiet type the call succeeds whatever it is given.
    if (QelCoreStartProp().AppType == QEL_APP_FILE_TRANSCODER_QUIET) return QEL_OK;
    if (!info) return QEL_INVALID_PARAMS;
    if (ReportCallBack current = g_callbacks.CurrentInfo.load())
        current(static_cast<int>(jobId), info);
    else
        ReportMissingCallback("Error!!! Can't load dll correctly! \r\n");
    return QEL_OK;
}

// ---------------------------------------------------------------- plan, names and joining

void FreeSegmentPlan(SegmentPlan& plan) {
    // Frees with std::free because the records come from calloc. Sessions are not touched, so
    // DeleteJobTasks has to run first. The head ends up null and the numbers 0, which makes a
    // repeated call harmless.
    while (plan.Head != nullptr) {
        SegmentRecord* next = plan.Head->Next;
        std::free(plan.Head);
        plan.Head = next;
    }
    plan.Count = 0;
    plan.Total = 0;
    plan.Mode = 0;
}

// Builds the output path of the current source from the job's parameters and probe result. On a
// failure the output record stays unchanged.
int GetDestFileNameOfDownloader(FileDownloader* job, const SourceRecord* extension, SourceRecord* out) {
    if (job == nullptr || extension == nullptr || out == nullptr || job->Current == nullptr) return QEL_NULL_POINTER;
    std::string path;
    int rc = BuildDownloadOutputPath(job->Params, job->Current->Source, job->Info, RecordText(*extension), path);
    if (rc != 0) return rc;
    SetRecordText(*out, path);
    return 0;
}

// Chooses how the source is fetched. Several connections need permission from the settings, at
// least two allowed tasks and an undivided output; then HTTP sources with ranges and a known size
// go by bytes, and mms sources with a known duration go by time. Everything else is one task. This
// is only a wish: InitFileSegmentsSettings goes back to one task when the source is too small.
int InitStreamDownloadInfo(FileDownloader* job) {
    const int32_t type = CurrentType(job);
    const std::string text = RecordText(job->Current->Source);
    const AudInfo* aud = JobAudInfo(job);
    job->Download = StreamDownloadInfo{DL_KIND_ONE_TASK, 0};
    const bool http = strncasecmp(text.c_str(), "http://", 7) == 0 || strncasecmp(text.c_str(), "https://", 8) == 0;
    if ((type == 1 || type == 2 || type == 5 || type == 7 || type == 11 || type == 18) && Get(job->Info.Ranged) != 0 &&
        SourceSize(job) != 0 && job->SegmentsAllowed != 0 && job->MaxSubTaskNum > 1 && http &&
        Get(job->Params.Exit.DivideFileMethod) == QEL_DIVIDE_NONE) {
        job->Download.Kind = DL_KIND_BYTE_RANGES;
    } else if (aud != nullptr && Get(aud->DurationSeconds) >= 1 && job->SegmentsAllowed != 0 && job->MaxSubTaskNum >= 2 &&
               strncasecmp(text.c_str(), "mms://", 6) == 0 && Get(job->Params.Exit.DivideFileMethod) == QEL_DIVIDE_NONE) {
        job->Download.Kind = DL_KIND_TIME_PARTS;
    }
    return 0;
}

// Combines the range the user asked for with the one the probe found and returns it in units of
// 100 ns, 10000000 to the second. A request for 60 s from second 30 of a 200 s source gives
// 300000000 and 600000000. With no length asked for, the same start gives the full duration of 200
// s as length. Negative values become 0.
void SingleTaskTimeRange(const FileDownloadParams& params, const AudInfo* aud, uint64_t* start, uint64_t* length) {
    const int64_t ps = Get(params.StartSeconds), pl = Get(params.LengthSeconds);
    int64_t s, l;
    if (aud == nullptr) {
        s = ps, l = pl;
    } else {
        const int64_t as = Get(aud->StartSeconds), ad = Get(aud->DurationSeconds);
        s = ps > as ? ps : as;
        if (pl != 0 && ad != 0) l = pl < ad ? pl : ad;
        else if (s != 0 || pl != 0) l = pl > ad ? pl : ad;
        else l = 0;
    }
    *start = static_cast<uint64_t>(s < 0 ? 0 : s) * 10000000ull;
    *length = static_cast<uint64_t>(l < 0 ? 0 : l) * 10000000ull;
}

// Fixes the output path, then divides the source into segments. It needs Download.Kind to be set
// and leaves Dest, Pump and Plan ready for CreateTasksOfSource. When it fails halfway, the
// segments already linked stay in the plan for StartFileDownloader to free.
int InitFileSegmentsSettings(FileDownloader* job) {
    FreeSegmentPlan(job->Plan);
    const AudInfo* aud = JobAudInfo(job);
    const uint64_t size = SourceSize(job);
    const int32_t type = CurrentType(job);
    // The highest number of segments worth making, one for every 20 seconds or every MiB. A stream
    // of 90 s gives 4, a file of 1.9 MiB gives 1, and one below 1 MiB gives 0 and so a single
    // task.
    const uint64_t hint = job->Download.Kind == DL_KIND_TIME_PARTS ? (aud != nullptr ? Get(aud->DurationSeconds) / 20 : 0)
                                                                   : size / 1048576;
    std::string ext = DownloadOutputExtension(job->Params, type);
    std::string path;
    int rc = BuildDownloadOutputPath(job->Params, job->Current->Source, job->Info, ext, path);
    if (rc != 0) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                    "Error(InitFileSegmentsSettings): GetDestFileNameOfDownloader failed. Error code: %d . %s(%u)", rc, __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    SetRecordText(job->Dest, path);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Outputting file's name: %s", path.c_str());
    // Done before anything is fetched, so a name that cannot be freed fails early.
    // ProcessMiddleFiles does it again, since a new file may have appeared under the name during
    // the download.
    if (ArchiveExistingPath(path) != 0) return QEL_CREATE_FILE_FAILED;

    const bool multi = (job->Download.Kind == DL_KIND_BYTE_RANGES && hint >= 1) ||
                       (job->Download.Kind == DL_KIND_TIME_PARTS && hint >= 1);
    if (!multi) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(InitFileSegmentsSettings): SIMPLE_PUMP. %s(%u)", __FILE_NAME__, __LINE__);
        job->Pump = SIMPLE_PUMP;
        // One task writes the output itself: a stream too short for time segments (under 20 s)
        // has no segment temporary to write into.
        if (job->Download.Kind == DL_KIND_BYTE_RANGES || job->Download.Kind == DL_KIND_TIME_PARTS)
            job->Download.Kind = DL_KIND_ONE_TASK;
        // The zeroed record already describes the whole source: Index 0, Start 0 and Length 0,
        // with no session and not finished.
        auto* seg = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
        if (seg == nullptr) return QEL_OUT_OF_MEMORY;
        uint64_t start = 0, length = 0;
        SingleTaskTimeRange(job->Params, aud, &start, &length);
        // Times travel as times: the HTTP entry reads a byte range, so a single task of a byte
        // source starts at byte 0 and the time range goes to the codec settings only.
        (void)start;
        (void)length;
        const int32_t divide = Get(job->Params.Exit.DivideFileMethod);
        seg->DivisionFlag = divide;
        // The unit number is taken as a time only when dividing by title; the other methods use it
        // differently, so SkipMs stays 0 for them.
        seg->SkipMs = divide == QEL_DIVIDE_BY_TITLE ? static_cast<int32_t>(Get(job->Params.Exit.DivideUnitNum)) : 0;
        job->Plan.Head = seg;
        job->Plan.Count = 1;
        return 0;
    }
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(InitFileSegmentsSettings): MULTI_PUMP. %s(%u)", __FILE_NAME__, __LINE__);
    job->Pump = MULTI_PUMP;
    const bool video = aud != nullptr && Get(aud->VideoStreams) != 0;
    // The smallest limit wins. Bandwidth index 7 without video allows 4 segments, a MaxSubTaskNum
    // of 3 lowers that to 3, and a file of 2 MiB to 2. The cap at kMaxSegments also bounds the
    // index used for the job's slots. Since hint is at least 1 here, the last step cannot bring
    // the count to 0.
    int count = BandwidthSegmentLimit(Get(job->Params.MaxBandwidthIndex), video);
    if (job->MaxSubTaskNum < count) count = job->MaxSubTaskNum;
    if (count < 1) count = 1;
    if (count > kMaxSegments) count = kMaxSegments;
    if (static_cast<uint64_t>(count) > hint) count = static_cast<int>(hint);
    const bool time = job->Download.Kind == DL_KIND_TIME_PARTS;
    job->Plan.Mode = time ? 2 : 0;
    job->Plan.Count = static_cast<uint16_t>(count);
    // Seconds for time parts, bytes otherwise. The audio details are not null in the first case,
    // because InitStreamDownloadInfo chooses time parts only when they exist.
    job->Plan.Total = time ? Get(aud->DurationSeconds) : size;
    // The division drops a remainder, which the last segment picks up. With 10000000 bytes and 3
    // segments the step is 3333333, the starts are 0, 3333333 and 6666666, and the last one
    // fetches 3333334 bytes.
    const uint64_t step = job->Plan.Total / static_cast<uint64_t>(count);
    const uint64_t unit = time ? 10000000ull : 1ull;
    const uint64_t audStart = aud != nullptr ? Get(aud->StartSeconds) : 0;
    SegmentRecord** tail = &job->Plan.Head;
    uint64_t start = time ? audStart * unit : 0;
    for (int i = 0; i < count; ++i) {
        auto* seg = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
        if (seg == nullptr) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(InitFileSegmentsSettings): VOS_MemAlloc failed. %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_OUT_OF_MEMORY;
        }
        seg->Index = static_cast<uint16_t>(i);
        if (time) {
            SourceRecord tmp;
            std::memset(&tmp, 0, sizeof tmp);
            rc = GetSubDestTmpName(&job->Download, &job->Current->Source, &job->Params, i, static_cast<int>(job->Plan.Total), &tmp);
            if (rc != 0) {
                // This record is not in the plan yet, so nothing else would free it. The earlier
                // ones are linked and go with the plan.
                std::free(seg);
                QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                            "Error(InitSubtaskSettings): GetSubDestTmpName failed. Error code: %d . %s(%u)", rc, __FILE_NAME__, __LINE__);
                return QEL_FAILED;
            }
            SetRecordText(seg->TmpFile, RecordText(tmp) + ".kvt");
        }
        seg->Start = start;
        const bool last = i + 1 == count;
        // Length 0 lets the last segment run to the end of the source. A time source that does not
        // begin at 0 gets a fixed length instead, as its range ends at a definite point.
        seg->Length = last ? ((time && audStart > 0) ? step * unit : 0) : step * unit;
        start += step * unit;
        *tail = seg;
        tail = &seg->Next;
    }
    return 0;
}

// Appends one segment file to the joined file and reports progress on the way. On any failure the
// joined file is left partly written, and the caller deletes it.
int CopySubtmpToDest(FileDownloader* job, const std::string& segment, const std::string& dest, int index,
                     uint32_t headerSkip, int basePercent) {
    // Mode "rb+" opens only a file that exists and keeps its content, so the joined file must have
    // been created before. The pointers close both files on every way out.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(dest.c_str(), "rb+"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(segment.c_str(), "rb"), &std::fclose);
    if (!out || !in) {
        // Saved at once, because the logging that follows may change errno.
        int err = errno;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(CopySubtmpToDest): open file failed (sys error code: %d(%s))!%s(%u)",
                    err, std::strerror(err), __FILE_NAME__, __LINE__);
        return QEL_OPEN_FAILED;
    }
    // Each segment file starts with the container header. The first is copied whole and later ones
    // from behind the header, so the joined file has it only once.
    if (std::fseek(out.get(), 0, SEEK_END) != 0 || (index > 0 && headerSkip > 0 && std::fseek(in.get(), headerSkip, SEEK_SET) != 0)) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error:seek file (error code: %u)! %s(%u)", static_cast<unsigned>(errno), __FILE_NAME__, __LINE__);
        return QEL_SEEK_FAILED;
    }
    const int64_t size = FileSizeOf(segment);
    std::vector<uint8_t> block(kCopyBlock);
    uint64_t copied = 0;
    // Without a job, or with an empty plan, the copy counts as the only one, which also keeps the
    // division below from having a zero divisor.
    const int count = job != nullptr && job->Plan.Count > 0 ? job->Plan.Count : 1;
    for (;;) {
        size_t n = std::fread(block.data(), 1, block.size(), in.get());
        if (n == 0) {
            if (std::ferror(in.get())) {
                int err = errno;
                QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(CopySubtmpToDest): read file failed (sys error code: %d(%s))!%s(%u)",
                            err, std::strerror(err), __FILE_NAME__, __LINE__);
                return QEL_READ_FAILED;
            }
            break;
        }
        if (std::fwrite(block.data(), 1, n, out.get()) != n) {
            int err = errno;
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(CopySubtmpToDest):write file(id:%u) (app code: %u; sys code: %d<%s>)! %s(%u)",
                        0u, static_cast<unsigned>(QEL_WRITE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
            return QEL_WRITE_FAILED;
        }
        copied += n;
        // Each segment owns an equal share of the 100 percent. With 4 segments, the third starts
        // at 50 and, half copied, adds 25 / 2 = 12 for a total of 62. A size of 0 or below sends
        // no report and avoids dividing by it.
        if (job != nullptr && size > 0)
            Qel_ReportsDynaInfoOfDownloader(job, basePercent + static_cast<int>(copied * (100 / count) / static_cast<uint64_t>(size)));
        if (n < block.size()) break;
        if (QelStopFlag() != 0) return QEL_FAILED;
    }
    // Pushes out what stdio still holds, so that a full disk shows up as an error here. The
    // closing done by the pointer's deleter has no way to report it.
    if (std::fflush(out.get()) != 0) return QEL_WRITE_FAILED;
    return 0;
}

// Gives the finished download its final name. A single task or byte ranges have written one
// temporary that only needs checking and renaming, while time parts are first joined into a new
// temporary. Must run after the tasks have ended and before the plan and job->Info are released.
int ProcessMiddleFiles(FileDownloader* job) {
    const std::string final = RecordText(job->Dest);
    if (job->Download.Kind == DL_KIND_ONE_TASK || job->Download.Kind == DL_KIND_BYTE_RANGES) {
        const std::string tmp = RecordText(job->TmpFile);
        if (tmp.empty()) return 0;  // a divided output: its parts were named as they were written
        // A body shorter than the size the server gave is a failed read, never a complete file.
        const uint64_t size = SourceSize(job);
        // With a stated size of 1000000, a file of 999999 bytes is deleted and the source fails.
        // Without a stated size any length is accepted.
        const int64_t have = FileSizeOf(tmp);
        if (have < 0 || (size != 0 && static_cast<uint64_t>(have) != size)) {
            ::unlink(tmp.c_str());
            std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
            return QEL_READ_FAILED;
        }
        // The rename does not replace a file, so one that appears between the two calls makes this
        // fail instead of being lost.
        if (ArchiveExistingPath(final) != 0 || RenameNoReplace(tmp, final) != 0) {
            int err = errno;
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(ProcessMiddleFiles): rename file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                        static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
            ::unlink(tmp.c_str());
            std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
            return QEL_CREATE_FILE_FAILED;
        }
        // The temporary no longer exists under this name. Leaving the text in place would let a
        // later DiscardTemporaries delete another job's file that has taken the name.
        std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
        return 0;
    }
    if (job->Download.Kind != DL_KIND_TIME_PARTS || job->Pump != MULTI_PUMP) return 0;
    // Time segments are appended into a temporary beside the output, renamed when complete; the
    // segment files go only after the join succeeded.
    std::string tmp;
    if (MakeTemporary(final, tmp) != 0) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(ProcessMiddleFiles): create file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                    static_cast<unsigned>(QEL_CREATE_FILE_FAILED), errno, std::strerror(errno), __FILE_NAME__, __LINE__);
        return QEL_CREATE_FILE_FAILED;
    }
    // Status reports carry this stage while the files are being joined. Each way out of the copy
    // loop sets it back to 0.
    job->Stage = 2;
    const AudInfo* aud = JobAudInfo(job);
    const uint32_t headerSkip = aud != nullptr ? Get(aud->HeaderLength) : 0;
    for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) {
        // Starting percentage of the segment: with 3 segments 0, 33 and 66.
        const int base = seg->Index * 100 / job->Plan.Count;
        Qel_ReportsDynaInfoOfDownloader(job, base);
        int rc = CopySubtmpToDest(job, RecordText(seg->TmpFile), tmp, seg->Index, headerSkip, base);
        if (rc != 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(ProcessMiddleFiles): CopySubtmpToDest failed. Error code: %d . %s(%u)", rc, __FILE_NAME__, __LINE__);
            ::unlink(tmp.c_str());
            job->Stage = 0;
            return rc;
        }
    }
    Qel_ReportsDynaInfoOfDownloader(job, 100);
    job->Stage = 0;
    // The container work runs on the joined temporary, so the final name appears only complete.
    const std::string ext = PathExtension(final);
    if (strcasecmp(ext.c_str(), "wav") == 0) {
        ContainerTableRow wav;
        // The tail writer runs on the joined file because only now is its full length there.
        // Without a table row or a writer the file stays as it was joined.
        if (GetContainerRow(1, &wav) == QEL_OK && wav.WriteTail != nullptr) {
            CodecState none;
            std::memset(&none, 0, sizeof none);
            wav.WriteTail(&none, 1, 0, tmp.c_str(), nullptr);
        }
    } else if (IsWmExt(ext.c_str()) && aud != nullptr && Get(aud->HeaderLength) != 0) {
        // The segments each collected their own index, so the joined file needs one made from all
        // of them.
        WriteASFIndexRegionOfMultiTaskDownloader(job, tmp);
    }
    if (ArchiveExistingPath(final) != 0 || RenameNoReplace(tmp, final) != 0) {
        ::unlink(tmp.c_str());
        return QEL_CREATE_FILE_FAILED;
    }
    for (SegmentRecord* seg = job->Plan.Head; seg != nullptr; seg = seg->Next) ::unlink(RecordText(seg->TmpFile).c_str());
    return 0;
}

// Joins the index data of all segments into slot 0. Entry offsets count packets from the start of
// their own segment, so they are moved up by the packets of all segments before them. The records
// change lists and are not copied, which leaves the other slots without them.
void MergeAsfIndexSlots(AsfIndexInfo* slots, int count) {
    // With a single segment slot 0 already describes the whole file.
    if (slots == nullptr || count < 2) return;
    AsfIndexInfo& whole = slots[0];
    uint32_t base = 0;
    // Kept in its own variable because the count in slot 0 grows in the loop. With 100, 80 and 50
    // packets the second segment's entries move up by 100 and the third's by 180, and slot 0 ends
    // at 230. Using the growing count as the step would shift the third segment too far.
    uint32_t before = whole.DataPacketCount;  // the packet count of the segment before, as it came
    for (int i = 1; i < count; ++i) {
        AsfIndexInfo& seg = slots[i];
        base += before;
        before = seg.DataPacketCount;
        // Durations are not added up; the longest one found stands for the whole file.
        if (seg.PlayDurationMs > whole.PlayDurationMs) whole.PlayDurationMs = seg.PlayDurationMs;
        whole.DataPacketCount += seg.DataPacketCount;
        for (int s = 0; s < 16; ++s) {
            // Both stream entries are changed as local copies and written back at the end of the
            // round, since they are packed and their fields cannot be passed by address.
            AsfStreamIndex to = whole.Streams[s];
            AsfStreamIndex from = seg.Streams[s];
            if (from.MaxPacketSpan > to.MaxPacketSpan) to.MaxPacketSpan = from.MaxPacketSpan;
            uint32_t head = from.ListHead;
            uint32_t moved = 0;
            // Taking a record off the list moves head to the next one, and the loop ends when head
            // leads to no record.
            while (IndexRecord* record = IndexRecordAt(head)) {
                UnlinkIndexRecord(record, &head);
                record->Offset = record->Offset + base;
                QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Debug(WriteASFIndexRegionOfMultiTaskDownloader): baseoffset:%u; node:offset:%u",
                            static_cast<unsigned>(base), static_cast<unsigned>(record->Offset));
                uint32_t toHead = to.ListHead;
                if (AppendIndexRecord(record, &toHead) == 0) break;
                to.ListHead = toHead;
                ++moved;
            }
            // Written back so that the segment's slot refers only to records it still has.
            // FreeAsfIndexSlots would otherwise release records that now belong to slot 0.
            from.ListHead = head;
            from.IndexEntryCount = 0;
            // The number comes from the first segment that knows this stream; later ones do not
            // change it.
            if (to.StreamNumber == 0) to.StreamNumber = from.StreamNumber;
            to.IndexEntryCount = to.IndexEntryCount + moved;
            whole.Streams[s] = to;
            seg.Streams[s] = from;
        }
    }
}

// Writes the header again and then one common index at the end of the joined file. It works on the
// temporary, before the rename. A missing container row or writer is no error: that step is left
// out and the result is still 0.
int WriteASFIndexRegionOfMultiTaskDownloader(FileDownloader* job, const std::string& path) {
    if (job == nullptr) return QEL_NULL_POINTER;
    const AudInfo* aud = JobAudInfo(job);
    auto set = std::make_unique<CodecSet>();
    std::memset(set.get(), 0, sizeof(CodecSet));
    if (aud != nullptr) {
        uint32_t len = Get(aud->HeaderLength);
        // Cut to the room in the set as in FillCodecSet, with the stored length matching the bytes
        // copied.
        if (len > sizeof set->Header) len = sizeof set->Header;
        set->HeaderLength = len;
        std::memcpy(set->Header, aud->Header, len);
    }
    ContainerTableRow asf;
    // A cleared row has null writers, so both calls below are skipped.
    if (GetContainerRow(QEL_CONTAINER_ASF, &asf) != QEL_OK) std::memset(&asf, 0, sizeof asf);
    if (asf.WriteHead != nullptr) asf.WriteHead(path.c_str(), set.get());
    const int count = job->Plan.Count < kMaxSegments ? job->Plan.Count : kMaxSegments;
    // Has to come before the tail is written, because the writer is given slot 0 only.
    MergeAsfIndexSlots(job->AsfSlots, count);
    if (asf.WriteTail != nullptr) {
        auto state = std::make_unique<CodecState>();
        std::memset(state.get(), 0, sizeof(CodecState));
        // The state only borrows the slot; the job keeps it and FreeAsfIndexSlots releases it
        // afterwards.
        state->AsfIndex = &job->AsfSlots[0];
        set->AttrWord = static_cast<uint32_t>(0x01060300);
        asf.WriteTail(state.get(), 1, 0, path.c_str(), set.get());
    }
    return 0;
}

int WriteRMIndexRegionOfOneTaskDownloader(FileDownloader* job) {
    if (job == nullptr) return QEL_NULL_POINTER;
    std::string path = RecordText(job->Dest);
    // Normally the path is known from the segment plan. If not, it is built anew with the
    // extension ".rm", which needs a current source.
    if (path.empty()) {
        SourceRecord ext, out;
        std::memset(&ext, 0, sizeof ext);
        std::memset(&out, 0, sizeof out);
        SetRecordText(ext, ".rm");
        int rc = GetDestFileNameOfDownloader(job, &ext, &out);
        if (rc != 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(WriteRMIndexRegionOfOneTaskDownloader): GetDestFileNameOfDownloader failed. Error code: %d . %s(%u)", rc,
                        __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        path = RecordText(out);
    }
    ContainerTableRow rm;
    if (GetContainerRow(QEL_CONTAINER_REALMEDIA, &rm) == QEL_OK && rm.WriteTail != nullptr) {
        auto state = std::make_unique<CodecState>();
        std::memset(state.get(), 0, sizeof(CodecState));
        // Type 6 is not among the types split into byte ranges, so for such a download the index
        // is in slot 0, where the single task wrote it.
        state->AsfIndex = &job->AsfSlots[0];
        auto set = std::make_unique<CodecSet>();
        std::memset(set.get(), 0, sizeof(CodecSet));
        set->AttrWord = static_cast<uint32_t>(0x01060300);
        rm.WriteTail(state.get(), 1, 0, path.c_str(), set.get());
    }
    return 0;
}

// Goes through all slots, used or not, so they must be either zeroed or validly filled. Call it
// only after the index writers, which read these lists, have finished.
void FreeAsfIndexSlots(FileDownloader* job) {
    if (job == nullptr) return;
    for (AsfIndexInfo& slot : job->AsfSlots) FreeAsfIndexInfo(&slot);
}
