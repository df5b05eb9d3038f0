// Fuzz target: "clutter.inf" and its ecosystem map "map.pcx" (split by the first byte), read beside a two-mesh grass
// collection; the map is then scaled and sampled, and the definition saved and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_terrain.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_collection.h"
#include "render/v3d_device.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

// Turns each input into two files in a temporary folder, which the loader finds through a pushed
// search path. The device, context and grass assets are made once and shared by all inputs, while
// the clutter system is started and shut down around each one. Query results are discarded, since
// the target only exercises the code.
std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The folder must exist before the second static runs, because that initialiser writes into it.
// Later calls skip both and just return the folder.
const os::TempDir& Folder() {
    static os::TempDir tmp("clutter_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, every device call formats an entry
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        V3D_CollectionSystemInit();
        V3D_TerrainDataDir = nullptr;
        collbuilder::Collection grass;
        grass.meshes = {collbuilder::Quad(2, 0, "tuft"), collbuilder::Quad(4, 1, "blade")};
        tmp.Write("grass.col", Text(collbuilder::Build(grass)));
        // The 12 bytes are 2 x 2 pixels of three bytes each, matching the 24-bit depth.
        tmp.Write("grass.tga", Text(tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40))));
        return true;
    }();
    (void)ready;
    return tmp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const os::TempDir& dir = Folder();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Scales the first byte to a share of the rest: 0 gives everything to the map, 255 everything
    // to the definition, and 128 of 100 bytes cuts at 50.
    const size_t cut = std::min(rest.size(), size_t(data[0]) * rest.size() / 255);
    dir.Write("clutter.inf", rest.substr(0, cut));
    dir.Write("map.pcx", rest.substr(cut));
    V3D_ClutterInit();
    if (V3D_ClutterLoad() == 0) {
        V3D_ClutterSetMapShifts(65536.0 * 16, 65536.0 * 4);
        // Mixes ordinary positions with ones far outside the map on both sides; the other
        // coordinate is 262144 minus this one.
        for (double p : {-1e9, 0.0, 511.5, 70000.0, 1e12})
            (void)V3D_ClutterEcoGroupAt(p, 65536.0 * 4 - p);
        for (int g = 0; g < V3D_ClutterGroupCount(); ++g)
            (void)V3D_ClutterPickType(V3D_ClutterGetGroup(g)->id, V3D_ClutterGetGroup(g)->totalWeight - 1);
        if (VFFILE* out = VF_Open(nullptr, (dir.path() + "/saved.inf").c_str(), "w")) {
            V3D_ClutterSave(out);
            VF_Close(out);
        }
    }
    // Runs after a failed load too, so each V3D_ClutterInit is paired before the next input.
    V3D_ClutterShutdown();
    return 0;
}
