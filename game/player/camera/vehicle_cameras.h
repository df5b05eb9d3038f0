// The cameras in and on vehicles: the driver's first-person view (mode 8), oriented by the vehicle and placed at the
// player's head, and the aiming camera behind a mounted or driving player in combat mode (mode 9).
#pragma once

#include "game/player/camera/camera_controller.h"

namespace velmora::camera {

// First person while driving: eye at the player's "bip01_head" bone, orientation from the vehicle's matrix (player
// event kind 7). Mouse heading and pitch do not show.
class DriverCameraController : public CameraController {
public:
    void Update(float dt) override;
    // Copies the pitch from the first-person, follow and rotate cameras.
    void TakeOver(CameraController* previous, int previousMode) override;
    // Kinds 0, 1 and 7; never consumed.
    bool OnEvent(ListenerEvent*& event) override;

private:
    // The orientation from the last vehicle matrix: kept apart from the one the angles rebuild, so mouse heading
    // and pitch never show.
    Mat3f vehicle_;
};

// Behind a mounted or driving player in combat mode: a hanging camera on a ray (not a sweep) with a look-aside
// offset around the player's heading.
class VehicleAimCameraController : public CameraController {
public:
    static constexpr float kLimit = 650.0f;
    static constexpr float kHeadRaise = 40.0f;  // above the head node on a creature mount

    float AddHeading(float delta) override;
    int GetDistanceState(float* distance) override;
    void Update(float dt) override;
    // Copies the pitch, and the heading from the first-person cameras (else 0); angles mode.
    void TakeOver(CameraController* previous, int previousMode) override;
    bool ShowsReticle() override { return true; }
    bool AimsFromCamera() override { return true; }
    // Kinds 0 and 1; never consumed.
    bool OnEvent(ListenerEvent*& event) override;

    const Vec3d& EyePoint() const { return eyePoint_; }
    float CurrentDistance() const { return currentDistance_; }
    float PlayerHeading() const { return playerHeading_; }

private:
    int distanceState_ = 1;
    float currentDistance_ = 50.0f;
    float playerHeading_ = 0;
    Vec3d eyePoint_;
};

}  // namespace velmora::camera
