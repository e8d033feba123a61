// HTTP connections through the library's entry points, against nginx and the fake server.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "byte_ring.h"
#include "test_support.h"

namespace {

using namespace qxftest;

// The odd 123 bytes keep the length from being a multiple of common buffer sizes, so the last read
// is a partial one.
constexpr size_t kBigSize = 3 * 1048576 + 123;

// The ring between a connection's I/O thread and its reader: bytes come out in the order they went
// in while the ring wraps around its end within the room it was reserved with, and a push past
// that room keeps what it held (the ring grows then).
TEST(ByteRing, KeepsOrderAcrossTheWrapAndWhenAPushPassesItsRoom) {
    struct Case {
        const char* name;
        size_t reserved;
        size_t push;  // bytes per push
        size_t pop;   // bytes per pop
        bool fill;    // push whenever the pushes are not all done, room or not
    };
    // In the first case 40 pushes of 300 bytes send 12000 bytes through 1000, which wraps many
    // times. In the second, 700 - 100 + 700 = 1300 bytes are held after the second push, more than
    // the room reserved.
    for (const Case& c : {Case{"wraps within its room", 1000, 300, 250, false},
                          Case{"grows past its room", 1000, 700, 100, true}, Case{"unreserved", 0, 500, 333, true}}) {
        SCOPED_TRACE(c.name);
        qxf::ByteRing ring(c.reserved);
        EXPECT_EQ(ring.capacity(), c.reserved);
        const std::string bytes = PatternBytes(c.push * 40, 7);
        std::string out;
        size_t in = 0;
        std::vector<uint8_t> buffer(c.pop);
        while (out.size() < bytes.size()) {
            // Without fill, a push waits until it fits, so the ring never has a reason to grow;
            // with fill it goes ahead regardless.
            if (in < bytes.size() && (c.fill || ring.size() + c.push <= c.reserved)) {
                ring.Push(reinterpret_cast<const uint8_t*>(bytes.data()) + in, c.push);
                in += c.push;
            }
            const size_t n = ring.Pop(buffer.data(), buffer.size());
            out.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
        // Compared inside EXPECT_TRUE so that a failure prints the message and not the whole
        // contents.
        EXPECT_TRUE(out == bytes) << "bytes out of order or lost";
        EXPECT_TRUE(ring.empty());
        if (!c.fill) {
            EXPECT_EQ(ring.capacity(), c.reserved) << "grew although it had room";
        } else {
            // Growth is expected as such; the new capacity is left open.
            EXPECT_GT(ring.capacity(), c.reserved);
        }
    }
}

// The two-phase calls the connection copies with outside its lock: a writer's room and a reader's
// bytes are handed out as up to two pieces across the end, and a ring that a reader empties while
// the writer still fills its room keeps its front where that room was computed from.
TEST(ByteRing, SpansHandOutRoomAndBytesAcrossTheEnd) {
    // Copies into both pieces in order. The second has size 0 when the room does not cross the
    // end.
    auto fill = [](const qxf::ByteRing::Span& span, const std::string& from) {
        std::memcpy(span.first, from.data(), span.first_size);
        std::memcpy(span.second, from.data() + span.first_size, span.second_size);
    };
    auto take = [](const qxf::ByteRing::Span& span) {
        return std::string(reinterpret_cast<const char*>(span.first), span.first_size) +
               std::string(reinterpret_cast<const char*>(span.second), span.second_size);
    };
    struct Case {
        const char* name;
        size_t before;        // bytes popped first: where the front lies
        size_t held;          // bytes held when the writer takes its room
        size_t write;         // room asked for
        size_t first_piece;   // expected size of the room's first piece
        size_t granted;       // room handed out (at most what is free)
    };
    // In "across the end" the front is at 700 and 100 bytes are held, so the room starts at 800:
    // 200 bytes up to 1000 and 100 more from the beginning. In "more than is free", 1000 - 900
    // leaves 100 of the 300 asked for.
    for (const Case& c : {Case{"in one piece", 0, 100, 300, 300, 300}, Case{"across the end", 700, 100, 300, 200, 300},
                          Case{"more than is free", 0, 900, 300, 100, 100}}) {
        SCOPED_TRACE(c.name);
        qxf::ByteRing ring(1000);
        const std::string lead = PatternBytes(c.before + c.held, 3);
        const std::string more = PatternBytes(c.write, 4);
        ring.Push(reinterpret_cast<const uint8_t*>(lead.data()), c.before + c.held);
        std::vector<uint8_t> sink(c.before);
        ring.Pop(sink.data(), c.before);
        // Taken before the reader empties the ring, which is the order of events this test is
        // about.
        const qxf::ByteRing::Span room = ring.WriteSpan(c.write);
        EXPECT_EQ(room.first_size, c.first_piece);
        EXPECT_EQ(room.first_size + room.second_size, c.granted);
        // The reader empties the ring while the room is being filled.
        const qxf::ByteRing::Span held = ring.ReadSpan(c.held);
        EXPECT_EQ(take(held), lead.substr(c.before, c.held));
        // The ring is now empty while room still points into it. Were the front moved back to 0 at
        // this moment, Commit would count bytes at another place than the ones filled.
        ring.Consume(c.held);
        EXPECT_TRUE(ring.empty());
        fill(room, more);
        ring.Commit(c.granted);
        EXPECT_EQ(ring.size(), c.granted);
        const qxf::ByteRing::Span out = ring.ReadSpan(c.granted);
        // Only the granted part was written, so only that much of more can come back.
        EXPECT_TRUE(take(out) == more.substr(0, c.granted)) << "the committed bytes are not where the room was";
        ring.Consume(c.granted);
        EXPECT_EQ(ring.capacity(), 1000u);
    }
}

// A writer thread and a reader thread copy through a small ring outside their lock, as the
// connection's I/O thread and its reader do: every byte arrives once and in order.
TEST(ByteRing, WriterAndReaderCopyingUnlockedLoseNothing) {
    const std::string bytes = PatternBytes(3 * 1048576 + 17, 5);
    // Far smaller than the data, so the writer meets a full ring and the reader an empty one many
    // times.
    qxf::ByteRing ring(4096);
    std::mutex mutex;
    std::thread writer([&] {
        size_t in = 0;
        while (in < bytes.size()) {
            qxf::ByteRing::Span span;
            {
                std::lock_guard lock(mutex);
                // The lock covers the choice of the room and not the copy. That works because the
                // reader does not look at bytes before they are committed.
                span = ring.WriteSpan(std::min<size_t>(1500, bytes.size() - in));
            }
            const size_t n = span.first_size + span.second_size;
            // The ring is full; the writer has to let go of the processor so that the reader can
            // make room.
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            std::memcpy(span.first, bytes.data() + in, span.first_size);
            std::memcpy(span.second, bytes.data() + in + span.first_size, span.second_size);
            std::lock_guard lock(mutex);
            // Publishes the bytes after both copies are done. Committing earlier would let the
            // reader take bytes that are not written yet.
            ring.Commit(n);
            in += n;
        }
    });
    std::string out;
    // 1000 bytes per read against 1500 per write and 4096 in the ring: the pieces meet the end of
    // the ring at changing places.
    std::vector<char> buffer(1000);
    while (out.size() < bytes.size()) {
        qxf::ByteRing::Span span;
        {
            std::lock_guard lock(mutex);
            span = ring.ReadSpan(buffer.size());
        }
        const size_t n = span.first_size + span.second_size;
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        std::memcpy(buffer.data(), span.first, span.first_size);
        std::memcpy(buffer.data() + span.first_size, span.second, span.second_size);
        out.append(buffer.data(), n);
        std::lock_guard lock(mutex);
        // Frees the space after it has been copied out; consumed earlier, it could be overwritten
        // by the writer during the copy.
        ring.Consume(n);
    }
    writer.join();
    EXPECT_TRUE(out == bytes) << "bytes out of order or lost";
    // WriteSpan hands out less when space is short, so unlike Push it must leave the capacity
    // alone.
    EXPECT_EQ(ring.capacity(), 4096u);
}

// Starts nginx and the fake server once for the whole suite over one temporary folder. The files
// and both servers are shared by the tests, which should only read them. Expected contents are
// kept in memory in big_ and song_, so answers are compared with what was written and not with a
// second download.
class ConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        big_ = new std::string(PatternBytes(kBigSize, 1));
        song_ = new std::string(PatternBytes(200000, 2));
        WriteFile(*dir_ / "www/big.bin", *big_);
        WriteFile(*dir_ / "www/song.mp3", *song_);
        // 96 KiB at the 48k rate given to nginx below take about two seconds, long enough to watch
        // a transfer in progress.
        WriteFile(*dir_ / "www/slow.bin", big_->substr(0, 96 * 1024));
        WriteFile(*dir_ / "www/page.html", "<html><body>hello</body></html>");
        std::string words;
        // Repetitive text that compresses well, for the test that asks for it under /gzip/.
        for (int i = 0; i < 2000; ++i) words += "stream reader words " + std::to_string(i) + "\n";
        WriteFile(*dir_ / "www/words.txt", words);
        nginx_ = new Peer("nginx-peer", dir_->path(), {"NGINX_TLS=1", "NGINX_SLOW_RATE=48k"});
        fake_ = new Peer("fake-peer", dir_->path());
    }
    static void TearDownTestSuite() {
        // The servers go first, because they work on the folder that is deleted after them.
        delete fake_;
        delete nginx_;
        delete dir_;
        delete big_;
        delete song_;
    }
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running against a server that did
        // not start.
        ASSERT_TRUE(nginx_->ok());
        ASSERT_TRUE(fake_->ok());
        // Set again before each test, since SilentServerTimesOut lowers both values to 1.
        Reader().set_timeouts(5, 5);
        ClearTraces();
    }

    // Reads a counter from the fake server's statistics by searching the text for the quoted key.
    // A key that is not there gives 0, so the caller has to pass the path with its query just as
    // it was requested.
    static int Requests(const std::string& key) {
        std::string stats = HttpGet(fake_->url("/stats"));
        std::string needle = "\"" + key + "\": ";
        size_t at = stats.find(needle);
        return at == std::string::npos ? 0 : std::atoi(stats.c_str() + at + needle.size());
    }

    static TempDir* dir_;
    static Peer* nginx_;
    static Peer* fake_;
    static std::string* big_;
    static std::string* song_;
};

