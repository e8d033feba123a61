// The audio playback core: started once at engine start and never stopped. No playback session
// is made in this system (the media graph refuses audio-playback exits), so AOUT waits on its
// empty queue.
#include "Qel_core_audplayback.h"

#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "vos.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Playback sessions the engine allows; this system leaves it at 0.
constexpr uint16_t kPlaybackSessions = 0;
constexpr int32_t kTickBacklog = 240;

struct AudPlayDevSession;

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

void AudPlaybackTimerCallBack(uint16_t timerNum, uint32_t /*name*/) {
    if (timerNum > kPlaybackSessions) return;
    const VOS_QueueId queue = g_play.Queue.load();
    const int32_t waiting = VOS_QueueGetMsgNum(queue);
    if (waiting < 0 || waiting >= kTickBacklog) return;
    const QelTick item{3, 12, timerNum, 0};
    VOS_QueueAsyWrite(queue, &item, sizeof item);
}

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
        // A tick feeds every playback session whose device is ready (SessionPlaybackPacket);
        // the list stays empty while the graph makes no playback exits.
        VOS_SmV(sm);
    }
}
