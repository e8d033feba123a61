// The audio playback core: started once at engine start and never stopped. Each playback
// session has a timer of the core's group; AOUT feeds the ready sessions on every tick from their
// queues, and waits on its empty queue while no session timer runs.
#include "Qel_core_audplayback.h"

#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "vos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Playback sessions the engine allows, each with a timer of the group.
constexpr uint16_t kPlaybackSessions = 16;
// Ticks stop being queued at this depth, short of the 256 items the tick queue is created with.
constexpr int32_t kTickBacklog = 240;
constexpr uint32_t kTickMs = 10;
// Device buffers of a session; what one buffer holds is also what one read takes.
constexpr uint32_t kDeviceBuffers = 4;
constexpr uint32_t kBufferBytes = 16384;
// Queue items a session's queue holds; its exit refuses more than 30 (Qel_WritetoQueue).
constexpr uint32_t kQueueItems = 64;

// Sm and Queue are atomic because they are loaded without the semaphore held. A nonzero Sm also
// marks the core as started.
struct PlaybackCore {
    VOS_TimerGrpHandle Timers = nullptr;
    std::atomic<VOS_SmId> Sm{0};
    std::atomic<VOS_QueueId> Queue{VOS_INVALID_QUEUE};
    VOS_TaskId Task = VOS_INVALID_TASK;
    AudPlayDevSession* Head = nullptr;  // with "SAPY" held
    bool TimerUsed[kPlaybackSessions] = {};  // with "SAPY" held
};

PlaybackCore g_play;

}  // namespace

// Builds the timer group, semaphore, queue and task in that order, and each failure releases what
// was made before it. A call after a successful start changes nothing.
uint8_t QelCoreAudPlaybackInit() {
    if (g_play.Sm.load()) return QEL_OK;
    VOS_TimerGrpHandle group = nullptr;
    // One timer more than there are sessions: sessions take numbers 0 to 15 of the 17.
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
    // The handles are published before the task is created, because AOUT loads the queue and
    // semaphore as soon as it runs. If the task cannot be created, they are withdrawn before being
    // deleted.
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

// Returns the backlog when it is the reason a tick was dropped, otherwise 0, also for a number out
// of range or a queue that cannot be asked. With 240 items waiting it returns 240 and writes
// nothing; with 239 it queues the tick.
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

// A tick is not tied to the session whose timer sent it: each one feeds all ready sessions, so a
// dropped tick is made up for by the next from any timer.
void QelCoreAudPlaybackMain(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick item{};
        // The pause keeps a read that fails at once from turning the loop into a busy spin.
        if (VOS_QueueRead(g_play.Queue.load(), 0, &item, sizeof item) != static_cast<int32_t>(sizeof item)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const VOS_SmId sm = g_play.Sm.load();
        // When the semaphore is not free in time the tick is given up; the sessions' data stays in
        // their queues for a later one.
        if (VOS_SmP(sm, 5) != VOS_OK) {
            QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(QelCoreAudPlaybackMain): request for singal failed!%s(%u)",
                        __FILE_NAME__, __LINE__);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The semaphore is held through the whole walk. Deleting a session needs it too, so no
        // session can be unlinked or freed while it is being fed.
        if (item.Code == 12) {
            for (AudPlayDevSession* s = g_play.Head; s; s = s->Next) {
                if (s->Ready) SessionPlaybackPacket(s);
            }
        }
        VOS_SmV(sm);
    }
}

namespace {

// The caller must hold "SAPY". Only addresses are compared, so a stale pointer is not read
// through.
bool OnList(const AudPlayDevSession* session) {
    for (const AudPlayDevSession* s = g_play.Head; s; s = s->Next) {
        if (s == session) return true;
    }
    return false;
}

// The session's queue as its source: the bytes of its queue items in order, an item at a time.
uint32_t ReadPlayQueue(void* source, uint8_t* data, uint32_t size) {
    auto* s = static_cast<AudPlayDevSession*>(source);
    // A new item is fetched only once the last one is used up. A 1000-byte item read 600 bytes at
    // a time gives 600, then 400, and the third call takes the next item.
    if (s->PendingAt >= s->Pending.size()) {
        s->Pending.resize(QEL_PACK_SIZE);
        s->PendingAt = 0;
        uint8_t code = 0;
        const uint32_t got = ReadQueueItem(s->Queue, s->Pending.data(), static_cast<uint32_t>(s->Pending.size()), &code);
        // Trimmed to what arrived. With an empty queue Pending ends up empty and PendingAt 0, so
        // the next call tries the queue again.
        s->Pending.resize(got);
        if (got == 0) return 0;
    }
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(s->Pending.size()) - s->PendingAt);
    std::memcpy(data, s->Pending.data() + s->PendingAt, n);
    s->PendingAt += n;
    return n;
}

// Takes ownership, so the session's memory goes when this returns. The queue is drained first so
// that items still in it are not left behind when it is deleted. Callers close the device
// beforehand.
void FreeSession(std::unique_ptr<AudPlayDevSession> session) {
    if (session->Queue != VOS_INVALID_QUEUE) {
        DrainQueue(session->Queue);
        VOS_QueueDelete(session->Queue);
        session->Queue = VOS_INVALID_QUEUE;
    }
}

}  // namespace

