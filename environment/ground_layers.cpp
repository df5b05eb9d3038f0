// Ground colour of a point: colour maps, the ecosystem's layers by height and slope, ground texture sampling; the
// terrain hash, the jittered ecosystem lookup and the subdivision of a patch's height grid.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"

namespace {

// Decides which ecosystem and which colour belong to a ground point and adds fine height detail
// that depends on the ecosystem, from one shared record. V3D_PlaceEcosystemMap has to run once a
// map and its size are set, since it derives the shifts and jitter that V3D_SampleEcosystem reads.
// Subdivision uses that lookup to scale its noise, while the colour query tries the colour maps
// before the layers of the ecosystem it is given. The detail and blend factors start at 1, so
// noise and jitter have full strength until they are changed.
V3DECOSYSTEMS g_eco = [] {
    V3DECOSYSTEMS eco{};
    for (float& f : eco.detail)
        f = 1.0f;
    eco.blendFactor = 1.0f;
    return eco;
}();

// Returns false and leaves the outputs untouched when the map has nothing for the point, so the
// caller can go on to the next map.
bool ColourMapPixel(const V3DCOLOURMAP& m, int x, int y, bool clamp, int* red, int* green, int* blue) {
    if (!m.enabled || !m.pixels)
        return false;
    // The subtraction is done in double and the indices are 64 bits wide, so distant points cannot
    // overflow an int.
    int64_t column = Trunc32((double(x) - m.originX) * m.scale), row = Trunc32((double(y) - m.originY) * m.scale);
    if (clamp) {
        column = column < 0 ? 0 : column >= m.width ? m.width - 1 : column;
        row = row < 0 ? 0 : row >= m.height ? m.height - 1 : row;
    } else if (column < 0 || row < 0 || column >= m.width || row >= m.height) {
        return false;
    }
    const uint8_t* p = m.pixels + (row * m.width + column) * 3;
    *red = p[0];
    *green = p[1];
    *blue = p[2];
    return true;
}

// A byte keeps its place in the word but goes through the table named for that place. The two hash
// halves name the tables in opposite order, so (a, b) and (b, a) are hashed differently.
uint32_t Permute(uint32_t v, int t0, int t1, int t2, int t3) {
    const auto& T = V3D_TerrainHashTables;
    return uint32_t(T[t0][v & 0xFF]) | uint32_t(T[t1][(v >> 8) & 0xFF]) << 8 | uint32_t(T[t2][(v >> 16) & 0xFF]) << 16 |
           uint32_t(T[t3][v >> 24]) << 24;
}

}  // namespace

V3DECOSYSTEMS& V3D_Ecosystems() {
    return g_eco;
}

int32_t V3D_TerrainHash(int32_t a, int32_t b) {
    return V3D_TerrainHashMix(V3D_TerrainHashFirst(a), V3D_TerrainHashSecond(b));
}

uint32_t V3D_TerrainHashFirst(int32_t a) {
    return Permute(uint32_t(a), 3, 2, 1, 0);
}

uint32_t V3D_TerrainHashSecond(int32_t b) {
    return Permute(uint32_t(b), 0, 1, 2, 3);
}

// Unsigned arithmetic wraps here by intent. The 31 bits kept, less 0x3fffffff, give -1073741823 to
// 1073741824, which the jitter scale divides by 2^30 to get about -1 to 1.
int32_t V3D_TerrainHashMix(uint32_t pa, uint32_t pb) {
    uint32_t n = pa * 57u + pb;
    n ^= n << 13;
    uint32_t r = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
    return int32_t(r) - 0x3fffffff;
}

// The largest jitter is half a map cell times the blend factor: side 4096 over 512 cells gives
// cells of 8, so points move by up to 4.
float V3D_EcosystemJitterScale(int side, int cells, float blendFactor) {
    if (cells <= 0)
        return 0.0f;
    return float((side / cells) >> 1) * blendFactor * (1.0f / 1073741824.0f);
}

void V3D_PlaceEcosystemMap(int side) {
    if (!g_eco.map)
        return;
    auto shift = [side](int cells) {
        int ratio = cells > 0 ? side / cells : 0;
        int s = 0;
        // Counts halvings, so the shift is the base-two logarithm rounded down: a ratio of 8 gives
        // 3, and so does 12.
        while (ratio >= 2) {
            ratio >>= 1;
            ++s;
        }
        return s;
    };
    g_eco.xShift = shift(g_eco.mapWidth);
    g_eco.yShift = shift(g_eco.mapHeight);
    g_eco.xJitter = V3D_EcosystemJitterScale(side, g_eco.mapWidth, g_eco.blendFactor);
    g_eco.yJitter = V3D_EcosystemJitterScale(side, g_eco.mapHeight, g_eco.blendFactor);
}

