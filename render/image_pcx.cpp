// PCX images (8-bit indices in one plane, 256-colour palette at the end of the file) and binary PPM ("P6") images.
#include <algorithm>
#include <climits>

#include "render/image_local.h"

namespace {

// Reads two image formats into a single texture level: run-length coded PCX with a palette, and
// binary PPM with three bytes a texel. For each, a header step checks the sizes before anything is
// allocated, and a decode step packs texels into memory the caller has locked or supplied. PCX
// decoding finds its palette and runs by seeking, whereas PPM decoding continues from the position
// its header step left. The Load functions chain header, texture creation, lock, decode and
// unlock; the ReadHeader and ReadBody pairs leave the memory to the caller.
struct PcxHeader {
    int width, height, bytesPerLine;
};

bool ReadPcxHeader(VFFILE* file, PcxHeader* h) {
    uint8_t raw[128];
    if (!file || !image::ReadExact(file, raw, sizeof raw)) {
        LogPrintf(0, "PCX: short header\n");
        return false;
    }
    // The fields are signed 16-bit, so a corner may be negative; the cast through int16_t keeps
    // its sign.
    auto s16 = [&](int at) { return int(int16_t(image::Le16(raw + at))); };
    // Both edges belong to the image, hence the + 1: columns 0 to 319 make a width of 320.
    h->width = s16(8) - s16(4) + 1;
    h->height = s16(10) - s16(6) + 1;
    h->bytesPerLine = s16(66);
    // Rows shorter than the width would leave texels without indices.
    if (h->width <= 0 || h->height <= 0 || h->width > image::kMaxSide || h->height > image::kMaxSide ||
        h->bytesPerLine < h->width) {
        LogPrintf(0, "PCX: bad size %d x %d with %d bytes a line\n", h->width, h->height, h->bytesPerLine);
        return false;
    }
    // Between the header and the 768-byte palette, a pair of bytes gives at most 63 indices and a single byte one:
    // a file too short for its rows is refused here, before a caller allocates its size (a header of 128 bytes could
    // otherwise ask for 256 MB).
    const long start = VF_Tell(file);
    const long end = VF_Seek(file, 0, 2) == 0 ? VF_Tell(file) : -1;
    // The position is restored before the measurements are judged, so a file that passes is back
    // just after its header.
    if (VF_Seek(file, start, 0) != 0 || start < 0 || end < start) {
        LogPrintf(0, "PCX: cannot measure the file\n");
        return false;
    }
    const int64_t runBytes = std::max<int64_t>(int64_t(end) - start - 768, 0);
    // With 1001 run bytes the most that can be decoded is 500 x 63 + 1 = 31501 indices: 320 bytes
    // a line by 98 rows (31360) passes, by 100 rows (32000) is refused.
    if (int64_t(h->bytesPerLine) * h->height > runBytes / 2 * 63 + runBytes % 2) {
        LogPrintf(0, "PCX: %ld bytes cannot hold %d x %d\n", end, h->width, h->height);
        return false;
    }
    return true;
}

// The file's last 768 bytes, leaving the file at the first run byte.
bool ReadPcxPalette(VFFILE* file, uint8_t* palette) {
    // A palette starting before byte 128 would overlap the header, so the file must hold at least
    // 128 + 768 = 896 bytes.
    if (VF_Seek(file, -768, 2) != 0 || VF_Tell(file) < 128 || !image::ReadExact(file, palette, 768)) {
        LogPrintf(0, "PCX: no palette\n");
        return false;
    }
    return VF_Seek(file, 128, 0) == 0;
}

// Decodes the run-length rows, handing put(row, column, index) every index inside the width.
template <class Put>
bool DecodePcxRuns(VFFILE* file, int width, int height, int bytesPerLine, Put put) {
    // The source reads ahead in blocks, so afterwards the file's position does not mark the end of
    // the runs.
    image::ByteSource source(file);
    // The run state lives outside the row loop; resetting it for each row would lose the rest of a
    // run that crosses a row end.
    int repeat = 0;
    uint8_t index = 0;
    for (int y = 0; y < height; ++y) {
        // x advances only when an index is consumed, not when a byte is read, so the loop header
        // has no increment.
        for (int x = 0; x < bytesPerLine;) {
            // A run may pass the end of a row; its rest carries on into the next row.
            if (repeat == 0) {
                uint8_t b;
                if (!source.Get(&b)) {
                    LogPrintf(0, "PCX: file ends at row %d of %d\n", y, height);
                    return false;
                }
                // The top two bits mark a run and the low six give its length: 0xC5 followed by
                // 0x07 yields index 7 five times. An index of 0xC0 or more can therefore only be
                // stored as the second byte of a run.
                if (b >= 0xC0) {
                    repeat = b & 0x3F;
                    if (!source.Get(&index))
                        return false;
                } else {
                    repeat = 1;
                    index = b;
                }
                if (repeat == 0)  // a run of no texels: read the next byte
                    continue;
            }
            --repeat;
            // Bytes from width up to bytesPerLine are padding: they are consumed to keep the next
            // row aligned but never reach put, so put may write without its own column check.
            if (x < width)
                put(y, x, index);
            ++x;
        }
    }
    return true;
}

// The key here is a palette index, not a colour. The format and bits must be non-null, which the
// callers check or obtain from a successful lock.
bool DecodePcx(VFFILE* file, const V3DFORMAT* format, uint8_t* bits, int pitch, int width, int height, int bytesPerLine,
               int keyFlag, int keyIndex) {
    uint8_t palette[768];
    // This also places the file at byte 128, so the runs are decoded from there wherever the
    // header step left it.
    if (!ReadPcxPalette(file, palette))
        return false;
    // The palette table is per call: two threads may decode PCX files at once.
    uint32_t table[256];
    // Packing the 256 entries once leaves only a table lookup for each texel.
    for (int i = 0; i < 256; ++i)
        table[i] = V3D_PixelPack(&format->desc, palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255);
    // The keyed entry becomes a packed value of 0, clearing colour as well as alpha. An index
    // outside the table is clamped, so 300 keys entry 255.
    if (keyFlag)
        table[std::clamp(keyIndex, 0, 255)] = 0;
    int bytes = format->desc.bytesPerPixel;
    return DecodePcxRuns(file, width, height, bytesPerLine, [&](int y, int x, uint8_t index) {
        image::StoreTexel(bits + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes, table[index], bytes);
    });
}

}  // namespace

