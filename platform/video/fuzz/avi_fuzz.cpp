// Fuzz target: the bytes as an AVI file: open, every stream's format, the first video stream's frames and the
// first audio stream's samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/video/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    video::AviFile* file = video::FileOpenMemory(data, size);
    if (!file)
        return 0;
    video::AviStream* vids = video::FileGetStream(file, video::kStreamTypeVideo, 0);
    video::AviStream* auds = video::FileGetStream(file, video::kStreamTypeAudio, 0);
    for (video::AviStream* s : {vids, auds}) {
        int32_t bytes = 0;
        if (video::StreamReadFormat(s, 0, nullptr, &bytes) && bytes > 0) {
            std::vector<uint8_t> format(static_cast<size_t>(bytes));
            video::StreamReadFormat(s, 0, format.data(), &bytes);
        }
        video::StreamSampleToTime(s, video::StreamLength(s));
        video::StreamSampleToTime(s, int64_t(video::StreamStart(s)) + video::StreamLength(s));  // the movie's end
        video::StreamTimeToSample(s, 123456);
    }
    if (video::AviFrameReader* frames = video::StreamGetFrameOpen(vids)) {
        const int32_t start = video::StreamStart(vids);
        // A few frames, not all: a long index must not make one input slow.
        for (int32_t i = -1; i < 8; ++i)
            video::StreamGetFrame(frames, start + i);
        video::StreamGetFrameClose(frames);
    }
    int32_t bytes = 0;
    const int32_t samples = video::StreamLength(auds);
    if (video::StreamRead(auds, 0, samples, nullptr, 0, &bytes, nullptr) && bytes > 0 && bytes < (1 << 24)) {
        std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
        video::StreamRead(auds, 0, samples, pcm.data(), bytes, nullptr, nullptr);
    }
    video::StreamRelease(auds);
    video::StreamRelease(vids);
    video::FileRelease(file);
    return 0;
}
