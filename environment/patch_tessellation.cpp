// Patch tessellation into the patch vertex buffers, the season state, the ecosystem detail factors and the ambience
// of the ecosystem around a point.
#include "environment/v3d_patch_tessellation.h"

#include <climits>
#include <cstring>

#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain_env.h"
#include "math/fast_sqrt.h"
#include "render/v3d_buffers.h"

namespace {

// The grid is the 17 x 17 vertices of a patch plus two samples on each side, so sample index 2
// lies on the patch's own edge.
constexpr int kGrid = V3D_PATCH_GRID;  // 21 samples a side
constexpr int M = kGrid - 2;           // 19 inner samples a side, from -1 to 17 steps
constexpr int kMap = 33;               // colour map texels a side

struct Season {
    int index = 0;
    // One caller-owned pointer per season; the code here only stores it and hands it back.
    void* data[V3D_MAX_SEASONS] = {};
};
Season g_season;

// One tessellation's scratch: per sample its ecosystem byte, material byte and weight (of the vertices only); per
// inner sample its normal and colour bytes (of the vertices only, kept for the map export).
struct Scratch {
    uint8_t eco[kGrid * kGrid];
    uint8_t material[kGrid * kGrid];
    float weight[kGrid * kGrid];
    float normal[M * M][3];
    uint8_t colour[M * M][4];
};
// One shared scratch for every tessellation: the next one overwrites it, so results must be read
// before another patch is built.
Scratch g_tessellation;

// Stands in for the parent's colour map when a node has no parent patch; it has the same 33-texel
// row stride, so WriteVertices needs no special case.
const uint8_t g_noParent[kMap * kMap * 4] = {};

// The whole part of log2(step), capped at 19, by counting halvings: step 4096 gives 12, and step 1
// or less gives 0.
int Level(int step) {
    int level = 0;
    for (; step > 1 && level < 19; step >>= 1)
        ++level;
    return level;
}

struct Colour {
    int red = 0, green = 0, blue = 0, layer = 0;
};
// The ecosystem records of one tessellation, the last one looked up kept (neighbouring samples share it).
class Records {
public:
    // index_ starts at INT_MIN, so the first lookup reaches V3D_EcosystemRecord. A null result is
    // remembered like any other.
    const V3DECOSYSTEM* operator()(int index) {
        if (index != index_) {
            index_ = index;
            record_ = V3D_EcosystemRecord(index);
        }
        return record_;
    }

private:
    int index_ = INT_MIN;
    const V3DECOSYSTEM* record_ = nullptr;
};

Colour GroundColour(const V3DECOSYSTEM* record, int level, int x, int y, float height, float slope) {
    Colour c;
    V3D_GetGroundColour(record, level, x, y, height, slope, &c.red, &c.green, &c.blue, &c.layer);
    return c;
}

// The colour and layer of one vertex: the ecosystem's, or its blend with the painted material's. base: the season's
// first ecosystem.
Colour SampleColour(Records& records, int base, int eco, int material, float weight, int level, int x, int y,
                    float height, float slope) {
    // The stored bytes count from the season's first ecosystem, so both need the base to become
    // record indices.
    int e = eco + base, m = material + base;
    // Without a painted material the two indices are equal, and one ground colour lookup is enough
    // whatever the weight.
    if (e == m)
        return GroundColour(records(e), level, x, y, height, slope);
    Colour painted = GroundColour(records(m), level, x, y, height, slope);
    if (weight >= 1.0f)
        return painted;
    Colour own = GroundColour(records(e), level, x, y, height, slope);
    Colour out;
    // Linear blend, truncated to whole numbers: own 100, painted 200 and weight 0.25 give 125.
    out.red = int(own.red + (painted.red - own.red) * weight);
    out.green = int(own.green + (painted.green - own.green) * weight);
    out.blue = int(own.blue + (painted.blue - own.blue) * weight);
    // A layer is an index and cannot be interpolated, so it switches at a threshold. From weight
    // 0.38 up the painted layer is used, although the colour is still mostly the ecosystem's own
    // there.
    out.layer = weight >= 0.38f ? painted.layer : own.layer;
    return out;
}

// Turns the layer byte of a vertex colour back into a full layer index and looks up its blend
// class. Null means the layer or its class is out of range, and the vertex then gets zero weights.
const V3DBLENDCLASS* BlendClassOf(const V3DECOSYSTEMS& eco, size_t layerCount, int layerBase, int storedLayer) {
    // The unsigned cast makes a negative sum very large, so the one comparison below rejects both
    // ends.
    size_t index = size_t(storedLayer + layerBase);
    if (index >= layerCount)
        return nullptr;
    int blend = eco.layers[index].blendClass;
    return blend >= 0 && blend < V3D_MAX_BLEND_CLASSES ? &eco.blendClasses[blend] : nullptr;
}

// Rounds halves up: 10 and 13 give 12. The sum is computed as int, so 255 and 255 do not wrap.
uint8_t Average(uint8_t a, uint8_t b) {
    return uint8_t((a + b + 1) >> 1);
}

// Spreads the 17 x 17 vertex colours over 33 x 33 texels: vertices land on even rows and columns,
// and the texels between them are averages. This gives each quadrant 17 x 17 texels, one for each
// vertex of a child patch.
void BuildColourMap(uint8_t* map) {
    for (int i = 0; i < 17; ++i) {
        uint8_t* row = map + (2 * i) * kMap * 4;
        for (int j = 0; j < 17; ++j)
            memcpy(row + 2 * j * 4, g_tessellation.colour[(i + 1) * M + j + 1], 4);
        for (int j = 0; j < 16; ++j)
            for (int b = 0; b < 4; ++b)
                row[(2 * j + 1) * 4 + b] = Average(row[2 * j * 4 + b], row[(2 * j + 2) * 4 + b]);
    }
    // The odd rows come last because they average the complete even rows above and below,
    // including the odd columns just filled in.
    for (int i = 1; i < kMap; i += 2)
        for (int t = 0; t < kMap * 4; ++t)
            map[i * kMap * 4 + t] = Average(map[(i - 1) * kMap * 4 + t], map[(i + 1) * kMap * 4 + t]);
}

// Copies bytes, so the output needs no float alignment.
void PutFloats(uint8_t* out, const float* values, int count) {
    memcpy(out, values, sizeof(float) * size_t(count));
}

// Writes the 289 vertices; returns the summed class bytes of their blend classes.
int WriteVertices(uint8_t* vertices, const V3DPATCHCACHE* patch, int32_t x0, int32_t y0, int32_t step,
                  const uint8_t* parentColours) {
    // Only the fraction of the patch origin is kept, so texture coordinates stay small and keep
    // their float precision far from the world origin. With one repeat per 32768 units, x0 = 40960
    // is 1.25 repeats and starts at 0.25.
    auto fraction = [](double t) { return float(t - double(int64_t(t))); };
    float u0 = fraction(x0 / 32768.0), v0 = fraction(y0 / 32768.0);
    const V3DECOSYSTEMS& eco = V3D_Ecosystems();
    const int layerBase = V3D_GetSeasonLayerBase();
    const size_t layerCount = eco.layers.size();
    int classes = 0;
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j) {
            // The vertex layout in bytes: position at 0, own colour at 12, parent colour at 16,
            // texture coordinates at 20, blend weights at 28 and normal at 40, ending at 52.
            uint8_t* v = vertices + (i * 17 + j) * V3D_PATCH_VERTEX_BYTES;
            // The inner arrays start one step before the patch, so vertex (0, 0) is entry 1 * 19 +
            // 1 = 20.
            int inner = (i + 1) * M + j + 1;
            const float position[3] = {float(j * step), float(i * step), GridAt(patch->heights, i, j)};
            PutFloats(v, position, 3);
            memcpy(v + 12, g_tessellation.colour[inner], 4);
            // A parent texel is one child step wide, so row i and column j index the parent's map
            // directly, but with its stride of 33.
            memcpy(v + 16, parentColours + (i * kMap + j) * 4, 4);
            const float uv[2] = {u0 + float(j * step) / 32768.0f, v0 + float(i * step) / 32768.0f};
            PutFloats(v + 20, uv, 2);
            const V3DBLENDCLASS* blend = BlendClassOf(eco, layerCount, layerBase, g_tessellation.colour[inner][3]);
            const float none[3] = {};
            PutFloats(v + 28, blend ? blend->weights : none, 3);
            PutFloats(v + 40, g_tessellation.normal[inner], 3);
            classes += blend ? blend->kind : 0;
        }
    return classes;
}

}  // namespace

