/*
 * Drives DownloadJobs against a fake engine and a fake main window, calling its handlers by hand
 * in the order of a real job: probe, probe result, start, start result, progress and stop.
 * Handlers ask for the next step by posting a message to the view; a test takes the message out
 * and makes the call itself, so nothing runs between two lines. The view, the job record, the
 * global source list and the settings are shared state, and a test that skips a step sets them as
 * that step would. Small builders make the engine's reports, and the fixture brings a job to the
 * loaded or the running state.
 */
#include "DownloadJobs.h"
#include "AppCommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "GuiHelpers.h"
#include "download_test_support.h"

using namespace download_testing;

namespace {

// Written out in full instead of being built from the program's own constants, so a change to
// those shows up here as a failed comparison.
constexpr const char* kContact = "Veltrane Software(https://www.veltrane.example/corvasso/)";

// The type is put both into the source and into the stream information, as the two must agree.
// Type 1 is an ordinary file or stream and type 2 a web page, which the result handler expands
// into its links.
DownloadLoadResult LoadResult(int code, const std::string& text, std::int32_t type = 1, std::uint32_t size = 0) {
    DownloadLoadResult r{};
    r.Result = code;
    r.Source = Source(text, type);
    r.Info.StreamType = type;
    r.Info.FileSize = size;
    return r;
}

// An ordinary struct with strings, so that table rows can be copied and kept; Status turns it into
// the fixed-size record of the engine. The field done stays 0 in what Report makes, which is why a
// job of two sources reads "file 1 of 2".
struct StatusFields {
    std::string source;
    std::uint16_t percent = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t bytesDone = 0;
    std::int32_t outputMode = 0;
    std::uint16_t count = 1, done = 0;
    std::string title;
};

// A status report: the source, its percent and size (0 unknown), the bytes written, and for a
// job of several sources output mode 1 with the count; a stream title when given.
StatusFields Report(const std::string& source, std::uint16_t percent, std::uint32_t fileSize, std::uint32_t bytesDone = 0,
                    std::uint16_t count = 1, const std::string& title = "") {
    StatusFields f;
    f.source = source;
    f.percent = percent;
    f.fileSize = fileSize;
    f.bytesDone = bytesDone;
    f.outputMode = count > 1 ? 1 : 0;
    f.count = count;
    f.title = title;
    return f;
}

// The record is zeroed first, so fields not named here read as 0. The texts are written with
// snprintf, which cuts them to the buffer and still ends them with a zero, whatever their length.
DownloadStatus Status(const StatusFields& f) {
    DownloadStatus s{};
    s.OutputMode = f.outputMode;
    s.SourceCount = f.count;
    s.SourcesDone = f.done;
    std::snprintf(s.SourceText, sizeof s.SourceText, "%s", f.source.c_str());
    s.Percent = f.percent;
    s.Info.FileSize = f.fileSize;
    s.Info.BytesDone = f.bytesDone;
    s.Info.StreamType = 1;
    std::snprintf(s.Info.StreamTitle, sizeof s.Info.StreamTitle, "%s", f.title.c_str());
    return s;
}

// Only the code matters to the handlers tested here, and 0 means success; the rest of the record
// is zero. The stop result below is built in the same way.
JobStartResult StartResult(int code) {
    JobStartResult r{};
    r.Result = code;
    return r;
}

JobStopResult StopResult(int code) {
    JobStopResult r{};
    r.Result = code;
    return r;
}

// The name in brackets is the one the message shows for a missing engine function, not the name of
// the field in the table: FileDownloadStart appears as "fpFileDownloaderStart".
std::string MissingEntry(const char* name) {
    return std::string("Failure in loading the dynamic link library! Error code: the pointer of function(") + name +
           ") is null. \r\n Please download the the product from https://www.veltrane.example/corvasso/ and "
           "reinstall it";
}

class DownloadJobsTest : public DownloadRoadTest {
protected:
    // Loads the sources as the user's Load > URL would for each text, probes the first and
    // answers the probe with success.
    void LoadAndProbe(const std::vector<std::string>& texts, std::uint32_t size = 1572864) {
        // Replaces whatever an earlier table row left in the global list. The texts must not be
        // empty, because the answer below is made for the first of them.
        g_SourceList.clear();
        for (const std::string& t : texts) g_SourceList.push_back(Source(t));
        jobs.GetDownloadFileInformation();
        jobs.OnLoadDownloadFileResult(LoadResult(0, texts.front(), 1, size));
        // Drops what the probe result posted, so a test that looks at the messages later sees only
        // those of its own steps.
        view.TakePosted();
    }
    // Starts the loaded sources and answers the start with success.
    void StartRunning() {
        // The argument is the batch flag that the posted start message carries: 1 for more than
        // one source, else 0. The second call is the engine's answer, without which the state
        // would stay at kStarting.
        jobs.OnStartTransDownloading(g_SourceList.size() > 1 ? 1 : 0);
        jobs.OnStartFiledownloadResult(StartResult(0));
    }
};

}  // namespace

