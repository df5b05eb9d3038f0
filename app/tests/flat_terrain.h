// A recording context and a flat terrain of 33 x 33 samples 512 apart (a root of side 16,384) read from a temporary
// folder on the file layer's path, for the tests of the shell's world entries; the folder takes their other files.
#pragma once

#include <gtest/gtest.h>

#include "core/file_layer.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "tools/terrain_writer.h"

class FlatTerrainWorld {
public:
    explicit FlatTerrainWorld(const char* name) : folder(name) {
        gfx::record::Reset();
        EXPECT_EQ(V3D_Init(), 0);
        EXPECT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_EnvironmentInit();
        VF_PushPath((folder.path() + "/").c_str(), nullptr);
        V3D_TerrainDataDir = nullptr;
        folder.Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [](int, int) { return 0.0; }));
    }
    ~FlatTerrainWorld() {
        if (terrain)
            V3D_DestroyTerrain(terrain);
        VF_PopPath();
        V3D_EnvironmentShutdown();
        V3D_Shutdown();
    }
    // The terrain of the folder's files (null when it cannot be made); freed with the world.
    V3DTERRAIN* MakeTerrain() {
        terrain = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
        if (terrain)
            V3D_LoadHeightfield(terrain, 512, 1.0f, 1);
        return terrain;
    }

    os::TempDir folder;
    V3DTERRAIN* terrain = nullptr;
};
