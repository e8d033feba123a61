// Memory partitions cut from the layer's 8 MB memory area: partition 0 the static region
// (v_StaMem), partition 1 the heap region (v_DosMem).
#pragma once

#include "v_base.h"

// The ten operations of a partition, in this order.
struct VOS_MemPtOps {
    VOS_ErrorCode (*pfnInit)(void* pRegion, uint32_t ulSize, const void* pPara, uint32_t ulParaLen);
    VOS_ErrorCode (*pfnAlloc)(void* pRegion, uint32_t ulSize, uint32_t ulPid, void** ppAddr);
    VOS_ErrorCode (*pfnFree)(void* pRegion, void* pAddr, uint32_t ulPid);
    VOS_ErrorCode (*pfnAppend)(void* pRegion, void* pStart, uint32_t ulSize);
    VOS_ErrorCode (*pfnCheck)(void* pRegion);
    VOS_ErrorCode (*pfnStart)(void* pRegion, void** ppFirst);
    VOS_ErrorCode (*pfnStretchCount)(void* pRegion, uint32_t* pulCount);
    VOS_ErrorCode (*pfnStretchInfo)(void* pRegion, uint32_t ulIndex, void** ppStart, uint32_t* pulSize);
    VOS_ErrorCode (*pfnTotalSize)(void* pRegion, uint32_t* pulBytes);
    VOS_ErrorCode (*pfnFreeSize)(void* pRegion, uint32_t* pulBytes);
};

// Partition types.
constexpr uint32_t VOS_MEMPT_STATIC = 0;  // allocations only before the layer has started, no free
constexpr uint32_t VOS_MEMPT_HEAP = 1;    // freeable and appendable
constexpr uint32_t VOS_MEMPT_NOREGION = 2;

// Partition descriptor (holds pointers: native 64-bit).
struct VOS_MemPtCtrlBlk {
    const char* pchName;
    void* pBase;  // null: cut from the memory area
    uint32_t ulSize;
    uint32_t ulType;
    VOS_MemPtOps stOps;
};

// Partition numbers of the two partitions VOS_Start creates.
constexpr uint8_t VOS_MEMPT_STATIC_NO = 0;
constexpr uint8_t VOS_MEMPT_HEAP_NO = 1;

VOS_ErrorCode VOS_MemPtCreate(const VOS_MemPtCtrlBlk* pMemPtCtrlBlk, const void* pPara, uint32_t ulParaLen,
                              uint8_t* pPtNo);
void* VOS_MemAlloc(uint32_t ulPid, uint8_t ucPtNum, uint32_t ulSize);
VOS_ErrorCode VOS_MemFree(uint32_t ulPid, void* pAddr);
int32_t VOS_MemGetFreeSize();
void VOS_ShowMemInfo();

// ---------------------------------------------------------------- layer-internal

// Region record of the memory area. Addresses are kept as 32-bit offsets from the area's start.
struct VOS_MemRegion {
    uint32_t ulBase;
    uint32_t ulSize;
    uint32_t ulNextFree;
};

// Start step 2: take the 8 MB area and align the regions and the two partition sizes.
VOS_ErrorCode VOS_MemAreaInit();
// Start step 4: partitions 0 "Static memory region" and 1 "Dos memory region".
VOS_ErrorCode VOS_MemPartitionsInit();
// After the last start phase (VROOT): hand the static region's unused tail to the heap.
VOS_ErrorCode VOS_MemHandOverStatic();

// The operations of the two kinds of region (over any suitably sized buffer).
extern const VOS_MemPtOps VOS_StaMemOps;
extern const VOS_MemPtOps VOS_DosMemOps;
