// The trees' drawing passes: the per-frame shader constants, the two model passes over the near chains, the
// billboards of the far chains, one tree's mesh and its per-tree constants, and the tree texture bookkeeping.
#include <cstring>

#include "core/list.h"
#include "environment/draw_constants.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_tree_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_settings.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {


// [model pass 0, model pass 1, billboards][normal view, shadow view].
constexpr const char* kVertexPrograms[3][2] = {{"vs_tree_model0", "vs_tree_model0_shadow"},
                                               {"vs_tree_model1", "vs_tree_model1_shadow"},
                                               {"vs_tree_billboard", "vs_tree_billboard_shadow"}};
// Shares its index order with kVertexPrograms: TreeStartDrawing and each bind site use one pair of
// indices for both tables, so a change of order must be made in both.
constexpr const char* kPixelPrograms[3][2] = {{"ps_tree_model0", "ps_tree_model0_shadow"},
                                              {"ps_tree_model1", "ps_tree_model1_shadow"},
                                              {"ps_tree_billboard", "ps_tree_billboard_shadow"}};

// The flutter scale: 0.65 as the single-precision constant it was written with.
constexpr double kFlutter = 0.6499999761581421;

// Three rows of four floats, the shape the sway registers (11-13) and the heading registers (7-9)
// take, so one table serves as "no sway" and "no turn".
constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

void SetVertex4(int reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    V3D_SetVertexShaderConstants(1, v, reg);
}

// Pixel registers only as far as the device has them (none without pixel programs).
void SetPixel4(int reg, float x, float y, float z, float w) {
    if (V3D_GetPixelShaderVersion() < V3D_PS20)
        return;
    const float v[4] = {x, y, z, w};
    V3D_SetPixelShaderConstants(1, v, reg);
}

// Registers 11-13, 15 and 16: the sway of a wind variant, or none while the wind is off.
void SetWindConstants(int variant) {
    // A variant outside 0 to 9 has no sway matrix to index, so such a tree is drawn still instead
    // of reading past the table.
    if (g_trees.windOn && variant >= 0 && variant < 10) {
        // Three registers take the first 12 of the matrix's 16 floats; the last four are not sent.
        V3D_SetVertexShaderConstants(3, g_trees.windMatrices[variant], 11);
        SetVertex4(15, float(g_trees.windStrength * kFlutter), 0, 0, 0);
        const float* w = g_trees.windDirection;
        SetVertex4(16, w[0], w[1], w[2], g_trees.clock);
    } else {
        // Constants stay set from draw to draw, so a still tree must overwrite the sway of the
        // tree drawn before it.
        V3D_SetVertexShaderConstants(3, kIdentityRows, 11);
        SetVertex4(15, 0, 0, 0, 0);
        SetVertex4(16, 0, 0, 0, 0);
    }
}

// Asks for the current mode first, so repeated selections of the same pass cause no extra state
// change.
void SetCullMode(uint32_t mode) {
    if (V3D_GetCullMode() != mode)
        V3D_SetCullMode(mode);
}

// What every tree draw leaves behind: no tree programs, textures or alpha test, specular on, culling off.
void RestoreState(int bilinear) {
    V3D_SetRenderState(gfx::RS_ALPHAREF, 0);
    V3D_SetRenderState(gfx::RS_ALPHAFUNC, gfx::CMP_ALWAYS);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    V3D_SetTextureFilter(0, bilinear);
    V3D_ApplyTextureFilter(0);
    V3D_SetTexture(nullptr, 0);
    V3D_SetTexture(nullptr, 1);
    V3D_SetRenderState(gfx::RS_SPECULARENABLE, 1);
    V3D_SetCullMode(gfx::CULL_NONE);
}

// The usual end of a single draw. V3D_DrawTrees runs the same two steps itself because it has to
// flush a batch between them.
void EndDraw(int bilinear) {
    RestoreState(bilinear);
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
}

// Binds the pass's shaders once and then walks every batch's near chain, so all near trees finish
// one pass before any starts the next.
void DrawNearChains(int pass) {
    V3D_SelectTreeShaders(pass);
    for (V3DLISTNODE* node = g_trees.batches->head; node; node = node->next)
        for (V3DTREE* t = static_cast<V3DTREEBATCH*>(node->data)->nearChain; t; t = t->nearLink)
            V3D_DrawTreeInstance(t, pass);
}

