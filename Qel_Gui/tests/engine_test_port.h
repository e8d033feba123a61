// Fakes of the main window for the engine binding's and callbacks' tests: a port that records
// what is posted (from any thread) and can run a handler on a GUI thread of its own, and a
// trace sink that collects lines from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineCallbacks.h"

namespace gui_testing {

struct Posted {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// Waits that end a broken test instead of hanging it; never a timing assertion.
inline constexpr auto kGuard = std::chrono::seconds(60);

class FakePort final : public MainWindowPort {
public:
    FakePort() = default;
    // With a handler, every posted message is run on the port's own GUI thread.
    explicit FakePort(std::function<void(const Posted&)> handler) : handler_(std::move(handler)) {
        gui_ = std::thread([this] { Loop(); });
    }
    ~FakePort() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (gui_.joinable()) gui_.join();
    }

    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        posted_.push_back({message, wParam, lParam});
        if (handler_) queue_.push_back({message, wParam, lParam});
        changed_.notify_all();
    }
    bool Exists() override { return exists_; }

    void SetExists(bool exists) { exists_ = exists; }
    std::vector<Posted> Messages() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }
    // Waits until `message` has been posted `count` times; false after the guard.
    bool WaitFor(unsigned message, int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] {
            int n = 0;
            for (const Posted& p : posted_) n += p.message == message ? 1 : 0;
            return n >= count;
        });
    }
    // Waits until the GUI thread has handled every message posted so far.
    bool WaitIdle() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return queue_.empty() && !busy_; });
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            Posted p = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            handler_(p);
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::function<void(const Posted&)> handler_;
    std::atomic<bool> exists_{true};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
    std::deque<Posted> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread gui_;
};

// Trace lines from any thread.
struct TraceSink {
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(int level, const char* text) {
        std::lock_guard lock(Mutex());
        Lines().push_back(std::to_string(level) + " " + text);
    }
    static std::vector<std::string> Take() {
        std::lock_guard lock(Mutex());
        return Lines();
    }
    static void Clear() {
        std::lock_guard lock(Mutex());
        Lines().clear();
    }
    static bool Holds(const std::string& part) {
        for (const std::string& line : Take()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

}  // namespace gui_testing
