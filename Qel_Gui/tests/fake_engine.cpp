// A stand-in engine library for the binding's tests, built as libQxfilter01.so into folders of
// the test's own. It records what the GUI hands it; the test steers it through the FakeEngine_
// functions, which it binds from the same loaded library.
//
// FAKE_WITHOUT_START_CORE: no Qel_StartCore. FAKE_WITHOUT_STOP_REGISTRATION: no
// Qel_FileDownloadRegStopCallBack.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "QelExports.h"

// Keeps one FakeState in which the engine entry points note what they were given, and lets a test
// set the start answer and read those notes back. Calls that touch the state hold its mutex, so
// the GUI may call from another thread than the test. Readers copy data out under that lock and
// never hand out pointers into the state. Only Qel_StartCore calls back into the GUI. Nothing here
// resets the state, so counts and text grow while the library stays loaded. The macro gives
// unmangled names for lookup by name and exports them even in a build that hides symbols by
// default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Except for startCode, which the test sets, the fields hold what calls have left behind. The
// mutex is not recursive, so no function may call another locking one while holding it.
struct FakeState {
    std::mutex mutex;
    int startCode = QEL_START_STARTED;
    int starts = 0;
    int appType = 0;
    uint32_t clientArg = 0;
    std::string version;
    CoreStartRecord record{};
    std::string registrations;  // "Load,Start,..." in call order
    // Indexed by the fixed slot each registration passes, not by call order. Slots 0 to 5 get
    // filled; the other two stay null.
    void* callbacks[8] = {};
    int logParamsCalls = 0;
    CoreLogParams logParams{};
    int endCalls = 0;
    std::string logLines;  // lines given to the start-up report's log function
};

FakeState& State() {
    static FakeState state;
    return state;
}

// Registering again appends the name once more but overwrites the slot: Load, Start, Load leaves
// "Load,Start,Load" and the second Load pointer.
void Register(const char* name, void* callback, int slot) {
    std::lock_guard lock(State().mutex);
    FakeState& s = State();
    if (!s.registrations.empty()) s.registrations += ",";
    s.registrations += name;
    s.callbacks[slot] = callback;
}

// Locks the state itself, so it must be called without the lock. Level 2 with "x" adds the line "2
// x"; text must not be null.
[[maybe_unused]] void FakeLog(int level, const char* text) {
    std::lock_guard lock(State().mutex);
    State().logLines += std::to_string(level) + " " + text + "\n";
}

}  // namespace

// ---- steering ----

FAKE_EXPORT void FakeEngine_SetStartCode(int code) {
    std::lock_guard lock(State().mutex);
    State().startCode = code;
}

// The out values describe the latest start, while the result counts all of them, refused ones
// included. Every pointer must be valid; a version longer than the buffer is cut and still
// terminated.
FAKE_EXPORT int FakeEngine_Starts(int* appType, uint32_t* clientArg, char* version, size_t versionSize,
                                  CoreStartRecord* record) {
    std::lock_guard lock(State().mutex);
    FakeState& s = State();
    *appType = s.appType;
    *clientArg = s.clientArg;
    std::snprintf(version, versionSize, "%s", s.version.c_str());
    std::memcpy(record, &s.record, sizeof s.record);
    return s.starts;
}

// The whole array is copied, so callbacks needs room for 8 pointers.
FAKE_EXPORT void FakeEngine_Registrations(char* out, size_t size, void** callbacks) {
    std::lock_guard lock(State().mutex);
    std::snprintf(out, size, "%s", State().registrations.c_str());
    std::memcpy(callbacks, State().callbacks, sizeof State().callbacks);
}

// The count includes calls with null params, which leave the stored copy as it was.
FAKE_EXPORT int FakeEngine_LogParams(CoreLogParams* out) {
    std::lock_guard lock(State().mutex);
    std::memcpy(out, &State().logParams, sizeof *out);
    return State().logParamsCalls;
}

FAKE_EXPORT int FakeEngine_EndCalls() {
    std::lock_guard lock(State().mutex);
    return State().endCalls;
}

FAKE_EXPORT void FakeEngine_LogLines(char* out, size_t size) {
    std::lock_guard lock(State().mutex);
    std::snprintf(out, size, "%s", State().logLines.c_str());
}

// ---- the engine's entry points ----

#ifndef FAKE_WITHOUT_START_CORE
// Reports its start at once, on the calling thread, when it starts.
FAKE_EXPORT int Qel_StartCore(int appType, uint32_t clientArg, const CoreStartRecord* record, ReportCallBack notify,
                              const char* versionText) {
    int code;
    {
        // The lock ends before notify runs: a handler that logs at once through FakeLog would
        // otherwise block on the mutex this thread already holds.
        std::lock_guard lock(State().mutex);
        FakeState& s = State();
        ++s.starts;
        s.appType = appType;
        s.clientArg = clientArg;
        s.version = versionText ? versionText : "";
        if (record) std::memcpy(&s.record, record, sizeof s.record);
        code = s.startCode;
    }
    if (code == QEL_START_STARTED && notify) {
        // The report lives on this stack frame, so the handler must copy what it wants to keep.
        CoreOutputRecord report{};
        report.LogFunction = FakeLog;
        notify(0, &report);
    }
    return code;
}
#endif

FAKE_EXPORT int Qel_EndCore(void) {
    std::lock_guard lock(State().mutex);
    ++State().endCalls;
    return 0;
}

FAKE_EXPORT int Qel_SetLogParams(const CoreLogParams* params) {
    std::lock_guard lock(State().mutex);
    ++State().logParamsCalls;
    if (params) std::memcpy(&State().logParams, params, sizeof *params);
    return 0;
}

// A fixed, nonzero id, so a test knows in advance which job id the GUI will get.
FAKE_EXPORT uint32_t Qel_RAND32(void) { return 7; }
FAKE_EXPORT int Qel_FileDownloadGetFileInfo(const SourceRecord*) { return 0; }
FAKE_EXPORT int Qel_FileDownloadStart(uint32_t, const SourceNode*, const FileDownloadParams*) { return 0; }
FAKE_EXPORT int Qel_FileDownloadCancel(uint32_t) { return 0; }
FAKE_EXPORT int Qel_FileDownloadReset(void) { return 0; }

FAKE_EXPORT int Qel_FileDownloadRegLoadCallBack(int, ReportCallBack cb) {
    Register("Load", reinterpret_cast<void*>(cb), 0);
    return 0;
}
FAKE_EXPORT int Qel_FileDownloadRegStartCallBack(int, ReportCallBack cb) {
    Register("Start", reinterpret_cast<void*>(cb), 1);
    return 0;
}
#ifndef FAKE_WITHOUT_STOP_REGISTRATION
FAKE_EXPORT int Qel_FileDownloadRegStopCallBack(int, ReportCallBack cb) {
    Register("Stop", reinterpret_cast<void*>(cb), 2);
    return 0;
}
#endif
FAKE_EXPORT int Qel_FileDownloadRegStatusCallBack(int, ReportCallBack cb) {
    Register("Status", reinterpret_cast<void*>(cb), 3);
    return 0;
}
FAKE_EXPORT int Qel_FileDownloadRegResultCallback(int, ResultCallBack cb) {
    Register("Result", reinterpret_cast<void*>(cb), 4);
    return 0;
}
FAKE_EXPORT int Qel_FileDownloadRegCurrentInfoCallBack(int, ReportCallBack cb) {
    Register("CurrentInfo", reinterpret_cast<void*>(cb), 5);
    return 0;
}
