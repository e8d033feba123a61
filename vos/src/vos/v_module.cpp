// Module registry and start phases.
//
// Modules (pids) belong to groups (fids). The root task VROOT starts the groups in phases: it runs
// each group's routine and its modules' initialisation routines, then creates the group's two
// message tasks, which hand every message addressed to a module of the group to its routine.
#include "v_module.h"

#include "v_fs.h"
#include "v_memory.h"
#include "v_mt.h"
#include "v_task.h"

#include <cstdio>
#include <new>

namespace {

// Layer priorities of the message tasks: a group at index i gets rows i and i + 1.
constexpr uint32_t kMsgTaskPriority[VOS_MAX_PRIO_INDEX + 2] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Three failed reads in a row leave a message task nothing sensible to do.
constexpr uint32_t kMaxFailedReads = 3;

VOS_PidRecord* g_pidRecords = nullptr;  // VOS_MAX_PID records
VOS_FidRecord* g_fidRecords = nullptr;  // VOS_MAX_FID records

// Group 0's routine: at stage 0 it registers the maintenance module and gives the group its
// message tasks. Failures are printed and otherwise ignored.
uint32_t SysGroupInit(uint32_t ulStage) {
    if (ulStage != 0) return 0;
    if (VOS_RegisterPid(VOS_MT_PID, nullptr, VOS_MtMsgRoutine) != VOS_OK) VOS_Printf("reg MT fail");
    if (VOS_RegisterMsgTaskPrio(0, 8) != VOS_OK) VOS_Printf("reg samp2 fail");
    return 0;
}

// Name entry n of a name table: entry 0 is number 01, entry 98 number 99, entry 99 number 00.
void NameEntry(char* pchOut, size_t size, const char* pchStem, uint32_t ulCreated) {
    std::snprintf(pchOut, size, "%s%02u", pchStem, (ulCreated % 100 + 1) % 100);
}

bool GroupOfPid(uint32_t ulPid, uint32_t* pulFid) {
    if (ulPid >= VOS_MAX_PID) return false;
    const uint32_t fid = VOS_PidFidMap[ulPid].ulFid;
    if (fid >= VOS_MAX_FID) return false;
    *pulFid = fid;
    return true;
}

VOS_TaskId PidTask(uint32_t ulPid, int which) {
    VOS_LockGuard guard;
    uint32_t fid;
    if (!g_fidRecords || !GroupOfPid(ulPid, &fid)) return VOS_INVALID_TASK;
    return g_fidRecords[fid].ulTask[which];
}

void UndoMsgTasks(const VOS_TaskId tasks[2], const VOS_QueueId queues[2]) {
    for (int i = 0; i < 2; ++i) {
        if (tasks[i] != VOS_INVALID_TASK) VOS_DeleteTask(tasks[i]);
        if (queues[i] != VOS_INVALID_QUEUE) VOS_QueueDelete(queues[i]);
    }
}

// Creates the group's two message tasks and their queues when some module of the group has a
// message routine and the group has a priority index.
VOS_ErrorCode CreateMsgTasks(uint32_t ulFid) {
    uint32_t prioIndex;
    bool anyMsgRoutine = false;
    {
        VOS_LockGuard guard;
        prioIndex = g_fidRecords[ulFid].ulPrioIndex;
        for (uint32_t pid = 0; pid < VOS_MAX_PID; ++pid) {
            if (VOS_PidFidMap[pid].ulFid == ulFid && g_pidRecords[pid].ulRegistered && g_pidRecords[pid].pfnMsg)
                anyMsgRoutine = true;
        }
    }
    if (!anyMsgRoutine || prioIndex > VOS_MAX_PRIO_INDEX) return VOS_OK;

    VOS_TaskId tasks[2] = {VOS_INVALID_TASK, VOS_INVALID_TASK};
    VOS_QueueId queues[2] = {VOS_INVALID_QUEUE, VOS_INVALID_QUEUE};
    for (uint32_t which = 0; which < 2; ++which) {
        char name[8];
        NameEntry(name, sizeof name, "ATK", VOS_GetTotalTaskNum());
        const uint32_t args[4] = {ulFid, which, 0, 0};
        if (VOS_CreateTask(name, &tasks[which], VOS_MsgTaskEntry, kMsgTaskPriority[prioIndex + which],
                           VOS_Config.ulTaskStackSize, args) != VOS_OK) {
            tasks[which] = VOS_INVALID_TASK;
            UndoMsgTasks(tasks, queues);
            return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_TASK_CREATE);
        }
        NameEntry(name, sizeof name, "AQ", VOS_GetTotalQueNum());
        // The first task's queue has option 1, the second's option 0; slots carry an address.
        if (VOS_QueueCreate(name, VOS_Config.ulMsgTaskQueueLen, &queues[which], which == 0 ? 1 : 0,
                            sizeof(VOS_MsgHeader*)) != VOS_OK) {
            queues[which] = VOS_INVALID_QUEUE;
            UndoMsgTasks(tasks, queues);
            return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_QUEUE_CREATE);
        }
        if (VOS_SetTaskQueue(tasks[which], queues[which]) != VOS_OK) {
            UndoMsgTasks(tasks, queues);
            return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_QUEUE_ATTACH);
        }
    }

    VOS_LockGuard guard;
    for (int i = 0; i < 2; ++i) {
        g_fidRecords[ulFid].ulTask[i] = tasks[i];
        g_fidRecords[ulFid].ulQueue[i] = queues[i];
    }
    return VOS_OK;
}

