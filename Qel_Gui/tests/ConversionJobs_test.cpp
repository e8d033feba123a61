// The conversion jobs against a fake main window: the records built for the transcoder, the
// start with the real (unbound) table and with fakes bound into the transcoder's slots, and the
// handlers of the transcoder's reports.
#include "ConversionJobs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "download_test_support.h"

namespace {

using namespace download_testing;

// Copies the four bytes out instead of casting the pointer, because the blocks read here are
// packed and offsets such as 58 or 26930 are not aligned for a 32-bit read. The offset counts
// bytes from the start of the block, and nothing checks it, so the caller must keep offset + 4
// within the block.
std::int32_t Int32At(const void* block, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(block) + offset, sizeof value);
    return value;
}

// What the fake transcoder saw of one start: copies, since the chains die after the call.
struct TranscoderCalls {
    std::vector<std::string> probed;
    // Both results are answers a test hands to the fakes. They have to be set after
    // BindFakeTranscoder, which replaces the whole record and so puts them back to 0.
    int probeResult = 0;
    int startResult = 0;
    std::uint32_t startedId = 0;
    std::vector<std::string> sources;
    std::vector<CodecSet> outputs;
    std::vector<std::string> patterns;
    FileDownloadParams params{};
    int registrations = 0;
};
// The fakes are bound as plain function pointers and get no context argument, so they share this
// one record. It outlives a single test, which is why BindFakeTranscoder starts by emptying it.
TranscoderCalls& Trans() {
    static TranscoderCalls calls;
    return calls;
}
int FakeTransProbe(const SourceRecord* source) {
    Trans().probed.emplace_back(source->Text);
    return Trans().probeResult;
}
// Both chains are followed through Next until null, with no count, so a missing link or a missing
// end shows up in the recorded lists. The texts become strings of their own, but a copied CodecSet
// still holds the Tags pointer of the original.
int FakeTransStart(std::uint32_t id, const CodecSetNode* outputs, const SourceNode* sources,
                   const FileDownloadParams* params) {
    Trans().startedId = id;
    for (const SourceNode* s = sources; s != nullptr; s = s->Next) Trans().sources.emplace_back(s->Source.Text);
    for (const CodecSetNode* o = outputs; o != nullptr; o = o->Next) {
        Trans().outputs.push_back(o->Set);
        Trans().patterns.emplace_back(o->Dest.Text);
    }
    Trans().params = *params;
    return Trans().startResult;
}
// The comma operator counts the call and then returns 0, the success answer. Report and result
// registrations go into the same counter, so it tells how many callbacks were registered but not
// which ones.
int FakeRegReport(int, ReportCallBack) { return ++Trans().registrations, 0; }
int FakeRegResult(int, ResultCallBack) { return ++Trans().registrations, 0; }

// The record is emptied first, then five slots are bound; the two report slots share one fake
// because their types are the same. Tests that leave this call out run against the unbound table
// and see the missing-entry messages.
void BindFakeTranscoder() {
    Trans() = TranscoderCalls{};
    BindTranscoderEntry<Qel_FileTranscoderGetFileInfoFn>(kTransGetFileInfo, FakeTransProbe);
    BindTranscoderEntry<Qel_FileTranscoderStartFn>(kTransStart, FakeTransStart);
    BindTranscoderEntry<Qel_RegReportCallBackFn>(kTransRegStatCallBack, FakeRegReport);
    BindTranscoderEntry<Qel_RegResultCallbackFn>(kTransRegResultCallback, FakeRegResult);
    BindTranscoderEntry<Qel_RegReportCallBackFn>(kTransRegLoadCallBack, FakeRegReport);
}

class ConversionJobsTest : public DownloadRoadTest {
protected:
    void SetUp() override {
        DownloadRoadTest::SetUp();
        // MP3 is switched on for each test of this fixture, so a start has at least one output. A
        // test that also sets RawEncode gets two, "*.wav" before "*.mp3".
        g_GuiSettings.Mp3Encode = 1;
    }
    // Works on the same view, job record and source loader as the download side of the base
    // fixture. That is why a test can set job.autoStart or view.state directly and see the
    // conversion handlers react to it.
    ConversionJobs conversions{view, job, loader, jobs};
};

