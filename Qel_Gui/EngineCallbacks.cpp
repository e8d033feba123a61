/*
 * Moves reports from engine and stream-reader threads to the GUI thread through one shared
 * CallbackState. A callback copies its record into an area, lets go of the lock and only then
 * posts a message, so the handler finds that record or a newer one. Credential requests also need
 * a way back: the reader's thread sleeps on a condition variable while the GUI thread moves the
 * exchange from posted to asking to answered or declined. Port, areas and exchange have a mutex
 * each, and no two of these are held at once, so they need no locking order.
 */
#include "EngineCallbacks.h"

#include <strings.h>
#include <sys/utsname.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "AppCommandLine.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "GuiSettings.h"
#include "QelCoreApi.h"


namespace {

constexpr std::size_t kCredentialText = STREAM_READER_AUTH_TEXT_SIZE;  // 260, terminator included

// The last record of each kind.
struct ResultAreas {
    CoreOutputRecord coreOutput;
    DownloadLoadResult downloadLoad;
    JobStartResult downloadStart;
    JobStopResult downloadStop;
    DownloadStatus downloadStatus;
    CodeInfo downloadCurrentInfo;
    TransLoadResult transLoad;
    JobStartResult transStart;
    JobStopResult transStop;
    TransStatus transStatus;
    CodeInfo transCurrentInfo;
};

// The credential exchange: one request at a time.
enum class CredentialState {
    kIdle,      // no request
    kPosted,    // UM_GET_AUTH_INFO posted, the GUI thread has not picked it up
    kAsking,    // the GUI thread asks the user
    kAnswered,  // OK: the texts are in the exchange
    kDeclined,  // Cancel
};

// Guarded by exchangeMutex. The requesting thread fills in the host, the GUI thread the user and
// password, and the requester copies those out before it frees the exchange.
struct CredentialExchange {
    CredentialState state = CredentialState::kIdle;
    std::uint64_t serial = 0;  // counts requests; an answer counts only for its own request
    char host[kCredentialText] = {};
    char user[kCredentialText] = {};
    char password[kCredentialText] = {};
    bool answered = false;

    // explicit_bzero is used because the compiler may drop a plain memset of memory that is not
    // read again. Host, state and serial stay as they are; callers set them where needed.
    void Wipe() {
        explicit_bzero(user, sizeof user);
        explicit_bzero(password, sizeof password);
        answered = false;
    }
};

struct CallbackState {
    std::mutex portMutex;
    MainWindowPort* port = nullptr;
    // Atomic, so callbacks can test it without a lock. Waits on the exchange test it too, which is
    // why setting it must be followed by a notify.
    std::atomic<bool> closing{false};

    std::mutex areasMutex;
    ResultAreas areas{};
    std::atomic<bool> startupReport{false};

