/*
 * Recognises a list by its first character after blanks: '<' leads to the markup formats, '[' to
 * the INI-style ones, anything else to plain lines. The chosen parser appends to one ParsedList
 * through AddEntry, which cleans each reference and copies it. The helpers otherwise pass views
 * into the caller's text, which must stay alive during the parse.
 */
#include "playlist_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "markup.h"
#include "url.h"

namespace qxf {
namespace {

// The casts matter: isspace is undefined for negative values, which UTF-8 bytes above 0x7F become
// where char is signed.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// CR and LF each end a line, so "a\r\nb" gives "a", "" and "b"; callers must skip empty lines. The
// views point into `text`.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// Removes one pair of quotes and trims again inside it. The size test keeps a lone quote from
// counting as both opening and closing.
void AddEntry(ParsedList* list, std::string_view ref, bool nested = false) {
    ref = Trim(ref);
    if (ref.size() >= 2 && ref.front() == '"' && ref.back() == '"') ref = Trim(ref.substr(1, ref.size() - 2));
    if (ref.empty()) return;
    list->entries.push_back(ListEntry{std::string(ref), nested});
}

void ParseAsx(std::string_view text, ParsedList* list) {
    ForEachTag(text, [&](const MarkupTag& tag) {
        if (tag.closing) return;
        if (tag.name == "ref") {
            if (const std::string* href = tag.Attribute("href")) AddEntry(list, *href);
        } else if (tag.name == "entryref") {
            // The flag makes Expand load this address as a list. The tag alone decides: a plain
            // ref to another ASX file stays an ordinary item.
            if (const std::string* href = tag.Attribute("href")) AddEntry(list, *href, true);
        }
    });
}

void ParseSmil(std::string_view text, ParsedList* list) {
    ForEachTag(text, [&](const MarkupTag& tag) {
        if (tag.closing) return;
        if (tag.name == "audio" || tag.name == "video" || tag.name == "ref" || tag.name == "media") {
            if (const std::string* src = tag.Attribute("src")) AddEntry(list, *src);
        }
    });
}

// INI-style lists: entries of one section whose key is `prefix` followed by a number (or exactly
// `prefix` when numbered is false), in the order of their numbers.
bool ParseIni(std::string_view text, std::string_view section, std::string_view prefix, bool numbered,
              ParsedList* list) {
    // `in_section` follows the latest header, while `found` stays set, so a matching section
    // without entries still identifies the format.
    bool in_section = false;
    bool found = false;
    std::vector<std::pair<long, std::string>> numbered_entries;
    for (std::string_view raw : Lines(text)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // For "[playlist]" the bracket is at 9 and the name is the 8 characters from 1.
            // Without a closing bracket the rest of the line is the name.
            std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            in_section = EqualsNoCase(name, section);
            found = found || in_section;
            continue;
        }
        if (!in_section) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        if (!StartsWithNoCase(key, prefix)) continue;
        std::string_view suffix = key.substr(prefix.size());
        if (!numbered) {
            if (suffix.empty()) numbered_entries.emplace_back(0, std::string(value));
            continue;
        }
        // Digits only: with prefix "file", "File12" passes, but "File" and "FileA1" do not.
        if (suffix.empty() || !std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        // strtol stops at the largest long on overflow, so oversized numbers tie and keep their
        // order in the text.
        numbered_entries.emplace_back(std::strtol(std::string(suffix).c_str(), nullptr, 10), std::string(value));
    }
    // Sorting by value puts File2 before File10. Stability keeps repeated numbers, and the
    // unnumbered keys that all carry 0, in text order.
    std::stable_sort(numbered_entries.begin(), numbered_entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [n, value] : numbered_entries) AddEntry(list, value);
    return found;
}

void ParseLines(std::string_view text, ParsedList* list) {
    for (std::string_view raw : Lines(text)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line == "--stop--") break;  // RAM: the rest is not played
        AddEntry(list, line);
    }
}

}  // namespace

ParsedList ParseListText(std::string_view text) {
    ParsedList list;
    std::string_view body = Trim(text);
    if (body.empty()) return list;
    // Markup with another root, such as an HTML page, returns kNone instead of falling through to
    // the line format.
    if (body.front() == '<') {
        std::string root = FirstElementName(body);
        if (root == "asx") {
            list.format = ListFormat::kAsx;
            ParseAsx(body, &list);
        } else if (root == "smil") {
            list.format = ListFormat::kSmil;
            ParseSmil(body, &list);
        }
        return list;
    }
    if (body.front() == '[') {
        // A failed attempt adds no entries, since they are taken only inside the wanted section,
        // so the next attempt starts with an empty list.
        if (ParseIni(body, "playlist", "file", true, &list)) {
            list.format = ListFormat::kPls;
        } else if (ParseIni(body, "reference", "ref", true, &list)) {
            list.format = ListFormat::kReference;
        } else if (ParseIni(body, "internetshortcut", "url", false, &list)) {
            list.format = ListFormat::kShortcut;
        }
        return list;
    }
    ParseLines(body, &list);
    bool extended = StartsWithNoCase(body, "#EXTM3U");
    // A bare "#EXTM3U" is a valid empty list, whereas text made only of other comments stays
    // kNone.
    if (extended || !list.entries.empty()) list.format = ListFormat::kLines;
    return list;
}

}  // namespace qxf
