// The stream reader's network preferences: connection and server time-outs.
#pragma once

namespace qxf {

struct Timeouts {
    int connection_seconds;  // to connect to the server
    int server_seconds;      // the server may stay silent this long
};

Timeouts CurrentTimeouts();

// Values of 0 or less keep the current one.
void SetTimeouts(int connection_seconds, int server_seconds);

}  // namespace qxf
