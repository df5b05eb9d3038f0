// What the OpenAL backend's files share: byte sources over the file callbacks or memory, and PCM feeds (decoders,
// decoded samples, user callbacks) that channels read 16-bit frames from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"

namespace audio::openal {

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