    std::mutex exchangeMutex;
    std::condition_variable exchangeChanged;
    CredentialExchange exchange;
    std::chrono::milliseconds pickupPatience = kCredentialPickupPatience;
};

// Built on the first call, and C++ makes that first construction thread-safe, so it does not
// matter which thread comes first.
CallbackState& State() {
    static CallbackState state;
    return state;
}

// A main window that takes messages: a port, the window exists, not closing.
bool MainWindowLive() {
    // The answer can be out of date as soon as the lock is released. It only saves useless work;
    // PostToMain looks at the port again before using it.
    CallbackState& s = State();
    if (s.closing.load()) return false;
    std::lock_guard lock(s.portMutex);
    return s.port != nullptr && s.port->Exists();
}

// The port's lock is held during Post, which is what makes SetMainWindowPort wait for a post in
// progress. A Post that called SetMainWindowPort itself would therefore deadlock.
void PostToMain(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    CallbackState& s = State();
    std::lock_guard lock(s.portMutex);
    if (s.port != nullptr && s.port->Exists()) s.port->Post(message, wParam, lParam);
}

template <typename Record>
void Keep(Record& area, const void* record) {
    // The size comes from the area, so the caller's record must have at least that many bytes, and
    // Record must be plain data.
    std::memcpy(&area, record, sizeof area);
}

// Copies at most 259 characters of a text that may lack its terminator.
void CopyCredentialText(char* out, const char* text) {
    // The output needs room for 260 bytes. A text of 300 characters is cut to 259, with the
    // terminator at index 259.
    std::size_t n = strnlen(text, kCredentialText - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Same-item flag: the same source text and the same stage as the kept record.
template <typename Status>
int SameItem(const Status& kept, const Status& incoming) {
    // The comparison stops at the size of the field, so a text that fills it without a terminator
    // is not read past its end.
    const bool sameText = std::strncmp(kept.SourceText, incoming.SourceText, sizeof kept.SourceText) == 0;
    const std::int32_t keptStage = kept.Stage;
    const std::int32_t newStage = incoming.Stage;
    return sameText && keptStage == newStage ? 1 : 0;
}

// A record callback: -1 for a null record, 0 with nothing done when the window does not take
// messages; else `keep` runs under the areas' lock and returns the message's wParam, then the
// message is posted.
template <typename KeepFn>
int ReportToMain(const void* record, unsigned message, std::intptr_t lParam, KeepFn keep) {
    // The null test comes first, so a null record gives -1 even when the window is closing.
    if (record == nullptr) return -1;
    if (!MainWindowLive()) return 0;
    std::uintptr_t wParam;
    {
        CallbackState& s = State();
        std::lock_guard lock(s.areasMutex);
        wParam = keep(s.areas);
    }
    // Posted after the areas' lock is released, so a handler that runs at once does not have to
    // wait for it. Two quick reports give two messages, and both handlers may then read the second
    // record.
    PostToMain(message, wParam, lParam);
    return 0;
}

// The end of a job (both result callbacks).
template <typename Status>
void EndOfJob(Status& kept, int code, unsigned progressMessage) {
    int sourcesDone;
    int sourceCount;
    {
        CallbackState& s = State();
        std::lock_guard lock(s.areasMutex);
        // Changed in the kept record itself, so the handler of the message below reads 100 after
        // success and 0 after any other code.
        kept.Percent = static_cast<std::uint16_t>(code == 0 ? 100 : 0);
        sourcesDone = kept.SourcesDone;
        sourceCount = kept.SourceCount;
    }
    // wParam 1 is the value SameItem gives for an unchanged item. lParam is 0 here, while the
    // status callbacks send 1, so the handler can tell the two apart.
    PostToMain(progressMessage, 1, 0);
    // SourcesDone may be one short when the last source ends: with 3 sources the message goes out
    // from SourcesDone 2 on, but not at 1. Any code other than 0 suppresses it.
    if (code == 0 && sourcesDone >= sourceCount - 1) PostToMain(UM_SHUTDOWN_PC, 0, 0);
    // Called at each job end that gets this far, whatever the code; the argument is true when the
    // code counts as neither done nor skipped. The close message is queued behind a shutdown
    // message.
    if (NoteUnattendedJobEnd(!IsDoneOrSkipped(code))) PostToMain(UM_CLOSE_APP, 0, 0);
}

}  // namespace

// ---- port and flags ----

void SetMainWindowPort(MainWindowPort* port) {
    CallbackState& s = State();
    std::lock_guard lock(s.portMutex);
    s.port = port;
}

void SetMainWindowClosing() {
    CallbackState& s = State();
    s.closing.store(true);
    // A waiter holds this mutex from testing its condition until it sleeps. Taking it after
    // setting the flag means the notify cannot fall into that gap and be lost.
    std::lock_guard lock(s.exchangeMutex);
    s.exchangeChanged.notify_all();
}

bool IsMainWindowClosing() { return State().closing.load(); }

void ClearEngineCallbackState() {
    CallbackState& s = State();
    // The port goes first, so a callback still running on another thread can no longer post while
    // the areas are being emptied.
    SetMainWindowPort(nullptr);
    s.closing.store(false);
    {
        std::lock_guard lock(s.areasMutex);
        std::memset(&s.areas, 0, sizeof s.areas);
        s.startupReport.store(false);
    }
    std::lock_guard lock(s.exchangeMutex);
    s.exchange.Wipe();
    std::memset(s.exchange.host, 0, sizeof s.exchange.host);
    s.exchange.state = CredentialState::kIdle;
    // A request still waiting from before sees a foreign serial and returns 0 without touching the
    // exchange.
    ++s.exchange.serial;
    s.exchangeChanged.notify_all();
}

// ---- engine callbacks ----

int QelCoreResultCallback(int, const void* record) {
    if (record == nullptr) return -1;
    UiTrace(4, "Key: QelCoreResultCallback enter . %s(%u)", __FILE_NAME__, __LINE__);
    // Done before the window test, so the engine gets its log settings even when there is no
    // window to tell.
    if (g_QelApi.SetLogParams != nullptr) {
        CoreLogParams params = SharedLogParams();
        g_QelApi.SetLogParams(&params);
    }
    if (!MainWindowLive()) return 0;
    QelLogFunction logFunction;
    {
        CallbackState& s = State();
        std::lock_guard lock(s.areasMutex);
        Keep(s.areas.coreOutput, record);
        logFunction = s.areas.coreOutput.LogFunction;
        // Set after the copy and under the same lock, so whoever sees the flag set can count on
        // the record being there.
        s.startupReport.store(true);
    }
    // The log function is in place before the main window hears of the start, so its first
    // trace after the message already reaches the log.
    g_LogSink.store(logFunction);
    PostToMain(UM_CORE_OUTPUT_INFO, 0, 0);
    return 0;
}

int FileDownloadLoadCallBack(int, const void* record) {
    return ReportToMain(record, UM_LOAD_DOWNLOAD_FILE_RESULT, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.downloadLoad, record);
        // A download load result and a transcode load result exclude each other: keeping one
        // zeroes the other, so a reader cannot take an old result of the other kind for the
        // current one.
        std::memset(&a.transLoad, 0, sizeof a.transLoad);
        return 0;
    });
}

