// The decoder core: its start and end, the session list under "Dec", the tick routine and the
// task DEC that steps the sessions.
#include "Qel_core_dec.h"

#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_routine.h"
#include "vos.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kQueueSlots = 256;
constexpr int32_t kTickBacklog = 240;

#pragma pack(push, 1)
struct SsrcRow {
    uint8_t Used;
    uint32_t Ssrc;
};
#pragma pack(pop)
static_assert(sizeof(SsrcRow) == 5);

// The core's state; the session list and the SSRC table are used with "Dec" held.
struct DecCore {
    std::atomic<VOS_SmId> Sm{0};
    DecSession* Head = nullptr;
    VOS_TimerGrpHandle Timers = nullptr;
    std::atomic<uint16_t> TimerCount{0};
    SsrcRow* Ssrc = nullptr;
    uint32_t SsrcRows = 0;
    std::atomic<VOS_QueueId> Queue{VOS_INVALID_QUEUE};
    VOS_TaskId Task = VOS_INVALID_TASK;
    uint32_t Failures = 0;  // DEC only
};

DecCore g_dec;

// Unlinks a session from the list; false when it is not there ("Dec" held).
bool Unlink(DecSession* session) {
    for (DecSession** at = &g_dec.Head; *at; at = &(*at)->Next) {
        if (*at == session) {
            *at = session->Next;
            return true;
        }
    }
    return false;
}

bool InList(const void* session) {
    for (DecSession* s = g_dec.Head; s; s = s->Next) {
        if (s == session) return true;
    }
    return false;
}

void DeleteSsrc(uint32_t ssrc) {
    for (uint32_t i = 0; i < g_dec.SsrcRows; ++i) {
        if (g_dec.Ssrc[i].Used && g_dec.Ssrc[i].Ssrc == ssrc) {
            g_dec.Ssrc[i].Used = 0;
            return;
        }
    }
}

DecSession* FindDecSessionByTimerNum(uint32_t kind, uint32_t timerNum) {
    if (kind != 1) {
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_UNEXPECTED, "Unexpected(FindDecSessionByTimerNum): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return nullptr;
    }
    for (DecSession* s = g_dec.Head; s; s = s->Next) {
        if (s->TimerNum == timerNum) return s;
    }
    return nullptr;
}

}  // namespace

