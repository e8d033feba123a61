/*
 * Takes a download from the source list to the engine and turns the engine's reports into window
 * states. The first source is probed, pages and playlists give way to the streams they link to,
 * the settings are turned into job parameters, and the job is started, followed and stopped. A
 * call into the engine only says whether the request was taken; the outcome comes later through a
 * result handler, so the run state of the view carries the flow from one step to the next. The
 * source list, parsed URLs and settings are globals, and the job block reached through job_ holds
 * the id, the reset flag and the automatic start.
 */
#include "DownloadJobs.h"

#include "EngineBinding.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "AppCommandLine.h"
#include "GuiHelpers.h"
#include "QelCoreApi.h"
#include "SourceLoading.h"

// Where a trace line was written: the file name and the line.
#define TRACE_AT __FILE_NAME__, static_cast<unsigned>(__LINE__)

namespace {

// The bounded length matters: a field filled to its last byte has no terminator, and this still
// gives exactly N characters.
template <std::size_t N>
std::string TextOf(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// An engine code as the messages print it: its byte read as a signed number (163 gives -93).
int SignedCode(int code) { return static_cast<signed char>(code & 0xFF); }

// Only the low byte counts, the same byte that SignedCode prints.
bool IsAllSkipped(int code) { return (code & 0xFF) == QEL_ALL_SKIPPED; }

// Cuts a text of more than `limit` characters to its first `keep` followed by "...".
std::string Shorten(const std::string& text, std::size_t limit, std::size_t keep) {
    // The limits count characters, while `cut` is a byte offset. With limit 20 and keep 18, a text
    // of 20 characters stays whole and one of 21 becomes its first 18 plus "...".
    std::size_t chars = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts a multi-byte
        // character once and keeps the cut from splitting it.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        // Reached at the first byte of character keep + 1, so exactly `keep` characters lie before
        // the cut.
        if (chars == keep) cut = i;
        ++chars;
    }
    return chars > limit ? text.substr(0, cut) + "..." : text;
}

// Cuts one trailing line feed from a source's text; the text is always terminated afterwards.
void CutTrailingLineFeed(SourceRecord* record) {
    std::size_t length = strnlen(record->Text, sizeof record->Text);
    // A text without a terminator loses its last byte to make room for one.
    if (length == sizeof record->Text) record->Text[--length] = '\0';
    // One line feed goes and no more: "a\r\n" becomes "a\r".
    if (length > 0 && record->Text[length - 1] == '\n') record->Text[--length] = '\0';
    record->TextLength = static_cast<std::int32_t>(length);
}

// Refuses a text that does not fit instead of cutting it, and leaves the field as it was. The
// longest text accepted has N - 1 bytes, because the terminator needs the last one.
template <std::size_t N>
bool CopyText(char (&field)[N], const std::string& text) {
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// An empty folder gives the bare name; putting a slash in front would turn it into a path from the
// root. Either kind of slash at the end of the folder is accepted as the separator.
std::string JoinFolderAndFile(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace

// Exactly one source gets a complete destination path; every other count, zero included, gets the
// output folder and perhaps a common name. `firstSource` is read only for a single source without
// a configured name, so it may be null otherwise. After a false result the block can be partly
// filled and must not be used.
bool FillFileDownloadParams(const GuiSettings& settings, std::size_t sourceCount, const char* firstSource,
                            FileDownloadParams* params) {
    if (params == nullptr) return false;
    // Clearing first gives a zero to the fields that the chosen branches below leave out, such as
    // the divide unit when nothing is divided.
    std::memset(params, 0, sizeof *params);
    const std::string folder = TextOf(settings.OutputDirectry[0]);
    const std::string outputName = TextOf(settings.OutputFileName);
    // For a single source this only decides the NameGiven mark, since a non-empty OutputFileName
    // goes into the path either way. For several sources it also decides whether the name is
    // handed on.
    const bool nameGiven = settings.SameNameAsOrginal != 0 && !outputName.empty();

    if (sourceCount == 1) {
        params->OutputMode = 0;
        std::string name = outputName;
        if (name.empty()) {
            // A name taken from remote data must stay one name inside the output folder.
            if (!GetFileNameFromUrl(firstSource, &name)) return false;
            // The check comes after the cleaning because removing characters can change the name
            // or leave nothing of it.
            RemoveInvalidFileNameChars(&name);
            if (!IsValidFileName(name.c_str())) return false;
        }
        const std::string path = JoinFolderAndFile(folder, name);
        if (!CopyText(params->Dest.DestPath, path)) return false;
        params->DestPathLength = static_cast<std::int32_t>(path.size());
        params->NameGiven = nameGiven ? 1 : 0;
    } else {
        params->OutputMode = 1;
        params->DestPathLength = 0;
        if (!CopyText(params->Dest.Mode1.OutputFolder, folder)) return false;
        params->Dest.Mode1.FolderLength = static_cast<std::int32_t>(folder.size());
        if (nameGiven) {
            if (!CopyText(params->FileName, outputName)) return false;
            params->NameGiven = 1;
            params->FileNameLength = static_cast<std::int32_t>(outputName.size());
        } else {
            params->NameGiven = 0;
        }
    }

    params->SegmentsAllowed = 1;
    const std::uint32_t speed = settings.ConvertSpeed;
    const std::int32_t maxSubTasks = settings.MaxSubTaskNum;
    // Limits instead of wrapping: a speed of 70000 becomes 65535, where a plain cast would give
    // 4464.
    params->Speed = static_cast<std::uint16_t>(std::min<std::uint32_t>(speed, 0xFFFF));
    // A negative number of subtasks becomes 0.
    params->MaxSubTaskNum = static_cast<std::uint16_t>(std::clamp<std::int32_t>(maxSubTasks, 0, 0xFFFF));
    params->SkipDestIfExist = settings.SkipDestIfExist;
    params->MaxBandwidthIndex = settings.MaxBandwidth;

    const std::uint32_t unit = static_cast<std::uint32_t>(settings.DivideUnitNum);
    switch (settings.DivideFileMethod) {
        case 1:  // megabytes
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_SIZE;
            params->Exit.DivideUnitNum = unit;
            break;
        case 2: {  // minutes, handed on as seconds
            // The product is formed in 64 bits and then capped. 71582789 minutes are 4294967340
            // seconds, more than 32 bits hold, so the engine gets 4294967295 and not a wrapped 44.
            const std::uint64_t seconds = static_cast<std::uint64_t>(unit) * 60;
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_DURATION;
            params->Exit.DivideUnitNum =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds, std::numeric_limits<std::uint32_t>::max()));
            break;
        }
        case 3:  // seconds of silence, a 16-bit number
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_SILENCE;
            params->Exit.DivideUnitNum = static_cast<std::uint16_t>(unit);
            break;
        // This method takes no unit, so DivideUnitNum keeps the zero from the clearing above.
        case 6:
            params->Exit.DivideFileMethod = QEL_DIVIDE_BY_TITLE;
            break;
        default:
            params->Exit.DivideFileMethod = QEL_DIVIDE_NONE;
            break;
    }
    return true;
}

DownloadJobs::DownloadJobs(MainView& view, DownloadJob& job, SourceLoader& sources)
    : view_(view), job_(job), sources_(sources) {}

// ---- probing ----

void DownloadJobs::PostGetDownloadFileInfo() { view_.PostPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0); }

