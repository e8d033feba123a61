// Turning the user's input into the source list g_SourceList: typed or pasted URLs, dropped or
// chosen files, local and remote playlists, web pages that link to streams, a radio channel,
// the sources of the command line and the media files of a folder. Playlists and pages are
// expanded through the stream reader's Playlist_ functions; duplicates are dropped; then the
// list goes to the download road (UM_GET_DOWNLOAD_FILE_INFO).
//
// GUI thread only. The stream reader keeps one playlist open at a time, so every expansion
// ends with Playlist_Destroy before the next one begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DownloadJobs.h"
#include "MainView.h"
#include "QelApi.h"
#include "StreamReader.h"

// Loads stop adding once this many sources are loaded (or files were taken); one playlist
// gives at most this many items.
inline constexpr std::size_t kMaxLoadedSources = 1024;
// A local playlist larger than this is added as a plain source instead of being expanded.
inline constexpr long kMaxLocalPlaylistBytes = 262144;
// The broadcaster's site whose pages are handed to the stream reader with their length (and
// without a trailing '#').
inline constexpr const char* kBroadcasterSiteDomain = "broadcaster.example";

// "pnm..." (any case) becomes "rtsp" followed by the text from its fourth character on.
void RewritePnmToRtsp(std::string* text);

class SourceLoader {
public:
    // `reader` is the stream reader's table (read at every call; a null pointer, a null module
    // handle or a null Playlist_Create means the stream reader is not loaded).
    SourceLoader(MainView& view, DownloadJob& job, const StreamReaderApi* reader);

    // Adds one input; 0 when nothing could be added.
    int AddSource(const char* text);
    // Expands a playlist file or URL; 0 when it was added as a plain source instead.
    int ParsePlayListContent(const char* list);
    // Expands a web page; 1 when stream links were added.
    int ParseHttpContent(const SourceRecord* record);
    // 1 when a source has exactly this text.
    int IsInSourceList(const char* text) const;

    // ---- user loads (each starts from an empty list) ----
    void OnLoadUrl();
    void OnLoadFiles();
    void OnLoadXMRadio();
    void OnDropFiles(const std::vector<std::string>& paths);

    // UM_ADD_INPUT_FILES: the paths of g_InputFiles; wParam 1 leaves the start to the caller.
    void OnAddInputFiles(std::uintptr_t wParam);
    // The "/d" sources (g_CommandLineSources), then the media files of each command-line folder;
    // both lists are emptied.
    void AddCommandLineSources(std::vector<std::string>& commandLineFolders);
    // The media files of InputDirectry0 (with its sub-folders when InputSubDirIncluded is on).
    void LoadInputFolder();
    // The files of InputDirectry0 whose names match the pattern ("*.mp3").
    void LoadFolderPattern(const char* pattern);

    // 1 once a playlist or page has been expanded; cleared when a new load empties the list.
    int ParsedFlag() const { return parsed_; }
    void ClearParsedFlag() { parsed_ = 0; }

private:
    bool ReaderLoaded() const;
    void BeginUserLoad(bool setLogFilter);
    void AddPlainSource(const std::string& text);

    MainView& view_;
    DownloadJob& job_;
    const StreamReaderApi* reader_;
    int parsed_ = 0;
};

// The filter list of the Load > Files dialog.
std::string MediaFilesFilter();
