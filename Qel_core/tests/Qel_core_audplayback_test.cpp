// The playback core: sessions fed on AOUT's ticks, and their deletion.
#include "Qel_core_audplayback.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The device plays at once; the test waits for the bytes it expects.
struct Played {
    std::mutex mutex;
    std::condition_variable cv;
    std::string bytes;
    int refuseNext = 0;  // writes to refuse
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
    int Write(QelWaveBuffer* buffer) override {
        std::lock_guard<std::mutex> lock(p_->mutex);
        if (p_->refuseNext > 0) {
            --p_->refuseNext;
            return QEL_MM_NOMEM;
        }
        p_->bytes.append(buffer->Data.begin(), buffer->Data.begin() + buffer->Length);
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

}  // namespace
