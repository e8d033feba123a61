// The few things the window-free GUI code needs from the outside, as small interfaces. The
// program installs its implementations (the message boxes are the window side's) in
// g_GuiServices at start-up; tests install fakes. A null member means "none".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace corvasso::secret {
class SecretStore;
}

// Calendar time.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970 (UTC).
    virtual std::int64_t Now() = 0;
};

// Opens an address or a local file with the desktop's handler.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    // True when the handler could be started for `target`.
    virtual bool Open(const std::string& target) = 0;
};

// Message boxes of the program.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A message of the program: a box with an OK button captioned `caption` (or, when a window
    // with that caption is already open, that window brought to the front instead).
    virtual void ShowAppMessage(const std::string& caption, const std::string& text) = 0;
    // A box of the given type (the MB_ button and icon flags).
    virtual void ShowMessageBox(unsigned type, const std::string& caption, const std::string& text) = 0;
};

struct GuiServices {
    Clock* clock = nullptr;
    ShellOpener* shell = nullptr;
    corvasso::secret::SecretStore* secrets = nullptr;
    MessageSink* messages = nullptr;
};

extern GuiServices g_GuiServices;

// The engine's log function (level, text), which receives the GUI's trace lines.
using LogSinkFunction = void (*)(int level, const char* text);
// Empty until the engine has reported its start, and again after the engine has ended.
extern std::atomic<LogSinkFunction> g_LogSink;

// The message boxes of an unattended run ("-q"): no box at all. Each message goes to standard
// error as one line per text line (the caption first), and to the log (ShowAppMessage traces
// its own text; a box of a given type is traced here). Nothing waits for an answer.
class StderrMessageSink final : public MessageSink {
public:
    explicit StderrMessageSink(int fd = 2) : fd_(fd) {}
    void ShowAppMessage(const std::string& caption, const std::string& text) override;
    void ShowMessageBox(unsigned type, const std::string& caption, const std::string& text) override;

private:
    int fd_;
};

// The real clock.
class SystemClock final : public Clock {
public:
    std::int64_t Now() override;
};

// Starts `program` (xdg-open) with the target as its one argument: an argument vector, never a
// shell. The child is reaped in the background; with waitForExit the call waits for it and is
// true only when it exited with status 0.
class XdgShellOpener final : public ShellOpener {
public:
    explicit XdgShellOpener(std::string program = "xdg-open", bool waitForExit = false)
        : program_(std::move(program)), waitForExit_(waitForExit) {}
    bool Open(const std::string& target) override;

private:
    std::string program_;
    bool waitForExit_;
};
