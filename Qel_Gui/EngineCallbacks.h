// The callbacks the GUI registers with the engine and the stream reader, the result areas they
// fill, and the credential exchange between a stream-reader thread and the GUI thread.
//
// The callbacks run on engine and stream-reader threads. Each copies its record into its result
// area under a lock and posts the main window a private message (GuiMessages.h); the work is
// done by the message's handler on the GUI thread, which reads the area through the Kept...
// accessors (a copy under the same lock, so a newer report never tears the record being read).
//
// The main window reaches this unit only through MainWindowPort, set once with
// SetMainWindowPort. Without a port (or while it says the window does not exist), and once the
// closing flag is set, every callback drops its record and posts nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "QelExports.h"

// The main window as the callbacks see it. Both functions are called from any thread.
class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;
    // Queues the private message for the main window's GUI thread and returns at once.
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // True while the main window exists (created and not yet destroyed).
    virtual bool Exists() = 0;
};

// Sets the main window's port (null: no main window). Waits for a post in progress on another
// thread, so a port that is taken away is never used afterwards.
void SetMainWindowPort(MainWindowPort* port);

// The closing flag: set by the main window when it ends; from then on every callback drops its
// record, and a credential request that waits returns "not answered".
void SetMainWindowClosing();
bool IsMainWindowClosing();

// The state of a new main window: every result area zeroed, the closing flag clear, no port,
// no start-up report, no credential request.
void ClearEngineCallbackState();

// The quit flag of the command line ("-q") is g_CommandLineQuit (GlobalLists.h): set before the
// engine starts, read by the result callback; when set, the end of a job closes the program.

// ---- callbacks (registered by the engine binding) ----

int QelCoreResultCallback(int reserved, const void* record);  // CoreOutputRecord
int FileDownloadLoadCallBack(int id, const void* record);     // DownloadLoadResult
int FileDownloadStartCallBack(int id, const void* record);    // JobStartResult
int FileDownloadStopCallBack(int id, const void* record);     // JobStopResult
int FileDownloadStatusCallBack(int id, const void* record);   // DownloadStatus
int FileDownloadResultCallback(int jobId, int code);
int FileDownloadCurrentInfoCallBack(int id, const void* record);  // CodeInfo
int FileTranscodeLoadCallBack(int id, const void* record);        // TransLoadResult
int FileTranscodeStartCallBack(int id, const void* record);       // JobStartResult
int FileTranscodeStopCallBack(int id, const void* record);        // JobStopResult
int FileTranscodeStatusCallBack(int id, const void* record);      // TransStatus
int FileTranscodeResultCallback(int jobId, int code);
int FileTranscodeCurrentInfoCallBack(int id, const void* record);  // CodeInfo
// The stream reader's credential request (see the credential exchange below).
int GetAuthInfoCallback(const char* host, char* user, char* password);

// ---- result areas (copies taken under the areas' lock) ----

void KeptCoreOutput(CoreOutputRecord* out);
void KeptDownloadLoadResult(DownloadLoadResult* out);
// The kept start result's Status pointer is always null: the status it pointed at lived only
// during the callback.
void KeptDownloadStartResult(JobStartResult* out);
void KeptDownloadStopResult(JobStopResult* out);
void KeptDownloadStatus(DownloadStatus* out);
void KeptDownloadCurrentInfo(CodeInfo* out);
void KeptTransLoadResult(TransLoadResult* out);
void KeptTransStartResult(JobStartResult* out);
void KeptTransStopResult(JobStopResult* out);
void KeptTransStatus(TransStatus* out);
void KeptTransCurrentInfo(CodeInfo* out);
// True once the engine's start-up report has been kept.
bool StartupReportArrived();

// ---- the start-up report's handler (UM_CORE_OUTPUT_INFO), its window-free steps ----

struct CoreOutputInfoSteps {
    // The command-line sources are to be added and loaded, and the downloads started without
    // the Start button (the automatic-start flag).
    bool addCommandLineSources = false;
};
// Traces, runs DetectSystemInfo and tells the window what else to do. The window then shows
// the Home button, enables Load, posts the record to the Batch Convert window and repaints.
CoreOutputInfoSteps CoreOutputInfo();

// Traces "Platform: %s" at level -1 with the system's name and release.
void DetectSystemInfo();

// ---- the credential exchange ----
//
// GetAuthInfoCallback answers the radio service's player host from the settings at once. For
// any other host it takes the exchange (one request at a time; a second request waits for the
// first), posts UM_GET_AUTH_INFO and waits on the stream reader's thread:
//  - until the GUI thread picks the request up with HandleCredentialRequest; when it does not
//    within the pick-up patience (the GUI thread is busy, for instance inside an engine call
//    that waits for this very connection), the request is withdrawn and answered 0;
//  - then until the user has answered (1 with the texts, or 0 for Cancel);
//  - a request also ends with 0 when the closing flag is set or the stream reader is reset
//    (WithdrawCredentialRequests).
// Passwords are wiped from the exchange once handed over and never traced.

// Shows the question to the user: true with the entered texts for OK, false for Cancel.
using CredentialAsker = std::function<bool(const std::string& host, std::string* user, std::string* password)>;

// The handler of UM_GET_AUTH_INFO (GUI thread): when a request waits, asks it with `ask` and
// hands the answer over; false when no request waited or the user cancelled.
bool HandleCredentialRequest(const CredentialAsker& ask);

// Ends a request that waits (for pick-up or for the user) with "not answered"; an answer given
// later is dropped.
void WithdrawCredentialRequests();

inline constexpr std::chrono::milliseconds kCredentialPickupPatience{5000};
// For tests: another pick-up patience (kCredentialPickupPatience by default).
void SetCredentialPickupPatience(std::chrono::milliseconds patience);

// The host of the radio service's web player (from its address, compared without case).
std::string RadioPlayerHost();