// Compared as a whole, spacing and line break included, so a change in the wording of the message
// has to be repeated here.
const std::string kMissingStart =
    "Failure in loading the dynamic link library! Error code: the pointer of function(fpFileTranscoderStart) is null. "
    "\r\n Please download the the product from " + std::string(kProductWebSite) + " and reinstall it";

// ---- the records ----

TEST(ConversionRecords, Mp3OutputCarriesTheEncoderOptionsAtTheirPlaces) {
    struct Case {
        int freq;
        std::int32_t rateAt78;
    };
    // Mp3Freq is an index and not a rate: 7 comes out as 44100 and 9 as 0.
    for (const Case c : {Case{7, 44100}, Case{9, 0}}) {
        GuiSettings s{};
        s.Mp3Encode = 1;
        s.Mp3Bitrates = 11;
        // The two modes are dialog indexes too and pass through the maps that the IndexMaps test
        // checks: channel mode 1 arrives as 3 at offset 30, while bitrate mode 2 stays 2 at offset
        // 34.
        s.Mp3ChannelMode = 1;
        s.Mp3BitrateMode = 2;
        s.Mp3Freq = c.freq;
        s.Mp3Checksum = 5;  // any set flag is handed on as 1
        const std::vector<CodecSetNode> chain = BuildOutputChain(s, false, nullptr);
        ASSERT_EQ(chain.size(), 1u);
        const void* set = &chain[0].Set;  // a packed field: read through the byte helper only
        EXPECT_EQ(Int32At(set, 4), 1);
        EXPECT_EQ(Int32At(set, 58), 128);
        EXPECT_EQ(Int32At(set, 30), 3);
        EXPECT_EQ(Int32At(set, 34), 2);
        EXPECT_EQ(Int32At(set, 42), 1);
        EXPECT_EQ(Int32At(set, 78), c.rateAt78) << "Mp3Freq " << c.freq;
        EXPECT_EQ(Int32At(set, 82), 2);
        EXPECT_EQ(Int32At(set, 86), 160);
        EXPECT_STREQ(chain[0].Dest.Text, "*.mp3");
        // The unary plus makes a temporary copy of the pointer. The macro takes its arguments by
        // reference, and a reference must not be bound to a field of a packed struct.
        EXPECT_EQ(+chain[0].Next, nullptr);
    }
}

