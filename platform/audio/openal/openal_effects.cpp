// DSPs heard through EFX: each one's effect in an auxiliary slot, and every source's direct filter and effect sends
// carrying the dry gain, the shelves and the occlusion of its chain; the EFX entry points and the shared reverb.
#include <algorithm>

#include "platform/audio/openal/openal_local.h"

namespace audio::openal {
namespace {

// Pairs a form's type with the OpenAL effect type that Load sets on the effect object.
struct EffectKind {
    EfxType type;
    ALenum alType;
};
// EfxType::kNone and EfxType::kFilter have no row: neither is an effect in a slot, so AlType
// answers AL_EFFECT_NULL for them and Load refuses the form.
const EffectKind kKinds[] = {
    {EfxType::kReverb, AL_EFFECT_REVERB},
    {EfxType::kEaxReverb, AL_EFFECT_EAXREVERB},
    {EfxType::kEcho, AL_EFFECT_ECHO},
    {EfxType::kChorus, AL_EFFECT_CHORUS},
    {EfxType::kFlanger, AL_EFFECT_FLANGER},
    {EfxType::kDistortion, AL_EFFECT_DISTORTION},
    {EfxType::kEqualizer, AL_EFFECT_EQUALIZER},
    {EfxType::kPitchShifter, AL_EFFECT_PITCH_SHIFTER},
    {EfxType::kCompressor, AL_EFFECT_COMPRESSOR},
};

// Each value's OpenAL parameter; the EAX reverb and the flanger use the second name of the rows they share with the
// reverb and the chorus. Integer parameters are set as integers.
struct ValueName {
    EfxValue value;
    // 0 marks a parameter that the effect type of that column does not have. Load skips it, so
    // kReverbGainLF reaches the EAX reverb but not the plain reverb.
    ALenum name, shared;
    bool integer;
};
// Searched from top to bottom by Name, so each value needs one row. The `shared` column holds a
// parameter only on the reverb and chorus rows.
const ValueName kValues[] = {
    {EfxValue::kReverbDensity, AL_REVERB_DENSITY, AL_EAXREVERB_DENSITY, false},
    {EfxValue::kReverbDiffusion, AL_REVERB_DIFFUSION, AL_EAXREVERB_DIFFUSION, false},
    {EfxValue::kReverbGain, AL_REVERB_GAIN, AL_EAXREVERB_GAIN, false},
    {EfxValue::kReverbGainHF, AL_REVERB_GAINHF, AL_EAXREVERB_GAINHF, false},
    {EfxValue::kReverbGainLF, 0, AL_EAXREVERB_GAINLF, false},
    {EfxValue::kReverbDecayTime, AL_REVERB_DECAY_TIME, AL_EAXREVERB_DECAY_TIME, false},
    {EfxValue::kReverbDecayHFRatio, AL_REVERB_DECAY_HFRATIO, AL_EAXREVERB_DECAY_HFRATIO, false},
    {EfxValue::kReverbReflectionsGain, AL_REVERB_REFLECTIONS_GAIN, AL_EAXREVERB_REFLECTIONS_GAIN, false},
    {EfxValue::kReverbReflectionsDelay, AL_REVERB_REFLECTIONS_DELAY, AL_EAXREVERB_REFLECTIONS_DELAY, false},
    {EfxValue::kReverbLateReverbGain, AL_REVERB_LATE_REVERB_GAIN, AL_EAXREVERB_LATE_REVERB_GAIN, false},
    {EfxValue::kReverbLateReverbDelay, AL_REVERB_LATE_REVERB_DELAY, AL_EAXREVERB_LATE_REVERB_DELAY, false},
    {EfxValue::kReverbHFReference, 0, AL_EAXREVERB_HFREFERENCE, false},
    {EfxValue::kReverbLFReference, 0, AL_EAXREVERB_LFREFERENCE, false},
    {EfxValue::kReverbRoomRolloffFactor, AL_REVERB_ROOM_ROLLOFF_FACTOR, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, false},
    {EfxValue::kEchoDelay, AL_ECHO_DELAY, 0, false},
    {EfxValue::kEchoLRDelay, AL_ECHO_LRDELAY, 0, false},
    {EfxValue::kEchoDamping, AL_ECHO_DAMPING, 0, false},
    {EfxValue::kEchoFeedback, AL_ECHO_FEEDBACK, 0, false},
    {EfxValue::kEchoSpread, AL_ECHO_SPREAD, 0, false},
    {EfxValue::kChorusWaveform, AL_CHORUS_WAVEFORM, AL_FLANGER_WAVEFORM, true},
    {EfxValue::kChorusPhase, AL_CHORUS_PHASE, AL_FLANGER_PHASE, true},
    {EfxValue::kChorusRate, AL_CHORUS_RATE, AL_FLANGER_RATE, false},
    {EfxValue::kChorusDepth, AL_CHORUS_DEPTH, AL_FLANGER_DEPTH, false},
    {EfxValue::kChorusFeedback, AL_CHORUS_FEEDBACK, AL_FLANGER_FEEDBACK, false},
    {EfxValue::kChorusDelay, AL_CHORUS_DELAY, AL_FLANGER_DELAY, false},
    {EfxValue::kDistortionEdge, AL_DISTORTION_EDGE, 0, false},
    {EfxValue::kDistortionGain, AL_DISTORTION_GAIN, 0, false},
    {EfxValue::kDistortionLowpassCutoff, AL_DISTORTION_LOWPASS_CUTOFF, 0, false},
    {EfxValue::kDistortionEQCenter, AL_DISTORTION_EQCENTER, 0, false},
    {EfxValue::kDistortionEQBandwidth, AL_DISTORTION_EQBANDWIDTH, 0, false},
    {EfxValue::kEqualizerLowGain, AL_EQUALIZER_LOW_GAIN, 0, false},
    {EfxValue::kEqualizerLowCutoff, AL_EQUALIZER_LOW_CUTOFF, 0, false},
    {EfxValue::kEqualizerMid1Gain, AL_EQUALIZER_MID1_GAIN, 0, false},
    {EfxValue::kEqualizerMid1Center, AL_EQUALIZER_MID1_CENTER, 0, false},
    {EfxValue::kEqualizerMid1Width, AL_EQUALIZER_MID1_WIDTH, 0, false},
    {EfxValue::kEqualizerMid2Gain, AL_EQUALIZER_MID2_GAIN, 0, false},
    {EfxValue::kEqualizerMid2Center, AL_EQUALIZER_MID2_CENTER, 0, false},
    {EfxValue::kEqualizerMid2Width, AL_EQUALIZER_MID2_WIDTH, 0, false},
    {EfxValue::kEqualizerHighGain, AL_EQUALIZER_HIGH_GAIN, 0, false},
    {EfxValue::kEqualizerHighCutoff, AL_EQUALIZER_HIGH_CUTOFF, 0, false},
    {EfxValue::kPitchShifterCoarseTune, AL_PITCH_SHIFTER_COARSE_TUNE, 0, true},
    {EfxValue::kPitchShifterFineTune, AL_PITCH_SHIFTER_FINE_TUNE, 0, true},
    {EfxValue::kCompressorOnOff, AL_COMPRESSOR_ONOFF, 0, true},
};

ALenum AlType(EfxType type) {
    for (const EffectKind& k : kKinds)
        if (k.type == type)
            return k.alType;
    // Doubles as the "not an effect" answer, which Load checks before it creates any OpenAL
    // object.
    return AL_EFFECT_NULL;
}

const ValueName* Name(EfxValue value) {
    for (const ValueName& v : kValues)
        if (v.value == value)
            return &v;
    // A value without a row is skipped by Load rather than failing the whole form.
    return nullptr;
}

// Looks up one entry point with the pointer type of its field. A name OpenAL does not know leaves
// null there, which LoadEfx turns into ok == false.
template <typename T>
void Proc(T* out, const char* name) {
    *out = reinterpret_cast<T>(alGetProcAddress(name));
}

}  // namespace

Efx LoadEfx(ALCdevice* device) {
    Efx efx;
    // Without a device or the extension every pointer stays null and ok stays false; callers test
    // ok before they use a pointer.
    if (!device || !alcIsExtensionPresent(device, "ALC_EXT_EFX"))
        return efx;
    Proc(&efx.genFilters, "alGenFilters");
    Proc(&efx.deleteFilters, "alDeleteFilters");
    Proc(&efx.filteri, "alFilteri");
    Proc(&efx.filterf, "alFilterf");
    Proc(&efx.genEffects, "alGenEffects");
    Proc(&efx.deleteEffects, "alDeleteEffects");
    Proc(&efx.effecti, "alEffecti");
    Proc(&efx.effectf, "alEffectf");
    Proc(&efx.effectfv, "alEffectfv");
    Proc(&efx.genSlots, "alGenAuxiliaryEffectSlots");
    Proc(&efx.deleteSlots, "alDeleteAuxiliaryEffectSlots");
    Proc(&efx.sloti, "alAuxiliaryEffectSloti");
    // One missing entry point rules out EFX as a whole, so code that has seen ok needs no check of
    // single pointers.
    efx.ok = efx.genFilters && efx.deleteFilters && efx.filteri && efx.filterf && efx.genEffects &&
             efx.deleteEffects && efx.effecti && efx.effectf && efx.effectfv && efx.genSlots && efx.deleteSlots &&
             efx.sloti;
    return efx;
}

// Fills the effect object only, which must already have the EAX reverb type. A slot keeps the
// values it was last given, so the caller has to load the effect into the slot again for the
// change to be heard.
void LoadEaxReverb(const Efx& efx, ALuint e, const EaxReverb& r) {
    efx.effectf(e, AL_EAXREVERB_DENSITY, r.density);
    efx.effectf(e, AL_EAXREVERB_DIFFUSION, r.diffusion);
    efx.effectf(e, AL_EAXREVERB_GAIN, r.gain);
    efx.effectf(e, AL_EAXREVERB_GAINHF, r.gainHF);
    efx.effectf(e, AL_EAXREVERB_GAINLF, r.gainLF);
    efx.effectf(e, AL_EAXREVERB_DECAY_TIME, r.decayTime);
    efx.effectf(e, AL_EAXREVERB_DECAY_HFRATIO, r.decayHFRatio);
    efx.effectf(e, AL_EAXREVERB_DECAY_LFRATIO, r.decayLFRatio);
    efx.effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain);
    efx.effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelay);
    // The two pans are vectors, so they go through effectfv; the other values are single floats,
    // apart from the integer high-frequency limit at the end.
    efx.effectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, r.reflectionsPan);
    efx.effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain);
    efx.effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelay);
    efx.effectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, r.lateReverbPan);
    efx.effectf(e, AL_EAXREVERB_ECHO_TIME, r.echoTime);
    efx.effectf(e, AL_EAXREVERB_ECHO_DEPTH, r.echoDepth);
    efx.effectf(e, AL_EAXREVERB_MODULATION_TIME, r.modulationTime);
    efx.effectf(e, AL_EAXREVERB_MODULATION_DEPTH, r.modulationDepth);
    efx.effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.airAbsorptionGainHF);
    efx.effectf(e, AL_EAXREVERB_HFREFERENCE, r.hfReference);
    efx.effectf(e, AL_EAXREVERB_LFREFERENCE, r.lfReference);
    efx.effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.roomRolloffFactor);
    efx.effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, r.decayHFLimit);
}

