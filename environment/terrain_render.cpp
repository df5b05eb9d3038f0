// The terrain render: patch selection, the main pass with its shader sets and constants, the index choice of a patch
// (shared stitching variants, freshly written strips, cut-out triangle lists), and the frame's pass order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "environment/terrain_render_local.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "math/v3d_math.h"
#include "models/model_queries.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Holds the index lists that differ from patch to patch. It is created on first need and filled
// again by each patch that cannot use the shared stitching variants, so its contents do not
// outlive the draw that follows the lock.
V3DINDEXBUFFER* g_dynamicIndices;
// Red, green and blue as the setter got them. Clamping to 0..1 happens when the colour is packed
// for the render state, so the getter can return values outside that range.
float g_fogColour[3];
// Work space for V3D_DrawTerrainPatch. The index choice may return a pointer into it, so the
// indices must be copied out before the next patch is chosen.
uint16_t g_scratch[V3D_PATCH_MAX_INDICES];

// Main shader rows: per program the first choice, the second try and the fallback (null: none).
struct Choice {
    const char* name[3];
    uint32_t version[3];
};

// Slots of the main set: 0 plain near, 1 plain far, 2 shadowed near, 3 shadowed far.
V3DVSHADER* MakeVertex(const Choice& c) {
    for (int i = 0; i < 3; ++i)
        if (c.name[i])
            if (V3DVSHADER* shader = V3D_CreateVertexShader(c.name[i], c.version[i]))
                return shader;
    return nullptr;
}
V3DPSHADER* MakePixel(const Choice& c) {
    for (int i = 0; i < 3; ++i)
        if (c.name[i])
            if (V3DPSHADER* shader = V3D_CreatePixelShader(c.name[i], c.version[i]))
                return shader;
    return nullptr;
}

// Fills the four slots in matching vertex and pixel pairs. A slot may stay null; the draw then
// falls back to fixed function for the part that is absent.
void MakeMainSet(V3DTERRAINSHADERSET& set) {
    // The low 16 bits of the version are compared, so 0x200 itself still takes the plain 2.0 rows
    // and 0x201 or more takes the 2x rows.
    const bool above20 = (V3D_GetPixelShaderVersion() & 0xFFFF) > 0x200;
    const Choice nearPlainVs = {{"vs_terrain_near", "vs_terrain_near_fb", nullptr}, {V3D_VS11, V3D_VS11, 0}};
    const Choice farPlainVs = {{"vs_terrain_far", nullptr, nullptr}, {V3D_VS11, 0, 0}};
    const Choice nearPlainPs =
        above20
            ? Choice{{"ps_terrain_near_2x", "ps_terrain_near", "ps_terrain_near_fb"}, {V3D_PS2X, V3D_PS20, V3D_PS11}}
            : Choice{{"ps_terrain_near", "ps_terrain_near_fb", nullptr}, {V3D_PS20, V3D_PS11, 0}};
    const Choice farPlainPs = {{"ps_terrain_far", nullptr, nullptr}, {V3D_PS20, 0, 0}};
    const Choice nearShadowVs = {
        {above20 ? "vs_terrain_near_shadow_2x" : "vs_terrain_near_shadow", "vs_terrain_near_shadow_fb", nullptr},
        {V3D_VS11, V3D_VS11, 0}};
    const Choice farShadowVs = {{"vs_terrain_far_shadow", "vs_terrain_far_shadow_fb", nullptr},
                                {V3D_VS11, V3D_VS11, 0}};
    const Choice nearShadowPs =
        above20 ? Choice{{"ps_terrain_near_shadow_2x", "ps_terrain_near_shadow", nullptr}, {V3D_PS2X, V3D_PS2X, 0}}
                : Choice{{"ps_terrain_near_shadow", nullptr, nullptr}, {V3D_PS2X, 0, 0}};
    const Choice farShadowPs =
        above20 ? Choice{{"ps_terrain_far_shadow_2x", "ps_terrain_far_shadow", nullptr}, {V3D_PS2X, V3D_PS20, 0}}
                : Choice{{"ps_terrain_far_shadow", nullptr, nullptr}, {V3D_PS20, 0, 0}};
    set.vertex[0] = MakeVertex(nearPlainVs);
    set.vertex[1] = MakeVertex(farPlainVs);
    set.pixel[0] = MakePixel(nearPlainPs);
    set.pixel[1] = MakePixel(farPlainPs);
    set.vertex[2] = MakeVertex(nearShadowVs);
    set.vertex[3] = MakeVertex(farShadowVs);
    set.pixel[2] = MakePixel(nearShadowPs);
    // The far shadowed program is made only when the near one succeeded, so that near and far come
    // from the same family. If the near one failed, both are replaced together by the fallback
    // pair below.
    set.pixel[3] = set.pixel[2] ? MakePixel(farShadowPs) : nullptr;
    if (!set.pixel[2]) {
        // The last resort of the shadowed pair.
        set.pixel[2] = V3D_CreatePixelShader("ps_terrain_near_shadow_fb", V3D_PS20);
        set.pixel[3] = V3D_CreatePixelShader("ps_terrain_far_shadow_fb", V3D_PS20);
    }
    // Set even when some programs failed, so that creation is not repeated on every draw.
    set.created = 1;
}

