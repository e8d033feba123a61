// The command line of the program, applied at start-up before any window exists.
//
//   -h, -?, /?, /h, --help
//                       the command-line help (the program folder's "qxcmd.txt"): printed to a
//                       terminal, else opened with the desktop's handler; then the program ends
//   /d SOURCE...        download the sources once the engine runs (an empty value ends the list)
//   -divide MODE [N]    divide outputs: 1 by N megabytes, 2 by N minutes, 3 by N seconds of
//                       silence, 4 at title changes, anything else not at all
//   -o FOLDER           the output folder
//   -q                  close the program when the job ends
//   -skip [N]           skip outputs that exist (on without N, else on when N is not 0)
//   -shutdown [N]       shut the computer down after the last source (off without N)
//
// Any switch also names each output after its source and sets the speed to 100; without
// "-divide" it turns division off. Switch names compare exactly and with case.
#pragma once

#include "GuiSettings.h"

// Zeroes and loads the settings, then applies the arguments (argv[0] is the program). Fills
// g_CommandLineSources, g_CommandLineFolders (always empty), g_HasCommandLineSources and
// g_CommandLineQuit. False when a help switch was given: the help file has been opened (through
// g_GuiServices.shell) and the program must end; nothing else of the command line is applied.
bool ProcessCommandLineArguments(int argc, const char* const* argv, GuiSettings* settings);

// True when the arguments hold a help switch ("-h", "-?", "/?", "/h", "--help"); read without the
// settings and before any toolkit starts, so help needs no display.
bool CommandLineAsksForHelp(int argc, const char* const* argv);
// The help: when `terminal` is a terminal, the command file ("qxcmd.txt" of the program folder)
// is copied to it; otherwise the file is opened with the desktop's handler (g_GuiServices.shell;
// a failure is not reported). The exit status of the program: 1 only when the file cannot be
// read for the terminal (said on standard error), else 0.
int ShowCommandLineHelp(int terminal = 1);

// ---- unattended runs ("-q") ----
// An unattended run shows no box (its messages go to standard error and the log) and ends when
// its job has ended, with exit status 0 when every source was done or skipped by rule, else 1.

// A job (or the attempt to load or start one) has come to its end. Without "-q": false, nothing
// noted. With it: a failure is noted for the exit status, and true: the caller asks the main
// window to close (UM_CLOSE_APP).
bool NoteUnattendedJobEnd(bool failed);
// Before the command-line sources start: the output folder (OutputDirectry0) is created as the
// Download dialog creates its folder. False, with a message that names the folder and the
// reason, when it cannot be.
bool MakeCommandLineOutputFolder(const GuiSettings& settings);
// A job's result code that means every source was done or skipped by rule.
bool IsDoneOrSkipped(int code);
// The exit status of the program: 1 for a "-q" run in which something failed, else 0.
int UnattendedExitStatus();
