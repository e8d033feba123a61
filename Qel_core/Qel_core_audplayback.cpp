// The audio playback core: started once at engine start and never stopped. AOUT feeds the
// playback sessions on its ticks; while no session timer runs it waits on its empty queue.
#include "Qel_core_audplayback.h"

#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "vos.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <thread>

namespace {

// Playback sessions the engine allows; this system leaves it at 0.
constexpr uint16_t kPlaybackSessions = 0;
constexpr int32_t kTickBacklog = 240;

struct PlaybackCore {
    VOS_TimerGrpHandle Timers = nullptr;
    std::atomic<VOS_SmId> Sm{0};
    std::atomic<VOS_QueueId> Queue{VOS_INVALID_QUEUE};
    VOS_TaskId Task = VOS_INVALID_TASK;
    AudPlayDevSession* Head = nullptr;  // with "SAPY" held
};

PlaybackCore g_play;

}  // namespace

uint8_t QelCoreAudPlaybackInit() {
    if (g_play.Sm.load()) return QEL_OK;
    VOS_TimerGrpHandle group = nullptr;
    if (VOS_InitReltimerGrp(&group, QEL_MODULE_PLAYBACK, kPlaybackSessions + 1, AudPlaybackTimerCallBack) != VOS_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(QelCoreAudPlaybackInit): Init timer group failed! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    VOS_SmId sm = 0;
    if (VOS_SmCreate("SAPY", 1, 0, &sm) != VOS_OK) {
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(QelCoreAudPlaybackInit): create signal failed! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    VOS_QueueId queue = VOS_INVALID_QUEUE;
    if (VOS_QueueCreate("TAP", 256, &queue, 0, sizeof(QelTick)) != VOS_OK) {
        VOS_SmDelete(sm);
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(QelCoreAudPlaybackInit): create message queue failed! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    g_play.Timers = group;
    g_play.Queue.store(queue);
    g_play.Sm.store(sm);
    const uint32_t args[4] = {};
    VOS_TaskId task = VOS_INVALID_TASK;
    if (VOS_CreateTask("AOUT", &task, QelCoreAudPlaybackMain, 170, 0x4000, args) != VOS_OK) {
        g_play.Sm.store(0);
        g_play.Queue.store(VOS_INVALID_QUEUE);
        g_play.Timers = nullptr;
        VOS_QueueDelete(queue);
        VOS_SmDelete(sm);
        VOS_FreeRelTimerGrp(group);
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(QelCoreAudPlaybackInit): VOS_CreateTask failed! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    g_play.Task = task;
    return QEL_OK;
}

int32_t QelAudPlaybackTick(uint16_t timerNum) {
    if (timerNum > kPlaybackSessions) return 0;
    const VOS_QueueId queue = g_play.Queue.load();
    const int32_t waiting = VOS_QueueGetMsgNum(queue);
    if (waiting < 0) return 0;
    if (waiting >= kTickBacklog) return waiting;
    const QelTick item{3, 12, timerNum, 0};
    VOS_QueueAsyWrite(queue, &item, sizeof item);
    return 0;
}

void AudPlaybackTimerCallBack(uint16_t timerNum, uint32_t /*name*/) { QelAudPlaybackTick(timerNum); }

void QelCoreAudPlaybackMain(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick item{};
        if (VOS_QueueRead(g_play.Queue.load(), 0, &item, sizeof item) != static_cast<int32_t>(sizeof item)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const VOS_SmId sm = g_play.Sm.load();
        if (VOS_SmP(sm, 5) != VOS_OK) {
            QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(QelCoreAudPlaybackMain): request for singal failed!%s(%u)",
                        __FILE_NAME__, __LINE__);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (item.Code == 12) {
            for (AudPlayDevSession* s = g_play.Head; s; s = s->Next) {
                if (s->Ready) SessionPlaybackPacket(s);
            }
        }
        VOS_SmV(sm);
    }
}

namespace {

bool OnList(const AudPlayDevSession* session) {
    for (const AudPlayDevSession* s = g_play.Head; s; s = s->Next) {
        if (s == session) return true;
    }
    return false;
}

}  // namespace

uint8_t QelAddAudplayDevSession(AudPlayDevSession* session) {
    if (!session) return QEL_NULL_POINTER;
    const VOS_SmId sm = g_play.Sm.load();
    if (!sm || VOS_SmP(sm, 1000) != VOS_OK) return QEL_FAILED;
    session->Next = g_play.Head;
    g_play.Head = session;
    VOS_SmV(sm);
    return QEL_OK;
}

void SessionPlaybackPacket(AudPlayDevSession* session) {
    if (!session || !session->Dev.Device || !session->Read || session->Buffer.empty()) return;
    for (;;) {
        const uint32_t size = static_cast<uint32_t>(session->Buffer.size());
        const uint32_t got = std::min(session->Read(session->Source, session->Buffer.data(), size), size);
        if (got == 0) return;
        if (PlayData(&session->Dev, session->Buffer.data(), got) != 1) {
            QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_WARNING, "Error(SessionPlaybackPacket): PlayData failed!%s(%u)", __FILE_NAME__,
                        __LINE__);
        }
    }
}

uint8_t FindOneAudplayDevSession(const AudPlayDevSession* session) {
    if (!session) return QEL_NULL_POINTER;
    return OnList(session) ? QEL_OK : QEL_FAILED;
}

uint8_t DeinitAudPlayback(QelWaveDev* dev) {
    if (!dev) return QEL_NULL_POINTER;
    if (dev->State == AUDIODEV_CLOSED || !dev->Device) return QEL_FAILED;
    AudioDevPlaybackReset(dev);
    return AudioDevPlaybackClose(dev) == 0 ? QEL_OK : QEL_FAILED;
}

uint8_t Qel_DeleteOneAudplayDevSession(AudPlayDevSession* session) {
    if (!session) return QEL_NULL_POINTER;
    const VOS_SmId sm = g_play.Sm.load();
    if (!sm || VOS_SmP(sm, 1000) != VOS_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR,
                    "Error(Qel_DeleteOneAudplayDevSession): core_dev_audplay->request for signal failed. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_OK;
    }
    if (FindOneAudplayDevSession(session) != QEL_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(Qel_DeleteOneAudplayDevSession): session handle not exist!%s(%u)",
                    __FILE_NAME__, __LINE__);
        VOS_SmV(sm);
        return QEL_INVALID_PARAMS;
    }
    AudPlayDevSession** link = &g_play.Head;
    while (*link != session) link = &(*link)->Next;
    *link = session->Next;
    std::unique_ptr<AudPlayDevSession> owned(session);
    owned->Buffer.clear();
    if (const uint8_t code = DeinitAudPlayback(&owned->Dev); code != QEL_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR,
                    "Error(Qel_DeleteOneAudplayDevSession): DeinitAudPlayback failed!error code : %u. %s(%u)", code, __FILE_NAME__,
                    __LINE__);
    }
    VOS_SmV(sm);
    return QEL_OK;
}

uint32_t QelAudplaySessionCount() {
    const VOS_SmId sm = g_play.Sm.load();
    if (!sm || VOS_SmP(sm, 1000) != VOS_OK) return 0;
    uint32_t n = 0;
    for (const AudPlayDevSession* s = g_play.Head; s; s = s->Next) ++n;
    VOS_SmV(sm);
    return n;
}
