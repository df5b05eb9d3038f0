// Fuzz target: bytes read as a vehicle file (".pxv"); a file that reads is written again and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/file_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhysicsMemoryStream stream(data, size, "fuzz.pxv");
    VehicleDef def;
    if (!def.Read(&stream, "vehicles/fuzz.pxv"))
        return 0;
    PhysicsMemoryStream again;
    VehicleDef copy;
    if (!def.Write(&again) || !copy.Read(&again, "vehicles/fuzz.pxv") || copy.GetGearCount() != def.GetGearCount())
        std::abort();
    return 0;
}
