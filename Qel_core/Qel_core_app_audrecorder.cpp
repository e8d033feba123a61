// The audio recorder (application type 16). Every call runs on the routine task.
//
// A recorder records from a capture device into one file per output (encoder session: one
// audio-capture entry shared by an encoder entity and file exit per output), plays a list of
// files to a playback device (decoder session), or loops the capture back to a playback device.
#include "Qel_core_app_audrecorder.h"

#include "Qel_core_audcapture.h"
#include "Qel_core_audplayback.h"
#include "Qel_core_common.h"
#include "Qel_core_dec.h"
#include "Qel_core_enc.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_outname.h"
#include "Qel_core_probe.h"
#include "Qel_core_routine.h"
#include "vos.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint32_t M = QEL_MODULE_ROUTINE;
constexpr uint32_t kAttrCaptureEntry = 0x00010203;
constexpr uint32_t kAttrLoopCaptureEntry = 0x00020203;
constexpr uint32_t kAttrLoopQueueEntry = 0x00020204;

// Recorder states.
constexpr int32_t ST_IDLE = 0;
// Set by a successful recording start, and also by QelPauseAudRec on resume, whatever kind of
// session was paused.
constexpr int32_t ST_RECORDING = 1;
constexpr int32_t ST_PAUSED = 2;
constexpr int32_t ST_PLAYING = 5;
constexpr int32_t ST_LOOPING = 11;
// Entered when stopping or starting fails. Each command that switches on the state refuses it as
// unexpected; StopAllAudRecorders does not look at the state and still removes such a recorder.
constexpr int32_t ST_FAILED = 12;

// One recorder, linked in g_recorders and owned by that list. It owns its three source chains, its
// output settings and its queue, which DeleteOneAudRecorder frees. The sessions hang off CB and
// have to be taken down by StopAudRecorder before that.
struct AudRecorder {
    uint32_t Id;
    // Settings added through Qel_AddAudRecSetting. Starting a recording does not read this list;
    // it walks the list of the setting it is given.
    CodecSetNode* Outputs;
    // Files still to be played. The file being played stays linked here until MoveCurrent takes it
    // off.
    SourceNode* PlayList;
    // Points at a node that is still owned by PlayList, so it is not freed on its own. It is null
    // when no file is being played.
    SourceNode* Current;
    SourceNode* Done;
    SourceNode* Failed;
    // Carries encoded data from the encoder to the decoder in a loop. It lives as long as the
    // recorder, not just as long as the loop.
    VOS_QueueId Queue;
    // Kept so that Qel_ProcessResultAudRec can start the next file without a new command. Only the
    // device kind and number are read from it later; the pointers inside are not owned here.
    AudRecSetting PlaySetting;    // the whole record (18 bytes with 32-bit pointers)
    // Kept for outputs added while the recording runs: AddSettingNow takes the naming mode from
    // it.
    AudRecSetting RecordSetting;
    // Control block of the running sessions, null when nothing runs. Result messages are matched
    // to a recorder by this pointer.
    CoreCB* CB;
    int32_t State;
    AudRecorder* Next;
};

