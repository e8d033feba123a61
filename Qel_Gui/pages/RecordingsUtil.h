// RecordingsUtil: the recordings of the recording folder and what the list pages do with them.
//
// The recording folder is OutputDirectry0 of g_GuiSettings. Each recording may have a metadata
// file "<folder of the recording>/data/<title>.ini" (section "MyRecording"); the folders in
// which the scans found recordings are kept in g_RecordingFolderList, and the actions find a
// row's file through it. Everything here runs on the GUI thread and needs no window: the pages
// hand their list over as a RecordingsList and the dialogs, clipboard and main window as a
// RecordingsActionHost.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "MessagePoster.h"

// The media type of a recordings page. There is no 3; any other value lists nothing.
enum RecordingMediaType : int {
    kRecordingWindowsMedia = 0,
    kRecordingRealMedia = 1,
    kRecordingMp3 = 2,
    kRecordingOthers = 4,
};

// The row record of one saved recording; every text NUL-terminated and cut to its field.
struct RecordingInfo {
    std::uint32_t id = 0;
    char fileName[260] = {};
    char type[128] = {};
    char titleAuthor[128] = {};
    char duration[128] = {};
    char size[128] = {};
    char rate[128] = {};
    char modified[128] = {};
    char url[8704] = {};
    char password[128] = {};
};

// One folder in which recordings were found.
struct RecordingFolderNode {
    std::string path;
    std::unique_ptr<RecordingFolderNode> next;
};
// The folders in which the scans found recordings, in the order found, each once.
extern std::unique_ptr<RecordingFolderNode> g_RecordingFolderList;

// 1 when the folder is in the list afterwards (appended when it was not; exact comparison),
// 0 for a null argument or when memory runs out.
int AddRecordingFolder(const char* folder, std::unique_ptr<RecordingFolderNode>* head);
void FreeRecordingFolders(std::unique_ptr<RecordingFolderNode>* head);

// The file patterns of a media type; for Others "*.*" with the names left out.
std::vector<std::string> RecordingPatterns(int mediaType);
const std::vector<std::string>& OthersExclusions();

// The metadata file of a recording in `folder` named `fileName` ("<folder>/data/<title>.ini").
std::string RecordingMetadataPath(const std::string& folder, const std::string& fileName);

// Splits the path and reads its metadata file when there is one: 1 done (also without a
// metadata file), 0 for a null argument or a path without file name, title or folder.
int ReadRecordingInfo(const char* path, RecordingInfo* info);

// What a password column shows for a password: never the password itself.
std::string MaskPassword(const std::string& password);

// The column texts of the recordings pages.
inline constexpr const char* kRecordingsColumns =
    "File Name,120;Stream Title/Author,120;Duration,60;Size(MB),60;Kbps,40;Modified,60;URL,160;Password,60";
inline constexpr const char* kOtherRecordingsColumns = "File Name,120;Size(MB),60;Kbps,40;Modified,60;URL,160;Password,60";
const char* RecordingColumnsFor(int mediaType);
// The URL column of a recordings page: 4 on Others, 6 on the others.
int RecordingUrlColumn(int mediaType);
// The row of a recording: six texts for Others, eight for the other types.
std::vector<std::string> RecordingRowTexts(const RecordingInfo& info, int mediaType);

// A list page's list as the operations see it. Rows are in list order.
class RecordingsList {
public:
    virtual ~RecordingsList() = default;
    virtual int GetItemCount() const = 0;
    virtual std::string GetCellText(int row, int column) const = 0;
    virtual std::uint32_t GetItemData(int row) const = 0;
    virtual bool IsSelected(int row) const = 0;
    // Appends a row; its index or -1.
    virtual int AddRow(const std::vector<std::string>& texts, std::uint32_t itemData) = 0;
    virtual void SetCellText(int row, int column, const std::string& text) = 0;
    virtual void DeleteRow(int row) = 0;
};

// The first selected row in list order, -1 when none.
int FirstSelectedRow(const RecordingsList& list);
// The first row whose item data equals a non-zero id, else -1.
int FindRowByItemData(const RecordingsList& list, std::uint32_t id);

