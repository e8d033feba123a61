// The main window on a private X server, with the program folder's skin1 and actions that only
// note what the window asks of the rest of the program (no engine is started).
#include "Qel_GuiDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "GlobalLists.h"
#include "EngineBinding.h"
#include "GradientProgressCtrl.h"
#include "GuiSettings.h"
#include "ImageButton.h"
#include "LinkListActions.h"
#include "MainDialogLogic.h"
#include "Qel_GuiDlg_Action.h"
#include "SortListCtrl.h"
#include "TransparentLabel.h"
#include "WxTestSupport.h"
#include "gui_test_support.h"
#include "loader.h"

namespace fs = std::filesystem;
using corvasso::testing::TempFolder;
using gui_testing::GuiTest;

namespace {

const std::string kSkins = std::string(CORVASSO_PROGRAM_DIR) + "/skins";

// Notes each call; LoadQelCore answers `engine`.
struct NotingActions : MainDialogActions {
    // The engine value picks the start-up outcome: the tests pass 0 to end in the error state and
    // 1 to end in the ready state.
    explicit NotingActions(std::vector<std::string>& calls, int engine) : calls(calls), engine(engine) {}
    // Calls are appended as they arrive, so comparing the whole vector checks their order and
    // number as well as their names.
    void Note(const std::string& call) { calls.push_back(call); }
    void LoadMPlayMod() override { Note("LoadMPlayMod"); }
    void BuildStartRecord() override { Note("BuildStartRecord"); }
    void RepeatParmsFromSettings() override { Note("RepeatParmsFromSettings"); }
    int LoadQelCore() override {
        Note("LoadQelCore");
        return engine;
    }
    void CreateRecordingsWindows() override { Note("CreateRecordingsWindows"); }
    void OnLoadUrl() override { Note("OnLoadUrl"); }
    void OnStartButton() override { Note("OnStartButton"); }
    // The id is noted before false is returned, so a test sees which commands got as far as the
    // actions.
    bool OnCommand(int id) override {
        Note("OnCommand " + std::to_string(id));
        return false;
    }
    void AutoRecordChanged() override { Note("AutoRecordChanged"); }
    void ForwardToActivePage(unsigned id) override { Note("ForwardToActivePage " + std::to_string(id)); }
    void OnReset() override { Note("OnReset"); }
    void OnStop() override { Note("OnStop"); }
    void SetClosing() override { Note("SetClosing"); }
    void StopAlarmScheduler() override { Note("StopAlarmScheduler"); }
    void DestroyRecordingsWindows() override { Note("DestroyRecordingsWindows"); }
    void EndCore() override { Note("EndCore"); }
    // Held by reference, so the vector must outlive the window that owns these actions. In the
    // fixture it does, because TearDown destroys the dialog before the fixture's members go.
    std::vector<std::string>& calls;
    int engine;
};

// Gives each test one main window with noting actions. A test normally calls Open, drives the
// window through Command and Click, and then reads calls, endCodes or the window itself.
class MainWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A toolkit assertion is a failure of the test, not a box that waits for a click.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << file << ":" << line << ": " << cond << " " << msg;
        });
        // The settings are loaded first and the two skin paths written over them afterwards; in
        // the other order the load could replace the paths chosen for the test.
        LoadGuiSettings(&g_GuiSettings);
        UseSkins(kSkins, kSkins + "/skin1");
    }
    void TearDown() override {
        // A test that destroyed its window itself has set the pointer to null. Destroy only queues
        // a top-level window for deletion, and the idle pass carries it out while the base fixture
        // is still set up.
        if (dialog != nullptr) dialog->Destroy();
        wxTheApp->ProcessIdle();
        GuiTest::TearDown();
    }
    // Changes the settings in memory, so it has to run before the window is initialised and reads
    // them.
    static void UseSkins(const std::string& folder, const std::string& current) {
        CopySettingText(g_GuiSettings.SkinsFolder, folder.c_str());
        CopySettingText(g_GuiSettings.CurrentSkinPath, current.c_str());
    }
    // Brings a window up to the point where it is shown. The actions and the end callback are set
    // before OnInitDialog because start-up already calls the actions. The calls noted during
    // start-up are then cleared, so a test sees just what it causes itself.
    CQel_GuiDlg* Open(int engine) {
        dialog = new CQel_GuiDlg(nullptr);  // wx owns its windows
        dialog->SetActions(std::make_unique<NotingActions>(calls, engine));
        dialog->SetProcessEnd([this](int code) { endCodes.push_back(code); });
        dialog->OnInitDialog();
        EXPECT_TRUE(RunUntil([&] { return dialog->IsShown(); }));
        calls.clear();
        return dialog;
    }
    CImageButton* Button(int id) const { return dialog->GetButton(id); }
    // Translates the command number to the menu item id the window uses and handles the event
    // before returning. No menu is opened, so a disabled item does not hold the command back.
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, MenuItemOfCommand(id));
        event.SetEventObject(dialog);
        dialog->ProcessWindowEvent(event);
    }
    // Sends the click to the button itself, from where a command event travels up to the parent
    // window. Nothing here checks whether the button is enabled, so a test must bring the window
    // into the right state first.
    void Click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(Button(id));
        Button(id)->ProcessWindowEvent(event);
    }

    CQel_GuiDlg* dialog = nullptr;
    std::vector<std::string> calls;
    // Collects the exit codes the window would end the process with, so closing it leaves the test
    // program running.
    std::vector<int> endCodes;
};

