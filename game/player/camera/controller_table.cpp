// The controller maker of each camera mode, in mode order. A null entry makes a controller with the base behaviour
// until the mode's own controller exists.
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/follow_camera.h"
#include "game/player/camera/shoulder_camera.h"
// First-person, vehicle, free/overhead/fixed and script cameras.
#include "game/player/camera/first_person_camera.h"
#include "game/player/camera/free_cameras.h"
#include "game/player/camera/script_camera.h"
#include "game/player/camera/vehicle_cameras.h"

namespace velmora::camera {

namespace {

template <class T>
CameraController* Make() {
    return new (std::nothrow) T();
}

}  // namespace

extern const ControllerMaker kControllerMakers[NUM_CAMMODES];
const ControllerMaker kControllerMakers[NUM_CAMMODES] = {
    Make<FirstPersonCameraController>,       // CAMMODE_FIRST
    Make<ShoulderCameraController>,  // CAMMODE_GOW
    Make<FollowCameraController>,    // CAMMODE_FOLLOW
    Make<RotateCameraController>,    // CAMMODE_ROTATE
    Make<FreeCameraController>,              // CAMMODE_FREE
    Make<OverheadCameraController>,          // CAMMODE_OVERHEAD
    Make<FixedCameraController>,             // CAMMODE_FIXED
    Make<MountFirstPersonCameraController>,  // CAMMODE_VEHICLEFIRST
    Make<DriverCameraController>,            // CAMMODE_VEHICLEFIRST_PHYSICS
    Make<VehicleAimCameraController>,        // CAMMODE_VEHICLEAIM
    Make<ScriptCameraController>,            // CAMMODE_SCRIPT
};

}  // namespace velmora::camera
