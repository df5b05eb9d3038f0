// TGA images (types 1, 2 and 10), CMP cube maps stacked in one TGA image, and the volume and cube TGA strips.
#include <climits>
#include <memory>

#include "render/image_local.h"

namespace {

struct TgaHeader {
    int type, depth, imageWidth, imageHeight;  // imageHeight negative for bottom-up images
    int texelBytes;
};

// Reads the 18-byte header, checks it and skips the image id and colour map.
bool ReadTgaHeader(VFFILE* file, TgaHeader* h) {
    uint8_t raw[18];
    if (!file || !image::ReadExact(file, raw, sizeof raw)) {
        LogPrintf(0, "TGA: short header\n");
        return false;
    }
    int idLength = raw[0], mapType = raw[1];
    h->type = raw[2];
    int mapLength = int(image::Le16(raw + 5)), mapBits = raw[7];
    int width = int(image::Le16(raw + 12)), height = int(image::Le16(raw + 14));
    h->depth = raw[16];
    bool topDown = (raw[17] & 0x20) != 0;
    bool depthOk = h->type == 1 ? h->depth == 8
                                : (h->type == 2 || h->type == 10) &&
                                      (h->depth == 15 || h->depth == 16 || h->depth == 24 || h->depth == 32);
    if (!depthOk) {
        LogPrintf(0, "TGA: image type %d at depth %d is not read\n", h->type, h->depth);
        return false;
    }
    h->texelBytes = (h->depth + 7) / 8;
    if (width == 0 || height == 0 || width * h->texelBytes > V3D_IMAGE_ROW_BYTES) {
        LogPrintf(0, "TGA: bad size %d x %d\n", width, height);
        return false;
    }
    // The colour map lies between the id and the texels whenever one is present; it is never used for colours.
    long skip = idLength;
    if (h->type == 1 || mapType == 1)
        skip += long(mapLength) * mapBits / 8;
    if (skip && VF_Seek(file, skip, 1) != 0)
        return false;
    h->imageWidth = width;
    h->imageHeight = topDown ? height : -height;
    return true;
}

// One file texel as blue, green, red, alpha bytes.
void DecodeTexel(const uint8_t* p, int depth, int type, const image::ColorKey& key, uint8_t* out) {
    uint32_t r, g, b, a = 255;
    bool isKey = false;
    if (type == 1) {
        // Grey levels fill every channel, alpha included; a key does not apply to them.
        r = g = b = a = p[0];
    } else if (depth == 15 || depth == 16) {
        uint32_t v = image::Le16(p);
        r = (v >> 10) & 31;
        g = (v >> 5) & 31;
        b = v & 31;
        isKey = (v & 0x7FFF) == uint32_t(((key.red >> 3) << 10) | ((key.green >> 3) << 5) | (key.blue >> 3));
        r = (r << 3) | (r >> 2);
        g = (g << 3) | (g >> 2);
        b = (b << 3) | (b >> 2);
        if (depth == 16 && !key.on)
            a = (v & 0x8000) ? 255 : 0;
    } else {
        b = p[0];
        g = p[1];
        r = p[2];
        isKey = int(r) == key.red && int(g) == key.green && int(b) == key.blue;
        // In a keyed load the file's alpha byte is ignored: the key alone decides.
        if (depth == 32 && !key.on)
            a = p[3];
    }
    if (key.on && type != 1)
        a = isKey ? 0 : 255;
    image::PutArgb(out, r, g, b, a);
}

// Reads image rows, raw or run-length; a run that passes the row end carries on into the next row.
class TgaRows {
public:
    TgaRows(VFFILE* file, const TgaHeader& h, const image::ColorKey& key)
        : source_(file), h_(h), key_(key), argb_(size_t(h.imageWidth) * 4) {}
    ~TgaRows() {
        if (ahead_)
            ahead_->busy = false;
    }
    TgaRows(const TgaRows&) = delete;
    TgaRows& operator=(const TgaRows&) = delete;
    // The next row as blue, green, red, alpha bytes; null when the file ends.
    const uint8_t* Next() {
        int n = h_.texelBytes;
        if (TrueColour())
            return NextInto(argb_.data());
        for (int x = 0; x < h_.imageWidth; ++x) {
            if (h_.type == 10) {
                if (repeat_ == 0 && raw_ == 0) {
                    uint8_t packet;
                    if (!source_.Get(&packet))
                        return nullptr;
                    if (packet & 0x80) {
                        repeat_ = (packet & 0x7F) + 1;
                        if (!source_.Get(texel_, n))
                            return nullptr;
                    } else {
                        raw_ = packet + 1;
                    }
                }
                if (repeat_ > 0) {
                    --repeat_;
                } else {
                    --raw_;
                    if (!source_.Get(texel_, n))
                        return nullptr;
                }
            } else if (!source_.Get(texel_, n)) {
                return nullptr;
            }
            DecodeTexel(texel_, h_.depth, h_.type, key_, &argb_[size_t(x) * 4]);
        }
        return argb_.data();
    }

