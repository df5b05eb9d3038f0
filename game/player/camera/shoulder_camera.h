// The over-the-shoulder camera: hangs from a pivot beside and above the player's eye point, looks past the
// shoulder, is pulled in by obstacles, and either turns the player with the view at once or lets the view lead and
// brings the player round after it. While aiming it works out the player's aim fractions from its geometry.
#pragma once

#include "game/player/camera/camera_controller.h"

namespace velmora::camera {

// The tunables every over-the-shoulder camera shares, changed by the "gow_" console commands.
struct ShoulderTunables {
    float offUp = 15.0f;             // "gow_off_up": pivot height above the eye point
    float offRight = 30.0f;          // "gow_off_rt": pivot offset to the right
    float anglePercent = 0.975f;     // "gow_angle_percent": weight of the straight-back direction, [0, 1]
    float shoulderOffUp = -15.0f;    // "gow_shoulder_off_up"
    float shoulderOffRight = 15.0f;  // "gow_shoulder_off_rt"
};
ShoulderTunables& Shoulder();

// The console commands: name and the value's address; "gow_angle_percent" is clamped to [0, 1].
struct ShoulderCommand {
    const char* name;
    float ShoulderTunables::*value;
    bool clampUnit;
};
inline constexpr ShoulderCommand kShoulderCommands[] = {
    {"gow_off_up", &ShoulderTunables::offUp, false},
    {"gow_off_rt", &ShoulderTunables::offRight, false},
    {"gow_angle_percent", &ShoulderTunables::anglePercent, true},
    {"gow_shoulder_off_up", &ShoulderTunables::shoulderOffUp, false},
    {"gow_shoulder_off_rt", &ShoulderTunables::shoulderOffRight, false},
};
// Runs one command: with an argument sets the value (clamped where the row says), without one writes the value
// into reply ("name = value"). False for a name that is not one of them or an argument that is not a number.
bool RunShoulderCommand(const char* name, const char* argument, char* reply, int replySize);

class ShoulderCameraController : public CameraController {
public:
    enum FollowKind : int { kTrackPlayer = 0, kLagPlayer = 1, kCatchPlayer = 2 };
    static const char* FollowKindName(int kind);

    static constexpr float kCutOff = 50.0f;
    static constexpr float kAimDistance = 250.0f;
    static constexpr float kCatchRate = 2700.0f;  // tenths of a degree per second
    static constexpr float kLagRate = 1350.0f;
    static constexpr float kCatchDone = 50.0f;

    float AddHeading(float delta) override;
    int GetDistanceState(float* distance) override;
    void AlignPlayer(float dt) override;
    void Update(float dt) override;
    void TakeOver(CameraController* previous, int previousMode) override;
    void OnActivated(CameraController* previous, int previousMode) override;
    bool ShowsReticle() override { return true; }
    bool AimsFromCamera() override { return true; }
    void OnMouseLook(bool) override {}
    void SetLagLimits(float threshold, float limit) override {
        lagThreshold_ = threshold;
        lagLimit_ = limit;
    }
    void SetDebugDraw(bool on) override { debugDraw_ = on; }
    bool GetDebugDraw() override { return debugDraw_; }
    void DrawDebug() override;
    // Kinds 0, 1 and 6; never consumed.
    bool OnEvent(ListenerEvent*& event) override;

    int GetFollowKind() const { return followKind_; }
    void SetFollowKind(int kind) { followKind_ = kind; }
    float GetHeadingOffset() const { return headingOffset_; }
    void SetHeadingOffset(float offset) { headingOffset_ = WrapAngle1800(offset); }
    const Vec3f& HangDirection() const { return hangDirection_; }
    const Vec3d& EyePoint() const { return eyePoint_; }
    const Vec3d& AimPoint() const { return aimPoint_; }
    const Vec3d& ShoulderPoint() const { return shoulderPoint_; }
    float CurrentDistance() const { return currentDistance_; }

private:
    Vec3d eyePoint_;
    Vec3f hangDirection_;
    Vec3d shoulderPoint_;
    Vec3d aimPoint_;
    int distanceState_ = 1;
    int followKind_ = kTrackPlayer;
    float lagThreshold_ = 300.0f;
    float lagLimit_ = 600.0f;
    float cachedFollowDistance_ = 0, cachedHeading_ = 0, cachedPitch_ = 0;
    float currentDistance_ = 50.0f;
    float headingOffset_ = 0;
    bool dirty_ = true;
    bool debugDraw_ = false;
    bool combat_ = false;
};

}  // namespace velmora::camera
