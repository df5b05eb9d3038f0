// Node drawing: the choice of a render function per material (a table of flag rows), the per-node lighting
// vectors, culling, the depth and shadow-caster passes, and the hand-over of every part to its render function.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/node_passes.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Bits that can be combined. OPT_LIT makes the choice set the material's renderFnFlag.
enum : uint8_t { OPT_PLAIN = 0, OPT_PP = 1, OPT_LIT = 2, OPT_GLOSS2_ALPHA_TEST = 4 };

// One choice inside a row: taken when the material has every flag of `all` (and per-pixel lighting is on when
// OPT_PP is set). OPT_GLOSS2_ALPHA_TEST: a GLOSS2 material whose alpha is below 1.0 takes the ALPHA variant.
struct Option {
    uint32_t all;
    uint8_t options;
    V3DRENDERFUNC fn;
};
struct Row {
    uint32_t when;  // every flag needed for the row (0: always)
    const Option* options;
    int count;
};

// Row options, first match wins; an option with no flags ends each row.
const Option kRow1[] = {{0, OPT_PLAIN, V3D_RenderDotspecrefl}};
const Option kRow2[] = {{V3D_MAT_GLASS, OPT_PLAIN, V3D_RenderFlareGlass}, {0, OPT_PLAIN, V3D_RenderFlare}};
const Option kRow3[] = {{V3D_MAT_ENVMAP, OPT_PLAIN, V3D_RenderGlassmap}, {0, OPT_PLAIN, V3D_RenderGlass}};
// With per-pixel lighting off the OPT_PP options are passed over, so a SPEC3 material without
// ALPHALIGHT ends at V3D_RenderNoglowPlain.
const Option kRow4[] = {
    {V3D_MAT_ALPHALIGHT, OPT_LIT, V3D_RenderNoglowAlphalight},
    {SPEC4, OPT_LIT | OPT_PP, V3D_RenderNoglowDotspec3},
    {SPEC3, OPT_LIT | OPT_PP, V3D_RenderNoglowDotspec2},
    {0, OPT_LIT, V3D_RenderNoglowPlain},
};
// The ALPHATEST and ALPHA combinations must stand before plain SPEC3, which would match their
// materials too. ALPHALIGHT with ALPHA but without SPEC3 is also settled in this row and does not
// reach the alpha row.
const Option kRow5[] = {
    {SPEC3 | V3D_MAT_ALPHATEST, OPT_LIT | OPT_PP, V3D_RenderDotspecglowatest},
    {SPEC3 | ALPHA, OPT_LIT | OPT_PP, V3D_RenderDotspecglowalpha},
    {SPEC3, OPT_LIT | OPT_PP, V3D_RenderDotspecglow},
    {V3D_MAT_DOTBUMP, OPT_LIT | OPT_PP, V3D_RenderDotbumpglow},
    {0, OPT_LIT, V3D_RenderAlphalight},
};
// The custom-colour option does not ask for per-pixel lighting, so it is taken even when that is
// off.
const Option kRow6[] = {
    {V3D_MAT_CUSTOMCOLOR, OPT_LIT, V3D_RenderDotspecsel2atest},
    {SPEC4, OPT_LIT | OPT_PP, V3D_RenderDotspec3atest},
    {SPEC3, OPT_LIT | OPT_PP, V3D_RenderDotspec2atest},
    {V3D_MAT_DOTBUMP, OPT_LIT | OPT_PP, V3D_RenderDotbumpatest},
    {0, OPT_LIT, V3D_RenderAlphatest},
};
// ALPHA together with PHONG means water; the shadow-caster pass tests for the same pair.
const Option kRow7[] = {
    {V3D_MAT_PHONG, OPT_PLAIN, V3D_RenderWater},
    {V3D_MAT_GLOSS2, OPT_LIT, V3D_RenderGloss2alpha},
    {V3D_MAT_SORT, OPT_PLAIN, V3D_RenderAlphablendSorted},
    {0, OPT_PLAIN, V3D_RenderAlphablend},
};
// An option that adds CUSTOMCOLOR must stand before the one with the same flags alone, or it could
// not be reached. With per-pixel lighting off, a material that has only DOTBUMP falls through to
// V3D_RenderPlain.
const Option kRow8[] = {
    {V3D_MAT_TOON, OPT_LIT, V3D_RenderToon},
    {V3D_MAT_LITBATCH, OPT_LIT, V3D_RenderLitBatch},
    {V3D_MAT_WIRE, OPT_LIT, V3D_RenderWire},
    {V3D_MAT_GLOSS2, OPT_LIT | OPT_GLOSS2_ALPHA_TEST, V3D_RenderGloss2},
    {V3D_MAT_GLOSS, OPT_LIT, V3D_RenderGloss},
    {V3D_MAT_ENVMAP, OPT_LIT, V3D_RenderEnvmap},
    {V3D_MAT_PHONG, OPT_LIT, V3D_RenderPhong},
    {V3D_MAT_UNLIT, OPT_LIT, V3D_RenderUnlit},
    {SPEC4 | V3D_MAT_CUSTOMCOLOR, OPT_LIT | OPT_PP, V3D_RenderDotspecsel2},
    {SPEC4, OPT_LIT | OPT_PP, V3D_RenderDotspec3},
    {SPEC3 | V3D_MAT_CUSTOMCOLOR, OPT_LIT | OPT_PP, V3D_RenderDotspecsel},
    {SPEC3, OPT_LIT | OPT_PP, V3D_RenderDotspec2},
    {V3D_MAT_DOTBUMP, OPT_LIT | OPT_PP, V3D_RenderDotbump},
    {V3D_MAT_DOTLIGHT2, OPT_LIT | OPT_PP, V3D_RenderDotlight2},
    {V3D_MAT_DOTLIGHT, OPT_LIT | OPT_PP, V3D_RenderDotlight2},
    {V3D_MAT_DOTSPECULAR, OPT_LIT | OPT_PP, V3D_RenderDotspecular},
    {0, OPT_LIT, V3D_RenderPlain},
};
// The count comes from the array's size, so an option can be added to a row without touching the
// table below. It works on arrays only, not on pointers.
#define ROW(flags, options) \
    { flags, options, int(sizeof(options) / sizeof(options[0])) }
