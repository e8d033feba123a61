#include "Qel_Gui.h"

#include <wx/image.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "AppCommandLine.h"
#include "CommandLineParser.h"
#include "GlobalLists.h"
#include "GuiSettings.h"
#include "Qel_GuiDlg.h"
#include "Qel_GuiDlg_Action.h"

namespace {
bool g_endedWithoutWindow = false;
}

namespace {

// Opens the default display of the toolkit (X11: GDK_BACKEND defaults to x11, which the shaped
// main window needs). False when there is none: the toolkit would end the process inside its
// own start-up, so the program asks first. GTK is already loaded as a dependency of wx.
bool OpenDisplay() {
    ::setenv("GDK_BACKEND", "x11", 0);
    using GtkInitCheck = int (*)(int*, char***);
    auto init = reinterpret_cast<GtkInitCheck>(::dlsym(RTLD_DEFAULT, "gtk_init_check"));
    return init == nullptr || init(nullptr, nullptr) != 0;
}

// True when "-q" is among the arguments: the run is unattended from its first message on.
bool IsUnattended(int argc, char** argv) {
    CCommandLineParser parser;
    parser.Parse(argc, argv);
    return parser.HasSwitch("-q");
}

}  // namespace

int CQel_GuiApp::Main(int argc, char** argv) {
    // The command line is read before the toolkit starts: the help needs no display.
    if (CommandLineAsksForHelp(argc, argv)) {
        XdgShellOpener shell;
        g_GuiServices.shell = &shell;
        const int status = ShowCommandLineHelp();
        g_GuiServices.shell = nullptr;
        return status;
    }
    if (!OpenDisplay()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "%s needs a graphical display, and none could be opened (DISPLAY=%s).\n"
                     "Start it from a desktop session, or with a virtual X server (xvfb-run).\n",
                     kProductName, display != nullptr && *display != '\0' ? display : "(not set)");
        return 1;
    }
    auto* app = new CQel_GuiApp;  // wx owns the application object
    app->unattended_ = IsUnattended(argc, argv);
    wxApp::SetInstance(app);
    const int code = wxEntry(argc, argv);
    return g_endedWithoutWindow ? 0 : code;
}

bool CQel_GuiApp::InitInstance() {
    wxInitAllImageHandlers();
    // An unattended run never shows a box: its messages go to standard error and the log.
    MessageSink* messages = unattended_ ? static_cast<MessageSink*>(&stderrMessages_) : &messages_;
    g_GuiServices = GuiServices{&clock_, &shell_, &secrets_, messages};
    ResetGlobalLists();
    if (!ProcessCommandLine()) {
        g_endedWithoutWindow = true;
        return false;
    }
    auto* dialog = new CQel_GuiDlg(nullptr);  // wx owns its windows
    dialog->SetActions(CreateActions(*dialog));
    SetTopWindow(dialog);
    dialog->OnInitDialog();
    return true;
}

void CQel_GuiApp::ResetGlobalLists() { ::ResetGlobalLists(); }

bool CQel_GuiApp::ProcessCommandLine() {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(argv[i].utf8_string());
    std::vector<const char*> pointers;
    for (const std::string& a : args) pointers.push_back(a.c_str());
    return ProcessCommandLineArguments(static_cast<int>(pointers.size()), pointers.data(), &g_GuiSettings);
}

std::unique_ptr<MainDialogActions> CQel_GuiApp::CreateActions(CQel_GuiDlg& dialog) {
    return std::make_unique<CQel_GuiDlg_Action>(dialog);
}