void DownloadJobs::RequestDownloadFileInfo() { view_.SendPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0); }

// A first source that was expanded or could not be probed leaves the list for good: it is
// remembered with the parsed URLs, so that no page or playlist that links back to it brings it
// in again (a loop of pages would otherwise never end).
void DownloadJobs::RemoveFirstSource() {
    if (g_SourceList.empty()) return;
    std::string text = TextOf(g_SourceList.front().Text);
    // The text was copied out first because the erase destroys its record. A URL already
    // remembered is not stored a second time.
    if (!IsParsedUrl(text.c_str())) g_ParsedUrls.push_back(std::move(text));
    g_SourceList.erase(g_SourceList.begin());
}

// Works on the front of the list until it holds something to probe, then sends a copy of it to the
// engine. A return of 0 there means only that the probe was accepted; OnLoadDownloadFileResult
// continues from its report.
void DownloadJobs::GetDownloadFileInformation() {
    UiTrace(4, "Key: GetDownloadFileInformation enter. %s(%u)", TRACE_AT);
    // A new probe ends the effect of an earlier reset; with the flag still set, a failed probe
    // would clear the whole list.
    job_.reset = false;
    if (g_SourceList.empty()) return;

    if (g_GuiSettings.AutoParse) {
        // A copy, because the list changes below while the text is still needed for the search and
        // for the parsed URLs.
        const std::string first = TextOf(g_SourceList.front().Text);
        if (IsPlaylistSource(first.c_str())) {
            // Added again, it is expanded and its items are appended; then the playlist itself
            // goes (items may have been put in front of it).
            if (sources_.AddSource(first.c_str()) && g_SourceList.size() >= 2) {
                // Runs only with at least two records in the list, so erasing the playlist cannot
                // empty it.
                auto it = std::find_if(g_SourceList.begin(), g_SourceList.end(),
                                       [&](const SourceRecord& r) { return TextOf(r.Text) == first; });
                if (it != g_SourceList.end()) {
                    if (!IsParsedUrl(first.c_str())) g_ParsedUrls.push_back(first);
                    g_SourceList.erase(it);
                }
            }
        }
        // Each round replaces the page at the front with its links, and the next front may be a
        // page again. The loop ends at a source that is no web page, at a stream type of 3 or
        // more, or at a page that yields nothing.
        while (!g_SourceList.empty()) {
            // Copied for the same reason: the parser gets its address while the list may change.
            const SourceRecord page = g_SourceList.front();
            const std::int32_t type = page.StreamType;
            if (!IsWebPageUrl(page.Text) || type >= 3) break;
            // A page that adds nothing is probed as it is.
            if (!sources_.ParseHttpContent(&page)) break;
            RemoveFirstSource();
        }
        // Expanding pages can use up the list. Leaving before the state changes keeps the window
        // from staying in kLoading with no probe under way.
        if (g_SourceList.empty()) return;
    }

    view_.SetRunState(MainView::kLoading);
    view_.RefreshControls();
    // The line feed is cut from this copy only; the record in the list keeps its text.
    SourceRecord request = g_SourceList.front();
    CutTrailingLineFeed(&request);
    const std::string text = TextOf(request.Text);

    if (g_QelApi.FileDownloadGetFileInfo == nullptr) {
        view_.SetRunState(MainView::kError);
        view_.RefreshControls();
        ShowMissingEntryPoint("fpFileDownloaderGetFileInfo");
        EndUnattendedRun(true);
        return;
    }
    if (g_QelApi.FileDownloadGetFileInfo(&request) != 0) {
        ShowAppMessage("Failure in getting the detailed information of %s! \r\n", text.c_str());
        view_.SetRunState(MainView::kError);
        EndUnattendedRun(true);
    } else {
        view_.SetFileInfoText(Shorten(text, 20, 18));
        view_.SetStatusText("Loading...");
        view_.SetRunState(MainView::kLoading);
    }
    view_.RefreshControls();
}

