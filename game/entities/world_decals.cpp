// The world's projected textures: impact decals in their slots (made from the material's "dcl_" texture, aged, faded
// and recycled), the scene's decal pass (blob shadows, impact decals, the marker) and the target marker fitted to the
// ground under the target.
#include "game/entities/world_decals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "environment/v3d_terrain.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_local.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "scene/effects/v3d_decal.h"
#include "scene/interior/scene_collect.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

float g_markerRingAngle = 0.0f;
float g_markerOverlayAngle = 0.0f;

namespace {

uint32_t g_decalRandom = 1;

constexpr float kParallel = 1e-6f;
// The shadow's distance band (squared): none beyond 3500 units, fading out from 3000.
constexpr float kShadowFadeStart = 3000.0f, kShadowFadeEnd = 3500.0f;
// The ground fit: rays start this high above the ring's centre; the flat quad's four probes lie this far out; a
// slope steeper than this (normal z below it) is laid flat.
constexpr float kProbeHeight = 100.0f, kProbeOffset = 20.0f, kFlatNormalZ = 0.76f;
// The texture quarters of an impact decal: u, v, width, height.
constexpr float kQuarters[4][4] = {
    {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};

V3DTEXTURE* FindTexture(GameWorld* world, const char* name) {
    V3DMATLIB* library = world->scene ? V3D_GetSceneMatLib(world->scene) : nullptr;
    return library ? V3D_MatLib_FindTexture(name, library) : nullptr;
}

// The surface class of a collected triangle: the surface its tag names (0 for the ground).
int SurfaceClass(const V3DCOLLECTEDTRI* t) {
    return int(uint32_t(t->tag) >> 16);
}

// The scene's triangles in the decal's bounds, relative to its position, from the scene's triangle pool (the caller
// resets it), the terrain collecting at the decals' step for the while.
V3DCOLLECTEDTRI* CollectUnder(V3DSCENE* scene, const V3DDECAL* decal) {
    if (!scene || !scene->trianglePool || !decal)
        return nullptr;
    V3DTERRAIN* terrain = EntityShell().terrain ? EntityShell().terrain() : nullptr;
    const int32_t savedStep = terrain ? terrain->triangleStep : 0;
    if (terrain)
        terrain->triangleStep = kDecalTerrainStep;
    V3DCOLLECTEDTRI* list = V3D_CollectTriangles(scene, scene->trianglePool, decal->position, decal->bounds);
    if (terrain)
        terrain->triangleStep = savedStep;
    return list;
}

void ResetTrianglePool(V3DSCENE* scene) {
    if (scene && scene->trianglePool)
        V3D_PoolReset(scene->trianglePool);
}

// The nearest triangle at or below the ray's origin, straight down from (x, y, height); null when none.
const V3DCOLLECTEDTRI* NearestBelow(const V3DCOLLECTEDTRI* list, float x, float y, float* distance) {
    const float origin[3] = {x, y, kProbeHeight}, down[3] = {0, 0, -1};
    const V3DCOLLECTEDTRI* nearest = nullptr;
    for (const V3DCOLLECTEDTRI* t = list; t; t = t->next) {
        float d, u, v;
        if (RayHitsTriangle(origin, down, t, &d, &u, &v) && d >= 0 && (!nearest || d < *distance)) {
            nearest = t;
            *distance = d;
        }
    }
    return nearest;
}

// The triangle's unit normal ((B - A) x (C - A)); false for a degenerate one.
bool UnitNormal(const V3DCOLLECTEDTRI* t, float* n) {
    const float e1[3] = {t->corner1[0] - t->corner0[0], t->corner1[1] - t->corner0[1], t->corner1[2] - t->corner0[2]};
    const float e2[3] = {t->corner2[0] - t->corner0[0], t->corner2[1] - t->corner0[1], t->corner2[2] - t->corner0[2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0))
        return false;
    for (int i = 0; i < 3; ++i)
        n[i] /= length;
    return true;
}

// The flat quad of side s under the ring: the plane of the four probes' average normal at their average height.
// False when no probe meets the ground or the average faces down.
bool FlatQuad(const V3DCOLLECTEDTRI* list, float s, V3DCOLLECTEDTRI quad[2]) {
    static constexpr float kProbes[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    float normal[3] = {0, 0, 0}, height = 0;
    int hits = 0;
    for (const auto& p : kProbes) {
        float t = 0, n[3];
        const V3DCOLLECTEDTRI* hit = NearestBelow(list, p[0] * kProbeOffset, p[1] * kProbeOffset, &t);
        if (!hit || !UnitNormal(hit, n))
            continue;
        for (int i = 0; i < 3; ++i)
            normal[i] += n[i];
        height += kProbeHeight - t;
        ++hits;
    }
    if (hits == 0)
        return false;
    height /= float(hits);
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0) || normal[2] <= 0)
        return false;
    for (float& c : normal)
        c /= length;
    if (normal[2] < kFlatNormalZ)
        normal[0] = 0, normal[1] = 0, normal[2] = 1;
    const float h = s * 0.5f;
    float corner[4][3] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    for (auto& c : corner)
        c[2] = height - (normal[0] * c[0] + normal[1] * c[1]) / normal[2];
    quad[0] = V3DCOLLECTEDTRI{};
    quad[1] = V3DCOLLECTEDTRI{};
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int k = 0; k < 2; ++k) {
        std::memcpy(quad[k].corner0, corner[order[k][0]], sizeof(float) * 3);
        std::memcpy(quad[k].corner1, corner[order[k][1]], sizeof(float) * 3);
        std::memcpy(quad[k].corner2, corner[order[k][2]], sizeof(float) * 3);
    }
    quad[0].next = &quad[1];
    return true;
}

