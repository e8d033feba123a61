#include "GuiServices.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

GuiServices g_GuiServices;
std::atomic<LogSinkFunction> g_LogSink{nullptr};

std::int64_t SystemClock::Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool XdgShellOpener::Open(const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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
        return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Reap the child whenever it ends; the handler may stay running for a long time.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}
