// The cloud layer: the noise field, the parameters and the four-pass build of the cloud texture.
#include "environment/v3d_clouds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain.h"
#include "math/fast_sqrt.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kSize = V3D_CLOUD_SIZE;
constexpr int kCells = 128;  // 4 x 4 texel blocks
constexpr int kHalf = 256;   // the light doubled once
constexpr int kCentre = 63;  // the light point's column and row
// A ray never takes more steps than this, whatever height a file gives the light or density its noise gives the
// cells: 32 times the layer's width, far beyond any ray of a real layer (about 500 steps with the default light
// height), so that a hostile file costs at most 128 x 128 x 4096 steps.
constexpr int kMaxSteps = 1 << 12;

// The builder's scratch buffers, rebuilt by every build.
struct Scratch {
    float density[kCells * kCells];
    float light[kCells * kCells];
    float light2[kHalf * kHalf];
    float full[kSize * kSize];
};
Scratch g_scratch;

uint8_t Byte(float v) {
    // The integer part, kept within a byte (colours outside 0..1 and non-finite values cannot wrap).
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

void FillNoise(float* noise, float value) {
    std::fill(noise, noise + kSize * kSize, value);
}

// One doubling by averaging: source side n, target side 2n, indices wrapping modulo n.
void Double(const float* from, int n, float* to) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int x1 = (x + 1) % n, y1 = (y + 1) % n;
            const float a = from[y * n + x], b = from[y * n + x1], c = from[y1 * n + x], d = from[y1 * n + x1];
            float* row = to + (2 * y) * (2 * n);
            row[2 * x] = a;
            row[2 * x + 1] = (a + b) / 2.0f;
            row[2 * n + 2 * x] = (a + c) / 2.0f;
            row[2 * n + 2 * x + 1] = (a + b + c + d) / 4.0f;
        }
}

// Pass 2: the light of one density cell, by a ray towards the light point.
float CellLight(const V3DCLOUDS* c, int j, int i, float maxDensity) {
    const float l = g_scratch.density[i * kCells + j] / c->densityDivisor;
    if (!(l >= 0.01f))
        return 1.0f;
    const float d[3] = {float(kCentre - j), float(kCentre - i), c->lightHeight + l};
    const float length = V3D_FastSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!std::isfinite(length) || length <= 0.0f)
        return 1.0f;
    const int steps = int(std::min(length, float(kMaxSteps)));
    const float step[3] = {d[0] / length, d[1] / length, d[2] / length};
    float p[3] = {float(j), float(i), -l};
    float loss = 0.0f;
    for (int s = 0; s < steps; ++s) {
        p[0] += step[0];
        p[1] += step[1];
        p[2] += step[2];
        // Rising above the densest cell, the ray meets no more cloud.
        if (step[2] > 0.0f && p[2] >= maxDensity)
            break;
        // Sinking below the densest cell, likewise.
        if (step[2] < 0.0f && p[2] <= -maxDensity)
            break;
        const int x = std::clamp(int(p[0]), 0, kCells - 1), y = std::clamp(int(p[1]), 0, kCells - 1);
        const float b = g_scratch.density[y * kCells + x] / c->densityDivisor;
        if (-b < p[2] && p[2] < b) {
            loss += c->absorption;
            // All the light is lost: further cloud cannot bring it back.
            if (c->absorption > 0.0f && loss >= 1.0f)
                break;
        }
    }
    return std::max(1.0f - loss, 0.0f);
}

}  // namespace

V3DCLOUDS* V3D_CreateClouds() {
    auto* c = static_cast<V3DCLOUDS*>(V3D_MallocHook(sizeof(V3DCLOUDS)));
    if (!c)
        return nullptr;
    memset(c, 0, sizeof *c);
    c->noise = static_cast<float*>(V3D_MallocHook(sizeof(float) * kSize * kSize));
    if (!c->noise) {
        V3D_Free(c);
        return nullptr;
    }
    FillNoise(c->noise, -1.0f);
    c->cover = 105.0f / 255.0f;
    c->sharpness = 0.98f;
    c->densityDivisor = 16.0f;
    c->absorption = 0.0015f;
    c->lightHeight = 100.0f;
    const float shade[3] = {0.2f, 0.3f, 0.45f};
    std::copy(shade, shade + 3, c->shadeColour);
    std::fill(c->lightColour, c->lightColour + 3, 1.0f);
    if (VFFILE* file = VF_Open(V3D_TerrainDataDir, "noise.raw", "rb")) {
        std::vector<uint8_t> bytes(V3D_CLOUD_NOISE_BYTES);
        size_t rows = 0;
        while (rows < size_t(kSize) && VF_Read(bytes.data() + rows * kSize * 4, kSize * 4, 1, file) == 1)
            ++rows;
        VF_Close(file);
        if (rows == size_t(kSize))
            V3D_SetCloudNoise(c, bytes.data(), int(bytes.size()));
    }
    if (const V3DFORMAT* format = V3D_FindPixelFormat(6, 8, 8, 8, 8)) {
        c->texture = V3D_NewTexture(format);
        if (c->texture && !V3D_CreateTextureData(c->texture, kSize, kSize, 1, 1)) {
            V3D_ReleaseTexture(c->texture);
            c->texture = nullptr;
        }
    }
    return c;
}

void V3D_SetCloudNoise(V3DCLOUDS* clouds, const uint8_t* bytes, int size) {
    if (!clouds)
        return;
    if (!bytes || size < V3D_CLOUD_NOISE_BYTES) {
        FillNoise(clouds->noise, -1.0f);
        return;
    }
    for (int k = 0; k < kSize * kSize; ++k) {
        const float v = ReadLeFloat(bytes + 4 * k);
        clouds->noise[k] = std::isfinite(v) ? v : -1.0f;
    }
}

