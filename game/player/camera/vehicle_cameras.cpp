// The driver's camera and the vehicle aiming camera.
#include "game/player/camera/vehicle_cameras.h"

#include <algorithm>
#include <cmath>

#include "game/player/camera/camera_local.h"
#include "game/player/camera/camera_player.h"
#include "game/player/camera/first_person_camera.h"
#include "game/player/player_events.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

// ---- Driver ---------------------------------------------------------------------------------------------------------

bool DriverCameraController::OnEvent(ListenerEvent*& event) {
    if (!IsPlayerEvent(event))
        return false;
    switch (event->kind) {
        case kPlayerEventMoved: {
            // The eye sits at the event's position plus the head node's offset, both in world axes
            // and double precision. If the offset can't be had, the array is zeroed again so that
            // nothing a failed call left behind is added, and the eye stays at the event's
            // position.
            const auto moved = EventPayload<PlayerMovedPayload>(event);
            double head[3] = {0, 0, 0};
            if (!CameraPlayerOrAbsent().HeadNodeOffset(head))
                head[0] = head[1] = head[2] = 0;
            position_ = Vec3d(moved.position[0] + head[0], moved.position[1] + head[1], moved.position[2] + head[2]);
            break;
        }
        case kPlayerEventHeading:
            heading_ = EventPayload<float>(event);
            break;
        case kPlayerEventVehicleTransform: {
            // A 4 x 4 row-major matrix: the orientation's rows are the columns of its upper 3 x 3.
            float m[16];
            // The event must point at 16 readable floats, since all of them are copied before any
            // check.
            std::memcpy(m, event->object, sizeof m);
            // All three rows are tested before the first is stored. A matrix with a NaN or an
            // infinity therefore leaves the last good orientation whole instead of half replaced.
            for (int r = 0; r < 3; ++r) {
                const Vec3f row(m[r], m[4 + r], m[8 + r]);
                if (!row.IsFinite())
                    return false;
            }
            // Row r gathers elements r, 4 + r and 8 + r, so row 1 is made of elements 1, 5 and 9.
            // Update later reads row 1 as the backward axis and row 2 as up.
            for (int r = 0; r < 3; ++r)
                vehicle_.m[r] = Vec3f(m[r], m[4 + r], m[8 + r]);
            break;
        }
        default:
            break;
    }
    return false;
}

void DriverCameraController::Update(float dt) {
    // The vehicle's rows, whatever the angles (which the mouse still moves) rebuilt since.
    orientation_ = vehicle_;
    // Without a camera record the orientation is still refreshed, but nothing is drawn from it and
    // the shake does not advance.
    if (!record_)
        return;
    V3D_SetCameraPositionD(record_, position_.x, position_.y, position_.z);
    // Row 1 points backward, so it is negated to give the look direction.
    const float forward[3] = {-orientation_.m[1].x, -orientation_.m[1].y, -orientation_.m[1].z};
    const float up[3] = {orientation_.m[2].x, orientation_.m[2].y, orientation_.m[2].z};
    V3D_SetCameraLookAt(forward, up, record_);
    V3D_UpdateCameraLookAt(record_);
    // The shake shows in the next frame's picture.
    AdvanceShake(dt);
}

// The pitch does not show in this view, but a camera that takes over later can read it through
// GetPitch, as the vehicle aiming camera does. From other modes the controller keeps the pitch it
// had.
void DriverCameraController::TakeOver(CameraController* previous, int previousMode) {
    if (previousMode == CAMMODE_FIRST || previousMode == CAMMODE_FOLLOW || previousMode == CAMMODE_ROTATE)
        SetPitch(previous->GetPitch());
}

// ---- Vehicle aim ----------------------------------------------------------------------------------------------------

bool VehicleAimCameraController::OnEvent(ListenerEvent*& event) {
    if (!IsPlayerEvent(event))
        return false;
    if (event->kind == kPlayerEventMoved) {
        const auto moved = EventPayload<PlayerMovedPayload>(event);
        // Two ways to place the eye: a rider on a creature mount gets the head node's height,
        // everyone else the usual eye height above the event's position.
        CameraPlayer& player = CameraPlayerOrAbsent();
        if (player.IsMounted() && OnCreatureMount(player)) {
            // Above the rider's head node; without a model record the eye stays at the event's position.
            eyePoint_ = Vec3d(moved.position[0], moved.position[1], moved.position[2]);
            double head[3];
            // Only the height of the head offset is used, so the eye stays centred on the player:
            // a node 120 up puts the eye 160 above the event's position.
            if (player.HeadNodeOffset(head))
                eyePoint_.z += head[2] + kHeadRaise;
        } else {
            eyePoint_ = RaiseByEyeHeight(moved.position);
        }
    } else if (event->kind == kPlayerEventHeading) {
        playerHeading_ = EventPayload<float>(event);
    }
    return false;
}

float VehicleAimCameraController::AddHeading(float delta) {
    // The mode switch comes before the check of delta, so even a non-finite delta selects angles
    // mode while leaving the heading alone.
    SelectAnglesMode();
    if (!std::isfinite(delta))
        return heading_;
    CameraPlayer& player = CameraPlayerOrAbsent();
    if (OnCreatureMount(player)) {
        // On a creature mount the turn goes to the player instead of the look-aside offset. The
        // view follows when the player's new heading arrives in playerHeading_.
        heading_ = 0;
        player.AddTurn(delta);
    } else {
        // The look-aside stops at 650 to either side, 65 degrees where a full turn is 3600: at
        // 600, a delta of 100 gives 700 and is held at 650.
        heading_ = std::clamp(WrapAngle1800(heading_ + delta), -kLimit, kLimit);
    }
    RebuildOrientation();
    return heading_;
}

int VehicleAimCameraController::GetDistanceState(float* distance) {
    if (distance)
        *distance = currentDistance_;
    return distanceState_;
}

void VehicleAimCameraController::Update(float dt) {
    const float yaw = WrapAngle3600(playerHeading_ + heading_);
    // The ray runs from the eye backward, opposite to the view, because the camera hangs behind
    // the player.
    const Vec3f direction = -ViewForward(yaw, pitch_);
    const float wanted = FacadeFollowDistance();
    Vec3d end;
    float hitDistance = 0;
    // On a hit, PulledInState sets the position and the current distance. On a free ray the camera
    // takes the ray's end at the full wanted distance.
    if (CastRay(eyePoint_, direction, wanted, &end, &hitDistance)) {
        distanceState_ = PulledInState(eyePoint_, direction, hitDistance, kHangCutOff, &position_, &currentDistance_);
    } else {
        currentDistance_ = wanted;
        position_ = end;
        distanceState_ = FreeDistanceState(wanted);
    }
    CameraPlayer& player = CameraPlayerOrAbsent();
    // On a creature mount or out of combat mode the aim fractions are left as they are.
    if (player.InCombatMode() && !OnCreatureMount(player))
        WriteViewAimFractions(yaw, pitch_);
    FinishUpdate(position_, yaw, pitch_, dt);
}

void VehicleAimCameraController::TakeOver(CameraController* previous, int previousMode) {
    SetPitch(previous->GetPitch());
    // Only these two modes hand over their heading as a look-aside. From any other mode the view
    // starts straight behind the player. The orientation is rebuilt after pitch and heading are
    // both set.
    if (previousMode == CAMMODE_FIRST || previousMode == CAMMODE_VEHICLEFIRST)
        heading_ = WrapAngle1800(previous->GetHeading());
    else
        heading_ = 0;
    RebuildOrientation();
    SelectAnglesMode();
}

}  // namespace velmora::camera
