// The GUI's binding of the engine library Qxfilter01 and the stream-reader library Qxfilter03:
// both are loaded by name at start-up (never linked), their entry points are taken by name into
// g_QelApi and g_StreamReaderApi, the engine's start record is filled and the engine started.
//
// Start-up order for the main window (GUI thread):
//   EngineBinding binding;            // with the main window; empties both tables
//   binding.LoadMPlayMod();
//   binding.BuildStartRecord();
//   RepeatParmsFromSettings();        // the alarm scheduler's part
//   int loaded = binding.LoadQelCore();
//   EngineRunStates states = RunStatesAfterLoad(loaded);
// and at exit binding.EndCore(). Both libraries stay loaded until the process ends.
//
// The calling rule for every entry point of g_QelApi: call a slot only when it is not null. A
// call site that serves a user action reports a null slot with RequireEntryPoint; the others
// skip the call silently.
#pragma once

#include <string>

#include "QelCoreApi.h"
#include "StreamReader.h"

inline constexpr const char* kEngineLibrary = "Qxfilter01.dll";
inline constexpr const char* kStreamReaderLibrary = "Qxfilter03.dll";

// Short names of entry points in the missing-pointer message.
inline constexpr const char* kFpStartCore = "fpStartCore";
inline constexpr const char* kFpFileDownloaderGetFileInfo = "fpFileDownloaderGetFileInfo";
inline constexpr const char* kFpFileDownloaderStart = "fpFileDownloaderStart";
inline constexpr const char* kFpFileDownloaderCancel = "fpFileDownloaderCancel";

// The stream-reader library's handle and entry points; all null when the library or a name is
// missing. The GUI calls the playlist functions itself; the rest goes to the engine.
extern StreamReaderApi g_StreamReaderApi;

// Shows "Failure in loading the dynamic link library! Error code: the pointer of function(...)
// is null. ..." for the entry point's short name.
void ShowMissingEntryPoint(const char* shortName);

// True when the slot is bound; else shows the missing-pointer message and returns false.
template <typename Fn>
bool RequireEntryPoint(Fn slot, const char* shortName) {
    if (slot != nullptr) return true;
    ShowMissingEntryPoint(shortName);
    return false;
}

// Bind the basic (slots 0..9) and the file-download (43..53) groups of g_QelApi from the
// engine library's handle: 0 for a null handle, else 1 (a missing name leaves its slot null).
int LoadBasalApi(void* module);
int LoadFileDownloadApi(void* module);

// Hands the connection and server time-outs of the settings (seconds; 0 or less keeps the
// reader's own) to the stream reader, which keeps no preferences of its own. LoadMPlayMod does
// it; the Preferences dialog does it again after OK.
void ApplyStreamReaderTimeouts();

// What the main window sets after LoadQelCore.
// The one place that decides the log file, for the engine's start record and for View Log File:
// "Corvasso.log" in the program folder when that folder can be written, else in "Corvasso" of
// the user's state folder ($XDG_STATE_HOME, else ~/.local/state), which is made when missing.
std::string LogFilePathFor(const std::string& programFolder);

struct EngineRunStates {
    int runState;         // 1 ready, 7 error
    int urlCatcherState;  // 0 idle, 4 unavailable
};
EngineRunStates RunStatesAfterLoad(int loaded);

class EngineBinding {
public:
    // Libraries are loaded from the program folder; tests name a folder of their own. Empties
    // g_QelApi and g_StreamReaderApi.
    EngineBinding();
    explicit EngineBinding(std::string libraryFolder);
    EngineBinding(const EngineBinding&) = delete;
    EngineBinding& operator=(const EngineBinding&) = delete;

    // Loads the stream reader, fills g_StreamReaderApi, registers GetAuthInfoCallback and
    // applies the time-outs. A missing library is shown and start-up goes on without it.
    void LoadMPlayMod();
    // Fills the start record: the log path, the stream-reader table, AllotMethod and
    // Mp3DecoderIndx of the settings.
    void BuildStartRecord();
    // Loads, binds and starts the engine and registers the download callbacks: 1 when the
    // engine runs, 0 (with a message shown) otherwise.
    int LoadQelCore();
    // The exit path: Qel_EndCore when the engine was loaded and the entry is bound.
    void EndCore();

    const CoreStartRecord& StartRecord() const { return startRecord_; }
    void* EngineModule() const { return engineModule_; }

private:
    std::string folder_;
    CoreStartRecord startRecord_{};
    void* engineModule_ = nullptr;
};
