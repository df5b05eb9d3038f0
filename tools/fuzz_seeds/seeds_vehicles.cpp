// Seeds of the vehicle file reader: a file written by the description's own writer (version 9) and files of the
// older versions 4 to 8 built field by field.
#include <string>
#include <vector>

#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/pxv_writer.h"

namespace fuzzseeds {

std::vector<Seed> PxvSeeds() {
    std::vector<Seed> seeds;
    VehicleDef def;
    PhysicsMemoryStream written;
    def.Write(&written);
    seeds.push_back({"saved_v9.pxv", written.Bytes()});

    // The older versions start from the physics block of a version 9 description (the block keeps its own version).
    PhysicsVehicleImpl physics;
    PhysicsMemoryStream block;
    physics.Save(&block);
    for (int version = 4; version <= 8; ++version) {
        pxvwriter::Fields f;
        f.version = version;
        seeds.push_back({"built_v" + std::to_string(version) + ".pxv", pxvwriter::Write(block.Bytes(), f)});
    }
    return seeds;
}

}  // namespace fuzzseeds
