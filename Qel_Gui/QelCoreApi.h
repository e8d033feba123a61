// The GUI's table of engine entry points, bound by name from the engine library at start-up.
// Every slot is null until bound; a call site calls a slot only when it is not null.
#pragma once

#include "QelExports.h"

// One slot of a group this program never binds.
typedef void (*QelUnboundFn)(void);

struct QelCoreApi {
    // 0..9 basic
    Qel_StartCoreFn StartCore;
    Qel_EndCoreFn EndCore;
    Qel_AdjustVolumeFn AdjustOutputVolume;
    Qel_AdjustVolumeFn AdjustInputVolume;
    Qel_GetLastErrInfoFn GetLastErrInfo;
    Qel_RegLogTraceCallBackFn RegLogTraceCallBack;
    Qel_SetLogParamsFn SetLogParams;
    Qel_CoreReadStatusFn CoreReadStatus;
    Qel_CoreReadAblityFn CoreReadAblity;
    Qel_RAND32Fn RAND32;
    // 10 reserved
    QelUnboundFn Reserved10;
    // 11..42 file transcoder: never bound by this program
    QelUnboundFn FileTranscoder[32];
    // 43..53 file download
    Qel_FileDownloadGetFileInfoFn FileDownloadGetFileInfo;
    Qel_FileDownloadStartFn FileDownloadStart;
    Qel_FileDownloadCancelFn FileDownloadCancel;
    Qel_FileDownloadPauseFn FileDownloadPause;
    Qel_FileDownloadResetFn FileDownloadReset;
    Qel_RegReportCallBackFn FileDownloadRegStatusCallBack;
    Qel_RegResultCallbackFn FileDownloadRegResultCallback;
    Qel_RegReportCallBackFn FileDownloadRegLoadCallBack;
    Qel_RegReportCallBackFn FileDownloadRegStartCallBack;
    Qel_RegReportCallBackFn FileDownloadRegStopCallBack;
    Qel_RegReportCallBackFn FileDownloadRegCurrentInfoCallBack;
    // 54..57 spare
    QelUnboundFn Spare[4];
    // 58..62 URL catcher: no library of this system provides them
    QelUnboundFn UrlCatcher[5];
};

static_assert(sizeof(QelCoreApi) == 63 * sizeof(void*), "63 entry-point slots");

// The program's one table; all null until the engine library is bound.
extern QelCoreApi g_QelApi;