// OpenAL refuses to delete a slot that a source still sends to, which is why the owner has to take
// the slot out of the sources' paths first. Either name can be 0 when Load never made it.
EffectSlot::~EffectSlot() {
    if (slot_)
        efx_.deleteSlots(1, &slot_);
    if (effect_)
        efx_.deleteEffects(1, &effect_);
}

// Makes the slot and effect if needed, sets the type, sets the values and loads the effect into
// the slot, in that order. It may be called again with new values, and sources that send to the
// slot keep their connection.
bool EffectSlot::Load(const EfxEffect& form) {
    const ALenum alType = AlType(form.type);
    if (!efx_.ok || alType == AL_EFFECT_NULL)
        return false;
    // Clears an error left by earlier calls, so that the checks below judge only the calls made
    // here.
    alGetError();
    // Slot and effect exist together or not at all. When either cannot be made, the one that was
    // made is given back and both names return to 0, so a later Load starts afresh.
    if (!effect_) {
        efx_.genSlots(1, &slot_);
        efx_.genEffects(1, &effect_);
        if (alGetError() != AL_NO_ERROR) {
            if (slot_)
                efx_.deleteSlots(1, &slot_);
            if (effect_)
                efx_.deleteEffects(1, &effect_);
            slot_ = effect_ = 0;
            return false;
        }
    }
    // Later loads of the same form skip the type and only move values. type_ is recorded after
    // OpenAL accepts the type, so a refused type is tried again on the next call.
    if (type_ != form.type) {
        efx_.effecti(effect_, AL_EFFECT_TYPE, alType);
        if (alGetError() != AL_NO_ERROR)
            return false;  // this OpenAL has no such effect; the slot stays empty
        type_ = form.type;
    }
    // Chooses the column of kValues. For a flanger, kChorusRate becomes AL_FLANGER_RATE; for a
    // chorus it becomes AL_CHORUS_RATE.
    const bool second = form.type == EfxType::kEaxReverb || form.type == EfxType::kFlanger;
    for (int i = 0; i < form.count; ++i) {
        const ValueName* n = Name(form.values[i].name);
        const ALenum param = n ? (second ? n->shared : n->name) : 0;
        if (!param)
            continue;
        // The cast drops the fraction, so 3.7 is set as 3 and -3.7 as -3.
        if (n->integer)
            efx_.effecti(effect_, param, static_cast<ALint>(form.values[i].value));
        else
            efx_.effectf(effect_, param, form.values[i].value);
    }
    // A slot takes an effect's values when the effect is loaded into it.
    efx_.sloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));
    // OpenAL keeps its first error until it is asked, so this one check covers every value set
    // above and the load into the slot. A single refused value is enough for false.
    return alGetError() == AL_NO_ERROR;
}

