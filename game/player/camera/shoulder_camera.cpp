// The over-the-shoulder camera and its console tunables.
#include "game/player/camera/shoulder_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/game_clock.h"
#include "game/entities/animation_controller.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_player.h"
#include "game/player/player_events.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

// Hangs a camera behind and beside the player's eye point and keeps the view's heading and the
// player's in step. Player events bring in the eye point and the heading offset (view heading
// minus player heading) and choose how the player follows: at once, lagging or catching up. Update
// turns heading, pitch and follow distance into a position and sweeps the way there for obstacles.
// AlignPlayer asks the player to turn by some or all of the offset, and the next heading event
// measures what is left. The tunables live in one static shared by the console commands and the
// cameras.
ShoulderTunables& Shoulder() {
    static ShoulderTunables tunables;
    return tunables;
}

// Looks the name up in the command table and reaches the value through its member pointer, so a
// new tunable needs a table row and no code here. A null or empty argument counts as a read.
bool RunShoulderCommand(const char* name, const char* argument, char* reply, int replySize) {
    if (!name)
        return false;
    for (const ShoulderCommand& command : kShoulderCommands) {
        if (std::strcmp(command.name, name) != 0)
            continue;
        float& value = Shoulder().*command.value;
        if (argument && *argument) {
            char* end = nullptr;
            const float given = std::strtof(argument, &end);
            // The whole argument must be one finite number: "12abc" stops short of the end, and
            // "nan" or an overflowing "1e50" is not finite. The value is untouched on refusal.
            if (end == argument || *end != '\0' || !std::isfinite(given))
                return false;
            value = command.clampUnit ? std::clamp(given, 0.0f, 1.0f) : given;
        } else if (reply && replySize > 0) {
            std::snprintf(reply, size_t(replySize), "%s = %g", command.name, double(value));
        }
        // A read without a reply buffer still succeeds, since the name was known.
        return true;
    }
    return false;
}

// The names are indexed by the FollowKind values, so both lists must keep the same order.
const char* ShoulderCameraController::FollowKindName(int kind) {
    static constexpr const char* kNames[] = {"kTrackPlayer", "kLagPlayer", "kCatchPlayer"};
    return kind >= 0 && kind < int(std::size(kNames)) ? kNames[kind] : "Unknown";
}

namespace {

// Acos of a dot product that rounding may have carried just past +-1.
double SafeAcos(double dot) {
    // Without the clamp a dot product of 1.0000000000000002 would give NaN, which would reach the
    // player's aim fractions.
    return std::acos(std::clamp(dot, -1.0, 1.0));
}

}  // namespace

// Turns the view and widens the offset by the same delta, so the view leads until AlignPlayer
// brings the player round. The result is the heading as SetHeading stored it.
float ShoulderCameraController::AddHeading(float delta) {
    SelectAnglesMode();
    SetHeading(heading_ + delta);
    headingOffset_ = WrapAngle1800(headingOffset_ + delta);
    return heading_;
}

// Reports what the last Update left; before the first one that is state 1 and distance 50.
int ShoulderCameraController::GetDistanceState(float* distance) {
    if (distance)
        *distance = currentDistance_;
    return distanceState_;
}

