// HTTP answers: the status line and headers, the byte range served, the range asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxf {

struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;                // inclusive
    std::optional<uint64_t> total;    // none for "*"
};

// "bytes 100-199/1000" or "bytes 100-199/*".
bool ParseContentRange(std::string_view value, ContentRange* range);

struct ResponseHead {
    int status = 0;
    bool icy_status = false;          // the status line read "ICY 200 OK"
    std::string content_type;
    std::optional<uint64_t> content_length;
    bool has_content_range = false;
    std::optional<ContentRange> content_range;  // set when the header parsed
    std::string icy_name;
    uint32_t icy_metaint = 0;
    bool icy_headers = false;         // some icy-* header came
};

// Starts a new answer from its status line ("HTTP/1.1 206 Partial Content", "ICY 200 OK").
// Returns false when the line is no status line.
bool StartResponse(std::string_view status_line, ResponseHead* head);

// Adds one header line ("Name: value", line end allowed).
void AddHeaderLine(std::string_view line, ResponseHead* head);

// An ICY answer: the ICY status line, or icy-metaint / icy-name headers.
bool IsIcyResponse(const ResponseHead& head);

// `STREAM_ICY_CODEC_*` for a content type.
int IcyCodecFor(std::string_view content_type);

// The Range header value for [start, end) (end 0: to the end); empty when the whole resource is
// asked for.
std::string RangeHeaderValue(uint64_t start, uint64_t end);

// What a 2xx answer serves of the range [asked_start, asked_end) (asked_end 0 = to the end).
struct ServedRange {
    int error = 0;                    // STREAM_READER_ERR_RANGE when the answer cannot be used
    uint64_t start = 0;               // first byte served
    uint64_t end = 0;                 // end served (exclusive), 0 = to the end of the resource
    uint64_t limit = 0;               // bytes to deliver at most, 0 = all the answer has
    std::optional<uint64_t> total;    // size of the whole resource when known
};
ServedRange CheckServedRange(uint64_t asked_start, uint64_t asked_end, const ResponseHead& head);

}  // namespace qxf
