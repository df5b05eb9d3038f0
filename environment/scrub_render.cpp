// The scrub pass: its programs, registers and states, the two drawing paths, and the debug overlay (the tree's map,
// the area outlines and their zoom).
#include <cmath>

#include "core/list.h"
#include "core/log.h"
#include "environment/math_constants.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/v3d_frame.h"

namespace {

// Two sets of four (flag 0x2 picks the swaying set): instanced, expanded, and both with the shadow slots.
const char* const kVertexNames[2][4] = {
    {"vs_scrub", "vs_scrub_expanded", "vs_scrub_shadow", "vs_scrub_expanded_shadow"},
    {"vs_scrub_sway", "vs_scrub_sway_expanded", "vs_scrub_sway_shadow", "vs_scrub_sway_expanded_shadow"}};

// Programs shared by every scrub pass. The first index is the swaying set, the second is 0 for
// instanced or 1 for expanded, plus 2 with shadows, in the order of kVertexNames. They are made on
// the first pass that has something to draw and kept until V3D_DestroyScrubPrograms.
struct Programs {
    V3DVSHADER* vertex[2][4] = {};
    V3DPSHADER* normal = nullptr;  // only on devices with pixel programs 2.0 or later
    V3DPSHADER* shadow = nullptr;
    V3DPSHADER* depth = nullptr;
    bool tried = false;
    bool usable = false;  // both sets' instanced and expanded programs were made
};
Programs g_programs;

bool g_debugMap = false;
int g_mapZoom = 1;

// Makes the programs once and remembers the outcome, so a failure is logged a single time and not
// tried again each frame.
bool MakePrograms() {
    Programs& g = g_programs;
    if (g.tried)
        return g.usable;
    g.tried = true;
    // Even slots are the instanced variants and ask for vertex version 2.0; odd ones are the
    // expanded variants and manage with 1.1.
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < 4; ++i)
            g.vertex[set][i] = V3D_CreateVertexShader(kVertexNames[set][i], i % 2 == 0 ? V3D_VS20 : V3D_VS11);
    const uint32_t version = V3D_GetPixelShaderVersion();
    if (version >= V3D_PS20)
        g.normal = V3D_CreatePixelShader("ps_scrub", V3D_PS20);
    g.shadow = version > V3D_PS20 ? V3D_CreatePixelShader("ps_scrub_shadow_2x", V3D_PS2X)
                                  : V3D_CreatePixelShader("ps_scrub_shadow", V3D_PS20);
    g.depth = V3D_CreatePixelShader("ps_scrub_depth", V3D_PS20);
    // The shadowed variants are left out of the test because V3D_RenderScrub can fall back to the
    // plain ones.
    g.usable = g.vertex[0][0] && g.vertex[0][1] && g.vertex[1][0] && g.vertex[1][1];
    if (!g.usable)
        LogPrintf(0, "Scrub: the scrub programs could not be made; no scrub is drawn\n");
    return g.usable;
}

void Set(int reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    V3D_SetVertexShaderConstants(1, v, reg);
}

void SetPixel(int reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    V3D_SetPixelShaderConstants(1, v, reg);
}

