/*
 * Supplies the GUI's shared tools: engine error texts and traces, tests and cuts of URLs and
 * paths, number formats, shell and clipboard access, and upkeep of the global lists. The cuts
 * build on each other: the query goes first, then the extension is sought behind the last
 * separator, and the media tests judge by that extension. Files found by ScanInputFolder pass
 * through AddInputFileIfAccepted into g_InputFiles, the list StartDownloadTask also fills before
 * it drives the main window by messages. The lists and settings are used without a lock, so calls
 * that touch them belong on the GUI thread. Message, shell and clock services may be absent.
 */
#include "GuiHelpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "GuiSettings.h"
#include "loader.h"

namespace {

// The size includes the closing zero, so a formatted text holds at most 511 bytes.
constexpr size_t kMessageChars = 512;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The length test makes a text shorter than the prefix a plain mismatch. Both sides are lowered,
// so callers may write the prefix in either case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t LastSeparator(std::string_view text) { return text.find_last_of("/\\"); }

// Cuts a text at its first '?'.
std::string_view CutAtQuery(std::string_view text) {
    size_t q = text.find('?');
    return q == std::string_view::npos ? text : text.substr(0, q);
}

// The position of the dot that starts the extension of the last name, npos when none.
size_t ExtensionDot(std::string_view text) {
    size_t dot = text.find_last_of('.');
    if (dot == std::string_view::npos) return dot;
    // A dot before the last separator belongs to a folder name: "/a.b/song" has its dot at 2 and
    // its separator at 4, so it has no extension.
    size_t sep = LastSeparator(text);
    if (sep != std::string_view::npos && sep > dot) return std::string_view::npos;
    return dot;
}

// Folds three cases into an empty text: null input, no extension, and a name that ends in a dot.
// The result is in lower case, ready for OneOf.
std::string ExtensionOf(const char* text) {
    if (text == nullptr) return {};
    std::string ext;
    return GetFileExtension(text, &ext) ? Lower(ext) : std::string();
}

bool OneOf(const std::string& value, std::initializer_list<const char*> list) {
    for (const char* item : list) {
        if (value == item) return true;
    }
    return false;
}

// A cut of UTF-8 text that does not split a character.
void CutUtf8(std::string& s, size_t limit) {
    if (s.size() <= limit) return;
    // s[cut] is the first byte to be dropped. While it is a continuation byte the cut would fall
    // inside a character, so it moves back to the lead byte. With bytes 61 C3 A9 and a limit of 2,
    // s[2] is A9, the cut moves to 1 and only 61 stays.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
}

bool IsValidUtf8WithoutControls(std::string_view s) {
    // The smallest code point that needs 1, 2 or 3 continuation bytes, indexed by that count. It
    // exposes overlong forms: C0 80 decodes to 0, which is below 0x80, and is refused.
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow. A stray continuation byte, or a
        // lead of F8 and above, fits no pattern and gives -1.
        int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0) return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or
        // 3 more bytes. For C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = c & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            size_t at = i + static_cast<size_t>(k);
            if (at >= s.size()) return false;
            unsigned char n = static_cast<unsigned char>(s[at]);
            if ((n & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        // Besides overlong forms this refuses values past the Unicode range and the surrogates,
        // which UTF-8 may not encode.
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// "name:" at the start, as in "file:" or "javascript:".
bool HasScheme(std::string_view t) {
    // A drive letter passes as a scheme too: in "C:\song.mp3" the colon stands at 1 after a
    // letter. A colon behind a slash, as in "a/b:c", does not, because '/' is not allowed in the
    // name part.
    size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(t[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = t[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

// ---- product, traces, messages ----

std::string ProductCaption() { return std::string(kProductName) + " " + kProductVersion; }

namespace gui_detail {

std::string FormatText(const char* format, ...) {
    char buffer[kMessageChars];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    std::string text(buffer);
    if (static_cast<size_t>(n) >= sizeof buffer) CutUtf8(text, sizeof buffer - 1);
    return text;
}

int TraceLine(int level, const std::string& text) {
    // The sink is read once into a local, so the null test and the call use the same pointer even
    // if another thread replaces it in between.
    LogSinkFunction sink = g_LogSink.load();
    if (sink == nullptr) return 0;
    std::string line = "UI Trace: " + text;
    sink(level, line.c_str());
    return 0;
}

void ShowMessage(const std::string& text) {
    // Without a message service the text is dropped silently.
    if (g_GuiServices.messages) g_GuiServices.messages->ShowAppMessage(ProductCaption(), text);
}

void ShowBox(unsigned type, const std::string& text) {
    if (g_GuiServices.messages) g_GuiServices.messages->ShowMessageBox(type, ProductCaption(), text);
}

}  // namespace gui_detail

std::string GetEngineErrorText(int code) {
    // Only the low byte selects the text, so negative codes work as well: -5 & 0xFF is 251, "Allot
    // memory failed." A code with no text gives an empty string, which callers can test for.
    switch (code & 0xFF) {
        case 18:
            return std::string("Failure in loading the dynamic link library! \r\n Please download the the product from ") +
                   kProductWebSite + " and reinstall it";
        case 83: return "Windows Media 9.0 Library should be installed firstly.";
        case 84: return "PC need to be rebooted before WMA converting.";
        case 163:
        case 181: return "All output files have already existed.";
        case 165: return "Corvasso can't support rtsp protocol, please download Morvane to rip this clip.";
        case 196: return "Without the special codec.";
        case 213: return "This operation is not supported.";
        case 241: return "Reach end of the input.";
        case 242: return "Miss this format file's parsing function.";
        case 243: return "Buffer overflow.";
        case 244: return "Buffer not ready.";
        case 245: return "Unknown format file.";
        case 246: return "Close file failed.";
        case 247: return "Read file failed.";
        case 248: return "Write file failed.";
        case 249: return "Open file failed.";
        case 250: return "Create file failed.";
        case 251: return "Allot memory failed.";
        case 252: return "Invalid input parameters.";
        case 253: return "Null pointer used.";
        case 254: return "Resource unvailable. Please close other programs and try again.";
        default: return {};
    }
}

// ---- URL and path tests ----

int IsNetworkUrl(const char* text) {
    if (text == nullptr) return 0;
    std::string_view t(text);
    // The "://" may stand anywhere in the text, not just after a leading scheme. The prefixes
    // below name local devices and sources that use the same notation and are taken out again.
    if (t.find("://") == std::string_view::npos) return 0;
    for (const char* local : {"tv://", "mf://", "vcd://", "dvb://", "cdda://", "cddb://", "mpst://"}) {
        if (StartsWithNoCase(t, local)) return 0;
    }
    return 1;
}

int IsHttpUrl(const char* text) { return text && StartsWithNoCase(text, "http://") ? 1 : 0; }
int IsRtspUrl(const char* text) { return text && StartsWithNoCase(text, "rtsp://") ? 1 : 0; }
int IsPnmUrl(const char* text) { return text && StartsWithNoCase(text, "pnm://") ? 1 : 0; }
int IsMmsUrl(const char* text) { return text && StartsWithNoCase(text, "mms://") ? 1 : 0; }
int IsRadioPlayerUrl(const char* text) { return text && StartsWithNoCase(text, kRadioPlayerAddress) ? 1 : 0; }

int IsWebPageUrl(const char* text) {
    // This also turns away null, which CutAtQuery could not take.
    if (!IsHttpUrl(text)) return 0;
    std::string head = Lower(CutAtQuery(text));
    for (const char* kind : {".htm", ".html", ".shtml", ".rpm", ".php", ".asp", ".cgi"}) {
        if (head.find(kind) != std::string::npos) return 1;
    }
    return 0;
}

// A local path needs one of the four listed extensions. For a network URL it is enough that there
// is an extension at all.
int IsWindowsMediaSource(const char* text) {
    if (text == nullptr) return 0;
    std::string ext;
    if (!GetFileExtension(text, &ext)) return 0;
    if (IsNetworkUrl(text)) return 1;
    return OneOf(Lower(ext), {"wma", "asx", "wmv", "asf"}) ? 1 : 0;
}

int IsRealMediaSource(const char* text) {
    if (text == nullptr) return 0;
    std::string ext;
    if (!GetFileExtension(text, &ext)) return 0;
    ext = Lower(ext);
    bool real = OneOf(ext, {"rm", "ra", "ram", "rmj", "rmvb"});
    if (!IsNetworkUrl(text)) return real ? 1 : 0;
    // For the two streaming schemes the scheme alone decides, once an extension has been found.
    if (StartsWithNoCase(text, "rtsp:") || StartsWithNoCase(text, "pnm:") || real) return 1;
    // Compares only the first two letters, so over http other extensions beginning with "rm" or
    // "ra" count too. A shorter extension simply compares unequal.
    bool rmLike = ext.compare(0, 2, "rm") == 0 || ext.compare(0, 2, "ra") == 0;
    return rmLike && (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "pnm://")) ? 1 : 0;
}

int IsPlaylistSource(const char* text) {
    if (text == nullptr) return 0;
    std::string ext = ExtensionOf(text);
    if (ext.empty()) return 0;
    // On streaming addresses only extensions beginning with "smi" count, which covers both "smi"
    // and "smil". The longer list below is for local files and other URLs.
    if (IsMmsUrl(text) || IsRtspUrl(text) || IsPnmUrl(text)) return ext.compare(0, 3, "smi") == 0 ? 1 : 0;
    return OneOf(ext, {"asx", "m3u", "pls", "smil", "wax", "wvx", "wpl", "wmx", "ram", "smi", "url"}) ? 1 : 0;
}

// These are the three numbers that GetStreamTypeName gives a SHOUTcast name; keep the two in step.
int IsShoutcastStreamType(int streamType) { return streamType == 3 || streamType == 9 || streamType == 10 ? 1 : 0; }

int IsValidFileName(const char* name) {
    if (name == nullptr) return 0;
    std::string_view n(name);
    // The limit is 255 bytes, not characters, so a name in a non-Latin script reaches it sooner.
    if (n.empty() || n == "." || n == ".." || n.size() > 255) return 0;
    if (n.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return 0;
    return IsValidUtf8WithoutControls(n) ? 1 : 0;
}

int IsValidFolderPath(const char* path) {
    if (path == nullptr) return 0;
    std::string_view p(path);
    // The path must be absolute, and its length must leave room for a closing zero in a buffer of
    // kPathChars.
    if (p.empty() || !IsSeparator(p[0]) || p.size() >= kPathChars) return 0;
    size_t pos = 0;
    while (pos < p.size()) {
        size_t end = p.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = p.size();
        // Empty pieces from doubled or trailing separators are skipped, so "/a//b/" tests just "a"
        // and "b", and "/" alone is valid. A piece "." or ".." is refused by IsValidFileName.
        if (end > pos) {
            std::string piece(p.substr(pos, end - pos));
            if (!IsValidFileName(piece.c_str())) return 0;
        }
        pos = end + 1;
    }
    return 1;
}

int IsParsedUrl(const char* url) {
    if (url == nullptr) return 0;
    // The comparison is exact, including case and query, so two spellings of one address count as
    // different URLs.
    return std::find(g_ParsedUrls.begin(), g_ParsedUrls.end(), url) != g_ParsedUrls.end() ? 1 : 0;
}

int FileExists(const char* path) {
    struct stat st{};
    // stat follows links and succeeds for folders as well, so a folder counts as existing and a
    // link whose target is gone does not.
    return path && ::stat(path, &st) == 0 ? 1 : 0;
}

// ---- cuts and texts ----

int GetFileNameFromUrl(const char* source, std::string* out) {
    if (source == nullptr || out == nullptr) return 0;
    std::string_view s(source);
    size_t url = s.find("?url=");
    std::string_view work = url != std::string_view::npos ? s.substr(url) : CutAtQuery(s);
    if (!work.empty() && IsSeparator(work.back())) work.remove_suffix(1);
    size_t sep = LastSeparator(work);
    *out = std::string(sep == std::string_view::npos ? work : work.substr(sep + 1));
    return 1;
}

int StripQueryAndExtension(const char* source, std::string* out) {
    if (source == nullptr || out == nullptr) return 0;
    std::string_view work = CutAtQuery(source);
    size_t dot = ExtensionDot(work);
    *out = std::string(dot == std::string_view::npos ? work : work.substr(0, dot));
    return 1;
}

int GetDirectoryOfPath(const char* source, std::string* out) {
    if (source == nullptr || out == nullptr) return 0;
    std::string_view s(source);
    size_t sep = LastSeparator(s);
    // On failure *out stays untouched. In the line below, a separator at position 0 is kept, so
    // "/song.mp3" gives "/" and not an empty text.
    if (sep == std::string_view::npos) return 0;
    *out = sep == 0 ? std::string(s.substr(0, 1)) : std::string(s.substr(0, sep));
    return 1;
}

// Returns 0 and leaves *out alone when the last name has no dot. A name that ends in a dot returns
// 1 with an empty extension, so callers must not take success to mean that there is text.
int GetFileExtension(const char* source, std::string* out) {
    if (source == nullptr || out == nullptr) return 0;
    std::string_view work = CutAtQuery(source);
    if (work.empty()) return 0;
    size_t dot = ExtensionDot(work);
    if (dot == std::string_view::npos) return 0;
    *out = std::string(work.substr(dot + 1));
    return 1;
}

int GetUrlServerPart(const char* source, std::string* out) {
    if (source == nullptr || out == nullptr) return 0;
    // Another kind of address returns 1 with *out unchanged, so the caller has to give it a value
    // beforehand.
    if (!IsHttpUrl(source)) return 1;
    std::string_view s(source);
    size_t slash = s.find('/', 7);
    *out = std::string(slash == std::string_view::npos ? s : s.substr(0, slash));
    return 1;
}

void GetProgramDirectory(std::string* out) {
    if (out) *out = loader::ProgramFolder();
}

int GetStreamTypeName(int streamType, std::string* out) {
    if (out == nullptr) return 0;
    switch (streamType) {
        case 3: *out = "SHOUTcast MP3"; break;
        case 6: *out = "RealMedia"; break;
        case 8: *out = "Windows Media"; break;
        case 9: *out = "SHOUTcast AAC"; break;
        case 10: *out = "SHOUTcast OGG"; break;
        // An unknown number keeps whatever text *out held and still returns 1.
        default: break;
    }
    return 1;
}

void RemoveInvalidFileNameChars(std::string* text) {
    if (text == nullptr) return;
    // strchr also finds the closing zero of its list, so without the second test a zero byte would
    // be removed as if it were a forbidden character.
    text->erase(std::remove_if(text->begin(), text->end(),
                               [](char c) { return std::strchr("\\/:*?\"<>|", c) != nullptr && c != '\0'; }),
                text->end());
}

int SampleRateFromIndex(int index) {
    static constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // The bound 9 is the number of rates in the table and must change with it. Index 7 gives
    // 44100; an index outside the table gives 0.
    return index >= 0 && index < 9 ? kRates[index] : 0;
}

std::string FormatDuration(unsigned seconds) {
    // 3725 seconds split into 1, 62 % 60 = 2 and 5 and print as " 1:02:05". The leading field is
    // padded with a space and later ones with a zero; below one hour the hour field is left out,
    // so 65 prints as " 1:05".
    unsigned h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char buf[64];
    auto two = [](unsigned v) {
        char b[16];
        std::snprintf(b, sizeof b, v > 9 ? "%2u" : "0%1u", v);
        return std::string(b);
    };
    if (h > 0) {
        std::snprintf(buf, sizeof buf, "%2u:", h);
        return buf + two(m) + ":" + two(s);
    }
    std::snprintf(buf, sizeof buf, "%2u:", m);
    return buf + two(s);
}

std::string FormatByteSize(std::uint64_t n) {
    char buf[64];
    // Both limits are exclusive: exactly 1048576 bytes still print as "1024k", and exactly 1024 as
    // "1024".
    if (n > 1048576) {
        // k is the rest in KiB, and it is printed as the digits behind the point without
        // conversion: 1576960 bytes are 1540 KiB, so mb is 1, k is 516 and the text is "1.516M".
        std::uint64_t mb = n / 1048576, k = (n / 1024) % 1024;
        if (k > 1000) {
            ++mb;
            k -= 1000;
        }
        // The zeros hold small values of k in their place: 5 must become "1.005M" and 50 "1.050M",
        // where a plain "%llu.%llu" would show 1.5 and 1.50.
        const char* format = k < 10 ? "%llu.00%lluM" : k < 100 ? "%llu.0%lluM" : "%llu.%lluM";
        std::snprintf(buf, sizeof buf, format, static_cast<unsigned long long>(mb), static_cast<unsigned long long>(k));
    } else if (n > 1024) {
        std::snprintf(buf, sizeof buf, "%lluk", static_cast<unsigned long long>(n / 1024));
    } else {
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
    }
    return buf;
}

int ParseScheduleStartDay(const char* text, SystemTime* out) {
    if (text == nullptr || out == nullptr) return -1;
    std::vector<std::string> pieces;
    std::string_view t(text);
    size_t pos = 0;
    while (pos <= t.size()) {
        size_t end = t.find('.', pos);
        if (end == std::string_view::npos) end = t.size();
        // Empty pieces are skipped, so the order of the remaining numbers decides their meaning:
        // "2024..5" gives year 2024 and month 5.
        if (end > pos) pieces.emplace_back(t.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pieces.empty() || pieces.size() > 3) return -1;
    std::uint16_t values[3] = {0, 0, 0};
    for (size_t i = 0; i < pieces.size(); ++i) {
        unsigned long v = 0;
        for (char c : pieces[i]) {
            if (c < '0' || c > '9') return -1;
            v = v * 10 + static_cast<unsigned long>(c - '0');
            // Testing after each digit keeps v from overflowing on a long run of digits and makes
            // the 16-bit cast below lossless.
            if (v > 65535) return -1;
        }
        values[i] = static_cast<std::uint16_t>(v);
    }
    // *out is written only after the whole text has parsed, so a failure leaves it as it was.
    // Missing parts become 0, and the values are not checked against the calendar.
    out->wYear = values[0];
    out->wMonth = values[1];
    out->wDay = values[2];
    return 1;
}

// ---- clipboard, shell, window ----

void SetClipboardText(ClipboardAccess* clipboard, const char* text) {
    if (clipboard == nullptr || text == nullptr || !clipboard->Open()) return;
    clipboard->PutText(text);
    clipboard->Close();
}

std::string GetClipboardText(ClipboardAccess* clipboard) {
    if (clipboard == nullptr || !clipboard->Open()) return {};
    std::string text;
    if (clipboard->HasText()) {
        text = clipboard->GetText();
        clipboard->Close();
    } else {
        // The clipboard is closed before the message appears, so it is not held open while the
        // user reads it.
        clipboard->Close();
        ShowAppMessage("There is no text (ANSI) data on the Clipboard.");
    }
    return text;
}

int OpenInShell(const char* target, int /*showCommand*/) {
    // The results follow the ShellExecute convention, where a value above 32 means success, 2 a
    // file not found and 31 no handler.
    constexpr int kStarted = 33, kNotFound = 2, kNoHandler = 31, kFailed = 0;
    if (target == nullptr || *target == '\0') return kNotFound;
    std::string t(target);
    std::string opened;
    bool address = false;
    for (const char* scheme : {"http://", "https://", "mms://", "mmsh://", "rtsp://"}) {
        if (StartsWithNoCase(t, scheme)) address = true;
    }
    if (address) {
        if (t.find_first_of("\r\n") != std::string::npos) return kNoHandler;
        opened = t;
    } else if (HasScheme(t)) {
        return kNoHandler;  // another scheme: never handed to the desktop
    } else {
        std::replace(t.begin(), t.end(), '\\', '/');
        // A relative path is completed with the current folder, so that what the shell service
        // receives does not depend on the folder it runs in.
        if (t[0] != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd) == nullptr) return kNotFound;
            t = std::string(cwd) + "/" + t;
        }
        if (!FileExists(t.c_str())) return kNotFound;
        opened = t;
    }
    if (g_GuiServices.shell == nullptr) return kFailed;
    return g_GuiServices.shell->Open(opened) ? kStarted : kFailed;
}

void SetWindowTopMost(TopMostWindow* window, int topMost) {
    if (window == nullptr) return;
    // Acts only on a real change: a window already in the wanted state is left alone, and a
    // topMost other than 0 or 1 does nothing.
    bool isTop = window->IsTopMost();
    if (isTop && topMost == 0) {
        if (!window->SetTopMost(false)) UiTrace(-1, "Failed to cancel window on top level. ");
    } else if (!isTop && topMost == 1) {
        if (!window->SetTopMost(true)) UiTrace(-1, "Failed to keep window on top level. ");
    }
}

bool MakeOutputFolder(const std::string& path) {
    if (path.empty()) {
        errno = EINVAL;
        return false;
    }
    // Creating first and asking afterwards leaves no gap in which another program could make the
    // folder between test and creation. Parent folders are not created; their absence fails here
    // with mkdir's errno.
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    // stat follows links, so a link to a folder is accepted as the output folder.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // Callers can read errno after a failure. It is set here because the name exists but cannot
    // serve as a folder, and stat may have changed the value.
    errno = ENOTDIR;
    return false;
}

// ---- batch input ----

int AddInputFileIfAccepted(const char* path, const char* fileName) {
    // The result is reversed from most functions here: 0 means the file was added, 1 that it was
    // not.
    if (path == nullptr || fileName == nullptr) return 1;
    std::string_view name(fileName);
    // The cut affects only the name used for the extension test; the path is stored whole.
    if (name.size() > 255) name = name.substr(0, 255);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return 1;
    std::string ext = Lower(name.substr(dot + 1));
    const GuiSettings& s = g_GuiSettings;
    // Each setting admits only its own group of extensions, so a file whose group is switched off
    // is refused even though its type is known.
    bool accepted = (s.WAVInputFilter && ext == "wav") || (s.CDInputFilter && ext == "cda") ||
                    (s.MP3InputFilter && OneOf(ext, {"mp3", "mpga"})) ||
                    (s.WMAInputFilter && OneOf(ext, {"wma", "wmv", "asx", "asf"})) ||
                    (s.RMInputFilter && OneOf(ext, {"ra", "rm", "ram", "rmj", "rmvb"})) ||
                    (s.OGGInputFilter && ext == "ogg") || (s.FLACInputFilter && OneOf(ext, {"flac", "fla"})) ||
                    (s.PlaylistInputFilter && OneOf(ext, {"m3u", "pls", "smil", "smi"}));
    if (!accepted) return 1;
    g_InputFiles.emplace_back(path);
    return 0;
}

int ScanInputFolder(const char* folder, int depth) {
    // depth counts folder levels including this one: with 1 only the files directly in the folder
    // are taken. It also bounds the recursion.
    if (depth <= 0 || folder == nullptr || *folder == '\0') return 1;
    std::string base(folder);
    std::replace(base.begin(), base.end(), '\\', '/');
    if (base.back() != '/') base.push_back('/');
    // The names are gathered and the folder is closed before any subfolder is entered, so a deep
    // tree does not hold one open handle per level.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order; sorting makes the order of g_InputFiles repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = base + name;
        struct stat st{};
        // lstat describes a link itself, which is how a link to a folder is told from a real one.
        // A link to a regular file is resolved by the later stat and accepted. An entry that has
        // vanished meanwhile is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ScanInputFolder(path.c_str(), depth - 1);  // links to folders are not followed
        } else if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
            AddInputFileIfAccepted(path.c_str(), name.c_str());
        }
    }
    return 0;
}

// ---- downloads by URL ----

int StartDownloadTask(const char* url, const char* fileName, MainWindowLink* window, int flag) {
    if (url == nullptr || fileName == nullptr || window == nullptr || *fileName == '\0') return 0;
    if (!IsValidFileName(fileName)) return 0;
    GuiSettings& s = g_GuiSettings;
    // The last check that can fail comes before the lists are cleared, so a refused task leaves
    // the current sources as they are.
    if (!CopySettingText(s.OutputFileName, fileName)) return 0;
    g_SourceList.clear();
    g_InputFiles.clear();
    // The URL must be in the list before the message on the next line tells the window to add the
    // waiting inputs.
    g_InputFiles.emplace_back(url);
    window->SendWindowMessage(UM_ADD_INPUT_FILES, 1, 0);
    // These options are set in the shared settings before the start message and are not put back
    // here, so they stay in force after this download.
    s.OutputSameOrignal = 1;
    s.SameNameAsOrginal = 1;
    g_BatchMode = 0;
    s.ConvertSpeed = 100;
    s.SkipDestIfExist = 0;
    s.DivideFileMethod = 0;
    window->SendWindowMessage(UM_SHOW_RIPPING, 0, 0);
    window->SendWindowMessage(UM_START_TRANS_DOWNLOADING, 0, flag);
    return 1;
}

int StartNextDownloadTask(MainWindowLink* window) {
    if (!g_DownloadTaskList) return 1;
    DownloadTask* last = g_DownloadTaskList.get();
    while (last->next) last = last->next.get();
    // Both texts are copied because the next line frees the node they live in.
    std::string url = last->url, fileName = last->fileName;
    // The task leaves the queue before it is tried, so one that cannot start is reported once and
    // does not block the tasks in front of it.
    DeleteDownloadTaskFromList(last);
    if (!StartDownloadTask(url.c_str(), fileName.c_str(), window, 0)) {
        UiTrace(-1, "Recordings: failed to start downloading %s", url.c_str());
        return 0;
    }
    if (g_GuiSettings.BeepsOn && window) window->PlayStartSound();
    return 1;
}

void DeleteDownloadTaskFromList(DownloadTask* node) {
    // link points at the owning pointer, either the list head or some node's next, so removing the
    // first node needs no special case.
    std::unique_ptr<DownloadTask>* link = &g_DownloadTaskList;
    while (*link && link->get() != node) link = &(*link)->next;
    // A null node matches nothing in the walk and ends here like an unknown one.
    if (!*link || node == nullptr) {
        UiTrace(1, "Error(DeleteDownloadTaskFromList: unit(%x) does not exist. ",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node)));
        return;
    }
    // Ownership moves to a local first, then the successor takes the freed place. As next has been
    // moved out by then, the end of the function destroys this one node and not the rest of the
    // chain.
    std::unique_ptr<DownloadTask> removed = std::move(*link);
    *link = std::move(removed->next);
}

// ---- product list ----

int GetProductNodeRowTexts(const ProductNode* node, ProductRowTexts* out) {
    if (node == nullptr || out == nullptr) return 0;
    char buf[32];
    if (node->kind == 19) {
        // The meaning of state depends on kind: 1 is "Transcoding" here but "Downloading" for kind
        // 21. A number outside the table shows "Unknown".
        static constexpr const char* kStates[] = {"Downloading", "Transcoding", "Combining", "Loading",
                                                  "Canceled",    "Complete",    "Stopping"};
        out->status = node->state >= 0 && node->state < 7 ? kStates[node->state] : "Unknown";
        if (node->percent != 0) {
            std::snprintf(buf, sizeof buf, "%d%%", node->percent);
            out->percent = buf;
        } else {
            out->percent.clear();
        }
        out->received = FormatByteSize(node->fileInfo.received);
        out->rate = FormatByteSize(node->rate);
        // Without a clock now is 0, the test below fails, and an unfinished entry shows a time of
        // zero.
        std::int64_t now = g_GuiServices.clock ? g_GuiServices.clock->Now() : 0;
        // A recorded duration takes precedence; only while it is 0 is the time counted from
        // startTime. A start in the future is ignored, since the difference would wrap in the
        // unsigned cast.
        unsigned elapsed = node->duration;
        if (elapsed == 0 && node->startTime > 0 && node->startTime < now) {
            elapsed = static_cast<unsigned>(now - node->startTime);
        }
        out->elapsed = FormatDuration(elapsed);
        out->file = node->fileName;
        out->url = node->sourceText;
        out->password.clear();
        GetStreamTypeName(node->streamType, &out->type);
        return 1;
    }
    if (node->kind == 21) {
        static constexpr const char* kStates[] = {"Idle", "Downloading", "Canceled", "Complete"};
        out->status = node->state >= 0 && node->state < 4 ? kStates[node->state] : "Unknown";
        // The size test also prevents a division by zero when the total is unknown. 512 of 2048
        // bytes give 51200 / 2048 = "25%". Kind 21 leaves the rate and elapsed texts of the row as
        // they were.
        if (node->fileInfo.received != 0 && node->fileInfo.size != 0) {
            std::snprintf(buf, sizeof buf, "%llu%%",
                          static_cast<unsigned long long>(node->fileInfo.received * 100 / node->fileInfo.size));
            out->percent = buf;
        } else {
            out->percent.clear();
        }
        out->received = FormatByteSize(node->fileInfo.received);
        out->file = node->fileName;
        out->url = node->sourceText;
        out->password = node->password;
        GetStreamTypeName(node->streamType, &out->type);
        return 1;
    }
    // A node of another kind counts as success but writes nothing to the row.
    return 1;
}

void DeleteProductNode(ProductNode* node) {
    std::unique_ptr<ProductNode>* link = &g_ProductList;
    while (*link && link->get() != node) link = &(*link)->next;
    if (!*link || node == nullptr) {
        UiTrace(1, "Product(%x) unit not exist. ", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node)));
        return;
    }
    // Unlinks as DeleteDownloadTaskFromList does. The closing loop then frees the sub-records one
    // by one from the front, since letting the first one's destructor free the chain would recurse
    // once per record.
    std::unique_ptr<ProductNode> removed = std::move(*link);
    *link = std::move(removed->next);
    while (removed->subNodes) removed->subNodes = std::move(removed->subNodes->next);
}