int FileDownloadStartCallBack(int, const void* record) {
    return ReportToMain(record, UM_START_FILEDOWNLOAD_RESULT, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.downloadStart, record);
        a.downloadStart.Status = nullptr;
        return 0;
    });
}

int FileDownloadStopCallBack(int, const void* record) {
    return ReportToMain(record, UM_STOP_FILEDOWNLOAD_RESULT, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.downloadStop, record);
        return 0;
    });
}

int FileDownloadStatusCallBack(int, const void* record) {
    return ReportToMain(record, UM_PROGRESS_DOWNLOADING, 1, [record](ResultAreas& a) -> std::uintptr_t {
        // Zeroing the other kind's status also resets its same-item test: the next transcode
        // report is compared with an empty text and stage 0, and so counts as a new item unless it
        // has those values itself.
        std::memset(&a.transStatus, 0, sizeof a.transStatus);
        const auto* incoming = static_cast<const DownloadStatus*>(record);
        // Must come before Keep, which overwrites the record compared against. The same text at
        // stage 1 and then at stage 2 gives 0, a new item.
        const int same = SameItem(a.downloadStatus, *incoming);
        Keep(a.downloadStatus, record);
        return static_cast<std::uintptr_t>(same);
    });
}

int FileDownloadResultCallback(int, int code) {
    if (!MainWindowLive()) return 0;
    // Only a reference to the area is passed here; EndOfJob reads and writes it under the areas'
    // lock.
    EndOfJob(State().areas.downloadStatus, code, UM_PROGRESS_DOWNLOADING);
    return 0;
}

int FileDownloadCurrentInfoCallBack(int, const void* record) {
    return ReportToMain(record, UM_DOWNLOAD_CURRENT_INFO, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.downloadCurrentInfo, record);
        return 0;
    });
}

int FileTranscodeLoadCallBack(int, const void* record) {
    return ReportToMain(record, UM_LOAD_FILE_RESULT, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.transLoad, record);
        std::memset(&a.downloadLoad, 0, sizeof a.downloadLoad);
        return 0;
    });
}

int FileTranscodeStartCallBack(int, const void* record) {
    return ReportToMain(record, UM_START_FILETRANS_RESULT, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.transStart, record);
        a.transStart.Status = nullptr;
        return 0;
    });
}

int FileTranscodeStopCallBack(int, const void* record) {
    return ReportToMain(record, UM_STOP_FILETRANS_RESULT, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.transStop, record);
        return 0;
    });
}

int FileTranscodeStatusCallBack(int, const void* record) {
    return ReportToMain(record, UM_TRANSCODE_PROGRESS, 1, [record](ResultAreas& a) -> std::uintptr_t {
        // The counterpart of the zeroing in FileDownloadStatusCallBack: one kind of status is kept
        // at a time.
        std::memset(&a.downloadStatus, 0, sizeof a.downloadStatus);
        const auto* incoming = static_cast<const TransStatus*>(record);
        const int same = SameItem(a.transStatus, *incoming);
        Keep(a.transStatus, record);
        return static_cast<std::uintptr_t>(same);
    });
}

int FileTranscodeResultCallback(int, int code) {
    if (!MainWindowLive()) return 0;
    EndOfJob(State().areas.transStatus, code, UM_TRANSCODE_PROGRESS);
    return 0;
}