// The type's mesh for a distance: the second between the two switch distances, the third beyond, else the first.
V3DTREEMESH* MeshFor(const V3DTREETYPE* type, float distance) {
    // The lower bound of each range is inclusive. With three meshes and switch distances 24384 and
    // 48768, a tree at 24383 gets meshes[0], at 24384 meshes[1] and at 48768 meshes[2]. The chosen
    // entry may be null, which the caller has to check.
    const int n = type->lodCount;
    if (distance >= type->lod1Distance && distance < type->lod2Distance && n > 1)
        return type->meshes[1];
    if (distance >= type->lod2Distance && n > 2)
        return type->meshes[2];
    return type->meshes[0];
}

// Out-of-range indices are dropped here, so callers can hand over a part's index unchecked. The
// mark is a flag, not a count: a material used by ten parts still holds 1.
void MarkMaterial(int index) {
    if (index >= 0 && index < g_trees.materialCount && g_trees.materialUsed)
        g_trees.materialUsed[index] = 1;
}

}  // namespace

// Sets each sway matrix to identity, since k % 5 is 0 just at the diagonal elements 0, 5, 10 and
// 15, and creates the shader pairs that TreeReleaseDrawResources destroys.
void TreeStartDrawing() {
    // Upright until the first frame start builds the sway.
    for (float(&m)[16] : g_trees.windMatrices)
        for (int k = 0; k < 16; ++k)
            m[k] = k % 5 == 0 ? 1.0f : 0.0f;
    for (int use = 0; use < 3; ++use)
        for (int view = 0; view < 2; ++view) {
            g_trees.vertexShaders[use][view] = V3D_CreateVertexShader(kVertexPrograms[use][view], V3D_VS11);
            g_trees.pixelShaders[use][view] = V3D_CreatePixelShader(kPixelPrograms[use][view], V3D_PS20);
        }
}

// Counterpart of TreeStartDrawing that also drops the canopy and bake surfaces. Each pointer is
// cleared right after its resource goes, so no later bind can pick up a destroyed one.
void TreeReleaseDrawResources() {
    for (int use = 0; use < 3; ++use)
        for (int view = 0; view < 2; ++view) {
            V3D_DestroyVertexShader(g_trees.vertexShaders[use][view]);
            V3D_DestroyPixelShader(g_trees.pixelShaders[use][view]);
            g_trees.vertexShaders[use][view] = nullptr;
            g_trees.pixelShaders[use][view] = nullptr;
        }
    // Taken by reference so that the null is stored in the array itself and not in a copy.
    for (V3DTEXTURE*& texture : g_trees.canopyTextures) {
        V3D_ReleaseTexture(texture);
        texture = nullptr;
    }
    V3D_ReleaseTexture(g_trees.canopyTarget);
    g_trees.canopyTarget = nullptr;
    V3D_DestroyDepthSurface(g_trees.canopyDepth);
    g_trees.canopyDepth = nullptr;
    V3D_ReleaseTexture(g_trees.bakeTarget);
    g_trees.bakeTarget = nullptr;
    V3D_DestroyDepthSurface(g_trees.bakeDepth);
    g_trees.bakeDepth = nullptr;
}

// Derives the shadow view's depth row from elements 8 to 11 of the view matrix, each divided by
// the far distance with its sign flipped. With farDist 1000 the scale is -0.001, so an element of
// -1 becomes 0.001. It has to run before V3D_SetTreeShaderConstants, which uploads the row in the
// shadow pass.
void V3D_SetTreeShadowProjection(const V3DCAMERA* camera) {
    // A zero far distance would divide by zero, so the previous row is kept in that case.
    if (!camera || !(camera->farDist != 0))
        return;
    const float scale = -1.0f / camera->farDist;
    for (int k = 0; k < 4; ++k)
        g_trees.shadowProjection[k] = camera->view.m[8 + k] * scale;
}

// Points at the live values, not a copy: the next V3D_SetTreeShadowProjection changes what the
// caller sees.
const float* V3D_GetTreeShadowProjection() {
    return g_trees.shadowProjection;
}

// The flag stays until it is set again, and it steers both the choice of shaders and the
// constants, so set it before a draw starts and not between its passes.
void V3D_SetTreeShadowPass(int on) {
    g_trees.shadowPass = on != 0;
}

void V3D_SetTreeFogColourFloats(const float rgb[3]) {
    if (rgb)
        memcpy(g_trees.fogColour, rgb, sizeof(g_trees.fogColour));
}

const float* V3D_GetTreeFogColour() {
    return g_trees.fogColour;
}