// A failed probe drops the source and moves on to the next, a page gives way to its links and is
// followed by a new probe, and anything else is shown as loaded. The code takes the front of the
// list to be the probed source.
void DownloadJobs::OnLoadDownloadFileResult(const DownloadLoadResult& result) {
    const int code = result.Result;
    UiTrace(4, "Key: OnLoadDownloadFileResult result:%d. %s(%u)", code, TRACE_AT);
    probed_ = result.Source;
    // Terminated by force because the parser and the download dialog receive this record later.
    probed_.Text[sizeof probed_.Text - 1] = '\0';
    const std::string text = TextOf(probed_.Text);
    const std::int32_t streamType = probed_.StreamType;

    if (code != 0) {
        // A failed web address is still searched for links. This must come before the removal and
        // the empty-list test, so that links found here let the run go on.
        if (IsHttpUrl(text.c_str()) && !IsShoutcastStreamType(streamType)) sources_.ParseHttpContent(&probed_);
        RemoveFirstSource();
        view_.SetRunState(MainView::kReady);
        view_.RefreshControls();
        // After a reset the rest of the list is dropped, without a message and without another
        // probe.
        if (job_.reset) {
            g_SourceList.clear();
            return;
        }
        // A failure is reported only when no source is left; until then the failed ones are passed
        // over silently.
        if (!g_SourceList.empty()) {
            PostGetDownloadFileInfo();  // the next source
            return;
        }
        const std::string reason = GetEngineErrorText(code);
        if (!reason.empty() && IsAllSkipped(code)) {
            ShowAppMessage("%s. ", reason.c_str());
        } else if (!reason.empty()) {
            ShowAppMessage("Failure in loading the URL(%s)! Error reason: %s. \r\n Please contact %s(%s) for more information.",
                           text.c_str(), reason.c_str(), kMakerFullName, kProductWebSite);
        } else {
            ShowAppMessage("Failure in loading the URL(%s)! Error code: %d. \r\n Please contact %s(%s) for more information.",
                           text.c_str(), SignedCode(code), kMakerFullName, kProductWebSite);
        }
        // Sources that were all skipped do not count as a failure of an unattended run.
        EndUnattendedRun(!IsAllSkipped(code));
        return;
    }

    // Writing the probed type back lets the page loop in GetDownloadFileInformation see it: from
    // type 3 on, the source is no longer expanded as a page.
    if (!g_SourceList.empty()) g_SourceList.front().StreamType = streamType;
    if ((streamType == 2 || streamType == 7) && g_GuiSettings.AutoParse) {
        // A page or metafile is replaced by the streams it links to; one that links to none is
        // shown as loaded like any source.
        if (sources_.ParseHttpContent(&probed_)) {
            // The page is removed only when other sources stand beside it, so the list is not
            // emptied here.
            if (g_SourceList.size() > 1) {
                RemoveFirstSource();
                view_.RefreshControls();
            }
            if (!job_.reset) PostGetDownloadFileInfo();
            return;
        }
    }
    ShowDownloadItem(text.c_str(), &result.Info);
    view_.SetRunState(MainView::kLoaded);
    view_.RefreshControls();
    // An automatic start follows at once: the message carries 1 for several sources and 0 for one.
    if (job_.autoStart >= 1 && !g_SourceList.empty()) {
        view_.PostPrivateMessage(UM_START_TRANS_DOWNLOADING, g_SourceList.size() > 1 ? 1 : 0, 0);
    }
}