// Cut-out masks of the 17 x 17 vertices: bit k set inside volume k.
void VertexMasks(const V3DPATCHNODE* node, uint8_t* masks) {
    const V3DPATCHCUTOUTS* block = node->patch->cutouts;
    for (int row = 0; row < V3D_PATCH_VERTS; ++row)
        for (int column = 0; column < V3D_PATCH_VERTS; ++column) {
            const double x = double(node->x0) + double(column) * node->step;
            const double y = double(node->y0) + double(row) * node->step;
            // The height grid has a border of two samples in front of the patch's own vertices, so
            // vertex (0, 0) reads row 2, column 2.
            const double z = node->patch->heights[(row + 2) * V3D_PATCH_GRID + column + 2];
            uint8_t mask = 0;
            for (int k = 0; k < V3D_PATCH_CUTOUTS; ++k) {
                const V3DCUTOUT* volume = block->volumes[k];
                // A volume without planes must be skipped: with nothing to fail, the test below
                // would count each vertex as inside it.
                if (!volume || volume->planeCount <= 0)
                    continue;
                bool inside = true;
                for (int p = 0; p < volume->planeCount && inside; ++p) {
                    const V3DCUTOUTPLANE& plane = volume->planes[p];
                    // A volume is the intersection of half-spaces. A point exactly on a plane
                    // counts as inside, and the first failed plane ends the loop.
                    inside = plane.a * x + plane.b * y + plane.c * z <= plane.d;
                }
                if (inside)
                    mask |= uint8_t(1u << k);
            }
            masks[row * V3D_PATCH_VERTS + column] = mask;
        }
}

// The level differences in the order the strips take them (-y, +x, +y, -x) from +y, -y, -x, +x.
void StripOrder(const int* differences, int* out) {
    out[0] = differences[1];
    out[1] = differences[3];
    out[2] = differences[0];
    out[3] = differences[2];
}

}  // namespace

