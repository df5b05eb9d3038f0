// MountAttributeList: the attribute rows of a mount's information window, refilled from the mount's actor when its
// sack arrives.
#pragma once

class Actor;

struct MountAttributeList {
    // Hands the actor to the mount information window's rows (nothing without the window or the actor).
    static void RefreshFromActor(Actor* mount);
};