// Loads what is the same for all trees of a draw; the per-tree registers follow in
// V3D_DrawTreeInstance. It also changes the filter, specular and alpha test states, which
// RestoreState puts in order afterwards.
void V3D_SetTreeShaderConstants(V3DCAMERA* camera) {
    if (!camera)
        return;
    V3D_SetProjectionMatrix(&camera->proj);
    V3DMATRIX viewProj;
    // The shader matrix is built from projCopy while the device was given proj, so a change to one
    // of them does not reach both.
    V3D_MatMultiplyAffine(&camera->projCopy, &camera->view, &viewProj);
    V3D_SetVertexShaderConstants(4, viewProj.m, 0);
    // Overwrites the filter of stage 0, which is why the callers read the old filter before
    // calling here and pass it to RestoreState.
    V3D_SetTextureFilter(0, 1);
    V3D_ApplyTextureFilter(0);
    V3D_SetRenderState(gfx::RS_SPECULARENABLE, 0);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    V3D_SetTextureAddressing(0);
    float a = 0, b = 0;
    V3D_GetTreeShaderPair(&a, &b);
    // The shadow view needs just the depth row in vertex register 6. Sun, ambient and light are
    // left alone there, so those registers keep the values of the last normal view.
    if (g_trees.shadowPass) {
        V3D_SetVertexShaderConstants(1, g_trees.shadowProjection, 6);
    } else {
        float sun[3], ambient[3];
        V3D_GetSunDirection(sun);
        SetVertex4(5, sun[0], sun[1], sun[2], 0);
        V3D_GetAmbientFloor(ambient);
        SetPixel4(0, ambient[0], ambient[1], ambient[2], 1);
        const float* light = g_trees.lightColour;
        SetPixel4(1, light[0], light[1], light[2], light[3]);
    }
    SetPixel4(2, a, b, 0, 0);
}

// Pass 0 culls one side and any other value selects the second model programs with both sides
// drawn. The billboards' programs, index 2, are bound by V3D_BeginTreeBillboards instead.
void V3D_SelectTreeShaders(int pass) {
    const int use = pass == 0 ? 0 : 1, view = g_trees.shadowPass ? 1 : 0;
    SetCullMode(use == 0 ? gfx::CULL_CW : gfx::CULL_NONE);
    V3D_SetVertexShader(g_trees.vertexShaders[use][view]);
    V3D_SetPixelShader(g_trees.pixelShaders[use][view]);
}

// Call this after V3D_SetTreeShaderConstants and before the first billboard. The caller must flush
// the builder again before it unbinds the shaders.
void V3D_BeginTreeBillboards(V3DPRIM* builder) {
    g_trees.billboardBuilder = builder;
    // Whatever the builder still holds was queued for other state, so it has to go out before the
    // tree state is set.
    V3D_PrimFlush(builder);
    V3D_SetRenderState(gfx::RS_SPECULARENABLE, 0);
    // The second model pass leaves culling off, so the mode has to be set again for the
    // billboards.
    SetCullMode(gfx::CULL_CW);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    const int view = g_trees.shadowPass ? 1 : 0;
    V3D_SetVertexShader(g_trees.vertexShaders[2][view]);
    V3D_SetPixelShader(g_trees.pixelShaders[2][view]);
}

// Draws the near chains as meshes in two passes, then the far chains as billboards, and puts the
// shared state back. The scene is read just to restore the fog after the debug map, so it may be
// null when the map is off.
void V3D_DrawTrees(V3DSCENE* scene, V3DCAMERA* camera) {
    if (!camera)
        return;
    // Has to be read before V3D_SetTreeShaderConstants replaces it.
    const int bilinear = V3D_GetTextureFilter(0);
    if (g_trees.pageMapDebug && g_trees.lodTree) {
        V3D_DisableFog();
        V3D_LodTreeDrawMap(camera->posD, g_trees.lodTree, int(2700 - camera->angles[0]));
        if (scene)
            V3D_SetFog(scene->screenColour[0], scene->screenColour[1], scene->screenColour[2], scene->fogDistances[0],
                       scene->fogDistances[1], camera->nearDist, camera->farDist);
    }
    if (!g_trees.batches)
        return;
    V3D_SetTreeShaderConstants(camera);
    DrawNearChains(0);
    DrawNearChains(1);
    // The billboards go through the engine's shared builder, drawing for this camera while the trees use it.
    V3DPRIM* builder = V3D_GetPrimBuilder();
    // The builder is shared with other drawing, so its camera is remembered here and given back
    // once the billboards are out.
    V3DCAMERA* builderCamera = builder ? builder->camera : nullptr;
    V3D_PrimSetCamera(builder, camera);
    V3D_BeginTreeBillboards(builder);
    for (V3DLISTNODE* node = g_trees.batches->head; node; node = node->next)
        for (V3DTREE* t = static_cast<V3DTREEBATCH*>(node->data)->farChain; t; t = t->farLink)
            V3D_DrawTreeBillboard(t, camera);
    // Must come before RestoreState, or the queued billboards would be drawn with their textures
    // already unbound.
    V3D_PrimFlush(builder);
    RestoreState(bilinear);
    // Sits between the state reset and the unbinding of the shaders, so a pending batch still goes
    // out with the tree programs bound.
    V3D_FlushBatchIfAny();
    V3D_PrimSetCamera(builder, builderCamera);
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
}

