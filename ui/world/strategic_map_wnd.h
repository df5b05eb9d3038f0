// The strategic map: the large map of the world ("Strategic Map"), showing a painted zone map picked from "maps.inf"
// by the player's position, or the live overhead view ("Overhead"), with the markers of the shared vocabulary on
// top, zoom, drag, hover tooltips, the right-click waypoint, Ctrl-click teleport and the filter menu. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/world/overhead_map_view.h"

class MapLevel;
struct V3DTEXTURE;
struct VFDIR;
struct WindowPlacement;

// One zone map of "maps.inf".
struct MapEntry {
    int32_t kind = 0;  // 0 zone map, 1 floor of an interior level
    char name[128] = {};
    char file[260] = {};
    V3DTEXTURE* texture = nullptr;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t priority = 0;
    int32_t floor = -1;  // kind 1: the floor of the level map
};

// The "maps.inf" lines: comma-separated name, picture file, minX, minY, maxX, maxY, priority; lines starting with a
// space, ';' or a line break (or empty) are skipped, a line ending early keeps 0 for what it lacks. At most
// kMaxMapEntries entries, lines of at most 511 bytes.
constexpr size_t kMaxMapEntries = 1024;
std::vector<MapEntry> ParseMapsInf(const char* text, size_t size);

// The conversions of map cells: the projection (with the terrain's size in cells) and the containment test.
struct MapCells {
    int32_t cellsX = 0, cellsY = 0;  // the terrain in cells; 0: no terrain, nothing projects
    // The cell of a world point; false without a terrain.
    bool ToCell(double x, double y, double* cx, double* cy) const;
    // The world point of a cell (the inverse).
    bool ToWorld(double cx, double cy, double* x, double* y) const;
    // The map's (u, v) of a world point; false without a terrain or for an empty map.
    bool ToMap(const MapEntry& map, double x, double y, double* u, double* v) const;
    // The map covers the point: an empty range (max <= min) covers nothing.
    bool Contains(const MapEntry& map, double x, double y) const;
};

class StrategicMapWnd : public GameWindow {
public:
    enum : int32_t { kZoomIn = 50, kZoomOut = 51, kOverheadBox = 53, kFilter = 54, kBottomBar = 997 };
    static constexpr int32_t kFilterMenuKind = 20;
    static constexpr int32_t kToolbarHeight = 29;
    static constexpr int32_t kMinWidth = 350;
    static constexpr double kOverheadExtent = 10000.0;

    StrategicMapWnd();
    ~StrategicMapWnd() override;

    // The window at the placement (a negative position: (0, 112)), shown as the placement says; loads the maps from
    // the file, sought in the data folder (null: on disk only).
    bool Build(Glyph* parent, const WindowPlacement* placement, const char* mapsFile, VFDIR* dataDir = nullptr);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetAlpha(int32_t kind, int32_t alpha) override;
    // Per frame: follows the player's position onto its map, and into and out of interior levels (their floors
    // join the map list while the player is inside).
    void Update();

    void Zoom(bool in);
    void SetOverhead(bool on);
    void ToggleFilter(int32_t bit);
    // The map for the position (none: -1), by priority with the current map kept on a tie.
    int32_t PickMap(double x, double y) const;
    // Makes the entry current (-1: none); fromPlayer: a choice of the player's, which turns Overhead off.
    void SelectMap(int32_t index, bool fromPlayer);
    // Makes a floor of the interior level the current map (its plan shown while Overhead is on).
    void SelectFloor(int32_t floor);
    // Whether the floor plan is what the window shows.
    bool ShowsFloorPlan() const { return inInterior && floorPlan && overhead && currentFloor >= 0; }
    void CentreOnPlayer();
    // The world point under a screen point of the map area; false outside it or without a map to invert.
    bool ScreenToWorld(int32_t px, int32_t py, double out[3]) const;
    void RenderOverhead();
    // The member-query timer (15 s, message 318 while Overhead is off).
    void StartMemberQueryTimer();
    void TickMemberQuery(double now);

    // The map area: its left-top on screen and the half side C.
    void MapArea(float* left, float* top, float* half) const;

    std::vector<MapEntry> maps;
    // While inside an interior level: one entry per floor of its level map (listed after the zone maps), whether
    // the level has a floor plan, the floor shown and the floor the player was last on.
    std::vector<MapEntry> floors;
    bool inInterior = false;
    bool floorPlan = false;
    int32_t currentFloor = -1;
    int32_t playerFloor = -1;
    int32_t current = -1;
    int32_t lastPick = -1;
    int32_t zoom = 1;
    bool overhead = false;
    double centreU = 0.5, centreV = 0.5;
    bool dragging = false;
    int32_t lastX = 0, lastY = 0;
    bool teleportArmed = true;
    bool programSelection = false;
    MapCells cells;
    OverheadMapView overheadView;
    bool memberTimer = false;
    double memberTimerNext = 0;
    Glyph* mapList = nullptr;
    Glyph* filterMenu = nullptr;
    Glyph* filterRows[32] = {};
    Glyph* lineTooltip = nullptr;
    Glyph* multiTooltip = nullptr;
    std::string hoverText;
    struct HoverEntry {
        std::string name;
        int32_t x, y;
    };
    std::vector<HoverEntry> hoverList;

private:
    void RefreshZoomButtons();
    void Paint();
    void PaintZoneMap(float left, float top, float half);
    void PaintOverhead(float left, float top, float half);
    void PaintFloorPlan(float left, float top, float half);
    void EnterInterior();
    void LeaveInterior();
    void RebuildMapList();
    // The level map shown inside (null outdoors or without one).
    MapLevel* Level() const;
    void Hover(int32_t px, int32_t py);
    void ToggleFilterMenu(Glyph* button);
    bool MapPointOnScreen(double x, double y, float* sx, float* sy) const;
};

// The UI manager's strategic map (null when not made), for the radar and the shell.
StrategicMapWnd* TheStrategicMap();
void SetTheStrategicMap(StrategicMapWnd* map);
// The radar's calls: whether the member-query timer runs, and asking it to run.
bool StrategicMapHasMemberTimer();
void StrategicMapStartMemberQuery();
