// Relative timers: one-shot and periodic timers of a length in ms, grouped per owner module.
#pragma once

#include "v_base.h"

// Expiry routine: runs on task TICK with the layer's lock held; must not wait.
using VOS_TimeOutRoutine = void (*)(uint16_t uwTmSn, uint32_t ulName);

// A running timer's handle (its block); null when the timer is stopped.
using VOS_TimerHandle = void*;

struct VOS_RelTimerGrp;  // the group record (from the heap partition)
using VOS_TimerGrpHandle = VOS_RelTimerGrp*;

constexpr uint8_t VOS_TIMER_ONESHOT = 0;
constexpr uint8_t VOS_TIMER_PERIODIC = 1;

VOS_ErrorCode VOS_InitReltimerGrp(VOS_TimerGrpHandle* phTimerGrp, uint32_t Pid, uint16_t uwMaxTimer,
                                  VOS_TimeOutRoutine TimeOutRoutine);
VOS_ErrorCode VOS_StartRelTimerofGrp(VOS_TimerGrpHandle hTimerGrp, uint16_t uwTmSn, uint32_t ulLength,
                                     uint32_t ulName, uint8_t ucMode);
VOS_ErrorCode VOS_StopRelTimerofGrp(VOS_TimerGrpHandle hTimerGrp, uint16_t uwTmSn);
VOS_ErrorCode VOS_FreeRelTimerGrp(VOS_TimerGrpHandle hTimerGrp);

VOS_ErrorCode VOS_StartRelTimer(VOS_TimerHandle* phTm, uint32_t Pid, uint32_t ulLength, uint32_t ulName,
                                uint16_t uwTmSn, uint8_t ucMode, VOS_TimerGrpHandle hTimerGrp);
VOS_ErrorCode VOS_StopRelTimer(VOS_TimerHandle* phTm);
VOS_ErrorCode VOS_RestartRelTimer(VOS_TimerHandle* phTm);

// ---------------------------------------------------------------- layer-internal

// Start step 6 (timer part): the pool of relative-timer blocks.
VOS_ErrorCode VOS_RelTimerInit();
// Advances the running timers by n ticks, calling expiry routines (TICK, lock taken inside).
void VOS_RelTimerAdvance(uint32_t ulTicks);
