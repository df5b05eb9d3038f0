// Drawing the heightfield terrain (kind 0) and the entry that draws either kind: the patch walk with its culling and
// water tests, and the tessellation of a patch at its level (interior list, ring and stitched border) into the
// shared dynamic buffers with morphed heights and vertex fog.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "environment/v3d_heightfield_render.h"
#include "environment/terrain_render_local.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_render.h"
#include "math/v3d_math.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"

namespace {

// The terrain declaration's vertex: position, colour, fog in the specular's top byte, two coordinate sets.
struct HfVertex {
    // x and y are relative to the camera while z is an absolute height, so the matrices used with
    // this vertex must take off the camera's height but not its x and y.
    float x, y, z;
    uint32_t diffuse;
    uint32_t specular;
    float u, v, u2, v2;
};
// Vertices are written straight into the locked buffer, so padding or a new field would break the
// layout the declaration expects.
static_assert(sizeof(HfVertex) == 36);

// Filled on the first heightfield draw and kept from then on; MakeVertex depends on it.
struct Tables {
    bool made = false;
    float offset[33];
    float tc[33];
    float g[2049];
};
Tables g_tables;

// State of the current draw. V3D_RenderTerrain has to set it before patches are rendered, since
// culling, fog and textures read it.
struct Walk {
    V3DHFWINDOW* window;
    const V3DCAMERA* camera;  // the terrain's own, camera-relative in x and y
    // Its view and view-projection with z absolute (the camera's matrices work relative to its position).
    V3DMATRIX world, clip;
    float waterLevel;
    bool underWater;
    bool waterTest;
    float fogStart, fogEnd;
};
Walk g_walk;

float Height(const V3DHFPATCH* data, int x, int y) {
    return data->heights[y * V3D_HF_POINTS + x];
}

// A vertex of grid point (x, y) of the patch at height z.
HfVertex MakeVertex(const V3DHFPATCHRECORD* patch, int x, int y, float z, bool fog) {
    const V3DHFFRAME& f = V3D_HeightfieldFrame();
    HfVertex v;
    // The camera is subtracted from the patch corner before the grid offset is added, so large
    // world coordinates cancel out first.
    v.x = patch->x0 - f.cameraX + g_tables.offset[x];
    v.y = patch->y0 - f.cameraY + g_tables.offset[y];
    v.z = z;
    v.diffuse = V3D_GetTerrainColorWord();
    int factor = 255;
    if (fog) {
        const float* row = &g_walk.world.m[8];
        // The third matrix row yields the depth along the view. With fog off the factor stays 255,
        // which is the unfogged value.
        factor = V3D_HeightfieldFog(row[0] * v.x + row[1] * v.y + row[2] * v.z + row[3], g_walk.fogStart, g_walk.fogEnd);
    }
    v.specular = uint32_t(factor) << 24;
    v.u = g_tables.tc[x];
    v.v = g_tables.tc[y];
    v.u2 = V3D_PatchSecondU()[x];
    v.v2 = V3D_PatchSecondV()[y];
    return v;
}

// The morphed height of (x, y) between the parents (x - dx1, y - dy1) and (x + dx1, y + dy1).
float Morphed(const V3DHFPATCH* data, int x, int y, int dx, int dy, float morph) {
    return V3D_MorphHeight(Height(data, x, y), Height(data, x - dx, y - dy), Height(data, x + dx, y + dy), morph);
}

// Parents' offset of a morph vertex: even levels the cell diagonal (selector: the other one), odd levels along
// the side (selector: vertical).
void ParentOffsets(bool even, bool selector, int b, int* dx, int* dy) {
    // At level 2, vertex (24, 8) has its selector set and an offset of 8, so its parents are (16,
    // 16) and (32, 0), the ends of the diagonal that level 1 cuts there.
    if (even) {
        *dx = b;
        *dy = selector ? -b : b;
    } else {
        *dx = selector ? 0 : b;
        *dy = selector ? b : 0;
    }
}

// Grid point k of a side: y - 1, x + 1, y + 1, x - 1, walked counter-clockwise.
void SidePoint(int side, int k, int spacing, int* x, int* y) {
    // The far corner of a side is left to the next side as its point 0, so corners are not written
    // twice.
    const int along = k * spacing;
    const int points[4][2] = {{along, 0}, {32, along}, {32 - along, 32}, {0, 32 - along}};
    *x = points[side][0];
    *y = points[side][1];
}

// The border vertices of the four sides for the neighbours' levels and morph factors.
HfVertex* WriteBorder(HfVertex* out, const V3DHFPATCHRECORD* patch, int level, float morph, const int* levels,
                      const float* morphs) {
    for (int side = 0; side < 4; ++side) {
        // The finer of the two levels sets the spacing, so both patches put the same points on
        // their common border.
        const int edge = std::max(level, levels[side]);
        // The morph comes from the finer side too. At equal levels both sides take the same
        // average, so their heights match and no crack opens.
        const float edgeMorph = levels[side] > level ? morphs[side] : levels[side] == level ? (morph + morphs[side]) * 0.5f
                                                                                          : morph;
        const int s = V3D_HeightfieldLevels[edge].spacing;
        for (int k = 0; k < 32 / s; ++k) {
            int x = 0, y = 0;
            SidePoint(side, k, s, &x, &y);
            float z = Height(patch->data, x, y);
            // Going from an even level to an odd one halves the spacing, so the odd points are the
            // new ones and must morph. Even levels add cell centres only, none of them on the
            // border. From 0.995 up the morph counts as finished.
            if (edge % 2 == 1 && edgeMorph < 0.995f && k % 2 == 1) {
                const int dx = side % 2 == 0 ? s : 0, dy = side % 2 == 0 ? 0 : s;
                z = Morphed(patch->data, x, y, dx, dy, edgeMorph);
            }
            *out++ = MakeVertex(patch, x, y, z, true);
        }
    }
    return out;
}

// Must agree with what WriteBorder stores, because it sizes the locked range. Neighbour levels
// index the table directly and may not exceed 9.
int BorderCount(int level, const int* levels) {
    int count = 0;
    for (int side = 0; side < 4; ++side)
        count += V3D_HeightfieldLevels[std::max(level, levels[side])].borderPerSide;
    return count;
}

V3DINDEXBUFFER* Indices() {
    V3D_CreateTerrainIndexBuffers();
    return V3D_GetTerrainDynamicIndices();
}

void SetPatchTextures(const V3DHFPATCHRECORD* patch) {
    // A patch's own override wins over the texture of its data.
    V3D_SetTexture(patch->overrideTexture ? patch->overrideTexture : patch->data->texture, 0);
    V3D_SetTexture(g_walk.window->secondTexture, 1);
}

// Levels 0 and 1 have one inner vertex, the centre, so the patch is a single fan around it. Vertex
// 0 is the centre and the border follows.
void DrawFanPatch(const V3DHFPATCHRECORD* patch, int level, float morph, const int* levels, const float* morphs) {
    const int count = 1 + BorderCount(level, levels);
    V3DVERTEXBUFFER* vb = nullptr;
    auto* out = static_cast<HfVertex*>(V3D_LockSharedVertexBuffer(V3D_DECL_TERRAIN, &vb, count));
    if (!out)
        return;
    *out = MakeVertex(patch, 16, 16, Height(patch->data, 16, 16), true);
    WriteBorder(out + 1, patch, level, morph, levels, morphs);
    V3D_UnlockVertexBuffer(vb);
    auto* indices = static_cast<uint16_t*>(V3D_LockIndexBuffer(Indices(), count + 1));
    if (!indices)
        return;
    for (int i = 0; i < count; ++i)
        indices[i] = uint16_t(i);
    // Repeating the first border vertex closes the fan. With eight border points there are 9
    // vertices, 10 indices and 8 triangles.
    indices[count] = 1;
    SetPatchTextures(patch);
    V3D_SetStripVertexBuffer(vb);
    V3D_DrawIndexedFan(Indices(), count, count + 1);
    V3D_HeightfieldFrame().triangles += count - 1;
}

}  // namespace