// Draws one tree on its own, outside the chains, with the full set-up and clean-up around it. Many
// trees are cheaper through V3D_DrawTrees, which does this once per frame.
void V3D_DrawTree(V3DTREE* tree, V3DCAMERA* camera) {
    if (!tree)
        return;
    // Lets V3D_MarkUsedTreeTextures count this tree's materials; that function clears the flag
    // again.
    if (tree->batch)
        tree->batch->drawn = 1;
    const int bilinear = V3D_GetTextureFilter(0);
    V3D_SetTreeShaderConstants(camera);
    for (int pass = 0; pass < 2; ++pass) {
        V3D_SelectTreeShaders(pass);
        V3D_DrawTreeInstance(tree, pass);
    }
    EndDraw(bilinear);
}

// Shows a type without a placed tree: zero offset, no heading turn, wind variant 0 and the first
// mesh whatever the distance.
void V3D_DrawTreeType(V3DTREETYPE* type, V3DCAMERA* camera) {
    if (!type || !camera)
        return;
    if (!type->loaded)
        V3D_LoadTreeTypeMeshes(type);
    // Looked up after the load above, so that a type drawn for the first time already has its
    // mesh.
    V3DTREEMESH* mesh = type->lodCount > 0 ? type->meshes[0] : nullptr;
    if (!mesh)
        return;
    const int bilinear = V3D_GetTextureFilter(0);
    V3D_SetTreeShaderConstants(camera);
    V3D_SelectTreeShaders(0);
    SetVertex4(4, 0, 0, 0, 0);
    // The shader gets the full height, so a half height of 300 is sent as 600. The third value is
    // the tree's dz in V3D_DrawTreeInstance and 0 here.
    SetPixel4(3, 2 * type->halfHeight, type->radius, 0, 0);
    V3D_SetVertexShaderConstants(3, kIdentityRows, 7);
    SetWindConstants(0);
    V3D_DrawTreeMesh(mesh, 0);
    // Changes shaders and culling but not the constants, so the values set for the first pass also
    // serve this one.
    V3D_SelectTreeShaders(1);
    V3D_DrawTreeMesh(mesh, 1);
    EndDraw(bilinear);
}

// Expects the frame constants and the pass's shaders to be set already. The per-tree registers are
// written on each call, because other trees are drawn between one tree's two passes.
void V3D_DrawTreeInstance(V3DTREE* tree, int passKey) {
    if (!tree || !tree->type)
        return;
    V3DTREETYPE* type = tree->type;
    if (!type->loaded)
        V3D_LoadTreeTypeMeshes(type);
    V3DTREEMESH* mesh = MeshFor(type, tree->distance);
    if (!mesh)
        return;
    if (V3D_GetDevice())
        SetVertex4(4, tree->dx, tree->dy, tree->dz, 0);
    SetPixel4(3, 2 * type->halfHeight, type->radius, tree->dz, 0);
    // A step outside the heading table falls back to heading 0 instead of indexing past its end.
    const int step = tree->headingStep >= 0 && tree->headingStep < V3D_TREE_HEADINGS ? tree->headingStep : 0;
    V3D_SetVertexShaderConstants(3, g_trees.headings[step], 7);
    // A fourth heading row that only meets the zero fourth column of the sway rows.
    SetVertex4(10, 0, 0, 0, 1);
    SetWindConstants(tree->windVariant);
    V3D_DrawTreeMesh(mesh, passKey);
}

