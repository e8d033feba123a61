// The GUI's working lists, shared by the main window, the pages and the dialogs on the GUI
// thread. Each is empty before the program starts and emptied again by ResetGlobalLists().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelApi.h"

#pragma pack(push, 1)

// A FILETIME: 100-nanosecond intervals since 1601, in two 32-bit halves.
struct FileTime {
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};

// The repeat rule of a schedule: twenty 32-bit numbers.
struct REPEAT_PARMS {
    std::int32_t type;  // -1 none, 0 interval, 1 day of month, 2 n-th weekday, 3 chosen weekdays
    std::int32_t days, hours, minutes, seconds, milliseconds;  // the interval of type 0
    std::int32_t weekdays[7];  // Sunday .. Saturday: 1 chosen (type 3)
    std::int32_t dayOfMonth;   // 1..31 (type 1)
    std::int32_t weekOfMonth;  // 0 first .. 4 fifth, 5 last (type 2)
    std::int32_t dayOfWeek;    // 0 Sunday .. 6 Saturday (type 2)
    std::int32_t remainingCount;
    std::int32_t forever;
    FileTime endTime;  // local time; 0 = no end
};

// One scheduled recording of the schedule list.
struct ScheduleEntry {
    std::uint32_t id;
    char url[8704];
    char fileName[8704];
    std::int32_t active;       // 1 active
    std::int32_t repeatMode;   // 0 every N units, 1 day of month, 2 n-th weekday, 3 weekdays, -1 once
    std::int32_t n;
    std::int32_t unit;         // 0 minutes .. 5 years
    std::int32_t dayOfMonth;   // 0-based
    std::int32_t week;         // 0..4, 5 the last
    std::int32_t weekday;      // 0 Sunday .. 6 Saturday
    std::uint8_t weekdayBits;  // bit 0 Sunday .. bit 6 Saturday
    std::int32_t start;        // seconds since 1970, UTC
    std::int32_t duration;     // seconds
    REPEAT_PARMS repeatRule;
    FileTime nextStart;
};

// One URL caught by the URL catcher.
struct CapturedUrl {
    char fileName[8705];
    char type[129];            // extension or type
    std::int32_t captureTime;  // seconds since 1970
    char url[8705];
};

// The option block of the URL catcher.
struct UrlCatcherOptions {
    std::int32_t reserved;        // 0
    std::int32_t allAdapters;     // 1 when the selected adapter position is below 1
    char adapterText[8705];
    std::int32_t otherComputers;  // 0: only this computer
    std::uint8_t filterBytes[129];
    std::int32_t urlTypeFlags[12];  // MP3, AAC, RealMedia, Windows Media, OGG, VQF, FLAC, FLV, GIF, JPEG, SWF, MOV
};

#pragma pack(pop)

static_assert(sizeof(REPEAT_PARMS) == 80);
static_assert(sizeof(ScheduleEntry) == 17537);
static_assert(offsetof(ScheduleEntry, weekdayBits) == 17440);
static_assert(offsetof(ScheduleEntry, repeatRule) == 17449);
static_assert(sizeof(CapturedUrl) == 17543);
static_assert(offsetof(CapturedUrl, type) == 8705);
static_assert(offsetof(CapturedUrl, captureTime) == 8834);
static_assert(offsetof(CapturedUrl, url) == 8838);
static_assert(offsetof(UrlCatcherOptions, adapterText) == 8);
static_assert(offsetof(UrlCatcherOptions, otherComputers) == 8713);
static_assert(offsetof(UrlCatcherOptions, urlTypeFlags) == 8846);

// A download to start later by URL (the pending-download queue).
struct DownloadTask {
    char url[8705];
    char fileName[8705];
    std::unique_ptr<DownloadTask> next;
};

// Display data of a download unit of the product list; the sub-records are freed with it.
struct ProductSubNode {
    std::unique_ptr<ProductSubNode> next;
};

// Progress of a product-list entry as the engine reports it.
struct ProductFileInfo {
    std::uint64_t size = 0;
    std::uint64_t received = 0;
    std::string streamTitle;
};

// One entry of the product list.
struct ProductNode {
    std::int32_t id = 0;    // the engine job id
    std::int32_t kind = 0;  // 19 a file download, 21 another kind
    std::unique_ptr<ProductSubNode> subNodes;
    std::string sourceText;
    std::string fileName;
    std::string password;        // kind 21
    std::int32_t streamType = 0;
    std::int32_t percent = 0;
    ProductFileInfo fileInfo;
    std::uint64_t rate = 0;      // bytes per second
    std::int64_t startTime = 0;  // seconds since 1970
    std::uint32_t duration = 0;  // seconds
    std::int32_t state = 0;      // ProductState
    std::int32_t queueWord = 0;  // 4, 5, 6 while starting, running, stopping
    std::unique_ptr<ProductNode> next;
};

extern std::vector<SourceRecord> g_SourceList;      // the first is the current source
extern std::vector<std::string> g_ParsedUrls;       // URLs already added from lists and pages
extern std::vector<std::string> g_InputFiles;       // paths and URLs waiting to become sources
extern std::vector<CapturedUrl> g_CapturedUrls;
extern std::vector<std::string> g_CommandLineSources;  // the values of "/d"
extern std::vector<std::string> g_CommandLineFolders;  // folders whose media files load at start; no switch fills it
extern int g_HasCommandLineSources;                 // 1 when either of the two lists has an entry
extern int g_CommandLineQuit;                       // 1 after "-q": the program closes when the job ends
// 1 once a source of a "-q" run failed (not done, and not skipped by rule): the program then
// ends with exit status 1. Set on engine threads and the GUI thread.
extern std::atomic<int> g_CommandLineFailed;
extern std::vector<ScheduleEntry> g_Schedulers;
extern std::vector<std::string> g_KeywordFilters;
extern std::vector<std::string> g_AlsoSearchKeywords;
extern std::unique_ptr<ProductNode> g_ProductList;
extern std::unique_ptr<DownloadTask> g_DownloadTaskList;
extern UrlCatcherOptions g_UrlCatcherOptions;
extern int g_BatchMode;  // 1 after the Batch dialog's OK; 0 after Convert, Download or StartDownloadTask
extern int g_UrlCatcherState;       // 0 idle; 4 when the engine could not be started
extern int g_AdapterDetectState;    // 0 when no adapter detection runs
extern int g_SelectedAdapterIndex;  // -1 none
// What the main window shows when the last product download has ended (at most 259 bytes).
extern std::string g_LastProductEndText;

// Start-up reset: every list empty, both chains empty, the URL-catcher option block zeroed with
// its second word set to 1, the URL catcher and adapter detection idle with no adapter chosen,
// the command-line flags cleared, the run state initial and the end-of-download text empty.
void ResetGlobalLists();