    // Uncompressed 24- and 32-bit rows, the common case: read whole and decoded as DecodeTexel does texel by texel.
    bool TrueColour() const { return h_.type == 2 && (h_.texelBytes == 3 || h_.texelBytes == 4); }
    // The next true-colour row decoded into out (imageWidth texels); out, or null when the file ends.
    uint8_t* NextInto(uint8_t* out) {
        const int n = h_.texelBytes;
        const size_t width = size_t(h_.imageWidth);
        const uint8_t* p = TakeRow(width * size_t(n));
        if (!p)
            return nullptr;
        uint8_t* const first = out;
        if (n == 4 && !key_.on) {
            memcpy(out, p, width * 4);  // blue, green, red, alpha as stored
            return first;
        }
        if (!key_.on) {  // 24-bit: opaque
            for (size_t x = 0; x < width; ++x, p += 3, out += 4) {
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = 255;
            }
            return first;
        }
        // Keyed: the key alone decides the alpha, whatever a 32-bit texel's own alpha byte holds.
        for (size_t x = 0; x < width; ++x, p += n, out += 4) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = (p[2] == key_.red && p[1] == key_.green && p[0] == key_.blue) ? 0 : 255;
        }
        return first;
    }

private:
    // The file bytes of the next true-colour row. Whole rows are read ahead, up to 1 MiB at once (every read of
    // the archive pays a block lookup, so few large reads beat many small ones) but never past the image's last
    // row; a file that ends inside a row still serves the rows before it, as reading row by row would. Null when
    // the file ends.
    const uint8_t* TakeRow(size_t rowBytes) {
        if (aheadEnd_ - aheadPos_ < rowBytes) {
            size_t rows = rowBytes < kReadAhead ? kReadAhead / rowBytes : 1;
            if (rowsUnread_ > 0 && rows > size_t(rowsUnread_))
                rows = size_t(rowsUnread_);
            if (!ahead_) {
                // The thread's memory unless another reader on this thread holds it; then memory of its own.
                ReadAhead& shared = ThreadReadAhead();
                ahead_ = shared.busy ? &own_ : &shared;
                ahead_->busy = true;
            }
            if (rows * rowBytes > ahead_->size) {
                ahead_->size = rows * rowBytes;
                // Every byte is read into before it is used: no clearing.
                ahead_->bytes.reset(new uint8_t[ahead_->size]);
            }
            const size_t whole = source_.Fill(ahead_->bytes.get(), rows * rowBytes) / rowBytes;
            rowsUnread_ -= int(whole);
            aheadPos_ = 0;
            aheadEnd_ = whole * rowBytes;
            if (whole == 0)
                return nullptr;
        }
        const uint8_t* row = ahead_->bytes.get() + aheadPos_;
        aheadPos_ += rowBytes;
        return row;
    }

    // The read-ahead memory is kept per thread from one image to the next, as the largest image needed it: a
    // megabyte taken from and given back to the allocator per image cost page faults and clearing, more so when
    // other work shares the machine.
    struct ReadAhead {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        bool busy = false;  // a reader is using it
    };
    static ReadAhead& ThreadReadAhead() {
        thread_local ReadAhead ahead;
        return ahead;
    }