TEST_F(MainWindowTest, StartUpBuildsTheWindowFromSkin1AndAsksForTheEngine) {
    g_GuiSettings.XPosition = 5000;  // far off the desktop
    g_GuiSettings.YPosition = -900;
    // The steps of Open are written out here because Open clears the noted calls, and the start-up
    // calls are what is compared below.
    dialog = new CQel_GuiDlg(nullptr);
    dialog->SetActions(std::make_unique<NotingActions>(calls, 0));
    dialog->SetProcessEnd([this](int code) { endCodes.push_back(code); });
    dialog->OnInitDialog();
    ASSERT_TRUE(RunUntil([&] { return dialog->IsShown(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"CreateRecordingsWindows", "LoadMPlayMod", "BuildStartRecord",
                                                "RepeatParmsFromSettings", "LoadQelCore"}));

    // Without a running engine: the error state, only Home usable.
    EXPECT_EQ(g_RunState, kRunError);
    EXPECT_EQ(g_UrlCatcherState, 4);
    EXPECT_TRUE(Button(kIdHome)->IsEnabled());
    EXPECT_FALSE(Button(kIdLoad)->IsEnabled());
    EXPECT_FALSE(Button(kIdStart)->IsEnabled());
    EXPECT_FALSE(Button(kIdBatch)->IsShown());
    EXPECT_EQ(Button(kIdStart)->GetLabel(), "Start");

    // The skin: its folder, size, faces and places.
    ASSERT_NE(dialog->GetSkin(), nullptr);
    EXPECT_EQ(dialog->GetSkin()->GetFolder(), kSkins + "/skin1");
    // The size fits the limits in the placement rules: with a width of 422, a window at x = -421
    // still shows one column, and at -422 none.
    EXPECT_EQ(dialog->GetSize(), wxSize(422, 162));
    for (int id : {kIdHome, kIdLoad, kIdStart, kIdMin, kIdHelp, kIdClose})
        EXPECT_TRUE(Button(id)->HasStateBitmap(image_button::kIn)) << id;
    // The title-bar buttons wear the skin's faces and still carry their tooltips.
    EXPECT_EQ(Button(kIdMin)->GetToolTipText(), "Minimize");
    EXPECT_EQ(Button(kIdHelp)->GetToolTipText(), "Help");
    EXPECT_EQ(Button(kIdClose)->GetToolTipText(), "Close");
    EXPECT_EQ(Button(kIdHome)->GetPosition(), wxPoint(18, 126));
    EXPECT_EQ(Button(kIdLoad)->GetPosition(), wxPoint(190, 126));
    EXPECT_EQ(dialog->GetStatusLine()->GetRect(), wxRect(24, 58, 376, 34));
    EXPECT_EQ(dialog->GetStatusLine()->GetTextColor(), dialog->GetSkin()->GetConfig().tips);
    EXPECT_EQ(dialog->GetStatusLineText(), kErrorStatePrompt) << "Load is disabled: no prompt to press it";
    EXPECT_TRUE(dialog->GetFileInfoLine()->IsShown());
    EXPECT_FALSE(dialog->GetCapturedUrlList()->IsShown());
    EXPECT_FALSE(dialog->FindWindow(kIdWelcome)->IsShown());
    EXPECT_EQ(dialog->GetTitle(), "Corvasso");

    // The bar shows percents on 500..600 and stays hidden until a job knows its size.
    CGradientProgressCtrl* bar = dialog->GetProgressBar();
    EXPECT_FALSE(bar->IsShown());
    // The flag chooses the end of the range: true gives the lower limit and false the upper one.
    EXPECT_EQ(bar->GetRange(true, nullptr), 500);
    EXPECT_EQ(bar->GetRange(false, nullptr), 600);
    dialog->SetProgressPercent(37);
    EXPECT_EQ(bar->GetPos(), 537);
    EXPECT_EQ(bar->Painter().GetTextFormat(), "%d%%");
    EXPECT_EQ(bar->Painter().backgroundColour, dialog->GetSkin()->GetConfig().progressBackground);

    // The Help menu: its sixth item is the Skins menu with the one installed skin checked.
    wxMenuItem* skins = dialog->GetHelpMenu()->FindItemByPosition(5);
    ASSERT_TRUE(skins->IsSubMenu());
    EXPECT_EQ(skins->GetItemLabelText(), "Skins");
    ASSERT_EQ(dialog->GetSkinsMenu()->GetMenuItemCount(), 1u);
    EXPECT_EQ(dialog->GetSkinsMenu()->FindItemByPosition(0)->GetItemLabelText(), "skin1");
    EXPECT_TRUE(dialog->GetSkinsMenu()->IsChecked(MenuItemOfCommand(kCmdFirstSkin)));

    EXPECT_TRUE(dialog->IsTimerRunning(kTimerPrompt));
    EXPECT_TRUE(dialog->IsTimerRunning(kTimerSecond));
    EXPECT_FALSE(dialog->IsTimerRunning(kTimerSchedule));

    // The stored place was off the desktop, so the window opens at the fixed place, and the
    // skin's layout keeps it there.
    EXPECT_TRUE(RunUntil([&] { return dialog->GetPosition() == wxPoint(430, 432); }))
        << dialog->GetPosition().x << "," << dialog->GetPosition().y;
    // EXPECT_EQ takes its arguments by reference. The unary plus hands it a temporary number
    // instead of the settings field itself.
    EXPECT_EQ(+g_GuiSettings.XPosition, 430);
    EXPECT_EQ(+g_GuiSettings.YPosition, 432);
    // From now on moves are kept for the next start.
    dialog->Move(300, 280);
    // A move is reported through window events, so the settings follow once the event loop has
    // run. The wait therefore covers both coordinates together.
    EXPECT_TRUE(RunUntil([&] { return g_GuiSettings.XPosition == 300 && g_GuiSettings.YPosition == 280; }));
}

TEST_F(MainWindowTest, RunStatesSetTheButtonsAndTheStartFace) {
    // "alpha" has no "stop" face; the current skin path names a folder that is gone, with the
    // same last component as "alpha".
    TempFolder skins;
    // Without a recursive option the copy takes the files directly inside skin1, which is enough
    // for a second skin folder that can be changed freely.
    fs::copy(kSkins + "/skin1", skins.File("alpha"));
    fs::copy(kSkins + "/skin1", skins.File("skin1"));
    for (const char* state : {"in", "out", "down", "disable"})
        fs::remove(skins.File(std::string("alpha/Btn_stop_") + state + ".bmp"));
    // The stored path does not exist, so the skin has to be found by its last component. "alpha"
    // is also first in the menu, which makes kCmdFirstSkin choose it further down.
    UseSkins(skins.Path(), "/gone/skins/alpha");
    Open(1);
    EXPECT_EQ(dialog->GetSkin()->GetFolder(), skins.File("alpha"));
    EXPECT_EQ(g_RunState, kRunReady);
    EXPECT_EQ(g_UrlCatcherState, 0);
    EXPECT_FALSE(Button(kIdLoad)->IsEnabled()) << "Load waits for the engine's start-up report";
    dialog->OnEngineReported();
    EXPECT_TRUE(Button(kIdLoad)->IsEnabled());

    // Refers into the skin that is loaded now. It is used in the loop below, before any command
    // loads a skin again.
    const SkinConfig& config = dialog->GetSkin()->GetConfig();
    struct Case {
        int state;
        const char* caption;
        bool load, start, bitmapFace;
    };
    // g_SourceList is empty here, which is why ready expects Start disabled. Ready comes up again
    // after the error state, to show that Load is enabled again and that the table leaves the
    // window ready for the skin commands that follow.
    const Case cases[] = {
        // nothing is loaded: ready leaves Start disabled
        {kRunReady, "Start", true, false, true},    {kRunLoading, "Stop", false, true, false},
        {kRunLoaded, "Start", true, true, true},    {kRunStarting, "Stop", false, true, false},
        {kRunRunning, "Stop", false, true, false},  {kRunStopping, "Stop", false, true, false},
        {kRunError, "Start", false, false, true},   {kRunReady, "Start", true, false, true},
    };
    for (const Case& c : cases) {
        // The window takes the state from this global, so each change needs a RefreshControls call
        // before the controls are compared.
        g_RunState = c.state;
        dialog->RefreshControls();
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        CImageButton* start = Button(kIdStart);
        EXPECT_EQ(start->GetLabel(), c.caption);
        EXPECT_EQ(Button(kIdLoad)->IsEnabled(), c.load);
        EXPECT_EQ(start->IsEnabled(), c.start);
        EXPECT_TRUE(Button(kIdHome)->IsEnabled());
        // "alpha" has lost its four stop bitmaps, so the states captioned "Stop" fall back to a
        // text face, while those captioned "Start" keep their bitmaps.
        EXPECT_EQ(start->HasStateBitmap(image_button::kIn), c.bitmapFace);
        if (!c.bitmapFace) {
            // A text face in the Start colours: focus, mouse inside, mouse outside.
            EXPECT_EQ(start->GetStateColours().Get(5), config.startFocus);
            EXPECT_EQ(start->GetStateColours().Get(1), config.startIn);
            EXPECT_EQ(start->GetStateColours().Get(3), config.startOut);
        }
    }

    // A skin change in the ready state enables Start only when a source is loaded.
    Command(kCmdFirstSkin);
    EXPECT_FALSE(Button(kIdStart)->IsEnabled());
    // One default-made entry is enough, since the rule asks whether a source is loaded. Choosing
    // the same skin again works out the controls anew. The list is a global and is emptied
    // afterwards.
    g_SourceList.emplace_back();
    Command(kCmdFirstSkin);
    EXPECT_TRUE(Button(kIdStart)->IsEnabled());
    g_SourceList.clear();

    // Choosing "skin1" from the menu while a job runs gives its bitmap "stop" face.
    g_RunState = kRunRunning;
    dialog->RefreshControls();
    Command(kCmdFirstSkin + 1);
    EXPECT_EQ(dialog->GetSkin()->GetFolder(), skins.File("skin1"));
    EXPECT_STREQ(g_GuiSettings.CurrentSkinPath, skins.File("skin1").c_str());
    EXPECT_EQ(+g_GuiSettings.CurrentSkinIndex, 1);
    EXPECT_TRUE(dialog->GetSkinsMenu()->IsChecked(MenuItemOfCommand(kCmdFirstSkin + 1)));
    EXPECT_FALSE(dialog->GetSkinsMenu()->IsChecked(MenuItemOfCommand(kCmdFirstSkin)));
    // The same run state gave a text face under "alpha". The bitmap face here shows that the skin
    // change also replaced the face of the job in progress.
    EXPECT_TRUE(Button(kIdStart)->HasStateBitmap(image_button::kIn));
    EXPECT_EQ(Button(kIdStart)->GetLabel(), "Stop");
}

TEST_F(MainWindowTest, TheThirteenthSkinIsListedButCannotBeChosen) {
    TempFolder skins;
    fs::copy(kSkins + "/skin1", skins.File("skin01"));
    // The numbers are padded to two digits, as in "skin02", so that sorting by name gives the
    // numeric order. Empty folders are enough to be listed.
    for (int i = 2; i <= 13; ++i) fs::create_directories(skins.File("skin" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    UseSkins(skins.Path(), skins.File("skin01"));
    Open(1);
    wxMenu* menu = dialog->GetSkinsMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 13u);
    wxMenuItem* twelfth = menu->FindItemByPosition(11);
    wxMenuItem* thirteenth = menu->FindItemByPosition(12);
    EXPECT_EQ(CommandOfMenuItem(twelfth->GetId()), kCmdLastSkin);
    EXPECT_TRUE(twelfth->IsEnabled());
    EXPECT_EQ(thirteenth->GetItemLabelText(), "skin13");
    EXPECT_FALSE(thirteenth->IsEnabled());
    // The thirteenth item still has a number of its own. It must fall outside both the skin
    // commands and the page commands, or choosing it would trigger something else.
    const int command = CommandOfMenuItem(thirteenth->GetId());
    EXPECT_EQ(SkinCommandPosition(command), -1);
    EXPECT_FALSE(IsPageCommand(command));

    // Sent straight to the window, past the disabled menu item, so the command handler itself has
    // to refuse the number. Index and folder stay at the first skin.
    Command(kCmdLastSkin + 1);  // what the thirteenth's number would have been
    EXPECT_EQ(+g_GuiSettings.CurrentSkinIndex, 0);
    EXPECT_EQ(dialog->GetSkin()->GetFolder(), skins.File("skin01"));
    Command(kCmdLastSkin);
    EXPECT_EQ(+g_GuiSettings.CurrentSkinIndex, 11);
    EXPECT_EQ(dialog->GetSkin()->GetFolder(), skins.File("skin12"));
}

// A skin installed by the skin installer (the program folder's libVtSkin.so) into the per-user
// skins folder is listed in the Skins menu after the program's skins and can be chosen.
TEST_F(MainWindowTest, AnInstalledSkinIsListedAfterTheProgramsSkinsAndCanBeChosen) {
    TempFolder packages, data;
    // The per-user skins folder is moved into a temporary one until the end of the test. This has
    // to happen before the installer and the window look for it.
    corvasso::testing::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    // The paths are put in single quotes so that a space in one of them does not split the shell
    // command.
    const std::string make = std::string("python3 '") + VTSKIN_PACKAGE_MAKER + "' '" + packages.Path() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string reason;
    void* module = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "VtSkin.dll", &reason);
    ASSERT_NE(module, nullptr) << reason;
    // The loader returns a bare function, so the type given here must match the exported one
    // exactly; the compiler cannot check it. A result other than 0 means the package was
    // installed.
    const auto install = loader::Bind<int (*)(void*, const char*)>(module, "Skin_Install");
    ASSERT_NE(install, nullptr);
    ASSERT_NE(install(nullptr, packages.File("good.sks").c_str()), 0);

    Open(1);
    wxMenu* menu = dialog->GetSkinsMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "skin1");
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabelText(), "Mine");
    Command(kCmdFirstSkin + 1);
    EXPECT_EQ(dialog->GetSkin()->GetFolder(), UserSkinsFolder() + "/Mine");
    EXPECT_EQ(dialog->GetSkin()->GetWidth(), 200);  // the package's main bitmap
    EXPECT_TRUE(menu->IsChecked(MenuItemOfCommand(kCmdFirstSkin + 1)));
    // The window goes before the module is unloaded. The pointer is cleared so that TearDown does
    // not destroy the window a second time.
    dialog->Destroy();
    dialog = nullptr;
    wxTheApp->ProcessIdle();
    loader::Unload(module);
}