TEST(ConversionRecords, OutputsAreChainedInTheirOrderWithTagsByConversionKind) {
    GuiSettings s{};
    s.RawEncode = s.Mp3Encode = s.RmEncode = s.WmaEncode = s.OggEncode = s.FlacEncode = 1;
    // The bitrates are table indexes as well: 14 gives 352 for "*.rm" and 2 gives 64 for "*.wma".
    // An index past the end, like the 99 below, is held to the last entry, 320, instead of reading
    // beyond the table.
    s.RmBitrates = 14;
    s.WmaBitrates = 2;
    s.OggBitrates = 99;  // beyond the table: its last entry
    s.FlacLevel = 5;
    s.ClipInfo = 1;
    TagInfo tags{};
    // One expected node for each output, in chain order. A kbpsAt26 of 0 means that offset 26 is
    // not checked for that output, not that 0 is expected there. The two flags tell whether the
    // node points to the tags in a single and in a batch conversion.
    struct Row {
        const char* pattern;
        int codec, container, kbpsAt26;
        bool tagsSingle, tagsBatch;
    };
    const Row rows[] = {{"*.wav", 0, 1, 0, true, false},   {"*.mp3", 1, 2, 0, true, true},
                        {"*.rm", 6, 4, 352, true, false},  {"*.wma", 3, 3, 64, true, false},
                        {"*.ogg", 10, 6, 320, false, false}, {"*.flac", 13, 8, 0, false, false}};
    for (const bool batch : {false, true}) {
        // The vector owns the nodes while Next links them, so the links stay good only as long as
        // this vector keeps its buffer. Copying the vector would leave the copy's links pointing
        // into the old buffer.
        const std::vector<CodecSetNode> chain = BuildOutputChain(s, batch, &tags);
        ASSERT_EQ(chain.size(), std::size(rows));
        const CodecSetNode* node = chain.data();
        for (const Row& row : rows) {
            ASSERT_NE(node, nullptr);
            EXPECT_STREQ(node->Dest.Text, row.pattern);
            EXPECT_EQ(Int32At(&node->Set, 4), row.codec) << row.pattern;
            EXPECT_EQ(Int32At(&node->Set, 82), row.container) << row.pattern;
            EXPECT_EQ(Int32At(&node->Set, 22), 1) << row.pattern;
            if (row.kbpsAt26 != 0) {
                EXPECT_EQ(Int32At(&node->Set, 26), row.kbpsAt26) << row.pattern;
            }
            // Compares addresses: the node borrows the caller's TagInfo and does not copy it, so
            // the tags must outlive the chain. In a batch only "*.mp3" keeps them; "*.ogg" and
            // "*.flac" get none in either kind.
            EXPECT_EQ(node->Set.Tags == &tags, batch ? row.tagsBatch : row.tagsSingle) << row.pattern << " batch " << batch;
            node = node->Next;
        }
        EXPECT_EQ(node, nullptr);
        // Offset 30 depends on the codec. The FLAC node holds its level there, handed on
        // unchanged, where the MP3 node of the test above holds the channel mode.
        EXPECT_EQ(Int32At(&chain[5].Set, 30), 5);  // the FLAC level
    }
    // With ClipInfo off the tags are left out although the caller still passes them, so the
    // setting decides and not the pointer.
    s.ClipInfo = 0;
    for (const CodecSetNode& node : BuildOutputChain(s, false, &tags)) EXPECT_EQ(+node.Set.Tags, nullptr);
}

TEST(ConversionRecords, IndexMaps) {
    // The rows are not in codec order: 1 becomes 3, 2 becomes 1 and 3 becomes 2. A row outside 0
    // to 3, here -1 and 7, falls back to 1, the same value as row 2.
    const std::pair<int, int> channels[] = {{0, 0}, {1, 3}, {2, 1}, {3, 2}, {-1, 1}, {7, 1}};
    for (auto [row, mpeg] : channels) EXPECT_EQ(ChannelModeToMpeg(row), mpeg) << row;
    // Modes 0 to 2 keep their number; anything outside, here 3 and -1, becomes 0.
    const std::pair<int, int> modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (auto [mode, codec] : modes) EXPECT_EQ(BitrateModeToCodec(mode), codec) << mode;
}

TEST(ConversionRecords, DivisionRuleInTheJobBlock) {
    struct Case {
        int method, unit;
        std::int32_t wantMethod;
        std::uint32_t wantUnit;
    };
    // Method 1 hands the unit on as it is. Method 2 multiplies by 60, so 30 becomes 1800. Method 3
    // keeps the low 16 bits, so 70000 becomes 4464. Method 6 ignores the unit and takes
    // DefaultSkipmsValue, 250. Method 4 is unknown and, like 0, switches the division off with
    // both fields 0.
    const Case cases[] = {{1, 50, 1, 50}, {2, 30, 2, 1800}, {3, 70000, 3, 70000 & 0xFFFF},
                          {6, 9, 6, 250}, {4, 30, 0, 0},    {0, 30, 0, 0}};
    for (const Case& c : cases) {
        for (const bool batch : {false, true}) {
            GuiSettings s{};
            std::strcpy(s.OutputDirectry[0], "/out");
            s.DivideFileMethod = c.method;
            s.DivideUnitNum = c.unit;
            s.DefaultSkipmsValue = 250;
            FileDownloadParams p;
            ASSERT_TRUE(FillTranscodeParams(s, batch, 1, "/in/a.wav", &p));
            // Copied into locals first, since the packed fields cannot be bound to the references
            // the macros take.
            const std::int32_t method = p.Exit.DivideFileMethod;
            const std::uint32_t unit = p.Exit.DivideUnitNum;
            EXPECT_EQ(method, c.wantMethod) << c.method;
            EXPECT_EQ(unit, c.wantUnit) << c.method;
        }
    }
}

