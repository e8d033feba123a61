// A private Secret Service for tests: its own D-Bus daemon and gnome-keyring-daemon, unlocked
// with a password on its standard input, with a private HOME in a temporary folder. While it
// runs, this process's session bus is that private bus, so nothing reaches the user's keyring.
//
// One per test program (the bus connection and libsecret's service object are per process):
// start it in SetUpTestSuite and stop it in TearDownTestSuite.
#pragma once

#include <sys/types.h>

#include <string>

namespace corvasso::secret::testing {

class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // False, with the reason, when the daemons are missing or do not come up.
    bool Start(std::string* reason);
    void Stop();
    bool Running() const { return keyringPid_ > 0; }

private:
    std::string folder_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    void* connection_ = nullptr;  // GDBusConnection*
};

}  // namespace corvasso::secret::testing