// From level 2 up, the vertex buffer holds interior, ring and border in that order, and two draws
// share it: first the fixed interior list, then triangles joining ring to border. The second part
// depends on the neighbours, so its indices are made afresh for each call.
void V3D_TessellateHeightfieldPatch(V3DHFPATCHRECORD* patch, int level, float morph, const int levels[4],
                                    const float morphs[4]) {
    if (!patch || !patch->data || level < 0 || level > 9)
        return;
    if (level < 2) {
        DrawFanPatch(patch, level, morph, levels, morphs);
        return;
    }
    const V3DHFLEVEL& row = V3D_HeightfieldLevels[level];
    const V3DHFINTERIOR* interior = V3D_HeightfieldInterior(level);
    V3DHFFRAME& frame = V3D_HeightfieldFrame();
    frame.triangles += row.interiorTriangles;
    const int inner = interior->VertexCount(), ring = 4 * row.ringPerSide;
    // The border is written right behind the ring, so ringReserved must be no less than the ring's
    // real vertex count.
    const int total = inner + row.ringReserved + BorderCount(level, levels);
    V3DVERTEXBUFFER* vb = nullptr;
    auto* out = static_cast<HfVertex*>(V3D_LockSharedVertexBuffer(V3D_DECL_TERRAIN, &vb, total));
    if (!out)
        return;
    const bool even = level % 2 == 0, morphing = morph < 0.995f;
    // While morphing, a patch whose farthest point lies before the fog start skips the depth sum
    // for its interior vertices. Ring and border vertices still compute theirs.
    const bool fog = !(morphing && patch->farDistance < g_walk.fogStart);
    for (int i = 0; i < inner; ++i) {
        const uint8_t a = interior->vertices[size_t(i) * 2], b = interior->vertices[size_t(i) * 2 + 1];
        const int x = a & 0x7F, y = b & 0x7F;
        float z = Height(patch->data, x, y);
        // The top bit of the first byte marks vertices that the coarser level lacks; the others
        // keep their height at any morph.
        if (morphing && (a & 0x80)) {
            int dx = 0, dy = 0;
            ParentOffsets(even, (b & 0x80) != 0, row.parentOffset, &dx, &dy);
            z = Morphed(patch->data, x, y, dx, dy, morph);
        }
        out[i] = MakeVertex(patch, x, y, z, !morphing || fog);
    }
    // The ring: a loop counter-clockwise from (inset, inset).
    HfVertex* ringOut = out + inner;
    // n counts on round the whole loop, and a side leaves its last corner to the next one.
    for (int side = 0, n = 0; side < 4; ++side)
        for (int k = 0; k < row.ringPerSide; ++k, ++n) {
            const int inset = row.ringInset, along = inset + k * row.ringStep;
            // With inset 4, step 8 and three points a side, the first side has x = 4, 12, 20 and
            // the next starts at (28, 4).
            const int points[4][2] = {{along, inset}, {32 - inset, along}, {32 - along, 32 - inset}, {inset, 32 - along}};
            const int x = points[side][0], y = points[side][1];
            float z = Height(patch->data, x, y);
            // At even levels the ring consists of cell centres, which are new and morph. At odd
            // levels its points already exist in the level below.
            if (even && morphing) {
                int dx = 0, dy = 0;
                // Successive ring points lie in cells of alternating parity, so the diagonal to
                // morph along alternates as well, corners included.
                ParentOffsets(true, n % 2 == 1, row.parentOffset, &dx, &dy);
                z = Morphed(patch->data, x, y, dx, dy, morph);
            }
            ringOut[n] = MakeVertex(patch, x, y, z, true);
        }
    WriteBorder(ringOut + ring, patch, level, morph, levels, morphs);
    V3D_UnlockVertexBuffer(vb);
    SetPatchTextures(patch);

    V3DINDEXBUFFER* ib = Indices();
    const int interiorIndices = int(interior->indices.size());
    if (auto* indices = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, interiorIndices))) {
        std::memcpy(indices, interior->indices.data(), size_t(interiorIndices) * sizeof(uint16_t));
        // Kind 1 is the closed fan of level 2, kind 2 a plain triangle list.
        if (interior->kind == 1) {
            V3D_SetStripVertexBuffer(vb);
            V3D_DrawIndexedFan(ib, inner, interiorIndices);
        } else {
            V3D_DrawIndexed(vb, ib, 0, inner, 0, interiorIndices / 3);
        }
    }
    // Ring triangles: each apex fans over its share of the border; the last one closes on the first border vertex.
    const int ringTriangles = V3D_HeightfieldRingTriangles(level, levels);
    auto* indices = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, ringTriangles * 3));
    if (!indices)
        return;
    // Indices count from the start of the ring: a walks the ring, k the border behind it.
    int a = 0, k = ring, written = 0;
    for (int side = 0; side < 4; ++side) {
        const int n = V3D_HeightfieldFans[level][std::clamp(levels[side], 0, 9)];
        for (int apex = 0; apex <= row.ringPerSide; ++apex) {
            for (int t = 0; t < n; ++t, ++k) {
                // The last side ends on the apex the first one began with, so the position after
                // the ring wraps to 0.
                indices[written++] = uint16_t(a == ring ? 0 : a);
                indices[written++] = uint16_t(k);
                indices[written++] = uint16_t(k + 1);
            }
            ++a;
        }
        // A corner apex serves two sides. Stepping back lets the next side begin with it: at level
        // 2 the sides use apexes 0-1, 1-2, 2-3 and 3-0.
        --a;
    }
    // The last triangle's k + 1 points just past the border, so it is set to the first border
    // vertex to close the loop.
    indices[written - 1] = uint16_t(ring);
    // The base vertex skips the interior, which is why the indices above could start at zero.
    V3D_DrawIndexed(vb, ib, inner, ring + BorderCount(level, levels), 0, ringTriangles);
    frame.triangles += ringTriangles;
}

