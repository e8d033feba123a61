// The start procedure of the layer.
#include "v_base.h"

#include "vos.h"

namespace {

void MustSucceed(VOS_ErrorCode code) {
    if (code != VOS_OK) VOS_FatalExit();
}

bool g_tablesBuilt = false;
bool g_started = false;

}  // namespace

void VOS_BuildTables() {
    if (g_tablesBuilt) return;
    g_tablesBuilt = true;

    // 1. The lock exists from the first use; the started flag is cleared.
    VOS_SetStartedFlag(0);
    // 3. The configuration (set first: the area and the tables are sized by it).
    VOS_Config = VOS_DefaultConfig;
    VOS_LocalNodeId = VOS_Config.ulLocalNodeId;
    // 2. The memory area and its regions.
    MustSucceed(VOS_MemAreaInit());
    // 4. Partition 0 "Static memory region" and partition 1 "Dos memory region".
    MustSucceed(VOS_MemPartitionsInit());
    // 5. The task table.
    MustSucceed(VOS_TaskTableInit());
    // 6. The timer tables: relative-timer blocks, tick counters and "CLCK1", the calendar.
    MustSucceed(VOS_RelTimerInit());
    MustSucceed(VOS_TickInit());
    MustSucceed(VOS_CalendarInit());
    // 7. The semaphore table.
    MustSucceed(VOS_SmTableInit());
    // 8. The module tables.
    MustSucceed(VOS_ModuleTablesInit());
    // 9. The ring-queue and named-queue tables.
    MustSucceed(VOS_QueueTablesInit());
    // 10. The message pool.
    MustSucceed(VOS_MsgPoolInit());
    // 11. The error log.
    VOS_ErrLogInit(VOS_Config.ucErrLogLevel);
}

void VOS_Start() {
    if (g_started) return;  // once per process
    g_started = true;

    VOS_BuildTables();

    // The layer's own tasks wait for the started flag before they run.
    const uint32_t noArgs[4] = {};
    VOS_TaskId tickTask = VOS_INVALID_TASK;
    // 12. Task "TICK".
    MustSucceed(VOS_CreateTask("TICK", &tickTask, VOS_TickTaskEntry, 15, VOS_Config.ulTaskStackSize, noArgs));
    // 13. "\r\nVOS start !" and the local date and time again.
    VOS_Printf("\r\nVOS start !");
    VOS_CalendarReadLocal();
    // 14. Task "VCLK", which wakes TICK.
    VOS_TaskId clockTask = VOS_INVALID_TASK;
    const uint32_t clockArgs[4] = {tickTask, 0, 0, 0};
    MustSucceed(VOS_CreateTask("VCLK", &clockTask, VOS_ClockTaskEntry, 15, VOS_Config.ulTaskStackSize, clockArgs));
    // 15. The tick thread, in place of a timer of the calling thread.
    MustSucceed(VOS_TimerThreadStart());
    // 16. Task "VROOT": the start phases.
    VOS_TaskId rootTask = VOS_INVALID_TASK;
    MustSucceed(VOS_CreateTask("VROOT", &rootTask, VOS_RootTaskEntry, 15, VOS_Config.ulTaskStackSize, noArgs));
    // 17. The started flag.
    VOS_SetStartedFlag(1);
}
