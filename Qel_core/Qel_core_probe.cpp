// Source probing.
//
// The probes read a source through the stream reader and the codec plug-ins; until they are
// built a download probe answers 255 and a conversion probe 185, each with a log line.
#include "Qel_core_probe.h"

#include "Qel_core_log.h"
#include "Qel_core_routine.h"
#include "vos.h"

uint8_t GetDownloadFileInfo(uint32_t /*jobId*/, SourceRecord* source, DownloadFileInfo* info) {
    if (!source || !info) return QEL_INVALID_PARAMS;
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(GetDownloadFileInfo): no probe for this source. %s(%u)", __FILE_NAME__,
                __LINE__);
    return QEL_FAILED;
}

void QelFreeAudInfo(AudInfo* info) {
    if (info) VOS_MemFree(QEL_MODULE_ROUTINE, info);
}

uint8_t GetAudioInfoFromFile(SourceRecord* source, StreamTransInfo* info) {
    if (!source || !info) return QEL_INVALID_PARAMS;
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(GetAudioInfoFromFile): no probe for this source. %s(%u)", __FILE_NAME__,
                __LINE__);
    return QEL_SOURCE_UNSUPPORTED;
}
