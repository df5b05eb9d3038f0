// The movie-file stand-in: a RIFF AVI reader with the calls the movie textures make (open a file, take its
// first video and audio streams, time <-> sample, read formats and samples, decode frames to 24-bit rows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace video {

struct AviFile;
struct AviStream;
struct AviFrameReader;

// Stream types as the four-character codes of the file ("vids", "auds").
constexpr uint32_t kStreamTypeVideo = 0x73646976u;
constexpr uint32_t kStreamTypeAudio = 0x73647561u;

// Video codes that have a decompressor: uncompressed rows (0) and Motion JPEG ("MJPG").
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionMjpg = 0x47504A4Du;

// Sizes accepted from a file: larger pictures or more streams are refused as damage.
constexpr int kMaxFrameSide = 8192;
constexpr int kMaxStreams = 64;

// The stream header fields the movie code reads.
struct StreamInfo {
    uint32_t type = 0;     // kStreamTypeVideo, kStreamTypeAudio or another code
    uint32_t handler = 0;  // codec code of the stream header
    uint32_t scale = 0;    // rate / scale = samples per second
    uint32_t rate = 0;
    int32_t start = 0;   // first sample number
    int32_t length = 0;  // number of samples
};

// Starts and ends the library; both may be called any number of times. Opening files works either way.
void FileInit();
void FileExit();

// Opens a file read-only; null (with a log line) when it cannot be read or is not a sound AVI file.
AviFile* FileOpen(const char* path);
// Opens the bytes as an AVI file, without copying them: they must outlive the file (fuzzing, tests).
AviFile* FileOpenMemory(const uint8_t* data, size_t size);
// Closes the file. Its streams and frame readers must be released first.
void FileRelease(AviFile* file);

// The index-th stream (0 = first) of the type; null when there is none. Released with StreamRelease.
AviStream* FileGetStream(AviFile* file, uint32_t type, int index);
void StreamRelease(AviStream* stream);

bool StreamGetInfo(const AviStream* stream, StreamInfo* info);
int32_t StreamStart(const AviStream* stream);
int32_t StreamLength(const AviStream* stream);
// Sample number to milliseconds and back through rate and scale, truncating and saturating at the int32 range;
// -1 for a null stream or a zero rate. The sample is 64-bit so that start + length never overflows on the way in.
int32_t StreamSampleToTime(const AviStream* stream, int64_t sample);
int32_t StreamTimeToSample(const AviStream* stream, int32_t milliseconds);

// The stream's format record (a bitmap header for video, a wave format for audio) at a sample. With a null
// buffer, *size receives the size needed; otherwise up to *size bytes are copied and *size is set to the
// count copied. False for a null stream or size.
bool StreamReadFormat(const AviStream* stream, int32_t sample, void* buffer, int32_t* size);

// Reads samples of a PCM audio stream (one sample = one block of all channels). With a null buffer only the
// byte count is reported. *bytes and *samplesRead (each optional) receive what was (or would be) read.
// False for a stream that is not PCM audio, a range outside the stream, a read error or a small buffer.
bool StreamRead(AviStream* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferSize, int32_t* bytes,
                int32_t* samplesRead);

// Opens the decompressor of a video stream with the default output: a 40-byte bitmap header (size, width,
// height, planes, 24 bits, no compression, image size ...) followed by 24-bit blue-green-red rows, bottom row
// first, each padded to 4 bytes. Null (with a log line) for a codec without a decompressor.
AviFrameReader* StreamGetFrameOpen(AviStream* stream);
// Decodes a sample; the result stays valid until the next call or the close. Null when it cannot be decoded.
// An empty (dropped) frame repeats the previous picture.
const uint8_t* StreamGetFrame(AviFrameReader* reader, int32_t sample);
void StreamGetFrameClose(AviFrameReader* reader);

// A test backend: a source of synthetic movies. While one is installed, FileOpen asks it first; a path it
// claims opens as a movie with a single video stream whose frames it paints.
class FakeFrameSource {
public:
    struct Movie {
        int width = 0;
        int height = 0;
        uint32_t rate = 0;  // frames per second = rate / scale
        uint32_t scale = 1;
        int32_t frames = 0;
    };
    virtual ~FakeFrameSource() = default;
    // True when the path is one of the source's movies; fills the movie's shape.
    virtual bool Open(const char* path, Movie* movie) = 0;
    // Paints frame `sample` as blue-green-red rows, bottom row first, `pitch` bytes apart. False: not decodable.
    virtual bool Paint(const char* path, int32_t sample, uint8_t* rows, int pitch) = 0;
};
// Installs the source (null removes it); not owned.
void SetFakeFrameSource(FakeFrameSource* source);

}  // namespace video
