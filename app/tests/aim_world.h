// Program tests that aim at things in the world: turning the view until a world point is under the crosshair,
// clicking round an actor until a click lands on it, and whether the player walks with its own physics body.
#pragma once

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/tests/aim_steer.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"

namespace programtest {

// The player moves with its own physics character (not a mount's).
inline bool OwnBody(const Player* p) {
    return p->physicsCharacter && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(p->physicsCharacter);
}

inline void HoldW(bool down) {
    KeyDown('W', down);
}

// Turns the camera with the mouse (an aiming player turns with it; the X server's input, RouteInputThroughX) until
// the world point is under the crosshair: by offScreenTurn tenths of a degree a frame while the point is off the
// screen; with `coarse`, by steps of 5 degrees while it lies in the screen's outer quarters before the steering has
// begun (the steering measures its gain near the middle); then by the steering. A positive heading step moves what
// the camera sees to the right. `seen` gets the point's last pixel. True once the point is within onTarget pixels of
// the middle.
inline bool FaceWorldPoint(const double at[3], AimSteer& aim, int onTarget, float offScreenTurn, bool coarse,
                           worldpicture::Pixel* seen = nullptr) {
    PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
    if (!camera)
        return false;
    auto turn = [](double tenths) { TurnViewByMouse(tenths); };
    worldpicture::Pixel own;
    worldpicture::Pixel& p = seen ? *seen : own;
    if (!worldpicture::ProjectWorldPoint(at, &p)) {
        turn(offScreenTurn);
        return false;
    }
    const int dx = p.x - V3D_ScreenWidth() / 2, dy = p.y - V3D_ScreenHeight() / 2;
    if (coarse && aim.phase == 0 && std::abs(dx) > V3D_ScreenWidth() / 4) {
        turn(dx < 0 ? 50 : -50);
        return false;
    }
    return aim.Step(dx, dy, onTarget, turn, [](double tenths) { PitchViewByMouse(tenths); });
}

// A click beside an actor, `flank` units from its middle and `height` over its feet, going round it in eight
// directions, one click every eighth frame (`frames` counts them), until one lands on it: where a rider covers the
// actor a click there does nothing.
inline void ClickRound(const Actor* actor, double flank, double height, int* frames) {
    if (!actor || ++*frames % 8 != 0)
        return;
    const double turn = (*frames / 8 % 8) * std::numbers::pi / 4;
    const double at[3] = {actor->Pos.x + flank * std::cos(turn), actor->Pos.y + flank * std::sin(turn),
                          actor->Pos.z + height};
    worldpicture::Pixel p;
    if (worldpicture::ProjectWorldPoint(at, &p))
        ClickAt(p.x, p.y);
}

}  // namespace programtest