// The order decides: a matching row always chooses, since its last option has no flags, and later
// rows are not consulted. A material with NOGLOW and ALPHA is therefore drawn by the NOGLOW row
// and not by the alpha row.
const Row kChoice[] = {
    ROW(SPEC3 | V3D_MAT_ENVMAP, kRow1),
    ROW(V3D_MAT_FLARE, kRow2),
    ROW(V3D_MAT_GLASS, kRow3),
    ROW(V3D_MAT_NOGLOW, kRow4),
    ROW(V3D_MAT_ALPHALIGHT, kRow5),
    ROW(V3D_MAT_ALPHATEST, kRow6),
    ROW(ALPHA, kRow7),
    ROW(0, kRow8),
};
#undef ROW

// Null until V3D_SetWaterRenderFunc installs a function; until then water parts draw nothing.
V3DRENDERFUNC g_waterFn;
// Counts nodes that pass the first checks of V3D_DrawNodeParts, debug draws included. g_nodesDrawn
// leaves out debug draws and culled nodes. Both grow until V3D_ResetNodeCounters.
int g_nodesConsidered;
int g_nodesDrawn;

// Applies the 3x3 part of a matrix stored in rows of four, ignoring the translation. `in` and
// `out` must be different arrays, as `out` is written while `in` is still being read.
void Rotate(const float* rows, const float in[3], float out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = rows[r * 4 + 0] * in[0] + rows[r * 4 + 1] * in[1] + rows[r * 4 + 2] * in[2];
}
// A zero vector stays zero instead of being divided by its length.
void Normalize(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// Fills the global lighting vectors that the item builders copy, all in model space except
// g_viewDirWorld. The light and eye directions must be finished first, because the half vector is
// their sum.
void SetLightingVectors(const float* invWorld, const V3DCAMERA* camera) {
    float sun[3];
    V3D_GetSunDirection(sun);
    Rotate(invWorld, sun, g_lightDirModel);
    Normalize(g_lightDirModel);
    // With a double-precision position the camera counts as the origin of the space invWorld
    // starts from, so the eye in model space is just the translation column. Otherwise the camera
    // position goes through the whole matrix.
    if (camera->doublePos) {
        for (int r = 0; r < 3; ++r)
            g_eyePosModel[r] = invWorld[r * 4 + 3];
    } else {
        Rotate(invWorld, camera->pos, g_eyePosModel);
        for (int r = 0; r < 3; ++r)
            g_eyePosModel[r] += invWorld[r * 4 + 3];
    }
    memcpy(g_viewDirWorld, camera->lookDir, 12);
    Rotate(invWorld, camera->lookDir, g_eyeDirModel);
    Normalize(g_eyeDirModel);
    // Negated, the look direction points towards the eye. Light (0,0,1) and look direction
    // (0,0,-1) give eye (0,0,1), sum (0,0,2) and half vector (0,0,1). Looking straight along the
    // light direction gives a zero sum, which Normalize leaves alone.
    for (int i = 0; i < 3; ++i) {
        g_eyeDirModel[i] = -g_eyeDirModel[i];
        g_halfVecModel[i] = g_lightDirModel[i] + g_eyeDirModel[i];
    }
    Normalize(g_halfVecModel);
    memcpy(g_lightDirModel2, g_lightDirModel, 12);
    Rotate(invWorld, camera->backUpDir, g_fillDirModel);
    Normalize(g_fillDirModel);
    // Scaled after normalising, so the fill vector has length 0.2 whatever the scale of the model.
    for (int i = 0; i < 3; ++i)
        g_fillDirModel[i] *= 0.2f;
}

// Bounding-sphere test against the camera's depth range and side planes.
bool Culled(const V3DNODE* node, const V3DCAMERA* camera, const float* modelMatrix) {
    float c[3];
    // Skinned nodes, and nodes without a matrix, have their sphere centre used as stored. In the
    // other case only the centre is transformed, not the radius.
    if ((node->flags & NODE_SKINNED) || !modelMatrix) {
        memcpy(c, node->sphereCentre, sizeof(c));
    } else {
        for (int r = 0; r < 3; ++r)
            c[r] = modelMatrix[r * 4 + 0] * node->sphereCentre[0] + modelMatrix[r * 4 + 1] * node->sphereCentre[1] +
                   modelMatrix[r * 4 + 2] * node->sphereCentre[2] + modelMatrix[r * 4 + 3];
    }
    const float radius = node->sphereRadius;
    const V3DCAMPLANE& eye = camera->planes[0];
    const float d = eye.normal[0] * c[0] + eye.normal[1] * c[1] + eye.normal[2] * c[2] + eye.d;
    // Plane 0 gives the depth of the centre. With near 1, far 500 and radius 5, a depth of -3 is
    // kept (2 is not below 1), while -5 is culled (0 is below 1).
    if (d + radius < camera->nearDist || d - radius > camera->farDist)
        return true;
    // The side planes' normals point outwards: a sphere is outside once its centre lies more than
    // a radius on the positive side. Testing each plane by itself can keep a sphere near a corner
    // that is not visible, but does not drop a visible one.
    for (int p = 2; p < 6; ++p) {
        const V3DCAMPLANE& plane = camera->planes[p];
        if (plane.normal[0] * c[0] + plane.normal[1] * c[1] + plane.normal[2] * c[2] + plane.d > radius)
            return true;
    }
    return false;
}

// The entry of the deformer list whose cloth deforms this node, through the physics code's slot; null without one.
V3DClothNodeFn g_clothNode;
// Walks the list from the head and returns the first match. Without a list or an installed hook no
// node has a deformer.
V3DCLOTH* FindDeformer(const V3DNODE* node) {
    if (!g_deformerList || !g_clothNode)
        return nullptr;
    for (V3DLISTNODE* e = g_deformerList->head; e; e = e->next) {
        auto* cloth = static_cast<V3DCLOTH*>(e->data);
        if (cloth && g_clothNode(cloth) == node)
            return cloth;
    }
    return nullptr;
}

// Undoes the tint's change of the additive colour at the end of a node.
void RestoreTint(int32_t savedAddOn, const float savedAdd[3]) {
    // g_tintOn must keep its value while a node is drawn: it decides both whether the colour is
    // changed and whether it is put back.
    if (g_tintOn) {
        g_addColorOn = savedAddOn;
        memcpy(g_addColorF, savedAdd, 3 * sizeof(float));
    }
}

}  // namespace