TEST_F(MainWindowTest, PrivateMessagesFromOtherThreadsReachTheirHandlersOnTheGuiThread) {
    Open(1);
    const std::thread::id gui = std::this_thread::get_id();
    // Filled in by the handler and read by the test body, both on the GUI thread, so it needs no
    // lock. The count is carried over from the old value, which would reveal a message delivered
    // twice.
    struct Seen {
        std::thread::id thread;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        int count = 0;
    } seen;
    dialog->SetMessageHandler(UM_PROGRESS_DOWNLOADING, [&](std::uintptr_t w, std::intptr_t l) {
        seen = {std::this_thread::get_id(), w, l, seen.count + 1};
        return 0L;
    });
    std::thread engine([&] { EXPECT_TRUE(dialog->GetPort()->Post(UM_PROGRESS_DOWNLOADING, 1, 0)); });
    // After the join the message has surely been posted, yet the event loop has not run since. A
    // count other than 0 would mean that the handler ran on the posting thread.
    engine.join();
    EXPECT_EQ(seen.count, 0) << "queued, not run on the posting thread";
    ASSERT_TRUE(RunUntil([&] { return seen.count == 1; }));
    EXPECT_EQ(seen.thread, gui);
    EXPECT_EQ(seen.wParam, 1u);
    EXPECT_EQ(seen.lParam, 0);

    // A credential request from the stream reader's thread waits for the GUI thread's answer.
    std::thread::id answeredOn;
    dialog->SetMessageHandler(UM_GET_AUTH_INFO, [&](std::uintptr_t, std::intptr_t) {
        answeredOn = std::this_thread::get_id();
        return 42L;
    });
    // The sending thread gets its own share of the port, so the port stays alive for the call
    // whatever happens to the window.
    std::shared_ptr<WindowMessagePort> port = dialog->GetPort();
    // Send blocks until the GUI thread has run the handler, so it must run on another thread. The
    // wait below polls with a zero timeout and keeps the event loop going; calling get() straight
    // away would leave both threads waiting for each other.
    auto answer = std::async(std::launch::async, [port] { return port->Send(UM_GET_AUTH_INFO, 0, 0); });
    ASSERT_TRUE(RunUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(answeredOn, gui);
    EXPECT_EQ(dialog->Send(UM_GET_AUTH_INFO, 0, 0), 42) << "on the GUI thread: a direct call";

    // The window's own message: the ripping text in the status line.
    std::thread dialogOk([&] { dialog->Post(UM_SHOW_RIPPING, 1, 0); });
    dialogOk.join();
    ASSERT_TRUE(RunUntil([&] { return dialog->GetStatusLineText() == "Batch Ripping..."; }));
}

TEST_F(MainWindowTest, ButtonsAndCommandsGoWhereTheyBelong) {
    Open(1);
    Click(kIdHome);
    Command(kCmdCommandLine);
    std::string program;
    GetProgramDirectory(&program);
    // Home and the command-line help go to the desktop, recorded by the test shell, and not to the
    // actions. That is why neither appears in the list of calls compared at the end.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{kProductWebSite, program + "/qxcmd.txt"}));
    dialog->OnEngineReported();
    Click(kIdLoad);
    Click(kIdStart);
    Command(32817);  // a page's command, although the URL catcher has one of that number too
    Command(kCmdSchedule);
    EXPECT_EQ(calls, (std::vector<std::string>{"OnLoadUrl", "OnStartButton", "ForwardToActivePage 32817",
                                                "OnCommand 32809"}));
}

TEST_F(MainWindowTest, TheOptionsToggleAndRetitleTheirItems) {
    // Set before Open, because the menu titles are made from these values when the window starts.
    g_GuiSettings.AutoRecord = 0;
    g_GuiSettings.BeepsOn = 1;
    g_GuiSettings.KeepOnTop = 0;
    Open(1);
    wxMenu* options = dialog->GetOptionsMenu();
    ASSERT_NE(options, nullptr);
    // A title names what choosing the item will do, not the present setting: with AutoRecord at 0
    // it offers to turn AUTO on.
    EXPECT_EQ(options->GetLabelText(MenuItemOfCommand(kCmdAutoRecord)), "Turn AUTO ON");
    EXPECT_EQ(options->GetLabelText(MenuItemOfCommand(kCmdBeeps)), "Turn Beeps OFF");
    EXPECT_FALSE(options->IsChecked(MenuItemOfCommand(kCmdKeepOnTop)));

    Command(kCmdAutoRecord);
    EXPECT_EQ(+g_GuiSettings.AutoRecord, 1);
    EXPECT_EQ(options->GetLabelText(MenuItemOfCommand(kCmdAutoRecord)), "Turn AUTO OFF");
    EXPECT_EQ(calls, std::vector<std::string>{"AutoRecordChanged"});
    Command(kCmdBeeps);
    EXPECT_EQ(+g_GuiSettings.BeepsOn, 0);
    EXPECT_EQ(options->GetLabelText(MenuItemOfCommand(kCmdBeeps)), "Turn Beeps ON");
    Command(kCmdKeepOnTop);
    EXPECT_EQ(+g_GuiSettings.KeepOnTop, 1);
    EXPECT_TRUE(options->IsChecked(MenuItemOfCommand(kCmdKeepOnTop)));
    // The setting alone does not keep the window on top. The window style has to change with it,
    // in both directions, while the window is open.
    EXPECT_TRUE(dialog->HasFlag(wxSTAY_ON_TOP));
    Command(kCmdKeepOnTop);
    EXPECT_FALSE(dialog->HasFlag(wxSTAY_ON_TOP));
}

TEST_F(MainWindowTest, EveryWayOutStopsTheWorkOnceSavesTheSettingsAndEndsWithZero) {
    enum class Way { kCloseButton, kCloseBox, kCloseMessage };
    struct Case {
        Way way;
        int state;
        std::vector<std::string> calls;
    };
    // The shutdown steps shared by all cases, in the order they must be called. Work in progress
    // is stopped before the first of them.
    const std::vector<std::string> end = {"SetClosing", "StopAlarmScheduler", "DestroyRecordingsWindows", "EndCore"};
    // Takes its list by value and appends the shared steps, so `end` itself stays unchanged for
    // the next case.
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), end.begin(), end.end());
        return first;
    };
    // The first call follows from the run state and not from the way the window is closed: loading
    // is reset, running and stopping are stopped, and ready needs neither.
    const Case cases[] = {
        {Way::kCloseButton, kRunRunning, with({"OnStop"})},  // cancels the job, does not wait for it
        {Way::kCloseBox, kRunLoading, with({"OnReset"})},
        {Way::kCloseMessage, kRunStopping, with({"OnStop"})},
        {Way::kCloseButton, kRunReady, end},
    };
    int position = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(c.way) << ", state " << c.state);
        // Each round starts from freshly loaded settings, because the round before it ended with a
        // save and a reset of the store.
        LoadGuiSettings(&g_GuiSettings);
        UseSkins(kSkins, kSkins + "/skin1");
        g_GuiSettings.XPosition = ++position;  // in memory only: the exit saves it
        g_GuiSettings.YPosition = 200;
        endCodes.clear();
        Open(1);
        // Gives the exit something to clear: it must empty the source list and remove the log
        // sink, and both are checked after the end code arrives.
        g_SourceList.resize(2);
        g_LogSink = &gui_testing::RecordTrace;
        g_RunState = c.state;
        switch (c.way) {
            case Way::kCloseButton: Click(kIdClose); break;
            case Way::kCloseBox: dialog->Close(); break;
            case Way::kCloseMessage: {
                // The close request comes from another thread through the port, so it is handled
                // once the event loop runs in the wait below.
                std::thread engine([&] { dialog->GetPort()->Post(UM_CLOSE_APP, 0, 0); });
                engine.join();
                break;
            }
        }
        ASSERT_TRUE(RunUntil([&] { return !endCodes.empty(); }));
        // One single 0 is expected. A second entry would mean that the shutdown had run twice.
        EXPECT_EQ(endCodes, std::vector<int>{0});
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(g_SourceList.empty());
        EXPECT_EQ(g_LogSink.load(), nullptr);
        EXPECT_FALSE(dialog->Post(UM_PROGRESS_DOWNLOADING, 0, 0)) << "the window takes no more messages";
        // The GUI thread blocks in get() here and runs no events, so a Send that still waited for
        // a handler would hang. It has to return 0 by itself once the window is closed.
        EXPECT_EQ(std::async(std::launch::async, [port = dialog->GetPort()] { return port->Send(UM_GET_AUTH_INFO, 0, 0); }).get(), 0);
        GuiSettings saved{};
        ResetSettingsStore();
        LoadGuiSettings(&saved);
        // The position differs in every round, from 101 to 104, so a value left by an earlier
        // round cannot pass for this one's.
        EXPECT_EQ(saved.XPosition, position);
        dialog->Destroy();
        dialog = nullptr;
        wxTheApp->ProcessIdle();
    }
}

