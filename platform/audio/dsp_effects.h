// The sound library's DSP types as this stand-in hears them: each type's parameters (range and default) and the EFX
// form of a DSP of a type with its parameter values: one of OpenAL's EFX effects fed from a send, plus the gains and
// shelves it puts on the sound's own paths. Both backends use it: the OpenAL one loads the form into an effect slot,
// the recording one answers it to tests.
#pragma once

#include <cstdint>
#include <map>

namespace audio {

struct DspParameterInfo {
    float minimum, maximum, defaultValue;
};

// The parameters of a DSP type by index: the count (0 for a type without a table), and one of them (null outside).
int DspParameterCount(int type);
const DspParameterInfo* DspParameter(int type, int index);
// The value a DSP of that type reports for a parameter never set: its default (0 outside the table).
float DspDefaultParameter(int type, int index);

enum class EfxType : uint8_t {
    kNone,    // no counterpart: the sound passes unchanged
    kFilter,  // only shelves on the sound's paths, no effect slot
    kReverb,
    kEaxReverb,
    kEcho,
    kChorus,
    kFlanger,
    kDistortion,
    kEqualizer,
    kPitchShifter,
    kCompressor,
};
const char* EfxTypeName(EfxType type);

// The EFX parameters a form sets, by EFX's own names (AL_<EFFECT>_<NAME>); each belongs to one effect type.
enum class EfxValue : uint8_t {
    kReverbDensity,
    kReverbDiffusion,
    kReverbGain,
    kReverbGainHF,
    kReverbGainLF,  // EAX reverb only, as the two references
    kReverbDecayTime,
    kReverbDecayHFRatio,
    kReverbReflectionsGain,
    kReverbReflectionsDelay,
    kReverbLateReverbGain,
    kReverbLateReverbDelay,
    kReverbHFReference,
    kReverbLFReference,
    kReverbRoomRolloffFactor,
    kEchoDelay,
    kEchoLRDelay,
    kEchoDamping,
    kEchoFeedback,
    kEchoSpread,
    kChorusWaveform,  // chorus and flanger share their parameter names
    kChorusPhase,
    kChorusRate,
    kChorusDepth,
    kChorusFeedback,
    kChorusDelay,
    kDistortionEdge,
    kDistortionGain,
    kDistortionLowpassCutoff,
    kDistortionEQCenter,
    kDistortionEQBandwidth,
    kEqualizerLowGain,
    kEqualizerLowCutoff,
    kEqualizerMid1Gain,
    kEqualizerMid1Center,
    kEqualizerMid1Width,
    kEqualizerMid2Gain,
    kEqualizerMid2Center,
    kEqualizerMid2Width,
    kEqualizerHighGain,
    kEqualizerHighCutoff,
    kPitchShifterCoarseTune,  // whole semitones
    kPitchShifterFineTune,    // whole cents
    kCompressorOnOff,
};

// EFX's shelf reference frequencies: a lowpass filter's high shelf and a highpass filter's low shelf.
constexpr float kEfxLowpassReferenceHz = 5000.0f;
constexpr float kEfxHighpassReferenceHz = 250.0f;

struct EfxEffect {
    static constexpr int kMaxValues = 16;
    struct Setting {
        EfxValue name;
        float value;
    };
    EfxType type = EfxType::kNone;
    // The sound's unprocessed path is scaled by dry while the DSP is heard; its send into the effect by wet.
    float dry = 1.0f;
    float wet = 0.0f;
    // Shelves the DSP puts on every path of the sound (filters): the high shelf at 5 kHz, the low one at 250 Hz.
    float gainHF = 1.0f;
    float gainLF = 1.0f;
    int count = 0;
    Setting values[kMaxValues] = {};

    // The value set for name; false when the form sets none.
    bool Find(EfxValue name, float* value) const;
};

// The EFX form of a DSP of that type whose parameter i is values[i] (i < count; the others take their defaults).
// Values outside a parameter's range are clamped into it first. A type without a counterpart gives kNone.
EfxEffect MapDspToEfx(int type, const float* values, int count);
// The same from the parameters set so far, by index (indexes outside the type's table are not read).
EfxEffect MapDspToEfx(int type, const std::map<int, float>& parameters);

}  // namespace audio
