// Memory partitions cut from the layer's memory area, and the area itself.
#include "v_memory.h"

#include "v_fs.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define VOS_AREA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOS_AREA_LEAK_CHECKED 1
#endif
#endif
#if defined(VOS_AREA_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <memory>
#include <new>

namespace {

// Error numbers of the partition layer (module 0x03).
constexpr uint16_t kBadCtrlBlk = 0x03;   // null descriptor, bad type, no init operation, size 0
constexpr uint16_t kTableFull = 0x04;    // six partitions exist
constexpr uint16_t kNoPartition = 0x05;  // VOS_MemAlloc: no partition of that number
constexpr uint16_t kStaticClosed = 0x06; // VOS_MemAlloc: the static partition after start
constexpr uint16_t kZeroSize = 0x07;     // VOS_MemAlloc: size 0
constexpr uint16_t kNoMemory = 0x08;     // the area has no room, or a given base overlaps
constexpr uint16_t kNoOperation = 0x0A;  // a partition lacks the operation asked for
constexpr uint16_t kNoHeap = 0x0B;       // no partition of type 1
constexpr uint16_t kNoFreeable = 0x0C;   // no partition takes addresses back

uintptr_t RoundUp4(uintptr_t a) { return (a + 3) & ~uintptr_t{3}; }

// The memory area's block, reserved from the system and never given back: tasks that still run
// while the process exits may use partition memory until the very end. Its pages come from the
// system zero-filled and only become resident once the partitions use them.
std::byte*& AreaBlock() {
    static std::byte* block = nullptr;
    return block;
}

// The region records of the memory area and the partition table.
VOS_MemRegion g_astMemRegion[VOS_MEM_REGIONS];
VOS_MemPtCtrlBlk g_astMemPt[VOS_MEM_PARTITIONS];
uint32_t g_ulMemPtCount = 0;

uintptr_t AreaStart() { return reinterpret_cast<uintptr_t>(AreaBlock()); }

bool Overlaps(uintptr_t a, uint64_t aLen, uintptr_t b, uint64_t bLen) {
    return aLen > 0 && bLen > 0 && a < b + bLen && b < a + aLen;
}

// Whether [base, base + size) is free of the area's regions and of every existing partition's
// memory: its own region and, for heaps, every stretch it reports (appended ones included). The
// static region counts its blocks as stretches, so its region stands for it.
bool StretchIsFree(uintptr_t base, uint32_t size) {
    for (const VOS_MemRegion& r : g_astMemRegion)
        if (r.ulSize > 0 && Overlaps(base, size, AreaStart() + r.ulBase, r.ulSize)) return false;
    for (uint32_t i = 0; i < g_ulMemPtCount; ++i) {
        const VOS_MemPtCtrlBlk& pt = g_astMemPt[i];
        if (pt.ulType == VOS_MEMPT_NOREGION) continue;
        if (Overlaps(base, size, reinterpret_cast<uintptr_t>(pt.pBase), pt.ulSize)) return false;
        if (pt.ulType != VOS_MEMPT_HEAP || !pt.stOps.pfnStretchCount || !pt.stOps.pfnStretchInfo) continue;
        uint32_t count = 0;
        if (pt.stOps.pfnStretchCount(pt.pBase, &count) != VOS_OK) continue;
        for (uint32_t k = 0; k < count; ++k) {
            void* start = nullptr;
            uint32_t len = 0;
            if (pt.stOps.pfnStretchInfo(pt.pBase, k, &start, &len) != VOS_OK) break;
            if (Overlaps(base, size, reinterpret_cast<uintptr_t>(start), len)) return false;
        }
    }
    return true;
}

// Cuts size bytes from the first region with room; null when none has.
void* CutFromArea(uint32_t size) {
    for (VOS_MemRegion& r : g_astMemRegion) {
        if (r.ulSize == 0 || uint64_t{r.ulNextFree} + size > uint64_t{r.ulBase} + r.ulSize) continue;
        void* base = AreaBlock() + r.ulNextFree;
        r.ulNextFree += size;
        return base;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the memory area

VOS_ErrorCode VOS_MemAreaInit() {
    VOS_LockGuard guard;
    if (AreaBlock()) return VOS_OK;  // taken once per process

    const uint32_t size = VOS_Config.ulAreaSize;
    void* block = ::mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return VOS_FAIL(VOS_MID_MEMORY, kNoMemory);
    AreaBlock() = static_cast<std::byte*>(block);
#if defined(VOS_AREA_LEAK_CHECKED)
    // Partition memory holds the only pointers to some objects: the leak checker looks into it.
    __lsan_register_root_region(block, size ? size : 1);
#endif

    g_astMemRegion[0] = {0, size, 0};
    for (uint32_t i = 1; i < VOS_MEM_REGIONS; ++i) g_astMemRegion[i] = {0, 0, 0};
    for (VOS_MemRegion& r : g_astMemRegion) {
        const uintptr_t real = AreaStart() + r.ulBase;
        const auto shift = static_cast<uint32_t>(RoundUp4(real) - real);
        r.ulSize = r.ulSize > shift ? (r.ulSize - shift) & ~3u : 0;
        r.ulBase += shift;
        r.ulNextFree = r.ulBase;
    }
    VOS_Config.ulStaticSize &= ~3u;
    VOS_Config.ulHeapSize &= ~3u;
    return VOS_OK;
}

// ---------------------------------------------------------------- partitions

VOS_ErrorCode VOS_MemPtCreate(const VOS_MemPtCtrlBlk* pMemPtCtrlBlk, const void* pPara, uint32_t ulParaLen,
                              uint8_t* pPtNo) {
    VOS_LockGuard guard;
    if (!pMemPtCtrlBlk || pMemPtCtrlBlk->ulType > VOS_MEMPT_NOREGION || !pMemPtCtrlBlk->stOps.pfnInit ||
        (pMemPtCtrlBlk->ulSize == 0 && pMemPtCtrlBlk->ulType != VOS_MEMPT_NOREGION))
        return VOS_FAIL(VOS_MID_MEMORY, kBadCtrlBlk);
    if (g_ulMemPtCount >= VOS_MEM_PARTITIONS) return VOS_FAIL(VOS_MID_MEMORY, kTableFull);

    VOS_MemPtCtrlBlk pt = *pMemPtCtrlBlk;
    if (pt.pBase) {
        const auto given = reinterpret_cast<uintptr_t>(pt.pBase);
        const auto shift = static_cast<uint32_t>(RoundUp4(given) - given);
        pt.ulSize = pt.ulSize > shift ? (pt.ulSize - shift) & ~3u : 0;
        pt.pBase = reinterpret_cast<void*>(given + shift);
    } else {
        if (pt.ulSize > 0xFFFFFFFCu) return VOS_FAIL(VOS_MID_MEMORY, kNoMemory);
        pt.ulSize = (pt.ulSize + 3) & ~3u;
    }

    if (pt.ulType != VOS_MEMPT_NOREGION) {
        if (!pt.pBase) {
            pt.pBase = CutFromArea(pt.ulSize);
            if (!pt.pBase) return VOS_FAIL(VOS_MID_MEMORY, kNoMemory);
        } else if (!StretchIsFree(reinterpret_cast<uintptr_t>(pt.pBase), pt.ulSize)) {
            return VOS_FAIL(VOS_MID_MEMORY, kNoMemory);
        }
    }

    // A partition whose region refuses to start is not registered.
    if (VOS_ErrorCode code = pt.stOps.pfnInit(pt.pBase, pt.ulSize, pPara, ulParaLen)) return code;
    g_astMemPt[g_ulMemPtCount] = pt;
    if (pPtNo) *pPtNo = static_cast<uint8_t>(g_ulMemPtCount);
    ++g_ulMemPtCount;
    return VOS_OK;
}

VOS_ErrorCode VOS_MemPartitionsInit() {
    VOS_MemPtCtrlBlk stat{"Static memory region", nullptr, VOS_Config.ulStaticSize, VOS_MEMPT_STATIC, VOS_StaMemOps};
    if (VOS_ErrorCode code = VOS_MemPtCreate(&stat, nullptr, 0, nullptr)) return code;
    VOS_MemPtCtrlBlk heap{"Dos memory region", nullptr, VOS_Config.ulHeapSize, VOS_MEMPT_HEAP, VOS_DosMemOps};
    const uint32_t strategy = 1;  // best fit
    return VOS_MemPtCreate(&heap, &strategy, 1, nullptr);
}

void* VOS_MemAlloc(uint32_t ulPid, uint8_t ucPtNum, uint32_t ulSize) {
    VOS_LockGuard guard;
    if (ucPtNum >= g_ulMemPtCount) {
        VOS_FAIL(VOS_MID_MEMORY, kNoPartition);
        return nullptr;
    }
    const VOS_MemPtCtrlBlk& pt = g_astMemPt[ucPtNum];
    if (pt.ulType == VOS_MEMPT_STATIC && VOS_IsStarted()) {
        VOS_FAIL(VOS_MID_MEMORY, kStaticClosed);
        return nullptr;
    }
    if (ulSize == 0) {
        VOS_FAIL(VOS_MID_MEMORY, kZeroSize);
        return nullptr;
    }
    if (!pt.stOps.pfnAlloc) {
        VOS_FAIL(VOS_MID_MEMORY, kNoOperation);
        return nullptr;
    }
    void* addr = nullptr;
    if (pt.stOps.pfnAlloc(pt.pBase, ulSize, ulPid, &addr) != VOS_OK) return nullptr;  // the region recorded why
    return addr;
}

VOS_ErrorCode VOS_MemFree(uint32_t ulPid, void* pAddr) {
    VOS_LockGuard guard;
    VOS_ErrorCode last = VOS_ErrorCodeOf(VOS_MID_MEMORY, kNoFreeable);
    bool offered = false;
    for (uint32_t i = 0; i < g_ulMemPtCount; ++i) {
        const VOS_MemPtCtrlBlk& pt = g_astMemPt[i];
        if (pt.ulType == VOS_MEMPT_STATIC) continue;
        if (!pt.stOps.pfnFree) return VOS_FAIL(VOS_MID_MEMORY, kNoOperation);
        offered = true;
        last = pt.stOps.pfnFree(pt.pBase, pAddr, ulPid);
        if (last == VOS_OK) return VOS_OK;
    }
    if (!offered) return VOS_FAIL(VOS_MID_MEMORY, kNoFreeable);
    return last;
}

int32_t VOS_MemGetFreeSize() {
    VOS_LockGuard guard;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < g_ulMemPtCount; ++i) {
        const VOS_MemPtCtrlBlk& pt = g_astMemPt[i];
        if (pt.ulType == VOS_MEMPT_STATIC) continue;
        uint32_t bytes = 0;
        if (!pt.stOps.pfnFreeSize || pt.stOps.pfnFreeSize(pt.pBase, &bytes) != VOS_OK) return -1;
        sum += bytes;
    }
    return static_cast<int32_t>(sum);
}

void VOS_ShowMemInfo() {
    VOS_LockGuard guard;
    VOS_Printf("\r\n**************************************************");
    for (uint32_t i = 0; i < g_ulMemPtCount; ++i) {
        const VOS_MemPtCtrlBlk& pt = g_astMemPt[i];
        uint32_t total = 0, bytes = 0;
        if (pt.stOps.pfnTotalSize) pt.stOps.pfnTotalSize(pt.pBase, &total);
        if (pt.stOps.pfnFreeSize) pt.stOps.pfnFreeSize(pt.pBase, &bytes);
        VOS_Printf("\r\nPartition %u \"%s\": total size %u, free size %u", i, pt.pchName ? pt.pchName : "", total,
                   bytes);
    }
    VOS_Printf("\r\n**************************************************\r\n");
}

VOS_ErrorCode VOS_MemHandOverStatic() {
    VOS_LockGuard guard;
    const VOS_MemPtCtrlBlk* heap = nullptr;
    for (uint32_t i = 0; i < g_ulMemPtCount && !heap; ++i)
        if (g_astMemPt[i].ulType == VOS_MEMPT_HEAP) heap = &g_astMemPt[i];
    if (!heap) return VOS_FAIL(VOS_MID_MEMORY, kNoHeap);
    if (!heap->stOps.pfnAppend) return VOS_FAIL(VOS_MID_MEMORY, kNoOperation);

    for (uint32_t i = 0; i < g_ulMemPtCount; ++i) {
        const VOS_MemPtCtrlBlk& pt = g_astMemPt[i];
        if (pt.ulType != VOS_MEMPT_STATIC) continue;
        if (!pt.stOps.pfnFreeSize || !pt.stOps.pfnStart || !pt.stOps.pfnTotalSize)
            return VOS_FAIL(VOS_MID_MEMORY, kNoOperation);
        uint32_t bytes = 0, total = 0;
        void* start = nullptr;
        if (VOS_ErrorCode code = pt.stOps.pfnFreeSize(pt.pBase, &bytes)) return code;
        if (VOS_ErrorCode code = pt.stOps.pfnStart(pt.pBase, &start)) return code;
        if (VOS_ErrorCode code = pt.stOps.pfnTotalSize(pt.pBase, &total)) return code;

        const uintptr_t end = reinterpret_cast<uintptr_t>(start) + total;
        const uintptr_t tail = RoundUp4(end - bytes);
        const uint32_t length = tail < end ? static_cast<uint32_t>(end - tail) & ~3u : 0;
        if (length == 0) break;
        if (VOS_ErrorCode code = heap->stOps.pfnAppend(heap->pBase, reinterpret_cast<void*>(tail), length))
            return code;
    }
    return VOS_OK;
}

// ---------------------------------------------------------------- copies of the tables

void* VOS_MemAreaStart() {
    VOS_LockGuard guard;
    return AreaBlock();
}

bool VOS_MemRegionGet(uint32_t ulIndex, VOS_MemRegion* pstRegion) {
    VOS_LockGuard guard;
    if (ulIndex >= VOS_MEM_REGIONS || !pstRegion) return false;
    *pstRegion = g_astMemRegion[ulIndex];
    return true;
}

uint32_t VOS_MemPtCount() {
    VOS_LockGuard guard;
    return g_ulMemPtCount;
}

bool VOS_MemPtGet(uint8_t ucPtNum, VOS_MemPtCtrlBlk* pstPt) {
    VOS_LockGuard guard;
    if (ucPtNum >= g_ulMemPtCount || !pstPt) return false;
    *pstPt = g_astMemPt[ucPtNum];
    return true;
}
