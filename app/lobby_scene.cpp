// The character selection's scene: the application's terrain and sky, the camera, each slot's character model (its
// owner places it), the scene's segment pick over them, the two selection markers as flat box objects under the
// selected character, the backdrop's models, the projection and the names.
#include "app/lobby_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "app/app_object.h"
#include "app/lobby_characters.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/startup.h"
#include "core/link_table.h"
#include "core/locked_hash_table.h"
#include "core/log.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/windows/window_services.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "ui/lobby/char_select_layout.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_screens.h"

namespace {

constexpr double kTenthsToRadians = 3.14159265358979323846 / 1800.0;
// The scene's sun (its global direction) from (0.5, -1, 0) at its strength; the fog's near and far distances.
constexpr float kSunDirection[3] = {0.5f, -1.0f, 0.0f};
constexpr float kSunStrength = 1920.5f;
constexpr float kFogNear = 175000, kFogFar = 300000;
constexpr float kNearPlane = 5;
// Without terrain the characters stand this far below the view: the view is at a standing person's eyes.
constexpr double kEyeHeight = 160;
constexpr int32_t kShadowEntry = 0;  // palette entry of the names' shadow
// The top of a character without a model of its own.
constexpr double kMaleTop = 180, kFemaleTop = 170;
// The selection markers' textures in the lobby pack, outer turning ring first, and their thickness: they lie flat
// on the ground, a little above it so that the ground does not hide them.
constexpr const char* kMarkerTextures[2] = {"dcl_marker", "dcl_marker2_in"};
constexpr float kMarkerThickness = 1, kMarkerLift = 1;
// How far the pick looks along the ray, and how deep a backdrop model sinks into the ground.
constexpr double kPickRange = 100000;
constexpr double kSceneObjectSink = 3;
// The backdrop's different models are few: a file that names more than this many is refused the rest.
constexpr size_t kMaxBackdropModels = 64;

LobbySceneParts g_parts;

struct SceneState {
    V3DSCENE* scene = nullptr;
    V3DCAMERA* camera = nullptr;
    double viewZ = 0;
    // Per slot: the scene object of the character standing there (its owner's).
    V3DOBJECT* slotObjects[lobby::kCharSlots] = {};
    V3DMATERIAL* markerMaterials[2] = {};
    V3DOBJECT* markers[2] = {};
    float markerSize = 0;
    // The backdrop's models by file name (null: the file did not load).
    std::map<std::string, V3DMODEL*> backdropModels;
};
SceneState g_state;

AppObject* App() {
    return GetAppObject();
}

// ---- The application's terrain and sky -----------------------------------------------------------------------------

V3DTERRAIN* AppTerrain() {
    AppObject* app = App();
    return app ? static_cast<V3DTERRAIN*>(app->terrain) : nullptr;
}

void AddTerrain(V3DSCENE* scene) {
    if (V3DTERRAIN* terrain = AppTerrain())
        V3D_AddTerrainObject(scene, terrain);
}

// Only inside the terrain's square and outside its cut-outs.
bool TerrainHeight(double x, double y, double* z) {
    V3DTERRAIN* terrain = AppTerrain();
    if (!terrain ||
        !(x >= terrain->square[0] && x < terrain->square[2] && y >= terrain->square[1] && y < terrain->square[3]))
        return false;
    // The displacement terrain's own ground query reads the finest level at the point, split or not yet.
    const float h = terrain->kind == 3 ? V3D_GetDisplacementHeight(terrain, x, y) : V3D_GetTerrainHeight(terrain, x, y);
    if (!(h > V3D_NO_GROUND && std::isfinite(h)))
        return false;
    *z = h;
    return true;
}

void AttachSky(V3DSCENE* scene, double dayFraction) {
    AppObject* app = App();
    auto* sky = app ? static_cast<V3DSKY*>(app->sky) : nullptr;
    if (!sky)
        return;
    if (dayFraction >= 0)
        sky->timeOfDay = dayFraction;
    scene->sky = sky;
}

// ---- The scene -----------------------------------------------------------------------------------------------------

void ForgetSceneObjects() {
    for (V3DOBJECT*& object : g_state.slotObjects)
        object = nullptr;
    g_state.markers[0] = g_state.markers[1] = nullptr;
}

void FreeSceneResources() {
    for (V3DMATERIAL*& m : g_state.markerMaterials) {
        if (m)
            V3D_FreeMaterial(m);
        m = nullptr;
    }
    for (auto& [name, model] : g_state.backdropModels)
        if (model)
            V3D_FreeModel(model);
    g_state.backdropModels.clear();
}

void DestroyScene() {
    // The characters' models leave it first (the characters outlive it); the scene's other objects go with it (they
    // hold instances of the models freed after it).
    RemoveLobbyCharactersFromScene();
    if (g_state.scene)
        V3D_DestroyScene(g_state.scene);
    g_state.scene = nullptr;
    ForgetSceneObjects();
    FreeSceneResources();
    if (g_state.camera)
        V3D_DestroyCamera(g_state.camera);
    g_state.camera = nullptr;
}

void CreateScene() {
    if (g_state.scene)
        DestroyScene();
    g_state.scene = V3D_CreateScene();
    if (!g_state.scene)
        return;
    const float length = std::sqrt(kSunDirection[0] * kSunDirection[0] + kSunDirection[1] * kSunDirection[1]);
    const float sun[3] = {kSunDirection[0] / length, kSunDirection[1] / length, kSunDirection[2] / length};
    V3D_SetSceneWind(g_state.scene, sun, kSunStrength);
    V3D_SetSunDirection(sun[0], sun[1], sun[2]);
    V3D_SetSceneFogDistances(g_state.scene, kFogNear, kFogFar);
    if (g_parts.addTerrain)
        g_parts.addTerrain(g_state.scene);
    // The clock's value t (above 0) as hours and minutes: t / 60 hours and t mod 60 minutes, as a fraction of a day.
    double day = -1;
    if (const AppObject* app = App(); app && app->fixedTime > 0) {
        const int32_t t = app->fixedTime;
        day = (t / 60 * 3600.0 + t % 60 * 60.0) / 86400.0;
    }
    if (g_parts.attachSky)
        g_parts.attachSky(g_state.scene, day);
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

// A backdrop model (a tree of the backdrop file) on the terrain's ground, sunk a little into it, turned by the angle.
// Only a displacement terrain takes them.
void PlaceSceneObject(const char* model, double x, double y, double z, double heading) {
    (void)z;  // the ground decides the height
    V3DTERRAIN* terrain = AppTerrain();
    double ground = 0;
    if (!g_state.scene || !model || !model[0] || !terrain || terrain->kind != 3 || !g_parts.terrainHeight ||
        !g_parts.terrainHeight(x, y, &ground))
        return;
    auto found = g_state.backdropModels.find(model);
    if (found == g_state.backdropModels.end()) {
        if (g_state.backdropModels.size() >= kMaxBackdropModels)
            return;
        V3DMODEL* loaded =
            V3D_LoadModelFile(Resources().dataArchive, model, Resources().lobbyPack, Resources().interfaceLibrary);
        if (!loaded)
            LogPrintf(2, "Backdrop model %s not loaded (%d)", model, V3D_GetModelLoadStatus());
        found = g_state.backdropModels.emplace(model, loaded).first;
    }
    if (!found->second)
        return;
    const double at[3] = {x, y, ground - kSceneObjectSink};
    V3D_AddModelObject(at, g_state.scene, found->second, Resources().lobbyPack, float(heading), 0, 0, 0, 0, 0);
}

// Each slot's character puts its model where it stands; characters of other slots pass through it (and so through
// the pick) while hidden.
void PlaceCharacters(const lobby::LobbyCharacter* const* characters, int count) {
    for (int i = 0; i < lobby::kCharSlots; ++i) {
        const lobby::LobbyCharacter* c = i < count ? characters[i] : nullptr;
        g_state.slotObjects[i] = c && c->loaded ? c->Place() : nullptr;
    }
}

// The scene's update and draw, as the world's frame runs them, then the queued models: the solid ones, then the
// blended ones (the markers). Nothing stays queued past the frame: the queue's items name the scene's materials.
void DrawScene(const lobby::LobbyCharacter* const* characters, int count, float dt) {
    V3DCAMERA* camera = g_state.camera;
    if (!g_state.scene || !camera)
        return;
    PlaceCharacters(characters, count);
    V3D_UpdateScene(nullptr, g_state.scene, camera, dt, 0.0f);
    V3D_SetRenderPassMask(1);
    V3D_RenderScene(g_state.scene, camera, dt);
    for (int pass : {4, 2}) {
        V3D_SetRenderPassMask(pass);
        V3D_RenderQueueFlush(camera);
    }
    V3D_SetRenderPassMask(7);
}

// The slot of the character the pick ray meets first among the scene's models, or -1.
int Pick(int32_t x, int32_t y) {
    float o[3], d[3];
    if (!g_state.scene || !g_state.camera || !V3D_GetPickRay(o, d, g_state.camera, x, y))
        return -1;
    // The ray is relative to the camera, which sits at the render origin.
    double start[3], end[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = g_state.camera->posD[i] + o[i];
        end[i] = start[i] + d[i] * kPickRange;
    }
    V3DOBJECT* hit = nullptr;
    if (!V3D_PickSegment(g_state.scene, start, end, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &hit,
                         V3D_PICKSEG_MODELS) ||
        !hit)
        return -1;
    for (int i = 0; i < lobby::kCharSlots; ++i)
        if (g_state.slotObjects[i] == hit)
            return i;
    return -1;
}

// A marker's material: its texture from the lobby pack, blended by its alpha, unlit and seen from both sides.
V3DMATERIAL* MarkerMaterial(int which) {
    V3DMATERIAL*& material = g_state.markerMaterials[which];
    if (!material) {
        V3DTEXTURE* texture = V3D_MatLib_FindTexture(kMarkerTextures[which], Resources().lobbyPack);
        if (!texture)
            return nullptr;
        material = V3D_NewMaterial(texture);
        if (material)
            material->flags |= V3D_MAT_ALPHABLEND | V3D_MAT_UNLIT | V3D_MAT_TWOSIDED;
    }
    return material;
}

// The two markers under the selected character, each a flat square as large as the larger horizontal extent of its
// model's bounds, turned to its own heading; hidden without a character. A size change makes them anew.
void SetMarkers(const lobby::LobbyCharacter* c, double heading1, double heading2) {
    if (!g_state.scene)
        return;
    float size = 0, box[6];
    if (c && c->ModelBounds(box))
        size = std::max(box[3] - box[0], box[4] - box[1]);
    const double headings[2] = {heading1, heading2};
    for (int i = 0; i < 2; ++i) {
        V3DOBJECT*& marker = g_state.markers[i];
        if (!(size > 0)) {
            V3D_SetObjectHidden(marker, 1);
            continue;
        }
        const double at[3] = {c->x, c->y, c->z + kMarkerLift};
        if (marker && size != g_state.markerSize) {
            V3D_DeleteSceneObject(marker);
            marker = nullptr;
        }
        if (!marker) {
            V3DMATERIAL* material = MarkerMaterial(i);
            const float box[6] = {-size / 2, -size / 2, 0, size / 2, size / 2, kMarkerThickness};
            marker = material ? V3D_AddBoxObject(at, g_state.scene, box, material, float(headings[i]), 0, 0) : nullptr;
            // The pick looks for characters: a marker never stands in the way.
            V3D_SetObjectNoCollide(marker, 1);
        }
        V3D_SetObjectPosition(marker, at);
        V3D_SetObjectRotation(marker, float(headings[i]), 0, 0);
        V3D_SetObjectHidden(marker, 0);
    }
    if (size > 0)
        g_state.markerSize = size;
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

// The body's top, or the top of what it wears where that is higher (a hat): the names stand above both.
double ModelTop(const lobby::LobbyCharacter* c) {
    float box[6];
    double top = c->ModelBounds(box) && box[5] > box[2] ? box[5] : (c->Female() ? kFemaleTop : kMaleTop);
    if (float worn = 0; c->AttachedTop(&worn) && worn > top)
        top = worn;
    return top;
}

// Centred on the point: a one-pixel shadow, then the text in its palette colour.
void DrawText(const char* text, int32_t x, int32_t y, int font, int32_t paletteEntry) {
    const AppObject* app = App();
    V3DFONT* f = app ? app->engineFonts[font == 0 ? 0 : 1] : nullptr;
    if (!f || !text)
        return;
    const int left = x - V3D_GetStringWidth(text, f) / 2;
    // Over the scene just drawn, with what it left put back after the text.
    const V3DOVERLAYSTATES sceneStates = V3D_BeginOverlayStates();
    int32_t r, g, b, a;
    WindowService::PaletteColor(kShadowEntry, &r, &g, &b, &a);
    V3D_SetTextColorRGBA(r, g, b, 255);
    V3D_DrawString(f, left + 1, y + 1, 0, text);
    WindowService::PaletteColor(paletteEntry, &r, &g, &b, &a);
    V3D_SetTextColorRGBA(r, g, b, 255);
    V3D_DrawString(f, left, y, 0, text);
    V3D_EndOverlayStates(sceneStates);
}

// ---- The backdrop's entries in the shell, the loader and the asset cache ------------------------------------------

// A backdrop object the loader completed outside the world: the character selection deletes it with its scene.
class BackdropObject final : public LockedObject {
public:
    explicit BackdropObject(WorldObject* object) : object_(object) {}
    ~BackdropObject() override {
        if (!object_)
            return;
        // The model goes to the removal queue while the object is whole, as the loader discards its objects.
        object_->SetModelRecord(nullptr);
        delete object_;
    }
    // Gives the object back undeleted.
    void Release() { object_ = nullptr; }

private:
    WorldObject* object_;
};

bool KeepBackdropObject(WorldObject* object) {
    CharSelectScreen* screen = LobbyScreens().CharSelect();
    if (!screen || !object)
        return false;
    char name[24];
    std::snprintf(name, sizeof name, "%08x%08x", unsigned(object->uid.high), unsigned(object->uid.low));
    auto* owned = new BackdropObject(object);
    if (screen->KeepObject(name, owned))
        return true;
    // Not taken: the loader keeps (and discards) the object.
    owned->Release();
    delete owned;
    return false;
}

// Until the selection is ready: the splash picture with the loading screen over it.
void DrawLobbyLoading(float dt) {
    DrawSplashImage(nullptr);
    if (World().drawLoadingScreen)
        World().drawLoadingScreen(dt);
}

// The lobby's pack goes once the world's interface stands: the skin of new controls and of the desktop becomes the
// game's pack first, so that nothing keeps a pointer into the freed library. The next character view loads it again.
void FreeLobbyPack() {
    ShellResources& r = Resources();
    if (!r.lobbyPack)
        return;
    V3DMATLIB* replacement = r.gamePack ? r.gamePack : r.interfaceLibrary;
    if (GlyphClass::GetDefaultSkin() == r.lobbyPack)
        GlyphClass::SetDefaultSkin(replacement);
    if (r.desktop && Glyph::GetSkin(r.desktop) == r.lobbyPack)
        Glyph::SetSkin(r.desktop, GlyphClass::GetDefaultSkin());
    V3D_MatLib_Free(r.lobbyPack);
    r.lobbyPack = nullptr;
}

// "lobby.dat": its objects through the resource manager, its trees into the scene, its camera to the screen's view
// (heading and pitch from the first two orientation values).
struct LobbyCamera {
    void (*camera)(void* context, double x, double y, double z, double heading, double pitch);
    void* context;
};

void LoadLobbyObjects(void (*camera)(void* context, double x, double y, double z, double heading, double pitch),
                      void* context) {
    LobbyCamera view{camera, context};
    LobbyEntrySinks sinks;
    sinks.tree = [](void*, const char* species, double x, double y, double z, float orientation) {
        if (lobby::CharSelectSceneTable().placeSceneObject)
            lobby::CharSelectSceneTable().placeSceneObject(species, x, y, z, orientation);
    };
    sinks.camera = [](void* ctx, const double p[3], const float o[3]) {
        const auto* v = static_cast<const LobbyCamera*>(ctx);
        if (v->camera)
            v->camera(v->context, p[0], p[1], p[2], o[0], o[1]);
    };
    sinks.context = &view;
    Resource::Instance()->LoadStaticObjects(true, &sinks);
}

void InstallBackdropEntries() {
    // The world behind the selection is the world's own environment (sky, terrain and the rest of the world load).
    LoginHooks().loadLobbyWorld = [](AppObject* app) {
        if (app)
            LoadWorld(app);
    };
    LoginHooks().drawLobbyLoading = DrawLobbyLoading;
    WorldEntry().freeLobbyPack = FreeLobbyPack;
    AssetOwnerHooks().charSelectExists = [] { return LobbyScreens().CharSelect() != nullptr; };
    LoaderHookTable().addLobbyObject = KeepBackdropObject;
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
    g_parts.addTerrain = AddTerrain;
    g_parts.terrainHeight = TerrainHeight;
    g_parts.attachSky = AttachSky;
    lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene = CreateScene;
    s.destroyScene = DestroyScene;
    s.setCamera = SetCamera;
    s.groundHeight = GroundHeight;
    s.placeSceneObject = PlaceSceneObject;
    s.loadLobbyObjects = LoadLobbyObjects;
    s.pick = Pick;
    s.project = Project;
    s.pickRay = PickRay;
    s.modelTop = ModelTop;
    s.setMarkers = SetMarkers;
    s.drawScene = DrawScene;
    s.drawText = DrawText;
    InstallBackdropEntries();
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