TEST(ConversionRecords, SingleAndBatchJobBlocks) {
    GuiSettings s{};
    std::strcpy(s.OutputDirectry[0], "/out");
    std::strcpy(s.InputDirectry[0], "/music/in");
    s.InputSubDirIncluded = 1;
    s.ConvertSpeed = 80;
    s.MaxSubTaskNum = 4;
    s.SkipDestIfExist = 1;
    s.ClipInfo = 1;
    s.OneDown2Trans4RTSP = 1;
    s.MaxBandwidth = 7;
    s.KeeptheOriginalFile = 1;
    // One block serves all three calls and is never cleared between them, so each call has to
    // overwrite what the other mode left. DestPathLength shows it: 13 after the single job, 0
    // after the batch.
    FileDownloadParams p;  // packed: its fields are compared by value (+)

    // Single: the destination path from the source's name; with a given name that name.
    ASSERT_TRUE(FillTranscodeParams(s, false, 0, "http://h/dir/song.wma?x=1", &p));
    EXPECT_EQ(+p.OutputMode, 0);
    EXPECT_EQ(+p.NameGiven, 0);
    // The name is the last part of the address with the query cut off: "song.wma?x=1" leaves
    // "song.wma". With the folder that makes 13 characters, and the length does not count the
    // terminating zero.
    EXPECT_STREQ(p.Dest.DestPath, "/out/song.wma");
    EXPECT_EQ(+p.DestPathLength, 13);
    EXPECT_EQ(Int32At(&p, 26930), 1);
    EXPECT_EQ(Int32At(&p, 26934), 0);
    EXPECT_EQ(Int32At(&p, 26938), 1);
    EXPECT_EQ(+p.Speed, 80);
    EXPECT_EQ(+p.SegmentsAllowed, 1u);
    EXPECT_EQ(+p.MaxSubTaskNum, 4);
    EXPECT_EQ(+p.SkipDestIfExist, 1);
    EXPECT_EQ(Int32At(&p, 35942), 1);
    EXPECT_EQ(+p.MaxBandwidthIndex, 7);
    EXPECT_EQ(Int32At(&p, 35950), 1);
    // A given name replaces the one from the source, its extension included, so "a.wav" ends up as
    // "mine.mp3". NameGiven becomes 1 because SameNameAsOrginal is set along with it.
    std::strcpy(s.OutputFileName, "mine.mp3");
    s.SameNameAsOrginal = 1;
    ASSERT_TRUE(FillTranscodeParams(s, false, 0, "/in/a.wav", &p));
    EXPECT_STREQ(p.Dest.DestPath, "/out/mine.mp3");
    EXPECT_EQ(+p.NameGiven, 1);

    // Batch: folder plus the given name, the input folder as the base.
    ASSERT_TRUE(FillTranscodeParams(s, true, 1, "/music/in/a.rm", &p));
    // A batch gives no full path, only the parts from which paths can be made for many files: the
    // output folder, the base folder and the given name. The lengths 4, 9 and 8 are those of
    // "/out", "/music/in" and "mine.mp3".
    EXPECT_EQ(+p.OutputMode, 1);
    EXPECT_EQ(+p.DestPathLength, 0);
    EXPECT_EQ(+p.Dest.Mode1.FolderLength, 4);
    EXPECT_STREQ(p.Dest.Mode1.OutputFolder, "/out");
    EXPECT_EQ(+p.KeepSubFolders, 1);
    EXPECT_EQ(Int32At(&p, 8986), 9);
    EXPECT_STREQ(p.BaseFolder, "/music/in");
    EXPECT_EQ(+p.FileNameLength, 8);
    EXPECT_STREQ(p.FileName, "mine.mp3");
    EXPECT_EQ(Int32At(&p, 26934), 1);
    // The sub-folders are kept only after the Batch dialog's OK.
    ASSERT_TRUE(FillTranscodeParams(s, true, 0, "/music/in/a.rm", &p));
    // InputSubDirIncluded is still 1 here, so it is the third argument alone, now 0, that turns
    // the field off.
    EXPECT_EQ(+p.KeepSubFolders, 0);
}

