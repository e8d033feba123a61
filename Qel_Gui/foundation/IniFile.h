// INI files, two ways.
//
// CIniReader reads single values the way profile files are read: names compared without case,
// blanks around names and values dropped, one pair of quotes around a value stripped, the first
// match winning, values cut at 1023 bytes.
//
// The document functions load a whole file into an ordered list of IniRecord, change it and write
// it back with its comments and blank lines, so a file the program rewrites keeps what the user
// wrote in it. Files are written through a temporary and a rename, with CR LF line ends.
#pragma once

#include <string>
#include <vector>

class CIniReader {
public:
    CIniReader() = default;
    explicit CIniReader(std::string path) : m_path(std::move(path)) {}
    virtual ~CIniReader() = default;

    void SetPath(std::string path) { m_path = std::move(path); }
    const std::string& GetPath() const { return m_path; }

    // The value of key in section, or `def` when the file, the section or the key is missing.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // The value read as a decimal integer (leading blanks, a sign, digits; the rest ignored; a
    // value out of range clamped to the int range; a text without digits gives 0); `def` when
    // the value is missing or empty.
    int GetInt(const std::string& section, const std::string& key, int def) const;

private:
    std::string m_path;
};

// One logical line of an INI document.
struct IniRecord {
    std::string comment;  // the comment and blank lines above this line, each followed by '\n'
    char mark = ' ';      // ' ' a live line; '#' or ';' a commented-out line
    std::string section;  // a section line: its name; a key line: the section it stands in
    std::string key;      // empty for a section line
    std::string value;    // empty for a section line
};

bool LoadIniFile(const std::string& file, std::vector<IniRecord>& records);
// False when the file could not be written or a record holds text that would not read back as
// the same record (a line break anywhere, '=' in a key, ']' in a section name, a key beginning
// with a blank, '#', ';' or '['); the file is then unchanged.
bool SaveIniFile(const std::string& file, const std::vector<IniRecord>& records);
bool CreateIniFile(const std::string& file);

std::vector<IniRecord> GetIniRecords(const std::string& key, const std::string& section, const std::string& file);
std::string GetIniValue(const std::string& key, const std::string& section, const std::string& file);
bool IniKeyExists(const std::string& key, const std::string& section, const std::string& file);
bool IniSectionExists(const std::string& section, const std::string& file);
bool SetIniValue(const std::string& key, const std::string& value, const std::string& section,
                 const std::string& file);

// The first record of `section` with `key`; a live record wins over a commented-out one that
// stands before it. End of the list when none.
std::vector<IniRecord>::iterator FindIniKey(std::vector<IniRecord>& records, const std::string& section,
                                            const std::string& key);
// The first record whose section is `section` (live records first, as above).
std::vector<IniRecord>::iterator FindIniSection(std::vector<IniRecord>& records, const std::string& section);

// Removes the characters of `chars` from the text: mode 0 both ends, 1 the start, 2 the end.
void TrimString(std::string& text, const std::string& chars, int mode);
