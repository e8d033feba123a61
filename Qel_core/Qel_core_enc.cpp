// The encoder core: its start and end, the session list under "Enc", the tick routine and the
// task ENC that steps the sessions.
#include "Qel_core_enc.h"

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

// The core's state; the session list and the SSRC table are used with "Enc" held.
struct EncCore {
    std::atomic<VOS_SmId> Sm{0};
    EncSession* Head = nullptr;
    VOS_TimerGrpHandle Timers = nullptr;
    std::atomic<uint16_t> TimerCount{0};
    SsrcRow* Ssrc = nullptr;
    uint32_t SsrcRows = 0;
    std::atomic<VOS_QueueId> Queue{VOS_INVALID_QUEUE};
    VOS_TaskId Task = VOS_INVALID_TASK;
    uint32_t Failures = 0;  // ENC only
};

EncCore g_enc;

// Unlinks a session from the list; false when it is not there ("Enc" held).
bool Unlink(EncSession* session) {
    for (EncSession** at = &g_enc.Head; *at; at = &(*at)->Next) {
        if (*at == session) {
            *at = session->Next;
            return true;
        }
    }
    return false;
}

bool InList(const void* session) {
    for (EncSession* s = g_enc.Head; s; s = s->Next) {
        if (s == session) return true;
    }
    return false;
}

void DeleteSsrc(uint32_t ssrc) {
    for (uint32_t i = 0; i < g_enc.SsrcRows; ++i) {
        if (g_enc.Ssrc[i].Used && g_enc.Ssrc[i].Ssrc == ssrc) {
            g_enc.Ssrc[i].Used = 0;
            return;
        }
    }
}

EncSession* FindEncSessionByTimerNum(uint32_t kind, uint32_t timerNum) {
    if (kind != 2) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_UNEXPECTED, "Unexpected(FindEncSessionByTimerNum): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return nullptr;
    }
    for (EncSession* s = g_enc.Head; s; s = s->Next) {
        if (s->TimerNum == timerNum) return s;
    }
    return nullptr;
}

}  // namespace