    static constexpr size_t kReadAhead = size_t(1) << 20;
    image::ByteSource source_;
    TgaHeader h_;
    image::ColorKey key_;
    std::vector<uint8_t> argb_;
    ReadAhead* ahead_ = nullptr;  // true-colour rows read ahead: the thread's memory, or own_
    ReadAhead own_;
    size_t aheadPos_ = 0, aheadEnd_ = 0;
    int rowsUnread_ = h_.imageHeight < 0 ? -h_.imageHeight : h_.imageHeight;  // image rows not read from the file
    int repeat_ = 0, raw_ = 0;
    uint8_t texel_[4] = {};
};

bool TextureSize(const TgaHeader& h, int* width, int* height) {
    int w = h.imageWidth, ht = h.imageHeight < 0 ? -h.imageHeight : h.imageHeight;
    // Both sides are capped as the other readers cap theirs (the row limit already bounds the width); a header
    // may claim up to 65,535 rows. Six stacked cube faces (CMP) do not come through here.
    if (w > image::kMaxSide || ht > image::kMaxSide) {
        LogPrintf(0, "TGA: %d x %d is too large\n", w, ht);
        return false;
    }
    if (!image::IsPow2(w) || !image::IsPow2(ht)) {
        if (!V3D_GetAllowNonPow2Images()) {
            LogPrintf(0, "TGA: %d x %d is not a power of two\n", w, ht);
            return false;
        }
        w = image::RoundDownPow2(w);
        ht = image::RoundDownPow2(ht);
    }
    *width = w;
    *height = ht;
    return true;
}

bool DecodeTga(VFFILE* file, const V3DFORMAT* format, uint8_t* bits, int pitch, int width, int height,
               const TgaHeader& h, const image::ColorKey& key) {
    int rows = h.imageHeight < 0 ? -h.imageHeight : h.imageHeight;
    bool bottomUp = h.imageHeight < 0;
    image::RowSink sink(format, h.imageWidth, rows, width, height,
                        bottomUp ? bits + ptrdiff_t(height - 1) * pitch : bits, bottomUp ? -pitch : pitch);
    if (!sink.ok())
        return false;
    TgaRows reader(file, h, key);
    for (int y = 0; y < rows; ++y) {
        // True-colour rows of an A8R8G8B8 texture of the image's size are decoded straight into the texture.
        uint8_t* into = reader.TrueColour() ? sink.InPlaceRow() : nullptr;
        const uint8_t* row = into ? reader.NextInto(into) : reader.Next();
        if (!row) {
            LogPrintf(0, "TGA: file ends at row %d of %d\n", y, rows);
            return false;
        }
        if (into)
            sink.Advance();
        else
            sink.Put(row);
    }
    return true;
}

TgaHeader FromProbe(int imageWidth, int imageHeight, int imageType, int depth) {
    TgaHeader h{imageType, depth, imageWidth, imageHeight, (depth + 7) / 8};
    return h;
}

bool ProbeValuesOk(int imageWidth, int imageHeight, int imageType, int depth) {
    bool depthOk = imageType == 1 ? depth == 8
                                  : (imageType == 2 || imageType == 10) &&
                                        (depth == 15 || depth == 16 || depth == 24 || depth == 32);
    return depthOk && imageWidth > 0 && imageHeight != 0 && imageHeight >= -65535 && imageHeight <= 65535 &&
           imageWidth * ((depth + 7) / 8) <= V3D_IMAGE_ROW_BYTES;
}

}  // namespace