// Takes y before x. The jitter is a hash of the point itself, so borders between ecosystems look
// ragged yet a point gives the same answer on each call with the same map.
int V3D_SampleEcosystem(int y, int x) {
    if (!g_eco.map)
        return 0;
    int64_t j1 = Trunc32(V3D_TerrainHash(x, y) * double(g_eco.yJitter));
    int64_t j2 = Trunc32(V3D_TerrainHash(y, x) * double(g_eco.xJitter));
    // With xShift 3, x = 100 falls in column 12, but a jitter of -5 moves it to 95 and column 11.
    int64_t column = (x + j2) >> g_eco.xShift, row = (y + j1) >> g_eco.yShift;
    // Jitter can push a point near the edge off the map, hence the clamp.
    column = column < 0 ? 0 : column >= g_eco.mapWidth ? g_eco.mapWidth - 1 : column;
    row = row < 0 ? 0 : row >= g_eco.mapHeight ? g_eco.mapHeight - 1 : row;
    return g_eco.map[row * g_eco.mapStride + column];
}

int V3D_GetEcosystemAt(int flag, double x, double y) {
    return flag ? V3D_SampleEcosystem(Trunc32(y), Trunc32(x)) : 0;
}

// ---- Layers and colours -------------------------------------------------------------------------------------------

void V3D_SampleGroundTexture(int shift, const V3DGROUNDTEXTURE* texture, int x, int y, int* red, int* green,
                             int* blue) {
    shift = shift < 0 ? 0 : shift > 31 ? 31 : shift;
    // Up to shift 4 the full texture is read; beyond that one level is dropped per step, so the
    // texture keeps its size on the ground. A level that is absent falls back to the average
    // colour.
    int level = shift > 4 ? shift - 4 : 0;
    const uint8_t* pixel = texture->average;
    if (level < 16 && texture->levels[level]) {
        int w = texture->width >> level, h = texture->height >> level;
        // The masks repeat the texture and need power-of-two sizes. Shift 5 with a width of 256
        // reads level 1, 128 wide: x = 5000 gives 156, which wraps to 28.
        int row = (y >> shift) & (h - 1), column = (x >> shift) & (w - 1);
        pixel = texture->levels[level] + (size_t(row) * w + column) * 3;
    }
    *red = pixel[0];
    *green = pixel[1];
    *blue = pixel[2];
}

int V3D_LayerAccepts(const V3DGROUNDLAYER* layer, float height, float slope) {
    const V3DGROUNDLAYER& l = *layer;
    float t = (height - l.minHeight) * l.invRange;
    if (height < l.minHeight || height > l.maxHeight || slope < l.lowBound || slope > l.highBound)
        return 0;
    // The limit slides with height: from lowSlopeMin at the bottom of the range to lowSlopeMax
    // where t is 1. With 0 and 0.4, halfway up, slopes under 0.2 are refused.
    if (slope < l.lowSlopeMax * t + l.lowSlopeMin * (1.0f - t))
        return 0;
    if (slope > l.highSlopeMax * t + l.highSlopeMin * (1.0f - t))
        return 0;
    return 1;
}

void V3D_GetGroundColour(const V3DECOSYSTEM* ecosystem, int shift, int x, int y, float height, float slope, int* red,
                         int* green, int* blue, int* layer) {
    *layer = 0;
    // Later maps lie over earlier ones, and map 0 is the base: it is clamped at its edges, so once
    // enabled it answers for points outside it too.
    for (int i = g_eco.colourMapCount - 1; i >= 1; --i)
        if (ColourMapPixel(g_eco.colourMaps[i], x, y, false, red, green, blue))
            return;
    if (g_eco.colourMapCount > 0 && ColourMapPixel(g_eco.colourMaps[0], x, y, true, red, green, blue))
        return;
    if (g_eco.coloursOff || !ecosystem || ecosystem->layerCount <= 0) {
        *red = 220;
        *green = 220;
        *blue = 255;
        return;
    }
    int count = ecosystem->layerCount, position = 0, examined = 0, chosen = -1;
    // A negative jump takes the layer untested and zero takes it if it accepts. A positive jump on
    // acceptance skips that many layers: jump 2 at position 0 leads to position 3. A refusal moves
    // on by one.
    for (int steps = 0; steps < count && position < count && chosen < 0; ++steps) {
        examined = position;
        const V3DGROUNDLAYER& l = g_eco.layers[size_t(ecosystem->layers[position])];
        bool accepts = l.jump >= 0 && V3D_LayerAccepts(&l, height, slope);
        if (l.jump < 0 || (accepts && l.jump == 0))
            chosen = position;
        else
            position += accepts ? 1 + l.jump : 1;
    }
    // If the walk runs off the end, the last layer looked at is used.
    int index = ecosystem->layers[chosen >= 0 ? chosen : examined];
    const V3DGROUNDLAYER& l = g_eco.layers[size_t(index)];
    V3D_SampleGroundTexture(shift, &g_eco.textures[size_t(l.texture)], x, y, red, green, blue);
    *layer = index;
    if (g_eco.debugColours) {
        *red = ecosystem->red;
        *green = ecosystem->green;
        *blue = ecosystem->blue;
    }
}

