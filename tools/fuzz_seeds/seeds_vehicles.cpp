// Seeds of the vehicle file reader: a file written by the description's own writer (version 9) and files of the
// older versions 4 to 8 built field by field. Seeds of the vehicle relay reader: the demo service's relays of a
// driver's reports, after the slot.
#include <string>
#include <vector>

#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/pxv_writer.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_server.h"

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

namespace {

// A driver's report: at 20 s from (20250, 19450, 300), heading a quarter turn, moving 250 along x; its changes as (id,
// offset, value).
struct ReportChange {
    uint8_t id;
    float offset;
    uint16_t value;
};
Bytes Report(std::initializer_list<ReportChange> changes) {
    zxtest::MessageBuilder m;
    m.F64(20.0).F32(0.1f).I32(202500).I32(194500).I32(3000);
    m.U16(0).U16(0).U16(23170).U16(23170);
    m.F32(250.0f).F32(0.0f).F32(0.0f);
    m.U8(uint8_t(changes.size()));
    for (const ReportChange& c : changes)
        m.U8(c.id).F32(c.offset).U16(c.value);
    return m.Data();
}

// The demo's relay of a report without the driver's slot: the body the relay reader takes.
Bytes RelayBody(const Bytes& report) {
    const Bytes relay = zxtest::DemoServer::VehicleRelay(report);
    return relay.size() > 2 ? Bytes(relay.begin() + 2, relay.end()) : Bytes{};
}

}  // namespace

std::vector<Seed> VehicleBroadcastSeeds() {
    std::vector<Seed> seeds;
    seeds.push_back({"no_changes", RelayBody(Report({}))});
    seeds.push_back({"six_controls", RelayBody(Report({{2, -0.05f, 1},
                                                       {3, -0.04f, 0},
                                                       {4, -0.03f, 20 << 8 | 1},
                                                       {5, -0.02f, 20 << 8},
                                                       {6, -0.01f, 0},
                                                       {7, 0.0f, 0}}))});
    seeds.push_back({"unknown_id", RelayBody(Report({{2, -0.1f, 1}, {8, -0.05f, 1}, {4, 0.0f, 1}}))});
    // The second of two entries cut short: 3 of its 7 bytes are there.
    const Bytes whole = RelayBody(Report({{2, -0.1f, 1}, {3, -0.05f, 1}}));
    if (whole.size() > 4)
        seeds.push_back({"cut_entry", Bytes(whole.begin(), whole.end() - 4)});
    return seeds;
}

}  // namespace fuzzseeds
