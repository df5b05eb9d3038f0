// Fuzz target: a selector byte, then the bytes of one terrain file: "terrain.dat" or "displacement.dat" over a small
// built terrain, "hfield.raw" in the form the selector picks, or "ecosys.inf" with a season file, a PCX map and a
// ground TGA cut from the rest of the input. Heights are then sampled over the terrain and a leaf is split.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "platform/os/temp_dir.h"

namespace {

// The files live in a folder on the file layer's search path: writing them is cheaper than an archive a run.
const os::TempDir& Folder() {
    static os::TempDir tmp("terrain_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        V3D_EnvironmentInit();
        // A 33 x 33 ramp for the feature files to lie on.
        std::string ramp;
        for (int i = 0; i < 33 * 33; ++i) {
            ramp.push_back(char(i & 0xFF));
            ramp.push_back(char((i >> 8) & 0x0F));
        }
        tmp.Write("base.raw", ramp);
        return true;
    }();
    (void)ready;
    return tmp;
}

void Sample(V3DTERRAIN* terrain) {
    if (!terrain->patchTree)
        return;
    const int32_t* s = terrain->square;
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i)
            V3D_GetTerrainHeight(terrain, s[0] + (s[2] - s[0]) * (i / 8.0), s[1] + (s[3] - s[1]) * (j / 8.0));
    V3DPATCHNODE* leaf = terrain->patchTree;
    while (leaf->children[0])
        leaf = leaf->children[3];
    V3D_SplitPatch(leaf, terrain);
    V3D_GetTerrainHeight(terrain, leaf->x0 + 1.5, leaf->y0 + 2.5);
    V3D_CollapsePatch(leaf);
}

// The rest of the input cut in four by three size bytes.
void WriteEcosystem(const os::TempDir& dir, const uint8_t* data, size_t size) {
    size_t at = 0, cuts[3] = {};
    for (size_t& cut : cuts)
        cut = size > 3 ? size_t(data[at++]) * (size - 3) / 255 : 0;
    std::string rest(reinterpret_cast<const char*>(data + at), size - at);
    size_t a = std::min(cuts[0], rest.size()), b = std::min(a + cuts[1], rest.size()),
           c = std::min(b + cuts[2], rest.size());
    dir.Write("ecosys.inf", rest.substr(0, a));
    dir.Write("s.inf", rest.substr(a, b - a));
    dir.Write("m.pcx", rest.substr(b, c - b));
    dir.Write("g.tga", rest.substr(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const os::TempDir& dir = Folder();
    const uint8_t selector = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    if (!terrain)
        return 0;
    switch (selector & 3) {
        case 0:
        case 1:
            dir.Write("hfield.raw", dir.Read("base.raw"));
            V3D_LoadHeightfield(terrain, 64, 1.0f, 1);
            if (selector & 1) {
                dir.Write("displacement.dat", body);
                V3D_LoadDispMaps(terrain);
            } else {
                dir.Write("terrain.dat", body);
                V3D_LoadDispMaps(terrain);
                V3D_LoadDispFeatures("terrain.dat", terrain);
            }
            break;
        case 2:
            dir.Write("hfield.raw", body);
            if (selector & 4)
                V3D_LoadHeightfieldFloat(terrain, 16 + (selector >> 5), 0.5f, 2 + ((selector >> 3) & 31),
                                         2 + (selector >> 6));
            else
                V3D_LoadHeightfield(terrain, 16 + (selector >> 5), 2.0f, selector & 8);
            break;
        default:
            WriteEcosystem(dir, data + 1, size - 1);
            V3D_LoadEcosystem(100.0f);
            dir.Write("hfield.raw", dir.Read("base.raw"));
            V3D_LoadHeightfield(terrain, 64, 1.0f, 1);
            for (int i = 0; i < 16; ++i) {
                int r, g, b, layer;
                V3D_GetGroundColour(V3D_EcosystemRecord(i), 4 + i % 4, i * 300, i * 200, float(i * 50), i / 16.0f, &r,
                                    &g, &b, &layer);
                V3D_SampleEcosystem(i * 977, i * 1231);
            }
            break;
    }
    Sample(terrain);
    V3D_DestroyTerrain(terrain);
    return 0;
}