TEST_F(DownloadJobsTest, MainRoadFromTheTypedUrlToTheFinishedDownload) {
    // Load > URL with a text that ends in a line feed.
    view.loadAnswer = "http://host/music/song.mp3\n";
    // Loading only fills the list and posts the probe request; the engine is not asked until the
    // next call. The line feed at the end of the typed text is already gone by then, as the probed
    // address shows.
    loader.OnLoadUrl();
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));

    jobs.GetDownloadFileInformation();
    EXPECT_EQ(Engine().probed, (std::vector<std::string>{"http://host/music/song.mp3"}));
    EXPECT_EQ(view.state, MainView::kLoading);
    EXPECT_EQ(view.fileInfo, "http://host/music/...");
    EXPECT_EQ(view.status, "Loading...");

    jobs.OnLoadDownloadFileResult(LoadResult(0, "http://host/music/song.mp3", 1, 1572864));
    EXPECT_EQ(view.state, MainView::kLoaded);
    // The size is split into whole megabytes and the kilobytes left over: 1572864 bytes are 1
    // times 1048576 plus 512 times 1024, so the figures after the point count kilobytes and are
    // not a decimal fraction.
    EXPECT_EQ(view.fileInfo, "http://host/music/song.mp3  1.512M");
    EXPECT_EQ(view.status, "Please press 'Start' to download the ready file.");
    EXPECT_EQ(+g_SourceList.front().StreamType, 1);
    EXPECT_TRUE(view.TakePosted().empty());  // the user starts it

    // The button only opens the dialog with the loaded sources. The job itself begins with the
    // next call, which stands for the dialog's answer.
    jobs.OnStartButton();
    EXPECT_EQ(view.downloadDialogSources, (std::vector<std::string>{"http://host/music/song.mp3"}));

    // The dialog's OK.
    jobs.OnStartTransDownloading(0);
    EXPECT_EQ(Engine().logParams, 2);  // the load and the start each set the log filter
    ASSERT_EQ(Engine().starts.size(), 1u);
    const EngineCalls::Start& start = Engine().starts[0];
    EXPECT_EQ(start.id, 0x1234u);
    EXPECT_EQ(start.sources, (std::vector<std::string>{"http://host/music/song.mp3"}));
    EXPECT_STREQ(start.params.Dest.DestPath, "/out/song.mp3");
    // The engine has taken the job but not yet reported on it. Progress counts only once the start
    // result has moved the state on to kRunning.
    EXPECT_EQ(view.state, MainView::kStarting);

    jobs.OnStartFiledownloadResult(StartResult(0));
    EXPECT_EQ(view.state, MainView::kRunning);
    EXPECT_FALSE(view.stopTimerMs);  // not started automatically

    jobs.OnProgressDownloading(0, 1, Status(Report("http://host/music/song.mp3", 40, 1572864)));
    EXPECT_TRUE(view.progressShown);
    // The download uses the part of the bar from 500 to 600, so the percentage is added to 500: 40
    // gives 540, 70 gives 570 and the finished job 600.
    EXPECT_EQ(view.progressLower, 500);
    EXPECT_EQ(view.progressUpper, 600);
    EXPECT_EQ(view.progressPos, 540);
    EXPECT_EQ(view.caption, "[40%] Corvasso");
    EXPECT_EQ(view.status, "Downloading...");

    // The same source and stage: only the progress moves.
    const int writes = view.fileInfoWrites;
    jobs.OnProgressDownloading(1, 1, Status(Report("http://host/music/song.mp3", 70, 1572864)));
    EXPECT_EQ(view.fileInfoWrites, writes);
    EXPECT_EQ(view.progressPos, 570);

    // The result callback's end of the job.
    jobs.OnProgressDownloading(1, 0, Status(Report("http://host/music/song.mp3", 100, 1572864)));
    EXPECT_FALSE(view.progressShown);
    EXPECT_EQ(view.progressPos, 600);
    EXPECT_EQ(view.status, "Downloading finished");
    EXPECT_EQ(view.caption, "Corvasso");
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_EQ(job.id, 0u);
    // The last status is kept to notice a change of source or stage. It is wiped with the job, so
    // the next one is not compared with old values.
    EXPECT_EQ(+jobs.KeptStatus().Percent, 0);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(DownloadJobsTest, RunningJobShowsCaptionAndStatusByWhatTheStatusReports) {
    // Each row is one kind of job: the report to send, how many sources to load, and what the
    // window should then show. The last field tells whether the progress bar appears.
    struct Case {
        const char* name;
        StatusFields status;
        std::size_t sources;
        const char* caption;
        const char* statusLine;
        bool bar;
    };
    // With a known size the caption shows the percentage, for several sources the file count
    // instead. A size of 0 leaves no percentage, so the bytes written are shown and the bar stays
    // hidden: 1572864 reads 1.512M and 2048 reads 2k. A stream title takes the place of
    // "Downloading...".
    const Case cases[] = {
        {"sized file", Report("http://h/a.mp3", 25, 4000), 1, "[25%] Corvasso", "Downloading...", true},
        {"first of two", Report("http://h/a.mp3", 3, 4000, 0, 2), 2, "[1 of 2] Corvasso", "Downloading file 1 of 2... ",
         true},
        {"live stream", Report("http://h/live", 0, 0, 1572864), 1, "[1.512M]Corvasso", "Downloading...", false},
        {"titled stream", Report("http://h/live", 0, 0, 2048, 1, "Artist - Song"), 1, "[2k]Corvasso",
         "Stream title: Artist - Song", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts(c.sources, c.status.source);
        // Numbers the sources from the second on, so that they differ. The first keeps its text
        // and so matches the source named in the report.
        for (std::size_t i = 1; i < texts.size(); ++i) texts[i] += std::to_string(i);
        LoadAndProbe(texts);
        StartRunning();
        // Hidden by hand, so that a row expecting the bar has to see it shown by the report
        // itself.
        view.progressShown = false;
        jobs.OnProgressDownloading(0, 1, Status(c.status));
        EXPECT_EQ(view.caption, c.caption);
        EXPECT_EQ(view.status, c.statusLine);
        EXPECT_EQ(view.progressShown, c.bar);
        EXPECT_EQ(+Engine().starts.back().params.OutputMode, c.sources > 1 ? 1 : 0);
        // Ends the job, so the next row begins with no job id and no kept status.
        jobs.OnProgressDownloading(1, 0, Status(c.status));
    }
}

TEST_F(DownloadJobsTest, StatusReportsOutsideTheRunningStateChangeNothing) {
    LoadAndProbe({"http://h/a.mp3"});
    view.caption = "before";
    // The source is loaded but no job was started, so a report arriving now must not move
    // anything. The position of -1 is the one the view began with.
    jobs.OnProgressDownloading(0, 1, Status(Report("http://h/a.mp3", 50, 10)));
    EXPECT_EQ(view.caption, "before");
    EXPECT_EQ(view.state, MainView::kLoaded);
    EXPECT_EQ(view.progressPos, -1);
}

TEST_F(DownloadJobsTest, JobBlockIsTakenFromTheSettings) {
    // A row gives the settings, then the result. When ok is false the fields after it are not
    // looked at, and a destPath of null belongs to output mode 1, where folder and name are stored
    // apart.
    struct Case {
        const char* name;
        std::size_t sources;
        const char* first;
        const char* outputName;
        std::int32_t sameName;
        std::int32_t divideMethod, divideUnit;
        bool ok;
        std::int32_t outputMode;
        const char* destPath;  // mode 0
        std::int16_t nameGiven;
        const char* fileName;  // mode 1
        std::int32_t exitMethod;
        std::uint32_t exitUnit;
    };
    // A single source uses the given name even without the same-name switch, which then only
    // leaves NameGiven at 0; several sources drop the name altogether. Of the division units, 3
    // minutes become 180, 65541 keeps its low 16 bits and leaves 5, and method 6 gets 0. An
    // address ending in ".." or "*" gives no usable name and is refused.
    const Case cases[] = {
        {"name from the URL", 1, "http://h/dir/b.mp3?x=1", "", 0, 0, 0, true, 0, "/out/b.mp3", 0, "", 0, 0},
        {"given name", 1, "http://h/b.mp3", "mine.mp3", 1, 0, 0, true, 0, "/out/mine.mp3", 1, "", 0, 0},
        {"name without the same-name switch", 1, "http://h/b.mp3", "mine.mp3", 0, 0, 0, true, 0, "/out/mine.mp3", 0,
         "", 0, 0},
        {"several with a name", 2, "http://h/b.mp3", "mine", 1, 0, 0, true, 1, nullptr, 1, "mine", 0, 0},
        {"several without", 2, "http://h/b.mp3", "mine", 0, 0, 0, true, 1, nullptr, 0, "", 0, 0},
        {"by size", 1, "http://h/b.mp3", "", 0, 1, 5, true, 0, "/out/b.mp3", 0, "", 1, 5},
        {"by minutes", 1, "http://h/b.mp3", "", 0, 2, 3, true, 0, "/out/b.mp3", 0, "", 2, 180},
        {"by silence, 16 bits", 1, "http://h/b.mp3", "", 0, 3, 65541, true, 0, "/out/b.mp3", 0, "", 3, 5},
        {"by title", 1, "http://h/b.mp3", "", 0, 6, 9, true, 0, "/out/b.mp3", 0, "", 6, 0},
        {"unknown method", 1, "http://h/b.mp3", "", 0, 4, 9, true, 0, "/out/b.mp3", 0, "", 0, 0},
        {"name leaving the folder", 1, "http://h/a/..", "", 0, 0, 0, false, 0, nullptr, 0, "", 0, 0},
        {"no name at all", 1, "http://h/*", "", 0, 0, 0, false, 0, nullptr, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiSettings& s = g_GuiSettings;
        CopySettingText(s.OutputFileName, c.outputName);
        s.SameNameAsOrginal = c.sameName;
        s.DivideFileMethod = c.divideMethod;
        s.DivideUnitNum = c.divideUnit;
        s.ConvertSpeed = 80;
        s.MaxSubTaskNum = 4;
        s.SkipDestIfExist = 1;
        s.MaxBandwidth = 7;
        FileDownloadParams p;
        // Filled with a byte that is not zero, so a field the function forgets to write fails its
        // comparison, even where 0 is expected.
        std::memset(&p, 0xEE, sizeof p);  // what an earlier job left
        ASSERT_EQ(FillFileDownloadParams(s, c.sources, c.first, &p), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(+p.OutputMode, c.outputMode);
        EXPECT_EQ(+p.NameGiven, c.nameGiven);
        // OutputMode decides which form of Dest was filled, so only that one may be read.
        if (c.outputMode == 0) {
            EXPECT_STREQ(p.Dest.DestPath, c.destPath);
            EXPECT_EQ(+p.DestPathLength, static_cast<std::int32_t>(std::strlen(c.destPath)));
        } else {
            EXPECT_EQ(+p.DestPathLength, 0);
            EXPECT_STREQ(p.Dest.Mode1.OutputFolder, "/out");
            EXPECT_EQ(+p.Dest.Mode1.FolderLength, 4);
        }
        // Empty for a single source even when a name was given, since the name is already part of
        // the destination path there.
        EXPECT_STREQ(p.FileName, c.fileName);
        EXPECT_EQ(+p.FileNameLength, static_cast<std::int32_t>(std::strlen(c.fileName)));
        EXPECT_EQ(+p.Exit.DivideFileMethod, c.exitMethod);
        EXPECT_EQ(+p.Exit.DivideUnitNum, c.exitUnit);
        EXPECT_EQ(+p.SegmentsAllowed, 1u);
        EXPECT_EQ(+p.Speed, 80);
        EXPECT_EQ(+p.MaxSubTaskNum, 4);
        EXPECT_EQ(+p.SkipDestIfExist, 1);
        EXPECT_EQ(+p.MaxBandwidthIndex, 7);
        // No setting in this test feeds these three fields; they must come out as 0 and not keep
        // the filler.
        EXPECT_EQ(+p.StartSeconds, 0);
        EXPECT_EQ(+p.LengthSeconds, 0);
        EXPECT_EQ(+p.KeepTemporary, 0);
    }
}

TEST_F(DownloadJobsTest, SourceWithoutAUsableNameEndsInErrorWithoutAJob) {
    // The probe succeeds; that the address yields no file name is noticed only when the job block
    // is filled. The start is then given up before the engine is called.
    LoadAndProbe({"http://h/*"});
    jobs.OnStartTransDownloading(0);
    EXPECT_TRUE(Engine().starts.empty());
    EXPECT_EQ(view.state, MainView::kError);
}

TEST_F(DownloadJobsTest, FailingProbesMoveOnAndReportOnlyWhenNoSourceIsLeft) {
    g_SourceList = {Source("http://h/1.mp3"), Source("http://h/2.mp3"), Source("http://h/3.mp3")};
    jobs.GetDownloadFileInformation();
    // A failing source is taken off the list and the next probe is requested by message. Nothing
    // is shown yet, because one of the remaining sources may still load.
    jobs.OnLoadDownloadFileResult(LoadResult(249, "http://h/1.mp3"));
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/2.mp3", "http://h/3.mp3"}));
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));
    jobs.GetDownloadFileInformation();
    EXPECT_EQ(Engine().probed.back(), "http://h/2.mp3");
    EXPECT_TRUE(Shown().empty());

    struct Case {
        int code;
        std::string message;
    };
    // The code is read as a signed byte: 249 becomes -7, which has a text, while 200 becomes -56,
    // which has none and is shown as a number. Code -93, the existing output files, gets a short
    // message without the contact line.
    const Case cases[] = {
        {249, "Failure in loading the URL(http://h/3.mp3)! Error reason: Open file failed.. \r\n Please contact " +
                  std::string(kContact) + " for more information."},
        {-93, "All output files have already existed.. "},
        {200, "Failure in loading the URL(http://h/3.mp3)! Error code: -56. \r\n Please contact " +
                  std::string(kContact) + " for more information."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_SourceList = {Source("http://h/3.mp3")};
        Shown().clear();
        jobs.OnLoadDownloadFileResult(LoadResult(c.code, "http://h/3.mp3"));
        EXPECT_TRUE(g_SourceList.empty());
        EXPECT_TRUE(view.TakePosted().empty());
        EXPECT_EQ(view.state, MainView::kReady);
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0].second, c.message);
    }
}

