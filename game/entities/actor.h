// Actor: the animated entity (players, non-player characters, pets, mounts, vehicles). Only its registry-facing
// part so far: the server's slot number, the local-player mark and the per-frame update.
#pragma once

#include <cstdint>

#include "game/entities/scene_instance.h"

class Actor : public SceneInstance {
public:
    Actor(const UID& id, int32_t actorKind) : SceneInstance(id, actorKind) {}

    // The per-frame update; true when something asks the caller to act. Nothing yet.
    virtual bool Update(float dt, int flags) {
        (void)dt;
        (void)flags;
        return false;
    }

    // The server's 16-bit index of the actor; -1 when not placed.
    int16_t slot = -1;
    bool localPlayer = false;
};