int V3D_PCX_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                       int* alpha, int* byteEstimate, int* formatCode) {
    PcxHeader h{};
    if (!ReadPcxHeader(file, &h))
        return 0;
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    if (levels)
        *levels = 1;
    // Two values share this field: the low byte holds the 8 bits per index and the rest holds the
    // bytes per line. For 320 bytes a line it is 81928, and 81928 / 256 gives back the 320 that
    // V3D_PCX_ReadBody needs.
    if (depth)
        *depth = h.bytesPerLine * 256 + 8;
    if (alpha)
        *alpha = 0;
    // The product is formed in 64 bits and capped at INT_MAX before it is narrowed to int.
    if (byteEstimate)
        *byteEstimate = int(std::min<int64_t>(int64_t(h.width) * h.height * image::FormatBytes(format), INT_MAX));
    if (formatCode)
        *formatCode = format ? format->code : 0;
    return 1;
}

// bytesPerLine must be the file's own value, since a different one would shift every row after the
// first. keyRed is passed on as the palette index to make transparent.
int V3D_PCX_ReadBody(VFFILE* file, const V3DFORMAT* format, void* bits, int pitch, int width, int height,
                     int bytesPerLine, int keyFlag, int keyRed) {
    if (!file || !format || !bits || width <= 0 || height <= 0 || bytesPerLine < width)
        return 0;
    return DecodePcx(file, format, static_cast<uint8_t*>(bits), pitch, width, height, bytesPerLine, keyFlag, keyRed)
               ? 1
               : 0;
}

