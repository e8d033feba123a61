/*
 * Turns media files on disk into list rows and carries out what the user does with those rows:
 * play, rename, move, copy, delete, record again. A scan fills the list and also notes each folder
 * it met in a global chain. The actions then take a file name from a cell and search that chain
 * for the file, so a scan has to come before them. Details of a finished download go to an INI
 * file beside the recording, under the same keys the scan reads back later. Passwords are kept
 * there as references into the secret store, and rows show a mask.
 */
#include "RecordingsUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>

#include "FolderScanner.h"
#include "GuiSettings.h"
#include "IniFile.h"
#include "QelCoreApi.h"
#include "secret_store.h"
#include "UrlCredentials.h"

// ScanRecordings and MoveSelectedRecordings add to this chain and FindRecordingFile walks it.
// While it is empty, no action can find a file.
std::unique_ptr<RecordingFolderNode> g_RecordingFolderList;

namespace {

constexpr unsigned kMbIconWarning = 0x30;
constexpr const char* kSection = "MyRecording";
constexpr const char* kMetadataPasswordLabel = "Corvasso recording password";

// Copies the text into the field, cut to the field without splitting a UTF-8 character.
template <std::size_t N>
void CopyCut(char (&field)[N], const std::string& text) {
    // One byte of the field is held back for the terminating NUL.
    std::size_t length = std::min(text.size(), N - 1);
    // text[length] is the first byte that would be dropped. If it is a continuation byte
    // (10xxxxxx), the cut lies inside a character and moves back to its lead byte. With a field of
    // 4 and the bytes 61 62 C3 A9, length starts at 3, A9 moves it to 2, C3 stops it, and "ab"
    // remains.
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, text.data(), length);
    // Zeroes the whole rest of the field, which sets the terminator and also leaves nothing of a
    // longer earlier text behind.
    std::memset(field + length, 0, N - length);
}

// Reads the leading digits and stops at the first other character: "12ab" gives 12, while an empty
// text or "-5" gives 0, the value the id searches treat as no id.
std::uint32_t ParseId(const std::string& text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after every digit keeps the 64-bit value from overflowing on a long digit
        // string; a number too large for 32 bits becomes 0xFFFFFFFF instead of wrapping.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

// An empty result means that the path has no directory part that could be split off.
std::string FolderOf(const std::string& path) {
    std::string folder;
    return GetDirectoryOfPath(path.c_str(), &folder) ? folder : std::string();
}

std::string TitleOf(const std::string& fileName) {
    std::string title;
    StripQueryAndExtension(fileName.c_str(), &title);
    return title;
}

// The clock service, when one is set, replaces the system time, so the time-dependent code below
// can run against a supplied clock. Both count in seconds.
std::int64_t NowSeconds() { return g_GuiServices.clock ? g_GuiServices.clock->Now() : std::time(nullptr); }

// A stored password value: a reference into the secret store, or (older files) the password.
std::string ReadStoredPassword(const std::string& stored) {
    const std::size_t prefix = std::strlen(kSecretReferencePrefix);
    // A text shorter than the prefix, an empty one included, also compares unequal and is returned
    // as it stands.
    if (stored.compare(0, prefix, kSecretReferencePrefix) != 0) return stored;
    std::string secret;
    // Without a store, or when the lookup fails, the password reads as empty, so the reference
    // text itself is not mistaken for a password.
    if (g_GuiServices.secrets == nullptr ||
        g_GuiServices.secrets->Lookup(stored.substr(prefix), &secret) != corvasso::secret::SecretResult::kOk)
        return {};
    return secret;
}

// What the metadata file keeps for a password: the reference of its secret-store item, or
// nothing when there is no password or no store (never the password itself).
std::string StorePassword(const std::string& metadataPath, const std::string& password) {
    if (password.empty() || g_GuiServices.secrets == nullptr) return {};
    // The metadata path makes the item name distinct for each metadata file. Later reads and
    // removals use the name saved in the file and do not build it again, so a metadata file that
    // is renamed or moved still leads to its item.
    std::string item = "recording:" + metadataPath;
    if (g_GuiServices.secrets->Store(item, kMetadataPasswordLabel, password) != corvasso::secret::SecretResult::kOk)
        return {};
    return kSecretReferencePrefix + item;
}

// Removes the metadata file and the secret-store item it names.
void RemoveMetadata(const std::string& metadataPath) {
    // The stored values must be read before the file is removed, since they hold the names under
    // which the secrets can be found.
    const std::string stored = GetIniValue("Password", kSection, metadataPath);
    const std::size_t prefix = std::strlen(kSecretReferencePrefix);
    if (g_GuiServices.secrets != nullptr && stored.compare(0, prefix, kSecretReferencePrefix) == 0)
        g_GuiServices.secrets->Remove(stored.substr(prefix));
    ForgetUrlCredentials(GetIniValue("UrlLogin", kSection, metadataPath));
    // The error code overload keeps a missing or locked file from throwing; the result is not
    // passed on.
    std::error_code ec;
    std::filesystem::remove(metadataPath, ec);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // A POSIX rename silently replaces an existing target, so the target is checked first.
    // Renaming an existing file to its own name therefore also returns false.
    if (FileExists(to.c_str())) return false;
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (FileExists(to.c_str())) return false;
    std::error_code ec;
    // Within one file system a rename is enough and no data is copied. Any failure leads to the
    // copy below, which with copy_options::none reports an error if the target exists.
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    // Another file system: copy, then remove the original.
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec) || ec) return false;
    // The copy is complete at this point, so the move counts as done even if the original cannot
    // be removed.
    std::filesystem::remove(from, ec);
    return true;
}

