/*
 * Builds a throwaway Secret Service in stages: a temporary folder, a bus daemon that reports its
 * address through a pipe, a keyring daemon unlocked through another pipe, and a connection from
 * this process. Each stage needs the one before it, and Start returns true only when the service
 * name has an owner on the bus. What has been created is recorded in members as it comes up, so
 * Stop can take down a partial start as well as a full one.
 */
#include "private_keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvasso::secret::testing {
namespace {

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" the first pass takes characters 0 to 7 and moves pos to 9; the second
    // finds no colon, takes the rest up to 13 and sets pos to 14, which ends the loop.
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        pos = end + 1;
    }
    return false;
}

// Starts argv with the given environment; the child's stdin and stdout are the given
// descriptors (-1: /dev/null). Returns the pid or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers borrow the text of args and env, which outlive the spawn call. Both arrays must
    // end in a null pointer.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // A failure comes back as the return value, not through errno. The environment passed here
    // replaces the parent's entirely, so the child sees only what the caller listed.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void EndChild(pid_t* pid) {
    // This guard matters: kill with -1 would signal every process this user may signal. It also
    // makes a second call harmless, since the pid is reset below once the child has been reaped.
    if (*pid <= 0) return;
    ::kill(*pid, SIGTERM);
    int status = 0;
    ::waitpid(*pid, &status, 0);
    *pid = -1;
}

}  // namespace

PrivateKeyring::~PrivateKeyring() { Stop(); }

bool PrivateKeyring::Start(std::string* reason) {
    if (!OnPath("dbus-daemon") || !OnPath("gnome-keyring-daemon")) {
        *reason = "dbus-daemon or gnome-keyring-daemon is not installed";
        return false;
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/corvasso-keyring-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        *reason = std::string("no temporary folder: ") + std::strerror(errno);
        return false;
    }
    // From here on Stop knows the folder and removes it.
    folder_ = tmpl;
    std::string home = folder_ + "/home", runtime = folder_ + "/run";
    std::filesystem::create_directories(home + "/.local/share");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);

    // A bus of our own with no activatable services, so nothing but our daemon can own the name.
    std::string config = folder_ + "/bus.conf";
    {
        // The inner block closes the stream, so the configuration is completely on disk before the
        // bus daemon reads it.
        std::ofstream conf(config);
        conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir="
             << folder_
             << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    // HOME and the XDG folders all lie inside the temporary folder, which keeps the daemons away
    // from the user's own keyring files.
    std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                    "XDG_DATA_HOME=" + home + "/.local/share", "PATH=/usr/bin:/bin"};
    int addrPipe[2];
    // Close-on-exec keeps the original descriptors out of the children; the copy that Spawn makes
    // on descriptor 0 or 1 stays open.
    if (::pipe2(addrPipe, O_CLOEXEC) != 0) {
        *reason = "no pipe";
        return false;
    }
    // With --nofork the daemon stays our direct child, so busPid_ remains the process to signal
    // and wait for. It prints its address on descriptor 1, which is the pipe.
    busPid_ = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, env, -1,
                    addrPipe[1]);
    ::close(addrPipe[1]);
    // The address is read up to the newline. The parent has closed its write end, so a daemon that
    // dies early gives end of file and an empty address instead of a read that blocks forever.
    std::string address;
    if (busPid_ > 0) {
        char ch;
        while (::read(addrPipe[0], &ch, 1) == 1 && ch != '\n') address.push_back(ch);
    }
    ::close(addrPipe[0]);
    if (busPid_ <= 0 || address.empty()) {
        *reason = "the private D-Bus daemon did not start";
        Stop();
        return false;
    }
    // Added only now because the address is not known until the bus runs; the keyring daemon needs
    // it to join this bus.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    int pwPipe[2];
    if (::pipe2(pwPipe, O_CLOEXEC) != 0) {
        *reason = "no pipe";
        Stop();
        return false;
    }
    keyringPid_ = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
                        pwPipe[0], -1);
    ::close(pwPipe[0]);
    const char password[] = "corvasso-test";
    // Sends the 13 characters without the terminating null, which would otherwise become part of
    // the password. Closing the write end afterwards gives the daemon its end of input.
    ssize_t written = ::write(pwPipe[1], password, sizeof password - 1);
    (void)written;
    ::close(pwPipe[1]);
    if (keyringPid_ <= 0) {
        *reason = "gnome-keyring-daemon did not start";
        Stop();
        return false;
    }

    // This process talks to the private bus from now on.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    GError* error = nullptr;
    // GLib shares one session connection per process and takes the address from the environment
    // when it opens it, so the variable has to be set first.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        *reason = std::string("no connection to the private bus: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
        Stop();
        return false;
    }
    // The bus goes away in Stop(); that must not end the test program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Stored before the wait, so that the failure paths below also close the connection through
    // Stop.
    connection_ = bus;

    // Wait (bounded) until the keyring daemon owns the Secret Service name.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // A failed call gives a null reply and counts as not owned yet. Each call may take up to 2
        // seconds, so the wait can run somewhat past its 20-second deadline.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
            nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned) break;
        int status = 0;
        // This waitpid has already reaped the child, so its pid may be reused; clearing it stops
        // EndChild from signalling a stranger.
        if (::waitpid(keyringPid_, &status, WNOHANG) == keyringPid_) {
            keyringPid_ = -1;
            *reason = "gnome-keyring-daemon ended before it offered the Secret Service";
            Stop();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *reason = "gnome-keyring-daemon did not offer the Secret Service in time";
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PrivateKeyring::Stop() {
    // libsecret's cached service object goes first, while its bus still exists. Then come the
    // connection, the keyring daemon and the bus it depends on, and last the folder both daemons
    // use. Each step resets its member, so the destructor may call Stop again.
    secret_service_disconnect();
    if (connection_) {
        auto* bus = static_cast<GDBusConnection*>(connection_);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        connection_ = nullptr;
    }
    EndChild(&keyringPid_);
    EndChild(&busPid_);
    if (!folder_.empty()) {
        std::error_code ec;
        // The error_code form does not throw for file system errors, which matters because the
        // destructor runs this too.
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

}  // namespace corvasso::secret::testing