namespace terraindetail {

// Uploads the patch origin relative to the camera. With offset register 6 the morph rows follow at
// c7 and c8; with another register just the offset is written, so c8 is not overwritten by the
// morph.
void SetPatchConstants(const V3DPATCHNODE* node, const V3DCAMERA* camera, int offsetRegister) {
    const float m = node->morph;
    // The subtraction is done in double and narrowed afterwards, because large world coordinates
    // would lose their fraction in float: 100000 - 99990.5 gives exactly 9.5. Z takes just the
    // camera height, as the patch has no origin of its own there.
    const float offset[4] = {float(double(node->x0) - camera->posD[0]), float(double(node->y0) - camera->posD[1]),
                             float(-camera->posD[2]), 0.0f};
    V3D_SetVertexShaderConstants(1, offset, offsetRegister);
    if (offsetRegister != 6)
        return;  // the depth passes take the offset at c8 and no morph
    const float morph[8] = {m, m, m, 0.65f, 1.0f - m, 1.0f - m, 1.0f - m, 0.0f};
    V3D_SetVertexShaderConstants(2, morph, 7);
}

// Writes c0 to c5, which are the same for all patches of a pass: the combined projection and view
// matrix in c0 to c3, then two rows of constants. It stays below c6, where the per-patch rows
// start.
void SetCommonConstants(const V3DCAMERA* camera) {
    V3DMATRIX clip;
    V3D_MatMultiply(&camera->projCopy, &camera->view, &clip);
    float start = 0.0f, end = 0.0f;
    double scale = 0.0;
    V3D_GetFogDistances(&start, &end, &scale);
    const float range = end - start;
    float c[24];
    std::memcpy(c, clip.m, sizeof clip.m);
    const float c4[4] = {-3.90625e-9f, 0.2f, 0.0f, 1.0f};
    // Fog start and inverse range: a start of 100 and an end of 500 give -100 and -0.0025. Equal
    // distances would divide by zero, so the factor becomes 0 then.
    const float c5[4] = {-start, range != 0.0f ? -1.0f / range : 0.0f, 0.0f, 1.0f};
    std::memcpy(c + 16, c4, sizeof c4);
    std::memcpy(c + 20, c5, sizeof c5);
    V3D_SetVertexShaderConstants(6, c, 0);
}

// The constants must be set right before the patch's own draw, since each patch overwrites the
// registers of the one before. Entries without a node, patch or vertices are passed over.
void DrawPatches(V3DTERRAIN* terrain, V3DPATCHNODE** nodes, int count, const V3DCAMERA* camera, int offsetRegister) {
    for (int i = 0; i < count; ++i) {
        V3DPATCHNODE* node = nodes[i];
        if (!node || !node->patch || !node->patch->vertices)
            continue;
        SetPatchConstants(node, camera, offsetRegister);
        V3D_DrawTerrainPatch(terrain, node);
    }
}

// Puts the terrain's fog colour in the render state and returns the old value, which the caller
// must hand to EndTerrainFogColour.
uint32_t BeginTerrainFogColour() {
    const uint32_t previous = V3D_GetRenderState(gfx::RS_FOGCOLOR);
    uint32_t packed = 0xFF000000u;
    // Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, under full alpha. The
    // fraction is cut off, so (1, 0.5, 0) packs to 0xFFFF7F00.
    for (int c = 0; c < 3; ++c)
        packed |= uint32_t(std::clamp(g_fogColour[c], 0.0f, 1.0f) * 255.0f) << (16 - 8 * c);
    V3D_SetRenderState(gfx::RS_FOGCOLOR, packed);
    return previous;
}

void EndTerrainFogColour(uint32_t previous) {
    V3D_SetRenderState(gfx::RS_FOGCOLOR, previous);
}

}  // namespace terraindetail

// May be called repeatedly: an existing buffer is kept. The patch draw calls it too, so the buffer
// comes back by itself after it was destroyed.
void V3D_CreateTerrainIndexBuffers() {
    if (!g_dynamicIndices)
        g_dynamicIndices = V3D_CreateIndexBuffer(V3D_TERRAIN_DYNAMIC_INDICES, 1, 1, 0, 0);
}

void V3D_DestroyTerrainIndexBuffers() {
    V3D_DestroyIndexBuffer(g_dynamicIndices);
    // Clearing the pointer is what lets the next create call make a new buffer instead of keeping
    // the destroyed one.
    g_dynamicIndices = nullptr;
}

V3DINDEXBUFFER* V3D_GetTerrainDynamicIndices() {
    return g_dynamicIndices;
}

void V3D_SetTerrainFogColor(float red, float green, float blue) {
    g_fogColour[0] = red, g_fogColour[1] = green, g_fogColour[2] = blue;
}

// The caller must provide room for three floats.
void V3D_GetTerrainFogColor(float* colour) {
    std::memcpy(colour, g_fogColour, sizeof g_fogColour);
}

