// The command line of the program, applied at start-up before any window exists.
//
//   -h, -?, /?, /h      open the command-line help (the program folder's "qxcmd.txt") and end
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