void DownloadJobs::ShowDownloadItem(const char* text, const DownloadFileInfo* info) {
    const std::string shown = Shorten(text ? text : "", 50, 48);
    std::string size;
    std::int32_t streamType = 0;
    if (info != nullptr) {
        const std::uint32_t fileSize = info->FileSize;
        const std::uint32_t bytesDone = info->BytesDone;
        // While the total size is unknown (0), the bytes received so far are shown in its place.
        size = FormatByteSize(fileSize != 0 ? fileSize : bytesDone);
        streamType = info->StreamType;
    }
    if (IsShoutcastStreamType(streamType)) {
        view_.SetFileInfoText(shown + "  " + "shout cast" + "                    " + size);
    } else {
        view_.SetFileInfoText(shown + "  " + size);
    }

    // During a run the status line comes from status_, not from `info`, so the report must be
    // stored there before this call. A stream title wins over the file count, and that over the
    // plain text.
    if (view_.GetRunState() == MainView::kRunning) {
        const std::string title = TextOf(status_.Info.StreamTitle);
        if (!title.empty()) {
            view_.SetStatusText("Stream title: " + title);
        } else if (status_.OutputMode == 1) {
            // SourcesDone counts finished sources, so 2 done of 5 reads "Downloading file 3 of
            // 5... ".
            view_.SetStatusText("Downloading file " + std::to_string(status_.SourcesDone + 1) + " of " +
                                std::to_string(status_.SourceCount) + "... ");
        } else {
            view_.SetStatusText("Downloading...");
        }
        return;
    }
    const std::size_t count = g_SourceList.size();
    if (count == 1) {
        view_.SetStatusText("Please press 'Start' to download the ready file.");
    } else if (count > 1) {
        view_.SetStatusText(std::to_string(count) + " files loaded. Please press 'Start' to download the ready files");
    } else {
        view_.SetStatusText("");
    }
}