// New recorders go to the tail, so walking the list gives creation order.
AudRecorder* g_recorders = nullptr;  // routine task only
// Atomic because QelAudRecorderCount reads it directly, without going through the routine task.
std::atomic<uint16_t> g_recorderCount{0};
std::atomic<ReportCallBack> g_statusCallback{nullptr};
// Set straight from the calling thread and loaded on the routine task, hence atomic. Null means
// nobody is told about results.
std::atomic<ResultCallBack> g_resultCallback{nullptr};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(M, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

void LogFailure(int code, const char* description, const char* file, unsigned line) {
    QelLogPrint(M, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code, description, file, line);
}

// The text itself is the format string, so it must contain a %s and a %u, in that order, for the
// file and the line.
void LogUnexpected(const char* text, const char* file, unsigned line) {
    QelLogPrint(M, QEL_LOG_UNEXPECTED, text, file, line);
}

AudRecorder* FindAudRecorderById(uint32_t id) {
    for (AudRecorder* r = g_recorders; r; r = r->Next) {
        if (r->Id == id) return r;
    }
    return nullptr;
}

// A null control block would match the first recorder that runs nothing, so callers must rule out
// null before asking.
AudRecorder* FindAudRecorderByCB(const CoreCB* cb) {
    for (AudRecorder* r = g_recorders; r; r = r->Next) {
        if (r->CB == cb) return r;
    }
    return nullptr;
}

// Frees each node of a chain and leaves the head null, so a second call on the same head does
// nothing.
void FreeSourceChain(SourceNode** head) {
    while (*head) {
        // The link has to be read before the node that holds it is freed.
        SourceNode* next = (*head)->Next;
        VOS_MemFree(M, *head);
        *head = next;
    }
}

// Makes a recorder with its queue and appends it to the list. The error code is written on
// success, out of memory and queue failure, but not when the arguments are refused, so callers
// preset it.
AudRecorder* CreateOneAudRecorder(uint32_t id, uint8_t* error) {
    if (id == 0 || !error) {
        LogInvalid("(CreateOneAudRecorder): invalid input params!", __FILE_NAME__, __LINE__);
        return nullptr;
    }
    auto* r = static_cast<AudRecorder*>(VOS_MemAlloc(M, VOS_MEMPT_HEAP_NO, sizeof(AudRecorder)));
    if (!r) {
        *error = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    std::memset(r, 0, sizeof *r);
    // After this walk the link is the null pointer at the tail. If the queue can't be created,
    // setting that same link back to null takes the new recorder off again, as nothing follows it.
    AudRecorder** link = &g_recorders;
    while (*link) link = &(*link)->Next;
    *link = r;
    r->Id = id;
    // DeleteOneAudRecorder deletes the queue only when it differs from this marker, so the field
    // must not keep the zero left by the memset.
    r->Queue = VOS_INVALID_QUEUE;
    // Its slots hold the queue items of a loop's queue exit (24 bytes with 64-bit pointers).
    if (VOS_QueueCreate("ARQ", 128, &r->Queue, 0, QEL_QUEUE_ITEM_SIZE) != VOS_OK) {
        r->Queue = VOS_INVALID_QUEUE;
        *link = nullptr;
        VOS_MemFree(M, r);
        *error = QEL_TRANSCODER_QUEUE_FAILED;
        return nullptr;
    }
    r->State = ST_IDLE;
    g_recorderCount.fetch_add(1);
    *error = QEL_OK;
    return r;
}

// Unlinks a recorder and frees what it owns. It does not stop sessions: the caller must have run
// StopAudRecorder first, because a playing decoder refers to the source node and a loop uses the
// queue, and both go here.
uint8_t DeleteOneAudRecorder(AudRecorder* r) {
    if (!r) return QEL_INVALID_PARAMS;
    if (!g_recorders) {
        LogFailure(-1, "(DeleteOneAudRecorder):audio recorder not exist!", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    AudRecorder** link = &g_recorders;
    while (*link && *link != r) link = &(*link)->Next;
    // A pointer that is not on the list is refused before anything is freed through it.
    if (!*link) {
        LogFailure(-1, "(DeleteOneAudRecorder):audio recorder not exist!", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    *link = r->Next;
    // This frees the current file's node too, since it is still linked in the play list.
    FreeSourceChain(&r->PlayList);
    FreeSourceChain(&r->Done);
    FreeSourceChain(&r->Failed);
    FreeCodecSetList(&r->Outputs);
    if (r->Queue != VOS_INVALID_QUEUE) VOS_QueueDelete(r->Queue);
    VOS_MemFree(M, r);
    // The exchange is retried until it succeeds or the count is 0, so the 16-bit count can't wrap
    // from 0 to 65535.
    uint16_t count = g_recorderCount.load();
    while (count > 0 && !g_recorderCount.compare_exchange_weak(count, static_cast<uint16_t>(count - 1))) {
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- WAV outputs

bool IsWavOutput(const Entity* entity) { return entity->Set.CodecId == CODEC_ID_RAW; }

// The header of a new WAV output; its sizes are written when the recording ends.
bool BeginWavExit(ExitNode* exit, const CodecSet& set) {
    // Only a file exit with an open file can take the header.
    if (exit->Kind != EXIT_KIND_FILE || !exit->Body.File.File) return false;
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, set, 0);
    // The flush brings a write error out here, while CreateOutput can still drop the output, and
    // not later in the recording.
    return std::fwrite(header, 1, sizeof header, exit->Body.File.File) == sizeof header && std::fflush(exit->Body.File.File) == 0;
}

// ---------------------------------------------------------------- output names

std::string Folder(const SourceRecord& dest) {
    // Strips trailing slashes but leaves at least one character: "/rec//" becomes "/rec", while
    // "/" stays "/". This lets the caller add its own separator.
    std::string folder(dest.Text);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Raw PCM is named "wav" because such outputs get a WAV header. For other codecs the result may
// point into the caller's buffer, so it is valid only as long as that buffer; a codec without a
// known extension gives "bin".
const char* ExtensionOf(const CodecSet& set, char* buffer, size_t size) {
    if (set.CodecId == CODEC_ID_RAW) return "wav";
    return GetExtByCodecId(set.CodecId, buffer, size) == 0 ? buffer : "bin";
}

}  // namespace

// Builds the output path in a local string and copies it to the result only when it fits, so the
// result is untouched on every failure.
uint8_t GetDestFileNameByMode(uint16_t mode, const CodecSet* set, const SourceRecord* dest, SourceRecord* out) {
    if (!set || !dest || !out || dest->Text[0] == '\0') {
        LogInvalid("(GetDestFileNameByMode): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    char ext[16] = {};
    std::string path;
    switch (mode) {
        case AUDREC_NAME_PATH:
            // The destination is the complete file name here: no folder handling and no extension
            // are added.
            path = dest->Text;
            break;
        // The time stamp is local time with a resolution of one second. The setting id behind it
        // keeps outputs apart that start within the same second.
        case AUDREC_NAME_TIME: {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
            path = Folder(*dest) + "/Record_" + stamp + "_" + std::to_string(static_cast<uint32_t>(set->SettingId)) + "." +
                   ExtensionOf(*set, ext, sizeof ext);
            break;
        }
        case AUDREC_NAME_SETTING:
            // Without a time stamp the same setting always gives the same name in a folder:
            // destination "/rec/", setting id 7 and raw PCM give "/rec/Record_7.wav". The cast
            // prints a negative id as a large positive number, so -1 becomes 4294967295.
            path = Folder(*dest) + "/Record_" + std::to_string(static_cast<uint32_t>(set->SettingId)) + "." +
                   ExtensionOf(*set, ext, sizeof ext);
            break;
        default:
            return QEL_INVALID_PARAMS;
    }
    // A path of exactly QEL_TEXT_SIZE characters is refused as well, which leaves room for the
    // terminating null.
    if (path.size() >= QEL_TEXT_SIZE) return QEL_FAILED;
    std::memset(out, 0, sizeof *out);
    SetRecordText(*out, path);
    return QEL_OK;
}

namespace {

// ---------------------------------------------------------------- graphs

// Deletes an encoder entity (taken off `session` when given) with its exits; WAV outputs get
// their sizes. Its entry list is left to the caller, as entities of a recording share one.
void DeleteEncEntity(Entity* entity, EncSession* session) {
    // The exits and the codec set are taken now, because the entity that holds them is deleted
    // before they are used.
    ExitNode* exits = entity->Exits;
    const CodecSet set = entity->Set;
    // The paths are copied as strings because the exit nodes are gone by the time EndWavFile needs
    // them.
    std::vector<std::string> wavPaths;
    if (IsWavOutput(entity)) {
        for (const ExitNode* e = exits; e; e = e->Next) {
            if (e->Kind == EXIT_KIND_FILE) wavPaths.emplace_back(ExitPath(e));
        }
    }
    if (session) {
        QEL_DelEntityOnEncSession(entity, session);
    } else {
        DeleteOneEntity(M, entity);
    }
    if (exits) DeleteExitList(M, exits);
    // The sizes go in only after the exits have been deleted, so that nothing writes to the file
    // through them any more.
    for (const std::string& path : wavPaths) EndWavFile(path.c_str(), set);
}

// Compares the heads of the entry lists by address, which is enough because outputs of one
// recording share the same head.
bool UsesEntry(const Entity* chain, const EntryNode* entry) {
    for (; chain; chain = chain->Next) {
        if (chain->Entries == entry) return true;
    }
    return false;
}

// Deletes the chain (the session's entities when a session is given) and then each entry list
// once.
void DeleteEncEntities(Entity* first, EncSession* session) {
    // Entry lists met so far, each held once. With three outputs on one capture entry this ends up
    // with one element, so the entry is not deleted three times.
    std::vector<EntryNode*> entries;
    // With a session the first argument is ignored and the session's own chain is used.
    Entity* entity = session ? session->Entities : first;
    while (entity) {
        Entity* next = entity->Next;
        if (entity->Entries && std::find(entries.begin(), entries.end(), entity->Entries) == entries.end())
            entries.push_back(entity->Entries);
        DeleteEncEntity(entity, session);
        // Within a session the head is read again after each deletion; the loop ends because
        // QEL_DelEntityOnEncSession takes the entity off. Without one, the link saved before the
        // deletion is followed.
        entity = session ? session->Entities : next;
    }
    // Entries go last, when no entity points at them any more.
    for (EntryNode* e : entries) DeleteEntryList(M, e);
}

// The capture request of a setting record: 252 for a device kind other than 0 and 1.
uint8_t CaptureRequest(const AudRecSetting& setting, QelAudCapRequest* request) {
    // Callers tell QEL_INVALID_PARAMS, a refused device kind, from the other codes, so no other
    // check here may return it. The request is filled only on success.
    const int32_t kind = setting.DeviceKind;
    if (kind != AUDREC_DEVICE_NUMBERED && kind != AUDREC_DEVICE_DEFAULT) return QEL_INVALID_PARAMS;
    CodecSet* format = setting.Format;
    if (!format) return QEL_NULL_POINTER;
    QelWaveFormat wave{};
    if (SetWaveFmt(&wave, format) != 0) return QEL_FAILED;
    // In the request 0 stands for the default device, so numbered devices are shifted by one:
    // device 0 of the setting becomes 1 and device 2 becomes 3.
    request->DeviceNumber = kind == AUDREC_DEVICE_DEFAULT ? 0 : static_cast<uint32_t>(setting.DeviceNumber) + 1;
    request->Format = wave;
    return QEL_OK;
}

// One output of a recording: the file exit named by mode and its encoder entity on `entry`.
Entity* CreateOutput(const AudRecorder* r, EntryNode* entry, const CodecSet& set, const SourceRecord& dest, uint16_t mode,
                     uint8_t* code, const char* op) {
    *code = static_cast<uint8_t>(OnSetCodecParam(&set));
    // The codec parameters are checked before the exit is made, so a refused setting leaves no
    // file behind.
    if (*code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): OnSetCodecParam failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        return nullptr;
    }
    SourceRecord name{};
    *code = GetDestFileNameByMode(mode, &set, &dest, &name);
    if (*code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): GetDestFileNameByMode failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__,
                    __LINE__);
        return nullptr;
    }
    // Setting the lowest bit makes sure that the random id is never 0.
    ExitNode* exit = CreateOneExit(M, QelRandom32() | 1, EXIT_KIND_FILE, code, &name, nullptr);
    if (!exit) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneExit failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        return nullptr;
    }
    // The header must be the first thing in the file, so it is written before an encoder entity
    // can use the exit.
    if (set.CodecId == CODEC_ID_RAW && !BeginWavExit(exit, set)) {
        DeleteOneExit(M, exit);
        *code = QEL_WRITE_FAILED;
        return nullptr;
    }
    Entity* entity = CreateOneEntity(M, ATTR_WORD_ENCODER, entry, exit, &set, code);
    if (!entity) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneEntity failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        // Only the exit is undone. The entry belongs to the caller and may already serve other
        // outputs of the recording.
        DeleteOneExit(M, exit);
        return nullptr;
    }
    (void)r;
    return entity;
}

// Deletes a chain of decoder entities (the session's when a session is given), each with its own
// entries and exits.
void DeleteDecEntities(Entity* first, DecSession* session) {
    // Unlike encoder entities, these don't share their entries, so each entry list is deleted
    // along with its entity and no list of seen entries is needed.
    Entity* entity = session ? session->Entities : first;
    while (entity) {
        Entity* next = entity->Next;
        // Both lists are read before the entity is deleted and are freed after it.
        EntryNode* entries = entity->Entries;
        ExitNode* exits = entity->Exits;
        if (session) {
            QEL_DelEntityOnDecSession(entity, session);
        } else {
            DeleteOneEntity(M, entity);
        }
        if (exits) DeleteExitList(M, exits);
        if (entries) DeleteEntryList(M, entries);
        entity = session ? session->Entities : next;
    }
}

// The device of a playback side: kind 0 the numbered device, 1 the default one (252 for others),
// playing the PCM format of `format`.
uint8_t PlaybackRequest(int32_t kind, int32_t number, const CodecSet* format, QelAudPlayRequest* request) {
    // Returns the same codes as CaptureRequest, and callers again treat QEL_INVALID_PARAMS as a
    // refused device kind.
    if (kind != AUDREC_DEVICE_NUMBERED && kind != AUDREC_DEVICE_DEFAULT) return QEL_INVALID_PARAMS;
    if (!format) return QEL_NULL_POINTER;
    QelWaveFormat wave{};
    if (SetWaveFmt(&wave, format) != 0) return QEL_FAILED;
    // Same shift as for capture: 0 is the default device and numbered device 0 becomes 1.
    request->DeviceNumber = kind == AUDREC_DEVICE_DEFAULT ? 0 : static_cast<uint32_t>(number) + 1;
    request->Format = wave;
    return QEL_OK;
}

// The playback side of a graph: a decoder entity from `entry` (taken over: deleted on a failure)
// through `set` into an audio-playback exit, run as the recorder's decoder session with a 10 ms
// timer. 0, or the failing step's code with everything made here undone.
uint8_t StartPlaybackSide(AudRecorder* r, EntryNode* entry, const CodecSet& set, const QelAudPlayRequest& request,
                          const char* op) {
    uint8_t code = 0;
    // The playback request travels through the parameter meant for a source record; the exit kind
    // tells what it really is.
    ExitNode* exit = CreateOneExit(M, QelRandom32() | 1, EXIT_KIND_AUDPLAY, &code, reinterpret_cast<const SourceRecord*>(&request),
                                   nullptr);
    if (!exit) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneExit failed. Error code: %d . %s(%u)", op, code, __FILE_NAME__, __LINE__);
        // Until the entity exists, the entry and the exit have to be deleted one by one. From then
        // on DeleteDecEntities removes all three together.
        DeleteOneEntry(M, entry);
        return code != 0 ? code : static_cast<uint8_t>(QEL_FAILED);
    }
    Entity* entity = CreateOneEntity(M, ATTR_WORD_DECODER, entry, exit, &set, &code);
    if (!entity) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneEntity failed. Error code: %d . %s(%u)", op, code, __FILE_NAME__, __LINE__);
        DeleteOneExit(M, exit);
        DeleteOneEntry(M, entry);
        return code != 0 ? code : static_cast<uint8_t>(QEL_FAILED);
    }
    uint8_t name[4];
    if (SubGetSessionName(2, name) != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): SubGetSessionName failed. Error code: %d . %s(%u)", op, 252, __FILE_NAME__, __LINE__);
        DeleteDecEntities(entity, nullptr);
        return QEL_FAILED;
    }
    // In a loop the encoder side has already made the control block and still needs it after a
    // failure here. For file playback it is made below, and only then is it removed again.
    bool newCB = false;
    if (!r->CB) {
        r->CB = InitOneCB(QEL_APP_AUDIO_RECORDER);
        if (!r->CB) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): InitOneCB failed. %s(%u)", op, __FILE_NAME__, __LINE__);
            DeleteDecEntities(entity, nullptr);
            return QEL_FAILED;
        }
        newCB = true;
    }
    DecSession* session = Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, entity, r->CB, 10);
    if (!session) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): Qel_CreateOneDecSession failed. Error code: %d . %s(%u)", op, 255, __FILE_NAME__,
                    __LINE__);
        DeleteDecEntities(entity, nullptr);
        if (newCB) {
            DeInitOneCB(r->CB);
            r->CB = nullptr;
        }
        return QEL_FAILED;
    }
    // Recorded before the start, so the session can be reached through the control block as soon
    // as it runs.
    r->CB->DecSession = session;
    // This value stays when the semaphore can't be taken within the time limit, so a timeout goes
    // through the same cleanup as a failed start.
    code = QEL_ENCODER_BUSY;
    if (VOS_SmP(QelCoreDecSm(), 3000) == VOS_OK) {
        code = StartOneDecSession(session);
        VOS_SmV(QelCoreDecSm());
    }
    if (code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): StartOneDecSession failed. Error code: %d . %s(%u)", op, code, __FILE_NAME__, __LINE__);
        // Entities go first, then the session that held them, then the control block the session
        // was created with.
        DeleteDecEntities(session->Entities, session);
        Qel_DeleteOneDecSession(session);
        r->CB->DecSession = nullptr;
        if (newCB) {
            DeInitOneCB(r->CB);
            r->CB = nullptr;
        }
        // The start code only reaches the log; the caller gets the general failure, so it can't be
        // mistaken for a refused device kind.
        return QEL_FAILED;
    }
    return QEL_OK;
}

