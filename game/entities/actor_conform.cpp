// Ground conformance of actors: the body tilted along the ground under it by four rays, eased at a limited rate,
// handed to the physics character, with the give-up counter and the refusal of prone on bad ground; the corpse's
// settling, the move direction of mounts and vehicles and the indoor test.
#include <algorithm>
#include <cmath>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_local.h"
#include "math/v3d_rotation.h"
#include "math/vector.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"

namespace {

// What the ground rays and sweeps collide with: terrain, objects, levels, trees and doors.
constexpr uint32_t kGroundMask = 0x20270;
// The controller's contact bit of standing on something.
constexpr uint32_t kContactStanding = 0x4;
constexpr double kPi = 3.14159265358979323846;

using Vec = velmora::math::TVector3<double>;

// A zero vector stays zero.
Vec Normalized(Vec a) {
    const double l = a.Magnitude();
    return l > 0 ? a * (1.0 / l) : a;
}
Vec FromFloats(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// The rotation of an actor's angles; its columns are the actor's side (x), front-to-back (y) and up (z) axes.
struct Rotation {
    V3DMATRIX m;
    Rotation(float heading, float bank, float pitch) { V3D_MatFromEuler(&m, heading, bank, pitch); }
    Vec Column(int i) const { return {m.m[i], m.m[4 + i], m.m[8 + i]}; }
    Vec Apply(Vec v) const { return Column(0) * v.x + Column(1) * v.y + Column(2) * v.z; }
};

float Finite(float angle) {
    return std::isfinite(angle) ? angle : 0.0f;
}

IPhysicsCharacter* Controller(uint32_t handle) {
    return handle ? PhysicsHandleMgr<IPhysicsCharacter>::Get(handle) : nullptr;
}

struct GroundHit {
    Vec point;
    Vec normal;
    double distance = 0;
};

// The nearest ground along a direction (normalised here) within the length; false without a running engine.
bool CastGround(Vec start, Vec direction, double length, GroundHit* out) {
    IPhysicsEngine* engine = RunningEngine();
    IPhysicsRaycast* ray = engine ? engine->GetRaycast() : nullptr;
    const Vec d = Normalized(direction);
    if (!ray || !(length > 0) || d.Magnitude() == 0)
        return false;
    const float origin[3] = {float(start.x), float(start.y), float(start.z)};
    const float dir[3] = {float(d.x), float(d.y), float(d.z)};
    if (ray->CastRay(origin, dir, kGroundMask, float(length)) <= 0)
        return false;
    const PhysicsRaycastHit* hit = ray->GetClosestHit();
    if (!hit)
        return false;
    out->point = {hit->gamePoint[0], hit->gamePoint[1], hit->gamePoint[2]};
    out->normal = FromFloats(hit->normal);
    out->distance = hit->gameDistance;
    return true;
}

// A sphere of the radius swept straight down by the distance: whether it touches ground, and the contact normal.
bool SweepDown(Vec start, float radius, double distance, Vec* normal) {
    IPhysicsEngine* engine = RunningEngine();
    IPhysicsSweepTest* sweep = engine ? engine->GetSweepTest() : nullptr;
    if (!sweep)
        return false;
    const float origin[3] = {float(start.x), float(start.y), float(start.z)};
    const float down[3] = {0, 0, -1};
    if (sweep->Sweep(origin, radius, down, float(distance), kGroundMask) <= 0)
        return false;
    const PhysicsSweepHit* hit = sweep->GetFirstHit();
    if (!hit)
        return false;
    if (normal)
        *normal = FromFloats(hit->normal);
    return true;
}

// The controller's ground normal turned into a down direction; false when it stands on nothing.
bool GroundNormalDown(IPhysicsCharacter* controller, Vec* down) {
    float n[3];
    if (!controller || !controller->GetAverageContactNormal(n) || FromFloats(n).Magnitude() == 0)
        return false;
    *down = -Normalized(FromFloats(n));
    return true;
}

// What conformance reads of a vehicle's suspension record. The vehicle code makes the record; until it does, no
// actor has one and every suspension branch below stays idle.
struct SuspensionState {
    bool present = false;
    bool airborne = false;  // fewer than three wheels touch the ground
    int shakeMode = 0;      // 0 none, 1 running, 2 finished
};
SuspensionState ReadSuspension(const Actor& actor) {
    (void)actor;
    return {};
}

// One of the four ground rays.
struct Contact {
    Vec point;
    bool hit = false;
};

// The slope angle between two contacts (tenths, wrapped), rising from `low` side to `high` side; false when the
// contacts lie one above the other.
bool SlopeAngle(const Contact& high, const Contact& low, float* out) {
    const double horizontal = std::hypot(high.point.x - low.point.x, high.point.y - low.point.y);
    if (horizontal == 0)
        return false;
    const double radians = std::atan((high.point.z - low.point.z) / horizontal);
    *out = WrapAngle3600(float(radians * 1800.0 / kPi));
    return true;
}

bool InSteepBand(float angle, float limit) {
    return angle > limit && angle < 3600.0f - limit;
}

}  // namespace

void Actor::ConformToGround(float dt, float pitchBias, bool mountGroup, bool force) {
    ActorLinks& links = ActorLink();
    const bool vehicle = actorClass == 2;
    const bool mount = actorClass == 1;
    const SuspensionState suspension = ReadSuspension(*this);
    const bool suspended = vehicle && suspension.present;
    const bool airborneVehicle = suspended && suspension.airborne;
    const bool suspensionEases = !suspended || suspension.shakeMode == 0 || suspension.shakeMode == 2;
    const bool destroyed = (animationFlags & kAnimDestroyed) != 0;
    const bool playOnce = (animationFlags & kAnimPlayOnce) != 0;
    const bool prone = stance == STANCE_PRONE;

    if (!sceneObject || !model || !model->model || frozen || restOffset > 0)
        return;
    if (!inView) {
        conformanceState &= uint8_t(~kConformed);
        conformanceFailures = 0;
        if (!force)
            return;
    }

    // The controller the actor moves with, and the local player's water.
    float reach = 10;
    IPhysicsCharacter* controller = Controller(movementCharacter);
    bool characterController = false;
    const bool deepWater = links.playerInDeepWater && links.playerInDeepWater();
    if (controller) {
        const int group = controller->GetCollisionGroup();
        characterController = group == 1 || group == 28 || group == 29 || group == 30;
        // The player's mount off the ground conforms only while swimming, and then from scratch.
        if (mountGroup && !suspended && !(controller->GetContactFlags() & kContactStanding)) {
            if (!deepWater)
                return;
            conformanceFailures = 4;
            reach = 30;
        }
    }

    float heading = 0, bank = 0, pitch = 0;
    V3D_GetObjectRotation(&heading, &bank, &pitch, sceneObject);
    heading = Finite(heading), bank = Finite(bank), pitch = Finite(pitch);
    const bool conformed = conformanceState & kConformed;
    if (!conformed && (!characterController || conformanceFailures > 3))
        pitch = bank = 0;

    // The direction the rays go.
    const Rotation rotation(heading, bank, pitch);
    Vec down{0, 0, -1};
    const bool longRays = conformanceState & kConformAirborne;
    if (conformed || actorClass != 0) {
        if (!longRays && !airborneVehicle && conformanceFailures <= 3)
            down = -Normalized(rotation.Column(2));
        else if (vehicle && !airborneVehicle && !longRays)
            // The ground normal points up: the rays go against it (along it they would never meet the ground).
            GroundNormalDown(controller, &down);
    } else if (characterController && conformanceFailures <= 3 && (controller->GetContactFlags() & kContactStanding)) {
        GroundNormalDown(controller, &down);
    }

    // Small changes of an idle actor are left alone.
    if (conformed && suspensionEases && std::fabs(pitchOffset) < reach && std::fabs(bankOffset) < reach &&
        std::fabs(conformedHeading - heading) < reach) {
        if ((animationState == ANIMSTATE_IDLE && !motionFlag) || animationState == 255 || animationState == 254)
            return;
    }

    // The footprint: a prone body lies along its height.
    float box[6] = {0, 0, 0, 0, 0, 0};
    V3D_GetModelBounds(model->model, box);
    float extentX = box[3] - box[0], extentY = box[4] - box[1], extentZ = box[5] - box[2];
    if (prone) {
        const float x = extentX;
        extentX = extentY;
        extentY = extentZ;
        extentZ = x;
    }
    if (!(extentX > 0) || !(extentY > 0) || !(extentZ > 0)) {
        conformanceState &= uint8_t(~kConformed);
        return;
    }

    const Vec position{Pos.x, Pos.y, Pos.z};
    const Vec up = Normalized(rotation.Column(2));
    // A mount under the player stepping over a ledge: held level while its front hangs in the air.
    if (mountGroup && (conformed || conformanceFailures != 0) && !deepWater && controller && mount) {
        const float folded = pitch < 900 ? pitch : (pitch > 2700 ? 3600 - pitch : 0);
        const double c = std::cos(TenthsToRadians(folded));
        if (folded > 0 && c != 0) {
            const double slant = (extentZ / 2) / c;
            const double tolerance = 0.2 * extentY / c;
            GroundHit hit;
            const bool found =
                CastGround(position + up * (extentZ / 2), {0, 0, -1}, std::max(slant / 2, 150.0) + slant, &hit);
            if (!found || hit.distance > slant + tolerance) {
                const Vec p = up * (extentZ / 2);
                const float radius = controller->GetRadius(true);
                Vec n;
                Vec move;
                if (links.playerMoveDirection) {
                    float m[3] = {0, 0, 0};
                    links.playerMoveDirection(m);
                    move = {m[0], m[1], 0};
                }
                const bool still = animationState == ANIMSTATE_IDLE && !motionFlag;
                if (SweepDown(position + p, radius, 50, &n) && (still || move.Magnitude() == 0 || move.Dot(n) > -0.2) &&
                    !SweepDown(position + p + n * radius, radius, 30, nullptr)) {
                    groundNormal[0] = n.x, groundNormal[1] = n.y, groundNormal[2] = n.z;
                    const Rotation turn(heading, 0, 0);
                    const Vec held = turn.Apply({std::max(double(radius), extentX / 2.0), p.Dot(n) + extentY / 2, 0});
                    restOffset = std::fabs(n.Dot(held));
                    conformanceFailures = 1;
                    conformanceState &= uint8_t(~kConformed);
                    return;
                }
            } else if (hit.distance < slant - tolerance) {
                const float signedPitch = SignedAngle(pitch);
                const float step = 900.0f * dt;
                pitchBias = signedPitch > 0 ? std::max(0.0f, signedPitch - step) : std::min(0.0f, signedPitch + step);
            }
        }
    }

    // Footprint and ray start height.
    float footX = extentX, footY = extentY;
    IPhysicsCharacter* own = Controller(physicsCharacter);
    if ((conformanceState & (kConformed | kConformFootprint)) && !prone && !vehicle && own)
        footX = footY = 2.0f * own->GetRadius(true);
    conformanceState &= uint8_t(~kConformFootprint);
    float h = 40;
    if (mount)
        h = footX > 80 ? footX * 0.7f : 80;
    const float hx = (footX > 15 ? footX * 0.7f : footX) / 2;
    const float hy = (footY > 15 ? footY * 0.7f : footY) / 2;

    // The controller follows the body of vehicles, of the player's mount and of the player lying prone.
    if (controller && (vehicle || (mount && mountGroup) || (localPlayer && prone))) {
        const Vec back = -rotation.Column(1);
        const float upVector[3] = {float(back.x), float(back.y), float(back.z)};
        controller->SetUpVector(upVector);
        if (!vehicle)
            controller->SetMoveOptions(prone ? 2 : 1);
        else if (mountGroup && links.setPlayerVehicleContact)
            links.setPlayerVehicleContact();
    }
    if (!airborneVehicle)
        conformanceState &= uint8_t(~kConformAirborne);

    // Ray length and start height.
    const uint8_t slopeBits = kConformDownhill | kConformUphill;
    float length = std::max(extentX, extentY);
    if (!(conformanceState & (slopeBits | kConformAirborne)) && conformanceFailures <= 3 && (IsAlive() || destroyed) &&
        length > 15)
        length *= 0.7f;
    if (!((conformanceState & kConformed) && conformanceFailures < 4) && length > 2 * h)
        h = length / 2;
    if (prone && (conformanceState & kConformed))
        h /= 2;
    if (conformanceState & kConformAirborne)
        length *= 4;
    else if (deepWater && conformanceFailures > 3)
        length *= 4;
    else if ((conformanceState & slopeBits) || conformanceFailures > 3)
        length = 2 * h + length;
    else
        length = std::max(length, 2 * h);
    if (conformanceFailures > 3)
        conformanceFailures = 0;

    // The four rays: the y pair (-y, +y) and the x pair (+x, -x).
    const Vec offsets[4] = {{0, -hy, h}, {0, hy, h}, {hx, 0, h}, {-hx, 0, h}};
    Contact contacts[4];
    int hits = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec start = position + rotation.Apply(offsets[i]);
        GroundHit hit;
        contacts[i].hit = CastGround(start, down, length, &hit);
        contacts[i].point = contacts[i].hit ? hit.point : start;
        hits += contacts[i].hit ? 1 : 0;
    }
    Contact &minusY = contacts[0], &plusY = contacts[1], &plusX = contacts[2], &minusX = contacts[3];
    bool pairY = minusY.hit && plusY.hit;
    bool pairX = plusX.hit && minusX.hit;
    if (suspended && hits > 2) {
        if (!pairY) {
            Contact& missing = minusY.hit ? plusY : minusY;
            missing.point = (plusX.point + minusX.point) * 0.5;
            pairY = true;
        } else if (!pairX) {
            Contact& missing = plusX.hit ? minusX : plusX;
            missing.point = (minusY.point + plusY.point) * 0.5;
            pairX = true;
        }
    }

