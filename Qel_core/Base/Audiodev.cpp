// Wave-audio devices over ALSA, and the wrapper operations of the device sessions.
#include "Audiodev.h"

#include "Qel_core_log.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Opens ALSA devices, or those of an installed opener, and takes a QelWaveDev through open, reset
// and close. For playback, PlayRoom tells how much fits and PlayData copies it into a free buffer
// and hands that to the device. Close is accepted only after a successful reset, which sets the
// state it checks. This flag is shared by all wrappers and changes only when PlayData reaches a
// device's Write. Nothing locks a QelWaveDev, so callers must not use one from two threads at
// once.
std::atomic<bool> g_running{false};

// ALSA device number N is "default" for 0 and "plughw:N-1" otherwise.
std::string AlsaName(uint32_t number) {
    // Number 2 gives "plughw:1". The plughw layer converts formats and rates the card itself
    // lacks.
    return number == 0 ? std::string("default") : "plughw:" + std::to_string(number - 1);
}

// Expects 0 or a negative errno value; one without its own case, such as -EBUSY, becomes
// QEL_MM_ERROR.
int AlsaAnswer(int err) {
    switch (err) {
        case 0: return QEL_MM_OK;
        case -ENOMEM: return QEL_MM_NOMEM;
        case -ENOENT:
        case -ENODEV: return QEL_MM_NODRIVER;
        case -EINVAL: return QEL_MM_NOTSUPPORTED;
        default: return QEL_MM_ERROR;
    }
}

// Owns the PCM handle, opened non-blocking. ALSA counts in frames and the interface in bytes, so
// each transfer is converted with frameBytes_.
class AlsaDevice final : public QelAudioDevice {
public:
    AlsaDevice(snd_pcm_t* pcm, uint32_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {}
    ~AlsaDevice() override {
        // Close sets pcm_ to null, which keeps the handle from being closed a second time here.
        if (pcm_) snd_pcm_close(pcm_);
    }

    int Read(uint8_t* data, uint32_t length) override {
        // No more than the device holds now: some plugins refuse a read beyond their buffer.
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            // A negative count is an error such as an overrun. Recovery only prepares the stream,
            // so capture has to be started again; 0 tells the caller that nothing is ready yet.
            if (snd_pcm_recover(pcm_, static_cast<int>(avail), 1) < 0) return -1;
            snd_pcm_start(pcm_);
            return 0;
        }
        // Whole frames only: with 4-byte frames, a length of 1002 allows 250 frames, and if 100
        // are available the call reads 100 and returns 400 bytes.
        const snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(length / frameBytes_, static_cast<snd_pcm_uframes_t>(avail));
        if (frames == 0) return 0;
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_, data, frames);
        if (got == -EAGAIN) return 0;
        if (got < 0) got = snd_pcm_recover(pcm_, static_cast<int>(got), 1) == 0 ? 0 : -1;
        return got < 0 ? -1 : static_cast<int>(got * frameBytes_);
    }

    // ALSA keeps its own ring: the block is copied into it and the buffer is free again at once.
    int Write(QelWaveBuffer* buffer) override {
        const uint8_t* data = buffer->Data.data();
        snd_pcm_uframes_t left = buffer->Length / frameBytes_;
        while (left > 0) {
            snd_pcm_sframes_t put = snd_pcm_writei(pcm_, data, left);
            if (put == -EAGAIN) {
                // The ring is full. Waiting up to 100 ms before the next try avoids a busy loop,
                // but it means Write can block; asking Room first avoids that.
                snd_pcm_wait(pcm_, 100);
                continue;
            }
            if (put < 0) {
                // After a successful recovery the loop writes the same remainder again, since data
                // and left move only by what ALSA took.
                if (snd_pcm_recover(pcm_, static_cast<int>(put), 1) < 0) {
                    buffer->InUse = 0;
                    return AlsaAnswer(static_cast<int>(put));
                }
                continue;
            }
            left -= static_cast<snd_pcm_uframes_t>(put);
            data += static_cast<size_t>(put) * frameBytes_;
        }
        buffer->InUse = 0;
        return QEL_MM_OK;
    }

    uint32_t Room() override {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            // An underrun: the device starts again with the next write.
            if (snd_pcm_recover(pcm_, static_cast<int>(avail), 1) < 0) return 0;
            // The first answer was an error code, so the free space must be asked for again after
            // recovery.
            avail = snd_pcm_avail_update(pcm_);
        }
        return avail > 0 ? static_cast<uint32_t>(avail) * frameBytes_ : 0;
    }

    bool Playing() override {
        // A stream that has run dry leaves the running state, so it counts as silent without
        // asking for the delay.
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return false;
        snd_pcm_sframes_t delay = 0;
        return snd_pcm_delay(pcm_, &delay) == 0 && delay > 0;
    }

    // Stops at once. A device with nothing left to be heard is drained instead, so that a plugin
    // that keeps the last bytes (a file) still gets them.
    int Reset() override {
        if (!Playing()) {
            // In non-blocking mode a drain returns at once instead of waiting for the end, so
            // blocking is turned on just for it and off again for later calls. If the drain fails,
            // the drop below still stops the device.
            snd_pcm_nonblock(pcm_, 0);
            const int drained = snd_pcm_drain(pcm_);
            snd_pcm_nonblock(pcm_, 1);
            if (drained == 0) return QEL_MM_OK;
        }
        return AlsaAnswer(snd_pcm_drop(pcm_));
    }

    int Close() override {
        const int err = snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return AlsaAnswer(err);
    }

