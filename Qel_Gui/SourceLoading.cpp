#include "SourceLoading.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FolderScanner.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "GuiSettings.h"
#include "QelCoreApi.h"

// Where a trace line was written: the file name and the line.
#define TRACE_AT __FILE_NAME__, static_cast<unsigned>(__LINE__)

namespace {

template <std::size_t N>
std::string TextOf(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The rewrite of PNM addresses that the UsePNM setting asks for.
void ApplyPnmSetting(std::string* text) {
    if (g_GuiSettings.UsePNM == 0) RewritePnmToRtsp(text);
}

// "scheme://" at the start: an absolute link.
bool HasUrlScheme(const std::string& text) {
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// A new source record; false when the text does not fit (a cut text would be another source).
bool MakeSourceRecord(const std::string& text, std::int32_t streamType, const std::string& listFile,
                      SourceRecord* record) {
    std::memset(record, 0, sizeof *record);
    if (text.size() >= sizeof record->Text) return false;
    std::memcpy(record->Text, text.data(), text.size());
    record->TextLength = static_cast<std::int32_t>(text.size());
    record->StreamType = streamType;
    // The list file is a note for the engine; one that does not fit is left out.
    if (listFile.size() < sizeof record->ListFile) std::memcpy(record->ListFile, listFile.data(), listFile.size());
    return true;
}

// The size of a local playlist; -1 when it cannot be read as a file.
long LocalPlaylistSize(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? static_cast<long>(st.st_size) : -1;
}

bool LoadsFull() { return g_SourceList.size() >= kMaxLoadedSources; }

}  // namespace

void RewritePnmToRtsp(std::string* text) {
    if (text != nullptr && StartsWithNoCase(*text, "pnm")) *text = "rtsp" + text->substr(3);
}

std::string MediaFilesFilter() {
    return "Media Files|*.wav;*.rm;*.ra;*.ram;*.rmj;*.rmvb;*.wma;*.wmv;*.asx;*.asf;*.mp3;*.mpga;*.cda;*.ogg;*.flac;"
           "*.fla;*.m3u;*.pls;*.smi;*.smil;*.wpl;*.wax;*.wvx;*.wmx|"
           "Real Media|*.rm;*.ra;*.ram;*.rmj;*.rmvb|"
           "WAV Files|*.wav|"
           "Windows Media Files|*.wma;*.wmv;*.asx;*.asf|"
           "Mp3 Files|*.mp3;*.mpga|"
           "CD\tTracks|*.cda|"
           "Ogg Files|*.ogg|"
           "Flac Files|*.flac;*.fla|"
           "Playlist Files|*.m3u;*.pls;*.smi;*.smil;*.wpl;*.wax;*.wvx;*.wmx|"
           "All Files (*.*)|*.*||";
}

SourceLoader::SourceLoader(MainView& view, DownloadJob& job, const StreamReaderApi* reader)
    : view_(view), job_(job), reader_(reader) {}

bool SourceLoader::ReaderLoaded() const {
    if (reader_ == nullptr) return false;
    void* module = reader_->Module;
    Playlist_CreateFn create = reader_->PlaylistCreate;
    return module != nullptr && create != nullptr;
}

void SourceLoader::AddPlainSource(const std::string& text) {
    SourceRecord record;
    if (!MakeSourceRecord(text, 0, "", &record)) {
        // A cut text would be another source: refused, and said so.
        std::size_t cut = std::min<std::size_t>(text.size(), 60);
        while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        const std::string head = text.substr(0, cut);
        ShowAppMessage("The source %s... is too long (%u bytes): a source can hold at most %u bytes. It is not loaded.",
                       head.c_str(), static_cast<unsigned>(text.size()), static_cast<unsigned>(sizeof record.Text - 1));
        return;
    }
    UiTrace(-1, "%s is added to the source list .", text.c_str());
    g_SourceList.push_back(record);
}

int SourceLoader::IsInSourceList(const char* text) const {
    if (text == nullptr) return 0;
    for (const SourceRecord& record : g_SourceList) {
        if (std::strncmp(record.Text, text, sizeof record.Text) == 0) return 1;
    }
    return 0;
}

int SourceLoader::AddSource(const char* text) {
    if (text == nullptr) return 0;
    std::string source(text);
    ApplyPnmSetting(&source);

    if (IsPlaylistSource(source.c_str())) {
        if (ReaderLoaded()) {
            bool expand = IsNetworkUrl(source.c_str()) != 0;
            if (!expand) {
                const long size = LocalPlaylistSize(source);
                if (size < 0) return 0;  // an unreadable local playlist adds nothing
                expand = size <= kMaxLocalPlaylistBytes;
            }
            if (expand) {
                view_.SetRunState(MainView::kLoading);
                view_.RefreshControls();
                ParsePlayListContent(source.c_str());
                return 1;
            }
        }
        std::size_t before = g_SourceList.size();
        AddPlainSource(source);
        return g_SourceList.size() > before ? 1 : 0;
    }
    if (IsRadioPlayerUrl(source.c_str())) {
        SourceRecord record;
        if (!MakeSourceRecord(source, 0, "", &record)) return 0;
        return ParseHttpContent(&record);
    }
    std::size_t before = g_SourceList.size();
    AddPlainSource(source);
    return g_SourceList.size() > before ? 1 : 0;
}

int SourceLoader::ParsePlayListContent(const char* list) {
    if (list == nullptr) return 0;
    UiTrace(4, "Key: ParsePlayListContent enter(%s) . %s(%u)", list, TRACE_AT);
    const std::string listText(list);
    if (!ReaderLoaded()) {
        AddPlainSource(listText);
        return 0;
    }
    const StreamReaderApi& reader = *reader_;
    Playlist_CreateFn create = reader.PlaylistCreate;
    Playlist_DestroyFn destroy = reader.PlaylistDestroy;
    Playlist_FindNextItemFn next = reader.PlaylistFindNextItem;
    auto end = [destroy] {
        if (destroy) destroy();
    };

    int length = 0, kind = 0;
    if (create(list, 0, &length, &kind) != PLAYLIST_CREATED) {
        end();
        bool opened = false;
        if (StartsWithNoCase(listText, "pnm")) {  // once more as rtsp, whatever UsePNM says
            std::string rtsp = listText;
            RewritePnmToRtsp(&rtsp);
            length = kind = 0;
            opened = create(rtsp.c_str(), 0, &length, &kind) == PLAYLIST_CREATED;
            if (!opened) end();
        }
        if (!opened) {
            AddPlainSource(listText);
            return 0;
        }
    }

    const bool listIsLocal = IsNetworkUrl(list) == 0;
    bool hadItems = false;
    char item[STREAM_READER_ITEM_SIZE];
    for (std::size_t taken = 0; taken < kMaxLoadedSources && next != nullptr; ++taken) {
        std::memset(item, 0, sizeof item);
        if (next(item) == 0) break;
        item[sizeof item - 1] = '\0';
        std::string text(item);
        if (text.empty()) continue;
        ApplyPnmSetting(&text);
        const bool network = IsNetworkUrl(text.c_str()) != 0;
        if (!network && !FileExists(text.c_str())) {
            UiTrace(-1, "Parsing List(%s), but the local file(%s) cannot be opened. ", list, text.c_str());
            if (!IsParsedUrl(text.c_str())) g_ParsedUrls.push_back(text);
            continue;
        }
        hadItems = true;
        if (IsInSourceList(text.c_str()) || IsParsedUrl(text.c_str())) continue;
        SourceRecord record;
        if (!MakeSourceRecord(text, 0, network && listIsLocal ? listText : std::string(), &record)) continue;
        UiTrace(-1, "%s is added to the source list .", text.c_str());
        const bool front = text.find("ts=") != std::string::npos && text.find("ttl=") != std::string::npos &&
                           text.find("cs=") != std::string::npos;
        if (front) {
            g_SourceList.insert(g_SourceList.begin(), record);
        } else {
            g_SourceList.push_back(record);
        }
    }
    end();

    if (hadItems || IsInSourceList(list) || IsParsedUrl(list)) {
        parsed_ = 1;
        return 1;
    }
    AddPlainSource(listText);
    return 0;
}

int SourceLoader::ParseHttpContent(const SourceRecord* record) {
    if (record == nullptr) return 0;
    std::string text = TextOf(record->Text);
    if (!IsHttpUrl(text.c_str())) return 0;
    UiTrace(4, "Key: ParseHttpContent enter . %s(%u)", TRACE_AT);

    int length = 0;
    if (text.find(kBroadcasterSiteDomain) != std::string::npos) {
        if (!text.empty() && text.back() == '#') text.pop_back();
        length = static_cast<int>(text.size());
    }
    if (!ReaderLoaded()) return 0;
    const StreamReaderApi& reader = *reader_;
    Playlist_CreateFn create = reader.PlaylistCreate;
    Playlist_DestroyFn destroy = reader.PlaylistDestroy;
    Playlist_FindNextItemFn next = reader.PlaylistFindNextItem;

    int kind = 0;
    if (create(text.c_str(), 1, &length, &kind) != PLAYLIST_CREATED) {
        if (destroy) destroy();
        return 0;
    }
    std::string base;
    GetUrlServerPart(text.c_str(), &base);

    int added = 0;
    char item[STREAM_READER_ITEM_SIZE];
    for (std::size_t taken = 0; taken < kMaxLoadedSources && next != nullptr; ++taken) {
        std::memset(item, 0, sizeof item);
        if (next(item) == 0) break;
        item[sizeof item - 1] = '\0';
        std::string address(item);
        if (address.empty()) continue;
        // A link without a scheme is relative to the page's server.
        if (!HasUrlScheme(address)) address = base + (address.front() == '/' ? "" : "/") + address;
        if (g_GuiSettings.UsePNM == 0 && StartsWithNoCase(address, "pnm")) {
            RewritePnmToRtsp(&address);
            UiTrace(4, "Key: pnm replaced by %s . %s(%u)", address.c_str(), TRACE_AT);
        }
        if (IsInSourceList(address.c_str()) || IsParsedUrl(address.c_str())) continue;
        SourceRecord found;
        if (!MakeSourceRecord(address, kind != 0 ? 7 : 1, "", &found)) continue;
        UiTrace(-1, "%s is added to the source list .", address.c_str());
        g_SourceList.push_back(found);
        ++added;
    }
    if (destroy) destroy();
    parsed_ = 1;
    return added > 0 ? 1 : 0;
}

// ---- user loads ----

void SourceLoader::BeginUserLoad(bool setLogFilter) {
    job_.autoStart = 0;
    if (setLogFilter && g_QelApi.SetLogParams) g_QelApi.SetLogParams(&g_GuiSettings.LogParams);
    g_SourceList.clear();
    g_ParsedUrls.clear();
    parsed_ = 0;
}

void SourceLoader::OnLoadUrl() {
    UiTrace(4, "Key: OnLoadUrl enter . %s(%u)", TRACE_AT);
    BeginUserLoad(true);
    if (std::optional<std::string> text = view_.RunLoadDialog()) AddSource(text->c_str());
    if (!g_SourceList.empty()) view_.PostPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
}

void SourceLoader::OnLoadXMRadio() {
    UiTrace(4, "Key: OnLoadXMRadio enter . %s(%u)", TRACE_AT);
    BeginUserLoad(true);
    if (std::optional<std::string> address = view_.RunRecordXmOnlineDialog()) AddSource(address->c_str());
    if (!g_SourceList.empty()) view_.PostPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
}

void SourceLoader::OnLoadFiles() {
    UiTrace(4, "Key: OnLoadFiles enter . %s(%u)", TRACE_AT);
    BeginUserLoad(true);
    const std::string start = g_GuiSettings.SaveLastPos ? TextOf(g_GuiSettings.LoadDir) : std::string();
    const std::vector<std::string> paths = view_.RunOpenFilesDialog(MediaFilesFilter(), start);
    for (std::size_t i = 0; i < paths.size() && i < kMaxLoadedSources && !LoadsFull(); ++i) AddSource(paths[i].c_str());
    if (!g_SourceList.empty()) view_.PostPrivateMessage(UM_GET_MEDIA_FILE_INFO, 0, 0);
}

void SourceLoader::OnDropFiles(const std::vector<std::string>& paths) {
    UiTrace(-1, "Click 'Load'. ");
    const int state = view_.GetRunState();
    if (state != MainView::kReady && state != MainView::kLoaded) return;  // the current sources stay
    BeginUserLoad(false);
    for (std::size_t i = 0; i < paths.size() && i < kMaxLoadedSources && !LoadsFull(); ++i) AddSource(paths[i].c_str());
    view_.PostPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
}

void SourceLoader::OnAddInputFiles(std::uintptr_t wParam) {
    g_SourceList.clear();
    g_ParsedUrls.clear();
    const std::vector<std::string> inputs = std::move(g_InputFiles);
    g_InputFiles.clear();
    for (const std::string& path : inputs) {
        if (!LoadsFull()) AddSource(path.c_str());
    }
    if (!g_SourceList.empty() && wParam == 0) view_.PostPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
}

void SourceLoader::AddCommandLineSources(std::vector<std::string>& commandLineFolders) {
    g_SourceList.clear();
    g_ParsedUrls.clear();
    for (std::size_t taken = 0; taken < kMaxLoadedSources && !LoadsFull() && !g_CommandLineSources.empty(); ++taken) {
        const std::string source = g_CommandLineSources.front();
        g_CommandLineSources.erase(g_CommandLineSources.begin());
        AddSource(source.c_str());
    }
    g_CommandLineSources.clear();

    while (!commandLineFolders.empty() && !LoadsFull()) {
        std::string folder = commandLineFolders.front();
        commandLineFolders.erase(commandLineFolders.begin());
        if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        if (CopySettingText(g_GuiSettings.InputDirectry[0], folder.c_str())) LoadInputFolder();
    }
    commandLineFolders.clear();
}

void SourceLoader::LoadInputFolder() {
    GuiSettings& s = g_GuiSettings;
    if (s.InputSubDirIncluded) {
        g_InputFiles.clear();
        ScanInputFolder(TextOf(s.InputDirectry[0]).c_str(), 1024);
        const std::vector<std::string> found = std::move(g_InputFiles);
        g_InputFiles.clear();
        for (const std::string& path : found) {
            if (LoadsFull()) break;
            AddSource(path.c_str());
        }
        return;
    }
    struct Filter {
        std::int32_t on;
        std::vector<const char*> patterns;
    };
    const Filter filters[] = {
        {s.WAVInputFilter, {"*.wav"}},
        {s.CDInputFilter, {"*.cda"}},
        {s.MP3InputFilter, {"*.mp3", "*.mpga"}},
        {s.WMAInputFilter, {"*.wma", "*.wmv", "*.asx", "*.asf"}},
        {s.RMInputFilter, {"*.ra", "*.rm", "*.ram", "*.rmj", "*.rmvb"}},
        {s.OGGInputFilter, {"*.ogg"}},
        {s.FLACInputFilter, {"*.flac", "*.fla"}},
        {s.PlaylistInputFilter, {"*.m3u", "*.pls", "*.smi", "*.smil"}},
    };
    for (const Filter& filter : filters) {
        if (!filter.on) continue;
        for (const char* pattern : filter.patterns) LoadFolderPattern(pattern);
    }
}

void SourceLoader::LoadFolderPattern(const char* pattern) {
    if (pattern == nullptr) return;
    while (*pattern == '/' || *pattern == '\\') ++pattern;
    const std::string folder = TextOf(g_GuiSettings.InputDirectry[0]);
    if (folder.empty()) return;
    CFolderScanner scanner;
    scanner.AddFolder(folder.c_str(), false);
    scanner.Find(pattern, true, false);  // folders are passed over
    scanner.Sort(1, false);
    for (const FoundFile& file : scanner.Results()) {
        if (LoadsFull()) break;
        AddSource(file.path.c_str());
    }
}
