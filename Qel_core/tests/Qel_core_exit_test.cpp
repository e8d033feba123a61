// Exits: creation by kind, the write and seek functions.
#include "graph_test_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

using namespace graphtest;
using corvasso::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Owner module passed for the exits made here; RefusedKindsAndArguments shows that an unknown
// module such as 7 is refused with 252.
constexpr uint32_t kM = QEL_MODULE_ROUTINE;

// A 64 KiB pack filled with text. The copy is not bounded, so the text may hold at most 65536
// bytes. Do not copy an object of this type: the copy's pack.Data would still point into the
// original's vector.
struct TestPack {
    explicit TestPack(const std::string& text) : bytes(65536) {
        pack.Data = bytes.data();
        pack.Capacity = 65536;
        std::memcpy(pack.Data, text.data(), text.size());
        pack.Length = static_cast<uint32_t>(text.size());
        UpdatePackState(&pack);
    }
    std::vector<uint8_t> bytes;
    RawPack pack{};
};

class ExitTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngine(); }
    // Makes an exit with node id 1. The destination record is a local that dies on return, yet
    // tests read ExitPath afterwards, so the exit has to hold its own copy of the name.
    ExitNode* FileExit(const std::string& path, uint8_t* code, const ExitSetting* setting = nullptr) {
        const SourceRecord dest = MakeSource(path);
        return CreateOneExit(kM, 1, EXIT_KIND_FILE, code, &dest, setting);
    }
    TempFolder folder_;
};

TEST_F(ExitTest, FileExitWritesWholePacksAndKeepsTheSettingWithItsOwnName) {
    ExitSetting setting{};
    setting.DivideFileMethod = QEL_DIVIDE_BY_SIZE;
    setting.DivideUnitNum = 3;
    // The setting names a different file on purpose: the exit must overwrite Setting.Dest with its
    // own path but keep the other fields, such as DivideUnitNum 3.
    const SourceRecord other = MakeSource("/somewhere/else.mp3");
    setting.Dest = other;
    uint8_t code = 1;
    ExitNode* exit = FileExit(folder_.File("out.mp3"), &code, &setting);
    ASSERT_NE(exit, nullptr);
    // Code started at 1, so 0 proves that success writes it. The unary plus turns the byte into an
    // int, which gtest prints as a number and not as a character.
    EXPECT_EQ(+code, 0);
    EXPECT_STREQ(ExitPath(exit), folder_.File("out.mp3").c_str());
    EXPECT_STREQ(exit->Body.File.Setting.Dest.Text, folder_.File("out.mp3").c_str());
    EXPECT_EQ(+exit->Body.File.Setting.DivideUnitNum, 3u);
    EXPECT_FALSE(IsSharedSegmentExit(exit));

    TestPack pack("hello ");
    EXPECT_EQ(exit->WriteToExit(exit->Handle, &pack.pack, exit->Context), 0);
    // A successful write consumes the whole pack, which can then be filled again from the start.
    EXPECT_EQ(pack.pack.Length, 0u);
    EXPECT_EQ(pack.pack.State, RAWPACK_EMPTY);
    TestPack more("world");
    EXPECT_EQ(exit->WriteToExit(exit->Handle, &more.pack, exit->Context), 0);
    // Deleted before the file is read back, because Handle is a stdio FILE and bytes may wait in
    // its buffer until it is closed.
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);
    EXPECT_EQ(TempFolder::Read(folder_.File("out.mp3")), "hello world");
}

TEST_F(ExitTest, ANameThatCannotBeCreatedFallsBackToTheFilteredName) {
    // Something that is no file stands in the way of the name as given.
    const std::string given = folder_.File("a?b:c*d.mp3");
    // A directory already holds the name, so creating a file there must fail whatever characters
    // the file system allows.
    fs::create_directory(given);
    uint8_t code = 0;
    ExitNode* exit = FileExit(given, &code);
    ASSERT_NE(exit, nullptr) << +code;
    // Filtering works on the stem and keeps the folder and the extension: "a?b:c*d" loses its
    // three special characters and becomes "abcd". TextLength has to follow the shorter name.
    EXPECT_STREQ(ExitPath(exit), folder_.File("abcd.mp3").c_str());
    EXPECT_EQ(+exit->Body.File.Dest.TextLength, static_cast<int32_t>(folder_.File("abcd.mp3").size()));
    EXPECT_TRUE(fs::is_regular_file(folder_.File("abcd.mp3")));
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);
}