TEST_F(DownloadJobsTest, RefusedProbeRequestIsAnError) {
    // The engine refuses the request itself, so no result will follow. That ends in the error
    // state, where a probe that was accepted and then failed ends in kReady.
    Engine().probeResult = -4;
    g_SourceList = {Source("http://h/1.mp3")};
    jobs.GetDownloadFileInformation();
    EXPECT_EQ(view.state, MainView::kError);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second, "Failure in getting the detailed information of http://h/1.mp3! \r\n");
}

TEST_F(DownloadJobsTest, WebPageIsReplacedByItsStreamsAndTheFirstIsProbedNext) {
    Reader().pages["http://h/page.html"] = {"http://h/a.mp3", "/b.mp3"};
    g_SourceList = {Source("http://h/page.html")};
    Reader().pages.clear();  // the page is probed first, as a plain address
    jobs.GetDownloadFileInformation();
    EXPECT_EQ(Engine().probed.back(), "http://h/page.html");

    // Type 2 in the result marks the address as a web page, so its links are read now and take its
    // place in the list. "/b.mp3" has no host of its own and gets that of the page.
    Reader().pages["http://h/page.html"] = {"http://h/a.mp3", "/b.mp3"};
    jobs.OnLoadDownloadFileResult(LoadResult(0, "http://h/page.html", 2));
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/a.mp3", "http://h/b.mp3"}));
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));
    jobs.GetDownloadFileInformation();
    EXPECT_EQ(Engine().probed.back(), "http://h/a.mp3");

    // A page without streams is loaded as it is, not probed again and again.
    g_SourceList = {Source("http://h/empty.html")};
    Reader().pages["http://h/empty.html"] = {};
    // No links were found, so the page stays in the list as the source and no further probe is
    // posted. Probing it again would give the same answer without end.
    jobs.OnLoadDownloadFileResult(LoadResult(0, "http://h/empty.html", 2));
    EXPECT_TRUE(view.TakePosted().empty());
    EXPECT_EQ(view.state, MainView::kLoaded);
}

