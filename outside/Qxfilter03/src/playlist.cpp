/*
 * Turns the address or path of a list into one flat sequence of absolute items. ReadPlaylist loads
 * and decodes the top list, has ParseListText name its entries, and lets Expand walk them depth
 * first, loading nested lists on the way. One Expansion is shared by the whole recursion, so the
 * item limit, the removal of duplicates and the loop check hold across nested lists too. A top
 * list that fails yields an error code; a nested one that fails only loses its own entries.
 */
#include "playlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>

#include "StreamReader.h"
#include "fetch.h"
#include "playlist_formats.h"
#include "text.h"
#include "trace.h"
#include "url.h"

namespace qxf {
namespace {

// Backslashes become slashes first, so `lists\a.m3u` read in /home/u gives /home/u/lists/a.m3u.
// When the working directory is unknown, the path comes back still relative.
std::string AbsoluteLocalPath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (!path.empty() && path[0] == '/') return RemoveDotSegments(path);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return RemoveDotSegments(std::string(cwd) + "/" + path);
}

LoadedText ReadLocalFile(const std::string& path) {
    LoadedText loaded;
    loaded.base = AbsoluteLocalPath(path);
    struct stat st {};
    // Only regular files pass; opening a FIFO, for example, could block until a writer appears.
    if (stat(loaded.base.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Trace(kTraceWarning, "playlist file %s cannot be read", loaded.base.c_str());
        loaded.code = PLAYLIST_ERR_READ;
        return loaded;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxListBytes) {
        Trace(kTraceWarning, "playlist file %s is larger than %zu bytes", loaded.base.c_str(), kMaxListBytes);
        loaded.code = PLAYLIST_ERR_READ;
        return loaded;
    }
    // The deleter closes the file on each return below; unique_ptr does not call it for a null
    // pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(loaded.base.c_str(), "rb"), &std::fclose);
    if (!file) {
        loaded.code = PLAYLIST_ERR_READ;
        return loaded;
    }
    std::string bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, n);
        // Counted again while reading, because the file may have grown since stat. Exactly
        // kMaxListBytes is still accepted.
        if (bytes.size() > kMaxListBytes) {
            loaded.code = PLAYLIST_ERR_READ;
            return loaded;
        }
    }
    loaded.text = DecodeToUtf8(bytes);
    if (LooksBinary(loaded.text)) {
        Trace(kTraceKey, "%s is no text; refused", loaded.base.c_str());
        loaded.code = PLAYLIST_ERR_NOT_A_LIST;
    }
    return loaded;
}

// Makes one entry absolute against the list it came from; empty when it must be dropped.
std::string MakeAbsolute(const LoadedText& list, const std::string& ref) {
    // A relative ref has no scheme of its own, so for a remote list the network check runs on the
    // resolved address. For a local list a file address becomes a path, a network address stays as
    // written, another scheme is dropped, and a bare path is joined to the list's directory.
    Scheme scheme = SchemeOf(ref);
    if (list.remote) {
        if (IsLocalFileReference(ref)) {
            Trace(kTraceKey, "local item %s of the remote list %s dropped", WithoutUserInfo(ref).c_str(), list.base.c_str());
            return std::string();
        }
        std::string absolute = ResolveReference(list.base, ref);
        if (!IsNetworkScheme(SchemeOf(absolute))) return std::string();
        return absolute;
    }
    if (scheme == Scheme::kFile) return RemoveDotSegments(FileUrlToPath(ref));
    if (scheme != Scheme::kNone) return IsNetworkScheme(scheme) ? ref : std::string();
    return JoinLocalPath(DirectoryOf(list.base), ref);
}

struct Expansion {
    ItemCollector collector;
    std::set<std::string> visited;  // lists already read (no loops)
};