// Pixel registers 2-8 and vertex registers 21-41 of the shadowed programs; the map on stage 2, clamped and unfiltered.
void SetShadowRegisters(const V3DCAMERA* camera) {
    // Requires that V3D_PrepareScrubShadows has succeeded for this frame, as slot 0's texture is
    // read straight away for its size.
    V3DTEXTURE* map = V3D_GetScrubShadowSlot(0)->texture;
    V3D_SetTexture(map, 2);
    V3D_ClampTextureStage(2);
    V3D_SetTextureFilter(2, 0);
    const float w = float(map->width), h = float(map->height);
    // The size of one texel in texture coordinates, with 0 for an empty side to avoid dividing by
    // zero; a side of 1024 gives about 0.00098.
    const float iw = w > 0 ? 1.0f / w : 0.0f, ih = h > 0 ? 1.0f / h : 0.0f;
    SetPixel(2, 0, 0, V3D_GetShadowBiasFactor(), 0);
    SetPixel(3, w, h, 0.6f, 0.4f);
    // Registers 4 to 7 carry the offsets to four neighbouring texels: none, one across, one down,
    // and both.
    SetPixel(4, 0, 0, 0.6f, 0.4f);
    SetPixel(5, iw, 0, 0.6f, 0.4f);
    SetPixel(6, 0, ih, 0.6f, 0.4f);
    SetPixel(7, iw, ih, 0.6f, 0.4f);
    SetPixel(8, V3D_GetScrubShadowSlot(0)->value, V3D_GetScrubShadowSlot(1)->value, V3D_GetScrubShadowSlot(2)->value,
             V3D_GetScrubShadowSlot(3)->value);
    Set(41, camera->backUpDir[0], camera->backUpDir[1], camera->backUpDir[2], 0);
    // Each slot takes five registers: 21-25, 26-30, 31-35 and 36-40. Register 41 above is the
    // first one free after them, so a fifth slot would overwrite it.
    for (int k = 0; k < 4; ++k)
        V3D_SetVertexShaderConstants(5, &V3D_GetScrubShadowSlot(k)->registers[0][0], 21 + 5 * k);
}

// Registers 0-20 of every scrub program.
void SetCommonRegisters(const V3DSCRUB* scrub, const V3DCAMERA* camera, float time) {
    V3DMATRIX clip;
    V3D_MatMultiply(&camera->projCopy, &camera->view, &clip);
    V3D_SetVertexShaderConstants(4, clip.m, 0);
    Set(4, float(camera->posD[0]), float(camera->posD[1]), float(camera->posD[2]), 1);
    float sun[3], colour[3];
    V3D_GetSunDirection(sun);
    V3D_GetSunColor(colour);
    Set(5, -sun[0], -sun[1], sun[2], 0);
    // Colours come as 0 to 255 and the programs get 0 to 1.
    Set(6, colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 0);
    const float* ambient = V3D_GetScrubAmbient();
    Set(7, ambient[0], ambient[1], ambient[2], 1);
    Set(8, time * 0.5f, 0, 0, 0);
    float start = 0, end = 0;
    double scale = 0;
    V3D_GetFogDistances(&start, &end, &scale);
    Set(9, start, end, end - start, 1);
    // The angle is in tenths of a degree, so 1800 is half a turn. At 900 the heading is a quarter
    // turn and register 10 starts with -1, 0.
    const double heading = double(camera->angles[0]) * kPi / 1800.0;
    Set(10, float(-std::sin(heading)), float(std::cos(heading)), 1, 0);
    const float wind = scrub->wind;
    // Sent in one call as registers 11 to 19, so the row order is the register order. Only the
    // eighth row, register 18, changes with the wind.
    const float fixed[9][4] = {{-0.16161616f, 0.0083333f, -0.00019841f, 2.7557e-06f},
                               {1.07f, 0, 0, 0},
                               {3.0f, 0.4f, 0, 0.3f},
                               {3.0f, 0.4f, 0, 0.3f},
                               {-1.0f, -0.133f, -0.333f, -0.1f},
                               {-0.006f, -0.012f, 0.024f, 0.048f},
                               {-0.003f, -0.006f, -0.012f, -0.048f},
                               {wind * 0.3f, wind * 0.6f, wind * 0.7f, wind * 1.4f},
                               {4.0f, float(kPi / 2), float(kPi), float(2 * kPi)}};
    V3D_SetVertexShaderConstants(9, &fixed[0][0], 11);
    // Half the squared near distance and the whole of it, taken from nearSquared, which must
    // therefore be kept in step with nearDistance.
    Set(20, scrub->nearSquared * 0.5f, scrub->nearSquared, wind * float(kPi) * 10.0f, 1);
}

// What the pass changes, to put back afterwards.
struct SavedStates {
    uint32_t cull, specular, alphaTest, alphaFunc, alphaRef, zWrite;
    int32_t blend;
    int mip;
};

