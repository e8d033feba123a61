// The probe of a source's first bytes (MP3 frames, ID3 tags, a RealMedia header in front).
#include "Mp3Decoder_realfix.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const int quiet = Codec_RegTrace(nullptr);
    (void)quiet;
    auto info = std::make_unique<AudInfo>();
    (void)Codec_ReadInfo(data, static_cast<int>(size), info.get(), nullptr);
    return 0;
}
