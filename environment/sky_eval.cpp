// Sky evaluation: the colours and light direction of a time step from the live lighting table and the sun and moon
// paths, and the step's sky picture, decoded from "eco\zsky.vsk" (or read from its TGA) into the sky and cube textures.
#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "environment/terrain_local.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/sky_local.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kWidth = 256, kHeight = 128, kTile = 64;
constexpr uint32_t kMaxSkyFile = 128u << 20;  // far above 1152 blocks of 61440 bytes

// The sky picture as 32-bit texels of the sky texture's format, row by row.
using Picture = std::vector<uint32_t>;

// Each channel's byte placed in a texel of the sky texture's format, looked up per byte; `bytes` tells that the
// format keeps whole bytes at red 16, green 8 and blue 0 (the common 32-bit formats), where the texel is built
// without the tables.
struct Channels {
    uint32_t red[256], green[256], blue[256];
    uint32_t alpha;
    bool bytes;
    explicit Channels(const V3DPIXELDESC* desc) {
        auto put = [](const V3DPIXELCHANNEL& c, uint32_t v) { return c.mask ? (v >> c.loss << c.shift) & c.mask : 0u; };
        for (uint32_t v = 0; v < 256; ++v) {
            red[v] = put(desc->red, v);
            green[v] = put(desc->green, v);
            blue[v] = put(desc->blue, v);
        }
        alpha = put(desc->alpha, 255);
        bytes = true;
        for (uint32_t v = 0; v < 256; ++v)
            bytes = bytes && red[v] == v << 16 && green[v] == v << 8 && blue[v] == v;
    }
    uint32_t Texel(uint8_t r, uint8_t g, uint8_t b) const { return red[r] | green[g] | blue[b] | alpha; }
};

uint32_t StepField(const uint8_t* steps, int step, int field) {
    return uint32_t(ReadLe32(steps + step * 8 + field * 4));
}

// Writes the picture into a 32-bit texture level (rows of `width`); false when it cannot be locked.
bool Upload(V3DTEXTURE* texture, int face, const uint32_t* texels, int width, int height) {
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    if (!texture || !texture->format || texture->format->bytesPerPixel != 4 ||
        !V3D_LockTexture(texture, 0, face, &bits, &pitch, &slice) || !bits)
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch), texels + size_t(y) * size_t(width),
                    size_t(width) * 4);
    V3D_UnlockTexture(texture, 0, face);
    return true;
}

// The six 64 x 64 faces: the bottom half's tiles to faces 1, 4, 0 and 5, the cap to face 2 and upside down to face 3.
void FillCube(V3DSKY* sky, const uint32_t* picture) {
    static constexpr int kBandFaces[4] = {1, 4, 0, 5};
    uint32_t face[kTile * kTile];
    auto copyTile = [&](int tileX, int tileY, bool flip) {
        for (int y = 0; y < kTile; ++y)
            std::memcpy(face + (flip ? kTile - 1 - y : y) * kTile, picture + (tileY + y) * kWidth + tileX,
                        kTile * sizeof(uint32_t));
    };
    for (int t = 0; t < 4; ++t) {
        copyTile(t * kTile, kTile, false);
        Upload(sky->cubeTexture, kBandFaces[t], face, kTile, kTile);
    }
    copyTile(kTile, 0, false);
    Upload(sky->cubeTexture, 2, face, kTile, kTile);
    copyTile(kTile, 0, true);
    Upload(sky->cubeTexture, 3, face, kTile, kTile);
}

