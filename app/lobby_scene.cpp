// The character selection's scene stand-in: the camera, the sun and fog, flat ground, the two body models drawn with
// the model-drawing run at each character, the projection and the names.
#include "app/lobby_scene.h"

#include <cmath>

#include "app/app_object.h"
#include "app/startup.h"
#include "core/link_table.h"
#include "core/log.h"
#include "gui/windows/window_services.h"
#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_character.h"

namespace {

constexpr double kTenthsToRadians = 3.14159265358979323846 / 1800.0;
// The sun from (0.5, -1, 0) at its strength; the fog's near and far distances.
constexpr float kSunDirection[3] = {0.5f, -1.0f, 0.0f};
constexpr float kSunStrength = 1920.5f;
constexpr float kFogNear = 175000, kFogFar = 300000;
constexpr float kNearPlane = 5;
// Without terrain the characters stand this far below the view: the view is at a standing person's eyes.
constexpr double kEyeHeight = 160;
// The body models, male then female.
constexpr const char* kBodyFiles[2] = {"models\\hmm.v3c", "models\\hmf.v3c"};
constexpr int32_t kShadowEntry = 0;  // palette entry of the names' shadow
constexpr float kBodyGrey = 0.75f;

LobbySceneParts g_parts;

struct SceneState {
    V3DSCENE* scene = nullptr;
    V3DMATLIB* library = nullptr;  // the bodies' one material
    V3DTEXTURE* white = nullptr;   // its texture
    V3DCAMERA* camera = nullptr;
    V3DMODEL* bodies[2] = {};
    bool bodiesTried = false;
    double viewZ = 0;
};
SceneState g_state;

V3DTEXTURE* WhiteTexture() {
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    if (!t)
        return nullptr;
    void* bits = nullptr;
    int pitch = 0;
    if (V3D_CreateTextureData(t, 1, 1, 1, 1) != 1 || V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr) != 1 || !bits) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    *static_cast<uint32_t*>(bits) = 0xFFFFFFFFu;
    V3D_UnlockTexture(t, 0, 0);
    return t;
}

V3DMODEL* BodyOf(const lobby::LobbyCharacter* c) {
    if (!g_state.bodiesTried) {
        g_state.bodiesTried = true;
        // A plain material of one white texel in a light grey: the bodies' skins come with the character models.
        g_state.library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        g_state.white = WhiteTexture();
        if (V3DMATERIAL* material = g_state.library && g_state.white ? V3D_NewMaterial(g_state.white) : nullptr) {
            for (int i = 0; i < 3; ++i)
                material->diffuse[i] = kBodyGrey;
            V3D_MatLib_Add(g_state.library, V3D_ML_MATERIALS, "body", material);
        }
        for (int i = 0; i < 2; ++i) {
            g_state.bodies[i] = V3D_LoadModelFile(Resources().dataArchive, kBodyFiles[i], g_state.library, nullptr);
            if (!g_state.bodies[i])
                LogPrintf(2, "Body model %s not loaded (%d)", kBodyFiles[i], V3D_GetModelLoadStatus());
        }
    }
    return g_state.bodies[c->Female() ? 1 : 0];
}

void FreeBodies() {
    for (V3DMODEL*& body : g_state.bodies) {
        if (body)
            V3D_FreeModel(body);
        body = nullptr;
    }
    if (g_state.library)
        V3D_MatLib_Free(g_state.library);
    g_state.library = nullptr;
    if (g_state.white)
        V3D_ReleaseTexture(g_state.white);
    g_state.white = nullptr;
    g_state.bodiesTried = false;
}

void CreateScene() {
    if (g_state.scene)
        V3D_DestroyScene(g_state.scene);
    g_state.scene = V3D_CreateScene();
    if (!g_state.scene)
        return;
    const float length = std::sqrt(kSunDirection[0] * kSunDirection[0] + kSunDirection[1] * kSunDirection[1]);
    V3D_SetSunDirection(kSunDirection[0] / length, kSunDirection[1] / length, kSunDirection[2] / length);
    V3D_SetSceneFogDistances(g_state.scene, kFogNear, kFogFar);
    if (g_parts.addTerrain)
        g_parts.addTerrain(g_state.scene);
    // The clock's value t (above 0) as hours and minutes: t / 60 hours and t mod 60 minutes, as a fraction of a day.
    double day = -1;
    if (const AppObject* app = GetAppObject(); app && app->fixedTime > 0) {
        const int32_t t = app->fixedTime;
        day = (t / 60 * 3600.0 + t % 60 * 60.0) / 86400.0;
    }
    if (g_parts.attachSky)
        g_parts.attachSky(g_state.scene, kSunStrength, day);
}

void DestroyScene() {
    if (g_state.scene)
        V3D_DestroyScene(g_state.scene);
    g_state.scene = nullptr;
    if (g_state.camera)
        V3D_DestroyCamera(g_state.camera);
    g_state.camera = nullptr;
    FreeBodies();
}

