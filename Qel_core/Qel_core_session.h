// What the encoder and decoder cores share: the tick item, the session head, and the core state
// (session list, semaphore, tick queue, task, timer group, SSRC table) with its list, timer and
// SSRC operations. Each core keeps its own log lines and result codes around these.
#pragma once

#include "Qel_core_common.h"
#include "Qel_core_msg.h"
#include "vos.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Tick items (QelTick, Qel_core_msg.h) of the two cores.
constexpr uint32_t QEL_TICK_KIND_DEC = 1;
constexpr uint32_t QEL_TICK_KIND_ENC = 2;
constexpr uint32_t QEL_TICK_CODE_DEC = 10;
constexpr uint32_t QEL_TICK_CODE_ENC = 11;

// The timer routine queues no more ticks while this many wait.
constexpr int32_t QEL_TICK_BACKLOG = 240;

// Session status.
constexpr uint32_t SESSION_STOPPED = 0;
constexpr uint32_t SESSION_RUNNING = 1;
constexpr uint32_t SESSION_PAUSED = 2;

// The head both session records start with.
struct QelSession {
    uint8_t Name[4];              // unique among the core's sessions
    uint32_t AttrWord;
    uint32_t Ssrc;
    uint32_t Status;              // SESSION_*
    uint32_t AlwaysPump;          // 1: stepped on every tick of any session of the core
    VOS_TimerGrpHandle TimerGroup;
    uint16_t TimerNum;
    uint32_t IntervalMs;
    Entity* Entities;
    CoreCB* CB;                   // the job's control block
    QelSession* Next;
    uint32_t Module;              // the core's module (9 or 10)
    uint32_t Serial;              // never the same for two sessions of a process
    // The first end event of the session's input or codec. From then on the session moves no
    // more data and its result is posted once.
    int32_t Ended;
    int32_t ResultPosted;
    uint8_t EndResult;
    uint32_t EndCode;
    char EndPath[QEL_TEXT_SIZE];
};

#pragma pack(push, 1)
struct QelSsrcRow {
    uint8_t Used;
    uint32_t Ssrc;
};
#pragma pack(pop)
static_assert(sizeof(QelSsrcRow) == 5);

// What a core is built from.
struct QelCoreConfig {
    uint32_t Module;              // 9 decoder, 10 encoder
    const char* SmName;           // "Dec", "Enc"
    const char* QueueName;        // "T_D", "T_E"
    const char* TaskName;         // "DEC", "ENC"
    uint32_t TaskPriority;
    VOS_TaskEntry TaskEntry;
    VOS_TimeOutRoutine TimerRoutine;
    uint16_t TimerCount;          // session slots: one timer number each
    uint32_t SsrcRows;
    uint32_t SessionSize;         // bytes of the core's session record
    uint32_t TickKind;
    uint32_t TickCode;
};

constexpr uint32_t QEL_CORE_QUEUE_SLOTS = 256;
constexpr uint32_t QEL_CORE_TASK_STACK = 0x4000;

class QelMediaCore {
public:
    enum class InitFailure { None, TimerGroup, Semaphore, Memory, Queue, Task };

    // Builds the core; a failure undoes what was built. The queue and the task outlive End, and a
    // later Init uses them again.
    InitFailure Init(const QelCoreConfig& config);
    // After the caller has deleted every session: frees the timer group and the SSRC table and
    // deletes the semaphore.
    void Release();
    bool Built() const { return m_built; }

    const QelCoreConfig& Config() const { return m_config; }
    VOS_SmId Sm() const { return m_sm; }
    VOS_QueueId Queue() const { return m_queue; }
    VOS_TimerGrpHandle Timers() const { return m_timers; }

    bool Take(uint32_t timeoutMs) const;
    void Give() const;

    // The session list; changed only with the semaphore held.
    QelSession* Head() const { return m_head; }
    bool Contains(const QelSession* session) const;
    bool NameExists(const uint8_t name[4]) const;
    // The smallest timer number no session uses, or -1.
    int32_t FreeTimerNumber() const;
    // Storage for one session record of the core's size from partition 1 of the core's module.
    void* AllocateRaw();
    void Free(QelSession* session);
    void Append(QelSession* session);
    bool Unlink(QelSession* session);
    // The session whose timer number is given, or null.
    QelSession* FindByTimerNumber(uint32_t timerNo) const;
    // The first session in list order that belongs to the control block, or null. A job's first
    // session passes to it when the first one goes.
    QelSession* FirstSessionOf(const CoreCB* cb) const;
    // The entity list of a session (the semaphore held): an entity goes at the end; the link that
    // points at an entity, or null when the session does not hold it.
    static void AppendEntity(QelSession* session, Entity* entity);
    static Entity** EntityLink(QelSession* session, const Entity* entity);
    uint32_t NextSerial();

    // The SSRC table.
    enum class SsrcResult { Added, Duplicate, Full };
    bool SsrcInTable(uint32_t ssrc) const;
    SsrcResult AddSsrc(uint32_t ssrc);
    bool DeleteSsrc(uint32_t ssrc);

    // The session's periodic timer: its number as both number and name.
    bool StartTimer(QelSession* session);
    bool StopTimer(QelSession* session);

    // The timer routine's part: queues {kind, code, number, 0} (zeros for a number that is not
    // below `limit`) unless QEL_TICK_BACKLOG items already wait. Gives the count that waited
    // before and whether the item was queued.
    bool QueueTick(uint32_t timerNo, uint32_t limit, int32_t* waiting);
    // The task's part: the next tick item, waiting without limit.
    bool ReadTick(QelTick* tick);
    // One more step of the core.
    uint32_t NextStep() { return ++m_steps; }
    uint32_t Steps() const { return m_steps; }

    // The control block of a session that is in the list now and carries that serial; null for a
    // session that was deleted (even when another one lives at its address).
    CoreCB* FindCB(const void* session, uint32_t serial) const;
    // The same by the address alone.
    CoreCB* FindCB(const void* session) const;

private:
    QelCoreConfig m_config{};
    bool m_built = false;
    VOS_TimerGrpHandle m_timers = nullptr;
    VOS_SmId m_sm = 0;
    QelSsrcRow* m_ssrc = nullptr;
    VOS_QueueId m_queue = VOS_INVALID_QUEUE;
    VOS_TaskId m_task = VOS_INVALID_TASK;
    QelSession* m_head = nullptr;
    // Guards the links of the list for readers that do not hold the semaphore (FindCB on the
    // routine task while a step runs); writers hold the semaphore and this.
    mutable std::mutex m_links;
    std::atomic<uint32_t> m_steps{0};
    uint32_t m_serial = 0;
};

// The core of module 9 or 10, or null.
QelMediaCore* QelCoreOfModule(uint32_t module);
void QelRegisterCore(uint32_t module, QelMediaCore* core);

// The control block of the session a result or progress message names, checked against the
// core's current sessions: null when that session no longer exists.
CoreCB* QelCoreFindSessionCB(uint32_t module, const void* session, uint32_t serial);
