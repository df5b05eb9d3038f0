// The follow camera (hangs behind the player's eye point at the facade's follow distance, pulled in by obstacles,
// turning with the player) and the rotate camera (the same hanging camera, its heading an offset around the player
// or an absolute heading around a point a script fixed).
#pragma once

#include "game/player/camera/camera_controller.h"

namespace velmora::camera {

// What both hanging cameras share.
class HangingCameraController : public CameraController {
public:
    int GetDistanceState(float* distance) override;
    // Kinds 0 (eye point) and 1 (player heading); never consumed.
    bool OnEvent(ListenerEvent*& event) override;

    const Vec3d& EyePoint() const { return eyePoint_; }
    float PlayerHeading() const { return playerHeading_; }
    float CurrentDistance() const { return currentDistance_; }

protected:
    // From the eye point away along direction, at most distance: the sweep's answer decides the position, the
    // current distance and the state (on a hit, below cutOff the camera sits in the eye point).
    Vec3d Hang(const Vec3f& direction, float distance, float cutOff);
    // Whether player events still move this camera.
    virtual bool FollowsEvents() const { return true; }

    int distanceState_ = 1;
    float playerHeading_ = 0;
    float currentDistance_ = 0;
    Vec3d eyePoint_;
};

class FollowCameraController : public HangingCameraController {
public:
    static constexpr float kCutOff = 50.0f;
    static constexpr float kTurnRate = 1800.0f;        // tenths of a degree per second turning the player back
    static constexpr float kCombatEdgeTurn = 1500.0f;  // per second with the cursor at the screen edge
    static constexpr float kCursorHeadingSpan = 600.0f;
    static constexpr float kCursorPitchSpan = 500.0f;

    void AlignPlayer(float dt) override;
    void Update(float dt) override;
    void TakeOver(CameraController* previous, int previousMode) override;
    bool ShowsReticle() override { return true; }
    bool AimsFromCamera() override { return true; }

    bool Turning() const { return turning_ != 0; }
    void SetTurning(bool on) { turning_ = on ? 1 : 0; }

private:
    int turning_ = 0;
};

class RotateCameraController : public HangingCameraController {
public:
    static constexpr float kCutOff = 65.0f;

    void Update(float dt) override;
    void TakeOver(CameraController* previous, int previousMode) override;
    // Fixes the centre at the point raised by the eye height; the seconds are not used.
    void ChangePosition(const Vec3d& point, float seconds) override;

    bool CentreFixed() const { return fixedCentre_; }

protected:
    bool FollowsEvents() const override { return !fixedCentre_; }

private:
    bool fixedCentre_ = false;
};

}  // namespace velmora::camera
