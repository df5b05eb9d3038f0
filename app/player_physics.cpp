// The local player's mover over its physics character (the character controllers) and its world over the scene:
// the scene's ground height, segment trace and the object below a point, the terrain's water, the physics engine's
// rays, and ladders: world objects whose model has a "ladder" node, met as the physics character's contacts with
// the ladder material.
#include "app/player_physics.h"

#include <cmath>
#include <numbers>

#include "environment/v3d_terrain.h"
#include "environment/v3d_water.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/player/player_ground.h"
#include "game/player/player_hooks.h"
#include "game/world/resource.h"
#include "physics/character/character_math.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"

namespace {

// What the fall-through guard's ray collides with.
constexpr uint32_t kGuardRayMask = 0x8FFFFBF9u;
constexpr uint32_t kGroundGroups = 0x202F0u;  // terrain, objects, levels, trees, doors, clutter

// The player's character once it stands in its physics scene: until the scene takes it (the add waits for the area's
// scene), it has no position of its own, and the player keeps the one the server gave.
IPhysicsCharacter* LiveCharacter() {
    Player* player = Player::Instance();
    IPhysicsCharacter* c =
        player != nullptr ? PhysicsHandleMgr<IPhysicsCharacter>::Get(player->physicsCharacter) : nullptr;
    return c != nullptr && c->IsInScene() ? c : nullptr;
}

IPhysicsRaycast* Raycast() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    return engine != nullptr && engine->IsInitialized() ? engine->GetRaycast() : nullptr;
}

V3DSCENE* PlayerScene() {
    GameWorld* world = TheGameWorld();
    return world != nullptr ? world->scene : nullptr;
}

// The world object that owns a scene object (its user data), null for any other owner.
WorldObject* OwningObject(V3DOBJECT* object) {
    if (object == nullptr || object->kind != V3D_OBJ_MODEL)
        return nullptr;
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    return owner != nullptr && owner->kind == kEntityObject ? static_cast<WorldObject*>(owner) : nullptr;
}

// A ladder: a world object whose model has a "ladder" node (the model's object kind).
WorldObject* LadderObject(V3DOBJECT* object) {
    WorldObject* owner = OwningObject(object);
    return owner != nullptr && (ObjectKindOf(owner->model) & kObjectKindLadder) ? owner : nullptr;
}

// Each call finds the character again, so a character removed between frames is never used.
class CharacterMover final : public PlayerMover {
public:
    void Move(const double from[3], const double target[3], bool jumping) override {
        if (IPhysicsCharacter* c = LiveCharacter())
            c->Move(target, from, jumping);
    }
    void GetPosition(double out[3]) override {
        if (IPhysicsCharacter* c = LiveCharacter())
            c->GetPosition(out);
    }
    void SetPosition(const double position[3]) override {
        if (IPhysicsCharacter* c = LiveCharacter())
            c->SetPosition(position, true, false);
    }
    // The physics character marks a contact with a surface of a named material by its index (the ladder material's
    // is the ladder contact, 0x20000).
    uint32_t ContactFlags() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr ? c->GetContactFlags() : 0;
    }
    // The controllers keep no count and no contact object: one contact when any bit is set.
    int ContactCount() override {
        return (ContactFlags() & (kContactSide | kContactHead | kContactStanding)) != 0 ? 1 : 0;
    }
    // The scene object of the last such contact (the physics character keeps it as its door value).
    void* ContactObject() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr ? reinterpret_cast<V3DOBJECT*>(c->GetDoorValue()) : nullptr;
    }
    bool ContactNormal(double[3], double*) override { return false; }
    bool GroundMove(double, const double[3], int32_t, double offset[3]) override {
        offset[0] = offset[1] = offset[2] = 0;
        return false;
    }
    bool SomethingAbove(double distance) override {
        IPhysicsCharacter* c = LiveCharacter();
        if (c == nullptr)
            return false;
        double p[3];
        c->GetPosition(p);
        const float start[3] = {float(p[0]), float(p[1]), float(p[2] + c->GetExtent(true))};
        const float motion[3] = {0, 0, float(distance)};
        return c->SweepFrom(start, motion, c->GetRadius(true), kGroundGroups);
    }
    bool IsSliding() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr && c->IsSlidingAtMaxSpeed(0.0f);
    }
    bool CanJumpAt(double angle) override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr && c->CanWalkUpAhead(static_cast<float>(angle));
    }
    bool PlatformDisplacement(double out[3]) override {
        IPhysicsCharacter* c = LiveCharacter();
        if (c == nullptr || !c->IsOnMovingLift())
            return false;
        c->GetLastCorrection(out, true);
        return out[0] != 0 || out[1] != 0 || out[2] != 0;
    }
    bool StandsOnMovingBody() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr && (c->IsOnMovingLift() || c->IsOnPlatform());
    }
    void SetHeading(double tenths) override {
        if (IPhysicsCharacter* c = LiveCharacter())
            c->SetHeading(static_cast<float>(tenths * std::numbers::pi / 1800.0));
    }
    bool Push(double headingRadians, double amount) override {
        IPhysicsCharacter* c = LiveCharacter();
        if (c == nullptr || amount == 0)
            return false;
        double before[3], after[3];
        c->GetPosition(before);
        const double a = headingRadians - std::numbers::pi / 2;
        const double by[3] = {std::cos(a) * amount, std::sin(a) * amount, 0};
        c->MoveBy(by, false);
        c->GetPosition(after);
        return after[0] != before[0] || after[1] != before[1] || after[2] != before[2];
    }
    bool SetHeight(double height) override {
        IPhysicsCharacter* c = LiveCharacter();
        return c == nullptr || c->ChangeHeight(static_cast<float>(height), false);
    }
    bool CanChangeHeight() override { return LiveCharacter() != nullptr; }
    uint32_t GroupMask() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr ? c->GetMoveGroups() : 0;
    }
    void SetGroupMask(uint32_t mask) override {
        if (IPhysicsCharacter* c = LiveCharacter())
            c->SetMoveGroups(mask);
    }
    void ResetContacts() override {
        if (IPhysicsCharacter* c = LiveCharacter())
            c->SetContactFlags(0);
    }
    double Radius() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr ? c->GetRadius(true) : 0.0;
    }
    // The crouched capsule stays as the stance change set it.
    void KeepCrouched() override {}
};

