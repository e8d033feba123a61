// The encoder core: every job that writes output runs as encoder sessions, each with a periodic
// timer of module 10 whose ticks the task ENC turns into steps: read the entries into the entity's
// PCM pack, encode, write the coded pack to the exits, check division, report progress.
#pragma once

#include "Qel_core_session.h"
#include "Qel_core_sessend.h"

#include <cstdint>

struct EncSession : QelSession {
    // Progress state, read and written by RefreshDynaInfoOfSession.
    uint64_t TotalSize;         // bytes of the input, 0 unknown
    uint64_t OctetsReported;
    uint32_t TotalSeconds;     // seconds, 0 unknown
    uint32_t SecondsReported;
    uint16_t LastPercent;
    int32_t Segmented;          // 1: one of several sessions of one job
    uint32_t EmptyReadCount;    // consecutive reads that delivered nothing (logging)
};

// The job's first encoder session, which its control block keeps.
inline EncSession* FirstEncSessionOf(const CoreCB* cb) {
    return cb ? static_cast<EncSession*>(cb->EncSession) : nullptr;
}

// 0 or 255. Called once at engine start.
uint8_t QelCoreEncInit();
// Deletes the sessions, frees the timer group and the SSRC table, deletes "Enc". 0.
uint8_t QelCoreEncEnd();

// The semaphore "Enc": a job that starts several sessions holds it around StartOneEncSession.
VOS_SmId QelCoreEncSm();

// Out codes: the CheckAttribute code; 213 "Enc" not had within 6000 ms or the name exists; 211 no
// free timer number; 251 no memory; 255 the SSRC could not be entered (the session is returned
// all the same); 0. Null without an out code when an argument is missing.
EncSession* Qel_CreateOneEncSession(const uint8_t name[4], uint32_t attrWord, Entity* entity, CoreCB* cb,
                                    uint8_t* outCode, uint16_t intervalMs);
// 0; 253 null; 213 "Enc" not had; 210 not in the list. The caller removes its entities first.
uint8_t Qel_DeleteOneEncSession(EncSession* session);
uint8_t QEL_AddEntityOnEncSession(Entity* entity, EncSession* session);
// Drains the codec (Codec_EncodeEnd at most 100 times), unlinks the entity and deletes it.
uint8_t QEL_DelEntityOnEncSession(Entity* entity, EncSession* session);
Entity* QEL_FindEncEntityByEntryID(int32_t settingId, EncSession* session);
Entity* QEL_FindEncEntityByExitID(uint32_t exitId, EncSession* session);
uint8_t Qel_AddEntryOnEncEntity(ExitNode* exit, Entity* entity);
uint8_t Qel_DelEntryOnEncEntity(uint32_t exitId, Entity* entity);
uint8_t QEL_SetEncSessionStatus(EncSession* session, uint32_t status);
// The caller holds "Enc". 0; 210 unknown session; 255 the timer could not be restarted.
uint8_t StartOneEncSession(EncSession* session);

void TimerForSessionEncPacket(uint16_t timerNo, uint32_t name);
void QelCoreEncMain(uint32_t, uint32_t, uint32_t, uint32_t);
// One tick item as the task handles it (takes and gives "Enc").
void QelCoreEncHandleTick(const QelTick& tick);
// One step; the caller holds "Enc".
void SessionEncPacket(EncSession* session);
EncSession* FindEncSessionByTimerNum(uint32_t kind, uint32_t timerNo);

// The control block of a session that is in the list now, found by its address alone (the routine
// module checks the serial of a message's session with QelCoreFindSessionCB).
CoreCB* QelEncFindCBOfSession(const void* session);

// The tick queue "T_E" and the number of steps made so far.
VOS_QueueId QelCoreEncQueue();
uint32_t QelCoreEncSteps();
