// Playlists: reading a list file or address and turning its entries into absolute items.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qxf {

constexpr size_t kMaxItems = 1024;
constexpr size_t kMaxItemLength = 8703;  // an item buffer holds 8704 bytes with the terminator
constexpr int kMaxNesting = 4;           // levels of ASX <entryref>

struct PlaylistResult {
    int code = 0;                        // PLAYLIST_CREATED or a PLAYLIST_ERR_*
    std::vector<std::string> items;
    bool realmedia = false;              // an item is rtsp:// or pnm://
};

// Collects items: absolute, distinct, at most kMaxItems, none longer than kMaxItemLength.
class ItemCollector {
public:
    // Adds one absolute item; false once the list is full.
    bool Add(std::string item);
    bool Full() const { return result_.items.size() >= kMaxItems; }
    PlaylistResult& result() { return result_; }

private:
    PlaylistResult result_;
    std::unordered_set<std::string> seen_;
};

// Mode 0: a playlist file (a path or file:// address) or an http:// or https:// address.
PlaylistResult ReadPlaylist(std::string_view location);

// The bytes of a list or page at `location`: a local file, or a fetched http(s) address.
struct LoadedText {
    int code = 0;            // 0 or a PLAYLIST_ERR_*
    bool remote = false;
    std::string base;        // the address or absolute path items are relative to
    std::string text;        // decoded to UTF-8
};
LoadedText LoadText(std::string_view location);

}  // namespace qxf