int V3D_TGA_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                       int* alpha, int* byteEstimate, int* formatCode, int* imageWidth, int* imageHeight,
                       int* imageType) {
    TgaHeader h{};
    int w = 0, ht = 0;
    if (!ReadTgaHeader(file, &h) || !TextureSize(h, &w, &ht))
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = ht;
    if (levels)
        *levels = 1;
    if (depth)
        *depth = h.depth;
    if (alpha)
        *alpha = h.depth > 24;
    if (byteEstimate)
        *byteEstimate = int(std::min<int64_t>(int64_t(w) * ht * image::FormatBytes(format), INT_MAX));
    if (formatCode)
        *formatCode = format ? format->code : 0;
    if (imageWidth)
        *imageWidth = h.imageWidth;
    if (imageHeight)
        *imageHeight = h.imageHeight;
    if (imageType)
        *imageType = h.type;
    return 1;
}

int V3D_TGA_ReadImageHeader(VFFILE* file, int* depth, int* imageWidth, int* imageHeight, int* imageType) {
    TgaHeader h{};
    if (!ReadTgaHeader(file, &h))
        return 0;
    const int rows = h.imageHeight < 0 ? -h.imageHeight : h.imageHeight;
    if (h.imageWidth > image::kMaxSide || rows > image::kMaxSide) {
        LogPrintf(0, "TGA: %d x %d is too large\n", h.imageWidth, rows);
        return 0;
    }
    if (depth)
        *depth = h.depth;
    if (imageWidth)
        *imageWidth = h.imageWidth;
    if (imageHeight)
        *imageHeight = h.imageHeight;
    if (imageType)
        *imageType = h.type;
    return 1;
}

int V3D_TGA_ReadBody(VFFILE* file, const V3DFORMAT* format, void* bits, int pitch, int width, int height,
                     int imageWidth, int imageHeight, int imageType, int depth, int keyFlag, int keyRed, int keyGreen,
                     int keyBlue) {
    if (!file || !format || !bits || width <= 0 || height <= 0 ||
        !ProbeValuesOk(imageWidth, imageHeight, imageType, depth))
        return 0;
    image::ColorKey key{keyFlag, keyRed, keyGreen, keyBlue};
    return DecodeTga(file, format, static_cast<uint8_t*>(bits), pitch, width, height,
                     FromProbe(imageWidth, imageHeight, imageType, depth), key);
}

int V3D_TGA_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue) {
    TgaHeader h{};
    int w = 0, ht = 0;
    if (!texture || !ReadTgaHeader(file, &h) || !TextureSize(h, &w, &ht))
        return 0;
    if (!V3D_CreateTextureData(texture, w, ht, V3D_GetLoadFaces(), 1))
        return 0;
    int face = V3D_GetLoadFace();
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(texture, 0, face, &bits, &pitch, nullptr))
        return 0;
    image::ColorKey key{keyFlag, keyRed, keyGreen, keyBlue};
    bool ok = DecodeTga(file, texture->format, static_cast<uint8_t*>(bits), pitch, w, ht, h, key);
    V3D_UnlockTexture(texture, 0, face);
    return ok ? 1 : 0;
}

// ---- CMP -----------------------------------------------------------------------------------------------------------

namespace {

bool ReadCmpHeader(VFFILE* file, TgaHeader* h) {
    if (!ReadTgaHeader(file, h))
        return false;
    int rows = h->imageHeight < 0 ? -h->imageHeight : h->imageHeight;
    if (rows < 6 * h->imageWidth) {
        LogPrintf(0, "CMP: %d rows cannot hold six faces of %d\n", rows, h->imageWidth);
        return false;
    }
    return true;
}

bool DecodeCmp(VFFILE* file, const V3DFORMAT* format, void* const* faceBits, const int* facePitches, const TgaHeader& h,
               const image::ColorKey& key) {
    int size = h.imageWidth;
    bool bottomUp = h.imageHeight < 0;
    TgaRows reader(file, h, key);
    // A bottom-up image holds face 5 first, each face from its last row up; the faces come out the same.
    for (int i = 0; i < 6; ++i) {
        int face = bottomUp ? 5 - i : i;
        uint8_t* bits = static_cast<uint8_t*>(faceBits[face]);
        int pitch = facePitches[face];
        if (!bits)
            return false;
        image::RowSink sink(format, size, size, size, size, bottomUp ? bits + ptrdiff_t(size - 1) * pitch : bits,
                            bottomUp ? -pitch : pitch);
        if (!sink.ok())
            return false;
        for (int y = 0; y < size; ++y) {
            const uint8_t* row = reader.Next();
            if (!row) {
                LogPrintf(0, "CMP: file ends inside face %d\n", face);
                return false;
            }
            sink.Put(row);
        }
    }
    return true;
}

}  // namespace