// Culls the patch, settles its level and those of its neighbours, then tessellates it. Neighbours
// are needed even when they are not visible, since their levels shape the border.
void V3D_RenderTerrainPatch(V3DHFPATCHRECORD* patch, V3DHFPATCHRECORD* up, V3DHFPATCHRECORD* down,
                            V3DHFPATCHRECORD* left, V3DHFPATCHRECORD* right) {
    if (!patch || !patch->data)
        return;
    const V3DHFFRAME& frame = V3D_HeightfieldFrame();
    const float side = 32.0f * frame.cellSize;
    // Same space as the vertices: relative to the camera in x and y, absolute in z, as the clip
    // matrix expects.
    float box[6] = {patch->x0 - frame.cameraX, patch->y0 - frame.cameraY, patch->data->minHeight,
                    patch->x0 - frame.cameraX + side, patch->y0 - frame.cameraY + side, patch->data->maxHeight};
    // A patch whose box holds the camera skips the frustum test.
    const bool inside = box[0] <= 0 && box[3] >= 0 && box[1] <= 0 && box[4] >= 0 && box[2] <= frame.cameraZ &&
                        box[5] >= frame.cameraZ;
    if (!inside) {
        if (g_walk.waterTest && patch->data->maxHeight < g_walk.waterLevel - 10.0f) {
            box[5] = g_walk.waterLevel + 30.0f;
            if (!g_walk.underWater)
                box[2] = g_walk.waterLevel - 30.0f;
        }
        // A bit survives only if all eight corners are outside the same plane. A box that is
        // outside by different planes is still drawn, which costs time but loses nothing.
        uint32_t all = 0x3F;
        for (int c = 0; c < 8; ++c) {
            // The bits of c pick the corner: 5 means maximum x, minimum y, maximum z.
            const float p[4] = {box[c & 1 ? 3 : 0], box[c & 2 ? 4 : 1], box[c & 4 ? 5 : 2], 1.0f};
            float q[4];
            for (int r = 0; r < 4; ++r)
                q[r] = g_walk.clip.m[r * 4] * p[0] + g_walk.clip.m[r * 4 + 1] * p[1] + g_walk.clip.m[r * 4 + 2] * p[2] +
                       g_walk.clip.m[r * 4 + 3];
            uint32_t code = 0;
            code |= q[0] <= -q[3] ? 0x8 : 0;
            code |= q[0] >= q[3] ? 0x4 : 0;
            code |= q[1] <= -q[3] ? 0x20 : 0;
            code |= q[1] >= q[3] ? 0x10 : 0;
            // Depth is tested from 0 to w, while x and y run from -w to w.
            code |= q[2] < 0 ? 0x2 : 0;
            code |= q[2] >= q[3] ? 0x1 : 0;
            all &= code;
        }
        if (all)
            return;
    }
    if (g_walk.waterTest) {
        // Ground wholly above the water is dropped for a camera below it, and ground whose top is
        // more than 10 below the surface for a camera above it. Patches that cross the surface are
        // kept from both sides.
        if (patch->data->minHeight >= g_walk.waterLevel ? g_walk.underWater
                                                          : !g_walk.underWater &&
                                                                patch->data->maxHeight < g_walk.waterLevel - 10.0f)
            return;
    }
    // This order must match the sides of SidePoint and the ring.
    V3DHFPATCHRECORD* neighbours[4] = {down, right, up, left};  // y - 1, x + 1, y + 1, x - 1
    V3D_UpdatePatchLod(patch);
    int levels[4];
    float morphs[4];
    for (int s = 0; s < 4; ++s) {
        V3DHFPATCHRECORD* n = neighbours[s] && neighbours[s]->data ? neighbours[s] : nullptr;
        if (n)
            V3D_UpdatePatchLod(n);
        // A side without a loaded neighbour uses the patch's own level and morph, so its border is
        // built as if beside an equal.
        levels[s] = n ? n->level : patch->level;
        morphs[s] = n ? n->morph : patch->morph;
    }
    V3D_TessellateHeightfieldPatch(patch, patch->level, patch->morph, levels, morphs);
}

