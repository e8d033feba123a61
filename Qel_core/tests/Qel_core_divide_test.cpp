#include "Qel_core_divide.h"

#include <gtest/gtest.h>

#include "Qel_core_plugin.h"
#include <sys/stat.h>

#include "Qel_core_common.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_log.h"
#include "Qel_core_outname.h"
#include "dl_test_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(Division, PartNamesAndFirstDivision) {
    EXPECT_EQ(PartFileName("/o", "n", 0, "ext"), "/o/n_partion000.ext");
    EXPECT_EQ(PartFileName("/o", "n", 42, "ext"), "/o/n_partion042.ext");
    EXPECT_EQ(PartFileName("/o", "n", 100, "ext"), "/o/n_partion100.ext");
    EXPECT_EQ(PartFileName("/o", "n", 1, ""), "/o/n_partion001");
    TempDir dir;
    const std::string out = dir.path + "/name.ext";
    WriteFile(out, 2000, '0');
    uint16_t part = 0;
    std::string next;
    ASSERT_EQ(DivideFilePaths(out, out, part, next), 0);
    EXPECT_EQ(part, 1);
    EXPECT_EQ(ReadFileText(dir.path + "/name_partion000.ext"), std::string(2000, '0'));
    EXPECT_EQ(next, dir.path + "/name_partion001.ext");
}

// The first part takes its title with the characters of paths removed and leaves "incomplete";
// every later title has them replaced by blanks. No title leaves the station folder, none is "."
// or "..", and a title of 254 bytes is cut on a character boundary to fit with its extension.
// (The first part is renamed in the folder above "incomplete", not beside the live part: it is
// finished, and nothing would move it out later.)
TEST(Division, TitlePartsAreNamedInsideTheStationFolder) {
    TempDir dir;
    const std::string station = dir.path + "/Radio X";
    ::mkdir(station.c_str(), 0755);
    ::mkdir((station + "/incomplete").c_str(), 0755);
    const std::string templ = station + "/incomplete/live.mp3";
    WriteFile(templ, 1500, 'a');
    uint16_t part = 0;
    std::string next;
    ASSERT_EQ(DivideFileByTitlePaths(templ, templ, "x/y*z - First", "x/y*z", part, next), 0);
    EXPECT_EQ(ReadFileText(station + "/xyz - First.mp3"), std::string(1500, 'a'));
    EXPECT_EQ(next, station + "/incomplete/x y z.mp3");
    std::string longTitle;
    while (longTitle.size() + 2 <= 254) longTitle += "\xC3\xA9";  // e acute, 2 bytes
    longTitle += "e";
    struct Case {
        std::string title, name;
    } cases[] = {
        {"../../../etc/passwd", ".. .. .. etc passwd.mp3"},
        {"..", "__.mp3"},
        {"", "untitled.mp3"},
        {"A: b? <c> | \"d\"\\e", "A  b   c     d  e.mp3"},
        {longTitle, longTitle.substr(0, 250) + ".mp3"},  // 251 bytes would cut a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string current = next;
        WriteFile(current, 1500, 'b');
        ASSERT_EQ(DivideFileByTitlePaths(templ, current, "earlier", c.title, part, next), 0);
        EXPECT_TRUE(Exists(station + "/" + PathFileName(current)));  // the finished part left "incomplete"
        EXPECT_EQ(next, station + "/incomplete/" + c.name);
    }
}

TEST(Division, TitleTagsAndNodes) {
    EnsureLayerTables();
    TagInfo tags;
    FillTitleTags("Some Artist - The Song", &tags);
    EXPECT_STREQ(tags.Author, "Some Artist");
    EXPECT_STREQ(tags.Title, "The Song");
    EXPECT_STREQ(tags.Description, "Shardolin!");

    TagInfo empty{};
    SourceRecord src{};
    SetRecordText(src, "http://h/live");
    TagNode* node = CreateOneTagNode(0, &empty, &src);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(FindTagNodeBySource("http://h/live"), node);
    NoteStreamTitle(node, "");
    EXPECT_EQ(node->State, 0);
    NoteStreamTitle(node, "A - 1");
    EXPECT_EQ(node->State, 1);
    NoteStreamTitle(node, "A - 1");
    EXPECT_EQ(node->State, 1);
    NoteStreamTitle(node, "B - 2");
    EXPECT_EQ(node->State, 2);
    EXPECT_STREQ(node->Current.Title, "A - 1");
    EXPECT_STREQ(node->New.Title, "B - 2");
    EXPECT_EQ(DeleteOneTagNode(node), 0);
    EXPECT_EQ(FindTagNodeBySource("http://h/live"), nullptr);
}

