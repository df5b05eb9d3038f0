// Shared set-up of the scrub tests: the scrub system over a terrain whose ground is all of ecosystem group 1, with one
// area admitting the whole world.
#pragma once

#include <gtest/gtest.h>

#include "environment/v3d_ecosystem.h"
#include "environment/v3d_scrub.h"

// Null when the scrub object cannot be made; the caller frees it, shuts the scrub system down and clears the layers.
inline V3DSCRUB* MakeScrubWorld(V3DTERRAIN* terrain) {
    V3D_Ecosystems().layers.assign(1, V3DGROUNDLAYER{});
    V3D_Ecosystems().layers[0].surface = 1;  // ecosystem group 1, no density map
    V3D_ScrubSystemInit();
    V3DSCRUB* scrub = V3D_CreateScrub(terrain);
    if (scrub) {
        const int32_t world[8] = {0, 0, 8388608, 0, 8388608, 8388608, 0, 8388608};
        V3D_AddScrubArea(scrub, V3D_CreateScrubExclusion(world, 4));
    }
    return scrub;
}