    float measuredPitch = pitch, measuredBank = bank;
    if (pairY)
        pairY = SlopeAngle(plusY, minusY, &measuredPitch);
    if (pairX)
        pairX = SlopeAngle(minusX, plusX, &measuredBank);
    if (!pairY)
        measuredPitch = pitch;
    if (!pairX)
        measuredBank = bank;
    const float groundBank = measuredBank;
    if (orientMode == 2)
        measuredBank = 0;

    const float referencePitch = offsetReference ? pitchOffset : 0.0f;
    const float referenceBank = offsetReference ? bankOffset : 0.0f;
    offsetReference = 0;
    pitchOffset = AngleDifference(measuredPitch + pitchBias, pitch);
    bankOffset = AngleDifference(measuredBank, bank);

    // Easing towards the ground at a limited angular rate.
    float newPitch = pitch, newBank = bank;
    const bool corpse = (animationFlags & kAnimDead) && !destroyed && playOnce;
    if (((conformanceState & kConformed) || corpse) && suspensionEases) {
        const int cameraMode = CameraLink().mode ? CameraLink().mode() : 1;
        const bool cameraInside = cameraMode == 7 || cameraMode == 0;
        float rate = 900;
        if (suspended && mountGroup && cameraInside)
            rate = 100;
        else if (suspended && (conformanceState & kConformUphill) && !airborneVehicle)
            rate = 450;
        else if ((conformanceState & kConformAirborne) || airborneVehicle)
            rate = 1800;
        float pitchStep = rate * dt, bankStep = rate * dt;
        const bool idle = !(animationState != ANIMSTATE_IDLE && (IsAlive() || destroyed || playOnce));
        if (idle) {
            // A sign reversal while idle is the body rocking about the ground's angle: it stops there.
            const bool pitchReversed = pitchOffset * referencePitch < 0;
            const bool bankReversed = bankOffset * referenceBank < 0;
            if ((pitchReversed && (bankReversed || bankOffset == 0)) || (bankReversed && pitchOffset == 0))
                pitchOffset = bankOffset = 0;
            else
                offsetReference = 1;
        }
        if (pitchOffset != 0 || bankOffset != 0) {
            auto cube = [](float v) { return std::clamp(v * v * v, 0.0f, 1.0f); };
            if (!motionFlag && !prone && !suspended) {
                const float largest = std::max(std::fabs(pitchOffset), std::fabs(bankOffset));
                pitchStep = bankStep = rate * dt * cube(largest / (idle ? 300.0f : 200.0f));
            } else if (suspended) {
                pitchStep = rate * dt * cube(std::fabs(pitchOffset) / (idle ? 100.0f : 200.0f));
                const float b = std::fabs(bankOffset) / 100.0f;
                bankStep = rate * dt * (mountGroup && cameraInside ? 0.5f : 1.0f) * std::clamp(b * b, 0.0f, 1.0f);
            }
        }
        // Wrapped: a body tilted downhill reads 3600 less its angle, as the steepness test below expects.
        newPitch = WrapAngle3600(pitch + std::clamp(pitchOffset, -pitchStep, pitchStep));
        newBank = WrapAngle3600(bank + std::clamp(bankOffset, -bankStep, bankStep));
    }