// ---------------------------------------------------------------- division of an entity

// A codec row that counts its instances; each instance is a cleared CodecState.
struct FakeCodec {
    int creates = 0;
    int destroys = 0;
    std::vector<std::unique_ptr<CodecState>> states;
} g_codec;

CodecState* FakeCreate(const CodecSet*, int, int* err) {
    ++g_codec.creates;
    *err = 0;
    g_codec.states.push_back(std::make_unique<CodecState>());
    std::memset(g_codec.states.back().get(), 0, sizeof(CodecState));
    return g_codec.states.back().get();
}
int FakeDestroy(CodecState*) {
    ++g_codec.destroys;
    return 0;
}

// An encoder entity writing to a file exit made on `path` with the division setting; its codec
// instance says it has passed `bytes` bytes.
struct DividedEntity {
    std::unique_ptr<Entity> entity = std::make_unique<Entity>();
    ExitNode* exit = nullptr;
    DividedEntity(const std::string& path, int32_t method, uint32_t unit, bool withCreate = true) {
        EnsureLayerTables();
        g_codec = FakeCodec{};
        std::memset(entity.get(), 0, sizeof(Entity));
        SourceRecord dest{};
        SetRecordText(dest, path);
        ExitSetting setting;
        std::memset(&setting, 0, sizeof setting);
        setting.DivideFileMethod = method;
        setting.DivideUnitNum = unit;
        uint8_t code = 0;
        exit = CreateOneExit(QEL_MODULE_ROUTINE, 7, EXIT_KIND_FILE, &code, &dest, &setting);
        entity->Exits = exit;
        entity->AttrWord = ATTR_WORD_DOWNLOAD;
        entity->Codec.Row.Create = withCreate ? FakeCreate : nullptr;
        entity->Codec.Row.Destroy = FakeDestroy;
        int err = 0;
        entity->Codec.Handle = FakeCreate(&entity->Set, 0, &err);
        entity->State = ENTITY_READY;
    }
    ~DividedEntity() {
        if (exit) DeleteExitList(QEL_MODULE_ROUTINE, exit);
    }
    // Writes `bytes` through the exit's file as an encode step would.
    void Write(size_t bytes, char fill) {
        const std::string data(bytes, fill);
        std::fwrite(data.data(), 1, data.size(), exit->Body.File.File);
        entity->Octets += bytes;
    }
    std::string Path() const { return RecordText(exit->Body.File.Dest); }
};

TEST(EntityDivision, BySizeClosesThePartAndOpensTheNextWithAFreshCodec) {
    TempDir dir;
    DividedEntity d(dir.path + "/rec.bin", QEL_DIVIDE_BY_SIZE, 1);
    ASSERT_NE(d.exit, nullptr);
    d.entity->Codec.Handle->BytesLow = 1234;
    d.Write(1048575, 'a');
    EXPECT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);  // one byte short: nothing
    EXPECT_EQ(g_codec.creates, 1);
    d.Write(1, 'a');
    ASSERT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/rec_partion000.bin"), std::string(1048576, 'a'));
    EXPECT_EQ(d.Path(), dir.path + "/rec_partion001.bin");
    EXPECT_FALSE(Exists(dir.path + "/rec.bin"));
    EXPECT_EQ(g_codec.creates, 2);
    EXPECT_EQ(g_codec.destroys, 1);
    EXPECT_EQ(d.entity->State, ENTITY_READY);
    EXPECT_EQ(d.entity->Codec.Handle->BytesLow, 1234u);  // the counters go on
    EXPECT_EQ(d.entity->OctetsAtPartStart, d.entity->Octets);
    d.Write(1048576, 'b');
    ASSERT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/rec_partion001.bin"), std::string(1048576, 'b'));
    EXPECT_EQ(d.Path(), dir.path + "/rec_partion002.bin");
}