private:
    snd_pcm_t* pcm_;
    uint32_t frameBytes_;
};

std::unique_ptr<QelAudioDevice> OpenAlsa(QelAudioDirection direction, uint32_t number, const QelWaveFormat& format,
                                         int* error) {
    const uint16_t bits = format.wBitsPerSample;
    const uint16_t channels = format.nChannels;
    const uint32_t rate = format.nSamplesPerSec;
    // 8-bit samples are unsigned and 24-bit ones are packed in three bytes; any other width, such
    // as 20, is refused.
    const snd_pcm_format_t pcmFormat = bits == 8 ? SND_PCM_FORMAT_U8 : bits == 16 ? SND_PCM_FORMAT_S16_LE
                                       : bits == 24 ? SND_PCM_FORMAT_S24_3LE : bits == 32 ? SND_PCM_FORMAT_S32_LE
                                                                                           : SND_PCM_FORMAT_UNKNOWN;
    if (pcmFormat == SND_PCM_FORMAT_UNKNOWN || channels == 0 || rate == 0) {
        *error = QEL_MM_NOTSUPPORTED;
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    const snd_pcm_stream_t stream = direction == QelAudioDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int err = snd_pcm_open(&pcm, AlsaName(number).c_str(), stream, SND_PCM_NONBLOCK);
    if (err < 0) {
        *error = AlsaAnswer(err);
        return nullptr;
    }
    // The last two values allow resampling in software and ask for 500000 microseconds of latency.
    // At 48000 Hz with 4-byte frames that is 24000 frames, or 96000 bytes.
    err = snd_pcm_set_params(pcm, pcmFormat, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 500000);
    if (err < 0) {
        // No AlsaDevice owns the handle yet, so it has to be closed by hand.
        snd_pcm_close(pcm);
        *error = AlsaAnswer(err);
        return nullptr;
    }
    // Read takes only what is already available, and a stream that was never started has nothing.
    // Playback starts by itself once enough has been written.
    if (direction == QelAudioDirection::Capture) snd_pcm_start(pcm);
    *error = QEL_MM_OK;
    // Bits are rounded up to bytes: 24-bit stereo gives 2 * 3 = 6 bytes a frame.
    return std::make_unique<AlsaDevice>(pcm, static_cast<uint32_t>(channels) * ((bits + 7u) / 8u));
}

std::mutex g_openMutex;
QelAudioDeviceOpenFn g_open = nullptr;

// Reset and close answers as the wrapper codes them.
int ResetCode(int answer) {
    switch (answer) {
        case QEL_MM_INVALHANDLE: return 4;
        case QEL_MM_NODRIVER: return 5;
        case QEL_MM_NOMEM:
        case QEL_MM_NOTSUPPORTED: return 6;
        default: return 7;
    }
}

// Differs from ResetCode in one case: QEL_MM_NOTSUPPORTED gives 7 here, not 6.
int CloseCode(int answer) {
    switch (answer) {
        case QEL_MM_INVALHANDLE: return 4;
        case QEL_MM_NODRIVER: return 5;
        case QEL_MM_NOMEM: return 6;
        default: return 7;
    }
}

// A device that is still playing gets one reset and one more close; if it refuses again, the
// result is 7.
int CloseDevice(QelWaveDev* dev) {
    int answer = dev->Device->Close();
    if (answer == QEL_MM_STILLPLAYING) {
        dev->Device->Reset();
        answer = dev->Device->Close();
    }
    if (answer != QEL_MM_OK) return CloseCode(answer);
    dev->Device.reset();
    dev->State = AUDIODEV_CLOSED;
    return 0;
}

}  // namespace

// Affects later opens only. Returning the previous opener lets a test put it back.
QelAudioDeviceOpenFn QelSetAudioDeviceOpen(QelAudioDeviceOpenFn fn) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    QelAudioDeviceOpenFn previous = g_open;
    g_open = fn;
    return previous;
}

