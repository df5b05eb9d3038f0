// The PCX writer (one run-length encoded row at a time) and the mip-chain image reader.
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/v3d_images.h"

namespace {

// A run byte is 192 plus the count, so the longest run gives 192 + 62 = 254 and stays inside one
// byte. A row of 100 equal pixels becomes runs of 62 and 38.
constexpr int kMaxRun = 62;
constexpr int kMaxMipLevels = 16;

void Put16(uint8_t* at, int value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

int32_t Get32(const uint8_t* at) {
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

}  // namespace

int V3D_WritePCX(const char* fileName, int height, const uint8_t* palette, const uint8_t* pixels, int width,
                 int srcStride) {
    // 65535 is the largest size Put16 can store without dropping bits. A stride larger than the
    // width is fine, since the padding is skipped at each row start.
    if (!fileName || !pixels || width < 1 || height < 1 || width > 65535 || height > 65535 || srcStride < width)
        return 0;
    FILE* file = fopen(fileName, "wb");
    if (!file)
        return 0;
    uint8_t header[128] = {};
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    Put16(header + 8, width - 1);
    Put16(header + 10, height - 1);
    Put16(header + 12, width);
    Put16(header + 14, height);
    header[65] = 1;
    Put16(header + 66, width);
    Put16(header + 70, width);
    Put16(header + 72, height);
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    uint8_t run[2];
    for (int y = 0; ok && y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(srcStride);
        // Each row starts a new run, so no run crosses from one row into the next.
        for (int x = 0; ok && x < width;) {
            int count = 1;
            while (x + count < width && count < kMaxRun && row[x + count] == row[x])
                ++count;
            size_t length = 1;
            // A lone pixel of 192 or more would read back as a run byte, so it is written as a run
            // of one: 200 becomes 193, 200, while 5 stays a single byte.
            if (count > 1 || row[x] >= 192) {
                run[0] = uint8_t(192 + count);
                run[1] = row[x];
                length = 2;
            } else {
                run[0] = row[x];
            }
            ok = fwrite(run, 1, length, file) == length;
            x += count;
        }
    }
    uint8_t tail[769] = {0x0C};
    if (palette)
        memcpy(tail + 1, palette, 768);
    ok = ok && fwrite(tail, 1, sizeof tail, file) == sizeof tail;
    // The file is closed even after a failed write, and a failing close counts as a failure too,
    // because buffered data may only reach the disk there.
    if (fclose(file) != 0 || !ok) {
        LogPrintf(0, "%s: could not write the image\n", fileName);
        return 0;
    }
    return 1;
}

// The returned buffer comes from V3D_Malloc and belongs to the caller. On failure the result is
// null and the output values stay untouched, as they are written only after the whole pixel block
// was read.
uint8_t* V3D_ReadMipImage(const char* path, VFDIR* dir, int* width, int* height, int* levels, int* alpha) {
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return nullptr;
    uint8_t header[24];
    uint8_t* pixels = nullptr;
    long fileSize = -1;
    if (VF_Seek(file, 0, SEEK_END) == 0)
        fileSize = VF_Tell(file);
    if (fileSize >= 24 && VF_Seek(file, 0, SEEK_SET) == 0 && VF_Read(header, 1, sizeof header, file) == sizeof header &&
        memcmp(header, "3fJQ", 4) == 0 && Get32(header + 4) == 1) {
        int32_t flags = Get32(header + 8), w = Get32(header + 12), h = Get32(header + 16), n = Get32(header + 20);
        // Bit 0 of the flags adds a fourth byte per pixel. The unsigned product may be meaningless
        // for bad sizes, but it is summed only when sane holds.
        uint64_t level = uint64_t(uint32_t(h)) * uint64_t(3 + (flags & 1)) * uint64_t(uint32_t(w));
        uint64_t total = 0;
        // Each side alone must fit the file before the product is formed (no 64-bit overflow).
        bool sane = w > 0 && h > 0 && w <= fileSize && h <= fileSize && n > 0 && n <= kMaxMipLevels;
        // Each level takes a quarter of the bytes before it: 64 x 64 at 3 bytes gives 12288, then
        // 3072, then 768.
        for (int i = 0; sane && i < n; ++i, level >>= 2)
            total += level;
        if (!sane || total > uint64_t(fileSize - 24)) {
            LogPrintf(0, "%s: a mip image of %d x %d in %d levels does not fit the file\n", path, w, h, n);
        } else if ((pixels = static_cast<uint8_t*>(V3D_Malloc(size_t(total)))) != nullptr) {
            if (VF_Read(pixels, 1, size_t(total), file) != size_t(total)) {
                V3D_Free(pixels);
                pixels = nullptr;
            } else {
                if (width)
                    *width = w;
                if (height)
                    *height = h;
                if (levels)
                    *levels = n;
                if (alpha)
                    *alpha = flags & 1;
            }
        }
    }
    VF_Close(file);
    return pixels;
}
