// Fuzz target: bytes read as a vehicle description block, then saved and read back.
#include <cstddef>
#include <cstdint>

#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhysicsMemoryStream stream(data, size);
    PhysicsVehicleImpl vehicle;
    if (!vehicle.Load(&stream))
        return 0;
    // What was read writes a version 9 block that reads back.
    PhysicsMemoryStream saved;
    vehicle.Save(&saved);
    PhysicsVehicleImpl again;
    if (!again.Load(&saved))
        __builtin_trap();
    return 0;
}
