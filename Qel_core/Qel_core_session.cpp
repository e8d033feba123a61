// The state and the operations the encoder and decoder cores share.
#include "Qel_core_session.h"

#include <cstring>

namespace {

// The cores of modules 9 and 10.
QelMediaCore* g_cores[2] = {nullptr, nullptr};

int CoreIndex(uint32_t module) {
    if (module == 9) return 0;
    if (module == 10) return 1;
    return -1;
}

}  // namespace

// Only the pointer is kept, so the core must outlive its use through QelCoreOfModule. Modules
// other than 9 and 10 are ignored.
void QelRegisterCore(uint32_t module, QelMediaCore* core) {
    const int index = CoreIndex(module);
    if (index >= 0) g_cores[index] = core;
}

QelMediaCore* QelCoreOfModule(uint32_t module) {
    const int index = CoreIndex(module);
    return index >= 0 ? g_cores[index] : nullptr;
}

CoreCB* QelCoreFindSessionCB(uint32_t module, const void* session, uint32_t serial) {
    QelMediaCore* core = QelCoreOfModule(module);
    return core && session ? core->FindCB(session, serial) : nullptr;
}

// Builds in the order timer group, semaphore, SSRC table, queue, task. A failing step undoes the
// earlier ones in reverse and leaves m_built false, so Init can be called again. A core already
// built stays as it is and keeps its old configuration.
QelMediaCore::InitFailure QelMediaCore::Init(const QelCoreConfig& config) {
    if (m_built) return InitFailure::None;
    m_config = config;
    if (VOS_InitReltimerGrp(&m_timers, config.Module, config.TimerCount, config.TimerRoutine) != VOS_OK) {
        m_timers = nullptr;
        return InitFailure::TimerGroup;
    }
    m_head = nullptr;
    if (VOS_SmCreate(config.SmName, 1, 0, &m_sm) != VOS_OK) {
        VOS_FreeRelTimerGrp(m_timers);
        m_timers = nullptr;
        m_sm = 0;
        return InitFailure::Semaphore;
    }
    const uint32_t ssrcBytes = config.SsrcRows * static_cast<uint32_t>(sizeof(QelSsrcRow));
    m_ssrc = static_cast<QelSsrcRow*>(VOS_MemAlloc(config.Module, VOS_MEMPT_HEAP_NO, ssrcBytes));
    if (!m_ssrc) {
        VOS_SmDelete(m_sm);
        m_sm = 0;
        VOS_FreeRelTimerGrp(m_timers);
        m_timers = nullptr;
        return InitFailure::Memory;
    }
    std::memset(m_ssrc, 0, ssrcBytes);
    // Release leaves the queue and the task in place, so a later Init finds both and reuses them.
    // newQueue records whether this call made the queue, which decides if a failed task start
    // deletes it.
    const bool newQueue = m_queue == VOS_INVALID_QUEUE;
    if (newQueue && VOS_QueueCreate(config.QueueName, QEL_CORE_QUEUE_SLOTS, &m_queue, 0, sizeof(QelTick)) != VOS_OK) {
        m_queue = VOS_INVALID_QUEUE;
        VOS_MemFree(config.Module, m_ssrc);
        m_ssrc = nullptr;
        VOS_SmDelete(m_sm);
        m_sm = 0;
        VOS_FreeRelTimerGrp(m_timers);
        m_timers = nullptr;
        return InitFailure::Queue;
    }
    if (m_task == VOS_INVALID_TASK) {
        const uint32_t args[4] = {};
        if (VOS_CreateTask(config.TaskName, &m_task, config.TaskEntry, config.TaskPriority, QEL_CORE_TASK_STACK,
                           args) != VOS_OK) {
            m_task = VOS_INVALID_TASK;
            if (newQueue) VOS_QueueDelete(m_queue);
            m_queue = VOS_INVALID_QUEUE;
            VOS_MemFree(config.Module, m_ssrc);
            m_ssrc = nullptr;
            VOS_SmDelete(m_sm);
            m_sm = 0;
            VOS_FreeRelTimerGrp(m_timers);
            m_timers = nullptr;
            return InitFailure::Task;
        }
    }
    m_built = true;
    // Registered last, so a failed first Init leaves no core for QelCoreOfModule to find.
    QelRegisterCore(config.Module, this);
    return InitFailure::None;
}

