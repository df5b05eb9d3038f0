// The water pass of a frame: the underwater tint, simple water of one flat colour, and shader water with its
// program choice, constants, refraction copy and the animated "watertest" maps.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/list.h"
#include "core/log.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "models/v3d_model.h"
#include "render/image_readers.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

// Draws the water of a frame. V3D_DrawWater first lays a tint over the view when the camera is
// under a terrain body, then walks the given list either with one flat colour a body or with
// shader water. Shader water makes its programs and loads its maps on the first frame that needs
// them, moves its clock on, sets what all bodies share and then the rest body by body. Programs,
// maps and clock live in g_water until V3D_FreeWaterMaps resets them, after which the next shader
// frame starts over.
constexpr float kTintDepth = 250.0f;

// The pixel programs of the version-3 set, in the order of the choice table's results.
enum Program { kPlain, kCube, kReflection, kCubeReflection, kSwamp, kSwampCube, kSludge, kLava, kPrograms };
// Indexed by Program, so the names and the enum must keep the same order.
const char* const kProgramNames[kPrograms] = {"ps_water_plain",     "ps_water_cube",  "ps_water_refl",
                                              "ps_water_cube_refl", "ps_water_swamp", "ps_water_swamp_cube",
                                              "ps_water_sludge",    "ps_water_lava"};
// DrawShaderBody picks these by position. Here cube, sludge and swamp flags have no program of
// their own, so such bodies get one of the first two unless the lava flag is set.
const char* const kFallbackNames[3] = {"ps_water2_plain", "ps_water2_refl", "ps_water_lava"};

struct WaterMaps {
    V3DTEXTURE* bump[V3D_WATER_BUMP_FRAMES] = {};
    // Doubles as the loaded mark: DrawShaderWater loads the maps while this is 0.
    int frameCount = 0;
    V3DTEXTURE* map3 = nullptr;
    V3DTEXTURE* map2 = nullptr;
    V3DTEXTURE* map1 = nullptr;
    V3DTEXTURE* sludge = nullptr;
    V3DTEXTURE* lava = nullptr;
    V3DTEXTURE* cube[3] = {};
};

struct WaterState {
    WaterMaps maps;
    // Seconds, counted up without wrapping until the maps are freed; the frame below wraps at the
    // frame count.
    float time = 0.0f;
    float frame = 0.0f;
    bool pending = true;    // the programs are still to be made
    bool disabled = false;  // a fallback program could not be made: no shader water this run
    bool version3 = false;  // the eight programs of the version-3 set are in use
    V3DVSHADER* simple = nullptr;
    V3DVSHADER* vertex[2] = {};  // terrain bodies, captured surfaces
    V3DPSHADER* pixel[kPrograms] = {};
    V3DPSHADER* fallback[3] = {};  // plain, reflection, lava
};
WaterState g_water;

// When this format is not found, LoadMap makes no texture and counts the map as missing.
const V3DFORMAT* Argb() {
    return V3D_FindPixelFormat(6, 8, 8, 8, 8);
}

// A map's texture (made when missing) loaded from the file; `missing` counts the files that did not load.
V3DTEXTURE* LoadMap(V3DTEXTURE* texture, V3DMATLIB* library, const char* name, int* missing, bool cube = false) {
    if (!texture)
        texture = Argb() ? V3D_NewTexture(Argb()) : nullptr;
    const int result = !texture ? V3D_TEXLOAD_NOTEXTURE
                       : cube   ? V3D_LoadCubeTGA(texture, V3D_SceneDataDir, name)
                                : V3D_TexLoad_File(texture, V3D_SceneDataDir, name, library);
    // A texture whose file failed is still returned and kept, so V3D_FreeWaterMaps releases it
    // like the others and a later load fills the same one.
    if (result != V3D_TEXLOAD_OK)
        ++*missing;
    return texture;
}

// Takes the pointer by reference to null the owner's copy, which LoadMap reads as a texture still
// to be made.
void Release(V3DTEXTURE*& texture) {
    if (texture)
        V3D_ReleaseTexture(texture);
    texture = nullptr;
}

