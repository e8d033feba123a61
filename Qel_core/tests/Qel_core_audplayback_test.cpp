// The playback core: sessions fed on AOUT's ticks, and their deletion.
#include "Qel_core_audplayback.h"
#include "Qel_core_exit.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The device plays at once; the test waits for the bytes it expects.
struct Played {
    std::mutex mutex;
    std::condition_variable cv;
    std::string bytes;
    int refuseNext = 0;  // writes to refuse
    uint32_t room = UINT32_MAX;  // what the device takes now
    std::vector<uint32_t> writeLengths;
    int resets = 0;
    int closes = 0;
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, enginetest::kPatience, [&] { return bytes.size() >= count; });
    }
};

class FakePlayback final : public QelAudioDevice {
public:
    explicit FakePlayback(Played* p) : p_(p) {}
    int Read(uint8_t*, uint32_t) override { return -1; }
    uint32_t Room() override {
        std::lock_guard<std::mutex> lock(p_->mutex);
        return p_->room;
    }
    int Write(QelWaveBuffer* buffer) override {
        std::lock_guard<std::mutex> lock(p_->mutex);
        if (p_->refuseNext > 0) {
            --p_->refuseNext;
            return QEL_MM_NOMEM;
        }
        p_->bytes.append(buffer->Data.begin(), buffer->Data.begin() + buffer->Length);
        p_->writeLengths.push_back(buffer->Length);
        buffer->InUse = 0;
        p_->cv.notify_all();
        return QEL_MM_OK;
    }
    int Reset() override {
        ++p_->resets;
        return QEL_MM_OK;
    }
    int Close() override {
        ++p_->closes;
        return QEL_MM_OK;
    }

private:
    Played* p_;
};

// The source a session plays from: chunks handed out one per read.
struct Chunks {
    std::mutex mutex;
    std::deque<std::string> items;
    static uint32_t Read(void* self, uint8_t* data, uint32_t size) {
        auto* c = static_cast<Chunks*>(self);
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->items.empty()) return 0;
        const std::string item = c->items.front();
        c->items.pop_front();
        const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(item.size()));
        std::memcpy(data, item.data(), n);
        return n;
    }
};

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::StartEngineOnce(); }

    // A session over a fake device, on the list unless told otherwise.
    AudPlayDevSession* NewSession(bool listed = true) {
        auto session = std::make_unique<AudPlayDevSession>();
        session->Dev.Device = std::make_unique<FakePlayback>(&played_);
        session->Dev.State = AUDIODEV_RUNNING;
        session->Dev.Buffers.assign(2, QelWaveBuffer{});
        for (QelWaveBuffer& b : session->Dev.Buffers) b.Data.assign(32, 0);
        session->Buffer.assign(32, 0);
        session->Read = Chunks::Read;
        session->Source = &chunks_;
        if (listed) {
            EXPECT_EQ(QelAddAudplayDevSession(session.get()), 0);
        }
        return session.release();
    }

    Played played_;
    Chunks chunks_;
};

TEST_F(PlaybackTest, AnAoutTickPlaysWhatAReadySessionsSourceHolds) {
    AudPlayDevSession* session = NewSession();
    chunks_.items = {"first ", "second ", "third"};
    played_.refuseNext = 1;  // the first write is refused, logged, and the loop goes on
    session->Ready = 1;
    EXPECT_EQ(QelAudPlaybackTick(0), 0);
    ASSERT_TRUE(played_.WaitFor(12));
    EXPECT_EQ(played_.bytes, "second third");
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(session), 0);
    EXPECT_EQ(played_.resets, 1);
    EXPECT_EQ(played_.closes, 1);
    EXPECT_EQ(QelAudplaySessionCount(), 0u);
}

TEST_F(PlaybackTest, DeletingASessionThatIsNotListedAnswers252) {
    AudPlayDevSession* listed = NewSession();
    std::unique_ptr<AudPlayDevSession> stray(NewSession(false));
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(stray.get()), 252);
    EXPECT_EQ(QelAudplaySessionCount(), 1u);
    EXPECT_EQ(FindOneAudplayDevSession(listed), 0);
    EXPECT_EQ(FindOneAudplayDevSession(stray.get()), 255);
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(nullptr), 253);
    EXPECT_EQ(played_.closes, 0);
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(listed), 0);
    EXPECT_EQ(QelAudplaySessionCount(), 0u);
}

// The sessions a playback exit makes: opened through the device opener, fed from their own
// queue by their own timer.
Played* g_played = nullptr;

std::unique_ptr<QelAudioDevice> OpenFake(QelAudioDirection direction, uint32_t, const QelWaveFormat&, int* error) {
    if (direction != QelAudioDirection::Playback || !g_played) {
        *error = QEL_MM_NODRIVER;
        return nullptr;
    }
    *error = QEL_MM_OK;
    return std::make_unique<FakePlayback>(g_played);
}

class PlaybackSessionTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        g_played = &played_;
        previous_ = QelSetAudioDeviceOpen(OpenFake);
    }
    void TearDown() override {
        QelSetAudioDeviceOpen(previous_);
        g_played = nullptr;
        EXPECT_EQ(QelAudplaySessionCount(), 0u);
    }
    // 16-bit stereo: frames of 4 bytes.
    static QelAudPlayRequest Request() {
        QelAudPlayRequest r{};
        r.Format.wFormatTag = 1;
        r.Format.nChannels = 2;
        r.Format.nSamplesPerSec = 8000;
        r.Format.wBitsPerSample = 16;
        r.Format.nBlockAlign = 4;
        r.Format.nAvgBytesPerSec = 32000;
        return r;
    }
    // Queues bytes as a playback exit does.
    static void Queue(AudPlayDevSession* session, const std::string& bytes) {
        RawPack pack{};
        std::string copy = bytes;
        pack.Data = reinterpret_cast<uint8_t*>(copy.data());
        pack.Capacity = static_cast<uint32_t>(copy.size());
        pack.Length = pack.Capacity;
        ASSERT_EQ(Qel_WritetoQueue(reinterpret_cast<void*>(static_cast<uintptr_t>(session->Queue)), &pack, nullptr), 0);
    }
    QelAudioDeviceOpenFn previous_ = nullptr;
};

TEST_F(PlaybackSessionTest, ASessionPlaysItsQueueOnItsOwnTimerInWholeFrames) {
    const QelAudPlayRequest request = Request();
    uint8_t code = 0;
    AudPlayDevSession* session = Qel_CreateOneAudplayDevSession(&request, &code);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QelAudplaySessionIdle(session));
    // Items that split frames: the device still gets whole frames, and every byte once, in order.
    std::string all;
    for (const std::string& item : {std::string("abcde"), std::string("fgh"), std::string(7001, 'z'), std::string("0123")}) {
        Queue(session, item);
        all += item;
    }
    ASSERT_EQ(all.size() % 4, 1u);  // one byte of a last frame that never completes
    ASSERT_TRUE(played_.WaitFor(all.size() - 1));
    {
        std::lock_guard<std::mutex> lock(played_.mutex);
        EXPECT_EQ(played_.bytes, all.substr(0, all.size() - 1));
        for (uint32_t length : played_.writeLengths) EXPECT_EQ(length % 4, 0u);
    }
    EXPECT_TRUE(QelAudplaySessionIdle(session));
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(session), 0);
    EXPECT_EQ(played_.closes, 1);
}

TEST_F(PlaybackSessionTest, WhatTheDeviceCannotTakeWaitsInTheQueue) {
    {
        std::lock_guard<std::mutex> lock(played_.mutex);
        played_.room = 0;
    }
    const QelAudPlayRequest request = Request();
    uint8_t code = 0;
    AudPlayDevSession* session = Qel_CreateOneAudplayDevSession(&request, &code);
    ASSERT_NE(session, nullptr);
    const std::string bytes(40000, 'q');
    Queue(session, bytes);
    // A tick while the device takes nothing reads nothing: the bytes stay queued.
    EXPECT_EQ(QelAudPlaybackTick(session->TimerNum), 0);
    enginetest::Settle();
    EXPECT_FALSE(QelAudplaySessionIdle(session));
    {
        std::lock_guard<std::mutex> lock(played_.mutex);
        EXPECT_TRUE(played_.bytes.empty());
        played_.room = 1000;  // a little at a time: every byte all the same
    }
    ASSERT_TRUE(played_.WaitFor(bytes.size()));
    {
        std::lock_guard<std::mutex> lock(played_.mutex);
        EXPECT_EQ(played_.bytes, bytes);
        for (uint32_t length : played_.writeLengths) EXPECT_LE(length, 1000u);
    }
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(session), 0);
}

TEST_F(PlaybackSessionTest, SessionsAreLimitedByTheCoresTimersAndDevices) {
    const QelAudPlayRequest request = Request();
    std::vector<AudPlayDevSession*> sessions;
    uint8_t code = 0;
    for (;;) {
        AudPlayDevSession* s = Qel_CreateOneAudplayDevSession(&request, &code);
        if (!s) break;
        sessions.push_back(s);
        ASSERT_LE(sessions.size(), 64u);
    }
    EXPECT_EQ(code, 211);  // every timer of the group is taken
    EXPECT_EQ(sessions.size(), 16u);
    // A deleted session gives its timer back.
    EXPECT_EQ(Qel_DeleteOneAudplayDevSession(sessions.back()), 0);
    sessions.back() = Qel_CreateOneAudplayDevSession(&request, &code);
    EXPECT_NE(sessions.back(), nullptr);
    for (AudPlayDevSession* s : sessions) EXPECT_EQ(Qel_DeleteOneAudplayDevSession(s), 0);

    // A device that does not open, and no request.
    g_played = nullptr;
    EXPECT_EQ(Qel_CreateOneAudplayDevSession(&request, &code), nullptr);
    EXPECT_EQ(code, 255);
    EXPECT_EQ(Qel_CreateOneAudplayDevSession(nullptr, &code), nullptr);
    EXPECT_EQ(code, 253);
}

}  // namespace