// Sessions are not freed here and the next Init clears m_head, so they have to be unlinked and
// freed before. The cleared handles make Take and StopTimer fail afterwards and AddSsrc answer
// Full.
void QelMediaCore::Release() {
    if (!m_built) return;
    if (m_timers) VOS_FreeRelTimerGrp(m_timers);
    m_timers = nullptr;
    if (m_ssrc) VOS_MemFree(m_config.Module, m_ssrc);
    m_ssrc = nullptr;
    if (m_sm) VOS_SmDelete(m_sm);
    m_sm = 0;
    m_built = false;
}

bool QelMediaCore::Take(uint32_t timeoutMs) const { return m_sm && VOS_SmP(m_sm, timeoutMs) == VOS_OK; }

void QelMediaCore::Give() const {
    if (m_sm) VOS_SmV(m_sm);
}

// Compares addresses and does not read through the argument, so it can be asked about a session
// already freed. It does not take m_links, so the list must not change during the walk.
bool QelMediaCore::Contains(const QelSession* session) const {
    for (const QelSession* s = m_head; s; s = s->Next) {
        if (s == session) return true;
    }
    return false;
}

bool QelMediaCore::NameExists(const uint8_t name[4]) const {
    for (const QelSession* s = m_head; s; s = s->Next) {
        if (std::memcmp(s->Name, name, sizeof s->Name) == 0) return true;
    }
    return false;
}

// Gives the lowest number no listed session has: with 0, 1 and 3 in use it is 2. Nothing is
// reserved; the number counts as taken once a session carrying it is appended.
int32_t QelMediaCore::FreeTimerNumber() const {
    for (uint32_t number = 0; number < m_config.TimerCount; ++number) {
        bool used = false;
        for (const QelSession* s = m_head; s && !used; s = s->Next) used = s->TimerNum == number;
        if (!used) return static_cast<int32_t>(number);
    }
    return -1;
}

void* QelMediaCore::AllocateRaw() { return VOS_MemAlloc(m_config.Module, VOS_MEMPT_HEAP_NO, m_config.SessionSize); }

// Does not touch the list, so Unlink has to come first or the list keeps a dangling link.
void QelMediaCore::Free(QelSession* session) {
    if (session) VOS_MemFree(m_config.Module, session);
}

void QelMediaCore::Append(QelSession* session) {
    // Keeps FindCB from walking the list while a link changes.
    std::lock_guard<std::mutex> lock(m_links);
    session->Next = nullptr;
    QelSession** link = &m_head;
    while (*link) link = &(*link)->Next;
    *link = session;
}

bool QelMediaCore::Unlink(QelSession* session) {
    std::lock_guard<std::mutex> lock(m_links);
    // Walking the address of each link instead of the node lets the head and a middle node be
    // removed by the same assignment.
    for (QelSession** link = &m_head; *link; link = &(*link)->Next) {
        if (*link == session) {
            *link = session->Next;
            session->Next = nullptr;
            return true;
        }
    }
    return false;
}

QelSession* QelMediaCore::FirstSessionOf(const CoreCB* cb) const {
    for (QelSession* s = m_head; s; s = s->Next)
        if (s->CB == cb) return s;
    return nullptr;
}

void QelMediaCore::AppendEntity(QelSession* session, Entity* entity) {
    entity->Next = nullptr;
    Entity** link = &session->Entities;
    while (*link) link = &(*link)->Next;
    *link = entity;
}

Entity** QelMediaCore::EntityLink(QelSession* session, const Entity* entity) {
    Entity** link = &session->Entities;
    while (*link && *link != entity) link = &(*link)->Next;
    // The result is the link that points to the entity, so the caller can take the entity out by
    // assigning to it, at the head as well.
    return *link ? link : nullptr;
}

