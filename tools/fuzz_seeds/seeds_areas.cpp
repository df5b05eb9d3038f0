// Seeds of the area targets: area message bodies written by AreaInfo::Write and level maps written by LevelMap::Write.
#include <cstring>

#include "game/world/areas/area_info.h"
#include "game/world/areas/level_map.h"
#include "net/packet_buffer.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"

namespace fuzzseeds {

namespace {

Bytes Body(const AreaInfo& area) {
    PacketBuffer out(16384);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    area.Write(out);
    const auto& side = out.SendSide();
    return Bytes(side.data + out.HeaderSize(), side.data + side.length);
}

}  // namespace

std::vector<Seed> AreaInfoSeeds() {
    // A placement zone with a hull and a keyed point, a ring with an exclusion sphere, a box with a hole, and none.
    AreaInfo zone, ring, holed, empty;
    zone.id = 1;
    zone.flags = kAreaObjectPlacement;
    AreaInfo::SetText(zone.firstText, "yard");
    zone.AddDefinition("[(1000,1000,0)(3000,1000,0)(3000,3000,0)(1000,3000,0)]", 'P', 0, 0);
    zone.BuildHull();
    zone.AddKeyedPoint(AreaVec(2000, 2000, 0), AreaVec(0, 1, 0), 3);
    ring.AddDefinition("#ring#5000,5000,0;800,800,0;300,300,0", 'C', 1, 0);
    holed.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(900, 900, 200));
    holed.AddDefinition("[-(100,100,0)(200,100,0)(150,200,0)]", 'P', 0, 0);
    holed.flags = kAreaHeightLimited;
    return {{"zone.bin", Body(zone)}, {"ring.bin", Body(ring)}, {"holed.bin", Body(holed)}, {"empty.bin", Body(empty)}};
}

std::vector<Seed> LevelMapSeeds() {
    // Two floors of two and one regions, and a map without regions or groups; both with a size value the reader
    // keeps (it lowers anything above 512).
    LevelMap floors, empty;
    floors.sizeValue = empty.sizeValue = 512;
    const double boxes[3][6] = {{0, 0, 0, 1000, 800, 300}, {1000, 0, 0, 2000, 800, 300}, {0, 0, 300, 2000, 800, 600}};
    const char* names[3] = {"hall", "store", "loft"};
    for (int i = 0; i < 3; ++i) {
        auto* region = new LevelMapRegion();
        region->SetName(names[i]);
        region->AddBox(boxes[i]);
        region->sortKey = 2 - i;
        std::strcpy(region->groupName, i < 2 ? "ground" : "upper");
        floors.AddRegion(region);
    }
    std::strcpy(floors.AddGroup()->name, "ground");
    std::strcpy(floors.AddGroup()->name, "upper");
    Bytes a, b;
    floors.Write(a);
    empty.Write(b);
    return {{"floors.levelmap", a}, {"empty.levelmap", b}};
}

}  // namespace fuzzseeds
