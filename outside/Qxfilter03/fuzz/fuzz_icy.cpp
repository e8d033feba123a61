// ICY bodies: the first two bytes give the metadata interval, the rest is the body. The audio and
// the metadata blocks must not depend on how the body is cut into reads.
#include "icy.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Split {
    std::string audio;
    std::vector<std::string> blocks;
};

Split Demux(uint32_t metaint, const uint8_t* data, size_t size, size_t piece) {
    Split out;
    qxf::IcyDemuxer demuxer(metaint);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        demuxer.Feed(
            data + at, n, [&](const uint8_t* audio, size_t len) { out.audio.append(reinterpret_cast<const char*>(audio), len); },
            [&](std::string_view block) {
                out.blocks.emplace_back(block);
                if (auto title = qxf::ParseStreamTitle(block)) (void)title->size();
            });
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t metaint = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const size_t piece = 1 + data[2] % 64;
    data += 3;
    size -= 3;
    const Split whole = Demux(metaint, data, size, size ? size : 1);
    const Split cut = Demux(metaint, data, size, piece);
    if (whole.audio != cut.audio || whole.blocks != cut.blocks) std::abort();
    if (whole.audio.size() > size) std::abort();
    (void)qxf::ParseStreamTitle(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
