// The free camera and the world's free-camera keys.
#include "game/player/camera/free_cameras.h"

#include "game/player/camera/camera_player.h"
#include "game/player/player_types.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace velmora::camera {

namespace {

// Key-binding actions of the free camera and those the movement keys add while flying.
enum : int {
    KEYMAP_UP = 7,
    KEYMAP_DOWN = 8,
    KEYMAP_FREECAM_FORWARD = 16,
    KEYMAP_FREECAM_BACKWARD = 17,
    KEYMAP_FREECAM_LEFT = 18,
    KEYMAP_FREECAM_RIGHT = 19,
};

enum class FreeMove { kForward, kRight, kForwardLevel };

struct FreeKeyRow {
    int action;
    bool onlyFlying;  // counts only while the player flies
    FreeMove move;
    float speed;  // units per second, signed
};

// In the order they are tested; the first held action wins.
constexpr FreeKeyRow kFreeKeys[] = {
    {KEYMAP_FREECAM_FORWARD, false, FreeMove::kForward, 1000.0f},
    {KEYMAP_DOWN, true, FreeMove::kForward, 1000.0f},
    {KEYMAP_FREECAM_BACKWARD, false, FreeMove::kForward, -1000.0f},
    {KEYMAP_UP, true, FreeMove::kForward, -1000.0f},
    {KEYMAP_FREECAM_LEFT, false, FreeMove::kRight, -1000.0f},
    {KEYMAP_TURNLEFT, true, FreeMove::kRight, -1000.0f},
    {KEYMAP_FREECAM_RIGHT, false, FreeMove::kRight, 1000.0f},
    {KEYMAP_TURNRIGHT, true, FreeMove::kRight, 1000.0f},
    {KEYMAP_FORWARD, true, FreeMove::kForwardLevel, 2000.0f},
    {KEYMAP_BACKWARD, true, FreeMove::kForwardLevel, -2000.0f},
};

}  // namespace

void MoveFreeCamera(ICamera& camera, float dt, bool (*held)(int action), bool flying) {
    if (!held)
        return;
    for (const FreeKeyRow& row : kFreeKeys) {
        if ((row.onlyFlying && !flying) || !held(row.action))
            continue;
        const float distance = row.speed * dt;
        switch (row.move) {
            case FreeMove::kForward:
                camera.MoveForward(distance);
                break;
            case FreeMove::kRight:
                camera.MoveRight(distance);
                break;
            case FreeMove::kForwardLevel:
                camera.MoveForwardLevel(distance);
                break;
        }
        return;
    }
}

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
