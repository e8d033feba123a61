// The engine's start loads the plug-ins of its program folder (this program's folder: the raw
// codec and the fake plug-ins of Qel_core_plugin_test.cpp) into their rows, and its end unloads
// them.
#include "Qel_core_func.h"
#include "Qel_core_plugin.h"
#include "engine_test_support.h"
#include "loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool IsLoaded(const std::string& file) {
    void* h = dlopen((loader::ProgramFolder() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

void* ModuleOf(const std::string& file) {
    void* h = dlopen((loader::ProgramFolder() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h;
}

TEST(PluginTablesAtStart, EngineLoadsTheProgramFolderAndUnloadsAtTheEnd) {
    enginetest::StartEngineOnce();

    // The real raw pass-through codec in row 0, the fakes at the ids they answer.
    const CodecTableRow raw = CodecTable.Rows[CODEC_ID_RAW];
    EXPECT_EQ(raw.Module, ModuleOf("libQxcodec01.so"));
    ASSERT_NE(raw.Create, nullptr);
    ASSERT_NE(raw.Destroy, nullptr);
    CodecSet set{};
    int err = 86;
    CodecState* state = raw.Create(&set, 0, &err);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(raw.Destroy(state), CODEC_OK);

    EXPECT_EQ(CodecTable.Rows[2].Module, ModuleOf("libQxcodec08.so"));
    EXPECT_EQ(CodecTable.Rows[3].Module, ModuleOf("libQxcodec02.so"));
    EXPECT_EQ(CodecTable.Rows[4].Module, ModuleOf("libQxcodec02.so"));
    EXPECT_EQ(CodecTable.Rows[31].Module, ModuleOf("libQxcodec255.so"));
    EXPECT_EQ(CodecTable.Count, 10);
    EXPECT_EQ(ContainerTable.Rows[0].Module, ModuleOf("libQxctn00.so"));
    EXPECT_EQ(ContainerTable.Rows[31].Module, ModuleOf("libQxctn31.so"));
    EXPECT_EQ(ContainerTable.Count, 3);
    // The start record chose codec 2 as the MP3 reader; the ASF row is the Windows Media plug-in's.
    EXPECT_EQ(ContainerTable.Rows[QEL_CONTAINER_MP3].ReadHead(nullptr, nullptr), 281);
    EXPECT_EQ(ContainerTable.Rows[QEL_CONTAINER_ASF].WriteTail(nullptr, 0, 0, nullptr, nullptr), 304);
    EXPECT_FALSE(IsLoaded("libQxcodec00.so"));
    EXPECT_FALSE(IsLoaded("libQxctn03.so"));

    // A message box of the engine is a log line shown at every level.
    enginetest::TraceLog::Get().Clear();
    EXPECT_EQ(QelMessageBox(QEL_MB_ICONERROR, "The return pointer(%s) is NULL! \r\n", "FileDownloadLoadCallback"),
              QEL_IDOK);
    const std::string longText(2000, 'x');
    EXPECT_EQ(QelMessageBox(QEL_MB_OK, "%s", longText.c_str()), QEL_IDOK);
    enginetest::Settle();
    EXPECT_TRUE(enginetest::TraceLog::Get().Has(
        "Corvasso Version 3.0.0.9 2008.11.20: The return pointer(FileDownloadLoadCallback) is NULL! \r\n"));
    EXPECT_TRUE(enginetest::TraceLog::Get().Has("Corvasso Version 3.0.0.9 2008.11.20: " + std::string(400, 'x')));

    const std::vector<std::string> held = {"libQxcodec01.so", "libQxcodec02.so", "libQxcodec08.so",
                                           "libQxcodec255.so", "libQxctn00.so", "libQxctn31.so"};
    for (const std::string& file : held) EXPECT_TRUE(IsLoaded(file)) << file;
    ASSERT_EQ(Qel_EndCore(), 0);
    for (const std::string& file : held) EXPECT_FALSE(IsLoaded(file)) << file;
    EXPECT_EQ(CodecTable.Count, 0);
    EXPECT_EQ(CodecTable.Rows[CODEC_ID_RAW].Module, nullptr);
    EXPECT_EQ(ContainerTable.Rows[QEL_CONTAINER_ASF].WriteTail, nullptr);
}

}  // namespace
