// The camera facade: controllers by mode, mode switches, the follow-distance and zoom blends, stepwise zooming with
// the first/third-person switch, the directional shake and the first/third-person toggle.
#include "game/player/camera/camera_facade.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/log.h"
#include "game/entities/animation_controller.h"
#include "game/entities/game_world.h"
#include "game/player/camera/camera_player.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

// Holds one controller per mode and forwards camera work to the current one. A mode switch lets
// the new controller take over from the old before it becomes current, then tells it that it is
// active. Zooming turns steps into a target for the distance blend, which the game clock ticks.
// Each tick writes the follow distance and calls back into the facade, which toggles between first
// and third person when the value crosses 50. That toggle goes through the same mode switch.
extern const ControllerMaker kControllerMakers[NUM_CAMMODES];

float GetMaxFollowDistance() {
    return g_maxFollowDistance;
}
void SetMaxFollowDistance(float distance) {
    // A distance already in use is not clamped here; the new limit takes effect at the next zoom
    // or SetFollowDistance.
    if (std::isfinite(distance))
        g_maxFollowDistance = distance;
}

namespace {

// Limits a follow distance to [50, maximum]; a maximum below 50 wins.
float ClampFollow(float distance) {
    return std::fmin(std::fmax(distance, Facade::kMinFollowDistance), GetMaxFollowDistance());
}

}  // namespace

// ---- CameraTween --------------------------------------------------------------------------------------------------

CameraTween::CameraTween(float* value, Apply apply)
    : startTime_(DBL_MAX),
      currentTime_(DBL_MAX),
      duration_(DBL_MAX),
      endTime_(DBL_MAX),
      apply_(std::move(apply)),
      value_(value) {}

CameraTween::~CameraTween() {
    // The clock was handed this pointer, so it must be withdrawn before the object goes, unless
    // the clock itself is already gone.
    if (registered_ && GameClock::Exists())
        GameClock::Instance()->UnregisterTimer(this);
}

void CameraTween::Start(float target, float seconds) {
    // Starting from the driven value lets a restart in mid-blend continue without a jump: at 300
    // on the way to 360, a new target of 460 blends from 300.
    from_ = *value_;
    to_ = target;
    // The clock keeps a registration per call: a running blend only restarts.
    if (!registered_) {
        GameClock::Instance()->RegisterTimer(this);
        registered_ = true;
    }
    startTime_ = currentTime_ = GameClock::Instance()->GetAbsoluteTime();
    duration_ = seconds;
    endTime_ = startTime_ + seconds;
    // Zero seconds gives infinity here, which is never used because Update tests the duration
    // first.
    inverseDuration_ = 1.0 / seconds;
}

void CameraTween::Stop() {
    // Makes Ended() true at once, so Zoom then builds on the requested distance and not on the
    // abandoned target.
    endTime_ = currentTime_;
    to_ = *value_;
    if (Finished() && registered_) {
        GameClock::Instance()->UnregisterTimer(this);
        registered_ = false;
    }
}

void CameraTween::Update(double dt) {
    currentTime_ += dt;
    // Unregistering comes before the callback, so a Start made from within it on the last tick
    // registers afresh.
    if (currentTime_ >= endTime_ && Finished() && registered_) {
        GameClock::Instance()->UnregisterTimer(this);
        registered_ = false;
    }
    // A blend of no duration (or a negative one from a script) lands on its target at once.
    double t = duration_ > 0 ? (currentTime_ - startTime_) * inverseDuration_ : 1.0;
    // The last tick usually overshoots the end, so t is held at 1. From 260 to 360 over 0.25 s,
    // 0.1 s in, t is 0.4 and the value 300.
    t = std::clamp(t, 0.0, 1.0);
    Interpolate(value_, from_, to_, float(t));
    if (apply_)
        apply_(*value_);
}

// ---- Facade -------------------------------------------------------------------------------------------------------

Facade::Facade(const ControllerMaker* makers)
    : distanceBlend_(&followDistance_, [this](float value) { OnFollowDistanceChanged(value); }),
      zoomBlend_(&zoomFactor_, [this](float value) { OnZoomFactorChanged(value); }) {
    const ControllerMaker* table = makers ? makers : kControllerMakers;
    controllers_.reserve(NUM_CAMMODES);
    for (int mode = 0; mode < NUM_CAMMODES; ++mode) {
        CameraController* controller = table[mode] ? table[mode]() : nullptr;
        // Every slot gets a controller, so the index equals the mode and the loops and switches
        // need no null check.
        if (!controller)
            controller = new BasicCameraController();
        controllers_.push_back(controller);
    }
    current_ = controllers_[0];
    currentCamera_ = current_->GetCameraRecord();
}

Facade::~Facade() {
    for (CameraController*& controller : controllers_) {
        delete controller;
        controller = nullptr;
    }
    current_ = nullptr;
    currentCamera_ = nullptr;
}