// The link pages record through the main window's own actions: a download they start is not
// reported as failed, a start StartDownloadTask refuses is.
TEST_F(MainWindowTest, LinkPagesReportOnlyTheDownloadsTheHostRefused) {
    dialog = new CQel_GuiDlg(nullptr);
    auto owned = std::make_unique<CQel_GuiDlg_Action>(*dialog);
    // Taken before the pointer is moved into the dialog. Moving a unique_ptr leaves the object
    // where it is, so the reference holds for as long as the dialog keeps the actions.
    LinkPagesHost& host = *owned;
    dialog->SetActions(std::move(owned));
    g_LogSink = &gui_testing::RecordTrace;
    struct Case {
        const char* fileName;
        bool started;
    };
    // Both refused names contain a folder separator; the plain file name is accepted.
    for (const Case& c : {Case{"news.mp3", true}, Case{"../news.mp3", false}, Case{"a/b.mp3", false}}) {
        gui_testing::Traces().clear();
        MemoryRows rows;
        rows.InsertRow(0, {"http://127.0.0.1:9/news.mp3", c.fileName});
        rows.Select(0);
        // The direct call shows the host's own answer. RecordSelectedUrl below takes the same path
        // from a selected row, and there the outcome is read from the trace.
        EXPECT_EQ(host.StartDownload("http://127.0.0.1:9/news.mp3", c.fileName, nullptr), c.started) << c.fileName;
        RecordSelectedUrl(rows, 0, 1, nullptr, host);
        bool reported = false;
        // The traces were cleared at the start of the round, so a match can only come from the
        // current file name.
        for (const gui_testing::TraceLine& line : gui_testing::Traces())
            reported = reported || line.text.find("failed to start downloading") != std::string::npos;
        EXPECT_EQ(reported, !c.started) << c.fileName;
    }
    g_LogSink = nullptr;
}

