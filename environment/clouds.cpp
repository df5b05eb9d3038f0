// The cloud layer: the noise field, the parameters and the four-pass build of the cloud texture.
#include "environment/v3d_clouds.h"

#include <algorithm>
#include <bit>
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
    float cloud[kCells * kCells];  // density / divisor: the cloud's half thickness above and below the layer
    // The thickest cloud a ray can still meet on its way from the cell to the light point: the largest half thickness
    // (at least 0) over the cells between the cell and the light point's cell, one cell beyond it each way (a ray
    // ends at the light point's column and row, give or take the rounding of its steps).
    float reach[kCells * kCells];
    float loss[kMaxSteps + 1];  // the loss after k steps in cloud: absorption added k times
    float light[kCells * kCells];
    float light2[kHalf * kHalf];
    float top[kSize], bottom[kSize];  // two rows of the light 512 x 512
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

// One doubling by averaging, one source row at a time: row y of a source of side n gives the target rows 2y (top)
// and 2y + 1 (bottom) of side 2n, indices wrapping modulo n. Each value's right-hand neighbour is the next one's own
// value, carried along.
void DoubleRow(const float* from, int n, int y, float* top, float* bottom) {
    const float* upper = from + y * n;
    const float* lower = from + ((y + 1) % n) * n;
    float a = upper[0], c = lower[0];
    for (int x = 0; x < n; ++x) {
        const int x1 = x + 1 < n ? x + 1 : 0;
        const float b = upper[x1], d = lower[x1];
        top[2 * x] = a;
        top[2 * x + 1] = (a + b) / 2.0f;
        bottom[2 * x] = (a + c) / 2.0f;
        bottom[2 * x + 1] = (a + b + c + d) / 4.0f;
        a = b;
        c = d;
    }
}

// Larger of the running maximum m and v, ignoring a NaN v.
float Larger(float m, float v) {
    return v > m ? v : m;
}

// The reach of every cell: first along each row over [min(x, 62), max(x, 64)], then the same along each column of
// those row values. Each range is its neighbour's towards the centre plus the cell itself, so one sweep outwards
// from the centre per half row (column) does it.
void Reach() {
    float* r = g_scratch.reach;
    const float* b = g_scratch.cloud;
    for (int y = 0; y < kCells; ++y) {
        const float* in = b + y * kCells;
        float* out = r + y * kCells;
        const float mid = Larger(Larger(Larger(0.0f, in[kCentre - 1]), in[kCentre]), in[kCentre + 1]);
        out[kCentre - 1] = out[kCentre] = out[kCentre + 1] = mid;
        for (int x = kCentre - 2; x >= 0; --x)
            out[x] = Larger(out[x + 1], in[x]);
        for (int x = kCentre + 2; x < kCells; ++x)
            out[x] = Larger(out[x - 1], in[x]);
    }
    for (int x = 0; x < kCells; ++x) {
        auto at = [&](int y) -> float& { return r[y * kCells + x]; };
        const float mid = Larger(Larger(at(kCentre - 1), at(kCentre)), at(kCentre + 1));
        at(kCentre - 1) = at(kCentre) = at(kCentre + 1) = mid;
        for (int y = kCentre - 2; y >= 0; --y)
            at(y) = Larger(at(y + 1), at(y));
        for (int y = kCentre + 2; y < kCells; ++y)
            at(y) = Larger(at(y - 1), at(y));
    }
}

// The loss table and the number of steps in cloud after which all the light is lost (beyond kMaxSteps when the
// absorption never gets there).
int LossTable(float absorption) {
    float* loss = g_scratch.loss;
    loss[0] = 0.0f;
    int dark = kMaxSteps + 1;
    for (int k = 1; k <= kMaxSteps; ++k) {
        loss[k] = loss[k - 1] + absorption;
        if (dark > kMaxSteps && absorption > 0.0f && loss[k] >= 1.0f)
            dark = k;
    }
    return dark;
}

// The open range of v over which int(v) is c (int() truncates towards zero, so 0 covers -1 < v < 1).
void CellRange(int c, float& low, float& high) {
    low = c > 0 ? std::nextafter(float(c), 0.0f) : float(c) - 1.0f;
    high = c < 0 ? std::nextafter(float(c), 0.0f) : float(c) + 1.0f;
}

