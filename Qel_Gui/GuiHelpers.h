// Helpers used across the GUI's windows: traces and messages, the texts of engine result codes,
// tests and cuts of URLs and paths, time and size texts, the shell, the batch folder scan, the
// start of one download by URL and the rows of the product list.
//
// Paths are Linux paths of any length; '\' is taken as a separator too, for texts from old
// lists. Every helper checks its pointers first and returns 0 (or nothing) for a missing one.
#pragma once

#include "GuiMessages.h"

#include <cstdint>
#include <string>

#include "GlobalLists.h"
#include "GuiFormat.h"
#include "GuiServices.h"

// ---- product ----

inline constexpr const char* kProductName = "Corvasso";
inline constexpr const char* kProductVersion = "Version 3.0.0.9 2008.11.20";
inline constexpr const char* kMakerName = "Veltrane";
// The product's web site, named in the messages that ask for a new installation.
inline constexpr const char* kProductWebSite = "https://www.veltrane.example/corvasso/";
// The web player of the internet radio service; sources that begin with it are radio pages.
inline constexpr const char* kRadioPlayerAddress = "http://player.radio.example/";

// "Corvasso Version 3.0.0.9 2008.11.20": the caption of every message box of the program.
std::string ProductCaption();

// ---- private window messages ----

// (the whole vocabulary: GuiMessages.h)

// The main window as the helpers see it.
class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    // Sends a private message to the main window and returns when its handler has run.
    virtual long SendWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Plays the program's sound for a queued download that starts, without waiting.
    virtual void PlayStartSound() = 0;
};

// The clipboard as the helpers see it (text is UTF-8).
class ClipboardAccess {
public:
    virtual ~ClipboardAccess() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Empties the clipboard and puts the text on it.
    virtual bool PutText(const std::string& text) = 0;
    virtual bool HasText() = 0;
    virtual std::string GetText() = 0;
};

// A window that can be kept above the others.
class TopMostWindow {
public:
    virtual ~TopMostWindow() = default;
    virtual bool IsTopMost() = 0;
    // False when the window manager refused.
    virtual bool SetTopMost(bool topMost) = 0;
};

// ---- traces and messages ----

namespace gui_detail {
std::string FormatText(const char* format, ...);  // at most 511 bytes, cut at a character
int TraceLine(int level, const std::string& text);
void ShowMessage(const std::string& text);
void ShowBox(unsigned type, const std::string& text);
}  // namespace gui_detail

// A trace line with the "UI Trace: " prefix to the engine's log function. Nothing without one.
// Levels: -1 user actions and errors shown to the user, 1 errors, 2 warnings, 4 key steps
// ("Key: "), 5 debug lines ("Debug: "). Returns 0. The format must be a constant text.
template <typename... Args>
int UiTrace(int level, gui_format::Format<Args...> format, Args... args) {
    if (g_LogSink.load() == nullptr) return 0;
    return gui_detail::TraceLine(level, gui_detail::FormatText(format.text, args...));
}

// A message in a box captioned with the product caption, then traced at level -1.
template <typename... Args>
int ShowAppMessage(gui_format::Format<Args...> format, Args... args) {
    std::string text = gui_detail::FormatText(format.text, args...);
    gui_detail::ShowMessage(text);
    return gui_detail::TraceLine(-1, text);
}

// A box of the caller's MB_ type captioned with the product caption; not traced.
template <typename... Args>
void ShowAppMessageBox(unsigned type, gui_format::Format<Args...> format, Args... args) {
    gui_detail::ShowBox(type, gui_detail::FormatText(format.text, args...));
}

// The user's text for an engine result code (given as the byte or as that byte read as a signed
// 8-bit number); empty for an unknown code.
std::string GetEngineErrorText(int code);

// ---- URL and path tests (0 for a null text) ----

