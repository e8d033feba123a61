/*
 * Reads and edits INI text along two separate paths. CIniReader parses the file afresh on each
 * call and matches names without regard to case. The record functions load a file into an ordered
 * list of IniRecord, match names exactly, and write the whole list back. Comment and stray lines
 * travel inside the record that follows them, so their place in the file is kept when records are
 * inserted. An empty key marks a record as a section line, a rule that loading, finding and saving
 * share.
 */
#include "IniFile.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "atomic_file.h"

namespace {

constexpr const char* kBlanks = " \t\n\r";
// Limit in bytes on what GetString returns, applied to found values and defaults alike.
constexpr size_t kProfileValueLimit = 1023;
constexpr size_t kFileLimit = 64u << 20;

// Splits at '\n' only, so a '\r' stays on the line for the callers to trim. A final newline adds
// no empty line: "a\nb\n" gives two lines. On failure `lines` is left untouched.
bool ReadLines(const std::string& file, std::vector<std::string>* lines) {
    std::string text;
    if (!corvasso::ReadWholeFile(file, &text, kFileLimit)) return false;
    lines->clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines->push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

enum class LineKind { kComment, kSection, kKey };

struct ParsedLine {
    LineKind kind = LineKind::kComment;
    // A blank means a live line; '#' or ';' means a section or key line that is commented out.
    char mark = ' ';
    std::string name;   // section name or key
    std::string value;  // key lines
};

// Classifies one line. Comment lines (and blank lines, and stray words) keep their text in
// `name`, trimmed.
ParsedLine ParseLine(std::string line) {
    ParsedLine out;
    TrimString(line, kBlanks, 0);
    std::string body = line;
    if (!body.empty() && (body[0] == '#' || body[0] == ';')) {
        // A marked line holding '[' or '=' may be a commented-out entry, so it is parsed further:
        // "#rate=8" becomes key "rate" with value "8" and mark '#', while "; note" stays a
        // comment.
        if (body.find('[') == std::string::npos && body.find('=') == std::string::npos) {
            out.name = line;
            return out;
        }
        out.mark = body[0];
        body.erase(0, 1);
        TrimString(body, kBlanks, 0);
    }
    if (!body.empty() && body[0] == '[') {
        // Only a line that begins with '[' is a section line; "[" without "]" takes the rest.
        size_t close = body.find(']');
        out.kind = LineKind::kSection;
        // The length is close - 1 because the name starts at 1: in "[abc]" the bracket is at 4 and
        // the name has 3 characters. Text after ']' is dropped.
        out.name = body.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        return out;
    }
    size_t eq = body.find('=');
    // The first '=' splits the line, so a value may contain more of them; a line starting with '='
    // has no key and counts as stray. Blanks around the sign are kept: "a = b" gives the name "a "
    // and the value " b", and FindIniKey compares with those blanks.
    if (eq != std::string::npos && eq > 0) {
        out.kind = LineKind::kKey;
        out.name = body.substr(0, eq);
        out.value = body.substr(eq + 1);
        return out;
    }
    // Neither section nor key: kept as it stands, among the comment lines.
    out.mark = ' ';
    // Takes `line` rather than `body`, so that a stray line such as "; see [x]" keeps its marker.
    out.name = line;
    return out;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A record that would read back as the same record once written.
bool RecordIsWritable(const IniRecord& r) {
    if (r.mark != ' ' && r.mark != '#' && r.mark != ';') return false;
    if (HasLineBreak(r.section) || HasLineBreak(r.key) || HasLineBreak(r.value)) return false;
    // A ']' inside a section name would end it early: "a]b" would read back as "a".
    if (r.key.empty()) {
        if (r.section.find(']') != std::string::npos) return false;
    } else {
        // With '=' in the key the split would move: key "a=b" with value "c" would read back as
        // key "a" with value "b=c".
        if (r.key.find('=') != std::string::npos) return false;
        char first = r.key[0];
        // A leading blank would be trimmed on reading, and the other characters would turn the
        // line into a comment, a commented-out entry or a section.
        if (first == ' ' || first == '\t' || first == '#' || first == ';' || first == '[') return false;
    }
    // Comment text: lines that read back as comment lines.
    if (r.comment.find('\r') != std::string::npos) return false;
    // The closing newline keeps the record's own line separate from its comment, and guarantees
    // that the find in the loop below succeeds.
    if (!r.comment.empty() && r.comment.back() != '\n') return false;
    size_t pos = 0;
    while (pos < r.comment.size()) {
        size_t end = r.comment.find('\n', pos);
        // A comment line such as "x=1" would come back as a key, so it is refused.
        if (ParseLine(r.comment.substr(pos, end - pos)).kind != LineKind::kComment) return false;
        pos = end + 1;
    }
    return true;
}

std::string FoldCase(std::string s) {
    // The cast matters because tolower is undefined for negative values, which bytes above 127 can
    // be in a plain char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void CutUtf8(std::string& s, size_t limit) {
    if (s.size() <= limit) return;
    // s[cut] is the first byte to be dropped. While it is a continuation byte the cut moves back
    // to the start of that character: "abc" plus a two-byte character, cut at 4, becomes "abc".
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
}

}  // namespace

// Mode 0 trims both ends, 1 only the start and 2 only the end; other modes change nothing. Text
// made up wholly of `chars` becomes empty in those three modes.
void TrimString(std::string& text, const std::string& chars, int mode) {
    if (mode == 0 || mode == 2) {
        size_t end = text.find_last_not_of(chars);
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    if (mode == 0 || mode == 1) {
        size_t start = text.find_first_not_of(chars);
        text.erase(0, start == std::string::npos ? text.size() : start);
    }
}

// ---- CIniReader ----

std::string CIniReader::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    std::string result = def;
    std::vector<std::string> lines;
    // An unreadable file is not reported; the caller just gets the default, cut to the limit.
    if (!ReadLines(m_path, &lines)) {
        CutUtf8(result, kProfileValueLimit);
        return result;
    }
    std::string wantSection = section, wantKey = key;
    TrimString(wantSection, kBlanks, 0);
    TrimString(wantKey, kBlanks, 0);
    wantSection = FoldCase(wantSection);
    wantKey = FoldCase(wantKey);
    bool inSection = false;
    bool first = true;
    for (std::string line : lines) {
        // A UTF-8 byte order mark would hide a '[' at the start of the file, and the first section
        // would be missed.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        TrimString(line, kBlanks, 0);
        // Only ';' starts a comment here, unlike in ParseLine: "#a=1" is read as a key named "#a".
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            TrimString(name, kBlanks, 0);
            // Set again at each section line, so sections that repeat a name are searched in turn
            // and the first matching key wins.
            inSection = FoldCase(name) == wantSection;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        TrimString(name, kBlanks, 0);
        if (FoldCase(name) != wantKey) continue;
        std::string value = line.substr(eq + 1);
        TrimString(value, kBlanks, 0);
        // Strips one matching pair of quotes after trimming, so blanks inside the quotes survive.
        // The size test keeps a lone quote character as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        CutUtf8(value, kProfileValueLimit);
        return value;
    }
    CutUtf8(result, kProfileValueLimit);
    return result;
}

int CIniReader::GetInt(const std::string& section, const std::string& key, int def) const {
    // With "" as the default, a missing key and an empty value both lead to `def`.
    std::string text = GetString(section, key, "");
    if (text.empty()) return def;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    // Stops at the first character that is not a digit: "12px" gives 12, and text without leading
    // digits gives 0 rather than `def`.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Holding v at INT_MAX + 1 stops long digit strings from overflowing, yet leaves room for
        // INT_MIN: "-2147483648" comes through exactly, while "2147483648" is cut to INT_MAX
        // below.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// ---- documents ----

bool LoadIniFile(const std::string& file, std::vector<IniRecord>& records) {
    std::vector<std::string> lines;
    if (!ReadLines(file, &lines)) return false;
    std::vector<IniRecord> out;
    std::string pending;
    // Stays empty until the first live section line, so keys before it belong to the section "".
    std::string current;
    for (const std::string& raw : lines) {
        ParsedLine p = ParseLine(raw);
        if (p.kind == LineKind::kComment) {
            pending += p.name + "\n";
            continue;
        }
        IniRecord r;
        r.comment = std::move(pending);
        // A moved-from string has no specified content, so it is cleared before it collects the
        // next comment.
        pending.clear();
        r.mark = p.mark;
        if (p.kind == LineKind::kSection) {
            r.section = p.name;
            // A commented-out section line does not change the section the next keys stand in.
            if (p.mark == ' ') current = p.name;
        } else {
            r.section = current;
            r.key = p.name;
            r.value = p.value;
        }
        out.push_back(std::move(r));
    }
    // The caller's list is replaced only here, so a failed read leaves it as it was.
    records = std::move(out);
    return true;
}

bool SaveIniFile(const std::string& file, const std::vector<IniRecord>& records) {
    std::string text;
    for (const IniRecord& r : records) {
        // The text is built in memory first, so one unwritable record ends the save before the
        // file is touched.
        if (!RecordIsWritable(r)) return false;
        for (char c : r.comment) {
            if (c == '\n') {
                text += "\r\n";
            } else {
                text.push_back(c);
            }
        }
        text.push_back(r.mark);
        if (r.key.empty()) {
            text += "[" + r.section + "]";
        } else {
            text += r.key + "=" + r.value;
        }
        text += "\r\n";
    }
    // Profiles and recording details are the user's alone.
    return corvasso::WriteFileAtomically(file, text, mode_t{0600});
}

bool CreateIniFile(const std::string& file) { return SaveIniFile(file, {}); }

std::vector<IniRecord>::iterator FindIniKey(std::vector<IniRecord>& records, const std::string& section,
                                            const std::string& key) {
    // Remembers the first commented-out match, which is returned only if no live one turns up; a
    // live key wins even when it stands later.
    auto commented = records.end();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->section != section || it->key != key) continue;
        if (it->mark == ' ') return it;
        if (commented == records.end()) commented = it;
    }
    return commented;
}

std::vector<IniRecord>::iterator FindIniSection(std::vector<IniRecord>& records, const std::string& section) {
    auto commented = records.end();
    for (auto it = records.begin(); it != records.end(); ++it) {
        // Key records carry their section name too, so the result may be a key rather than the
        // section line. For "" it is typically a key above the first section.
        if (it->section != section) continue;
        if (it->mark == ' ') return it;
        if (commented == records.end()) commented = it;
    }
    return commented;
}

std::vector<IniRecord> GetIniRecords(const std::string& key, const std::string& section, const std::string& file) {
    std::vector<IniRecord> records;
    // An unreadable file and a missing key both give an empty list; otherwise the list holds
    // exactly one record.
    if (!LoadIniFile(file, records)) return {};
    auto it = FindIniKey(records, section, key);
    if (it == records.end()) return {};
    return {*it};
}

std::string GetIniValue(const std::string& key, const std::string& section, const std::string& file) {
    std::vector<IniRecord> found = GetIniRecords(key, section, file);
    // A missing key and an empty value look alike here; IniKeyExists tells them apart. Both accept
    // a commented-out key when no live one exists.
    return found.empty() ? std::string() : found.front().value;
}

bool IniKeyExists(const std::string& key, const std::string& section, const std::string& file) {
    return !GetIniRecords(key, section, file).empty();
}

bool IniSectionExists(const std::string& section, const std::string& file) {
    std::vector<IniRecord> records;
    if (!LoadIniFile(file, records)) return false;
    return FindIniSection(records, section) != records.end();
}

bool SetIniValue(const std::string& key, const std::string& value, const std::string& section,
                 const std::string& file) {
    // An empty key would match or create a section line instead of a key.
    if (key.empty()) return false;
    std::vector<IniRecord> records;
    // The file must already be readable; one that fails to load is not created here.
    if (!LoadIniFile(file, records)) return false;
    auto found = FindIniKey(records, section, key);
    if (found != records.end()) {
        // Only the value changes; the record keeps its comment, its position and its mark.
        found->value = value;
        return SaveIniFile(file, records);
    }
    IniRecord r;
    r.section = section;
    r.key = key;
    r.value = value;
    // A new key goes under the live section line: a key written under a commented-out section
    // line would belong to the section above it when the file is read again.
    auto sectionLine = records.end();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->mark == ' ' && it->key.empty() && it->section == section) {
            sectionLine = it;
            break;
        }
    }
    if (sectionLine != records.end()) {
        // The key lands directly below the section line, ahead of older keys, whose comments stay
        // with them. The insert can invalidate iterators, so neither `found` nor `sectionLine` may
        // be used afterwards.
        records.insert(sectionLine + 1, r);
    } else if (section.empty()) {
        // Keys of the empty section stand before the first section line.
        auto firstSection = records.begin();
        // Commented-out section lines are passed over because they do not end the empty section on
        // loading. With no live section line the key goes at the end.
        while (firstSection != records.end() && !(firstSection->key.empty() && firstSection->mark == ' ')) {
            ++firstSection;
        }
        records.insert(firstSection, r);
    } else {
        IniRecord head;
        head.section = section;
        // The section line must precede the key, since loading assigns a key to the last live
        // section line above it.
        records.push_back(head);
        records.push_back(r);
    }
    return SaveIniFile(file, records);
}
