/*
 * Maps a library name to a file in a given folder and opens it through dlopen, with the program
 * folder as the default. Load passes the result of ProgramFolder to LoadFrom, which builds the
 * path with LibraryFileName; the handle then goes to Symbol and finally to Unload. Failed loads
 * and lookups come back as null, with a text in the optional reason.
 */
#include "loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace loader {
namespace {

void SetReason(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
}

// The suffix must be given in lower case, since just the letters of s are folded.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char a = s[s.size() - suffix.size() + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != suffix[i]) return false;
    }
    return true;
}

}  // namespace

std::string ProgramFolder() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    path.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LibraryFileName(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    // Both separators count, so "C:\Windows\Qxfilter03.dll" is cut to "Qxfilter03.dll".
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name.size() > 3 && name.substr(0, 3) == "lib" && EndsWithNoCase(name, ".so")) {
        return std::string(name);
    }
    if (EndsWithNoCase(name, ".dll")) name.remove_suffix(4);
    return "lib" + std::string(name) + ".so";
}

void* LoadFrom(const std::string& folder, std::string_view name, std::string* reason) {
    if (name.empty()) {
        SetReason(reason, "no library name given");
        return nullptr;
    }
    std::string file = LibraryFileName(name);
    std::string path = folder.empty() ? file : (folder.back() == '/' ? folder + file : folder + "/" + file);
    // Always a path with a folder in it: dlopen must never search the system's paths.
    if (path.find('/') == std::string::npos) path = "./" + path;
    struct stat st {};
    // Checked ahead of dlopen so that a missing file is reported with its errno text.
    if (stat(path.c_str(), &st) != 0) {
        SetReason(reason, "library " + path + " not found: " + std::strerror(errno));
        return nullptr;
    }
    // Clears an older error, so that the text read below belongs to this call.
    dlerror();
    // RTLD_NOW resolves undefined functions here rather than at their first call, and RTLD_LOCAL
    // keeps the symbols out of later libraries' lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        SetReason(reason, "library " + path + " could not be loaded: " + (err ? err : "unknown error"));
        return nullptr;
    }
    return handle;
}

void* Load(std::string_view name, std::string* reason) {
    return LoadFrom(ProgramFolder(), name, reason);
}

void* Symbol(void* library, const char* symbol, std::string* reason) {
    if (!library || !symbol) {
        SetReason(reason, "no library or no symbol name given");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(library, symbol);
    // A symbol whose address is null is also treated as missing.
    if (!address) {
        const char* err = dlerror();
        SetReason(reason, std::string("symbol ") + symbol + " not found" + (err ? std::string(": ") + err : ""));
        return nullptr;
    }
    return address;
}

bool Unload(void* library) {
    if (!library) return false;
    // dlclose lowers a reference count, so a library opened twice stays loaded after one call.
    return dlclose(library) == 0;
}

}  // namespace loader