// Keeps the triangles of one surface class, in order.
V3DCOLLECTEDTRI* KeepClass(V3DCOLLECTEDTRI* list, int surfaceClass) {
    V3DCOLLECTEDTRI* head = nullptr;
    V3DCOLLECTEDTRI** tail = &head;
    for (V3DCOLLECTEDTRI* t = list; t; t = t->next)
        if (SurfaceClass(t) == surfaceClass) {
            *tail = t;
            tail = &t->next;
        }
    *tail = nullptr;
    return head;
}

uint8_t Channel(float value) {
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

float Wrap3600(float angle) {
    float a = std::fmod(angle, 3600.0f);
    if (a < 0)
        a += 3600.0f;
    return a >= 3600.0f || !std::isfinite(a) ? 0.0f : a;
}

}  // namespace

int DecalRandom() {
    g_decalRandom = g_decalRandom * 1103515245u + 12345u;
    return int((g_decalRandom / 65536u) % 32768u);
}

void SeedDecalRandom(uint32_t seed) {
    g_decalRandom = seed;
}

bool RayHitsTriangle(const float* origin, const float* direction, const V3DCOLLECTEDTRI* triangle, float* t, float* u,
                     float* v) {
    const float* a = triangle->corner0;
    const float e1[3] = {triangle->corner1[0] - a[0], triangle->corner1[1] - a[1], triangle->corner1[2] - a[2]};
    const float e2[3] = {triangle->corner2[0] - a[0], triangle->corner2[1] - a[1], triangle->corner2[2] - a[2]};
    const float p[3] = {direction[1] * e2[2] - direction[2] * e2[1], direction[2] * e2[0] - direction[0] * e2[2],
                        direction[0] * e2[1] - direction[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (!(std::fabs(det) >= kParallel))
        return false;
    const float inv = 1.0f / det;
    const float s[3] = {origin[0] - a[0], origin[1] - a[1], origin[2] - a[2]};
    *u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    *v = (direction[0] * q[0] + direction[1] * q[1] + direction[2] * q[2]) * inv;
    *t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return *u >= 0 && *v >= 0 && *u + *v <= 1;
}

MarkerLook TargetMarkerLook(const SceneInstance* target, const Actor* player, float dt) {
    if (target && target == player)
        return {nullptr, 0, 0, 0};
    const bool actor = target && (target->kind == kEntityCharacter || target->kind == kEntityVehicle);
    if (target && (target->flags & (kActorMerchant | kActorService)))
        return {"dcl_marker3_in", 192, 100 * dt, 255};
    if (target && target->uid.high > 0x9FFFFFFFu) {
        const int mine = player ? player->attributes[kLevelAttribute] : 0;
        const int theirs = actor ? static_cast<const Actor*>(target)->attributes[kLevelAttribute] : 0;
        if (mine < 1 || theirs < 1)
            return {"dcl_marker1_in", 197, 100 * dt, 255};
        const int l = mine - theirs;
        const int colour = l >= 10 ? 194 : l >= 2 ? 195 : l >= -1 ? 196 : l >= -4 ? 197 : 198;
        return {"dcl_marker1_in", colour, float(std::max((10 - l) * 50, 50)) * dt, 255};
    }
    return {"dcl_marker2_in", 193, 100 * dt, 255};
}

DecalSlot* GameWorld::TakeDecalSlot() {
    DecalSlot* least = &decals[0];
    for (DecalSlot& slot : decals) {
        if (slot.time < 0)
            return &slot;
        if (slot.time < least->time)
            least = &slot;
    }
    V3D_FreeDecal(least->decal);
    least->decal = nullptr;
    least->time = -1.0f;
    decalList.erase(std::remove_if(decalList.begin(), decalList.end(),
                                   [least](const WorldDecal& entry) { return entry.slot == least; }),
                    decalList.end());
    return least;
}

V3DDECAL* GameWorld::AddDecal(const char* material, const double* position, const float* normal, bool scorchFallback) {
    if (!position || !normal)
        return nullptr;
    DecalSlot* slot = TakeDecalSlot();
    const int r = DecalRandom();
    V3DTEXTURE* texture = nullptr;
    if (material) {
        char name[4 + kDecalNameLimit + 1];
        std::snprintf(name, sizeof name, "dcl_%.*s", kDecalNameLimit, material);
        texture = FindTexture(this, name);
        if (!texture && std::strcmp(material, "chainlink") == 0)
            return nullptr;
    }
    if (!texture && scorchFallback)
        texture = FindTexture(this, "dcl_scorch");
    if (!texture)
        return nullptr;
    static constexpr float kAlongX[3] = {1, 0, 0}, kAlongZ[3] = {0, 0, 1};
    const float* up = std::fabs(normal[2]) > 0.5f ? kAlongX : kAlongZ;
    V3DDECAL* decal = V3D_CreateDecal(normal, texture, kDecalSize, kDecalSize, kDecalDepth, position, up);
    if (!decal)
        return nullptr;
    slot->time = kDecalLife;
    slot->decal = decal;
    decalList.push_back({material ? material : "", slot});
    const float* quarter = kQuarters[(r >> 5) & 3];
    V3D_SetDecalTextureRect(decal, quarter[2], quarter[3], quarter[0], quarter[1]);
    V3D_AddDecalTriangles(CollectUnder(scene, decal), decal, 255, 255, 255, 255);
    ResetTrianglePool(scene);
    return decal;
}

void GameWorld::AgeDecals(float dt) {
    if (!std::isfinite(dt))
        return;
    for (size_t i = 0; i < decalList.size();) {
        DecalSlot* slot = decalList[i].slot;
        slot->time -= dt;
        if (slot->time <= 0) {
            V3D_FreeDecal(slot->decal);
            slot->decal = nullptr;
            slot->time = -1.0f;
            decalList.erase(decalList.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (slot->time < 1.0f)
            V3D_SetDecalAlpha(slot->decal, int(slot->time * 255.0f));
        else if (decalList.size() >= kDecalCrowd)
            slot->time -= dt;
        ++i;
    }
}

void GameWorld::FreeDecals() {
    for (DecalSlot& slot : decals) {
        V3D_FreeDecal(slot.decal);
        slot = DecalSlot{};
    }
    decalList.clear();
    V3D_FreeDecal(markerRing);
    V3D_FreeDecal(markerOverlay);
    markerRing = markerOverlay = nullptr;
}

void GameWorld::DrawBlobShadow(Actor* actor) {
    if (!actor || !actor->sceneObject)
        return;
    if (actor == LocalPlayer() && IsFirstPersonCamera())
        return;
    actor->UpdateShadowDecal(scene);
    if (!actor->shadowDecal)
        return;
    auto* decal = static_cast<V3DDECAL*>(actor->shadowDecal);
    const float distance = std::sqrt(std::max(actor->viewDistanceSq, 0.0f));
    if (distance > kShadowFadeEnd)
        return;
    const float fade =
        distance > kShadowFadeStart ? 1.0f - (distance - kShadowFadeStart) / (kShadowFadeEnd - kShadowFadeStart) : 1.0f;
    V3D_SetDecalAlpha(decal, int(fade * 255.0f));
    V3D_DrawDecal(decal);
}

void GameWorld::DrawDecalPass(int event, V3DCAMERA* camera) {
    if (event != 1 || !camera)
        return;
    V3D_BeginDecals(camera);
    if (!(V3D_GetSceneSwitches(scene) & 0x4000))
        characters.ForEachWithPlayer(LocalPlayer(), [this](Actor* actor) { DrawBlobShadow(actor); });
    for (const WorldDecal& entry : decalList)
        V3D_DrawDecal(entry.slot->decal);
    V3D_DrawDecalPair(markerRing, markerOverlay);
    V3D_EndDecals();
}

void GameWorld::UpdateTargetMarker(float dt) {
    if (!std::isfinite(dt))
        dt = 0;
    const uint32_t options = EntityShell().optionFlags ? EntityShell().optionFlags() : 0u;
    SceneInstance* marked = target;
    if (!marked || !marked->sceneObject || (marked->flags & kTargetNoMarker) || !(options & kOptionTargetMarker)) {
        V3D_ClearDecal(markerRing);
        V3D_ClearDecal(markerOverlay);
        return;
    }
    g_markerOverlayAngle = Wrap3600(g_markerOverlayAngle - dt * kMarkerOverlaySpin);
    const ObjectModel* model = marked->model;
    const float s = model ? std::max(model->box[3] - model->box[0], model->box[4] - model->box[1]) : 0.0f;
    Actor* player = LocalPlayer();
    const MarkerLook look = TargetMarkerLook(marked, player, dt);

    // The ring, made or moved to the target.
    static constexpr float kUp[3] = {0, 0, 1}, kAlongX[3] = {1, 0, 0};
    const double at[3] = {marked->Pos.x, marked->Pos.y, marked->Pos.z};
    V3DTEXTURE* texture = look.texture ? FindTexture(this, look.texture) : nullptr;
    if (!markerRing)
        markerRing = V3D_CreateDecal(kUp, texture, s, s, kMarkerDepth, at, kAlongX);
    else
        V3D_MoveDecal(kUp, kAlongX, markerRing, s, s, kMarkerDepth, at);
    if (!markerRing)
        return;
    V3D_SetDecalTexture(markerRing, texture);
    g_markerRingAngle = Wrap3600(g_markerRingAngle + look.spin);

    // The colour of the table's entry, else white.
    float rgb[3] = {1, 1, 1};
    if (look.colour && EntityShell().colourEntry && !EntityShell().colourEntry(look.colour, rgb))
        rgb[0] = rgb[1] = rgb[2] = 1;

    // The ground fit: the nearest triangle under the centre says what the ring lies on.
    V3DCOLLECTEDTRI* list = CollectUnder(scene, markerRing);
    float distance = 0;
    const V3DCOLLECTEDTRI* under = NearestBelow(list, 0, 0, &distance);
    V3DCOLLECTEDTRI quad[2];
    const int surface = under ? SurfaceClass(under) : 0;
    if (under && surface == 0)
        list = KeepClass(list, 0);
    else if (under && (surface == 1 || surface == 2))
        list = FlatQuad(list, s, quad) ? quad : nullptr;
    V3D_AddDecalTriangles(list, markerRing, Channel(rgb[0]), Channel(rgb[1]), Channel(rgb[2]), look.alpha);
    ResetTrianglePool(scene);
    // Positions stay in world doubles here (decals are drawn relative to the camera), so there is no render origin
    // to shift the vertices by.
    V3D_RotateDecalTexture(markerRing, g_markerRingAngle);

    // The overlay, made once, takes the ring's vertices turned by its own angle (drawn over the ring's triangles).
    V3DTEXTURE* overlayTexture = FindTexture(this, "dcl_marker");
    if (!markerOverlay)
        markerOverlay = V3D_CreateDecal(kUp, overlayTexture, s, s, kMarkerDepth, at, kAlongX);
    V3D_CopyDecalRotated(overlayTexture, markerRing, markerOverlay, g_markerOverlayAngle);
}
