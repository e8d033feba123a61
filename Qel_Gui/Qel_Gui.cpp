#include "Qel_Gui.h"

#include <wx/image.h>

#include <string>
#include <vector>

#include "AppCommandLine.h"
#include "GlobalLists.h"
#include "GuiSettings.h"
#include "Qel_GuiDlg.h"
#include "Qel_GuiDlg_Action.h"

namespace {
bool g_endedWithoutWindow = false;
}

int CQel_GuiApp::Main(int argc, char** argv) {
    wxApp::SetInstance(new CQel_GuiApp);  // wx owns the application object
    const int code = wxEntry(argc, argv);
    return g_endedWithoutWindow ? 0 : code;
}

bool CQel_GuiApp::InitInstance() {
    wxInitAllImageHandlers();
    g_GuiServices = GuiServices{&clock_, &shell_, &secrets_, &messages_};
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