TEST_F(DownloadJobsTest, PagesThatLinkToEachOtherEndTheExpansion) {
    Reader().pages["http://h/a.php"] = {"http://h/b.php"};
    Reader().pages["http://h/b.php"] = {"http://h/a.php"};
    g_SourceList = {Source("http://h/a.php")};
    // Expanding a.php gives b.php, whose only link leads back to a.php. The page already seen is
    // not opened again, so b.php remains and is sent to the engine as it is.
    jobs.GetDownloadFileInformation();
    EXPECT_EQ(Engine().probed, (std::vector<std::string>{"http://h/b.php"}));
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"http://h/b.php"}));

    // Probes that fail and expand into each other end too.
    jobs.OnLoadDownloadFileResult(LoadResult(255, "http://h/b.php"));
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_FALSE(Reader().overlapped);
}

TEST_F(DownloadJobsTest, PlaylistAsFirstSourceGivesWayToItsItems) {
    // Items with "ts=", "ttl=" and "cs=" go in front of the playlist; the playlist still goes.
    Reader().lists["http://h/list.asx"] = {"http://h/a.asf", "mms://h/s?ts=1&ttl=2&cs=3"};
    g_SourceList = {Source("http://h/list.asx")};
    // A playlist is expanded before anything is probed, so the same call already asks the engine
    // for its first item. The playlist's own address never reaches the engine.
    jobs.GetDownloadFileInformation();
    EXPECT_EQ(SourceTexts(), (std::vector<std::string>{"mms://h/s?ts=1&ttl=2&cs=3", "http://h/a.asf"}));
    EXPECT_EQ(Engine().probed, (std::vector<std::string>{"mms://h/s?ts=1&ttl=2&cs=3"}));
}

