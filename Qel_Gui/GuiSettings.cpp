#include "GuiSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include "CommandLineParser.h"
#include "GuiHelpers.h"
#include "HelixPreferences.h"
#include "RegistryKey.h"
#include "secret_store.h"

GuiSettings g_GuiSettings{};
int g_SettingsRootIsMachine = 0;

namespace {

using corvasso::secret::SecretResult;

constexpr const char* kUiKey = "Software\\Veltrane\\Corvasso\\UI";
constexpr const char* kEncodeKey = "Software\\Veltrane\\Corvasso\\Encode";
constexpr const char* kPasswordLabel = "Corvasso: password of the radio account";

// What the load found for the password, for the save.
struct PasswordState {
    std::string unresolvedReference;  // a reference the secret store could not answer
    bool toldSessionOnly = false;     // the user has been told that it is kept for this run only
};
PasswordState g_password;

// One setting changed by the command line: its value as loaded and as the command line set it.
template <typename T>
struct Override {
    std::optional<T> loaded;
    T applied{};
};

struct CommandLineOverrides {
    Override<std::int32_t> outputSameOrignal, skipDestIfExist, autoShutdown, divideFileMethod, divideUnitNum;
    Override<std::uint32_t> convertSpeed;
    Override<std::string> outputDirectory;
};
CommandLineOverrides g_overrides;

template <typename T>
void SetOverride(Override<T>& o, T& field, T value) {
    if (!o.loaded) o.loaded = field;
    field = value;
    o.applied = value;
}

template <typename T>
void Restore(const Override<T>& o, T& field) {
    if (o.loaded && field == o.applied) field = *o.loaded;
}

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A missing value leaves this marker: a text read from the store never holds a NUL.
const std::string kMissing(1, '\0');

std::string ReadText(const CRegistryKey& key, const char* name) {
    std::string text = kMissing;
    key.ReadString(name, text);
    return text;
}

void ReadInt(const CRegistryKey& key, const char* name, std::int32_t* field) {
    std::uint32_t v = static_cast<std::uint32_t>(*field);
    if (key.ReadDword(name, &v) == 0) *field = static_cast<std::int32_t>(v);
}

void ReadUnsigned(const CRegistryKey& key, const char* name, std::uint32_t* field) {
    std::uint32_t v = *field;
    if (key.ReadDword(name, &v) == 0) *field = v;
}

enum class TextRule { kAsRead, kNotEmpty };

// Reads a text into a fixed field. A text that does not fit, and a folder that is not a valid
// absolute path, are taken as missing: the field keeps its default.
template <size_t N>
void ReadField(const CRegistryKey& key, const char* name, char (&field)[N], TextRule rule, bool folder = false) {
    std::string text = ReadText(key, name);
    if (text == kMissing) return;
    if (rule == TextRule::kNotEmpty && text.empty()) return;
    if (folder && !text.empty() && !IsValidFolderPath(text.c_str())) return;
    CopySettingText(field, text.c_str());
}

void WriteInt(CRegistryKey& key, const char* name, std::int32_t value) {
    key.WriteDword(name, static_cast<std::uint32_t>(value));
}

template <size_t N>
void WriteField(CRegistryKey& key, const char* name, const char (&field)[N]) {
    key.WriteString(name, FieldText(field, N));
}

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

std::string Indexed(const char* name, int i) { return std::string(name) + std::to_string(i); }

void SetDefaults(GuiSettings* s) {
    std::memset(s, 0, sizeof *s);
    std::string program;
    GetProgramDirectory(&program);
    char cwd[4096];
    bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    std::string output = haveCwd ? std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "output" : "/output") : "/tmp";

