/*
 * Turns the program's arguments into settings and the global command-line state, and provides the
 * help and the exit status of unattended runs. ProcessCommandLineArguments resets that state
 * before it parses, so it has to run before the functions that read the flags.
 * NoteUnattendedJobEnd then records failures, and UnattendedExitStatus reports them at the end.
 */
#include "AppCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandLineParser.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "MainDialogLogic.h"

namespace {

bool HasHelpSwitch(const CCommandLineParser& parser) {
    // "--help" as well: the switch users try first.
    for (const char* help : {"-h", "-?", "/?", "/h", "--help"}) {
        if (parser.HasSwitch(help)) return true;
    }
    return false;
}

// A write may take only part of the data, so the loop goes on with the rest; an interrupted call
// is repeated, and a result of 0 counts as failure so the loop cannot spin.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool CommandLineAsksForHelp(int argc, const char* const* argv) {
    CCommandLineParser parser;
    parser.Parse(argc, argv);
    return HasHelpSwitch(parser);
}

int ShowCommandLineHelp(int terminal) {
    std::string folder;
    GetProgramDirectory(&folder);
    const std::string file = CommandFilePath(folder);
    if (::isatty(terminal) != 1) {
        OpenInShell(file.c_str(), 5);  // a failure is not reported
        return 0;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        std::fprintf(stderr, "%s: the command-line help %s cannot be read: %s\n", kProductName, file.c_str(),
                     std::strerror(error));
        return 1;
    }
    char buffer[8192];
    ssize_t n;
    bool written = true;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!WriteAll(terminal, buffer, static_cast<std::size_t>(n))) {
            written = false;
            break;
        }
    }
    ::close(fd);
    // n is 0 only when the file was read to its end; a read error leaves it at -1.
    return n == 0 && written ? 0 : 1;
}

bool ProcessCommandLineArguments(int argc, const char* const* argv, GuiSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    LoadGuiSettings(settings);
    g_CommandLineSources.clear();
    g_CommandLineFolders.clear();
    g_CommandLineQuit = 0;
    g_CommandLineFailed = 0;

    CCommandLineParser parser;
    // Without arguments the loaded settings stay as they are, because ApplyCommandLineSettings is
    // not reached.
    if (parser.Parse(argc, argv) == 0) {
        g_HasCommandLineSources = 0;
        return true;
    }

    if (HasHelpSwitch(parser)) {
        ShowCommandLineHelp();
        return false;
    }

    const int sources = parser.GetValueCount("/d");
    for (int i = 0; i < sources; ++i) {
        std::string value = parser.GetSwitchValue("/d", i);
        if (value.empty()) break;
        g_CommandLineSources.push_back(std::move(value));
    }

    ApplyCommandLineSettings(parser, settings);
    if (parser.HasSwitch("-q")) g_CommandLineQuit = 1;
    g_HasCommandLineSources = !g_CommandLineSources.empty() || !g_CommandLineFolders.empty() ? 1 : 0;
    return true;
}

bool NoteUnattendedJobEnd(bool failed) {
    if (g_CommandLineQuit == 0) return false;
    // A failure sticks: a later job that succeeds does not clear it.
    if (failed) g_CommandLineFailed = 1;
    return true;
}

bool MakeCommandLineOutputFolder(const GuiSettings& settings) {
    // The length is bounded by the field, so a path that fills it without a terminator is not read
    // past its end.
    const std::string folder(settings.OutputDirectry[0], strnlen(settings.OutputDirectry[0], kPathChars));
    if (MakeOutputFolder(folder)) return true;
    const int error = errno;
    ShowAppMessage("The output folder \"%s\" cannot be created: %s. \r\n", folder.c_str(), std::strerror(error));
    return false;
}

bool IsDoneOrSkipped(int code) {
    // Only the low byte holds the result, so 0x100 counts as done.
    const int byte = code & 0xFF;
    return byte == 0 || byte == QEL_ALL_SKIPPED || byte == QEL_ALL_OUTPUTS_EXIST;
}

int UnattendedExitStatus() { return g_CommandLineQuit != 0 && g_CommandLineFailed != 0 ? 1 : 0; }
