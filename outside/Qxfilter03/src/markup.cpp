/*
 * Scans XML or HTML loosely in one forward pass, without building a tree or matching opening tags
 * to closing ones. ForEachTag and FirstElementName stop at a '<', let SkipSpecial pass over
 * comments and declarations, and hand the rest to ParseTag, which fills a MarkupTag and returns
 * where to go on. Attribute values go through DecodeEntities on the way. Positions are offsets
 * into the text, and npos means that nothing recognisable starts there.
 */
#include "markup.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "text.h"
#include "url.h"

namespace qxf {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
}


// Skips a comment, declaration or processing instruction starting at `i` ('<'); returns the
// position after it, or npos when `i` starts none.
size_t SkipSpecial(std::string_view text, size_t i) {
    // Tested before "<!", which would match too and end the comment at the first '>' inside it. An
    // unclosed comment takes the rest of the text.
    if (text.substr(i, 4) == "<!--") {
        size_t end = text.find("-->", i + 4);
        return end == std::string_view::npos ? text.size() : end + 3;
    }
    if (text.substr(i, 2) == "<!" || text.substr(i, 2) == "<?") {
        size_t end = text.find('>', i + 2);
        return end == std::string_view::npos ? text.size() : end + 1;
    }
    return std::string_view::npos;
}

// Parses the tag at `i` ('<'); returns the position after it, or npos when none starts there.
size_t ParseTag(std::string_view text, size_t i, MarkupTag* tag) {
    size_t p = i + 1;
    // ForEachTag passes the same tag object each time, so values from the previous tag must go.
    tag->name.clear();
    tag->closing = false;
    tag->attributes.clear();
    if (p < text.size() && text[p] == '/') {
        tag->closing = true;
        ++p;
    }
    // A letter has to follow, so the '<' in "a < 5" counts as text.
    if (p >= text.size() || !std::isalpha(static_cast<unsigned char>(text[p]))) return std::string_view::npos;
    size_t name_start = p;
    while (p < text.size() && IsNameChar(text[p])) ++p;
    tag->name = LowerAscii(text.substr(name_start, p - name_start));
    for (;;) {
        while (p < text.size() && (IsSpace(text[p]) || text[p] == '/')) ++p;
        if (p >= text.size()) return p;
        if (text[p] == '>') return p + 1;
        // Stays on the '<' so that the caller's next search finds the tag that begins here.
        if (text[p] == '<') return p;  // unterminated tag
        size_t attr_start = p;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/') ++p;
        std::string name = LowerAscii(text.substr(attr_start, p - attr_start));
        while (p < text.size() && IsSpace(text[p])) ++p;
        std::string value;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && IsSpace(text[p])) ++p;
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                char quote = text[p++];
                size_t end = text.find(quote, p);
                if (end == std::string_view::npos) end = text.size();
                value = DecodeEntities(text.substr(p, end - p));
                p = end < text.size() ? end + 1 : end;
            } else {
                // An unquoted value may hold '/', so src=a/b.mp3 stays whole up to a space or '>'.
                size_t v = p;
                while (p < text.size() && !IsSpace(text[p]) && text[p] != '>') ++p;
                value = DecodeEntities(text.substr(v, p - v));
            }
        }
        if (name.empty()) {
            ++p;
            continue;
        }
        tag->attributes.emplace_back(std::move(name), std::move(value));
    }
}

}  // namespace

// Compares exactly; ParseTag stores names in lower case, so pass lower case. The pointer goes into
// the tag and lasts no longer than its attributes.
const std::string* MarkupTag::Attribute(std::string_view attribute) const {
    for (const auto& [name, value] : attributes) {
        if (name == attribute) return &value;
    }
    return nullptr;
}

void ForEachTag(std::string_view text, const std::function<void(const MarkupTag&)>& visit) {
    MarkupTag tag;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        size_t next = SkipSpecial(text, i);
        if (next != std::string_view::npos) {
            i = next;
            continue;
        }
        next = ParseTag(text, i, &tag);
        // No tag here: step past this '<' alone, so a real tag right behind it is still found.
        if (next == std::string_view::npos) {
            ++i;
            continue;
        }
        // The tag is reused for the next one, so a visitor copies whatever it wants to keep.
        visit(tag);
        i = next;
    }
}

std::string FirstElementName(std::string_view text) {
    size_t i = 0;
    for (;;) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != '<') return std::string();
        size_t next = SkipSpecial(text, i);
        if (next != std::string_view::npos) {
            i = next;
            continue;
        }
        MarkupTag tag;
        if (ParseTag(text, i, &tag) == std::string_view::npos || tag.closing) return std::string();
        return tag.name;
    }
}

std::string DecodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i);
        // The reference "&#x10FFFF;" has its semicolon 9 places on and still fits. Without a
        // bound, a plain '&' could pair with a distant ';'.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view entity = text.substr(i + 1, semi - i - 1);
        std::string lower = LowerAscii(entity);
        if (lower == "amp") {
            out += '&';
        } else if (lower == "lt") {
            out += '<';
        } else if (lower == "gt") {
            out += '>';
        } else if (lower == "quot") {
            out += '"';
        } else if (lower == "apos") {
            out += '\'';
        } else if (!entity.empty() && entity[0] == '#') {
            std::string digits(entity.substr(1));
            int base = 10;
            if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
                base = 16;
                digits.erase(0, 1);
            }
            char* end = nullptr;
            unsigned long cp = std::strtoul(digits.c_str(), &end, base);
            // The '&' alone is written and the scan goes on behind it, so "&#12z;" comes out
            // unchanged.
            if (digits.empty() || *end != '\0') {
                out += '&';
                continue;
            }
            AppendUtf8(out, cp == 0 || cp > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(cp));
        } else {
            out += '&';
            continue;
        }
        // Resumes after the semicolon, so output is not decoded twice: "&amp;lt;" becomes "&lt;".
        i = semi;
    }
    return out;
}

}  // namespace qxf