// Children are expanded where their entry stands, so their items land between those of the
// neighbouring entries.
void Expand(const LoadedText& list, const ParsedList& parsed, int depth, Expansion* expansion) {
    for (const ListEntry& entry : parsed.entries) {
        if (expansion->collector.Full()) return;
        std::string absolute = MakeAbsolute(list, entry.ref);
        if (absolute.empty()) continue;
        if (!entry.nested) {
            expansion->collector.Add(absolute);
            continue;
        }
        // The top list runs at depth 0, so nested lists are read at depths 1 to 4; a nested entry
        // inside a list at depth 4 is passed over.
        if (depth >= kMaxNesting) {
            Trace(kTraceWarning, "nested list %s is too deep; passed over", WithoutUserInfo(absolute).c_str());
            continue;
        }
        // Marked before loading, so a list that refers back to itself ends here and one that
        // failed is not tried again.
        if (!expansion->visited.insert(absolute).second) continue;
        LoadedText child = LoadText(absolute);
        if (child.code != 0) continue;
        ParsedList child_parsed = ParseListText(child.text);
        if (child_parsed.format == ListFormat::kNone) continue;
        Expand(child, child_parsed, depth + 1, expansion);
    }
}

}  // namespace

// The result tells whether there is room for more, not whether the item was stored: empty,
// overlong and repeated items return true, while the item that fills the last place is stored and
// returns false.
bool ItemCollector::Add(std::string item) {
    if (Full()) return false;
    if (item.empty()) return true;
    if (item.size() > kMaxItemLength) {
        Trace(kTraceWarning, "an item of %zu bytes is too long; passed over", item.size());
        return true;
    }
    // The set keeps its own copy, which leaves `item` intact for the scheme test and the move
    // below. A repeated item keeps its first position.
    if (!seen_.insert(item).second) return true;
    if (IsRealMediaScheme(SchemeOf(item))) result_.realmedia = true;
    result_.items.push_back(std::move(item));
    return !Full();
}

LoadedText LoadText(std::string_view location_in) {
    std::string location(location_in);
    Scheme scheme = SchemeOf(location);
    if (scheme == Scheme::kHttp || scheme == Scheme::kHttps) {
        LoadedText loaded;
        loaded.remote = true;
        FetchResult fetched = FetchText(location, kMaxListBytes);
        // Relative entries resolve against the address the fetch reports; without one, the
        // requested address serves, stripped of user information.
        loaded.base = fetched.effective_url.empty() ? WithoutUserInfo(location) : fetched.effective_url;
        if (fetched.code != 0) {
            loaded.code = fetched.code;
            return loaded;
        }
        loaded.text = DecodeToUtf8(fetched.bytes);
        // Tested after decoding, since UTF-16 text holds zero bytes that would count as binary.
        if (LooksBinary(loaded.text)) loaded.code = PLAYLIST_ERR_NOT_A_LIST;
        return loaded;
    }
    if (scheme == Scheme::kFile) return ReadLocalFile(FileUrlToPath(location));
    if (scheme == Scheme::kNone) return ReadLocalFile(location);
    LoadedText loaded;
    Trace(kTraceWarning, "a list at %s cannot be read", WithoutUserInfo(location).c_str());
    loaded.code = PLAYLIST_ERR_READ;
    return loaded;
}

// A recognised list gives PLAYLIST_CREATED even when no item survives, so callers must also expect
// an empty `items`.
PlaylistResult ReadPlaylist(std::string_view location) {
    Trace(kTraceKey, "reading playlist %s", WithoutUserInfo(location).c_str());
    LoadedText list = LoadText(location);
    if (list.code != 0) {
        PlaylistResult failed;
        failed.code = list.code;
        return failed;
    }
    ParsedList parsed = ParseListText(list.text);
    if (parsed.format == ListFormat::kNone) {
        Trace(kTraceKey, "%s is not a playlist", WithoutUserInfo(location).c_str());
        PlaylistResult failed;
        failed.code = PLAYLIST_ERR_NOT_A_LIST;
        return failed;
    }
    Expansion expansion;
    // Uses the base rather than `location`, because nested entries are compared in their absolute
    // form.
    expansion.visited.insert(list.base);
    Expand(list, parsed, 0, &expansion);
    PlaylistResult result = std::move(expansion.collector.result());
    result.code = PLAYLIST_CREATED;
    Trace(kTraceKey, "playlist %s: %zu items", WithoutUserInfo(location).c_str(), result.items.size());
    return result;
}

}  // namespace qxf
