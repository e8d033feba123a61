/*
 * Checks the tray icon with a recording backend and timers that move only when told to, so delays
 * are exact to the millisecond. Mouse messages enter through the hidden window's procedure and
 * travel to the registered handlers, with a left click held back until no double click can follow.
 * Calls that change the visible icon end up in the backend's list, where tests read the action and
 * data. The last test covers the hidden window's own message table and timers.
 */
#include "TrayIcon.h"

#include <gtest/gtest.h>

#include "FakeTimers.h"

namespace {

// Every notification is kept in order with a copy of its data and reported as successful.
struct FakeTray : TrayBackend {
    struct Call {
        TrayAction action;
        TrayNotifyData data;
    };
    bool Notify(TrayAction action, const TrayNotifyData& data) override {
        calls.push_back({action, data});
        return true;
    }
    std::vector<Call> calls;
};

class TrayIconTest : public ::testing::Test {
protected:
    TrayIconTest() : tray(backend, timers, 3, 8) {
        // Handlers are static and outlive each icon. They are cleared before and after each test,
        // since a leftover one would refer to a fixture that is gone.
        CTrayIcon::ClearHandlers();
        tray.SetFrame(2, 0, 124, 500);
        tray.SetMode(2, 1);
        tray.SetTip(2, "Corvasso");
    }
    ~TrayIconTest() override { CTrayIcon::ClearHandlers(); }

    // This takes the route of a real notification: the receiver's handle picks the window, and the
    // mouse message travels as the last parameter.
    void Mouse(unsigned message) {
        CHiddenWnd::ClassWindowProc(tray.GetReceiver()->GetHandle(), kTrayCallbackMessage, kTrayIconId, message);
    }

    FakeTray backend;
    FakeTimers timers;
    CTrayIcon tray;
    std::vector<std::pair<unsigned long long, unsigned>> handled;  // time, message
};

TEST_F(TrayIconTest, ASingleClickArrivesAfterTheDoubleClickTimeAndADoubleClickAlone) {
    for (unsigned m : {kWmLButtonDown, kWmLButtonDblClk, kWmMouseMove, kWmRButtonUp})
        CTrayIcon::RegisterHandler(m, [this, m](std::uintptr_t, std::intptr_t lParam) {
            EXPECT_EQ(static_cast<unsigned>(lParam), m);
            handled.emplace_back(timers.Now(), m);
            return 0;
        });
    Mouse(kWmLButtonDown);
    Mouse(kWmLButtonUp);
    // The click is due at 525 ms: nothing has arrived at 524, and one more millisecond brings it.
    timers.Advance(524);
    EXPECT_TRUE(handled.empty());
    timers.Advance(1);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], (std::pair<unsigned long long, unsigned>{525, kWmLButtonDown}));
    timers.Advance(5000);
    EXPECT_EQ(handled.size(), 1u) << "the click timer stops itself";

    handled.clear();
    Mouse(kWmLButtonDown);
    Mouse(kWmLButtonUp);
    // At 200 ms the single click is still waiting, so the double click replaces it and only one
    // message is handled.
    timers.Advance(200);
    Mouse(kWmLButtonDblClk);
    Mouse(kWmLButtonUp);
    timers.Advance(5000);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].second, kWmLButtonDblClk);

    handled.clear();
    Mouse(kWmMouseMove);
    Mouse(kWmRButtonUp);
    EXPECT_EQ(handled.size(), 2u) << "other messages arrive at once";
}