// Scans the recording folder and its sub-folders for the files of the media type, oldest first,
// and appends one row per recording; the folders found go to g_RecordingFolderList. Returns the
// number of rows added.
int ScanRecordings(int mediaType, RecordingsList* list);

// The first existing "<folder>/<fileName>" over g_RecordingFolderList, with its folder.
struct FoundRecording {
    std::string folder;
    std::string path;
};
std::optional<FoundRecording> FindRecordingFile(const std::string& fileName);

// Writes the metadata of a finished download and shows it as a row of `list` (when given).
void AddFinishedRecording(RecordingsList* list, const ProductNode* node, int mediaType);

// The download unit of a non-zero id with kind 19; null (and a trace) otherwise.
ProductNode* FindProductNodeByID(std::uint32_t id);

// The recording-duration limits of the download units, by unit id (0 or absent: no limit).
class RecordingDurationLimits {
public:
    std::uint32_t Get(std::int32_t id) const;
    void Set(std::int32_t id, std::uint32_t seconds);

private:
    std::vector<std::pair<std::int32_t, std::uint32_t>> limits_;
};

// The seconds a unit has recorded: its duration, or while that is 0 the time since its start.
std::uint32_t ElapsedRecordingSeconds(const ProductNode& node);

// The recording-duration watchdog: posts UM_STOP_RECORDING (node id, 0) to the main window when
// a single-file unit has recorded for longer than its limit.
void CheckRecordingDuration(const ProductNode* node, const RecordingDurationLimits& limits, MessagePoster* mainWindow);

// ---- the list actions ----

// The time range of a timed recording: start second and length in seconds.
struct RecordingTimeRange {
    std::int32_t start = 0;
    std::int32_t length = 0;
};

// What the actions need beyond the list: the page's dialogs, the clipboard, the main window.
class RecordingsActionHost {
public:
    virtual ~RecordingsActionHost() = default;
    // A Yes/No question owned by the page: true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // The Rename File dialog preset with the name: the new name after OK.
    virtual std::optional<std::string> AskNewFileName(const std::string& name) = 0;
    // The folder dialog: the chosen folder after OK.
    virtual std::optional<std::string> PickFolder(const std::string& title, const std::string& start) = 0;
    // The Recording Duration dialog: the limit in seconds after OK.
    virtual std::optional<std::uint32_t> AskRecordingDuration(std::uint32_t seconds, const std::string& fileName) = 0;
    virtual ClipboardAccess* Clipboard() = 0;
    // The program's main window, null when there is none.
    virtual MainWindowLink* MainWindow() = 0;
    // Switches the Recordings window (when it exists) to the page of the index.
    virtual void ShowRecordingsPage(int index) = 0;
};

inline constexpr const char* kNoItemSelected = "Recordings: no item selected. ";

int PlayClickedRecording(const RecordingsList& list, int row, int column);
int PlaySelectedRecording(const RecordingsList& list);
int OpenRecordingFolder();
int ShowPlaylistContents(const RecordingsList& list);
int OpenSelectedUrl(const RecordingsList& list, int urlColumn);
int CopySelectedToClipboard(const RecordingsList& list, int column, bool allRows, ClipboardAccess* clipboard);
int DeleteSelectedRecordings(RecordingsList* list, RecordingsActionHost& host);
// Mode 1 renames the file and its metadata and the cell; mode 0 the cell only.
int RenameSelectedRecording(RecordingsList* list, RecordingsActionHost& host, int mode, int column);
int MoveSelectedRecordings(RecordingsList* list, RecordingsActionHost& host);
int CopySelectedRecordings(const RecordingsList& list, RecordingsActionHost& host);
int RecordSelectedUrl(const RecordingsList& list, RecordingsActionHost& host, int urlColumn, int nameColumn,
                      const RecordingTimeRange* range);
int SetSelectedRecordingDuration(const RecordingsList& list, RecordingsActionHost& host,
                                 RecordingDurationLimits* limits);