// Pass 2: the light of one density cell, by a ray towards the light point. The ray stops as soon as no cloud is left
// for it: rising, at the reach of the cell it is in (every cell still ahead is at most that thick); sinking, at minus
// that reach; and when its steps no longer move it (too small for the position's precision), the remaining steps
// are all alike. Either way the steps in cloud are the ones a ray walked to its end would count. While the ray stays
// in one cell its steps compare only against that cell's values, read once.
float CellLight(const V3DCLOUDS* c, int j, int i, int dark) {
    const float* cloud = g_scratch.cloud;
    const float* reach = g_scratch.reach;
    const float l = cloud[i * kCells + j];
    if (!(l >= 0.01f))
        return 1.0f;
    // Plain scalars rather than small arrays, so that the walk keeps its position in registers.
    const float dx = float(kCentre - j), dy = float(kCentre - i), dz = c->lightHeight + l;
    const float length = V3D_FastSqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(length) || length <= 0.0f)
        return 1.0f;
    const int steps = int(std::min(length, float(kMaxSteps)));
    const float sx = dx / length, sy = dy / length, sz = dz / length;
    const float up = sz < 0.0f ? -1.0f : 1.0f;
    float px = float(j), py = float(i), pz = -l;
    // The cell the ray is in: its half thickness and reach, and the ranges of the position that stay in it (empty
    // before the first step).
    float b = 0.0f, top = 0.0f, lowX = 0.0f, highX = 0.0f, lowY = 0.0f, highY = 0.0f;
    int inCloud = 0;
    for (int s = 0; s < steps; ++s) {
        const float x = px + sx, y = py + sy, z = pz + sz;
        const bool still = x == px && y == py && z == pz;
        px = x;
        py = y;
        pz = z;
        if (!(px > lowX && px < highX && py > lowY && py < highY)) {
            // A new cell. The ray runs from its own cell towards the light point's cell, so its cells stay within
            // the grid; the masks only keep a hostile rounding inside it.
            const int cx = int(px), cy = int(py);
            const unsigned cell = (unsigned(cy) & (kCells - 1)) * kCells + (unsigned(cx) & (kCells - 1));
            b = cloud[cell];
            top = reach[cell];
            CellRange(cx, lowX, highX);
            CellRange(cy, lowY, highY);
        }
        if (up * pz >= top)
            break;
        if (-b < pz && pz < b) {
            if (still) {
                inCloud = std::min(inCloud + (steps - s), dark);
                break;
            }
            // All the light is lost: further cloud cannot bring it back.
            if (++inCloud >= dark)
                break;
        } else if (still) {
            break;
        }
    }
    return std::max(1.0f - g_scratch.loss[std::min(inCloud, kMaxSteps)], 0.0f);
}

// Where bytes 0, 1 and 2 of a texel (blue, green, red) and byte 3 (alpha) lie in a 32-bit word read from it.
constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr int kShift[3] = {kLittle ? 0 : 24, kLittle ? 8 : 16, kLittle ? 16 : 8};
constexpr uint32_t kAlphaMask = kLittle ? 0xff000000u : 0xffu;

// Pass 4: the colour of fully lit cloud less that of fully shadowed cloud, and the latter.
struct Tint {
    float spanRed, spanGreen, spanBlue, red, green, blue;
};

// Pass 4 for one row of texels: the colour bytes of each texel's light value (blue, green, red in memory order), the
// alpha of pass 1 kept.
void ColourRow(const Tint& t, const float* light, uint8_t* row) {
    for (int x = 0; x < kSize; ++x) {
        const float v = light[x];
        const float red = t.spanRed * v + t.red, green = t.spanGreen * v + t.green, blue = t.spanBlue * v + t.blue;
        uint8_t* texel = row + 4 * x;
        uint32_t word;
        std::memcpy(&word, texel, 4);
        const uint32_t alpha = word & kAlphaMask;
        word = alpha | uint32_t(Byte(blue * 255.0f)) << kShift[0] | uint32_t(Byte(green * 255.0f)) << kShift[1] |
               uint32_t(Byte(red * 255.0f)) << kShift[2];
        std::memcpy(texel, &word, 4);
    }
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
    float* noise = clouds->noise;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(noise, bytes, V3D_CLOUD_NOISE_BYTES);  // the file's byte order already
    } else {
        for (int k = 0; k < kSize * kSize; ++k)
            noise[k] = ReadLeFloat(bytes + 4 * k);
    }
    for (float* v = noise; v != noise + kSize * kSize; ++v)
        if (!std::isfinite(*v))
            *v = -1.0f;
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
    // 1. Coverage: alpha per texel, density per 4 x 4 cell. A texel at or below the threshold adds nothing and has
    // alpha 0 (sharpness^0 is 1 for any sharpness).
    const float threshold = 255.0f - c->cover * 255.0f;
    std::fill(std::begin(g_scratch.density), std::end(g_scratch.density), 0.0f);
    for (int y = 0; y < kSize; ++y) {
        uint8_t* row = bits + y * pitch;
        const float* n = c->noise + y * kSize;
        float* cells = g_scratch.density + (y / 4) * kCells;
        for (int x = 0; x < kSize; ++x) {
            const float h = (n[x] + 1.0f) * 128.0f - threshold;
            if (!(h > 0.0f)) {
                row[4 * x + 3] = 0;
                continue;
            }
            cells[x / 4] += h;
            const float m = 1.0f - std::pow(c->sharpness, h);
            row[4 * x + 3] = Byte((3.0f - 2.0f * m) * m * m * 255.0f);
        }
    }
    // 2. Light per cell.
    for (int k = 0; k < kCells * kCells; ++k)
        g_scratch.cloud[k] = g_scratch.density[k] / c->densityDivisor;
    Reach();
    const int dark = LossTable(c->absorption);
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j)
            g_scratch.light[i * kCells + j] = CellLight(c, j, i, dark);
    // 3. Light 256 x 256. 4. Colour 512 x 512, two rows of texels at a time from their doubled light.
    for (int y = 0; y < kCells; ++y)
        DoubleRow(g_scratch.light, kCells, y, g_scratch.light2 + (2 * y) * kHalf,
                  g_scratch.light2 + (2 * y + 1) * kHalf);
    const Tint tint{c->lightColour[0] - c->shadeColour[0],
                    c->lightColour[1] - c->shadeColour[1],
                    c->lightColour[2] - c->shadeColour[2],
                    c->shadeColour[0],
                    c->shadeColour[1],
                    c->shadeColour[2]};
    for (int y = 0; y < kHalf; ++y) {
        DoubleRow(g_scratch.light2, kHalf, y, g_scratch.top, g_scratch.bottom);
        uint8_t* row = bits + (2 * y) * pitch;
        ColourRow(tint, g_scratch.top, row);
        ColourRow(tint, g_scratch.bottom, row + pitch);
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
