/*
 * Loads the settings record from the settings store, lets command-line switches change it for one
 * run, and writes it back. A load sets the defaults first and then overwrites the fields for which
 * the store has a usable value. State in this file links load and save: g_overrides remembers the
 * values that switches replaced, while g_password and g_unresolvedUrlLogins keep references that
 * the secret store could not answer. The order is therefore load, switches, save. The log
 * parameters and the radio account are also copied into a mutex-guarded structure for other
 * threads, which PublishThreadSettings refreshes.
 */
#include "GuiSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "CommandLineParser.h"
#include "GuiHelpers.h"
#include "HelixPreferences.h"
#include "RegistryKey.h"
#include "secret_store.h"
#include "UrlCredentials.h"

// All zero until LoadGuiSettings fills it; the real defaults are not set here.
GuiSettings g_GuiSettings{};
// 1 for the machine root, 0 for the user's. LoadGuiSettings decides it and UiRoot applies it, so a
// save goes to the root that the last load read from.
int g_SettingsRootIsMachine = 0;

namespace {

// The copy of the settings that engine and stream-reader threads read.
struct ThreadSettings {
    // Guards the three fields below; each access to them in this file takes it first.
    std::mutex mutex;
    CoreLogParams logParams{};
    char login[kShortChars]{};
    char password[kShortChars]{};
} g_threadSettings;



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
    // Empty until the first override of the field, then fixed, so it keeps the value from before
    // any switch.
    std::optional<T> loaded;
    T applied{};
};

// One slot for each field that ApplyCommandLineSettings can change. A new switch needs a slot
// here, an OVERRIDE there and a RESTORE in SaveGuiSettings; without the last, a value meant for
// one run would be stored for good.
struct CommandLineOverrides {
    Override<std::int32_t> outputSameOrignal, skipDestIfExist, autoShutdown, divideFileMethod, divideUnitNum;
    Override<std::uint32_t> convertSpeed;
    Override<std::string> outputDirectory;
};
CommandLineOverrides g_overrides;

// Returns the value to store in the field.
template <typename T>
T SetOverride(Override<T>& o, T current, T value) {
    // A field can be overridden twice, as OutputSameOrignal is at the start and again by "-o".
    // Recording only the first time keeps a switch's value from passing for the loaded one.
    if (!o.loaded) o.loaded = current;
    o.applied = value;
    return value;
}

// Gives the loaded value back only while the field still holds what the switch set; a value
// changed later in the run is kept. Example: AutoShutdown loaded as 1 and set to 0 by a switch is
// saved as 1 if it is still 0.
template <typename T>
T Restored(const Override<T>& o, T current) {
    return o.loaded && current == o.applied ? *o.loaded : current;
}

// Both macros expect a local s for the record. The field goes in by value and is assigned from the
// result, because a reference to a number inside a packed record could be misaligned.
#define OVERRIDE(slot, field, value) s.field = SetOverride(g_overrides.slot, s.field, value)
#define RESTORE(slot, field) s.field = Restored(g_overrides.slot, s.field)

// The length is bounded by the field, so a field without a final NUL is not read past its end.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A missing value leaves this marker: a text read from the store never holds a NUL.
const std::string kMissing(1, '\0');

// The callers compare the result with kMissing, which tells a value that is not in the store from
// one that is there but empty. This counts on ReadString leaving the text alone when it finds
// nothing.
std::string ReadText(const CRegistryKey& key, const char* name) {
    std::string text = kMissing;
    key.ReadString(name, text);
    return text;
}

// The record is packed: its numbers are read and written by value, never through pointers.
std::int32_t ReadInt(const CRegistryKey& key, const char* name, std::int32_t current) {
    // The store holds unsigned 32-bit numbers, and the casts here and in WriteInt keep the bits:
    // DefaultSkipmsValue -5000 is stored as 4294962296 and read back as -5000.
    std::uint32_t v = static_cast<std::uint32_t>(current);
    return key.ReadDword(name, &v) == 0 ? static_cast<std::int32_t>(v) : current;
}

std::uint32_t ReadUnsigned(const CRegistryKey& key, const char* name, std::uint32_t current) {
    std::uint32_t v = current;
    return key.ReadDword(name, &v) == 0 ? v : current;
}