AudPlayDevSession* Qel_CreateOneAudplayDevSession(const QelAudPlayRequest* request, uint8_t* outCode) {
    if (!request || !outCode) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    auto session = std::make_unique<AudPlayDevSession>();
    const QelWaveFormat format = request->Format;
    const uint16_t align = format.nBlockAlign;
    // An align of 0 is replaced by 1, as the value is used as a divisor here and in
    // SessionPlaybackPacket.
    session->BlockAlign = align > 0 ? align : 1;
    // Rounded down to whole frames: with 6-byte frames, 16384 leaves 4 over, giving 16380.
    const uint32_t bufferBytes = kBufferBytes - kBufferBytes % session->BlockAlign;
    const int answer =
        AudioDevOpen(&session->Dev, QelAudioDirection::Playback, request->DeviceNumber, format, kDeviceBuffers, bufferBytes);
    if (answer != QEL_MM_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(Qel_CreateOneAudplayDevSession): waveOutOpen(%d). %s(%u)", answer,
                    __FILE_NAME__, __LINE__);
        *outCode = QEL_FAILED;
        return nullptr;
    }
    session->Buffer.assign(bufferBytes, 0);
    VOS_QueueId queue = VOS_INVALID_QUEUE;
    if (VOS_QueueCreate("APQ", kQueueItems, &queue, 0, QEL_QUEUE_ITEM_SIZE) != VOS_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(Qel_CreateOneAudplayDevSession): create message queue failed! %s(%u)",
                    __FILE_NAME__, __LINE__);
        DeinitAudPlayback(&session->Dev);
        *outCode = QEL_TRANSCODER_QUEUE_FAILED;
        return nullptr;
    }
    session->Queue = queue;
    session->Read = ReadPlayQueue;
    // The session is its own source. The pointer stays good when the unique_ptr is moved or
    // released, since the object itself does not move.
    session->Source = session.get();
    const VOS_SmId sm = g_play.Sm.load();
    // Sm is 0 until QelCoreAudPlaybackInit has succeeded, so no session can be made before that.
    if (!sm || VOS_SmP(sm, 1000) != VOS_OK) {
        DeinitAudPlayback(&session->Dev);
        FreeSession(std::move(session));
        *outCode = QEL_FAILED;
        return nullptr;
    }
    uint16_t number = 0;
    while (number < kPlaybackSessions && g_play.TimerUsed[number]) ++number;
    // The lowest free number is taken: with 0, 1 and 3 in use, 2. With all 16 in use the first
    // test ends the condition and no timer is started.
    if (number == kPlaybackSessions ||
        VOS_StartRelTimerofGrp(g_play.Timers, number, kTickMs, number, VOS_TIMER_PERIODIC) != VOS_OK) {
        // The session is not on the list yet, so the semaphore can be given back before the device
        // is closed.
        VOS_SmV(sm);
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR, "Error(Qel_CreateOneAudplayDevSession): not enough timer resource!%s(%u)",
                    __FILE_NAME__, __LINE__);
        DeinitAudPlayback(&session->Dev);
        FreeSession(std::move(session));
        *outCode = QEL_NO_SESSION_TIMER;
        return nullptr;
    }
    // The timer may already be ticking, but AOUT cannot walk the list until the semaphore is
    // released below, by which time the session is complete.
    g_play.TimerUsed[number] = true;
    session->TimerNum = number;
    session->HasTimer = true;
    session->Ready = 1;
    session->Next = g_play.Head;
    g_play.Head = session.get();
    VOS_SmV(sm);
    *outCode = QEL_OK;
    return session.release();
}