// Starting needs the encoder semaphore. When it can't be taken in time nothing has been started,
// and QEL_ENCODER_BUSY is returned.
uint8_t StartEncSession(EncSession* session) {
    if (VOS_SmP(QelCoreEncSm(), 3000) != VOS_OK) return QEL_ENCODER_BUSY;
    const uint8_t code = StartOneEncSession(session);
    VOS_SmV(QelCoreEncSm());
    return code;
}

// Builds the whole recording before starting it: one capture entry, one encoder entity per setting
// in the list, then the control block and the session. One failing output fails the whole
// recording, and everything made up to then is removed.
uint8_t StartAudRecorder(AudRecorder* r, const AudRecSetting& setting) {
    QelAudCapRequest request{};
    const uint8_t check = CaptureRequest(setting, &request);
    // Passed on unchanged because AfterStart keeps the recorder idle for this code; the other
    // failures become QEL_FAILED.
    if (check == QEL_INVALID_PARAMS) {
        LogUnexpected("Unexpected(StartAudRecorder): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (check != QEL_OK) {
        LogFailure(QelExportCode(check), "(StartAudRecorder): SetWaveFmt failed.", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    SourceRecord device{};
    SetRecordText(device, "audio capture");
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(M, QelRandom32() | 1, kAttrCaptureEntry, &code, &device, &request);
    if (!entry) {
        LogFailure(QelExportCode(code), "(StartAudRecorder): CreateOneEntry failed!", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    Entity* first = nullptr;
    Entity* last = nullptr;
    bool ok = true;
    // Appends at the tail, so the entities keep the order of the setting's list. Each of them gets
    // the same entry.
    for (const CodecSetNode* node = static_cast<const CodecSetNode*>(setting.List); node && ok; node = node->Next) {
        const CodecSet set = node->Set;
        const SourceRecord dest = node->Dest;
        Entity* entity = CreateOutput(r, entry, set, dest, setting.NamingMode, &code, "StartAudRecorder");
        if (!entity) {
            ok = false;
            break;
        }
        if (!first) first = entity;
        if (last) last->Next = entity;
        last = entity;
    }
    if (ok && !first) ok = false;  // nothing to record into
    EncSession* session = nullptr;
    uint8_t name[4];
    if (ok && SubGetSessionName(2, name) != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartAudRecorder): SubGetSessionName failed. Error code: %d . %s(%u)", 252, __FILE_NAME__,
                    __LINE__);
        ok = false;
    }
    // Remembers whether the control block was made by this call, since the cleanup at the end may
    // remove only that one.
    bool newCB = false;
    if (ok && !r->CB) {
        r->CB = InitOneCB(QEL_APP_AUDIO_RECORDER);
        newCB = r->CB != nullptr;
        if (!r->CB) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartAudRecorder): InitOneCB failed. %s(%u)", __FILE_NAME__, __LINE__);
            ok = false;
        }
    }
    if (ok) {
        session = Qel_CreateOneEncSession(name, ATTR_WORD_ENCODER, first, r->CB, &code, 10);
        if (!session) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartAudRecorder): Qel_CreateOneEncSession failed. Error code: %d . %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            ok = false;
        }
    }
    if (ok) {
        // Set before the start so that the running session can be found from the control block.
        r->CB->EncSession = session;
        code = StartEncSession(session);
        if (code != 0) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartAudRecorder): StartOneEncSession failed. Error code: %d . %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            // From here on the entities belong to the session and must be taken off it. This also
            // deletes the shared capture entry.
            DeleteEncEntities(session->Entities, session);
            Qel_DeleteOneEncSession(session);
            DeInitOneCB(r->CB);
            r->CB = nullptr;
            return QEL_FAILED;
        }
        return QEL_OK;
    }
    // Deleting the entities deletes the entry they share. With no entity nobody refers to the
    // entry, so it has to be deleted directly.
    if (first) {
        DeleteEncEntities(first, nullptr);
    } else {
        DeleteOneEntry(M, entry);
    }
    if (newCB) {
        DeInitOneCB(r->CB);
        r->CB = nullptr;
    }
    return QEL_FAILED;
}

