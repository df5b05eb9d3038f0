// The player's named waypoints: the "Waypoints" list window (name, sector, X, Y), its "Edit Waypoint" dialog, the
// active waypoint the compass and the strategic map show, the WAYPOINT lines of the layout file and MapFalloff.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"

struct WaypointTable;

// One waypoint: world position and name.
struct WaypointRecord {
    double x = 0, y = 0, z = 0;
    char name[128] = {};
};

// What the waypoints ask of the windows and the world above them; null entries answer as their comments say.
struct WaypointLinkTable {
    // The strategic map's sector name of a world position; null or false: "Unknown".
    bool (*sectorName)(double x, double y, char* out, size_t size) = nullptr;
    // The name of the area the player stands in (a new waypoint's default name); null or false: "Waypoint".
    bool (*areaName)(char* out, size_t size) = nullptr;
};
WaypointLinkTable& WaypointLinks();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int WaypointLinksMissing(const char** names, int capacity);

// The active waypoint (all zero: none).
struct ActiveWaypointPosition {
    double x = 0, y = 0, z = 0;
};
ActiveWaypointPosition& ActiveWaypoint();

class WaypointsWnd;

class WaypointEditWnd : public GameWindow {
public:
    enum : int32_t { kNameEdit = 3, kOk = 4, kCancel = 7, kXEdit = 10, kYEdit = 11 };

    // The dialog's frame and controls under the parent, hidden; null when the frame cannot be built.
    static WaypointEditWnd* Build(WaypointsWnd* owner, Glyph* parent);

    // Showing without a position (x and y both 0) or hiding clears both flags and shows nothing; showing fills the
    // boxes and gives the name box the focus with its text selected.
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // The base title; a deactivation (active false) hides the dialog unless it was placed from the map.
    void SetTitle(const char* title, bool active) override;

    Glyph* Control(int32_t id) const;

    double x = 0, y = 0, z = 0;
    uint64_t editedId = 0;  // the edited waypoint's id, 0 for a new one
    char name[128] = {};
    bool isNew = false;
    bool fromMap = false;
    WaypointsWnd* owner = nullptr;
};

class WaypointsWnd : public GameWindow {
public:
    enum : int32_t { kList = 1, kCreate = 2, kEdit = 5, kDelete = 6, kClear = 8 };
    static constexpr int32_t kWindowId = 40;
    static constexpr int32_t kMaxWaypoints = 100;
    static constexpr uint8_t kNoSelection = 255;

    ~WaypointsWnd() override;

    // The window at the placement (150, 150 when it has none), always 400 x 315, hidden until shown; null when the
    // frame cannot be built.
    static WaypointsWnd* Create(const WindowPlacement* placement, Glyph* parent);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // A new waypoint at the position through the edit dialog; refused (message box 1036, false) when 100 are kept.
    // With a screen position (screenX >= 0) the dialog goes there and is marked placed-from-map.
    static bool CreateWaypoint(WaypointsWnd* window, int32_t screenX, double x, double y, double z, int32_t screenY);
    // Appends a row for a copy of the record; its id.
    static uint64_t AddRow(const WaypointRecord& record, WaypointsWnd* window);
    // Takes the dialog's values: updates the edited row, or adds a row for a new waypoint; saves the layout.
    static void ApplyEdit(WaypointsWnd* window);
    // Rows for the table's slots from the last to the first (slots at x = 0 and y = 0 are empty); then the stored
    // selection (kNoSelection clears the selection and the active waypoint).
    static void Load(const WaypointTable& table, uint8_t selected, WaypointsWnd* window);
    // One "WAYPOINT_%d=%s,%d,%d,%d" line (CR LF) per row, in row order; coordinates truncated and saturated.
    static void Save(WaypointsWnd* window, std::string* out);
    static uint8_t GetSelected(WaypointsWnd* window);
    static void SetSelected(uint8_t index, WaypointsWnd* window);
    // Clears the active waypoint and the selection.
    static void Clear(WaypointsWnd* window);

    Glyph* List() const;
    int32_t RowCount() const;
    // The record of row index (list order); null out of range.
    const WaypointRecord* RecordAt(int32_t index) const;

    uint8_t option = 0;  // the layout's "asw", kept for the file
    WaypointEditWnd* editor = nullptr;

private:
    struct Entry {
        uint64_t id;
        WaypointRecord record;
    };
    Entry* FindEntry(uint64_t id);
    Entry* EntryOfRow(int32_t index);
    const Entry* EntryOfRow(int32_t index) const;
    void SetRowCells(Glyph* row, const WaypointRecord& record);
    void DeleteSelected();
    void EditSelected();
    void ChooseRow(int32_t index);
    WaypointEditWnd* Editor();

    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

// The window of the layout's request: the stored option and selection, rows from the program's waypoint table.
class UIMgr;
WaypointsWnd* MakeWaypointsWindow(const WindowPlacement* placement, uint8_t option, uint8_t selected);
// The UI manager's waypoints window, null when it does not exist.
WaypointsWnd* TheWaypointsWnd();
// Shows the waypoints window when hidden, hides it when shown; nothing without it.
void ToggleWaypointsWnd();

// A value truncated towards zero and held within the 32-bit range (NaN reads 0).
int32_t SaturateToInt(double value);

// The strategic map's pull towards a centre: false when the point lies farther than radius from it (in x and y);
// otherwise out = |d| x (d / |d|) x strength / radius per axis, d = point - centre.
bool MapFalloff(const float point[2], const float centre[2], float out[2], float strength, float radius);
