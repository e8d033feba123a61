// The rules of the main window that need no window: which controls the run state enables, what
// stopping means in each state, the choice of the skin and its menu, where the window opens,
// the prompt timer, the progress bar's range, and the command and timer numbers.
#pragma once

#include <string>
#include <vector>

#include "RunState.h"

// ---- texts ----

inline constexpr const char* kLoadPrompt = "Press 'Load' or drag the ready files to the interface! \r\n";
// The support address of Contact Us.
inline constexpr const char* kSupportAddress = "https://www.veltrane.example/corvasso/support/";

// ---- commands and timers ----

enum MainCommand : int {
    kCmdAboutBox = 16,  // the system menu's About item
    kCmdHelpTopics = 32771,
    kCmdHomePage = 32772,
    kCmdContactUs = 32773,
    kCmdAbout = 32774,
    kCmdFirstSkin = 32775,
    kCmdLastSkin = 32786,  // only the first 12 skins can be chosen
    kCmdLoadFiles = 32801,
    kCmdLoadUrl = 32802,
    kCmdStartRipping = 32803,
    kCmdStartDownloading = 32804,
    kCmdPreferences = 32805,
    kCmdCommandLine = 32806,
    kCmdInstallSkin = 32807,
    kCmdExit = 32808,
    kCmdSchedule = 32809,
    kCmdShowRecordings = 32860,  // shows the Recordings window (Help menu)
    kCmdLoadXmRadio = 32810,
    kCmdAutoRecord = 32823,
    kCmdOpenUrl = 32824,
    kCmdScheduleRecording = 32825,
    kCmdKeepOnTop = 32828,
    kCmdBeeps = 32829,
    kCmdViewLog = 32830,
    kCmdSchedulers = 32833,
    kCmdStopChannel0 = 32839,
    kCmdExitRecording = 32840,
};

enum MainTimer : int {
    kTimerPrompt = 200,    // every 12 s: puts the prompt back
    kTimerSecond = 201,    // every 1 s while the program runs
    kTimerSchedule = 202,  // the end of a scheduled recording
    kTimerAdapters = 203,  // adapter detection time-out
};
inline constexpr int kPromptTimerMs = 12000;
inline constexpr int kSecondTimerMs = 1000;

// A command of the Recordings window's pages (32811..32822, 32835..32837, 32841..32854): the
// main window hands it on to the active page.
bool IsPageCommand(int id);
// The toolkit's item ids end below 32767: a menu item carries its command number less 20000
// (commands 32000..32999), every other number as it is.
int MenuItemOfCommand(int command);
int CommandOfMenuItem(int item);
// The position in the skin list that a Skins menu command selects (0..11); -1 for other ids.
int SkinCommandPosition(int id);

// ---- run state ----

enum class FocusTarget { kKeep, kLoad, kStart };

// What the run state shows on the main window. Home is enabled and reads "Home" in every state.
struct MainControlsState {
    const char* startCaption = "Start";
    bool loadEnabled = false;
    bool startEnabled = false;
    bool batchEnabled = false;
    FocusTarget focus = FocusTarget::kKeep;
    bool waitCursor = false;
    bool stopFace = false;  // the Start button wears the "stop" face, else the "convert" face
};

// `engineReported`: the engine's start-up report has arrived. Before it, and in states 0 and 7,
// only Home is enabled. `sourcesLoaded`: the source list is not empty; in state 1 Start has
// nothing to start without one, so it stays disabled, as after the start-up report.
MainControlsState ControlsForRunState(int runState, bool engineReported, bool sourcesLoaded);

// What ending the current work means in a run state: a probe is reset, a job is stopped.
enum class StopAction { kNothing, kReset, kStop };
StopAction StopActionFor(int runState);

// ---- skins ----

// The skin index after start-up: an entry whose path is the current skin path ends the search;
// an entry whose last path component equals the current one's (and is not empty) is taken and
// the search goes on; without a match the index stays.
int FindCurrentSkinIndex(const std::vector<std::string>& entryPaths, const std::string& currentPath, int index);
// The entry to load for the index: -1 (the built-in skin) for an empty list or index -1, else
// the index clamped into the list.
int SkinIndexToLoad(int count, int index);
// The Skins menu position that carries the check mark: the index clamped to 0..count, so an
// index at or beyond the end checks nothing.
int CheckedSkinPosition(int count, int index);

// ---- placement ----

inline constexpr int kDefaultWindowWidth = 422;
inline constexpr int kDefaultWindowHeight = 162;

struct WindowPlacement {
    int x = 0, y = 0;
    bool centre = false;  // centre the window on the desktop instead
};
// The stored position clamped against the desktop: an x at or left of -422 or at or beyond the
// desktop width becomes 430, a y at or above -162 or at or beyond its height 432; (0, 0) centres.
WindowPlacement PlaceMainWindow(int x, int y, int desktopWidth, int desktopHeight);

// ---- status line and progress ----

// Timer 200: whether the prompt goes back into the status line, and the new countdown.
struct PromptTimerResult {
    bool restorePrompt = false;
    int countdown = 0;
};
PromptTimerResult PromptTimerStep(const std::string& statusText, int runState, int countdown);

// In run state 7 Load is disabled: the status line does not ask for it.
inline constexpr const char* kErrorStatePrompt =
    "Nothing can be loaded now: see the message shown and the log file (Help > View Log File). \r\n";
// The status text after a run-state change: the load prompt becomes kErrorStatePrompt in state 7;
// any other text stays.
std::string StatusTextForRunState(const std::string& statusText, int runState);

inline constexpr int kProgressLow = 500;
inline constexpr int kProgressHigh = 600;
// The bar position that shows a percent (clamped to 0..100).
int ProgressPosition(int percent);

// The texts of the Options menu's toggles.
const char* AutoRecordItemText(bool on);
const char* BeepsItemText(bool on);
const char* SchedulerItemText(bool on);

// The program folder's files that the menus open.
std::string CommandFilePath(const std::string& programFolder);  // the command-line help "qxcmd.txt"
std::string HelpFilePath(const std::string& programFolder);