// How far below the probe point (100 above the feet) the object under the player is looked for, and how far below
// a point models are looked for as its ground when nothing else lies below it.
constexpr double kPlatformReach = 200.0;
constexpr double kGroundReach = 100000.0;
// How many characters' models (the player's own among them) a scene query looks through.
constexpr int kCharactersLookedThrough = 4;

// A character's model (an actor's scene object): the player's queries of the scene look through them.
bool IsCharacterModel(V3DOBJECT* object) {
    if (object == nullptr || object->kind != V3D_OBJ_MODEL)
        return false;
    const auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    return owner != nullptr && owner->kind != kEntityObject;
}

// The scene's first hit on the segment of the kinds asked for that is no character's model: its point and object.
bool FirstSceneHit(const double from[3], const double to[3], int kinds, double hit[3], V3DOBJECT** object) {
    V3DSCENE* scene = PlayerScene();
    if (scene == nullptr)
        return false;
    double start[3] = {from[0], from[1], from[2]};
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0))
        return false;
    for (int look = 0; look <= kCharactersLookedThrough; ++look) {
        V3DOBJECT* found = nullptr;
        if (V3D_PickSegment(scene, start, to, &hit[0], &hit[1], &hit[2], nullptr, nullptr, nullptr, &found, kinds) <= 0)
            return false;
        if (!IsCharacterModel(found)) {
            if (object != nullptr)
                *object = found;
            return true;
        }
        // On past the character, a unit beyond its hit.
        const double along = (hit[0] - from[0]) * d[0] / length + (hit[1] - from[1]) * d[1] / length +
                             (hit[2] - from[2]) * d[2] / length + 1.0;
        if (along >= length)
            return false;
        for (int i = 0; i < 3; ++i)
            start[i] = from[i] + d[i] / length * along;
    }
    return false;
}