    // The local player may not lie on ground too steep or too uneven.
    if (localPlayer && prone && (conformanceState & kConformed)) {
        const Vec n = Normalized((plusX.point - minusY.point).Cross(minusX.point - minusY.point));
        const Vec v = minusY.point - plusY.point;
        const double lengthV = v.Magnitude();
        const bool uneven = lengthV > 0 && std::asin(std::min(1.0, std::fabs(n.Dot(v)) / lengthV)) >= 0.5;
        const float limit = slopeLimit * 10 + 5;
        if (uneven || InSteepBand(newPitch, limit) || InSteepBand(newBank, limit)) {
            SetStance(STANCE_UPRIGHT, true, nullptr);
            if (WorldUiLink().chatSystemMessage)
                WorldUiLink().chatSystemMessage("Bad location to be prone");
            if (controller)
                controller->SetMoveOptions(0);
            return;
        }
    }

    // Apply.
    if (own) {
        if (suspended) {
            own->SetRotationPending(false);
            own->SetTargetYaw(heading);
            own->SetTargetRoll(groundBank);
            own->SetTargetPitch(newPitch);
        }
        if (suspended || mount) {
            const Vec a = Normalized(Rotation(heading, groundBank, newPitch).Column(2));
            const float upVector[3] = {float(a.x), float(a.y), float(a.z)};
            own->SetUpVector(upVector);
        }
    }
    if (localPlayer) {
        V3D_SetObjectRotation(sceneObject, heading, newBank, newPitch);
    } else {
        SetOrientation(heading, newPitch, newBank);
        conformedHeading = heading;
    }
    conformanceState |= kConformed;

