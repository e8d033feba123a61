// The engine's log front end and the relays handed to plug-ins, the stream reader and the GUI.
#pragma once

#include "QelApi.h"

// Engine module numbers of log lines and memory owners.
constexpr int QEL_MODULE_ROUTINE = 8;
constexpr int QEL_MODULE_DEC = 9;
constexpr int QEL_MODULE_ENC = 10;
constexpr int QEL_MODULE_LOG = 11;
constexpr int QEL_MODULE_CAPTURE = 12;
constexpr int QEL_MODULE_PLAYBACK = 13;

// Log levels.
constexpr int QEL_LOG_ALWAYS = -1;
constexpr int QEL_LOG_ERROR = 1;
constexpr int QEL_LOG_WARNING = 2;
constexpr int QEL_LOG_UNEXPECTED = 3;
constexpr int QEL_LOG_KEY = 4;
constexpr int QEL_LOG_DEBUG = 5;

// Filters a line by the current settings and sends it to the log module. Lines of modules other
// than 8 to 11 and null formats are dropped. The format is always a constant of the engine; data
// (URLs, titles) goes in through "%s".
void QelLogPrint(int module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// QelLogPrint(8, level, "%s", text): the trace relay of plug-ins and the stream reader, and the
// engine's log function in the CoreOutputRecord.
void QelPluginTrace(int level, const char* text);

// Forwards a non-null record to the file transcoder's codec-information callback.
void QelCodeInfoRelay(CodeInfo* info);

// ---------------------------------------------------------------- log module (module 11)

struct VOS_MsgHeader;

// Posts the settings of a CoreLogParams record to the log module: active 1 only for Active 1,
// the level byte, the module number of the selector (1 routine 8, 2 decoder 9, 3 encoder 10,
// 4 capture 12, 5 playback 13, else 0 all). 0 posted, 253 null, 251 no message, 255 not sent.
uint8_t QelCoreSetLogParams(const CoreLogParams* params);
// Posts the trace callback (null clears it). Codes as above.
uint8_t QelCoreRegLogTrace(LogTraceCallBack callback);

// Module 11's routines.
uint32_t QelCoreLogInitEntrance(uint32_t stage);
void QelCoreLogMsgHandler(VOS_MsgHeader* msg);
// Starts the log module: default settings, VtLog and its start lines. 0, or 255 when file
// logging could not be set up (the module runs without it).
uint8_t QelCoreLogInit();
// Writes "Closing..." into the file, closes and unloads VtLog. Runs once; later calls do nothing.
void QelCoreLogClose();
// 1 while VtLog is loaded and its log file open.
int QelLogFileReady();