CameraController* Facade::GetController(int mode) const {
    return mode >= 0 && mode < NUM_CAMMODES ? controllers_[mode] : nullptr;
}

bool Facade::Initialize(int left, int top, int width, int height, float nearDistance, float farDistance) {
    for (CameraController* controller : controllers_)
        controller->Initialize(left, top, width, height, nearDistance, farDistance);
    // Fetched again because the controllers' Initialize has run since the constructor cached the
    // record.
    currentCamera_ = current_->GetCameraRecord();
    if (currentCamera_) {
        V3D_SetCameraPositionD(currentCamera_, 0, 0, 0);
        V3D_SetCameraAngles(currentCamera_, 0, 0, 0);
        V3D_UpdateCamera(currentCamera_);
    }
    return true;
}

// Changes mode, controller and record together so they cannot disagree. The mode is not checked
// here and must be a valid index.
void Facade::Switch(int mode) {
    mode_ = mode;
    current_ = controllers_[mode];
    currentCamera_ = current_->GetCameraRecord();
}

bool Facade::SetMode(int mode) {
    if (mode < 0 || mode >= NUM_CAMMODES) {
        LogPrintf(1, "Camera: mode %d refused (0-%d)\n", mode, NUM_CAMMODES - 1);
        return false;
    }
    // A switch caused by the distance blend must not stop it, or zooming out of first person would
    // end just past 50.
    if (!switchingFromBlend_)
        distanceBlend_.Stop();
    // TakeOver runs while the old controller and mode are still current; OnActivated runs once the
    // new ones are in place.
    controllers_[mode]->TakeOver(current_, mode_);
    previousMode_ = mode_;
    Switch(mode);
    current_->OnActivated(controllers_[previousMode_], previousMode_);
    return true;
}

// previousMode_ stays as it is, so afterwards it equals the current mode and a second call stays
// there.
void Facade::RestoreMode() {
    distanceBlend_.Stop();
    switch (previousMode_) {
        case CAMMODE_FIRST:
        case CAMMODE_GOW:
        case CAMMODE_FOLLOW:
        case CAMMODE_VEHICLEFIRST:
        case CAMMODE_VEHICLEAIM:
            controllers_[previousMode_]->TakeOver(current_, mode_);
            break;
        default:
            break;
    }
    Switch(previousMode_);
}

void Facade::SetFollowDistance(float distance) {
    if (!std::isfinite(distance))
        return;
    distanceBlend_.Stop();
    followDistance_ = requestedFollowDistance_ = ClampFollow(distance);
    // Zero steps change no distance but let the controller's state pick the blend; in the free
    // state it heads for the distance just requested.
    Zoom(0);
}

bool Facade::Zoom(float steps) {
    if (!std::isfinite(steps))
        return false;
    float distance = 0;
    const int state = current_->GetDistanceState(&distance);
    auto blendTo = [this](float target) {
        requestedFollowDistance_ = target;
        ChangeFollowDistance(target, kZoomBlendSeconds);
    };
    const float delta = steps * kZoomStep;
    switch (state) {
        case 0:  // at the near limit or in first person
            // With steps below zero no blend starts. One step out targets 50 + 50 = 100, and
            // passing 50 on the way switches to third person.
            if (steps < 0)
                requestedFollowDistance_ = distance;
            else
                blendTo(ClampFollow(kMinFollowDistance + delta));
            break;
        case 1: {  // free: from where the last zoom was going
            // Quick steps add up: one more step while blending towards 360 targets 410, wherever
            // the camera is now. A blend never started also counts as ended, as both its times
            // begin at DBL_MAX.
            const float base = distanceBlend_.Ended() ? requestedFollowDistance_ : distanceBlend_.Target();
            blendTo(std::fmin(ClampFollow(base + delta), kFreeZoomCap));
            break;
        }
        case 2:  // pulled in by an obstacle
            // Zooming in starts from the shortened distance, so 180 goes to 130 with one step.
            // Zooming out is ignored while the obstacle holds the camera.
            if (steps < 0)
                blendTo(ClampFollow(distance + delta));
            break;
        case 3:  // at the far limit
            if (steps > 0)
                requestedFollowDistance_ = distance;
            else
                blendTo(ClampFollow(GetMaxFollowDistance() + delta));
            break;
        default:
            break;
    }
    return false;
}

void Facade::ChangeZoom(float target, float seconds) {
    if (std::isfinite(target) && std::isfinite(seconds))
        zoomBlend_.Start(target, seconds);
}

void Facade::ChangeFollowDistance(float target, float seconds) {
    if (std::isfinite(target) && std::isfinite(seconds))
        distanceBlend_.Start(target, seconds);
}