// Each part carries one pass key and is drawn just in that pass, so a mesh needs a call for both 0
// and 1 to appear whole.
void V3D_DrawTreeMesh(V3DTREEMESH* mesh, int passKey) {
    if (!mesh || !mesh->parts)
        return;
    for (int i = 0; i < mesh->partCount; ++i) {
        const V3DTREEMESHPART& part = mesh->parts[i];
        if (part.passKey != passKey)
            continue;
        V3D_SetTexture(part.textures[0], 0);
        V3D_SetTexture(part.textures[1], 1);
        V3D_DrawIndexed(mesh->vertexBuffer, mesh->indexBuffer, part.drawBaseVertex, part.vertexCount,
                        part.drawStartIndex, part.triangleCount);
    }
}

// --- texture use -----------------------------------------------------------------------------------------------------

void V3D_MarkUsedTreeTextures() {
    // Marks the materials of the batches drawn since the last call. It adds marks and never clears
    // them, so V3D_UpdateTreeTextureUse zeroes the table first.
    if (!g_trees.batches)
        return;
    for (V3DLISTNODE* node = g_trees.batches->head; node; node = node->next) {
        auto* batch = static_cast<V3DTREEBATCH*>(node->data);
        const V3DTREETYPE* type = batch->type;
        if (batch->drawn && type && type->loaded) {
            // The first mesh and the billboard stand for the whole type; the materials of the
            // other meshes are not looked at.
            const V3DTREEMESH* mesh = type->lodCount > 0 ? type->meshes[0] : nullptr;
            for (int i = 0; mesh && mesh->parts && i < mesh->partCount; ++i) {
                MarkMaterial(mesh->parts[i].materialIndex[0]);
                MarkMaterial(mesh->parts[i].materialIndex[1]);
            }
            if (type->billboard) {
                MarkMaterial(type->billboard->materialIndex[0]);
                MarkMaterial(type->billboard->materialIndex[1]);
            }
        }
        // Cleared for skipped batches too, so each call sees just the draws made after the one
        // before.
        batch->drawn = 0;
    }
}

// Compares what was drawn with what was last reported and hands the caller the textures to load
// and to release. The maxima must not exceed the array sizes, as they are the sole bound on
// writes.
void V3D_UpdateTreeTextureUse(int maxLoads, V3DTEXLOAD** loads, int maxReleases, V3DTEXTURE** releases, int* loadCount,
                              int* releaseCount) {
    if (!loads || !releases)
        return;
    int loaded = 0, released = 0;
    if (g_trees.materialUsed && g_trees.materialReported && g_trees.materialRecords) {
        memset(g_trees.materialUsed, 0, sizeof(int32_t) * size_t(g_trees.materialCount));
        V3D_MarkUsedTreeTextures();
        // Stops as soon as either budget is used up. Entries not reached keep their reported value
        // and come up again in a later call: with maxLoads 2 and five newly used textures, two go
        // out now.
        for (int i = 0; i < g_trees.materialCount && maxLoads > 0 && maxReleases > 0; ++i) {
            const V3DTEXLOAD& entry = g_trees.materialRecords[i];
            V3DTEXTURE* texture = entry.texture;
            // A load for this texture is already under way, so neither a second load nor a release
            // is handed out until the flag is gone.
            if (texture && (texture->flags & V3D_TEX_LOADING))
                continue;
            const int used = g_trees.materialUsed[i];
            int32_t& reported = g_trees.materialReported[i];
            // Just textures reported as used before are released; one that was never requested has
            // a reported value of 0.
            if (used == 0 && reported > 0) {
                releases[released++] = texture;
                --maxReleases;
                reported = 0;
            } else if (used > 0 && reported < used) {
                V3DTEXLOAD* out = loads[loaded];
                if (out) {
                    // The entry's own description of the image, with nothing of an earlier load in it.
                    *out = V3DTEXLOAD{};
                    out->name = entry.name;
                    out->texture = texture;
                    // An existing texture's own format takes precedence over the one in the
                    // record.
                    out->format = texture ? texture->format : entry.format;
                    out->width = entry.width;
                    out->height = entry.height;
                    out->faces = entry.faces;
                    out->levels = entry.levels;
                    out->keyFlag = entry.keyFlag;
                    out->keyRed = entry.keyRed;
                    out->keyGreen = entry.keyGreen;
                    out->keyBlue = entry.keyBlue;
                }
                ++loaded;
                --maxLoads;
                // Remembers the request, so the same texture is not asked for again while it stays
                // in use.
                reported = used;
                if (texture)
                    texture->flags |= V3D_TEX_LOADING;
            }
        }
    } else {
        // There is nothing to report without the tables, but the batches' drawn flags still have
        // to be cleared.
        V3D_MarkUsedTreeTextures();
    }
    if (loadCount)
        *loadCount = loaded;
    if (releaseCount)
        *releaseCount = released;
}
