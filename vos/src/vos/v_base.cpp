// Configuration, the started flag, the layer's lock, the fatal exit and the local node id.
#include "v_base.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

VOS_ConfigRecord VOS_Config = VOS_DefaultConfig;
uint32_t VOS_LocalNodeId = 0xFFFFFFFFu;

namespace {

// One re-entrant lock for every table of the layer; it lives until the process ends.
std::recursive_mutex& LayerLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;  // never destroyed
    return *lock;
}

std::atomic<uint8_t> g_started{0};

}  // namespace

int VOS_IsStarted() { return g_started.load(std::memory_order_acquire) ? 1 : 0; }

void VOS_SetStartedFlag(int started) { g_started.store(started ? 1 : 0, std::memory_order_release); }

void VOS_Lock() { LayerLock().lock(); }

void VOS_Unlock() { LayerLock().unlock(); }

void VOS_FatalExit() {
    // 0xEEEEEEEE: the status the parent sees is its low byte, 238.
    std::_Exit(static_cast<int>(0xEEEEEEEEu));
}
