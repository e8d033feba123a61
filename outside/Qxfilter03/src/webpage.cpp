/*
 * Collects the media, playlist and stream links of a web page as absolute addresses. ReadPageLinks
 * checks the scheme, loads the page and hands its text and base address to ExtractPageLinks, then
 * feeds the links to an ItemCollector. ExtractPageLinks gathers attribute values from the tags
 * first and then searches the raw text for addresses. Both sources go through Accept, which
 * resolves a candidate and returns an empty string for what is not wanted. Duplicates are dropped
 * by exact text, so the first place a link is found sets its position.
 */
#include "webpage.h"

#include <array>
#include <cctype>
#include <unordered_set>

#include "StreamReader.h"
#include "markup.h"
#include "trace.h"
#include "url.h"

namespace qxf {
namespace {

// Entries must be lower case and without a dot, because they are compared with what PathExtension
// returns.
constexpr std::array<std::string_view, 30> kLinkExtensions = {
    // media
    "mp3", "mp2", "mpga", "wma", "wmv", "asf", "wav", "ogg", "oga", "aac", "m4a", "mp4", "flv", "flac", "rm",
    "ra", "rmvb", "rmj",
    // playlists and metafiles
    "asx", "wax", "wvx", "wmx", "wpl", "m3u", "m3u8", "pls", "smil", "smi", "ram", "rpm"};

// These are searched for in a lower-cased copy of the page, so they must be lower case themselves.
constexpr std::array<std::string_view, 6> kTextSchemes = {"mms://", "mmsh://", "rtsp://", "pnm://", "http://",
                                                          "https://"};

bool HasLinkExtension(std::string_view url) {
    std::string ext = PathExtension(url);
    for (std::string_view known : kLinkExtensions) {
        if (ext == known) return true;
    }
    return false;
}

// A candidate link made absolute, or empty when it is not a media, playlist or stream link.
std::string Accept(std::string_view base, std::string_view raw) {
    std::string_view ref = raw;
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front()))) ref.remove_prefix(1);
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back()))) ref.remove_suffix(1);
    if (ref.empty() || ref.front() == '#') return std::string();
    Scheme scheme = SchemeOf(ref);
    if (scheme != Scheme::kNone && !IsNetworkScheme(scheme)) return std::string();  // javascript:, mailto:, file: ...
    if (scheme == Scheme::kNone && IsLocalFileReference(ref)) return std::string();
    std::string absolute = ResolveReference(base, ref);
    Scheme abs_scheme = SchemeOf(absolute);
    // The second check catches a reference that stayed relative because the base could not be
    // split.
    if (!IsNetworkScheme(abs_scheme)) return std::string();
    // Ordinary pages and images are reached by http too, so here the extension decides; stream
    // schemes pass without one.
    if (abs_scheme == Scheme::kHttp || abs_scheme == Scheme::kHttps) {
        if (!HasLinkExtension(absolute)) return std::string();
    }
    return absolute;
}

bool IsUrlChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
    return c != '"' && c != '\'' && c != '<' && c != '>' && c != '`' && c != '\\' && c != ')' && c != '(' &&
           c != '{' && c != '}' && c != '[' && c != ']' && c != ',';
}

}  // namespace

std::vector<std::string> ExtractPageLinks(std::string_view html, std::string_view page_url) {
    std::string base = WithoutUserInfo(page_url);
    std::vector<std::string> raw;
    // Candidates are only stored during the walk and resolved afterwards. A <base> therefore also
    // applies to links that stand before it.
    ForEachTag(html, [&](const MarkupTag& tag) {
        if (tag.closing) return;
        if (tag.name == "base") {
            if (const std::string* href = tag.Attribute("href")) {
                std::string b = ResolveReference(base, *href);
                // A base that does not lead to a network address is ignored, and the previous one
                // stays in force.
                if (IsNetworkScheme(SchemeOf(b))) base = b;
            }
            return;
        }
        for (const auto& [name, value] : tag.attributes) {
            if (name == "href" || name == "src" || name == "data" || name == "value" || name == "url" ||
                name == "filename") {
                raw.push_back(value);
            }
        }
    });
    std::vector<std::string> links;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string link) {
        // insert copies the link into the set before the move, so the order of the two operations
        // matters.
        if (!link.empty() && seen.insert(link).second) links.push_back(std::move(link));
    };
    for (const std::string& candidate : raw) add(Accept(base, candidate));
    // Addresses written in the text, for example in scripts.
    std::string lower = LowerAscii(html);
    for (std::string_view prefix : kTextSchemes) {
        size_t at = 0;
        // LowerAscii changes the text byte for byte, so an offset found in lower is valid in html,
        // from which the address is taken with its original case.
        while ((at = lower.find(prefix, at)) != std::string::npos) {
            size_t end = at;
            while (end < html.size() && IsUrlChar(html[end])) ++end;
            add(Accept(base, DecodeEntities(html.substr(at, end - at))));
            // Continues behind the address just taken, so a second one with the same prefix inside
            // its query is not reported separately.
            at = end > at ? end : at + 1;
        }
    }
    return links;
}

PlaylistResult ReadPageLinks(std::string_view url) {
    PlaylistResult result;
    Scheme scheme = SchemeOf(url);
    if (scheme != Scheme::kHttp && scheme != Scheme::kHttps) {
        result.code = PLAYLIST_ERR_ARGUMENT;
        return result;
    }
    Trace(kTraceKey, "reading the links of page %s", WithoutUserInfo(url).c_str());
    LoadedText page = LoadText(url);
    if (page.code != 0) {
        result.code = page.code;
        return result;
    }
    ItemCollector collector;
    for (std::string& link : ExtractPageLinks(page.text, page.base)) {
        // The collector refusing a link ends the loop; those already collected are kept.
        if (!collector.Add(std::move(link))) break;
    }
    result = std::move(collector.result());
    // Must follow the assignment above, which replaces the whole result including its code.
    result.code = PLAYLIST_CREATED;
    Trace(kTraceKey, "page %s: %zu links", WithoutUserInfo(url).c_str(), result.items.size());
    return result;
}

}  // namespace qxf
