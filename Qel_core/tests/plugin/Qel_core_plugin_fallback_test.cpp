// The MP3 container row in a program folder that holds an MP3 decoder (libQxcodec00.so answers 2,
// its Codec_ReadHead answers 201) and the raw codec, but no second MP3 decoder.
#include "Qel_core_plugin.h"

#include "vos.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginTablesWithoutCodec30, Mp3RowReadsThroughCodec2) {
    VOS_BuildTables();
    VOS_SetStartedFlag(1);
    QelCoreRegCodecTable();
    EXPECT_EQ(CodecTable.Count, 2);
    EXPECT_EQ(CodecTable.Rows[30].Module, nullptr);
    QelCoreRegContainerTable(1);
    const ContainerTableRow mp3 = ContainerTable.Rows[QEL_CONTAINER_MP3];
    ASSERT_NE(mp3.ReadHead, nullptr);
    EXPECT_EQ(mp3.ReadHead(nullptr, nullptr), 201);
    EXPECT_EQ(mp3.WriteTail, nullptr);  // no MP3 encoder
    QelCoreUnloadPlugins();
    EXPECT_EQ(CodecTable.Rows[2].Module, nullptr);
}

}  // namespace
