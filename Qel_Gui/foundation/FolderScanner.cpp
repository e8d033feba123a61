/*
 * Gathers folders first and searches them afterwards. AddFolder normalises a path and appends it
 * to m_folders; the Find methods go through that list, match each entry's name and append a
 * description to m_results. Both lists grow from call to call, so a folder added twice is searched
 * twice, and ClearResults leaves the folders in place for the next search. Sort orders only what
 * has been found so far and so belongs after the last search. When memory runs out, adding or
 * searching returns false and keeps what was gathered up to then.
 */
#include "FolderScanner.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

namespace {

std::string Fold(const std::string& s) {
    std::string out = s;
    // Bytes of UTF-8 names can be negative as char, and tolower is undefined for such values,
    // hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

std::uint64_t Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + t.tv_nsec;
}

// The entries of a folder without "." and "..", in a stable order (case-folded name, then
// bytes). A folder that cannot be read gives none.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        // The name is copied at once because the next readdir may overwrite the entry.
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string fa = Fold(a), fb = Fold(b);
        // The byte comparison decides between names that differ only in case, so "A.asx" comes
        // before "a.asx" whatever order readdir gives.
        return fa != fb ? fa < fb : a < b;
    });
    return names;
}

// A real folder (not a link to one).
bool IsRealFolder(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Describe(const std::string& path, const std::string& name, FoundFile* out) {
    struct statx linkInfo{}, info{};
    // Fails, for example, when the entry was removed after the folder was listed; SearchFolder
    // then skips it.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &linkInfo) != 0) {
        return false;
    }
    bool link = S_ISLNK(linkInfo.stx_mode);
    if (link) {
        // A link is shown as what it points to; a dangling one as the link itself.
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) info = linkInfo;
    } else {
        info = linkInfo;
    }
    out->path = path;
    out->isFolder = S_ISDIR(info.stx_mode) ? 1 : 0;
    std::uint32_t attributes = 0;
    if (out->isFolder) attributes |= kFileAttributeDirectory;
    if (!(info.stx_mode & S_IWUSR)) attributes |= kFileAttributeReadOnly;
    if (!name.empty() && name[0] == '.') attributes |= kFileAttributeHidden;
    if (link) attributes |= kFileAttributeLink;
    // The normal bit stands alone: it is set only when no other bit is.
    if (attributes == 0) attributes = kFileAttributeNormal;
    out->attributes = attributes;
    out->creationTime = (info.stx_mask & STATX_BTIME) ? Nanoseconds(info.stx_btime) : Nanoseconds(info.stx_ctime);
    out->lastWriteTime = Nanoseconds(info.stx_mtime);
    out->size = out->isFolder ? 0 : info.stx_size;
    return true;
}

std::string NormaliseFolder(const char* folder) {
    std::string text = folder;
    std::replace(text.begin(), text.end(), '\\', '/');
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    bool absolute = !text.empty() && text[0] == '/';
    while (!text.empty() && text.back() == '/') text.pop_back();
    // Stripping "/" or "///" leaves nothing, so the root is put back; text that was blank from the
    // start stays empty.
    if (text.empty() && absolute) text.assign(1, '/');  // the root itself
    return text;
}

bool MatchFrom(const std::string& p, size_t pi, const std::string& n, size_t ni) {
    // Iterative '*' matching with one backtrack point.
    size_t starP = std::string::npos, starN = 0;
    while (ni < n.size()) {
        // One byte is compared at a time, so '?' takes one byte and not a whole multi-byte UTF-8
        // character.
        if (pi < p.size() && (p[pi] == '?' || std::tolower(static_cast<unsigned char>(p[pi])) ==
                                                   std::tolower(static_cast<unsigned char>(n[ni])))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string::npos) {
            // On a mismatch the last star swallows one more byte and the pattern resumes right
            // after it. For "*ab" on "aab" the star first takes nothing, 'b' fails against the
            // second 'a', the star then takes the first 'a', and "ab" matches the rest.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Only stars may remain once the name is used up: "a*" matches "a", but "a?" does not.
    return pi == p.size();
}

}  // namespace

bool CFolderScanner::MatchPattern(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    return MatchFrom(pattern, 0, name, 0);
}

bool CFolderScanner::AddFolder(const char* folder, bool withSubfolders) {
    // A null folder adds nothing and still counts as success; false is kept for lack of memory.
    if (folder == nullptr) return true;
    try {
        std::string text = NormaliseFolder(folder);
        m_lastFolder = text;
        if (withSubfolders && !text.empty()) CollectSubfolders(text);
        m_folders.push_back(text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CFolderScanner::CollectSubfolders(const std::string& folder) {
    for (const std::string& name : ListFolder(folder)) {
        std::string path = Join(folder, name);
        if (!IsRealFolder(path)) continue;
        // Recursing before the push puts children ahead of their parent: for /a/b/c below /a the
        // list gets /a/b/c, then /a/b, and AddFolder appends /a last.
        CollectSubfolders(path);
        m_folders.push_back(path);
    }
    return true;
}

bool CFolderScanner::SearchFolder(const std::string& folder, const std::string& pattern, bool files, bool folders,
                                  const std::vector<std::string>* exclusions) {
    for (const std::string& name : ListFolder(folder)) {
        if (!MatchPattern(pattern, name)) continue;
        if (exclusions) {
            bool excluded = false;
            for (const std::string& text : *exclusions) {
                if (!text.empty() && name.find(text) != std::string::npos) {
                    excluded = true;
                    break;
                }
            }
            if (excluded) continue;
        }
        FoundFile found;
        // The file system is asked for details only after the name tests, which spares a statx
        // call for each entry they reject.
        if (!Describe(Join(folder, name), name, &found)) continue;
        // Describe follows links, so a link to a folder is filtered as a folder here, although
        // CollectSubfolders does not enter it.
        if (found.isFolder ? !folders : !files) continue;
        m_results.push_back(std::move(found));
    }
    return true;
}

bool CFolderScanner::Find(const char* pattern, bool files, bool folders) {
    if (pattern == nullptr) return true;
    try {
        for (const std::string& folder : m_folders) {
            // AddFolder stores an empty entry for empty or blank input, and such entries are
            // passed over.
            if (!folder.empty()) SearchFolder(folder, pattern, files, folders, nullptr);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CFolderScanner::FindExcluding(const char* pattern, bool files, bool folders,
                                   const std::vector<std::string>& exclusions) {
    if (pattern == nullptr) return true;
    try {
        for (const std::string& folder : m_folders) {
            if (!folder.empty()) SearchFolder(folder, pattern, files, folders, &exclusions);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CFolderScanner::Sort(int key, bool descending) {
    auto compare = [key](const FoundFile& a, const FoundFile& b) {
        switch (key) {
            // Key 1 compares the whole path, so results are grouped by folder before their names
            // count.
            case 1: return Fold(a.path) < Fold(b.path);
            case 2: return a.lastWriteTime < b.lastWriteTime;
            default: return a.size < b.size;
        }
    };
    if (key < 1 || key > 3) return true;
    // Descending order swaps the arguments instead of reversing the list, so entries with equal
    // keys keep their earlier order in both directions. Sorting by name and then by size therefore
    // leaves files of equal size in name order.
    if (descending) {
        std::stable_sort(m_results.begin(), m_results.end(),
                         [&](const FoundFile& a, const FoundFile& b) { return compare(b, a); });
    } else {
        std::stable_sort(m_results.begin(), m_results.end(), compare);
    }
    return true;
}

bool CFolderScanner::ClearResults() {
    m_results.clear();
    return true;
}