int V3D_CMP_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                       int* alpha, int* byteEstimate, int* formatCode, int* imageWidth, int* imageHeight,
                       int* imageType) {
    TgaHeader h{};
    if (!ReadCmpHeader(file, &h))
        return 0;
    if (width)
        *width = h.imageWidth;
    if (height)
        *height = h.imageWidth;
    if (levels)
        *levels = 1;
    if (depth)
        *depth = h.depth;
    if (alpha)
        *alpha = h.depth > 24;
    if (byteEstimate) {
        int64_t e = int64_t(h.imageWidth) * h.imageWidth * image::FormatBytes(format) * 6;
        *byteEstimate = int(e > INT_MAX ? INT_MAX : e);
    }
    if (formatCode)
        *formatCode = format ? format->code : 0;
    if (imageWidth)
        *imageWidth = h.imageWidth;
    if (imageHeight)
        *imageHeight = h.imageHeight;
    if (imageType)
        *imageType = h.type;
    return 1;
}

int V3D_CMP_ReadBody(VFFILE* file, const V3DFORMAT* format, void* const* faceBits, const int* facePitches,
                     int imageWidth, int imageHeight, int imageType, int depth, int keyFlag, int keyRed, int keyGreen,
                     int keyBlue) {
    if (!file || !format || !faceBits || !facePitches || !ProbeValuesOk(imageWidth, imageHeight, imageType, depth) ||
        (imageHeight < 0 ? -imageHeight : imageHeight) < 6 * imageWidth)
        return 0;
    image::ColorKey key{keyFlag, keyRed, keyGreen, keyBlue};
    return DecodeCmp(file, format, faceBits, facePitches, FromProbe(imageWidth, imageHeight, imageType, depth), key)
               ? 1
               : 0;
}

int V3D_CMP_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue) {
    TgaHeader h{};
    if (!texture || !ReadCmpHeader(file, &h))
        return 0;
    int size = h.imageWidth;
    if (!V3D_CreateTextureData(texture, size, size, 6, 1))
        return 0;
    void* bits[6] = {};
    int pitches[6] = {};
    for (int f = 0; f < 6; ++f) {
        if (!V3D_LockTexture(texture, 0, f, &bits[f], &pitches[f], nullptr)) {
            while (--f >= 0)
                V3D_UnlockTexture(texture, 0, f);
            return 0;
        }
    }
    image::ColorKey key{keyFlag, keyRed, keyGreen, keyBlue};
    bool ok = DecodeCmp(file, texture->format, bits, pitches, h, key);
    for (int f = 0; f < 6; ++f)
        V3D_UnlockTexture(texture, 0, f);
    return ok ? 1 : 0;
}

// ---- Strips
// ----------------------------------------------------------------------------------------------------------

namespace {

enum { kLoaded = 0, kNoTexture = 17, kNoFile = 18, kRefused = 19, kNoMemory = 20 };

// Reads count texels of the strip and converts them into one destination row.
bool StripRow(VFFILE* file, const TgaHeader& h, int count, std::vector<uint8_t>& raw, std::vector<uint8_t>& argb,
              uint8_t* target) {
    if (!image::ReadExact(file, raw.data(), size_t(count) * h.texelBytes))
        return false;
    image::ColorKey none{0, 0, 0, 0};
    for (int x = 0; x < count; ++x)
        DecodeTexel(&raw[size_t(x) * h.texelBytes], h.depth, h.type, none, &argb[size_t(x) * 4]);
    V3D_PixelConvert(argb.data(), target, count);
    return true;
}

// Opens and probes a strip file; run-length strips are refused since their texels cannot be addressed by seeking.
int OpenStrip(V3DTEXTURE* texture, VFDIR* dir, const char* name, VFFILE** file, TgaHeader* h) {
    if (!texture)
        return kNoTexture;
    if (!name || !(*file = VF_Open(dir, name, "rb")))
        return kNoFile;
    V3D_UnbindTexture(texture);
    if (!ReadTgaHeader(*file, h) || h->type == 10) {
        VF_Close(*file);
        return kRefused;
    }
    return kLoaded;
}

}  // namespace

