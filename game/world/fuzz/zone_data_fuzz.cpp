// Fuzz target: the bytes as each of the four zone data files. Static entries stay terminated; exclusion polygons
// have 3 to 65,536 points; travel zones at most 65,536 points, all finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/lexer.h"
#include "core/log.h"
#include "environment/v3d_scrub.h"
#include "game/world/resource.h"
#include "game/world/zone_data_links.h"
#include "tools/memory_lex_source.h"

namespace {

// The current input, which OpenText serves whatever file name is asked for, so the same bytes pass
// in turn through the static entry, exclusion and area readers. Static entries are checked in the
// reader's callback, polygons and travel zones through the links table, and a broken rule traps.
// The opener and links are set before the reads and taken back at the end.
std::string g_text;

LexSource* OpenText(VFDIR*, const char*) {
    return new tools::MemoryLexSource(g_text);
}

void CheckPolygon(const int32_t*, int count) {
    if (count < 3 || count > kZoneKeysLimit)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression runs LogSetLevel once, when the first input initialises the static.
    static const bool quiet = (LogSetLevel(-1), true);
    (void)quiet;
    g_text.assign(reinterpret_cast<const char*>(data), size);
    V3D_LexSetSourceOpener(OpenText);

    V3DLEXER* lexer = OpenZoneDataFile(nullptr, "static.dat");
    ReadStaticEntries(lexer, [](const StaticEntry& e) {
        if (!std::memchr(e.type, 0, sizeof e.type) || !std::memchr(e.name, 0, sizeof e.name))
            __builtin_trap();
        for (double v : e.position)
            if (!std::isfinite(v))
                __builtin_trap();
    });
    V3D_LexClose(lexer);

    ZoneDataLinks& links = ZoneDataLinksTable();
    links.addTreeExclusion = CheckPolygon;
    links.addClutterExclusion = CheckPolygon;
    links.addTravelZone = [](const TravelZoneRecord& zone) {
        // Points lie flat, three floats each: two points make 6 floats, and the limit of 65,536
        // points makes 196,608.
        if (zone.points.size() > size_t(kZoneKeysLimit) * 3 || zone.points.size() % 3 != 0)
            __builtin_trap();
        for (float v : zone.points)
            if (!std::isfinite(v))
                __builtin_trap();
    };
    // Four corners of a square as coordinate pairs, so the count passed below is 4, not 8.
    const int32_t world[] = {0, 0, 0, 8388608, 8388608, 8388608, 8388608, 0};
    V3DEXCLUSION* root = V3D_CreateScrubExclusion(world, 4);
    Resource* cache = Resource::Instance();
    cache->LoadExclusions(root, true);
    cache->LoadAreas(false);
    V3D_FreeScrubExclusion(root);
    ResetZoneDataLinks();
    V3D_LexSetSourceOpener(nullptr);
    return 0;
}
