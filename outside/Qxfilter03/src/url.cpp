/*
 * Takes addresses and local paths apart as plain text and puts them back together, without
 * touching the network or the disk. SchemeLength decides whether text starts with a scheme;
 * SchemeOf and SplitUrl both begin there, so they agree on what counts as one. SplitUrl copies the
 * pieces into a UrlParts, and HostOf, WithoutUserInfo, ResolveReference and PathExtension work
 * from those pieces. RemoveDotSegments is the shared last step for web references and rooted local
 * paths. The functions keep no state between calls, and results are returned as owned strings, so
 * they may outlive the views passed in.
 */
#include "url.h"

#include <cctype>
#include <vector>

namespace qxf {
namespace {

bool IsSchemeChar(char c) {
    // The cast matters: the <cctype> functions accept EOF and unsigned char values, and a plain
    // char above 0x7F can be negative.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Length of "scheme:" at the start (without the ':'), 0 when none.
size_t SchemeLength(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
    size_t i = 1;
    while (i < url.size() && IsSchemeChar(url[i])) ++i;
    // Running out of text before a ':' means a relative name, so "http" alone has no scheme while
    // "http:" has one of length 4.
    if (i >= url.size() || url[i] != ':') return 0;
    if (i == 1) return 0;  // drive letter
    return i;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

Scheme SchemeOf(std::string_view url) {
    size_t n = SchemeLength(url);
    if (n == 0) return Scheme::kNone;
    // Lower-casing first makes "HTTP" and "http" the same scheme; the names compared below must
    // therefore stay in lower case.
    std::string s = LowerAscii(url.substr(0, n));
    if (s == "http") return Scheme::kHttp;
    if (s == "https") return Scheme::kHttps;
    if (s == "mms") return Scheme::kMms;
    if (s == "mmsh") return Scheme::kMmsh;
    if (s == "mmst") return Scheme::kMmst;
    if (s == "mmsu") return Scheme::kMmsu;
    if (s == "rtsp") return Scheme::kRtsp;
    if (s == "rtspt") return Scheme::kRtspt;
    if (s == "rtspu") return Scheme::kRtspu;
    if (s == "pnm") return Scheme::kPnm;
    if (s == "file") return Scheme::kFile;
    // A well-formed but unlisted scheme such as "mailto" ends here. It differs from kNone, so
    // ResolveReference still treats the text as absolute.
    return Scheme::kOther;
}

bool IsNetworkScheme(Scheme scheme) {
    return scheme != Scheme::kNone && scheme != Scheme::kFile && scheme != Scheme::kOther;
}

bool IsRealMediaScheme(Scheme scheme) {
    return scheme == Scheme::kRtsp || scheme == Scheme::kRtspt || scheme == Scheme::kRtspu ||
           scheme == Scheme::kPnm;
}

// Works on a local UrlParts and assigns it on success, so *parts is unchanged when the result is
// false.
bool SplitUrl(std::string_view url, UrlParts* parts) {
    size_t n = SchemeLength(url);
    if (n == 0) return false;
    UrlParts p;
    p.scheme = std::string(url.substr(0, n));
    std::string_view rest = url.substr(n + 1);
    // Without "//" there is no authority, yet the split succeeds: "mailto:x" gives scheme
    // "mailto", rest "x" and has_authority false. Callers that need a host have to test
    // has_authority as well.
    if (rest.substr(0, 2) != "//") {
        p.rest = std::string(rest);
        *parts = p;
        return true;
    }
    p.has_authority = true;
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    p.rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
    // The last '@' is the separator. In "u@x:p@h" the user information is "u@x:p" and the host is
    // "h"; splitting at the first one would give a wrong host.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        p.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    // The colons of a bracketed address belong to the host, so the port is looked for after the
    // ']'. "[::1]:80" gives host "[::1]" and port "80"; a missing ']' fails the split.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        p.host = std::string(authority.substr(0, close + 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after[0] == ':') p.port = std::string(after.substr(1));
    } else {
        size_t colon = authority.rfind(':');
        // When there is no colon, the count is npos and the whole authority becomes the host.
        p.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) p.port = std::string(authority.substr(colon + 1));
    }
    *parts = p;
    return true;
}

std::string HostOf(std::string_view url) {
    UrlParts p;
    if (!SplitUrl(url, &p) || !p.has_authority) return std::string();
    std::string host = p.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return LowerAscii(host);
}

std::string WithoutUserInfo(std::string_view url) {
    UrlParts p;
    if (!SplitUrl(url, &p) || !p.has_authority || p.userinfo.empty()) {
        // Not an address with an authority; still never show what looks like "user:pass@".
        return std::string(url);
    }
    // Everything after the '@' stays as it was written, so the address still names the same host
    // and port however odd their spelling (an empty port, a colon inside an unbracketed host).
    return p.scheme + "://" + std::string(url.substr(p.scheme.size() + 3 + p.userinfo.size() + 1));
}

// Moves segments from the front of input to output until input is empty. "/a/b/../c" first yields
// "/a/b"; then "/../c" becomes "/c" and takes "/b" off the output, and the result is "/a/c".
std::string RemoveDotSegments(std::string_view path) {
    std::string input(path);
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            // Erasing two of the three characters leaves the second '/' as the start of the next
            // segment.
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            size_t slash = output.rfind('/');
            // With nothing left to take back, output stays empty, so ".." cannot climb above the
            // root: "/../x" becomes "/x".
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search starts behind a leading '/', so that slash goes out together with its
            // segment. At least one character moves each time, even for "//x", which keeps the
            // loop finite.
            size_t start = input[0] == '/' ? 1 : 0;
            size_t next = input.find('/', start);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

std::string ResolveReference(std::string_view base, std::string_view ref_in) {
    std::string ref(ref_in);
    // An absolute reference goes back untouched, before backslashes are replaced and without dot
    // segments being removed.
    if (SchemeOf(ref) != Scheme::kNone) return ref;
    for (char& c : ref) {
        if (c == '\\') c = '/';
    }
    UrlParts b;
    // A base that cannot be split leaves the reference relative, so a caller that needs an
    // absolute address must check the result's scheme.
    if (!SplitUrl(base, &b)) return ref;
    std::string authority;
    if (b.has_authority) {
        authority = "//";
        if (!b.userinfo.empty()) authority += b.userinfo + "@";
        authority += b.host;
        if (!b.port.empty()) authority += ":" + b.port;
    }
    std::string prefix = b.scheme + ":";
    // A reference starting with "//" takes just the scheme from the base and brings its own host.
    // The path is cleaned separately from the query, where ".." is ordinary text.
    if (ref.rfind("//", 0) == 0) {
        UrlParts r;
        std::string full = prefix + ref;
        if (SplitUrl(full, &r)) {
            std::string rest = r.rest;
            size_t q = rest.find_first_of("?#");
            std::string path = rest.substr(0, q);
            return prefix + "//" + (r.userinfo.empty() ? "" : r.userinfo + "@") + r.host +
                   (r.port.empty() ? "" : ":" + r.port) + RemoveDotSegments(path) +
                   (q == std::string::npos ? "" : rest.substr(q));
        }
        return full;
    }
    // Base path, query.
    std::string base_rest = b.rest;
    // The base's own fragment never carries over, and it has to go before the search for '?',
    // because a '?' inside a fragment starts no query.
    size_t frag = base_rest.find('#');
    if (frag != std::string::npos) base_rest.erase(frag);
    size_t query = base_rest.find('?');
    std::string base_path = base_rest.substr(0, query);
    std::string base_query = query == std::string::npos ? std::string() : base_rest.substr(query);
    if (ref.empty()) return prefix + authority + base_path + base_query;
    if (ref[0] == '#') return prefix + authority + base_path + base_query + ref;
    if (ref[0] == '?') return prefix + authority + base_path + ref;
    size_t ref_q = ref.find_first_of("?#");
    std::string ref_path = ref.substr(0, ref_q);
    std::string ref_tail = ref_q == std::string::npos ? std::string() : ref.substr(ref_q);
    std::string merged;
    if (!ref_path.empty() && ref_path[0] == '/') {
        merged = ref_path;
    } else if (b.has_authority && base_path.empty()) {
        merged = "/" + ref_path;
    } else {
        size_t slash = base_path.rfind('/');
        // The reference replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c",
        // and "/a/b/" with "c" gives "/a/b/c".
        merged = (slash == std::string::npos ? std::string() : base_path.substr(0, slash + 1)) + ref_path;
    }
    return prefix + authority + RemoveDotSegments(merged) + ref_tail;
}

bool IsLocalFileReference(std::string_view ref) {
    if (SchemeOf(ref) == Scheme::kFile) return true;
    if (ref.size() >= 3 && std::isalpha(static_cast<unsigned char>(ref[0])) && ref[1] == ':' &&
        (ref[2] == '\\' || ref[2] == '/'))
        return true;
    return ref.rfind("\\\\", 0) == 0;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be inside the text, so "%4" at the end is copied as it stands, as is
        // "%zz". "%41" gives 4 * 16 + 1 = 65, the letter 'A'. Output is not decoded again: "%2541"
        // yields "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string FileUrlToPath(std::string_view url) {
    // The text must begin with "file:", in either case; the five characters are dropped unchecked,
    // and substr throws std::out_of_range for anything shorter.
    std::string_view rest = url.substr(5);  // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return PercentDecode(rest);
}

std::string JoinLocalPath(std::string_view dir, std::string_view ref_in) {
    std::string ref(ref_in);
    for (char& c : ref) {
        if (c == '\\') c = '/';
    }
    if (!ref.empty() && ref[0] == '/') return RemoveDotSegments(ref);
    // A drive path is already absolute and is returned with its slashes changed but its dot
    // segments kept.
    if (ref.size() >= 2 && std::isalpha(static_cast<unsigned char>(ref[0])) && ref[1] == ':') return ref;
    std::string joined(dir);
    if (joined.empty()) joined = ".";
    if (joined.back() != '/') joined += '/';
    joined += ref;
    // Dot segments are removed from rooted paths alone. RemoveDotSegments drops leading ".."
    // parts, so "./../x" would turn into "x" and name a file in another folder.
    if (joined[0] == '/') return RemoveDotSegments(joined);
    return joined;
}

std::string DirectoryOf(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return ".";
    // A file directly under the root needs "/" here, since the text before the slash is empty.
    if (slash == 0) return "/";
    std::string dir(path.substr(0, slash));
    for (char& c : dir) {
        if (c == '\\') c = '/';
    }
    return dir;
}

std::string PathExtension(std::string_view url) {
    size_t cut = url.find_first_of("?#");
    std::string_view path = url.substr(0, cut);
    UrlParts p;
    // Owns the text that path points into after the split, so it has to live until the function
    // returns.
    std::string owned;
    if (SplitUrl(path, &p) && p.has_authority) {
        owned = p.rest;
        path = owned;
    }
    size_t slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = last.rfind('.');
    // A name ending in a dot has no extension, while ".mp3" counts as having "mp3".
    if (dot == std::string_view::npos || dot + 1 == last.size()) return std::string();
    return LowerAscii(last.substr(dot + 1));
}

}  // namespace qxf