// Set by DrawNodeFromModel before each node and read by the light items to make positions
// camera-relative. It only points to the caller's camera.
const V3DCAMERA* g_renderCamera;

V3DRENDERFUNC V3D_MaterialRenderFunc(const V3DMATERIAL* material) {
    // The material keeps the function under its generic pointer type; void (*)() bridges the two types.
    return material ? reinterpret_cast<V3DRENDERFUNC>(reinterpret_cast<void (*)()>(material->renderFn)) : nullptr;
}

// Picks the function from the table and stores it in the material, so V3D_DrawNodeParts searches
// only while none is stored. Changing the flags or the per-pixel setting later does not by itself
// bring a new choice.
V3DRENDERFUNC V3D_ChooseRenderFunc(V3DMATERIAL* material) {
    if (!material)
        return nullptr;
    const uint32_t flags = material->flags;
    const bool pp = V3D_PerPixelLightingEnabled() != 0;
    for (const Row& row : kChoice) {
        if ((flags & row.when) != row.when)
            continue;
        for (int i = 0; i < row.count; ++i) {
            const Option& option = row.options[i];
            if ((flags & option.all) != option.all || ((option.options & OPT_PP) && !pp))
                continue;
            V3DRENDERFUNC fn = option.fn;
            // Only the GLOSS2 option of the last row carries this bit: a diffuse alpha of 0.5
            // switches to the blended function, while 1.0 stays with V3D_RenderGloss2.
            if ((option.options & OPT_GLOSS2_ALPHA_TEST) && material->diffuse[3] < 1.0f) {
                material->flags |= ALPHA;  // later draws take the alpha rows
                fn = V3D_RenderGloss2alpha;
            }
            if (option.options & OPT_LIT)
                material->renderFnFlag = 1;
            material->renderFn = reinterpret_cast<V3DRenderFn>(reinterpret_cast<void (*)()>(fn));
            return fn;
        }
    }
    return nullptr;  // not reached: the last row always chooses
}