std::unique_ptr<QelAudioDevice> QelOpenAudioDevice(QelAudioDirection direction, uint32_t number,
                                                   const QelWaveFormat& format, int* error) {
    // The pointer is copied under the lock and called outside it, so a slow open holds up nobody
    // and an opener may itself call QelSetAudioDeviceOpen.
    QelAudioDeviceOpenFn fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        fn = g_open;
    }
    return fn ? fn(direction, number, format, error) : OpenAlsa(direction, number, format, error);
}

int AudioDevOpen(QelWaveDev* dev, QelAudioDirection direction, uint32_t number, const QelWaveFormat& format,
                 uint32_t count, uint32_t size) {
    if (!dev) return QEL_MM_INVALHANDLE;
    int error = QEL_MM_ERROR;
    // The device is opened before the wrapper is touched, so a failed open leaves dev as it was.
    std::unique_ptr<QelAudioDevice> device = QelOpenAudioDevice(direction, number, format, &error);
    // An opener that returns null but reports QEL_MM_OK must not look like success, so the answer
    // becomes QEL_MM_ERROR.
    if (!device) return error == QEL_MM_OK ? QEL_MM_ERROR : error;
    dev->Buffers.assign(count, QelWaveBuffer{});
    for (QelWaveBuffer& b : dev->Buffers) b.Data.assign(size, 0);
    dev->Device = std::move(device);
    dev->State = AUDIODEV_RUNNING;
    return QEL_MM_OK;
}

int PlayData(QelWaveDev* dev, const uint8_t* data, uint32_t length) {
    if (!dev || !dev->Device || !data) return 0;
    QelWaveBuffer* free = nullptr;
    for (QelWaveBuffer& b : dev->Buffers) {
        if (b.InUse == 0) {
            free = &b;
            break;
        }
    }
    // Data that is too long is refused whole, never split over several buffers.
    if (!free || length > free->Data.size()) return 0;
    std::memcpy(free->Data.data(), data, length);
    free->Length = length;
    // Must be set before Write: the device clears it, perhaps before Write returns, and setting it
    // afterwards would leave the buffer taken for good.
    free->InUse = 1;
    if (dev->Device->Write(free) != QEL_MM_OK) {
        g_running.store(false);
        free->InUse = 0;
        return 0;
    }
    g_running.store(true);
    return 1;
}

uint32_t PlayRoom(QelWaveDev* dev, uint16_t blockAlign) {
    if (!dev || !dev->Device || dev->State != AUDIODEV_RUNNING) return 0;
    uint32_t room = 0;
    // Only the first free buffer counts, because one PlayData call fills just one.
    for (const QelWaveBuffer& b : dev->Buffers) {
        if (b.InUse == 0) {
            room = static_cast<uint32_t>(b.Data.size());
            break;
        }
    }
    if (room == 0) return 0;
    room = std::min(room, dev->Device->Room());
    // With a room of 3001 and a blockAlign of 4, the remainder 1 is dropped and 3000 is returned.
    // The test also keeps a blockAlign of 0 out of the division.
    if (blockAlign > 1) room -= room % blockAlign;
    return room;
}

bool QelAudioDevRunning() { return g_running.load(); }

int AudioDevPlaybackReset(QelWaveDev* dev) {
    if (!dev || dev->State != AUDIODEV_RUNNING || !dev->Device) return 7;
    const int answer = dev->Device->Reset();
    // On a refusal the state stays AUDIODEV_RUNNING and the buffers keep their marks, so the reset
    // can be tried again.
    if (answer != QEL_MM_OK) return ResetCode(answer);
    for (QelWaveBuffer& b : dev->Buffers) b.InUse = 0;
    dev->State = AUDIODEV_RESET;
    return 0;
}

int AudioDevCaptureReset(QelWaveDev* dev) { return AudioDevPlaybackReset(dev); }

int AudioDevPlaybackClose(QelWaveDev* dev) {
    if (!dev || dev->State != AUDIODEV_RESET || !dev->Device) return 7;
    // The reset has already taken every buffer back from the device, so they can be freed before
    // it is closed.
    dev->Buffers.clear();
    return CloseDevice(dev);
}

int AudioDevCaptureClose(QelWaveDev* dev) {
    if (!dev || dev->State != AUDIODEV_RESET || !dev->Device) {
        // A null wrapper is logged as state -1.
        QelLogPrint(QEL_MODULE_CAPTURE, QEL_LOG_ERROR, "Error(AudioDevCaptureClose): AudioDevCaptureClose(%d). %s(%u)",
                    dev ? dev->State : -1, __FILE_NAME__, __LINE__);
        return 7;
    }
    dev->Buffers.clear();
    const int code = CloseDevice(dev);
    if (code != 0) {
        QelLogPrint(QEL_MODULE_CAPTURE, QEL_LOG_ERROR, "Error(AudioDevCaptureClose): waveInClose(%d). %s(%u)", code,
                    __FILE_NAME__, __LINE__);
    }
    return code;
}
