// The controller maker of each camera mode, in mode order. A null entry makes a controller with the base behaviour
// until the mode's own controller exists.
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/follow_camera.h"
#include "game/player/camera/shoulder_camera.h"

namespace velmora::camera {

namespace {

template <class T>
CameraController* Make() {
    return new (std::nothrow) T();
}

}  // namespace

extern const ControllerMaker kControllerMakers[NUM_CAMMODES];
const ControllerMaker kControllerMakers[NUM_CAMMODES] = {
    nullptr,                         // CAMMODE_FIRST
    Make<ShoulderCameraController>,  // CAMMODE_GOW
    Make<FollowCameraController>,    // CAMMODE_FOLLOW
    Make<RotateCameraController>,    // CAMMODE_ROTATE
    nullptr,                         // CAMMODE_FREE
    nullptr,                         // CAMMODE_OVERHEAD
    nullptr,                         // CAMMODE_FIXED
    nullptr,                         // CAMMODE_VEHICLEFIRST
    nullptr,                         // CAMMODE_VEHICLEFIRST_PHYSICS
    nullptr,                         // CAMMODE_VEHICLEAIM
    nullptr,                         // CAMMODE_SCRIPT
};

}  // namespace velmora::camera