void DownloadJobs::EndUnattendedRun(bool failed) {
    // The close is posted, not carried out here, because callers such as
    // GetDownloadFileInformation go on using the view after this call.
    if (NoteUnattendedJobEnd(failed)) view_.PostPrivateMessage(UM_CLOSE_APP, 0, 0);
}

// ---- starting ----

void DownloadJobs::OnStartButton() {
    UiTrace(-1, "Click 'Start'. ");
    // One button serves as start, reset or stop depending on the run state. kError falls to the
    // default and does nothing.
    switch (view_.GetRunState()) {
        case MainView::kReady:
        case MainView::kLoaded:
            if (!g_SourceList.empty()) {
                ShowDownloadSettings();
            } else {
                ShowAppMessage(kLoadPrompt);
            }
            break;
        case MainView::kLoading:
            OnReset();
            break;
        case MainView::kStarting:
        case MainView::kRunning:
        case MainView::kStopping:
            OnStop();
            break;
        default:
            break;
    }
}

void DownloadJobs::OnStartDownloadingCommand() {
    UiTrace(-1, "Click 'Start'. ");
    ShowDownloadSettings();
}

void DownloadJobs::ShowDownloadSettings() {
    UiTrace(4, "Key: OnStop enter. %s(%u)", TRACE_AT);
    // The state is examined again because OnStartDownloadingCommand comes here without passing the
    // button's own switch.
    switch (view_.GetRunState()) {
        case MainView::kReady:
        case MainView::kLoaded:
            if (!g_SourceList.empty()) {
                view_.RunDownloadDialog(probed_);
            } else {
                ShowAppMessage(kLoadPrompt);
            }
            break;
        case MainView::kLoading:
            OnReset();
            break;
        case MainView::kStarting:
        case MainView::kRunning:
        case MainView::kStopping:
            OnStop();
            break;
        default:
            break;
    }
}

void DownloadJobs::OnStartTransDownloading(std::uintptr_t wParam) {
    UiTrace(4, "Key: OnStartTransDownloading enter. %s(%u)", TRACE_AT);
    // The engine gets the current log settings before the job begins; without this entry the job
    // starts all the same.
    if (g_QelApi.SetLogParams) g_QelApi.SetLogParams(&g_GuiSettings.LogParams);
    // One job for all loaded sources, whether there are one or several.
    if (wParam == 0 || wParam == 1) StartSingleFileDownload();
}

// Builds a linked copy of the source list, fills the parameters and hands both to the engine. The
// result 1 means that the engine took the job; whether it really runs is known only in
// OnStartFiledownloadResult.
int DownloadJobs::StartSingleFileDownload() {
    UiTrace(4, "Key: StartSingleFileDownload enter. %s(%u)", TRACE_AT);
    view_.SetRunState(MainView::kStarting);
    view_.RefreshControls();

    // 0 means "no job", so an id of 0 is never used.
    std::uint32_t id = g_QelApi.RAND32 ? g_QelApi.RAND32() : job_.id + 1;
    // If the drawn id is 0, the previous id plus one is used, and 1 when that wraps: 4294967295 +
    // 1 gives 0 in 32 bits.
    if (id == 0) id = job_.id + 1 != 0 ? job_.id + 1 : 1;
    job_.id = id;

    std::vector<SourceNode> chain;
    try {
        // The vector gets its full size before any linking, because Next holds addresses of its
        // elements and later growth would leave them dangling.
        chain.resize(g_SourceList.size());
    } catch (const std::bad_alloc&) {
        view_.SetRunState(MainView::kError);
        view_.RefreshControls();
        EndUnattendedRun(true);
        return 0;
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        chain[i].Source = g_SourceList[i];
        CutTrailingLineFeed(&chain[i].Source);
        chain[i].Next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }

    // The name is derived from the copy in the chain, whose line feed is already cut. An empty
    // chain passes null, which is not read for a count of 0.
    if (!FillFileDownloadParams(g_GuiSettings, chain.size(), chain.empty() ? nullptr : chain[0].Source.Text,
                                &job_.params)) {
        view_.SetRunState(MainView::kError);
        view_.RefreshControls();
        EndUnattendedRun(true);
        return 0;
    }

    if (g_QelApi.FileDownloadStart == nullptr) {
        ShowMissingEntryPoint("fpFileDownloaderStart");
        view_.SetRunState(MainView::kError);
        view_.RefreshControls();
        EndUnattendedRun(true);
        return 0;
    }
    view_.SetRunState(MainView::kStarting);
    view_.RefreshControls();
    const int code = g_QelApi.FileDownloadStart(id, chain.empty() ? nullptr : chain.data(), &job_.params);
    if (code != 0) {
        ShowAppMessage("Failure in starting the process! Error code: %d\r\n", SignedCode(code));
        view_.SetRunState(MainView::kError);
    }
    view_.RefreshControls();
    // Runs after the state and controls are settled. Codes that IsDoneOrSkipped accepts end an
    // unattended run without counting as a failure.
    if (code != 0) EndUnattendedRun(!IsDoneOrSkipped(code));
    return code == 0 ? 1 : 0;  // the chain goes here: the engine has copied it
}