// The value's name in the store is the field's own name, so renaming a field, even to mend a
// spelling such as XMChannle, would lose the values already saved. Both macros need locals named
// key and s.
#define READ_INT(field) s.field = ReadInt(key, #field, s.field)
#define WRITE_INT(field) WriteInt(key, #field, s.field)

// kAsRead lets an empty stored text replace the default, as for XMLogin; kNotEmpty takes it as
// missing, as for the input and output folders.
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

// URLs are stored without their login: the value holds the URL, "<name>Login" the reference of
// the login in the secret store. A reference that could not be resolved at load (no secret
// store in this run) is written back as long as the URL is unchanged, so the login is not lost.
struct UnresolvedUrlLogin {
    std::string url;
    std::string reference;
};
// Keyed by the value name, for example "RecentURL0". ReadUrlField adds entries and WriteUrlField
// looks them up; they are removed only by ResetSettingsStore.
std::map<std::string, UnresolvedUrlLogin> g_unresolvedUrlLogins;

template <size_t N>
void ReadUrlField(const CRegistryKey& key, const std::string& name, char (&field)[N]) {
    const std::string text = ReadText(key, name.c_str());
    if (text == kMissing || text.empty()) return;
    std::string reference = ReadText(key, (name + "Login").c_str());
    if (reference == kMissing) reference.clear();
    std::string url = RestoreUrlFromFile(text, reference);
    // Getting the stored text back unchanged although it has a reference is the sign that the
    // login was not found; the pair is kept for WriteUrlField.
    if (!reference.empty() && url == text) g_unresolvedUrlLogins[name] = {text, reference};
    // With its login put back the URL can be too long for the field; the stored form without the
    // login is then used instead.
    if (!CopySettingText(field, url.c_str())) CopySettingText(field, text.c_str());
    // The URL may contain a password, so its bytes are overwritten before the string is freed.
    std::fill(url.begin(), url.end(), '\0');
}

template <size_t N>
void WriteUrlField(CRegistryKey& key, const std::string& name, const char (&field)[N]) {
    const std::string text = FieldText(field, N);
    std::string reference;
    std::string url;
    const auto unresolved = g_unresolvedUrlLogins.find(name);
    // The field still holds the URL without its login, as the load left it, so the old reference
    // is kept. A URL edited since then takes the other branch and gets a reference of its own.
    if (unresolved != g_unresolvedUrlLogins.end() && unresolved->second.url == text) {
        url = text;
        reference = unresolved->second.reference;
    } else {
        // The item name is built from the field's value name, for example "url:RecentURL0", so the
        // ten URL fields do not share one.
        url = StoreUrlForFile(text, "url:" + name, &reference);
    }
    key.WriteString(name, url);
    // Written even when empty; otherwise the reference of an earlier URL would stay beside the new
    // one.
    key.WriteString(name + "Login", reference);
}

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

std::string Indexed(const char* name, int i) { return std::string(name) + std::to_string(i); }

// Clears the whole record first, so any field not named below starts as 0 or an empty text. It has
// to run before the store is read, because the readers fall back on the value already in the
// field.
void SetDefaults(GuiSettings* s) {
    std::memset(s, 0, sizeof *s);
    std::string program;
    GetProgramDirectory(&program);
    char cwd[4096];
    bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    // The root must not get a second slash: "/" gives "/output" and "/home/a" gives
    // "/home/a/output". When the current folder cannot be read, the output folder is "/tmp" and
    // LoadDir stays empty.
    std::string output = haveCwd ? std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "output" : "/output") : "/tmp";

    s->CurrentSkinIndex = 1;
    CopySettingText(s->SkinConfigFile, "skin_config.ini");
    s->LogParams.Active = 1;
    s->LogParams.Level = 255;
    s->LogParams.Module = 0;
    // A path too long for its field is not cut; the field then stays empty from the clearing
    // above.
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

