// Level of detail of the heightfield terrain: the per-level tables, the interior lists made by each level's rule,
// the level update of a patch, the triangle budget and the vertex terms of the tessellation.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "environment/v3d_heightfield_render.h"
#include "environment/v3d_heightfield_terrain.h"
#include "math/fast_sqrt.h"

// clang-format off
const V3DHFLEVEL V3D_HeightfieldLevels[10] = {
    {32, 1, 16, 16, 32, 0, 0, 0, 0, 1},          {16, 2, 16, 16, 32, 0, 0, 0, 0, 1},
    {16, 2, 8, 8, 16, 1, 8, 9, 10, 4},           {8, 4, 8, 8, 16, 1, 16, 13, 48, 4},
    {8, 4, 4, 4, 8, 3, 48, 37, 144, 16},         {4, 8, 4, 4, 8, 3, 96, 61, 288, 16},
    {4, 8, 2, 2, 4, 7, 224, 141, 672, 32},       {2, 16, 2, 2, 4, 7, 448, 253, 1344, 32},
    {2, 16, 1, 1, 2, 15, 960, 541, 2880, 64},    {1, 32, 1, 1, 2, 15, 1920, 1021, 5760, 64},
};
// Border triangles per ring apex, by own level and then the neighbour's. Apexes times this value
// must equal the border steps of the finer level: level 2 beside level 9 has 2 apexes of 16
// triangles for 32 steps.
const uint8_t V3D_HeightfieldFans[10][10] = {
    {1, 2, 2, 4, 4, 8, 8, 16, 16, 32}, {2, 2, 2, 4, 4, 8, 8, 16, 16, 32}, {1, 1, 1, 2, 2, 4, 4, 8, 8, 16},
    {2, 2, 2, 2, 2, 4, 4, 8, 8, 16},   {1, 1, 1, 1, 1, 2, 2, 4, 4, 8},    {2, 2, 2, 2, 2, 2, 2, 4, 4, 8},
    {1, 1, 1, 1, 1, 1, 1, 2, 2, 4},    {2, 2, 2, 2, 2, 2, 2, 2, 2, 4},    {1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
};
// clang-format on

namespace {

using Point = std::pair<int, int>;  // (x, y)
using Triangle = std::array<Point, 3>;

// Every triangle of a level's full mesh (all four neighbours at the same level), counter-clockwise from above.
std::vector<Triangle> LevelTriangles(int level) {
    std::vector<Triangle> out;
    if (level == 0) {
        const Point c{16, 16}, corners[4] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
        for (int k = 0; k < 4; ++k)
            out.push_back({c, corners[k], corners[(k + 1) % 4]});
        return out;
    }
    // Even levels split a cell into four around its centre; odd levels cut it in two. The triangle
    // count therefore doubles from level to level: 4, 8, 16 and so on.
    const int s = V3D_HeightfieldLevels[level].spacing;
    for (int row = 0; row < 32 / s; ++row)
        for (int column = 0; column < 32 / s; ++column) {
            const int x0 = column * s, y0 = row * s, x1 = x0 + s, y1 = y0 + s;
            const Point p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            if (level % 2 == 0) {
                const Point c{x0 + s / 2, y0 + s / 2};
                for (int k = 0; k < 4; ++k)
                    out.push_back({c, p[k], p[(k + 1) % 4]});
            } else if ((row + column) % 2 == 0) {
                // The diagonal alternates from cell to cell, so diagonals meet at shared points.
                // At level 1 the four of them meet in the patch centre, which lets that level be
                // drawn as a fan.
                out.push_back({p[0], p[1], p[2]});
                out.push_back({p[0], p[2], p[3]});
            } else {
                out.push_back({p[0], p[1], p[3]});
                out.push_back({p[1], p[2], p[3]});
            }
        }
    return out;
}

// True when the edge runs along one side of the patch; merely touching the border with one end
// does not count.
bool OnBorder(Point a, Point b) {
    return (a.first == b.first && (a.first == 0 || a.first == 32)) ||
           (a.second == b.second && (a.second == 0 || a.second == 32));
}

std::set<Point> VerticesOf(const std::vector<Triangle>& triangles) {
    std::set<Point> out;
    for (const Triangle& t : triangles)
        out.insert(t.begin(), t.end());
    return out;
}

// The packed form of a vertex of the level: its morph bit when the level below lacks it, and its parents' selector.
std::pair<uint8_t, uint8_t> Pack(Point p, int level, const std::set<Point>& below) {
    // A vertex the coarser level lacks has to slide in from that level's surface as the patch
    // refines.
    const bool morph = !below.count(p);
    bool selector = false;
    if (morph) {
        const int s = V3D_HeightfieldLevels[level].spacing;
        if (level % 2 == 0)
            selector = ((p.first / s) + (p.second / s)) % 2 != 0;  // the cell's diagonal, as the odd level below cuts it
        else
            selector = p.first % (2 * s) == 0;  // on a vertical side of the coarser grid
    }
    // Coordinates reach 32 at most, which leaves the top bit of both bytes free. The level 2
    // centre (24, 8) lies in cell (1, 0), an odd one, and packs to 0x98, 0x88.
    return {uint8_t(p.first | (morph ? 0x80 : 0)), uint8_t(p.second | (selector ? 0x80 : 0))};
}

// Needs a level of at least 1, because it compares with the level below.
V3DHFINTERIOR MakeInterior(int level) {
    V3DHFINTERIOR out;
    const std::set<Point> below = VerticesOf(LevelTriangles(level - 1));
    if (level == 2) {
        // The fan around the centre, its order as drawn.
        const Point order[9] = {{8, 8}, {16, 0}, {16, 16}, {0, 16}, {8, 24}, {24, 8}, {32, 16}, {24, 24}, {16, 32}};
        out.kind = 1;
        for (Point p : order) {
            const auto [a, b] = Pack(p, level, below);
            out.vertices.insert(out.vertices.end(), {a, b});
        }
        // Starts at the centre (16, 16), goes round the eight outer points and repeats the first
        // one to close the fan: ten indices for eight triangles.
        out.indices = {2, 1, 5, 6, 7, 8, 4, 3, 0, 1};
        return out;
    }
    std::vector<Triangle> interior;
    // Triangles with an edge on the border are left out, since the ring pass draws that strip to
    // suit the neighbours' levels.
    for (const Triangle& t : LevelTriangles(level))
        if (!OnBorder(t[0], t[1]) && !OnBorder(t[1], t[2]) && !OnBorder(t[2], t[0]))
            interior.push_back(t);
    // Row order: y ascending, then x.
    const auto rowOrder = [](Point a, Point b) { return a.second != b.second ? a.second < b.second : a.first < b.first; };
    const std::set<Point> used = VerticesOf(interior);
    std::vector<Point> points(used.begin(), used.end());
    std::sort(points.begin(), points.end(), rowOrder);
    out.kind = 2;
    for (Point p : points) {
        const auto [a, b] = Pack(p, level, below);
        out.vertices.insert(out.vertices.end(), {a, b});
    }
    // The search relies on the points being sorted by the same rule and holding every vertex of
    // these triangles.
    for (const Triangle& t : interior)
        for (Point p : t)
            out.indices.push_back(uint16_t(std::lower_bound(points.begin(), points.end(), p, rowOrder) - points.begin()));
    return out;
}

// Levels 0 and 1 stay empty: they have nothing between centre and border.
struct Interiors {
    V3DHFINTERIOR levels[10];
    Interiors() {
        for (int level = 2; level < 10; ++level)
            levels[level] = MakeInterior(level);
    }
};

V3DHFFRAME g_frame;
float g_detailScale = 0.65f;
uint32_t g_terrainColour = 0xFFFFFFFFu;
float g_secondU[33], g_secondV[33];

}  // namespace

// The lists are built on the first call and then shared; levels outside 2 to 9 give null.
const V3DHFINTERIOR* V3D_HeightfieldInterior(int level) {
    static const Interiors interiors;
    return level >= 2 && level <= 9 ? &interiors.levels[level] : nullptr;
}

// Four level 2 neighbours around a level 2 patch give 4 sides of 2 triangles, 8 in all; with its 8
// interior ones that makes the full mesh of 16.
int V3D_HeightfieldRingTriangles(int level, const int neighbourLevels[4]) {
    if (level < 0 || level > 9)
        return 0;
    int count = 0;
    for (int side = 0; side < 4; ++side)
        count += (V3D_HeightfieldLevels[level].ringPerSide + 1) *
                 V3D_HeightfieldFans[level][std::clamp(neighbourLevels[side], 0, 9)];
    return count;
}

V3DHFFRAME& V3D_HeightfieldFrame() {
    return g_frame;
}

void V3D_UpdatePatchLod(V3DHFPATCHRECORD* patch) {
    // The stamp lets a patch be evaluated once per frame, whether it comes up first as itself or
    // as a neighbour, so both sides of a border see the same level and morph.
    if (!patch || patch->stamp == g_frame.stamp)
        return;
    patch->stamp = g_frame.stamp;
    if (!patch->data)
        return;
    const float half = 16.0f * g_frame.cellSize;
    const float dx = patch->x0 + half - g_frame.cameraX, dy = patch->y0 + half - g_frame.cameraY;
    const float dz = patch->data->heights[16 * V3D_HF_POINTS + 16] - g_frame.cameraZ;
    const float d = V3D_FastSqrt(dx * dx + dy * dy + dz * dz);
    patch->farDistance = d + g_frame.patchRadius;
    // Distance is taken to the near side of the patch and stops at zero when the camera is within
    // the radius.
    const float h = std::max((d - g_frame.patchRadius) * g_frame.detailFactor, 0.0f);
    const float* thresholds = patch->data->errors;
    int i = 0;
    // Relies on the errors falling from coarse to fine, as the loop stops at the first one that is
    // small enough.
    while (i < V3D_HF_LEVELS && thresholds[i] > h)
        ++i;
    if (i == 0) {
        patch->level = 1;
        patch->morph = 0.0f;
    } else if (i >= 9) {
        patch->level = 9;
        patch->morph = 1.0f;
    } else {
        // Morph is 0 at the coarser threshold and 1 at the finer. With thresholds 8 and 4 and h =
        // 5, the level is 2 and the morph 1 - 1/4 = 0.75.
        patch->level = i + 1;
        const float range = thresholds[i - 1] - thresholds[i];
        patch->morph = range > 0.0f ? 1.0f - (h - thresholds[i]) / range : 1.0f;
    }
}

float V3D_GetHeightfieldDetailScale() {
    return g_detailScale;
}

void V3D_SetHeightfieldDetailScale(float scale) {
    g_detailScale = scale;
}

// Steers the scale towards 10000 triangles a frame. A larger scale makes patches count as farther
// away and so coarser: 20000 triangles give a ratio of -1 and raise 0.65 to 0.75. Within five
// percent nothing changes, which avoids constant small shifts.
void V3D_AdjustHeightfieldDetail(int triangles) {
    const float ratio = float(5000 - (triangles >> 1)) / 5000.0f;
    if (std::fabs(ratio) > 0.05f)
        g_detailScale = std::max(g_detailScale - ratio * 0.1f, 0.00001f);
}

// Morph 1 gives the own height, 0 the parents' mean, with the parents cut to whole numbers first.
// Parents 10.7 and 12.2, height 15 and morph 0.5 give 5.5 + 7.5 = 13.
float V3D_MorphHeight(float height, float parent1, float parent2, float morph) {
    return (std::trunc(parent1) + std::trunc(parent2)) * ((1.0f - morph) * 0.5f) + height * morph;
}

// 255 means no fog and 0 full fog. From 100 to 300, a depth of 150 gives 191. The test on the
// scale avoids dividing by zero when both distances are equal.
int V3D_HeightfieldFog(float depth, float start, float end) {
    if (depth < start)
        return 255;
    if (depth > end)
        return 0;
    const float scale = end > start ? 255.0f / (end - start) : 0.0f;
    return std::clamp(int(std::lround((end - depth) * scale)), 0, 255);
}

void V3D_SetTerrainColor(int red, int green, int blue) {
    // Components are masked, not clamped: 256 becomes 0. Alpha is fixed at full.
    g_terrainColour = 0xFF000000u | uint32_t(red & 255) << 16 | uint32_t(green & 255) << 8 | uint32_t(blue & 255);
}

void V3D_GetTerrainColor(int* red, int* green, int* blue) {
    if (red)
        *red = int(g_terrainColour >> 16 & 255);
    if (green)
        *green = int(g_terrainColour >> 8 & 255);
    if (blue)
        *blue = int(g_terrainColour & 255);
}

uint32_t V3D_GetTerrainColorWord() {
    return g_terrainColour;
}

// Sets coordinates for the 33 grid lines of a patch; they stay in force for later patches until
// written again.
void V3D_SetPatchSecondUV(float u, float v, float step) {
    for (int i = 0; i < 33; ++i) {
        g_secondU[i] = u + float(i) * step;
        g_secondV[i] = v + float(i) * step;
    }
}

// The array is writable, and the terrain walk overwrites it when the window has no second texture.
float* V3D_PatchSecondU() {
    return g_secondU;
}

float* V3D_PatchSecondV() {
    return g_secondV;
}
