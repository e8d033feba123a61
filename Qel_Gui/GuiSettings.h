// GuiSettings: the one settings record of the GUI, loaded at start-up (built-in defaults, then the
// settings store) and saved at exit and before a PC shutdown.
//
// Each stored setting is one value named as its field (the stored names keep their historical
// spellings), under Software\Veltrane\Corvasso\UI and ...\Encode. Both sections live under
// HKEY_LOCAL_MACHINE when that root is writable and under HKEY_CURRENT_USER otherwise, so a
// user's settings are always kept. The password of the radio account is kept by the secret store;
// the settings file holds only a reference to it.
//
// Switches of the command line change settings for one run only: ApplyCommandLineSettings
// records them, and the save writes the values as loaded for every field that still holds its
// command-line value, so that for instance one "-shutdown 1" run does not shut the computer
// down after every later job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QelApi.h"

class CCommandLineParser;

inline constexpr std::size_t kPathChars = 8704;
inline constexpr std::size_t kShortChars = 260;
inline constexpr std::size_t kKeywordChars = 129;

#pragma pack(push, 1)

struct GuiSettings {
    // window
    std::int32_t OnTop, XPosition, YPosition;
    // skin
    char SkinsFolder[kPathChars];       // not stored: the program folder + "/skins"
    std::int32_t CurrentSkinIndex;      // not stored: 1 at start
    char CurrentSkinPath[kPathChars];
    char SkinConfigFile[kPathChars];
    // output
    std::int32_t OutputSameOrignal, SkipDestIfExist;
    char OutputDirectry[5][kPathChars];  // stored as OutputDirectry0 .. OutputDirectry4
    // output name
    std::int32_t SameNameAsOrginal;
    char OutputFileName[kPathChars];     // not stored
    // input
    std::int32_t InputSubDirIncluded;
    char InputDirectry[5][kPathChars];
    char RecentURL[5][kPathChars];
    // input filters
    std::int32_t WAVInputFilter, MP3InputFilter, RMInputFilter, WMAInputFilter, CDInputFilter, OGGInputFilter,
        FLACInputFilter, PlaylistInputFilter;
    // encoders
    std::int32_t RawEncode, Mp3Encode, WmaEncode, RmEncode, OggEncode, FlacEncode, Mp3Bitrates, RmBitrates,
        WmaBitrates, OggBitrates, FlacLevel;
    // MP3 options
    std::int32_t Mp3BitrateMode, Mp3Quality, Mp3ChannelMode, Mp3PresetQuality, Mp3Original, Mp3Private,
        Mp3Copyright, Mp3Checksum, Mp3Freq, ClipInfo;
    // job
    std::uint32_t ConvertSpeed;
    std::int32_t AutoShutdown;
    // log (Level is stored as LogLevel, read only)
    CoreLogParams LogParams;
    // division
    std::int32_t DivideFileMethod, DivideUnitNum, DefaultFileSize, DefaultFileDuration, DefaultVADValue,
        DefaultSkipmsValue;
    // start count
    std::int32_t VInfo;
    // stream reader
    std::int32_t Bandwidth, MaxBandwidth;
    char ConnectionTimeout[kShortChars];
    char ServerTimeout[kShortChars];
    // engine
    std::int32_t AllotMethod, AutoParse, MaxNum;
    // schedule
    char ScheduleURL[5][kPathChars];
    std::int32_t SetSchedule, SetRepeat, RepeatMethod, RepeatInterval, IntervalUnit, DayofMonth, WeekDayofMonth,
        DayofWeek, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, ScheduleStart,
        ScheduleDuration;
    char ScheduleStartDay[kShortChars];
    // download
    std::int32_t UsePNM;
    std::int32_t OneDown2Trans4RTSP;  // stored as 1Down2Trans4RTSP
    std::int32_t MaxSubTaskNum, Mp3DecoderIndx;
    // radio
    std::int32_t XMChannle;
    char XMLogin[kShortChars];
    char XMPassword[kShortChars];  // the plain text, in memory only
    // misc
    std::int32_t KeeptheOriginalFile, SaveLastPos;
    char LoadDir[kPathChars];
    // options
    std::int32_t AutoRecord, SchedulersOn, KeepOnTop, BeepsOn, RemoveDuplicates, OnlyScanThisPC;
    // URL catcher
    std::int32_t MP3Filter, AACFilter, RMFilter, WMFilter, OGGFilter, VQFFilter, FLACFilter, FLVFilter,
        GIFFilter, JPEGFilter, SWFFilter, MOVFilter, AllFilter;
    char KeywordFilter[kKeywordChars];
    char AlsoSearchKeywords[kKeywordChars];  // not stored
    std::int32_t SelectedAdapter, RecordingMode;
};

#pragma pack(pop)

static_assert(sizeof(GuiSettings) == 219551);
static_assert(offsetof(GuiSettings, SkinsFolder) == 12);
static_assert(offsetof(GuiSettings, LogParams) == 165532);
static_assert(offsetof(GuiSettings, RecordingMode) == 219547);

// The settings record of the program.
extern GuiSettings g_GuiSettings;
// The root of the "UI" and "Encode" sections chosen by the load: 1 HKEY_LOCAL_MACHINE,
// 0 HKEY_CURRENT_USER.
extern int g_SettingsRootIsMachine;

// The name of the secret-store item of the radio account's password, and the reference text
// that stands for it in the settings file.
inline constexpr const char* kRadioPasswordItem = "XMPassword";
inline constexpr const char* kSecretReferencePrefix = "secret-service:";

void LoadGuiSettings(GuiSettings* settings);
void SaveGuiSettings(GuiSettings* settings);

// ---- the settings other threads read ----
// The engine's start-up report (log parameters) and the stream reader's credential request
// (the radio account) run on threads of their own. They never read g_GuiSettings: they read a
// copy kept under a lock, which LoadGuiSettings of g_GuiSettings fills and SetRadioAccount keeps
// up to date (the GUI thread changes these settings only there).
CoreLogParams SharedLogParams();
// Calls `use` with the radio account's login and password while the copy is locked.
void UseSharedRadioAccount(void (*use)(void* context, const char* login, const char* password), void* context);
// Copies the record's log parameters and radio account into the shared copy (GUI thread; the
// engine binding does it again right before it starts the engine).
void PublishThreadSettings(const GuiSettings& settings);
// Sets the radio account in g_GuiSettings and in the shared copy (GUI thread).
void SetRadioAccount(const char* login, const char* password);

// Applies the setting switches of a parsed command line for this run ("-divide", "-o", "-skip",
// "-shutdown"; any switch also sets OutputSameOrignal 1, ConvertSpeed 100 and, without
// "-divide", DivideFileMethod 0). Nothing when the command line has no switch.
void ApplyCommandLineSettings(const CCommandLineParser& parser, GuiSettings* settings);

// Forgets the one-run overrides of the command line and what the last load learnt about the
// password (for a new run in the same process, as tests make).
void ResetSettingsStore();

// Copies text into a fixed field; false (field unchanged) when it does not fit with its NUL.
template <std::size_t N>
bool CopySettingText(char (&field)[N], const char* text);
bool CopySettingText(char* field, std::size_t size, const char* text);
template <std::size_t N>
bool CopySettingText(char (&field)[N], const char* text) {
    return CopySettingText(field, N, text);
}