// ---- Preparing and tessellating -----------------------------------------------------------------------------------

void V3D_PreparePatch(V3DPATCHNODE* node, int32_t stamp, V3DTERRAIN* terrain) {
    if (!node)
        return;
    // A node gets its buffer on first use. If none can be had, the node is left without a patch
    // and a later call tries again.
    if (!node->patch) {
        node->patch = V3D_TakePatchBuffer();
        if (!node->patch)
            return;
    } else if (node->patch->stamp == stamp) {
        return;
    }
    // The stamp marks the patch as done for this value, so further calls with the same stamp
    // return early. A freshly taken buffer is tessellated whatever stamp it carries.
    node->patch->stamp = stamp;
    V3D_CollectPatchCutouts(terrain, node);
    const uint8_t* parentColours = g_noParent;
    if (node->parent && node->parent->patch) {
        int quadrant = node->flags & V3D_PATCH_QUADRANT;
        // Bit 0 of the quadrant selects the half of larger x and bit 1 the half of larger y, each
        // 16 texels in. Quadrant 3 starts at byte (16 * 33 + 16) * 4 = 2176. The parent has to be
        // tessellated before its child for these colours to be current.
        parentColours = node->parent->patch->colours + ((quadrant >> 1) * 16 * kMap + (quadrant & 1) * 16) * 4;
    }
    V3D_TessellatePatch(node->patch, node, terrain, node->heights, node->x0, node->y0, node->step, parentColours);
}

