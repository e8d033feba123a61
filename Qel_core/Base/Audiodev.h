// Wave-audio devices: a small device interface (ALSA on Linux, or a device a test installs) and
// the wrapper the capture and playback sessions keep: the device, its state and its buffers.
#pragma once

#include "Qel_core_common.h"

#include <cstdint>
#include <memory>
#include <vector>

// The device answers of the wrapper's operations, numbered like the multimedia system's.
constexpr int QEL_MM_OK = 0;
constexpr int QEL_MM_INVALHANDLE = 5;
constexpr int QEL_MM_NODRIVER = 6;
constexpr int QEL_MM_NOMEM = 7;
constexpr int QEL_MM_NOTSUPPORTED = 8;
constexpr int QEL_MM_ERROR = 1;
constexpr int QEL_MM_STILLPLAYING = 33;

// Wrapper states.
constexpr int32_t AUDIODEV_CLOSED = 0;
constexpr int32_t AUDIODEV_RUNNING = 1;
constexpr int32_t AUDIODEV_RESET = 5;

// One buffer of a playback wrapper; InUse is 1 while the device holds it.
struct QelWaveBuffer {
    std::vector<uint8_t> Data;
    uint32_t Length = 0;
    uint32_t InUse = 0;
};

// A PCM device opened for capture or playback.
class QelAudioDevice {
public:
    virtual ~QelAudioDevice() = default;
    // Capture: the bytes that are ready now, at most `length`, without waiting; -1 on a failure.
    virtual int Read(uint8_t* data, uint32_t length) = 0;
    // Playback: takes the buffer (its InUse is 1) and clears InUse when it has been played.
    // QEL_MM_OK or a device answer.
    virtual int Write(QelWaveBuffer* buffer) = 0;
    // Playback: the bytes it takes now without waiting.
    virtual uint32_t Room() { return UINT32_MAX; }
    // Playback: true while written sound is still to be heard.
    virtual bool Playing() { return false; }
    // Stops at once and gives back every buffer it holds.
    virtual int Reset() = 0;
    // QEL_MM_STILLPLAYING while buffers are queued.
    virtual int Close() = 0;
};

enum class QelAudioDirection { Capture, Playback };

// Opens device `number` for the format; null with a device answer in *error.
using QelAudioDeviceOpenFn = std::unique_ptr<QelAudioDevice> (*)(QelAudioDirection direction, uint32_t number,
                                                                 const QelWaveFormat& format, int* error);
// Replaces the device opener (null restores ALSA); returns the previous one.
QelAudioDeviceOpenFn QelSetAudioDeviceOpen(QelAudioDeviceOpenFn fn);
std::unique_ptr<QelAudioDevice> QelOpenAudioDevice(QelAudioDirection direction, uint32_t number,
                                                   const QelWaveFormat& format, int* error);

// The wrapper of one device session.
struct QelWaveDev {
    std::unique_ptr<QelAudioDevice> Device;
    int32_t State = AUDIODEV_CLOSED;
    std::vector<QelWaveBuffer> Buffers;
};

// Opens the wrapper's device and gives it `count` buffers of `size` bytes: 0 (state 1) or the
// device answer.
int AudioDevOpen(QelWaveDev* dev, QelAudioDirection direction, uint32_t number, const QelWaveFormat& format,
                 uint32_t count, uint32_t size);

// 1 written, 0 not (no free buffer, too long, or refused by the device).
int PlayData(QelWaveDev* dev, const uint8_t* data, uint32_t length);
// The bytes PlayData takes now: a free buffer's size, at most what the device takes without
// waiting, in whole frames of `blockAlign` bytes; 0 when none.
uint32_t PlayRoom(QelWaveDev* dev, uint16_t blockAlign);
// Set while the last write reached the device.
bool QelAudioDevRunning();

// State 1 only (else 7): 0 and state 5; a device answer maps to 4 (5), 5 (6), 6 (7, 8), 7.
int AudioDevPlaybackReset(QelWaveDev* dev);
// State 5 only (else 7): frees the buffers and closes; 0 and state 0; 4, 5, 6 as above; a device
// still playing is reset and closed again.
int AudioDevPlaybackClose(QelWaveDev* dev);
int AudioDevCaptureClose(QelWaveDev* dev);
// State 1 only (else 7): stops capturing, state 5.
int AudioDevCaptureReset(QelWaveDev* dev);
