// The first-person cameras on foot and on a mount, and the aim fractions of a view.
#include "game/player/camera/first_person_camera.h"

#include <algorithm>
#include <cmath>

#include "game/entities/animation_controller.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_local.h"
#include "game/player/camera/camera_player.h"
#include "game/player/player_events.h"

namespace velmora::camera {

namespace {

constexpr double kPi = 3.14159265358979323846;

// False without a facade. The controllers use it to ignore player events while another mode is
// active.
bool FacadeInMode(int mode) {
    const Facade* facade = TheFacade();
    return facade && facade->GetMode() == mode;
}

bool RidesOrDrives(CameraPlayer& player) {
    const int32_t stance = player.GetStance();
    return stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING;
}

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
// clamp turns 1.0000001 into an angle of 0.
double SafeAcos(double dot) {
    return std::acos(std::clamp(dot, -1.0, 1.0));
}

}  // namespace

// Turns the angle to the player's right and up vectors into fractions of a half turn; the vectors
// must have unit length. Straight ahead is square to right: acos(0) is half of pi, so the result
// is 1 - 0.5 = 0.5. Fully right gives 1 and fully left 0, but straight behind gives 0.5 as well.
// Vertically 0 is along up and 1 is opposite to it.
void AimFractions(const Vec3d& horizontal, const Vec3d& view, float playerHeading, float playerPitch,
                  float* horizontalFraction, float* verticalFraction) {
    const Vec3d right(ViewRight(playerHeading));
    const Vec3d up(ViewUp(playerHeading, playerPitch));
    *horizontalFraction = float(1.0 - SafeAcos(horizontal.Dot(right)) / kPi);
    *verticalFraction = float(SafeAcos(view.Dot(up)) / kPi);
}

void WriteViewAimFractions(float heading, float pitch) {
    CameraPlayer* player = TheCameraPlayer();
    if (!player)
        return;
    const Vec3d view(ViewForward(heading, pitch));
    Vec3d level(view.x, view.y, 0.0);
    // Dropping z shortens the vector, so it is scaled back to unit length. A view to the right and
    // 60 degrees up has a level length of 0.5; unscaled, it would give a horizontal fraction of
    // about 0.67 instead of 1.
    const double length = level.Magnitude();
    // Straight up or down there is no horizontal direction: the player's own forward stands in (straight ahead).
    level = length > 1e-9 ? level / length : Vec3d(ViewForward(player->GetPerpendicularHeading(), 0));
    float horizontal = 0.5f, vertical = 0.5f;
    AimFractions(level, view, player->GetPerpendicularHeading(), player->GetPitch(), &horizontal, &vertical);
    player->SetAimFractions(horizontal, vertical);
}

// ---- Shared ---------------------------------------------------------------------------------------------------------

void LookAsideCameraController::SetOffset(float offset) {
    // A NaN or infinite offset is dropped and the old one kept, since it would otherwise survive
    // in each later sum with heading_.
    if (!std::isfinite(offset))
        return;
    // heading_ is an offset from the player's heading in tenths of a degree, not an absolute
    // heading: 2700 is stored as -900.
    heading_ = WrapAngle1800(offset);
    RebuildOrientation();
}

// The shared end of both cameras' updates. It wraps the offset, passes the aim to the player in
// combat, settles the combat transition and hands the final angles to FinishUpdate.
void LookAsideCameraController::FinishLookAside(float dt) {
    heading_ = WrapAngle1800(heading_);
    CameraPlayer& player = CameraPlayerOrAbsent();
    const bool combat = player.InCombatMode();
    // Uses the offset before the entering branch below can clear it, so on that one update the aim
    // still follows the old offset while the view shows none.
    if (combat)
        WriteViewAimFractions(playerHeading_ + heading_, pitch_);
    float shown = 0;
    // The offset is shown in settled combat and while leaving it. Outside combat with no
    // transition shown stays 0, though heading_ keeps its value.
    if (combatTransition_ == kLeavingCombat || (combat && combatTransition_ != kEnteringCombat)) {
        shown = heading_;
    } else if (combatTransition_ == kEnteringCombat) {
        // Entering combat lasts for one update: the offset is cleared and the transition ends, so
        // from the next update on the offset is shown.
        heading_ = 0;
        combatTransition_ = kNoCombatTransition;
    }
    // The sum can pass a full turn: a player heading of 3500 with 200 shown gives 3700, wrapped to
    // 100.
    FinishUpdate(position_, WrapAngle3600(playerHeading_ + shown), pitch_, dt);
}

// ---- First person on foot -------------------------------------------------------------------------------------------

bool FirstPersonCameraController::OnEvent(ListenerEvent*& event) {
    if (!IsPlayerEvent(event) || !FacadeInMode(CAMMODE_FIRST))
        return false;
    CameraPlayer& player = CameraPlayerOrAbsent();
    // Refreshed with each player event this camera handles, so AddHeading works with the limit as
    // of the latest one.
    limit_ = player.IsMounted() ? kLimitMounted : kLimitOnFoot;
    switch (event->kind) {
        case kPlayerEventMoved: {
            const auto moved = EventPayload<PlayerMovedPayload>(event);
            position_ = RaiseByEyeHeight(moved.position);
            if (!player.InCombatMode())
                break;
            // The squared length is compared with 1.0, which is the same as a length over 1 and
            // needs no square root.
            const double moving = moved.movement[0] * moved.movement[0] + moved.movement[1] * moved.movement[1] +
                                  moved.movement[2] * moved.movement[2];
            // Jumping cancels recentring. Moving starts it: at once if there is no offset or it
            // was already immediate, otherwise gradually. Standing still lets a gradual recentring
            // run on and clears the immediate kind only when the offset is 0.
            if (player.IsJumping())
                recentring_ = kNoRecentring;
            else if (moving > 1.0)
                recentring_ = heading_ == 0 || recentring_ == kRecentreNow ? kRecentreNow : kRecentreGradually;
            else if (recentring_ != kRecentreGradually && heading_ == 0)
                recentring_ = kNoRecentring;
            break;
        }
        case kPlayerEventHeading:
            playerHeading_ = EventPayload<float>(event);
            break;
        case kPlayerEventCombatMode:
            if (EventPayload<uint8_t>(event)) {
                combatTransition_ = kEnteringCombat;
                SetHeading(0);
                recentring_ = kNoRecentring;
                return true;  // the combat event goes no further
            }
            // Reached only when the payload byte is 0, as the entering branch has returned.
            // kLeavingCombat keeps the offset on show until AlignPlayer has passed it to the
            // player.
            combatTransition_ = kLeavingCombat;
            recentring_ = heading_ == 0 ? kRecentreNow : kRecentreGradually;
            break;
        default:
            break;
    }
    return false;
}

float FirstPersonCameraController::AddHeading(float delta) {
    // Comes before the finite test, so even a rejected delta selects this mode.
    SelectAnglesMode();
    if (!std::isfinite(delta))
        return heading_;
    CameraPlayer& player = CameraPlayerOrAbsent();
    // What goes past the limit becomes a turn of the player. With limit_ 900, heading_ 850 and
    // delta 100, wanted is 950: the offset stops at 900 and the player turns by the other 50.
    const float wanted = heading_ + delta;
    if (wanted > limit_) {
        heading_ = limit_;
        if (!player.IsJumping() && !RidesOrDrives(player))
            player.AddTurn(wanted - limit_);
    }
    if (wanted < -limit_) {
        heading_ = -limit_;
        if (!player.IsJumping() && !player.IsMounted())
            player.AddTurn(wanted + limit_);
    }
    // After such an overflow the offset already sits at the limit, and the clamp holds it there:
    // 900 + 100 gives 900. Within the limits this line is what applies delta.
    heading_ = std::clamp(heading_ + delta, -limit_, limit_);
    RebuildOrientation();
    return heading_;
}

// Moves the offset from the camera to the player: what AddTurn gives the player is taken off
// heading_, so their sum, the view direction, stays the same. An offset of 0.01 or less is left
// alone.
void FirstPersonCameraController::AlignPlayer(float dt) {
    if (std::fabs(heading_) <= 0.01f)
        return;
    CameraPlayer& player = CameraPlayerOrAbsent();
    if (recentring_ == kRecentreGradually) {
        // Only switches the kind; the small remainder is handed over on the next call.
        if (std::fabs(heading_) < kRecentreAtOnce) {
            recentring_ = kRecentreNow;
            return;
        }
        const float step = kRecentreRate * dt;
        // Limited by the offset itself, so a step cannot overshoot 0. With heading_ -300 and a
        // step of 40 the turn is -40 and -260 remains.
        const float turn = heading_ > 0 ? std::min(heading_, step) : std::max(heading_, -step);
        player.AddTurn(turn);
        SetOffset(heading_ - turn);
    } else if (recentring_ == kRecentreNow) {
        // The turn must come first, because SetOffset(0) wipes the amount it needs.
        player.AddTurn(heading_);
        SetOffset(0);
        // Outside combat recentring_ stays at kRecentreNow, so a later offset goes to the player
        // whole on the next call.
        if (combatTransition_ == kLeavingCombat)
            combatTransition_ = kNoCombatTransition;
        else if (player.InCombatMode())
            recentring_ = kNoRecentring;
    }
}

void FirstPersonCameraController::TakeOver(CameraController* previous, int previousMode) {
    // A gradual recentring does not carry on across a mode change; the rest is done in one go.
    if (recentring_ != kNoRecentring)
        recentring_ = kRecentreNow;
    CameraPlayer& player = CameraPlayerOrAbsent();
    const bool turnable = player.GetStance() <= 9;  // not in a special stance
    switch (previousMode) {
        case CAMMODE_GOW:
            // The 900 undoes the shift of GetPerpendicularHeading: a camera heading of 3000 sets
            // 3900, which reads back as 3000. The player ends up facing where the old camera
            // looked.
            if (turnable)
                player.SetHeading(previous->GetHeading() + 900.0f);
            SetOffset(0);
            SetPitch(previous->GetPitch());
            break;
        case CAMMODE_FOLLOW:
            SetOffset(0);
            SetPitch(previous->GetPitch());
            break;
        case CAMMODE_ROTATE:
            if (turnable)
                player.SetHeading(player.GetHeading() + previous->GetHeading());
            SetPitch(previous->GetPitch());
            break;
        case CAMMODE_VEHICLEFIRST:
        case CAMMODE_VEHICLEAIM:
            SetOffset(previous->GetHeading());
            SetPitch(previous->GetPitch());
            break;
        default:
            break;
    }
    // Read after the switch, since two of its cases turn the player first. For other modes
    // playerHeading_ keeps its value.
    if (previousMode == CAMMODE_GOW || previousMode == CAMMODE_FOLLOW || previousMode == CAMMODE_ROTATE ||
        previousMode == CAMMODE_VEHICLEFIRST || previousMode == CAMMODE_VEHICLEAIM)
        playerHeading_ = player.GetPerpendicularHeading();
    SelectAnglesMode();
    // At the eye, not the feet: a player standing still sends no position event to raise it.
    double feet[3];
    player.GetPosition(feet);
    position_ = RaiseByEyeHeight(feet);
    player.SetFirstPersonBit(true);
}

void FirstPersonCameraController::Update(float dt) {
    FinishLookAside(dt);
}

// ---- First person on a mount ----------------------------------------------------------------------------------------

Vec3d MountFirstPersonCameraController::EyePoint(const double position[3]) {
    CameraPlayer& player = CameraPlayerOrAbsent();
    double node[3];
    // Both conditions come before the node lookup, which also fills node. The node lies relative
    // to the model's position, so it is added to the given point; if any test fails, the eye
    // height serves instead.
    if (cameraNodeKnown_ && player.IsMounted() && player.MountNodeOffset(kCameraNode, node))
        return Vec3d(position[0] + node[0], position[1] + node[1], position[2] + node[2]);
    return RaiseByEyeHeight(position);
}

bool MountFirstPersonCameraController::OnEvent(ListenerEvent*& event) {
    if (!IsPlayerEvent(event) || !FacadeInMode(CAMMODE_VEHICLEFIRST))
        return false;
    switch (event->kind) {
        case kPlayerEventMoved:
            position_ = EyePoint(EventPayload<PlayerMovedPayload>(event).position);
            break;
        case kPlayerEventHeading:
            playerHeading_ = EventPayload<float>(event);
            break;
        case kPlayerEventCombatMode:
            if (EventPayload<uint8_t>(event)) {
                CameraPlayerOrAbsent().PlayWeaponAnim(0);
                // Unlike on foot, the offset is not cleared here; FinishLookAside does that on the
                // next update.
                combatTransition_ = kEnteringCombat;
                return true;
            }
            combatTransition_ = kLeavingCombat;
            break;
        default:
            break;
    }
    return false;
}

float MountFirstPersonCameraController::AddHeading(float delta) {
    SelectAnglesMode();
    if (!std::isfinite(delta))
        return heading_;
    CameraPlayer& player = CameraPlayerOrAbsent();
    // On a creature the whole delta turns the player and the offset stays 0. Otherwise only the
    // view turns, and what passes kLimit is dropped.
    if (OnCreatureMount(player)) {
        SetOffset(0);
        player.AddTurn(delta);
    } else {
        SetOffset(std::clamp(heading_ + delta, -kLimit, kLimit));
    }
    return heading_;
}

int MountFirstPersonCameraController::GetDistanceState(float* distance) {
    // The pointer may be null for a caller that wants only the state.
    if (distance)
        *distance = 0;
    return 1;
}

void MountFirstPersonCameraController::TakeOver(CameraController* previous, int previousMode) {
    CameraPlayer& player = CameraPlayerOrAbsent();
    switch (previousMode) {
        case CAMMODE_FIRST:
        case CAMMODE_FOLLOW:
            SetPitch(previous->GetPitch());
            SetOffset(previous->GetHeading());
            break;
        case CAMMODE_GOW:
            player.SetHeading(previous->GetHeading() + 900.0f);
            SetPitch(previous->GetPitch());
            SetOffset(0);
            break;
        case CAMMODE_ROTATE:
            player.SetHeading(player.GetHeading() + previous->GetHeading());
            SetPitch(previous->GetPitch());
            SetOffset(0);
            break;
        case CAMMODE_VEHICLEAIM:
            SetOffset(previous->GetHeading());
            SetPitch(previous->GetPitch());
            break;
        default:
            // Other modes pass on no angles: the offset starts at 0 and the pitch stays as it was.
            SetOffset(0);
            break;
    }
    playerHeading_ = player.GetPerpendicularHeading();
    double node[3];
    // Only whether the node exists matters here; its offset is discarded and read afresh by
    // EyePoint. This has to be set before the EyePoint call below, which tests it.
    cameraNodeKnown_ = player.HasMount() && player.MountNodeOffset(kCameraNode, node);
    double feet[3];
    player.GetPosition(feet);
    position_ = EyePoint(feet);
    SelectAnglesMode();
    // Runs last, once heading, position and mode are set, so the camera has finished angles
    // without waiting for the next regular update.
    Update(0.1f);
}

void MountFirstPersonCameraController::Update(float dt) {
    heading_ = WrapAngle1800(heading_);
    if (combatTransition_ == kLeavingCombat) {
        // Brings the offset back to 0 at a steady rate after combat. The inner limit at 0 stops it
        // from swinging past: -30 with a step of 50 would be 20 and becomes 0.
        const float step = kReturnRate * dt;
        if (heading_ < 0)
            heading_ = std::max(std::min(heading_ + step, 0.0f), -kLimit);
        else
            heading_ = std::min(std::max(heading_ - step, 0.0f), kLimit);
        // Ending the transition makes FinishLookAside show 0 outside combat, so the offset is set
        // to exactly 0 at the same moment and the view does not jump.
        if (std::fabs(heading_) < 0.1f) {
            heading_ = 0;
            combatTransition_ = kNoCombatTransition;
        }
    }
    FinishLookAside(dt);
}

}  // namespace velmora::camera