// Reads or swaps out the current states, then sets those of the pass. The result has to go to
// RestoreStates once drawing is done.
SavedStates SetStates(const V3DSCRUB* scrub, bool normalProgram, bool depthPass) {
    SavedStates saved{};
    saved.cull = V3D_GetCullMode();
    saved.blend = V3D_GetBlendMode();
    saved.zWrite = V3D_GetZWrite();
    saved.alphaRef = V3D_GetAlphaRef();
    saved.mip = V3D_GetMipFilter(0);
    V3D_SetMipFilter(0, (scrub->flags & V3D_SCRUB_MIPMAPS) != 0);
    V3D_SetTexture(nullptr, 1);
    V3D_ClampTextureStage(0);
    V3D_SetCullMode(gfx::CULL_NONE);
    saved.specular = V3D_SetSpecular(0);
    // Without a pixel program the fixed alpha test cuts the texels; the programs cut them themselves.
    const bool alphaTest = !normalProgram && !depthPass;
    // These setters hand back the previous value, so saving and setting happen in one step.
    saved.alphaTest = V3D_SetAlphaTest(alphaTest ? 1 : 0);
    saved.alphaFunc = V3D_SetAlphaFunc(alphaTest ? 5 : 8);
    // Opaque scrub leaves depth writing as it found it and raises the alpha reference. Blended
    // scrub stops writing depth, so that see-through texels do not hide what is drawn behind them
    // later.
    if (scrub->flags & V3D_SCRUB_OPAQUE) {
        V3D_DisableBlend();
        V3D_SetAlphaRef(40);
    } else {
        V3D_SetAlphaRef(0);
        V3D_SetZWrite(0);
        V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    }
    // Must follow the branch above, which may have just turned blending on and depth writing off;
    // a depth pass needs the reverse whatever the flags say.
    if (depthPass) {
        V3D_DisableBlend();
        V3D_SetZWrite(1);
    }
    return saved;
}

// Puts back what SetStates saved. Stage 0's addressing is not among the saved values and is simply
// set to wrap.
void RestoreStates(const SavedStates& saved) {
    V3D_SetCullMode(saved.cull);
    V3D_SetBlendMode(saved.blend);
    V3D_SetZWrite(saved.zWrite);
    V3D_SetAlphaFunc(saved.alphaFunc);
    V3D_SetAlphaTest(saved.alphaTest);
    V3D_SetAlphaRef(saved.alphaRef);
    V3D_SetMipFilter(0, saved.mip);
    V3D_SetSpecular(int(saved.specular));
    V3D_WrapTextureStage(0);
}

// Every bucket's chain through the expanded batch; a texture change between buckets starts a new batch.
void DrawExpanded(V3DSCRUB* scrub) {
    if (!V3D_BeginScrubBatch())
        return;
    // -2 stands for no bucket seen yet, so the first bucket with instances does not cause a flush.
    int texture = -2;
    for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next) {
        if (!b->head)
            continue;
        // Instances already in the batch belong to the old texture, so they must go out before the
        // new one is set. Buckets with textures 3, 3, 5 flush once, before the third.
        if (b->set->texture != texture && texture != -2)
            V3D_FlushScrubBatch();
        texture = b->set->texture;
        V3D_SetTexture(texture >= 0 && texture < V3D_SCRUB_MAX_TEXTURES ? scrub->textures[texture] : nullptr, 0);
        for (const V3DSCRUBINST* i = b->head; i; i = i->next)
            V3D_AppendScrubInstance(i);
    }
    V3D_EndScrubBatch();
}

void DrawOverlay(V3DSCRUB* scrub, V3DCAMERA* camera) {
    if (!g_debugMap || !scrub->tree)
        return;
    // The map is turned by 270 degrees less the heading, in tenths: heading 0 gives 2700 and
    // heading 900 gives 1800.
    V3D_LodTreeDrawMap(camera->posD, scrub->tree, int(2700.0f - camera->angles[0]));
    V3D_DrawScrubDebug(scrub, camera, 0xFFFF0000u);
}

}  // namespace