// The stored text is missing, a plain password, or a reference that begins with
// kSecretReferencePrefix. Only a reference is looked up in the secret store, and whenever no
// password is obtained the field keeps its empty default.
void LoadPassword(const CRegistryKey& key, GuiSettings* s) {
    // A reference from an earlier load must not be written back by a save that follows this one.
    g_password.unresolvedReference.clear();
    std::string stored = ReadText(key, "XMPassword");
    if (stored == kMissing) return;
    size_t prefix = std::strlen(kSecretReferencePrefix);
    if (stored.compare(0, prefix, kSecretReferencePrefix) != 0) {
        // A plain text from an older file; the next save moves it into the secret store.
        CopySettingText(s->XMPassword, stored.c_str());
        return;
    }
    // The item name comes from the stored text, not from kRadioPasswordItem, so a reference to an
    // item of another name is looked up as well.
    std::string item = stored.substr(prefix);
    std::string secret;
    // Having no secret store installed is handled like one that cannot be reached.
    SecretResult result = g_GuiServices.secrets ? g_GuiServices.secrets->Lookup(item, &secret)
                                                : SecretResult::kUnavailable;
    // kOk fills the field, and kNotFound lets the reference go because there is nothing behind it.
    // Any other result may be temporary, so the reference is kept for SavePassword.
    if (result == SecretResult::kOk) {
        CopySettingText(s->XMPassword, secret.c_str());
    } else if (result != SecretResult::kNotFound) {
        // Keep the reference so that a run without the secret store does not lose the password.
        g_password.unresolvedReference = stored;
    }
    std::fill(secret.begin(), secret.end(), '\0');
}

// Writes XMPassword as a reference or as an empty text, never as the password itself. An empty
// field can mean that there is no password or that the load could not obtain it;
// g_password.unresolvedReference tells the two apart.
void SavePassword(CRegistryKey& key, const GuiSettings& s) {
    std::string password = FieldText(s.XMPassword, kShortChars);
    corvasso::secret::SecretStore* store = g_GuiServices.secrets;
    if (password.empty()) {
        // The load could not obtain the password, so the reference goes back unchanged and the
        // item in the secret store is not removed.
        if (!g_password.unresolvedReference.empty()) {
            key.WriteString("XMPassword", g_password.unresolvedReference);
            return;
        }
        // Without this the old password would stay in the secret store with no setting that refers
        // to it.
        if (store) store->Remove(kRadioPasswordItem);
        key.WriteString("XMPassword", "");
        return;
    }
    SecretResult result = store ? store->Store(kRadioPasswordItem, kPasswordLabel, password) : SecretResult::kUnavailable;
    std::fill(password.begin(), password.end(), '\0');
    if (result == SecretResult::kOk) {
        key.WriteString("XMPassword", std::string(kSecretReferencePrefix) + kRadioPasswordItem);
        // The new item replaces the old reference. If it were kept, clearing the password later in
        // the run would write it back instead of removing the item.
        g_password.unresolvedReference.clear();
        return;
    }
    // Never in the clear: without a secret store the password lives for this run only.
    key.WriteString("XMPassword", "");
    // Settings can be saved several times in a run; the flag keeps the message from coming up at
    // each save.
    if (!g_password.toldSessionOnly) {
        g_password.toldSessionOnly = true;
        ShowAppMessage("The password of the radio account cannot be stored, because no Secret Service is "
                       "running. It is kept until the program ends.");
    }
}