int FileTranscodeCurrentInfoCallBack(int, const void* record) {
    return ReportToMain(record, UM_TRANSCODE_CURRENT_INFO, 0, [record](ResultAreas& a) -> std::uintptr_t {
        Keep(a.transCurrentInfo, record);
        return 0;
    });
}

// ---- result areas ----

namespace {
template <typename Record>
void CopyOut(const Record& area, Record* out) {
    // A null target is ignored. Before the first report the caller gets a zeroed record, because
    // the areas start out zeroed.
    if (out == nullptr) return;
    std::lock_guard lock(State().areasMutex);
    std::memcpy(out, &area, sizeof area);
}
}  // namespace

void KeptCoreOutput(CoreOutputRecord* out) { CopyOut(State().areas.coreOutput, out); }
void KeptDownloadLoadResult(DownloadLoadResult* out) { CopyOut(State().areas.downloadLoad, out); }
void KeptDownloadStartResult(JobStartResult* out) { CopyOut(State().areas.downloadStart, out); }
void KeptDownloadStopResult(JobStopResult* out) { CopyOut(State().areas.downloadStop, out); }
void KeptDownloadStatus(DownloadStatus* out) { CopyOut(State().areas.downloadStatus, out); }
void KeptDownloadCurrentInfo(CodeInfo* out) { CopyOut(State().areas.downloadCurrentInfo, out); }
void KeptTransLoadResult(TransLoadResult* out) { CopyOut(State().areas.transLoad, out); }
void KeptTransStartResult(JobStartResult* out) { CopyOut(State().areas.transStart, out); }
void KeptTransStopResult(JobStopResult* out) { CopyOut(State().areas.transStop, out); }
void KeptTransStatus(TransStatus* out) { CopyOut(State().areas.transStatus, out); }
void KeptTransCurrentInfo(CodeInfo* out) { CopyOut(State().areas.transCurrentInfo, out); }
bool StartupReportArrived() { return State().startupReport.load(); }

// ---- start-up report ----

CoreOutputInfoSteps CoreOutputInfo() {
    UiTrace(4, "Key: CoreOutputInfo enter . %s(%u)", __FILE_NAME__, __LINE__);
    DetectSystemInfo();
    CoreOutputInfoSteps steps;
    // Exactly 1 counts; any other value leaves the command-line sources alone.
    steps.addCommandLineSources = g_HasCommandLineSources == 1;
    return steps;
}

void DetectSystemInfo() {
    UiTrace(4, "Key: DetectSystemInfo enter . %s(%u)", __FILE_NAME__, __LINE__);
    struct utsname name {};
    if (uname(&name) != 0) {
        UiTrace(-1, "Failed to get the system version.");
        return;
    }
    std::string text = std::string(name.sysname) + " " + name.release;
    UiTrace(-1, "Platform: %s", text.c_str());
}

// ---- credentials ----

std::string RadioPlayerHost() {
    std::string_view address(kRadioPlayerAddress);
    std::size_t scheme = address.find("://");
    if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find_first_of("/:?"));
    return std::string(address);
}

