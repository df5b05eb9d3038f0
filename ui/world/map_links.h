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
    const void* interior = nullptr;  // the interior's scene object (null outdoors)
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

// The level map of the interior the player stands in, as the maps read it: its images (one per part of the level),
// grouped into floors, and the floor plan the strategic map shows. Implemented over the world's level map by the
// shell (and by the tests' fakes). Floors and images are counted from 0; floor -1 names the plain image list.
class MapLevel {
public:
    virtual ~MapLevel() = default;
    // Follows the viewer's position; false when the level map holds no map (its current image is then cleared).
    virtual bool SetViewerPosition(const double position[3]) = 0;
    // Whether an image is current (the viewer stands in a part the map covers).
    virtual bool HasCurrentFloor() const = 0;
    virtual int32_t FloorCount() const = 0;
    // The floor of the current image; -1 when none.
    virtual int32_t CurrentFloor() const = 0;
    // The images of a floor (-1: of the whole list); which of them is current (-1: none).
    virtual int32_t ImageCount(int32_t floor) const = 0;
    virtual int32_t CurrentImage(int32_t floor) const = 0;
    // A world position stands on the floor.
    virtual bool IsOnFloor(const double position[3], int32_t floor) = 0;
    // A view heading (tenths of a degree) turned into the level's own frame.
    virtual float ToMapHeading(float heading) const = 0;
    // The round radar view at the screen point: the base disc (image -1 of floor -1) or an image of a floor, turned
    // by angle (tenths of a degree), range world units from the viewer to the rim.
    virtual void DrawImage(int32_t floor, int32_t image, float cx, float cy, float radius, float angle,
                           float range) = 0;
    // The floor plan: the floors' images laid out flat. The plan's view of a floor, zoomed and (with a position)
    // centred there; the floor drawn into a square on screen; a world position on that square (false: off the plan).
    virtual bool HasFloorPlan() const = 0;
    virtual void DrawFloorPlan(int32_t floor, int32_t zoom, const double* centre, float left, float top, float size,
                               int32_t alpha) = 0;
    virtual bool ToFloorPlan(int32_t floor, int32_t zoom, const double* centre, const double position[3], float left,
                             float top, float size, float* x, float* y) = 0;
};

// One travel zone near the player, as the radar outlines it: its travel flags and its outline (x, y pairs).
struct MapTravelZone {
    uint32_t travelFlags = 0;
    const double* points = nullptr;  // x0, y0, x1, y1, ...
    int32_t pointCount = 0;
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
    // The name of the world object that owns an interior's scene object (null: none).
    const char* (*interiorName)(const void* sceneObject) = nullptr;
    // The level map of the interior the player stands in (null: none).
    MapLevel* (*levelMap)() = nullptr;
    // The travel zones near the player that show on the maps (the area-volume manager's near set, zones marked not
    // to be displayed left out); false while the manager's outlines are off.
    bool (*forEachTravelZone)(MapVisitor<MapTravelZone> visit, void* context) = nullptr;
};
MapWorldLinkTable& MapWorldLinks();
void ResetMapWorldLinks();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int MapWorldLinksMissing(const char** names, int capacity);