// View Log File opens the file the engine's start record names, whether or not it exists yet.
TEST_F(MainWindowTest, ViewLogFileOpensTheLogTheEngineIsGiven) {
    TempFolder state;
    // Moves the per-user state folder to a temporary one before the window opens, so the window
    // and the binding below work out the log path from the same setting.
    corvasso::testing::ScopedEnv xdg("XDG_STATE_HOME", state.Path());
    Open(1);
    EngineBinding binding;
    // The record has to be built before its log path is read. This second binding stands for what
    // the engine is given, and the menu command must arrive at the same path.
    binding.BuildStartRecord();
    const std::string log = binding.StartRecord().LogFilePath;
    ASSERT_FALSE(log.empty());
    // The desktop is handed only a file that exists: give the engine's log a first line (and
    // take it away again when this test made it; the test's program folder is the build's).
    const bool made = !fs::exists(log);
    // The stream is a temporary and closes at the end of the statement, so the line is on disk
    // before the command looks for the file.
    if (made) std::ofstream(log) << "Corvasso is starting...\n";
    Command(kCmdViewLog);
    EXPECT_EQ(shell.opened, std::vector<std::string>{log});
    if (made) fs::remove(log);
}

// Every bitmap face of skin1 has key-colour corners: there the window's skin shows through.
TEST_F(MainWindowTest, BitmapFacesShowTheSkinBehindTheirKeyColour) {
    // Engine value 0 leads to the error state, in which Load is disabled. The loop therefore
    // compares enabled buttons with face state 1 and a disabled one with face state 3.
    Open(0);
    struct Case {
        int id;
        int face;
    };
    for (const Case& c : {Case{kIdHome, kFaceHome}, Case{kIdLoad, kFaceLoad}, Case{kIdMin, kFaceMin},
                          Case{kIdHelp, kFaceInfo}, Case{kIdClose, kFaceClose}}) {
        CImageButton* button = Button(c.id);
        const wxImage face = dialog->GetSkin()->GetFace(c.face, button->IsEnabled() ? 1 : 3).ConvertToImage();
        if (!face.IsOk()) continue;
        wxBitmap behind;
        // The background is cut to the button's own rectangle, so pixel (x, y) in it lies under
        // pixel (x, y) of the drawn button.
        ASSERT_TRUE(dialog->GetBackgroundBehind(button->GetRect(), &behind)) << c.id;
        const wxBitmap shot = Render(button->GetSize().x, button->GetSize().y, [&](wxDC& dc) { button->DrawItem(dc); });
        int keyed = 0, wrong = 0;
        for (int y = 0; y < face.GetHeight(); ++y)
            for (int x = 0; x < face.GetWidth(); ++x) {
                // Pixels in other colours belong to the face and may differ from the background,
                // so they are left out.
                if (MakeColorref(face.GetRed(x, y), face.GetGreen(x, y), face.GetBlue(x, y)) != kSkinKeyColour) continue;
                ++keyed;
                if (Probe(shot, x, y) != Probe(behind, x, y)) ++wrong;
            }
        // Without this check a face that has no key-colour pixel would pass with nothing compared.
        EXPECT_GT(keyed, 0) << c.id;
        EXPECT_EQ(wrong, 0) << c.id << " of " << keyed << " key-colour pixels";
    }
}

}  // namespace