TempDir* ConnectionTest::dir_ = nullptr;
Peer* ConnectionTest::nginx_ = nullptr;
Peer* ConnectionTest::fake_ = nullptr;
std::string* ConnectionTest::big_ = nullptr;
std::string* ConnectionTest::song_ = nullptr;

TEST_F(ConnectionTest, RangesAreServedByteExactAndWrittenBack) {
    struct Case {
        // end is exclusive, and 0 means up to the end of the file. served_end is what RangeEnd
        // must hold after the open; an open end remains 0.
        uint64_t start, end, served_end;
    } cases[] = {
        {0, 0, 0},                          // the whole file
        {0, 1000, 1000},                    // a first segment
        {1000, 0, 0},                       // a last segment, to the end
        {1048576, 2097152, 2097152},        // a middle segment
        {kBigSize - 1, 0, 0},               // the last byte
        {kBigSize - 5000, kBigSize, kBigSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        auto s = Open(nginx_->url("/big.bin"), c.start, c.end);
        ASSERT_NE(s->handle, nullptr) << "error " << s->out;
        EXPECT_EQ(s->out, STREAM_READER_OK);
        Drained d = Drain(*s);
        // For {1000, 0} this is kBigSize - 1000 bytes, for {0, 1000} the first 1000.
        std::string expected = big_->substr(c.start, (c.end != 0 ? c.end : kBigSize) - c.start);
        EXPECT_EQ(d.bytes.size(), expected.size());
        // The sizes are compared first and the contents by digest, which keeps the output short
        // when megabytes differ.
        EXPECT_EQ(Sha256Hex(d.bytes), Sha256Hex(expected));
        EXPECT_TRUE(d.ended);
        EXPECT_FALSE(d.bytes_after_end);
        EXPECT_EQ(d.error, 0);
        EXPECT_EQ(QXF_FIELD(s->record, uint64_t, RangeStart), c.start);
        EXPECT_EQ(QXF_FIELD(s->record, uint64_t, RangeEnd), c.served_end);
        // The length of the whole file, also when only a segment was asked for.
        EXPECT_EQ(QXF_FIELD(s->record, uint32_t, ContentLength), kBigSize);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, HttpFile), 1);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, IcyStream), 0);
    }
}