void DownloadJobs::OnStartFiledownloadResult(const JobStartResult& result) {
    const int code = result.Result;
    UiTrace(4, "Key: OnStartFiledownloadResult result:%d. %s(%u)", code, TRACE_AT);
    if (code != 0) {
        const std::string reason = GetEngineErrorText(code);
        if (reason.empty()) {
            ShowAppMessage("Failure in starting the downloading process! Error code: %d. \r\n Please contact %s(%s) and "
                           "send us the url. \r\n So we can find out the reason of your problem.",
                           SignedCode(code), kMakerFullName, kProductWebSite);
        } else if (IsAllSkipped(code)) {
            ShowAppMessage("%s. ", reason.c_str());
        } else {
            ShowAppMessage("Failure in starting the downloading process! Error reason: %s. \r\n Please contact %s(%s) "
                           "and send us the url. \r\n So we can find out the reason of your problem.",
                           reason.c_str(), kMakerFullName, kProductWebSite);
        }
        // A job that did not start takes all its sources with it, and the window returns to kReady
        // instead of kError.
        g_SourceList.clear();
        view_.SetStatusText(kLoadPrompt);
        view_.SetRunState(MainView::kReady);
        view_.RefreshControls();
        EndUnattendedRun(!IsDoneOrSkipped(code));
        return;
    }
    view_.SetRunState(MainView::kRunning);
    view_.RefreshControls();
    // Only an automatically started job with a duration of at least 1 gets the stop timer: 60
    // gives 80000 milliseconds. The multiplication is done in 64 bits because durations above
    // 2147483 would overflow a 32-bit int.
    const std::int32_t duration = g_GuiSettings.ScheduleDuration;
    if (job_.autoStart >= 1 && duration >= 1) {
        // The scheduled length plus 20 seconds.
        view_.SetScheduleStopTimer(static_cast<std::uint64_t>(duration) * 1000 + 20000);
    }
}

// ---- running ----

void DownloadJobs::OnProgressDownloading(std::uintptr_t wParam, std::intptr_t lParam, const DownloadStatus& status) {
    UiTrace(5, "Debug: OnProgressDownloading enter. %s(%u)", TRACE_AT);
    // Stored before anything else, since ShowDownloadItem and ShowProgress both read this copy.
    status_ = status;
    if (lParam == 1) {
        // A status report that arrives outside kRunning, for example while stopping, changes
        // nothing on screen. The end report (lParam 0) passes in every state.
        if (view_.GetRunState() != MainView::kRunning) return;
        if (status_.Info.FileSize != 0) view_.ShowProgressBar(true);
        if (wParam == 0) {  // another source or stage than before
            ShowDownloadItem(TextOf(status_.SourceText).c_str(), &status_.Info);
            view_.Repaint();
        }
    }
    ShowProgress(lParam);
}

