// The terrain's further passes: the two depth-only passes, one additive pass per dynamic light and the rain pass.
#include <cstring>

#include "core/list.h"
#include "environment/terrain_render_local.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "math/v3d_math.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"

namespace {

// Slots of V3D_TerrainEnv().shaders.
enum { kDepthSet = 0, kLightSet = 2, kRainSet = 3, kDepth2Set = 4 };

// Until CopyDepthPlane runs, this value passes the third clip row through unchanged.
float g_depthPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};

// Creates a set's shaders on first use and returns the stored set from then on. An index outside
// the enum would be handled as the rain set.
V3DTERRAINSHADERSET& Set(int index) {
    V3DTERRAINSHADERSET& set = V3D_TerrainEnv().shaders[index];
    if (set.created)
        return set;
    // Marked before the shaders are made, so a failed creation isn't tried again on every draw.
    // Callers must therefore check for null shaders.
    set.created = 1;
    switch (index) {
        case kDepthSet:
        case kDepth2Set:
            set.vertex[0] = V3D_CreateVertexShader("vs_terrain_depth", V3D_VS11);
            set.pixel[0] =
                V3D_CreatePixelShader(index == kDepthSet ? "ps_terrain_depth" : "ps_terrain_depth2", V3D_PS20);
            break;
        case kLightSet: {
            // The order must match light->kind, which later indexes both shader arrays: 0 takes
            // the first name, 2 the last.
            const char* pixel[3] = {"ps_terrain_light_dir", "ps_terrain_light_spot", "ps_terrain_light_point"};
            for (int kind = 0; kind < 3; ++kind) {
                set.vertex[kind] = V3D_CreateVertexShader("vs_terrain_light", V3D_VS11);
                set.pixel[kind] = V3D_CreatePixelShader(pixel[kind], V3D_PS20);
            }
            break;
        }
        default:
            set.vertex[0] = V3D_CreateVertexShader("vs_terrain_rain", V3D_VS11);
            set.pixel[0] = V3D_CreatePixelShader("ps_terrain_rain", V3D_PS20);
            break;
    }
    return set;
}

// Shared by both depth passes, which differ only in the pixel shader of their set.
void DrawDepth(int setIndex, V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count) {
    V3DTERRAINSHADERSET& set = Set(setIndex);
    if (!set.vertex[0] || !set.pixel[0])
        return;
    // c0-c3 as the main pass; c4-c7 the same through the rows (0.5, 0, 0, 0), (0, 0.5, 0, 0), the depth plane and
    // (0, 0, 0, 1).
    V3DMATRIX clip, planeRows, depth;
    V3D_MatMultiply(&camera->projCopy, &camera->view, &clip);
    // The first two rows halve x and y while the last keeps w: a clip position with x = 8 and w =
    // 10 lands at 0.4 instead of 0.8 after the divide.
    const float rows[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, g_depthPlane[0], g_depthPlane[1], g_depthPlane[2],
                            g_depthPlane[3], 0, 0, 0, 1};
    std::memcpy(planeRows.m, rows, sizeof rows);
    V3D_MatMultiply(&planeRows, &clip, &depth);
    // Two matrices of 16 floats fill the eight registers set below in one call.
    float c[32];
    std::memcpy(c, clip.m, sizeof clip.m);
    std::memcpy(c + 16, depth.m, sizeof depth.m);
    V3D_SetVertexShaderConstants(8, c, 0);
    V3D_SetTexture(nullptr, 0);
    V3D_SetVertexShader(set.vertex[0]);
    V3D_SetPixelShader(set.pixel[0]);
    terraindetail::DrawPatches(terrain, nodes, count, camera, 8);
}

}  // namespace

namespace terraindetail {

// Takes a copy of the plane, so later depth draws keep using it until this is called again. It has
// to run before the draws that need the new plane.
void CopyDepthPlane() {
    float plane[4];
    V3D_ShadowCasterPass(plane);
    std::memcpy(g_depthPlane, plane, sizeof plane);
}

}  // namespace terraindetail

// The unnamed matrix is ignored: the transform comes from the camera's own projCopy and view.
void V3D_DrawTerrainDepth(V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count, const V3DMATRIX*) {
    if (terrain && camera)
        DrawDepth(kDepthSet, terrain, camera, nodes, count);
}