class SceneWorld final : public PlayerWorld {
public:
    // The scene's highest surface at or below the point: interiors and terrain, and object models with characters'
    // models looked through (the player's own would otherwise be its ground); the terrain alone before the world has
    // a scene.
    bool GroundHeight(const double point[3], double* height) override {
        if (V3DSCENE* scene = PlayerScene()) {
            // The scene's query without its models (as during its own drawing pass), then the models by segment.
            const int32_t drawing = scene->inMainPass;
            scene->inMainPass = 1;
            double best = V3D_GetGroundHeight(scene, point, nullptr, nullptr);
            scene->inMainPass = drawing;
            const double floor = best > -1e38 ? best : point[2] - kGroundReach;
            double hit[3];
            const double end[3] = {point[0], point[1], floor};
            if (point[2] > floor && FirstSceneHit(point, end, V3D_PICKSEG_MODELS, hit, nullptr) && hit[2] > best)
                best = hit[2];
            if (!(best > -1e38))
                return false;
            *height = best;
            return true;
        }
        V3DTERRAIN* terrain = Terrain();
        if (terrain == nullptr || !InsideTerrain(point[0], point[1]))
            return false;
        *height = V3D_GetTerrainHeight(terrain, point[0], point[1]);
        return true;
    }
    bool WaterSurface(double x, double y, double* height) override {
        V3DTERRAIN* terrain = Terrain();
        V3DWATER* water = terrain != nullptr ? V3D_FindWaterAt(terrain, x, y) : nullptr;
        if (water == nullptr)
            return false;
        *height = V3D_GetWaterHeight(water);
        return true;
    }
    bool RayDown(const double point[3], double length, double* height) override {
        IPhysicsRaycast* ray = Raycast();
        if (ray != nullptr) {
            const float origin[3] = {float(point[0]), float(point[1]), float(point[2])};
            const float down[3] = {0, 0, -1};
            if (ray->CastRay(origin, down, kGuardRayMask, static_cast<float>(length)) > 0) {
                *height = ray->GetClosestHit()->gamePoint[2];
                return true;
            }
        }
        // A ray down finds only what lies below its start: the terrain over a player who fell through it (where its
        // collision was missing) is no ground below, or the fall-through guard would let the player fall for ever.
        return GroundHeight(point, height) && *height <= point[2] && point[2] - *height <= length;
    }
    bool InsideTerrain(double x, double y) override {
        V3DTERRAIN* terrain = Terrain();
        return terrain != nullptr && terrain->patchTree != nullptr && x >= terrain->square[0] &&
               y >= terrain->square[1] && x <= terrain->square[2] && y <= terrain->square[3];
    }
    // The scene's segment test over every kind: interiors, models and terrain (characters looked through).
    bool Trace(const double from[3], const double to[3], double hit[3]) override {
        return FirstSceneHit(from, to, V3D_PICKSEG_TERRAIN | V3D_PICKSEG_MODELS | V3D_PICKSEG_INTERIORS, hit, nullptr);
    }
    // The first interior or object model straight below the point (characters looked through); the terrain is no
    // platform.
    V3DOBJECT* ObjectBelow(const double point[3]) override {
        const double end[3] = {point[0], point[1], point[2] - kPlatformReach};
        double hit[3];
        V3DOBJECT* object = nullptr;
        return FirstSceneHit(point, end, V3D_PICKSEG_MODELS | V3D_PICKSEG_INTERIORS, hit, &object) ? object : nullptr;
    }
    void* RayObject(const double from[3], const double direction[3], double length) override {
        IPhysicsRaycast* ray = Raycast();
        if (ray == nullptr)
            return nullptr;
        const float origin[3] = {float(from[0]), float(from[1]), float(from[2])};
        const float dir[3] = {float(direction[0]), float(direction[1]), float(direction[2])};
        if (ray->CastRay(origin, dir, kGroundGroups, static_cast<float>(length)) <= 0)
            return nullptr;
        const PhysicsRaycastHit* hit = ray->GetClosestHit();
        return hit != nullptr && hit->owner != nullptr ? hit->owner->GetSceneObject() : nullptr;
    }
    // A ladder's scene object: its base is the object's position (where the climber stands), its heading the way the
    // climber faces, its tilt the object's pitch and its height the model's.
    bool Ladder(void* object, LadderInfo* out) override {
        const WorldObject* ladder = LadderObject(static_cast<V3DOBJECT*>(object));
        if (ladder == nullptr)
            return false;
        out->base[0] = ladder->Pos.x;
        out->base[1] = ladder->Pos.y;
        out->base[2] = ladder->Pos.z;
        out->heading = ladder->heading;
        out->tilt = ladder->pitch;
        out->height = ladder->model != nullptr ? ladder->model->height : 0.0f;
        return true;
    }

private:
    static V3DTERRAIN* Terrain() { return EntityShell().terrain ? EntityShell().terrain() : nullptr; }
};

}  // namespace

PlayerMover* PlayerPhysicsMover() {
    static CharacterMover mover;
    return LiveCharacter() != nullptr ? &mover : nullptr;
}

PlayerWorld* PlayerPhysicsWorld() {
    static SceneWorld world;
    return &world;
}