// Picks one of three sources: the cut-out block's cached triangles, a range of the shared index
// buffer, or a list freshly written to scratch. With dynamic set, indices points into the block or
// scratch and the caller has to copy it; otherwise firstIndex applies. Scratch must hold a full
// patch list even for cut-out patches, which are filtered from it.
V3DPATCHINDICES V3D_ChoosePatchIndices(V3DPATCHNODE* node, const int differences[4], uint16_t* scratch) {
    V3DPATCHINDICES out{};
    int clamped[4];
    // Negative differences count as 0 and large ones as 5. This also keeps each value within its
    // byte of the key below.
    for (int i = 0; i < 4; ++i)
        clamped[i] = std::clamp(differences[i], 0, 5);
    int strips[4];
    StripOrder(clamped, strips);
    V3DPATCHCUTOUTS* block = node && node->patch ? node->patch->cutouts : nullptr;
    if (block) {
        // One byte per side: {1, 0, 2, 0} gives 0x01000200.
        const int32_t key = clamped[0] << 24 | clamped[1] << 16 | clamped[2] << 8 | clamped[3];
        // The cached triangles are rebuilt only when the stitching changes. The key knows nothing
        // of the volumes or heights, so code that changes those must also make the stored key
        // differ, or the old triangles stay in use. Keys formed here are never negative.
        if (key != block->key) {
            block->key = key;
            uint8_t masks[V3D_PATCH_VERTS * V3D_PATCH_VERTS];
            VertexMasks(node, masks);
            const int count = V3D_WritePatchTriangles(scratch, strips);
            int kept = 0;
            // Stops when V3D_PATCH_CUT_TRIS triangles are kept, so the copy never writes past that
            // many entries.
            for (int t = 0; t < count && kept + 3 <= V3D_PATCH_CUT_TRIS * 3; t += 3) {
                // A triangle is dropped when at least one volume contains all three corners. Masks
                // 3, 1, 1 share bit 0 and are dropped; 1, 1, 2 share no bit, so a triangle that
                // spans two volumes or crosses a border stays.
                if (masks[scratch[t]] & masks[scratch[t + 1]] & masks[scratch[t + 2]])
                    continue;
                std::memcpy(block->triangles + kept, scratch + t, 3 * sizeof(uint16_t));
                kept += 3;
            }
            block->indexCount = uint16_t(kept);
            block->triangleCount = uint16_t(kept / 3);
        }
        out.dynamic = true;
        out.indices = block->triangles;
        out.triangleCount = block->triangleCount;
        return out;
    }
    // Steps of at most one level are covered by the 16 prepared variants, which need no index
    // upload.
    if (std::all_of(clamped, clamped + 4, [](int d) { return d <= 1; })) {
        // Bit 0 stands for -x, bit 1 for +y, bit 2 for +x and bit 3 for -y. Differences {1, 0, 0,
        // 1} set +y and +x and select variant 6. The order must match the layout of
        // V3D_PatchVariants.
        const int variant = (clamped[2] ? 1 : 0) + (clamped[0] ? 2 : 0) + (clamped[3] ? 4 : 0) + (clamped[1] ? 8 : 0);
        out.firstIndex = V3D_PatchVariants[variant].firstIndex;
        out.triangleCount = V3D_PatchVariants[variant].triangleCount;
        return out;
    }
    out.dynamic = true;
    out.indices = scratch;
    // The writer returns a count of indices, hence the division by 3.
    out.triangleCount = V3D_WritePatchTriangles(scratch, strips) / 3;
    return out;
}