TEST_F(ExitTest, AnExistingFileIsNeverTruncatedUnlessItIsAnEngineTemporary) {
    const std::string kept = folder_.Write("song.mp3", "precious");
    uint8_t code = 0;
    // The refusal is code 250, and it must come before anything opens the file for writing, since
    // that would already empty it.
    EXPECT_EQ(FileExit(kept, &code), nullptr);
    EXPECT_EQ(+code, 250);
    EXPECT_EQ(TempFolder::Read(kept), "precious");

    // Both names count as engine temporaries, so their 21 old bytes are thrown away and the exit
    // starts on an empty file.
    for (const char* name : {"song.tmp", "song_arch001.KVT"}) {
        SCOPED_TRACE(name);
        const std::string temp = folder_.Write(name, "left over from before");
        ExitNode* exit = FileExit(temp, &code);
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(fs::file_size(temp), 0u);
        EXPECT_EQ(DeleteOneExit(kM, exit), 0);
    }
}

// Replacement for the open function that fails like a permission error, errno included.
FILE* RefuseOpen(const char*, const char*) {
    errno = EACCES;
    return nullptr;
}

TEST_F(ExitTest, AFileThatCannotBeOpenedAfterItsCreationIsRemoved) {
    // The hook is shared by the whole process. The checks below are EXPECTs, which do not leave
    // the test, so the reset at its end is reached even when one fails; without it later tests
    // could not open their exits.
    QelSetExitOpen(RefuseOpen);
    const int32_t freeBefore = VOS_MemGetFreeSize();
    uint8_t code = 0;
    EXPECT_EQ(FileExit(folder_.File("new.mp3"), &code), nullptr);
    EXPECT_EQ(+code, 249);
    // The file is created before it is opened, so a failed open must undo the creation as well as
    // give back the node's memory.
    EXPECT_FALSE(fs::exists(folder_.File("new.mp3")));
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
    QelSetExitOpen(nullptr);
}

TEST_F(ExitTest, AFailedWriteKeepsThePackAndIs248) {
    // This Linux device opens normally but answers every write with "no space left", which gives a
    // full disk on demand.
    FILE* full = std::fopen("/dev/full", "rb+");
    ASSERT_NE(full, nullptr);
    TestPack pack(Bytes(5000));
    EXPECT_EQ(WriteFileExit(full, &pack.pack, nullptr), 248);
    // A failed write neither consumes nor changes the pack, so its owner still has all 5000 bytes.
    EXPECT_EQ(pack.pack.Length, 5000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pack.pack.Data), 5000), Bytes(5000));
    std::fclose(full);
    TestPack empty("");
    EXPECT_EQ(WriteFileExit(nullptr, &empty.pack, nullptr), 0);  // nothing to write
}

// A file exit whose write failed once (a full disk) fails every later write at once, without
// touching its file again, so a session that is ending does not flood the log.
TEST_F(ExitTest, AFileExitFailsEveryWriteAfterItsFirstFailedOne) {
    uint8_t code = 0;
    ExitNode* exit = FileExit(folder_.File("out.bin"), &code);
    ASSERT_NE(exit, nullptr);
    FILE* own = static_cast<FILE*>(exit->Handle);
    FILE* full = std::fopen("/dev/full", "rb+");
    ASSERT_NE(full, nullptr);
    TestPack pack(Bytes(5000));
    // The first call passes the full device with the exit's own Context, the second the exit's
    // good file with the same Context. The second still gives 248, so the failure is remembered
    // for the exit and not for the handle.
    EXPECT_EQ(exit->WriteToExit(full, &pack.pack, exit->Context), 248);
    EXPECT_EQ(exit->WriteToExit(own, &pack.pack, exit->Context), 248);  // the exit's own file, writable
    EXPECT_EQ(pack.pack.Length, 5000u);
    // Flushed so that bytes wrongly left in the stdio buffer would show in the file size.
    std::fflush(own);
    EXPECT_EQ(fs::file_size(folder_.File("out.bin")), 0u);
    std::fclose(full);
    EXPECT_EQ(DeleteExitList(kM, exit), 0);
}