TEST_F(DownloadJobsTest, AutomaticStartAndTheScheduledStop) {
    // A value of 2 stands for a scheduled start, which brings the stop timer with it; a start by
    // the user sets none.
    job.autoStart = 2;
    g_GuiSettings.ScheduleDuration = 60;
    g_SourceList = {Source("http://h/1.mp3"), Source("http://h/2.mp3")};
    jobs.GetDownloadFileInformation();
    jobs.OnLoadDownloadFileResult(LoadResult(0, "http://h/1.mp3"));
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_START_TRANS_DOWNLOADING, 1, 0}}));
    jobs.OnStartTransDownloading(1);
    jobs.OnStartFiledownloadResult(StartResult(0));
    // The duration of 60 plus 20 seconds, in milliseconds. The conversion side uses the same rule,
    // where 30 gives 50000.
    EXPECT_EQ(view.stopTimerMs, 80000u);

    // The stop result ends the automatic start.
    jobs.OnStop();
    jobs.OnStopFiledownloadResult(StopResult(0));
    EXPECT_EQ(job.autoStart, 0);
}

TEST_F(DownloadJobsTest, RefusedStartsAreReported) {
    LoadAndProbe({"http://h/a.mp3"});
    // A refusal by the call itself leaves the window in the error state. The failures below arrive
    // later as a start result and lead back to kReady with an empty list.
    Engine().startResult = -4;
    jobs.OnStartTransDownloading(0);
    EXPECT_EQ(view.state, MainView::kError);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second, "Failure in starting the process! Error code: -4\r\n");

    struct Case {
        int code;
        std::string message;
    };
    const std::string contact = " \r\n Please contact " + std::string(kContact) +
                                " and send us the url. \r\n So we can find out the reason of your problem.";
    // Code 7 has no text and is printed as a number, -5 has one. 163 read as a signed byte is -93,
    // so it gets the short message about existing files without the request to get in touch.
    const Case cases[] = {
        {7, "Failure in starting the downloading process! Error code: 7." + contact},
        {163, "All output files have already existed.. "},
        {-5, "Failure in starting the downloading process! Error reason: Allot memory failed.." + contact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Loaded again for each row, because the failed start result empties the list.
        LoadAndProbe({"http://h/a.mp3"});
        Shown().clear();
        jobs.OnStartFiledownloadResult(StartResult(c.code));
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0].second, c.message);
        EXPECT_TRUE(g_SourceList.empty());
        EXPECT_EQ(view.status, kLoadPrompt);
        EXPECT_EQ(view.state, MainView::kReady);
    }
}

