// The video frame sink: media-type checks, the buffer, and the RGB24 and YV12 frame conversions (YV12 through
// fixed-point lookup tables, no multiplication per pixel).
#include "platform/video/texture_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/byte_order.h"

namespace video {

namespace {

// YV12 to RGB in fixed point with 15 fractional bits. Each colour is the sum of a luma term and one or two chroma
// terms plus one half; the sums of whole values lie in -384..639, so each channel's clamp table has 1024 entries
// and already holds the channel in its place of the 32-bit pixel.
constexpr int kFraction = 15;
constexpr int kClampBase = 384;
constexpr int kClampSize = 1024;

struct Yv12Tables {
    int32_t luma[256];
    int32_t redV[256], greenU[256], greenV[256], blueU[256];
    uint32_t clampRed[kClampSize], clampGreen[kClampSize], clampBlue[kClampSize];

    Yv12Tables() {
        const double one = double(1 << kFraction);
        for (int i = 0; i < 256; ++i) {
            // The half added before truncation rides on the luma term.
            luma[i] = int32_t(1.164 * (i - 16) * one + one / 2 + (1 << 20)) - (1 << 20);
            redV[i] = int32_t(1.596 * (i - 128) * one + (1 << 20)) - (1 << 20);
            greenU[i] = int32_t(-0.391 * (i - 128) * one + (1 << 20)) - (1 << 20);
            greenV[i] = int32_t(-0.813 * (i - 128) * one + (1 << 20)) - (1 << 20);
            blueU[i] = int32_t(2.018 * (i - 128) * one + (1 << 20)) - (1 << 20);
        }
        for (int i = 0; i < kClampSize; ++i) {
            const uint32_t c = uint32_t(std::clamp(i - kClampBase, 0, 255));
            clampRed[i] = c << 16;
            clampGreen[i] = c << 8;
            clampBlue[i] = c;
        }
    }
};

// The rows of each YV12 chroma plane: one per two picture rows, an odd height's last row with a row of its own (its
// chroma row is (height - 1) / 2, read when the rows are taken from the last up).
size_t Yv12ChromaRows(size_t height) {
    return (height + 1) / 2;
}

const Yv12Tables& Tables() {
    static const Yv12Tables tables;
    return tables;
}

// The clamp-table index of a fixed-point sum (floor division: the sums may be negative).
inline int Index(int32_t sum) {
    return std::clamp((sum >> kFraction) + kClampBase, 0, kClampSize - 1);
}

}  // namespace

int32_t TextureRenderer::CheckMediaType(const MediaType* type, bool allowYv12) {
    if (!type)
        return kMediaPointer;
    if (!type->videoInfo)
        return kMediaInvalidArg;
    if (type->major == MediaType::kMajorVideo && type->subtype == MediaType::kSubtypeRgb24)
        return kMediaOk;
    if (type->subtype == MediaType::kSubtypeYv12 && allowYv12)
        return kMediaOk;
    return kMediaFail;
}

int32_t TextureRenderer::SetMediaType(const MediaType& type) {
    std::lock_guard<std::mutex> hold(lock_);
    // A size from a decoder is outside input: beyond the largest side the frame is not taken at all.
    const int64_t w = type.width, h = std::llabs(int64_t(type.height));
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        mode_ = kModeNone;
        videoWidth_ = videoHeight_ = rgbPitch_ = 0;
        return kMediaFail;
    }
    videoWidth_ = int32_t(w);
    videoHeight_ = int32_t(h);
    negativeHeight_ = type.height < 0;
    rgbPitch_ = (videoWidth_ * 3 + 3) & ~3;
    mode_ = type.subtype == MediaType::kSubtypeYv12 ? kModeYv12 : kModeRgb24;
    return kMediaOk;
}

bool TextureRenderer::SetBufferSize(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> hold(lock_);
    width = std::clamp(width, 0, kMaxSide);
    height = std::clamp(height, 0, kMaxSide);
    buffer_.assign(size_t(width) * size_t(height), 0u);
    bufferWidth_ = width;
    bufferHeight_ = height;
    return true;
}

int32_t TextureRenderer::DoRenderSample(const uint8_t* sample, size_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    if (buffer_.empty())
        return kMediaOk;
    if (!sample)
        return kMediaPointer;
    const int32_t w = std::min(videoWidth_, bufferWidth_), h = std::min(videoHeight_, bufferHeight_);
    const size_t vw = size_t(videoWidth_), vh = size_t(videoHeight_);
    if (mode_ == kModeRgb24) {
        if (size < size_t(rgbPitch_) * vh)
            return kMediaFail;
        RenderRgb24(sample, w, h);
    } else if (mode_ == kModeYv12) {
        if (size < vw * vh + 2 * (vw / 2) * Yv12ChromaRows(vh))
            return kMediaFail;
        RenderYv12(sample, w, h);
    } else {
        return kMediaFail;
    }
    return kMediaOk;
}

// Rows come bottom first whatever the sign of the height: buffer row y is the sample's row (height - 1 - y).
void TextureRenderer::RenderRgb24(const uint8_t* sample, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = sample + size_t(videoHeight_ - 1 - y) * size_t(rgbPitch_);
        uint32_t* dst = buffer_.data() + size_t(y) * size_t(bufferWidth_);
        // Four pixels (twelve bytes) as three little-endian words, then the row's rest byte by byte.
        int32_t x = 0;
        for (; x + 4 <= w; x += 4, src += 12) {
            const uint32_t a = os::LoadLE32(src), b = os::LoadLE32(src + 4), c = os::LoadLE32(src + 8);
            dst[x] = 0xFF000000u | a;
            dst[x + 1] = 0xFF000000u | a >> 24 | b << 8;
            dst[x + 2] = 0xFF000000u | b >> 16 | c << 16;
            dst[x + 3] = 0xFF000000u | c >> 8;
        }
        for (; x < w; ++x, src += 3)
            dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
    }
}

void TextureRenderer::RenderYv12(const uint8_t* sample, int32_t w, int32_t h) {
    if (w < 2)
        return;
    const Yv12Tables& t = Tables();
    const size_t vw = size_t(videoWidth_), vh = size_t(videoHeight_);
    const size_t cw = vw / 2;
    const uint8_t* planeY = sample;
    const uint8_t* planeV = sample + vw * vh;
    const uint8_t* planeU = planeV + cw * Yv12ChromaRows(vh);
    for (int32_t pair = 0; pair < h / 2; ++pair) {
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t y = pair * 2 + half;
            const size_t srcRow = negativeHeight_ ? vh - 1 - size_t(y) : size_t(y);
            const size_t chromaRow = srcRow / 2;
            const uint8_t* lumaRow = planeY + srcRow * vw;
            const uint8_t* vRow = planeV + chromaRow * cw;
            const uint8_t* uRow = planeU + chromaRow * cw;
            uint32_t* dst = buffer_.data() + size_t(y) * size_t(bufferWidth_);
            for (int32_t col = 0; col < w / 2; ++col) {
                const int32_t red = t.redV[vRow[col]];
                const int32_t green = t.greenU[uRow[col]] + t.greenV[vRow[col]];
                const int32_t blue = t.blueU[uRow[col]];
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t l = t.luma[lumaRow[col * 2 + k]];
                    dst[col * 2 + k] = 0xFF000000u | t.clampRed[Index(l + red)] | t.clampGreen[Index(l + green)] |
                                       t.clampBlue[Index(l + blue)];
                }
            }
        }
    }
}

}  // namespace video
