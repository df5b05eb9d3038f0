// Renderer settings read by the render functions and node drawing, the per-node lighting vectors, and the small
// numeric helpers of the shader library.
#include <climits>
#include <cmath>
#include <cstring>

#include "render/shaders/shaders_local.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

// Keeps renderer state in global variables with setters and getters around them, together with a
// few numeric helpers. Colours come in as 0 to 255 values and are held twice: in that scale for
// the getters, and divided by 255 for code that reads the globals directly. A setter affects
// whatever is drawn after it, so it has to run before the draw that depends on it. Nothing is
// locked or restored automatically, so a caller that changes a switch for one pass must set it
// back.
float g_lightDirModel[4];
float g_eyeDirModel[4];
float g_halfVecModel[4];
float g_eyePosModel[4];
float g_viewDirWorld[4];
float g_lightDirModel2[4];
float g_fillDirModel[4];
int32_t g_stageSetup;

namespace {
float g_sunColor[3] = {255, 255, 255};
int32_t g_addColor[3];
int32_t g_tint[3];
int32_t g_alphaLight[3] = {255, 255, 255};
int32_t g_customColorInts[3][3] = {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
int32_t g_defaultCull = 2;
int32_t g_perPixel = 1;
int32_t g_litBatchPass;
int32_t g_shadowCasterPass;
int32_t g_depthPass;
V3DSurfaceClassFn g_surfaceClassLookup;
intptr_t g_puddleClass;
bool g_puddleClassFound;
int32_t g_debugNodeDraw;
int32_t g_nodeCulling = 1;
int32_t g_sceneReady;

int Clamp255(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
}  // namespace

float g_sunFactors[3] = {1, 1, 1};
int32_t g_addColorOn;
float g_addColorF[3];
int32_t g_tintOn;
float g_tintFactors[3] = {1, 1, 1};
float g_tintHalf[3];
float g_customColors[3][4] = {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}};
int32_t g_shadersEnabled = 1;
int32_t g_ps3Enabled;
float g_shadowVector[4] = {0, 0, 1, 0};
float g_shadowDepthNear;
float g_shadowDepthRange;
float g_depthConstant[4];
// Borrowed pointer set by V3D_SetNodeLights; the array behind it must outlive the drawing that
// reads it.
void** g_nodeLights;
double g_skinOrigin[3];
V3DLIST* g_deformerList;

// Clamps before handing over, so (300, -5, 128) is stored as (255, 0, 128) with factors 1, 0 and
// about 0.502.
void V3D_SetSunColor(int r, int g, int b) {
    V3D_SetSunColorF(float(Clamp255(r)), float(Clamp255(g)), float(Clamp255(b)));
}
void V3D_SetSunColorF(float r, float g, float b) {
    const float rgb[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        g_sunColor[i] = rgb[i] > 255.0f ? 255.0f : rgb[i];  // no lower clamp on this path
        g_sunFactors[i] = g_sunColor[i] / 255.0f;
    }
}
void V3D_GetSunColor(float out[3]) {
    memcpy(out, g_sunColor, sizeof(g_sunColor));
}
// The cast drops the fraction instead of rounding, so a stored 127.9 is returned as 127.
void V3D_GetSunColorInt(int out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = int(g_sunColor[i]);
}
void V3D_GetSunFactors(float out[3]) {
    memcpy(out, g_sunFactors, sizeof(g_sunFactors));
}

void V3D_SetAddColor(int r, int g, int b) {
    const int rgb[3] = {r, g, b};
    g_addColorOn = r + g + b != 0;
    for (int i = 0; i < 3; ++i) {
        g_addColor[i] = rgb[i];
        g_addColorF[i] = g_addColorOn ? float(rgb[i]) / 255.0f : 0.0f;
    }
}
void V3D_GetAddColor(int out[3]) {
    memcpy(out, g_addColor, sizeof(g_addColor));
}

// Black and full white both mean no tint: after clamping, a sum of 0 or 765 can only come from
// those two colours. The factors then become neutral, 1 for the multiplier and 0 for the half
// value. For example, a component of 128 in an active tint gives about 0.502 and 0.251.
void V3D_SetTintColor(int r, int g, int b) {
    g_tint[0] = Clamp255(r);
    g_tint[1] = Clamp255(g);
    g_tint[2] = Clamp255(b);
    const int sum = g_tint[0] + g_tint[1] + g_tint[2];
    g_tintOn = sum != 0 && sum != 765;
    for (int i = 0; i < 3; ++i) {
        g_tintFactors[i] = g_tintOn ? float(g_tint[i]) / 255.0f : 1.0f;
        g_tintHalf[i] = g_tintOn ? g_tintFactors[i] * 0.5f : 0.0f;
    }
}
void V3D_GetTintColor(int out[3]) {
    memcpy(out, g_tint, sizeof(g_tint));
}

void V3D_SetAlphaLightColor(int r, int g, int b) {
    g_alphaLight[0] = Clamp255(r);
    g_alphaLight[1] = Clamp255(g);
    g_alphaLight[2] = Clamp255(b);
}
void V3D_GetAlphaLightColor(int out[3]) {
    memcpy(out, g_alphaLight, sizeof(g_alphaLight));
}

void V3D_SetCustomColor(int index, int r, int g, int b) {
    if (index < 0 || index > 2)
        return;
    const int rgb[3] = {Clamp255(r), Clamp255(g), Clamp255(b)};
    for (int i = 0; i < 3; ++i) {
        g_customColorInts[index][i] = rgb[i];
        g_customColors[index][i] = float(rgb[i]) / 255.0f;
    }
    g_customColors[index][3] = 0;
}
// An index outside 0 to 2 fills out with zeros, while the setter ignores such an index.
void V3D_GetCustomColor(int index, int out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = index >= 0 && index <= 2 ? g_customColorInts[index][i] : 0;
}

void V3D_SetDefaultCullMode(int mode) {
    g_defaultCull = mode;
}
int V3D_GetDefaultCullMode() {
    return g_defaultCull;
}
void V3D_EnableShaders(int on) {
    g_shadersEnabled = on ? 1 : 0;
}
int V3D_ShadersEnabled() {
    return g_shadersEnabled;
}
void V3D_EnablePerPixelLighting(int on) {
    g_perPixel = on ? 1 : 0;
}
int V3D_PerPixelLightingEnabled() {
    return g_perPixel;
}
// Turning this on has no effect below pixel shader 3.0. The first V3D_BeginModelDraw sets the same
// flag from the device level, so a choice made before it is overwritten.
void V3D_EnablePs3Lighting(int on) {
    g_ps3Enabled = on && V3D_PixelShaderLevel() >= 0x300 ? 1 : 0;
}
int V3D_Ps3LightingEnabled() {
    return g_ps3Enabled;
}
void V3D_SetLitBatchPass(int on) {
    g_litBatchPass = on;
}
int V3D_LitBatchPass() {
    return g_litBatchPass;
}

// A null view keeps the previous vector, but the depth values are still replaced. With far 1000
// and near 10 the stored range is 990.
void V3D_SetShadowView(const float view[4], float farDist, float nearDist) {
    if (view)
        memcpy(g_shadowVector, view, sizeof(g_shadowVector));
    g_shadowDepthNear = nearDist;
    g_shadowDepthRange = farDist - nearDist;
}
void V3D_SetShadowCasterPass(int on) {
    g_shadowCasterPass = on;
}
// The vector is copied out whether or not the pass is on; pass null to read just the flag.
int V3D_ShadowCasterPass(float sceneCopy[4]) {
    if (sceneCopy)
        memcpy(sceneCopy, g_shadowVector, sizeof(g_shadowVector));
    return g_shadowCasterPass;
}
// A missing camera or a zero far distance leaves the old constant in place, which also avoids
// dividing by zero. A far distance of 1000 stores -0.001 in the third component.
void V3D_SetDepthCamera(const V3DCAMERA* camera) {
    if (!camera || camera->farDist == 0)
        return;
    g_depthConstant[0] = 0;
    g_depthConstant[1] = 0;
    g_depthConstant[2] = -1.0f / camera->farDist;
    g_depthConstant[3] = 0;
}
void V3D_SetDepthPass(int on) {
    g_depthPass = on;
}
int V3D_DepthPass() {
    return g_depthPass;
}

void V3D_SetSurfaceClassLookup(V3DSurfaceClassFn lookup) {
    g_surfaceClassLookup = lookup;
}
// The answer is fixed by the first call, even when it is the fallback 2, so
// V3D_SetSurfaceClassLookup must come before it; a lookup installed later is never asked.
intptr_t V3D_InitPuddleClass() {
    if (!g_puddleClassFound) {
        const intptr_t found = g_surfaceClassLookup ? g_surfaceClassLookup("asphalt") : 0;
        g_puddleClass = found ? found : 2;
        g_puddleClassFound = true;
    }
    return g_puddleClass;
}

// The origin is copied and a null one keeps the last value, whereas the lights pointer is replaced
// each time, even by null.
void V3D_SetNodeLights(const double origin[3], void** lights) {
    g_nodeLights = lights;
    if (origin)
        memcpy(g_skinOrigin, origin, sizeof(g_skinOrigin));
}
void V3D_SetDeformerList(V3DLIST* list) {
    g_deformerList = list;
}
void V3D_SetDebugNodeDraw(int on) {
    g_debugNodeDraw = on;
}
int V3D_DebugNodeDraw() {
    return g_debugNodeDraw;
}
void V3D_EnableNodeCulling(int on) {
    g_nodeCulling = on;
}
int V3D_NodeCullingEnabled() {
    return g_nodeCulling;
}
void V3D_MarkSceneReady() {
    g_sceneReady = 1;
}
int V3D_SceneReady() {
    return g_sceneReady;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int V3D_FloatRound(float value) {
    return int(std::lround(value));
}

// Sorts larger keys first: a first key of 100 against a second of 400 returns 300, which places
// the second ahead. Differences below 1 truncate to 0 and compare as equal.
int V3D_CompareDeferredKeys(const void* first, const void* second) {
    // Keys are squared distances: two far apart overflow an int when subtracted and truncated directly.
    const double diff = double(*static_cast<const float*>(second)) - double(*static_cast<const float*>(first));
    if (diff >= double(INT_MAX))
        return INT_MAX;
    if (diff <= double(INT_MIN))
        return INT_MIN;
    return int(diff);
}

void V3D_MatMultiplyAffineNoRow(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out) {
    // b applied after a: out = b x a on the 3x4 part (column vectors, translation in elements 3, 7, 11).
    float r[12];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            float v = b->m[row * 4 + 0] * a->m[0 * 4 + col] + b->m[row * 4 + 1] * a->m[1 * 4 + col] +
                      b->m[row * 4 + 2] * a->m[2 * 4 + col];
            if (col == 3)
                v += b->m[row * 4 + 3];
            r[row * 4 + col] = v;
        }
    // Working in a local array lets out be the same matrix as a or b. Just 12 floats are written,
    // so the last row of out keeps its old content.
    memcpy(out->m, r, sizeof(r));
}

// Keeps the low 16 bits, so a version of 0xFFFF0300 becomes 0x300 and can be compared directly
// with such constants.
uint32_t V3D_PixelShaderLevel() {
    return V3D_GetPixelShaderVersion() & 0xFFFFu;
}
