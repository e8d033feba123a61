// The 10 ms tick: the timer procedure, the tasks VCLK and TICK, and the thread that drives it.
#pragma once

#include "v_base.h"

// ---------------------------------------------------------------- layer-internal

// Start step 6 (tick part): counters and the event "CLCK1".
VOS_ErrorCode VOS_TickInit();

// The timer procedure, given the monotonic time in ms: counts the 10 ms boundaries passed since
// its last call as pending ticks and wakes VCLK. Driven by the layer's timer thread, or by hand.
void VOS_TimerProc(uint64_t ullNowMs);

// One processing step of TICK: takes the pending ticks, advances the relative timers and the
// calendar. Returns the ticks processed.
uint32_t VOS_TickProcess();

// Pending ticks not yet processed, and total ticks since start.
uint32_t VOS_TickPending();

// Entries of the tasks TICK and VCLK.
void VOS_TickTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t);
void VOS_ClockTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t);

// Start step 15: the private timer thread that sleeps to absolute 10 ms deadlines on the
// monotonic clock and calls VOS_TimerProc.
VOS_ErrorCode VOS_TimerThreadStart();
