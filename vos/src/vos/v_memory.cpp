// Memory partitions.
// (Interim: allocations from the runtime heap until the partitions exist.)
#include "v_memory.h"

#include <cstdlib>

VOS_ErrorCode VOS_MemAreaInit() { return VOS_OK; }
VOS_ErrorCode VOS_MemPartitionsInit() { return VOS_OK; }
VOS_ErrorCode VOS_MemHandOverStatic() { return VOS_OK; }

void* VOS_MemAlloc(uint32_t, uint8_t, uint32_t ulSize) {
    if (ulSize == 0) return nullptr;
    return std::calloc(1, ulSize);
}

VOS_ErrorCode VOS_MemFree(uint32_t, void* pAddr) {
    std::free(pAddr);
    return VOS_OK;
}
