// Shared by the first-person, vehicle and script cameras: reading a player event's payload and the mount tests.
#pragma once

#include <cstring>

#include "core/event_listener.h"
#include "game/player/camera/camera_player.h"

namespace velmora::camera {

// The payload of a player event read as a T (the pool's blocks hold 64 bytes, more than any payload).
template <class T>
T EventPayload(const ListenerEvent* event) {
    T value;
    std::memcpy(&value, event->object, sizeof value);
    return value;
}

// On a creature mount (mount kind 1).
inline bool OnCreatureMount(CameraPlayer& player) {
    return player.HasMount() && player.MountKind() == 1;
}

}  // namespace velmora::camera