// Back to the state before the first shader frame. This lifts a disabled state too, so the
// programs get another try after V3D_FreeWaterMaps.
void FreePrograms() {
    WaterState& g = g_water;
    V3D_DestroyVertexShader(g.simple);
    for (V3DVSHADER*& s : g.vertex) {
        V3D_DestroyVertexShader(s);
        s = nullptr;
    }
    for (V3DPSHADER*& s : g.pixel) {
        V3D_DestroyPixelShader(s);
        s = nullptr;
    }
    for (V3DPSHADER*& s : g.fallback) {
        V3D_DestroyPixelShader(s);
        s = nullptr;
    }
    g.simple = nullptr;
    g.pending = true;
    g.disabled = false;
    g.version3 = false;
}

// The shader-water programs, made on the first shader-water frame: the version-3 set when the device runs programs
// above 2.0 and all eight are made, else the three version-2 programs. False when a version-2 program is missing.
bool MakePrograms() {
    WaterState& g = g_water;
    if (g.pending) {
        // Cleared before trying, so a failure is not repeated every frame.
        g.pending = false;
        g.vertex[0] = V3D_CreateVertexShader("vs_water", V3D_VS20);
        g.vertex[1] = V3D_CreateVertexShader("vs_water_placed", V3D_VS20);
        // The loop ends at the first program that fails. Those already made stay in g.pixel until
        // FreePrograms, but version3 is false then and the fallback programs do the drawing.
        bool all = V3D_GetPixelShaderVersion() > V3D_PS20;
        for (int i = 0; i < kPrograms && all; ++i)
            all = (g.pixel[i] = V3D_CreatePixelShader(kProgramNames[i], V3D_PS30)) != nullptr;
        g.version3 = all;
        if (!all)
            for (int i = 0; i < 3; ++i)
                if (!(g.fallback[i] = V3D_CreatePixelShader(kFallbackNames[i], V3D_PS20)))
                    g.disabled = true;
        if (g.disabled)
            LogPrintf(0, "Water: the water programs could not be made; shader water is off\n");
    }
    return !g.disabled;
}

// Rows of a matrix as four registers (the programs dot each row with the point).
void SetRows(const V3DMATRIX& m, int first) {
    V3D_SetVertexShaderConstants(4, m.m, first);
}

// Vertex and pixel constants are numbered separately, so vertex register 4 and pixel register 4
// are two different things.
void Set4(bool vertex, int reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    if (vertex)
        V3D_SetVertexShaderConstants(1, v, reg);
    else
        V3D_SetPixelShaderConstants(1, v, reg);
}

// The wave anchor of a body: a terrain body's box corner, none for a captured surface.
void Origin(const V3DWATER* body, int value, float* x, float* y) {
    *x = value == 0 ? float(body->box.minX) : 0.0f;
    *y = value == 0 ? float(body->box.minY) : 0.0f;
}

// The placed surface's render-relative matrix as c12-c15.
void SetPlacement(const V3DWATER* body) {
    // The cast relies on the body being the first member of V3DWATERCAPTURE. Callers check the
    // list value first, because a plain terrain body has no matrix behind it and this would read
    // past its record.
    V3D_SetVertexShaderConstants(4, reinterpret_cast<const V3DWATERCAPTURE*>(body)->matrix, 12);
}