// Lays the three planes out as the sky picture: the band mirrored about the middle of the bottom half, the cap in the
// top half's second tile upside down; with a closed box the top half's fourth tile takes the last texel written.
template <class TexelOf>
void ComposeWith(const V3DSKY* sky, TexelOf texel, uint32_t* picture) {
    const int capStart = 256 * 32;
    for (int row = 0; row < kTile; ++row) {
        uint32_t* out = picture + (kTile - 1 - row) * kWidth + kTile;
        const int first = capStart + row * kTile;
        for (int x = 0; x < kTile; ++x)
            out[x] = texel(first + x);
    }
    uint32_t last = 0;
    for (int k = 0; k < 32; ++k) {
        uint32_t* row = picture + (95 - k) * kWidth;
        for (int x = 0; x < kWidth; ++x)
            row[x] = texel(k * kWidth + x);
        std::memcpy(picture + (96 + k) * kWidth, row, kWidth * sizeof(uint32_t));
        last = row[kWidth - 1];
    }
    if (sky->closedBox)
        for (int y = 0; y < kTile; ++y)
            std::fill_n(picture + y * kWidth + 3 * kTile, kTile, last);
}
void Compose(const V3DSKY* sky, const uint8_t* planes, const Channels& channels, uint32_t* picture) {
    const uint8_t* blue = planes;
    const uint8_t* green = planes + V3D_SKY_PLANE_BYTES;
    const uint8_t* red = planes + 2 * V3D_SKY_PLANE_BYTES;
    if (channels.bytes) {
        const uint32_t alpha = channels.alpha;
        ComposeWith(sky, [=](int i) { return alpha | uint32_t(red[i]) << 16 | uint32_t(green[i]) << 8 | blue[i]; },
                    picture);
    } else {
        ComposeWith(sky, [&](int i) { return channels.Texel(red[i], green[i], blue[i]); }, picture);
    }
}

// The picture of a step from its TGA "zsky/zsky%04d.tga" (read back from the texture for the cube); false when the
// image is missing.
bool PictureFromImage(V3DSKY* sky, int step, Picture* picture) {
    char name[32];
    std::snprintf(name, sizeof name, "zsky/%csky%04d.tga", 'z', step);
    if (V3D_TexLoad_File(sky->skyTexture, V3D_TerrainDataDir, name, nullptr) != 0)
        return false;
    void* bits = nullptr;
    int pitch = 0;
    V3DTEXTURE* t = sky->skyTexture;
    if (t->width != kWidth || t->height != kHeight || !t->format || t->format->bytesPerPixel != 4 ||
        !V3D_LockTextureRead(t, 0, 0, &bits, &pitch) || !bits)
        return false;
    picture->resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(picture->data() + y * kWidth, static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch), kWidth * 4);
    V3D_UnlockTexture(t, 0, 0);
    return true;
}

void DecodePicture(V3DSKY* sky, int step) {
    // The picture and the planes are kept from step to step, as the inflated block is: a new 128 KB picture for each
    // step was mapped, faulted in and unmapped again, and cost more than decoding the step.
    static thread_local Picture picture(kWidth * kHeight);
    static thread_local std::vector<uint8_t> planes(V3D_SKY_PICTURE_BYTES);
    if (sky->data) {
        const uint8_t* steps = sky->steps;
        uint32_t offset = StepField(steps, step, 0), size = StepField(steps, step, 1);
        if (!sky->skyTexture || !sky->skyTexture->format ||
            !V3D_DecodeSkyBlock(sky->data + offset, size, planes.data())) {
            LogPrintf(0, "zsky.vsk: step %d does not decode\n", step);
            return;
        }
        const Channels channels(&sky->skyTexture->format->desc);
        // Texels that the layout leaves out stay 0.
        std::memset(picture.data(), 0, picture.size() * sizeof(uint32_t));
        Compose(sky, planes.data(), channels, picture.data());
        V3D_StitchSkyTileEdges(reinterpret_cast<uint8_t*>(picture.data()), kWidth * 4, kTile);
        Upload(sky->skyTexture, 0, picture.data(), kWidth, kHeight);
    } else if (!sky->skyTexture || !PictureFromImage(sky, step, &picture)) {
        return;
    }
    FillCube(sky, picture.data());
}

float Lerp(float a, float b, float f) {
    return a * (1.0f - f) + b * f;
}

void Normalise(float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int c = 0; c < 3; ++c)
            v[c] /= length;
}

// 0 to 255; NaN gives 0 (no comparison holds for it, so clamping alone would pass it on to the conversion).
uint8_t Byte(float value) {
    const float scaled = std::trunc(value * 255.0f);
    return scaled > 0.0f ? uint8_t(std::min(scaled, 255.0f)) : 0;
}

}  // namespace

