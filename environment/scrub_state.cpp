// Drawing state of the scrub pass that the scene renderer sets: shadow-map slots, the depth-pass plane, the ambient
// colour and the tint.
#include <cstring>

#include "environment/v3d_scrub.h"
#include "render/v3d_camera.h"

namespace {

// Keeps module-wide values that setters write and getters give back, mostly as pointers into the
// static arrays, so a kept pointer shows later changes. Shadow slots need two steps: the set call
// stores texture, camera and matrix, then the prepare call fills in the offsets for the current
// view. The reset restores the values of these initialisers.
V3DSCRUBSHADOWSLOT g_slots[4] = {};
float g_depthPlane[4] = {};
int g_depthPass = 0;
float g_ambient[3] = {0.196078f, 0.196078f, 0.196078f};
uint8_t g_tint[3] = {0xFF, 0xFF, 0xFF};
float g_fog[3] = {};

}  // namespace

void V3D_ResetScrubState() {
    for (V3DSCRUBSHADOWSLOT& slot : g_slots)
        slot = V3DSCRUBSHADOWSLOT{};
    memset(g_depthPlane, 0, sizeof g_depthPlane);
    g_depthPass = 0;
    for (float& c : g_ambient)
        c = 0.196078f;
    memset(g_tint, 0xFF, sizeof g_tint);
    memset(g_fog, 0, sizeof g_fog);
}

void V3D_SetScrubShadowMap(int slot, const float* matrix, float value, V3DTEXTURE* texture, V3DCAMERA* shadowCamera) {
    if (slot < 0 || slot > 3)
        return;
    V3DSCRUBSHADOWSLOT& s = g_slots[slot];
    s.texture = texture;
    s.camera = shadowCamera;
    s.value = value;
    // A null matrix keeps the former registers, although texture, camera and value above are
    // replaced regardless.
    if (matrix)
        memcpy(s.registers, matrix, sizeof(float) * 16);
    for (V3DSCRUBSHADOWSLOT& each : g_slots)
        each.registers[4][3] = 0;
}

int V3D_PrepareScrubShadows(const V3DCAMERA* camera) {
    if (!camera || !g_slots[0].texture || !g_slots[0].camera)
        return 0;
    // The subtraction runs in double and narrows only the difference, so small offsets stay exact
    // far from the world origin.
    for (V3DSCRUBSHADOWSLOT& s : g_slots)
        if (s.camera)
            for (int a = 0; a < 3; ++a)
                s.registers[4][a] = float(camera->posD[a] - s.camera->posD[a]);
    return 1;
}

const V3DSCRUBSHADOWSLOT* V3D_GetScrubShadowSlot(int slot) {
    return slot >= 0 && slot <= 3 ? &g_slots[slot] : nullptr;
}

void V3D_SetScrubDepthPlane(const V3DCAMERA* camera) {
    // The negated test also rejects a NaN far distance; the former plane then stays.
    if (!camera || !(camera->farDist > 0))
        return;
    // With farDist 500 the factor is -0.002, so an entry of -1 becomes 0.002.
    const float k = -1.0f / camera->farDist;
    for (int i = 0; i < 4; ++i)
        g_depthPlane[i] = camera->view.m[8 + i] * k;
}

const float* V3D_GetScrubDepthPlane() {
    return g_depthPlane;
}

void V3D_SetScrubDepthPass(int on) {
    g_depthPass = on;
}

int V3D_GetScrubDepthPass() {
    return g_depthPass;
}

void V3D_SetScrubAmbient(const float* rgb) {
    if (rgb)
        memcpy(g_ambient, rgb, sizeof g_ambient);
}

const float* V3D_GetScrubAmbient() {
    return g_ambient;
}

void V3D_SetScrubTint(uint8_t red, uint8_t green, uint8_t blue) {
    g_tint[0] = red;
    g_tint[1] = green;
    g_tint[2] = blue;
}

void V3D_GetScrubTint(uint8_t rgb[3]) {
    memcpy(rgb, g_tint, 3);
}

void V3D_SetScrubFogColour(const float* rgb) {
    if (rgb)
        memcpy(g_fog, rgb, sizeof g_fog);
}

const float* V3D_GetScrubFogColour() {
    return g_fog;
}