// Stores the raw indices, one byte a texel, and leaves the colours to the caller. A non-null
// palette must have room for 768 bytes and is filled before the runs are decoded, so it can be
// written even when the call fails.
int V3D_PCX_ReadIndices(VFFILE* file, uint8_t* bits, int pitch, int width, int height, int bytesPerLine,
                        uint8_t* palette) {
    uint8_t own[768];
    // The palette read stands last because it moves the file; bad arguments are refused before
    // that. Requiring pitch to be at least width also rules out negative pitches.
    if (!file || !bits || width <= 0 || height <= 0 || bytesPerLine < width || pitch < width ||
        !ReadPcxPalette(file, palette ? palette : own))
        return 0;
    return DecodePcxRuns(file, width, height, bytesPerLine,
                         [&](int y, int x, uint8_t index) { bits[ptrdiff_t(y) * pitch + x] = index; })
               ? 1
               : 0;
}

int V3D_PCX_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed) {
    PcxHeader h{};
    if (!texture || !texture->format || !ReadPcxHeader(file, &h))
        return 0;
    // ReadPcxHeader has already matched the size against the file's length, so a short file cannot
    // cause a large allocation here.
    if (!V3D_CreateTextureData(texture, h.width, h.height, V3D_GetLoadFaces(), 1))
        return 0;
    int face = V3D_GetLoadFace();
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(texture, 0, face, &bits, &pitch, nullptr))
        return 0;
    bool ok = DecodePcx(file, texture->format, static_cast<uint8_t*>(bits), pitch, h.width, h.height, h.bytesPerLine,
                        keyFlag, keyRed);
    // The unlock runs whether or not decoding succeeded; rows written before a failure stay in the
    // texture.
    V3D_UnlockTexture(texture, 0, face);
    return ok ? 1 : 0;
}

// ---- PPM
// -------------------------------------------------------------------------------------------------------------