// Folder and extension are dropped before the length is measured. A name of 20 characters stays
// whole; one of 21 is cut to its first 17 plus three dots, so the result is never longer than 20.
TEST(ConversionRecords, ClipNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/in/song.mp3", "song"},
        {"http://h/a/12345678901234567890.wma", "12345678901234567890"},
        {"/in/123456789012345678901.mp3", "12345678901234567..."},
    };
    for (auto [text, name] : cases) EXPECT_EQ(ClipNameOf(text), name) << text;
}

// ---- the start ----

// A start that cannot happen leaves the window as it was before the command, not in the error
// state whose Load and Start stay disabled, and takes "Ripping..." off the status line.
TEST_F(ConversionJobsTest, WithTheRealTableTheConvertStartShowsTheMissingStartAndGoesBack) {
    struct Case {
        int before;
        std::uintptr_t kind;  // 0 single, 1 batch
        const char* status;
    };
    for (const Case& c : {Case{MainView::kLoaded, 0, kConversionNotStarted}, Case{MainView::kReady, 1, kLoadPrompt},
                          Case{MainView::kLoaded, 1, kConversionNotStarted}}) {
        // The rows run on one fixture, so the messages are emptied each time; otherwise the count
        // of one below would fail from the second row on.
        messages.shown.clear();
        g_SourceList = {Source("/in/a.wav")};
        view.state = c.before;
        view.status = c.kind == 1 ? "Batch Ripping..." : "Ripping...";
        conversions.OnStartTransCoding(c.kind);
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0].second, kMissingStart);
        EXPECT_EQ(view.state, c.before) << c.kind;
        EXPECT_EQ(view.status, c.status) << c.kind;
        // The id is drawn before the missing entry is noticed, so it stays in place although no
        // job was started.
        EXPECT_EQ(conversions.JobId(), Engine().rand);
    }
    // The log filter is set once for each of the three rows, even though none of the starts goes
    // through.
    EXPECT_EQ(Engine().logParams, 3);
}

TEST_F(ConversionJobsTest, WithTheRealTableTheProbeShowsItsMissingEntry) {
    g_SourceList.push_back(Source("/in/a.wav"));
    conversions.GetMediaFileInfo();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_NE(Shown()[0].second.find("function(fpFileTranscoderGetMediaFileInfo) is null."), std::string::npos);
    // Unlike a start that cannot happen, a probe without its entry does leave the window in the
    // error state.
    EXPECT_EQ(view.state, MainView::kError);
}

TEST_F(ConversionJobsTest, ABoundTranscoderGetsBothChainsAndTheJob) {
    BindFakeTranscoder();
    g_SourceList = {Source("/in/a.wav"), Source("/in/b.wav")};
    // Adds a second output to the MP3 one from SetUp, so that the output chain has a link to
    // follow just as the source chain does.
    g_GuiSettings.RawEncode = 1;
    std::strcpy(g_GuiSettings.InputDirectry[0], "/in");
    g_BatchMode = 1;
    ASSERT_EQ(conversions.StartBatchFileTransCode(), 1);
    EXPECT_EQ(Trans().startedId, Engine().rand);
    EXPECT_EQ(Trans().sources, (std::vector<std::string>{"/in/a.wav", "/in/b.wav"}));
    EXPECT_EQ(Trans().patterns, (std::vector<std::string>{"*.wav", "*.mp3"}));
    EXPECT_STREQ(Trans().params.BaseFolder, "/in");
    // Two report callbacks and one result callback. A refused start registers none of them, as the
    // next test shows.
    EXPECT_EQ(Trans().registrations, 3);
    // An accepted start only reaches kStarting; the step to kRunning comes with the start result,
    // which this test does not deliver.
    EXPECT_EQ(view.state, MainView::kStarting);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ConversionJobsTest, ARefusedStartShowsItsCodeAsASignedByte) {
    BindFakeTranscoder();
    Trans().startResult = 0x1A3;  // only the low byte counts: 163, read as -93
    g_SourceList.push_back(Source("/in/a.wav"));
    EXPECT_EQ(conversions.StartSingleFileTransCode(), 0);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second, "Failure in starting the conversion! Error code: -93. \r\n");
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_EQ(Trans().registrations, 0);
}

