/*
 * Loads the detector library from the program folder and tests it only through the entry points
 * looked up by name. Each test makes its own Vad, which loads the library and unloads it again at
 * the end of the test. A failed load or lookup in the constructor does not end the test, so the
 * tests assert the pointer they need before calling through it.
 */
#include "VadApi.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Vad {
    void* library = nullptr;
    Vad_InitFn init = nullptr;
    Vad_IsVoiceFn isVoice = nullptr;

    // EXPECT rather than ASSERT, since gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    Vad() {
        std::string reason;
        library = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "Qxfilter02.dll", &reason);
        EXPECT_NE(library, nullptr) << reason;
        init = loader::Bind<Vad_InitFn>(library, "Vad_Init");
        isVoice = loader::Bind<Vad_IsVoiceFn>(library, "Vad_IsVoice");
    }
    ~Vad() { loader::Unload(library); }
};

std::vector<int16_t> Constant(int16_t value) { return std::vector<int16_t>(VAD_BLOCK_SAMPLES, value); }

// A period is 20 samples, so the block holds four whole periods and its energy is about 80 x
// amplitude^2 / 2. Amplitude 60 gives about 144000, well under 865280.
std::vector<int16_t> Sine(double amplitude) {
    std::vector<int16_t> v(VAD_BLOCK_SAMPLES);
    for (int i = 0; i < VAD_BLOCK_SAMPLES; ++i)
        v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 20.0)));
    return v;
}

TEST(Qxfilter02, ExportsBothEntryPointsByName) {
    Vad vad;
    ASSERT_NE(vad.init, nullptr);
    ASSERT_NE(vad.isVoice, nullptr);
    EXPECT_EQ(vad.init(), 0);
}

TEST(Qxfilter02, JudgesBlocksByTheirEnergyAgainstTheDocumentedThreshold) {
    Vad vad;
    ASSERT_NE(vad.isVoice, nullptr);
    std::vector<int16_t> click = Constant(0);
    click[40] = 1000;  // energy 1e6, above 80 x 104^2
    std::vector<int16_t> faintClick = Constant(0);
    faintClick[40] = 930;  // energy 864900, just below 865280
    // Values 103 and 104 pin the threshold from both sides: 80 x 103^2 = 848720 falls short, 80 x
    // 104^2 = 865280 just reaches it.
    struct Case {
        const char* name;
        std::vector<int16_t> block;
        uint16_t voice;
    } cases[] = {
        {"digital silence", Constant(0), 0},
        {"just below the threshold", Constant(103), 0},
        {"at the threshold", Constant(VAD_VOICE_RMS), 1},
        {"negative samples count alike", Constant(-VAD_VOICE_RMS), 1},
        {"quiet hiss", Sine(60), 0},
        {"tone at -20 dBFS", Sine(3277), 1},
        {"full scale does not overflow", Constant(-32768), 1},
        {"one click", click, 1},
        {"one faint click", faintClick, 0},
    };
    for (const auto& c : cases) {
        // 7 is neither answer, so a call that leaves the result unwritten fails the check.
        uint16_t result = 7;
        EXPECT_EQ(vad.isVoice(&result, c.block.data()), 0) << c.name;
        EXPECT_EQ(result, c.voice) << c.name;
    }
}

TEST(Qxfilter02, ReadsBlocksAtAnyAlignmentAndRefusesNullArguments) {
    Vad vad;
    ASSERT_NE(vad.isVoice, nullptr);
    std::vector<int16_t> loud = Constant(5000);
    // The spare byte lets the block start one byte into the buffer, at an odd address.
    std::vector<uint8_t> bytes(VAD_BLOCK_BYTES + 1);
    std::memcpy(bytes.data() + 1, loud.data(), VAD_BLOCK_BYTES);
    uint16_t result = 0;
    EXPECT_EQ(vad.isVoice(&result, reinterpret_cast<const int16_t*>(bytes.data() + 1)), 0);
    EXPECT_EQ(result, 1);

    result = 7;
    EXPECT_EQ(vad.isVoice(&result, nullptr), -1);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(vad.isVoice(nullptr, loud.data()), -1);
}

}  // namespace
