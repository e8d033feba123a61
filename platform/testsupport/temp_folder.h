// Test helpers: a temporary folder that removes itself, and a private settings home that points
// HOME, the XDG config, data and state folders, CORVASSO_MACHINE_SETTINGS and both settings-store
// roots into one, so that no test ever touches the real user's files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "registry.h"

namespace corvasso::testing {

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/corvasso-test-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        // Folders a test made unreadable are opened up again first.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string file = File(name);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        return file;
    }

    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// HOME and XDG_CONFIG_HOME inside a temporary folder; the user root in its config folder and the
// machine root in "machine/machine.reg" beside it. Reports of the store are collected.
class PrivateSettingsHome {
public:
    PrivateSettingsHome()
        : home_("HOME", folder_.File("home")),
          config_("XDG_CONFIG_HOME", folder_.File("home/.config")),
          data_("XDG_DATA_HOME", folder_.File("home/.local/share")),
          state_("XDG_STATE_HOME", folder_.File("home/.local/state")),
          machine_("CORVASSO_MACHINE_SETTINGS", MachineFile()) {
        std::filesystem::create_directories(folder_.File("home/.config"));
        registry::Config config;
        config.userFile = UserFile();
        config.machineFile = MachineFile();
        config.report = [this](const std::string& line) { reports.push_back(line); };
        registry::Configure(config);
    }
    ~PrivateSettingsHome() { registry::ResetConfiguration(); }

    std::string UserFile() const { return folder_.File("home/.config/Veltrane/Corvasso/settings.reg"); }
    std::string MachineFile() const { return folder_.File("machine/machine.reg"); }
    const TempFolder& Folder() const { return folder_; }

    // The machine root cannot be written (nor read: it does not exist). Works for root too: the
    // folder of the machine file is a plain file.
    void MakeMachineUnwritable() {
        folder_.Write("blocked", "a plain file");
        registry::Config config = registry::CurrentConfig();
        config.machineFile = folder_.File("blocked/machine.reg");
        registry::Configure(config);
    }

    std::vector<std::string> reports;

private:
    TempFolder folder_;
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv data_;
    ScopedEnv state_;
    ScopedEnv machine_;
};

}  // namespace corvasso::testing