VOS_PidInitRoutine GroupRoutineForPhase(uint32_t ulFid, uint32_t ulPhase, bool* pbInPhase) {
    VOS_LockGuard guard;
    *pbInPhase = VOS_FidStaticRecord[ulFid].ulStartPhase == ulPhase;
    return VOS_FidStaticRecord[ulFid].pfnInit;
}

VOS_PidInitRoutine ModuleInitRoutine(uint32_t ulPid, uint32_t ulFid) {
    VOS_LockGuard guard;
    const VOS_PidRecord& rec = g_pidRecords[ulPid];
    if (VOS_PidFidMap[ulPid].ulFid != ulFid || !rec.ulRegistered) return nullptr;
    return rec.pfnInit;
}

void MustSucceed(uint32_t result) {
    if (result != 0) VOS_FatalExit();
}

}  // namespace

VOS_PidFidPair VOS_PidFidMap[VOS_MAX_PID] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 2}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3},
};

VOS_FidStaticEntry VOS_FidStaticRecord[VOS_MAX_FID] = {
    {0, "VOS_SYS", SysGroupInit, 0},
    {1, "VOS_SDL", nullptr, 1},
    {2, "VOS_IPC", nullptr, 5},
    {3, "QEL", nullptr, 6},
};

void VOS_SetGroupInitRoutine(uint32_t ulFid, VOS_PidInitRoutine pfnInit) {
    if (ulFid >= VOS_MAX_FID) {
        VOS_RECORD(VOS_MID_MODULE, VOS_MODERR_ARGUMENT);
        return;
    }
    VOS_LockGuard guard;
    VOS_FidStaticRecord[ulFid].pfnInit = pfnInit;
}

VOS_ErrorCode VOS_ModuleTablesInit() {
    VOS_LockGuard guard;
    for (uint32_t i = 0; i < VOS_MAX_PID; ++i) {
        if (VOS_PidFidMap[i].ulPid != i) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_PID_FID_MAP);
    }
    for (uint32_t j = 0; j < VOS_MAX_FID; ++j) {
        if (VOS_FidStaticRecord[j].ulFid != j) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_FID_TABLE);
    }
    auto* pids = static_cast<VOS_PidRecord*>(VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, sizeof(VOS_PidRecord) * VOS_MAX_PID));
    auto* fids = static_cast<VOS_FidRecord*>(VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, sizeof(VOS_FidRecord) * VOS_MAX_FID));
    if (!pids || !fids) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_NO_MEMORY);
    for (uint32_t i = 0; i < VOS_MAX_PID; ++i) new (&pids[i]) VOS_PidRecord{i, 0, nullptr, nullptr};
    for (uint32_t j = 0; j < VOS_MAX_FID; ++j)
        new (&fids[j]) VOS_FidRecord{j, kNone, {VOS_INVALID_TASK, VOS_INVALID_TASK}, {VOS_INVALID_QUEUE, VOS_INVALID_QUEUE}};
    g_pidRecords = pids;
    g_fidRecords = fids;
    return VOS_OK;
}