// A full-screen rectangle of the terrain body's colour over the view while the camera is below its surface.
void UnderwaterTint(V3DSCENE* scene, V3DCAMERA* camera) {
    V3DWATER* body =
        scene->mainTerrain ? V3D_FindWaterAt(scene->mainTerrain, camera->posD[0], camera->posD[1]) : nullptr;
    if (!body)
        return;
    const double depth = double(V3D_GetWaterHeight(body)) - camera->posD[2];
    // Written as a negation so that a NaN height is turned away too.
    if (!(depth > 0.0))
        return;
    const float a = float(std::min(depth / kTintDepth, 1.0));
    int rgb[3];
    V3D_GetWaterColour(&rgb[0], &rgb[1], &rgb[2], body);
    float screen[3];
    V3D_GetSceneScreenColour(screen, scene);
    for (int i = 0; i < 3; ++i)
        rgb[i] = int(float(rgb[i]) * screen[i]);
    // Runs from 77 at the surface to 255 at kTintDepth: a depth of 125 gives a = 0.5, a truncated
    // -89 and so alpha 166. From 250 down the rectangle hides the view completely.
    const int alpha = 77 - int(std::trunc(a * -178.0f));
    // Depth writes are off so that the rectangle leaves the depth buffer as it is for the water
    // drawn next.
    V3D_SetZWrite(0);
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    V3D_FillRect(int(camera->vpLeft), int(camera->vpTop), int(camera->vpRight - camera->vpLeft),
                 int(camera->vpBottom - camera->vpTop), rgb[0], rgb[1], rgb[2], alpha);
    // Sends the rectangle out before the blend is switched off, so it is drawn with the state set
    // above.
    V3D_FlushBatch();
    V3D_DisableBlend();
    V3D_SetZWrite(1);
}

// Makes its own program on first use, apart from MakePrograms, so flat water does not depend on
// whether shader water could be set up.
void DrawSimple(V3DSCENE* scene, V3DCAMERA* camera, V3DLIST* list) {
    WaterState& g = g_water;
    if (!g.simple)
        g.simple = V3D_CreateVertexShader("vs_water_simple", V3D_VS20);
    V3D_SetVertexShader(g.simple);
    SetRows(camera->viewProj, 0);
    V3D_SetTexture(nullptr, 0);
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
        auto* body = static_cast<V3DWATER*>(n->data);
        // An entry without a body draws nothing and leaves the colour register at blue with alpha
        // 0.
        if (!body) {
            Set4(true, 11, 0.0f, 0.0f, 1.0f, 0.0f);
            continue;
        }
        // Captured surfaces are placed by their matrix here as in shader water (c10.w 1 picks it).
        if (n->value != 0)
            SetPlacement(body);
        // Colours are stored blue first, so index 2 goes into the red place.
        Set4(true, 11, body->colour[2] / 255.0f, body->colour[1] / 255.0f, body->colour[0] / 255.0f, body->alpha);
        V3D_DrawWaterBody(scene->mainTerrain, body, camera);
    }
    V3D_FlushBatch();
    V3D_SetVertexShader(nullptr);
}

// The lowest cube flag wins, and with none set the third cube is the answer. The callers ask for
// programs that Choose picks when a cube flag is set.
V3DTEXTURE* CubeOf(uint32_t flags) {
    const WaterMaps& m = g_water.maps;
    return flags & V3D_WATER_CUBE1 ? m.cube[0] : flags & V3D_WATER_CUBE2 ? m.cube[1] : m.cube[2];
}

// The version-3 program of a body by its flags (first matching row) and the textures it adds.
Program Choose(uint32_t flags, bool reflective) {
    const bool cube = (flags & (V3D_WATER_CUBE1 | V3D_WATER_CUBE2 | V3D_WATER_CUBE3)) != 0;
    const bool reflect = reflective && (flags & V3D_WATER_REFLECT);
    // The order decides when flags are combined. Lava and sludge ignore cube and reflection, swamp
    // ignores reflection: swamp with cube 2 and reflect gives kSwampCube.
    if (flags & V3D_WATER_LAVA)
        return kLava;
    if (flags & V3D_WATER_SLUDGE)
        return kSludge;
    if (flags & V3D_WATER_SWAMP)
        return cube ? kSwampCube : kSwamp;
    if (cube)
        return reflect ? kCubeReflection : kCube;
    return reflect ? kReflection : kPlain;
}

// Gives 1 for a missing texture, because the callers divide by the result.
float TextureWidth(const V3DTEXTURE* texture) {
    return texture && texture->width > 0 ? float(texture->width) : 1.0f;
}