// An unattended run ("-q") ends wherever its loading or its start comes to an end, with exit
// status 1 unless the sources were skipped by rule; an interactive run stays open. (Once the quit
// flag closed the program only at the end of a started job, always with status 0, so a failed
// load left an unattended run waiting for good.)
TEST_F(DownloadJobsTest, UnattendedRunsCloseWhereTheJobEnds) {
    // The function in a row brings one job to its end; it captures the fixture and works on its
    // members directly. The exit status is the one expected with the quit flag set; without the
    // flag it is 0 for all rows.
    struct Case {
        const char* name;
        std::function<void()> end;
        int exitStatus;
    };
    const Case cases[] = {
        {"the last probe fails",
         [&] {
             g_SourceList = {Source("http://h/1.mp3")};
             jobs.GetDownloadFileInformation();
             // The messages of the earlier steps are dropped, so a request to close can only come
             // from the last call.
             view.TakePosted();
             jobs.OnLoadDownloadFileResult(LoadResult(249, "http://h/1.mp3"));
         },
         1},
        {"the probe request is refused",
         [&] {
             Engine().probeResult = -4;
             g_SourceList = {Source("http://h/1.mp3")};
             jobs.GetDownloadFileInformation();
             // The fake's answer is put back to success, because the following rows and the second
             // pass use the same engine.
             Engine().probeResult = 0;
         },
         1},
        {"the start is refused at once",
         [&] {
             LoadAndProbe({"http://h/a.mp3"});
             Engine().startResult = -4;
             jobs.OnStartTransDownloading(0);
             Engine().startResult = 0;
         },
         1},
        {"the start result is a failure",
         [&] {
             LoadAndProbe({"http://h/a.mp3"});
             jobs.OnStartTransDownloading(0);
             view.TakePosted();
             jobs.OnStartFiledownloadResult(StartResult(7));
         },
         1},
        {"every output exists and is skipped",
         [&] {
             LoadAndProbe({"http://h/a.mp3"});
             jobs.OnStartTransDownloading(0);
             view.TakePosted();
             // The code for existing output files counts as skipped by rule and not as a failure:
             // the program still closes, but with exit status 0.
             jobs.OnStartFiledownloadResult(StartResult(163));
         },
         0},
        {"no name can be made for the output",
         [&] {
             LoadAndProbe({"http://h/*"});
             jobs.OnStartTransDownloading(0);
         },
         1},
    };
    // The same endings run with and without the quit flag, which proves that the flag closes the
    // program and not the ending itself.
    for (int quit : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (quit ? " with -q" : " without -q"));
            g_CommandLineQuit = quit;
            // Once set, the failure mark would stay for the rows after it, and the row expecting
            // exit status 0 would then see 1.
            g_CommandLineFailed = 0;
            view.TakePosted();
            c.end();
            const std::vector<Message> posted = view.TakePosted();
            const bool closes = std::find(posted.begin(), posted.end(), Message{UM_CLOSE_APP, 0, 0}) != posted.end();
            EXPECT_EQ(closes, quit == 1);
            EXPECT_EQ(UnattendedExitStatus(), quit == 1 ? c.exitStatus : 0);
        }
    }
    // A job that runs keeps the program open: its end comes with the result callback.
    g_CommandLineQuit = 1;
    g_CommandLineFailed = 0;
    LoadAndProbe({"http://h/a.mp3"});
    StartRunning();
    // Neither the load nor the accepted start may post the close message, or the program would end
    // while the download still runs.
    EXPECT_TRUE(view.TakePosted().empty());
    EXPECT_EQ(UnattendedExitStatus(), 0);
}

TEST_F(DownloadJobsTest, StopCancelsTheJobAndTheStopResultEndsIt) {
    LoadAndProbe({"http://h/a.mp3"});
    StartRunning();
    jobs.OnStartButton();  // reads "Stop" now
    EXPECT_EQ(Engine().cancelled, (std::vector<std::uint32_t>{0x1234}));
    EXPECT_EQ(view.state, MainView::kStopping);

    jobs.OnStopFiledownloadResult(StopResult(0));
    EXPECT_EQ(view.status, "Downloading finished");
    EXPECT_EQ(view.caption, "Corvasso");
    EXPECT_EQ(view.state, MainView::kLoaded);  // the sources are still loaded
    EXPECT_EQ(job.id, 0u);

    // A stop with no job only restores the prompt.
    view.state = MainView::kRunning;
    jobs.OnStop();
    EXPECT_EQ(Engine().cancelled.size(), 1u);
    EXPECT_EQ(view.status, kLoadPrompt);
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(DownloadJobsTest, RefusedStopsAreErrors) {
    LoadAndProbe({"http://h/a.mp3"});
    StartRunning();
    // The refusal is read as a signed byte: 164 minus 256 is -92, the number in the message. It
    // comes from the cancel call itself.
    Engine().cancelResult = 164;
    jobs.OnStop();
    EXPECT_EQ(view.state, MainView::kError);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second, "Failure in stopping the process!Error code:-92 \r\n");

    // The same failure reported later, by the stop result, has its own wording: here the spaces
    // around the code and the full stop differ from the message above.
    jobs.OnStopFiledownloadResult(StopResult(-1));
    EXPECT_EQ(Shown().back().second, "Failure in stopping the process! Error code: -1. \r\n");
    EXPECT_EQ(view.state, MainView::kError);
}