TEST_F(ConversionJobsTest, ABatchWithoutMatchedFilesStartsNothing) {
    BindFakeTranscoder();
    view.status = "Batch Ripping...";
    // The source list is empty here. That is found before the transcoder is called, so the
    // recorded start id stays 0, and the window goes back to its prompt instead of the error
    // state.
    conversions.OnStartTransCoding(1);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second, kNoMatchedInputFiles);
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_EQ(view.status, kLoadPrompt);
    EXPECT_TRUE(Trans().sources.empty());
    EXPECT_EQ(Trans().startedId, 0u);
}

TEST_F(ConversionJobsTest, WithoutRandTheJobIdCountsOn) {
    BindFakeTranscoder();
    // Without the random source the id is counted up from the last one, so two starts give 1 and
    // then 2. The id 0 stands for no job, as the end of a batch shows further down.
    g_QelApi.RAND32 = nullptr;
    g_SourceList.push_back(Source("/in/a.wav"));
    conversions.StartSingleFileTransCode();
    conversions.StartSingleFileTransCode();
    EXPECT_EQ(conversions.JobId(), 2u);
}

// ---- the commands ----

TEST_F(ConversionJobsTest, RippingByRunState) {
    int dialogs = 0;
    std::size_t count = 0;
    // The lambda writes to locals of this test by reference while the fixture's object keeps it,
    // so no ripping command may run once the body has returned.
    conversions.SetConvertDialogRunner([&](ClipInfoBlock&, std::size_t n, const SourceRecord& first) {
        ++dialogs;
        count = n;
        EXPECT_STREQ(first.Text, "/in/a.wav");
    });
    // Set only to see it cleared: a ripping command given by the user ends a pending automatic
    // start, even when there is nothing to convert.
    job.autoStart = 1;
    view.state = MainView::kReady;
    conversions.OnRipping();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second, kLoadPrompt);
    EXPECT_EQ(job.autoStart, 0);

    g_SourceList = {Source("/in/a.wav"), Source("/in/b.wav"), Source("/in/c.wav")};
    view.state = MainView::kLoaded;
    conversions.OnRipping();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(count, 3u);
    // In the error state the command does nothing, so the dialog count stays at 1 although three
    // sources are loaded.
    view.state = MainView::kError;
    conversions.OnRipping();
    EXPECT_EQ(dialogs, 1);
}

// ---- the reports ----

TEST_F(ConversionJobsTest, ASuccessfulProbeShowsTheClipAndStartsAnAutomaticJob) {
    BindFakeTranscoder();
    g_SourceList = {Source("/in/track.mp3"), Source("/in/b.mp3")};
    conversions.GetMediaFileInfo();
    EXPECT_EQ(Trans().probed, std::vector<std::string>{"/in/track.mp3"});
    EXPECT_EQ(view.status, "Loading...");
    // Set between the probe and its result, because the result handler is what reads it. Two
    // sources are loaded, so the posted start carries 1 for a batch.
    job.autoStart = 1;
    TransLoadResult result{};
    // The raw codes are turned into words for the display: codec 2 reads "mp3", channel mode 3
    // counts as one channel and a duration of 0 reads "live".
    result.Info.Format.CodecId = 2;
    result.Info.Format.SampleRate = 44100;
    result.Info.Format.ChannelMode = 3;
    result.Info.DurationSeconds = 0;
    conversions.OnLoadFileResult(result);
    EXPECT_EQ(view.fileInfo, "track  mp3 audio  44100Hz  1channels  live");
    EXPECT_EQ(view.status, "2 files loaded. Please press 'Start' to start ripping");
    EXPECT_EQ(view.state, MainView::kLoaded);
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_START_TRANSCODING, 1, 0}}));
}