// Links a session the caller has set up, giving it no timer and leaving Ready alone, so it is fed
// only if Ready is set and on ticks from other sessions' timers. It must not be on the list
// already: linking the head again would make it its own Next, and walks would never end.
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
    // Keeps Pending and Carry consistent with QelAudplaySessionIdle, which may be called from
    // another task.
    std::lock_guard<std::mutex> lock(session->Lock);
    const uint32_t align = session->BlockAlign > 0 ? session->BlockAlign : 1;
    uint8_t* const buffer = session->Buffer.data();
    for (;;) {
        // Only what the device takes now is read, so nothing read is dropped and the task never
        // waits on the device. The device plays whole frames: the bytes of a frame that a read
        // split wait at the start of the buffer for the rest.
        const uint32_t room = std::min(PlayRoom(&session->Dev, session->BlockAlign), static_cast<uint32_t>(session->Buffer.size()));
        const uint32_t carry = session->Carry;
        // The carried bytes already count against the room, so without space beyond them there is
        // nothing to read for.
        if (room <= carry) return;
        // The outer min keeps a source that reports more than it was asked for from pushing the
        // totals past the buffer.
        const uint32_t got = std::min(session->Read(session->Source, buffer + carry, room - carry), room - carry);
        if (got == 0) return;
        const uint32_t total = carry + got;
        // With 4-byte frames and 1001 bytes in the buffer, 1000 are played and 1 is carried; the
        // next read then lands at offset 1.
        const uint32_t whole = total - total % align;
        session->Carry = total - whole;
        // Less than one frame so far, say 3 bytes of 4: they already lie at the start of the
        // buffer, so the loop just reads on.
        if (whole == 0) continue;
        // A failure is logged and the block is not played again; the carried bytes are still moved
        // so that later frames stay aligned.
        if (PlayData(&session->Dev, buffer, whole) != 1) {
            QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_WARNING, "Error(SessionPlaybackPacket): PlayData failed!%s(%u)", __FILE_NAME__,
                        __LINE__);
        }
        if (session->Carry) std::memmove(buffer, buffer + whole, session->Carry);
    }
}

// Idle means an empty queue, no half-read item and a device that is not playing. AOUT moves an
// item from the queue to Pending under the same lock, so it cannot be missed between the two
// tests. A carried partial frame does not count as work.
bool QelAudplaySessionIdle(AudPlayDevSession* session) {
    if (!session) return true;
    std::lock_guard<std::mutex> lock(session->Lock);
    if (session->Queue != VOS_INVALID_QUEUE && VOS_QueueGetMsgNum(session->Queue) > 0) return false;
    if (session->PendingAt < session->Pending.size()) return false;
    return !session->Dev.Device || !session->Dev.Device->Playing();
}

// Takes no semaphore itself, unlike its capture counterpart: the caller must hold "SAPY", as
// Qel_DeleteOneAudplayDevSession does.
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
    // Checked before anything is read through the pointer, so a session already deleted is turned
    // away.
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
    // The timer is stopped before its number is marked free, so a new session cannot be given a
    // number that is still running. Sessions linked by QelAddAudplayDevSession may have no timer.
    if (owned->HasTimer) {
        VOS_StopRelTimerofGrp(g_play.Timers, owned->TimerNum);
        if (owned->TimerNum < kPlaybackSessions) g_play.TimerUsed[owned->TimerNum] = false;
        owned->HasTimer = false;
    }
    owned->Buffer.clear();
    // A device that fails to close is logged only; the session is off the list by now and is freed
    // regardless.
    if (const uint8_t code = DeinitAudPlayback(&owned->Dev); code != QEL_OK) {
        QelLogPrint(QEL_MODULE_PLAYBACK, QEL_LOG_ERROR,
                    "Error(Qel_DeleteOneAudplayDevSession): DeinitAudPlayback failed!error code : %u. %s(%u)", code, __FILE_NAME__,
                    __LINE__);
    }
    FreeSession(std::move(owned));
    VOS_SmV(sm);
    return QEL_OK;
}

// Also 0 when the core is not started or the semaphore is not obtained, so 0 alone does not prove
// the list empty.
uint32_t QelAudplaySessionCount() {
    const VOS_SmId sm = g_play.Sm.load();
    if (!sm || VOS_SmP(sm, 1000) != VOS_OK) return 0;
    uint32_t n = 0;
    for (const AudPlayDevSession* s = g_play.Head; s; s = s->Next) ++n;
    VOS_SmV(sm);
    return n;
}
