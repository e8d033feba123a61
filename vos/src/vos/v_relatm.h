// Relative timers: one-shot and periodic timers of a length in ms, grouped per owner module.
#pragma once

#include "v_base.h"

// Expiry routine: runs on task TICK with the layer's lock held, after its timer was restarted
// (periodic) or stopped (one-shot); must not wait.
using VOS_TimeOutRoutine = void (*)(uint16_t uwTmSn, uint32_t ulName);

// A running timer's handle (the address of its block); null when the timer is stopped.
using VOS_TimerHandle = void*;

struct VOS_RelTimerGrp;  // the group record (from the heap partition)
using VOS_TimerGrpHandle = VOS_RelTimerGrp*;

constexpr uint8_t VOS_TIMER_ONESHOT = 0;
constexpr uint8_t VOS_TIMER_PERIODIC = 1;

// Owner recorded in a group record that has been freed.
constexpr uint32_t VOS_RELTM_EMPTY_PID = 14;

// Groups: timers 0..uwMaxTimer-1 of one owner, all with the group's routine.
VOS_ErrorCode VOS_InitReltimerGrp(VOS_TimerGrpHandle* phTimerGrp, uint32_t Pid, uint16_t uwMaxTimer,
                                  VOS_TimeOutRoutine TimeOutRoutine);
VOS_ErrorCode VOS_StartRelTimerofGrp(VOS_TimerGrpHandle hTimerGrp, uint16_t uwTmSn, uint32_t ulLength,
                                     uint32_t ulName, uint8_t ucMode);
VOS_ErrorCode VOS_StopRelTimerofGrp(VOS_TimerGrpHandle hTimerGrp, uint16_t uwTmSn);
VOS_ErrorCode VOS_FreeRelTimerGrp(VOS_TimerGrpHandle hTimerGrp);

// Single timers. phTm is the slot that holds the handle while the timer runs (may be null for a
// one-shot timer); hTimerGrp gives the routine called at expiry (a timer without a group, or of a
// group without a routine, expires silently).
VOS_ErrorCode VOS_StartRelTimer(VOS_TimerHandle* phTm, uint32_t Pid, uint32_t ulLength, uint32_t ulName,
                                uint16_t uwTmSn, uint8_t ucMode, VOS_TimerGrpHandle hTimerGrp);
VOS_ErrorCode VOS_StopRelTimer(VOS_TimerHandle* phTm);
VOS_ErrorCode VOS_RestartRelTimer(VOS_TimerHandle* phTm);

// ---------------------------------------------------------------- layer-internal

// Start step 6 (timer part): the pool of relative-timer blocks (once; later calls keep the pool).
VOS_ErrorCode VOS_RelTimerInit();
// Advances the running timers by n ticks, calling expiry routines (TICK; the lock is taken and
// left once per step).
void VOS_RelTimerAdvance(uint32_t ulTicks);
// Blocks on the free list (the pool's size when no timer runs).
uint32_t VOS_RelTimerFreeCount();