namespace {

// Reads the numbers of a "P6" header held in text[0..size). Blanks and '#' comments are skipped; a number must
// start with a digit and ends at the first other character, which is consumed.
class PpmText {
public:
    PpmText(const char* text, int size) : text_(text), size_(size) {}
    void SkipFirstLine() {
        while (pos_ < size_ && text_[pos_] != '\n')
            ++pos_;
        // Steps over the line end. Without one, pos_ ends at size_ + 1, which is why the other
        // methods test for pos_ >= size_ or pos_ < size_ and not for equality.
        ++pos_;
    }
    // Returns false when the text ends, a number does not start with a digit, or its value exceeds
    // INT_MAX; *value is written only on success.
    bool Number(int* value) {
        for (;;) {
            if (pos_ >= size_)
                return false;
            char c = text_[pos_];
            if (c == '#') {
                // The line end itself is left in place and is skipped as a blank on the next turn.
                while (pos_ < size_ && text_[pos_] != '\n' && text_[pos_] != '\r')
                    ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
        if (text_[pos_] < '0' || text_[pos_] > '9')
            return false;
        int64_t v = 0;
        while (pos_ < size_ && text_[pos_] >= '0' && text_[pos_] <= '9') {
            v = v * 10 + (text_[pos_++] - '0');
            // Testing after each digit keeps v at or below INT_MAX before the next multiplication,
            // so the 64-bit value cannot overflow.
            if (v > INT_MAX)
                return false;
        }
        // A number touching the end of the text might also continue in the file beyond the 512
        // bytes read, so its value cannot be relied on.
        if (pos_ >= size_)
            return false;  // the texels cannot start inside the header text
        // Consumes the one character that ended the number. In "P6\n640 480\n255\n" the third
        // number leaves pos_ at 15, just past the last line end.
        ++pos_;
        *value = int(v);
        return true;
    }
    void SkipBlanks() {
        while (pos_ < size_ &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    int Position() const { return pos_; }

private:
    const char* text_;
    int size_;
    int pos_ = 0;
};

bool ReadPpmHeader(VFFILE* file, int* width, int* height) {
    char text[512];
    // A null file or a failed tell gives a size of 0, which the signature test below turns into an
    // ordinary refusal.
    long start = file ? VF_Tell(file) : -1;
    int size = start < 0 ? 0 : int(VF_Read(text, 1, sizeof text, file));
    if (size < 2 || text[0] != 'P' || text[1] != '6') {
        LogPrintf(0, "PPM: not a P6 file\n");
        return false;
    }
    PpmText parser(text, size);
    parser.SkipFirstLine();
    int maximum = 0;
    // The calls run left to right and each starts where the last one stopped, so their order must
    // stay width, height, maximum.
    if (!parser.Number(width) || !parser.Number(height) || !parser.Number(&maximum)) {
        LogPrintf(0, "PPM: bad header\n");
        return false;
    }
    // Samples are read as bytes; larger maxima mean two-byte samples, which this reader does not decode.
    if (*width <= 0 || *height <= 0 || *width > image::kMaxSide || *height > image::kMaxSide ||
        *width * 3 > V3D_IMAGE_ROW_BYTES || maximum < 1 || maximum > 255) {
        LogPrintf(0, "PPM: bad size %d x %d or maximum %d\n", *width, *height, maximum);
        return false;
    }
    parser.SkipBlanks();
    // The read above may have taken texels along with the header, so the file is moved back to the
    // parser's offset, counted from where the header began.
    return VF_Seek(file, start + parser.Position(), 0) == 0;
}

bool DecodePpm(VFFILE* file, const V3DFORMAT* format, uint8_t* bits, int pitch, int width, int height,
               const image::ColorKey& key) {
    // The array has a fixed size, so width x 3 must not exceed V3D_IMAGE_ROW_BYTES; ReadPpmHeader
    // ensures it for V3D_PPM_Load, and V3D_PPM_ReadBody tests it itself.
    uint8_t row[V3D_IMAGE_ROW_BYTES];
    int bytes = format->desc.bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        if (!image::ReadExact(file, row, size_t(width) * 3)) {
            LogPrintf(0, "PPM: file ends at row %d of %d\n", y, height);
            return false;
        }
        // The signed offset lets a negative pitch walk upwards through memory from bits.
        uint8_t* out = bits + ptrdiff_t(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 3;
            // The comparison uses the file's bytes before packing. A match only sets alpha to 0
            // and keeps the colour, unlike the PCX key, which clears the whole texel.
            bool isKey = key.on && p[0] == key.red && p[1] == key.green && p[2] == key.blue;
            image::StoreTexel(out + ptrdiff_t(x) * bytes,
                              V3D_PixelPack(&format->desc, p[0], p[1], p[2], isKey ? 0 : 255), bytes);
        }
    }
    return true;
}

}  // namespace

int V3D_PPM_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* alpha,
                       int* byteEstimate, int* formatCode) {
    int w = 0, h = 0;
    if (!ReadPpmHeader(file, &w, &h))
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (levels)
        *levels = 1;
    if (alpha)
        *alpha = 0;
    if (byteEstimate)
        *byteEstimate = int(std::min<int64_t>(int64_t(h) * image::FormatBytes(format) * w, INT_MAX));
    if (formatCode)
        *formatCode = format ? format->code : 0;
    return 1;
}

// Expects the file at the first texel, where V3D_PPM_ReadHeader leaves it, and reads exactly width
// x 3 bytes for each row.
int V3D_PPM_ReadBody(VFFILE* file, const V3DFORMAT* format, void* bits, int pitch, int width, int height, int keyFlag,
                     int keyRed, int keyGreen, int keyBlue) {
    if (!file || !format || !bits || width <= 0 || height <= 0 || width * 3 > V3D_IMAGE_ROW_BYTES)
        return 0;
    image::ColorKey key{keyFlag, keyRed, keyGreen, keyBlue};
    return DecodePpm(file, format, static_cast<uint8_t*>(bits), pitch, width, height, key) ? 1 : 0;
}

int V3D_PPM_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue) {
    int w = 0, h = 0;
    if (!texture || !texture->format || !ReadPpmHeader(file, &w, &h))
        return 0;
    if (!V3D_CreateTextureData(texture, w, h, V3D_GetLoadFaces(), 1))
        return 0;
    int face = V3D_GetLoadFace();
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(texture, 0, face, &bits, &pitch, nullptr))
        return 0;
    image::ColorKey key{keyFlag, keyRed, keyGreen, keyBlue};
    bool ok = DecodePpm(file, texture->format, static_cast<uint8_t*>(bits), pitch, w, h, key);
    // Unlocks on failure too, so a truncated file returns 0 without leaving the texture locked.
    V3D_UnlockTexture(texture, 0, face);
    return ok ? 1 : 0;
}