uint8_t QelCoreEncInit() {
    if (g_enc.Sm.load()) return QEL_OK;
    const CoreStartProp& prop = QelCoreStartProp();
    const uint16_t timers = static_cast<uint16_t>(prop.EncSessions);

    VOS_TimerGrpHandle group = nullptr;
    if (VOS_InitReltimerGrp(&group, QEL_MODULE_ENC, timers, TimerForSessionEncPacket) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_InitReltimerGrp failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    VOS_SmId sm = 0;
    if (VOS_SmCreate("Enc", 1, 0, &sm) != VOS_OK) {
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_SmCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    const uint32_t rows = static_cast<uint32_t>(prop.SsrcRows) * prop.EncSessions;
    auto* table = static_cast<SsrcRow*>(VOS_MemAlloc(QEL_MODULE_ENC, 1, rows * sizeof(SsrcRow)));
    if (!table) {
        VOS_SmDelete(sm);
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_MemAlloc failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    std::memset(table, 0, rows * sizeof(SsrcRow));
    VOS_QueueId queue = g_enc.Queue.load();
    if (queue == VOS_INVALID_QUEUE && VOS_QueueCreate("T_E", kQueueSlots, &queue, 0, sizeof(QelTick)) != VOS_OK) {
        VOS_MemFree(QEL_MODULE_ENC, table);
        VOS_SmDelete(sm);
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_QueueCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }

    g_enc.Head = nullptr;
    g_enc.Timers = group;
    g_enc.TimerCount.store(timers);
    g_enc.Ssrc = table;
    g_enc.SsrcRows = rows;
    g_enc.Queue.store(queue);
    g_enc.Sm.store(sm);

    if (g_enc.Task == VOS_INVALID_TASK) {
        const uint32_t args[4] = {};
        VOS_TaskId task = VOS_INVALID_TASK;
        if (VOS_CreateTask("ENC", &task, QelCoreEncMain, 255, 0x4000, args) != VOS_OK) {
            g_enc.Sm.store(0);
            g_enc.TimerCount.store(0);
            g_enc.Timers = nullptr;
            g_enc.Ssrc = nullptr;
            g_enc.SsrcRows = 0;
            g_enc.Queue.store(VOS_INVALID_QUEUE);
            VOS_QueueDelete(queue);
            VOS_MemFree(QEL_MODULE_ENC, table);
            VOS_SmDelete(sm);
            VOS_FreeRelTimerGrp(group);
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_CreateTask failed! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        g_enc.Task = task;
    }
    return QEL_OK;
}

uint8_t QelCoreEncEnd() {
    const VOS_SmId sm = g_enc.Sm.load();
    if (!sm) return QEL_OK;
    // Ticks stop first, so nothing new reaches ENC.
    for (;;) {
        if (VOS_SmP(sm, 6000) != VOS_OK) return QEL_FAILED;
        EncSession* first = g_enc.Head;
        VOS_SmV(sm);
        if (!first) break;
        if (Qel_DeleteOneEncSession(first) != QEL_OK) return QEL_FAILED;
    }
    if (VOS_SmP(sm, 6000) != VOS_OK) return QEL_FAILED;
    g_enc.TimerCount.store(0);
    if (g_enc.Timers) VOS_FreeRelTimerGrp(g_enc.Timers);
    g_enc.Timers = nullptr;
    if (g_enc.Ssrc) VOS_MemFree(QEL_MODULE_ENC, g_enc.Ssrc);
    g_enc.Ssrc = nullptr;
    g_enc.SsrcRows = 0;
    g_enc.Sm.store(0);
    VOS_SmDelete(sm);
    return QEL_OK;
}

uint8_t Qel_DeleteOneEncSession(EncSession* session) {
    if (!session) return QEL_NULL_POINTER;
    const VOS_SmId sm = g_enc.Sm.load();
    if (!sm || VOS_SmP(sm, 6000) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(Qel_DeleteOneEncSession): VOS_SmP failed!%s(%u)", __FILE_NAME__, __LINE__);
        return QEL_ENCODER_BUSY;
    }
    if (!Unlink(session)) {
        VOS_SmV(sm);
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(Qel_DeleteOneEncSession): session handle not exist!%s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_NO_SUCH_SESSION;
    }
    session->Status = 0;
    if (session->TimerGroup) VOS_StopRelTimerofGrp(session->TimerGroup, session->TimerNum);
    DeleteSsrc(session->Ssrc);
    VOS_MemFree(QEL_MODULE_ENC, session);
    VOS_SmV(sm);
    return QEL_OK;
}

uint8_t QEL_SetEncSessionStatus(EncSession* session, uint32_t status) {
    const VOS_SmId sm = g_enc.Sm.load();
    if (!sm || VOS_SmP(sm, 200) != VOS_OK) return QEL_FAILED;
    uint8_t code = QEL_INVALID_PARAMS;
    if (session && InList(session)) {
        session->Status = status;
        code = QEL_OK;
    }
    VOS_SmV(sm);
    return code;
}

CoreCB* QelEncFindCBOfSession(const void* session) {
    const VOS_SmId sm = g_enc.Sm.load();
    if (!session || !sm || VOS_SmP(sm, 1000) != VOS_OK) return nullptr;
    CoreCB* cb = nullptr;
    for (EncSession* s = g_enc.Head; s; s = s->Next) {
        if (s == session) {
            cb = s->CB;
            break;
        }
    }
    VOS_SmV(sm);
    return cb;
}

void TimerForSessionEncPacket(uint16_t timerNum, uint32_t /*name*/) {
    QelTick item{};
    if (timerNum < g_enc.TimerCount.load()) item = QelTick{2, 11, timerNum, 0};
    const VOS_QueueId queue = g_enc.Queue.load();
    const int32_t waiting = VOS_QueueGetMsgNum(queue);
    QelLogPrint(QEL_MODULE_ENC, QEL_LOG_DEBUG, "Debug(TimerForSessionEncPacket): current msg num: %u. %s(%u)",
                static_cast<uint32_t>(waiting), __FILE_NAME__, __LINE__);
    if (waiting >= 0 && waiting < kTickBacklog) VOS_QueueAsyWrite(queue, &item, sizeof item);
}

void QelCoreEncMain(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick item{};
        const VOS_QueueId queue = g_enc.Queue.load();
        if (VOS_QueueRead(queue, 0, &item, sizeof item) != static_cast<int32_t>(sizeof item)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_DEBUG, "Debug(QelCoreEncMain): current msg num: %u. %s(%u)",
                    static_cast<uint32_t>(VOS_QueueGetMsgNum(queue)), __FILE_NAME__, __LINE__);
        const VOS_SmId sm = g_enc.Sm.load();
        if (!sm || VOS_SmP(sm, 5) != VOS_OK) {
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_DEBUG, "Debug(QelCoreEncMain): request for singal failed! times:%u; %s(%u)",
                        g_enc.Failures, __FILE_NAME__, __LINE__);
            if (g_enc.Failures % 100 == 0) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_WARNING, "Warning(QelCoreEncMain): request for singal failed! times:%u; %s(%u)",
                            g_enc.Failures, __FILE_NAME__, __LINE__);
            }
            ++g_enc.Failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        g_enc.Failures = 0;
        if (item.Code == 11) {
            EncSession* session = FindEncSessionByTimerNum(item.Kind, item.TimerNum);
            if (session && session->AlwaysPump == 0) {
                SessionEncPacket(session);
                SessionEncPacket(session);
            }
        }
        for (EncSession* s = g_enc.Head; s; s = s->Next) {
            if (s->AlwaysPump) SessionEncPacket(s);
        }
        VOS_SmV(sm);
    }
}

void SessionEncPacket(EncSession* session) {
    if (!session || session->Status == 0) return;
    // The step through the session's entities (read, encode, write, divide, progress) works on
    // the media graph's entities, entries and exits.
}