// A name the Others page leaves out: it holds one of the exclusion texts, in any letter case
// (the patterns of the other pages match without case, so "LOUD.MP3" is an Mp3 recording).
bool IsOtherTypeName(const FoundFile& file) {
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    std::string name = file.path.substr(file.path.find_last_of('/') + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The text may stand anywhere in the name, not just at its end: "song.mp3.part" is left out as
    // well.
    for (const std::string& text : OthersExclusions())
        if (name.find(text) != std::string::npos) return true;
    return false;
}

// True means that the user has been told and the calling action should stop. A false result
// guarantees the caller that FirstSelectedRow gives a valid row.
bool WarnWhenNoSelection(const RecordingsList& list) {
    if (FirstSelectedRow(list) >= 0) return false;
    ShowAppMessageBox(kMbIconWarning, "%s", kNoItemSelected);
    return true;
}

// Does nothing, without a message, when the name is not found in a known folder.
void OpenFirstExisting(const std::string& fileName) {
    if (auto found = FindRecordingFile(fileName)) {
        UiTrace(-1, "Try to play the file %s", found->path.c_str());
        OpenInShell(found->path.c_str(), 1);
    }
}

}  // namespace

// ---- folders ----

int AddRecordingFolder(const char* folder, std::unique_ptr<RecordingFolderNode>* head) {
    if (folder == nullptr || head == nullptr) return 0;
    // Points at the owning slot rather than at a node, so appending to an empty list and appending
    // after the last node are the same assignment.
    std::unique_ptr<RecordingFolderNode>* link = head;
    while (*link) {
        if ((*link)->path == folder) return 1;
        link = &(*link)->next;
    }
    try {
        auto node = std::make_unique<RecordingFolderNode>();
        node->path = folder;
        *link = std::move(node);
    } catch (const std::bad_alloc&) {
        // The new node is linked after it is complete, so running out of memory leaves the list as
        // it was.
        return 0;
    }
    return 1;
}

void FreeRecordingFolders(std::unique_ptr<RecordingFolderNode>* head) {
    if (head == nullptr) return;
    // Unlinked one by one, so that a long list does not recurse in the destructors.
    while (*head) *head = std::move((*head)->next);
}

// ---- files and metadata ----

std::vector<std::string> RecordingPatterns(int mediaType) {
    switch (mediaType) {
        case kRecordingWindowsMedia: return {"*.wma", "*.wmv", "*.asf", "*.asx", "*.wmx", "*.wvx", "*.wpl", "*.wax"};
        case kRecordingRealMedia: return {"*.ra", "*.ram", "*.rm", "*.rmj", "*.rmvb", "*.smi", "*.smil"};
        case kRecordingMp3: return {"*.aac", "*.mp3", "*.mpeg", "*.mp2", "*.mp1"};
        case kRecordingOthers: return {"*.*"};
        // An unknown type gives no patterns, which ScanRecordings takes as a reason to return 0
        // before it touches the disk.
        default: return {};
    }
}

