// The follow and rotate cameras.
#include "game/player/camera/follow_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/entities/animation_controller.h"
#include "game/player/camera/camera_player.h"
#include "game/player/player_events.h"

namespace velmora::camera {

namespace {

// Player events supply the eye point and player heading, and each Update sweeps a sphere from that
// eye point against the view direction to place the camera. The follow camera copies the player's
// heading unless its turning flag is set; then AlignPlayer turns the player until the two headings
// meet. The rotate camera adds its own heading to the player's, until ChangePosition pins the
// centre and shuts the events out. Update works from the last stored eye point, so an event or
// ChangePosition has to come first for the picture to be current.
bool OnFootAiming(CameraPlayer& player) {
    const int32_t stance = player.GetStance();
    return player.InCombatMode() && (stance == STANCE_UPRIGHT || stance == STANCE_STEALTH);
}

}  // namespace

// ---- Shared -------------------------------------------------------------------------------------------------------

int HangingCameraController::GetDistanceState(float* distance) {
    if (distance)
        *distance = currentDistance_;
    return distanceState_;
}

bool HangingCameraController::OnEvent(ListenerEvent*& event) {
    if (!IsPlayerEvent(event) || !FollowsEvents())
        return false;
    if (event->kind == kPlayerEventMoved) {
        PlayerMovedPayload moved;
        // Copied bytewise, so nothing is assumed about the alignment or type of the event's
        // storage.
        std::memcpy(&moved, event->object, sizeof moved);
        eyePoint_ = RaiseByEyeHeight(moved.position);
    } else if (event->kind == kPlayerEventHeading) {
        std::memcpy(&playerHeading_, event->object, sizeof playerHeading_);
    }
    return false;
}

Vec3d HangingCameraController::Hang(const Vec3f& direction, float distance, float cutOff) {
    Vec3d end;
    float hitDistance = 0;
    // Without a hit the current distance still comes from hitDistance, so this relies on the sweep
    // filling it in either way.
    if (SweepSphere(eyePoint_, collisionRadius_, direction, distance, &end, &hitDistance)) {
        Vec3d position;
        distanceState_ = PulledInState(eyePoint_, direction, hitDistance, cutOff, &position, &currentDistance_);
        return position;
    }
    currentDistance_ = hitDistance;
    distanceState_ = FreeDistanceState(distance);
    return end;
}

// ---- Follow -------------------------------------------------------------------------------------------------------

void FollowCameraController::TakeOver(CameraController* previous, int previousMode) {
    // After the listed modes the view keeps its tilt; after the others this camera's own pitch
    // stays. The listed modes need a previous controller that is not null.
    switch (previousMode) {
        case CAMMODE_FIRST:
        case CAMMODE_FOLLOW:
        case CAMMODE_ROTATE:
        case CAMMODE_VEHICLEFIRST:
        case CAMMODE_VEHICLEAIM:
            SetPitch(previous->GetPitch());
            break;
        default:
            break;
    }
    SelectAnglesMode();
    CameraPlayer& player = CameraPlayerOrAbsent();
    if (player.HasSceneObject())
        player.SetFirstPersonBit(player.InCombatMode());
}

void FollowCameraController::Update(float dt) {
    position_ = eyePoint_;
    CameraPlayer& player = CameraPlayerOrAbsent();
    const int32_t stance = player.GetStance();
    // A jump on a mount detaches the heading: the view holds still while the player's heading may
    // change, and AlignPlayer closes the gap after landing.
    if (player.HasMount() && (stance == STANCE_DRIVING || stance == STANCE_RIDINGHORSE) && player.IsJumping())
        turning_ = 1;
    if (!turning_)
        SetHeading(playerHeading_);
    float h = heading_, p = pitch_;
    // Aiming on foot, the cursor moves the view; the stored angles stay.
    if (OnFootAiming(player)) {
        float cursorX = 0.5f, cursorY = 0.5f;
        player.GetCursor(&cursorX, &cursorY);
        // The centre of the screen changes nothing. A cursorX of 1 lowers the heading by 0.5 * 600
        // = 300, which is 30 degrees.
        h = WrapAngle3600(h - (cursorX - 0.5f) * kCursorHeadingSpan);
        p = std::clamp(pitch_ - (cursorY - 0.5f) * kCursorPitchSpan, -900.0f, 900.0f);
    }
    position_ = Hang(-ViewForward(h, p), FacadeFollowDistance(), kCutOff);
    FinishUpdate(position_, h, p, dt);
}

void FollowCameraController::AlignPlayer(float dt) {
    CameraPlayer* player = TheCameraPlayer();
    if (!player)
        return;
    if (turning_) {
        if (player->IsJumping())
            return;
        // Wrapping picks the shorter way: heading 100 against player heading 3500 gives -3400,
        // wrapped to 200, a turn of 20 degrees.
        const float diff = WrapAngle1800(heading_ - playerHeading_);
        float turn;
        // The constant that Hang takes as a distance serves here as an angle. A gap of up to 50 (5
        // degrees) is closed in one step and ends the turning; a larger one shrinks by 1800 * dt,
        // or 28.8 in 16 ms.
        if (std::fabs(diff) > kCutOff) {
            turn = std::copysign(kTurnRate * dt, diff);
        } else {
            turn = diff;
            turning_ = 0;
        }
        turn = WrapAngle1800(turn);
        player->AddTurn(turn);
        // Counted here at once, so the next call does not give the same turn again if no heading
        // event has arrived in between.
        playerHeading_ = WrapAngle3600(playerHeading_ + turn);
        return;
    }
    if (!OnFootAiming(*player))
        return;
    // The cursor at the screen's edge turns the player.
    float cursorX = 0.5f, cursorY = 0.5f;
    player->GetCursor(&cursorX, &cursorY);
    if (cursorX < 0.05f)
        player->AddTurn(kCombatEdgeTurn * dt);
    else if (cursorX > 0.95f)
        player->AddTurn(-kCombatEdgeTurn * dt);
}

// ---- Rotate -------------------------------------------------------------------------------------------------------

void RotateCameraController::TakeOver(CameraController* previous, int previousMode) {
    (void)previous, (void)previousMode;
    SelectAnglesMode();
}

void RotateCameraController::Update(float dt) {
    position_ = eyePoint_;
    // The heading is an offset around the player (absolute once the centre is fixed: the player heading is 0).
    const float h = WrapAngle3600(playerHeading_ + heading_);
    position_ = Hang(-ViewForward(h, pitch_), FacadeFollowDistance(), kCutOff);
    FinishUpdate(position_, h, pitch_, dt);
}

void RotateCameraController::ChangePosition(const Vec3d& point, float seconds) {
    (void)seconds;
    const double centre[3] = {point.x, point.y, point.z};
    eyePoint_ = RaiseByEyeHeight(centre);
    playerHeading_ = 0;
    // From here FollowsEvents is false, so a later event cannot replace the fixed eye point or the
    // zero heading.
    fixedCentre_ = true;
}

}  // namespace velmora::camera
