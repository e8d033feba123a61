/*
 * Keeps a registry-like tree of keys and typed values in text files, one file per supported root.
 * A Key loads the file through ParseHive, copies the node it names, and serves reads from that
 * copy; sets and deletions change the copy and are queued in changes_. Flush locks the folder,
 * loads the file afresh, replays the queue and writes the text of FormatHive through the atomic
 * writer. The configuration and the set of reported files are shared by the process under
 * g_configLock. Names are compared without regard to ASCII case but stored as spelled.
 */
#include "registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"

namespace corvasso::registry {
namespace {

constexpr std::string_view kHeader = "Corvasso settings store 1";
// 64u << 20 is 67108864 bytes; a larger file is treated as damaged.
constexpr size_t kFileLimit = 64u << 20;  // a settings file is never near this

// Guards g_config and g_reported. It is not recursive, so code that holds it must not call
// CurrentConfig or Report.
std::mutex g_configLock;
std::optional<Config> g_config;  // none: read from the environment at each use
std::set<std::string> g_reported;

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void Report(const std::string& line) {
    // A copy is taken, so the callback runs with the lock free and may itself call Configure.
    Config config = CurrentConfig();
    if (config.report) {
        config.report(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// A file that cannot be read (no permission, a folder in its place, an I/O error) is not
// damaged: its settings may be fine, so it is neither used nor replaced.
enum class LoadState { kMissing, kLoaded, kDamaged, kUnreadable };

// One report per damaged or unreadable file per process.
void ReportProblemOnce(const std::string& file, LoadState state, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(g_configLock);
        // insert reports false for a name already in the set, so the first problem of a file is
        // the one that gets reported, even if its state changes later. The lock ends with this
        // block because Report takes it again.
        if (!g_reported.insert(file).second) return;
    }
    if (state == LoadState::kUnreadable)
        Report("The settings file " + file + " cannot be read (" + reason +
               "); its settings are not used, and it is left as it is.");
    else
        Report("The settings file " + file + " is damaged (" + reason + "); its settings are not used.");
}

// Fills *hive on kLoaded alone; in the other states it is left empty, so callers can treat a
// missing or damaged file as one without keys. *reason is set for kDamaged and kUnreadable.
LoadState LoadHive(const std::string& file, Hive* hive, std::string* reason) {
    *hive = Hive();
    std::string text;
    int err = 0;
    if (!ReadWholeFile(file, &text, kFileLimit, &err)) {
        if (err == ENOENT || err == ENOTDIR) return LoadState::kMissing;
        if (err == EFBIG) {
            *reason = "too large";
            return LoadState::kDamaged;
        }
        *reason = std::strerror(err);
        return LoadState::kUnreadable;
    }
    Hive parsed;
    if (!ParseHive(text, &parsed, reason)) return LoadState::kDamaged;
    *hive = std::move(parsed);
    return LoadState::kLoaded;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// The caller must have checked IsHex, as anything outside 0-9 and a-f is taken for an upper-case
// digit: 'F' gives 70 - 65 + 10 = 15.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
const char kHexDigits[] = "0123456789abcdef";

// Writes a form that ReadQuoted turns back into the same bytes. A line feed becomes \x0a, which
// keeps a value on one line, and bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
void AppendQuoted(std::string* out, std::string_view text) {
    out->push_back('"');
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '"') {
            out->push_back('\\');
            out->push_back(ch);
        } else if (c < 0x20 || c == 0x7f) {
            out->append("\\x");
            out->push_back(kHexDigits[c >> 4]);
            out->push_back(kHexDigits[c & 15]);
        } else {
            out->push_back(ch);
        }
    }
    out->push_back('"');
}

// Reads a quoted text at text[*pos]; *pos ends behind the closing quote.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out) {
    size_t i = *pos;
    if (i >= text.size() || text[i] != '"') return false;
    ++i;
    out->clear();
    // Running out of text before a closing quote ends in false, with *pos unchanged but *out
    // possibly part-filled.
    while (i < text.size()) {
        char ch = text[i];
        if (ch == '"') {
            *pos = i + 1;
            return true;
        }
        if (ch == '\\') {
            if (i + 1 >= text.size()) return false;
            char next = text[i + 1];
            if (next == '\\' || next == '"') {
                out->push_back(next);
                i += 2;
            } else if (next == 'x' && i + 3 < text.size() && IsHex(text[i + 2]) && IsHex(text[i + 3])) {
                out->push_back(static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3])));
                i += 4;
            } else {
                return false;
            }
            continue;
        }
        out->push_back(ch);
        ++i;
    }
    return false;
}