void V3D_SetClothNodeHook(V3DClothNodeFn fn) {
    g_clothNode = fn;
}

void V3D_SetWaterRenderFunc(V3DRENDERFUNC fn) {
    g_waterFn = fn;
}
void V3D_RenderWater(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    if (g_waterFn)
        g_waterFn(node, part, world, invWorld);
}

int V3D_GetNodesConsidered() {
    return g_nodesConsidered;
}
int V3D_GetNodesDrawn() {
    return g_nodesDrawn;
}
void V3D_ResetNodeCounters() {
    g_nodesConsidered = g_nodesDrawn = 0;
}

// Draws one node by the first mode that applies: debug white, depth pass, shadow casters, or the
// lit path. The lit path sets the lighting vectors and tint, runs the light passes, then hands
// each enabled part to its render function. Every exit after the tint is applied must go through
// RestoreTint.
void V3D_DrawNodeParts(V3DNODE* node, const float* world, const float* invWorld, const V3DCAMERA* camera,
                       const float* modelMatrix) {
    if (!node || node->triangleCount == 0 || (node->flags & g_nodeHideMask) || !world || !invWorld || !camera)
        return;
    ++g_nodesConsidered;
    // Stands before the culling test, so debug drawing shows nodes that would otherwise be culled.
    if (V3D_DebugNodeDraw()) {
        V3DMATRIX m;
        memcpy(m.m, world, sizeof(m.m));
        V3D_SetWorldMatrix(&m);
        for (int i = 0; i < node->partCount; ++i)
            V3D_RenderWhite(nullptr, &node->parts[i], world, invWorld);
        return;
    }
    // Hardware skinning switches culling off for all nodes, not just skinned ones. Nodes with
    // neither flag are not tested.
    if (V3D_NodeCullingEnabled() && !V3D_HardwareSkinningEnabled() &&
        (node->flags & (NODE_SPHERECULL | NODE_SKINNED)) && Culled(node, camera, modelMatrix))
        return;
    ++g_nodesDrawn;
    // Set for every node that gets this far, also to null, so the cloth of an earlier node does
    // not carry over.
    V3D_SetCurrentDeformer(FindDeformer(node));
    const bool skinned = (node->flags & NODE_SKINNED) != 0;
    const bool hardwareSkinned = skinned && V3D_HardwareSkinningEnabled();

    if (V3D_DepthPass()) {
        V3D_NodeDepthPass(node, world);
        return;
    }
    if (V3D_ShadowCasterPass(nullptr)) {
        if (node->flags & NODE_NOSHADOW)
            return;
        for (int i = 0; i < node->partCount; ++i) {
            V3DMESHPART* part = &node->parts[i];
            V3DMATERIAL* m = Effective(part->material);
            if (!part->enabled || !m)
                continue;
            if ((m->flags & (ALPHA | V3D_MAT_PHONG)) == (ALPHA | V3D_MAT_PHONG))
                continue;  // water
            const bool alpha = (m->flags & (ALPHA | V3D_MAT_ALPHATEST)) != 0;
            (alpha ? (skinned ? V3D_RenderShadowboneA : V3D_RenderShadowA)
                   : (skinned ? V3D_RenderShadowbone : V3D_RenderShadow))(node, part, world, invWorld);
        }
        return;
    }

    // Must come before the light passes and the part loop, whose items copy these vectors. The
    // depth and shadow passes return earlier and leave the previous node's vectors in place.
    SetLightingVectors(invWorld, camera);
    // Taken before the tint changes them; adding g_tintHalf without putting the colour back would
    // build up from node to node.
    const int32_t savedAddOn = g_addColorOn;
    float savedAdd[3];
    memcpy(savedAdd, g_addColorF, sizeof(savedAdd));
    if (g_tintOn) {
        for (int i = 0; i < 3; ++i)
            g_addColorF[i] += g_tintHalf[i];
        g_addColorOn = 1;
    }
    // A skinned node drawn without hardware skinning arrives deformed on the processor: its normals are
    // renormalised before any pass lights them.
    if (skinned && !hardwareSkinned && g_nodeLights && reinterpret_cast<intptr_t>(g_nodeLights[0]) > 0)
        V3D_NormalizeVertexNormals(node->vertices, node->vertexCount);
    // Runs before the part loops multiply the diffuse by the tint, so the light items are built
    // with the untinted material colour.
    V3D_NodeLightPasses(node, world, invWorld, hardwareSkinned);
    if (hardwareSkinned) {
        for (int i = 0; i < node->partCount; ++i) {
            V3DMESHPART* part = &node->parts[i];
            V3DMATERIAL* m = Effective(part->material);
            if (!part->enabled || !m)
                continue;
            // Chosen anew at each draw; unlike the unskinned function it is not stored in the
            // material.
            V3DRENDERFUNC fn = V3D_ChooseSkinnedRenderFunc(m);
            // The tint is written into the material itself, so the three colours are put back
            // after the call. Otherwise a factor of 0.5 would take 0.8 to 0.4 on one draw and to
            // 0.2 on the next. Alpha is not tinted.
            float diffuse[3];
            memcpy(diffuse, m->diffuse, sizeof(diffuse));
            if (g_tintOn)
                for (int c = 0; c < 3; ++c)
                    m->diffuse[c] *= g_tintFactors[c];
            fn(node, part, world, invWorld);
            memcpy(m->diffuse, diffuse, sizeof(diffuse));
        }
        RestoreTint(savedAddOn, savedAdd);
        return;
    }
    // Reached only without hardware skinning. It also covers skinned nodes that have no lights,
    // which the step before the light passes leaves out.
    if (skinned)
        V3D_NormalizeVertexNormals(node->vertices, node->vertexCount);
    for (int i = 0; i < node->partCount; ++i) {
        V3DMESHPART* part = &node->parts[i];
        V3DMATERIAL* m = Effective(part->material);
        if (!part->enabled || !m)
            continue;
        V3DRENDERFUNC fn = V3D_MaterialRenderFunc(m);
        if (!fn)
            fn = V3D_ChooseRenderFunc(m);
        // Parts of the puddle surface class get the puddle overlay first while a wet-surface shader is selected.
        if (m->surfaceName && strcmp(m->surfaceName, "asphalt") == 0 && V3D_WetShaderSelection() != V3D_WET_SHADER_NONE)
            V3D_RenderPuddle(node, part, world, invWorld);
        // During this pass every part uses the same function in place of its own, and the diffuse
        // is not tinted.
        if (V3D_LitBatchPass()) {
            V3D_RenderLitBatch(node, part, world, invWorld);
            continue;
        }
        float diffuse[3];
        memcpy(diffuse, m->diffuse, sizeof(diffuse));
        if (g_tintOn)
            for (int c = 0; c < 3; ++c)
                m->diffuse[c] *= g_tintFactors[c];
        fn(node, part, world, invWorld);
        memcpy(m->diffuse, diffuse, sizeof(diffuse));
    }
    RestoreTint(savedAddOn, savedAdd);
}

namespace {
// The model drawing code calls node drawing through these, installed by the first model-drawing run.
void DrawNodeFromModel(V3DNODE* node, const float* world, const float* invWorld, const V3DCAMERA* camera,
                       const float* cullMatrix) {
    // Must be set before the node is drawn, because ModelPosition reads it while the light items
    // are built.
    g_renderCamera = camera;
    V3D_DrawNodeParts(node, world, invWorld, camera, cullMatrix);
}
// Reads and clears the flag in one step, so each change is reported to the caller once.
int TakeStageSetup() {
    const int changed = g_stageSetup != 0;
    g_stageSetup = 0;
    return changed;
}
}  // namespace

void V3D_InstallModelDrawHooks() {
    V3D_SetModelDrawHooks(DrawNodeFromModel, TakeStageSetup);
}
