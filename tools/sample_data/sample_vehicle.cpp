// The sample vehicle's description (".pxv"), written by the vehicle description's own writer.
#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"
#include "tools/sample_data/sample_world.h"

namespace sample_data {

std::vector<uint8_t> SampleVehicleDescription() {
    // A 1000 kg car on soft springs with a motor twice as strong as the default, so that it pulls away briskly
    // (more than 5 m in its first two seconds at full throttle on flat ground); its wheels' nodes are found by their
    // standard names when it is bound. The wheels keep the default mass: the file carries a wheel's mass but not its
    // inverse, which a read description keeps at the default's.
    VehicleDef def;
    def.SetMaxMotorTorque(450.0f);
    def.TorqueCurve().Set({{0, 0}, {1000, 460}, {3000, 500}, {4000, 520}, {6000, 0}});
    IPhysicsVehicle* physics = def.GetPhysics();
    physics->SetMass(1000.0f);
    // The chassis hull is the body node's mesh, which stands at its height in the model already.
    physics->SetChassisHeight(0.0f);
    const float centre[3] = {0, 0, 60.0f};
    physics->SetCenterOfMass(centre);
    for (int w = 0; w < 4; ++w) {
        physics->SetWheelRadius(w, 35.0f);
        physics->SetSuspensionTravel(w, kVehicleTravel);
        physics->SetSuspensionSpring(w, 35000.0f);
        physics->SetSuspensionDamper(w, 4000.0f);
        physics->SetSuspensionTarget(w, 0.5f);
    }
    PhysicsMemoryStream stream;
    def.Write(&stream);
    return stream.Bytes();
}

}  // namespace sample_data