void AppendHexList(std::string* out, std::string_view data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out->push_back(',');
        unsigned char c = static_cast<unsigned char>(data[i]);
        out->push_back(kHexDigits[c >> 4]);
        out->push_back(kHexDigits[c & 15]);
    }
}

// An empty text is an empty list. Otherwise pairs and commas must alternate and end with a pair:
// "0a,ff" gives two bytes, while "0a," fails because no pair follows the comma.
bool ReadHexList(std::string_view text, std::string* out) {
    out->clear();
    if (text.empty()) return true;
    size_t i = 0;
    for (;;) {
        if (i + 2 > text.size() || !IsHex(text[i]) || !IsHex(text[i + 1])) return false;
        out->push_back(static_cast<char>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
        i += 2;
        if (i == text.size()) return true;
        if (text[i] != ',') return false;
        ++i;
    }
}

// Brackets would clash with the [key] line and control characters could break it; '%' is escaped
// too, so that it can mark escapes. "a[b" becomes "a%5bb".
std::string EscapeKeyPath(std::string_view path) {
    std::string out;
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || ch == '%' || ch == '[' || ch == ']') {
            out.push_back('%');
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool UnescapeKeyPath(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // EscapeKeyPath does not write bare brackets, so one inside the name marks a malformed
        // line.
        if (ch == '[' || ch == ']') return false;
        if (ch == '%') {
            if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
            out->push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out->push_back(ch);
        }
    }
    return true;
}

// Reads one line of the form name=value, where '@' stands for the empty name. The form after '='
// selects the type, and a line must fit one of them to its end. On false, *value may be partly
// filled.
bool ParseValueLine(std::string_view line, Value* value) {
    size_t pos = 0;
    std::string name;
    if (!line.empty() && line[0] == '@') {
        pos = 1;
    } else if (!ReadQuoted(line, &pos, &name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    std::string_view rest = line.substr(pos);
    value->name = name;
    if (!rest.empty() && rest[0] == '"') {
        std::string text;
        size_t p = 0;
        if (!ReadQuoted(rest, &p, &text) || p != rest.size()) return false;
        // The quoted form stands for a text with a single terminator, so a \x00 inside it is
        // refused.
        if (text.find('\0') != std::string::npos) return false;
        value->type = kTypeSz;
        value->data = text;
        // The terminator is part of the stored data but not of the file's text: "ab" becomes three
        // bytes.
        value->data.push_back('\0');
        return true;
    }
    if (rest.substr(0, 6) == "dword:") {
        std::string_view digits = rest.substr(6);
        // Exactly eight digits fill 32 bits, so v cannot overflow.
        if (digits.size() != 8) return false;
        std::uint32_t v = 0;
        for (char c : digits) {
            if (!IsHex(c)) return false;
            v = v * 16 + static_cast<std::uint32_t>(HexValue(c));
        }
        value->type = kTypeDword;
        value->data.assign(4, '\0');
        // Lowest byte first: "dword:00000102" is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i) value->data[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        return true;
    }
    if (rest.substr(0, 4) == "hex:") {
        value->type = kTypeBinary;
        return ReadHexList(rest.substr(4), &value->data);
    }
    if (rest.substr(0, 4) == "hex(") {
        size_t close = rest.find(')');
        if (close == std::string_view::npos || close == 4 || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        std::uint64_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            if (rest[i] < '0' || rest[i] > '9') return false;
            type = type * 10 + static_cast<std::uint64_t>(rest[i] - '0');
            // Tested after each digit, so the 64-bit sum cannot wrap; 4294967295 passes and
            // 4294967296 is refused.
            if (type > 0xffffffffu) return false;
        }
        value->type = static_cast<ValueType>(type);
        return ReadHexList(rest.substr(close + 2), &value->data);
    }
    return false;
}

// Picks a short form for data that ParseValueLine would rebuild exactly, and falls back to
// hex(type) for the rest, such as a kTypeDword of 3 bytes or a kTypeSz without its terminator.
std::string FormatValue(const Value& v) {
    std::string out;
    if (v.name.empty()) {
        out = "@";
    } else {
        AppendQuoted(&out, v.name);
    }
    out.push_back('=');
    const std::string& d = v.data;
    if (v.type == kTypeSz && !d.empty() && d.back() == '\0' && d.find('\0') == d.size() - 1) {
        AppendQuoted(&out, std::string_view(d).substr(0, d.size() - 1));
    } else if (v.type == kTypeDword && d.size() == 4) {
        std::uint32_t x = 0;
        // Undoes the byte order of the parser: 02 01 00 00 is taken from the last byte down and
        // gives 0x00000102.
        for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(d[static_cast<size_t>(i)]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
    } else if (v.type == kTypeBinary) {
        out += "hex:";
        AppendHexList(&out, d);
    } else {
        out += "hex(" + std::to_string(static_cast<std::uint32_t>(v.type)) + "):";
        AppendHexList(&out, d);
    }
    return out;
}

// Folders it creates are open to the owner alone (0700), as is the file (0600), whose mode is set
// even when it existed with another.
bool WriteHiveFile(const std::string& file, const Hive& hive, std::string* reason) {
    if (!MakeDirectories(DirectoryOf(file), 0700)) {
        *reason = std::strerror(errno);
        return false;
    }
    int err = 0;
    if (!WriteFileAtomically(file, FormatHive(hive), mode_t{0600}, &err)) {
        *reason = std::strerror(err);
        return false;
    }
    return true;
}

// An exclusive advisory lock on the folder of a settings file, held while it is rewritten.
class FolderLock {
public:
    explicit FolderLock(const std::string& file) {
        // The folder is locked rather than the file, because the rewrite puts a new file under the
        // name, and a lock on the old one would not stop a process that opens the new one.
        fd_ = ::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    struct passwd pw{};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
        // pw_dir points into buf, so the string must be built before this function returns.
        return found->pw_dir;
    }
    return "/tmp";
}

}  // namespace

// ---- names and paths ----

std::string FoldName(std::string_view name) {
    // Folds ASCII letters alone and leaves other bytes as they are, so the result does not depend
    // on the locale.
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string NormalisePath(std::string_view path) {
    std::string out;
    size_t i = 0;
    // Empty parts are skipped, so "\A\\B\" becomes "A\B". The last pass sets i to size + 1, which
    // ends the loop.
    while (i <= path.size()) {
        size_t next = path.find('\\', i);
        if (next == std::string_view::npos) next = path.size();
        if (next > i) {
            if (!out.empty()) out.push_back('\\');
            out.append(path.substr(i, next - i));
        }
        i = next + 1;
    }
    return out;
}

// ---- configuration ----

std::string UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of .config in the home folder.
    std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.config";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/Veltrane/Corvasso";
}

Config DefaultConfig() {
    Config config;
    config.userFile = UserConfigFolder() + "/settings.reg";
    const char* machine = std::getenv("CORVASSO_MACHINE_SETTINGS");
    config.machineFile = (machine && *machine) ? machine : "/etc/Veltrane/Corvasso/machine.reg";
    return config;
}

void Configure(Config config) {
    std::lock_guard<std::mutex> lock(g_configLock);
    g_config = std::move(config);
    // With a new configuration, files already reported may be reported again.
    g_reported.clear();
}

void ResetConfiguration() {
    std::lock_guard<std::mutex> lock(g_configLock);
    g_config.reset();
    g_reported.clear();
}

Config CurrentConfig() {
    {
        std::lock_guard<std::mutex> lock(g_configLock);
        if (g_config) return *g_config;
    }
    return DefaultConfig();
}

std::string FileOfRoot(HKEY root) {
    Config config = CurrentConfig();
    if (root == HKEY_CURRENT_USER) return config.userFile;
    if (root == HKEY_LOCAL_MACHINE) return config.machineFile;
    return {};
}

// Tells whether a rewrite can be attempted, and creates the settings folder on the way if it is
// missing.
bool IsRootWritable(HKEY root) {
    std::string file = FileOfRoot(root);
    if (file.empty()) return false;
    if (root == HKEY_LOCAL_MACHINE && CurrentConfig().machineReadOnly) return false;
    std::string dir = DirectoryOf(file);
    if (!MakeDirectories(dir, 0700)) return false;
    // WriteFileAtomically creates a temporary here and renames it, which needs write and search
    // rights on the folder. AT_EACCESS tests the effective user, the one the later calls run as.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        // The rename needs no write permission on the old file, so a write-protected file has to
        // be recognised here.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return false;
    }
    return true;
}

// ---- hive ----

Value* Hive::KeyNode::FindValue(std::string_view name) {
    std::string folded = FoldName(name);
    for (Value& v : values) {
        if (FoldName(v.name) == folded) return &v;
    }
    return nullptr;
}

const Value* Hive::KeyNode::FindValue(std::string_view name) const {
    return const_cast<KeyNode*>(this)->FindValue(name);
}

Hive::KeyNode* Hive::Find(std::string_view path) {
    // keys_ is indexed by the folded, normalised path, so "\Soft\App" and "soft\app" reach the
    // same node.
    auto it = keys_.find(FoldName(NormalisePath(path)));
    return it == keys_.end() ? nullptr : &it->second;
}

const Hive::KeyNode* Hive::Find(std::string_view path) const {
    return const_cast<Hive*>(this)->Find(path);
}

Hive::KeyNode& Hive::Create(std::string_view path) {
    std::string norm = NormalisePath(path);
    // Every key above it exists too, spelled as this path spells it unless it already exists.
    size_t pos = 0;
    // For "A\B\C" the prefixes are "A", "A\B" and "A\B\C". An empty path gives one pass and the
    // node with the empty name.
    for (;;) {
        size_t next = norm.find('\\', pos);
        std::string prefix = norm.substr(0, next);
        std::string folded = FoldName(prefix);
        auto it = keys_.find(folded);
        if (it == keys_.end()) {
            KeyNode node;
            node.path = prefix;
            it = keys_.emplace(folded, std::move(node)).first;
        }
        if (next == std::string::npos) return it->second;
        pos = next + 1;
    }
}

std::vector<const Hive::KeyNode*> Hive::Keys() const {
    std::vector<const KeyNode*> out;
    for (const auto& [folded, node] : keys_) out.push_back(&node);
    return out;
}

// Builds the hive aside and moves it into *out at the end, so a failure leaves *out as it was.
bool ParseHive(std::string_view text, Hive* out, std::string* reason) {
    Hive hive;
    Hive::KeyNode* current = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    bool sawHeader = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](const char* what) {
            if (reason) *reason = std::string(what) + " in line " + std::to_string(lineNo);
            return false;
        };
        if (!sawHeader) {
            if (line != kHeader) return fail("unknown header");
            sawHeader = true;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // A lone "[" fails here, as its last character is the same "[", which keeps size() - 2
            // below from wrapping.
            if (line.back() != ']') return fail("unclosed key name");
            std::string path;
            if (!UnescapeKeyPath(line.substr(1, line.size() - 2), &path)) return fail("bad key name");
            // A key that appears twice continues the same node. The pointer is replaced at the
            // next key line.
            current = &hive.Create(path);
            continue;
        }
        if (current == nullptr) return fail("value outside a key");
        Value value;
        if (!ParseValueLine(line, &value)) return fail("bad value");
        // For a repeated name the last value wins, in the place and spelling of the first.
        if (Value* existing = current->FindValue(value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    if (!sawHeader) {
        if (reason) *reason = "empty file";
        return false;
    }
    *out = std::move(hive);
    return true;
}

std::string FormatHive(const Hive& hive) {
    std::string out(kHeader);
    out.push_back('\n');
    for (const Hive::KeyNode* node : hive.Keys()) {
        out += "\n[" + EscapeKeyPath(node->path) + "]\n";
        for (const Value& v : node->values) out += FormatValue(v) + "\n";
    }
    return out;
}

// ---- keys ----

Key::Key(HKEY root, std::string_view path, unsigned access) {
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) {
        result_ = kInvalidHandle;
        return;
    }
    root_ = root;
    path_ = NormalisePath(path);
    access_ = access;
    std::string file = FileOfRoot(root);
    Hive hive;
    std::string reason;
    const LoadState state = LoadHive(file, &hive, &reason);
    // A damaged file is reported, but the open goes on with an empty hive; Flush tries to set the
    // old file aside before it writes.
    if (state == LoadState::kDamaged || state == LoadState::kUnreadable) ReportProblemOnce(file, state, reason);
    if (state == LoadState::kUnreadable) {
        // Nothing is read from it, and nothing may be written over it.
        result_ = (access & kWrite) ? kAccessDenied : kFileNotFound;
        return;
    }

    bool writable = false;
    if (access & kWrite) {
        // Asked before the search, so opening for writing fails at once on a protected store even
        // if the key exists.
        writable = IsRootWritable(root);
        if (!writable) {
            result_ = kAccessDenied;
            return;
        }
    }
    if (const Hive::KeyNode* node = hive.Find(path_)) {
        node_ = *node;
        result_ = kSuccess;
        return;
    }
    // A missing key is created even when opened for reading, provided that the root is writable;
    // otherwise it counts as not found.
    if (!(access & kWrite)) writable = IsRootWritable(root);
    if (!writable) {
        result_ = kFileNotFound;
        return;
    }
    node_.path = path_;
    // Makes Flush write the key even though no value has been changed.
    created_ = true;
    result_ = kSuccess;
    if (Flush() != kSuccess) result_ = kWriteFault;
}

Key::~Key() {
    // Writes what is still queued; a failure here cannot be returned to the caller, so code that
    // needs the result must call Flush itself.
    if (IsOpen() && (!changes_.empty() || created_)) Flush();
}

long Key::QueryValue(std::string_view name, ValueType* type, std::string* data) const {
    if (!IsOpen()) return kInvalidHandle;
    if (!(access_ & kRead)) return kAccessDenied;
    const Value* v = node_.FindValue(name);
    if (v == nullptr) return kFileNotFound;
    if (type) *type = v->type;
    if (data) *data = v->data;
    return kSuccess;
}

long Key::SetValue(std::string_view name, ValueType type, std::string_view data) {
    if (!IsOpen()) return kInvalidHandle;
    if (!(access_ & kWrite)) return kAccessDenied;
    Value value;
    // An existing value keeps its first spelling, and the queued copy carries the whole value so
    // that Flush can add it if it has gone from the file.
    if (Value* existing = node_.FindValue(name)) {
        existing->type = type;
        existing->data.assign(data);
        value = *existing;
    } else {
        value.name.assign(name);
        value.type = type;
        value.data.assign(data);
        node_.values.push_back(value);
    }
    changes_.push_back({std::string(name), std::move(value)});
    return kSuccess;
}

long Key::DeleteValue(std::string_view name) {
    if (!IsOpen()) return kInvalidHandle;
    if (!(access_ & kWrite)) return kAccessDenied;
    std::string folded = FoldName(name);
    for (auto it = node_.values.begin(); it != node_.values.end(); ++it) {
        if (FoldName(it->name) == folded) {
            node_.values.erase(it);
            changes_.push_back({std::string(name), std::nullopt});
            return kSuccess;
        }
    }
    return kFileNotFound;
}

std::vector<std::string> Key::ValueNames() const {
    std::vector<std::string> names;
    for (const Value& v : node_.values) names.push_back(v.name);
    return names;
}

long Key::Flush() {
    if (!IsOpen()) return kInvalidHandle;
    if (changes_.empty() && !created_) return kSuccess;
    std::string file = FileOfRoot(root_);
    std::string reason;
    // The folder has to exist before FolderLock can open it.
    if (!MakeDirectories(DirectoryOf(file), 0700)) {
        Report("The settings file " + file + " could not be written: " + std::strerror(errno));
        return kWriteFault;
    }
    FolderLock lock(file);
    // Merge into the file as it is now, so changes made meanwhile by others are kept.
    Hive hive;
    // Loaded under the lock, so that another writer using the same lock cannot slip in between
    // this read and the write below.
    const LoadState state = LoadHive(file, &hive, &reason);
    if (state == LoadState::kUnreadable) {
        ReportProblemOnce(file, state, reason);
        return kWriteFault;  // a file that cannot be read is not replaced
    }
    if (state == LoadState::kDamaged) {
        ReportProblemOnce(file, state, reason);
        std::string kept = file + ".damaged";
        // Moved away before the rewrite, which would otherwise replace the damaged contents.
        if (::rename(file.c_str(), kept.c_str()) == 0) {
            Report("The damaged settings file was kept as " + kept + ".");
        }
        hive = Hive();
    }
    Hive::KeyNode& node = hive.Create(path_);
    // Replayed in the order of the calls, so that a set followed by a deletion of the same name
    // ends as a deletion.
    for (const Change& change : changes_) {
        if (change.value) {
            if (Value* existing = node.FindValue(change.name)) {
                existing->type = change.value->type;
                existing->data = change.value->data;
            } else {
                node.values.push_back(*change.value);
            }
        } else {
            std::string folded = FoldName(change.name);
            for (auto it = node.values.begin(); it != node.values.end(); ++it) {
                if (FoldName(it->name) == folded) {
                    node.values.erase(it);
                    break;
                }
            }
        }
    }
    if (!WriteHiveFile(file, hive, &reason)) {
        Report("The settings file " + file + " could not be written: " + reason);
        return kWriteFault;
    }
    // Cleared after a successful write alone; after a failure the queue stays for the next Flush
    // or the destructor.
    changes_.clear();
    created_ = false;
    return kSuccess;
}

}  // namespace corvasso::registry