// Asks for the level difference on four sides, lets V3D_ChoosePatchIndices pick the indices and
// draws with the shared or the dynamic buffer. Constants or world matrix for the patch must
// already be set.
void V3D_DrawTerrainPatch(V3DTERRAIN* terrain, V3DPATCHNODE* node) {
    // +y, -y, -x, +x.
    static constexpr int kDirections[4] = {3, 2, 0, 1};
    int differences[4];
    for (int i = 0; i < 4; ++i)
        differences[i] = V3D_GetNeighbourLevelDelta(kDirections[i], node);
    const V3DPATCHINDICES choice = V3D_ChoosePatchIndices(node, differences, g_scratch);
    // A patch whose triangles all lie inside cut-outs ends here, before any lock.
    if (choice.triangleCount <= 0)
        return;
    if (!choice.dynamic) {
        // 289 is the vertex count of a patch, 17 x 17.
        V3D_DrawIndexed(node->patch->vertices, terrain->indexBuffer, 0, 289, choice.firstIndex, choice.triangleCount);
        return;
    }
    V3D_CreateTerrainIndexBuffers();
    const int count = choice.triangleCount * 3;
    auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(g_dynamicIndices, count));
    if (!out)
        return;  // a failed lock skips the patch
    std::memcpy(out, choice.indices, size_t(count) * sizeof(uint16_t));
    // The draw counts the start index from the last lock.
    V3D_DrawIndexed(node->patch->vertices, g_dynamicIndices, 0, 289, 0, choice.triangleCount);
}

