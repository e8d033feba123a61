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

// Registers a partition (at most 6), cutting its region from the memory area when no base is
// given; returns the init operation's result or 0x20000303 / 0x20000304 / 0x20000308.
VOS_ErrorCode VOS_MemPtCreate(const VOS_MemPtCtrlBlk* pMemPtCtrlBlk, const void* pPara, uint32_t ulParaLen,
                              uint8_t* pPtNo);
// A block of ulSize bytes for module ulPid, 8-aligned, or null (with an error record). Partition 0
// serves only while the started flag is 0 and never takes memory back; its blocks come from the
// area, which is zeroed when taken. Heap blocks are not cleared.
void* VOS_MemAlloc(uint32_t ulPid, uint8_t ucPtNum, uint32_t ulSize);
// Offers the address to every partition that takes memory back; 0 when one did. An address that
// is no heap block gives 0x20000369 without an error record.
VOS_ErrorCode VOS_MemFree(uint32_t ulPid, void* pAddr);
// Free bytes of every partition but the static ones, or -1 when one cannot report.
int32_t VOS_MemGetFreeSize();
// Each partition's total and free size, through VOS_Printf.
void VOS_ShowMemInfo();

// ---------------------------------------------------------------- layer-internal

// Region record of the memory area. Addresses are kept as 32-bit offsets from the start of the
// area's block; a region of size 0 is empty.
struct VOS_MemRegion {
    uint32_t ulBase;
    uint32_t ulSize;
    uint32_t ulNextFree;
};

constexpr uint32_t VOS_MEM_REGIONS = 5;     // region 0 is the area's block, 1 to 4 stay empty
constexpr uint32_t VOS_MEM_PARTITIONS = 6;  // at most

// Start step 2: take the 8 MB area and align the regions and the two partition sizes.
VOS_ErrorCode VOS_MemAreaInit();
// Start step 4: partitions 0 "Static memory region" and 1 "Dos memory region".
VOS_ErrorCode VOS_MemPartitionsInit();
// After the last start phase (VROOT): hand the static region's unused tail to the heap.
VOS_ErrorCode VOS_MemHandOverStatic();

// The operations of the two kinds of region (over any suitably sized buffer).
extern const VOS_MemPtOps VOS_StaMemOps;
extern const VOS_MemPtOps VOS_DosMemOps;

// Copies of the tables, for maintenance and tests: the start of the area's block (null before
// start step 2), a region record (false for an index not below VOS_MEM_REGIONS), the number of
// partitions and a partition's descriptor (false for a number that does not exist).
void* VOS_MemAreaStart();
bool VOS_MemRegionGet(uint32_t ulIndex, VOS_MemRegion* pstRegion);
uint32_t VOS_MemPtCount();
bool VOS_MemPtGet(uint8_t ucPtNum, VOS_MemPtCtrlBlk* pstPt);
