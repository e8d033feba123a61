// The audio playback core: task "AOUT" feeds the playback sessions from their queues on the
// ticks of the queue "TAP"; "SAPY" guards the session list.
#pragma once

#include <cstdint>

// Timer group of module 13, "SAPY", "TAP" and "AOUT". 0, or 255 with nothing left behind.
uint8_t QelCoreAudPlaybackInit();
void QelCoreAudPlaybackMain(uint32_t, uint32_t, uint32_t, uint32_t);
void AudPlaybackTimerCallBack(uint16_t timerNum, uint32_t name);