void V3D_FreeClouds(V3DCLOUDS* clouds) {
    if (!clouds)
        return;
    if (clouds->texture)
        V3D_ReleaseTexture(clouds->texture);
    V3D_Free(clouds->noise);
    V3D_Free(clouds);
}

V3DTEXTURE* V3D_GetCloudTexture(V3DCLOUDS* clouds) {
    return clouds ? clouds->texture : nullptr;
}

void V3D_BuildCloudTexels(V3DCLOUDS* c, uint8_t* bits, int pitch) {
    if (!c || !bits)
        return;
    // 1. Coverage: alpha per texel, density per 4 x 4 cell.
    const float threshold = 255.0f - c->cover * 255.0f;
    std::fill(std::begin(g_scratch.density), std::end(g_scratch.density), 0.0f);
    for (int y = 0; y < kSize; ++y) {
        uint8_t* row = bits + y * pitch;
        const float* n = c->noise + y * kSize;
        for (int x = 0; x < kSize; ++x) {
            float h = (n[x] + 1.0f) * 128.0f - threshold;
            if (!(h >= 0.0f))
                h = 0.0f;
            g_scratch.density[(y / 4) * kCells + x / 4] += h;
            const float m = 1.0f - std::pow(c->sharpness, h);
            row[4 * x + 3] = Byte((3.0f - 2.0f * m) * m * m * 255.0f);
        }
    }
    // 2. Light per cell.
    float maxDensity = 0.0f;
    for (float d : g_scratch.density)
        maxDensity = std::max(maxDensity, d / c->densityDivisor);
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j)
            g_scratch.light[i * kCells + j] = CellLight(c, j, i, maxDensity);
    // 3. Light 256 x 256. 4. Colour 512 x 512 (into a row buffer, then the texel bytes).
    Double(g_scratch.light, kCells, g_scratch.light2);
    Double(g_scratch.light2, kHalf, g_scratch.full);
    for (int y = 0; y < kSize; ++y) {
        uint8_t* row = bits + y * pitch;
        for (int x = 0; x < kSize; ++x) {
            const float v = g_scratch.full[y * kSize + x];
            for (int k = 0; k < 3; ++k) {
                const float colour = (c->lightColour[k] - c->shadeColour[k]) * v + c->shadeColour[k];
                row[4 * x + 2 - k] = Byte(colour * 255.0f);  // blue, green, red in memory order
            }
        }
    }
}

void V3D_BuildCloudTexture(V3DCLOUDS* clouds) {
    if (!clouds || !clouds->texture)
        return;
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    if (!V3D_LockTexture(clouds->texture, 0, 0, &bits, &pitch, &slice))
        return;
    V3D_BuildCloudTexels(clouds, static_cast<uint8_t*>(bits), pitch);
    V3D_UnlockTexture(clouds->texture, 0, 0);
}

#define CLOUD_FIELD(Name, field)                              \
    void V3D_SetCloud##Name(V3DCLOUDS* clouds, float value) { \
        if (clouds)                                           \
            clouds->field = value;                            \
    }                                                         \
    float V3D_GetCloud##Name(V3DCLOUDS* clouds) {             \
        return clouds ? clouds->field : 0.0f;                 \
    }
CLOUD_FIELD(Cover, cover)
CLOUD_FIELD(Sharpness, sharpness)
CLOUD_FIELD(DensityDivisor, densityDivisor)
CLOUD_FIELD(Absorption, absorption)
CLOUD_FIELD(LightHeight, lightHeight)
#undef CLOUD_FIELD

void V3D_SetCloudShadeColor(V3DCLOUDS* clouds, const float* rgb) {
    if (clouds && rgb)
        std::copy(rgb, rgb + 3, clouds->shadeColour);
}
void V3D_GetCloudShadeColor(V3DCLOUDS* clouds, float* rgb) {
    if (!rgb)
        return;
    for (int k = 0; k < 3; ++k)
        rgb[k] = clouds ? clouds->shadeColour[k] : 1.0f;
}
void V3D_SetCloudLightColor(V3DCLOUDS* clouds, const float* rgb) {
    if (clouds && rgb)
        std::copy(rgb, rgb + 3, clouds->lightColour);
}
void V3D_GetCloudLightColor(V3DCLOUDS* clouds, float* rgb) {
    if (!rgb)
        return;
    for (int k = 0; k < 3; ++k)
        rgb[k] = clouds ? clouds->lightColour[k] : 1.0f;
}

void V3D_SetCloudFileValues(V3DCLOUDS* clouds, const float values[5]) {
    if (!clouds || !values)
        return;
    V3D_SetCloudCover(clouds, values[0]);
    V3D_SetCloudSharpness(clouds, values[1]);
    V3D_SetCloudDensityDivisor(clouds, values[2]);
    V3D_SetCloudAbsorption(clouds, values[3]);
    V3D_SetCloudLightHeight(clouds, values[4]);
}

void V3D_SetCloudFileColours(V3DCLOUDS* clouds, const int shade[3], const int light[3]) {
    if (!clouds || !shade || !light)
        return;
    const float s[3] = {shade[0] / 255.0f, shade[1] / 255.0f, shade[2] / 255.0f};
    const float l[3] = {light[0] / 255.0f, light[1] / 255.0f, light[2] / 255.0f};
    V3D_SetCloudShadeColor(clouds, s);
    V3D_SetCloudLightColor(clouds, l);
}
