/*
 * Loads the stream reader and the engine as run-time libraries and binds their functions into two
 * global tables, g_StreamReaderApi and g_QelApi. The constructor empties both tables, LoadMPlayMod
 * fills the reader's, BuildStartRecord copies that table into the start record, and LoadQelCore
 * hands the record to the engine and registers the GUI's callbacks. The steps depend on that
 * order: a record built before the reader is loaded would carry empty reader slots. A slot can
 * stay null after binding, so it is tested before it is called.
 */
#include "EngineBinding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "EngineCallbacks.h"
#include "GuiHelpers.h"
#include "GuiSettings.h"
#include "loader.h"

// A null Module means the reader is not loaded; the other slots are then null too.
StreamReaderApi g_StreamReaderApi{};

namespace {

constexpr const char* kLogFileName = "Corvasso.log";

// Fn is deduced from the slot, so the slot's declared type decides the signature; nothing checks
// that the exported function really has it.
template <typename Fn>
void BindSlot(void* module, Fn& slot, const char* name) {
    slot = loader::Bind<Fn>(module, name);
}

// The stream reader's reset as the engine calls it (before it stops jobs and waits for its
// routine task): every connection is aborted, and a credential request that waits for the GUI
// is answered "not answered" at once. Otherwise a connection opened on the routine task could
// wait for the user while the GUI thread waits for the routine task.
void ResetStreamReader() {
    // Read from the global table, not from the engine's copy: in that copy FilterReset points to
    // this very function, and calling it there would recurse.
    if (Filter_ResetFn reset = g_StreamReaderApi.FilterReset) reset();
    WithdrawCredentialRequests();
}

bool IsWritableFolder(const std::string& folder) { return !folder.empty() && ::access(folder.c_str(), W_OK) == 0; }

// Creates the folder and its parents (mode 0700); true when it exists afterwards.
bool MakeFolders(const std::string& folder) {
    // Starts at 1 so that a leading slash does not yield an empty part, and runs to size() so that
    // the last part is made as well. For "/a/b" it creates "/a" at 2 and "/a/b" at 4.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported when a plain file has that name, so only this check proves that the
    // result is a folder.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Prefers the program folder, then an absolute XDG_STATE_HOME, then HOME: with HOME=/home/u the
// log goes below /home/u/.local/state in a folder named by kProductName. A relative value of
// either variable is passed over. A path is returned in every case, even if the folder could not
// be created, so it does not prove that the log can be written.
std::string LogFilePathFor(const std::string& programFolder) {
    if (IsWritableFolder(programFolder)) return programFolder + "/" + kLogFileName;
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        state = std::string(home) + "/.local/state";
    } else {
        return programFolder + "/" + kLogFileName;
    }
    std::string folder = state + "/" + kProductName;
    MakeFolders(folder);
    return folder + "/" + kLogFileName;
}

// A null name is shown as empty text, because passing null to %s is undefined.
void ShowMissingEntryPoint(const char* shortName) {
    ShowAppMessage(
        "Failure in loading the dynamic link library! Error code: the pointer of function(%s) is null. \r\n Please "
        "download the the product from %s and reinstall it",
        shortName != nullptr ? shortName : "", kProductWebSite);
}

// Returns 1 as soon as there is a module, whether or not each name was found; LoadQelCore
// therefore checks StartCore separately.
int LoadBasalApi(void* module) {
    UiTrace(4, "Key: LoadBasalApi enter . %s(%u)", __FILE_NAME__, __LINE__);
    if (module == nullptr) return 0;
    BindSlot(module, g_QelApi.StartCore, "Qel_StartCore");
    BindSlot(module, g_QelApi.EndCore, "Qel_EndCore");
    BindSlot(module, g_QelApi.AdjustOutputVolume, "Qel_AdjustOutputVolume");
    BindSlot(module, g_QelApi.AdjustInputVolume, "Qel_AdjustInputVolume");
    BindSlot(module, g_QelApi.GetLastErrInfo, "Qel_GetLastErrInfo");
    BindSlot(module, g_QelApi.RegLogTraceCallBack, "Qel_RegLogTraceCallBack");
    BindSlot(module, g_QelApi.SetLogParams, "Qel_SetLogParams");
    BindSlot(module, g_QelApi.CoreReadStatus, "Qel_CoreReadStatus");
    BindSlot(module, g_QelApi.CoreReadAblity, "Qel_CoreReadAblity");
    BindSlot(module, g_QelApi.RAND32, "Qel_RAND32");
    return 1;
}

int LoadFileDownloadApi(void* module) {
    UiTrace(4, "Key: LoadFileDownloadApi enter . %s(%u)", __FILE_NAME__, __LINE__);
    if (module == nullptr) return 0;
    BindSlot(module, g_QelApi.FileDownloadGetFileInfo, "Qel_FileDownloadGetFileInfo");
    BindSlot(module, g_QelApi.FileDownloadStart, "Qel_FileDownloadStart");
    BindSlot(module, g_QelApi.FileDownloadCancel, "Qel_FileDownloadCancel");
    BindSlot(module, g_QelApi.FileDownloadPause, "Qel_FileDownloadPause");
    BindSlot(module, g_QelApi.FileDownloadReset, "Qel_FileDownloadReset");
    BindSlot(module, g_QelApi.FileDownloadRegStatusCallBack, "Qel_FileDownloadRegStatusCallBack");
    BindSlot(module, g_QelApi.FileDownloadRegResultCallback, "Qel_FileDownloadRegResultCallback");
    BindSlot(module, g_QelApi.FileDownloadRegLoadCallBack, "Qel_FileDownloadRegLoadCallBack");
    BindSlot(module, g_QelApi.FileDownloadRegStartCallBack, "Qel_FileDownloadRegStartCallBack");
    BindSlot(module, g_QelApi.FileDownloadRegStopCallBack, "Qel_FileDownloadRegStopCallBack");
    BindSlot(module, g_QelApi.FileDownloadRegCurrentInfoCallBack, "Qel_FileDownloadRegCurrentInfoCallBack");
    return 1;
}

// Does nothing until the global table holds a module, so LoadMPlayMod calls it only after
// publishing its table. The function is looked up on each call and has no slot in the table.
void ApplyStreamReaderTimeouts() {
    if (g_StreamReaderApi.Module == nullptr) return;
    auto setTimeouts = loader::Bind<Filter_SetTimeoutsFn>(g_StreamReaderApi.Module, "Filter_SetTimeouts");
    if (setTimeouts == nullptr) return;
    // One zeroed byte more than is copied, so atoi finds an end even when the setting fills all
    // kShortChars characters. Text that does not begin with a number gives 0.
    char connection[kShortChars + 1] = {};
    char server[kShortChars + 1] = {};
    std::memcpy(connection, g_GuiSettings.ConnectionTimeout, kShortChars);
    std::memcpy(server, g_GuiSettings.ServerTimeout, kShortChars);
    setTimeouts(std::atoi(connection), std::atoi(server));
}

// Only exactly 1, which LoadQelCore returns on success, gives {1, 0}; 0 or any other value gives
// {7, 4}.
EngineRunStates RunStatesAfterLoad(int loaded) {
    return loaded == 1 ? EngineRunStates{1, 0} : EngineRunStates{7, 4};
}

EngineBinding::EngineBinding() : EngineBinding(loader::ProgramFolder()) {}

// Clears the global tables, not just members: constructing a second binding would wipe the slots
// that a first one had filled.
EngineBinding::EngineBinding(std::string libraryFolder) : folder_(std::move(libraryFolder)) {
    g_QelApi = QelCoreApi{};
    g_StreamReaderApi = StreamReaderApi{};
}

// Binds into a local table and publishes it with one assignment at the end. On failure the global
// table is emptied and the user told, but no result is returned; callers can look at
// g_StreamReaderApi.Module.
void EngineBinding::LoadMPlayMod() {
    UiTrace(4, "Key: LoadMPlayMod enter . %s(%u)", __FILE_NAME__, __LINE__);
    std::string reason;
    StreamReaderApi api{};
    api.Module = loader::LoadFrom(folder_, kStreamReaderLibrary, &reason);
    if (api.Module == nullptr) {
        g_StreamReaderApi = StreamReaderApi{};
        const std::string library = loader::LibraryFileName(kStreamReaderLibrary);
        ShowAppMessage(
            "Failure in loading the dynamic link library(%s)! Error code: %s. \r\n Please download the the product "
            "from %s and reinstall it",
            library.c_str(), reason.c_str(), kProductWebSite);
        return;
    }
    BindSlot(api.Module, api.PlaylistCreate, "Playlist_Create");
    BindSlot(api.Module, api.PlaylistDestroy, "Playlist_Destroy");
    BindSlot(api.Module, api.PlaylistFindNextItem, "Playlist_FindNextItem");
    BindSlot(api.Module, api.PlaylistRegTrace, "Playlist_RegTrace");
    BindSlot(api.Module, api.FilterCreate, "Filter_Create");
    BindSlot(api.Module, api.FilterRead, "Filter_Read");
    BindSlot(api.Module, api.FilterDelete, "Filter_Delete");
    BindSlot(api.Module, api.FilterReset, "Filter_Reset");
    BindSlot(api.Module, api.FilterRegGetAuthInfo, "Filter_RegGetAuthInfo");
    if (api.FilterRegGetAuthInfo != nullptr) api.FilterRegGetAuthInfo(GetAuthInfoCallback);
    BindSlot(api.Module, api.FilterRegGetVADInfo, "Filter_RegGetVADInfo");
    g_StreamReaderApi = api;
    ApplyStreamReaderTimeouts();
}

void EngineBinding::BuildStartRecord() {
    std::memset(&startRecord_, 0, sizeof startRecord_);
    const std::string log = LogFilePathFor(folder_);
    // The strict comparison keeps at least one zero byte from the memset as terminator. A path
    // that is too long is left empty, not cut short.
    if (log.size() < sizeof startRecord_.LogFilePath) std::memcpy(startRecord_.LogFilePath, log.data(), log.size());
    StreamReaderApi reader = g_StreamReaderApi;
    // LoadMPlayMod has already registered the GUI's own callback; the engine's copy gets no slot
    // for registering another one.
    reader.FilterRegGetAuthInfo = nullptr;
    // Wrapped only when the reader has a reset, so a null slot still tells the engine that there
    // is none.
    if (reader.FilterReset != nullptr) reader.FilterReset = ResetStreamReader;
    startRecord_.StreamReader = reader;
    startRecord_.AllotMethod = g_GuiSettings.AllotMethod;
    startRecord_.Mp3DecoderIndx = g_GuiSettings.Mp3DecoderIndx;
}

// Returns 1 only when the engine reports that it started. BuildStartRecord must have run before,
// as the record is passed on as it stands.
int EngineBinding::LoadQelCore() {
    UiTrace(4, "Key: LoadQelCore enter . %s(%u)", __FILE_NAME__, __LINE__);
    const std::string library = loader::LibraryFileName(kEngineLibrary);
    // The module handle is kept, so a repeated call binds and starts again without loading the
    // library twice.
    if (engineModule_ == nullptr) engineModule_ = loader::LoadFrom(folder_, kEngineLibrary);
    if (engineModule_ == nullptr) {
        ShowAppMessage(
            "Failure in loading the dynamic link library(%s)! Error code: not found. \r\n Please download the the "
            "product from %s and reinstall it",
            library.c_str(), kProductWebSite);
        return 0;
    }
    LoadBasalApi(engineModule_);
    LoadFileDownloadApi(engineModule_);
    // StartCore is the one slot the start cannot do without; the registrations below are skipped
    // one by one when unbound.
    if (!RequireEntryPoint(g_QelApi.StartCore, kFpStartCore)) return 0;

    // The engine's start-up report reads the log parameters on an engine thread: from the copy.
    PublishThreadSettings(g_GuiSettings);
    const int started = g_QelApi.StartCore(QEL_APP_FILE_DOWNLOADER, 3, &startRecord_, QelCoreResultCallback, QEL_VERSION_TEXT);
    if (started == QEL_START_STARTED) {
        // The file transcoder's load, start and stop registrations come first and its
        // current-information registration last; this program never binds them.
        if (g_QelApi.FileDownloadRegLoadCallBack) g_QelApi.FileDownloadRegLoadCallBack(0, FileDownloadLoadCallBack);
        if (g_QelApi.FileDownloadRegStartCallBack) g_QelApi.FileDownloadRegStartCallBack(0, FileDownloadStartCallBack);
        if (g_QelApi.FileDownloadRegStopCallBack) g_QelApi.FileDownloadRegStopCallBack(0, FileDownloadStopCallBack);
        if (g_QelApi.FileDownloadRegStatusCallBack) g_QelApi.FileDownloadRegStatusCallBack(0, FileDownloadStatusCallBack);
        if (g_QelApi.FileDownloadRegResultCallback) g_QelApi.FileDownloadRegResultCallback(0, FileDownloadResultCallback);
        if (g_QelApi.FileDownloadRegCurrentInfoCallBack)
            g_QelApi.FileDownloadRegCurrentInfoCallBack(0, FileDownloadCurrentInfoCallBack);
        return 1;
    }
    // Empty when there is no text for this code; the message then says the reason is unknown.
    const std::string text = GetEngineErrorText(started);
    if (!text.empty()) {
        ShowAppMessage(
            "Failure in starting the dynamic link library(%s)! Error code: %s. \r\n Please download the the product "
            "from %s and reinstall it",
            library.c_str(), text.c_str(), kProductWebSite);
    } else {
        ShowAppMessage(
            "Failure in starting the dynamic link library(%s)! Unknown reason. \r\n Please download the the product "
            "from %s and reinstall it",
            library.c_str(), kProductWebSite);
    }
    return 0;
}

// Does nothing when the library or the slot is missing, so it can follow a failed load. The module
// stays loaded and the slots stay bound.
void EngineBinding::EndCore() {
    if (engineModule_ != nullptr && g_QelApi.EndCore != nullptr) g_QelApi.EndCore();
}
