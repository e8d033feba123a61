// Audio capture device sessions. The list is guarded by its own lock, so a session is deleted
// whichever task ends the entry.
#include "Qel_core_audcapture.h"

#include "Qel_core_log.h"
#include "Qel_core_msg.h"

#include <memory>
#include <mutex>

namespace {

// Covers the list head and the Next links only. Opening, closing and reading a device happen
// without it, so a slow device does not hold up lookups or counts.
std::mutex g_capLock;
AudCapDevSession* g_capHead = nullptr;  // with g_capLock held

// Compares addresses and never reads through the argument, so a pointer to a freed session can be
// tested. The caller must already hold g_capLock.
bool OnList(const AudCapDevSession* session) {
    for (const AudCapDevSession* s = g_capHead; s; s = s->Next) {
        if (s == session) return true;
    }
    return false;
}

}  // namespace

AudCapDevSession* Qel_CreateOneAudcapDevSession(const QelAudCapRequest* request, uint8_t* outCode) {
    if (!request || !outCode) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    auto session = std::make_unique<AudCapDevSession>();
    session->Request = *request;
    const QelWaveFormat format = request->Format;
    const int answer = AudioDevOpen(&session->Dev, QelAudioDirection::Capture, request->DeviceNumber, format, 0, 0);
    if (answer != QEL_MM_OK) {
        QelLogPrint(QEL_MODULE_CAPTURE, QEL_LOG_ERROR, "Error(Qel_CreateOneAudcapDevSession): waveInOpen(%d). %s(%u)", answer,
                    __FILE_NAME__, __LINE__);
        *outCode = QEL_FAILED;
        return nullptr;
    }
    // The device is open by now, so only working sessions reach the list; on the failure path
    // above, the unique_ptr frees a session nobody else has seen.
    std::lock_guard<std::mutex> lock(g_capLock);
    session->Next = g_capHead;
    g_capHead = session.get();
    *outCode = QEL_OK;
    return session.release();
}

uint8_t FindOneAudcapDevSession(const AudCapDevSession* session) {
    if (!session) return QEL_NULL_POINTER;
    std::lock_guard<std::mutex> lock(g_capLock);
    return OnList(session) ? QEL_OK : QEL_FAILED;
}

uint8_t DeinitAudCapture(QelWaveDev* dev) {
    if (!dev) return QEL_NULL_POINTER;
    if (dev->State == AUDIODEV_CLOSED || !dev->Device) return QEL_FAILED;
    AudioDevCaptureReset(dev);
    return AudioDevCaptureClose(dev) == 0 ? QEL_OK : QEL_FAILED;
}

uint8_t Qel_DeleteOneAudcapDevSession(AudCapDevSession* session) {
    if (!session) return QEL_NULL_POINTER;
    std::unique_ptr<AudCapDevSession> owned;
    {
        // Lookup and unlinking share one hold of the lock, so of two tasks deleting the same
        // session, one gets it and the other leaves with QEL_INVALID_PARAMS.
        std::lock_guard<std::mutex> lock(g_capLock);
        if (!OnList(session)) {
            QelLogPrint(QEL_MODULE_CAPTURE, QEL_LOG_ERROR, "Error(Qel_DeleteOneAudcapDevSession): session handle not exist!%s(%u)",
                        __FILE_NAME__, __LINE__);
            return QEL_INVALID_PARAMS;
        }
        // Walking the address of each link removes the head and a middle entry alike. The walk
        // needs no end test because OnList has just found the session under this same lock.
        AudCapDevSession** link = &g_capHead;
        while (*link != session) link = &(*link)->Next;
        *link = session->Next;
        owned.reset(session);
    }
    const uint8_t code = DeinitAudCapture(&owned->Dev);
    if (code != QEL_OK) {
        QelLogPrint(QEL_MODULE_CAPTURE, QEL_LOG_ERROR,
                    "Error(Qel_DeleteOneAudcapDevSession): DeinitAudCapture failed!error code : %u. %s(%u)", code, __FILE_NAME__,
                    __LINE__);
    }
    return QEL_OK;
}

uint32_t ReadAudcapDevSession(AudCapDevSession* session, uint8_t* data, uint32_t length) {
    // The list is not consulted here, so the caller must keep the session from being deleted
    // during the read.
    if (!session || !data || session->Dev.State != AUDIODEV_RUNNING || !session->Dev.Device) return 0;
    const uint16_t align = session->Request.Format.nBlockAlign;
    // With 4-byte frames a length of 1023 becomes 1020, and 3 becomes 0 and reads nothing. The
    // test also avoids a division by an align of 0.
    if (align > 1) length -= length % align;
    if (length == 0) return 0;
    const int got = session->Dev.Device->Read(data, length);
    // A negative answer must not reach the cast, where it would turn into a huge byte count.
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

uint32_t QelAudcapSessionCount() {
    std::lock_guard<std::mutex> lock(g_capLock);
    uint32_t n = 0;
    for (const AudCapDevSession* s = g_capHead; s; s = s->Next) ++n;
    return n;
}
