// The encoder core: the sessions of every job that writes output, stepped by task ENC on the
// ticks that each session's timer puts on the queue "T_E"; "Enc" guards the list and every step.
#pragma once

#include "v_relatm.h"

#include <cstdint>

struct CoreCB;
struct Entity;

// One encoder session (from module-10 memory).
struct EncSession {
    uint8_t Name[4];             // unique among encoder sessions
    uint32_t AttrWord;           // downloads 0x01060300, others 0x01060200
    uint32_t Ssrc;               // unique in the SSRC table
    uint32_t Status;             // 0 stopped, 1 running, 2 paused
    uint32_t AlwaysPump;         // 1 for download segments
    VOS_TimerGrpHandle TimerGroup;
    uint16_t TimerNum;
    uint32_t IntervalMs;
    Entity* Entities;
    uint64_t TotalSize;          // progress state: input size in bytes, 0 unknown
    uint64_t OctetsReported;     // octets at the last report
    uint32_t TotalSeconds;       // input duration, 0 unknown
    uint32_t SecondsReported;    // seconds at the last report
    uint16_t LastPercent;
    int32_t Segmented;           // 1 when the session is one of several of one job
    CoreCB* CB;
    EncSession* Next;
};

// Builds the core: timer group of module 10 (one timer per session slot), "Enc", the SSRC table,
// the queue "T_E" and the task "ENC". 0, or 255 with nothing left behind.
uint8_t QelCoreEncInit();
// Deletes the sessions, the timer group, the SSRC table and "Enc"; "T_E" and ENC stay, ENC blocked
// on the empty queue. 0, or 255 when a session could not be deleted.
uint8_t QelCoreEncEnd();

// 0; 210 not in the list; 213 "Enc" not had within 6000 ms; 253 null.
uint8_t Qel_DeleteOneEncSession(EncSession* session);
// 0; 252 unknown session; 255 "Enc" not had within 200 ms.
uint8_t QEL_SetEncSessionStatus(EncSession* session, uint32_t status);
// The control block of a session that is in the list, else null (the pointer is compared, never
// followed, until it is found in the list).
CoreCB* QelEncFindCBOfSession(const void* session);

// The timer group's routine (task TICK, layer lock held) and the task body.
void TimerForSessionEncPacket(uint16_t timerNum, uint32_t name);
void QelCoreEncMain(uint32_t, uint32_t, uint32_t, uint32_t);
// One step of a session, with "Enc" held.
void SessionEncPacket(EncSession* session);
