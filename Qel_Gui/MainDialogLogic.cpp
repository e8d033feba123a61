/*
 * Makes the main window's decisions as plain functions: which controls a run state enables, what
 * Stop does, which skin is current, where the window opens and when the prompt returns. They work
 * from their arguments and constants and change no window or shared state, so the caller has to
 * apply each result and keep values such as the countdown between calls.
 */
#include "MainDialogLogic.h"

#include <algorithm>

#include "GuiHelpers.h"

bool IsPageCommand(int id) {
    return (id >= 32811 && id <= 32822) || (id >= 32835 && id <= 32837) || (id >= 32841 && id <= 32854);
}

namespace {
constexpr int kFirstMenuCommand = 32000;
constexpr int kMenuIdOffset = 20000;
}  // namespace

// Maps 32000..32999 to 12000..12999, for example 32811 to 12811, and passes other ids through.
// CommandOfMenuItem reverses this only while no command itself lies in 12000..12999.
int MenuItemOfCommand(int command) {
    return command >= kFirstMenuCommand && command < kFirstMenuCommand + 1000 ? command - kMenuIdOffset : command;
}

int CommandOfMenuItem(int item) {
    return item >= kFirstMenuCommand - kMenuIdOffset && item < kFirstMenuCommand + 1000 - kMenuIdOffset
               ? item + kMenuIdOffset
               : item;
}

int SkinCommandPosition(int id) { return id >= kCmdFirstSkin && id <= kCmdLastSkin ? id - kCmdFirstSkin : -1; }

MainControlsState ControlsForRunState(int runState, bool engineReported, bool sourcesLoaded) {
    MainControlsState c;
    // The cursor and the stop face are set before the early return, so they also hold while the
    // engine has not reported.
    c.waitCursor = IsBusyRunState(runState);
    c.stopFace = runState == kRunLoading || IsActiveJobRunState(runState);
    if (!engineReported || runState == kRunInitial || runState == kRunError) return c;
    switch (runState) {
        case kRunReady:
        case kRunLoaded:
            c.loadEnabled = c.startEnabled = c.batchEnabled = true;
            // Replaces the true set just above: in the ready state Start needs loaded sources,
            // while the loaded state always enables it.
            if (runState == kRunReady) c.startEnabled = sourcesLoaded;
            c.focus = runState == kRunReady ? FocusTarget::kLoad : FocusTarget::kStart;
            break;
        case kRunLoading:
        case kRunStarting:
        case kRunRunning:
        case kRunStopping:
            c.startCaption = "Stop";
            c.startEnabled = true;
            c.focus = FocusTarget::kStart;
            break;
        default:  // no other state enables anything but Home
            break;
    }
    return c;
}

StopAction StopActionFor(int runState) {
    if (runState == kRunLoading) return StopAction::kReset;
    if (IsActiveJobRunState(runState)) return StopAction::kStop;
    return StopAction::kNothing;
}

int FindCurrentSkinIndex(const std::vector<std::string>& entryPaths, const std::string& currentPath, int index) {
    std::string currentName;
    GetFileNameFromUrl(currentPath.c_str(), &currentName);
    for (size_t i = 0; i < entryPaths.size(); ++i) {
        // An exact path wins at once. Otherwise the last entry with the same non-empty file name
        // is taken, and with no match the index passed in is returned.
        if (entryPaths[i] == currentPath) return static_cast<int>(i);
        std::string name;
        GetFileNameFromUrl(entryPaths[i].c_str(), &name);
        if (!name.empty() && name == currentName) index = static_cast<int>(i);
    }
    return index;
}

int SkinIndexToLoad(int count, int index) {
    // -1 is kept as "no skin"; other indexes are clamped, so with 3 skins 7 gives 2 and -5 gives
    // 0.
    if (count <= 0 || index == -1) return -1;
    return std::clamp(index, 0, count - 1);
}

// The upper limit is count itself, one past the last skin entry. The max keeps the clamp's bounds
// in order for a negative count.
int CheckedSkinPosition(int count, int index) { return std::clamp(index, 0, std::max(count, 0)); }

WindowPlacement PlaceMainWindow(int x, int y, int desktopWidth, int desktopHeight) {
    WindowPlacement p{x, y, false};
    // Each axis is replaced on its own, and only when the default-sized window would lie wholly
    // outside: on a 1920-wide desktop x 1919 stays and 1920 becomes 430.
    if (p.x <= -kDefaultWindowWidth || p.x >= desktopWidth) p.x = 430;
    if (p.y <= -kDefaultWindowHeight || p.y >= desktopHeight) p.y = 432;
    p.centre = p.x == 0 && p.y == 0;
    return p;
}

PromptTimerResult PromptTimerStep(const std::string& statusText, int runState, int countdown) {
    PromptTimerResult r{false, countdown};
    // The countdown is tested before it is lowered: a call with 1 returns 0 without restoring, and
    // the next call restores the prompt if the window is still ready.
    if (statusText != kLoadPrompt && runState == kRunReady && countdown == 0) r.restorePrompt = true;
    if (r.countdown > 0) --r.countdown;
    return r;
}

std::string StatusTextForRunState(const std::string& statusText, int runState) {
    return runState == kRunError && statusText == kLoadPrompt ? kErrorStatePrompt : statusText;
}

int ProgressPosition(int percent) { return kProgressLow + std::clamp(percent, 0, 100); }

// The text names what choosing the item will do, so it is the opposite of the current state.
const char* AutoRecordItemText(bool on) { return on ? "Turn AUTO OFF" : "Turn AUTO ON"; }
const char* BeepsItemText(bool on) { return on ? "Turn Beeps OFF" : "Turn Beeps ON"; }
const char* SchedulerItemText(bool on) { return on ? "Turn Scheduler OFF" : "Turn Scheduler ON"; }

std::string CommandFilePath(const std::string& programFolder) { return programFolder + "/qxcmd.txt"; }
std::string HelpFilePath(const std::string& programFolder) { return programFolder + "/corvasso.html"; }
