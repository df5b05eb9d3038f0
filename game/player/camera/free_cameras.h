// The cameras that do not follow the player: the free fly-through camera (mode 4), moved by the free-fly
// operations (the world's free-camera keys call them), and the overhead and fixed cameras (modes 5 and 6), which keep
// their own record as it was when they were last used.
#pragma once

#include "game/player/camera/camera_controller.h"

namespace velmora::camera {

class FreeCameraController : public CameraController {
public:
    // d = the maximum follow distance, state 3: zooming out only stores the distance.
    int GetDistanceState(float* distance) override;
    // Heading and pitch into the record; its position is the free-fly moves'.
    void Update(float dt) override;
    // Starts where the previous camera was, with its angles, and shows the player's model again.
    void TakeOver(CameraController* previous, int previousMode) override;
    bool ShowsReticle() override { return true; }
    bool AimsFromCamera() override { return true; }
};

class OverheadCameraController final : public BasicCameraController {};
class FixedCameraController final : public BasicCameraController {};

}  // namespace velmora::camera
