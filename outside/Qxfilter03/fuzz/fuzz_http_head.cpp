// HTTP and ICY answer heads, one line a line: the status line, then header lines. The first 16
// bytes are the byte range asked for.
#include "http.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The two 64-bit range values need 16 bytes; exactly 16 leaves no text, and the checks below
    // then run on a default head.
    if (size < 16) return 0;
    uint64_t asked[2];
    std::memcpy(asked, data, sizeof asked);
    std::string_view text(reinterpret_cast<const char*>(data + 16), size - 16);

    qxf::ResponseHead head;
    bool started = false;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        // Without a newline the line is all that remains, so the whole text is removed and the
        // loop ends.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!started) {
            started = true;
            if (!qxf::StartResponse(line, &head)) return 0;
        } else {
            qxf::AddHeaderLine(line, &head);
        }
        // Every line, the status line included, is also tried as a range value; an accepted range
        // must not run backwards.
        qxf::ContentRange range;
        if (qxf::ParseContentRange(line, &range) && range.last < range.first) std::abort();
    }
    (void)qxf::IsIcyResponse(head);
    (void)qxf::IcyCodecFor(head.content_type);
    (void)qxf::RangeHeaderValue(asked[0], asked[1]);
    const qxf::ServedRange served = qxf::CheckServedRange(asked[0], asked[1], head);
    // An end of 0 is exempt from the order check.
    if (served.error == 0 && served.end != 0 && served.end < served.start) std::abort();
    return 0;
}
