// The wave device wrapper: buffers handed to the device, and the reset and close answers.
#include "Audiodev.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the fake device did and will answer.
struct DeviceScript {
    // Counts calls, refused ones included, so a test can tell a refusal by the device from one
    // made before the device was asked.
    int writes = 0;
    int resets = 0;
    int closes = 0;
    int writeAnswer = QEL_MM_OK;
    int resetAnswer = QEL_MM_OK;
    std::deque<int> closeAnswers;  // empty: QEL_MM_OK
    uint32_t room = UINT32_MAX;     // what the device takes now
    // Only accepted buffers, in the order written. A test plays the device's part by clearing
    // InUse through these pointers.
    std::vector<QelWaveBuffer*> held;
};

// Keeps its records in the script and not in itself, so the counts can still be read after a
// successful close has released the device.
class FakeDevice final : public QelAudioDevice {
public:
    explicit FakeDevice(DeviceScript* s) : s_(s) {}
    int Read(uint8_t*, uint32_t) override { return 0; }
    uint32_t Room() override { return s_->room; }
    int Write(QelWaveBuffer* buffer) override {
        ++s_->writes;
        if (s_->writeAnswer == QEL_MM_OK) s_->held.push_back(buffer);
        return s_->writeAnswer;
    }
    int Reset() override {
        ++s_->resets;
        return s_->resetAnswer;
    }
    // Uses up one scripted answer per call, so "still playing" followed by OK describes a device
    // that closes at the second try.
    int Close() override {
        ++s_->closes;
        if (s_->closeAnswers.empty()) return QEL_MM_OK;
        const int answer = s_->closeAnswers.front();
        s_->closeAnswers.pop_front();
        return answer;
    }

private:
    DeviceScript* s_;
};

// The open function receives no context of the test's own, so the script reaches the fake through
// this pointer. It must be set before AudioDevOpen; the device then keeps its own copy.
DeviceScript* g_script = nullptr;

std::unique_ptr<QelAudioDevice> OpenFake(QelAudioDirection, uint32_t, const QelWaveFormat&, int* error) {
    *error = QEL_MM_OK;
    return std::make_unique<FakeDevice>(g_script);
}

class AudiodevTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = &script_;
        previous_ = QelSetAudioDeviceOpen(OpenFake);
        // Two buffers of 64 bytes: the tests count on a third block finding no buffer and on 65
        // bytes being too long. Frames are 4 bytes, so 8000 a second make 32000 bytes.
        ASSERT_EQ(AudioDevOpen(&dev_, QelAudioDirection::Playback, 0, QelWaveFormat{1, 2, 8000, 32000, 4, 16, 0}, 2, 64), 0);
        EXPECT_EQ(dev_.State, AUDIODEV_RUNNING);
    }
    // The open function is shared by the whole program; the ALSA test below expects to find no
    // fake still installed.
    void TearDown() override { QelSetAudioDeviceOpen(previous_); }

    DeviceScript script_;
    QelWaveDev dev_;
    QelAudioDeviceOpenFn previous_ = nullptr;
};

TEST_F(AudiodevTest, PlayDataTakesAFreeBufferUntilAllAreQueued) {
    const std::string a = "first block";
    EXPECT_EQ(PlayData(&dev_, reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size())), 1);
    EXPECT_TRUE(QelAudioDevRunning());
    EXPECT_EQ(PlayData(&dev_, reinterpret_cast<const uint8_t*>(a.data()), 4), 1);
    ASSERT_EQ(script_.held.size(), 2u);
    EXPECT_EQ(std::string(script_.held[0]->Data.begin(), script_.held[0]->Data.begin() + script_.held[0]->Length), a);
    EXPECT_EQ(script_.held[1]->Length, 4u);
    // Every buffer is queued: nothing reaches the device.
    EXPECT_EQ(PlayData(&dev_, reinterpret_cast<const uint8_t*>(a.data()), 4), 0);
    EXPECT_EQ(script_.writes, 2);
    // A played buffer is free again.
    script_.held[0]->InUse = 0;
    EXPECT_EQ(PlayData(&dev_, reinterpret_cast<const uint8_t*>(a.data()), 4), 1);
    EXPECT_EQ(script_.writes, 3);
}