int IsNetworkUrl(const char* text);
int IsHttpUrl(const char* text);
int IsRtspUrl(const char* text);
int IsPnmUrl(const char* text);
int IsMmsUrl(const char* text);
int IsRadioPlayerUrl(const char* text);
int IsWebPageUrl(const char* text);
int IsWindowsMediaSource(const char* text);
int IsRealMediaSource(const char* text);
int IsPlaylistSource(const char* text);
int IsShoutcastStreamType(int streamType);
// 1 when the text can be one file name inside a folder: not empty, not "." or "..", at most 255
// bytes, valid UTF-8 without control characters, and none of \ / : * ? " < > |.
int IsValidFileName(const char* name);
// 1 when the text can be a folder taken from settings: an absolute path (with '/' or '\'
// separators) of at most 8703 bytes whose every name passes IsValidFileName.
int IsValidFolderPath(const char* path);
int IsParsedUrl(const char* url);
int FileExists(const char* path);

// ---- cuts and texts (1 done, 0 for null arguments or where said) ----

int GetFileNameFromUrl(const char* source, std::string* out);
// Cut at the first '?', then before the last '.' of the last name (the whole text without one).
int StripQueryAndExtension(const char* source, std::string* out);
// The text before the last separator ("/" for a name directly under the root); 0 when none.
int GetDirectoryOfPath(const char* source, std::string* out);
// The text behind the last '.' of the last name, after a cut at the first '?'; 0 when none.
int GetFileExtension(const char* source, std::string* out);
// For an "http://" URL the text up to the first '/' after the scheme; others leave out as it is.
int GetUrlServerPart(const char* source, std::string* out);
// The folder of the program.
void GetProgramDirectory(std::string* out);
// 3 "SHOUTcast MP3", 6 "RealMedia", 8 "Windows Media", 9 "SHOUTcast AAC", 10 "SHOUTcast OGG";
// other types leave out as it is. Returns 1.
int GetStreamTypeName(int streamType, std::string* out);
// Removes every one of \ / : * ? " < > | in place.
void RemoveInvalidFileNameChars(std::string* text);
int SampleRateFromIndex(int index);
std::string FormatDuration(unsigned seconds);
std::string FormatByteSize(std::uint64_t bytes);

struct SystemTime {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDay = 0;
};
// "2008.11.20" -> 1 with year, month and day; fewer pieces leave the missing fields 0; -1 (and
// out untouched) for a piece that is not digits or above 65535, more than three pieces or none.
int ParseScheduleStartDay(const char* text, SystemTime* out);

// ---- clipboard, shell, window ----

void SetClipboardText(ClipboardAccess* clipboard, const char* text);
// The clipboard's text; when there is none shows "There is no text (ANSI) data on the Clipboard."
std::string GetClipboardText(ClipboardAccess* clipboard);
// Opens an http, https, mms, mmsh or rtsp address or a local file or folder with the desktop's
// handler (g_GuiServices.shell). Above 32 when started; 2 for a local path that does not exist,
// 31 for any other kind of target, 0 when the handler could not be started.
int OpenInShell(const char* target, int showCommand);
void SetWindowTopMost(TopMostWindow* window, int topMost);

// Creates the output folder (one level, as given); true when it exists as a folder afterwards.
// On false errno says why (ENOTDIR: the path names something else; EINVAL: it is empty).
bool MakeOutputFolder(const std::string& path);

// ---- batch input ----

// Adds the accepted files of the folder and its sub-folders down to `depth` levels to
// g_InputFiles. 1 at once for depth 0 or less or an empty folder text, else 0.
int ScanInputFolder(const char* folder, int depth);
// Appends the path to g_InputFiles when the input filters of g_GuiSettings accept the extension
// of fileName; 0 when added, 1 when not.
int AddInputFileIfAccepted(const char* path, const char* fileName);

// ---- downloads by URL ----

// Starts the download of one URL under the given file name in place of the current sources.
// 0 for a missing argument or a file name that IsValidFileName refuses; else 1.
int StartDownloadTask(const char* url, const char* fileName, MainWindowLink* window, int flag);
int StartNextDownloadTask(MainWindowLink* window);
void DeleteDownloadTaskFromList(DownloadTask* node);

// ---- product list ----

struct ProductRowTexts {
    std::string status, percent, received, file, url, password, type, elapsed, rate;
};
int GetProductNodeRowTexts(const ProductNode* node, ProductRowTexts* out);
void DeleteProductNode(ProductNode* node);
ProductNode* GetLastProductNode();
int CountProductNodesInStep4();

// ---- URL-catcher options ----

void CopyUrlTypeFilters();
void SplitKeywordFilters();