    s->CurrentSkinIndex = 1;
    CopySettingText(s->SkinConfigFile, "skin_config.ini");
    s->LogParams.Active = 1;
    s->LogParams.Level = 255;
    s->LogParams.Module = 0;
    CopySettingText(s->CurrentSkinPath, (program + "/skins/skin1").c_str());
    CopySettingText(s->SkinsFolder, (program + "/skins").c_str());
    s->OutputSameOrignal = 1;
    CopySettingText(s->OutputDirectry[0], output.c_str());
    CopySettingText(s->InputDirectry[0], "/");
    if (haveCwd) CopySettingText(s->LoadDir, output.c_str());
    s->WAVInputFilter = s->MP3InputFilter = s->RMInputFilter = s->WMAInputFilter = 1;
    s->CDInputFilter = s->OGGInputFilter = s->FLACInputFilter = s->PlaylistInputFilter = 1;
    s->ConvertSpeed = 100;
    s->MaxNum = 1024;
    s->AllotMethod = 1;
    s->AutoParse = 1;
    s->RepeatInterval = 1;
    s->IntervalUnit = 2;
    CopySettingText(s->ScheduleStartDay, "0");
    s->UsePNM = 1;
    s->MaxSubTaskNum = 6;
    s->XMChannle = 78;
    s->SaveLastPos = 1;
    s->OnlyScanThisPC = 1;
    s->RMFilter = 1;
    s->WMFilter = 1;
    // Encode section
    s->Mp3Encode = 1;
    s->Mp3Bitrates = 11;
    s->WmaBitrates = 3;
    s->OggBitrates = 6;
    s->RmBitrates = 8;
    s->FlacLevel = 5;
    s->ClipInfo = 1;
    s->DefaultFileSize = 60;
    s->DefaultFileDuration = 30;
    s->DefaultVADValue = 3;
    s->Mp3Freq = 9;
    s->Mp3DecoderIndx = 1;
    // stream reader
    s->Bandwidth = kDefaultBandwidthIndex;
    s->MaxBandwidth = kDefaultBandwidthIndex;
}

void LoadPassword(const CRegistryKey& key, GuiSettings* s) {
    g_password.unresolvedReference.clear();
    std::string stored = ReadText(key, "XMPassword");
    if (stored == kMissing) return;
    size_t prefix = std::strlen(kSecretReferencePrefix);
    if (stored.compare(0, prefix, kSecretReferencePrefix) != 0) {
        // A plain text from an older file; the next save moves it into the secret store.
        CopySettingText(s->XMPassword, stored.c_str());
        return;
    }
    std::string item = stored.substr(prefix);
    std::string secret;
    SecretResult result = g_GuiServices.secrets ? g_GuiServices.secrets->Lookup(item, &secret)
                                                : SecretResult::kUnavailable;
    if (result == SecretResult::kOk) {
        CopySettingText(s->XMPassword, secret.c_str());
    } else if (result != SecretResult::kNotFound) {
        // Keep the reference so that a run without the secret store does not lose the password.
        g_password.unresolvedReference = stored;
    }
    std::fill(secret.begin(), secret.end(), '\0');
}

void SavePassword(CRegistryKey& key, const GuiSettings& s) {
    std::string password = FieldText(s.XMPassword, kShortChars);
    corvasso::secret::SecretStore* store = g_GuiServices.secrets;
    if (password.empty()) {
        if (!g_password.unresolvedReference.empty()) {
            key.WriteString("XMPassword", g_password.unresolvedReference);
            return;
        }
        if (store) store->Remove(kRadioPasswordItem);
        key.WriteString("XMPassword", "");
        return;
    }
    SecretResult result = store ? store->Store(kRadioPasswordItem, kPasswordLabel, password) : SecretResult::kUnavailable;
    std::fill(password.begin(), password.end(), '\0');
    if (result == SecretResult::kOk) {
        key.WriteString("XMPassword", std::string(kSecretReferencePrefix) + kRadioPasswordItem);
        g_password.unresolvedReference.clear();
        return;
    }
    // Never in the clear: without a secret store the password lives for this run only.
    key.WriteString("XMPassword", "");
    if (!g_password.toldSessionOnly) {
        g_password.toldSessionOnly = true;
        ShowAppMessage("The password of the radio account cannot be stored, because no Secret Service is "
                       "running. It is kept until the program ends.");
    }
}

