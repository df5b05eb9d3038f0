// Tests of the DSP types' EFX forms: each mapped type's converted values, worked out here from the units and the
// physics they stand for (millibels, Butterworth magnitudes, cents, comb decay), plus defaults, clamping and the
// types that pass sound unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/dsp_effects.h"

namespace {

using namespace audio;
using V = EfxValue;

// One named EFX value and the number it must come out as, held as a double so the expected figures
// can be worked out more finely than the floats under test.
struct Expect {
    V name;
    double value;
};
// One conversion case. Parameters are keyed by their index in the DSP type's table, and an index
// left out must behave as its default. The type, dry, wet and both shelf gains are checked in
// every row, but of the EFX values only those listed are, so a value missing from the list is left
// untested rather than expected to be absent.
struct Row {
    const char* name;
    int type;
    std::map<int, float> parameters;
    EfxType efx;
    double dry, wet, gainHF, gainLF;
    std::vector<Expect> values;
};

// -3 dB: the magnitude of any Butterworth filter at its own cutoff.
const double kHalfPower = std::sqrt(0.5);

// Each row goes through the map form of MapDspToEfx and is compared with figures derived by hand,
// never with the converter's own helpers, so a wrong formula cannot agree with itself.
TEST(DspEffects, EachMappedTypeConvertsItsParameters) {
    // Freeverb at room size 0.5: comb feedback 0.84; 60 dB down after ln(1e-3) / ln(0.84) passes of its mean comb
    // (1378 samples at 44.1 kHz).
    const double freeverbDecay = std::log(1e-3) / std::log(0.84) * 1378.0 / 44100.0;
    // Millibels turn into gain as 10^(mB/2000): -2000 gives 0.1, -1000 gives 0.316228, +200 gives
    // 1.258925. The freeverb decay is 39.62 passes of 31.2 ms, about 1.24 s. The tracker echo
    // gives its right tap as a time from the start, so 250 ms against a left tap of 100 ms becomes
    // an LR delay of 0.15 s. Wet chorus taps of 0.3, 0.6 and 0.9 average to 0.6. A ratio of 1.5 is
    // 7 semitones plus 1.955 cents, rounded to 2. Settings outside EFX's ranges are expected at
    // the nearest limit.
    const Row rows[] = {
        {"I3DL2 reverb: millibels become gains, percentages fractions",
         kDspSfxReverb,
         {{0, -2000},
          {1, -1000},
          {2, -600},
          {4, 2.5f},
          {5, 0.8f},
          {6, -2000},
          {7, 0.01f},
          {8, 200},
          {9, 0.03f},
          {10, 80},
          {11, 50},
          {12, 500}},
         EfxType::kEaxReverb,
         0.1,  // -20 dB dry
         1.0,
         1.0,
         1.0,
         {{V::kReverbGain, 0.316228},    // -10 dB
          {V::kReverbGainHF, 0.501187},  // -6 dB
          {V::kReverbDecayTime, 2.5},
          {V::kReverbDecayHFRatio, 0.8},
          {V::kReverbReflectionsGain, 0.1},
          {V::kReverbReflectionsDelay, 0.01},
          {V::kReverbLateReverbGain, 1.258925},  // +2 dB
          {V::kReverbLateReverbDelay, 0.03},
          {V::kReverbDiffusion, 0.8},
          {V::kReverbDensity, 0.5},
          {V::kReverbHFReference, 1000.0},  // EFX's lowest
          {V::kReverbGainLF, 1.0},          // room LF left at 0 mB
          {V::kReverbLFReference, 250.0},
          {V::kReverbRoomRolloffFactor, 0.0}}},
        {"freeverb: room size as a decay time",
         kDspReverb,
         {{1, 0.0f}, {2, 0.5f}, {3, 0.25f}},
         EfxType::kReverb,
         0.25,
         1.0,
         1.0,
         1.0,
         {{V::kReverbDecayTime, freeverbDecay}, {V::kReverbDecayHFRatio, 1.0}, {V::kReverbGain, 0.5}}},
        {"echo: one tap, fed back by the decay ratio",
         kDspEcho,
         {{0, 100}, {1, 0.3f}, {3, 0.8f}, {4, 0.6f}},
         EfxType::kEcho,
         0.8,
         0.3,  // two coinciding taps of half each
         1.0,
         1.0,
         {{V::kEchoDelay, 0.1}, {V::kEchoLRDelay, 0.0}, {V::kEchoFeedback, 0.3}, {V::kEchoDamping, 0.0}}},
        {"echo longer than EFX's first tap",
         kDspEcho,
         {},
         EfxType::kEcho,
         1.0,
         0.5,
         1.0,
         1.0,
         {{V::kEchoDelay, 0.207}, {V::kEchoFeedback, 0.5}}},
        {"tracker echo: left first, right after it",
         kDspItEcho,
         {{0, 40}, {1, 25}, {2, 100}, {3, 250}},
         EfxType::kEcho,
         0.6,
         0.4,
         1.0,
         1.0,
         {{V::kEchoDelay, 0.1}, {V::kEchoLRDelay, 0.15}, {V::kEchoFeedback, 0.25}, {V::kEchoSpread, -1.0}}},
        {"lowpass at the shelf reference", kDspLowpass, {{0, 5000}}, EfxType::kFilter, 1.0, 0.0, kHalfPower, 1.0, {}},
        // An octave below: two poles give 1/sqrt(1 + 2^4), one pole 1/sqrt(1 + 2^2).
        {"lowpass an octave below", kDspLowpass, {{0, 2500}}, EfxType::kFilter, 1.0, 0.0, 1 / std::sqrt(17.0), 1.0, {}},
        {"tracker lowpass", kDspItLowpass, {{0, 2500}}, EfxType::kFilter, 1.0, 0.0, 1 / std::sqrt(17.0), 1.0, {}},
        {"one-pole lowpass", kDspLowpassSimple, {{0, 2500}}, EfxType::kFilter, 1.0, 0.0, 1 / std::sqrt(5.0), 1.0, {}},
        {"highpass at the low shelf reference",
         kDspHighpass,
         {{0, 250}},
         EfxType::kFilter,
         1.0,
         0.0,
         1.0,
         kHalfPower,
         {}},
        {"peaking band at 1 kHz: the first mid band",
         kDspParamEq,
         {{0, 1000}, {1, 0.5f}, {2, 2.0f}},
         EfxType::kEqualizer,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kEqualizerMid1Center, 1000},
          {V::kEqualizerMid1Width, 0.5},
          {V::kEqualizerMid1Gain, 2.0},
          {V::kEqualizerMid2Gain, 1.0},
          {V::kEqualizerLowGain, 1.0},
          {V::kEqualizerHighGain, 1.0}}},
        {"peaking band at 6 kHz: the second",
         kDspParamEq,
         {{0, 6000}, {2, 0.5f}},
         EfxType::kEqualizer,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kEqualizerMid2Center, 6000},
          {V::kEqualizerMid2Width, 1.0},
          {V::kEqualizerMid2Gain, 0.5},
          {V::kEqualizerMid1Gain, 1.0}}},
        // A fifth is 701.955 cents; an octave down 12 semitones.
        {"pitch up a fifth",
         kDspPitchShift,
         {{0, 1.5f}},
         EfxType::kPitchShifter,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kPitchShifterCoarseTune, 7}, {V::kPitchShifterFineTune, 2}}},
        {"pitch down an octave",
         kDspPitchShift,
         {{0, 0.5f}},
         EfxType::kPitchShifter,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kPitchShifterCoarseTune, -12}, {V::kPitchShifterFineTune, 0}}},
        {"chorus: three wet taps at their mean",
         kDspChorus,
         {{0, 0.4f}, {1, 0.3f}, {2, 0.6f}, {3, 0.9f}, {4, 10}, {5, 2}, {6, 0.2f}},
         EfxType::kChorus,
         0.4,
         0.6,
         1.0,
         1.0,
         {{V::kChorusDelay, 0.01}, {V::kChorusRate, 2}, {V::kChorusDepth, 0.2}, {V::kChorusFeedback, 0}}},
        {"flange",
         kDspFlange,
         {{3, 15}},
         EfxType::kFlanger,
         0.45,
         0.55,
         1.0,
         1.0,
         {{V::kChorusRate, 10}, {V::kChorusDepth, 1}}},  // EFX's fastest rate
        {"distortion",
         kDspDistortion,
         {{0, 0.7f}},
         EfxType::kDistortion,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kDistortionEdge, 0.7}, {V::kDistortionGain, 1.0}}},
        {"compressor below 0 dB",
         kDspCompressor,
         {{0, -20}},
         EfxType::kCompressor,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kCompressorOnOff, 1}}},
        {"compressor at 0 dB compresses nothing",
         kDspCompressor,
         {},
         EfxType::kCompressor,
         0.0,
         1.0,
         1.0,
         1.0,
         {{V::kCompressorOnOff, 0}}},
        {"I3DL2 decay past its range",
         kDspSfxReverb,
         {{4, 50}},
         EfxType::kEaxReverb,
         1.0,
         1.0,
         1.0,
         1.0,
         {{V::kReverbDecayTime, 20}}},
        {"a parameter that is not a number takes its default",
         kDspSfxReverb,
         {{4, NAN}},
         EfxType::kEaxReverb,
         1.0,
         1.0,
         1.0,
         1.0,
         {{V::kReverbDecayTime, 1}}},
        {"normalize has no counterpart", kDspNormalize, {{1, 0.5f}}, EfxType::kNone, 1.0, 0.0, 1.0, 1.0, {}},
        {"the oscillator is a channel, not an effect", kDspOscillator, {}, EfxType::kNone, 1.0, 0.0, 1.0, 1.0, {}},
        {"tremolo has no counterpart", 21, {{0, 5}}, EfxType::kNone, 1.0, 0.0, 1.0, 1.0, {}},
        {"a plugin", 1000, {}, EfxType::kNone, 1.0, 0.0, 1.0, 1.0, {}},
    };
    // The checks in the loop are EXPECTs, so one bad value does not hide the others in its row or
    // the rows after it; the trace adds the row's name to each failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EfxEffect e = MapDspToEfx(row.type, row.parameters);
        EXPECT_EQ(e.type, row.efx) << EfxTypeName(e.type);
        EXPECT_NEAR(e.dry, row.dry, 1e-5);
        EXPECT_NEAR(e.wet, row.wet, 1e-5);
        EXPECT_NEAR(e.gainHF, row.gainHF, 1e-5);
        EXPECT_NEAR(e.gainLF, row.gainLF, 1e-5);
        for (const Expect& x : row.values) {
            // Starts far from every expected figure, so a name that Find does not fill in cannot
            // pass the comparison by luck.
            float value = -1e9f;
            EXPECT_TRUE(e.Find(x.name, &value)) << int(x.name);
            // The tolerance is 1e-4 up to a size of 1 and relative above it: 1000 Hz may be off by
            // 0.1, a delay of 0.01 s by 0.0001 s.
            EXPECT_NEAR(value, x.value, 1e-4 * std::max(1.0, std::fabs(x.value))) << int(x.name);
        }
    }
}

