/* The voice-activity detection library Qxfilter02 ("Qxfilter02.dll", libQxfilter02.so in the
 * program folder), loaded by the MP3 decoder plug-in for its silence search.
 *
 * Two entry points, exported under these names:
 *
 *   int Vad_Init(void)
 *       Prepares the detector. Called once after loading; returns 0.
 *
 *   int Vad_IsVoice(uint16_t* result, const int16_t* pcm)
 *       Examines one block of VAD_BLOCK_BYTES bytes: VAD_BLOCK_SAMPLES signed 16-bit samples in
 *       the machine's byte order, channels interleaved as the decoder wrote them (no alignment
 *       needed). Sets *result to 1 when the block holds voice and to 0 when it is silent, and
 *       returns 0; returns -1 for a null argument and leaves *result alone.
 *
 * The detector looks at energy only: a block holds voice when the root mean square of its
 * samples is at least VAD_VOICE_RMS (104 of 32768, about -50 dBFS), that is when the sum of the
 * squares of its 80 samples is at least 80 x 104 x 104. It keeps no state between blocks, so any
 * number of threads may call it at once.
 */
#ifndef CORVASSO_VAD_API_H
#define CORVASSO_VAD_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAD_BLOCK_BYTES 160
#define VAD_BLOCK_SAMPLES 80
#define VAD_VOICE_RMS 104

typedef int (*Vad_InitFn)(void);
typedef int (*Vad_IsVoiceFn)(uint16_t* result, const int16_t* pcm);

#ifdef __cplusplus
}
#endif

#endif /* CORVASSO_VAD_API_H */
