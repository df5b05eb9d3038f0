// What the AVI file parser and the frame decoders of the movie stand-in share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace video {

// Formats a line for the debug channel ("AVI: ..." lines).
void VideoLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One data chunk of a stream: where its bytes start in the file and how many there are.
struct ChunkRef {
    uint64_t offset = 0;
    uint32_t size = 0;
};

struct StreamData {
    StreamInfo info;
    std::vector<uint8_t> format;   // the stream's "strf" record as stored
    std::vector<ChunkRef> chunks;  // in file order: video frames, or audio data blocks
    uint64_t dataBytes = 0;        // sum of the chunk sizes
};

}  // namespace video

struct video::AviFile {
    std::FILE* stream = nullptr;  // the open file, or null for bytes in memory
    const uint8_t* memory = nullptr;
    uint64_t size = 0;
    std::vector<StreamData> streams;
    FakeFrameSource* fake = nullptr;  // set for a synthetic movie
    std::string fakePath;
    int references = 1;

    // Copies count bytes at offset; false when they are not all in the file.
    bool Read(uint64_t offset, void* out, size_t count) const;
};

struct video::AviStream {
    AviFile* file = nullptr;
    int index = 0;
    const StreamData& data() const { return file->streams[size_t(index)]; }
};