// Covers the edges of the parameter tables and the array form of MapDspToEfx, which the table test
// above does not reach.
TEST(DspEffects, DefaultsAndTables) {
    // What the library reports for parameters never set, and nothing outside a type's table.
    EXPECT_FLOAT_EQ(DspDefaultParameter(kDspSfxReverb, 1), -10000.0f);
    // Index 14 is the last of this type's fifteen entries, so this and the check of index 15 below
    // pin both sides of the table's end.
    EXPECT_FLOAT_EQ(DspDefaultParameter(kDspSfxReverb, 14), 250.0f);
    EXPECT_FLOAT_EQ(DspDefaultParameter(kDspReverb, 2), 0.33f);
    EXPECT_FLOAT_EQ(DspDefaultParameter(kDspOscillator, 1), 220.0f);
    // An index outside the table, above or below, answers 0 instead of failing, so a 0 alone does
    // not tell a caller that the parameter exists.
    EXPECT_FLOAT_EQ(DspDefaultParameter(kDspSfxReverb, 15), 0.0f);
    EXPECT_FLOAT_EQ(DspDefaultParameter(kDspSfxReverb, -1), 0.0f);
    EXPECT_EQ(DspParameterCount(kDspSfxReverb), 15);
    // A type without parameters counts 0, not an error.
    EXPECT_EQ(DspParameterCount(kDspMixer), 0);
    // Unlike the default lookup, the entry lookup answers null outside the table, so its result
    // has to be tested before use. The echo's entries end at index 4.
    EXPECT_EQ(DspParameter(kDspEcho, 5), nullptr);
    // The default I3DL2 reverb is silent: its room level is -100 dB.
    const EfxEffect silent = MapDspToEfx(kDspSfxReverb, nullptr, 0);
    // Starts at full level, so the check below only passes if the conversion wrote the near-silent
    // gain.
    float gain = 1;
    ASSERT_TRUE(silent.Find(V::kReverbGain, &gain));
    // -10000 mB is 10^-5. The tolerance is a hundredth of that, because the 1e-4 used for the
    // table rows would also accept zero or ten times the value.
    EXPECT_NEAR(gain, 1e-5, 1e-7);
    // Indexes past the table, and a short array, are not read.
    const float two[2] = {100.0f, 0.9f};
    // The count of 2 covers delay and feedback only; the dry and wet levels at indexes 3 and 4
    // have to come from the defaults.
    const EfxEffect echo = MapDspToEfx(kDspEcho, two, 2);
    float feedback = 0;
    ASSERT_TRUE(echo.Find(V::kEchoFeedback, &feedback));
    EXPECT_FLOAT_EQ(feedback, 0.9f);
    // Dry is parameter 3, beyond the two passed in, so 1.0 here shows that the default was used
    // and not whatever follows the array.
    EXPECT_FLOAT_EQ(echo.dry, 1.0f);
    // Indexes 7 and -3 are outside the echo's table and are ignored. Asking an echo for a reverb
    // value answers false, and Find takes a null output when only presence matters.
    EXPECT_FALSE(MapDspToEfx(kDspEcho, {{7, 1.0f}, {-3, 1.0f}}).Find(V::kReverbGain, nullptr));
}

}  // namespace
