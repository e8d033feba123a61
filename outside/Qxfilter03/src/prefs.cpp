/*
 * Holds both time-outs in separate atomics, so threads can read and set them without a lock. A
 * read during SetTimeouts may pair a new value with an old one.
 */
#include "prefs.h"

#include <atomic>

#include "StreamReader.h"

namespace qxf {
namespace {
std::atomic<int> g_connection{STREAM_READER_DEFAULT_TIMEOUT_SECONDS};
std::atomic<int> g_server{STREAM_READER_DEFAULT_TIMEOUT_SECONDS};
}  // namespace

Timeouts CurrentTimeouts() { return Timeouts{g_connection.load(), g_server.load()}; }

void SetTimeouts(int connection_seconds, int server_seconds) {
    if (connection_seconds > 0) g_connection.store(connection_seconds);
    if (server_seconds > 0) g_server.store(server_seconds);
}

}  // namespace qxf