void SetCamera(double x, double y, double z, double heading, double pitch, double fov, double farPlane) {
    int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    if (width <= 0 || height <= 0)
        width = 800, height = 600;
    if (!g_state.camera) {
        g_state.camera = V3D_CreateCamera();
        if (!g_state.camera)
            return;
        V3D_SetCameraKind(g_state.camera, 2);
        V3D_SetCameraFloatAngles(g_state.camera);
    }
    V3DCAMERA* c = g_state.camera;
    if (c->width != width || c->height != height) {
        V3D_SetCameraSize(c, width, height);
        V3D_SetCameraViewport(c, float(width), 0.0f, 0.0f, float(height));
    }
    const double vertical = 2.0 * std::atan(std::tan(fov * kTenthsToRadians / 2.0) * height / width);
    V3D_SetCameraFov(c, float(fov), float(vertical / kTenthsToRadians), kNearPlane, float(farPlane));
    V3D_SetCameraPositionD(c, x, y, z);
    V3D_SetCameraAngles(c, float(heading), float(pitch), 0.0f);
    V3D_UpdateCamera(c);
    g_state.viewZ = z;
}

double GroundHeight(double x, double y) {
    double z = 0;
    if (g_parts.terrainHeight && g_parts.terrainHeight(x, y, &z))
        return z;
    return g_state.viewZ - kEyeHeight;
}

bool Project(double x, double y, double z, int32_t* sx, int32_t* sy) {
    if (!g_state.camera)
        return false;
    const double point[3] = {x, y, z};
    float out[4];
    if (!V3D_ProjectPointD(g_state.camera, point, out))
        return false;
    *sx = static_cast<int32_t>(std::lround(out[0]));
    *sy = static_cast<int32_t>(std::lround(out[1]));
    return true;
}

bool PickRay(int32_t x, int32_t y, double origin[3], double direction[3]) {
    float o[3], d[3];
    if (!g_state.camera || !V3D_GetPickRay(o, d, g_state.camera, x, y))
        return false;
    // The ray is relative to the camera, which sits at the render origin.
    for (int i = 0; i < 3; ++i) {
        origin[i] = g_state.camera->posD[i] + o[i];
        direction[i] = d[i];
    }
    return true;
}

double ModelTop(const lobby::LobbyCharacter* c) {
    const V3DMODEL* body = BodyOf(c);
    if (body && body->boundsMax[2] > body->boundsMin[2])
        return body->boundsMax[2];
    return c->Female() ? 170 : 180;
}

// The body at the character's place (relative to the camera, which sits at the render origin), turned to its
// heading and scaled by its body scale.
void DrawCharacters(const lobby::LobbyCharacter* const* characters, int count) {
    const V3DCAMERA* camera = g_state.camera;
    if (!camera)
        return;
    V3D_BeginModelDraw();
    V3D_SetRenderPassMask(1);
    for (int i = 0; i < count; ++i) {
        const lobby::LobbyCharacter* c = characters[i];
        V3DMODEL* body = c && c->loaded && !c->hidden ? BodyOf(c) : nullptr;
        if (!body)
            continue;
        const double angle = c->heading * kTenthsToRadians;
        const double scale = c->bodyScale / 100.0;
        const double cs = std::cos(angle) * scale, sn = std::sin(angle) * scale;
        V3DMATRIX m = V3D_IdentityMatrix;
        m.m[0] = float(cs), m.m[1] = float(-sn), m.m[3] = float(c->x - camera->posD[0]);
        m.m[4] = float(sn), m.m[5] = float(cs), m.m[7] = float(c->y - camera->posD[1]);
        m.m[10] = float(scale), m.m[11] = float(c->z - camera->posD[2]);
        // The body's one node carries the placement (a root matrix is not applied to a node of identity base).
        V3D_SetNodeMatrix(V3D_GetRootAt(body, 0), &m);
        V3D_DrawModel(body, camera, &V3D_IdentityMatrix, 0, 0);
    }
    V3D_RenderQueueFlush(camera);
    V3D_EndModelDraw();
}

// Centred on the point: a one-pixel shadow, then the text in its palette colour.
void DrawText(const char* text, int32_t x, int32_t y, int font, int32_t paletteEntry) {
    const AppObject* app = GetAppObject();
    V3DFONT* f = app ? app->engineFonts[font == 0 ? 0 : 1] : nullptr;
    if (!f || !text)
        return;
    const int left = x - V3D_GetStringWidth(text, f) / 2;
    int32_t r, g, b, a;
    WindowService::PaletteColor(kShadowEntry, &r, &g, &b, &a);
    V3D_SetTextColorRGBA(r, g, b, 255);
    V3D_DrawString(f, left + 1, y + 1, 0, text);
    WindowService::PaletteColor(paletteEntry, &r, &g, &b, &a);
    V3D_SetTextColorRGBA(r, g, b, 255);
    V3D_DrawString(f, left, y, 0, text);
}

}  // namespace

LobbySceneParts& LobbyScenePartsTable() {
    return g_parts;
}

V3DSCENE* CharSelectScene() {
    return g_state.scene;
}

const V3DCAMERA* CharSelectCamera() {
    return g_state.camera;
}

void InstallCharSelectScene() {
    lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene = CreateScene;
    s.destroyScene = DestroyScene;
    s.setCamera = SetCamera;
    s.groundHeight = GroundHeight;
    s.project = Project;
    s.pickRay = PickRay;
    s.modelTop = ModelTop;
    s.drawCharacters = DrawCharacters;
    s.drawText = DrawText;
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kLobbySceneNames[] = {"LobbySceneParts.addTerrain", "LobbySceneParts.terrainHeight",
                                        "LobbySceneParts.attachSky"};

}  // namespace

int LobbyScenePartsMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(LobbyScenePartsTable(), kLobbySceneNames, names, capacity, count);
    return count;
}