HKEY UiRoot() { return g_SettingsRootIsMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

bool CopySettingText(char* field, std::size_t size, const char* text) {
    if (field == nullptr || text == nullptr || size == 0) return false;
    size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(field, text, length + 1);
    return true;
}

void LoadGuiSettings(GuiSettings* settings) {
    if (settings == nullptr) return;
    GuiSettings& s = *settings;
    SetDefaults(&s);

    // The machine root when it can be written, else the user's.
    {
        CRegistryKey machine(HKEY_LOCAL_MACHINE, "Software", 2);
        if (machine.IsOpen()) {
            g_SettingsRootIsMachine = 1;
        } else {
            CRegistryKey user(HKEY_CURRENT_USER, "Software", 2);
            g_SettingsRootIsMachine = 0;
        }
    }

    {
        CRegistryKey key(UiRoot(), kUiKey, 3);
        ReadInt(key, "XPosition", &s.XPosition);
        ReadInt(key, "YPosition", &s.YPosition);
        ReadInt(key, "OnTop", &s.OnTop);
        ReadInt(key, "AutoShutdown", &s.AutoShutdown);
        {
            std::string text = ReadText(key, "CurrentSkinPath");
            if (text != kMissing && (text.empty() || IsValidFolderPath(text.c_str()))) {
                CopySettingText(s.CurrentSkinPath, text.c_str());
            }
        }
        ReadInt(key, "OutputSameOrignal", &s.OutputSameOrignal);
        ReadInt(key, "SkipDestIfExist", &s.SkipDestIfExist);
        for (int i = 0; i < 5; ++i) {
            ReadField(key, Indexed("OutputDirectry", i).c_str(), s.OutputDirectry[i], TextRule::kNotEmpty, true);
        }
        ReadInt(key, "InputSubDirIncluded", &s.InputSubDirIncluded);
        for (int i = 0; i < 5; ++i) {
            ReadField(key, Indexed("InputDirectry", i).c_str(), s.InputDirectry[i], TextRule::kNotEmpty, true);
        }
        for (int i = 0; i < 5; ++i) ReadField(key, Indexed("RecentURL", i).c_str(), s.RecentURL[i], TextRule::kNotEmpty);
        for (int i = 0; i < 5; ++i) {
            ReadField(key, Indexed("ScheduleURL", i).c_str(), s.ScheduleURL[i], TextRule::kNotEmpty);
        }
        ReadInt(key, "SameNameAsOrginal", &s.SameNameAsOrginal);
        ReadInt(key, "WAVInputFilter", &s.WAVInputFilter);
        ReadInt(key, "MP3InputFilter", &s.MP3InputFilter);
        ReadInt(key, "RMInputFilter", &s.RMInputFilter);
        ReadInt(key, "WMAInputFilter", &s.WMAInputFilter);
        ReadInt(key, "CDInputFilter", &s.CDInputFilter);
        ReadInt(key, "OGGInputFilter", &s.OGGInputFilter);
        ReadInt(key, "FLACInputFilter", &s.FLACInputFilter);
        ReadInt(key, "PlaylistInputFilter", &s.PlaylistInputFilter);
        ReadUnsigned(key, "ConvertSpeed", &s.ConvertSpeed);
        key.ReadByte("LogLevel", &s.LogParams.Level);
        ReadInt(key, "MaxNum", &s.MaxNum);
        if (s.MaxNum < 1) s.MaxNum = 1;
        ReadInt(key, "AllotMethod", &s.AllotMethod);
        if (s.MaxNum > 512) s.AllotMethod = 1;
        ReadInt(key, "AutoParse", &s.AutoParse);
        ReadInt(key, "VInfo", &s.VInfo);
        if (s.VInfo < 2147483647) ++s.VInfo;
        ReadInt(key, "SetSchedule", &s.SetSchedule);
        ReadInt(key, "SetRepeat", &s.SetRepeat);
        ReadInt(key, "RepeatMethod", &s.RepeatMethod);
        ReadInt(key, "RepeatInterval", &s.RepeatInterval);
        ReadInt(key, "IntervalUnit", &s.IntervalUnit);
        ReadInt(key, "DayofMonth", &s.DayofMonth);
        ReadInt(key, "WeekDayofMonth", &s.WeekDayofMonth);
        ReadInt(key, "DayofWeek", &s.DayofWeek);
        ReadInt(key, "Sunday", &s.Sunday);
        ReadInt(key, "Monday", &s.Monday);
        ReadInt(key, "Tuesday", &s.Tuesday);
        ReadInt(key, "Wednesday", &s.Wednesday);
        ReadInt(key, "Thursday", &s.Thursday);
        ReadInt(key, "Friday", &s.Friday);
        ReadInt(key, "Saturday", &s.Saturday);
        ReadInt(key, "ScheduleStart", &s.ScheduleStart);
        ReadInt(key, "ScheduleDuration", &s.ScheduleDuration);
        ReadField(key, "ScheduleStartDay", s.ScheduleStartDay, TextRule::kAsRead);
        ReadInt(key, "UsePNM", &s.UsePNM);
        ReadInt(key, "1Down2Trans4RTSP", &s.OneDown2Trans4RTSP);
        ReadInt(key, "MaxSubTaskNum", &s.MaxSubTaskNum);
        ReadInt(key, "XMChannle", &s.XMChannle);
        ReadField(key, "XMLogin", s.XMLogin, TextRule::kAsRead);
        LoadPassword(key, &s);
        ReadInt(key, "KeeptheOriginalFile", &s.KeeptheOriginalFile);
        ReadInt(key, "SaveLastPos", &s.SaveLastPos);
        ReadField(key, "LoadDir", s.LoadDir, TextRule::kNotEmpty, true);
        ReadInt(key, "AutoRecord", &s.AutoRecord);
        ReadInt(key, "SchedulersOn", &s.SchedulersOn);
        ReadInt(key, "KeepOnTop", &s.KeepOnTop);
        ReadInt(key, "BeepsOn", &s.BeepsOn);
        ReadInt(key, "RemoveDuplicates", &s.RemoveDuplicates);
        ReadInt(key, "OnlyScanThisPC", &s.OnlyScanThisPC);
        ReadInt(key, "SelectedAdapter", &s.SelectedAdapter);
        ReadField(key, "KeywordFilter", s.KeywordFilter, TextRule::kAsRead);
        // The URL-type filters that the save writes are read back as well.
        ReadInt(key, "MP3Filter", &s.MP3Filter);
        ReadInt(key, "AACFilter", &s.AACFilter);
        ReadInt(key, "RMFilter", &s.RMFilter);
        ReadInt(key, "WMFilter", &s.WMFilter);
        ReadInt(key, "OGGFilter", &s.OGGFilter);
        ReadInt(key, "VQFFilter", &s.VQFFilter);
        ReadInt(key, "FLACFilter", &s.FLACFilter);
        ReadInt(key, "FLVFilter", &s.FLVFilter);
        ReadInt(key, "GIFFilter", &s.GIFFilter);
        ReadInt(key, "JPEGFilter", &s.JPEGFilter);
        ReadInt(key, "SWFFilter", &s.SWFFilter);
        ReadInt(key, "MOVFilter", &s.MOVFilter);
        ReadInt(key, "AllFilter", &s.AllFilter);
    }

    std::string program;
    GetProgramDirectory(&program);
    if (s.CurrentSkinPath[0] == '\0') CopySettingText(s.CurrentSkinPath, (program + "/skins/skin1").c_str());
    CopySettingText(s.SkinsFolder, (program + "/skins").c_str());

    {
        CRegistryKey key(UiRoot(), kEncodeKey, 3);
        ReadInt(key, "RawEncode", &s.RawEncode);
        ReadInt(key, "Mp3Encode", &s.Mp3Encode);
        ReadInt(key, "WmaEncode", &s.WmaEncode);
        ReadInt(key, "RmEncode", &s.RmEncode);
        ReadInt(key, "OggEncode", &s.OggEncode);
        ReadInt(key, "FlacEncode", &s.FlacEncode);
        ReadInt(key, "Mp3Bitrates", &s.Mp3Bitrates);
        s.Mp3Bitrates = Clamp(s.Mp3Bitrates, 0, 16);
        ReadInt(key, "WmaBitrates", &s.WmaBitrates);
        s.WmaBitrates = Clamp(s.WmaBitrates, 0, 4);
        ReadInt(key, "OggBitrates", &s.OggBitrates);
        s.OggBitrates = Clamp(s.OggBitrates, 0, 13);
        ReadInt(key, "RmBitrates", &s.RmBitrates);
        s.RmBitrates = Clamp(s.RmBitrates, 0, 14);
        ReadInt(key, "FlacLevel", &s.FlacLevel);
        s.FlacLevel = Clamp(s.FlacLevel, 0, 8);
        ReadInt(key, "ClipInfo", &s.ClipInfo);
        ReadInt(key, "DivideFileMethod", &s.DivideFileMethod);
        ReadInt(key, "DivideUnitNum", &s.DivideUnitNum);
        ReadInt(key, "DefaultFileSize", &s.DefaultFileSize);
        s.DefaultFileSize = Clamp(s.DefaultFileSize, 1, 2000);
        ReadInt(key, "DefaultFileDuration", &s.DefaultFileDuration);
        s.DefaultFileDuration = Clamp(s.DefaultFileDuration, 1, 10240);
        ReadInt(key, "DefaultVADValue", &s.DefaultVADValue);
        s.DefaultVADValue = Clamp(s.DefaultVADValue, 1, 1024);
        ReadInt(key, "DefaultSkipmsValue", &s.DefaultSkipmsValue);
        s.DefaultSkipmsValue = Clamp(s.DefaultSkipmsValue, -5000, 5000);
        ReadInt(key, "Mp3BitrateMode", &s.Mp3BitrateMode);
        ReadInt(key, "Mp3Quality", &s.Mp3Quality);
        ReadInt(key, "Mp3ChannelMode", &s.Mp3ChannelMode);
        ReadInt(key, "Mp3PresetQuality", &s.Mp3PresetQuality);
        ReadInt(key, "Mp3Original", &s.Mp3Original);
        ReadInt(key, "Mp3Private", &s.Mp3Private);
        ReadInt(key, "Mp3Copyright", &s.Mp3Copyright);
        ReadInt(key, "Mp3Checksum", &s.Mp3Checksum);
        ReadInt(key, "Mp3Freq", &s.Mp3Freq);
        ReadInt(key, "Mp3DecoderIndx", &s.Mp3DecoderIndx);
    }

    ReadHelixBandwidth(&s);
    ReadHelixMaxBandwidth(&s);
    ReadHelixConnectionTimeout(&s);
    ReadHelixServerTimeout(&s);
}

void SaveGuiSettings(GuiSettings* settings) {
    if (settings == nullptr) return;
    // What is written: the record, less the changes the command line made for this run only.
    GuiSettings s = *settings;
    Restore(g_overrides.outputSameOrignal, s.OutputSameOrignal);
    Restore(g_overrides.skipDestIfExist, s.SkipDestIfExist);
    Restore(g_overrides.autoShutdown, s.AutoShutdown);
    Restore(g_overrides.divideFileMethod, s.DivideFileMethod);
    Restore(g_overrides.divideUnitNum, s.DivideUnitNum);
    Restore(g_overrides.convertSpeed, s.ConvertSpeed);
    if (g_overrides.outputDirectory.loaded &&
        FieldText(s.OutputDirectry[0], kPathChars) == g_overrides.outputDirectory.applied) {
        CopySettingText(s.OutputDirectry[0], g_overrides.outputDirectory.loaded->c_str());
    }

    {
        CRegistryKey key(UiRoot(), kUiKey, 3);
        WriteInt(key, "XPosition", s.XPosition);
        WriteInt(key, "YPosition", s.YPosition);
        WriteInt(key, "OnTop", s.OnTop);
        WriteInt(key, "AutoShutdown", s.AutoShutdown);
        WriteField(key, "CurrentSkinPath", s.CurrentSkinPath);
        WriteField(key, "SkinConfigFile", s.SkinConfigFile);
        WriteInt(key, "OutputSameOrignal", s.OutputSameOrignal);
        WriteInt(key, "SkipDestIfExist", s.SkipDestIfExist);
        for (int i = 0; i < 5; ++i) WriteField(key, Indexed("OutputDirectry", i).c_str(), s.OutputDirectry[i]);
        WriteInt(key, "InputSubDirIncluded", s.InputSubDirIncluded);
        for (int i = 0; i < 5; ++i) WriteField(key, Indexed("InputDirectry", i).c_str(), s.InputDirectry[i]);
        for (int i = 0; i < 5; ++i) WriteField(key, Indexed("RecentURL", i).c_str(), s.RecentURL[i]);
        for (int i = 0; i < 5; ++i) WriteField(key, Indexed("ScheduleURL", i).c_str(), s.ScheduleURL[i]);
        WriteInt(key, "WAVInputFilter", s.WAVInputFilter);
        WriteInt(key, "MP3InputFilter", s.MP3InputFilter);
        WriteInt(key, "RMInputFilter", s.RMInputFilter);
        WriteInt(key, "WMAInputFilter", s.WMAInputFilter);
        WriteInt(key, "CDInputFilter", s.CDInputFilter);
        WriteInt(key, "OGGInputFilter", s.OGGInputFilter);
        WriteInt(key, "FLACInputFilter", s.FLACInputFilter);
        WriteInt(key, "PlaylistInputFilter", s.PlaylistInputFilter);
        key.WriteDword("ConvertSpeed", s.ConvertSpeed);
        WriteInt(key, "AllotMethod", s.AllotMethod);
        WriteInt(key, "AutoParse", s.AutoParse);
        WriteInt(key, "MaxNum", s.MaxNum);
        WriteInt(key, "VInfo", s.VInfo);
        WriteInt(key, "SetSchedule", s.SetSchedule);
        WriteInt(key, "SetRepeat", s.SetRepeat);
        WriteInt(key, "RepeatMethod", s.RepeatMethod);
        WriteInt(key, "RepeatInterval", s.RepeatInterval);
        WriteInt(key, "IntervalUnit", s.IntervalUnit);
        WriteInt(key, "DayofMonth", s.DayofMonth);
        WriteInt(key, "WeekDayofMonth", s.WeekDayofMonth);
        WriteInt(key, "DayofWeek", s.DayofWeek);
        WriteInt(key, "Sunday", s.Sunday);
        WriteInt(key, "Monday", s.Monday);
        WriteInt(key, "Tuesday", s.Tuesday);
        WriteInt(key, "Wednesday", s.Wednesday);
        WriteInt(key, "Thursday", s.Thursday);
        WriteInt(key, "Friday", s.Friday);
        WriteInt(key, "Saturday", s.Saturday);
        WriteInt(key, "ScheduleStart", s.ScheduleStart);
        WriteInt(key, "ScheduleDuration", s.ScheduleDuration);
        WriteField(key, "ScheduleStartDay", s.ScheduleStartDay);
        WriteInt(key, "UsePNM", s.UsePNM);
        WriteInt(key, "1Down2Trans4RTSP", s.OneDown2Trans4RTSP);
        WriteInt(key, "MaxSubTaskNum", s.MaxSubTaskNum);
        WriteInt(key, "SameNameAsOrginal", s.SameNameAsOrginal);
        WriteInt(key, "XMChannle", s.XMChannle);
        WriteField(key, "XMLogin", s.XMLogin);
        SavePassword(key, s);
        WriteInt(key, "KeeptheOriginalFile", s.KeeptheOriginalFile);
        WriteInt(key, "SaveLastPos", s.SaveLastPos);
        WriteField(key, "LoadDir", s.LoadDir);
        WriteInt(key, "AutoRecord", s.AutoRecord);
        WriteInt(key, "SchedulersOn", s.SchedulersOn);
        WriteInt(key, "KeepOnTop", s.KeepOnTop);
        WriteInt(key, "BeepsOn", s.BeepsOn);
        WriteInt(key, "SelectedAdapter", s.SelectedAdapter);
        WriteInt(key, "RecordingMode", s.RecordingMode);
        WriteInt(key, "MP3Filter", s.MP3Filter);
        WriteInt(key, "AACFilter", s.AACFilter);
        WriteInt(key, "RMFilter", s.RMFilter);
        WriteInt(key, "WMFilter", s.WMFilter);
        WriteInt(key, "OGGFilter", s.OGGFilter);
        WriteInt(key, "VQFFilter", s.VQFFilter);
        WriteInt(key, "FLACFilter", s.FLACFilter);
        WriteInt(key, "FLVFilter", s.FLVFilter);
        WriteInt(key, "GIFFilter", s.GIFFilter);
        WriteInt(key, "JPEGFilter", s.JPEGFilter);
        WriteInt(key, "SWFFilter", s.SWFFilter);
        WriteInt(key, "MOVFilter", s.MOVFilter);
        WriteInt(key, "AllFilter", s.AllFilter);
        WriteInt(key, "RemoveDuplicates", s.RemoveDuplicates);
        WriteInt(key, "OnlyScanThisPC", s.OnlyScanThisPC);
        WriteField(key, "KeywordFilter", s.KeywordFilter);
    }
    {
        CRegistryKey key(UiRoot(), kEncodeKey, 3);
        WriteInt(key, "RawEncode", s.RawEncode);
        WriteInt(key, "Mp3Encode", s.Mp3Encode);
        WriteInt(key, "WmaEncode", s.WmaEncode);
        WriteInt(key, "RmEncode", s.RmEncode);
        WriteInt(key, "OggEncode", s.OggEncode);
        WriteInt(key, "FlacEncode", s.FlacEncode);
        WriteInt(key, "Mp3Bitrates", s.Mp3Bitrates);
        WriteInt(key, "WmaBitrates", s.WmaBitrates);
        WriteInt(key, "RmBitrates", s.RmBitrates);
        WriteInt(key, "OggBitrates", s.OggBitrates);
        WriteInt(key, "FlacLevel", s.FlacLevel);
        WriteInt(key, "ClipInfo", s.ClipInfo);
        WriteInt(key, "Mp3BitrateMode", s.Mp3BitrateMode);
        WriteInt(key, "Mp3Quality", s.Mp3Quality);
        WriteInt(key, "Mp3ChannelMode", s.Mp3ChannelMode);
        WriteInt(key, "Mp3PresetQuality", s.Mp3PresetQuality);
        WriteInt(key, "Mp3Original", s.Mp3Original);
        WriteInt(key, "Mp3Private", s.Mp3Private);
        WriteInt(key, "Mp3Copyright", s.Mp3Copyright);
        WriteInt(key, "Mp3Checksum", s.Mp3Checksum);
        WriteInt(key, "Mp3Freq", s.Mp3Freq);
        WriteInt(key, "DivideFileMethod", s.DivideFileMethod);
        WriteInt(key, "DivideUnitNum", s.DivideUnitNum);
        WriteInt(key, "DefaultFileSize", s.DefaultFileSize);
        WriteInt(key, "DefaultFileDuration", s.DefaultFileDuration);
        WriteInt(key, "DefaultVADValue", s.DefaultVADValue);
        WriteInt(key, "DefaultSkipmsValue", s.DefaultSkipmsValue);
        WriteInt(key, "Mp3DecoderIndx", s.Mp3DecoderIndx);
    }
    WriteHelixBandwidth(&s);
    WriteHelixMaxBandwidth(&s);
    WriteHelixConnectionTimeout(&s);
    WriteHelixServerTimeout(&s);
    std::memset(s.XMPassword, 0, sizeof s.XMPassword);
}

void ApplyCommandLineSettings(const CCommandLineParser& parser, GuiSettings* settings) {
    if (settings == nullptr || parser.Switches().empty()) return;
    GuiSettings& s = *settings;
    auto atoiOf = [&](const char* name, int index) { return std::atoi(parser.GetSwitchValue(name, index).c_str()); };

    SetOverride(g_overrides.outputSameOrignal, s.OutputSameOrignal, 1);
    SetOverride(g_overrides.convertSpeed, s.ConvertSpeed, 100u);

    if (parser.GetValueCount("-divide") >= 1) {
        int rule = atoiOf("-divide", 0);
        std::int32_t method = rule == 1 ? 1 : rule == 2 ? 2 : rule == 3 ? 3 : rule == 4 ? 6 : 0;
        SetOverride(g_overrides.divideFileMethod, s.DivideFileMethod, method);
        if (rule >= 1 && rule <= 3 && parser.GetValueCount("-divide") >= 2) {
            SetOverride(g_overrides.divideUnitNum, s.DivideUnitNum, atoiOf("-divide", 1));
        }
    } else {
        SetOverride(g_overrides.divideFileMethod, s.DivideFileMethod, 0);
    }

    if (parser.GetValueCount("-o") >= 1) {
        std::string folder = parser.GetSwitchValue("-o", 0);
        const char* home = std::getenv("HOME");
        if (folder.compare(0, 2, "~/") == 0 && home && *home) folder = home + folder.substr(1);
        char cwd[4096];
        if (!folder.empty() && folder[0] != '/' && ::getcwd(cwd, sizeof cwd)) folder = std::string(cwd) + "/" + folder;
        std::string current = FieldText(s.OutputDirectry[0], kPathChars);
        if (!folder.empty() && IsValidFolderPath(folder.c_str())) {
            if (!g_overrides.outputDirectory.loaded) g_overrides.outputDirectory.loaded = current;
            CopySettingText(s.OutputDirectry[0], folder.c_str());
            g_overrides.outputDirectory.applied = folder;
            SetOverride(g_overrides.outputSameOrignal, s.OutputSameOrignal, 1);
        }
    }

    int skip = parser.GetValueCount("-skip");
    if (skip == 0) SetOverride(g_overrides.skipDestIfExist, s.SkipDestIfExist, 1);
    if (skip >= 1) SetOverride(g_overrides.skipDestIfExist, s.SkipDestIfExist, atoiOf("-skip", 0) != 0 ? 1 : 0);

    int shutdown = parser.GetValueCount("-shutdown");
    if (shutdown == 0) SetOverride(g_overrides.autoShutdown, s.AutoShutdown, 0);
    if (shutdown >= 1) SetOverride(g_overrides.autoShutdown, s.AutoShutdown, atoiOf("-shutdown", 0) != 0 ? 1 : 0);
}
