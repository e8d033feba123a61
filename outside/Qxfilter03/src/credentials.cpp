/*
 * Keeps one entry per host, so that connections needing the same login share a single question to
 * the registered callback. Acquire either joins an existing entry or creates a pending one and
 * asks, Release counts users down, and an entry nobody uses is erased after kGrace by the sweeper
 * thread or by the next Acquire. One mutex guards all of this state, and one condition variable
 * wakes both threads waiting for an answer and the sweeper.
 */
#include "credentials.h"

#include <cstring>

#include "trace.h"

namespace qxf {
namespace {

// The overwrite must come before clear(), which sets the size to 0 and would leave nothing to
// zero. explicit_bzero is used because a plain memset on a dying buffer may be optimised away.
void WipeString(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

void Credential::Wipe() {
    WipeString(user);
    WipeString(password);
}

CredentialStore& CredentialStore::Instance() {
    static CredentialStore store;
    return store;
}

CredentialStore::~CredentialStore() {
    {
        // The inner scope frees the mutex before the join below; the sweeper needs it to wake, see
        // stopping_ and end.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        entries_.clear();
    }
    changed_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
}

void CredentialStore::SetCallback(StreamReaderAuthCallback callback) {
    std::lock_guard lock(mutex_);
    callback_ = callback;
}

// The caller holds mutex_. An entry released at second 0 survives a sweep at second 29 and goes at
// second 30; pending or used entries stay whatever their age.
void CredentialStore::SweepLocked(std::chrono::steady_clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        if (!e.pending && e.users == 0 && now - e.idle_since >= kGrace) {
            e.credential.Wipe();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<Credential> CredentialStore::Acquire(const std::string& host) {
    std::unique_lock lock(mutex_);
    SweepLocked(std::chrono::steady_clock::now());
    for (;;) {
        auto it = entries_.find(host);
        if (it == entries_.end()) break;
        // Another thread is asking for this host. The wait frees the mutex, so the entry may
        // change or vanish meanwhile, and the lookup starts again.
        if (it->second.pending) {
            changed_.wait(lock);
            continue;
        }
        // Counted even when there is no answer, because the caller must Release in either case.
        ++it->second.users;
        if (!it->second.answered) return std::nullopt;
        return it->second.credential;
    }
    // A new Entry starts out pending, which holds back other callers for this host while the
    // callback runs without the lock.
    entries_[host] = Entry{};
    StreamReaderAuthCallback callback = callback_;
    lock.unlock();

    Credential answer;
    bool answered = false;
    if (callback != nullptr) {
        Trace(kTraceKey, "asking for credentials of host %s", host.c_str());
        char user[STREAM_READER_AUTH_TEXT_SIZE] = {};
        char password[STREAM_READER_AUTH_TEXT_SIZE] = {};
        answered = callback(host.c_str(), user, password) == 1;
        // Forces termination, so a callback that filled the whole array cannot make the string
        // copies run past it.
        user[sizeof user - 1] = '\0';
        password[sizeof password - 1] = '\0';
        if (answered) {
            answer.user = user;
            answer.password = password;
        }
        explicit_bzero(user, sizeof user);
        explicit_bzero(password, sizeof password);
    } else {
        Trace(kTraceWarning, "host %s asks for credentials and no one can answer", host.c_str());
    }
    if (!answered) Trace(kTraceKey, "no credentials for host %s", host.c_str());

    lock.lock();
    // Looked up afresh after the unlocked stretch; sweeps and WipeAll leave pending entries in
    // place.
    Entry& e = entries_[host];
    e.pending = false;
    e.answered = answered;
    e.credential = answer;
    e.users = 1;
    changed_.notify_all();
    if (!answered) return std::nullopt;
    return answer;
}

void CredentialStore::Release(const std::string& host) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(host);
    // After WipeAll the entry may be gone, and the late Release then does nothing.
    if (it == entries_.end() || it->second.pending || it->second.users == 0) return;
    if (--it->second.users == 0) {
        it->second.idle_since = std::chrono::steady_clock::now();
        StartSweeperLocked();
        changed_.notify_all();
    }
}

void CredentialStore::Refused(const std::string& host) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(host);
    if (it == entries_.end() || it->second.pending) return;
    // The entry stays with its user count, so further Acquire calls get nullopt without asking
    // until it is erased.
    it->second.answered = false;
    it->second.credential.Wipe();
}

void CredentialStore::WipeAll() {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.pending) {
            ++it;  // its asker fills it in; it is wiped after its grace period
            continue;
        }
        it->second.credential.Wipe();
        it = entries_.erase(it);
    }
    changed_.notify_all();
}

void CredentialStore::StartSweeperLocked() {
    if (sweeper_running_ || stopping_) return;
    // This join under the lock cannot deadlock: the old thread clears sweeper_running_ as its last
    // act under the mutex, so it needs the lock no more.
    if (sweeper_.joinable()) sweeper_.join();  // the last one has ended
    sweeper_running_ = true;
    sweeper_ = std::thread([this] { SweeperLoop(); });
}

void CredentialStore::SweeperLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && !entries_.empty()) {
        auto now = std::chrono::steady_clock::now();
        SweepLocked(now);
        // Sleeps until the earliest expiry, at most kGrace. An entry idle for 10 seconds gives a
        // wake-up in 20; a notification wakes it sooner to recompute.
        auto next = now + kGrace;
        for (auto& [host, e] : entries_) {
            if (!e.pending && e.users == 0 && e.idle_since + kGrace < next) next = e.idle_since + kGrace;
        }
        changed_.wait_until(lock, next);
    }
    sweeper_running_ = false;
}

}  // namespace qxf
