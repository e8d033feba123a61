/*
 * Turns the text of an HTTP or ICY answer into a ResponseHead and decides whether that answer fits
 * the byte range asked for. StartResponse must see the status line first, because it replaces the
 * whole head; AddHeaderLine then fills it line by line. IsIcyResponse and CheckServedRange read
 * the finished head. Ends are exclusive in the range asked for and in ServedRange but inclusive in
 * Content-Range, so conversions add or subtract one.
 */
#include "http.h"

#include <cctype>
#include <charconv>

#include "StreamReader.h"
#include "url.h"

namespace qxf {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Accepts digits alone, with space around them: "12x", "-1" and a number too large for 64 bits
// fail. The target may already be written when trailing text causes the failure.
bool ParseU64(std::string_view s, uint64_t* value) {
    s = Trim(s);
    if (s.empty()) return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *value);
    return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

bool ParseContentRange(std::string_view value, ContentRange* range) {
    value = Trim(value);
    if (!StartsWithNoCase(value, "bytes")) return false;
    value.remove_prefix(5);
    value = Trim(value);
    size_t dash = value.find('-');
    size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
    ContentRange r;
    if (!ParseU64(value.substr(0, dash), &r.first)) return false;
    if (!ParseU64(value.substr(dash + 1, slash - dash - 1), &r.last)) return false;
    std::string_view total = Trim(value.substr(slash + 1));
    if (total != "*") {
        uint64_t t = 0;
        if (!ParseU64(total, &t)) return false;
        // The last byte is inclusive, so of 200 bytes the highest is 199 and "100-199/199" is
        // refused.
        if (r.last >= t) return false;
        r.total = t;
    }
    if (r.last < r.first) return false;
    *range = r;
    return true;
}

// Works on a fresh head and assigns it only on success, so a new answer drops the earlier one's
// headers and a bad line leaves the head as it was.
bool StartResponse(std::string_view line, ResponseHead* head) {
    line = Trim(line);
    ResponseHead fresh;
    std::string_view rest;
    if (StartsWithNoCase(line, "HTTP/")) {
        size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        rest = Trim(line.substr(space + 1));
    } else if (StartsWithNoCase(line, "ICY ")) {
        fresh.icy_status = true;
        rest = Trim(line.substr(4));
    } else {
        return false;
    }
    int status = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
    if (ec != std::errc() || ptr == rest.data()) return false;
    fresh.status = status;
    *head = fresh;
    return true;
}

void AddHeaderLine(std::string_view line, ResponseHead* head) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = LowerAscii(Trim(line.substr(0, colon)));
    std::string_view value = Trim(line.substr(colon + 1));
    if (name == "content-type") {
        head->content_type = std::string(value);
    } else if (name == "content-length") {
        uint64_t n = 0;
        if (ParseU64(value, &n)) head->content_length = n;
    } else if (name == "content-range") {
        // Set even when parsing fails, so a malformed header can be told from an absent one.
        head->has_content_range = true;
        ContentRange r;
        if (ParseContentRange(value, &r)) head->content_range = r;
    } else if (name.rfind("icy-", 0) == 0) {
        head->icy_headers = true;
        if (name == "icy-name") {
            head->icy_name = std::string(value);
        } else if (name == "icy-metaint") {
            uint64_t n = 0;
            // Zero or an oversized interval leaves icy_metaint at 0, which IcyDemuxer takes as
            // audio without metadata.
            if (ParseU64(value, &n) && n > 0 && n <= 0x7FFFFFFF) head->icy_metaint = static_cast<uint32_t>(n);
        }
    }
}

bool IsIcyResponse(const ResponseHead& head) {
    return head.icy_status || head.icy_metaint != 0 || !head.icy_name.empty();
}

int IcyCodecFor(std::string_view content_type) {
    std::string type = LowerAscii(content_type);
    if (type.find("aac") != std::string::npos) return STREAM_ICY_CODEC_AAC;
    if (type.find("ogg") != std::string::npos) return STREAM_ICY_CODEC_OGG;
    return STREAM_ICY_CODEC_MP3;
}

std::string RangeHeaderValue(uint64_t start, uint64_t end) {
    if (start == 0 && end == 0) return std::string();
    std::string value = "bytes=" + std::to_string(start) + "-";
    // For 100 and 200 this gives "bytes=100-199"; with end 0 the value stays open, "bytes=100-".
    if (end > start) value += std::to_string(end - 1);
    return value;
}

ServedRange CheckServedRange(uint64_t asked_start, uint64_t asked_end, const ResponseHead& head) {
    ServedRange served;
    if (asked_end != 0 && asked_end <= asked_start) {
        served.error = STREAM_READER_ERR_RANGE;
        return served;
    }
    if (head.status == 206) {
        if (!head.content_range || head.content_range->first != asked_start) {
            served.error = STREAM_READER_ERR_RANGE;
            return served;
        }
        const ContentRange& r = *head.content_range;
        served.start = r.first;
        served.total = r.total;
        uint64_t end = r.last + 1;
        // Asked for [100, 200) and given 100-299, the end 300 is cut to 200 and the limit becomes
        // 100.
        if (asked_end != 0 && end > asked_end) end = asked_end;
        served.limit = end - r.first;
        bool to_resource_end = !r.total || end == *r.total;
        served.end = (asked_end == 0 && to_resource_end) ? 0 : end;
        return served;
    }
    // Any other 2xx answer is the whole resource from byte 0.
    if (asked_start != 0) {
        // Passing such an answer on would deliver the wrong bytes for a later start.
        served.error = STREAM_READER_ERR_RANGE;
        return served;
    }
    served.total = head.content_length;
    if (asked_end != 0) {
        served.limit = asked_end;
        served.end = asked_end;
        // With 500 asked and a length of 300, the end becomes 300 while the limit stays 500.
        if (head.content_length && *head.content_length < asked_end) served.end = *head.content_length;
    }
    return served;
}

}  // namespace qxf
