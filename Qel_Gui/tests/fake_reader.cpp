// A stand-in stream-reader library for the binding's tests, built as libQxfilter03.so into a
// folder of the test's own. It has only some of the reader's entry points, and records the
// credential callback and the time-outs the GUI hands it (read back with FakeReader_State).
#include <mutex>

#include "StreamReader.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mutex;
StreamReaderAuthCallback g_auth = nullptr;
int g_authRegistrations = 0;
int g_connection = 0;
int g_server = 0;
int g_timeoutCalls = 0;
}  // namespace

FAKE_EXPORT void FakeReader_State(StreamReaderAuthCallback* auth, int* authRegistrations, int* connection, int* server,
                                  int* timeoutCalls) {
    std::lock_guard lock(g_mutex);
    *auth = g_auth;
    *authRegistrations = g_authRegistrations;
    *connection = g_connection;
    *server = g_server;
    *timeoutCalls = g_timeoutCalls;
}

FAKE_EXPORT void Filter_RegGetAuthInfo(StreamReaderAuthCallback callback) {
    std::lock_guard lock(g_mutex);
    g_auth = callback;
    ++g_authRegistrations;
}

FAKE_EXPORT void Filter_SetTimeouts(int connectionSeconds, int serverSeconds) {
    std::lock_guard lock(g_mutex);
    g_connection = connectionSeconds;
    g_server = serverSeconds;
    ++g_timeoutCalls;
}

FAKE_EXPORT int Playlist_Create(const char*, int, int*, int*) { return PLAYLIST_ERR_READ; }
FAKE_EXPORT void Filter_Reset(void) {}
