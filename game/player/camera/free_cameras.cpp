// The free camera.
#include "game/player/camera/free_cameras.h"

#include "game/player/camera/camera_player.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

// The record itself holds the position of this camera, so Update writes only heading and pitch
// into it before advancing the shake. TakeOver copies the previous camera's position and angles,
// so the flight starts from the same view.
int FreeCameraController::GetDistanceState(float* distance) {
    if (distance)
        *distance = GetMaxFollowDistance();
    return 3;
}

void FreeCameraController::Update(float dt) {
    if (record_)
        V3D_SetCameraAngles(record_, heading_, pitch_, 0.0f);
    AdvanceShake(dt);
    RunUpdateFunction();
}

void FreeCameraController::TakeOver(CameraController* previous, int previousMode) {
    (void)previousMode;
    const V3DCAMERA* from = previous ? previous->GetCameraRecord() : nullptr;
    // Without a previous record, the camera keeps its own last place and angles.
    if (from) {
        heading_ = from->angles[0];
        pitch_ = from->angles[1];
        RebuildOrientation();
        double position[3];
        V3D_GetCameraPositionD(position, from);
        PlaceRecord(Vec3d(position[0], position[1], position[2]), heading_, pitch_);
    }
    SelectAnglesMode();
    CameraPlayerOrAbsent().SetFirstPersonBit(false);
}

}  // namespace velmora::camera
