// The engine's own MIP texture files: "3fJQ" header, then every mip level's texels uncompressed.
#include <climits>

#include "render/image_local.h"

namespace {

// Loads textures whose header is followed by uncompressed mip levels, largest first. ReadMipHeader
// checks the header and seeks past levels that are too wide, so the file is left at the first
// texel of the first level kept. FillLevel then reads one level from wherever the file stands,
// which is why levels must be read in order with no seek between them. V3D_MIP_ReadHeader and
// V3D_MIP_ReadBody split this work for callers that supply their own memory, while V3D_MIP_Load
// does both and creates the texture in between.
constexpr uint32_t kMipMagic = 0x514A6633;  // "3fJQ"

// Once ReadMipHeader succeeds, width, height and levels describe the first level kept, not
// necessarily the values stored in the file.
struct MipHeader {
    int width, height, levels, version, alpha;
};

// Reads and checks the 24-byte header, then skips the levels wider than the limit.
bool ReadMipHeader(VFFILE* file, int limit, MipHeader* h) {
    uint8_t raw[24];
    if (!file || !image::ReadExact(file, raw, sizeof raw)) {
        LogPrintf(0, "MIP: short header\n");
        return false;
    }
    if (image::Le32(raw) != kMipMagic) {
        LogPrintf(0, "MIP: bad magic\n");
        return false;
    }
    h->version = int(image::Le32(raw + 4));
    if (h->version != 1 && h->version != 2) {
        LogPrintf(0, "MIP: unknown version %d\n", h->version);
        return false;
    }
    h->alpha = int(image::Le32(raw + 8) & 1);
    h->width = int32_t(image::Le32(raw + 12));
    h->height = int32_t(image::Le32(raw + 16));
    h->levels = int32_t(image::Le32(raw + 20));
    // Sides of at most 16384 keep the later products in range: 16384 x 16384 x 4 is 2^30, which
    // fits a 32-bit long.
    if (h->width <= 0 || h->height <= 0 || h->width > image::kMaxSide || h->height > image::kMaxSide || h->levels < 1 ||
        h->levels > V3D_IMAGE_MAX_LEVELS) {
        LogPrintf(0, "MIP: bad size %d x %d with %d levels\n", h->width, h->height, h->levels);
        return false;
    }
    int texel = h->alpha ? 4 : 3;
    // With a limit of 0 the loop below would go on halving a width of 1 down to 0.
    if (limit < 1)
        limit = 1;
    // A single level is never reduced; several lose their top levels by seeking past them.
    if (h->levels > 1) {
        // For 1024 x 512 with 4 levels, 3 bytes a texel and a limit of 256, this skips 1572864 and
        // then 393216 bytes, leaving 256 x 128 with 2 levels.
        while (h->width > limit) {
            long skip = long(h->width) * h->height * texel;
            if (VF_Seek(file, skip, 1) != 0)
                return false;
            h->width >>= 1;
            h->height >>= 1;
            // A flat image can run out of height first: 1024 x 2 under a limit of 256 becomes 512
            // x 1, then 256 x 0, and is refused.
            if (--h->levels <= 0 || h->height <= 0) {
                LogPrintf(0, "MIP: no level left under the size limit %d\n", limit);
                return false;
            }
        }
    }
    // FillLevel reads each row into a fixed array of V3D_IMAGE_ROW_BYTES. The test follows the
    // skipping because only the levels kept have to fit.
    if (h->width * texel > V3D_IMAGE_ROW_BYTES) {
        LogPrintf(0, "MIP: rows of %d texels are too long\n", h->width);
        return false;
    }
    return true;
}

struct Key {
    int on;
    int red, green, blue;
};

// Reads one level's rows and writes them into the locked level. Sides of 0 hold no rows.
bool FillLevel(VFFILE* file, const V3DFORMAT* format, uint8_t* bits, int pitch, int width, int height, int version,
               int alpha, const Key& key) {
    if (width <= 0 || height <= 0)
        return true;
    int texel = alpha ? 4 : 3;
    uint8_t row[V3D_IMAGE_ROW_BYTES];
    std::vector<uint8_t> argb(size_t(width) * 4);
    // Equal source and target sizes mean one file row gives one texture row. Each level needs its
    // own sink, since the constructor sets the scale for that level's size.
    image::RowSink sink(format, width, height, width, height, bits, pitch);
    // A null format also ends here, and V3D_MIP_Load relies on that because it does not test the
    // texture's format itself.
    if (!sink.ok())
        return false;
    for (int y = 0; y < height; ++y) {
        if (!image::ReadExact(file, row, size_t(width) * texel)) {
            LogPrintf(0, "MIP: file ends inside a level\n");
            return false;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * texel;
            // Version 1 stores red first, version 2 blue first.
            uint32_t r = version == 1 ? p[0] : p[2];
            uint32_t g = p[1];
            uint32_t b = version == 1 ? p[2] : p[0];
            uint32_t a = alpha ? p[3] : 255;
            // The key is compared with the file's own bytes, before conversion can round them, and
            // a match overrides any stored alpha.
            if (key.on && int(r) == key.red && int(g) == key.green && int(b) == key.blue)
                a = 0;
            image::PutArgb(&argb[size_t(x) * 4], r, g, b, a);
        }
        sink.Put(argb.data());
    }
    return true;
}

// Sums the levels by quartering the first one: 64 x 64 with 4 bytes a texel and 3 levels gives
// 16384 + 4096 + 1024 = 21504.
int64_t Estimate(int width, int height, int levels, int texel) {
    int64_t level = int64_t(width) * height * texel;
    int64_t total = 0;
    for (int i = 0; i < levels; ++i) {
        total += level;
        level >>= 2;
    }
    return total;
}

}  // namespace

