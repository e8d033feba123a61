// The run state of the main window: the one state every window of the GUI reads. It is changed
// on the GUI thread only, and the main window applies it to its controls with RefreshControls.
#pragma once

enum RunState : int {
    kRunInitial = 0,   // the engine is not bound yet
    kRunReady = 1,     // the engine runs; nothing loaded, or the last job ended
    kRunLoading = 2,   // a source is being probed
    kRunLoaded = 3,    // the current source's information is shown; Start may be pressed
    kRunStarting = 4,  // a job is being started
    kRunRunning = 5,
    kRunStopping = 6,
    kRunError = 7,     // the engine could not be bound or started, or a request failed
};

extern int g_RunState;

// Loading, starting or stopping: the wait cursor is shown.
inline bool IsBusyRunState(int state) { return state == kRunLoading || state == kRunStarting || state == kRunStopping; }
// A download job exists: starting, running or stopping.
inline bool IsActiveJobRunState(int state) {
    return state == kRunStarting || state == kRunRunning || state == kRunStopping;
}
