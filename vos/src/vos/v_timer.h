// The 10 ms tick: the timer procedure, the tasks VCLK and TICK, and the thread that drives it.
#pragma once

#include "v_base.h"

// ---------------------------------------------------------------- layer-internal

// Start step 6 (tick part): counters and the event "CLCK1", not signalled. A further call starts
// the counters afresh (tests drive the tick by hand).
VOS_ErrorCode VOS_TickInit();

// The timer procedure, given the monotonic time in ms: counts the 10 ms boundaries passed since
// its last call as pending ticks and wakes VCLK. Driven by the layer's timer thread, or by hand.
void VOS_TimerProc(uint64_t ullNowMs);

// One processing step of TICK: takes the pending ticks, advances the relative timers and the
// calendar. Returns the ticks processed.
uint32_t VOS_TickProcess();

// Pending ticks not yet processed; total ticks since start (64-bit, never wraps); the ticks
// counted towards the calendar's next second (0..99).
uint32_t VOS_TickPending();
uint64_t VOS_TickTotal();
uint32_t VOS_TickSubSecond();

// Entry of task TICK: waits for its event bits and processes the ticks on 0x8000.
void VOS_TickTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t);
// Entry of task VCLK: waits on "CLCK1" and posts event bit 0x8000 to TICK, whose task id is
// VCLK's first start argument.
void VOS_ClockTaskEntry(uint32_t ulTickTaskId, uint32_t, uint32_t, uint32_t);
// The event bit VCLK posts to TICK.
constexpr uint32_t VOS_TICK_EVENT = 0x8000;

// Start step 15: the private timer thread that sleeps to absolute 10 ms deadlines on the
// monotonic clock and calls VOS_TimerProc. Started once; later calls do nothing.
VOS_ErrorCode VOS_TimerThreadStart();
