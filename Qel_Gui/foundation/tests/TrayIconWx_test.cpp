/*
 * Runs the tray icon with the real wxWidgets timers and backend, delivering mouse messages by hand
 * and pumping events until a handler answers. It checks that a single click waits and that a
 * double click cancels it.
 */
#include "TrayIconWx.h"

#include <gtest/gtest.h>

#include <chrono>

#include "WxTestSupport.h"

namespace {

TEST(TrayIconWxTest, ClicksFromTheNotificationAreaReachTheHandlersThroughRealTimers) {
    CTrayIcon::ClearHandlers();
    WxTimerService timers;
    WxTrayBackend backend;
    CTrayIcon tray(backend, timers, 3, 8);
    tray.SetFrame(2, 0, kResDialogIcon, 500);
    tray.SetTip(2, "Corvasso");
    tray.Show(2, 1);  // whether a notification area exists or not, nothing breaks
    EXPECT_TRUE(tray.IsShown());
    EXPECT_TRUE(WxTrayBackend::IconFor(kResDialogIcon).IsOk());
    EXPECT_TRUE(WxTrayBackend::IconFor(kTrayBlankIcon).IsOk());

    int singles = 0, doubles = 0;
    CTrayIcon::RegisterHandler(kWmLButtonDown, [&](std::uintptr_t, std::intptr_t) { return ++singles; });
    CTrayIcon::RegisterHandler(kWmLButtonDblClk, [&](std::uintptr_t, std::intptr_t) { return ++doubles; });
    const auto start = std::chrono::steady_clock::now();
    backend.Deliver(kWmLButtonDown);
    EXPECT_EQ(singles, 0);
    ASSERT_TRUE(RunUntil([&] { return singles == 1; }));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(timers.DoubleClickTimeMs() + 25)) << "not before the double-click time";

    backend.Deliver(kWmLButtonDown);
    backend.Deliver(kWmLButtonDblClk);
    ASSERT_TRUE(RunUntil([&] { return doubles == 1; }));
    // A single click left pending would be due 25 ms after the double-click time. Waiting 60 ms
    // past it and then yielding gives a wrong one the chance to arrive.
    wxMilliSleep(timers.DoubleClickTimeMs() + 60);
    wxTheApp->Yield(true);
    EXPECT_EQ(singles, 1) << "a double click drops the single click";
    tray.Remove();
    EXPECT_FALSE(tray.IsShown());
    // Handlers are shared by all icons, and these refer to local counters that end with the test.
    CTrayIcon::ClearHandlers();
}

}  // namespace
