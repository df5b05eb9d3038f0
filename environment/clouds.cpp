// The cloud layer: the noise field, the parameters and the four-pass build of the cloud texture.
#include "environment/v3d_clouds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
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
};
Scratch g_scratch;

[[gnu::always_inline]] inline uint8_t Byte(float v) {
    // The integer part, kept within a byte (colours outside 0..1 and non-finite values cannot wrap).
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

void FillNoise(float* noise, float value) {
    std::fill(noise, noise + kSize * kSize, value);
}

// One doubling by averaging, one source row at a time: row y of a source of side n gives the target's 2 x 2 blocks
// at (2x, 2y) for every x, indices wrapping modulo n; emit(x, top left, top right, bottom left, bottom right) takes
// each. Each value's right-hand neighbour is the next one's own value, carried along.
template <class Emit>
[[gnu::always_inline]] inline void DoubleRow(const float* from, int n, int y, Emit&& emit) {
    const float* upper = from + y * n;
    const float* lower = from + ((y + 1) % n) * n;
    float a = upper[0], c = lower[0];
    for (int x = 0; x < n; ++x) {
        const int x1 = x + 1 < n ? x + 1 : 0;
        const float b = upper[x1], d = lower[x1];
        emit(x, a, (a + b) / 2.0f, (a + c) / 2.0f, (a + b + c + d) / 4.0f);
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

// The range [low, high) of v over which int(v) is c (int() truncates towards zero, so 0 takes -1 < v < 1). No ray
// of the grid reaches a negative c: its range is left empty, so that such a cell is looked up at every step.
void CellRange(int c, float& low, float& high) {
    low = c > 0 ? float(c) : c == 0 ? -1.0f + 0x1p-24f : 1.0f;
    high = c >= 0 ? float(c) + 1.0f : 0.0f;
}

// Exact float sums in bulk. Adding v to x step after step, while every sum stays inside the binade of x (the floats
// between the powers of two around |x|, evenly spaced u apart), each addition rounds the same way and adds the same
// multiple of u: the sums are x + k delta exactly, for as many steps as keep them a spacing away from the binade's
// ends. None can be promised for an x too small for that, or a v exactly halfway between two multiples of u (its
// rounding goes by the parity of the sum).
struct EvenRun {
    double delta;
    int steps;  // how many sums, at most the limit
};
EvenRun EvenSteps(float x, float v, int limit) {
    if (v == 0.0f)
        return {0.0, limit};
    if (!(std::fabs(x) >= 0x1p-100f))
        return {0.0, 0};
    int q = 0;
    std::frexp(x, &q);  // |x| in [2^(q-1), 2^q)
    const double u = std::ldexp(1.0, q - 24), r = double(v) / u, whole = std::floor(r);
    if (r - whole == 0.5)
        return {0.0, 0};
    const double delta = (r - whole < 0.5 ? whole : whole + 1.0) * u;
    const double size = std::fabs(double(x)), grow = x > 0.0f ? delta : -delta;
    double room = double(limit);
    if (grow > 0.0)
        room = (std::ldexp(1.0, q) - u - size) / grow;
    else if (grow < 0.0)
        room = (size - std::ldexp(1.0, q - 1) - u) / -grow;
    return {delta, room >= 1.0 ? int(std::min(std::floor(room), double(limit))) : 0};
}

// The first k in [from, to] at which a predicate, false up to some k and true from there on, holds (to + 1 when it
// never does).
template <class Pred>
int FirstTrue(int from, int to, Pred&& pred) {
    int low = from, high = to + 1;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (pred(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// A ray on its way: position, step, and the cell it is in (half thickness, reach, the ranges of its position
// that stay in it).
struct Ray {
    float px, py, pz, sx, sy, sz, up;
};
struct RayCell {
    float b, top, lowX, highX, lowY, highY;
};
// What the next steps of a ray in one cell come to, taken at once: how many (0 when too few can be promised), how
// many of them in cloud, whether the ray stops at their end, and where they leave it.
struct Leap {
    int taken, inCloud;
    bool stop;
    float px, py, pz;
};
constexpr int kMinLeap = 4;
Leap LeapInCell(Ray r, RayCell c, int left) {  // by value: the walk keeps its own in registers
    const EvenRun x = EvenSteps(r.px, r.sx, left), y = EvenSteps(r.py, r.sy, left), z = EvenSteps(r.pz, r.sz, left);
    const double x0 = r.px, y0 = r.py, z0 = r.pz;
    int w = std::min({x.steps, y.steps, z.steps});
    w = FirstTrue(1, w,
                  [&](int k) {
                      const double px = x0 + k * x.delta, py = y0 + k * y.delta;
                      return !(px >= c.lowX && px < c.highX && py >= c.lowY && py < c.highY);
                  }) -
        1;
    if (w < kMinLeap)
        return {0, 0, false, r.px, r.py, r.pz};
    auto height = [&](int k) { return z0 + k * z.delta; };
    // The stop, rising (sinking) towards the reach: the steps before it count.
    int end = w;
    bool stop = false;
    if (r.up * z.delta > 0.0) {
        const int k = FirstTrue(1, w, [&](int k) { return r.up * height(k) >= c.top; });
        stop = k <= w;
        end = k - 1;
    }
    // The steps in cloud, -b < z < b, one run of them as z moves one way.
    int inCloud = 0;
    if (z.delta == 0.0) {
        inCloud = -c.b < z0 && z0 < c.b ? end : 0;
    } else if (end >= 1) {
        const bool rising = z.delta > 0.0;
        const int first = FirstTrue(1, end, [&](int k) { return rising ? height(k) > -c.b : height(k) < c.b; });
        const int past = FirstTrue(1, end, [&](int k) { return rising ? height(k) >= c.b : height(k) <= -c.b; });
        inCloud = std::max(past - first, 0);
    }
    return {w, inCloud, stop, float(x0 + w * x.delta), float(y0 + w * y.delta), float(height(w))};
}

// Whether a coordinate v of a ray, stepping by d, stays in its cell's range for the n steps left: when the step
// no longer moves it (same: it did not move this step, and so never will), or when it moves away from 0 so slowly
// that even its sums rounded up each time (by at most 2^-24 of them, a factor below 1.001 over 4096 steps) stay
// short of the range's end.
bool Settled(float v, float d, bool same, float low, float high, int n) {
    if (same)
        return true;
    const double far = (std::fabs(double(v)) + n * std::fabs(double(d))) * 1.001;
    if (v >= 0.0f && d > 0.0f)
        return far < high;
    if (v <= 0.0f && d < 0.0f)
        return far < -double(low);
    return false;
}

// The cell index of a ray's position. The ray runs from its own cell towards the light point's cell, so its cells
// stay within the grid; the masks only keep a hostile rounding inside it.
unsigned CellOf(float x, float y) {
    return (unsigned(int(y)) & (kCells - 1)) * kCells + (unsigned(int(x)) & (kCells - 1));
}

// Pass 2, the walk of one ray: the number of its steps in cloud, at most dark. The walk stops as soon as no cloud is
// left for the ray: rising, at the reach of the cell it is in (every cell still ahead is at most that thick);
// sinking, at minus that reach. A slow ray (Slow: one that crosses its cells slowly, many steps to a cell) also
// compares only against its cell's values while it stays in it, ends when its steps no longer move its height nor
// can take it out of its cell (the remaining steps all come out alike) or when its height is no number (it meets
// neither cloud nor the stop again), and from time to time takes a long run of steps in one cell at once, their sums
// exact (LeapInCell; the wait doubling while it cannot). Either way the steps in cloud are the ones a ray walked to
// its end would count.
template <bool Slow>
int Walk(Ray r, int steps, int dark) {
    const float* cloud = g_scratch.cloud;
    const float* reach = g_scratch.reach;
    RayCell cell{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};  // the ranges empty before the first step
    int nextLeap = 0, wait = 1;
    int inCloud = 0;
    for (int s = 0; s < steps; ++s) {
        const float x = r.px + r.sx, y = r.py + r.sy, z = r.pz + r.sz;
        const bool xSame = x == r.px, ySame = y == r.py, zSame = z == r.pz;
        r.px = x;
        r.py = y;
        r.pz = z;
        if (!Slow || !(x >= cell.lowX && x < cell.highX && y >= cell.lowY && y < cell.highY)) {
            const unsigned k = CellOf(x, y);
            cell.b = cloud[k];
            cell.top = reach[k];
            if (Slow) {
                CellRange(int(x), cell.lowX, cell.highX);
                CellRange(int(y), cell.lowY, cell.highY);
            }
        }
        if (r.up * z >= cell.top)
            break;
        const bool inside = -cell.b < z && z < cell.b;
        // All the light is lost: further cloud cannot bring it back.
        if (inside && ++inCloud >= dark)
            break;
        if (!Slow) {
            if (xSame && ySame && zSame) {  // every step left comes out like this one
                if (inside)
                    inCloud = std::min(inCloud + (steps - 1 - s), dark);
                break;
            }
            continue;
        }
        if (!(z == z))
            break;
        const int left = steps - 1 - s;
        if (zSame && Settled(x, r.sx, xSame, cell.lowX, cell.highX, left) &&
            Settled(y, r.sy, ySame, cell.lowY, cell.highY, left)) {
            if (inside)
                inCloud = std::min(inCloud + left, dark);
            break;
        }
        if (s >= nextLeap) {
            const Leap leap = LeapInCell(r, cell, left);
            if (leap.taken == 0) {
                wait = std::min(2 * wait, 256);
                nextLeap = s + wait;
                continue;
            }
            inCloud += leap.inCloud;
            if (leap.stop || inCloud >= dark)
                break;
            r.px = leap.px;
            r.py = leap.py;
            r.pz = leap.pz;
            s += leap.taken;
            wait = 1;
            nextLeap = s + 2;
        }
    }
    return std::min(inCloud, dark);
}

// Pass 2: the light of one density cell, by a ray towards the light point.
float CellLight(const V3DCLOUDS* c, int j, int i, int dark) {
    const float l = g_scratch.cloud[i * kCells + j];
    if (!(l >= 0.01f))
        return 1.0f;
    const float dx = float(kCentre - j), dy = float(kCentre - i), dz = c->lightHeight + l;
    const float length = V3D_FastSqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(length) || length <= 0.0f)
        return 1.0f;
    const int steps = int(std::min(length, float(kMaxSteps)));
    const float sx = dx / length, sy = dy / length, sz = dz / length;
    const Ray r{float(j), float(i), -l, sx, sy, sz, sz < 0.0f ? -1.0f : 1.0f};
    const bool slow = std::fabs(sx) < 1.0f / 16.0f && std::fabs(sy) < 1.0f / 16.0f;
    const int inCloud = slow ? Walk<true>(r, steps, dark) : Walk<false>(r, steps, dark);
    return std::max(1.0f - g_scratch.loss[std::min(inCloud, kMaxSteps)], 0.0f);
}

// A texel's bytes (blue, green, red, alpha in memory order) as one 32-bit word of the host's order, and two
// neighbouring texels as one 64-bit word, so that the passes move whole texels.
constexpr bool kLittle = std::endian::native == std::endian::little;
[[gnu::always_inline]] inline uint32_t Texel(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return kLittle ? blue | green << 8 | red << 16 | alpha << 24 : blue << 24 | green << 16 | red << 8 | alpha;
}
[[gnu::always_inline]] inline uint64_t TexelPair(uint32_t first, uint32_t second) {
    return kLittle ? first | uint64_t(second) << 32 : uint64_t(first) << 32 | second;
}
constexpr uint64_t kPairAlpha = kLittle ? 0xff000000ff000000u : 0x000000ff000000ffu;

// Pass 1 for one texel: its share of the cell's density (h, 0 at or below the threshold, and for a non-finite
// value) and its alpha, a smoothstep of m = 1 - sharpness^h (0 for h = 0, as sharpness^0 is 1 for any sharpness).
[[gnu::always_inline]] inline float Height(float noise, float threshold) {
    const float h = (noise + 1.0f) * 128.0f - threshold;
    return h > 0.0f ? h : 0.0f;
}
[[gnu::always_inline]] inline uint32_t Alpha(float sharpness, float h) {
    if (!(h > 0.0f))
        return 0;
    const float m = 1.0f - std::pow(sharpness, h);
    return Byte((3.0f - 2.0f * m) * m * m * 255.0f);
}

// Pass 4: the colour of fully lit cloud less that of fully shadowed cloud, and the latter.
struct Tint {
    float spanRed, spanGreen, spanBlue, red, green, blue;
};

// Pass 4: the colour bytes of light value v (alpha 0), the last value's kept: neighbouring texels often share their
// light (clear sky is lit fully, and so is all of a layer without cloud).
class Colours {
public:
    explicit Colours(const Tint& t) : t_(t) {}
    [[gnu::always_inline]] uint32_t operator()(float v) {
        if (!(v == last_)) {  // -0 and 0 give the same bytes; a NaN is computed every time
            last_ = v;
            const float red = t_.spanRed * v + t_.red, green = t_.spanGreen * v + t_.green,
                        blue = t_.spanBlue * v + t_.blue;
            colour_ = Texel(Byte(blue * 255.0f), Byte(green * 255.0f), Byte(red * 255.0f), 0);
        }
        return colour_;
    }

private:
    Tint t_;
    float last_ = std::numeric_limits<float>::quiet_NaN();
    uint32_t colour_ = 0;
};

// Two texels' colours written over theirs, their alphas kept.
[[gnu::always_inline]] inline void ColourPair(uint8_t* texels, uint32_t first, uint32_t second) {
    uint64_t pair;
    std::memcpy(&pair, texels, sizeof pair);
    pair = (pair & kPairAlpha) | TexelPair(first, second);
    std::memcpy(texels, &pair, sizeof pair);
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
    // Four values at a time: a non-finite one is rare, and only then are they written back.
    for (int k = 0; k < kSize * kSize; k += 4) {
        float four[4];
        std::memcpy(four, noise + k, sizeof four);
        if (std::isfinite(four[0]) && std::isfinite(four[1]) && std::isfinite(four[2]) && std::isfinite(four[3]))
            continue;
        for (float& v : four)
            v = std::isfinite(v) ? v : -1.0f;
        std::memcpy(noise + k, four, sizeof four);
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
    // 1. Coverage: alpha per texel, density per 4 x 4 cell, the four texels of a cell's row at a time (added to the
    // cell one by one, in the order of the texels). The colour bytes stay 0 until pass 4.
    const float threshold = 255.0f - c->cover * 255.0f, sharpness = c->sharpness;
    std::fill(std::begin(g_scratch.density), std::end(g_scratch.density), 0.0f);
    for (int y = 0; y < kSize; ++y) {
        uint8_t* row = bits + y * pitch;
        const float* noise = c->noise + y * kSize;
        float* cells = g_scratch.density + (y / 4) * kCells;
        for (int x = 0; x < kCells; ++x) {
            float n[4];
            std::memcpy(n, noise + 4 * x, sizeof n);
            const float h0 = Height(n[0], threshold), h1 = Height(n[1], threshold), h2 = Height(n[2], threshold),
                        h3 = Height(n[3], threshold);
            float density = cells[x];
            density += h0;
            density += h1;
            density += h2;
            density += h3;
            cells[x] = density;
            const uint64_t pairs[2] = {
                TexelPair(Texel(0, 0, 0, Alpha(sharpness, h0)), Texel(0, 0, 0, Alpha(sharpness, h1))),
                TexelPair(Texel(0, 0, 0, Alpha(sharpness, h2)), Texel(0, 0, 0, Alpha(sharpness, h3)))};
            std::memcpy(row + 16 * x, pairs, sizeof pairs);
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
    // 3. Light 256 x 256. 4. Colour 512 x 512, each 2 x 2 block of texels straight from its doubled light.
    for (int y = 0; y < kCells; ++y) {
        float* top = g_scratch.light2 + (2 * y) * kHalf;
        float* bottom = top + kHalf;
        DoubleRow(g_scratch.light, kCells, y, [&](int x, float a, float b, float c, float d) {
            top[2 * x] = a;
            top[2 * x + 1] = b;
            bottom[2 * x] = c;
            bottom[2 * x + 1] = d;
        });
    }
    const Tint tint{c->lightColour[0] - c->shadeColour[0],
                    c->lightColour[1] - c->shadeColour[1],
                    c->lightColour[2] - c->shadeColour[2],
                    c->shadeColour[0],
                    c->shadeColour[1],
                    c->shadeColour[2]};
    Colours upper(tint), lower(tint);
    for (int y = 0; y < kHalf; ++y) {
        uint8_t* top = bits + (2 * y) * pitch;
        uint8_t* bottom = top + pitch;
        DoubleRow(g_scratch.light2, kHalf, y, [&](int x, float a, float b, float c, float d) {
            ColourPair(top + 8 * x, upper(a), upper(b));
            ColourPair(bottom + 8 * x, lower(c), lower(d));
        });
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