// Works in passes that depend on each other: displaced heights first, then normals from
// neighbouring heights, then colours from height and slope, and last the colour map and the
// vertices. The base heights are only read; the displaced ones go into the patch.
void V3D_TessellatePatch(V3DPATCHCACHE* patch, V3DPATCHNODE* node, V3DTERRAIN* terrain, const float* baseHeights,
                         int32_t x0, int32_t y0, int32_t step, const uint8_t* parentColours) {
    if (!patch || !baseHeights || step <= 0)
        return;
    // Sixty-four bits keep x0 + 18 * d from overflowing before it is clamped to the 32-bit range.
    int64_t d = step;
    V3DBOXNODE* features = V3D_QueryDisplacementFeatures(terrain, Clamp32(x0 - 2 * d), Clamp32(y0 - 2 * d),
                                                         Clamp32(x0 + 18 * d), Clamp32(y0 + 18 * d));
    // The world coordinates of the sample columns and rows, from two steps before x0, y0.
    int32_t xs[kGrid], ys[kGrid];
    for (int i = 0; i < kGrid; ++i) {
        xs[i] = Clamp32(x0 + (i - 2) * d);
        ys[i] = Clamp32(y0 + (i - 2) * d);
    }
    // The samples around the 17 x 17 vertices only feed the normals: the ground colours are the vertices' own.
    float lo = 1e38f, hi = -1e38f;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            int k = i * kGrid + j;
            const int32_t x = xs[j], y = ys[i];
            const bool vertex = i >= 2 && i < kGrid - 2 && j >= 2 && j < kGrid - 2;
            // The material starts equal to the ecosystem, so a sample that no feature paints takes
            // the single-lookup path in SampleColour.
            int eco = vertex ? V3D_SampleEcosystem(y, x) : 0, material = eco;
            float weight = 0.0f, h = baseHeights[k];
            if (features)
                h = V3D_EvalDisplacement(features, h, x, y, float(step), &material, &weight);
            patch->heights[k] = h;
            g_tessellation.eco[k] = uint8_t(eco);
            g_tessellation.material[k] = uint8_t(material);
            g_tessellation.weight[k] = weight;
            // The range covers the two border samples on each side too, so it can be slightly
            // wider than that of the vertices.
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
        }
    patch->minHeight = lo;
    patch->maxHeight = hi;
    patch->midHeight = (lo + hi) * 0.5f;
    // Displacement can push heights beyond what the ancestors recorded, so their ranges are
    // widened to enclose this patch. They are never narrowed here, and the ancestors' midHeight
    // stays as it was.
    for (V3DPATCHNODE* a = node ? node->parent : nullptr; a; a = a->parent)
        if (V3DPATCHCACHE* p = a->patch) {
            p->minHeight = lo < p->minHeight ? lo : p->minHeight;
            p->maxHeight = hi > p->maxHeight ? hi : p->maxHeight;
        }

    int level = Level(step), layerBase = V3D_GetSeasonLayerBase(), ecoBase = V3D_GetSeasonEcosystemBase();
    // Central differences span two steps, hence 0.5 / step. With step 16, heights 100 to the left
    // and 132 to the right give an x component of -1, a slope of 45 degrees.
    float half = 0.5f / float(step);
    const float* h = patch->heights;
    for (int i = 0; i < 17; ++i) {
        for (int j = 0; j < 17; ++j) {
            int k = (i + 2) * kGrid + j + 2;
            float* n = g_tessellation.normal[(i + 1) * M + j + 1];
            n[0] = (h[k - 1] - h[k + 1]) * half;
            n[1] = (h[k - kGrid] - h[k + kGrid]) * half;
            n[2] = 1.0f;
        }
        // Normalizes the 17 vertex normals of the row in one call. This must precede the colour
        // pass, which takes the z component as its slope value: about 1 on level ground, less on
        // steep ground.
        V3D_FastNormalizeArray(g_tessellation.normal[(i + 1) * M + 1], sizeof g_tessellation.normal[0], 17);
    }
    // The colours' height jitter hashes (x + 4, y - 2): each column's and row's half of the hash is taken once.
    uint32_t hashX[17], hashY[17];
    for (int i = 0; i < 17; ++i) {
        hashX[i] = V3D_TerrainHashFirst(xs[i + 2] + 4);
        hashY[i] = V3D_TerrainHashSecond(ys[i + 2] - 2);
    }
    Records records;
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j) {
            int k = (i + 2) * kGrid + j + 2;
            const float* n = g_tessellation.normal[(i + 1) * M + j + 1];
            const int32_t x = xs[j + 2], y = ys[i + 2];
            // Only the height used to choose the colour is shifted, never the stored one. A hash
            // value of 2^30 shifts it by 500 units.
            float jittered = h[k] + float(V3D_TerrainHashMix(hashX[j], hashY[i])) * (1000.0f / 2147483648.0f);
            Colour c = SampleColour(records, ecoBase, g_tessellation.eco[k], g_tessellation.material[k],
                                    g_tessellation.weight[k], level, x, y, jittered, n[2]);
            uint8_t* out = g_tessellation.colour[(i + 1) * M + j + 1];
            // The bytes are stored as blue, green, red and layer. The layer is kept relative to
            // the season's first layer so that it can fit a byte; BlendClassOf adds the base back.
            out[0] = uint8_t(c.blue);
            out[1] = uint8_t(c.green);
            out[2] = uint8_t(c.red);
            out[3] = uint8_t(c.layer - layerBase);
        }
    // Done before the lock, so children can read this patch's colours even when its vertex buffer
    // cannot be locked.
    BuildColourMap(patch->colours);

    // A buffer that cannot be locked keeps its previous vertices.
    auto* vertices = static_cast<uint8_t*>(V3D_LockVertexBuffer(patch->vertices, V3D_PATCH_VERTS * V3D_PATCH_VERTS));
    if (!vertices)
        return;
    // Set only together with new vertices, so the flag keeps describing what the buffer holds.
    patch->rainPass = WriteVertices(vertices, patch, x0, y0, step, parentColours) != 0;
    V3D_UnlockVertexBuffer(patch->vertices);
}