uint8_t QelCoreDecInit() {
    if (g_dec.Sm.load()) return QEL_OK;
    const CoreStartProp& prop = QelCoreStartProp();
    // One timer more than the decoder sessions: numbers 0..sessions.
    const uint16_t timers = static_cast<uint16_t>(prop.DecSessions + 1);

    VOS_TimerGrpHandle group = nullptr;
    if (VOS_InitReltimerGrp(&group, QEL_MODULE_DEC, timers, TimerForSessionDecPacket) != VOS_OK) {
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_InitReltimerGrp failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    VOS_SmId sm = 0;
    if (VOS_SmCreate("Dec", 1, 0, &sm) != VOS_OK) {
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_SmCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    const uint32_t rows = static_cast<uint32_t>(prop.SsrcRows) * prop.DecSessions;
    auto* table = static_cast<SsrcRow*>(VOS_MemAlloc(QEL_MODULE_DEC, 1, rows * sizeof(SsrcRow)));
    if (!table) {
        VOS_SmDelete(sm);
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_MemAlloc failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    std::memset(table, 0, rows * sizeof(SsrcRow));
    VOS_QueueId queue = g_dec.Queue.load();
    if (queue == VOS_INVALID_QUEUE && VOS_QueueCreate("T_D", kQueueSlots, &queue, 0, sizeof(QelTick)) != VOS_OK) {
        VOS_MemFree(QEL_MODULE_DEC, table);
        VOS_SmDelete(sm);
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_QueueCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }

    g_dec.Head = nullptr;
    g_dec.Timers = group;
    g_dec.TimerCount.store(timers);
    g_dec.Ssrc = table;
    g_dec.SsrcRows = rows;
    g_dec.Queue.store(queue);
    g_dec.Sm.store(sm);

    if (g_dec.Task == VOS_INVALID_TASK) {
        const uint32_t args[4] = {};
        VOS_TaskId task = VOS_INVALID_TASK;
        if (VOS_CreateTask("DEC", &task, QelCoreDecMain, 170, 0x4000, args) != VOS_OK) {
            g_dec.Sm.store(0);
            g_dec.TimerCount.store(0);
            g_dec.Timers = nullptr;
            g_dec.Ssrc = nullptr;
            g_dec.SsrcRows = 0;
            g_dec.Queue.store(VOS_INVALID_QUEUE);
            VOS_QueueDelete(queue);
            VOS_MemFree(QEL_MODULE_DEC, table);
            VOS_SmDelete(sm);
            VOS_FreeRelTimerGrp(group);
            QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_CreateTask failed! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        g_dec.Task = task;
    }
    return QEL_OK;
}

uint8_t QelCoreDecEnd() {
    const VOS_SmId sm = g_dec.Sm.load();
    if (!sm) return QEL_OK;
    for (;;) {
        if (VOS_SmP(sm, 6000) != VOS_OK) return QEL_FAILED;
        DecSession* first = g_dec.Head;
        VOS_SmV(sm);
        if (!first) break;
        if (Qel_DeleteOneDecSession(first) != QEL_OK) return QEL_FAILED;
    }
    if (VOS_SmP(sm, 6000) != VOS_OK) return QEL_FAILED;
    g_dec.TimerCount.store(0);
    if (g_dec.Timers) VOS_FreeRelTimerGrp(g_dec.Timers);
    g_dec.Timers = nullptr;
    if (g_dec.Ssrc) VOS_MemFree(QEL_MODULE_DEC, g_dec.Ssrc);
    g_dec.Ssrc = nullptr;
    g_dec.SsrcRows = 0;
    g_dec.Sm.store(0);
    VOS_SmDelete(sm);
    return QEL_OK;
}

uint8_t Qel_DeleteOneDecSession(DecSession* session) {
    if (!session) {
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error description: %s. %s(%u)", "(Qel_DeleteOneDecSession): invalid input params!",
                    __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    const VOS_SmId sm = g_dec.Sm.load();
    if (!sm || VOS_SmP(sm, 6000) != VOS_OK) {
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(Qel_DeleteOneDecSession): VOS_SmP failed!%s(%u)", __FILE_NAME__, __LINE__);
        return QEL_ENCODER_BUSY;
    }
    if (!Unlink(session)) {
        VOS_SmV(sm);
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_ERROR, "Error(Qel_DeleteOneDecSession): session handle not exist!%s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    session->Status = 0;
    if (session->TimerGroup) VOS_StopRelTimerofGrp(session->TimerGroup, session->TimerNum);
    DeleteSsrc(session->Ssrc);
    VOS_MemFree(QEL_MODULE_DEC, session);
    VOS_SmV(sm);
    return QEL_OK;
}

uint8_t QEL_SetDecSessionStatus(DecSession* session, uint32_t status) {
    const VOS_SmId sm = g_dec.Sm.load();
    if (!sm || VOS_SmP(sm, 200) != VOS_OK) return QEL_FAILED;
    uint8_t code = QEL_INVALID_PARAMS;
    if (session && InList(session)) {
        session->Status = status;
        code = QEL_OK;
    }
    VOS_SmV(sm);
    return code;
}

CoreCB* QelDecFindCBOfSession(const void* session) {
    const VOS_SmId sm = g_dec.Sm.load();
    if (!session || !sm || VOS_SmP(sm, 1000) != VOS_OK) return nullptr;
    CoreCB* cb = nullptr;
    for (DecSession* s = g_dec.Head; s; s = s->Next) {
        if (s == session) {
            cb = s->CB;
            break;
        }
    }
    VOS_SmV(sm);
    return cb;
}

void TimerForSessionDecPacket(uint16_t timerNum, uint32_t /*name*/) {
    QelTick item{};
    if (timerNum < g_dec.TimerCount.load()) item = QelTick{1, 10, timerNum, 0};
    const VOS_QueueId queue = g_dec.Queue.load();
    const int32_t waiting = VOS_QueueGetMsgNum(queue);
    QelLogPrint(QEL_MODULE_DEC, QEL_LOG_DEBUG, "Debug(TimerForSessionDecPacket): current msg num: %u. %s(%u)",
                static_cast<uint32_t>(waiting), __FILE_NAME__, __LINE__);
    if (waiting >= 0 && waiting < kTickBacklog) VOS_QueueAsyWrite(queue, &item, sizeof item);
}

void QelCoreDecMain(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick item{};
        const VOS_QueueId queue = g_dec.Queue.load();
        if (VOS_QueueRead(queue, 0, &item, sizeof item) != static_cast<int32_t>(sizeof item)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const VOS_SmId sm = g_dec.Sm.load();
        if (!sm || VOS_SmP(sm, 5) != VOS_OK) {
            if (g_dec.Failures % 100 == 0) {
                QelLogPrint(QEL_MODULE_DEC, QEL_LOG_WARNING, "Warning(QelCoreDecMain): request for singal failed!%s(%u)",
                            __FILE_NAME__, __LINE__);
            }
            ++g_dec.Failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        g_dec.Failures = 0;
        if (item.Code == 10) {
            if (DecSession* session = FindDecSessionByTimerNum(item.Kind, item.TimerNum)) SessionDecPacket(session);
        }
        VOS_SmV(sm);
    }
}

void SessionDecPacket(DecSession* session) {
    if (!session || session->Status == 0) return;
    // The step through the session's entities (read, decode, write, end of stream) works on the
    // media graph's entities, entries and exits.
}