// Must hold every extension used by the other pages' patterns, or such a file would show up on two
// pages. The entries have to be lower case because IsOtherTypeName lowers the name before it
// compares. ".ini" also keeps the metadata files in the data folders off the Others page.
const std::vector<std::string>& OthersExclusions() {
    static const std::vector<std::string> exclusions = {
        ".txt", ".ini", ".wma", ".wmv", ".asf", ".asx", ".wmx", ".wvx", ".wpl", ".wax", ".aac",
        ".mp3", ".mpeg", ".mp2", ".mp1", ".ra",  ".ram", ".rm",  ".rmj", ".rmvb", ".smi", ".smil"};
    return exclusions;
}

// For "song.mp3" in "/rec" this is "/rec/data/song.ini". ReadRecordingInfo and
// AddFinishedRecording put together the same path on their own, so a change of the layout has to
// be made in all three places.
std::string RecordingMetadataPath(const std::string& folder, const std::string& fileName) {
    return folder + "/data/" + TitleOf(fileName) + ".ini";
}

int ReadRecordingInfo(const char* path, RecordingInfo* info) {
    if (path == nullptr || info == nullptr) return 0;
    *info = RecordingInfo{};
    std::string fileName, title, folder;
    if (!GetFileNameFromUrl(path, &fileName) || !StripQueryAndExtension(fileName.c_str(), &title) ||
        !GetDirectoryOfPath(path, &folder) || fileName.empty() || title.empty())
        return 0;
    CopyCut(info->fileName, fileName);
    const std::string metadata = folder + "/data/" + title + ".ini";
    // A recording without metadata is still valid: its row has the file name, id 0 and empty
    // details.
    if (!FileExists(metadata.c_str())) return 1;
    auto value = [&](const char* key) { return GetIniValue(key, kSection, metadata); };
    info->id = ParseId(value("ID"));
    CopyCut(info->type, value("Type"));
    std::string titleAuthor = value("Title");
    const std::string author = value("Author");
    // Without an author the title stands alone, with no separator after it.
    if (!author.empty()) titleAuthor += " / " + author;
    CopyCut(info->titleAuthor, titleAuthor);
    CopyCut(info->duration, value("Duration"));
    CopyCut(info->size, value("Size"));
    CopyCut(info->rate, value("Rate"));
    CopyCut(info->modified, value("Modified"));
    std::string url = RestoreUrlFromFile(value("Url"), value("UrlLogin"));
    CopyCut(info->url, url);
    // Overwrites the local copy of the restored URL, which may contain login data, before its
    // memory is released. The caller's record keeps its own copy, and the password below is
    // treated the same way.
    std::fill(url.begin(), url.end(), '\0');
    std::string password = ReadStoredPassword(value("Password"));
    CopyCut(info->password, password);
    std::fill(password.begin(), password.end(), '\0');
    return 1;
}

// The mask has a fixed length, so it does not reveal how long the password is.
std::string MaskPassword(const std::string& password) { return password.empty() ? std::string() : "********"; }

const char* RecordingColumnsFor(int mediaType) {
    return mediaType == kRecordingOthers ? kOtherRecordingsColumns : kRecordingsColumns;
}

// Others has no title/author and no duration column, which moves the URL from column 6 to 4. The
// value has to follow the column strings in the header.
int RecordingUrlColumn(int mediaType) { return mediaType == kRecordingOthers ? 4 : 6; }

// The order must match the column strings of the same media type, since the list is filled by
// position. The password goes in masked, so a cell text can't be used to get it back.
std::vector<std::string> RecordingRowTexts(const RecordingInfo& info, int mediaType) {
    const std::string password = MaskPassword(info.password);
    if (mediaType == kRecordingOthers)
        return {info.fileName, info.size, info.rate, info.modified, info.url, password};
    return {info.fileName, info.titleAuthor, info.duration, info.size, info.rate, info.modified, info.url, password};
}

int FirstSelectedRow(const RecordingsList& list) {
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.IsSelected(row)) return row;
    return -1;
}

int FindRowByItemData(const RecordingsList& list, std::uint32_t id) {
    // Recordings without metadata have id 0, so a search for 0 would match unrelated rows.
    if (id == 0) return -1;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.GetItemData(row) == id) return row;
    return -1;
}