// Resetting the whole structure also clears the tried flag, so the next pass that has scrub to
// draw makes the programs again.
void V3D_DestroyScrubPrograms() {
    Programs& g = g_programs;
    for (auto& set : g.vertex)
        for (V3DVSHADER*& s : set)
            V3D_DestroyVertexShader(s);
    V3D_DestroyPixelShader(g.normal);
    V3D_DestroyPixelShader(g.shadow);
    V3D_DestroyPixelShader(g.depth);
    g = Programs{};
}

// Draws one scrub pass: picks programs, sets states and registers, runs the instanced or the
// expanded path, and puts the states back. The debug overlay comes last and is drawn even when no
// scrub is listed.
void V3D_RenderScrub(V3DSCRUB* scrub, V3DCAMERA* camera, float time) {
    if (!V3D_ScrubSystemReady() || !scrub || !camera)
        return;
    const bool listed = scrub->tree && (scrub->tree->nearCount > 0 || scrub->tree->midCount > 0);
    // MakePrograms stands last so that no program is made before there is something to draw.
    if (listed && V3D_ScrubFirstBucket() && MakePrograms()) {
        const Programs& g = g_programs;
        const bool shadows = V3D_PrepareScrubShadows(camera) != 0;
        const bool instanced = V3D_ScrubUsesInstancing() != 0;
        const int set = (scrub->flags & V3D_SCRUB_SWAY) ? 1 : 0;
        // Expanded with shadows gives 1 + 2 = 3; with the sway flag that is
        // "vs_scrub_sway_expanded_shadow".
        V3DVSHADER* vertex = g.vertex[set][(instanced ? 0 : 1) + (shadows ? 2 : 0)];
        if (!vertex)  // a shadowed variant that could not be made: the plain one, without the shadows
            vertex = g.vertex[set][instanced ? 0 : 1];
        V3D_SetVertexShader(vertex);
        const bool depthPass = V3D_GetScrubDepthPass() != 0;
        // A depth pass goes before shadows and colour. Its plane goes to register 42, just past
        // those of the shadowed programs.
        if (depthPass) {
            V3D_SetPixelShader(g.depth);
            V3D_SetVertexShaderConstants(1, V3D_GetScrubDepthPlane(), 42);
        } else if (shadows && g.shadow && vertex == g.vertex[set][(instanced ? 0 : 1) + 2]) {
            // Reached only when the shadowed vertex program was really chosen; after the fallback
            // above, the shadow registers would have no matching vertex program.
            V3D_SetPixelShader(g.shadow);
            SetShadowRegisters(camera);
        } else {
            // May be null on devices below pixel version 2.0; SetStates then turns on the fixed
            // alpha test instead.
            V3D_SetPixelShader(g.normal);
        }
        const SavedStates saved = SetStates(scrub, g.normal != nullptr, depthPass);
        SetCommonRegisters(scrub, camera, time);
        if (instanced)
            V3D_DrawScrubInstanced(scrub);
        else
            DrawExpanded(scrub);
        // Has to come before the programs and states are put back, so that anything still batched
        // is drawn with the scrub's own.
        V3D_FlushBatchIfAny();
        V3D_SetVertexShader(nullptr);
        V3D_SetPixelShader(nullptr);
        RestoreStates(saved);
    }
    DrawOverlay(scrub, camera);
}

void V3D_SetScrubDebugMap(int on) {
    g_debugMap = on != 0;
}

int V3D_GetScrubDebugMap() {
    return g_debugMap;
}

void V3D_ScrubMapZoomIn(V3DSCRUB* scrub) {
    // The last doubling allowed starts from 2^20, so the zoom stops at 2^21, well inside an int.
    if (g_mapZoom <= (1 << 20))  // far past any useful zoom; keeps the doubling in range
        g_mapZoom *= 2;
    if (scrub && scrub->tree)
        V3D_LodTreeSetMapZoom(scrub->tree, g_mapZoom);
}