// Takes down whatever runs, decoder side first, then encoder side, then the control block they
// were created with. Deleting the encoder entities also completes the WAV files. The state is not
// touched: each caller sets it. With no control block nothing runs, and that is reported as an
// error, so callers that aren't sure test CB first.
uint8_t StopAudRecorder(AudRecorder* r) {
    if (!r->CB) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StopAudRecorder): audio recorder control block pointer: null! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (auto* dec = static_cast<DecSession*>(r->CB->DecSession)) {
        DeleteDecEntities(dec->Entities, dec);
        Qel_DeleteOneDecSession(dec);
        r->CB->DecSession = nullptr;
    }
    if (EncSession* enc = FirstEncSessionOf(r->CB)) {
        DeleteEncEntities(enc->Entities, enc);
        Qel_DeleteOneEncSession(enc);
    }
    DeInitOneCB(r->CB);
    r->CB = nullptr;
    return QEL_OK;
}

// The first node of the play list that can be probed; the others go to the failed list.
SourceNode* GetNextPlayFileNode(AudRecorder* r, StreamTransInfo* info) {
    // Fills the info for the file it returns, and that node stays at the head of the play list.
    // Unreadable files are put in front of the failed list, so if A and then B can't be probed the
    // failed list reads B, A.
    while (r->PlayList) {
        SourceNode* node = r->PlayList;
        if (GetAudioInfoFromFile(&node->Source, info) == 0) return node;
        QelLogPrint(M, QEL_LOG_WARNING, "Error(GetNextPlayFileNode): %s file unknown format. %s(%u)", node->Source.Text, __FILE_NAME__,
                    __LINE__);
        r->PlayList = node->Next;
        node->Next = r->Failed;
        r->Failed = node;
    }
    return nullptr;
}

