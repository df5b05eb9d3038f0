// Test-only builder of RIFF AVI files: uncompressed (24/32-bit) or Motion JPEG video and optional PCM audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// How a JPEG is coded beyond its quality; the defaults give libjpeg's baseline: one sequential scan, Huffman
// tables from the standard, no restart markers, colour sampled at half the brightness's rate both ways (4:2:0).
struct JpegCoding {
    bool progressive = false;  // libjpeg's simple progression of scans
    bool arithmetic = false;   // arithmetic coding instead of Huffman
    bool optimize = false;     // Huffman tables made for the picture
    int restartRows = 0;       // a restart marker every this many rows of blocks (0: none)
    int lumaH = 2, lumaV = 2;  // the brightness's sampling factors (1 x 1 is 4:4:4, 2 x 1 is 4:2:2)
};

struct AviVideo {
    enum class Codec { kRgb24, kRgb32, kMjpg };
    Codec codec = Codec::kRgb24;
    int width = 0;
    int height = 0;
    uint32_t rate = 25;  // frames per second = rate / scale
    uint32_t scale = 1;
    bool topDown = false;  // uncompressed only: a negative height, rows stored top first
    int quality = 95;      // MJPG only
    JpegCoding coding;     // MJPG only
    // Each frame: width x height red-green-blue triples, top row first. An empty frame is written as an empty
    // (dropped) chunk.
    std::vector<std::vector<uint8_t>> frames;
};

struct AviAudio {
    int rate = 22050;
    int channels = 1;
    int bits = 16;
    std::vector<uint8_t> data;  // PCM bytes
    int chunkBytes = 4096;      // written in chunks of this many bytes
};

enum class AviIndex { kNone, kRelative, kAbsolute };

// How the file is laid out beyond its streams' contents.
struct AviLayout {
    AviLayout(AviIndex index = AviIndex::kRelative) : index(index) {}  // NOLINT: an index alone is a layout
    AviIndex index;
    // Each frame and the audio chunk of the same number in one "rec " list (interleaved, as capture programs
    // write); otherwise all frames, then all audio chunks.
    bool recLists = false;
    // "JUNK" chunks (as writers pad with) in the header list and "movi", and index entries that name no stream.
    bool junk = false;
    // The video stream this many times (streams 0 .. n-1, the same frames each); the audio stream follows them.
    int videoStreams = 1;
    // A last stream of another type ("txts"), with a header, a format and no data.
    bool textStream = false;
};

// The whole file. Frames and audio chunks go inside "movi" (see AviLayout); the "idx1" index (when asked for)
// counts offsets from the "movi" list type (kRelative) or from the file start (kAbsolute).
std::vector<uint8_t> MakeAvi(const AviVideo& video, const AviAudio* audio = nullptr, const AviLayout& layout = {});

// A JPEG of interleaved samples (3 a pixel, red-green-blue, or 1 for grey), top row first.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, int width, int height, int quality,
                                int components = 3, const JpegCoding& coding = {});

// A picture of w x h red-green-blue triples, top row first, whose colours vary smoothly with x, y and seed.
std::vector<uint8_t> MakeTestPicture(int width, int height, int seed);

// ffmpeg as a test peer (files it writes, frames it decodes): its path on PATH, false when it is not installed.
bool FindFfmpeg(std::string* path);
// Runs a program with its arguments (no shell) and waits; true when it exited with 0.
bool RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace tools