int V3D_LoadVolumeTGA(const char* name, V3DTEXTURE* texture, VFDIR* dir) {
    VFFILE* file = nullptr;
    TgaHeader h{};
    int result = OpenStrip(texture, dir, name, &file, &h);
    if (result != kLoaded)
        return result;
    int d = h.imageHeight < 0 ? -h.imageHeight : h.imageHeight;
    if (d * d != h.imageWidth || !texture->format) {
        LogPrintf(0, "TGA volume: %d x %d is not a strip of square slices\n", h.imageWidth, d);
        VF_Close(file);
        return kRefused;
    }
    void* bits = nullptr;
    int pitch = 0, slicePitch = 0;
    if (!V3D_CreateVolumeTextureData(texture, d, d, d) || !V3D_LockTexture(texture, 0, 0, &bits, &pitch, &slicePitch)) {
        VF_Close(file);
        return kNoTexture;
    }
    std::vector<uint8_t> raw(size_t(d) * h.texelBytes), argb(size_t(d) * 4);
    V3D_PixelSelectConverter(V3D_CVT_A8R8G8B8, nullptr, -1, &texture->format->desc);
    bool bottomUp = h.imageHeight < 0;
    bool ok = true;
    for (int r = 0; r < d && ok; ++r) {
        int row = bottomUp ? d - 1 - r : r;
        for (int s = 0; s < d && ok; ++s)
            ok = StripRow(file, h, d, raw, argb,
                          static_cast<uint8_t*>(bits) + ptrdiff_t(s) * slicePitch + ptrdiff_t(row) * pitch);
    }
    if (!ok)
        LogPrintf(0, "TGA volume: file ends early\n");
    V3D_UnlockTexture(texture, 0, 0);
    VF_Close(file);
    return kLoaded;
}

int V3D_LoadCubeTGA(V3DTEXTURE* texture, VFDIR* dir, const char* name) {
    VFFILE* file = nullptr;
    TgaHeader h{};
    int result = OpenStrip(texture, dir, name, &file, &h);
    if (result != kLoaded)
        return result;
    int w = 0, b = 0;
    if (!TextureSize(h, &w, &b) || h.imageWidth < 6 * b || !texture->format) {
        LogPrintf(0, "TGA cube: %d texels cannot hold six faces\n", h.imageWidth);
        VF_Close(file);
        return kRefused;
    }
    if (!V3D_CreateTextureData(texture, b, b, 6, 1)) {
        VF_Close(file);
        return kNoTexture;
    }
    std::vector<uint8_t> raw(size_t(b) * h.texelBytes), argb(size_t(b) * 4);
    V3D_PixelSelectConverter(V3D_CVT_A8R8G8B8, nullptr, -1, &texture->format->desc);
    long start = VF_Tell(file);
    long skip = long(h.imageWidth - b) * h.texelBytes;
    for (int f = 0; f < 6; ++f) {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTexture(texture, 0, f, &bits, &pitch, nullptr)) {
            VF_Close(file);
            return kNoTexture;
        }
        // Rows are taken top to bottom of the face in file order, whatever the descriptor says.
        for (int y = 0; y < b; ++y) {
            if (!StripRow(file, h, b, raw, argb, static_cast<uint8_t*>(bits) + ptrdiff_t(y) * pitch))
                break;
            if (y + 1 < b)
                VF_Seek(file, skip, 1);
        }
        VF_Seek(file, start + long(f + 1) * b * h.texelBytes, 0);
        V3D_UnlockTexture(texture, 0, f);
    }
    VF_Close(file);
    return kLoaded;
}