int ScanRecordings(int mediaType, RecordingsList* list) {
    if (list == nullptr) return 0;
    const std::vector<std::string> patterns = RecordingPatterns(mediaType);
    if (patterns.empty()) return 0;
    CFolderScanner scanner;
    const std::string root = g_GuiSettings.OutputDirectry[0];
    // With no recording folder set nothing is searched and the result stays empty.
    if (!root.empty()) {
        scanner.AddFolder(root.c_str(), true);
        // The scanner gathers the matches of all patterns, so the sort below orders them as one
        // list and not pattern by pattern.
        for (const std::string& pattern : patterns) {
            scanner.Find(pattern.c_str(), true, false);
        }
        scanner.Sort(2, false);
    }
    std::vector<FoundFile> files = scanner.Results();
    if (mediaType == kRecordingOthers) std::erase_if(files, IsOtherTypeName);
    UiTrace(4, "Key: Found %d Windows Media Files:. %s(%u)", static_cast<int>(files.size()),
            __FILE_NAME__, __LINE__);
    int added = 0;
    for (const FoundFile& file : files) {
        UiTrace(4, "Key: %s, %llu bytes. %s(%u)", file.path.c_str(), static_cast<unsigned long long>(file.size),
                __FILE_NAME__, __LINE__);
        if (file.path.find("kvt") != std::string::npos) continue;  // the engine's segment temporaries
        RecordingInfo info;
        if (!ReadRecordingInfo(file.path.c_str(), &info)) continue;
        struct stat status {};
        // The size on disk takes the place of the one in the metadata. It is given in units of
        // 1048576 bytes with six decimals: 1572864 bytes becomes "1.500000".
        if (::stat(file.path.c_str(), &status) == 0) {
            char size[128];
            std::snprintf(size, sizeof size, "%f", static_cast<double>(status.st_size) / 1048576.0);
            CopyCut(info.size, size);
            // Makes the file reachable for the actions, which look up a row's name in these
            // folders.
            AddRecordingFolder(FolderOf(file.path).c_str(), &g_RecordingFolderList);
        } else if (mediaType == kRecordingOthers) {
            // The file can no longer be examined, for example because it vanished after the
            // search. Others drops it, while the other types still show a row with the size from
            // the metadata.
            continue;
        }
        // Rows that the list refuses with -1 are not counted.
        if (list->AddRow(RecordingRowTexts(info, mediaType), info.id) >= 0) ++added;
    }
    return added;
}

std::optional<FoundRecording> FindRecordingFile(const std::string& fileName) {
    if (fileName.empty()) return std::nullopt;
    // Folders are tried in the order they were added, so a name present in two of them gives the
    // earlier one. The result holds copies of the strings and stays valid when the chain changes.
    for (const RecordingFolderNode* node = g_RecordingFolderList.get(); node; node = node->next.get()) {
        std::string path = node->path + "/" + fileName;
        if (FileExists(path.c_str())) return FoundRecording{node->path, path};
    }
    return std::nullopt;
}

