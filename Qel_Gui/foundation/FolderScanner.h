// CFolderScanner: files (and, when asked, folders) matching a wildcard pattern in a list of
// folders, optionally with all their subfolders, sorted by name, last-write time or size.
//
// Symbolic links to folders are never descended into, so a link loop cannot trap the walk; a
// folder that cannot be read adds nothing and the walk goes on. Patterns use '*' and '?' and
// match without regard to ASCII case; "*.*" matches every name, also one without a dot. Paths
// may be given with '\' as separator; results use '/'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Attribute bits of FoundFile::attributes.
enum : std::uint32_t {
    kFileAttributeReadOnly = 0x01,   // the owner may not write it
    kFileAttributeHidden = 0x02,     // its name begins with '.'
    kFileAttributeDirectory = 0x10,
    kFileAttributeNormal = 0x80,     // a file with none of the above
    kFileAttributeLink = 0x400,      // a symbolic link (shown as what it points to)
};

struct FoundFile {
    std::string path;                // folder + '/' + name
    std::uint8_t isFolder = 0;       // 1 for a folder
    std::uint32_t attributes = 0;
    std::uint64_t creationTime = 0;  // nanoseconds since 1970 (status-change time where the
                                     // file system keeps no birth time)
    std::uint64_t lastWriteTime = 0; // nanoseconds since 1970
    std::uint64_t size = 0;
};

class CFolderScanner {
public:
    CFolderScanner() = default;
    virtual ~CFolderScanner() = default;

    // Adds the folder (trailing separators removed); with subfolders, every folder below it
    // first, deepest first, then the folder itself.
    bool AddFolder(const char* folder, bool withSubfolders);
    bool Find(const char* pattern, bool files, bool folders);
    // As Find, leaving out every entry whose name contains one of the exclusion texts
    // (case-sensitive); an empty exclusion text excludes nothing.
    bool FindExcluding(const char* pattern, bool files, bool folders, const std::vector<std::string>& exclusions);
    // Key 1 name (without case), 2 last-write time, 3 size; another key leaves the order.
    bool Sort(int key, bool descending);
    bool ClearResults();

    const std::vector<std::string>& Folders() const { return m_folders; }
    const std::vector<FoundFile>& Results() const { return m_results; }

    // True when the name matches the pattern ('*', '?', ASCII case ignored, "*.*" = "*").
    static bool MatchPattern(const std::string& pattern, const std::string& name);

private:
    bool CollectSubfolders(const std::string& folder);
    bool SearchFolder(const std::string& folder, const std::string& pattern, bool files, bool folders,
                      const std::vector<std::string>* exclusions);

    std::string m_lastFolder;
    std::vector<std::string> m_folders;
    std::vector<FoundFile> m_results;
};
