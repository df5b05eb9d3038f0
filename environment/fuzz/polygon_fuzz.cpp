// Fuzz target: two chains of points (a count byte for the first, then pairs of signed 16-bit coordinates, small
// values so that shared vertices and collinear edges are common) intersected both ways; the walk must end.
#include <cstddef>
#include <cstdint>

#include "environment/polygon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t first = data[0] % 64;
    V3DPOLYVERTEX* chains[2] = {nullptr, nullptr};
    size_t index = 0;
    for (size_t at = 1; at + 4 <= size && index < 512; at += 4, ++index) {
        double x = int16_t(uint16_t(data[at] | data[at + 1] << 8)) / 64.0;
        double y = int16_t(uint16_t(data[at + 2] | data[at + 3] << 8)) / 64.0;
        V3D_PolyAddPoint(x, y, &chains[index < first ? 0 : 1]);
    }
    for (int order = 0; order < 2; ++order) {
        int code = -1;
        V3DPOLYRESULT* result = V3D_PolyIntersect(chains[order], chains[1 - order], &code);
        if ((result != nullptr) != (code != 0) || code < 0 || code > 3)
            __builtin_trap();
        V3D_PolyFreeResult(result);
    }
    V3D_PolyFree(chains[0]);
    V3D_PolyFree(chains[1]);
    return 0;
}