bool V3D_DecodeSkyBlock(const uint8_t* block, uint32_t size, uint8_t planes[V3D_SKY_PICTURE_BYTES]) {
    // The inflated block goes into a buffer kept from step to step (every block inflates into the same size).
    static thread_local std::vector<char> out(V3D_SKY_BLOCK_BYTES);
    unsigned int length = V3D_SKY_BLOCK_BYTES;
    int result = BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(reinterpret_cast<const char*>(block)),
                                            size, 0, 0);
    if (result != BZ_OK || length < unsigned(V3D_SKY_PICTURE_BYTES))
        return false;
    // Each plane is a running sum modulo 256; the three sums advance side by side.
    const auto* in = reinterpret_cast<const uint8_t*>(out.data());
    uint8_t sums[3] = {};
    for (int i = 0; i < V3D_SKY_PLANE_BYTES; ++i)
        for (int p = 0; p < 3; ++p) {
            sums[p] = uint8_t(sums[p] + in[p * V3D_SKY_PLANE_BYTES + i]);
            planes[p * V3D_SKY_PLANE_BYTES + i] = sums[p];
        }
    return true;
}

void V3D_StitchSkyTileEdges(uint8_t* bits, int pitch, int n) {
    if (!bits || n <= 0)
        return;
    auto at = [&](int x, int y) -> uint32_t* { return reinterpret_cast<uint32_t*>(bits + size_t(y) * pitch) + x; };
    for (int i = 0; i < n; ++i) {
        *at(n - 1, i) = *at(i, n);
        *at(2 * n, i) = *at(3 * n - 1 - i, n);
        *at(3 * n + i, n - 1) = *at(2 * n - 1 - i, 0);
        *at(i, n - 1) = *at(n, i);
        *at(3 * n - 1 - i, n - 1) = *at(2 * n - 1, i);
    }
}

int V3D_LoadSkyData(V3DSKY* sky) {
    if (!sky)
        return 0;
    V3D_FreeHook(sky->data);
    sky->data = nullptr;
    sky->steps = nullptr;
    sky->dataSize = 0;
    sky->decodedStep = -1;  // the next evaluation decodes from the new data, even at the step shown now
    VFFILE* file = VF_Open(V3D_TerrainDataDir, "eco\\zsky.vsk", "rb");
    if (!file)
        return 0;
    long size = VF_Seek(file, 0, 2) == 0 ? VF_Tell(file) : -1;
    VF_Seek(file, 0, 0);
    if (size < V3D_SKY_STEP_TABLE_BYTES || size > long(kMaxSkyFile)) {
        LogPrintf(0, "eco\\zsky.vsk: %ld bytes cannot hold the step table\n", size);
        VF_Close(file);
        return 0;
    }
    auto* data = static_cast<uint8_t*>(V3D_MallocHook(size_t(size)));
    bool read = data && VF_Read(data, 1, size_t(size), file) == size_t(size);
    VF_Close(file);
    if (!read) {
        V3D_FreeHook(data);
        return 0;
    }
    const uint32_t blockArea = uint32_t(size) - V3D_SKY_STEP_TABLE_BYTES;
    const uint8_t* steps = data + blockArea;
    for (int s = 0; s < V3D_SKY_STEPS; ++s) {
        uint64_t offset = StepField(steps, s, 0), length = StepField(steps, s, 1);
        if (offset + length > blockArea) {
            LogPrintf(0, "eco\\zsky.vsk: step %d lies outside the %u bytes of blocks\n", s, blockArea);
            V3D_FreeHook(data);
            return 0;
        }
    }
    sky->data = data;
    sky->steps = steps;
    sky->dataSize = uint32_t(size);
    return 1;
}

float V3D_SkySunFactor(float sunZ) {
    return sunZ < -0.0666667f ? 0.0f : sunZ * 1.5f + 0.1f;
}

