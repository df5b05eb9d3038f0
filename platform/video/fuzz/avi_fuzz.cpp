// Fuzz target: the bytes as an AVI file, opened twice, from memory and as a file on disk by path (as movies are
// opened in play): every stream's header and format, the first video streams' frames (in order, repeated and
// backwards) and the audio streams' samples (whole, a middle range, a short buffer). Both openings must read the
// same streams, formats, frames and samples: a difference stops the run as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/temp_dir.h"
#include "platform/video/video.h"

namespace {

constexpr int kStreamsWalked = 4;
constexpr int kFramesWalked = 8;

// Everything read from the file, in read order: the two openings are compared on it.
class Trace {
public:
    void Add(const void* data, size_t size) {
        const auto* b = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), b, b + size);
    }
    void Add(int64_t v) { Add(&v, sizeof v); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

void Format(video::AviStream* s, Trace& t) {
    int32_t bytes = 0;
    if (!video::StreamReadFormat(s, 0, nullptr, &bytes) || bytes <= 0)
        return;
    std::vector<uint8_t> format(static_cast<size_t>(bytes));
    int32_t shorter = bytes / 2;  // a short buffer takes the front
    video::StreamReadFormat(s, 0, format.data(), &shorter);
    video::StreamReadFormat(s, 0, format.data(), &bytes);
    t.Add(format.data(), format.size());
    t.Add(shorter);
}

void Times(video::AviStream* s, Trace& t) {
    video::StreamInfo info;
    if (video::StreamGetInfo(s, &info))
        t.Add(&info, sizeof info);
    t.Add(video::StreamSampleToTime(s, video::StreamLength(s)));
    t.Add(video::StreamSampleToTime(s, int64_t(video::StreamStart(s)) + video::StreamLength(s)));  // the movie's end
    t.Add(video::StreamTimeToSample(s, 123456));
}

void Frames(video::AviStream* s, Trace& t) {
    video::AviFrameReader* frames = video::StreamGetFrameOpen(s);
    if (!frames)
        return;
    const int32_t start = video::StreamStart(s);
    // A few frames, not all: a long index must not make one input slow. The last one again (the cached picture),
    // then back to the first.
    for (int32_t sample : {start - 1, start, start + 1, start + 1, start + 2, start + 3, start + 5, start + kFramesWalked,
                           start}) {
        const uint8_t* picture = video::StreamGetFrame(frames, sample);
        t.Add(picture != nullptr);
        if (picture) {
            // The 40-byte header says how many bytes of rows follow.
            uint32_t image = 0;
            std::memcpy(&image, picture + 20, 4);
            t.Add(picture, 40 + size_t(image));
        }
    }
    video::StreamGetFrameClose(frames);
}

void Samples(video::AviStream* s, Trace& t) {
    const int32_t samples = video::StreamLength(s);
    int32_t bytes = 0, read = 0;
    if (!video::StreamRead(s, 0, samples, nullptr, 0, &bytes, &read) || bytes <= 0 || bytes >= (1 << 24))
        return;
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    t.Add(video::StreamRead(s, 0, samples, pcm.data(), bytes - 1, nullptr, nullptr));  // too small: refused
    t.Add(video::StreamRead(s, 0, samples, pcm.data(), bytes, nullptr, &read));
    t.Add(pcm.data(), pcm.size());
    // A range from the middle, across chunk ends.
    const int32_t from = samples / 3, count = samples / 2;
    if (video::StreamRead(s, from, count, pcm.data(), bytes, &bytes, nullptr))
        t.Add(pcm.data(), size_t(bytes));
}

std::vector<uint8_t> ReadAll(video::AviFile* file) {
    Trace t;
    t.Add(file != nullptr);
    if (!file)
        return t.bytes();
    for (uint32_t type : {video::kStreamTypeVideo, video::kStreamTypeAudio}) {
        for (int i = 0; i < kStreamsWalked; ++i) {
            video::AviStream* s = video::FileGetStream(file, type, i);
            t.Add(s != nullptr);
            if (!s)
                break;
            Format(s, t);
            Times(s, t);
            if (type == video::kStreamTypeVideo)
                Frames(s, t);
            else
                Samples(s, t);
            video::StreamRelease(s);
        }
    }
    video::FileRelease(file);
    return t.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_avi_fuzz");
    static const std::string path = dir / "movie.avi";
    const std::vector<uint8_t> fromMemory = ReadAll(video::FileOpenMemory(data, size));
    dir.Write("movie.avi", std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<uint8_t> fromFile = ReadAll(video::FileOpen(path.c_str()));
    if (fromMemory != fromFile)
        std::abort();  // the file and memory forms must read alike
    return 0;
}