HKEY UiRoot() { return g_SettingsRootIsMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

// Copies the whole text or nothing. The text may have at most size - 1 bytes, as one is needed for
// the NUL: with size 5, "four" fits and "fiver" does not. On false the field is unchanged, which
// is how an overlong stored value leaves the default in place.
bool CopySettingText(char* field, std::size_t size, const char* text) {
    if (field == nullptr || text == nullptr || size == 0) return false;
    size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(field, text, length);
    std::memset(field + length, 0, size - length);  // the whole field is defined
    return true;
}

// Forgets what earlier loads, switches and saves left in this file, so that none of it reaches the
// next save. The record g_GuiSettings and the copy for other threads are not touched.
void ResetSettingsStore() {
    g_overrides = CommandLineOverrides();
    g_password = PasswordState();
    g_unresolvedUrlLogins.clear();
    ResetUrlCredentialsNotice();
    g_SettingsRootIsMachine = 0;
}

// The steps depend on their order: defaults first, then the choice of the root, because UiRoot is
// used to open both sections, and the copy for other threads last, when all fields have their
// final values.
void LoadGuiSettings(GuiSettings* settings) {
    if (settings == nullptr) return;
    GuiSettings& s = *settings;
    SetDefaults(&s);

    // The machine root when it can be written, else the user's.
    {
        // Opened only to find out whether it can be; the object is gone before the two section
        // keys are opened.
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
        READ_INT(XPosition);
        READ_INT(YPosition);
        READ_INT(OnTop);
        READ_INT(AutoShutdown);
        {
            // An empty text is accepted here, unlike for the other folders; after this block it is
            // replaced by the path of the default skin.
            std::string text = ReadText(key, "CurrentSkinPath");
            if (text != kMissing && (text.empty() || IsValidFolderPath(text.c_str()))) {
                CopySettingText(s.CurrentSkinPath, text.c_str());
            }
        }
        READ_INT(OutputSameOrignal);
        READ_INT(SkipDestIfExist);
        for (int i = 0; i < 5; ++i) {
            // The five values are named OutputDirectry0 to OutputDirectry4. A refused one leaves
            // its slot at the default, which is empty for all but slot 0.
            ReadField(key, Indexed("OutputDirectry", i).c_str(), s.OutputDirectry[i], TextRule::kNotEmpty, true);
        }
        READ_INT(InputSubDirIncluded);
        for (int i = 0; i < 5; ++i) {
            ReadField(key, Indexed("InputDirectry", i).c_str(), s.InputDirectry[i], TextRule::kNotEmpty, true);
        }
        for (int i = 0; i < 5; ++i) ReadUrlField(key, Indexed("RecentURL", i), s.RecentURL[i]);
        for (int i = 0; i < 5; ++i) ReadUrlField(key, Indexed("ScheduleURL", i), s.ScheduleURL[i]);
        READ_INT(SameNameAsOrginal);
        READ_INT(WAVInputFilter);
        READ_INT(MP3InputFilter);
        READ_INT(RMInputFilter);
        READ_INT(WMAInputFilter);
        READ_INT(CDInputFilter);
        READ_INT(OGGInputFilter);
        READ_INT(FLACInputFilter);
        READ_INT(PlaylistInputFilter);
        s.ConvertSpeed = ReadUnsigned(key, "ConvertSpeed", s.ConvertSpeed);
        // A single byte has no alignment, so its address in the packed record can be passed on
        // directly.
        key.ReadByte("LogLevel", &s.LogParams.Level);
        READ_INT(MaxNum);
        if (s.MaxNum < 1) s.MaxNum = 1;
        READ_INT(AllotMethod);
        // Overrules the stored AllotMethod: with the default MaxNum of 1024 the result is 1
        // whatever the store holds.
        if (s.MaxNum > 512) s.AllotMethod = 1;
        READ_INT(AutoParse);
        READ_INT(VInfo);
        // Goes up by one at each load and is written back by the save, so it grows from run to
        // run. The test stops it at the largest 32-bit value, since signed overflow is undefined.
        if (s.VInfo < 2147483647) ++s.VInfo;
        READ_INT(SetSchedule);
        READ_INT(SetRepeat);
        READ_INT(RepeatMethod);
        READ_INT(RepeatInterval);
        READ_INT(IntervalUnit);
        READ_INT(DayofMonth);
        READ_INT(WeekDayofMonth);
        READ_INT(DayofWeek);
        READ_INT(Sunday);
        READ_INT(Monday);
        READ_INT(Tuesday);
        READ_INT(Wednesday);
        READ_INT(Thursday);
        READ_INT(Friday);
        READ_INT(Saturday);
        READ_INT(ScheduleStart);
        READ_INT(ScheduleDuration);
        ReadField(key, "ScheduleStartDay", s.ScheduleStartDay, TextRule::kAsRead);
        READ_INT(UsePNM);
        // The stored name begins with a digit, which no C++ identifier can, so READ_INT cannot
        // derive it from the field.
        s.OneDown2Trans4RTSP = ReadInt(key, "1Down2Trans4RTSP", s.OneDown2Trans4RTSP);
        READ_INT(MaxSubTaskNum);
        READ_INT(XMChannle);
        ReadField(key, "XMLogin", s.XMLogin, TextRule::kAsRead);
        LoadPassword(key, &s);
        READ_INT(KeeptheOriginalFile);
        READ_INT(SaveLastPos);
        ReadField(key, "LoadDir", s.LoadDir, TextRule::kNotEmpty, true);
        READ_INT(AutoRecord);
        READ_INT(SchedulersOn);
        READ_INT(KeepOnTop);
        READ_INT(BeepsOn);
        READ_INT(RemoveDuplicates);
        READ_INT(OnlyScanThisPC);
        READ_INT(SelectedAdapter);
        ReadField(key, "KeywordFilter", s.KeywordFilter, TextRule::kAsRead);
        // The URL-type filters that the save writes are read back as well.
        READ_INT(MP3Filter);
        READ_INT(AACFilter);
        READ_INT(RMFilter);
        READ_INT(WMFilter);
        READ_INT(OGGFilter);
        READ_INT(VQFFilter);
        READ_INT(FLACFilter);
        READ_INT(FLVFilter);
        READ_INT(GIFFilter);
        READ_INT(JPEGFilter);
        READ_INT(SWFFilter);
        READ_INT(MOVFilter);
        READ_INT(AllFilter);
    }

    std::string program;
    GetProgramDirectory(&program);
    if (s.CurrentSkinPath[0] == '\0') CopySettingText(s.CurrentSkinPath, (program + "/skins/skin1").c_str());
    CopySettingText(s.SkinsFolder, (program + "/skins").c_str());

    {
        CRegistryKey key(UiRoot(), kEncodeKey, 3);
        READ_INT(RawEncode);
        READ_INT(Mp3Encode);
        READ_INT(WmaEncode);
        READ_INT(RmEncode);
        READ_INT(OggEncode);
        READ_INT(FlacEncode);
        READ_INT(Mp3Bitrates);
        // The store can hold any 32-bit number, so the value is forced into its range right after
        // reading: 20 becomes 16 and -1 becomes 0. The clamped fields below work the same way.
        s.Mp3Bitrates = Clamp(s.Mp3Bitrates, 0, 16);
        READ_INT(WmaBitrates);
        s.WmaBitrates = Clamp(s.WmaBitrates, 0, 4);
        READ_INT(OggBitrates);
        s.OggBitrates = Clamp(s.OggBitrates, 0, 13);
        READ_INT(RmBitrates);
        s.RmBitrates = Clamp(s.RmBitrates, 0, 14);
        READ_INT(FlacLevel);
        s.FlacLevel = Clamp(s.FlacLevel, 0, 8);
        READ_INT(ClipInfo);
        READ_INT(DivideFileMethod);
        READ_INT(DivideUnitNum);
        READ_INT(DefaultFileSize);
        s.DefaultFileSize = Clamp(s.DefaultFileSize, 1, 2000);
        READ_INT(DefaultFileDuration);
        s.DefaultFileDuration = Clamp(s.DefaultFileDuration, 1, 10240);
        READ_INT(DefaultVADValue);
        s.DefaultVADValue = Clamp(s.DefaultVADValue, 1, 1024);
        READ_INT(DefaultSkipmsValue);
        s.DefaultSkipmsValue = Clamp(s.DefaultSkipmsValue, -5000, 5000);
        READ_INT(Mp3BitrateMode);
        READ_INT(Mp3Quality);
        READ_INT(Mp3ChannelMode);
        READ_INT(Mp3PresetQuality);
        READ_INT(Mp3Original);
        READ_INT(Mp3Private);
        READ_INT(Mp3Copyright);
        READ_INT(Mp3Checksum);
        READ_INT(Mp3Freq);
        READ_INT(Mp3DecoderIndx);
    }

    // These four values are not part of the two sections above. Their readers work on the same
    // record and must come after SetDefaults, which would wipe their results.
    ReadHelixBandwidth(&s);
    ReadHelixMaxBandwidth(&s);
    ReadHelixConnectionTimeout(&s);
    ReadHelixServerTimeout(&s);
    // Only the program's own record feeds the other threads; loading into another record must not
    // change what they see.
    if (settings == &g_GuiSettings) PublishThreadSettings(s);
}

// Copies the log parameters and the account in one locked step, so a reader cannot get a new login
// with an old password. It has to be called after any change to these fields in g_GuiSettings,
// because the copy does not follow by itself.
void PublishThreadSettings(const GuiSettings& s) {
    std::lock_guard lock(g_threadSettings.mutex);
    std::memcpy(&g_threadSettings.logParams, &s.LogParams, sizeof g_threadSettings.logParams);
    std::memcpy(g_threadSettings.login, s.XMLogin, sizeof g_threadSettings.login);
    std::memcpy(g_threadSettings.password, s.XMPassword, sizeof g_threadSettings.password);
    // The callback of UseSharedRadioAccount gets plain C strings, so both need an end even if a
    // field was full to its last byte.
    g_threadSettings.login[kShortChars - 1] = '\0';
    g_threadSettings.password[kShortChars - 1] = '\0';
}

// Returns a copy that is made while the lock is still held; a reference would let the caller read
// during a later publish.
CoreLogParams SharedLogParams() {
    std::lock_guard lock(g_threadSettings.mutex);
    return g_threadSettings.logParams;
}

// Runs the callback with the lock held, which spares a further copy of the password. The two
// pointers must not be used after the callback returns. The callback must not call this function,
// SharedLogParams, PublishThreadSettings or SetRadioAccount, since std::mutex is not recursive and
// the thread would block itself.
void UseSharedRadioAccount(void (*use)(void* context, const char* login, const char* password), void* context) {
    if (use == nullptr) return;
    std::lock_guard lock(g_threadSettings.mutex);
    use(context, g_threadSettings.login, g_threadSettings.password);
}

// A null argument clears its field, while a text that is too long leaves the old value. Other
// threads see the change on return, but the store gets it only with the next SaveGuiSettings.
void SetRadioAccount(const char* login, const char* password) {
    CopySettingText(g_GuiSettings.XMLogin, login != nullptr ? login : "");
    CopySettingText(g_GuiSettings.XMPassword, password != nullptr ? password : "");
    PublishThreadSettings(g_GuiSettings);
}

// Works on a local copy, so the caller's record keeps the values set by switches while the store
// gets the loaded ones. Ranges are not checked here; that is done by the load.
void SaveGuiSettings(GuiSettings* settings) {
    if (settings == nullptr) return;
    // What is written: the record, less the changes the command line made for this run only.
    GuiSettings s = *settings;
    RESTORE(outputSameOrignal, OutputSameOrignal);
    RESTORE(skipDestIfExist, SkipDestIfExist);
    RESTORE(autoShutdown, AutoShutdown);
    RESTORE(divideFileMethod, DivideFileMethod);
    RESTORE(divideUnitNum, DivideUnitNum);
    RESTORE(convertSpeed, ConvertSpeed);
    // RESTORE does not fit a character array, so the same rule is written out: the loaded folder
    // returns only if slot 0 still holds the folder given with "-o".
    if (g_overrides.outputDirectory.loaded &&
        FieldText(s.OutputDirectry[0], kPathChars) == g_overrides.outputDirectory.applied) {
        CopySettingText(s.OutputDirectry[0], g_overrides.outputDirectory.loaded->c_str());
    }

    {
        CRegistryKey key(UiRoot(), kUiKey, 3);
        WRITE_INT(XPosition);
        WRITE_INT(YPosition);
        WRITE_INT(OnTop);
        WRITE_INT(AutoShutdown);
        WriteField(key, "CurrentSkinPath", s.CurrentSkinPath);
        WriteField(key, "SkinConfigFile", s.SkinConfigFile);
        WRITE_INT(OutputSameOrignal);
        WRITE_INT(SkipDestIfExist);
        for (int i = 0; i < 5; ++i) WriteField(key, Indexed("OutputDirectry", i).c_str(), s.OutputDirectry[i]);
        WRITE_INT(InputSubDirIncluded);
        for (int i = 0; i < 5; ++i) WriteField(key, Indexed("InputDirectry", i).c_str(), s.InputDirectry[i]);
        for (int i = 0; i < 5; ++i) WriteUrlField(key, Indexed("RecentURL", i), s.RecentURL[i]);
        for (int i = 0; i < 5; ++i) WriteUrlField(key, Indexed("ScheduleURL", i), s.ScheduleURL[i]);
        WRITE_INT(WAVInputFilter);
        WRITE_INT(MP3InputFilter);
        WRITE_INT(RMInputFilter);
        WRITE_INT(WMAInputFilter);
        WRITE_INT(CDInputFilter);
        WRITE_INT(OGGInputFilter);
        WRITE_INT(FLACInputFilter);
        WRITE_INT(PlaylistInputFilter);
        key.WriteDword("ConvertSpeed", s.ConvertSpeed);
        WRITE_INT(AllotMethod);
        WRITE_INT(AutoParse);
        WRITE_INT(MaxNum);
        WRITE_INT(VInfo);
        WRITE_INT(SetSchedule);
        WRITE_INT(SetRepeat);
        WRITE_INT(RepeatMethod);
        WRITE_INT(RepeatInterval);
        WRITE_INT(IntervalUnit);
        WRITE_INT(DayofMonth);
        WRITE_INT(WeekDayofMonth);
        WRITE_INT(DayofWeek);
        WRITE_INT(Sunday);
        WRITE_INT(Monday);
        WRITE_INT(Tuesday);
        WRITE_INT(Wednesday);
        WRITE_INT(Thursday);
        WRITE_INT(Friday);
        WRITE_INT(Saturday);
        WRITE_INT(ScheduleStart);
        WRITE_INT(ScheduleDuration);
        WriteField(key, "ScheduleStartDay", s.ScheduleStartDay);
        WRITE_INT(UsePNM);
        // Must be the same literal name as in LoadGuiSettings, as no macro ties the two together.
        WriteInt(key, "1Down2Trans4RTSP", s.OneDown2Trans4RTSP);
        WRITE_INT(MaxSubTaskNum);
        WRITE_INT(SameNameAsOrginal);
        WRITE_INT(XMChannle);
        WriteField(key, "XMLogin", s.XMLogin);
        // WriteField would put the password into the store as plain text, so it has a writer of
        // its own.
        SavePassword(key, s);
        WRITE_INT(KeeptheOriginalFile);
        WRITE_INT(SaveLastPos);
        WriteField(key, "LoadDir", s.LoadDir);
        WRITE_INT(AutoRecord);
        WRITE_INT(SchedulersOn);
        WRITE_INT(KeepOnTop);
        WRITE_INT(BeepsOn);
        WRITE_INT(SelectedAdapter);
        WRITE_INT(RecordingMode);
        WRITE_INT(MP3Filter);
        WRITE_INT(AACFilter);
        WRITE_INT(RMFilter);
        WRITE_INT(WMFilter);
        WRITE_INT(OGGFilter);
        WRITE_INT(VQFFilter);
        WRITE_INT(FLACFilter);
        WRITE_INT(FLVFilter);
        WRITE_INT(GIFFilter);
        WRITE_INT(JPEGFilter);
        WRITE_INT(SWFFilter);
        WRITE_INT(MOVFilter);
        WRITE_INT(AllFilter);
        WRITE_INT(RemoveDuplicates);
        WRITE_INT(OnlyScanThisPC);
        WriteField(key, "KeywordFilter", s.KeywordFilter);
    }
    {
        CRegistryKey key(UiRoot(), kEncodeKey, 3);
        WRITE_INT(RawEncode);
        WRITE_INT(Mp3Encode);
        WRITE_INT(WmaEncode);
        WRITE_INT(RmEncode);
        WRITE_INT(OggEncode);
        WRITE_INT(FlacEncode);
        WRITE_INT(Mp3Bitrates);
        WRITE_INT(WmaBitrates);
        WRITE_INT(RmBitrates);
        WRITE_INT(OggBitrates);
        WRITE_INT(FlacLevel);
        WRITE_INT(ClipInfo);
        WRITE_INT(Mp3BitrateMode);
        WRITE_INT(Mp3Quality);
        WRITE_INT(Mp3ChannelMode);
        WRITE_INT(Mp3PresetQuality);
        WRITE_INT(Mp3Original);
        WRITE_INT(Mp3Private);
        WRITE_INT(Mp3Copyright);
        WRITE_INT(Mp3Checksum);
        WRITE_INT(Mp3Freq);
        WRITE_INT(DivideFileMethod);
        WRITE_INT(DivideUnitNum);
        WRITE_INT(DefaultFileSize);
        WRITE_INT(DefaultFileDuration);
        WRITE_INT(DefaultVADValue);
        WRITE_INT(DefaultSkipmsValue);
        WRITE_INT(Mp3DecoderIndx);
    }
    WriteHelixBandwidth(&s);
    WriteHelixMaxBandwidth(&s);
    WriteHelixConnectionTimeout(&s);
    WriteHelixServerTimeout(&s);
    // The local copy held the password as well; the caller's record keeps its own.
    std::memset(s.XMPassword, 0, sizeof s.XMPassword);
}

// Must run after LoadGuiSettings, so that the overrides record loaded values. No switch at all
// leaves the record alone, but any switch, even one not handled here, sets OutputSameOrignal to 1,
// ConvertSpeed to 100 and DivideFileMethod to 0 unless "-divide" gives another rule.
void ApplyCommandLineSettings(const CCommandLineParser& parser, GuiSettings* settings) {
    if (settings == nullptr || parser.Switches().empty()) return;
    GuiSettings& s = *settings;
    // atoi gives 0 for a text without a leading number, which the code below treats like a 0 that
    // was typed.
    auto atoiOf = [&](const char* name, int index) { return std::atoi(parser.GetSwitchValue(name, index).c_str()); };

    OVERRIDE(outputSameOrignal, OutputSameOrignal, 1);
    OVERRIDE(convertSpeed, ConvertSpeed, 100u);

    if (parser.GetValueCount("-divide") >= 1) {
        int rule = atoiOf("-divide", 0);
        // Rules 1 to 3 keep their number, 4 becomes 6 and anything else 0. "-divide 2 30" sets
        // method 2 and unit number 30, while "-divide 4 30" sets method 6 and leaves the unit
        // number as loaded.
        std::int32_t method = rule == 1 ? 1 : rule == 2 ? 2 : rule == 3 ? 3 : rule == 4 ? 6 : 0;
        OVERRIDE(divideFileMethod, DivideFileMethod, method);
        if (rule >= 1 && rule <= 3 && parser.GetValueCount("-divide") >= 2) {
            OVERRIDE(divideUnitNum, DivideUnitNum, atoiOf("-divide", 1));
        }
    } else {
        // Without a rule the method is 0 for this run, whatever was loaded.
        OVERRIDE(divideFileMethod, DivideFileMethod, 0);
    }

    if (parser.GetValueCount("-o") >= 1) {
        std::string folder = parser.GetSwitchValue("-o", 0);
        const char* home = std::getenv("HOME");
        // Covers a "~/" that reached the program unexpanded. substr(1) keeps the slash, so
        // "~/music" with HOME "/home/a" becomes "/home/a/music".
        if (folder.compare(0, 2, "~/") == 0 && home && *home) folder = home + folder.substr(1);
        char cwd[4096];
        // IsValidFolderPath accepts absolute paths only, so "out" given in "/tmp" becomes
        // "/tmp/out". If the current folder cannot be read, the path stays relative and is refused
        // below.
        if (!folder.empty() && folder[0] != '/' && ::getcwd(cwd, sizeof cwd)) folder = std::string(cwd) + "/" + folder;
        // Taken before the field is overwritten, since it is what the save has to put back.
        std::string current = FieldText(s.OutputDirectry[0], kPathChars);
        if (!folder.empty() && IsValidFolderPath(folder.c_str())) {
            if (!g_overrides.outputDirectory.loaded) g_overrides.outputDirectory.loaded = current;
            CopySettingText(s.OutputDirectry[0], folder.c_str());
            // Has to be the same text as in the field, because SaveGuiSettings compares the two.
            g_overrides.outputDirectory.applied = folder;
            OVERRIDE(outputSameOrignal, OutputSameOrignal, 1);
        }
    }

    // A count of 0 means the switch stands alone, and a negative one changes nothing. "-skip" and
    // "-skip 5" set 1, "-skip 0" sets 0.
    int skip = parser.GetValueCount("-skip");
    if (skip == 0) OVERRIDE(skipDestIfExist, SkipDestIfExist, 1);
    if (skip >= 1) OVERRIDE(skipDestIfExist, SkipDestIfExist, atoiOf("-skip", 0) != 0 ? 1 : 0);

    int shutdown = parser.GetValueCount("-shutdown");
    // Unlike "-skip", this switch on its own turns its setting off; "-shutdown 1" turns it on.
    if (shutdown == 0) OVERRIDE(autoShutdown, AutoShutdown, 0);
    if (shutdown >= 1) OVERRIDE(autoShutdown, AutoShutdown, atoiOf("-shutdown", 0) != 0 ? 1 : 0);
}
