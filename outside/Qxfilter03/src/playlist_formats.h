// The playlist and metafile formats: what items a list's text names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qxf {

enum class ListFormat {
    kNone,       // not a playlist
    kAsx,        // ASX, WAX, WVX, WMX: <asx> with <ref href>, <entryref href>
    kSmil,       // SMIL, SMI, WPL: <smil> with <audio|video|ref|media src>
    kPls,        // [playlist] FileN=
    kReference,  // [Reference] RefN=
    kShortcut,   // [InternetShortcut] URL=
    kLines,      // M3U, M3U8, RAM: one item a line, '#' comments
};

struct ListEntry {
    std::string ref;      // as written (entities decoded, blanks trimmed)
    bool nested = false;  // an ASX <entryref>: a further list to read in its place
};

struct ParsedList {
    ListFormat format = ListFormat::kNone;
    std::vector<ListEntry> entries;
};

// Recognises the format by the content (not by a name) and lists its entries in order. `text` is
// UTF-8 (see DecodeToUtf8).
ParsedList ParseListText(std::string_view text);

}  // namespace qxf
