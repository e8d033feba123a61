// Helpers for tests that run code in tasks of the layer.
#pragma once

#include "vos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Polls a condition that must come true; false if it does not within 10 s.
template <class Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Code run by a task. The object must outlive the task's thread.
struct TaskBody {
    std::function<void()> fn;

    static void Entry(uint32_t lo, uint32_t hi, uint32_t, uint32_t) {
        reinterpret_cast<TaskBody*>((static_cast<uintptr_t>(hi) << 32) | lo)->fn();
    }

    VOS_ErrorCode Start(VOS_TaskId* pId, uint32_t ulPriority = 15) {
        const auto addr = reinterpret_cast<uintptr_t>(this);
        const uint32_t args[4] = {static_cast<uint32_t>(addr), static_cast<uint32_t>(addr >> 32), 0, 0};
        return VOS_CreateTask("test", pId, &TaskBody::Entry, ulPriority, 0x4000, args);
    }
};

// The tables are built once per process; every test starts with the flag set and no task, and
// leaves no task and no task thread behind.
class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        VOS_BuildTables();
        VOS_SetStartedFlag(1);
        ASSERT_EQ(VOS_GetTaskNum(), 0u);
    }
    void TearDown() override {
        VOS_SetStartedFlag(1);
        EXPECT_TRUE(WaitUntil([] { return VOS_TaskThreadCount() == 0; })) << "a task thread still runs";
        EXPECT_EQ(VOS_GetTaskNum(), 0u);
    }

    static bool ThreadsEnded() {
        return WaitUntil([] { return VOS_TaskThreadCount() == 0; });
    }

    static VOS_SmId NewSm(uint32_t init = 0) {
        VOS_SmId id = 0;
        EXPECT_EQ(VOS_SmCreate("t", init, 0, &id), VOS_OK);
        return id;
    }
};

// Sets a flag when destroyed: shows that a task's stack was unwound.
struct UnwindMark {
    std::atomic<bool>& flag;
    ~UnwindMark() { flag = true; }
};