ProductNode* GetLastProductNode() {
    ProductNode* node = g_ProductList.get();
    while (node && node->next) node = node->next.get();
    return node;
}

int CountProductNodesInStep4() {
    int count = 0;
    for (ProductNode* node = g_ProductList.get(); node; node = node->next.get()) {
        // Counts just the entries that are starting; those running (5) or stopping (6) are left
        // out.
        if (node->queueWord == 4) ++count;
    }
    return count;
}

// ---- URL-catcher options ----

void CopyUrlTypeFilters() {
    const GuiSettings& s = g_GuiSettings;
    // The order must match that of urlTypeFlags, because the copy goes by position alone.
    const std::int32_t flags[12] = {s.MP3Filter, s.AACFilter, s.RMFilter,  s.WMFilter,   s.OGGFilter, s.VQFFilter,
                                    s.FLACFilter, s.FLVFilter, s.GIFFilter, s.JPEGFilter, s.SWFFilter, s.MOVFilter};
    // Every nonzero setting becomes exactly 1.
    for (int i = 0; i < 12; ++i) g_UrlCatcherOptions.urlTypeFlags[i] = flags[i] ? 1 : 0;
}

namespace {
void SplitInto(const char* text, size_t size, std::vector<std::string>* out) {
    // strnlen stops at the end of the array, so a setting that fills it without a closing zero is
    // not read past its end.
    std::string_view t(text, strnlen(text, size));
    size_t pos = 0;
    while (pos <= t.size()) {
        size_t end = t.find(';', pos);
        if (end == std::string_view::npos) end = t.size();
        // Empty pieces are dropped, so "a;;b;" yields "a" and "b". Spaces around a keyword are
        // kept as part of it.
        if (end > pos) {
            std::string piece(t.substr(pos, end - pos));
            CutUtf8(piece, 259);
            out->push_back(std::move(piece));
        }
        pos = end + 1;
    }
}
}  // namespace

void SplitKeywordFilters() {
    // Pieces are appended to whatever the lists hold, so a second call without emptying them
    // doubles the keywords. The sizeof bound holds only while the settings are char arrays and not
    // pointers.
    SplitInto(g_GuiSettings.KeywordFilter, sizeof g_GuiSettings.KeywordFilter, &g_KeywordFilters);
    SplitInto(g_GuiSettings.AlsoSearchKeywords, sizeof g_GuiSettings.AlsoSearchKeywords, &g_AlsoSearchKeywords);
}