QelSession* QelMediaCore::FindByTimerNumber(uint32_t timerNo) const {
    for (QelSession* s = m_head; s; s = s->Next) {
        if (s->TimerNum == timerNo) return s;
    }
    return nullptr;
}

uint32_t QelMediaCore::NextSerial() {
    // Serial 0 is not handed out: after 4294967295 the count wraps to 0 and is stepped on to 1.
    if (++m_serial == 0) ++m_serial;
    return m_serial;
}

bool QelMediaCore::SsrcInTable(uint32_t ssrc) const {
    for (uint32_t i = 0; m_ssrc && i < m_config.SsrcRows; ++i) {
        const uint32_t value = m_ssrc[i].Ssrc;
        // Used is tested too because a cleared row holds 0 and would otherwise match an SSRC of 0.
        if (m_ssrc[i].Used && value == ssrc) return true;
    }
    return false;
}

QelMediaCore::SsrcResult QelMediaCore::AddSsrc(uint32_t ssrc) {
    // The whole table is searched first because DeleteSsrc leaves gaps, and a free row may lie
    // before the one that already holds this SSRC.
    if (SsrcInTable(ssrc)) return SsrcResult::Duplicate;
    for (uint32_t i = 0; m_ssrc && i < m_config.SsrcRows; ++i) {
        if (m_ssrc[i].Used) continue;
        m_ssrc[i].Used = 1;
        m_ssrc[i].Ssrc = ssrc;
        return SsrcResult::Added;
    }
    return SsrcResult::Full;
}

bool QelMediaCore::DeleteSsrc(uint32_t ssrc) {
    for (uint32_t i = 0; m_ssrc && i < m_config.SsrcRows; ++i) {
        const uint32_t value = m_ssrc[i].Ssrc;
        if (m_ssrc[i].Used && value == ssrc) {
            m_ssrc[i].Used = 0;
            m_ssrc[i].Ssrc = 0;
            return true;
        }
    }
    return false;
}

// The timer is periodic and runs until it is stopped, so TimerNum must be one that no other listed
// session has.
bool QelMediaCore::StartTimer(QelSession* session) {
    return VOS_StartRelTimerofGrp(m_timers, session->TimerNum, session->IntervalMs, session->TimerNum,
                                  VOS_TIMER_PERIODIC) == VOS_OK;
}

bool QelMediaCore::StopTimer(QelSession* session) {
    return m_timers && VOS_StopRelTimerofGrp(m_timers, session->TimerNum) == VOS_OK;
}

bool QelMediaCore::QueueTick(uint32_t timerNo, uint32_t limit, int32_t* waiting) {
    QelTick tick{};
    // A timer number at or above the limit still queues a tick, but one left all zero.
    if (timerNo < limit) {
        tick.Kind = m_config.TickKind;
        tick.Code = m_config.TickCode;
        tick.TimerNum = timerNo;
    }
    const int32_t count = VOS_QueueGetMsgNum(m_queue);
    if (waiting) *waiting = count;
    // Ticks beyond the backlog are dropped, as the periodic timer brings another. The caller's
    // count has already been set by then.
    if (count < 0 || count >= QEL_TICK_BACKLOG) return false;
    return VOS_QueueAsyWrite(m_queue, &tick, sizeof tick) == VOS_OK;
}

bool QelMediaCore::ReadTick(QelTick* tick) {
    return VOS_QueueRead(m_queue, 0, tick, sizeof(QelTick)) == static_cast<int32_t>(sizeof(QelTick));
}

CoreCB* QelMediaCore::FindCB(const void* session) const {
    std::lock_guard<std::mutex> lock(m_links);
    for (const QelSession* s = m_head; s; s = s->Next) {
        if (s == session) return s->CB;
    }
    return nullptr;
}

CoreCB* QelMediaCore::FindCB(const void* session, uint32_t serial) const {
    std::lock_guard<std::mutex> lock(m_links);
    for (const QelSession* s = m_head; s; s = s->Next) {
        // A new session can sit at a freed one's address: a late message with serial 7 then meets
        // serial 8 and gets null instead of the wrong job's control block.
        if (s == session && s->Serial == serial) return s->CB;
    }
    return nullptr;
}