// Keeps the eye point, offset and follow kind current from the player's events. The payload type
// must match the event kind, because its bytes are copied out unchecked.
bool ShoulderCameraController::OnEvent(ListenerEvent*& event) {
    if (!IsPlayerEvent(event))
        return false;
    CameraPlayer& player = CameraPlayerOrAbsent();
    switch (event->kind) {
        case kPlayerEventMoved: {
            PlayerMovedPayload moved;
            std::memcpy(&moved, event->object, sizeof moved);
            eyePoint_ = RaiseByEyeHeight(moved.position);
            // Squared length, compared with 1 to spare the root: a movement of 0.5 gives 0.25 and
            // leaves the follow kind alone.
            const double speedSq = moved.movement[0] * moved.movement[0] + moved.movement[1] * moved.movement[1] +
                                   moved.movement[2] * moved.movement[2];
            // A moving player catches up with a leading view.
            if (followKind_ == kLagPlayer && speedSq > 1.0)
                followKind_ = kCatchPlayer;
            break;
        }
        case kPlayerEventHeading: {
            float heading = 0;
            std::memcpy(&heading, event->object, sizeof heading);
            const bool combat = player.InCombatMode();
            // The view takes the player's heading only when nothing else leads it: not in combat,
            // under mouse look or while the player is still catching up.
            if (!combat && !FacadeMouseLook() && followKind_ != kCatchPlayer)
                SetHeading(heading);
            if (combat && followKind_ == kTrackPlayer)
                followKind_ = player.IsMainHandFlagged() ? kCatchPlayer : kLagPlayer;
            // Measured after the possible SetHeading above, so a view that has just followed the
            // player is not left with a stale offset.
            headingOffset_ = WrapAngle1800(heading_ - heading);
            break;
        }
        case kPlayerEventCombatMode: {
            uint8_t on = 0;
            std::memcpy(&on, event->object, sizeof on);
            combat_ = on != 0;
            // Leaving combat also selects catching up, so an offset built up while lagging is
            // worked off.
            followKind_ = combat_ && !player.IsMainHandFlagged() ? kLagPlayer : kCatchPlayer;
            break;
        }
        default:
            break;
    }
    return false;
}

// Needs a non-null previous camera, whose pitch and position carry over. The eye point is not set
// here; it stays as the last moved event left it.
void ShoulderCameraController::TakeOver(CameraController* previous, int previousMode) {
    cachedFollowDistance_ = cachedHeading_ = cachedPitch_ = 0;
    SelectAnglesMode();
    // Forces the hang direction to be built on the next Update even if heading, pitch and follow
    // distance all equal the zeroed cache.
    dirty_ = true;
    CameraPlayer& player = CameraPlayerOrAbsent();
    const float playerHeading = player.GetPerpendicularHeading();
    const bool combat = player.InCombatMode();
    SetPitch(previous->GetPitch());
    if (previousMode == CAMMODE_ROTATE) {
        // The rotate camera's heading is its offset around the player: the view stays where it was and the
        // player catches up with it.
        SetHeading(playerHeading + previous->GetHeading());
        headingOffset_ = WrapAngle1800(heading_ - playerHeading);
        followKind_ = kCatchPlayer;
    } else {
        SetHeading(playerHeading + (combat ? previous->GetHeading() : 0.0f));
        headingOffset_ = 0;
    }
    SetPosition(previous->GetPosition());
    combat_ = combat;
    player.SetFirstPersonBit(combat_);
    FinishUpdate(position_, heading_, pitch_, 0.1f);
}

// Acts only when coming out of one of the two first-person modes listed with the follow distance
// still at or below the minimum.
void ShoulderCameraController::OnActivated(CameraController* previous, int previousMode) {
    (void)previous;
    Facade* facade = TheFacade();
    if (!facade || (previousMode != CAMMODE_FIRST && previousMode != CAMMODE_VEHICLEFIRST) ||
        facade->GetFollowDistance() > Facade::kMinFollowDistance)
        return;
    // Out of first person the camera must not fall straight back into it.
    facade->DistanceBlend().Stop();
    // One unit beyond the minimum, unless the maximum is smaller. The running blend is stopped
    // first so that it cannot go on changing the distance.
    facade->SetFollowDistances(std::fmin(Facade::kMinFollowDistance + 1.0f, GetMaxFollowDistance()));
    facade->Zoom(0);
}