// A reader slower than the network: the I/O thread stops whenever the buffer is full and goes on
// once the reader has taken half of it, many times over one file; nothing is lost or repeated.
TEST_F(ConnectionTest, SlowReaderGetsEveryByteThroughManyPauses) {
    auto s = Open(nginx_->url("/big.bin"));
    ASSERT_NE(s->handle, nullptr) << "error " << s->out;
    std::string bytes;
    std::vector<uint8_t> buffer(8192);
    int reads = 0;
    for (;;) {
        const int n = Reader().read(s->handle, &s->record, buffer.data(), static_cast<int>(buffer.size()));
        // Bytes are appended before the end flag is looked at, so a last read that returns data
        // together with the flag loses nothing.
        if (n > 0) bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
        ASSERT_EQ(QXF_FIELD(s->record, int32_t, ReadError), 0);
        if (QXF_FIELD(s->record, int32_t, EndOfStream) != 0) break;
        // Pauses for a millisecond after an empty read and on every eighth read that brought data.
        // With 8192 bytes per read that is at most 64 KiB between pauses.
        if (n <= 0 || ++reads % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(bytes.size(), big_->size());
    EXPECT_EQ(Sha256Hex(bytes), Sha256Hex(*big_));
}

TEST_F(ConnectionTest, ReportsContentTypeAndLength) {
    struct Case {
        const char* path;
        const char* type;
        uint32_t length;
    } cases[] = {
        {"/song.mp3", "audio/mpeg", 200000},
        {"/page.html", "text/html", 31},
        {"/big.bin", "application/octet-stream", static_cast<uint32_t>(kBigSize)},
    };
    // The lengths are those of the files written in SetUpTestSuite; the 31 bytes of page.html are
    // its markup and text without a line break.
    for (const Case& c : cases) {
        auto s = Open(nginx_->url(c.path));
        ASSERT_NE(s->handle, nullptr) << c.path;
        EXPECT_EQ(TextField(s->record, offsetof(StreamOpenRecord, ContentType), 256), c.type) << c.path;
        EXPECT_EQ(QXF_FIELD(s->record, uint32_t, ContentLength), c.length) << c.path;
    }
}

// The bytes [start, end) of the fake server's generated resource (/big/): byte i is the block's
// byte i modulo its length.
std::string GeneratedBytes(uint64_t start, uint64_t end) {
    constexpr uint64_t kBlock = 65521;
    std::string out;
    for (uint64_t i = start; i < end; ++i) {
        const uint64_t j = i % kBlock;
        // Has to match the formula of the fake server. The j >> 8 term keeps the pattern from
        // repeating every 256 bytes, so data shifted by 256 would not compare equal.
        out.push_back(static_cast<char>((j * 131 + (j >> 8) * 7 + 17) % 256));
    }
    return out;
}

// The true length goes beside the 32-bit field, which stays 0 for 4 GiB and more; ranges far
// beyond 4 GiB are served from their own offset.
TEST_F(ConnectionTest, LengthsOf4GiBAndMoreAreHandedOver) {
    // 5 GiB and 77 bytes. A start cut down to 32 bits would fetch other bytes, because 4 GiB is
    // not a multiple of the 65521-byte block: 4294967296 % 65521 is 225.
    const uint64_t huge = (5ull << 30) + 77;
    // 4294967295 is the largest length the 32-bit field can hold and 4294967296 the first it
    // cannot, so the last two cases test both sides of the limit.
    struct Case {
        std::string url;
        uint64_t length, start;
        uint32_t length32;
    } cases[] = {
        {nginx_->url("/big.bin"), kBigSize, kBigSize - 5000, static_cast<uint32_t>(kBigSize)},
        {fake_->url("/big/huge.bin?size=" + std::to_string(huge)), huge, huge - 70000, 0},
        {fake_->url("/big/edge.bin?size=4294967296"), 4294967296ull, 4294967296ull - 1000, 0},
        {fake_->url("/big/below.bin?size=4294967295"), 4294967295ull, 4294967295ull - 1000, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Only the record of this open is examined. The body is not drained, which would mean
        // gigabytes for the large cases.
        auto whole = Open(c.url);
        ASSERT_NE(whole->handle, nullptr) << "error " << whole->out;
        EXPECT_EQ(QXF_FIELD(whole->record, uint32_t, ContentLength), c.length32);
        EXPECT_EQ(QXF_FIELD(whole->record, uint64_t, ContentLength64), c.length);
        auto tail = Open(c.url, c.start, 0);
        ASSERT_NE(tail->handle, nullptr) << "error " << tail->out;
        EXPECT_EQ(QXF_FIELD(tail->record, uint64_t, RangeStart), c.start);
        EXPECT_EQ(QXF_FIELD(tail->record, uint64_t, ContentLength64), c.length);
        Drained d = Drain(*tail);
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.error, 0);
        // "/big/" with both slashes occurs in the generated addresses but not in nginx's
        // "/big.bin", so it tells which source to compare with.
        if (c.url.find("/big/") != std::string::npos) {
            EXPECT_EQ(Sha256Hex(d.bytes), Sha256Hex(GeneratedBytes(c.start, c.length)));
        } else {
            EXPECT_EQ(Sha256Hex(d.bytes), Sha256Hex(big_->substr(c.start)));
        }
    }
}

TEST_F(ConnectionTest, ReadsReturnAtOnceWhileTheServerIsSlow) {
    auto s = Open(nginx_->url("/slow/slow.bin"));
    ASSERT_NE(s->handle, nullptr);
    Drained d = Drain(*s, 65536);
    EXPECT_EQ(d.bytes, big_->substr(0, 96 * 1024));
    EXPECT_TRUE(d.ended);
    // The transfer takes about two seconds: reads that found nothing returned instead of waiting.
    EXPECT_GT(d.empty_reads, 0);
    // However much a caller asks for, one read hands out no more than this.
    EXPECT_LE(d.largest_read, STREAM_READER_MAX_READ);
}

TEST_F(ConnectionTest, ResetAbortsEveryOpenConnectionAndLaterOnesWork) {
    auto slow = Open(nginx_->url("/slow/slow.bin"));
    ASSERT_NE(slow->handle, nullptr);
    // Shared between the reader thread and the test thread, hence atomic.
    std::atomic<int> got{0};
    std::atomic<bool> reset_done{false};
    std::atomic<int> bytes_after_reset{0};
    std::atomic<int> flags_after_reset{0};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(8192);
        int reads_after = 0;
        while (reads_after < 200) {
            // Sampled before the read, so a read that began before the reset finished is not held
            // against it even if it returns data.
            bool after = reset_done.load();
            int n = Reader().read(slow->handle, &slow->record, buffer.data(), 8192);
            got += n;
            if (after) {
                bytes_after_reset += n;
                // An aborted connection must look neither finished nor failed to its reader; it
                // simply delivers nothing more.
                if (QXF_FIELD(slow->record, int32_t, EndOfStream) != 0 || QXF_FIELD(slow->record, int32_t, ReadError) != 0)
                    ++flags_after_reset;
                ++reads_after;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (got.load() == 0) std::this_thread::yield();
    Reader().reset();
    // Set after reset() has returned, which is the point from which silence is required.
    reset_done = true;
    reader.join();
    EXPECT_EQ(bytes_after_reset.load(), 0);
    EXPECT_EQ(flags_after_reset.load(), 0);

    // A connection still being made is aborted too.
    std::atomic<bool> created{false};
    // Written by the creator thread and read here only after join, so it needs no lock.
    std::unique_ptr<Stream> hanging;
    std::thread creator([&] {
        hanging = Open(fake_->url("/hang"));
        created = true;
    });
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Resets again every 20 ms, since a single call could come before the connection exists. The
    // time limit ends the calls if none of them takes effect.
    while (!created.load() && std::chrono::steady_clock::now() < give_up) {
        Reader().reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    creator.join();
    EXPECT_EQ(hanging->handle, nullptr);
    // The code separates an abort from the timeout that the silent server would cause otherwise.
    EXPECT_EQ(hanging->out, STREAM_READER_ERR_ABORTED);

    // The reset must not stick: a connection opened afterwards works normally.
    auto fresh = Open(nginx_->url("/song.mp3"));
    ASSERT_NE(fresh->handle, nullptr);
    Drained d = Drain(*fresh);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.bytes, *song_);
}

TEST_F(ConnectionTest, DroppedConnectionIsResumedWithARange) {
    struct Case {
        std::string query;
        uint64_t start, end;
        // The first request plus one for each resume: one drop makes 2, three drops make 4.
        int requests;
    } cases[] = {
        {"?cut=100000", 0, 0, 2},
        {"?cut=30000&drops=3", 0, 0, 4},  // three resumes are allowed
        {"?cut=50000", 1000, 2000000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto s = Open(fake_->url("/file/big.bin" + c.query), c.start, c.end);
        ASSERT_NE(s->handle, nullptr) << s->out;
        Drained d = Drain(*s);
        EXPECT_EQ(d.error, 0);
        EXPECT_TRUE(d.ended);
        // A resume from a wrong offset would repeat or skip bytes, and the digest of the joined
        // data would differ.
        EXPECT_EQ(Sha256Hex(d.bytes), Sha256Hex(big_->substr(c.start, (c.end ? c.end : kBigSize) - c.start)));
        // Each case uses a query of its own, so the server counts their requests separately.
        EXPECT_EQ(Requests("/file/big.bin" + c.query), c.requests);
    }
}

TEST_F(ConnectionTest, FailedResumeIsAnErrorNotTheEnd) {
    // In the first case ten drops exceed the three resumes allowed. In the second the server
    // starts again from byte 0, and appending that answer would damage the data.
    struct Case {
        const char* query;
        int error;
    } cases[] = {
        {"?cut=70000&drops=10", STREAM_READER_ERR_DROPPED},  // every resume drops again
        {"?cut=70000&resume=ignore", STREAM_READER_ERR_RANGE},  // a resume answered with 200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto s = Open(fake_->url(std::string("/file/big.bin") + c.query));
        ASSERT_NE(s->handle, nullptr);
        Drained d = Drain(*s);
        EXPECT_EQ(d.error, c.error);
        // A reader must be able to tell a truncated file from a complete one, so the end flag
        // stays clear.
        EXPECT_FALSE(d.ended);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, EndOfStream), 0);
        ASSERT_LT(d.bytes.size(), kBigSize);
        // What arrived before the first drop is still handed out before the error.
        EXPECT_GE(d.bytes.size(), 70000u);
        // What came is the file's beginning: nothing was written at a wrong offset.
        EXPECT_EQ(d.bytes, big_->substr(0, d.bytes.size()));
    }
}

TEST_F(ConnectionTest, AnswerIgnoringALaterRangeIsRefused) {
    // The server answers with the whole file. Taking it would put byte 0 where byte 1000 was asked
    // for, so the open itself fails.
    auto refused = Open(nginx_->url("/norange/big.bin"), 1000, 0);
    EXPECT_EQ(refused->handle, nullptr);
    EXPECT_EQ(refused->out, STREAM_READER_ERR_RANGE);
    EXPECT_EQ(QXF_FIELD(refused->record, int32_t, ReadError), STREAM_READER_ERR_RANGE);

    // A first segment is fine: the reader stops at its end.
    auto first = Open(nginx_->url("/norange/big.bin"), 0, 1000);
    ASSERT_NE(first->handle, nullptr);
    Drained d = Drain(*first);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.bytes, big_->substr(0, 1000));
    EXPECT_EQ(QXF_FIELD(first->record, uint64_t, RangeEnd), 1000u);
}

TEST_F(ConnectionTest, RedirectsAreFollowedForHttpOnlyAndAtMostTen) {
    auto one = Open(nginx_->url("/redirect/song.mp3"));
    ASSERT_NE(one->handle, nullptr);
    EXPECT_EQ(Drain(*one).bytes, *song_);

    // n=9 is still accepted and n=10 below is refused, which puts the two requests on either side
    // of the limit.
    auto ten = Open(fake_->url("/redirect?n=9&to=/file/song.mp3"));
    ASSERT_NE(ten->handle, nullptr);
    EXPECT_EQ(Drain(*ten).bytes, *song_);

    for (const char* path : {"/redirect?n=10&to=/file/song.mp3", "/redirect-to?location=ftp://127.0.0.1/song.mp3",
                             "/redirect-to?location=file:///etc/hostname"}) {
        auto s = Open(fake_->url(path));
        EXPECT_EQ(s->handle, nullptr) << path;
        // Too many redirects and a target that is not http share one error code.
        EXPECT_EQ(s->out, STREAM_READER_ERR_REDIRECT) << path;
    }
}

TEST_F(ConnectionTest, TlsPeerIsVerified) {
    ASSERT_GT(nginx_->tls_port(), 0);
    auto s = Open("https://127.0.0.1:" + std::to_string(nginx_->tls_port()) + "/song.mp3");
    // The same file opens over plain http in other tests, so the refusal comes from the TLS side,
    // as the code below confirms.
    EXPECT_EQ(s->handle, nullptr);
    EXPECT_EQ(s->out, STREAM_READER_ERR_TLS);
}

TEST_F(ConnectionTest, ContentArrivesUncompressed) {
    auto s = Open(nginx_->url("/gzip/words.txt"));
    ASSERT_NE(s->handle, nullptr);
    // Compared with the file on disk; a body still carrying a content encoding would not match.
    EXPECT_EQ(Drain(*s).bytes, ReadFile(*dir_ / "www/words.txt"));
}

TEST_F(ConnectionTest, SilentServerTimesOut) {
    Reader().set_timeouts(1, 1);
    auto started = std::chrono::steady_clock::now();
    auto s = Open(fake_->url("/hang"));
    EXPECT_EQ(s->handle, nullptr);
    EXPECT_EQ(s->out, STREAM_READER_ERR_TIMEOUT);
    // Only a lower bound, which catches giving up too early; an upper bound could fail on a busy
    // machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(ConnectionTest, HttpErrorStatusFails) {
    auto s = Open(nginx_->url("/missing.bin"));
    EXPECT_EQ(s->handle, nullptr);
    EXPECT_EQ(s->out, STREAM_READER_ERR_HTTP_STATUS);
}

// Needs no server and so stays outside the fixture. Stream schemes that are recognised but not
// read give UNSUPPORTED, while local paths and other schemes give SCHEME.
TEST(Schemes, SchemesNotReadAreRefused) {
    struct Case {
        const char* url;
        int error;
    } cases[] = {
        {"rtsp://127.0.0.1/clip.rm", STREAM_READER_ERR_UNSUPPORTED},
        {"pnm://127.0.0.1/clip.ra", STREAM_READER_ERR_UNSUPPORTED},
        {"mmst://127.0.0.1/live", STREAM_READER_ERR_UNSUPPORTED},
        {"mmsu://127.0.0.1/live", STREAM_READER_ERR_UNSUPPORTED},
        {"/tmp/song.mp3", STREAM_READER_ERR_SCHEME},
        {"file:///tmp/song.mp3", STREAM_READER_ERR_SCHEME},
        {"ftp://127.0.0.1/song.mp3", STREAM_READER_ERR_SCHEME},
    };
    for (const Case& c : cases) {
        auto s = Open(c.url);
        EXPECT_EQ(s->handle, nullptr) << c.url;
        EXPECT_EQ(s->out, c.error) << c.url;
    }
    StreamOpenRecord record{};
    // Starts at a value that is not the expected one, so the check shows that create really wrote
    // it.
    int out = -1;
    EXPECT_EQ(Reader().create(nullptr, &record, &out), nullptr);
    EXPECT_EQ(out, STREAM_READER_ERR_ARGUMENT);
    uint8_t buffer[16];
    // A null handle counts as nothing to read and returns 0 rather than an error code.
    EXPECT_EQ(Reader().read(nullptr, &record, buffer, 16), 0);
    void* none = nullptr;
    Reader().destroy(&none);  // nothing to close
    Reader().destroy(nullptr);
}

}  // namespace