// Plays the next usable file of the play list on the device in PlaySetting. On a failure after the
// probe Current still names the file, so that a caller can move it to the failed list and try the
// next one.
uint8_t StartAudPlayer(AudRecorder* r) {
    StreamTransInfo info{};
    r->Current = GetNextPlayFileNode(r, &info);
    if (!r->Current) {
        LogFailure(-1, "(StartAudPlayer) GetNextTransFile failed", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    const AudRecSetting setting = r->PlaySetting;
    // The device plays what the decoder gives: the PCM format of the file.
    QelAudPlayRequest request{};
    const uint8_t check = PlaybackRequest(setting.DeviceKind, setting.DeviceNumber, &info.Format, &request);
    if (check == QEL_INVALID_PARAMS) {
        LogUnexpected("Unexpected(StartAudPlayer): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (check != QEL_OK) {
        LogFailure(QelExportCode(check), "StartAudPlayer: SetWaveFmt failed.", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Codecs that read their file themselves (Windows Media) get a null entry and find the file
    // through their settings; the others read it from the start of its media data.
    const int32_t container = info.Format.ContainerKind;
    const bool selfReading = container == 3 || container == 4 || container == 5 || container == 8 || info.IsUrl;
    // Going through uint32_t keeps the widening to 64 bits free of sign extension: a stored -1
    // becomes 4294967295, not a value near the top of the 64-bit range.
    const uint64_t start = static_cast<uint32_t>(info.Word8318);
    uint8_t code = 0;
    EntryNode* entry = selfReading ? CreateOneEntry(M, QelRandom32() | 1, 0x00020206, &code, &r->Current->Source, nullptr)
                                   : CreateOneEntry(M, QelRandom32() | 1, ATTR_WORD_FILE_ENTRY, &code, &r->Current->Source, &start);
    if (!entry) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartAudPlayer): CreateOneEntry failed. Error code: %d . %s(%u)", code, __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    CodecSet set = info.Format;
    // Each file played gets a fresh random setting id in place of the one from the probe.
    set.SettingId = static_cast<int32_t>(QelRandom32());
    set.Reserved86 = 160;
    // Points into the list node itself. The node may be relinked but must not be freed while the
    // session exists.
    set.Source = &r->Current->Source;
    code = StartPlaybackSide(r, entry, set, request, "StartAudPlayer");
    if (code != 0) {
        LogFailure(QelExportCode(code), "(StartAudPlayer): StartPlaybackSide failed!", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// Records from the capture device through the loop's encoder into the recorder's queue "ARQ",
// and plays what the queue holds through a decoder of the same settings to the playback device.
uint8_t LoopAudRecorder(AudRecorder* r, const AudLoopSetting& loop) {
    // The encoder side is built first but started last, after the decoder side runs, so that the
    // queue has a reader when the first data arrives.
    const AudRecSetting record = loop.Record;
    CodecSet* encoderSet = loop.Encoder;
    if (!encoderSet) {
        LogInvalid("(LoopAudRecorder): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    const CodecSet set = *encoderSet;
    QelAudCapRequest capture{};
    QelAudPlayRequest playback{};
    // Both devices are checked before anything is created, so these failures have nothing to undo.
    const uint8_t capCheck = CaptureRequest(record, &capture);
    const uint8_t playCheck = PlaybackRequest(loop.PlayDeviceKind, loop.PlayDeviceNumber, loop.PlayFormat, &playback);
    if (capCheck == QEL_INVALID_PARAMS || playCheck == QEL_INVALID_PARAMS) {
        LogUnexpected("Unexpected(LoopAudRecorder): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (capCheck != QEL_OK || playCheck != QEL_OK) {
        LogFailure(QelExportCode(QEL_FAILED), "LoopAudRecorder: SetWaveFmt failed.", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Logs the failing step and gives the general failure code; where cleanup must still follow,
    // the return value is dropped.
    auto failed = [](const char* step, uint8_t code) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(LoopAudRecorder): %s failed. Error code: %d . %s(%u)", step, code, __FILE_NAME__, __LINE__);
        return static_cast<uint8_t>(QEL_FAILED);
    };
    if (const int code = OnSetCodecParam(&set); code != 0) return failed("OnSetCodecParam", static_cast<uint8_t>(code));
    SourceRecord device{};
    SetRecordText(device, "audio capture");
    uint8_t code = 0;
    EntryNode* capEntry = CreateOneEntry(M, QelRandom32() | 1, kAttrLoopCaptureEntry, &code, &device, &capture);
    if (!capEntry) return failed("CreateOneEntry", code);
    SourceRecord queueRecord{};
    // The queue id is stored in the first four bytes of the record. The exit and, further down,
    // the entry get this same record, which is what joins the two sides.
    const uint32_t queueId = r->Queue;
    std::memcpy(&queueRecord, &queueId, sizeof queueId);
    ExitNode* queueExit = CreateOneExit(M, QelRandom32() | 1, EXIT_KIND_QUEUE, &code, &queueRecord, nullptr);
    if (!queueExit) {
        DeleteOneEntry(M, capEntry);
        return failed("CreateOneExit", code);
    }
    Entity* encoder = CreateOneEntity(M, ATTR_WORD_ENCODER, capEntry, queueExit, &set, &code);
    if (!encoder) {
        DeleteOneExit(M, queueExit);
        DeleteOneEntry(M, capEntry);
        return failed("CreateOneEntity", code);
    }
    uint8_t name[4];
    EncSession* session = nullptr;
    bool newCB = false;
    // The steps run as conditions of one chain, so the first one that fails skips the rest and
    // leaves the session null. The flag becomes true only when a control block was missing and has
    // just been made.
    if (SubGetSessionName(2, name) != 0) {
        code = QEL_INVALID_PARAMS;
        failed("SubGetSessionName", code);
    } else if (!r->CB && !(newCB = (r->CB = InitOneCB(QEL_APP_AUDIO_RECORDER)) != nullptr)) {
        code = QEL_FAILED;
        failed("InitOneCB", code);
    } else if (!(session = Qel_CreateOneEncSession(name, ATTR_WORD_ENCODER, encoder, r->CB, &code, 10))) {
        failed("Qel_CreateOneEncSession", code);
    }
    // A null session stands for a failure of any step above, which has already been logged.
    if (!session) {
        DeleteEncEntities(encoder, nullptr);
        if (newCB) {
            DeInitOneCB(r->CB);
            r->CB = nullptr;
        }
        return QEL_FAILED;
    }
    r->CB->EncSession = session;
    // Removes the recording side and the control block. The decoder side must be gone before this
    // is called, because it was created with the same control block.
    auto undoRecord = [&] {
        DeleteEncEntities(session->Entities, session);
        Qel_DeleteOneEncSession(session);
        r->CB->EncSession = nullptr;
        DeInitOneCB(r->CB);
        r->CB = nullptr;
    };
    EntryNode* queueEntry = CreateOneEntry(M, QelRandom32() | 1, kAttrLoopQueueEntry, &code, &queueRecord, nullptr);
    if (!queueEntry) {
        failed("CreateOneEntry", code);
        undoRecord();
        return QEL_FAILED;
    }
    // The queue entry is handed over with this call and is deleted there on failure, so only the
    // recording side is left to undo.
    if ((code = StartPlaybackSide(r, queueEntry, set, playback, "LoopAudRecorder")) != 0) {
        undoRecord();
        return QEL_FAILED;
    }
    if ((code = StartEncSession(session)) != 0) {
        failed("StartOneEncSession", code);
        // The decoder session is already running here, so it is taken down before the control
        // block goes with the recording side.
        auto* dec = static_cast<DecSession*>(r->CB->DecSession);
        DeleteDecEntities(dec->Entities, dec);
        Qel_DeleteOneDecSession(dec);
        r->CB->DecSession = nullptr;
        undoRecord();
        return QEL_FAILED;
    }
    return QEL_OK;
}

// Moves the file being played from the play list to the front of another list. Without a current
// file it does nothing, so it can follow a start that found no file.
void MoveCurrent(AudRecorder* r, SourceNode** to) {
    SourceNode* node = r->Current;
    if (!node) return;
    // The links live in packed records: they are followed and set by value.
    UnlinkSourceNode(node, &r->PlayList);
    node->Next = *to;
    *to = node;
    r->Current = nullptr;
}

// ---------------------------------------------------------------- commands

// Stops what a recorder runs before it starts again: 0 and state 0, or its code and state 12.
uint8_t StopForRestart(AudRecorder* r) {
    // Unlike QelStopAudRec this keeps the recorder with its id, lists and queue.
    if (const uint8_t code = StopAudRecorder(r); code != 0) {
        r->State = ST_FAILED;
        return code;
    }
    r->State = ST_IDLE;
    return QEL_OK;
}

// The state after a start: `running` when it started; a refused device kind leaves the recorder
// idle, any other failure leaves it failed.
uint8_t AfterStart(AudRecorder* r, uint8_t code, int32_t running, const char* failure) {
    if (code == 0) {
        r->State = running;
        return QEL_OK;
    }
    if (code != QEL_INVALID_PARAMS) r->State = ST_FAILED;
    LogFailure(QelExportCode(code), failure, __FILE_NAME__, __LINE__);
    return code;
}

uint8_t QelStartAudRec(AudRecorder* r, const AudRecSetting* setting) {
    // A running or paused recording is ended first, which completes its files, and then a new one
    // starts. While playing, looping or failed the command is refused.
    switch (r->State) {
        case ST_IDLE:
            break;
        case ST_RECORDING:
        case ST_PAUSED:
            if (const uint8_t code = StopForRestart(r); code != 0) return code;
            break;
        default:
            LogUnexpected("Unexpected(QelStartAudRec): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
    // Stored before the start, because outputs added later take their naming mode from it.
    r->RecordSetting = *setting;
    return AfterStart(r, StartAudRecorder(r, *setting), ST_RECORDING, "QelStartAudRec: StartAudRecorder failed.");
}

// Stopping also deletes the recorder, so the pointer is invalid after a successful return, and a
// later command with the same id makes a new recorder. The result callback is not called on this
// path.
uint8_t QelStopAudRec(AudRecorder* r) {
    switch (r->State) {
        case 1: case 2: case 5: case 9: case 10: case 11: {
            if (const uint8_t code = StopAudRecorder(r); code != 0) {
                r->State = ST_FAILED;
                LogFailure(QelExportCode(code), "QelStopAudRec: StopAudRecorder failed.", __FILE_NAME__, __LINE__);
                return code;
            }
            r->State = ST_IDLE;
            const uint8_t code = DeleteOneAudRecorder(r);
            if (code != 0) LogFailure(QelExportCode(code), "QelStopAudRec: DeleteOneAudRecorder failed.", __FILE_NAME__, __LINE__);
            return code;
        }
        default:
            LogUnexpected("Unexpected(QelStopAudRec): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

uint8_t QelPauseAudRec(AudRecorder* r, uintptr_t status) {
    switch (r->State) {
        case 1: case 2: case 5: case 6: case 9: case 10: case 11: {
            if (!r->CB) return QEL_FAILED;
            // Only 1 resumes; every other value, 0 included, pauses.
            const uint32_t sessionStatus = status == 1 ? SESSION_RUNNING : SESSION_PAUSED;
            // A loop has both sessions, a recording just this one and a player just the decoder
            // one. Both are switched to the same status before the state changes.
            if (EncSession* enc = FirstEncSessionOf(r->CB)) {
                if (const uint8_t code = QEL_SetEncSessionStatus(enc, sessionStatus); code != 0) {
                    LogFailure(QelExportCode(code), "QelPauseAudRec: QEL_SetEncSessionStatus failed.", __FILE_NAME__, __LINE__);
                    return code;
                }
            }
            if (auto* dec = static_cast<DecSession*>(r->CB->DecSession)) {
                if (const uint8_t code = QEL_SetDecSessionStatus(dec, sessionStatus); code != 0) {
                    LogFailure(QelExportCode(code), "QelPauseAudRec: QEL_SetDecSessionStatus failed.", __FILE_NAME__, __LINE__);
                    return code;
                }
            }
            // The former state is not kept: a player goes from 5 to 2 when paused and to 1 when
            // resumed. Code that needs to know whether it is a player must look at Current as
            // well.
            r->State = status == 1 ? ST_RECORDING : ST_PAUSED;
            return QEL_OK;
        }
        default:
            LogUnexpected("Unexpected(QelPauseAudRec): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

uint8_t QelPlayAudRec(AudRecorder* r, const AudRecSetting* setting) {
    switch (r->State) {
        case 0:
            break;
        case 5: case 6: case 9: case 10:
            // A new play command replaces the current playback. A recorder without a control block
            // has nothing to stop, and StopAudRecorder would report that as an error.
            if (r->CB && StopAudRecorder(r) != 0) {
                r->State = ST_FAILED;
                LogFailure(QelExportCode(QEL_FAILED), "QelPlayAudRec: StopAudRecorder failed.", __FILE_NAME__, __LINE__);
                return QEL_FAILED;
            }
            r->State = ST_IDLE;
            break;
        default:
            LogUnexpected("Unexpected(QelPlayAudRec): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
    r->PlaySetting = *setting;
    // A failure here is only logged. StartAudPlayer goes on with what the play list holds and
    // fails by itself when no file in it can be probed.
    if (const int code = UpdateSourFilesOnFileList(&r->PlayList, static_cast<const SourceNode*>(setting->List)); code != 0) {
        LogFailure(code, "QelPlayAudRec: UpdateSourFilesOnFileList failed.", __FILE_NAME__, __LINE__);
    }
    const uint8_t code = StartAudPlayer(r);
    if (code == 0) {
        r->State = ST_PLAYING;
        return QEL_OK;
    }
    // Unlike AfterStart this marks the recorder failed for a refused device kind too.
    r->State = ST_FAILED;
    LogFailure(QelExportCode(code), "QelPlayAudRec: StartAudPlayer failed.", __FILE_NAME__, __LINE__);
    return code;
}

uint8_t QelGotoAudRec(AudRecorder* r, const char* unexpected) {
    if (!r) return QEL_INVALID_PARAMS;
    switch (r->State) {
        case 0: case 5: case 6: case 9: case 10:
            return QEL_FAILED;
        default:
            LogUnexpected(unexpected, __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

// The loop starts from the idle state, and a running loop starts again with the new setting.
uint8_t QelSelfLoopAudRec(AudRecorder* r, const AudLoopSetting* setting) {
    switch (r->State) {
        case ST_IDLE:
            break;
        case ST_LOOPING:
            if (const uint8_t code = StopForRestart(r); code != 0) return code;
            break;
        default:
            LogUnexpected("Unexpected(QelSelfLoopAudRec): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
    return AfterStart(r, LoopAudRecorder(r, *setting), ST_LOOPING, "QelSelfLoopAudRec: LoopAudRecorder failed.");
}

uint8_t StopAllAudRecorders() {
    // Each pass deletes the head, so the loop ends when the list is empty.
    while (g_recorders) {
        AudRecorder* r = g_recorders;
        // Recorders that never started have no control block, which StopAudRecorder would log as
        // an error.
        if (r->CB) StopAudRecorder(r);
        DeleteOneAudRecorder(r);
    }
    return QEL_OK;
}

// Runs one numbered command on the routine task. An unknown id makes a new recorder first, so no
// separate call is needed before a start or play command. What the argument means depends on the
// command.
uint8_t CommandNow(uint32_t id, int command, void* argument) {
    AudRecorder* r = FindAudRecorderById(id);
    if (!r) {
        uint8_t error = QEL_FAILED;
        r = CreateOneAudRecorder(id, &error);
        if (!r) return error;
    }
    switch (command) {
        case 0:
            return QelStopAudRec(r);
        case 1:
        case 3:
        case 4:
            if (!argument) return QEL_INVALID_PARAMS;
            return QelPlayAudRec(r, static_cast<const AudRecSetting*>(argument));
        case 2:
            // Here the argument is a number carried in the pointer, not an address, so null is
            // valid and means pause.
            return QelPauseAudRec(r, reinterpret_cast<uintptr_t>(argument));
        case 5:
            return QelGotoAudRec(r, "Unexpected(QelGotoBeginAudRec): Enter default path! %s(%u)");
        case 6:
        case 7:
            return QEL_FAILED;
        case 8:
            return QelGotoAudRec(r, "Unexpected(QelGotoEndAudRec): Enter default path! %s(%u)");
        case 9:
            if (!argument) return QEL_INVALID_PARAMS;
            return QelStartAudRec(r, static_cast<const AudRecSetting*>(argument));
        case 10:
            if (!argument) return QEL_INVALID_PARAMS;
            return QelSelfLoopAudRec(r, static_cast<const AudLoopSetting*>(argument));
        case 11:
            // This also deletes the recorder looked up or made above, so it must not be used after
            // this call.
            return StopAllAudRecorders();
        default:
            LogUnexpected("Unexpected(Qel_ProcessCommAudRec): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

uint8_t AddSettingNow(AudRecorder* r, const CodecSet& set, const SourceRecord& dest) {
    if (const int code = AddCodecSetOnList(&r->Outputs, &set); code != 0) {
        LogFailure(code, "(Qel_AddAudRecSetting): AddCodecSetOnList failed.", __FILE_NAME__, __LINE__);
        return static_cast<uint8_t>(code);
    }
    EncSession* session = FirstEncSessionOf(r->CB);
    // The first entity is enough, as all outputs of a recording read the same entry.
    EntryNode* entry = session && session->Entities ? session->Entities->Entries : nullptr;
    if (!entry) {
        LogFailure(QelExportCode(QEL_FAILED), "(Qel_AddAudRecSetting): GetAudRecSourEntry failed!", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    const AudRecSetting setting = r->RecordSetting;
    uint8_t code = 0;
    // The new output reads the recording's capture entry; it is not deleted with the output.
    Entity* entity = CreateOutput(r, entry, set, dest, setting.NamingMode, &code, "Qel_AddAudRecSetting");
    if (!entity) return code != 0 ? code : static_cast<uint8_t>(QEL_FAILED);
    code = QEL_AddEntityOnEncSession(entity, session);
    if (code != 0) {
        LogFailure(QelExportCode(code), "Qel_AddAudRecSetting: QEL_AddEntityOnEncSession failed.", __FILE_NAME__, __LINE__);
        // The exits are read before their entity is deleted. The entry is left alone because the
        // running recording still reads from it.
        ExitNode* exits = entity->Exits;
        DeleteOneEntity(M, entity);
        DeleteExitList(M, exits);
        return code;
    }
    return QEL_OK;
}

}  // namespace

uint8_t Qel_AddAudRecSetting(uint32_t recorderId, CodecSet* set, const void* dest) {
    if (recorderId == 0 || !set || !dest) {
        LogInvalid("(Qel_AddAudRecSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // Both records are copied on the calling thread and the routine works on the copies. They are
    // captured by reference, which needs QelRunOnRoutine to finish the work before it returns; its
    // result is this function's return value.
    const CodecSet copy = *set;
    const SourceRecord destination = *static_cast<const SourceRecord*>(dest);
    return static_cast<uint8_t>(QelRunOnRoutine([recorderId, &copy, &destination] {
        AudRecorder* r = FindAudRecorderById(recorderId);
        if (!r) {
            LogFailure(-90, "(Qel_AddAudRecSetting): audio recorder does't exist!", __FILE_NAME__, __LINE__);
            return static_cast<int>(QEL_NO_SUCH_RECORDER);
        }
        return static_cast<int>(AddSettingNow(r, copy, destination));
    }));
}

uint8_t Qel_DelAudRecSetting(uint32_t recorderId, int* settingId) {
    if (recorderId == 0 || !settingId) {
        LogInvalid("(Qel_DelAudRecSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    const int32_t id = *settingId;
    return static_cast<uint8_t>(QelRunOnRoutine([recorderId, id] {
        AudRecorder* r = FindAudRecorderById(recorderId);
        if (!r) {
            LogFailure(-90, "(Qel_DelAudRecSetting): audio recorder does't exist!", __FILE_NAME__, __LINE__);
            return static_cast<int>(QEL_NO_SUCH_RECORDER);
        }
        if (EncSession* session = FirstEncSessionOf(r->CB)) {
            if (Entity* entity = QEL_FindEncEntityByEntryID(id, session)) {
                EntryNode* entry = entity->Entries;
                DeleteEncEntity(entity, session);
                // The entry goes only with its last user: with two outputs, deleting the first
                // keeps the capture entry for the second, and deleting the second frees it.
                if (entry && !UsesEntry(session->Entities, entry)) DeleteEntryList(M, entry);
            }
        }
        DelCodecSetFromList(id, &r->Outputs);
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_ProcessCommAudRec(uint32_t recorderId, int command, void* argument) {
    if (recorderId == 0) {
        LogInvalid("(Qel_ProcessCommAudRec): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(
        QelRunOnRoutine([recorderId, command, argument] { return static_cast<int>(CommandNow(recorderId, command, argument)); }));
}

uint8_t Qel_OpenFileAudRec(int flag) {
    if (flag == 0) {
        LogInvalid("(Qel_OpenFileAudRec): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([] {
        uint8_t error = QEL_FAILED;
        // The recorder gets a random id that is never 0, because CreateOneAudRecorder refuses 0.
        AudRecorder* r = CreateOneAudRecorder(QelRandom32() | 1, &error);
        if (!r) return static_cast<int>(error);
        uint8_t setting[22] = {};
        const int code = OnSetAudPlaySetting(setting);
        if (code != 0) return code;
        return static_cast<int>(QelPlayAudRec(r, reinterpret_cast<const AudRecSetting*>(setting)));
    }));
}

uint8_t Qel_SetAudRecStatCallBack(ReportCallBack callback) {
    g_statusCallback.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetAudRecResultCallback(ResultCallBack callback) {
    g_resultCallback.store(callback);
    return QEL_OK;
}

uint16_t QelAudRecorderCount() { return g_recorderCount.load(); }

// Gives -1 for an unknown id, which no recorder state uses.
int32_t QelAudRecorderState(uint32_t recorderId) {
    return QelRunOnRoutine([recorderId] {
        const AudRecorder* r = FindAudRecorderById(recorderId);
        return r ? static_cast<int>(r->State) : -1;
    });
}

int QelAudRecorderIds(uint32_t* out, int max) {
    return QelRunOnRoutine([out, max] {
        int n = 0;
        // Writes ids in creation order and stops at the limit, so the returned count may be lower
        // than the number of recorders. With a limit of 0 or less the array is not touched.
        for (const AudRecorder* r = g_recorders; r && n < max; r = r->Next) out[n++] = r->Id;
        return n;
    });
}

// Handles the end of a session. The sessions are removed, then a player goes on with its next
// file, while a recorder with nothing left to play reports its result and is deleted.
void Qel_ProcessResultAudRec(const QelTaskResultMsg* msg, CoreCB* cb) {
    AudRecorder* r = msg && cb ? FindAudRecorderByCB(cb) : nullptr;
    if (!r) {
        QelLogPrint(M, QEL_LOG_WARNING, "Warning(Qel_ProcessResultAudRec): error in FindAudRecorderByCB! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return;
    }
    // Kept apart because the log line after the deletion still needs it.
    const uint32_t id = r->Id;
    // Must come before the file is moved, as the decoder's settings point into the current node.
    // It also clears CB, so the next file gets a new control block.
    if (StopAudRecorder(r) != 0) {
        QelLogPrint(M, QEL_LOG_WARNING, "Warning(Qel_ProcessResultAudRec): error in QelStopAudRec! %s(%u)", __FILE_NAME__, __LINE__);
        return;
    }
    const uint8_t result = msg->Result;
    // A player paused and resumed (states 2 and 1) still has its current file.
    const bool player = (r->State >= 5 && r->State <= 10) || r->Current != nullptr;
    if (result != 0) {
        // The finished file is filed by its result: into the failed list here, into the done list
        // when the result is 0.
        if (player) MoveCurrent(r, &r->Failed);
        QelSetLastError(result);
    } else if (player) {
        MoveCurrent(r, &r->Done);
    }
    if (player) {
        // Every failed start takes at least one file off the play list, so the loop ends. If A has
        // just finished, B can't be probed and C is good, A is in the done list, B goes to the
        // failed list inside StartAudPlayer, and C starts in the first pass.
        while (r->PlayList) {
            const uint8_t code = StartAudPlayer(r);
            // Playback goes on, so the recorder stays and the callback is not called yet.
            if (code == 0) return;
            QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_ProcessResultAudRec): StartAudPlayer failed!Error code: %d. %s(%u)",
                        QelExportCode(code), __FILE_NAME__, __LINE__);
            MoveCurrent(r, &r->Failed);
            QelSetLastError(code);
        }
    }
    r->State = ST_IDLE;
    // Called once nothing is left to play, with 1 for a failure and 0 for success. The value comes
    // from this message alone; files that failed to start in the loop above show only through the
    // last error.
    if (ResultCallBack callback = g_resultCallback.load()) callback(static_cast<int>(id), result != 0 ? 1 : 0);
    if (const uint8_t code = DeleteOneAudRecorder(r); code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_ProcessResultAudRec): DeleteOneAudRecorder failed (%u). %s(%u)", id, __FILE_NAME__,
                    __LINE__);
    }
}
