// The owners the zone data readers hand entries to above the world library: the placed tree manager, the tree and
// clutter layers' exclusion polygons and the area-volume manager. Filled at start-up; a null entry drops what would
// go to it (with one log line per entry). Main thread only.
#pragma once

#include <cstdint>

#include "game/world/zone_data.h"

struct ZoneDataLinks {
    // A "TREE" of "static.dat": species, position and the first orientation value.
    void (*addPlacedTree)(const char* species, double x, double y, double z, float orientation) = nullptr;
    // An exclusion polygon of trees / of ground clutter: (x, y) pairs.
    void (*addTreeExclusion)(const int32_t* xy, int count) = nullptr;
    void (*addClutterExclusion)(const int32_t* xy, int count) = nullptr;
    // A travel zone of "area.dat" (the owner builds its area, hull and volume from it).
    void (*addTravelZone)(const TravelZoneRecord& zone) = nullptr;
};
ZoneDataLinks& ZoneDataLinksTable();
void ResetZoneDataLinks();
// The names of the null entries (see core/link_table.h).
int ZoneDataLinksMissing(const char** names, int capacity);

// Where the character selection's "lobby.dat" entries go.
struct LobbyEntrySinks {
    void (*tree)(void* context, const char* species, double x, double y, double z, float orientation) = nullptr;
    void (*camera)(void* context, const double position[3], const float orientation[3]) = nullptr;
    void* context = nullptr;
};
