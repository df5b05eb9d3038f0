// Fuzz target: the bytes as a ".levelmap" file, read into a map that is then asked for its regions, groups and
// current region and written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "game/world/areas/level_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogSetLevel(-1);
        return true;
    }();
    (void)ready;
    LevelMap map;
    if (!map.Read(data, size))
        return 0;
    map.localPosition[0] = map.localPosition[1] = map.localPosition[2] = 50;
    map.FindCurrentRegion();
    map.GetCurrentGroup();
    for (const auto& group : map.groups) {
        double centre[3], radius;
        map.GetGroupCentre(group->name, centre, &radius);
    }
    std::vector<uint8_t> back;
    map.Write(back);
    return 0;
}
