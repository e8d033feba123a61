// The program's settings store, in place of the system registry.
//
// Two roots: HKEY_CURRENT_USER lives in a file of the per-user config folder
// ($XDG_CONFIG_HOME/Veltrane/Corvasso/settings.reg, default ~/.config), HKEY_LOCAL_MACHINE in a
// machine file that users normally cannot write (/etc/Veltrane/Corvasso/machine.reg, or the file
// named by $CORVASSO_MACHINE_SETTINGS). Keys are paths of names separated by '\'; each key holds
// named values of type DWORD, SZ or BINARY. Key and value names compare without regard to ASCII
// case and keep the spelling they were created with.
//
// Files are rewritten whole, through a temporary and a rename, with mode 0600, under an advisory
// lock of their folder so that two processes do not lose each other's changes. A damaged file is
// reported (once per process and file) and read as empty; before it is first rewritten it is kept
// beside itself as "<name>.damaged".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The predefined roots. HKEY_NONE is the "no root" of a key that could not be opened.
enum HKEY : std::uintptr_t {
    HKEY_NONE = 0,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
};

namespace corvasso::registry {

enum ValueType : std::uint32_t {
    kTypeNone = 0,
    kTypeSz = 1,      // text with its terminating NUL
    kTypeBinary = 3,  // bytes
    kTypeDword = 4,   // 4 bytes, little-endian
};

// Results, numbered like the system's registry results.
enum Result : long {
    kSuccess = 0,
    kFileNotFound = 2,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kWriteFault = 29,
    kInvalidParameter = 87,
    kBadFile = 1009,
};

// Access flags of Key: 1 read, 2 write (and create).
enum Access : unsigned { kRead = 1, kWrite = 2 };

struct Config {
    std::string userFile;          // file of HKEY_CURRENT_USER
    std::string machineFile;       // file of HKEY_LOCAL_MACHINE
    bool machineReadOnly = false;  // treat the machine file as not writable whatever its mode
    // Receives one line per damaged file or failed save; standard error when empty.
    std::function<void(const std::string&)> report;
};

// The per-user config folder, $XDG_CONFIG_HOME/Veltrane/Corvasso (an absolute XDG_CONFIG_HOME
// only; else $HOME/.config, else the home folder of the user's account), without a trailing '/'.
std::string UserConfigFolder();

// The configuration taken from the environment at the time of the call.
Config DefaultConfig();
// Fixes the configuration for the process (tests point both files at temporary folders).
void Configure(Config config);
// Goes back to DefaultConfig(), read afresh at each use.
void ResetConfiguration();
Config CurrentConfig();

// The file of a root; empty for an unknown root.
std::string FileOfRoot(HKEY root);

// True when the root's file can be written: its folder exists (it is created when missing) and
// is writable, and the file is writable when it exists.
bool IsRootWritable(HKEY root);

struct Value {
    std::string name;  // as first spelled
    ValueType type = kTypeNone;
    std::string data;  // the stored bytes
};

// The contents of one file: keys by path, each with its values.
class Hive {
public:
    struct KeyNode {
        std::string path;  // as first spelled, normalised ('\'-separated, no empty names)
        std::vector<Value> values;

        Value* FindValue(std::string_view name);
        const Value* FindValue(std::string_view name) const;
    };

    KeyNode* Find(std::string_view path);
    const KeyNode* Find(std::string_view path) const;
    // Finds or creates the key and all keys above it.
    KeyNode& Create(std::string_view path);
    // Keys in a stable order (by their case-folded paths).
    std::vector<const KeyNode*> Keys() const;
    bool Empty() const { return keys_.empty(); }

private:
    std::map<std::string, KeyNode> keys_;  // case-folded path -> key
};

// "a\\b\\\\c\\" -> "a\\b\\c": separators collapsed, empty names dropped.
std::string NormalisePath(std::string_view path);
// ASCII case folding used for every name comparison.
std::string FoldName(std::string_view name);

// The file format. ParseHive returns false (with a reason naming the line) for anything that is
// not exactly what FormatHive writes, blank lines and ';' comment lines apart.
bool ParseHive(std::string_view text, Hive* out, std::string* reason);
std::string FormatHive(const Hive& hive);

// An open key. Reads see the key as it was when it was opened plus this object's own changes;
// changes are written to the file by Flush() and by the destructor.
class Key {
public:
    // Opens root\path. With write access, or with read access in a writable root, a missing key
    // is created (with its file written at once). Result() tells how it went.
    Key(HKEY root, std::string_view path, unsigned access);
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    long Result() const { return result_; }
    bool IsOpen() const { return result_ == kSuccess; }

    // kSuccess with the type and bytes; kFileNotFound when there is no such value.
    long QueryValue(std::string_view name, ValueType* type, std::string* data) const;
    long SetValue(std::string_view name, ValueType type, std::string_view data);
    long DeleteValue(std::string_view name);
    // The names of the key's values, as spelled.
    std::vector<std::string> ValueNames() const;
    // Writes this object's pending changes; kWriteFault when the file could not be written.
    long Flush();

private:
    struct Change {
        std::string name;
        std::optional<Value> value;  // none: deleted
    };

    HKEY root_ = HKEY_NONE;
    std::string path_;
    unsigned access_ = 0;
    long result_ = kInvalidHandle;
    bool created_ = false;
    Hive::KeyNode node_;
    std::vector<Change> changes_;
};

}  // namespace corvasso::registry