// Works out gain, shelves and slot for the direct path and each send, compares them with what the
// path last carried and passes on only the differences. `open` is 1 for an unobstructed source and
// 0 for a fully occluded one.
void SourcePaths::Apply(const Efx& efx, ALuint source, int sends, float open, const PathGains& gains,
                        const std::vector<EffectSend>& chain) {
    if (!efx.ok || !source)
        return;
    // A path's filter: its gain, and the shelves; the occlusion closes both and the highs twice over.
    auto set = [&](Path& p, float gain, ALuint slot, bool direct, int index) {
        // The direct path is always in use, a send only when it has a slot. An unused send gets
        // neutral gains and slot 0, which disconnects it without a filter.
        const bool used = direct || slot;
        // With gain 1, gainHF 1 and open 0.5 the path passes 0.5 and its highs a further 0.25 of
        // that, 0.125 in all. The clamp keeps the values in the 0 to 1 range of the filter, so a
        // shelf above 1 is cut to 1.
        const float g = used ? std::clamp(gain * open, 0.0f, 1.0f) : 1.0f;
        const float hf = used ? std::clamp(gains.gainHF * open * open, 0.0f, 1.0f) : 1.0f;
        const float lf = used ? std::clamp(gains.gainLF, 0.0f, 1.0f) : 1.0f;
        // A new Path holds -1 in its gains, a value the clamps cannot yield, so the first call
        // always gets past this test.
        if (p.gain == g && p.gainHF == hf && p.gainLF == lf && p.slot == slot)
            return;
        p.gain = g, p.gainHF = hf, p.gainLF = lf, p.slot = slot;
        const bool plain = g == 1.0f && hf == 1.0f && lf == 1.0f;
        // A filter object is made only once a path needs one, and is kept for reuse when the path
        // becomes neutral again.
        if (!plain && !p.filter) {
            efx.genFilters(1, &p.filter);
            efx.filteri(p.filter, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
        }
        if (!plain) {
            efx.filterf(p.filter, AL_BANDPASS_GAIN, g);
            efx.filterf(p.filter, AL_BANDPASS_GAINHF, hf);
            efx.filterf(p.filter, AL_BANDPASS_GAINLF, lf);
        }
        // A source copies the filter's values when the filter is set on it, so it has to be set
        // again after each change, even though the filter's name is the same.
        const ALint filter = plain ? AL_FILTER_NULL : static_cast<ALint>(p.filter);
        if (direct)
            alSourcei(source, AL_DIRECT_FILTER, filter);
        else
            alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), index, filter);
    };
    set(direct_, gains.dry, 0, true, 0);
    // Send 0 is left out: with 4 sends the chain gets 3, with 1 it gets none.
    const size_t count = sends > 1 ? static_cast<size_t>(sends - 1) : 0;
    // The list grows but does not shrink here, so that sends used by an earlier, longer chain are
    // still visited and can be disconnected.
    if (sends_.size() < count)
        sends_.resize(count);
    // If a chain goes from two effects to one, sends_[1] now gets slot 0 and send 2 lets go of the
    // removed effect. Effects beyond `count` are passed over.
    for (size_t i = 0; i < sends_.size(); ++i) {
        const bool used = i < chain.size() && i < count;
        set(sends_[i], used ? chain[i].wet : 0.0f, used ? chain[i].slot : 0, false, static_cast<int>(i + 1));
    }
}

// Without EFX Apply has made no filters, so there is nothing to delete. The fresh Path brings back
// the -1 gains, and a later Apply would set everything anew.
void SourcePaths::Release(const Efx& efx) {
    if (efx.ok) {
        if (direct_.filter)
            efx.deleteFilters(1, &direct_.filter);
        for (Path& p : sends_)
            if (p.filter)
                efx.deleteFilters(1, &p.filter);
    }
    direct_ = Path{};
    sends_.clear();
}

}  // namespace audio::openal