TEST_F(ExitTest, SeekModesAndSixtyFourBitOffsets) {
    uint8_t code = 0;
    ExitNode* exit = FileExit(folder_.File("seek.bin"), &code);
    ASSERT_NE(exit, nullptr);
    // The position is read from the descriptor with lseek, so the test sees where the file really
    // stands and not what stdio believes.
    const int fd = fileno(static_cast<FILE*>(exit->Handle));
    EXPECT_EQ(SeekFileExit(nullptr, 0, 0, 0, 0), 253);
    EXPECT_EQ(SeekFileExit(exit->Handle, 3, 0, 0, 0), 252);
    // The last two arguments are the low and high 32 bits of the offset: 7 and 1 give 4294967296 +
    // 7 = 4294967303.
    EXPECT_EQ(SeekFileExit(exit->Handle, 0, 0, 7, 1), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), (off_t{1} << 32) + 7);
    EXPECT_EQ(SeekFileExit(exit->Handle, 1, 0, 0, 0), 0);  // mode 1 leaves the position
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), (off_t{1} << 32) + 7);
    // The file is still empty, so offset 0 lands on 0 whether it is counted from the start or from
    // the end.
    EXPECT_EQ(SeekFileExit(exit->Handle, 0, 2, 0, 0), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);
}

// Owns a queue with 128 places, far more than the 31 messages an exit may leave waiting, so a
// refusal comes from the exit and not from a full queue. The destructor frees the data block of
// each message left before it deletes the queue.
struct TestQueue {
    TestQueue() { EXPECT_EQ(VOS_QueueCreate("XQ", 128, &id, 0, sizeof(QelQueueItem)), VOS_OK); }
    ~TestQueue() {
        QelQueueItem item{};
        while (VOS_QueueAsyRead(id, &item, sizeof item) > 0) {
            uint8_t* data = item.Data;
            VOS_MemFree(QEL_MODULE_DEC, data);
        }
        VOS_QueueDelete(id);
    }
    VOS_QueueId id = VOS_INVALID_QUEUE;
};

TEST_F(ExitTest, QueueExitTakesA31stMessageButNotA32nd) {
    TestQueue queue;
    uint8_t code = 0;
    // For this kind the destination pointer leads to a queue id, not to a source record, hence the
    // cast.
    ExitNode* exit = CreateOneExit(kM, 1, EXIT_KIND_QUEUE, &code, reinterpret_cast<const SourceRecord*>(&queue.id),
                                   nullptr);
    ASSERT_NE(exit, nullptr);
    const uint64_t queuedBefore = QelQueuedBytes();
    for (int i = 0; i < 30; ++i) {
        TestPack pack("m");
        ASSERT_EQ(Qel_WritetoQueue(exit->Handle, &pack.pack, exit->Context), 0);
    }
    TestPack thirtyFirst("31st");
    EXPECT_EQ(Qel_WritetoQueue(exit->Handle, &thirtyFirst.pack, exit->Context), 0);
    EXPECT_EQ(thirtyFirst.pack.Length, 0u);
    EXPECT_EQ(VOS_QueueGetMsgNum(queue.id), 31);
    TestPack refused("32nd");
    EXPECT_EQ(Qel_WritetoQueue(exit->Handle, &refused.pack, exit->Context), 255);
    EXPECT_EQ(refused.pack.Length, 4u);
    // 30 messages of 1 byte and one of 4 bytes make 34; the refused pack adds nothing.
    EXPECT_EQ(QelQueuedBytes() - queuedBefore, 34u);

    // The message: module 9, the queue, the length and a block of module memory.
    QelQueueItem item{};
    ASSERT_EQ(VOS_QueueAsyRead(queue.id, &item, sizeof item), static_cast<int32_t>(sizeof item));
    EXPECT_EQ(+item.Module, 9u);
    EXPECT_EQ(+item.QueueId, queue.id);
    EXPECT_EQ(+item.Length, 1u);
    uint8_t* data = item.Data;
    EXPECT_EQ(data[0], 'm');
    // Reading a message passes its block to the reader, so the test frees this one and the queue's
    // destructor the other 30.
    VOS_MemFree(QEL_MODULE_DEC, data);
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);
}