TEST_F(DownloadJobsTest, ResetAbandonsTheLoading) {
    g_SourceList = {Source("http://h/1.mp3"), Source("http://h/2.mp3")};
    jobs.GetDownloadFileInformation();
    // While loading, the same button resets the engine. The flag job.reset remembers this, because
    // reports already on their way can still arrive.
    jobs.OnStartButton();  // while loading
    EXPECT_EQ(Engine().resets, 1);
    EXPECT_TRUE(job.reset);
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_EQ(view.status, kLoadPrompt);

    // Late reports: the current information is ignored, a failing load result ends the loading.
    CodeInfo info{};
    std::snprintf(info.Text, sizeof info.Text, "Connecting...");
    jobs.OnDownloadCurrentInfo(info);
    EXPECT_EQ(view.status, kLoadPrompt);
    // Without the flag this failure would move on to the second source and request its probe. Now
    // the whole list is dropped, and no message is shown or posted.
    jobs.OnLoadDownloadFileResult(LoadResult(255, "http://h/1.mp3"));
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_TRUE(view.TakePosted().empty());
    EXPECT_TRUE(Shown().empty());

    // The next load request clears the flag.
    g_SourceList = {Source("http://h/3.mp3")};
    jobs.GetDownloadFileInformation();
    EXPECT_FALSE(job.reset);
}

TEST_F(DownloadJobsTest, CurrentInformationByRunState) {
    struct Case {
        int state;
        std::int32_t kind, infoState;
        const char* status;
        const char* fileInfo;
        bool barHidden;
    };
    // Up to kLoading the text is shown whatever kind and state say, and the file line stays as it
    // is. While a job runs or stops, kind 1 with state 3 or 0 also names the next source and hides
    // the bar, but state 2 and kind 0 change nothing. In kLoaded the report is ignored.
    const Case cases[] = {
        {MainView::kReady, 0, 7, "Connecting...", "", false},
        {MainView::kLoading, 1, 3, "Connecting...", "", false},
        {MainView::kRunning, 1, 3, "Connecting...", "http://h/next.mp3", true},
        {MainView::kStopping, 1, 0, "Connecting...", "http://h/next.mp3", true},
        {MainView::kRunning, 0, 3, "", "", false},  // a codec report
        {MainView::kRunning, 1, 2, "", "", false},
        {MainView::kLoaded, 1, 3, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " kind " << c.kind << " " << c.infoState);
        view.state = c.state;
        // The lines are emptied and the bar shown for each row, so that a report which should be
        // ignored cannot pass with values of the row before.
        view.status.clear();
        view.fileInfo.clear();
        view.progressShown = true;
        view.promptCountdown = 0;
        CodeInfo info{};
        info.Kind = c.kind;
        info.State = c.infoState;
        std::snprintf(info.Text, sizeof info.Text, "Connecting...");
        info.Source = Source("http://h/next.mp3");
        jobs.OnDownloadCurrentInfo(info);
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(view.fileInfo, c.fileInfo);
        EXPECT_EQ(view.progressShown, !c.barHidden);
        // Relies on the order of the state values: kReady and kLoading are the rows not above
        // kLoading, and only there does the report start the countdown.
        EXPECT_EQ(view.promptCountdown, c.state <= MainView::kLoading ? 1 : 0);
    }
}

TEST_F(DownloadJobsTest, StartButtonByRunState) {
    struct Case {
        int state;
        bool sources;
        const char* action;
    };
    // Ready and loaded lead to the dialog when there are sources; without any, the button asks for
    // them. In the initial and the error state it has no effect.
    const Case cases[] = {
        {MainView::kReady, true, "dialog"},   {MainView::kLoaded, true, "dialog"}, {MainView::kReady, false, "prompt"},
        {MainView::kLoading, true, "reset"},  {MainView::kRunning, true, "stop"},  {MainView::kInitial, true, "none"},
        {MainView::kError, true, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.action);
        // Bound anew for each row, so its counts begin at zero. A reset left from the loading row
        // would otherwise be taken for the action of the running row.
        BindFakeEngine();
        Shown().clear();
        view.downloadDialogSources.clear();
        // The stop needs an id that is not 0; without one it would only restore the prompt and
        // never reach the engine.
        job.id = 9;
        job.reset = false;
        g_SourceList.clear();
        if (c.sources) g_SourceList.push_back(Source("http://h/a.mp3"));
        view.state = c.state;
        jobs.OnStartButton();
        // The first trace found names the action: an opened dialog, a message, a reset or a
        // cancelled job. "none" means that not one of them was left behind.
        const std::string action = !view.downloadDialogSources.empty() ? "dialog"
                                   : !Shown().empty()                  ? "prompt"
                                   : Engine().resets                   ? "reset"
                                   : !Engine().cancelled.empty()       ? "stop"
                                                                       : "none";
        EXPECT_EQ(action, c.action);
        if (action == "prompt") {
            EXPECT_EQ(Shown()[0].second, kLoadPrompt);
        }
    }
}