// The room is the smaller of a free buffer and what the device takes, rounded down to whole
// frames: 30 bytes with an alignment of 4 hold 7 frames, so 28, while 3 bytes hold none.
TEST_F(AudiodevTest, PlayRoomIsAFreeBufferOfWholeFramesTheDeviceTakesNow) {
    const struct {
        const char* name;
        uint32_t deviceRoom;
        uint16_t align;
        uint32_t room;
    } cases[] = {
        {"a free buffer", UINT32_MAX, 4, 64},
        {"the device takes less", 30, 4, 28},
        {"less than a frame", 3, 4, 0},
        {"bytes without frames", 30, 1, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_.room = c.deviceRoom;
        EXPECT_EQ(PlayRoom(&dev_, c.align), c.room);
    }
    // With the device's limit lifted, the 0 below can come only from the queued buffers. Blocks
    // are not merged: 8 bytes occupy a whole buffer of 64.
    script_.room = UINT32_MAX;
    const uint8_t bytes[8] = {};
    ASSERT_EQ(PlayData(&dev_, bytes, 8), 1);
    ASSERT_EQ(PlayData(&dev_, bytes, 8), 1);
    EXPECT_EQ(PlayRoom(&dev_, 4), 0u);  // both buffers are queued
    EXPECT_EQ(PlayRoom(nullptr, 4), 0u);
}

TEST_F(AudiodevTest, PlayDataRefusals) {
    const std::vector<uint8_t> tooLong(65, 1);
    EXPECT_EQ(PlayData(&dev_, tooLong.data(), 65), 0);
    EXPECT_EQ(script_.writes, 0);
    script_.writeAnswer = QEL_MM_NOMEM;
    // Here the device itself refuses. The buffer must be given back, or each failed write would
    // cost one of the two for good.
    EXPECT_EQ(PlayData(&dev_, tooLong.data(), 8), 0);
    EXPECT_FALSE(QelAudioDevRunning());
    for (const QelWaveBuffer& b : dev_.Buffers) EXPECT_EQ(b.InUse, 0u);  // the refused buffer is free
    EXPECT_EQ(PlayData(nullptr, tooLong.data(), 8), 0);
}

// Only an OK from the device changes the state. Two different device answers share code 6, so the
// code alone does not name the cause.
TEST_F(AudiodevTest, ResetAnswers) {
    const struct {
        int device;
        int code;
        int32_t state;
    } cases[] = {
        {QEL_MM_OK, 0, AUDIODEV_RESET},
        {QEL_MM_INVALHANDLE, 4, AUDIODEV_RUNNING},
        {QEL_MM_NODRIVER, 5, AUDIODEV_RUNNING},
        {QEL_MM_NOMEM, 6, AUDIODEV_RUNNING},
        {QEL_MM_NOTSUPPORTED, 6, AUDIODEV_RUNNING},
        {QEL_MM_ERROR, 7, AUDIODEV_RUNNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // The OK case leaves the state at reset, and the next call would then be refused without
        // reaching the device.
        dev_.State = AUDIODEV_RUNNING;
        script_.resetAnswer = c.device;
        EXPECT_EQ(AudioDevPlaybackReset(&dev_), c.code);
        EXPECT_EQ(dev_.State, c.state);
    }
    // Only a running device is reset.
    const int resets = script_.resets;
    dev_.State = AUDIODEV_RESET;
    // Code 7 also stands for a device error, so the unchanged reset count is what proves that the
    // device was not asked.
    EXPECT_EQ(AudioDevPlaybackReset(&dev_), 7);
    EXPECT_EQ(script_.resets, resets);
}

TEST_F(AudiodevTest, CloseOfADeviceThatWasNotResetChangesNothing) {
    EXPECT_EQ(AudioDevPlaybackClose(&dev_), 7);
    EXPECT_EQ(AudioDevCaptureClose(&dev_), 7);
    EXPECT_EQ(script_.closes, 0);
    EXPECT_EQ(dev_.State, AUDIODEV_RUNNING);
    EXPECT_EQ(dev_.Buffers.size(), 2u);
}

// A device still playing is reset once and closed again, and the second answer decides the code.
// "Not supported" gives 7 here, although a reset maps it to 6.
TEST_F(AudiodevTest, CloseAnswers) {
    const struct {
        const char* name;
        std::deque<int> answers;
        int code;
        int closes;
        int resets;
    } cases[] = {
        {"closed", {QEL_MM_OK}, 0, 1, 0},
        {"bad handle", {QEL_MM_INVALHANDLE}, 4, 1, 0},
        {"no driver", {QEL_MM_NODRIVER}, 5, 1, 0},
        {"no memory", {QEL_MM_NOMEM}, 6, 1, 0},
        {"other", {QEL_MM_NOTSUPPORTED}, 7, 1, 0},
        {"still playing, then closed", {QEL_MM_STILLPLAYING, QEL_MM_OK}, 0, 2, 1},
        {"still playing, then no driver", {QEL_MM_STILLPLAYING, QEL_MM_NODRIVER}, 5, 2, 1},
    };
    for (const bool capture : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (capture ? " (capture)" : " (playback)"));
            // A new script for each case starts the counts at 0. It is declared before `dev`, so
            // it outlives the device that points to it.
            DeviceScript script;
            g_script = &script;
            QelWaveDev dev;
            ASSERT_EQ(AudioDevOpen(&dev, capture ? QelAudioDirection::Capture : QelAudioDirection::Playback, 0,
                                   QelWaveFormat{1, 1, 8000, 16000, 2, 16, 0}, 2, 16),
                      0);
            // Set by hand instead of through a reset call, so that `resets` counts only what the
            // close does itself.
            dev.State = AUDIODEV_RESET;
            script.closeAnswers = c.answers;
            EXPECT_EQ(capture ? AudioDevCaptureClose(&dev) : AudioDevPlaybackClose(&dev), c.code);
            EXPECT_EQ(script.closes, c.closes);
            EXPECT_EQ(script.resets, c.resets);
            // A failed close keeps both the device and the reset state, which is the state a
            // further close needs.
            EXPECT_EQ(dev.State, c.code == 0 ? AUDIODEV_CLOSED : AUDIODEV_RESET);
            EXPECT_EQ(dev.Device == nullptr, c.code == 0);
        }
    }
    // The last case's script is gone by now, so the pointer returns to the fixture's.
    g_script = &script_;
}

}  // namespace

