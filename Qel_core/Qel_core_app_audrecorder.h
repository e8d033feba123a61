// The audio recorder (application type 16): the exported calls behind Qel_AudRecorder...,
// carried out on the routine task.
#pragma once

#include "QelExports.h"

#include <cstdint>

struct CoreCB;
struct QelTaskResultMsg;

uint8_t Qel_AddAudRecSetting(uint32_t recorderId, CodecSet* set, const void* dest);
uint8_t Qel_DelAudRecSetting(uint32_t recorderId, int* settingId);
uint8_t Qel_ProcessCommAudRec(uint32_t recorderId, int command, void* argument);
uint8_t Qel_OpenFileAudRec(int flag);
uint8_t Qel_SetAudRecStatCallBack(ReportCallBack callback);
uint8_t Qel_SetAudRecResultCallback(ResultCallBack callback);

uint16_t QelAudRecorderCount();

// Routine task: the end of a recorder's job.
void Qel_ProcessResultAudRec(const QelTaskResultMsg* msg, CoreCB* cb);
