// The plug-in tables over the fake plug-ins of this program's folder (see CMakeLists.txt):
//   codecs     00 -> 2 (tag 200)   01 the raw codec (0)   02 -> 3 (300)   03 -> -1   04 -> 256
//              05 no Codec_Version   06 -> 9, only Codec_Version and Codec_Create   07 -> 1 (100)
//              08 -> 2 again (280)   09 -> 30 (3000)   10 -> 6 (600)   11 -> 13 (1300)
//              12 -> 12 (1200)   13 -> 255 (2550)   255 -> 31 (3100)
//   containers 00 -> 0 (10)   01 -> 2   03 -> 7 (30)   05 -> -3   07 -> 0 (70), no CTN_RegTrace
//              10 no CTN_Version   31 -> 31 (310)
#include "Qel_core_plugin.h"

#include "Qel_core_log.h"
#include "loader.h"
#include "vos.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string PathOf(const std::string& file) { return loader::ProgramFolder() + "/" + file; }

// True while the library is loaded in this process (looking does not load it).
bool IsLoaded(const std::string& file) {
    void* h = dlopen(PathOf(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

// One more reference to a loaded library, so that it can be asked after the tables let it go.
struct Hold {
    void* handle;
    explicit Hold(const std::string& file) : handle(dlopen(PathOf(file).c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~Hold() {
        if (handle) dlclose(handle);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    template <typename Fn>
    Fn Get(const char* symbol) const {
        return reinterpret_cast<Fn>(dlsym(handle, symbol));
    }
};

void* ModuleOf(const std::string& file) {
    Hold h(file);
    return h.handle;  // the same handle the tables hold (released again by ~Hold)
}

std::string NameOf(const CodecTableRow& row) {
    if (!row.Version) return "";
    CodecVersion v{};
    row.Version(&v);
    return v.Name;
}

bool RowIsEmpty(const void* row, size_t size) {
    std::vector<uint8_t> zero(size, 0);
    return std::memcmp(row, zero.data(), size) == 0;
}

class PluginTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        VOS_BuildTables();
        VOS_SetStartedFlag(1);
    }
    void SetUp() override {
        QelCoreRegCodecTable();
        QelCoreRegContainerTable(0);
    }
    void TearDown() override { QelCoreUnloadPlugins(); }
};

TEST_F(PluginTables, CodecsEnterAtTheIdTheyAnswer) {
    // The raw pass-through codec, from libQxcodec01.so, in row 0.
    const CodecTableRow raw = CodecTable.Rows[0];
    EXPECT_EQ(raw.Module, ModuleOf("libQxcodec01.so"));
    EXPECT_NE(raw.Create, nullptr);
    EXPECT_NE(raw.Encode, nullptr);
    EXPECT_NE(raw.EncodeEnd, nullptr);
    EXPECT_NE(raw.Destroy, nullptr);
    EXPECT_EQ(raw.Number, QEL_CODEC_ROW_NUMBER);

    struct Case {
        int row;
        const char* file;
    } cases[] = {
        {1, "libQxcodec07.so"},  {2, "libQxcodec08.so"},  {3, "libQxcodec02.so"},  {4, "libQxcodec02.so"},
        {5, "libQxcodec10.so"},  {6, "libQxcodec10.so"},  {9, "libQxcodec06.so"},  {10, "libQxcodec06.so"},
        {12, "libQxcodec12.so"}, {13, "libQxcodec12.so"}, {30, "libQxcodec09.so"}, {31, "libQxcodec255.so"},
        {255, "libQxcodec13.so"},
    };
    std::vector<bool> filled(QEL_CODEC_ROWS, false);
    filled[0] = true;
    for (const Case& c : cases) {
        const CodecTableRow row = CodecTable.Rows[c.row];
        EXPECT_EQ(row.Module, ModuleOf(c.file)) << c.row;
        EXPECT_EQ(NameOf(row), std::string(c.file).substr(3, std::strlen(c.file) - 6)) << c.row;
        EXPECT_EQ(row.Number, QEL_CODEC_ROW_NUMBER) << c.row;
        filled[c.row] = true;
    }
    for (int id = 0; id < QEL_CODEC_ROWS; ++id) {
        if (!filled[id]) {
            EXPECT_TRUE(RowIsEmpty(&CodecTable.Rows[id], sizeof(CodecTableRow))) << id;
        }
    }
    // 01, 02, 06, 07, 08, 09, 10, 12, 13, 255: ten libraries held.
    EXPECT_EQ(CodecTable.Count, 10);

    // A full plug-in has every entry point bound and the engine's relays registered.
    const CodecTableRow full = CodecTable.Rows[3];
    for (const void* entry : {(const void*)full.Create, (const void*)full.Option, (const void*)full.Destroy,
                              (const void*)full.BeforeEncProcess, (const void*)full.Encode,
                              (const void*)full.EncodeEnd, (const void*)full.Decode, (const void*)full.DecodeEnd,
                              (const void*)full.AfterDecProcess, (const void*)full.Reset, (const void*)full.Version,
                              (const void*)full.RegTrace, (const void*)full.RegInfoReport, (const void*)full.ReadInfo})
        EXPECT_NE(entry, nullptr);
    Hold wm("libQxcodec02.so");
    EXPECT_EQ(wm.Get<void* (*)()>("Fake_Trace")(), reinterpret_cast<void*>(&QelPluginTrace));
    EXPECT_EQ(wm.Get<void* (*)()>("Fake_Info")(), reinterpret_cast<void*>(&QelCodeInfoRelay));

    // A plug-in without most entry points leaves them empty.
    const CodecTableRow minimal = CodecTable.Rows[9];
    EXPECT_NE(minimal.Create, nullptr);
    EXPECT_NE(minimal.Version, nullptr);
    EXPECT_EQ(minimal.Encode, nullptr);
    EXPECT_EQ(minimal.Destroy, nullptr);
    EXPECT_EQ(minimal.RegTrace, nullptr);
    EXPECT_EQ(minimal.ReadInfo, nullptr);
}

TEST_F(PluginTables, RefusedAndReplacedLibrariesAreUnloaded) {
    for (const char* file : {"libQxcodec03.so", "libQxcodec04.so", "libQxcodec05.so",  // no usable id
                             "libQxcodec00.so",                                        // id 2 taken by 08
                             "libQxcodec11.so",                                        // rows 12/13 taken by 12
                             "libQxctn01.so", "libQxctn05.so", "libQxctn10.so",        // refused containers
                             "libQxctn03.so"})                                         // row 3 is the codecs'
        EXPECT_FALSE(IsLoaded(file)) << file;
    for (const char* file : {"libQxcodec01.so", "libQxcodec02.so", "libQxcodec08.so", "libQxcodec12.so",
                             "libQxctn00.so", "libQxctn07.so", "libQxctn31.so"})
        EXPECT_TRUE(IsLoaded(file)) << file;
}

TEST_F(PluginTables, ContainerRows) {
    auto readHead = [](int kind) {
        const ContainerTableRow row = ContainerTable.Rows[kind];
        return row.ReadHead ? row.ReadHead(nullptr, nullptr) : -1;
    };
    auto writeHead = [](int kind) {
        const ContainerTableRow row = ContainerTable.Rows[kind];
        return row.WriteHead ? row.WriteHead(nullptr, nullptr) : -1;
    };
    auto writeTail = [](int kind) {
        const ContainerTableRow row = ContainerTable.Rows[kind];
        return row.WriteTail ? row.WriteTail(nullptr, 0, 0, nullptr, nullptr) : -1;
    };

    // Container plug-ins at their file index.
    const ContainerTableRow row0 = ContainerTable.Rows[0];
    EXPECT_EQ(row0.Module, ModuleOf("libQxctn00.so"));
    EXPECT_NE(row0.Version, nullptr);
    EXPECT_EQ(readHead(0), 11);
    EXPECT_EQ(writeHead(0), 13);
    EXPECT_EQ(writeTail(0), 14);
    Hold ctn0("libQxctn00.so");
    EXPECT_EQ(ctn0.Get<void* (*)()>("Fake_Trace")(), reinterpret_cast<void*>(&QelPluginTrace));
    EXPECT_EQ(ContainerTable.Rows[7].Module, ModuleOf("libQxctn07.so"));
    EXPECT_EQ(ContainerTable.Rows[7].RegTrace, nullptr);
    EXPECT_EQ(readHead(7), 71);
    EXPECT_EQ(readHead(31), 311);
    EXPECT_TRUE(RowIsEmpty(&ContainerTable.Rows[1], sizeof(ContainerTableRow)));
    EXPECT_EQ(ContainerTable.Count, 3);

    // Rows from codec plug-ins: no module and no version.
    struct Case {
        int kind;
        int readHead, writeHead, writeTail;
    } cases[] = {
        {2, 281, -1, 102},    // reader of codec 2 (08 replaced 00), tail of codec 1
        {3, 301, 303, 304},   // Windows Media (codec 3/4), over the container plug-in at index 3
        {4, 601, 603, 604},   // RealMedia (codec 5/6)
        {5, -1, -1, -1},      // no CD audio plug-in
        {6, -1, -1, -1},      // the Ogg plug-in has no Codec_ReadHead
        {8, 1201, -1, 1202},  // FLAC (codec 12/13)
        {9, 3101, -1, -1},    // SHOUTcast AAC (codec 31)
    };
    for (const Case& c : cases) {
        const ContainerTableRow row = ContainerTable.Rows[c.kind];
        EXPECT_EQ(row.Module, nullptr) << c.kind;
        EXPECT_EQ(row.Version, nullptr) << c.kind;
        EXPECT_EQ(row.RegTrace, nullptr) << c.kind;
        EXPECT_EQ(readHead(c.kind), c.readHead) << c.kind;
        EXPECT_EQ(writeHead(c.kind), c.writeHead) << c.kind;
        EXPECT_EQ(writeTail(c.kind), c.writeTail) << c.kind;
    }
}

TEST_F(PluginTables, SecondMp3DecoderReadsWhenChosen) {
    QelCoreRegContainerTable(1);
    EXPECT_EQ(ContainerTable.Rows[2].ReadHead(nullptr, nullptr), 3001);
    EXPECT_EQ(ContainerTable.Rows[2].WriteTail(nullptr, 0, 0, nullptr, nullptr), 102);
    QelCoreRegContainerTable(0);
    EXPECT_EQ(ContainerTable.Rows[2].ReadHead(nullptr, nullptr), 281);
    EXPECT_EQ(ContainerTable.Count, 3);  // loading again holds each container plug-in once
}

TEST_F(PluginTables, EndUnloadsEachLibraryOnceAndClearsEveryRow) {
    const std::vector<std::string> held = {"libQxcodec01.so", "libQxcodec02.so", "libQxcodec06.so",
                                           "libQxcodec07.so", "libQxcodec08.so", "libQxcodec09.so",
                                           "libQxcodec10.so", "libQxcodec12.so", "libQxcodec13.so",
                                           "libQxcodec255.so", "libQxctn00.so",  "libQxctn07.so",
                                           "libQxctn31.so"};
    {
        // With one reference of our own on each library, a library the end released twice would be
        // gone while we still hold it.
        std::vector<std::unique_ptr<Hold>> ours;
        for (const std::string& file : held) {
            ours.push_back(std::make_unique<Hold>(file));
            ASSERT_NE(ours.back()->handle, nullptr) << file;
        }
        QelCoreUnloadPlugins();
        for (const std::string& file : held) EXPECT_TRUE(IsLoaded(file)) << file;
        EXPECT_TRUE(RowIsEmpty(&CodecTable, sizeof CodecTable));
        EXPECT_TRUE(RowIsEmpty(&ContainerTable, sizeof ContainerTable));
        for (int id = 0; id < QEL_CODEC_ROWS; ++id) {
            const CodecFamilyEntries e = QelCodecFamilyEntries(id);
            EXPECT_TRUE(RowIsEmpty(&e, sizeof e)) << id;
        }
        // The information callback was dropped once per library (rows 3 and 4 share one).
        const Hold& wm = *ours[1];
        EXPECT_EQ(wm.Get<void* (*)()>("Fake_Info")(), nullptr);
        EXPECT_EQ(wm.Get<int (*)()>("Fake_InfoCleared")(), 1);
    }
    // The tables held one reference each: with ours gone, every library is unloaded.
    for (const std::string& file : held) EXPECT_FALSE(IsLoaded(file)) << file;
}

TEST(PluginTablesEmpty, UnloadWithNothingLoadedIsHarmless) {
    QelCoreUnloadPlugins();
    QelCoreUnloadPlugins();
    EXPECT_EQ(CodecTable.Count, 0);
    EXPECT_EQ(ContainerTable.Count, 0);
    EXPECT_EQ(QelCodecTwinRow(3), 4);
    EXPECT_EQ(QelCodecTwinRow(13), 12);
    EXPECT_EQ(QelCodecTwinRow(1), -1);
    EXPECT_EQ(QelCodecTwinRow(2), -1);
}

}  // namespace