void ShoulderCameraController::Update(float dt) {
    CameraPlayer& player = CameraPlayerOrAbsent();
    if (player.IsJumping())
        followKind_ = kCatchPlayer;
    const float follow = FacadeFollowDistance();
    if (heading_ != cachedHeading_ || pitch_ != cachedPitch_ || follow != cachedFollowDistance_) {
        cachedHeading_ = heading_;
        cachedPitch_ = pitch_;
        cachedFollowDistance_ = follow;
        dirty_ = true;
    }
    if (record_) {
        double recordPosition[3];
        V3D_GetCameraPositionD(recordPosition, record_);
        // One axis off by more than 0.001 is enough, and the break keeps it to a single call per
        // update.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(recordPosition[i] - position_[i]) > 0.001) {
                RunUpdateFunction();
                break;
            }
    }
    const ShoulderTunables& tune = Shoulder();
    const Vec3f forward = ViewForward(heading_, pitch_);
    if (dirty_) {
        // Straight back, bent towards the reverse of the view's left edge.
        const Vec3f back = -forward;
        const Vec3f edgeBack = -ViewForward(WrapAngle3600(heading_ + derivedFieldOfView_ * 0.5f), pitch_);
        const float w = tune.anglePercent;
        // With weight 0.975 and a field of view of 900, the edge lies 45 degrees off: the blend is
        // about 0.993 back and 0.018 sideways, a bend of roughly one degree. It is shorter than 1,
        // hence the normalising; a near-zero blend keeps the last direction.
        Vec3f hang = back * w + edgeBack * (1.0f - w);
        const float length = hang.Magnitude();
        if (length > 1e-6f)
            hangDirection_ = hang / length;
        dirty_ = false;
    }
    const Vec3d pivot = eyePoint_ + Vec3d(ViewRight(heading_)) * double(tune.offRight) + Vec3d(0, 0, tune.offUp);
    const Vec3d target = pivot + Vec3d(hangDirection_) * double(follow);
    // The sweep starts at the eye point, not the pivot, so an obstacle beside the player counts
    // too. With default offsets and a follow distance of 0 the way is still about 33.5 long (30
    // right, 15 up).
    const Vec3d v = target - eyePoint_;
    const double length = v.Magnitude();
    if (length > 1e-6) {
        const Vec3f direction(v / length);
        Vec3d end;
        float hitDistance = 0;
        if (SweepSphere(eyePoint_, collisionRadius_, direction, float(length), &end, &hitDistance)) {
            distanceState_ = PulledInState(eyePoint_, direction, hitDistance, kCutOff, &position_, &currentDistance_);
        } else {
            // The free distance is counted from the pivot, so it equals the follow distance and
            // not the swept length.
            currentDistance_ = follow;
            position_ = target;
            distanceState_ = FreeDistanceState(follow);
        }
    } else {
        currentDistance_ = 0;
        position_ = eyePoint_;
        distanceState_ = 0;
    }
    player.SetFirstPersonBit(distanceState_ == 0 || combat_);
    // While tracking, the aim and shoulder points and the player's fractions keep their last
    // values.
    if (followKind_ == kLagPlayer || followKind_ == kCatchPlayer) {
        const float playerHeading = player.GetPerpendicularHeading();
        const Vec3d playerRight(ViewRight(playerHeading));
        const Vec3d playerUp(ViewUp(playerHeading, player.GetPitch()));
        aimPoint_ = pivot + Vec3d(forward) * double(kAimDistance);
        shoulderPoint_ = eyePoint_ + playerRight * double(tune.shoulderOffRight) + Vec3d(0, 0, tune.shoulderOffUp);
        Vec3d aim = aimPoint_ - shoulderPoint_;
        const double aimLength = aim.Magnitude();
        if (aimLength > 1e-9) {
            aim = aim / aimLength;
            const double pi = 3.14159265358979323846;
            // Angles become fractions of a half turn. Sideways, aiming fully left gives 0, ahead
            // 0.5 and fully right 1; vertically, along the player's up gives 0, level 0.5 and
            // straight down 1.
            player.SetAimFractions(float(1.0 - SafeAcos(aim.Dot(playerRight)) / pi),
                                   float(SafeAcos(aim.Dot(playerUp)) / pi));
        }
    }
    FinishUpdate(position_, heading_, pitch_, dt);
}