// One body of shader water: program, textures and its constants.
void DrawShaderBody(V3DSCENE* scene, V3DCAMERA* camera, int value, V3DWATER* w, int reflective, float offsets[2]) {
    WaterState& g = g_water;
    WaterMaps& m = g.maps;
    const uint32_t flags = w->flags;
    // Divides the period below, so 0 and negative values become 1.
    const float velocity = w->pair[0] > 0.0f ? w->pair[0] : 1.0f;
    V3D_SetVertexShader(g.vertex[value != 0]);
    if (g.version3) {
        const Program p = Choose(flags, reflective != 0);
        V3D_SetPixelShader(g.pixel[p]);
        // Binds what the chosen program needs beyond the textures DrawShaderWater bound for the
        // whole pass. A stage keeps what an earlier body put there until the pass ends.
        switch (p) {
            case kLava:
                V3D_SetTexture(m.lava, 6);
                break;
            case kSludge:
            case kSwamp:
                V3D_SetTexture(m.sludge, 6);
                break;
            case kSwampCube:
                V3D_SetTexture(m.sludge, 6);
                V3D_SetTexture(CubeOf(flags), 7);
                break;
            case kCubeReflection:
                V3D_SetTexture(V3D_GetScreenTarget(1), 1);
                V3D_SetTexture(CubeOf(flags), 7);
                break;
            case kReflection:
                V3D_SetTexture(V3D_GetScreenTarget(1), 1);
                break;
            case kCube:
                V3D_SetTexture(CubeOf(flags), 7);
                break;
            default:
                break;
        }
        // A map 256 wide, scale 0.375 and velocity 1 give a period of 96. The share below stays
        // under 1, so a period of 1 or more never draws new offsets; a period of 0.5 at 0.9
        // seconds gives a share of 0.8 and does.
        const float period = TextureWidth(m.map3) * w->textureScale / velocity;
        // New wave offsets only where the clock's share of a period exceeds the period itself (short periods).
        const float share = period != 0.0f ? g.time / period - std::floor(g.time / period) : 0.0f;
        if (share > period) {
            offsets[0] = float(V3D_SceneRandom()) / 32767.0f;
            offsets[1] = float(V3D_SceneRandom()) / 32767.0f;
        }
        Set4(false, 5, period, offsets[0], offsets[1], g.time);
        // Texture scale over map width: 0.375 / 256 is about 0.00146 a unit.
        const float s = 1.0f / TextureWidth(m.map3) * w->textureScale;
        Set4(true, 8, s, s, 0.0f, 0.0f);
    } else if (flags & V3D_WATER_LAVA) {
        // Lava scales by the width of its own map here, while the version-3 branch uses map 3 for
        // every program.
        V3D_SetTexture(m.lava, 6);
        V3D_SetPixelShader(g.fallback[2]);
        const float s = 1.0f / TextureWidth(m.lava) * w->textureScale;
        Set4(true, 8, s, s, 0.0f, 0.0f);
    } else {
        // The clock wraps below the frame count, so the whole part is a valid index; the fraction
        // is dropped and frames are not blended.
        V3DTEXTURE* bump = V3D_GetWaterBumpFrame(int(g.frame));
        V3D_SetTexture(bump, 3);
        const bool reflect = reflective && (flags & V3D_WATER_REFLECT);
        if (reflect)
            V3D_SetTexture(V3D_GetScreenTarget(1), 1);
        V3D_SetPixelShader(g.fallback[reflect ? 1 : 0]);
        const float s = 1.0f / TextureWidth(bump) * w->textureScale * 0.5f;
        Set4(true, 8, s, s, 0.0f, 0.0f);
    }
    float ox, oy;
    Origin(w, value, &ox, &oy);
    Set4(true, 9, ox, oy, 0.0f, 0.0f);
    Set4(false, 6, w->shading3, 0.0f, 0.0f, 0.0f);
    if (value != 0)
        SetPlacement(w);
    // Shader water keeps the height and the anchor's y in the register where DrawSimple puts the
    // colour, so the two kinds of vertex program need different contents in it.
    Set4(true, 11, w->height, oy, 0.0f, 0.0f);
    float sun[3];
    V3D_GetSunFactors(sun);
    Set4(false, 1, sun[0], sun[1], sun[2], 1.0f);
    Set4(false, 4, w->secondColour[2] / 255.0f, w->secondColour[1] / 255.0f, w->secondColour[0] / 255.0f,
         w->secondValue);
    // The depth range goes over as its reciprocal: 100 becomes 0.01, and 0 stays 0 instead of
    // dividing by zero.
    Set4(false, 2, w->shading1, w->shading2, w->shading3, w->depthRange != 0.0f ? 1.0f / w->depthRange : 0.0f);
    Set4(false, 3, w->colour[2] / 255.0f, w->colour[1] / 255.0f, w->colour[0] / 255.0f, w->alpha);
    V3D_DrawWaterBody(scene->mainTerrain, w, camera);
}