// Sends kind 3 to the displacement renderer and draws kind 0 here; other kinds draw nothing. The
// frame state and g_walk must be complete before the patch loop starts.
void V3D_RenderTerrain(V3DSKY* sky, V3DTERRAIN* terrain, V3DCAMERA* camera, float step) {
    if (!terrain || !camera)
        return;
    if (terrain->kind == 3) {
        V3D_RenderDisplacementTerrain(sky, terrain, camera, 0);
        return;
    }
    V3DHFWINDOW* w = terrain->heightfield;
    if (terrain->kind != 0 || !w || !w->camera)
        return;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        // The box around the view's corner points bounds the patches worth visiting.
        lo[a] = hi[a] = camera->cornersD[0][a];
        for (const auto& corner : camera->cornersD) {
            lo[a] = std::min(lo[a], corner[a]);
            hi[a] = std::max(hi[a], corner[a]);
        }
    }
    if (float(hi[2]) < w->minHeight || float(lo[2]) > w->maxHeight)
        return;
    V3DHFFRAME& frame = V3D_HeightfieldFrame();
    // A new stamp makes the levels of the previous frame stale, so this has to come before patches
    // are evaluated.
    frame.stamp = ++w->frameCounter;
    const float s = 1.0f / (32.0f * w->cellSize);
    auto index = [&](double v, float origin, int extra) {
        // One patch is added at both ends, which also covers the truncation. With a cell size of 8
        // a patch spans 256: a low bound 1000 from the origin gives 3, less 1 is 2.
        return std::clamp(int(float(v - origin) * s) + extra, 0, V3D_HF_PATCHES - 1);
    };
    const int c0 = index(lo[0], w->originX, -1), c1 = index(hi[0], w->originX, 1);
    const int r0 = index(lo[1], w->originY, -1), r1 = index(hi[1], w->originY, 1);
    if (!g_tables.made) {
        for (int i = 0; i < 33; ++i) {
            g_tables.offset[i] = float(i) * w->cellSize;
            // Runs from 0.03125 to 0.96875, which keeps samples away from the texture's edge.
            g_tables.tc[i] = 0.03125f + float(i) * 0.029296875f;
        }
        for (int i = 0; i < 2049; ++i)
            g_tables.g[i] = (float(i) + 0.5f) / 2049.0f;
        // Half the diagonal of a patch on the ground: about 22.6 for a cell size of 1.
        frame.patchRadius = std::sqrt(2.0f * (16.0f * w->cellSize) * (16.0f * w->cellSize));
        g_tables.made = true;
    }
    frame.cellSize = w->cellSize;
    // Uses the scale as corrected at the end of the previous draw.
    frame.detailFactor = V3D_GetHeightfieldDetailScale() * 0.01f;
    frame.cameraX = float(camera->posD[0]);
    frame.cameraY = float(camera->posD[1]);
    frame.cameraZ = float(camera->posD[2]);
    g_walk.window = w;
    g_walk.waterLevel = w->waterLevel;
    g_walk.underWater = w->waterLevel > frame.cameraZ;
    // The terrain's own copy of the camera, at x = y = 0: patches are drawn relative to the camera in x and y.
    *w->camera = *camera;
    // The height is kept because vertices carry absolute z. The matrices are read only after the
    // update.
    V3D_SetCameraPositionD(w->camera, 0.0, 0.0, camera->posD[2]);
    V3D_UpdateCamera(w->camera);
    g_walk.camera = w->camera;
    V3DMATRIX lift;
    // Takes the camera's height off the absolute z before the view is applied.
    V3D_MatTranslation(&lift, 0.0f, 0.0f, -frame.cameraZ);
    V3D_MatMultiply(&w->camera->view, &lift, &g_walk.world);
    V3D_MatMultiply(&w->camera->viewProj, &lift, &g_walk.clip);
    double fogScale = 0.0;
    V3D_GetFogDistances(&g_walk.fogStart, &g_walk.fogEnd, &fogScale);
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() | 0x10003u);
    V3D_TexBlend_TextureModulate2X();
    V3D_SetWorldMatrix(&g_walk.world);
    V3D_SetProjectionMatrix(&w->camera->proj);
    if (V3D_GetCullMode() != gfx::CULL_CW)
        V3D_SetCullMode(gfx::CULL_CW);
    // The water tests are switched on by a positive step.
    g_walk.waterTest = step > 0.0f;
    frame.triangles = 0;
    const uint32_t fogColour = terraindetail::BeginTerrainFogColour();
    for (int row = r0; row <= r1; ++row) {
        // Without a second texture its coordinates span the whole terrain: row 2 starts at entry
        // 64. With one, the tables keep what V3D_SetPatchSecondUV stored.
        if (!w->secondTexture)
            for (int k = 0; k < 33; ++k)
                V3D_PatchSecondV()[k] = g_tables.g[row * 32 + k];
        for (int column = c0; column <= c1; ++column) {
            V3DHFPATCHRECORD* p = &w->patches[row * V3D_HF_PATCHES + column];
            if (!p->data)
                continue;
            if (!w->secondTexture)
                for (int k = 0; k < 33; ++k)
                    V3D_PatchSecondU()[k] = g_tables.g[column * 32 + k];
            auto at = [&](int r, int c) { return &w->patches[r * V3D_HF_PATCHES + c]; };
            // Up means the next row, with larger y. At the terrain's edges the neighbour is null.
            V3D_RenderTerrainPatch(p, row < 63 ? at(row + 1, column) : nullptr, row > 0 ? at(row - 1, column) : nullptr,
                                   column > 0 ? at(row, column - 1) : nullptr,
                                   column < 63 ? at(row, column + 1) : nullptr);
        }
    }
    terraindetail::EndTerrainFogColour(fogColour);
    if (V3D_GetCullMode() != gfx::CULL_NONE)
        V3D_SetCullMode(gfx::CULL_NONE);
    V3D_TexBlend_Modulate();
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() & ~0x10002u);
    // Needs the finished triangle count, and its correction takes effect from the next draw.
    V3D_AdjustHeightfieldDetail(frame.triangles);
}