// Turns the player according to the follow kind. The offset is not reduced here outside the
// driving case; the player's heading event does that.
void ShoulderCameraController::AlignPlayer(float dt) {
    (void)dt;  // the rate follows the clock's frame time
    CameraPlayer* player = TheCameraPlayer();
    if (!player)
        return;
    // A driven vehicle turns by its steering, not at once: a turn asked of its driver would steer it, and the
    // offset would only shrink as fast as the vehicle swings round (on long frames it swings past and circles). The
    // vehicle goes where its driver steers it, and the camera follows its heading.
    if (player->IsMounted() && player->GetStance() == STANCE_DRIVING) {
        followKind_ = kTrackPlayer;
        headingOffset_ = 0;
        SetHeading(player->GetPerpendicularHeading());
        return;
    }
    const float o = headingOffset_;
    // Catching up goes on even with no offset left, because the switch back to tracking happens
    // below.
    if (std::fabs(o) <= 0.01f && followKind_ != kCatchPlayer)
        return;
    // Without a clock the frame time is 0, so the rate-limited steps come to nothing.
    const float frame = GameClock::Exists() ? float(GameClock::Instance()->GetFrameDelta()) : 0.0f;
    switch (followKind_) {
        case kTrackPlayer:
            player->AddTurn(o);
            break;
        case kCatchPlayer: {
            // Below 50 this call only changes the kind; the next one turns the player by the
            // remainder at once.
            if (std::fabs(o) < kCatchDone) {
                followKind_ = kTrackPlayer;
                break;
            }
            // Signed like the offset and capped by it, so the turn cannot overshoot: a 0.05 s
            // frame allows 135, so an offset of 400 turns 135 and one of 100 turns 100.
            const float step = std::copysign(kCatchRate * frame, o);
            player->AddTurn(std::fabs(o) <= std::fabs(step) ? o : step);
            break;
        }
        case kLagPlayer: {
            const float t = lagThreshold_, l = lagLimit_;
            // With the default limits 300 and 600 and a 0.05 s frame the rate allows 67.5. An
            // offset of 800 needs 199.9 to come back to about the limit, so that larger turn wins;
            // 620 turns 67.5. The outer minimum stops the turn at the threshold.
            if (o > l)
                player->AddTurn(std::fmin(o - t, std::fmax(kLagRate * frame, o - (l + 0.1f))));
            else if (o > t)
                player->AddTurn(std::fmin(o - t, kLagRate * frame));
            else if (o < 0)
                player->AddTurn(o);
            break;
        }
        default:
            break;
    }
}

void ShoulderCameraController::DrawDebug() {
    if (!record_)
        return;
    // The three states are saved here and put back at the end, so later drawing does not inherit
    // wireframe or blending.
    const uint32_t zWrite = V3D_GetRenderState(gfx::RS_ZWRITEENABLE);
    const uint32_t blend = V3D_GetRenderState(gfx::RS_ALPHABLENDENABLE);
    const uint32_t fill = V3D_GetRenderState(gfx::RS_FILLMODE);
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    V3D_SetRenderState(gfx::RS_FILLMODE, gfx::FILL_WIREFRAME);
    // Colours as 0x00RRGGBB, drawn opaque: the aim point 0x00FF00F0, the shoulder point 0x00FFFF00.
    struct Marker {
        const Vec3d* point;
        uint32_t colour;
    };
    const Marker markers[] = {{&aimPoint_, 0x00FF00F0u}, {&shoulderPoint_, 0x00FFFF00u}};
    double origin[3];
    V3D_GetCameraPositionD(origin, record_);
    for (const Marker& marker : markers) {
        // The sphere is placed relative to the camera's position, as the scene draws.
        const float sphere[5] = {float(marker.point->x - origin[0]), float(marker.point->y - origin[1]),
                                 float(marker.point->z - origin[2]), 10.0f, 100.0f};
        V3D_DrawDebugSphere(255, nullptr, record_, sphere, int((marker.colour >> 16) & 0xFF),
                            int((marker.colour >> 8) & 0xFF), int(marker.colour & 0xFF));
    }
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, zWrite);
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, blend);
    V3D_SetRenderState(gfx::RS_FILLMODE, fill);
}

}  // namespace velmora::camera
