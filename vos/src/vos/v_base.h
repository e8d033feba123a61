// Base of the OS abstraction layer: result codes, module numbers, configuration, the one lock,
// the started flag, the fatal exit and the local node id.
#pragma once

#include <cstdint>
#include <cstddef>

// ---------------------------------------------------------------- result codes

// 0 is success; a failure is 0x20000000 + (module << 8) + the low byte of its error number.
using VOS_ErrorCode = uint32_t;
constexpr VOS_ErrorCode VOS_OK = 0;

// Module numbers inside a VOS_ErrorCode.
enum VOS_ModuleId : uint32_t {
    VOS_MID_TASK = 0x00,      // v_task
    VOS_MID_EVENT = 0x01,     // v_event
    VOS_MID_SM = 0x02,        // v_sm
    VOS_MID_MEMORY = 0x03,    // v_memory, v_StaMem, v_DosMem
    VOS_MID_MSG = 0x04,       // v_msg
    VOS_MID_QUEUE = 0x05,     // v_queue
    VOS_MID_RELTM = 0x06,     // v_relatm
    VOS_MID_CALENDAR = 0x07,  // v_abstm
    VOS_MID_TIMER = 0x09,     // v_timer
    VOS_MID_MT = 0x0C,        // v_mt
    VOS_MID_MODULE = 0x14,    // v_module
    VOS_MID_LQUE = 0x15,      // v_lque (its codes go back to v_queue, which records module 0x05)
    VOS_MID_FS = 0x1A,        // v_fs
};

constexpr uint32_t VOS_ModuleBase(uint32_t mid) { return 0x20000000u + (mid << 8); }
constexpr VOS_ErrorCode VOS_ErrorCodeOf(uint32_t mid, uint16_t errNo) {
    return VOS_ModuleBase(mid) + (errNo & 0xFFu);
}

// ---------------------------------------------------------------- configuration

// The layer's configuration: fixed in code, set by VOS_Start before any table is built.
struct VOS_ConfigRecord {
    uint32_t ulMaxTask;          // task control blocks (ids 1..100)
    uint32_t ulMaxSm;            // semaphore control blocks (1..399 usable)
    uint32_t ulMaxQueue;         // named queues (ids 1..100)
    uint32_t ulMaxRelTimer;      // relative-timer blocks
    uint32_t ulTicksPerSecond;   // one tick = 10 ms
    uint32_t ulMsgBlocks;        // message blocks of 128 bytes
    uint32_t ulMsgBlockShift;    // 7: 128-byte blocks
    uint32_t ulMaxFid;           // module groups
    uint32_t ulMaxPid;           // modules
    uint32_t ulTaskStackSize;    // the layer's own tasks and the message tasks
    uint32_t ulMsgTaskQueueLen;  // slots of a message task's queue
    uint32_t ulLocalNodeId;      // -1
    uint8_t ucErrLogLevel;       // error-log level at start
    uint32_t ulStaticSize;       // static partition
    uint32_t ulHeapSize;         // heap partition
    uint32_t ulAreaSize;         // memory area
};

// The values VOS_Start sets.
constexpr VOS_ConfigRecord VOS_DefaultConfig = {
    100, 400, 100, 4000, 100, 2000, 7, 4, 14, 0x4000, 768, 0xFFFFFFFFu, 2, 0x300000, 0x200000, 0x800000,
};

extern VOS_ConfigRecord VOS_Config;

// The node id of this process, -1; both node fields of every message hold it.
extern uint32_t VOS_LocalNodeId;

// ---------------------------------------------------------------- start, flag, lock, exit

// Starts the layer on the calling thread; called once per process. Does not return on failure.
void VOS_Start();

// 1 when the started flag is set, else 0.
int VOS_IsStarted();

// The layer's one re-entrant lock. Every table of the layer is guarded by it; nothing waits for a
// semaphore, event, queue or thread while holding it (relative-timer routines run under it).
void VOS_Lock();
void VOS_Unlock();

// Ends the process with exit code 0xEEEEEEEE (seen as status 238). Does not return.
[[noreturn]] void VOS_FatalExit();

// ---------------------------------------------------------------- layer-internal

// Scoped holder of the layer's lock.
class VOS_LockGuard {
public:
    VOS_LockGuard() { VOS_Lock(); }
    ~VOS_LockGuard() { VOS_Unlock(); }
    VOS_LockGuard(const VOS_LockGuard&) = delete;
    VOS_LockGuard& operator=(const VOS_LockGuard&) = delete;
};

// Sets or clears the started flag (start procedure and start phases only).
void VOS_SetStartedFlag(int started);

// Steps 1 to 11 of the start procedure: the lock, the memory area, the configuration and every
// table, without the layer's own tasks or the tick. VOS_Start runs it first; tests that need the
// tables but not a running layer call it instead, once per process.
void VOS_BuildTables();

// Records an error (VOS_RecordError, v_mt) and yields its VOS_ErrorCode. The unit name is the
// source file's.
#define VOS_FAIL(mid, errNo) VOS_FailAt(__FILE_NAME__, __LINE__, (mid), (errNo))
#define VOS_RECORD(mid, errNo) VOS_RecordError(__FILE_NAME__, __LINE__, VOS_ModuleBase(mid), (errNo), 0, nullptr)

void VOS_RecordError(const char* pchFile, uint32_t ulLine, uint32_t ulModuleBase, uint16_t uwErrNo,
                     uint8_t ucParaLen, const void* pPara);

inline VOS_ErrorCode VOS_FailAt(const char* pchFile, uint32_t ulLine, uint32_t mid, uint16_t errNo) {
    VOS_RecordError(pchFile, ulLine, VOS_ModuleBase(mid), errNo, 0, nullptr);
    return VOS_ErrorCodeOf(mid, errNo);
}