// Draws one selected list, 0 for near and otherwise far. Shadow caster and depth passes are handed
// on first, before any main shader or texture is touched. The matrix serves those passes and the
// fixed-function path; the vertex programs work from the camera's own matrices.
void V3D_DrawTerrainPatches(int list, V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count,
                            const V3DMATRIX* matrix) {
    if (!terrain || !camera || count <= 0)
        return;
    if (V3D_ShadowCasterPass(nullptr)) {
        V3D_DrawTerrainDepth(terrain, camera, nodes, count, matrix);
        return;
    }
    if (V3D_DepthPass()) {
        V3D_DrawTerrainDepth2(terrain, camera, nodes, count, matrix);
        return;
    }
    V3DTERRAINENV& env = V3D_TerrainEnv();
    V3DTERRAINSHADERSET& set = env.shaders[1];
    // The programs are created by the first main pass that needs them.
    if (!set.created)
        MakeMainSet(set);
    const bool shadowed = env.cascades[0].texture != nullptr;
    // For example, the far list with shadows gives 2 + 1 = slot 3.
    const int slot = (shadowed ? 2 : 0) + (list ? 1 : 0);
    V3DVSHADER* vs = terrain->vertexShaders ? set.vertex[slot] : nullptr;
    // A pixel program is used only together with its vertex program; without the latter the draw
    // takes the branch without pixel programs.
    V3DPSHADER* ps = terrain->pixelShaders && vs ? set.pixel[slot] : nullptr;
    V3DTEXTURE* base = terrain->detail ? terrain->detail : terrain->white;
    if (ps) {
        // Clears what an earlier list left bound. The far list leaves stages 0 and 1 empty, and
        // stage 2 is filled below when shadows are on.
        for (int stage = 0; stage < 4; ++stage)
            V3D_SetTexture(nullptr, stage);
        if (list == 0) {
            V3D_SetTexture(base, 0);
            V3D_SetTexture(terrain->detailNormal, 1);
        }
        V3D_SetTexture(terrain->farDetail, 4);
        V3D_SetTexture(terrain->cliff, 5);
        V3D_SetTexture(terrain->cliffNormal, 6);
    } else {
        // Without pixel programs: the far vertex program of the set and the ground colour texture, no specular.
        vs = terrain->vertexShaders ? set.vertex[(shadowed ? 2 : 0) + 1] : nullptr;
        V3D_SetTexture(terrain->detail ? terrain->colourMultiplier : terrain->white, 0);
        V3D_TexBlend_Modulate();
        V3D_SetSpecular(0);
    }
    // Cascade 0's texture alone decides whether shadows are on, and its size serves all four
    // cascades.
    if (shadowed && ps) {
        V3D_SetTexture(env.cascades[0].texture, 2);
        const float look[4] = {camera->lookDir[0], camera->lookDir[1], camera->lookDir[2], 0.0f};
        V3D_SetVertexShaderConstants(1, look, 13);
        for (int k = 0; k < 4; ++k) {
            V3DTERRAINCASCADE& cascade = env.cascades[k];
            if (!cascade.camera)
                continue;
            // The fifth row of the record is the viewer's position relative to the cascade's
            // camera, again subtracted in double. It is refreshed at every draw because the viewer
            // moves independently of the record.
            for (int a = 0; a < 3; ++a)
                cascade.record[16 + a] = float(camera->posD[a] - cascade.camera->posD[a]);
            // Five registers per cascade: cascade 0 takes c20 to c24 and cascade 3 takes c35 to
            // c39.
            V3D_SetVertexShaderConstants(5, cascade.record, 20 + 5 * k);
        }
        const V3DTEXTURE* shadow = env.cascades[0].texture;
        const float w = float(shadow->width), h = float(shadow->height);
        const float iw = w > 0 ? 1.0f / w : 0.0f, ih = h > 0 ? 1.0f / h : 0.0f;
        // The first row has the map size; the next four hold the offsets of a 2 x 2 texel block in
        // x and y. A 1024 wide map gives a step of 1/1024. The last row is left for the split
        // values.
        const float pixel[24] = {w, h, 0.6f, 0.4f, 0, 0, 0.6f, 0.4f, iw, 0, 0.6f, 0.4f,
                                 0, ih, 0.6f, 0.4f, iw, ih, 0.6f, 0.4f, 0, 0, 0, 0};
        float splits[24];
        std::memcpy(splits, pixel, sizeof pixel);
        // Elements 20 to 23 are the sixth row, which reaches the pixel program as c12.
        for (int k = 0; k < 4; ++k)
            splits[20 + k] = env.cascades[k].split;
        V3D_SetPixelShaderConstants(6, splits, 7);
    }
    terraindetail::SetCommonConstants(camera);
    // Lighting: ambient, sun colour and direction, a fill from the viewer's side (pixel c2-c6; vertex c9-c16 for the
    // per-vertex fallbacks).
    float ambient[3], sun[3], direction[3];
    V3D_GetTerrainAmbient(ambient);
    V3D_GetSunColor(sun);
    V3D_GetSunDirection(direction);
    const float* fill = camera->backUpDir;
    // The sun colour is scaled from 0..255 to 0..1, and the fill colour is a fifth of it: 255
    // becomes 1.0 and 0.2. Ambient is passed on unscaled.
    const float lighting[20] = {ambient[0],        ambient[1],        ambient[2],        1.0f,
                                sun[0] / 255.0f,   sun[1] / 255.0f,   sun[2] / 255.0f,   0.0f,
                                sun[0] / 1275.0f,  sun[1] / 1275.0f,  sun[2] / 1275.0f,  0.0f,
                                direction[0],      direction[1],      direction[2],      0.0f,
                                fill[0],           fill[1],           fill[2],           0.0f};
    V3D_SetPixelShaderConstants(5, lighting, 2);
    // c12 to c14 are not the lighting's: c13 holds the shadowed programs' view direction.
    const float vertexLight[12] = {direction[0], direction[1], direction[2], 0.0f, lighting[4], lighting[5],
                                   lighting[6],  0.0f,         ambient[0],   ambient[1], ambient[2], 1.0f};
    const float vertexFill[8] = {fill[0], fill[1], fill[2], 0.0f, lighting[8], lighting[9], lighting[10], 0.0f};
    V3D_SetVertexShaderConstants(3, vertexLight, 9);
    V3D_SetVertexShaderConstants(2, vertexFill, 15);
    // Either pointer may be null here, which selects fixed function for that stage and also
    // replaces programs left from an earlier draw.
    V3D_SetVertexShader(vs);
    V3D_SetPixelShader(ps);
    if (!vs) {
        // Fixed function: a world matrix per patch (the camera's view and the patch's offset).
        for (int i = 0; i < count; ++i) {
            V3DPATCHNODE* node = nodes[i];
            if (!node || !node->patch)
                continue;
            V3DMATRIX offset, world;
            V3D_MatTranslation(&offset, float(double(node->x0) - camera->posD[0]),
                               float(double(node->y0) - camera->posD[1]), float(-camera->posD[2]));
            V3D_MatMultiply(matrix ? matrix : &camera->view, &offset, &world);
            V3D_SetWorldMatrix(&world);
            V3D_DrawTerrainPatch(terrain, node);
        }
        return;
    }
    terraindetail::DrawPatches(terrain, nodes, count, camera, 6);
}