int GetAuthInfoCallback(const char* host, char* user, char* password) {
    if (host == nullptr || user == nullptr || password == nullptr) return -1;
    if (!MainWindowLive()) return 0;

    // Answered without the exchange, so this host neither waits behind another request nor
    // disturbs the user.
    if (strcasecmp(host, RadioPlayerHost().c_str()) == 0) {
        struct Out {
            char* user;
            char* password;
        } out{user, password};
        UseSharedRadioAccount(
            [](void* context, const char* login, const char* secret) {
                auto* o = static_cast<Out*>(context);
                CopyCredentialText(o->user, login);
                CopyCredentialText(o->password, secret);
            },
            &out);
        return 1;
    }

    CallbackState& s = State();
    std::unique_lock lock(s.exchangeMutex);
    // Waits without a time limit until the request before this one has freed the exchange. The
    // lock is held again on return, so just one waiter can take it.
    s.exchangeChanged.wait(lock, [&] { return s.exchange.state == CredentialState::kIdle || s.closing.load(); });
    if (s.closing.load()) return 0;
    CredentialExchange& ex = s.exchange;
    const std::uint64_t serial = ++ex.serial;
    ex.Wipe();
    CopyCredentialText(ex.host, host);
    ex.state = CredentialState::kPosted;
    const auto patience = s.pickupPatience;
    // The lock must be free while posting, because HandleCredentialRequest takes the same mutex. A
    // pick-up before the lock is taken again is not missed: the wait tests the state before it
    // sleeps.
    lock.unlock();

    PostToMain(UM_GET_AUTH_INFO, 0, 0);

    lock.lock();
    auto mine = [&] { return ex.serial == serial; };
    // False only when the patience runs out with the request still posted. That also ends a
    // request whose message was dropped because the window had gone.
    const bool pickedUp = s.exchangeChanged.wait_for(lock, patience, [&] {
        return !mine() || ex.state != CredentialState::kPosted || s.closing.load();
    });
    // The user may already have answered by now; the state is then past asking and the second wait
    // is skipped. That wait has no time limit, as the user may take as long as needed.
    if (pickedUp && mine() && ex.state == CredentialState::kAsking) {
        s.exchangeChanged.wait(lock, [&] {
            return !mine() || ex.state != CredentialState::kAsking || s.closing.load();
        });
    }
    int result = 0;
    // When the serial has changed, the exchange was withdrawn or reset and may already belong to
    // another request, so it must not be touched.
    if (mine()) {
        if (ex.state == CredentialState::kAnswered && ex.answered && !s.closing.load()) {
            CopyCredentialText(user, ex.user);
            CopyCredentialText(password, ex.password);
            result = 1;
        }
        // Withdrawn, declined, closing or handed over: the exchange is free for the next one.
        ex.Wipe();
        ex.state = CredentialState::kIdle;
        ++ex.serial;
        // Requests waiting for idle and a request waiting for its answer share this condition
        // variable, so all are woken and each tests its own condition.
        s.exchangeChanged.notify_all();
    }
    return result;
}

bool HandleCredentialRequest(const CredentialAsker& ask) {
    CallbackState& s = State();
    std::string host;
    std::uint64_t serial;
    {
        std::lock_guard lock(s.exchangeMutex);
        // A message can outlive its request. After a time-out it finds the exchange idle and does
        // nothing, or it picks up a newer posted request, whose own message then finds nothing to
        // do.
        if (s.exchange.state != CredentialState::kPosted || s.closing.load()) return false;
        s.exchange.state = CredentialState::kAsking;
        serial = s.exchange.serial;
        host = s.exchange.host;
        s.exchangeChanged.notify_all();
    }
    std::string user;
    std::string password;
    // Runs without the lock, so that closing or withdrawing can go through while the user is still
    // typing. An empty asker counts as Cancel.
    const bool ok = ask ? ask(host, &user, &password) : false;
    {
        std::lock_guard lock(s.exchangeMutex);
        CredentialExchange& ex = s.exchange;
        // The request may have ended during the question. The serial keeps a late answer from
        // reaching a newer request, which could be for another host.
        if (ex.serial == serial && ex.state == CredentialState::kAsking) {
            if (ok) {
                CopyCredentialText(ex.user, user.c_str());
                CopyCredentialText(ex.password, password.c_str());
                ex.answered = true;
                ex.state = CredentialState::kAnswered;
            } else {
                ex.Wipe();
                ex.state = CredentialState::kDeclined;
            }
            s.exchangeChanged.notify_all();
        }
    }
    // The exchange has its own copies by now, so these local ones are wiped whether or not the
    // answer was used.
    explicit_bzero(password.data(), password.size());
    explicit_bzero(user.data(), user.size());
    // Tells what the user chose, even if the request had ended meanwhile and the answer was
    // dropped.
    return ok;
}

void WithdrawCredentialRequests() {
    CallbackState& s = State();
    std::lock_guard lock(s.exchangeMutex);
    // With nothing waiting there is nothing to end. Otherwise the waiting thread finds a foreign
    // serial and returns 0, even if an answer was already in.
    if (s.exchange.state == CredentialState::kIdle) return;
    // A new serial makes the waiting request see that it is no longer the exchange's, and
    // makes an answer given afterwards count for nothing.
    s.exchange.Wipe();
    s.exchange.state = CredentialState::kIdle;
    ++s.exchange.serial;
    s.exchangeChanged.notify_all();
}

void SetCredentialPickupPatience(std::chrono::milliseconds patience) {
    // A request copies the patience when it takes the exchange, so a change counts from the next
    // request on.
    std::lock_guard lock(State().exchangeMutex);
    State().pickupPatience = patience;
}
