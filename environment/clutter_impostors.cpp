// Clutter impostors: pictures of far instances in a shared atlas, drawn as camera-facing quads.
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"

// Without an atlas no instance has a picture: every visible instance is drawn as its mesh.
void V3D_ClutterUpdateImpostors(V3DCAMERA*) {}
bool V3D_ClutterImpostorShown(const V3DCLUTTERINSTANCE*) {
    return false;
}
void V3D_ClutterDrawImpostors(V3DCAMERA*) {}