namespace {

// ALSA itself, with a private configuration that has no cards: a card that does not exist is
// refused with a device answer and leaves nothing open.
TEST(AudiodevAlsa, ADeviceThatDoesNotExistIsRefused) {
    corvasso::testing::TempFolder dir;
    dir.Write("asound.conf", "pcm.nothing {\n    type null\n}\n");
    corvasso::testing::ScopedEnv home("HOME", dir.Path());
    // ALSA takes its configuration from this variable, which hides the sound cards of the machine
    // running the test. The folder is declared first and so outlives both variables that name it.
    corvasso::testing::ScopedEnv config("ALSA_CONFIG_PATH", dir.File("asound.conf"));
    ASSERT_EQ(QelSetAudioDeviceOpen(nullptr), nullptr);
    for (const QelAudioDirection direction : {QelAudioDirection::Capture, QelAudioDirection::Playback}) {
        QelWaveDev dev;
        EXPECT_NE(AudioDevOpen(&dev, direction, 99, QelWaveFormat{1, 2, 44100, 176400, 4, 16, 0}, 2, 64), QEL_MM_OK);
        EXPECT_EQ(dev.State, AUDIODEV_CLOSED);
        EXPECT_EQ(dev.Device, nullptr);
        EXPECT_TRUE(dev.Buffers.empty());
    }
    // A format ALSA has no sample type for is refused before any device is asked.
    QelWaveDev dev;
    // Device 0 does not exist under this configuration either, so the test asks for the exact code
    // and not just for a failure.
    EXPECT_EQ(AudioDevOpen(&dev, QelAudioDirection::Playback, 0, QelWaveFormat{1, 2, 44100, 0, 0, 12, 0}, 2, 64),
              QEL_MM_NOTSUPPORTED);
}

}  // namespace
