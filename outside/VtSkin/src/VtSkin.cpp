// VtSkin: the skin installer the main window loads for Help > Install Skin.
//
// A skin package is a zip file (".sks" or ".zip") that holds one skin folder as the skin engine
// reads it: "NAME/main_skin.bmp", the button bitmaps and "NAME/skin_config.ini". It is installed
// into the per-user skins folder (UserSkinsFolder), which the skin list shows after the program
// folder's skins:
//  1. the package is read once without writing anything: every entry must be a folder or a
//     plain file under the one top folder NAME, with a relative path without "..", and none may
//     be a link; NAME must be a usable file name that no installed skin has yet;
//  2. it is unpacked into a hidden work folder beside the installed skins, with libarchive's
//     secure extraction (no "..", no absolute paths, nothing through a link) as a second guard;
//  3. the unpacked folder is checked by the skin engine's own loader (CSkin::CheckSkinFolder);
//  4. it is renamed into place without replacing anything (RENAME_NOREPLACE).
// A refused or failed package leaves nothing behind. The reason is shown in a box over the
// program's window (on standard error when the program has no window).
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SkinAdapters.h"
#include "SkinEngine.h"
#include "SkinLogic.h"

#define VTSKIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kConfigFileName = "skin_config.ini";
constexpr int kMaxEntries = 4096;
constexpr la_int64_t kMaxEntryBytes = 64LL * 1024 * 1024;

// The settings the skin engine's loader reads, as an installer sees them.
class InstallerSkinView : public SkinSettingsView {
public:
    std::string SkinsFolder() override { return UserSkinsFolder(); }
    std::string ConfigFileName() override { return kConfigFileName; }
    int XPosition() override { return 0; }
    int YPosition() override { return 0; }
    std::unique_ptr<SkinIniSource> OpenIni(const std::string& path) override {
        return std::make_unique<IniReaderSkinSource>(path);
    }
};

struct ArchiveCloser {
    void operator()(archive* a) const {
        if (a != nullptr) archive_read_free(a);
    }
};
using ReadArchive = std::unique_ptr<archive, ArchiveCloser>;

ReadArchive OpenPackage(const std::string& package, std::string* why) {
    ReadArchive a(archive_read_new());
    if (!a) {
        *why = "out of memory";
        return nullptr;
    }
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK) {
        const char* text = archive_error_string(a.get());
        *why = std::string("it cannot be read as a zip file") + (text != nullptr ? std::string(" (") + text + ")" : "");
        return nullptr;
    }
    return a;
}

// The components of an entry's path ("a/b/" gives a, b); false for an absolute path, an empty
// one, or one with "." or ".." components or a backslash.
bool SplitEntryPath(const std::string& path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos && part.empty()) break;  // a trailing slash
        if (part.empty() || part == "." || part == "..") return false;
        parts->push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return !parts->empty();
}

// A skin's folder name: a plain file name that the menu can show.
bool IsUsableSkinName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name[0] == '.') return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Step 1: the package's one skin folder name, or nothing with the reason.
std::optional<std::string> InspectPackage(const std::string& package, std::string* why) {
    ReadArchive a = OpenPackage(package, why);
    if (!a) return std::nullopt;
    std::string top;
    bool hasMain = false;
    std::set<std::string> seen;
    archive_entry* entry = nullptr;
    int count = 0;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const char* rawPath = archive_entry_pathname(entry);
        const std::string path = rawPath != nullptr ? rawPath : "";
        if (++count > kMaxEntries) {
            *why = "it holds too many files";
            return std::nullopt;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr || type == AE_IFLNK) {
            *why = "it holds a link (" + path + ")";
            return std::nullopt;
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            *why = "it holds something that is neither a file nor a folder (" + path + ")";
            return std::nullopt;
        }
        std::vector<std::string> parts;
        if (!SplitEntryPath(path, &parts)) {
            *why = "it holds a path that leaves the skin folder (" + path + ")";
            return std::nullopt;
        }
        if (top.empty()) top = parts[0];
        if (parts[0] != top || (type == AE_IFREG && parts.size() == 1)) {
            *why = "it does not hold exactly one skin folder";
            return std::nullopt;
        }
        if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMaxEntryBytes) {
            *why = "it holds a file that is too large for a skin (" + path + ")";
            return std::nullopt;
        }
        std::string normal;
        for (const std::string& p : parts) normal += "/" + p;
        if (type == AE_IFREG && !seen.insert(normal).second) {
            *why = "it holds the same file twice (" + path + ")";
            return std::nullopt;
        }
        if (type == AE_IFREG && parts.size() == 2 && parts[1] == kMainSkinFile) hasMain = true;
        archive_read_data_skip(a.get());
    }
    if (rc != ARCHIVE_EOF) {
        const char* text = archive_error_string(a.get());
        *why = std::string("it is damaged") + (text != nullptr ? std::string(" (") + text + ")" : "");
        return std::nullopt;
    }
    if (top.empty()) {
        *why = "it is empty";
        return std::nullopt;
    }
    if (!IsUsableSkinName(top)) {
        *why = "its skin folder has a name that cannot be used (" + top + ")";
        return std::nullopt;
    }
    if (!hasMain) {
        *why = std::string("its skin folder has no \"") + kMainSkinFile + "\"";
        return std::nullopt;
    }
    return top;
}

