// The DSP types' parameter tables and their EFX forms.
#include "platform/audio/dsp_effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/audio.h"

namespace audio {
namespace {

// The library's parameters per DSP type, in index order: {minimum, maximum, default}.
const DspParameterInfo kOscillator[] = {{0, 5, 0}, {1, 22000, 220}};  // wave shape, rate (Hz)
const DspParameterInfo kLowpass[] = {{10, 22000, 5000}, {1, 10, 1}};  // cutoff (Hz), resonance
const DspParameterInfo kItLowpass[] = {{1, 22000, 5000}, {0, 127, 1}};
const DspParameterInfo kHighpass[] = {{1, 22000, 5000}, {1, 10, 1}};
// delay (ms), decay ratio, max channels, dry mix, wet mix
const DspParameterInfo kEcho[] = {{10, 5000, 500}, {0, 1, 0.5f}, {0, 16, 0}, {0, 1, 1}, {0, 1, 1}};
// dry mix, wet mix, depth, rate (Hz)
const DspParameterInfo kFlange[] = {{0, 1, 0.45f}, {0, 1, 0.55f}, {0.01f, 1, 1}, {0, 20, 0.1f}};
const DspParameterInfo kDistortion[] = {{0, 1, 0.5f}};  // level
// fade time (ms), threshold, maximum amplification
const DspParameterInfo kNormalize[] = {{0, 20000, 5000}, {0, 1, 0.1f}, {1, 100000, 20}};
// centre (Hz), bandwidth (octaves), gain (linear)
const DspParameterInfo kParamEq[] = {{20, 22000, 8000}, {0.2f, 5, 1}, {0.05f, 3, 1}};
// pitch (ratio), FFT size, overlap, max channels
const DspParameterInfo kPitchShift[] = {{0.5f, 2, 1}, {256, 4096, 1024}, {1, 32, 4}, {0, 16, 0}};
// dry mix, three wet mixes, delay (ms), rate (Hz), depth, feedback
const DspParameterInfo kChorus[] = {{0, 1, 0.5f},    {0, 1, 0.5f},  {0, 1, 0.5f},  {0, 1, 0.5f},
                                    {0.1f, 100, 40}, {0, 16, 0.8f}, {0, 1, 0.03f}, {0, 1, 0}};
// room size, damping, wet mix, dry mix, width, mode
const DspParameterInfo kReverb[] = {{0, 1, 0.5f}, {0, 1, 0.5f}, {0, 1, 0.33f}, {0, 1, 0.66f}, {0, 1, 1}, {0, 1, 0}};
// wet/dry mix (%), feedback (%), left delay (ms), right delay (ms), pan delay
const DspParameterInfo kItEcho[] = {{0, 100, 50}, {0, 100, 50}, {1, 2000, 500}, {1, 2000, 500}, {0, 1, 0}};
// threshold (dB), attack (ms), release (ms), gain make-up (dB)
const DspParameterInfo kCompressor[] = {{-60, 0, 0}, {10, 200, 50}, {20, 1000, 50}, {0, 30, 0}};
// The I3DL2 reverb: dry level, room, room HF (mB), room rolloff, decay time (s), decay HF ratio, reflections (mB),
// reflections delay (s), reverb (mB), reverb delay (s), diffusion (%), density (%), HF reference (Hz), room LF (mB),
// LF reference (Hz).
const DspParameterInfo kSfxReverb[] = {
    {-10000, 0, 0},  {-10000, 0, -10000},    {-10000, 0, 0},    {0, 10, 0},        {0.1f, 20, 1},
    {0.1f, 2, 0.5f}, {-10000, 1000, -10000}, {0, 0.3f, 0.02f},  {-10000, 2000, 0}, {0, 0.1f, 0.04f},
    {0, 100, 100},   {0, 100, 100},          {20, 20000, 5000}, {-10000, 0, 0},    {20, 1000, 250},
};
const DspParameterInfo kLowpassSimple[] = {{10, 22000, 5000}};  // cutoff (Hz)

// EFX's own ranges of the values the forms set.
constexpr float kEchoMaxDelay = 0.207f, kEchoMaxLRDelay = 0.404f;
constexpr float kChorusMaxRate = 10.0f, kChorusMaxDelay = 0.016f, kFlangerDelay = 0.002f;
// Freeverb's eight comb filters at 44.1 kHz delay 1116 to 1617 samples, 1378 on average; its comb feedback is
// 0.7 + 0.28 x room size.
constexpr double kCombSeconds = 1378.0 / 44100.0;

float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}
// Millibels of amplitude to a linear gain.
float FromMillibels(float mB) {
    return std::pow(10.0f, mB / 2000.0f);
}

// The DSP's parameters, clamped, with the defaults where none was given.
class Values {
public:
    Values(const DspParameterInfo* parameters, const float* v, int n) : parameters_(parameters), v_(v), n_(n) {}
    float operator[](int i) const {
        const DspParameterInfo& p = parameters_[i];
        return i < n_ && v_ && std::isfinite(v_[i]) ? Clamp(v_[i], p.minimum, p.maximum) : p.defaultValue;
    }

private:
    const DspParameterInfo* parameters_;
    const float* v_;
    int n_;
};

class Form {
public:
    explicit Form(EfxType type, float dry, float wet) {
        e.type = type;
        e.dry = dry;
        e.wet = wet;
    }
    Form& Set(EfxValue name, float value) {
        if (e.count < EfxEffect::kMaxValues)
            e.values[e.count++] = {name, value};
        return *this;
    }
    EfxEffect e;
};

// A lowpass of `poles` poles at the cutoff: its gain at the EFX high-shelf reference (Butterworth magnitude).
float LowpassShelf(float cutoff, int poles) {
    return 1.0f / std::sqrt(1.0f + std::pow(kEfxLowpassReferenceHz / cutoff, 2.0f * float(poles)));
}
float HighpassShelf(float cutoff, int poles) {
    return 1.0f / std::sqrt(1.0f + std::pow(cutoff / kEfxHighpassReferenceHz, 2.0f * float(poles)));
}

EfxEffect Filter(float gainHF, float gainLF) {
    EfxEffect e;
    e.type = EfxType::kFilter;
    e.gainHF = gainHF;
    e.gainLF = gainLF;
    return e;
}
EfxEffect Lowpass(const Values& v) {
    return Filter(LowpassShelf(v[0], 2), 1.0f);
}
EfxEffect LowpassSimple(const Values& v) {
    return Filter(LowpassShelf(v[0], 1), 1.0f);
}
EfxEffect Highpass(const Values& v) {
    return Filter(1.0f, HighpassShelf(v[0], 2));
}
// The oscillator plays on a channel of its own; normalising has no counterpart.
EfxEffect Unchanged(const Values&) {
    return EfxEffect{};
}

// The library's repeating echo: one tap per period with the decay ratio fed back. EFX's two taps coincide when
// their spacing is 0, so each carries half; periods past EFX's longest first tap come back at it.
EfxEffect Echo(const Values& v) {
    using V = EfxValue;
    return Form(EfxType::kEcho, v[3], v[4] * 0.5f)
        .Set(V::kEchoDelay, std::min(v[0] / 1000.0f, kEchoMaxDelay))
        .Set(V::kEchoLRDelay, 0.0f)
        .Set(V::kEchoDamping, 0.0f)
        .Set(V::kEchoFeedback, v[1])
        .Set(V::kEchoSpread, 0.0f)
        .e;
}

// The tracker echo: the left channel's delay first, the right's after it, the feedback in percent.
EfxEffect ItEcho(const Values& v) {
    using V = EfxValue;
    const float left = std::min(v[2] / 1000.0f, kEchoMaxDelay);
    const float wet = v[0] / 100.0f;
    return Form(EfxType::kEcho, 1.0f - wet, wet)
        .Set(V::kEchoDelay, left)
        .Set(V::kEchoLRDelay, Clamp(v[3] / 1000.0f - left, 0.0f, kEchoMaxLRDelay))
        .Set(V::kEchoDamping, 0.0f)
        .Set(V::kEchoFeedback, v[1] / 100.0f)
        .Set(V::kEchoSpread, -1.0f)
        .e;
}

EfxEffect Flange(const Values& v) {
    using V = EfxValue;
    return Form(EfxType::kFlanger, v[0], v[1])
        .Set(V::kChorusWaveform, 0.0f)
        .Set(V::kChorusPhase, 0.0f)
        .Set(V::kChorusRate, std::min(v[3], kChorusMaxRate))
        .Set(V::kChorusDepth, v[2])
        .Set(V::kChorusFeedback, 0.0f)
        .Set(V::kChorusDelay, kFlangerDelay)
        .e;
}

// Three wet taps become EFX's one wet path at their mean level.
EfxEffect Chorus(const Values& v) {
    using V = EfxValue;
    return Form(EfxType::kChorus, v[0], (v[1] + v[2] + v[3]) / 3.0f)
        .Set(V::kChorusWaveform, 0.0f)
        .Set(V::kChorusPhase, 90.0f)
        .Set(V::kChorusRate, std::min(v[5], kChorusMaxRate))
        .Set(V::kChorusDepth, v[6])
        .Set(V::kChorusFeedback, v[7])
        .Set(V::kChorusDelay, std::min(v[4] / 1000.0f, kChorusMaxDelay))
        .e;
}

// The waveshaper at the DSP's level, at full output and without the EFX form's own lowpass.
EfxEffect Distortion(const Values& v) {
    using V = EfxValue;
    return Form(EfxType::kDistortion, 0.0f, 1.0f)
        .Set(V::kDistortionEdge, v[0])
        .Set(V::kDistortionGain, 1.0f)
        .Set(V::kDistortionLowpassCutoff, 24000.0f)
        .Set(V::kDistortionEQCenter, 3600.0f)
        .Set(V::kDistortionEQBandwidth, 3600.0f)
        .e;
}

// One peaking band: EFX's first mid band up to 3 kHz, its second above; the rest of the equaliser stays flat.
EfxEffect ParamEq(const Values& v) {
    using V = EfxValue;
    const bool low = v[0] <= 3000.0f;
    const float gain = Clamp(v[2], 0.126f, 7.943f);
    const float width = Clamp(v[1], 0.01f, 1.0f);
    return Form(EfxType::kEqualizer, 0.0f, 1.0f)
        .Set(V::kEqualizerLowGain, 1.0f)
        .Set(V::kEqualizerLowCutoff, 200.0f)
        .Set(V::kEqualizerMid1Gain, low ? gain : 1.0f)
        .Set(V::kEqualizerMid1Center, low ? std::max(v[0], 200.0f) : 500.0f)
        .Set(V::kEqualizerMid1Width, low ? width : 1.0f)
        .Set(V::kEqualizerMid2Gain, low ? 1.0f : gain)
        .Set(V::kEqualizerMid2Center, low ? 3000.0f : std::min(v[0], 8000.0f))
        .Set(V::kEqualizerMid2Width, low ? 1.0f : width)
        .Set(V::kEqualizerHighGain, 1.0f)
        .Set(V::kEqualizerHighCutoff, 6000.0f)
        .e;
}

// The pitch ratio in semitones and cents (rounded to the nearest cent EFX takes).
EfxEffect PitchShift(const Values& v) {
    using V = EfxValue;
    const double cents = 1200.0 * std::log2(double(v[0]));
    const double coarse = std::clamp(std::round(cents / 100.0), -12.0, 12.0);
    const double fine = std::clamp(std::round(cents - 100.0 * coarse), -50.0, 50.0);
    return Form(EfxType::kPitchShifter, 0.0f, 1.0f)
        .Set(V::kPitchShifterCoarseTune, float(coarse))
        .Set(V::kPitchShifterFineTune, float(fine))
        .e;
}

// Freeverb's room size as a decay time: the time its combs take to fall by 60 dB; the damping shortens the highs.
EfxEffect Reverb(const Values& v) {
    using V = EfxValue;
    const double feedback = 0.7 + 0.28 * double(v[0]);
    const double decay = kCombSeconds * -3.0 / std::log10(feedback);
    return Form(EfxType::kReverb, v[3], 1.0f)
        .Set(V::kReverbDensity, 1.0f)
        .Set(V::kReverbDiffusion, 1.0f)
        .Set(V::kReverbGain, v[2])
        .Set(V::kReverbGainHF, 1.0f)
        .Set(V::kReverbDecayTime, Clamp(float(decay), 0.1f, 20.0f))
        .Set(V::kReverbDecayHFRatio, Clamp(1.0f - 0.9f * v[1], 0.1f, 2.0f))
        .e;
}

// The I3DL2 reverb's levels in millibels become EFX gains, its percentages fractions.
EfxEffect SfxReverb(const Values& v) {
    using V = EfxValue;
    return Form(EfxType::kEaxReverb, FromMillibels(v[0]), 1.0f)
        .Set(V::kReverbGain, Clamp(FromMillibels(v[1]), 0.0f, 1.0f))
        .Set(V::kReverbGainHF, Clamp(FromMillibels(v[2]), 0.0f, 1.0f))
        .Set(V::kReverbRoomRolloffFactor, v[3])
        .Set(V::kReverbDecayTime, v[4])
        .Set(V::kReverbDecayHFRatio, v[5])
        .Set(V::kReverbReflectionsGain, Clamp(FromMillibels(v[6]), 0.0f, 3.16f))
        .Set(V::kReverbReflectionsDelay, v[7])
        .Set(V::kReverbLateReverbGain, Clamp(FromMillibels(v[8]), 0.0f, 10.0f))
        .Set(V::kReverbLateReverbDelay, v[9])
        .Set(V::kReverbDiffusion, v[10] / 100.0f)
        .Set(V::kReverbDensity, v[11] / 100.0f)
        .Set(V::kReverbHFReference, Clamp(v[12], 1000.0f, 20000.0f))
        .Set(V::kReverbGainLF, Clamp(FromMillibels(v[13]), 0.0f, 1.0f))
        .Set(V::kReverbLFReference, v[14])
        .e;
}

// EFX's compressor is an automatic gain control without settings: on whenever the threshold compresses anything.
EfxEffect Compressor(const Values& v) {
    return Form(EfxType::kCompressor, 0.0f, 1.0f).Set(EfxValue::kCompressorOnOff, v[0] < 0.0f ? 1.0f : 0.0f).e;
}

struct TypeTable {
    int type;
    const DspParameterInfo* parameters;
    int count;
    EfxEffect (*map)(const Values& v);
};
#define ZX_DSP_ROW(type, table, map) \
    { type, table, int(sizeof table / sizeof table[0]), map }
const TypeTable kTypes[] = {
    ZX_DSP_ROW(kDspOscillator, kOscillator, Unchanged),
    ZX_DSP_ROW(kDspLowpass, kLowpass, Lowpass),
    ZX_DSP_ROW(kDspItLowpass, kItLowpass, Lowpass),
    ZX_DSP_ROW(kDspHighpass, kHighpass, Highpass),
    ZX_DSP_ROW(kDspEcho, kEcho, Echo),
    ZX_DSP_ROW(kDspFlange, kFlange, Flange),
    ZX_DSP_ROW(kDspDistortion, kDistortion, Distortion),
    ZX_DSP_ROW(kDspNormalize, kNormalize, Unchanged),
    ZX_DSP_ROW(kDspParamEq, kParamEq, ParamEq),
    ZX_DSP_ROW(kDspPitchShift, kPitchShift, PitchShift),
    ZX_DSP_ROW(kDspChorus, kChorus, Chorus),
    ZX_DSP_ROW(kDspReverb, kReverb, Reverb),
    ZX_DSP_ROW(kDspItEcho, kItEcho, ItEcho),
    ZX_DSP_ROW(kDspCompressor, kCompressor, Compressor),
    ZX_DSP_ROW(kDspSfxReverb, kSfxReverb, SfxReverb),
    ZX_DSP_ROW(kDspLowpassSimple, kLowpassSimple, LowpassSimple),
};
#undef ZX_DSP_ROW

const TypeTable* Table(int type) {
    for (const TypeTable& t : kTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

}  // namespace

int DspParameterCount(int type) {
    const TypeTable* t = Table(type);
    return t ? t->count : 0;
}

const DspParameterInfo* DspParameter(int type, int index) {
    const TypeTable* t = Table(type);
    return t && index >= 0 && index < t->count ? &t->parameters[index] : nullptr;
}

float DspDefaultParameter(int type, int index) {
    const DspParameterInfo* p = DspParameter(type, index);
    return p ? p->defaultValue : 0.0f;
}

const char* EfxTypeName(EfxType type) {
    static const char* const kNames[] = {"none",    "filter",     "reverb",    "eaxreverb",    "echo",      "chorus",
                                         "flanger", "distortion", "equalizer", "pitchshifter", "compressor"};
    const auto i = static_cast<size_t>(type);
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "none";
}

bool EfxEffect::Find(EfxValue name, float* value) const {
    for (int i = 0; i < count; ++i)
        if (values[i].name == name) {
            if (value)
                *value = values[i].value;
            return true;
        }
    return false;
}

EfxEffect MapDspToEfx(int type, const float* values, int count) {
    const TypeTable* t = Table(type);
    return t ? t->map(Values(t->parameters, values, count)) : EfxEffect{};
}

EfxEffect MapDspToEfx(int type, const std::map<int, float>& parameters) {
    const int count = DspParameterCount(type);
    std::vector<float> values(static_cast<size_t>(count), NAN);  // not a number: the default
    for (const auto& [index, value] : parameters)
        if (index >= 0 && index < count)
            values[static_cast<size_t>(index)] = value;
    return MapDspToEfx(type, values.data(), count);
}

}  // namespace audio