// Runs the whole terrain pass: select patches, draw near and far lists, add lights and rain on
// top, then put the state back. Selection has to come first because the later steps read its
// lists.
void V3D_RenderDisplacementTerrain(V3DSKY* sky, V3DTERRAIN* terrain, V3DCAMERA* camera, int simple) {
    if (!terrain || !camera || !terrain->patchTree)
        return;
    terraindetail::CopyDepthPlane();
    const bool depth = V3D_ShadowCasterPass(nullptr) || V3D_DepthPass();
    V3D_SetProjectionMatrix(&camera->proj);
    V3D_TexBlend_Modulate();
    V3D_BeginPatchSelection(terrain);
    const int32_t stamp = sky ? sky->sceneFlag : 0;
    if (simple) {
        V3D_SelectPatchesSimple(terrain, terrain->patchTree, camera, stamp);
    } else {
        // Depth passes need no light or rain lists, and the simple path makes none either, which
        // is why both lists are tested for null before use.
        if (!depth)
            V3D_CreatePatchFrameLists(V3D_TerrainEnv().rainStrength > 0.0f, 1);
        V3D_SelectPatches(terrain, terrain->patchTree, camera, stamp);
    }
    // Samplers: stage 1 and 3-4 wrap in V and W with bilinear filtering, stage 2 (the shadow map) clamped and point.
    V3D_WrapTextureV(1), V3D_WrapTextureW(1), V3D_SetTextureFilter(1, 1);
    V3D_ClampTextureStage(2), V3D_SetTextureFilter(2, 0);
    for (int stage : {3, 4}) {
        V3D_WrapTextureV(stage), V3D_WrapTextureW(stage);
        V3D_SetTextureFilter(stage, 1);
    }
    V3D_SetCullMode(gfx::CULL_CW);
    // Must be paired with EndTerrainFogColour below, so that later drawing gets its own fog colour
    // back.
    const uint32_t fogColour = terraindetail::BeginTerrainFogColour();
    V3DPATCHSELECTION& s = V3D_PatchSelection();
    V3D_DrawTerrainPatches(0, terrain, camera, s.nearList, s.nearCount, &camera->view);
    V3D_DrawTerrainPatches(1, terrain, camera, s.farList, s.farCount, &camera->view);
    if (s.lightMap && s.lightMap->count > 0) {
        // Light is added to the colour already in the target, so the base lists must have been
        // drawn before.
        V3D_SetBlendFunc(gfx::BLEND_ONE, gfx::BLEND_ONE);
        for (V3DLISTNODE* n = s.lightMap->head; n; n = n->next) {
            auto* entry = static_cast<V3DPATCHLIGHT*>(n->data);
            V3D_DrawTerrainLight(entry->light, terrain, camera, entry->patches, &camera->view);
        }
        V3D_DisableBlend();
    }
    if (s.rainList && s.rainList->count > 0) {
        V3D_SetBlendFunc(gfx::BLEND_ONE, gfx::BLEND_ONE);
        V3D_DrawTerrainRain(terrain, camera, &camera->view);
        V3D_DisableBlend();
    }
    // Comes after the light and rain passes, which still walk these lists.
    V3D_FreePatchFrameLists();
    terraindetail::EndTerrainFogColour(fogColour);
    V3D_SetCullMode(gfx::CULL_NONE);
    // Covers all stages the main pass binds, up to the cliff normal map in stage 6.
    for (int stage = 0; stage <= 6; ++stage)
        V3D_SetTexture(nullptr, stage);
    V3D_SetTextureAddressing(0);
    // Stage 2 was switched to point filtering for the shadow map; later users get bilinear again.
    V3D_SetTextureFilter(2, 1);
    V3D_FlushBatchIfAny();
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    // Undoes the switch-off made by the path without pixel programs.
    V3D_SetSpecular(1);
}
