/*
 * Holds the global service table and the log function pointer, and implements the services that
 * need no window: messages written to a file descriptor, the system clock and the desktop opener.
 * Both message calls take one path, from StderrLines, which shapes the text, to WriteAll. The
 * table and the log pointer start out null and have to be filled in elsewhere.
 */
#include "GuiServices.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuiHelpers.h"

extern char** environ;

GuiServices g_GuiServices;
std::atomic<LogSinkFunction> g_LogSink{nullptr};

namespace {

// "caption: text" with the text's line breaks (CR LF, CR or LF) as plain line feeds, blank
// lines and trailing blanks left out, and one line feed at the end.
std::string StderrLines(const std::string& caption, const std::string& text) {
    std::string out = caption + ":";
    std::string line;
    // The empty line between CR and LF is dropped here: "a\r\n\r\nb" under the caption "C" gives
    // "C: a\n b\n".
    auto flush = [&] {
        const std::size_t end = line.find_last_not_of(" \t");
        if (end != std::string::npos) out += " " + line.substr(0, end + 1) + "\n";
        line.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n') flush();
        else line += c;
    }
    flush();
    // True only when no line had visible text, so the caption stands alone.
    if (out.back() != '\n') out += "\n";
    return out;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt the write before a byte is out; any other error gives up the
        // rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void StderrMessageSink::ShowAppMessage(const std::string& caption, const std::string& text) {
    WriteAll(fd_, StderrLines(caption, text));
}

void StderrMessageSink::ShowMessageBox(unsigned, const std::string& caption, const std::string& text) {
    WriteAll(fd_, StderrLines(caption, text));
    gui_detail::TraceLine(-1, text);
}

std::int64_t SystemClock::Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool XdgShellOpener::Open(const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from /dev/null, so it cannot take this program's standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(program_.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    if (waitForExit_) {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        // A handler that was ended by a signal counts as failed too.
        return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Reap the child whenever it ends; the handler may stay running for a long time.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}
