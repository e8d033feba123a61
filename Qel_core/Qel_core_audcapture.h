// Audio capture device sessions: one open capture device per audio-capture entry, on one list.
#pragma once

#include "Audiodev.h"

#include <cstdint>

// What an audio-capture entry opens: device number (0 the default device) and PCM format.
struct QelAudCapRequest {
    uint32_t DeviceNumber;
    QelWaveFormat Format;
};

struct AudCapDevSession {
    QelWaveDev Dev;
    QelAudCapRequest Request;
    AudCapDevSession* Next = nullptr;
};

// Opens the device and puts the session on the list: the session, or null with 253 (null
// request), 255 (device not opened; its answer is logged).
AudCapDevSession* Qel_CreateOneAudcapDevSession(const QelAudCapRequest* request, uint8_t* outCode);
// 0; 253 null; 252 not on the list. The device is reset and closed (a failure is logged and the
// session is freed all the same).
uint8_t Qel_DeleteOneAudcapDevSession(AudCapDevSession* session);
// 0 on the list, 255 not, 253 null.
uint8_t FindOneAudcapDevSession(const AudCapDevSession* session);
// 0; 253 null; 255 not opened or the close failed.
uint8_t DeinitAudCapture(QelWaveDev* dev);
// The captured bytes ready now, at most `length` (whole frames); 0 when none or on a failure.
uint32_t ReadAudcapDevSession(AudCapDevSession* session, uint8_t* data, uint32_t length);
// Sessions on the list.
uint32_t QelAudcapSessionCount();
