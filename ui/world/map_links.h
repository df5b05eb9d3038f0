// What the two map windows read of the world and the windows above them, and the few things they ask of them: one
// narrow table filled at start-up by the shell. A null entry answers as its comment says (mostly: nothing there).
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/world/map_markers.h"

// The local player as the maps see it.
struct MapPlayer {
    double position[3] = {0, 0, 0};
    int32_t heading = 0;  // tenths of a degree
    bool inInterior = false;
    MarkerScene scene;    // what the character rule reads of the player and the world
};

// One marker-bearing entity, handed to a visitor during a walk of the world's registries (valid during the call).
struct MapObjectEntry {
    MarkerObject marker;
    double position[3] = {0, 0, 0};
    const void* interior = nullptr;  // the interior scene object it stands in, null outdoors
};
struct MapCharacterEntry {
    MarkerCharacter marker;
    double position[3] = {0, 0, 0};
    const void* interior = nullptr;
    const char* name = nullptr;
    bool onCurrentFloor = true;  // inside an interior: stands on the level map's current floor
    // Where the shown-on-radar answer goes (null: nowhere).
    uint8_t* shownOnRadar = nullptr;
};
struct MapOwnedNpcEntry {
    MarkerOwnedNpc marker;
    double position[3] = {0, 0, 0};
};
// A team member known by its team record: reported x and y (both 0: not known), and whether it is the player's own
// record, has a character in the world or carries member flag 0x2 (these are not drawn from the record).
struct MapTeamEntry {
    float x = 0, y = 0;
    bool skipped = false;
};
struct MapObjectiveEntry {
    int32_t id = 0;
    int32_t icon = 0;
    double position[3] = {0, 0, 0};
    const char* title = nullptr;
    const char* description = nullptr;  // null: never received
    bool needsDetails = false;          // never requested, or stale
};
struct MapMissionEntry {
    const char* name = nullptr;
    double waypoint[3] = {0, 0, 0};
};

template <typename Entry>
using MapVisitor = void (*)(const Entry& entry, void* context);

struct MapWorldLinkTable {
    // The player; false: no player (nothing is drawn around it).
    bool (*player)(MapPlayer* out) = nullptr;
    // The radar's view heading in tenths of a degree (null: the player's heading + 1800).
    int32_t (*viewHeading)() = nullptr;
    void (*forEachObject)(MapVisitor<MapObjectEntry> visit, void* context) = nullptr;
    void (*forEachCharacter)(MapVisitor<MapCharacterEntry> visit, void* context) = nullptr;
    // The owned mounts and vehicles except the one ridden.
    void (*forEachOwnedNpc)(MapVisitor<MapOwnedNpcEntry> visit, void* context) = nullptr;
    // The members of the raid (while active) or team window; false: no group window holds a group.
    bool (*forEachTeamRecord)(MapVisitor<MapTeamEntry> visit, void* context) = nullptr;
    void (*forEachObjective)(MapVisitor<MapObjectiveEntry> visit, void* context) = nullptr;
    void (*requestObjectiveDetails)(int32_t id) = nullptr;
    // The mission tracker's tracked missions that have a waypoint.
    void (*forEachTrackedMission)(MapVisitor<MapMissionEntry> visit, void* context) = nullptr;
    // The instance window's waypoint; false: none.
    bool (*instanceWaypoint)(double out[3]) = nullptr;
    // The team member query (message 318) for the map's refresh.
    void (*sendTeamMemberQuery)() = nullptr;
    // Radar commands: the strategic map shown or hidden; the score window or, without score data, the grapher;
    // the marketplace page (false: "Marketplace page not found." goes to the chat).
    void (*toggleStrategicMap)() = nullptr;
    void (*toggleScoreOrGrapher)() = nullptr;
    bool (*openMarketplace)() = nullptr;
    void (*chatLine)(const char* text) = nullptr;
    // The strategic map: the terrain's size in cells (false: no terrain), its height at a point, the player moved to
    // a point (Ctrl-click; false when a camera mode forbids it), the new-waypoint dialog at a point.
    bool (*worldCells)(int32_t* cellsX, int32_t* cellsY) = nullptr;
    double (*groundHeight)(double x, double y) = nullptr;
    void (*teleport)(double x, double y, double z) = nullptr;
    bool (*teleportAllowed)() = nullptr;
    void (*newWaypoint)(double x, double y, double z, int32_t screenX, int32_t screenY) = nullptr;
    // Loads a zone map picture (null: the entry keeps no picture).
    struct V3DTEXTURE* (*loadTexture)(const char* file) = nullptr;
    void (*freeTexture)(struct V3DTEXTURE* texture) = nullptr;
    // The strategic map's sounds ("map_open", "map_close").
    void (*playSound)(const char* name) = nullptr;
};
MapWorldLinkTable& MapWorldLinks();
void ResetMapWorldLinks();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int MapWorldLinksMissing(const char** names, int capacity);
