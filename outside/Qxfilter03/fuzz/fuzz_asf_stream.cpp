// ASF streams as an mms or mmsh server sends them: the header object, then data packets. The
// index counters must not depend on how the bytes are cut into reads.
#include "asf_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] * 37u;
    ++data;
    --size;

    (void)qxf::AsfHeaderObjectSize(data, size);
    (void)qxf::ReadAsfHeaderFacts(data, size);
    (void)qxf::ParseAsfPacket(data, size);

    AsfIndexInfo whole{};
    qxf::AsfIndexCounter one;
    one.Feed(data, size, &whole);
    AsfIndexInfo cut{};
    qxf::AsfIndexCounter counter;
    for (size_t at = 0; at < size; at += piece) counter.Feed(data + at, size - at < piece ? size - at : piece, &cut);
    if (std::memcmp(&whole, &cut, sizeof whole) != 0) std::abort();
    return 0;
}
