// The video frame sink: takes decoded frames (24-bit rows or YV12 planes) and keeps the newest one as 32-bit
// 0xAARRGGBB pixels, rows top-down, clipped into a buffer of a size the video texture gives it. The decoder calls it
// on its thread; the texture copy reads the buffer under the same lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace video {

// What a decoder offers to connect with.
struct MediaType {
    enum Major { kMajorVideo, kMajorAudio, kMajorOther };
    enum Subtype { kSubtypeRgb24, kSubtypeYv12, kSubtypeOther };
    Major major = kMajorVideo;
    Subtype subtype = kSubtypeRgb24;
    bool videoInfo = true;  // the format block is a video header
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top first
};

// Results of the media-type and sample calls, with the values the decoder side knows.
enum MediaResult : int32_t {
    kMediaOk = 0,
    kMediaPointer = int32_t(0x80004003u),
    kMediaInvalidArg = int32_t(0x80070057u),
    kMediaFail = int32_t(0x80004005u),
};

class TextureRenderer {
public:
    enum Mode { kModeNone = 0, kModeRgb24 = 1, kModeYv12 = 2 };

    // Whether the type can connect: video RGB24 always, YV12 only when allowed.
    static int32_t CheckMediaType(const MediaType* type, bool allowYv12);
    // Takes the connected type's size, row pitch, mode and the negative-height flag.
    int32_t SetMediaType(const MediaType& type);
    // Writes one frame into the buffer's top-left corner, clipped to the buffer. A sample shorter than the
    // connected format needs is refused (kMediaFail) and leaves the buffer as it was.
    int32_t DoRenderSample(const uint8_t* sample, size_t size);
    // A new zeroed buffer of width x height pixels (sides clamped at 0 and kMaxSide). False when it cannot be made.
    bool SetBufferSize(int32_t width, int32_t height);

    // The buffer (null when none) and its size; hold Lock() while reading it.
    const uint32_t* GetBuffer() const { return buffer_.empty() ? nullptr : buffer_.data(); }
    int32_t BufferWidth() const { return bufferWidth_; }
    int32_t BufferHeight() const { return bufferHeight_; }
    int32_t GetVideoWidth() const { return videoWidth_; }
    int32_t GetVideoHeight() const { return videoHeight_; }
    int32_t GetMode() const { return mode_; }
    std::mutex& Lock() { return lock_; }

    static constexpr int32_t kMaxSide = 8192;

private:
    void RenderRgb24(const uint8_t* sample, int32_t w, int32_t h);
    void RenderYv12(const uint8_t* sample, int32_t w, int32_t h);

    std::mutex lock_;
    int32_t mode_ = kModeNone;
    bool negativeHeight_ = false;
    int32_t videoWidth_ = 0, videoHeight_ = 0;
    int32_t rgbPitch_ = 0;
    int32_t bufferWidth_ = 0, bufferHeight_ = 0;
    std::vector<uint32_t> buffer_;
};

}  // namespace video