// 0 finishes the job, 1 is a normal report, and any other value hides the bar but still updates
// position and caption. OnStopFiledownloadResult also calls it with 0.
void DownloadJobs::ShowProgress(std::intptr_t lParam) {
    if (lParam == 0) {
        view_.ShowProgressBar(false);
        view_.SetStatusText("Downloading finished");
        view_.SetRunState(MainView::kReady);
        view_.RefreshControls();
        // An id of 0 makes a later OnStop return to kReady without asking the engine to cancel.
        job_.id = 0;
    } else if (lParam != 1) {
        view_.ShowProgressBar(false);
    }

    const std::uint16_t percent = status_.Percent;
    view_.SetProgressRange(500, 600);
    // The bar runs from 500 to 600, one step per percent: 37 gives 537, and values above 100 stay
    // at 600.
    view_.SetProgressPos(500 + std::min<int>(percent, 100));

    if (lParam == 0) {
        view_.SetCaption(kProductName);
        // Cleared so that the next job does not begin with the old title and counts. This must
        // follow the reading of the percentage above.
        status_ = DownloadStatus{};
        return;
    }
    const std::uint32_t fileSize = status_.Info.FileSize;
    if (status_.OutputMode == 1) {
        view_.SetCaption("[" + std::to_string(status_.SourcesDone + 1) + " of " + std::to_string(status_.SourceCount) +
                         "] " + kProductName);
    } else if (fileSize != 0) {
        view_.SetCaption("[" + std::to_string(percent) + "%] " + kProductName);
    } else {
        const std::uint32_t bytesDone = status_.Info.BytesDone;
        view_.SetCaption("[" + FormatByteSize(bytesDone) + "]" + kProductName);
    }
}

void DownloadJobs::OnDownloadCurrentInfo(const CodeInfo& info) {
    // Texts that arrive after a reset are dropped until the next probe clears the flag.
    if (job_.reset) return;
    const int state = view_.GetRunState();
    if (state == MainView::kReady || state == MainView::kLoading) {
        view_.SetStatusText(TextOf(info.Text));
        view_.SetPromptCountdown(1);
        view_.Repaint();
        return;
    }
    const std::int32_t infoState = info.State, kind = info.Kind;
    // While a job is active, only reports of kind 1 with state 0 or 3 reach the window. They
    // replace the file line as well as the status line and hide the bar.
    if ((state == MainView::kStarting || state == MainView::kRunning || state == MainView::kStopping) &&
        (infoState == 3 || infoState == 0) && kind == 1) {
        view_.SetFileInfoText(TextOf(info.Source.Text));
        view_.SetStatusText(TextOf(info.Text));
        view_.ShowProgressBar(false);
        view_.Repaint();
    }
}

// ---- stopping ----

void DownloadJobs::OnStop() {
    UiTrace(4, "Key: OnStop enter. %s(%u)", TRACE_AT);
    // Without a job there is nothing to cancel, so the window simply goes back to its idle state.
    if (job_.id == 0) {
        view_.SetStatusText(kLoadPrompt);
        view_.SetRunState(MainView::kReady);
        view_.RefreshControls();
        return;
    }
    if (g_QelApi.FileDownloadCancel == nullptr) return;
    const int code = g_QelApi.FileDownloadCancel(job_.id);
    if (code != 0) {
        ShowAppMessage("Failure in stopping the process!Error code:%d \r\n", SignedCode(code));
        view_.SetRunState(MainView::kError);
    } else {
        // The engine has only accepted the request; OnStopFiledownloadResult leaves this state
        // once the stop is reported.
        view_.SetRunState(MainView::kStopping);
    }
    view_.RefreshControls();
}

void DownloadJobs::OnStopFiledownloadResult(const JobStopResult& result) {
    const int code = result.Result;
    if (code != 0) {
        ShowAppMessage("Failure in stopping the process! Error code: %d. \r\n", SignedCode(code));
        view_.SetRunState(MainView::kError);
    } else {
        // Must come before the state is chosen, because it sets kReady itself; kLoaded then
        // replaces that when sources remain.
        ShowProgress(0);  // the end of the job
        if (!g_SourceList.empty()) {
            view_.SetRunState(MainView::kLoaded);
        } else {
            g_SourceList.clear();
            // The parsed URLs are forgotten only together with an empty list. While sources
            // remain, pages already expanded stay barred.
            g_ParsedUrls.clear();
            view_.SetRunState(MainView::kReady);
        }
    }
    view_.RefreshControls();
    UiTrace(4, "Key: OnStopFiledownloadResult result:%d. %s(%u)", code, TRACE_AT);
    // Cleared even after a failed stop, so that the next loaded source waits for the user.
    job_.autoStart = 0;
}

