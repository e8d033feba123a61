// The audio playback core: task "AOUT" feeds the playback sessions from their queues on the
// ticks of the queue "TAP"; "SAPY" guards the session list.
#pragma once

#include "Audiodev.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Timer group of module 13, "SAPY", "TAP" and "AOUT". 0, or 255 with nothing left behind.
uint8_t QelCoreAudPlaybackInit();
void QelCoreAudPlaybackMain(uint32_t, uint32_t, uint32_t, uint32_t);
// Posts a tick for the timer number; answers the count waiting in "TAP" when 240 or more wait
// (and posts nothing), else 0.
int32_t QelAudPlaybackTick(uint16_t timerNum);
void AudPlaybackTimerCallBack(uint16_t timerNum, uint32_t name);

// Reads up to `size` bytes of what a playback session plays; the bytes read.
using QelPlaySourceFn = uint32_t (*)(void* source, uint8_t* data, uint32_t size);

// What an audio-playback exit opens: device number (0 the default device) and PCM format.
struct QelAudPlayRequest {
    uint32_t DeviceNumber;
    QelWaveFormat Format;
};

struct AudPlayDevSession {
    QelWaveDev Dev;
    int32_t Ready = 0;                 // the readiness event: set while the device can take data
    uint16_t BlockAlign = 1;           // bytes of one frame; writes are whole frames
    uint16_t TimerNum = 0;             // its timer in the core's group
    bool HasTimer = false;
    uint32_t Queue = 0xFFFFFFFFu;      // its message queue: what the playback exit queues
    QelPlaySourceFn Read = nullptr;    // the queue or ring it plays from
    void* Source = nullptr;
    std::vector<uint8_t> Buffer;       // one read's worth
    uint32_t Carry = 0;                // bytes of a split frame at the start of Buffer
    std::vector<uint8_t> Pending;      // the queue item being played, from PendingAt on
    uint32_t PendingAt = 0;
    std::mutex Lock;                   // the device and the item being played
    AudPlayDevSession* Next = nullptr;
};

// Opens the device, gives the session its queue and a timer of the core (10 ms, periodic) and
// puts it on the list, ready: the session, or null with 253 (null request), 255 (device not
// opened, its answer logged), 211 (no free timer), 215 (queue not created).
AudPlayDevSession* Qel_CreateOneAudplayDevSession(const QelAudPlayRequest* request, uint8_t* outCode);
// Puts an opened session on the list; 253 null, 255 when "SAPY" is not had.
uint8_t QelAddAudplayDevSession(AudPlayDevSession* session);
// Reads the session's source into its buffer and plays it until the source has nothing more or
// the device takes nothing more now (what is left waits for the next tick); a refused write is
// logged and the loop goes on with the next read.
void SessionPlaybackPacket(AudPlayDevSession* session);
// True when the session has nothing queued, nothing half played and the device is silent.
bool QelAudplaySessionIdle(AudPlayDevSession* session);
// 0; 253 null; 252 not on the list (the list unchanged); 0 without deleting when "SAPY" is not
// had within 1000 ms. The timer stops, the device is reset and closed (a failure is logged), the
// queue goes and the session is freed.
uint8_t Qel_DeleteOneAudplayDevSession(AudPlayDevSession* session);
uint8_t FindOneAudplayDevSession(const AudPlayDevSession* session);
// 0; 253 null; 255 not opened or the close failed.
uint8_t DeinitAudPlayback(QelWaveDev* dev);
uint32_t QelAudplaySessionCount();