// Reads the scratch of the latest tessellation, valid until the next one. Rows and columns 0 to 16
// are the ones filled in.
const float* V3D_TessellatedNormal(int row, int column) {
    return g_tessellation.normal[(row + 1) * M + column + 1];
}

// Same lifetime and range as the normals; the bytes are blue, green, red and season-relative
// layer.
const uint8_t* V3D_TessellatedColour(int row, int column) {
    return g_tessellation.colour[(row + 1) * M + column + 1];
}

// ---- Seasons and factors ------------------------------------------------------------------------------------------

void V3D_SetTerrainSeason(int index, V3DTERRAIN* terrain) {
    // Setting the current season again returns here, so it does not discard the patches.
    if (index < 0 || index >= V3D_MAX_SEASONS || index == g_season.index)
        return;
    // Stored before the invalidation, so patches rebuilt afterwards take the new season's
    // ecosystem and layer bases.
    g_season.index = index;
    if (terrain && terrain->patchTree)
        InvalidateWholeTerrain(terrain);
}

int V3D_GetTerrainSeason() {
    return g_season.index;
}

void* V3D_GetTerrainSeasonData() {
    return g_season.data[g_season.index];
}

void V3D_SetTerrainSeasonData(void* data) {
    g_season.data[g_season.index] = data;
}

