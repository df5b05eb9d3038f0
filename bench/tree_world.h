// Shared by the tree benchmarks: a flat 257 x 257 world on the recording device whose every ground point grows tree
// group 1, a group of one collection holding one "oak" at its centre.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/record_device.h"
#include "core/file_layer.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_trees.h"
#include "platform/os/temp_dir.h"
#include "tools/terrain_writer.h"

// The folder's files are written before the terrain loads (a benchmark adds the oak's mesh file there, "Trees2/oak").
// The tree system's terrain and default area are set last, after `spacing` (0: the default spacing).
inline V3DTERRAIN* MakeTreeBenchWorld(os::TempDir& folder, int scale, float spacing = 0) {
    VF_Init();
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    OpenRecordingDevice();
    folder.Write("hfield.raw", terrainwriter::HeightfieldInt16(257, [](int, int) { return 5.0; }));
    V3D_EnvironmentInit();
    V3DTERRAIN* t = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250);
    V3D_LoadHeightfield(t, scale, 1.0f, 1);
    V3D_Ecosystems().layers.assign(1, V3DGROUNDLAYER{});
    V3D_Ecosystems().layers[0].value5 = 1;  // every point grows group 1
    V3D_InitTrees();
    V3D_AddTreeType("oak", V3D_CreateTreeType("Trees2\\oak", nullptr, 24384, 48768));
    V3DTREECOLLECTION* one = V3D_NewTreeCollection();
    one->count = 1;
    one->offsets = static_cast<double*>(calloc(3, sizeof(double)));
    one->angles = static_cast<float*>(calloc(1, sizeof(float)));
    one->names = static_cast<char**>(calloc(1, sizeof(char*)));
    one->names[0] = strdup("oak");
    V3D_AddTreeCollection("one", one);
    V3D_CreateTreeGroup(1);
    V3D_AddCollectionToGroup("one", 1);
    if (spacing > 0)
        V3D_SetTreeSpacing(spacing);
    V3D_SetTreeTerrain(t);
    V3D_AddDefaultTreeArea();
    return t;
}