void DrawShaderWater(V3DSCENE* scene, V3DCAMERA* camera, int reflective, int refraction, V3DLIST* list, float step) {
    WaterState& g = g_water;
    // Without the first screen target the refraction copy is skipped, and the water is drawn all
    // the same.
    if (!V3D_GetScreenTarget(0))
        refraction = 0;
    // Tested before the maps are loaded, so when the programs cannot be made the files are not
    // read here.
    if (!MakePrograms())
        return;
    if (g.maps.frameCount == 0)
        V3D_LoadWaterMaps(nullptr);
    // Taken before the first body is drawn, so the copy holds the scene without this water. An
    // underwater tint is already in it.
    if (refraction)
        V3D_CopyBackBufferToSceneTexture();
    // A zero, negative or non-finite step still draws but leaves the clock alone; a NaN added once
    // would never leave it.
    if (std::isfinite(step) && step > 0.0f) {
        g.time += step;
        g.frame += step * V3D_WATER_BUMP_RATE;
        const float count = float(g.maps.frameCount);
        // Removes whole cycles at once, so a long step lands in range too: with 60 frames, 130
        // becomes 10.
        if (count > 0.0f && g.frame >= count)
            g.frame -= count * std::floor(g.frame / count);
    }
    V3D_TexBlend_ModulateThreeTextures();
    // Screen copies, the sky and the cube maps are clamped at their edges; stages 3 to 6 hold the
    // maps that repeat over the water.
    for (int stage : {0, 1, 2, 7})
        V3D_ClampTextureStage(stage);
    for (int stage = 3; stage <= 6; ++stage)
        V3D_WrapTextureStage(stage);
    V3D_SetTexture(V3D_GetScreenTarget(0), 0);
    V3D_SetTexture(scene->sky ? scene->sky->cubeTexture : nullptr, 2);
    V3D_SetTexture(g.maps.map3, 3);
    V3D_SetTexture(g.maps.map2, 4);
    V3D_SetTexture(g.maps.map1, 5);
    // Takes clip space to texture space: x from -1..1 to 0..1, y the same but flipped, so with w =
    // 1 the point (-1, 1) becomes (0, 0). Combined with the view it goes to registers 4 to 7,
    // behind the plain view matrix in 0 to 3.
    V3DMATRIX toTexture{{0.5f, 0.0f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0, 0, 0, 1}};
    V3DMATRIX screen;
    V3D_MatMultiply(&toTexture, &camera->viewProj, &screen);
    SetRows(camera->viewProj, 0);
    SetRows(screen, 4);
    float sun[3];
    V3D_GetSunDirection(sun);
    Set4(false, 0, sun[0], sun[1], sun[2], 0.0f);
    Set4(true, 10, 0.0f, 0.0f, 0.0f, 0.0f);
    // Shared by the whole pass: they start at 0 each frame, and offsets drawn for one body also
    // serve the version-3 bodies after it.
    float offsets[2] = {0.0f, 0.0f};
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
        auto* body = static_cast<V3DWATER*>(n->data);
        if (body)
            DrawShaderBody(scene, camera, n->value, body, reflective, offsets);
    }
    // Pending draws have to leave while the water programs and textures are still bound.
    V3D_FlushBatch();
    V3D_SetPixelShader(nullptr);
    V3D_SetVertexShader(nullptr);
    // Unbinds every stage the pass used, so the screen targets are no longer bound as textures
    // when something renders into them again.
    for (int stage = 0; stage < 8; ++stage)
        V3D_SetTexture(nullptr, stage);
    for (int stage : {0, 1, 2, 7})
        V3D_WrapTextureStage(stage);
    V3D_TexBlend_Modulate();
}

}  // namespace

