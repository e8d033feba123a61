/*
 * Checks the decision rules of the main window as plain function calls, without opening a window
 * or starting an engine. Most tests walk a table of literal inputs with the expected outputs, and
 * the remaining ones compare single values. Everything a rule depends on (run state, counts,
 * desktop size, countdown) goes in as an argument and the answer comes back as a value or a small
 * struct. The tests therefore share no state and can run in any order.
 */
#include "MainDialogLogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MainDialogLogic, RunStatesEnableTheButtonsOnceTheEngineHasReported) {
    struct Case {
        int state;
        bool reported;
        std::string caption;
        bool load, start, batch;
        FocusTarget focus;
        bool wait, stopFace;
    };
    // In the states captioned "Stop" the Start button stays enabled, because the same button then
    // cancels the job, while Load and Batch are disabled. The last row passes a bare 8 and expects
    // the same answer as the error state.
    const Case cases[] = {
        // before the start-up report only Home is usable, whatever the state
        {kRunReady, false, "Start", false, false, false, FocusTarget::kKeep, false, false},
        {kRunInitial, true, "Start", false, false, false, FocusTarget::kKeep, false, false},
        {kRunReady, true, "Start", true, true, true, FocusTarget::kLoad, false, false},
        {kRunLoading, true, "Stop", false, true, false, FocusTarget::kStart, true, true},
        {kRunLoaded, true, "Start", true, true, true, FocusTarget::kStart, false, false},
        {kRunStarting, true, "Stop", false, true, false, FocusTarget::kStart, true, true},
        {kRunRunning, true, "Stop", false, true, false, FocusTarget::kStart, false, true},
        {kRunStopping, true, "Stop", false, true, false, FocusTarget::kStart, true, true},
        // an error leaves Load and Start disabled until another window starts something
        {kRunError, true, "Start", false, false, false, FocusTarget::kKeep, false, false},
        {8, true, "Start", false, false, false, FocusTarget::kKeep, false, false},
    };
    for (const Case& c : cases) {
        // The third argument says that a source is loaded. It is true for the whole table; the
        // calls after the loop pass false.
        const MainControlsState s = ControlsForRunState(c.state, c.reported, true);
        SCOPED_TRACE(testing::Message() << "state " << c.state << (c.reported ? " reported" : " before the report"));
        EXPECT_EQ(s.startCaption, c.caption);
        EXPECT_EQ(s.loadEnabled, c.load);
        EXPECT_EQ(s.startEnabled, c.start);
        EXPECT_EQ(s.batchEnabled, c.batch);
        EXPECT_EQ(s.focus, c.focus);
        EXPECT_EQ(s.waitCursor, c.wait);
        EXPECT_EQ(s.stopFace, c.stopFace);
    }
    // Ready with nothing loaded: Start has nothing to start, so it stays as the start-up
    // report leaves it (disabled); Load and the other states do not depend on the sources.
    EXPECT_FALSE(ControlsForRunState(kRunReady, true, false).startEnabled);
    EXPECT_TRUE(ControlsForRunState(kRunReady, true, false).loadEnabled);
    EXPECT_TRUE(ControlsForRunState(kRunLoaded, true, false).startEnabled);
    EXPECT_TRUE(ControlsForRunState(kRunRunning, true, false).startEnabled);
}

TEST(MainDialogLogic, TheErrorStateDoesNotAskForTheDisabledLoad) {
    // Just the load prompt is swapped in the error state. A text that explains the failure passes
    // through unchanged, so the user can still read it.
    EXPECT_EQ(StatusTextForRunState(kLoadPrompt, kRunError), kErrorStatePrompt);
    EXPECT_EQ(StatusTextForRunState("Failure in starting the process! ", kRunError), "Failure in starting the process! ");
    for (int state : {kRunInitial, kRunReady, kRunLoaded, kRunRunning})
        EXPECT_EQ(StatusTextForRunState(kLoadPrompt, state), kLoadPrompt) << state;
}

TEST(MainDialogLogic, StoppingResetsAProbeAndStopsAJob) {
    // Loading counts as a probe and is reset, while starting and running are jobs and are stopped.
    // Stopping maps to kStop again, so a repeated request in that state still asks for a stop.
    const std::pair<int, StopAction> cases[] = {
        {kRunInitial, StopAction::kNothing}, {kRunReady, StopAction::kNothing},   {kRunLoading, StopAction::kReset},
        {kRunLoaded, StopAction::kNothing},  {kRunStarting, StopAction::kStop},   {kRunRunning, StopAction::kStop},
        {kRunStopping, StopAction::kStop},   {kRunError, StopAction::kNothing},
    };
    for (const auto& [state, action] : cases) EXPECT_EQ(StopActionFor(state), action) << "state " << state;
}

TEST(MainDialogLogic, TheCurrentSkinIsFoundByPathOrElseByItsFolderName) {
    const std::vector<std::string> skins = {"/opt/corvasso/skins/Blue", "/opt/corvasso/skins/Dark",
                                            "/opt/corvasso/skins/skin1"};
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::string current;
        int index, expected;
    };
    const Case cases[] = {
        {"the same path", skins, "/opt/corvasso/skins/Dark", 1, 1},
        {"a folder gone, its name still installed", skins, "/home/u/old/skins/skin1", 0, 2},
        {"a trailing separator still names the folder", skins, "/home/u/old/skins/Blue/", 2, 0},
        {"no match keeps the index", skins, "/home/u/old/skins/Green", 1, 1},
        {"an empty path matches nothing", skins, "", 7, 7},
        {"an exact path ends the search before a later name", {"/a/x", "/b/x", "/c/x"}, "/b/x", 0, 1},
        {"the last name match wins", {"/a/x", "/b/x", "/c/y"}, "/gone/x", 2, 1},
        {"an empty list keeps the index", {}, "/a/x", 1, 1},
    };
    // The index passed in is the fallback: it comes back unchanged when neither the path nor the
    // folder name matches, even when it lies past the list, as with 7 for three skins.
    for (const Case& c : cases) EXPECT_EQ(FindCurrentSkinIndex(c.entries, c.current, c.index), c.expected) << c.what;
}

