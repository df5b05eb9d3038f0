// The texture writer: level 0 as an uncompressed 32-bit TGA file or as raw rows.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "render/image_local.h"

namespace {

enum { kWritten = 0, kWriteNoTexture = 17, kWriteNoFile = 23 };

bool EndsInTga(const char* name) {
    size_t n = strlen(name);
    return n >= 3 && toupper(uint8_t(name[n - 3])) == 'T' && toupper(uint8_t(name[n - 2])) == 'G' &&
           toupper(uint8_t(name[n - 1])) == 'A';
}

bool WriteTga(FILE* out, const V3DTEXTURE* texture, const uint8_t* bits, int pitch) {
    int width = texture->width, height = texture->height;
    uint8_t header[18] = {};
    header[2] = 2;  // uncompressed true colour
    header[12] = uint8_t(width);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height);
    header[15] = uint8_t(height >> 8);
    header[16] = 32;
    header[17] = 0;  // the first row in the file is the bottom row
    if (fwrite(header, 1, sizeof header, out) != sizeof header)
        return false;
    const V3DPIXELDESC* desc = &texture->format->desc;
    int bytes = desc->bytesPerPixel;
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* p = bits + ptrdiff_t(y) * pitch;
        for (int x = 0; x < width; ++x, p += bytes) {
            uint32_t value = 0;
            for (int i = 0; i < bytes; ++i)
                value |= uint32_t(p[i]) << (8 * i);
            int32_t r, g, b, a;
            V3D_PixelUnpackNoFill(desc, value, &r, &g, &b, &a);
            image::PutArgb(&row[size_t(x) * 4], uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a));
        }
        if (fwrite(row.data(), 1, row.size(), out) != row.size())
            return false;
    }
    return true;
}

bool WriteRaw(FILE* out, const V3DTEXTURE* texture, const uint8_t* bits, int pitch) {
    size_t rowBytes = size_t(texture->format->desc.bytesPerPixel) * size_t(texture->width);
    for (int y = 0; y < texture->height; ++y)
        if (fwrite(bits + ptrdiff_t(y) * pitch, 1, rowBytes, out) != rowBytes)
            return false;
    return true;
}

}  // namespace

int V3D_SaveTexture(const char* name, V3DTEXTURE* texture) {
    // Block-compressed levels have no texel rows to unpack; reading them as rows would pass the level's end.
    if (!texture || !texture->format || texture->format->kind == V3D_FMTKIND_COMPRESSED || texture->width <= 0 ||
        texture->height <= 0)
        return kWriteNoTexture;
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr))
        return kWriteNoTexture;
    FILE* out = name ? fopen(name, "wb") : nullptr;
    if (!out) {
        V3D_UnlockTexture(texture, 0, 0);
        return kWriteNoFile;
    }
    const uint8_t* texels = static_cast<const uint8_t*>(bits);
    bool ok = EndsInTga(name) ? WriteTga(out, texture, texels, pitch) : WriteRaw(out, texture, texels, pitch);
    V3D_UnlockTexture(texture, 0, 0);
    // A failed write or close is reported like a file that could not be created, not as success.
    if (fclose(out) != 0)
        ok = false;
    if (!ok)
        LogPrintf(0, "V3D_SaveTexture: writing %s failed\n", name);
    return ok ? kWritten : kWriteNoFile;
}
