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

    // 12. Task "TICK".
    // 13. "\r\nVOS start !" and the local date and time again.
    // 14. Task "VCLK".
    // 15. The tick thread.
    // 16. Task "VROOT".
    // 17. The started flag.
    VOS_SetStartedFlag(1);
}
