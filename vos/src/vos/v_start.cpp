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
    // 11. The error log.
    VOS_ErrLogInit(VOS_Config.ucErrLogLevel);
}

void VOS_Start() {
    if (g_started) return;  // once per process
    g_started = true;

    VOS_BuildTables();

    // 17.
    VOS_SetStartedFlag(1);
}