// Modes 2 and 3 take the same path here. The tint is drawn in modes 1 to 3 even with a null list,
// which both drawing routines treat as empty. The clock stands still in mode 1, which does not use
// the step.
void V3D_DrawWater(V3DSCENE* scene, V3DCAMERA* camera, int mode, int reflective, int refraction, V3DLIST* list,
                   float step) {
    if (!scene || !camera || mode <= 0 || mode > 3)
        return;
    UnderwaterTint(scene, camera);
    if (mode == 1)
        DrawSimple(scene, camera, list);
    else
        DrawShaderWater(scene, camera, reflective, refraction, list, step);
}

void V3D_LoadWaterMaps(V3DMATLIB* library) {
    WaterMaps& m = g_water.maps;
    // Set before loading and whatever becomes of the files, so missing maps are not looked for
    // again on every frame.
    m.frameCount = V3D_WATER_BUMP_FRAMES;
    char name[64];
    int missing = 0;
    for (int i = 0; i < V3D_WATER_BUMP_FRAMES; ++i) {
        std::snprintf(name, sizeof name, "watertest/bumpmap%03d.tga", i);
        m.bump[i] = LoadMap(m.bump[i], library, name, &missing);
    }
    m.map3 = LoadMap(m.map3, library, "watertest/watermap3.tga", &missing);
    m.map2 = LoadMap(m.map2, library, "watertest/watermap2.tga", &missing);
    m.map1 = LoadMap(m.map1, library, "watertest/watermap1.tga", &missing);
    m.sludge = LoadMap(m.sludge, library, "watertest/sludge.tga", &missing);
    m.lava = LoadMap(m.lava, library, "watertest/lava.tga", &missing);
    for (int i = 0; i < 3; ++i) {
        // File numbers start at 1, so cube[0] is "watercube1.tga", the one CubeOf returns for
        // V3D_WATER_CUBE1.
        std::snprintf(name, sizeof name, "watertest/watercube%d.tga", i + 1);
        m.cube[i] = LoadMap(m.cube[i], library, name, &missing, true);
    }
    if (missing)
        LogPrintf(1, "Water: %d of the watertest maps did not load\n", missing);
}

void V3D_FreeWaterMaps() {
    WaterMaps& m = g_water.maps;
    for (V3DTEXTURE*& t : m.bump)
        Release(t);
    // Goes through the addresses of the fields, since Release has to null the fields themselves
    // and not copies.
    for (V3DTEXTURE** t : {&m.map3, &m.map2, &m.map1, &m.sludge, &m.lava, &m.cube[0], &m.cube[1], &m.cube[2]})
        Release(*t);
    m.frameCount = 0;
    // The clock starts over with the maps, so a bump frame from before cannot point past the next
    // set.
    g_water.time = g_water.frame = 0.0f;
    FreePrograms();
}

int V3D_GetWaterBumpFrameCount() {
    return g_water.maps.frameCount;
}

// May be null inside the range too, when no texture could be made for that frame.
V3DTEXTURE* V3D_GetWaterBumpFrame(int index) {
    return index >= 0 && index < g_water.maps.frameCount ? g_water.maps.bump[index] : nullptr;
}

// Either pointer may be null when one value is enough.
void V3D_GetWaterClock(float* time, float* frame) {
    if (time)
        *time = g_water.time;
    if (frame)
        *frame = g_water.frame;
}
