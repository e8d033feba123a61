// Credentials for servers and proxies that answer 401 or 407.
//
// The GUI's callback is asked once per host; its answer is kept while connections to that host
// use it (the segments of one download) and for a short grace period after the last of them
// closed, then wiped. A refused answer is forgotten and not asked for again during that time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "StreamReader.h"

namespace qxf {

struct Credential {
    std::string user;
    std::string password;
    Credential() = default;
    Credential(const Credential&) = default;
    Credential& operator=(const Credential&) = default;
    ~Credential() { Wipe(); }
    void Wipe();
};

class CredentialStore {
public:
    static CredentialStore& Instance();

    void SetCallback(StreamReaderAuthCallback callback);

    // The answer for `host` (bare host name): the kept one, or the callback's. Every call must be
    // matched by one `Release` of the same host, whatever it returned.
    std::optional<Credential> Acquire(const std::string& host);
    void Release(const std::string& host);

    // The server refused the answer for `host`: wipe it and do not ask again while it is kept.
    void Refused(const std::string& host);

    // Wipes everything (Filter_Reset).
    void WipeAll();

    ~CredentialStore();

    static constexpr std::chrono::seconds kGrace{30};

private:
    CredentialStore() = default;
    struct Entry {
        bool pending = true;
        bool answered = false;
        Credential credential;
        int users = 0;
        std::chrono::steady_clock::time_point idle_since{};
    };
    void SweepLocked(std::chrono::steady_clock::time_point now);
    void StartSweeperLocked();
    void SweeperLoop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
    StreamReaderAuthCallback callback_ = nullptr;
    std::thread sweeper_;
    bool sweeper_running_ = false;
    bool stopping_ = false;
};

}  // namespace qxf