TEST(MainDialogLogic, TheSkinToLoadAndItsCheckMark) {
    struct Case {
        int count, index, load, checked;
    };
    // The two results clamp differently. With 3 skins and index 9 the skin loaded is 2, the last
    // one, but the check position is 3, one past the end, so no item is checked. Index -1 means no
    // skin from the list, whereas -4 is clamped to 0.
    const Case cases[] = {
        {0, 1, -1, 0},   // nothing installed: the built-in skin
        {3, -1, -1, 0},  // no index: the built-in skin
        {1, 1, 0, 1},    // the start index 1 with one skin loads it; the check mark is past the end
        {3, 1, 1, 1},
        {3, 9, 2, 3},
        {3, -4, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkinIndexToLoad(c.count, c.index), c.load) << c.count << " " << c.index;
        EXPECT_EQ(CheckedSkinPosition(c.count, c.index), c.checked) << c.count << " " << c.index;
    }
}

TEST(MainDialogLogic, OnlyTwelveSkinsCanBeChosenFromTheMenu) {
    // The position is the command number minus 32775, so 32786 gives 11. A result of -1 means that
    // the number chooses no skin.
    EXPECT_EQ(SkinCommandPosition(32775), 0);
    EXPECT_EQ(SkinCommandPosition(32786), 11);
    EXPECT_EQ(SkinCommandPosition(32787), -1);  // the thirteenth
    EXPECT_EQ(SkinCommandPosition(32774), -1);  // About
}

TEST(MainDialogLogic, ThePagesGetTheirOwnCommands) {
    // The numbers are the ends of three separate ranges, 32811 to 32822, 32835 to 32837 and 32841
    // to 32854. The next line takes their direct neighbours, so a bound that is off by one fails
    // here.
    for (int id : {32811, 32822, 32835, 32837, 32841, 32854}) EXPECT_TRUE(IsPageCommand(id)) << id;
    for (int id : {32810, 32823, 32834, 32838, 32840, 32855, 32775}) EXPECT_FALSE(IsPageCommand(id)) << id;
}

TEST(MainDialogLogic, APositionOffTheDesktopOpensAtAFixedPlace) {
    struct Case {
        int x, y;
        WindowPlacement expected;
    };
    // Each axis is judged by itself: -422 is replaced by 430 while the 50 beside it is kept.
    // Centring needs both values to be 0, so 0 with 5 is an ordinary position.
    const Case cases[] = {
        {100, 200, {100, 200, false}},
        {-421, -161, {-421, -161, false}},  // partly visible stays
        {-422, 50, {430, 50, false}},
        {50, -162, {50, 432, false}},
        {1920, 1080, {430, 432, false}},  // at the desktop's width and height
        {1919, 1079, {1919, 1079, false}},
        {5000, -9000, {430, 432, false}},
        {0, 0, {0, 0, true}},  // centred
        {0, 5, {0, 5, false}},
    };
    for (const Case& c : cases) {
        const WindowPlacement p = PlaceMainWindow(c.x, c.y, 1920, 1080);
        EXPECT_EQ(p.x, c.expected.x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.expected.y) << c.x << "," << c.y;
        EXPECT_EQ(p.centre, c.expected.centre) << c.x << "," << c.y;
    }
}

TEST(MainDialogLogic, ThePromptComesBackWhenReadyAndTheCountdownHasRunOut) {
    struct Case {
        const char* status;
        int state, countdown;
        bool restore;
        int after;
    };
    // The countdown drops by one per step in any state and stops at 0. The step that takes it from
    // 1 to 0 does not yet restore the prompt; that needs a step which starts at 0, in the ready
    // state, with another text showing.
    const Case cases[] = {
        {"Downloading finished", kRunReady, 0, true, 0},
        {kLoadPrompt, kRunReady, 0, false, 0},               // already showing it
        {"Now playing: a title", kRunReady, 1, false, 0},    // a current-information text stays one period
        {"Now playing: a title", kRunReady, 3, false, 2},
        {"Downloading...", kRunRunning, 0, false, 0},         // only while ready
        {"Loading...", kRunLoading, 2, false, 1},
    };
    for (const Case& c : cases) {
        const PromptTimerResult r = PromptTimerStep(c.status, c.state, c.countdown);
        EXPECT_EQ(r.restorePrompt, c.restore) << c.status << " " << c.state << " " << c.countdown;
        EXPECT_EQ(r.countdown, c.after) << c.status << " " << c.state << " " << c.countdown;
    }
}

TEST(MainDialogLogic, TheBarShowsThePercentOnItsRange) {
    // The position is 500 plus the percent, with the percent held between 0 and 100: 37 gives 537,
    // 140 gives 600 and -3 gives 500.
    EXPECT_EQ(ProgressPosition(0), 500);
    EXPECT_EQ(ProgressPosition(37), 537);
    EXPECT_EQ(ProgressPosition(100), 600);
    EXPECT_EQ(ProgressPosition(140), 600);
    EXPECT_EQ(ProgressPosition(-3), 500);
}

}  // namespace