// Step 2, in a child process: the work folder becomes the current folder there (the program's
// own current folder is never changed), and the package is unpacked into it.
bool UnpackInto(const std::string& package, const std::string& work, std::string* why) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = std::string("it cannot be unpacked: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        *why = std::string("it cannot be unpacked: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        auto fail = [&](const std::string& text) {
            const ssize_t ignored = ::write(pipeFds[1], text.data(), text.size());
            (void)ignored;
            ::_exit(1);
        };
        if (::chdir(work.c_str()) != 0) fail(std::string("the work folder cannot be entered: ") + std::strerror(errno));
        std::string reason;
        ReadArchive in = OpenPackage(package, &reason);
        if (!in) fail(reason);
        archive* out = archive_write_disk_new();
        if (out == nullptr) fail("out of memory");
        archive_write_disk_set_options(out, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_NO_OVERWRITE);
        archive_entry* entry = nullptr;
        int rc;
        while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
            // Plain modes: the user's own files, never set-id or executable.
            const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
            archive_entry_set_perm(entry, folder ? 0700 : 0600);
            if (archive_write_header(out, entry) != ARCHIVE_OK) fail(archive_error_string(out));
            if (!folder) {
                const void* block;
                size_t size;
                la_int64_t offset;
                int r;
                while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) fail(archive_error_string(out));
                }
                if (r != ARCHIVE_EOF) fail(archive_error_string(in.get()));
            }
            if (archive_write_finish_entry(out) != ARCHIVE_OK) fail(archive_error_string(out));
        }
        if (rc != ARCHIVE_EOF) fail(archive_error_string(in.get()));
        if (archive_write_close(out) != ARCHIVE_OK) fail(archive_error_string(out));
        archive_write_free(out);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string reason;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        reason.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *why = "it cannot be unpacked" + (reason.empty() ? std::string() : ": " + reason);
    return false;
}

// The program folder's skins: the folder of this library, "/skins".
std::string ProgramSkinsFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ProgramSkinsFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::path(info.dli_fname).parent_path().string() + "/skins";
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& folder) {
    std::string part;
    std::size_t start = 1;
    while (true) {
        const std::size_t slash = folder.find('/', start);
        part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Tell(const std::string& package, const std::string& why) {
    const std::string text = "The skin package " + package + " cannot be installed: " + why + ".";
    if (wxTheApp != nullptr) {
        wxMessageBox(wxString::FromUTF8(text), "Install Skin", wxOK | wxICON_WARNING);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// The whole installation; empty when installed, else why not.
std::string Install(const std::string& package) {
    std::string why;
    const std::optional<std::string> name = InspectPackage(package, &why);
    if (!name) return why;

    const std::string root = UserSkinsFolder();
    const std::string programSkins = ProgramSkinsFolder();
    if (Exists(root + "/" + *name) || (!programSkins.empty() && Exists(programSkins + "/" + *name)))
        return "a skin named \"" + *name + "\" is installed already";
    if (!MakeFolders(root)) return "the skins folder " + root + " cannot be made: " + std::strerror(errno);

    std::string work = root + "/.install-XXXXXX";
    if (::mkdtemp(work.data()) == nullptr) return "no work folder can be made in " + root + ": " + std::strerror(errno);
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } cleanup{work};

    if (!UnpackInto(package, work, &why)) return why;
    const std::string unpacked = work + "/" + *name;
    InstallerSkinView view;
    why = CSkin::CheckSkinFolder(unpacked, view);
    if (!why.empty()) return why;
    if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, (root + "/" + *name).c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST || error == ENOTEMPTY) return "a skin named \"" + *name + "\" is installed already";
        return std::string("it cannot be moved into the skins folder: ") + std::strerror(error);
    }
    return {};
}

}  // namespace

// (owner window, package path) -> non-zero when the skin was installed.
VTSKIN_EXPORT int Skin_Install(void* /*owner*/, const char* package) {
    if (package == nullptr || *package == '\0') return 0;
    // The loader reads BMP files; without the program's toolkit set up (a caller without wx),
    // the reader is lent for this call only.
    struct LentBmpReader {
        wxString name;
        LentBmpReader() {
            if (wxImage::FindHandler(wxBITMAP_TYPE_BMP) != nullptr) return;
            auto* handler = new wxBMPHandler;
            name = handler->GetName();
            wxImage::AddHandler(handler);
        }
        ~LentBmpReader() {
            if (!name.empty()) wxImage::RemoveHandler(name);
        }
    } bmp;
    const std::string why = Install(package);
    if (why.empty()) return 1;
    Tell(package, why);
    return 0;
}
