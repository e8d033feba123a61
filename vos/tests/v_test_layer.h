// Test support: runs the layer's tables and start phases in a test program, with test modules in
// group 3, and collects the messages that test modules receive.
#pragma once

#include "vos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vostest {

// A generous bound for anything the layer does in the background; reaching it fails the test.
constexpr auto kPatience = std::chrono::seconds(30);

// A module that group 3's routine registers at stage 0.
struct TestModule {
    uint32_t ulPid;
    VOS_PidInitRoutine pfnInit;
    VOS_PidMsgRoutine pfnMsg;
};

struct LayerPlan {
    std::vector<TestModule> modules;     // registered in this order
    uint32_t ulPrioIndex = 8;            // group 3's message-task priority index
    VOS_PidInitRoutine pfnExtra = nullptr;  // also called by group 3's routine, every stage
};

namespace detail {

inline LayerPlan& Plan() {
    static LayerPlan plan;
    return plan;
}

inline std::promise<void>& Ready() {
    static std::promise<void> ready;
    return ready;
}

inline void ReadyTask(uint32_t, uint32_t, uint32_t, uint32_t) { Ready().set_value(); }

// Group 3's routine: registers the plan's modules and the priority, and creates a task that runs
// once the phase's routines have returned and the group's message tasks exist.
inline uint32_t Group3Routine(uint32_t ulStage) {
    if (ulStage == 0) {
        for (const TestModule& m : Plan().modules) {
            if (VOS_RegisterPid(m.ulPid, m.pfnInit, m.pfnMsg) != VOS_OK) return 1;
        }
        if (VOS_RegisterMsgTaskPrio(3, Plan().ulPrioIndex) != VOS_OK) return 1;
        VOS_TaskId ready;
        const uint32_t args[4] = {};
        if (VOS_CreateTask("READY", &ready, ReadyTask, 15, 0x4000, args) != VOS_OK) return 1;
    }
    return Plan().pfnExtra ? Plan().pfnExtra(ulStage) : 0;
}

}  // namespace detail

// Builds the tables and starts the root task with the plan's group 3; does not wait.
inline void BootLayer(LayerPlan plan) {
    detail::Plan() = std::move(plan);
    VOS_SetGroupInitRoutine(3, detail::Group3Routine);
    VOS_BuildTables();
    VOS_TaskId root;
    const uint32_t args[4] = {};
    if (VOS_CreateTask("VROOT", &root, VOS_RootTaskEntry, 15, 0x4000, args) != VOS_OK) VOS_FatalExit();
    VOS_SetStartedFlag(1);
}

// Boots the layer once per process and waits until group 3's phase has run.
inline void StartLayer(LayerPlan plan) {
    static bool started = false;
    if (started) return;
    started = true;
    BootLayer(std::move(plan));
    ASSERT_EQ(detail::Ready().get_future().wait_for(kPatience), std::future_status::ready);
}

// A copy of a received message, with what its routine saw.
struct Received {
    std::vector<uint8_t> bytes;  // header and payload
    const VOS_MsgHeader* pAddress = nullptr;
    VOS_TaskId ulTask = VOS_INVALID_TASK;
    uint32_t ulFreeBlocks = 0;   // free blocks while the routine ran

    const VOS_MsgHeader& Header() const { return *reinterpret_cast<const VOS_MsgHeader*>(bytes.data()); }
    const uint8_t* Payload() const { return bytes.data() + sizeof(VOS_MsgHeader); }
};

// Messages received by a test module, in order.
class Inbox {
public:
    void Put(const VOS_MsgHeader* pMsg) {
        Received r;
        const auto* p = reinterpret_cast<const uint8_t*>(pMsg);
        r.bytes.assign(p, p + sizeof(VOS_MsgHeader) + pMsg->usLength);
        r.pAddress = pMsg;
        r.ulTask = VOS_GetCurrentTaskID();
        r.ulFreeBlocks = VOS_GetMsgFreeBlockNum();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(r));
        m_cv.notify_all();
    }

    // The next message; fails the test when none comes.
    Received Take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, kPatience, [this] { return !m_items.empty(); })) {
            ADD_FAILURE() << "no message arrived";
            return {};
        }
        Received r = std::move(m_items.front());
        m_items.pop_front();
        return r;
    }

    size_t Pending() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Received> m_items;
};

// Allocates a message from pid to recvPid with the given payload (filled from payload).
inline VOS_MsgHeader* NewMsg(uint32_t ulPid, uint32_t ulRecvPid, const std::vector<uint8_t>& payload) {
    VOS_MsgHeader* pMsg = VOS_AllocMsg(ulPid, static_cast<uint16_t>(payload.size()));
    if (!pMsg) return nullptr;
    pMsg->ulRecvNode = VOS_LocalNodeId;
    pMsg->ulRecvPid = ulRecvPid;
    if (!payload.empty()) std::memcpy(VOS_MsgPayload(pMsg), payload.data(), payload.size());
    return pMsg;
}

// Waits until a condition that the layer brings about in the background holds; false when it
// does not come to that.
template <typename Pred>
bool WaitFor(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Waits until the pool has `blocks` free blocks again (a message task releases a message just
// after its routine returned).
inline bool WaitForFreeBlocks(uint32_t blocks) {
    return WaitFor([blocks] { return VOS_GetMsgFreeBlockNum() == blocks; });
}

// The newest error record, or a zeroed one when the log is empty.
inline VOS_ErrorRecord NewestError() {
    std::vector<VOS_ErrorRecord> recs(VOS_ERRLOG_RECORDS);
    const uint32_t n = VOS_ErrLogSnapshot(recs.data(), VOS_ERRLOG_RECORDS);
    return n ? recs[n - 1] : VOS_ErrorRecord{};
}

// How many records of that module and error number the log holds.
inline uint32_t CountErrors(uint32_t ulMid, uint16_t uwErrNo) {
    std::vector<VOS_ErrorRecord> recs(VOS_ERRLOG_RECORDS);
    recs.resize(VOS_ErrLogSnapshot(recs.data(), VOS_ERRLOG_RECORDS));
    uint32_t n = 0;
    for (const VOS_ErrorRecord& r : recs) n += r.ulModuleBase == VOS_ModuleBase(ulMid) && r.uwErrNo == uwErrNo;
    return n;
}

inline bool LogHolds(uint32_t ulMid, uint16_t uwErrNo) { return CountErrors(ulMid, uwErrNo) > 0; }

}  // namespace vostest
