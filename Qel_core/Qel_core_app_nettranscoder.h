// The network transcoder (application type 18): the exported calls behind Qel_NetTranscoder...
// Every call that touches the job list is carried out on the routine task.
#pragma once

#include "QelExports.h"

#include <cstdint>

struct CoreCB;
struct QelTaskResultMsg;

uint8_t Qel_StartNettrans(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests);
uint8_t Qel_StopNettrans(uint32_t jobId);
uint8_t Qel_PauseNettrans(uint32_t jobId, int status);
uint8_t Qel_AddSourceNettrans(uint32_t jobId, const ChannelSet* channel);
uint8_t Qel_DelSourceNettrans(uint32_t jobId, int channelId);
uint8_t Qel_AddDestNettrans(uint32_t jobId, const ChannelSet* channel);
uint8_t Qel_DelDestNettrans(uint32_t jobId, int channelId);
uint8_t Qel_ResetNettrans();
uint8_t Qel_SetNettransStatCallBack(ReportCallBack callback);
uint8_t Qel_SetNettransResultCallback(ResultCallBack callback);

uint16_t QelNetTranscoderCount();
// Routine task: the state of the job with the id (-1 when there is none) and the entities of its
// decoder and encoder sessions.
int32_t QelNetTranscoderState(uint32_t jobId, int* decEntities = nullptr, int* encEntities = nullptr);

// Routine task: the end of a job's task.
uint8_t Qel_ProcessResultNettrans(const QelTaskResultMsg* msg, CoreCB* cb);