TEST_F(ExitTest, NetworkExitSendsEachPackAsOneDatagram) {
    // The receiver holds its loopback port while the exit exists.
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then fills in the number the exit has
    // to send to.
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&addr), &len);
    // A lost datagram fails the test after 30 seconds instead of blocking it for ever.
    timeval wait{30, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    uint8_t code = 0;
    ExitNode* exit = CreateOneExit(kM, 1, EXIT_KIND_NET, &code, reinterpret_cast<const SourceRecord*>(&addr), nullptr);
    ASSERT_NE(exit, nullptr) << +code;
    for (const std::string text : {"one datagram", "and another"}) {
        TestPack pack(text);
        EXPECT_EQ(exit->WriteToExit(exit->Handle, &pack.pack, exit->Context), 0);
        EXPECT_EQ(pack.pack.Length, 0u);
        // Zeroed and larger than both texts, so the received bytes always end in a terminator. One
        // recv returning exactly 12 and then 11 bytes shows that packs are not joined.
        char buf[64] = {};
        EXPECT_EQ(recv(receiver, buf, sizeof buf, 0), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(std::string(buf), text);
    }
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);
    close(receiver);
}

TEST_F(ExitTest, NullExitDeletesAnOldOutputAndTakesNoBytes) {
    const std::string old = folder_.Write("encoded.wma", "old output");
    const SourceRecord dest = MakeSource(old);
    uint8_t code = 0;
    ExitNode* exit = CreateOneExit(kM, 1, EXIT_KIND_NULLFILE, &code, &dest, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_STREQ(ExitPath(exit), old.c_str());
    TestPack pack("kept");
    EXPECT_EQ(exit->WriteToExit(exit->Handle, &pack.pack, exit->Context), 0);
    // The write reports success but leaves the pack as it was, so a caller cannot take an emptied
    // pack as the sign of success here.
    EXPECT_EQ(pack.pack.Length, 4u);
    // No seek function is set for this kind, so the pointer must be tested before it is called.
    EXPECT_EQ(exit->SeekOnExit, nullptr);
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);

    exit = CreateOneExit(kM, 1, EXIT_KIND_NULLFILE, &code, nullptr, nullptr);  // the destination is optional
    ASSERT_NE(exit, nullptr);
    EXPECT_STREQ(ExitPath(exit), "");
    EXPECT_EQ(DeleteOneExit(kM, exit), 0);
}

TEST_F(ExitTest, RefusedKindsAndArguments) {
    const SourceRecord dest = MakeSource(folder_.File("x.mp3"));
    struct Case {
        const char* name;
        uint32_t module, id;
        int32_t kind;
        const SourceRecord* dest;
        uint8_t expected;
    };
    // Each case must fail before it keeps memory or creates a file; three of them carry a valid
    // destination, whose file must not appear.
    const std::vector<Case> cases = {
        {"node id 0", kM, 0, EXIT_KIND_FILE, &dest, 252},
        {"module 7", 7, 1, EXIT_KIND_FILE, &dest, 252},
        {"file without destination", kM, 1, EXIT_KIND_FILE, nullptr, 252},
        {"queue without record", kM, 1, EXIT_KIND_QUEUE, nullptr, 252},
        {"unknown kind", kM, 1, 7, &dest, 252},
        {"audio playback without a device request", kM, 1, EXIT_KIND_AUDPLAY, nullptr, 252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t freeBefore = VOS_MemGetFreeSize();
        uint8_t code = 0;
        EXPECT_EQ(CreateOneExit(c.module, c.id, c.kind, &code, c.dest, nullptr), nullptr);
        EXPECT_EQ(+code, +c.expected);
        EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
    }
    EXPECT_FALSE(fs::exists(folder_.File("x.mp3")));
    EXPECT_EQ(DeleteExitList(kM, nullptr), 252);
    EXPECT_EQ(DeleteOneExit(kM, nullptr), 252);
}

TEST_F(ExitTest, DeletingAListDeletesEveryNode) {
    uint8_t code = 0;
    ExitNode* a = FileExit(folder_.File("1.bin"), &code);
    const SourceRecord d2 = MakeSource(folder_.File("2.bin"));
    ExitNode* b = CreateOneExit(kM, 2, EXIT_KIND_FILE, &code, &d2, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Linked by hand, since each creation returns a single node.
    a->Next = b;
    const int32_t freeBefore = VOS_MemGetFreeSize();
    EXPECT_EQ(DeleteExitList(kM, a), 0);
    EXPECT_GT(VOS_MemGetFreeSize(), freeBefore);
}

}  // namespace