VOS_ErrorCode VOS_RegisterPid(uint32_t ulPid, VOS_PidInitRoutine pfnInit, VOS_PidMsgRoutine pfnMsg) {
    if (ulPid >= VOS_MAX_PID || (!pfnInit && !pfnMsg)) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_ARGUMENT);
    VOS_LockGuard guard;
    if (!g_pidRecords) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_ARGUMENT);
    VOS_PidRecord& rec = g_pidRecords[ulPid];
    if (rec.ulRegistered) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_REGISTERED);
    rec.ulRegistered = 1;
    rec.pfnInit = pfnInit;
    rec.pfnMsg = pfnMsg;
    return VOS_OK;
}

VOS_ErrorCode VOS_RegisterMsgTaskPrio(uint32_t ulFid, uint32_t ulPriorityIndex) {
    if (ulFid >= VOS_MAX_FID || ulPriorityIndex > VOS_MAX_PRIO_INDEX) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_ARGUMENT);
    VOS_LockGuard guard;
    if (!g_fidRecords) return VOS_FAIL(VOS_MID_MODULE, VOS_MODERR_ARGUMENT);
    g_fidRecords[ulFid].ulPrioIndex = ulPriorityIndex;
    return VOS_OK;
}

VOS_TaskId VOS_GetPidTask(uint32_t ulPid) { return PidTask(ulPid, 0); }

VOS_TaskId VOS_GetPidSecondTask(uint32_t ulPid) { return PidTask(ulPid, 1); }

void VOS_RootTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (uint32_t phase = 0; phase < VOS_START_PHASES; ++phase) {
        // Tasks created by this phase's routines start once they have all returned.
        VOS_SetStartedFlag(0);
        for (uint32_t fid = 0; fid < VOS_MAX_FID; ++fid) {
            bool inPhase;
            const VOS_PidInitRoutine groupInit = GroupRoutineForPhase(fid, phase, &inPhase);
            if (!inPhase) continue;
            if (groupInit) {
                for (uint32_t stage = 0; stage < VOS_INIT_STAGES; ++stage) MustSucceed(groupInit(stage));
            }
            for (uint32_t stage = 0; stage < VOS_INIT_STAGES; ++stage) {
                for (uint32_t pid = 0; pid < VOS_MAX_PID; ++pid) {
                    if (const VOS_PidInitRoutine init = ModuleInitRoutine(pid, fid)) MustSucceed(init(stage));
                }
            }
            // A group without its message tasks would never see a message: that is fatal too.
            MustSucceed(CreateMsgTasks(fid));
        }
        VOS_SetStartedFlag(1);
    }
    // What the start phases left of the static partition goes to the heap.
    VOS_MemHandOverStatic();
}

void VOS_MsgTaskEntry(uint32_t ulFid, uint32_t, uint32_t, uint32_t) {
    const VOS_TaskId self = VOS_GetCurrentTaskID();
    uint32_t failedReads = 0;
    for (;;) {
        VOS_MsgHeader* pMsg = VOS_GetMsg(self);
        if (!pMsg) {
            if (++failedReads >= kMaxFailedReads) VOS_FatalExit();
            continue;
        }
        failedReads = 0;

        VOS_PidMsgRoutine routine = nullptr;
        uint16_t errNo = 0;
        {
            VOS_LockGuard guard;
            const uint32_t pid = pMsg->ulRecvPid;
            uint32_t fid;
            if (!GroupOfPid(pid, &fid) || fid != ulFid)
                errNo = VOS_MODERR_FOREIGN_PID;
            else if (!g_pidRecords[pid].ulRegistered || !g_pidRecords[pid].pfnMsg)
                errNo = VOS_MODERR_NO_MSG_ROUTINE;
            else
                routine = g_pidRecords[pid].pfnMsg;
        }
        if (routine)
            routine(pMsg);
        else
            VOS_RECORD(VOS_MID_MODULE, errNo);
        VOS_FreeMsgAfterUse(pMsg);
    }
}
