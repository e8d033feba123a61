/*
 * Brings text of uncertain encoding to UTF-8 and judges or shortens the result. DecodeToUtf8 goes
 * by byte-order marks first, then by the pattern of zero bytes, and last by whether the bytes pass
 * as UTF-8, with Latin-1 as the fallback. Both converters write through AppendUtf8, so its
 * replacement rule covers converted text.
 */
#include "text.h"

#include <cstdint>

namespace qxf {
namespace {

std::string DecodeUtf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> uint32_t {
        auto lo = static_cast<uint8_t>(bytes[i]);
        auto hi = static_cast<uint8_t>(bytes[i + 1]);
        return little_endian ? (hi << 8 | lo) : (lo << 8 | hi);
    };
    // Steps by whole units; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
        // step of 2 skips the low half; a half without its partner becomes U+FFFD below.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

// UTF-16 without a byte-order mark: in the first bytes every second byte is zero and the others
// are not. Returns 0 for none, 1 little-endian, 2 big-endian.
int GuessUtf16(std::string_view bytes) {
    // Looks at an even count of at most 64 bytes, so 9 bytes are judged by 8. Every pair must fit,
    // which means a single character above U+00FF among them defeats the guess.
    size_t n = bytes.size() < 64 ? bytes.size() & ~size_t{1} : 64;
    if (n < 4) return 0;
    int even_zero = 0;
    int odd_zero = 0;
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == 0) (i % 2 == 0 ? even_zero : odd_zero)++;
    }
    int pairs = static_cast<int>(n / 2);
    if (odd_zero == pairs && even_zero == 0) return 1;
    if (even_zero == pairs && odd_zero == 0) return 2;
    return 0;
}

}  // namespace

// The lead byte carries the length and the top bits, each later byte six more: U+20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<uint8_t>(text[i]);
        // The lead byte's high bits give the length, so E2 means 3. A continuation byte in this
        // place gives 0 and fails.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) return false;
        // C0 and C1 could only start overlong forms of ASCII characters.
        if (len == 2 && c < 0xC2) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A Latin-1 byte is its own code point, so E9 becomes C3 A9. Without the cast a negative char
    // would turn into a huge value and end as U+FFFD.
    for (char c : text) AppendUtf8(out, static_cast<uint8_t>(c));
    return out;
}

std::string AsUtf8(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : Latin1ToUtf8(text);
}

std::string DecodeToUtf8(std::string_view bytes) {
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF && static_cast<uint8_t>(bytes[1]) == 0xBB &&
        static_cast<uint8_t>(bytes[2]) == 0xBF)
        return AsUtf8(bytes.substr(3));
    // The marks must be handled before the guess, because their non-zero bytes would make
    // GuessUtf16 answer 0.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
        return DecodeUtf16(bytes.substr(2), true);
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
        return DecodeUtf16(bytes.substr(2), false);
    // Must precede AsUtf8: zero bytes are valid UTF-8, so unmarked UTF-16 with plain ASCII would
    // pass there unconverted.
    int guess = GuessUtf16(bytes);
    if (guess != 0) return DecodeUtf16(bytes, guess == 1);
    return AsUtf8(bytes);
}

bool LooksBinary(std::string_view text) {
    size_t n = text.size() < 4096 ? text.size() : 4096;
    size_t control = 0;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == 0) return true;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F) ++control;
    }
    // Of 4096 bytes, 81 control characters pass (4050) and 82 do not (4100). In texts under 50
    // bytes a single one is enough. Empty text is not binary.
    return n > 0 && control * 50 > n;  // more than 2 %
}

std::string CutUtf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // text[end] is the first byte left out. If it continues a character, the cut moves back to
    // that character's lead byte: "a" plus C3 A9 cut at 2 leaves "a".
    size_t end = max_bytes;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace qxf