void DownloadJobs::OnReset() {
    UiTrace(5, "Debug: OnReset enter. %s(%u)", TRACE_AT);
    if (g_QelApi.FileDownloadReset == nullptr) return;
    g_QelApi.FileDownloadReset();
    // The probe may still report back. With this flag set, OnLoadDownloadFileResult answers a
    // failure by clearing the source list, which this method leaves as it is.
    job_.reset = true;
    view_.SetStatusText(kLoadPrompt);
    view_.SetRunState(MainView::kReady);
    view_.RefreshControls();
}

// ---- the product list ----

ProductNode* DownloadJobs::FindProductNode(int id) {
    // The nodes are owned by the list through their `next` links; the caller gets a plain pointer,
    // valid only while the node stays in the list, or null for an unknown id.
    for (ProductNode* node = g_ProductList.get(); node != nullptr; node = node->next.get()) {
        if (node->id == id) return node;
    }
    return nullptr;
}

void DownloadJobs::OnStopRecordHotChannel() {
    UiTrace(4, "Key: OnStopRecordHotChannel enter . %s(%u)", TRACE_AT);
    // Without a selected hot channel there is no id, and nothing happens.
    if (std::optional<std::int32_t> id = view_.GetHotChannelProductId()) StopProductNode(*id);
}

void DownloadJobs::OnExitRecording() {
    UiTrace(4, "Key: OnExitRecording enter . %s(%u)", TRACE_AT);
    if (g_QelApi.FileDownloadCancel == nullptr) {
        ShowMissingEntryPoint("fpFileDownloaderCancel");
        return;
    }
    bool stopping = false;
    // Asks for a cancel of every node, whatever its queueWord. A refusal is only traced, so one
    // failing entry does not keep the others from being stopped.
    for (ProductNode* node = g_ProductList.get(); node != nullptr; node = node->next.get()) {
        const int code = g_QelApi.FileDownloadCancel(static_cast<std::uint32_t>(node->id));
        if (code != 0) {
            UiTrace(-1, "Failure in stopping Downloader(ID:%d)!Error code:%d", node->id, SignedCode(code));
        } else {
            stopping = true;
        }
    }
    // Only a stop that an entry took makes the window wait for it.
    if (stopping) {
        view_.SetRunState(MainView::kStopping);
        view_.RefreshControls();
    }
}

void DownloadJobs::OnStopRecording(std::uintptr_t wParam, std::intptr_t lParam) {
    // lParam 1 stops everything and takes precedence over wParam. Otherwise a nonzero wParam is
    // the product id, and 0 stands for the selected hot channel.
    if (lParam == 1) {
        OnExitRecording();
    } else if (wParam != 0) {
        StopProductNode(static_cast<int>(wParam));
    } else {
        OnStopRecordHotChannel();
    }
}

void DownloadJobs::StopProductNode(int id) {
    ProductNode* node = FindProductNode(id);
    // The value 6 is written below after an accepted cancel, so a second request for the same
    // entry ends here. Unknown ids and entries at 4 or 5 are passed over too.
    if (node == nullptr || node->queueWord == 4 || node->queueWord == 5 || node->queueWord == 6) return;
    if (g_QelApi.FileDownloadCancel == nullptr) return;
    const int code = g_QelApi.FileDownloadCancel(static_cast<std::uint32_t>(id));
    if (code != 0) {
        ShowAppMessage("Failure in stopping Downloader(ID:%d)!Error code:%d \r\n", id, SignedCode(code));
        view_.SetRunState(MainView::kError);
    } else {
        view_.SetRunState(MainView::kStopping);
        // Marked only on success; after a refused cancel the entry keeps its value and can be
        // asked to stop again.
        node->queueWord = 6;
    }
    view_.RefreshControls();
}
