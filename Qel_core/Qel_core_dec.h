// The decoder core: the decoding sessions of conversions, the audio recorder and the network
// transcoder, stepped by task DEC on the ticks of the queue "T_D"; "Dec" guards the list.
#pragma once

#include "v_relatm.h"

#include <cstdint>

struct CoreCB;
struct Entity;

// One decoder session (from module-9 memory).
struct DecSession {
    uint8_t Name[4];
    uint32_t AttrWord;           // 0x02060200
    uint32_t Ssrc;
    uint32_t Status;             // 1 at creation, 0 stopped, 2 paused
    uint32_t AlwaysPump;         // always 0
    VOS_TimerGrpHandle TimerGroup;
    uint16_t TimerNum;
    uint32_t IntervalMs;
    Entity* Entities;
    CoreCB* CB;
    DecSession* Next;
};

// As QelCoreEncInit with module 9, "Dec", "T_D", task "DEC" and session count + 1 timers.
uint8_t QelCoreDecInit();
uint8_t QelCoreDecEnd();

// 0; 252 null or not in the list; 213 "Dec" not had within 6000 ms.
uint8_t Qel_DeleteOneDecSession(DecSession* session);
// 0; 252 unknown session; 255 "Dec" not had within 200 ms.
uint8_t QEL_SetDecSessionStatus(DecSession* session, uint32_t status);
CoreCB* QelDecFindCBOfSession(const void* session);

void TimerForSessionDecPacket(uint16_t timerNum, uint32_t name);
void QelCoreDecMain(uint32_t, uint32_t, uint32_t, uint32_t);
void SessionDecPacket(DecSession* session);
