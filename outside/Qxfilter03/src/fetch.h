// Fetching a playlist or a web page whole, with a size cap and a time cap.
#pragma once

#include <cstddef>
#include <string>

namespace qxf {

struct FetchResult {
    int code = 0;               // 0, PLAYLIST_ERR_READ or PLAYLIST_ERR_NOT_A_LIST (binary)
    std::string bytes;          // the body as it came
    std::string effective_url;  // where it came from, without user information
};

// The body of an http:// or https:// address. Binary content is refused as soon as its first
// bytes arrive; a body over `max_bytes`, a failed connection or one that does not end within the
// connection plus the server time-out is a read failure.
FetchResult FetchText(const std::string& url, size_t max_bytes);

constexpr size_t kMaxListBytes = 2 * 1024 * 1024;

}  // namespace qxf
