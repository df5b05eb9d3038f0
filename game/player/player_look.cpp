// The local player's mouse: steering and camera turns outside combat mode, aiming in it, and keeping the cursor in
// the middle of the window while the mouse steers.
#include <algorithm>

#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"

using namespace playerlocal;

// Turns mouse movement into heading and pitch changes, and puts the cursor back in the middle of
// the window while the mouse steers. Outside combat mode it acts only when the camera reports
// mouse look, and a sideways move turns either the camera or, through AddTurn, the character. In
// combat mode the movement goes to the camera, to the aim held in lookOffsets, or on a mount to
// both. Both methods do nothing while inputDisabled is set.
void Player::OnMouseLook(float dx, float dy) {
    if (inputDisabled)
        return;
    PlayerCamera* camera = Camera();
    const int zoom = PlayerHook().scopeZoom ? PlayerHook().scopeZoom() : 0;
    const int mode = camera != nullptr ? camera->GetMode() : -1;
    const bool driving = stance == STANCE_DRIVING;
    if (!combatMode) {
        if (camera == nullptr || !camera->MouseLook())
            return;
        float factor = driving ? 0.4f : 2.0f;
        // These two modes turn the camera alone, so they come before the climbing and speed checks
        // and still work when the character itself may not turn.
        if (mode == PlayerCamera::kRotate || mode == PlayerCamera::kFree) {
            camera->AddHeading(-dx * factor);
            camera->AddPitch(-dy);
            return;
        }
        if (stance == STANCE_CLIMB || (stateFlags & 0x300) || speedPercent == 0)
            return;
        // Zoom slows the turn in proportion: at zoom 4 a factor of 2.0 becomes 0.5. Zero, also
        // used when the hook is absent, must not reach the division.
        if (zoom > 0)
            factor /= static_cast<float>(zoom);
        const float pitchStep = factor * dy;
        if (!driving && stance < 128) {
            if (mode == PlayerCamera::kGow || (IsMounted() && IsJumping()))
                camera->AddHeading(-factor * dx);
            else
                AddTurn(-factor * dx);
        }
        camera->AddPitch(-pitchStep);
        return;
    }
    if (stance >= 128)
        return;
    float factor = stance == STANCE_PRONE ? 0.5f : stance == STANCE_STEALTH ? 1.5f : 2.0f;
    if (zoom > 0)
        factor /= static_cast<float>(zoom);
    dx *= factor;
    dy *= factor;
    if (camera == nullptr)
        return;
    if ((camera->FirstPerson() && mode != PlayerCamera::kGow) || mode == PlayerCamera::kVehicleFirst ||
        mode == PlayerCamera::kGow || mode == PlayerCamera::kVehicleAim) {
        camera->AddHeading(-dx);
        camera->AddPitch(-dy);
        return;
    }
    if (mode == PlayerCamera::kFree)
        return;
    if (IsRidingStance()) {
        camera->AddHeading(-dx);
        camera->AddPitch(-dy);
    }
    // The aim stays within 0 to 1 on both axes. A move of 10 at factor 2.0 shifts it by 0.02.
    lookOffsets[0] = std::clamp(lookOffsets[0] + dx * 0.001f, 0.0f, 1.0f);
    lookOffsets[1] = std::clamp(lookOffsets[1] + dy * 0.001f, 0.0f, 1.0f);
}

void Player::RecentreCursor(int x, int y) {
    if (inputDisabled)
        return;
    PlayerCamera* camera = Camera();
    const bool mouseLook = camera != nullptr && camera->MouseLook();
    if (!combatMode && !mouseLook)
        return;
    int width = 0, height = 0, originX = 0, originY = 0;
    if (PlayerHook().screenSize)
        PlayerHook().screenSize(&width, &height, &originX, &originY);
    const int offsetX = x - width / 2, offsetY = y - height / 2;
    // The vehicle's steering offset waits for driving; until then the last x is unset.
    lastSteerX = -1;
    // A cursor already in the middle is left alone. The offset is relative to the window, so the
    // origin is added only when placing the cursor.
    if ((offsetX != 0 || offsetY != 0) && !HookTrue(PlayerHook().cursorHeld) && PlayerHook().setCursorPosition)
        PlayerHook().setCursorPosition(originX + width / 2, originY + height / 2);
}