void Facade::OnFollowDistanceChanged(float distance) {
    // Exactly 50 belongs to first person: third person leaves at 50 or less, first person only
    // above it, so a resting value cannot flip back and forth.
    if ((distance <= kMinFollowDistance && IsThirdPersonMode(mode_)) ||
        (distance > kMinFollowDistance && IsFirstPersonMode(mode_))) {
        // Zooming out of first person goes on to the distance asked for, not to the first value past 50.
        switchingFromBlend_ = true;
        ToggleFirstPersonView(*this);
        switchingFromBlend_ = false;
    }
}

void Facade::OnZoomFactorChanged(float factor) {
    // The blend is stopped first, then the factor is set to 1, so no later tick pulls it below 1
    // again.
    if (factor < 1.0f) {
        zoomBlend_.Stop();
        zoomFactor_ = 1.0f;
        factor = 1.0f;
    }
    current_->SetZoomFactor(factor);
}

void Facade::SetMouseLook(bool on) {
    // Only a change reaches the controller, and only the current one; a mode switch does not
    // repeat the call.
    if (on == mouseLook_)
        return;
    mouseLook_ = on;
    current_->OnMouseLook(on);
}

namespace {

// One row of the directional shake: each component is a multiple of the amplitude (or of the seconds).
struct ShakeRow {
    float offsetAmplitude[3];
    float offsetDuration[3];
    float rotationAmplitude[3];
    float rotationDuration[3];
};
constexpr ShakeRow kShakeRows[] = {
    {{0, 0, -1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},      // 0: down
    {{0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},       // 1: up
    {{0, -1, 0}, {0, 1, 0}, {0, 0, -0.5f}, {0, 0, 1}},  // 2: back, rolling one way
    {{0, 1, 0}, {0, 1, 0}, {0, 0, 0.5f}, {0, 0, 1}},    // 3: forward, rolling the other
};
constexpr ShakeRow kNoShake = {};

}  // namespace

void Facade::ShakeDirectional(int kind, float amplitude, float seconds) {
    const ShakeRow& row = kind >= 0 && kind < int(std::size(kShakeRows)) ? kShakeRows[kind] : kNoShake;
    const float frequencies[3] = {0, 0, 0};
    float offsetAmplitude[3], offsetDuration[3], rotationAmplitude[3], rotationDuration[3];
    for (int i = 0; i < 3; ++i) {
        // Kind 2 with amplitude 10 and 0.5 s gives an offset of -10 on the second axis and a
        // rotation of -5 on the third, each for 0.5 s.
        offsetAmplitude[i] = row.offsetAmplitude[i] * amplitude;
        offsetDuration[i] = row.offsetDuration[i] * seconds;
        rotationAmplitude[i] = row.rotationAmplitude[i] * amplitude;
        rotationDuration[i] = row.rotationDuration[i] * seconds;
    }
    V3D_StartCameraShake(currentCamera_, frequencies, offsetAmplitude, offsetDuration, frequencies, rotationAmplitude,
                         rotationDuration);
}

int HitShakeSector(float relativeHeading) {
    const float a = WrapAngle3600(relativeHeading);
    // The front sector spans the wrap at 0, hence the "or": 200 and 3300 both give 3. The edges
    // 450 and 3150 count as front, 1350 and 2250 as behind.
    if (a <= 450.0f || a >= 3150.0f)
        return 3;
    if (a < 1350.0f)
        return 1;
    if (a <= 2250.0f)
        return 2;
    return 0;
}

Facade* TheFacade() {
    return Facade::Exists() ? Facade::Instance() : nullptr;
}

// ---- The first/third-person toggle --------------------------------------------------------------------------------

void ToggleFirstPersonView() {
    if (Facade* facade = Facade::Instance())
        ToggleFirstPersonView(*facade);
}

void ToggleFirstPersonView(Facade& facade) {
    CameraPlayer& player = CameraPlayerOrAbsent();
    if (player.IsDeadOrDisabled())
        return;
    const int32_t stance = player.GetStance();
    // The stance alone is not enough; without a mount the player is treated as on foot.
    const bool riding = stance == STANCE_RIDINGHORSE && player.HasMount();
    const bool driving = stance == STANCE_DRIVING && player.HasMount();
    const bool combat = player.InCombatMode();
    if (facade.IsFirstPerson()) {
        facade.SetMode(riding || driving ? (combat ? CAMMODE_VEHICLEAIM : CAMMODE_FOLLOW) : CAMMODE_GOW);
    } else {
        const int mode = driving ? CAMMODE_VEHICLEFIRST_PHYSICS : riding ? CAMMODE_VEHICLEFIRST : CAMMODE_FIRST;
        facade.SetMode(mode);
        // On foot this runs in or out of combat, but on a mount or while driving only in combat.
        if (mode == CAMMODE_FIRST || combat)
            player.PlayWeaponAnim(0);
    }
    player.RefreshEquipment(20, 0);
}

}  // namespace velmora::camera