void V3D_ScrubMapZoomOut(V3DSCRUB* scrub) {
    // The zoom starts at 1 and only doubles, so it stays a power of two and halving undoes a step
    // exactly; 1 is the floor.
    g_mapZoom = g_mapZoom > 1 ? g_mapZoom / 2 : 1;
    // The tree's map follows the zoom both ways, or it would stay zoomed in.
    if (scrub && scrub->tree)
        V3D_LodTreeSetMapZoom(scrub->tree, g_mapZoom);
}

int V3D_GetScrubMapZoom() {
    return g_mapZoom;
}

// Outlines the exclusion areas at the scale of the zoomed map. The culling mode is put back
// afterwards, while blending stays off and stage 0 without a texture.
void V3D_DrawScrubDebug(V3DSCRUB* scrub, V3DCAMERA* camera, uint32_t colour) {
    V3DEXCLUSION* area = V3D_ScrubFirstArea(scrub);
    if (!area || !camera || !scrub->tree)
        return;
    const int rootLevel = V3D_LodTreeGetRootLevel(scrub->tree);
    if (rootLevel <= 0)
        return;
    // Pixels per world unit: at zoom 1 the root level spans the screen height. A height of 768, a
    // root level of 1024 and zoom 2 give 1.5.
    const float scale = float(g_mapZoom) * float(V3D_ScreenHeight()) / float(rootLevel);
    const uint32_t cull = V3D_GetCullMode();
    if (cull != gfx::CULL_CCW)
        V3D_SetCullMode(gfx::CULL_CCW);
    V3D_DisableBlend();
    V3D_SetTexture(nullptr, 0);
    V3D_DrawScrubAreaOutlines(camera, area, colour, scale);
    if (cull != gfx::CULL_CCW)
        V3D_SetCullMode(cull);
}

// Draws each child polygon of the area as a closed outline, with the camera at the middle of the
// screen.
void V3D_DrawScrubAreaOutlines(V3DCAMERA* camera, const V3DEXCLUSION* area, uint32_t colour, float scale) {
    if (!camera || !area || !area->children)
        return;
    // The colour is packed as alpha, red, green, blue from the top byte down, so 0xFFFF0000
    // becomes 1, 0, 0, 1, an opaque red.
    const float rgba[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                           float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    const float halfW = float(V3D_ScreenWidth()) / 2, halfH = float(V3D_ScreenHeight()) / 2;
    // The camera is subtracted in double before the cast to float, which keeps the small
    // difference exact for large coordinates. With scale 0.5 and a screen 800 wide, a point 100
    // units along x lands at 50 + 400 = 450.
    auto screenX = [&](int32_t x) { return float((double(x) - camera->posD[0]) * scale) + halfW; };
    auto screenY = [&](int32_t y) { return float((double(y) - camera->posD[1]) * scale) + halfH; };
    for (V3DLISTNODE* n = area->children->head; n; n = n->next) {
        const auto* polygon = static_cast<const V3DEXCLUSION*>(n->data);
        // A single point has no edge to draw; two points give the same line twice, once each way.
        if (!polygon || polygon->count < 2)
            continue;
        for (int i = 0; i < polygon->count; ++i) {
            // Adding the count before the remainder keeps the index from going negative: for 4
            // points, i = 0 gives 3 % 4 = 3.
            const int j =
                (i + polygon->count - 1) % polygon->count;  // from the previous point: the last joins the first
            // Points are stored flat as x, y pairs, so point j starts at element 2 * j.
            const int32_t* a = polygon->points + 2 * j;
            const int32_t* b = polygon->points + 2 * i;
            V3D_DrawLineScreen(nullptr, screenX(a[0]), screenY(a[1]), 0, 1, rgba, screenX(b[0]), screenY(b[1]), 0, 1,
                               rgba);
        }
    }
}
