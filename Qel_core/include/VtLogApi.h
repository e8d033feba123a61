/* The boundary between the engine and the logging library VtLog ("VtLog.dll", libVtLog.so in the
 * program folder), which the engine loads by name and binds by these entry-point names:
 *
 *   int  CreateLogMod(const VtLogRecord* record)  0 when the log file is open and ready
 *   void CoreTrace(const char* text)               appends `text` as one line
 *   void DeleteLogMod(void)                        closes the log
 *
 * `text` is data, never a format. The three calls may come from any thread. The library keeps
 * the file below `MaxSize` bytes: a line that would pass the limit first moves the file to
 * "<path>.1" (replacing an older one) and starts a new file.
 */
#ifndef CORVASSO_VTLOG_API_H
#define CORVASSO_VTLOG_API_H

#include <stddef.h>
#include <stdint.h>

#include "MediaRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The record of CreateLogMod, 8983 bytes. */
typedef struct VtLogRecord {
    int32_t PathLength;     /*    0 length of Path */
    char Path[8968];        /*    4 the log file, zero-terminated */
    int32_t MaxSize;        /* 8972 the largest file in bytes (the engine gives 3145728) */
    int32_t Flags;          /* 8976 0 */
    uint8_t Reserved8980;   /* 8980 0 */
    int16_t Mark;           /* 8981 VTLOG_RECORD_MARK; a record without it is refused */
} VtLogRecord;

#pragma pack(pop)

CORVASSO_STATIC_ASSERT(sizeof(VtLogRecord) == 8983, "VtLogRecord is 8983 bytes");
CORVASSO_STATIC_ASSERT(offsetof(VtLogRecord, Path) == 4, "VtLogRecord.Path");
CORVASSO_STATIC_ASSERT(offsetof(VtLogRecord, MaxSize) == 8972, "VtLogRecord.MaxSize");
CORVASSO_STATIC_ASSERT(offsetof(VtLogRecord, Flags) == 8976, "VtLogRecord.Flags");
CORVASSO_STATIC_ASSERT(offsetof(VtLogRecord, Reserved8980) == 8980, "VtLogRecord.Reserved8980");
CORVASSO_STATIC_ASSERT(offsetof(VtLogRecord, Mark) == 8981, "VtLogRecord.Mark");

#define VTLOG_RECORD_MARK 22167
#define VTLOG_DEFAULT_MAX_SIZE 3145728

typedef int (*CreateLogModFn)(const VtLogRecord* record);
typedef void (*CoreTraceFn)(const char* text);
typedef void (*DeleteLogModFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVASSO_VTLOG_API_H */