TEST_F(ConversionJobsTest, AFailedProbeMovesOnToTheNextSource) {
    g_SourceList = {Source("/in/bad.mp3"), Source("/in/b.mp3")};
    TransLoadResult result{};
    result.Result = 7;
    std::strcpy(result.Source.Text, "/in/bad.mp3");
    // The failing source leaves the list and a new probe request is posted for the next one. The
    // message is shown at once, where the download side stays silent until its last source has
    // failed.
    conversions.OnLoadFileResult(result);
    EXPECT_EQ(SourceTexts(), std::vector<std::string>{"/in/b.mp3"});
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_EQ(view.TakePosted(), (std::vector<Message>{{UM_GET_MEDIA_FILE_INFO, 0, 0}}));
    ASSERT_EQ(Shown().size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the message and leaves the address behind it open.
    EXPECT_EQ(Shown()[0].second.rfind("Failure in loading the file(/in/bad.mp3)! Error code: 7. \r\n Please contact "
                                      "Veltrane Software(",
                                      0),
              0u);
}

TEST_F(ConversionJobsTest, ProgressOfABatchAndItsEnd) {
    view.state = MainView::kRunning;
    TransStatus status{};
    status.OutputMode = 1;
    status.SourceCount = 3;
    // Counts finished sources, so the one being worked on is this plus one: 1 done of 3 reads
    // "file 2 of 3".
    status.SourcesDone = 1;
    status.Stage = 1;
    status.Percent = 140;  // never beyond 100
    status.Info.DurationSeconds = 60;
    std::strcpy(status.SourceText, "/in/b.wav");
    conversions.OnTranscodeProgress(0, 1, status);
    EXPECT_EQ(view.status, "Ripping file 2 of 3: ");
    EXPECT_EQ(view.caption, "[2 of 3] Corvasso");
    EXPECT_TRUE(view.progressShown);
    EXPECT_EQ(view.progressPos, 100);

    // Outside a batch the caption shows the percentage instead of the file count, and stage 2
    // changes the status line to "Merging: ".
    status.OutputMode = 0;
    status.Stage = 2;
    status.Percent = 40;
    conversions.OnTranscodeProgress(0, 1, status);
    EXPECT_EQ(view.status, "Merging: ");
    EXPECT_EQ(view.caption, "[40%] Corvasso");

    // The second argument tells whether the job still runs. With 0 the rest of the report no
    // longer matters: the job id, the bar and the caption go back to their idle values.
    conversions.OnTranscodeProgress(0, 0, status);
    EXPECT_EQ(view.status, "Ripping finished");
    EXPECT_EQ(view.state, MainView::kReady);
    EXPECT_FALSE(view.progressShown);
    EXPECT_EQ(conversions.JobId(), 0u);
    EXPECT_EQ(view.caption, "Corvasso");
}

TEST_F(ConversionJobsTest, StartAndStopResults) {
    JobStartResult refused{};
    refused.Result = 0x7FFF;  // no text for it: the code is shown
    g_SourceList.push_back(Source("/in/a.wav"));
    conversions.OnStartFiletransResult(refused);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].second.rfind("Failure in starting the process! ", 0), 0u);
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_EQ(view.state, MainView::kReady);

    // The stop timer is set only for an automatic, scheduled run. A duration of 30 gives 50000 ms,
    // that is 20 more seconds on top of the 30, turned into milliseconds.
    job.autoStart = 2;
    g_GuiSettings.SetSchedule = 1;
    g_GuiSettings.ScheduleDuration = 30;
    conversions.OnStartFiletransResult(JobStartResult{});
    EXPECT_EQ(view.state, MainView::kRunning);
    EXPECT_EQ(view.stopTimerMs, std::optional<std::uint64_t>(50000));

    // The stopped job leaves its sources in the list, so the window returns to kLoaded and not to
    // kReady. A stop that fails ends in the error state instead, whatever is loaded.
    g_SourceList.push_back(Source("/in/b.wav"));
    conversions.OnStopFiletransResult(JobStopResult{});
    EXPECT_EQ(view.state, MainView::kLoaded);
    EXPECT_EQ(job.autoStart, 0);
    JobStopResult failed{};
    failed.Result = 9;
    conversions.OnStopFiletransResult(failed);
    EXPECT_EQ(view.state, MainView::kError);
    EXPECT_EQ(Shown().back().second, "Failure in stopping the process! Error code: 9. \r\n");
}

}  // namespace
