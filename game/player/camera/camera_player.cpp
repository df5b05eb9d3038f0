// The installed camera player.
#include "game/player/camera/camera_player.h"

namespace velmora::camera {

namespace {
CameraPlayer* g_player = nullptr;
}  // namespace

// Presence is asked on each call, so an installed player can still give null; fetch the pointer
// anew instead of keeping it.
CameraPlayer* TheCameraPlayer() {
    return g_player && g_player->Present() ? g_player : nullptr;
}

CameraPlayer& CameraPlayerOrAbsent() {
    // One shared object; the base class setters ignore their arguments, so it never changes.
    static CameraPlayer absent;
    CameraPlayer* player = TheCameraPlayer();
    return player ? *player : absent;
}

void SetCameraPlayer(CameraPlayer* player) {
    g_player = player;
}

}  // namespace velmora::camera
