#include "AppCommandLine.h"

#include <cstring>

#include "CommandLineParser.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "MainDialogLogic.h"

bool ProcessCommandLineArguments(int argc, const char* const* argv, GuiSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    LoadGuiSettings(settings);
    g_CommandLineSources.clear();
    g_CommandLineFolders.clear();
    g_CommandLineQuit = 0;

    CCommandLineParser parser;
    if (parser.Parse(argc, argv) == 0) {
        g_HasCommandLineSources = 0;
        return true;
    }

    for (const char* help : {"-h", "-?", "/?", "/h"}) {
        if (!parser.HasSwitch(help)) continue;
        std::string folder;
        GetProgramDirectory(&folder);
        OpenInShell(CommandFilePath(folder).c_str(), 5);  // a failure is not reported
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