    // Mounts and vehicles: the ground ahead must not be steeper than they can climb.
    if (own && actorClass != 0) {
        const Vec axis = Normalized(Rotation(heading, newBank, newPitch).Column(2));
        Vec start = position, direction{0, 0, -1};
        double rayLength = 0, angleLimit = 0;
        float moveArray[3] = {0, 0, 0};
        if (vehicle) {
            GetMoveDirection(moveArray, int(animationState));
            start = start + FromFloats(moveArray) * (extentY / 2 * (mountGroup ? 1.2 : 2.0));
            direction = -axis;
            rayLength = 2.0 * extentY + 150;
            angleLimit = 200;
        } else {
            start = start + axis * 50.0;
            const double p = TenthsToRadians(newPitch);
            rayLength = std::cos(p) * extentZ / 2 + std::fabs(std::sin(p)) * extentY / 2 + 150;
            angleLimit = 10.0 * own->GetMaxSlopeAngle();
        }
        start.z += 150;
        const Vec move = FromFloats(moveArray);
        GroundHit hit;
        if (CastGround(start, direction, rayLength, &hit)) {
            bool probeEnds = false;
            if (vehicle) {
                const double m = move.Dot(hit.normal);
                if (m < -0.2)
                    conformanceState |= kConformDownhill;
                else if (animationState != ANIMSTATE_IDLE)
                    conformanceState &= uint8_t(~kConformDownhill);
                if (m > 0.2)
                    conformanceState |= kConformUphill;
                else if (animationState != ANIMSTATE_IDLE)
                    conformanceState &= uint8_t(~kConformUphill);
                probeEnds = !mountGroup && (hit.normal.z > 0.98 || (conformanceState & kConformDownhill));
            }
            if (!probeEnds && std::cos(TenthsToRadians(float(angleLimit))) > axis.Dot(hit.normal)) {
                conformanceState &= uint8_t(~kConformed);
                conformanceFailures = 4;
                return;
            }
        } else if (vehicle) {
            conformanceState &= uint8_t(~kConformDownhill);
            conformanceState |= kConformUphill;
        }
    }

