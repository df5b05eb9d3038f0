// Seeds of the vehicle file reader: a file written by the description's own writer (version 9) and files of the
// older versions 4 to 8 built field by field. Seeds of the physics description block: the default and the sample
// buggy's blocks as the block's writer saves them (version 9) and a version 7 block built by hand. Seeds of the
// vehicle relay reader: the demo service's relays of a
// driver's reports, after the slot.
#include <cstring>
#include <string>
#include <vector>

#include "game/player/vehicles/vehicle_def.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/pxv_writer.h"
#include "tools/sample_data/sample_world.h"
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

std::vector<Seed> VehicleBlockSeeds() {
    std::vector<Seed> seeds;
    PhysicsVehicleImpl plain;
    PhysicsMemoryStream saved;
    plain.Save(&saved);
    seeds.push_back({"default_v9", saved.Bytes()});
    const Bytes pxv = sample_data::SampleVehicleDescription();
    PhysicsMemoryStream file(pxv.data(), pxv.size());
    VehicleDef buggy;
    if (buggy.Read(&file, "vehicles\\buggy.pxv")) {
        PhysicsMemoryStream block;
        buggy.GetPhysics()->Save(&block);
        seeds.push_back({"buggy_v9", block.Bytes()});
    }
    // Version 7: no steering angle or reference points, 92-byte wheel blocks (a word after the mass).
    Bytes v7;
    auto word = [&v7](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            v7.push_back(uint8_t(v >> (8 * i)));
    };
    auto real = [&word](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        word(v);
    };
    word(7);
    for (float f : {1200.0f, 20.0f, 310.0f, 0.1f, 0.2f, -0.3f})
        real(f);
    word(1);  // material
    word(0);
    for (float f : {0.9f, 0.8f, 0.1f, 0.0f, 0.0f, 0.01f, 0.0f, 0.0f})
        real(f);
    word(5);  // chassis node
    for (int w = 0; w < 4; ++w) {
        for (float f : {25000.0f, 1500.0f, 0.9f, 0.3f, 0.45f, 60.0f, 12345.0f, 0.4f, 0.6f})
            real(f);
        word(uint32_t(10 + w));
        for (float f : {1.0f, 2.0f, 3.0f, 2.0f, 1.0f, 1.0f, 0.5f, 7000.0f, 1.0f, 5.0f, 2.0f, 0.5f, 600.0f})
            real(f);
    }
    seeds.push_back({"built_v7", v7});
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
