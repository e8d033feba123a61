/*
 * Downloads one address into memory through a Connection, in a loop of read, check and wait on the
 * calling thread. Each pass appends what came, judges the opening bytes once for binary content,
 * then tests size, end, error and time in that order. Failures come back as a code in the result,
 * next to whatever bytes had arrived.
 */
#include "fetch.h"

#include <chrono>
#include <vector>

#include "StreamReader.h"
#include "connection.h"
#include "text.h"
#include "trace.h"
#include "url.h"

namespace qxf {
namespace {
constexpr size_t kSniffBytes = 512;
}

FetchResult FetchText(const std::string& url, size_t max_bytes) {
    FetchResult result;
    EnsureCurlInitialised();
    OpenRequest request;
    request.url = url;
    request.ask_icy_metadata = false;
    Connection connection(request);
    Timeouts timeouts = CurrentTimeouts();
    // Taken before Open, so time spent connecting counts against the same budget as waiting for
    // the body.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(timeouts.connection_seconds + timeouts.server_seconds);
    if (connection.Open(1) != 0) {
        result.code = PLAYLIST_ERR_READ;
        return result;
    }
    result.effective_url = connection.Info().effective_url;
    std::vector<uint8_t> chunk(STREAM_READER_MAX_READ);
    bool sniffed = false;
    for (;;) {
        ReadResult r = connection.Read(chunk.data(), chunk.size());
        result.bytes.append(reinterpret_cast<const char*>(chunk.data()), r.bytes);
        // Waits for kSniffBytes or the end of the body, so a tiny first read does not decide
        // alone.
        if (!sniffed && (result.bytes.size() >= kSniffBytes || r.end)) {
            sniffed = true;
            if (LooksBinary(DecodeToUtf8(result.bytes.substr(0, 4096)))) {
                Trace(kTraceKey, "%s is no text; refused", result.effective_url.c_str());
                result.code = PLAYLIST_ERR_NOT_A_LIST;
                return result;
            }
        }
        // Tested before the end, so a body of exactly max_bytes passes and one byte more fails.
        if (result.bytes.size() > max_bytes) {
            Trace(kTraceWarning, "%s is larger than %zu bytes; refused", result.effective_url.c_str(), max_bytes);
            result.code = PLAYLIST_ERR_READ;
            return result;
        }
        if (r.end) return result;
        if (r.error != 0) {
            result.code = PLAYLIST_ERR_READ;
            return result;
        }
        if (r.bytes == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                Trace(kTraceWarning, "%s did not arrive in time", result.effective_url.c_str());
                result.code = PLAYLIST_ERR_READ;
                return result;
            }
            connection.WaitForData(deadline);
        }
    }
}

}  // namespace qxf