TEST(EntityDivision, NothingIsCheckedForOtherPacketsOrWithoutAnEntity) {
    TempDir dir;
    DividedEntity d(dir.path + "/rec.bin", QEL_DIVIDE_BY_SIZE, 1);
    d.Write(2 << 20, 'a');
    d.entity->Codec.Handle->OutPacketType = CODEC_PACKET_AT_START;
    EXPECT_EQ(ProcessFileExitDivideInfo(d.entity.get()), QEL_INVALID_PARAMS);
    EXPECT_EQ(ProcessFileExitDivideInfo(nullptr), QEL_INVALID_PARAMS);
    EXPECT_TRUE(Exists(dir.path + "/rec.bin"));
    // The shared exit of a segmented download is never divided.
    DividedEntity shared(dir.path + "/seg.bin", QEL_DIVIDE_SEGMENTED, 1);
    shared.Write(2 << 20, 's');
    EXPECT_EQ(ProcessFileExitDivideInfo(shared.entity.get()), 0);
    EXPECT_EQ(shared.Path(), dir.path + "/seg.bin");
}

TEST(EntityDivision, AFailedDivisionReportsItsCodeAndStopsTheEntity) {
    TempDir dir;
    // No Codec_Create for the next part: 196, the entity stopped, so the step ends the session.
    DividedEntity d(dir.path + "/rec.bin", QEL_DIVIDE_BY_SIZE, 1, false);
    d.Write(1 << 20, 'a');
    EXPECT_EQ(ProcessFileExitDivideInfo(d.entity.get()), QEL_NO_CODEC);
    EXPECT_EQ(d.entity->State, ENTITY_STOPPED);
    EXPECT_EQ(d.entity->Codec.Handle, nullptr);
    // What was written is kept under the part name.
    EXPECT_EQ(ReadFileText(dir.path + "/rec_partion000.bin").size(), 1u << 20);
}

TEST(EntityDivision, ByTitleNamesThePartsAfterTheirSongs) {
    TempDir dir;
    DividedEntity d(dir.path + "/live.mp3", QEL_DIVIDE_BY_TITLE, 0);
    TagInfo empty{};
    SourceRecord src{};
    SetRecordText(src, "http://h/title-test");
    TagNode* node = CreateOneTagNode(0, &empty, &src);
    ASSERT_NE(node, nullptr);
    d.entity->Tag = node;
    NoteStreamTitle(node, "Band - First Song");
    d.Write(3000, '1');
    EXPECT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);  // the first title: no division
    EXPECT_EQ(d.Path(), dir.path + "/live.mp3");
    NoteStreamTitle(node, "Band - Second/Song");
    ASSERT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/Band - First Song.mp3"), std::string(3000, '1'));
    EXPECT_EQ(PathFolder(d.Path()), dir.path);  // the title's slash cannot leave the folder
    EXPECT_EQ(node->State, 3);
    EXPECT_STREQ(node->Current.Title, "Band - Second/Song");
    EXPECT_EQ(g_codec.creates, 2);
    d.entity->Tag = nullptr;
    EXPECT_EQ(DeleteOneTagNode(node), 0);
}

TEST(EntityDivision, ByPlayTimeBudgetsBytesFromBitsPerSecond) {
    TempDir dir;
    // An ICY entry: the probed MP3 bitrate is in bit/s, so 2 s at 128000 bit/s are 32000 bytes.
    DividedEntity d(dir.path + "/icy.mp3", QEL_DIVIDE_BY_DURATION, 2);
    auto entry = std::make_unique<EntryNode>();
    std::memset(entry.get(), 0, sizeof(EntryNode));
    entry->Kind = ENTRY_KIND_NET;
    entry->Body.Http.HttpFlag = 1;
    entry->Body.Http.Open.IcyStream = 1;
    d.entity->Entries = entry.get();
    d.entity->Set.Mp3Bitrate = 128000;
    d.Write(31999, 'a');
    EXPECT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
    EXPECT_EQ(d.Path(), dir.path + "/icy.mp3");
    d.Write(1, 'a');
    ASSERT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/icy_partion000.mp3").size(), 32000u);
    EXPECT_EQ(d.Path(), dir.path + "/icy_partion001.mp3");

    // A Windows Media download's bitrate field is in kbit/s: 1 s at 64 kbit/s is 8000 bytes.
    DividedEntity wm(dir.path + "/wm.asf", QEL_DIVIDE_BY_DURATION, 1);
    auto wmEntry = std::make_unique<EntryNode>();
    std::memset(wmEntry.get(), 0, sizeof(EntryNode));
    wmEntry->Kind = ENTRY_KIND_NET;
    wmEntry->Body.Http.HttpFlag = 1;
    wm.entity->Entries = wmEntry.get();
    wm.entity->Set.Bitrate = 64;
    wm.Write(7999, 'w');
    EXPECT_EQ(ProcessFileExitDivideInfo(wm.entity.get()), 0);
    EXPECT_EQ(wm.Path(), dir.path + "/wm.asf");
    wm.Write(1, 'w');
    ASSERT_EQ(ProcessFileExitDivideInfo(wm.entity.get()), 0);
    EXPECT_EQ(wm.Path(), dir.path + "/wm_partion001.asf");
    wm.entity->Entries = nullptr;

    // Without a bitrate the codec's bytes a second are the measure; none at all divides nothing.
    DividedEntity plain(dir.path + "/pcm.wav", QEL_DIVIDE_BY_DURATION, 3);
    plain.Write(5000, 'p');
    EXPECT_EQ(ProcessFileExitDivideInfo(plain.entity.get()), 0);
    EXPECT_EQ(plain.Path(), dir.path + "/pcm.wav");
    const uint32_t bytesPerSecond = 1000;
    std::memcpy(reinterpret_cast<uint8_t*>(plain.entity->Codec.Handle) + 16, &bytesPerSecond, sizeof bytesPerSecond);
    ASSERT_EQ(ProcessFileExitDivideInfo(plain.entity.get()), 0);
    EXPECT_EQ(plain.Path(), dir.path + "/pcm_partion001.wav");
    d.entity->Entries = nullptr;
}


