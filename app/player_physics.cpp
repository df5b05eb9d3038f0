// The local player's mover over its physics character (the character controllers) and its world over the terrain
// and the physics engine's rays. The scene's own point and segment queries are not used yet: the ground below a
// point is the terrain's, and there is no trace, no platform lookup and no ladder description (object definitions
// carry no ladder flag yet).
#include "app/player_physics.h"

#include <cmath>
#include <numbers>

#include "environment/v3d_terrain.h"
#include "environment/v3d_water.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_ground.h"
#include "game/player/player_hooks.h"
#include "physics/character/character_math.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"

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
    uint32_t ContactFlags() override {
        IPhysicsCharacter* c = LiveCharacter();
        return c != nullptr ? c->GetContactFlags() : 0;
    }
    // The controllers keep no count and no contact object: one contact when any bit is set.
    int ContactCount() override {
        return (ContactFlags() & (kContactSide | kContactHead | kContactStanding)) != 0 ? 1 : 0;
    }
    void* ContactObject() override { return nullptr; }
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

class TerrainWorld final : public PlayerWorld {
public:
    bool GroundHeight(const double point[3], double* height) override {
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
    bool Trace(const double*, const double*, double*) override { return false; }
    V3DOBJECT* ObjectBelow(const double*) override { return nullptr; }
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
    bool Ladder(void*, LadderInfo*) override { return false; }

private:
    static V3DTERRAIN* Terrain() { return EntityShell().terrain ? EntityShell().terrain() : nullptr; }
};

}  // namespace

PlayerMover* PlayerPhysicsMover() {
    static CharacterMover mover;
    return LiveCharacter() != nullptr ? &mover : nullptr;
}

PlayerWorld* PlayerPhysicsWorld() {
    static TerrainWorld world;
    return &world;
}
