// The map and mesh exports of the displacement terrain.
#include "environment/v3d_terrain_exports.h"

#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "environment/terrain_local.h"
#include "environment/v3d_patch_tessellation.h"

namespace {

constexpr int kHeaderBytes = 18;
constexpr int kMaxSide = 16384;
// A stamp no caller uses: the export's own tessellation.
constexpr int32_t kExportStamp = -55;
// The fixed light of the lit map.
constexpr float kLight[3] = {-0.0384219f, -0.64317f, 0.764759f};

struct MapExport {
    FILE* file = nullptr;
    int side = 0;  // pixels a side
    int cell = 1;  // world units per pixel
    bool onePixel = false;
    bool lit = false;
};
MapExport g_map;

int g_objCounter = 1;

// A plain file name in the working folder: no separators, no "..", no drive.
bool SafeName(const char* name) {
    return name && name[0] && !strchr(name, '/') && !strchr(name, '\\') && !strchr(name, ':') && !strstr(name, "..");
}

// Whether level is one of the tree's steps (the root's step halved some number of times).
bool IsTreeStep(const V3DPATCHNODE* root, int level) {
    if (level <= 0)
        return false;
    for (int s = root->step; s >= level; s /= 2)
        if (s == level)
            return true;
    return false;
}

void PutPixel(int px, int py, const uint8_t* bgr) {
    if (px < 0 || py < 0 || px >= g_map.side || py >= g_map.side)
        return;
    long offset = kHeaderBytes + (long(py) * g_map.side + px) * 3;
    if (fseek(g_map.file, offset, SEEK_SET) == 0)
        fwrite(bgr, 1, 3, g_map.file);
}

}  // namespace

void V3D_ExportTerrainMap(V3DTERRAIN* terrain, const char* name, int unitsPerPixel, int side, int detail) {
    if (!terrain || !terrain->patchTree || !SafeName(name) || unitsPerPixel <= 0 || side < 1 || side > kMaxSide)
        return;
    V3DPATCHNODE* root = terrain->patchTree;
    int p = root->x1 / unitsPerPixel;
    int level = detail ? p / 16 : p;
    if (!IsTreeStep(root, level)) {
        LogPrintf(0, "Map export: step %d is none of the terrain's\n", level);
        return;
    }
    FILE* file = fopen(name, "wb");
    if (!file)
        return;
    const uint8_t header[kHeaderBytes] = {
        0,  0, 2, 0, 0, 0, 0, 24, 0, 0, 0, 0, uint8_t(side), uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8),
        24, 0};
    fwrite(header, 1, sizeof header, file);
    // The whole image is in the file even where no patch writes (off the terrain, or a patch that failed): black.
    if (fseek(file, kHeaderBytes + long(side) * side * 3 - 1, SEEK_SET) == 0)
        fputc(0, file);
    // The detailed map is lit by a fixed light; the one-pixel-per-patch overview keeps the plain colours.
    g_map = MapExport{file, side, detail ? level : level * 16, !detail, detail != 0};
    V3D_ExportPatchColours(terrain, root, level);
    g_map = MapExport{};
    fclose(file);
}

void V3D_ExportPatchColours(V3DTERRAIN* terrain, V3DPATCHNODE* node, int level) {
    if (!node || PatchOrigin(node) == 0 || !g_map.file || node->step < level)
        return;
    if (node->step == level) {
        // A patch already made for the export keeps no colours in the scratch: make it again.
        if (node->patch && node->patch->stamp == kExportStamp)
            node->patch->stamp = kNoStamp;
        V3D_PreparePatch(node, kExportStamp, terrain);
        if (!node->patch)
            return;
        float sum[3] = {};
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column) {
                uint8_t bgr[3];
                memcpy(bgr, V3D_TessellatedColour(row, column), 3);
                if (g_map.lit) {
                    const float* n = V3D_TessellatedNormal(row, column);
                    float dot = n[1] * kLight[1] + n[0] * kLight[0] + n[2] * kLight[2];
                    auto k = float((dot > 0 ? dot : 0) * 5 * 0.25f + 0.25f);
                    for (uint8_t& b : bgr)
                        b = uint8_t(b * k > 255 ? 255 : b * k);
                }
                for (int c = 0; c < 3; ++c)
                    sum[c] += bgr[c];
                if (!g_map.onePixel)
                    PutPixel(node->x0 / g_map.cell + column, node->y0 / g_map.cell + row, bgr);
            }
        if (g_map.onePixel) {
            const uint8_t mean[3] = {uint8_t(sum[0] * (1.0f / 256)), uint8_t(sum[1] * (1.0f / 256)),
                                     uint8_t(sum[2] * (1.0f / 256))};
            PutPixel(node->x0 / g_map.cell, node->y0 / g_map.cell, mean);
        }
        return;
    }
    if (!HasChildren(node))
        V3D_SplitPatch(node, terrain);
    if (!HasChildren(node))
        return;
    for (V3DPATCHNODE* child : node->children)
        V3D_ExportPatchColours(terrain, child, level);
    V3D_CollapsePatch(node);
}

void V3D_ExportTerrainObj(V3DTERRAIN* terrain, const char* name, double x, double y, double r) {
    if (!terrain || !SafeName(name))
        return;
    FILE* file = fopen(name, "w");
    if (!file)
        return;
    g_objCounter = 1;
    const double box[4] = {x - r, y - r, x + r, y + r};
    V3D_ExportPatchObj(terrain, terrain->patchTree, file, box);
    fputs("#\n# EOF\n", file);
    fclose(file);
}

void V3D_ExportPatchObj(V3DTERRAIN* terrain, V3DPATCHNODE* node, FILE* file, const double* box) {
    if (!node || PatchOrigin(node) == 0 || box[0] > node->x1 || box[1] > node->y1 || node->x0 > box[2] ||
        node->y0 > box[3])
        return;
    if (HasChildren(node)) {
        for (V3DPATCHNODE* child : node->children)
            V3D_ExportPatchObj(terrain, child, file, box);
        return;
    }
    if (!node->patch)
        return;
    float y = float(node->y0 - box[1]);
    for (int row = 0; row < 17; ++row, y += float(node->step)) {
        float x = float(node->x0 - box[0]);
        for (int column = 0; column < 17; ++column, x += float(node->step))
            fprintf(file, "v %0.6f %0.6f %0.6f\n", x, GridAt(node->patch->heights, row, column), -y);
    }
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) {
            int g = g_objCounter + row * 17 + column;
            fprintf(file, "f %d %d %d\nf %d %d %d\n", g, g + 1, g + 18, g, g + 18, g + 17);
        }
    g_objCounter += 289;
}