TEST_F(TrayIconTest, OnlyTheFirstHandlerOfAMessageIsCalled) {
    int first = 0, second = 0;
    CTrayIcon::RegisterHandler(kWmRButtonUp, [&](std::uintptr_t, std::intptr_t) { return ++first; });
    CTrayIcon::RegisterHandler(kWmRButtonUp, [&](std::uintptr_t, std::intptr_t) { return ++second; });
    Mouse(kWmRButtonUp);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(TrayIconTest, ShowAddsThenModifiesAndRemoveDeletesOnlyWhenShown) {
    tray.Remove();
    EXPECT_TRUE(backend.calls.empty());
    EXPECT_TRUE(tray.Show(2, 0));
    // The icon is already visible, so this call modifies it instead of adding a second one. Row -1
    // is accepted here, although SetFrame refuses it.
    EXPECT_TRUE(tray.Show(-1, 0));
    ASSERT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(backend.calls[0].action, TrayAction::kAdd);
    EXPECT_EQ(backend.calls[1].action, TrayAction::kModify);
    const TrayNotifyData& d = backend.calls[0].data;
    EXPECT_EQ(d.icon, 124);
    EXPECT_EQ(d.tip, "Corvasso");
    EXPECT_EQ(d.balloon, "Corvasso");
    EXPECT_EQ(d.callbackMessage, 4702u);
    EXPECT_EQ(d.id, 1u);
    EXPECT_EQ(d.balloonTimeout, 3u);
    EXPECT_EQ(d.receiver, tray.GetReceiver()->GetHandle());
    tray.Remove();
    EXPECT_EQ(backend.calls.back().action, TrayAction::kDelete);
    EXPECT_FALSE(tray.IsShown());
    tray.Show(2, 0);
    // Showing with mode 2 takes a visible icon away, just as Remove does.
    tray.Show(2, 2);
    EXPECT_EQ(backend.calls.back().action, TrayAction::kDelete);
    EXPECT_FALSE(tray.IsShown());
}

TEST_F(TrayIconTest, BlinkingAlternatesTheIconAndTheBlankAtFrameZerosDelay) {
    tray.SetFrame(2, 0, 124, 300);
    tray.Show(2, 3);
    std::vector<int> icons;
    // Each round records the current icon, then steps to one millisecond before the change and
    // over it. The number of icons noted equals the number of backend calls only if no change came
    // early.
    for (int i = 0; i < 4; ++i) {
        icons.push_back(backend.calls.back().data.icon);
        timers.Advance(299);
        EXPECT_EQ(icons.size() + 0u, backend.calls.size()) << "nothing before the delay";
        timers.Advance(1);
    }
    EXPECT_EQ(icons, (std::vector<int>{124, kTrayBlankIcon, 124, kTrayBlankIcon}));
    tray.Remove();
    // Removing the icon must also stop its timer, or it would go on blinking after it is gone.
    EXPECT_FALSE(timers.IsSet(tray.GetReceiver()->GetHandle(), 1));
}

TEST_F(TrayIconTest, AnimationRunsThroughTheFramesSet) {
    tray.SetFrame(1, 0, 10, 100);
    tray.SetFrame(1, 1, 11, 100);
    tray.SetFrame(1, 2, 12, 100);
    tray.Show(1, 4);
    // Four ticks after the first display give five icons: 10, 11, 12, then 10 and 11 again. The
    // run wraps after the last frame set, although the row has room for eight.
    for (int i = 0; i < 4; ++i) timers.Advance(100);
    std::vector<int> icons;
    for (const auto& c : backend.calls) icons.push_back(c.data.icon);
    EXPECT_EQ(icons, (std::vector<int>{10, 11, 12, 10, 11}));
    EXPECT_EQ(tray.OnTimer(7), 6);
}

TEST_F(TrayIconTest, TipsAreCutAtCharacterBoundaries) {
    const std::string long200(200, 'x');
    tray.SetTip(2, long200);
    tray.Show(2, 0);
    EXPECT_EQ(backend.calls.back().data.tip.size(), 127u);
    EXPECT_EQ(backend.calls.back().data.balloon, long200);
    // The accented letter takes bytes 127 and 128. A cut at 127 would split it, so the tip ends
    // after 126 bytes.
    const std::string accented = std::string(126, 'a') + "\xC3\xA9" + "bc";  // 'é' straddles byte 127
    tray.SetTip(2, accented);
    EXPECT_EQ(backend.calls.back().action, TrayAction::kModify) << "a shown icon's tip is updated";
    EXPECT_EQ(backend.calls.back().data.tip, std::string(126, 'a'));
    // Each of these characters takes three bytes, so a limit of 4 leaves room for just one.
    EXPECT_EQ(CutUtf8("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
    EXPECT_EQ(CutUtf8("abc", 3), "abc");
    // The row keeps the full 130 bytes and only the notification is shortened. The row has its own
    // limit of 255, as the next step shows.
    EXPECT_EQ(tray.GetRow(2)->tip.size(), accented.size());
    tray.SetTip(2, std::string(300, 'y'));
    EXPECT_EQ(tray.GetRow(2)->tip.size(), 255u);
}

TEST_F(TrayIconTest, RowsAndFramesOutsideTheTableAreRefused) {
    // The fixture's table has three rows of eight frames, so valid rows are 0 to 2 and valid
    // frames 0 to 7.
    EXPECT_FALSE(tray.SetFrame(3, 0, 1, 100));
    EXPECT_FALSE(tray.SetFrame(-1, 0, 1, 100));
    EXPECT_FALSE(tray.SetFrame(0, 8, 1, 100));
    EXPECT_FALSE(tray.SetMode(5, 3));
    EXPECT_FALSE(tray.SetTip(-2, "x"));
    EXPECT_FALSE(tray.Show(3, 0));
    EXPECT_TRUE(backend.calls.empty());
    EXPECT_EQ(tray.GetRow(3), nullptr);

    FakeTimers t;
    CTrayIcon one(backend, t, 1, 1);
    EXPECT_TRUE(one.SetFrame(0, 1, 5, 100)) << "one frame becomes two";
    EXPECT_TRUE(one.SetMode(0, 3));
}

TEST(HiddenWindowTest, MessagesReachOnlyWindowsInTheTable) {
    FakeTimers timers;
    struct Counting : CHiddenWnd {
        using CHiddenWnd::CHiddenWnd;
        void OnTimer(unsigned, unsigned id, unsigned) override { ids.push_back(id); }
        std::vector<unsigned> ids;
    } window(timers);
    // A handle that belongs to no window still gets the answer 1, the same as a delivered message.
    // Only the recorded ids tell the two apart.
    EXPECT_EQ(CHiddenWnd::ClassWindowProc(12345, kWmTimer, 3, 0), 1);
    ASSERT_TRUE(window.Create());
    EXPECT_TRUE(CHiddenWnd::IsClassRegistered());
    EXPECT_EQ(CHiddenWnd::ClassWindowProc(window.GetHandle(), kWmTimer, 3, 0), 1);
    window.SetTimer(9, 50);
    timers.Advance(100);
    // The 3 comes from the direct message, and the two 9s from a 50 ms timer over 100 ms.
    EXPECT_EQ(window.ids, (std::vector<unsigned>{3, 9, 9}));
    // The handle is saved first so that the old number can be tried once the window is destroyed.
    // Its timer must be gone by then, and messages to it must reach nobody.
    const int handle = window.GetHandle();
    window.Destroy();
    EXPECT_FALSE(timers.IsSet(handle, 9));
    EXPECT_EQ(CHiddenWnd::ClassWindowProc(handle, kWmTimer, 3, 0), 1);
    EXPECT_EQ(window.ids.size(), 3u);
}

}  // namespace