// A detector that hears voice in any block with a sample other than 0.
int HearsNonZero(uint16_t* result, const int16_t* pcm) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm);
    *result = 0;
    for (int i = 0; i < VAD_BLOCK_BYTES; ++i)
        if (bytes[i] != 0) *result = 1;
    return 0;
}

TEST(EntityDivision, BySilenceCutsAfterVoiceWhenTheQuietLastsTheThreshold) {
    // 1600 bytes a second, a threshold of 2 s: 3200 silent bytes after voice divide. Each step
    // writes a pack; 'v' is voice, '0' silence, in blocks of 160 bytes.
    struct Step {
        const char* blocks;
        bool divides;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string quiet20(20, '0');
    const Case cases[] = {
        {"silence after voice in one pack", {{"vvvvvvvvvvvvvvvvvvvv", false}, {"00000000000000000000", true}}},
        {"silence carried over packs", {{"vvvvvvvvvvvvvvvvvvvv", false}, {"0000000000", false}, {"0000000000", true}}},
        {"voice in between starts the count again",
         {{"vvvvvvvvvvvvvvvvvvvv", false}, {"000000000000000v", false}, {"0000000000000000000", false}, {"0", true}}},
        {"silence before any voice never divides", {{"00000000000000000000", false}, {"00000000000000000000", false}}},
        {"packs before the threshold's worth of output are not looked at",
         {{"v", false}, {"0000000000000000000", false}, {"00000000000000000000", false}, {"v", false}, {"00000000000000000000", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DividedEntity d(dir.path + "/rec.wav", QEL_DIVIDE_BY_SILENCE, 0x10002);  // a 16-bit count: 2 s
        ASSERT_NE(d.exit, nullptr);
        QelSetVoiceDetector(HearsNonZero);
        int parts = 0;
        for (const Step& step : c.steps) {
            std::string pack;
            for (const char* b = step.blocks; *b; ++b) pack += std::string(VAD_BLOCK_BYTES, *b == 'v' ? 'v' : '\0');
            std::fwrite(pack.data(), 1, pack.size(), d.exit->Body.File.File);
            d.entity->Octets += pack.size();
            const uint32_t perSecond = 1600;
            std::memcpy(reinterpret_cast<uint8_t*>(d.entity->Codec.Handle) + 16, &perSecond, sizeof perSecond);
            d.entity->Written = reinterpret_cast<const uint8_t*>(pack.data());
            d.entity->WrittenLength = uint32_t(pack.size());
            ASSERT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
            if (step.divides) ++parts;
            EXPECT_EQ(d.Path(), parts == 0 ? dir.path + "/rec.wav" : dir.path + "/rec_partion00" + std::to_string(parts) + ".wav")
                << step.blocks;
        }
        QelSetVoiceDetector(nullptr);
    }
    // Without a detector nothing is divided.
    TempDir dir;
    DividedEntity d(dir.path + "/rec.wav", QEL_DIVIDE_BY_SILENCE, 1);
    const std::string silence(16000, '\0');
    d.Write(silence.size(), '\0');
    d.entity->Written = reinterpret_cast<const uint8_t*>(silence.data());
    d.entity->WrittenLength = uint32_t(silence.size());
    EXPECT_EQ(ProcessFileExitDivideInfo(d.entity.get()), 0);
    EXPECT_EQ(d.Path(), dir.path + "/rec.wav");
}

}  // namespace
