#include "Qel_Gui.h"

#include <wx/image.h>
#include <wx/log.h>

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

// The toolkit's display can be opened (X11: GDK_BACKEND defaults to x11, which the shaped main
// window needs). Without one the toolkit would end the process inside its own start-up, so the
// program asks first, through Xlib, which GTK has loaded; the toolkit itself starts later, as
// wx starts it. The probe's connection stays open until the toolkit has its own: an X server
// resets when its last client leaves, and a connection made during the reset is refused.
using XCloseDisplayFn = int (*)(void*);
void* g_displayProbe = nullptr;

bool DisplayAvailable() {
    ::setenv("GDK_BACKEND", "x11", 0);
    using XOpenDisplayFn = void* (*)(const char*);
    auto open = reinterpret_cast<XOpenDisplayFn>(::dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    if (open == nullptr) return true;  // no Xlib: the toolkit decides
    g_displayProbe = open(nullptr);
    return g_displayProbe != nullptr;
}

void CloseDisplayProbe() {
    if (g_displayProbe == nullptr) return;
    if (auto close = reinterpret_cast<XCloseDisplayFn>(::dlsym(RTLD_DEFAULT, "XCloseDisplay"))) close(g_displayProbe);
    g_displayProbe = nullptr;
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
    if (!DisplayAvailable()) {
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
    CloseDisplayProbe();  // the toolkit is connected now
    wxInitAllImageHandlers();
    // An unattended run never shows a box: its messages go to standard error and the log, and
    // so do the toolkit's own error logs and assertions.
    MessageSink* messages = unattended_ ? static_cast<MessageSink*>(&stderrMessages_) : &messages_;
    if (unattended_) {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            std::fprintf(stderr, "%s: toolkit assertion %s failed in %s (%s:%d) %s\n", kProductName,
                         cond.utf8_string().c_str(), func.utf8_string().c_str(), file.utf8_string().c_str(), line,
                         msg.utf8_string().c_str());
        });
    }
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
