// Voice-activity detection by block energy (see VadApi.h for the entry points and the threshold).
#include "VadApi.h"

#include <cstring>
#include <type_traits>

// Both entry points need C linkage and default visibility, because callers look them up by their
// plain names.
#define VAD_EXPORT extern "C" __attribute__((visibility("default")))

VAD_EXPORT int Vad_Init(void) { return 0; }

VAD_EXPORT int Vad_IsVoice(uint16_t* result, const int16_t* pcm) {
    if (!result || !pcm) return -1;
    int16_t samples[VAD_BLOCK_SAMPLES];
    std::memcpy(samples, pcm, sizeof samples);
    int64_t energy = 0;
    // The sum needs 64 bits: 80 samples of -32768 give 80 x 2^30 = 85899345920.
    for (int16_t s : samples) energy += int64_t{s} * s;
    const int64_t threshold = int64_t{VAD_BLOCK_SAMPLES} * VAD_VOICE_RMS * VAD_VOICE_RMS;
    const uint16_t voice = energy >= threshold ? 1 : 0;
    std::memcpy(result, &voice, sizeof voice);
    return 0;
}

// Callers bind through these typedefs, so a changed signature must stop the build here.
static_assert(std::is_same_v<decltype(&Vad_Init), Vad_InitFn>);
static_assert(std::is_same_v<decltype(&Vad_IsVoice), Vad_IsVoiceFn>);