void V3D_EvaluateSky(V3DSKY* sky, float step) {
    if (!sky)
        return;
    if (!(step >= 0.0f) || !std::isfinite(step))
        step = 0.0f;
    step = std::fmod(step, float(V3D_SKY_STEPS));
    const int i = std::min(int(step), V3D_SKY_STEPS - 1);
    const int j = i + 1 > V3D_SKY_STEPS - 1 ? 0 : i + 1;
    const float f = step - float(i);
    const float* a = V3D_SkySunMoonTable[i];
    const float* b = V3D_SkySunMoonTable[j];
    const float sunZ = Lerp(a[2], b[2], f);
    sky->sunFactor = V3D_SkySunFactor(sunZ);
    for (int c = 0; c < 3; ++c)
        sky->moonDirection[c] = Lerp(a[3 + c], b[3 + c], f);

    float (*table)[V3D_LIGHTING_FLOATS] = V3D_LightingTable();
    const float m = step * float(V3D_LIGHTING_ROWS) / float(V3D_SKY_STEPS);
    const int k = std::min(int(m), V3D_LIGHTING_ROWS - 1);
    const int k2 = k + 1 > V3D_LIGHTING_ROWS - 1 ? 0 : k + 1;
    const float g = m - float(k);
    auto row = [&](int first, float* out, int count) {
        for (int c = 0; c < count; ++c)
            out[c] = Lerp(table[k][first + c], table[k2][first + c], g);
    };
    row(0, sky->ambient, 3);
    std::memcpy(sky->ambientCopy, sky->ambient, sizeof sky->ambient);
    row(8, sky->skyColourA, 3);
    row(12, sky->skyColourB, 3);
    row(16, sky->horizonColour, 3);
    row(20, sky->fogColour, 3);
    row(23, &sky->fogValue, 1);
    row(24, sky->sunColour, 3);
    row(28, sky->lightDirection, 3);

    sky->fogBytes[0] = Byte(sky->fogColour[2]);
    sky->fogBytes[1] = Byte(sky->fogColour[1]);
    sky->fogBytes[2] = Byte(sky->fogColour[0]);
    if (!sky->sunOverride) {
        sky->sunBytes[0] = Byte(sky->sunColour[2]);
        sky->sunBytes[1] = Byte(sky->sunColour[1]);
        sky->sunBytes[2] = Byte(sky->sunColour[0]);
    }
    Normalise(sky->lightDirection);
    Normalise(sky->moonDirection);
    const float zenith = std::acos(std::clamp(sky->lightDirection[2], -1.0f, 1.0f));
    V3D_SetDaylightSun(zenith,
                       std::fabs(zenith) < 0.00001f ? 0.0f : std::atan2(sky->lightDirection[1], sky->lightDirection[0]));
    sky->brightness = 2.5f;
    V3D_UpdateSiderealTime(sky);

    if (sky->textureFrozen || i == sky->decodedStep)
        return;
    sky->decodedStep = i;
    DecodePicture(sky, i);
}

void V3D_RefreshSky(V3DSKY* sky) {
    if (sky)
        V3D_EvaluateSky(sky, float(std::trunc(sky->timeOfDay * V3D_SKY_STEPS)));
}

int V3D_LoadSkyPicture(V3DSKY* sky, VFDIR* dir, const char* fileName, int stitch) {
    if (!sky)
        return 0;
    if (!fileName || !sky->skyTexture || V3D_TexLoad_File(sky->skyTexture, dir, fileName, nullptr) != 0) {
        sky->textureFrozen = 0;
        sky->decodedStep = -1;
        return 0;
    }
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    V3DTEXTURE* t = sky->skyTexture;
    if (stitch && t->format && t->format->bytesPerPixel == 4 && t->width >= 4 * (t->height / 2) &&
        V3D_LockTexture(t, 0, 0, &bits, &pitch, &slice) && bits) {
        V3D_StitchSkyTileEdges(static_cast<uint8_t*>(bits), pitch, t->height / 2);
        V3D_UnlockTexture(t, 0, 0);
    }
    sky->textureFrozen = 1;
    return 1;
}

void V3D_UpdateSkyFogBytes(V3DSKY* sky, const float* offset) {
    if (!sky)
        return;
    for (int c = 0; c < 3; ++c) {
        float value = offset ? std::min(1.0f, sky->fogColour[c] + offset[c]) : sky->fogColour[c];
        sky->fogBytes[2 - c] = Byte(value);
    }
}