void AddFinishedRecording(RecordingsList* list, const ProductNode* node, int mediaType) {
    ProductRowTexts texts;
    if (node == nullptr || !GetProductNodeRowTexts(node, &texts)) return;
    // Without the file on disk there is nothing to list, and neither a row nor metadata is made.
    if (!FileExists(texts.file.c_str())) return;
    std::string fileName;
    GetFileNameFromUrl(texts.file.c_str(), &fileName);
    // The media details would come from the file transcoder's synchronous file information,
    // an entry point this program does not bind: title and author stay empty.
    UiTrace(-1,
            "Failure in loading the dynamic link library! Error code: the pointer of function(%s) is null. \r\n "
            "Please download the the product from %s and reinstall it",
            "fpFileTranscoderGetMediaFileInfoSync", kProductWebSite);
    const std::string title, author;
    const std::string duration = texts.elapsed;
    const std::string size = texts.received;
    std::time_t now = static_cast<std::time_t>(NowSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    char modified[32];
    // tm_mon counts from 0, hence the + 1: 5 March, 14:07 gives "03/05 14:07". The year is not
    // stored.
    std::snprintf(modified, sizeof modified, "%02d/%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    const std::uint32_t id = static_cast<std::uint32_t>(node->id);
    if (list != nullptr) {
        // A unit already listed is finished here: no second row, and its metadata is not written
        // again. Id 0 never matches, so it does not count as listed.
        if (FindRowByItemData(*list, id) >= 0) return;
        RecordingInfo info;
        CopyCut(info.fileName, fileName);
        CopyCut(info.titleAuthor, title + "/" + author);
        CopyCut(info.duration, duration);
        CopyCut(info.size, size);
        CopyCut(info.rate, texts.rate);
        CopyCut(info.modified, modified);
        CopyCut(info.url, texts.url);
        // The record holds the real password for a moment; RecordingRowTexts replaces it with the
        // mask before the list sees it.
        CopyCut(info.password, node->password);
        info.id = id;
        list->AddRow(RecordingRowTexts(info, mediaType), id);
    }
    const std::string dataFolder = FolderOf(texts.file) + "/data";
    // The folder is created for its owner alone. One that already exists is the normal case from
    // the second recording on, so EEXIST is no failure.
    if (::mkdir(dataFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        UiTrace(-1, "Failed to create the output data directory(%s).", dataFolder.c_str());
        return;
    }
    const std::string fileTitle = TitleOf(fileName);
    // An empty title would give a metadata file named just ".ini".
    if (fileTitle.empty()) return;
    const std::string metadata = dataFolder + "/" + fileTitle + ".ini";
    if (!CreateIniFile(metadata)) return;
    char idText[16];
    std::snprintf(idText, sizeof idText, "%u", id);
    std::string urlLogin;
    // Has to run before the table below is built, because it fills urlLogin, which the table
    // copies. The item name contains the metadata path and so differs from file to file.
    const std::string url = StoreUrlForFile(texts.url, "recording-url:" + metadata, &urlLogin);
    // The keys must stay the same as those ReadRecordingInfo asks for. StorePassword runs while
    // the table is built, so the table carries a reference or an empty text, not the password.
    const std::pair<const char*, std::string> values[] = {
        {"ID", idText},          {"Type", texts.type},    {"Title", title},      {"Author", author},
        {"Duration", duration},  {"Size", size},          {"Rate", texts.rate},  {"Modified", modified},
        {"Url", url},            {"UrlLogin", urlLogin},  {"Password", StorePassword(metadata, node->password)}};
    for (const auto& [key, value] : values) SetIniValue(key, value, kSection, metadata);
}

ProductNode* FindProductNodeByID(std::uint32_t id) {
    if (id != 0) {
        for (ProductNode* node = g_ProductList.get(); node; node = node->next.get()) {
            // Node ids are signed and row ids unsigned, so the comparison is made on the unsigned
            // form.
            if (static_cast<std::uint32_t>(node->id) != id) continue;
            if (node->kind == 19) return node;
            UiTrace(2, "Warning(FindProductNodeByID): Product(ID: %u) found, but mode() not mathced. ", id);
            // The search ends at the first node with this id; a later node with the same id and
            // kind 19 would not be considered.
            return nullptr;
        }
    }
    UiTrace(-1, "FindProductNodeByID: cann't find the product node by id(%d)", static_cast<int>(id));
    return nullptr;
}

std::uint32_t RecordingDurationLimits::Get(std::int32_t id) const {
    for (const auto& [unit, seconds] : limits_)
        if (unit == id) return seconds;
    // An id without an entry reads as 0, which CheckRecordingDuration takes as no limit.
    return 0;
}

// Replaces an existing entry, so an id occurs once at most. Setting 0 keeps the entry but lifts
// the limit.
void RecordingDurationLimits::Set(std::int32_t id, std::uint32_t seconds) {
    for (auto& [unit, limit] : limits_) {
        if (unit == id) {
            limit = seconds;
            return;
        }
    }
    limits_.emplace_back(id, seconds);
}

std::uint32_t ElapsedRecordingSeconds(const ProductNode& node) {
    if (node.duration != 0) return node.duration;
    const std::int64_t now = NowSeconds();
    // A start time that is unset or not yet reached gives 0; without that check a negative
    // difference would turn into a huge unsigned number. A start at 1000 and a clock at 1090 give
    // 90.
    return node.startTime > 0 && node.startTime < now ? static_cast<std::uint32_t>(now - node.startTime) : 0;
}

void CheckRecordingDuration(const ProductNode* node, const RecordingDurationLimits& limits, MessagePoster* mainWindow) {
    if (node == nullptr || node->kind != 19 || !FileExists(node->fileName.c_str())) return;
    const std::uint32_t limit = limits.Get(node->id);
    // The limit itself is still allowed: with a limit of 60, a unit at 60 seconds goes on and one
    // at 61 is stopped.
    if (limit == 0 || ElapsedRecordingSeconds(*node) <= limit) return;
    // Units in state 4 or 6 get no stop message. No earlier post is remembered here, so repeated
    // calls over the limit post again until the unit no longer meets these conditions.
    if (node->state == 4 || node->state == 6) return;
    UiTrace(-1, "Recordings: %s recording duration is bigger than %u", node->fileName.c_str(), limit);
    if (mainWindow != nullptr) mainWindow->Post(UM_STOP_RECORDING, static_cast<std::uint32_t>(node->id), 0);
}

// ---- actions ----

int PlayClickedRecording(const RecordingsList& list, int row, int column) {
    // Negative values stand for a click that hit no cell.
    if (row < 0 || column < 0) return 0;
    const std::string text = list.GetCellText(row, column);
    UiTrace(-1, "Meida Recordings: Left double click at (%d,%d):  '%s'", row, column, text.c_str());
    // The text of the clicked cell is used as a file name whatever its column, so a click opens
    // something just when that text names an existing file in a known folder.
    OpenFirstExisting(text);
    return 0;
}

int PlaySelectedRecording(const RecordingsList& list) {
    if (WarnWhenNoSelection(list)) return 1;
    const int row = FirstSelectedRow(list);
    // Column 0 is the file name in both column layouts.
    const std::string name = list.GetCellText(row, 0);
    UiTrace(-1, "Recordings: Open the selected item (%d):  '%s'", row, name.c_str());
    OpenFirstExisting(name);
    return 1;
}

int OpenRecordingFolder() {
    OpenInShell(g_GuiSettings.OutputDirectry[0], 1);
    return 1;
}

int ShowPlaylistContents(const RecordingsList& list) {
    if (WarnWhenNoSelection(list)) return 1;
    const int row = FirstSelectedRow(list);
    const std::string name = list.GetCellText(row, 0);
    UiTrace(-1, "Recordings: Open the selected item (%d):  '%s'", row, name.c_str());
    auto found = FindRecordingFile(name);
    if (!found) return 1;
    UiTrace(-1, "Try to open the file %s", found->path.c_str());
    // A recording that is not a playlist is found but not opened, and the user gets no message.
    if (IsPlaylistSource(found->path.c_str())) OpenInShell(found->path.c_str(), 1);
    return 1;
}

int OpenSelectedUrl(const RecordingsList& list, int urlColumn) {
    if (WarnWhenNoSelection(list)) return 1;
    const int row = FirstSelectedRow(list);
    // The URL column differs between the pages, so the caller passes it in; RecordingUrlColumn
    // gives the matching value.
    const std::string url = list.GetCellText(row, urlColumn);
    UiTrace(-1, "Recordings: Play the selected item (%d):  '%s'", row, url.c_str());
    if (!url.empty()) OpenInShell(url.c_str(), 5);
    return 1;
}

int CopySelectedToClipboard(const RecordingsList& list, int column, bool allRows, ClipboardAccess* clipboard) {
    if (WarnWhenNoSelection(list)) return 1;
    if (!allRows) {
        const int row = FirstSelectedRow(list);
        const std::string text = list.GetCellText(row, column);
        UiTrace(-1, "Recordings: Play the selected item (%d):  '%s'", row, text.c_str());
        if (!text.empty()) SetClipboardText(clipboard, text.c_str());
        return 1;
    }
    // Every selected row, joined by CR LF; the joined text is bounded by 17407 bytes, and a text
    // that would pass the bound is left out (the rows after it may still fit).
    constexpr std::size_t kLimit = 17407;
    std::string joined;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (!list.IsSelected(row)) continue;
        const std::string text = list.GetCellText(row, column);
        UiTrace(-1, "Recordings: Play the selected item (%d):  '%s'", row, text.c_str());
        if (text.empty()) continue;
        // Counts the two bytes of the CR LF, which the first text does not need. With 17400 bytes
        // joined, a text of 5 makes 17407 and fits, while one of 6 makes 17408 and is skipped.
        const std::size_t more = text.size() + (joined.empty() ? 0 : 2);
        if (joined.size() + more > kLimit) continue;
        if (!joined.empty()) joined += "\r\n";
        joined += text;
    }
    // When the selected cells are all empty, the clipboard keeps its former contents.
    if (!joined.empty()) SetClipboardText(clipboard, joined.c_str());
    return 1;
}

int DeleteSelectedRecordings(RecordingsList* list, RecordingsActionHost& host) {
    if (list == nullptr || WarnWhenNoSelection(*list)) return 1;
    if (!host.AskYesNo(ProductCaption(), "Are you sure you want to permanently delete the selected files?")) return 1;
    // Deleting a row shifts the indexes after it, so each pass looks for the first selected row
    // again instead of counting on.
    for (int row = FirstSelectedRow(*list); row >= 0; row = FirstSelectedRow(*list)) {
        const std::string name = list->GetCellText(row, 0);
        UiTrace(-1, "Recordings: Delete the selected item (%d):  '%s'", row, name.c_str());
        if (auto found = FindRecordingFile(name)) {
            std::error_code ec;
            std::filesystem::remove(found->path, ec);
            RemoveMetadata(RecordingMetadataPath(found->folder, name));
        }
        // The row goes even when no file was found for it. This also ends the loop, which would
        // otherwise meet the same selected row forever.
        list->DeleteRow(row);
    }
    return 1;
}

int RenameSelectedRecording(RecordingsList* list, RecordingsActionHost& host, int mode, int column) {
    if (list == nullptr || WarnWhenNoSelection(*list)) return 1;
    const int row = FirstSelectedRow(*list);
    const std::string oldName = list->GetCellText(row, column);
    UiTrace(-1, "Recordings: Rename the selected item (%d):  '%s'", row, oldName.c_str());
    std::optional<std::string> newName = host.AskNewFileName(oldName);
    // No value means that the dialog was cancelled, so file and cell stay as they are.
    if (!newName) return 1;
    // A name must stay a name inside its folder.
    if (mode == 1 && IsValidFileName(newName->c_str())) {
        if (auto found = FindRecordingFile(oldName)) {
            // The metadata is renamed after the recording itself was renamed, so a refused rename,
            // for instance because the new name is taken, leaves the pair together under the old
            // name.
            if (RenameNoReplace(found->path, found->folder + "/" + *newName)) {
                RenameNoReplace(RecordingMetadataPath(found->folder, oldName),
                                RecordingMetadataPath(found->folder, *newName));
            }
        }
    }
    list->SetCellText(row, column, *newName);
    return 1;
}

int MoveSelectedRecordings(RecordingsList* list, RecordingsActionHost& host) {
    if (list == nullptr || WarnWhenNoSelection(*list)) return 1;
    const std::string start = g_GuiSettings.OutputDirectry[0];
    std::optional<std::string> target = host.PickFolder("Select the Directory you wish to move...", start);
    // Cancelling, or choosing the recording folder itself, leaves files and rows untouched.
    if (!target || *target == start) return 1;
    for (int row = FirstSelectedRow(*list); row >= 0; row = FirstSelectedRow(*list)) {
        const std::string name = list->GetCellText(row, 0);
        UiTrace(-1, "Recordings: move the selected item (%d):  '%s'", row, name.c_str());
        if (auto found = FindRecordingFile(name)) {
            // A recording that already lies in the target folder is not moved, though its row is
            // still removed below.
            if (found->folder != *target && MoveFile(found->path, *target + "/" + name)) {
                // The details follow the recording into the data folder of its new folder.
                const std::string metadata = RecordingMetadataPath(found->folder, name);
                if (FileExists(metadata.c_str())) {
                    ::mkdir((*target + "/data").c_str(), 0700);
                    // If the details can't be moved, for example because the target already has a
                    // file of that name, the old file is removed together with its stored secret,
                    // so neither is left behind without its recording.
                    if (!MoveFile(metadata, RecordingMetadataPath(*target, name))) RemoveMetadata(metadata);
                }
                // The target may lie outside the scanned folders; without this entry later actions
                // could not find the moved file.
                AddRecordingFolder(target->c_str(), &g_RecordingFolderList);
            }
        }
        // As in deleting, removing the row in every case is what lets the loop come to an end.
        list->DeleteRow(row);
    }
    return 1;
}

int CopySelectedRecordings(const RecordingsList& list, RecordingsActionHost& host) {
    if (WarnWhenNoSelection(list)) return 1;
    const std::string start = g_GuiSettings.OutputDirectry[0];
    std::optional<std::string> target = host.PickFolder("Select the Directory you wish to copy...", start);
    if (!target || *target == start) return 1;
    // Copying leaves rows and selection unchanged, so a plain pass over the indexes is enough
    // here. Just the recording is copied; its metadata file stays where it is.
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (!list.IsSelected(row)) continue;
        const std::string name = list.GetCellText(row, 0);
        auto found = FindRecordingFile(name);
        if (!found) continue;
        const std::string destination = *target + "/" + name;
        // The target can be the sub-folder the file was found in, and then source and destination
        // are the same file.
        if (destination == found->path) continue;
        // Through a temporary beside the destination, so an existing file is replaced whole.
        const std::string temporary = destination + ".part";
        std::error_code ec;
        if (std::filesystem::copy_file(found->path, temporary, std::filesystem::copy_options::overwrite_existing, ec))
            std::filesystem::rename(temporary, destination, ec);
        // The error comes from the copy or from the rename, whichever failed. In both cases the
        // partial file must not stay in the target folder.
        if (ec) std::filesystem::remove(temporary, ec);
    }
    return 1;
}

int RecordSelectedUrl(const RecordingsList& list, RecordingsActionHost& host, int urlColumn, int nameColumn,
                      const RecordingTimeRange* /*range*/) {
    if (WarnWhenNoSelection(list)) return 1;
    const int row = FirstSelectedRow(list);
    const std::string url = list.GetCellText(row, urlColumn);
    const std::string name = list.GetCellText(row, nameColumn);
    UiTrace(-1, "Recordings: record the selected item (%d):  '%s'", row, url.c_str());
    // A download needs both an address and a name, so a row lacking either is passed over
    // silently.
    if (url.empty() || name.empty()) return 1;
    if (MainWindowLink* window = host.MainWindow()) {
        if (!StartDownloadTask(url.c_str(), name.c_str(), window, 0))
            UiTrace(-1, "Recordings: failed to start downloading %s", url.c_str());
        // The page is switched whether or not the download could be started.
        host.ShowRecordingsPage(0);
    }
    return 1;
}

int SetSelectedRecordingDuration(const RecordingsList& list, RecordingsActionHost& host,
                                 RecordingDurationLimits* limits) {
    if (WarnWhenNoSelection(list)) return 1;
    const int row = FirstSelectedRow(list);
    // The item data is the unit id the row was added with. It leads to a unit only while that unit
    // is still in the product list.
    const std::uint32_t id = list.GetItemData(row);
    ProductNode* node = FindProductNodeByID(id);
    if (node == nullptr) {
        UiTrace(-1, "Recordings: failed to find the product by id(%d)", static_cast<int>(id));
        return 1;
    }
    // CheckRecordingDuration ignores a unit whose file does not exist, so a limit set for such a
    // unit would have no effect.
    if (!FileExists(node->fileName.c_str())) {
        ShowAppMessageBox(kMbIconWarning,
                          "Set recording duration is only available for one subtask downloading. \r\nPlease go to "
                          "'Preference' window and change the Maximum Number of Sub-tasks to 1. ");
        return 0;
    }
    std::string fileName;
    GetFileNameFromUrl(node->fileName.c_str(), &fileName);
    // Presets the dialog with the present limit, where 0 stands for none.
    const std::uint32_t current = limits ? limits->Get(node->id) : 0;
    std::optional<std::uint32_t> seconds = host.AskRecordingDuration(current, fileName);
    if (!seconds) return 1;
    // CheckRecordingDuration compares against this value, provided it is given the same limits
    // object.
    if (limits) limits->Set(node->id, *seconds);
    const std::string column7 = list.GetCellText(row, 7);
    // Shows hours and minutes without padding: 5400 seconds gives 1:30 and 3900 gives 1:5.
    UiTrace(-1, "Recordings: set the selected item (%s) recording duration(%u:%u)", column7.c_str(), *seconds / 3600,
            *seconds % 3600 / 60);
    return 1;
}