TEST_F(DownloadJobsTest, MissingEntryPointsAreReportedWhereTheUserAsked) {
    // Each row takes one function out of the table and then makes the call that needs it. Lambdas
    // without captures turn into plain function pointers, so the object to act on is passed as an
    // argument.
    struct Case {
        const char* name;
        void (*unbind)();
        void (*act)(DownloadJobs&);
        const char* entry;  // null: nothing is shown
        int state;
    };
    // A missing probe or start is shown and leaves the window in error. Exit recording shows its
    // message but keeps the state. Stop and reset do without their function silently.
    const Case cases[] = {
        {"probe", [] { g_QelApi.FileDownloadGetFileInfo = nullptr; },
         [](DownloadJobs& j) { j.GetDownloadFileInformation(); }, "fpFileDownloaderGetFileInfo", MainView::kError},
        {"start", [] { g_QelApi.FileDownloadStart = nullptr; }, [](DownloadJobs& j) { j.OnStartTransDownloading(0); },
         "fpFileDownloaderStart", MainView::kError},
        {"exit recording", [] { g_QelApi.FileDownloadCancel = nullptr; }, [](DownloadJobs& j) { j.OnExitRecording(); },
         "fpFileDownloaderCancel", MainView::kLoaded},
        {"stop", [] { g_QelApi.FileDownloadCancel = nullptr; }, [](DownloadJobs& j) { j.OnStop(); }, nullptr,
         MainView::kLoaded},
        {"reset", [] { g_QelApi.FileDownloadReset = nullptr; }, [](DownloadJobs& j) { j.OnReset(); }, nullptr,
         MainView::kLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also puts back the entry which the row before took out, so that just one is missing at a
        // time.
        BindFakeEngine();
        Shown().clear();
        g_SourceList = {Source("http://h/a.mp3")};
        view.state = MainView::kLoaded;
        job.id = 5;
        c.unbind();
        c.act(jobs);
        if (c.entry) {
            ASSERT_EQ(Shown().size(), 1u);
            EXPECT_EQ(Shown()[0].second, MissingEntry(c.entry));
        } else {
            EXPECT_TRUE(Shown().empty());
        }
        EXPECT_EQ(view.state, c.state);
        EXPECT_TRUE(Engine().starts.empty());
    }
}

TEST_F(DownloadJobsTest, ProductListCommands) {
    auto add = [](int id, int queueWord) {
        auto node = std::make_unique<ProductNode>();
        node->id = id;
        node->kind = 19;
        node->queueWord = queueWord;
        // The old head has to move into the new node before the node becomes the head, since each
        // node owns the one behind it. Entries are thus added in front: 8 comes before 3 in the
        // list.
        node->next = std::move(g_ProductList);
        g_ProductList = std::move(node);
    };
    add(3, 0);
    add(8, 5);

    jobs.OnStopRecording(3, 0);
    EXPECT_EQ(Engine().cancelled, (std::vector<std::uint32_t>{3}));
    // An accepted stop marks the entry by changing its queueWord from 0 to 6.
    EXPECT_EQ(jobs.FindProductNode(3)->queueWord, 6);
    EXPECT_EQ(view.state, MainView::kStopping);

    jobs.OnStopRecording(8, 0);  // an entry in its queue steps is left alone
    jobs.OnStopRecording(42, 0);  // no such entry
    EXPECT_EQ(Engine().cancelled.size(), 1u);

    view.hotChannel.reset();
    jobs.OnStopRecording(0, 0);  // no Recordings window
    EXPECT_EQ(Engine().cancelled.size(), 1u);

    // Stop all: every entry is asked; a refusal is only traced.
    Engine().cancelResult = 164;
    view.state = MainView::kReady;
    // Here the queue word is not looked at: entry 8 with its 5 and entry 3 with its 6 are both
    // asked, in list order. That adds 8 and 3 to the 3 cancelled before, and the last trace
    // therefore names entry 3.
    jobs.OnStopRecording(0, 1);
    EXPECT_EQ(Engine().cancelled, (std::vector<std::uint32_t>{3, 8, 3}));
    EXPECT_EQ(view.state, MainView::kReady);  // nothing took the stop
    EXPECT_EQ(gui_testing::Traces().back().text, "UI Trace: Failure in stopping Downloader(ID:3)!Error code:-92");

    // Put back to 0, the value with which the first stop was accepted. Stopping a single entry
    // reports the refusal to the user and ends in the error state, where stopping all of them only
    // leaves a trace.
    jobs.FindProductNode(3)->queueWord = 0;
    jobs.StopProductNode(3);
    EXPECT_EQ(Shown().back().second, "Failure in stopping Downloader(ID:3)!Error code:-92 \r\n");
    EXPECT_EQ(view.state, MainView::kError);
}
