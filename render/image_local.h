// Helpers shared by the texture file readers: exact reads, little-endian fields, texel packing and the row sink.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "core/media/pixel_format.h"
#include "render/image_readers.h"

namespace image {

// Largest side a reader accepts: above what any device creates, and it keeps width x height x 4 inside 32 bits.
constexpr int kMaxSide = 16384;

inline uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// True when all n bytes were read.
inline bool ReadExact(VFFILE* file, void* buffer, size_t n) {
    return n == 0 || VF_Read(buffer, 1, n, file) == n;
}

inline bool IsPow2(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// Largest power of two not above v (v >= 1).
inline int RoundDownPow2(int v) {
    int p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

// Stores the low `bytes` bytes of a packed texel, little-endian.
inline void StoreTexel(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

inline int FormatBytes(const V3DFORMAT* format) {
    return format ? format->desc.bytesPerPixel : 4;
}

// One intermediate texel row in A8R8G8B8 (bytes blue, green, red, alpha), converted into the target format and
// scaled by nearest texel when the image and texture sizes differ. Rows are written from `first` on by `step`
// bytes (negative for bottom-up images), never more than targetRows of them.
class RowSink {
public:
    RowSink(const V3DFORMAT* format, int sourceWidth, int sourceRows, int targetWidth, int targetRows, uint8_t* first,
            int step)
        : targetRows_(targetRows), row_(first), step_(step) {
        ok_ = format && V3D_PixelSelectConverter(V3D_CVT_A8R8G8B8, nullptr, -1, &format->desc) != 0;
        V3D_PixelSetScale(sourceWidth, sourceRows, targetWidth, targetRows);
        sourceWidth_ = sourceWidth;
        // An A8R8G8B8 target of the source's size takes each row unchanged: decoders may write it in place.
        inPlace_ = ok_ && sourceWidth == targetWidth && sourceRows == targetRows &&
                   V3D_PixelFindFormat(&format->desc, format->desc.alpha.bits == 0) == V3D_CVT_A8R8G8B8;
    }
    bool ok() const { return ok_; }
    // The target row itself when the next row may be decoded straight into it (sourceWidth texels as Put takes
    // them), else null; after writing it, call Advance instead of Put.
    uint8_t* InPlaceRow() const { return inPlace_ && written_ < targetRows_ ? row_ : nullptr; }
    void Advance() {
        row_ += step_;
        ++written_;
    }
    // argb holds sourceWidth texels.
    void Put(const uint8_t* argb) {
        if (!ok_ || written_ >= targetRows_)
            return;
        if (V3D_PixelConvert(argb, row_, sourceWidth_)) {
            row_ += step_;
            ++written_;
        }
    }

private:
    bool ok_ = false;
    bool inPlace_ = false;
    int sourceWidth_ = 0;
    int targetRows_;
    int written_ = 0;
    uint8_t* row_;
    int step_;
};

inline void PutArgb(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    p[0] = uint8_t(b);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
    p[3] = uint8_t(a);
}

}  // namespace image

namespace image {

// Buffered byte reader over a file, for the decoders that read texel by texel (run-length TGA, PCX).
class ByteSource {
public:
    explicit ByteSource(VFFILE* file) : file_(file) {}
    // False at the end of the file.
    bool Get(uint8_t* out) {
        if (pos_ == end_) {
            end_ = file_ ? VF_Read(buffer_, 1, sizeof buffer_, file_) : 0;
            pos_ = 0;
            if (end_ == 0)
                return false;
        }
        *out = buffer_[pos_++];
        return true;
    }
    bool Get(uint8_t* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!Get(out + i))
                return false;
        return true;
    }
    // Up to n bytes at once, as single gets would give them until the file ends; the count read. What the buffer
    // cannot hold is read straight into out.
    size_t Fill(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (pos_ == end_) {
                if (n - done >= sizeof buffer_)
                    return done + (file_ ? VF_Read(out + done, 1, n - done, file_) : 0);
                end_ = file_ ? VF_Read(buffer_, 1, sizeof buffer_, file_) : 0;
                pos_ = 0;
                if (end_ == 0)
                    return done;
            }
            const size_t take = end_ - pos_ < n - done ? end_ - pos_ : n - done;
            memcpy(out + done, buffer_ + pos_, take);
            pos_ += take;
            done += take;
        }
        return done;
    }

private:
    VFFILE* file_;
    uint8_t buffer_[4096];
    size_t pos_ = 0, end_ = 0;
};

// Key colour of a keyed load: texels equal to it (at the file's precision) become transparent.
struct ColorKey {
    int on;
    int red, green, blue;
};

}  // namespace image
