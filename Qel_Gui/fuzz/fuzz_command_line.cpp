// The command line: the input is the arguments, separated by zero bytes. The parser's table and
// the settings applied from it come from arguments only; nothing is opened but the help file,
// and that through a shell that only records it.
#include "AppCommandLine.h"
#include "CommandLineParser.h"
#include "GlobalLists.h"
#include "GuiServices.h"
#include "fake_secret_store.h"
#include "temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class NoShell final : public ShellOpener {
public:
    bool Open(const std::string&) override { return true; }
};

class FixedClock final : public Clock {
public:
    // A constant time makes the same input take the same path on each run.
    std::int64_t Now() override { return 1700000000; }
};

class NoMessages final : public MessageSink {
public:
    void ShowAppMessage(const std::string&, const std::string&) override {}
    void ShowMessageBox(unsigned, const std::string&, const std::string&) override {}
};

// Members are built in the order written, so home must stay first: the three variables below it
// take their paths from it. The constructor body runs last, when the objects whose addresses go
// into g_GuiServices exist.
struct Environment {
    corvasso::testing::PrivateSettingsHome home;
    corvasso::testing::ScopedEnv state{"XDG_STATE_HOME", home.Folder().File("home/.local/state")};
    corvasso::testing::ScopedEnv data{"XDG_DATA_HOME", home.Folder().File("home/.local/share")};
    corvasso::testing::ScopedEnv machine{"CORVASSO_MACHINE_SETTINGS", home.MachineFile()};
    NoShell shell;
    FixedClock clock;
    NoMessages messages;
    corvasso::secret::FakeSecretStore secrets;
    Environment() { g_GuiServices = GuiServices{&clock, &shell, &secrets, &messages}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so that the pointers in g_GuiServices stay valid from one input to the next.
    static Environment environment;
    std::vector<std::string> args{"corvasso"};
    std::string arg;
    // A zero byte ends an argument even when it is empty: the bytes a, 0, 0, b give the program
    // name, "a", "" and "b". The list stops at 256 entries, the name included.
    for (size_t i = 0; i < size && args.size() < 256; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(char(data[i]));
        }
    }
    if (!arg.empty()) args.push_back(arg);
    std::vector<const char*> argv;
    // The pointers borrow from args, which must not change from here on.
    for (const std::string& a : args) argv.push_back(a.c_str());

    CCommandLineParser parser;
    const int switches = parser.Parse(int(argv.size()), argv.data());
    // An abort is what the fuzzer sees as a finding. The count Parse returns and the lookups by
    // name must agree with the table itself.
    if (switches != int(parser.Switches().size())) std::abort();
    for (const auto& [name, values] : parser.Switches()) {
        if (parser.GetValueCount(name) != int(values.size())) std::abort();
        for (int i = 0; i < int(values.size()); ++i)
            if (parser.GetSwitchValue(name, i) != values[size_t(i)]) std::abort();
    }

    // The lists are global and would otherwise carry one input's state into the next.
    ResetGlobalLists();
    auto settings = std::make_unique<GuiSettings>();
    (void)ProcessCommandLineArguments(int(argv.size()), argv.data(), settings.get());
    return 0;
}
