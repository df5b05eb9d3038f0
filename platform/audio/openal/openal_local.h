// What the OpenAL backend's files share: byte sources over the file callbacks or memory, PCM feeds (decoders,
// decoded samples, user callbacks) that channels read 16-bit frames from, and the EFX effect slots and source paths
// that DSPs are heard through.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/dsp_effects.h"

namespace audio::openal {

// The EFX entry points of the context; ok when all of them were found.
struct Efx {
    bool ok = false;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
};

// The EFX entry points of the device's context (ok false when it has no EFX).
Efx LoadEfx(ALCdevice* device);
// The shared reverb's values into an EAX reverb effect.
void LoadEaxReverb(const Efx& efx, ALuint effect, const EaxReverb& r);

// One DSP's EFX effect in an auxiliary slot of its own, which the sources of its chain send to. Made while a context
// is current; destroyed before it goes, after no source sends to it any more.
class EffectSlot {
public:
    explicit EffectSlot(const Efx& efx) : efx_(efx) {}
    ~EffectSlot();
    EffectSlot(const EffectSlot&) = delete;
    EffectSlot& operator=(const EffectSlot&) = delete;
    // Loads the form's values into the slot (made on first use); false when EFX cannot make that effect here.
    bool Load(const EfxEffect& form);
    ALuint Slot() const { return slot_; }

private:
    const Efx& efx_;
    ALuint slot_ = 0, effect_ = 0;
    EfxType type_ = EfxType::kNone;
};

// One effect of a source's chain: the slot it sends to and the send's gain.
struct EffectSend {
    ALuint slot;
    float wet;
};
// What a source's paths carry: the unprocessed path's gain, the shelves on every path, the occlusion's opening.
struct PathGains {
    float dry = 1.0f, gainHF = 1.0f, gainLF = 1.0f;
};

// A source's direct filter and its effect sends; send 0 stays the shared reverb's, the chain takes sends 1 up to
// `sends` - 1. Only changes reach OpenAL.
class SourcePaths {
public:
    void Apply(const Efx& efx, ALuint source, int sends, float open, const PathGains& gains,
               const std::vector<EffectSend>& chain);
    // Deletes the filters (the source is gone or lets go of them).
    void Release(const Efx& efx);

private:
    struct Path {
        ALuint filter = 0;
        ALuint slot = 0;
        float gain = -1.0f, gainHF = -1.0f, gainLF = -1.0f;
    };
    Path direct_;
    std::vector<Path> sends_;
};

// The installed file callbacks.
struct FileIo {
    FileOpenCallback open = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
    uint32_t align = 2048;
};

// Random-access bytes of one sound file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    uint64_t Size() const { return size_; }
    // Copies up to n bytes at pos; the count copied.
    virtual size_t ReadAt(uint64_t pos, void* out, size_t n) = 0;

protected:
    uint64_t size_ = 0;
};

// A file opened through the callbacks (read in whole aligned blocks), or null with the callbacks' answer.
std::unique_ptr<ByteSource> OpenFileSource(const FileIo& io, const char* name, Result* result);
// Bytes of the caller's memory (not copied; they must outlive the source).
std::unique_ptr<ByteSource> MemorySource(const uint8_t* data, size_t size);

// Interleaved 16-bit frames.
class PcmFeed {
public:
    virtual ~PcmFeed() = default;
    int channels = 1;
    int frequency = 44100;
    uint64_t frames = 0;  // total; 0 for an endless feed
    // Reads up to n frames into out (channels x n samples); fewer only at the end.
    virtual size_t Read(int16_t* out, size_t n) = 0;
    virtual bool Seek(uint64_t frame) = 0;
    // Frames already in memory: a pointer to up to n of them (the count in *got) without copying, or null when the
    // feed has no such memory (then Read).
    virtual const int16_t* Direct(size_t, size_t* got) {
        *got = 0;
        return nullptr;
    }
};

// Opens a decoder over the bytes: Ogg Vorbis by its mark, else anything libsndfile reads. Null when neither can.
std::unique_ptr<PcmFeed> OpenDecoder(std::shared_ptr<ByteSource> bytes);
// Raw PCM: 8-bit unsigned or 16-bit signed little-endian.
std::unique_ptr<PcmFeed> OpenRaw(std::shared_ptr<ByteSource> bytes, int channels, int frequency, int format);
// A feed over decoded frames shared with a sample.
std::unique_ptr<PcmFeed> OpenShared(std::shared_ptr<const std::vector<int16_t>> pcm, int channels, int frequency);
// Decodes a whole feed; false on failure.
bool DecodeAll(PcmFeed& feed, std::vector<int16_t>* out);

}  // namespace audio::openal