// The map's ecosystem bytes are the same in every season; adding this base is what selects the
// season's own records.
int V3D_GetSeasonEcosystemBase() {
    return V3D_Ecosystems().seasons[g_season.index].firstEcosystem;
}

int V3D_GetSeasonLayerBase() {
    return V3D_Ecosystems().seasons[g_season.index].firstLayer;
}

float V3D_GetEcosystemFactor(int index) {
    // An index outside the 256 entries gives the neutral factor 1; the setter ignores such an
    // index.
    return index < 0 || index > 255 ? 1.0f : V3D_Ecosystems().detail[index];
}

void V3D_SetEcosystemFactor(int index, float value) {
    if (index >= 0 && index <= 255)
        V3D_Ecosystems().detail[index] = value;
}

void V3D_RefreshTerrainPatches(V3DTERRAIN* terrain) {
    if (terrain && terrain->patchTree)
        InvalidateWholeTerrain(terrain);
}

// ---- Ambience -----------------------------------------------------------------------------------------------------

const char* V3D_GetAmbienceAt(double x, double y, float time, int* volume, int* ecosystem) {
    const V3DECOSYSTEMS& eco = V3D_Ecosystems();
    // Without a map neither output is written.
    if (!eco.map || eco.mapWidth <= 0 || eco.mapHeight <= 0)
        return nullptr;
    int count[256] = {};
    // World units become map cells by a shift: with an xShift of 12, x = 10000 falls in column 2.
    int64_t column = Trunc32(x) >> eco.xShift, row = Trunc32(y) >> eco.yShift;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int64_t c = column + dx, r = row + dy;
            // Cells beyond the border are clamped, not skipped, so there are always nine votes.
            // Around cell (0, 0) the corner cell itself gets four of them.
            c = c < 0 ? 0 : c >= eco.mapWidth ? eco.mapWidth - 1 : c;
            r = r < 0 ? 0 : r >= eco.mapHeight ? eco.mapHeight - 1 : r;
            ++count[eco.map[r * eco.mapStride + c]];
        }
    int winner = 0;
    // The strict comparison lets the lowest index win a tie: four votes each for 3 and 7 give 3.
    for (int b = 1; b < 256; ++b)
        if (count[b] > count[winner])
            winner = b;
    // This is the map's own byte without the season base, and it is written even when no ambience
    // is found below.
    if (ecosystem)
        *ecosystem = winner;
    const V3DECOSYSTEM* record = V3D_EcosystemRecord(winner + V3D_GetSeasonEcosystemBase());
    if (!record || !record->ambiances || !record->ambiances->head)
        return nullptr;
    const V3DAMBIANCE* chosen = nullptr;
    // Takes the first entry whose interval contains the time, start included and end excluded. If
    // none does, the loop runs out and the last entry of the list remains chosen.
    for (V3DLISTNODE* n = record->ambiances->head; n; n = n->next) {
        chosen = static_cast<const V3DAMBIANCE*>(n->data);
        if (chosen->start <= time && time < chosen->end)
            break;
    }
    if (volume)
        *volume = chosen->volume;
    return chosen->name;
}
