// The RealMedia header scanner over the first bytes of a stream.
#include "RmffHeader.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The scanner reports on the standard output; keep the fuzzer's output readable.
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    RmffFreeHeader(RmffScanHeader(data, size));
    return 0;
}
