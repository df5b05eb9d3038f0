// What the player tells riding control each frame: its mount, keys, speed, state, camera and the game time.
#include "game/entities/actor.h"
#include "game/player/player.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"

using namespace playerlocal;

RiderFrame Player::RidingFrame(RiddenBody* body) {
    RiderFrame frame;
    frame.rider = this;
    frame.mount = GetMount();
    frame.body = body;
    frame.pendingTurn = input.turnAmount;
    frame.walkOnly = KeyDown(KEYMAP_HOLDWALK);
    frame.jumpHeld = KeyDown(KEYMAP_JUMP);
    frame.speedMode = speedMode;
    frame.riderSpeedPercent = speedPercent;
    frame.riderState = moveState;
    frame.inAir = (stateFlags & 0x10000) != 0;
    frame.cameraMode = Camera() ? Camera()->GetMode() : PlayerCamera::kGow;
    frame.groundSpeedMph = groundSpeed;
    frame.now = GameTimeNow();
    return frame;
}