    if ((pairY && pairX) || (actorClass != 0 && !(vehicle && !mountGroup))) {
        conformanceFailures = 0;
    } else {
        conformanceState &= uint8_t(~kConformed);
        if (characterController && !(localPlayer && prone) && conformanceFailures < 255)
            ++conformanceFailures;
    }
}

void Actor::SnapToGround() {
    if (!(animationFlags & kAnimDead) || (animationFlags & kAnimDestroyed) || !sceneObject)
        return;
    float heading = 0, bank = 0, pitch = 0;
    V3D_GetObjectRotation(&heading, &bank, &pitch, sceneObject);
    const Vec up = Normalized(Rotation(Finite(heading), Finite(bank), Finite(pitch)).Column(2));
    const Vec down = -up;
    const Vec position{Pos.x, Pos.y, Pos.z};
    GroundHit hit;
    if (CastGround(position + up * 50.0, down, 500, &hit)) {
        if (lastGroundHeight > kNoGroundHeight) {
            const Vec to = position + down * (hit.distance - lastGroundHeight);
            MoveTo(to.x, to.y, to.z, false);
        } else {
            lastGroundHeight = hit.distance;
        }
    }
    if (!(animationFlags & kAnimPlayOnce) && (conformanceState & kConformed) && std::fabs(pitchOffset) < 50 &&
        std::fabs(bankOffset) < 50)
        lastGroundHeight = kNoGroundHeight;
}

bool Actor::GetMoveDirection(float out[3], int state) {
    out[0] = out[1] = out[2] = 0;
    IPhysicsCharacter* controller = Controller(movementCharacter);
    if ((actorClass != 1 && actorClass != 2) || !controller)
        return false;
    if (state >= ANIMSTATE_WALK && state <= ANIMSTATE_SPRINT) {
        // The controller faces a quarter turn before its heading; backwards states move against the facing.
        const double a = double(controller->GetHeading()) - kPi / 2;
        const float sign = state == ANIMSTATE_BACK1 || state == ANIMSTATE_BACK2 ? -1.0f : 1.0f;
        out[0] = sign * float(std::cos(a));
        out[1] = sign * float(std::sin(a));
    }
    return true;
}

bool Actor::IsIndoors() const {
    GameWorld* world = TheGameWorld();
    const double above[3] = {Pos.x, Pos.y, Pos.z + 10.0};
    return world && world->scene && V3D_FindInteriorAt(above, world->scene);
}