void V3D_DrawTerrainDepth2(V3DTERRAIN* terrain, V3DCAMERA* camera, V3DPATCHNODE** nodes, int count, const V3DMATRIX*) {
    if (terrain && camera)
        DrawDepth(kDepth2Set, terrain, camera, nodes, count);
}

// Adds one light to the listed patches. The kind is checked first because it indexes three-entry
// shader arrays.
void V3D_DrawTerrainLight(V3DLIGHT* light, V3DTERRAIN* terrain, V3DCAMERA* camera, V3DLIST* patches,
                          const V3DMATRIX*) {
    if (!light || !terrain || !camera || !patches || light->kind < 0 || light->kind > 2)
        return;
    V3DTERRAINSHADERSET& set = Set(kLightSet);
    V3DVSHADER* vs = set.vertex[light->kind];
    V3DPSHADER* ps = set.pixel[light->kind];
    if (!vs || !ps)
        return;
    terraindetail::SetCommonConstants(camera);
    // Subtracted in double and only then narrowed. At 100000000.5 with the camera at 100000000 the
    // result is 0.5, whereas floats of that size are 8 apart and would lose it.
    const float toLight[4] = {float(light->position[0] - camera->posD[0]), float(light->position[1] - camera->posD[1]),
                              float(light->position[2] - camera->posD[2]), 0.0f};
    V3D_SetVertexShaderConstants(1, toLight, 9);
    const float range2 = light->range * light->range;
    // Three registers from c2: direction, colour, then the falloff values. A range of 20 gives 1 /
    // 400 = 0.0025, and a range of zero gives 0 rather than a division by zero.
    const float pixel[12] = {light->direction[0], light->direction[1], light->direction[2], 0.0f,
                             light->color[0],     light->color[1],     light->color[2],     1.0f,
                             range2 > 0.0f ? 1.0f / range2 : 0.0f, light->cosInner, light->cosOuter, 0.0f};
    V3D_SetPixelShaderConstants(3, pixel, 2);
    // A terrain without a detail texture draws with its white one, so stage 0 doesn't keep a
    // texture from an earlier pass.
    V3D_SetTexture(terrain->detail ? terrain->detail : terrain->white, 0);
    V3D_SetTexture(terrain->detailNormal, 1);
    V3D_SetTexture(terrain->cliff, 5);
    V3D_SetTexture(terrain->cliffNormal, 6);
    V3D_SetVertexShader(vs);
    V3D_SetPixelShader(ps);
    // Shaders, constants and textures are set once above. The patches come as a list while
    // DrawPatches takes an array, so each node is passed as an array of one.
    for (V3DLISTNODE* n = patches->head; n; n = n->next) {
        auto* node = static_cast<V3DPATCHNODE*>(n->data);
        terraindetail::DrawPatches(terrain, &node, 1, camera, 6);
    }
}

// Draws the patches in the selection's rainList rather than a list from the caller, so the
// selection must be up to date before this pass.
void V3D_DrawTerrainRain(V3DTERRAIN* terrain, V3DCAMERA* camera, const V3DMATRIX*) {
    V3DLIST* rain = V3D_PatchSelection().rainList;
    if (!terrain || !camera || !rain)
        return;
    V3DTERRAINSHADERSET& set = Set(kRainSet);
    if (!set.vertex[0] || !set.pixel[0])
        return;
    terraindetail::SetCommonConstants(camera);
    // Only the last value varies: a rainStrength of 0.8 is sent as 0.1.
    const float c0[4] = {2.0f, 0.5f, 48.0f, V3D_TerrainEnv().rainStrength * 0.125f};
    V3D_SetPixelShaderConstants(1, c0, 0);
    V3D_SetTexture(terrain->detailNormal, 1);
    V3D_SetTexture(V3D_TerrainEnv().rainTexture, 2);
    V3D_WrapTextureStage(2);
    V3D_SetTextureFilter(2, 1);
    V3D_SetVertexShader(set.vertex[0]);
    V3D_SetPixelShader(set.pixel[0]);
    for (V3DLISTNODE* n = rain->head; n; n = n->next) {
        auto* node = static_cast<V3DPATCHNODE*>(n->data);
        terraindetail::DrawPatches(terrain, &node, 1, camera, 6);
    }
}
