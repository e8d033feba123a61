// The decoder core: the decoding sessions of conversions, the audio recorder and the network
// transcoder, stepped by task DEC on the ticks of the queue "T_D"; "Dec" guards the list.
#pragma once

#include "Qel_core_session.h"
#include "Qel_core_sessend.h"

#include <cstdint>

// One decoder session (module-9 memory): the shared session head plus the step's counters.
struct DecSession : QelSession {
    uint32_t EmptyReadCount;    // consecutive reads that delivered nothing (logging)
    uint32_t EndCount;          // CODEC_STREAM_END answers so far (logging)
    uint32_t WriteFailures;     // writes the exit refused (logging)
};

// The job's first decoder session, which its control block keeps.
inline DecSession* FirstDecSessionOf(const CoreCB* cb) {
    return cb ? static_cast<DecSession*>(cb->DecSession) : nullptr;
}

// As QelCoreEncInit with module 9, "Dec", "T_D", task "DEC" and session count + 1 timers.
uint8_t QelCoreDecInit();
uint8_t QelCoreDecEnd();
// The semaphore "Dec": a job that starts several sessions holds it around StartOneDecSession.
VOS_SmId QelCoreDecSm();

// The new session (status 1, not yet stepped: its timer starts with StartOneDecSession) or null.
DecSession* Qel_CreateOneDecSession(const uint8_t name[4], uint32_t attrWord, Entity* entity, CoreCB* cb,
                                    uint16_t intervalMs);
// 0; 252 null or not in the list; 213 "Dec" not had within 6000 ms. The caller removes its
// entities first.
uint8_t Qel_DeleteOneDecSession(DecSession* session);
// 0; 253 null; 255 "Dec" not had within 1000 ms.
uint8_t QEL_AddEntityOnDecSession(Entity* entity, DecSession* session);
// Flushes and ends the codec once (Codec_DecodeEnd), unlinks the entity and deletes it. 0; 253;
// 255 "Dec" not had or the entity not in the session.
uint8_t QEL_DelEntityOnDecSession(Entity* entity, DecSession* session);
// 0; 252 unknown session; 255 "Dec" not had within 200 ms.
uint8_t QEL_SetDecSessionStatus(DecSession* session, uint32_t status);
// The caller holds "Dec". 0; 255 unknown session or the timer could not be restarted.
uint8_t StartOneDecSession(DecSession* session);
CoreCB* QelDecFindCBOfSession(const void* session);

void TimerForSessionDecPacket(uint16_t timerNum, uint32_t name);
void QelCoreDecMain(uint32_t, uint32_t, uint32_t, uint32_t);
// One tick item as the task handles it (takes and gives "Dec").
void QelCoreDecHandleTick(const QelTick& tick);
// One step; the caller holds "Dec".
void SessionDecPacket(DecSession* session);
DecSession* FindDecSessionByTimerNum(uint32_t kind, uint32_t timerNo);
VOS_QueueId QelCoreDecQueue();