int V3D_MIP_ReadHeader(VFFILE* file, const V3DFORMAT* format, int sizeLimit, int* width, int* height, int* levels,
                       int* version, int* alpha, int* byteEstimate, int* formatCode) {
    MipHeader h{};
    if (!ReadMipHeader(file, sizeLimit > 0 ? sizeLimit : V3D_GetMaxTextureSize(), &h))
        return 0;
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    if (levels)
        *levels = h.levels;
    if (version)
        *version = h.version;
    if (alpha)
        *alpha = h.alpha;
    if (byteEstimate) {
        int64_t e = Estimate(h.width, h.height, h.levels, h.alpha ? 4 : 3);
        *byteEstimate = int(e > INT_MAX ? INT_MAX : e);
    }
    if (formatCode)
        *formatCode = format ? format->code : 0;
    return 1;
}

// Expects the file where V3D_MIP_ReadHeader left it, together with the width, height, levels,
// version and alpha it reported.
int V3D_MIP_ReadBody(VFFILE* file, const V3DFORMAT* format, void* const* levelBits, const int* levelPitches, int width,
                     int height, int levels, int version, int alpha, int keyFlag, int keyRed, int keyGreen,
                     int keyBlue) {
    if (!file || !format || !levelBits || !levelPitches || levels < 0 || levels > V3D_IMAGE_MAX_LEVELS ||
        width * (alpha ? 4 : 3) > V3D_IMAGE_ROW_BYTES)
        return 0;
    Key key{keyFlag, keyRed, keyGreen, keyBlue};
    for (int i = 0; i < levels; ++i) {
        if (!levelBits[i])
            return 0;
        if (!FillLevel(file, format, static_cast<uint8_t*>(levelBits[i]), levelPitches[i], width, height, version,
                       alpha, key))
            return 0;
        // Sides are halved without a floor of 1, so the levels after a side of 1 have a side of 0
        // and FillLevel reads nothing for them.
        width >>= 1;
        height >>= 1;
    }
    return 1;
}

int V3D_MIP_Load(VFFILE* file, V3DTEXTURE* texture, int keyFlag, int keyRed, int keyGreen, int keyBlue) {
    if (!texture)
        return 0;
    MipHeader h{};
    if (!ReadMipHeader(file, V3D_GetMaxTextureSize(), &h))
        return 0;
    if (!V3D_CreateTextureData(texture, h.width, h.height, V3D_GetLoadFaces(), h.levels))
        return 0;
    Key key{keyFlag, keyRed, keyGreen, keyBlue};
    int face = V3D_GetLoadFace();
    int width = h.width, height = h.height;
    for (int i = 0; i < h.levels; ++i) {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTexture(texture, i, face, &bits, &pitch, nullptr))
            return 0;
        bool ok = FillLevel(file, texture->format, static_cast<uint8_t*>(bits), pitch, width, height, h.version,
                            h.alpha, key);
        // Unlocking comes before the result is tested, so a level that failed to read does not
        // stay locked.
        V3D_UnlockTexture(texture, i, face);
        if (!ok)
            return 0;
        width >>= 1;
        height >>= 1;
    }
    return 1;
}
