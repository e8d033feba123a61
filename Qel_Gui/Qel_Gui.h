// CQel_GuiApp: the program's application object. It installs the program's services, resets
// the global lists, loads the settings and applies the command line, then builds and shows the
// main window; the main window's exit path ends the process.
#pragma once

#include <wx/app.h>

#include <memory>

#include "GuiServices.h"
#include "MainDialogActions.h"
#include "SkinAdapters.h"
#include "secret_store.h"

class CQel_GuiDlg;

class CQel_GuiApp : public wxApp {
public:
    // Runs the program: the exit code of the process (0 also after a help switch).
    static int Main(int argc, char** argv);

    // wx's start-up hook; the command line is the program's own, not wx's.
    bool OnInit() override { return InitInstance(); }
    // False when the program ends without a window (a help switch).
    virtual bool InitInstance();
    void ResetGlobalLists();
    // False when a help switch was given.
    bool ProcessCommandLine();

protected:
    // What the main window asks of the rest of the program (MainDialogActions.h).
    virtual std::unique_ptr<MainDialogActions> CreateActions(CQel_GuiDlg& dialog);

private:
    SystemClock clock_;
    XdgShellOpener shell_;
    corvasso::secret::LibsecretStore secrets_;
    WxMessageSink messages_;
    StderrMessageSink stderrMessages_;
    bool unattended_ = false;  // "-q"
};
