// Arbitrary bytes as "maps.inf": every entry read must hold terminated names within their fields, and the map cells
// of every entry must answer without faults for a few points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/world/strategic_map_wnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<MapEntry> maps = ParseMapsInf(reinterpret_cast<const char*>(data), size);
    if (maps.size() > kMaxMapEntries)
        std::abort();
    const MapCells cells{2048, 1024};
    for (const MapEntry& m : maps) {
        if (strnlen(m.name, sizeof m.name) >= sizeof m.name || strnlen(m.file, sizeof m.file) >= sizeof m.file)
            std::abort();
        double u, v;
        for (double p : {0.0, 4096.0, -1.0e9, 1.0e9}) {
            (void)cells.Contains(m, p, p);
            (void)cells.ToMap(m, p, -p, &u, &v);
        }
    }
    return 0;
}
