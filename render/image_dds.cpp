// DDS (DXT1-DXT5, ATI2, uncompressed 32-bit ARGB) and PVR texture files, read level by level straight into locked
// device memory.
#include <algorithm>
#include <climits>

#include "render/image_local.h"

namespace {

// Reads both formats in two steps: a header step checks the file and yields size, level count and
// format code, then a body step copies the levels in file order into memory the caller has locked.
// The steps share the file position, so magic, header and body must be read in that order with no
// seeking between them. The two load functions chain the steps, creating the texture and locking
// every level in between. DdsHeader carries the DDS values along, already reduced for any large
// levels that were skipped.
struct DdsHeader {
    int width, height, levels, alpha, blockSize;
    int32_t code;
};

// A block size of 4 stands for uncompressed 32-bit texels (rows of width x 4 bytes).
constexpr int kTexelBytes = 4;

// Compressed blocks cover 4 x 4 texels, so both sides round up: 10 x 6 with 8-byte blocks is 3 x 2
// blocks, or 48 bytes. Even a 1 x 1 level takes one whole block.
int LevelBytes(int width, int height, int blockSize) {
    if (blockSize == kTexelBytes)
        return width * height * kTexelBytes;
    return std::max(blockSize, ((width + 3) / 4) * ((height + 3) / 4) * blockSize);
}

// Pixel-format flags and masks of an uncompressed ARGB file.
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfRgb = 0x40;
// Accepts one channel layout only, which lies in memory as blue, green, red, then the fourth byte.
// The alpha mask is left to the caller, which uses it to choose between the two 32-bit formats.
bool IsArgb32(const uint8_t* pixelFormat) {
    return (image::Le32(pixelFormat) & kDdpfRgb) && image::Le32(pixelFormat + 8) == 32 &&
           image::Le32(pixelFormat + 12) == 0x00FF0000u && image::Le32(pixelFormat + 16) == 0x0000FF00u &&
           image::Le32(pixelFormat + 20) == 0x000000FFu;
}

bool ReadDdsHeader(VFFILE* file, int limit, DdsHeader* h) {
    uint8_t raw[124];
    if (!file || !image::ReadExact(file, raw, sizeof raw)) {
        LogPrintf(0, "DDS: short header\n");
        return false;
    }
    // Offsets below are file offsets minus the 4-byte magic.
    h->height = int32_t(image::Le32(raw + 8));
    h->width = int32_t(image::Le32(raw + 12));
    h->levels = int32_t(image::Le32(raw + 24));
    // A header that gives no level count still holds its base level.
    if (h->levels == 0)
        h->levels = 1;
    const uint8_t* pixelFormat = raw + 76;
    const uint8_t* cc = raw + 80;
    // Checked before any size arithmetic; the level bound also protects the callers' arrays of
    // V3D_IMAGE_MAX_LEVELS entries.
    if (h->width <= 0 || h->height <= 0 || h->width > image::kMaxSide || h->height > image::kMaxSide || h->levels < 1 ||
        h->levels > V3D_IMAGE_MAX_LEVELS) {
        LogPrintf(0, "DDS: bad size %d x %d with %d levels\n", h->width, h->height, h->levels);
        return false;
    }
    if (cc[0] == 'D' && cc[1] == 'X' && cc[2] == 'T' && cc[3] >= '1' && cc[3] <= '5') {
        // The FourCC itself serves as the format code.
        h->code = int32_t(image::Le32(cc));
    } else if (memcmp(cc, "ATI2", 4) == 0) {
        // Two-channel normal maps fall back to DXT5 blocks on devices without the format.
        h->code = V3D_GetFormatByCode(V3D_FMT_3DC) ? V3D_FMT_3DC : V3D_FMT_DXT5;
    } else if (IsArgb32(pixelFormat)) {
        h->alpha = (image::Le32(pixelFormat) & kDdpfAlphaPixels) && image::Le32(pixelFormat + 24) == 0xFF000000u;
        h->code = h->alpha ? V3D_FMT_A8R8G8B8 : V3D_FMT_X8R8G8B8;
        h->blockSize = kTexelBytes;
    } else {
        LogPrintf(0, "DDS: unsupported FourCC\n");
        return false;
    }
    // Callers pass a zeroed header, so a block size of 4 can only come from the ARGB branch.
    // Otherwise the last FourCC character decides: '1' means 8-byte blocks without alpha, while
    // DXT2 to DXT5 and ATI2 get 16-byte blocks with alpha set.
    if (h->blockSize != kTexelBytes) {
        h->blockSize = cc[3] == '1' ? 8 : 16;
        h->alpha = cc[3] != '1';
    }
    if (limit < 1)
        limit = 1;
    // A file with a single level keeps its size even above the limit, as it has nothing smaller to
    // fall back on.
    if (h->levels > 1) {
        while (h->width > limit) {
            // Seeks forward from the current position past a level that is too wide, leaving the
            // file at the first level kept. With a limit of 256, a 1024 x 512 file skips two
            // levels and reports 256 x 128 with two levels fewer.
            if (VF_Seek(file, LevelBytes(h->width, h->height, h->blockSize), 1) != 0)
                return false;
            h->width >>= 1;
            h->height >>= 1;
            if (--h->levels <= 0 || h->height <= 0) {
                LogPrintf(0, "DDS: no level left under the size limit %d\n", limit);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Consumes the four magic bytes, which V3D_DDS_ReadHeader relies on having been read already.
int V3D_DDS_ReadMagic(VFFILE* file) {
    uint8_t magic[4];
    if (!file || !image::ReadExact(file, magic, 4) || memcmp(magic, "DDS ", 4) != 0) {
        LogPrintf(0, "DDS: not a DDS file\n");
        return 0;
    }
    return 1;
}

// A limit of zero or less means the device's largest texture size. Each output pointer may be
// null, and none is written when the header is refused.
int V3D_DDS_ReadHeader(VFFILE* file, int sizeLimit, int* width, int* height, int* levels, int* alpha, int* byteEstimate,
                       int* formatCode, int* blockSize) {
    DdsHeader h{};
    if (!ReadDdsHeader(file, sizeLimit > 0 ? sizeLimit : V3D_GetMaxTextureSize(), &h))
        return 0;
    int64_t estimate = 0;
    // Sums the kept levels only: 8 x 8 with 8-byte blocks and 4 levels gives 32 + 8 + 8 + 8 = 56
    // bytes.
    for (int i = 0, w = h.width, ht = h.height; i < h.levels; ++i) {
        estimate += LevelBytes(w, ht, h.blockSize);
        w = std::max(1, w >> 1);
        ht = std::max(1, ht >> 1);
    }
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    if (levels)
        *levels = h.levels;
    if (alpha)
        *alpha = h.alpha;
    if (byteEstimate)
        *byteEstimate = int(std::min<int64_t>(estimate, INT_MAX));
    if (formatCode)
        *formatCode = h.code;
    if (blockSize)
        *blockSize = h.blockSize;
    return 1;
}

// Expects the size, level count and block size that the header step returned, since those describe
// the level the file now stands at. On failure, levels already read stay in the caller's memory.
int V3D_DDS_ReadBody(VFFILE* file, void* const* levelBits, const int* levelPitches, int width, int height, int levels,
                     int blockSize) {
    if (!file || !levelBits || levels < 0 || levels > V3D_IMAGE_MAX_LEVELS ||
        (blockSize != 8 && blockSize != 16 && blockSize != kTexelBytes) || width <= 0 || height <= 0 ||
        width > image::kMaxSide || height > image::kMaxSide)
        return 0;
    for (int i = 0; i < levels; ++i) {
        if (blockSize == kTexelBytes) {
            // Row by row: the lock's pitch may be wider than a row of the file.
            const int row = width * kTexelBytes;
            if (!levelBits[i] || (levelPitches && levelPitches[i] > 0 && levelPitches[i] < row)) {
                LogPrintf(0, "DDS: level %d does not fit its lock\n", i);
                return 0;
            }
            // Without a pitch table, or with a pitch of zero or less, rows are taken as tightly
            // packed.
            const int pitch = levelPitches && levelPitches[i] > 0 ? levelPitches[i] : row;
            for (int y = 0; y < height; ++y)
                if (!image::ReadExact(file, static_cast<uint8_t*>(levelBits[i]) + ptrdiff_t(y) * pitch, size_t(row))) {
                    LogPrintf(0, "DDS: file ends inside level %d\n", i);
                    return 0;
                }
            width = std::max(1, width >> 1);
            height = std::max(1, height >> 1);
            continue;
        }
        // For example, a 16 x 16 level with 8-byte blocks is 128 bytes in 4 rows of blocks, so a
        // positive pitch below 32 is refused.
        int bytes = LevelBytes(width, height, blockSize);
        // A lock whose rows of blocks cannot hold the level (a file larger than the prepared texture) is refused
        // rather than written past.
        if (!levelBits[i] ||
            (levelPitches && levelPitches[i] > 0 && int64_t(levelPitches[i]) * ((height + 3) / 4) < bytes)) {
            LogPrintf(0, "DDS: level %d does not fit its lock\n", i);
            return 0;
        }
        if (!image::ReadExact(file, levelBits[i], size_t(bytes))) {
            LogPrintf(0, "DDS: file ends inside level %d\n", i);
            return 0;
        }
        width = std::max(1, width >> 1);
        height = std::max(1, height >> 1);
    }
    return 1;
}

int V3D_DDS_Load(VFFILE* file, V3DTEXTURE* texture) {
    if (!texture || !V3D_DDS_ReadMagic(file))
        return 0;
    DdsHeader h{};
    if (!ReadDdsHeader(file, V3D_GetMaxTextureSize(), &h))
        return 0;
    const V3DFORMAT* format = V3D_GetFormatByCode(h.code);
    if (!format) {
        LogPrintf(0, "DDS: the device lacks the file's format\n");
        return 0;
    }
    // Set first because V3D_CreateTextureData takes no format argument.
    texture->format = format;
    if (!V3D_CreateTextureData(texture, h.width, h.height, V3D_GetLoadFaces(), h.levels))
        return 0;
    // The texture is created with all its load faces, but this call locks and fills just the
    // current one.
    int face = V3D_GetLoadFace();
    void* bits[V3D_IMAGE_MAX_LEVELS] = {};
    int pitches[V3D_IMAGE_MAX_LEVELS] = {};
    for (int i = 0; i < h.levels; ++i) {
        if (!V3D_LockTexture(texture, i, face, &bits[i], &pitches[i], nullptr)) {
            // Unlocks the levels below the one that failed, so an early return leaves none of them
            // locked.
            while (--i >= 0)
                V3D_UnlockTexture(texture, i, face);
            return 0;
        }
    }
    int result = V3D_DDS_ReadBody(file, bits, pitches, h.width, h.height, h.levels, h.blockSize);
    // Runs whether or not the body succeeded; the result is returned only after every level is
    // unlocked.
    for (int i = 0; i < h.levels; ++i)
        V3D_UnlockTexture(texture, i, face);
    return result;
}

// ---- PVR -----------------------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kPvrTag = 0x21525650;  // "PVR!"

// PVRTC pixel types and the format codes they map to: {type, code without alpha, code with alpha}.
constexpr int kPvrTypes[][3] = {{24, 200, 201}, {25, 202, 203}};

}  // namespace

// The first header word must equal the header's own size, 52. Output pointers may be null, and a
// refused header writes none of them.
int V3D_PVR_ReadHeader(VFFILE* file, int* width, int* height, int* levels, int* alpha, int* byteEstimate,
                       int* formatCode) {
    uint8_t raw[52];
    if (!file || !image::ReadExact(file, raw, sizeof raw) || image::Le32(raw) != 52 ||
        image::Le32(raw + 44) != kPvrTag) {
        LogPrintf(0, "PVR: bad header\n");
        return 0;
    }
    uint32_t flags = image::Le32(raw + 16);
    // The file counts levels beyond the base, hence the added one. A stored 0xFFFFFFFF becomes 0
    // and fails the range check below.
    int count = (flags & 0x100) ? int(image::Le32(raw + 12)) + 1 : 1;
    int hasAlpha = (flags & 0x8000) || image::Le32(raw + 40) != 0;
    int code = 0;
    // The low byte of the flags selects the row. Flags of 0x8119 mean type 25 with alpha and a
    // level chain, giving code 203; an unlisted type leaves the code at 0, which is refused below.
    for (const auto& row : kPvrTypes)
        if (int(flags & 0xFF) == row[0])
            code = hasAlpha ? row[2] : row[1];
    int w = int32_t(image::Le32(raw + 8)), h = int32_t(image::Le32(raw + 4));
    if (code == 0 || w <= 0 || h <= 0 || w > image::kMaxSide || h > image::kMaxSide || count < 1 ||
        count > V3D_IMAGE_MAX_LEVELS) {
        LogPrintf(0, "PVR: unsupported pixel type or size\n");
        return 0;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (levels)
        *levels = count;
    if (alpha)
        *alpha = hasAlpha;
    // Taken from the size field in the file and capped to fit an int, not worked out from the
    // levels.
    if (byteEstimate)
        *byteEstimate = int(std::min<uint32_t>(image::Le32(raw + 20), INT_MAX));
    if (formatCode)
        *formatCode = code;
    return 1;
}

// Treats each pitch as the byte count of the whole level, not of one row, and reads exactly that
// much. A pitch of zero reads nothing for its level, and a short file ends the load with 0.
int V3D_PVR_ReadBody(VFFILE* file, void* const* levelBits, const int* levelPitches, int levels) {
    if (!file || !levelBits || !levelPitches || levels < 0 || levels > V3D_IMAGE_MAX_LEVELS)
        return 0;
    for (int i = 0; i < levels; ++i)
        if (!levelBits[i] || levelPitches[i] < 0 || !image::ReadExact(file, levelBits[i], size_t(levelPitches[i])))
            return 0;
    return 1;
}

int V3D_PVR_Load(VFFILE* file, V3DTEXTURE* texture) {
    int width = 0, height = 0, levels = 0, code = 0;
    if (!texture || !V3D_PVR_ReadHeader(file, &width, &height, &levels, nullptr, nullptr, &code))
        return 0;
    // A valid header is not enough: the device must also offer the format, and this is settled
    // before the texture is touched.
    const V3DFORMAT* format = V3D_GetFormatByCode(code);
    if (!format) {
        LogPrintf(0, "PVR: no device format for code %d\n", code);
        return 0;
    }
    texture->format = format;
    if (!V3D_CreateTextureData(texture, width, height, V3D_GetLoadFaces(), levels))
        return 0;
    int face = V3D_GetLoadFace();
    void* bits[V3D_IMAGE_MAX_LEVELS] = {};
    int pitches[V3D_IMAGE_MAX_LEVELS] = {};
    // All levels are locked before reading starts, because the body takes the full arrays; a
    // failed lock releases the earlier ones.
    for (int i = 0; i < levels; ++i) {
        if (!V3D_LockTexture(texture, i, face, &bits[i], &pitches[i], nullptr)) {
            while (--i >= 0)
                V3D_UnlockTexture(texture, i, face);
            return 0;
        }
    }
    int result = V3D_PVR_ReadBody(file, bits, pitches, levels);
    for (int i = 0; i < levels; ++i)
        V3D_UnlockTexture(texture, i, face);
    return result;
}
