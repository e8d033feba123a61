/*
 * Turns a column description into columns, orders two cell texts, and packs column widths into a
 * record and its hex text. CompareListTexts first classifies both texts and then picks the
 * comparison for numbers, dates or words, so a mixed column still has one order. A width list is
 * encoded to bytes and then to hex for storing; the way back runs in reverse, and each step
 * answers malformed input with nullopt.
 */
#include "SortListLogic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int ParseWidth(const std::string& text) {
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would spoil the test
    // below. It stops at the first character that is not a digit: 120px gives 120.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < 0) return v < 0 ? 0 : INT_MAX;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Compares two digit strings by value.
int CompareDigits(const std::string& a, const std::string& b) {
    // Leading zeros go first; then the longer text is the larger number, and equal lengths compare
    // as text. 007 against 12 becomes 7 against 12, so the length decides and the result is -1.
    size_t ia = a.find_first_not_of('0');
    size_t ib = b.find_first_not_of('0');
    const std::string_view va = ia == std::string::npos ? std::string_view{} : std::string_view(a).substr(ia);
    const std::string_view vb = ib == std::string::npos ? std::string_view{} : std::string_view(b).substr(ib);
    if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
    const int c = va.compare(vb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool IsZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareDates(const std::string& a, const std::string& b) {
    // Each part has a fixed width, so comparing characters equals comparing values: 31/12/2023
    // comes before 01/01/2024 on the year alone.
    const int parts[3][2] = {{6, 4}, {3, 2}, {0, 2}};  // year, month, day
    for (const auto& p : parts) {
        const int c = a.compare(static_cast<size_t>(p[0]), static_cast<size_t>(p[1]), b, static_cast<size_t>(p[0]),
                                static_cast<size_t>(p[1]));
        if (c != 0) return Sign(c);
    }
    return 0;
}

int CompareWords(const std::string& a, const std::string& b) {
    const int c = std::strcoll(a.c_str(), b.c_str());
    if (c != 0) return Sign(c);
    // strcoll may call two different texts equal; the byte comparison then still gives them a
    // fixed order.
    return Sign(a.compare(b));
}

}  // namespace

std::vector<ListColumn> ParseListColumnSpec(const ListColumnSpec& spec) {
    std::vector<ListColumn> columns;
    size_t start = 0;
    while (start < spec.size()) {
        const size_t comma = spec.find(',', start);
        if (comma == std::string::npos) break;
        size_t semi = spec.find(';', comma + 1);
        // In Name,120;Size,60 the first pass has comma 4 and end 8, and the next starts at 9; the
        // last width runs to the end of the text.
        const size_t end = semi == std::string::npos ? spec.size() : semi;
        columns.push_back({spec.substr(start, comma - start), ParseWidth(spec.substr(comma + 1, end - comma - 1))});
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return columns;
}

ListTextKind ClassifyListText(const std::string& t) {
    bool digits = true;
    for (char c : t)
        if (!IsDigit(c)) {
            digits = false;
            break;
        }
    if (digits) return ListTextKind::kNumber;
    // Checks the shape, not the calendar: 99/99/9999 is a date too.
    if (t.size() == 10 && IsDigit(t[0]) && IsDigit(t[1]) && t[2] == '/' && IsDigit(t[3]) && IsDigit(t[4]) &&
        t[5] == '/' && IsDigit(t[6]) && IsDigit(t[7]) && IsDigit(t[8]) && IsDigit(t[9]))
        return ListTextKind::kDate;
    return ListTextKind::kText;
}

int CompareListTexts(const std::string& a, const std::string& b) {
    const ListTextKind ka = ClassifyListText(a);
    const ListTextKind kb = ClassifyListText(b);
    if (ka == ListTextKind::kDate || kb == ListTextKind::kDate) {
        if (ka == kb) return CompareDates(a, b);
        return ka == ListTextKind::kDate ? 1 : -1;
    }
    if (ka == ListTextKind::kNumber && kb == ListTextKind::kNumber) return CompareDigits(a, b);
    // Gives the order 0, abc, 5: words lie between the numbers of value 0 and the larger ones.
    if (ka == ListTextKind::kNumber) return IsZero(a) ? -1 : 1;
    if (kb == ListTextKind::kNumber) return IsZero(b) ? 1 : -1;
    return CompareWords(a, b);
}

bool SortAscendingAfterClick(int clickedColumn, int sortColumn, bool sortAscending) {
    return !(clickedColumn == sortColumn && sortAscending);
}

std::vector<std::uint8_t> EncodeColumnWidths(const std::vector<int>& widths) {
    std::vector<std::uint8_t> out;
    auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Widths 120 and 60 give the bytes 02 00 00 00, 78 00 00 00, 3c 00 00 00.
    put(static_cast<std::uint32_t>(widths.size()));
    for (int w : widths) put(static_cast<std::uint32_t>(w));
    return out;
}

std::optional<std::vector<int>> DecodeColumnWidths(const std::vector<std::uint8_t>& record) {
    auto get = [&record](size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(record[at + i]) << (8 * i);
        return v;
    };
    if (record.size() < 4) return std::nullopt;
    const std::uint32_t count = get(0);
    // The cap is tested before the multiplication, and the exact size means get cannot read past
    // the record.
    if (count > 4096 || record.size() != 4 + 4 * static_cast<size_t>(count)) return std::nullopt;
    std::vector<int> widths;
    for (std::uint32_t i = 0; i < count; ++i) widths.push_back(static_cast<int>(get(4 + 4 * static_cast<size_t>(i))));
    return widths;
}

std::string ColumnWidthsToProfileText(const std::vector<std::uint8_t>& record) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : record) {
        text += kHex[b >> 4];
        text += kHex[b & 0xF];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> ColumnWidthsFromProfileText(const std::string& text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The digits 78 give 7 * 16 + 8 = 120. An empty text skips the loop and gives an empty
        // record.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}