void V3D_SetEcosystemDebugColours(int flag) {
    g_eco.debugColours = flag != 0;
}

// ---- Height grid subdivision --------------------------------------------------------------------------------------

void V3D_SubdivideHeightGrid(const float* parent, float* child1, float* child2, float* child3, float* child4, int x0,
                             int y0, int step, float amplitude) {
    // The kernel reads samples up to index 20 and a child starting at 16 must end within R, so the
    // grid has to be 21 points wide.
    constexpr int N = V3D_PATCH_GRID, R = 37;
    // Cubic midpoint of four equally spaced samples: 0, 1, 2, 3 gives (27 - 3) / 16 = 1.5.
    auto kernel = [](float a, float b, float c, float d) { return ((b + c) * 9.0f - (a + d)) * 0.0625f; };
    float rows[N][R];
    for (int r = 0; r < N; ++r) {
        const float* v = parent + r * N;
        for (int k = 0; k <= 18; ++k)
            rows[r][2 * k] = v[k + 1];
        for (int k = 0; k < 18; ++k)
            rows[r][2 * k + 1] = kernel(v[k], v[k + 1], v[k + 2], v[k + 3]);
    }
    float refined[R][R];
    for (int c = 0; c < R; ++c) {
        for (int k = 0; k <= 18; ++k)
            refined[2 * k][c] = rows[k + 1][c];
        for (int k = 0; k < 18; ++k)
            refined[2 * k + 1][c] = kernel(rows[k][c], rows[k + 1][c], rows[k + 2][c], rows[k + 3][c]);
    }
    const int half = step / 2;
    for (int i = 0; i < R; ++i) {
        // Points with both indices even come straight from the parent and get no noise, so parent
        // and child agree there.
        for (int j = (i & 1) ? 0 : 1; j < R; j += (i & 1) ? 1 : 2) {
            // Noise and ecosystem depend on world position alone, so neighbouring patches displace
            // a shared point equally.
            int x = x0 - step + j * half, y = y0 - step + i * half;
            float factor = g_eco.detail[V3D_SampleEcosystem(y, x) & 0xFF];
            refined[i][j] += float(V3D_TerrainHash(y, x)) * amplitude * factor;
        }
    }
    float* children[4] = {child1, child2, child3, child4};
    // Row and column starts: the first two children take the high-y half. Starts are 16 apart, so
    // children overlap by five samples.
    const int origins[4][2] = {{16, 0}, {16, 16}, {0, 0}, {0, 16}};
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < N; ++r)
            memcpy(children[k] + r * N, &refined[origins[k][0] + r][origins[k][1]], N * sizeof(float));
}

// ---- Colour maps ------------------------------------------------------------------------------------------------

int V3D_GetGroundColourMap(int index, int* originX, int* originY, int* width, int* height, float* scale) {
    if (index < 0 || index >= g_eco.colourMapCount)
        return 0;
    const V3DCOLOURMAP& m = g_eco.colourMaps[index];
    if (originX)
        *originX = m.originX;
    if (originY)
        *originY = m.originY;
    if (width)
        *width = m.width;
    if (height)
        *height = m.height;
    if (scale)
        *scale = m.scale;
    return m.enabled;
}

void V3D_SetGroundColourMapPlacement(int index, int originX, int originY, float scale) {
    if (index < 0 || index >= g_eco.colourMapCount)
        return;
    V3DCOLOURMAP& m = g_eco.colourMaps[index];
    m.originX = originX;
    m.originY = originY;
    m.scale = scale;
}

void V3D_EnableGroundColourMap(int index, int flag) {
    if (index < 0 || index >= g_eco.colourMapCount)
        return;
    V3DCOLOURMAP& m = g_eco.colourMaps[index];
    // A map without pixels stays disabled whatever the flag says.
    m.enabled = flag && m.pixels;
}

const V3DECOSYSTEM* V3D_EcosystemRecord(int index) {
    return index >= 0 && size_t(index) < g_eco.ecosystems.size() ? &g_eco.ecosystems[size_t(index)] : nullptr;
}
