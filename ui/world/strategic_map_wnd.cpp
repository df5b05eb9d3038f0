// The strategic map: "maps.inf", map cells and picking, zoom and Overhead, drawing of zone maps and the overhead
// picture with their markers, pointer input (drag, wheel, Ctrl-click teleport, right-click waypoint), hover
// tooltips, the member-query timer and the filter menu.
#include "ui/world/strategic_map_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/v3d_2d.h"
#include "ui/waypoints_wnd.h"
#include "ui/world/map_links.h"
#include "ui/world/map_local.h"
#include "ui/world/map_markers.h"
#include "ui/world/radar_wnd.h"

namespace {

// The window the free functions below act on. It is set through SetTheStrategicMap and may be
// null, so they test it before use.
StrategicMapWnd* g_map = nullptr;

// The wait between two member queries, used for the first deadline and for each later one.
constexpr double kMemberQuerySeconds = 15.0;
// The longest piece of a line that counts. Build's read buffer is one byte larger for the
// terminator, and the parser cuts at the same length.
constexpr size_t kLineLimit = 511;

using map_local::Round;

// Copies a field of at most capacity - 1 bytes.
void CopyField(const char* from, size_t length, char* out, size_t capacity) {
    // A longer field is cut rather than refused, and the last byte is kept for the terminator, so
    // the capacity must be at least 1.
    const size_t n = std::min(length, capacity - 1);
    std::memcpy(out, from, n);
    out[n] = 0;
}

// A map's range from min to max in cells, in double: the file's ends may lie the whole int range apart.
double MapRangeSpan(int32_t min, int32_t max) {
    // Subtracting as int would overflow for ends such as -2147483648 and 2147483647; as double the
    // span 4294967295 is exact.
    return double(max) - double(min);
}

// The field ends at a comma and not at a terminator, so it is copied before strtol reads it. A
// field without a leading number gives 0.
int32_t ParseInt(const char* from, size_t length) {
    char buffer[32];
    CopyField(from, length, buffer, sizeof buffer);
    return int32_t(std::strtol(buffer, nullptr, 10));
}

}  // namespace

// ---- "maps.inf" -----------------------------------------------------------------------------------------------------

std::vector<MapEntry> ParseMapsInf(const char* text, size_t size) {
    std::vector<MapEntry> maps;
    if (!text)
        return maps;
    size_t at = 0;
    while (at < size && maps.size() < kMaxMapEntries) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        // A line longer than the reader's buffer is read in pieces; only its first piece counts as a line here.
        const size_t length = std::min(end - at, kLineLimit);
        const char* line = text + at;
        at = end + 1;
        size_t n = length;
        // Line ends of "\r\n" files and stray zero bytes are cut off here, so they do not end up
        // in the last field.
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == 0))
            --n;
        if (length == 0 || line[0] == ' ' || line[0] == ';' || line[0] == '\r' || line[0] == '\n' || n == 0)
            continue;
        MapEntry e;
        size_t field = 0, start = 0;
        // The loop runs up to and including n, so the end of the line closes the last field as a
        // comma would. "A,b" fills just the name and the file and keeps the entry's initial
        // numbers; whatever follows the seventh field is ignored.
        for (size_t i = 0; i <= n && field < 7; ++i) {
            if (i < n && line[i] != ',')
                continue;
            const char* f = line + start;
            const size_t flen = i - start;
            switch (field) {
                case 0:
                    CopyField(f, flen, e.name, sizeof e.name);
                    break;
                case 1:
                    CopyField(f, flen, e.file, sizeof e.file);
                    break;
                case 2:
                    e.minX = ParseInt(f, flen);
                    break;
                case 3:
                    e.minY = ParseInt(f, flen);
                    break;
                case 4:
                    e.maxX = ParseInt(f, flen);
                    break;
                case 5:
                    e.maxY = ParseInt(f, flen);
                    break;
                case 6:
                    e.priority = ParseInt(f, flen);
                    break;
                default:
                    break;
            }
            ++field;
            start = i + 1;
        }
        maps.push_back(e);
    }
    return maps;
}

// ---- Cells ----------------------------------------------------------------------------------------------------------

bool MapCells::ToCell(double x, double y, double* cx, double* cy) const {
    // A world cell is 4096 units wide and the whole world spans 2048 map cells, with y turned over
    // because map rows run downward. With 8 cells each way, the point (16384, 16384) gives cx 1024
    // and cy 1023. Without positive cell counts the outputs stay untouched.
    if (cellsX <= 0 || cellsY <= 0)
        return false;
    *cx = x / 4096.0 * 2048.0 / double(cellsX);
    *cy = 2048.0 - y / 4096.0 * 2048.0 / double(cellsY) - 1.0;
    return true;
}

bool MapCells::ToWorld(double cx, double cy, double* x, double* y) const {
    // The exact inverse of ToCell: with 8 cells each way, cx 1024 and cy 1023 lead back to (16384,
    // 16384). A change to one formula needs the same change in the other.
    if (cellsX <= 0 || cellsY <= 0)
        return false;
    *x = cx * 4096.0 * double(cellsX) / 2048.0;
    *y = (2048.0 - cy - 1.0) * 4096.0 * double(cellsY) / 2048.0;
    return true;
}

bool MapCells::ToMap(const MapEntry& map, double x, double y, double* u, double* v) const {
    // The result is the fraction of the map's range, 0 at its minimum and 1 at its maximum: cell
    // 1024 on a map from 512 to 1536 gives 0.5. Points off the map are not refused but give values
    // below 0 or above 1. An empty or reversed range fails, which also keeps the division from a
    // zero span.
    double cx, cy;
    if (map.maxX <= map.minX || map.maxY <= map.minY || !ToCell(x, y, &cx, &cy))
        return false;
    *u = (cx - map.minX) / MapRangeSpan(map.minX, map.maxX);
    *v = (cy - map.minY) / MapRangeSpan(map.minY, map.maxY);
    return true;
}

bool MapCells::Contains(const MapEntry& map, double x, double y) const {
    double cx, cy;
    if (map.maxX <= map.minX || map.maxY <= map.minY || !ToCell(x, y, &cx, &cy))
        return false;
    // The minimum belongs to the map and the maximum does not, so of two maps that share an edge
    // just one holds a point on it.
    return map.minX <= cx && cx < map.maxX && map.minY <= cy && cy < map.maxY;
}

// ---- The window -----------------------------------------------------------------------------------------------------

StrategicMapWnd* TheStrategicMap() {
    return g_map;
}

void SetTheStrategicMap(StrategicMapWnd* map) {
    g_map = map;
}

bool StrategicMapHasMemberTimer() {
    return g_map && g_map->memberTimer;
}

void StrategicMapStartMemberQuery() {
    if (g_map)
        g_map->StartMemberQueryTimer();
}

StrategicMapWnd::StrategicMapWnd() {
    // Paired with RemoveResetEntry in the destructor; the entry must not outlive the window.
    overheadView.AddResetEntry();
}

StrategicMapWnd::~StrategicMapWnd() {
    // The popup code has to let go of the menu while the glyph still exists, so Forget comes
    // before Free.
    if (filterMenu) {
        PopupMenu::Forget(filterMenu);
        Glyph::Free(filterMenu);
    }
    for (MapEntry& m : maps)
        if (m.texture && MapWorldLinks().freeTexture)
            MapWorldLinks().freeTexture(m.texture);
    overheadView.Release();
    overheadView.RemoveResetEntry();
    // Another window may have been registered since, and its pointer must survive the end of this
    // one.
    if (g_map == this)
        g_map = nullptr;
}

bool StrategicMapWnd::Build(Glyph* parent, const WindowPlacement* placement, const char* mapsFile, VFDIR* dataDir) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One negative coordinate is enough to replace both with the default place.
    if (p.x < 0 || p.y < 0) {
        p.x = 0;
        p.y = 112;
    }
    p.width = std::max(p.width, kMinWidth);
    // The height always follows from the width, whatever the placement says, so that the map below
    // the toolbar is square.
    p.height = p.width + kToolbarHeight;
    if (!BuildFrame(this, parent, 1, GWF_TITLED | GWF_CLOSE | GWF_MINIMIZE | GWF_RESIZABLE, &p, "Strategic Map") ||
        !client)
        return false;
    squareClient = true;
    squareExtra = kToolbarHeight;
    SetMinClientSize(this, kMinWidth, kMinWidth + kToolbarHeight);

    // The zone maps.
    if (VFFILE* file = mapsFile ? VF_Open(dataDir, mapsFile, "r") : nullptr) {
        std::string text;
        char line[kLineLimit + 1];
        // Long lines arrive in pieces and are joined again here, so the parser sees them whole and
        // cuts them itself. The size test stops a huge file at about 1 MiB.
        while (VF_Gets(line, sizeof line, file) && text.size() < (1u << 20))
            text += line;
        VF_Close(file);
        maps = ParseMapsInf(text.data(), text.size());
        // An entry without a file name, or without a loader hook, keeps no texture from here;
        // PaintZoneMap then draws its markers without a picture.
        for (MapEntry& m : maps)
            if (m.file[0] && MapWorldLinks().loadTexture)
                m.texture = MapWorldLinks().loadTexture(m.file);
    }

    int32_t w = 0;
    GetClientSize(this, &w, nullptr);
    if (Glyph* bar = CreateControl(client, PictureClassId, w, 5, 0, 25, kBottomBar, nullptr, "none", nullptr))
        Picture::SetPicture(bar, GlyphClass::GetDefaultSkin()
                                     ? V3D_MatLib_FindBitmap(GlyphClass::GetDefaultSkin(), "windowbottom")
                                     : nullptr);
    mapList = CreateControl(client, ComboboxClassId, 180, 20, 10, 3, -1, nullptr, nullptr, nullptr);
    // Rows are added in the order of maps, so a row number is also an index into maps.
    // RebuildMapList and the selection handling rely on it.
    if (Glyph* list = mapList ? Combobox::GetListBox(mapList) : nullptr)
        for (const MapEntry& m : maps)
            ListBox::AddTextRow(list, m.name);
    if (Glyph* box = CreateControl(client, CheckBoxClassId, 80, 16, 198, 4, kOverheadBox, "Overhead", nullptr,
                                   nullptr))
        CheckBox::SetChecked(box, overhead ? 1 : 0);
    if (Glyph* out = CreateControl(client, ButtonClassId, 12, 12, 285, 7, kZoomOut, nullptr, "collapse", "Zoom Out"))
        Glyph::Enable(out, 0);
    CreateControl(client, ButtonClassId, 12, 12, 305, 7, kZoomIn, nullptr, "expand", "Zoom In");
    CreateControl(client, ButtonClassId, 12, 12, w - 20, 6, kFilter, nullptr, "filter", "Filter");
    overheadView.CreateTargets();
    lineTooltip = CreateTooltip(" ", nullptr, 0);
    multiTooltip = CreateTooltip(" \n ", nullptr, 1);
    return true;
}

void StrategicMapWnd::SetAlpha(int32_t kind, int32_t alpha) {
    GameWindow::SetAlpha(kind, alpha);
}

void StrategicMapWnd::Show(bool show, bool playSound) {
    if (playSound && MapWorldLinks().playSound)
        MapWorldLinks().playSound(show ? "map_open" : "map_close");
    // The map has played its own sound above, so the base class is told to play none.
    GameWindow::Show(show, false);
    if (!show)
        return;
    StartMemberQueryTimer();
    MapPlayer player;
    if (ShowsFloorPlan())
        return;  // the floor plan stays; no zone map is current
    if (MapWorldLinks().player && MapWorldLinks().player(&player)) {
        const int32_t pick = PickMap(player.position[0], player.position[1]);
        // Remembered so that the next Update does not take the same pick for a change and select
        // it once more.
        lastPick = pick;
        SelectMap(pick, false);
    }
}

// ---- Picking and zoom -----------------------------------------------------------------------------------------------

int32_t StrategicMapWnd::PickMap(double x, double y) const {
    const bool currentValid = current >= 0 && size_t(current) < maps.size();
    int32_t best = -1;
    // The current map starts as the one to beat and the loop asks for a strictly higher priority,
    // so it is kept on a tie. With a current map of priority 2 around the point, another of
    // priority 2 changes nothing and one of priority 3 wins. Where the current map does not hold
    // the point, -1 lets any priority from 0 up win.
    int32_t bestPriority = currentValid && cells.Contains(maps[size_t(current)], x, y)
                               ? maps[size_t(current)].priority
                               : -1;
    if (bestPriority >= 0)
        best = current;
    for (size_t i = 0; i < maps.size(); ++i) {
        if (maps[i].priority > bestPriority && cells.Contains(maps[i], x, y)) {
            bestPriority = maps[i].priority;
            best = int32_t(i);
        }
    }
    if (bestPriority < 0)
        return -1;
    // A find of priority 0 other than the current map is answered with the first entry of the
    // list, whichever entry held the point.
    if (bestPriority == 0 && best != current)
        return maps.empty() ? -1 : 0;
    return best;
}

void StrategicMapWnd::SelectMap(int32_t index, bool fromPlayer) {
    // An index out of range, -1 included, means no current map, and later code tests for current
    // below 0 before it indexes maps.
    current = index >= 0 && size_t(index) < maps.size() ? index : -1;
    // When the player chose the row, the list shows it already and just Overhead has to give way
    // to the map. Otherwise the list and its text are brought in line with the new map.
    if (fromPlayer) {
        SetOverhead(false);
    } else {
        // While this is set, OnEvent ignores selection messages from the list, so a change made by
        // the program is not taken for a choice of the player.
        programSelection = true;
        if (Glyph* list = mapList ? Combobox::GetListBox(mapList) : nullptr) {
            if (current >= 0)
                ListBox::SetRowSelectedQuiet(list, current, 1);
            else
                ListBox::ClearSelection(list);
        }
        if (mapList)
            Combobox::SetText(mapList, current >= 0 ? maps[size_t(current)].name : "");
        programSelection = false;
    }
    if (zoom >= 2)
        CentreOnPlayer();
}

void StrategicMapWnd::SetOverhead(bool on) {
    overhead = on;
    if (Glyph* box = client ? Glyph::FindChildById(client, kOverheadBox) : nullptr)
        CheckBox::SetChecked(box, on ? 1 : 0);
    // Asks for a new overhead picture at each switch, as the old one may show another place.
    overheadView.dirty = 1;
    RefreshZoomButtons();
}

void StrategicMapWnd::RefreshZoomButtons() {
    if (!client)
        return;
    Glyph* in = Glyph::FindChildById(client, kZoomIn);
    Glyph* out = Glyph::FindChildById(client, kZoomOut);
    // Outdoors the zoom runs on into Overhead and back, so both buttons stay; inside it runs 1 to 3 only.
    Glyph::Show(in, 1);
    Glyph::Show(out, 1);
    // Inside, zoom 1 disables the out button and zoom 3 the in button; the values between leave
    // both enabled.
    if (inInterior) {
        Glyph::Enable(in, zoom < 3 ? 1 : 0);
        Glyph::Enable(out, zoom > 1 ? 1 : 0);
        return;
    }
    Glyph::Enable(in, 1);
    // Zooming out ends at the zone map at zoom 1, the one outdoor state where the button is
    // disabled.
    Glyph::Enable(out, (zoom > 1 || overhead) ? 1 : 0);
}

void StrategicMapWnd::Zoom(bool in) {
    if (inInterior) {
        // Inside an interior the zoom runs 1 to 3 over the floor plan (or the zone map), never into Overhead.
        zoom = std::clamp(zoom + (in ? 1 : -1), 1, 3);
        // The floor plan takes its centre from the player each time it is drawn, so only a zone
        // map needs its stored centre moved here.
        if (zoom == 1 && !overhead)
            centreU = centreV = 0.5;
        else if (!ShowsFloorPlan())
            CentreOnPlayer();
        RefreshZoomButtons();
        return;
    }
    // Outdoors the steps in are 1, 2, 3 and then Overhead. Overhead is kept with zoom 1, so a step
    // out fails the zoom > 1 test, reaches the overhead branch and returns to the zone map at zoom
    // 3.
    if (in) {
        if (overhead)
            return;  // the overhead view has one scale
        if (zoom < 3) {
            ++zoom;
        } else {
            SetOverhead(true);
            zoom = 1;
        }
    } else {
        if (zoom > 1) {
            --zoom;
        } else if (overhead) {
            SetOverhead(false);
            zoom = 3;
        } else {
            return;
        }
        // At zoom 1 the whole map is in view and 0.5 is its one valid centre, so this leaves
        // before CentreOnPlayer.
        if (zoom == 1 && !overhead) {
            centreU = centreV = 0.5;
            RefreshZoomButtons();
            return;
        }
    }
    RefreshZoomButtons();
    CentreOnPlayer();
}

void StrategicMapWnd::MapArea(float* left, float* top, float* half) const {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    const int32_t areaH = h - kToolbarHeight;
    // The square takes the shorter side of the area below the toolbar, and half of it gets 0.5
    // added: a side of 400 gives half 200.5 and so a square 401 wide. Left and top are screen
    // coordinates.
    const float s = float(std::min(w, areaH));
    *half = s / 2.0f + 0.5f;
    *left = client ? float(client->absX) : 0.0f;
    *top = client ? float(client->absY + kToolbarHeight) : 0.0f;
}

void StrategicMapWnd::CentreOnPlayer() {
    MapPlayer player;
    if (current < 0 || !MapWorldLinks().player || !MapWorldLinks().player(&player))
        return;
    const MapEntry& m = maps[size_t(current)];
    double u, v;
    // A player who is off this map gives no useful centre, so the view goes to the middle of the
    // map.
    if (!cells.Contains(m, player.position[0], player.position[1]) ||
        !cells.ToMap(m, player.position[0], player.position[1], &u, &v)) {
        centreU = centreV = 0.5;
        return;
    }
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // The lower bound of 1 keeps the divisions by S below from a zero when the window is very
    // small.
    const double W = std::max(1, w), H = std::max(1, h - kToolbarHeight);
    const double S = std::min(W, H);
    // Half of the part in view, as a fraction of the map: 0.25 at zoom 2. A player at u 0.1 is
    // then centred at 0.25, so the view stops at the map's edge. An area of 600 by 400 lowers the
    // upper bound for u from 0.75 to 0.5. The inner max keeps the upper bound from falling below
    // the lower, which clamp requires.
    const double hh = 0.5 / double(zoom);
    centreU = std::clamp(u, hh, std::max(hh, 1 - hh - 2 * hh * (W - S) / S));
    centreV = std::clamp(v, hh, std::max(hh, 1 - hh - 2 * hh * (H - S) / S));
}

// ---- Member query ---------------------------------------------------------------------------------------------------

void StrategicMapWnd::StartMemberQueryTimer() {
    if (memberTimer)
        return;
    const double now = WindowService::Now();
    bool hasGroup = false;
    // The callback does nothing, since just the walk's answer is wanted: whether there is a group
    // at all. The timer below starts without a group too, so that one joined later is still
    // queried.
    if (MapWorldLinks().forEachTeamRecord)
        hasGroup = MapWorldLinks().forEachTeamRecord([](const MapTeamEntry&, void*) {}, nullptr);
    if (hasGroup && MapWorldLinks().sendTeamMemberQuery)
        MapWorldLinks().sendTeamMemberQuery();
    memberTimer = true;
    memberTimerNext = now + kMemberQuerySeconds;
}

void StrategicMapWnd::TickMemberQuery(double now) {
    if (!memberTimer || now < memberTimerNext)
        return;
    // The next deadline counts from now and not from the missed one, so a long pause leads to one
    // query and not to a burst. It moves on before the overhead test: a turn skipped there is
    // dropped, as the overhead picture draws no team records.
    memberTimerNext = now + kMemberQuerySeconds;
    if (overhead)
        return;
    const bool hasGroup = MapWorldLinks().forEachTeamRecord &&
                          MapWorldLinks().forEachTeamRecord([](const MapTeamEntry&, void*) {}, nullptr);
    if (hasGroup && MapWorldLinks().sendTeamMemberQuery)
        MapWorldLinks().sendTeamMemberQuery();
}

MapLevel* StrategicMapWnd::Level() const {
    // Null outdoors, whatever the hook would answer, so callers must test the result.
    return inInterior && MapWorldLinks().levelMap ? MapWorldLinks().levelMap() : nullptr;
}

void StrategicMapWnd::RebuildMapList() {
    Glyph* list = mapList ? Combobox::GetListBox(mapList) : nullptr;
    if (!list)
        return;
    programSelection = true;
    ListBox::DeleteAllRows(list);
    for (const MapEntry& m : maps)
        ListBox::AddTextRow(list, m.name);
    for (const MapEntry& f : floors)
        ListBox::AddTextRow(list, f.name);
    // Floors are listed after all the maps: with 5 maps, floor 2 is row 7. OnEvent splits a chosen
    // row by the same rule.
    const int32_t row = currentFloor >= 0 ? int32_t(maps.size()) + currentFloor : current;
    if (row >= 0)
        ListBox::SetRowSelectedQuiet(list, row, 1);
    Combobox::SetText(mapList, currentFloor >= 0 ? floors[size_t(currentFloor)].name
                               : current >= 0   ? maps[size_t(current)].name
                                                : "");
    programSelection = false;
}

void StrategicMapWnd::EnterInterior() {
    // Set before Level is called, which answers null as long as this is false.
    inInterior = true;
    floors.clear();
    MapLevel* level = Level();
    // A count from the level is held between 0 and the limit for maps, so neither a negative nor a
    // huge one reaches the loop.
    const int32_t count = level ? std::clamp(level->FloorCount(), 0, int32_t(kMaxMapEntries)) : 0;
    for (int32_t i = 0; i < count; ++i) {
        MapEntry floor;
        floor.kind = 1;
        floor.floor = i;
        floors.push_back(floor);
    }
    // The Overhead box stands for the floor plan inside: it follows whether the level has one.
    floorPlan = level && count > 0 && level->HasFloorPlan();
    // With -1 here, the first floor that Update finds counts as a change and gets selected.
    playerFloor = -1;
    currentFloor = -1;
    SetOverhead(floorPlan);
    if (Glyph* box = client ? Glyph::FindChildById(client, kOverheadBox) : nullptr)
        Glyph::Enable(box, floorPlan ? 1 : 0);
    if (floorPlan) {
        // The plan takes the place of the zone map, and the list can show one of them. A level
        // without a plan keeps the current map on screen.
        current = -1;
        zoom = std::clamp(zoom, 1, 3);
    }
    RebuildMapList();
}

void StrategicMapWnd::LeaveInterior() {
    inInterior = false;
    floors.clear();
    floorPlan = false;
    currentFloor = -1;
    playerFloor = -1;
    // PickMap answers -1 or an index, so -2 differs from every pick and Update selects again, even
    // when no map holds the player.
    lastPick = -2;  // pick the zone map again
    if (Glyph* box = client ? Glyph::FindChildById(client, kOverheadBox) : nullptr)
        Glyph::Enable(box, 1);
    RebuildMapList();
    RefreshZoomButtons();
}

void StrategicMapWnd::SelectFloor(int32_t floor) {
    // A floor and a zone map exclude each other. A number out of range clears the floor but leaves
    // the current map as it was.
    currentFloor = floor >= 0 && size_t(floor) < floors.size() ? floor : -1;
    if (currentFloor >= 0)
        current = -1;
    RebuildMapList();
}

void StrategicMapWnd::Update() {
    // The query timer and the cell counts come before the player test, so they also run while
    // there is no player.
    TickMemberQuery(WindowService::Now());
    if (MapWorldLinks().worldCells)
        MapWorldLinks().worldCells(&cells.cellsX, &cells.cellsY);
    MapPlayer player;
    if (!MapWorldLinks().player || !MapWorldLinks().player(&player))
        return;
    // The change between inside and outside is handled first, because the code below depends on
    // the floor list and the plan flag that it sets.
    if (player.inInterior != inInterior) {
        if (player.inInterior)
            EnterInterior();
        else
            LeaveInterior();
    }
    if (inInterior) {
        MapLevel* level = Level();
        if (!floorPlan || !level)
            return;
        // Follow the floor the player is on; the plan shows it when the floor changes.
        level->SetViewerPosition(player.position);
        const int32_t floor = level->CurrentFloor();
        // Just a change of the player's own floor selects one. A floor picked by hand in the list
        // therefore stays on show until the player moves to another.
        if (floor >= 0 && floor != playerFloor) {
            playerFloor = floor;
            SelectFloor(floor);
        }
        return;
    }
    const int32_t pick = PickMap(player.position[0], player.position[1]);
    // The same rule outdoors: a map chosen by hand stays until the pick for the player's position
    // changes.
    if (pick != lastPick) {
        lastPick = pick;
        SelectMap(pick, false);
    }
}

void StrategicMapWnd::RenderOverhead() {
    overheadView.Render(kOverheadExtent, kOverheadExtent);
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

bool StrategicMapWnd::MapPointOnScreen(double x, double y, float* sx, float* sy) const {
    // Markers, hover texts and the player's arrow all get their place here, apart from those of
    // the floor plan's own drawing. The branches must match what Paint draws, or markers drift off
    // the picture beneath them.
    float left, top, half;
    MapArea(&left, &top, &half);
    if (ShowsFloorPlan()) {
        MapPlayer player;
        MapLevel* level = Level();
        if (!level || !MapWorldLinks().player || !MapWorldLinks().player(&player))
            return false;
        // Points without a height of their own are taken at the player's.
        const double at[3] = {x, y, player.position[2]};
        return level->ToFloorPlan(currentFloor, zoom, zoom > 1 ? player.position : nullptr, at, left, top, 2 * half,
                                  sx, sy);
    }
    if (overhead) {
        MapPlayer player;
        if (!MapWorldLinks().player || !MapWorldLinks().player(&player))
            return false;
        // The player is the centre of this view: a point half the extent away in x lands halfway
        // between the centre and the right edge. Greater y goes up on the screen, hence the minus.
        // Points beyond the extent are refused.
        const double dx = x - player.position[0], dy = y - player.position[1];
        if (std::fabs(dx) > kOverheadExtent || std::fabs(dy) > kOverheadExtent)
            return false;
        *sx = left + half + float(dx * double(half) / kOverheadExtent);
        *sy = top + half - float(dy * double(half) / kOverheadExtent);
        return true;
    }
    if (current < 0)
        return false;  // markers have no place without a map
    double u, v;
    if (!cells.ToMap(maps[size_t(current)], x, y, &u, &v))
        return false;
    // Half the part in view. At zoom 2 with the centre at 0.5 the square shows u from 0.25 to
    // 0.75, so u 0.375 lies a quarter of the way across. Points outside that part still give a
    // position, off the square, which the clip rectangle or InsideSquare has to deal with.
    const double h = 0.5 / double(zoom);
    *sx = left + float((u - (centreU - h)) / (2 * h) * 2 * double(half));
    *sy = top + float((v - (centreV - h)) / (2 * h) * 2 * double(half));
    return true;
}

namespace {

// The entity walks take a plain function and a void pointer, so the lambdas cannot capture. This
// carries what they need and lives on the stack for the length of the walk.
struct MapPaint {
    StrategicMapWnd* map;
    MapPlayer player;
    float left, top, half;
    int32_t alpha;
    float objectiveScale;
};

bool InsideSquare(const MapPaint& p, float x, float y, const V3DBITMAP* picture) {
    // The margin is the picture's full width and height, not half: a picture 16 wide must have its
    // centre at least 16 from the left and right edges. Without a picture the margin is 0.
    const float mw = picture ? float(picture->width) : 0.0f, mh = picture ? float(picture->height) : 0.0f;
    return x >= p.left + mw && x <= p.left + 2 * p.half - mw && y >= p.top + mh && y <= p.top + 2 * p.half - mh;
}

}  // namespace

void StrategicMapWnd::Paint() {
    float left, top, half;
    MapArea(&left, &top, &half);
    int32_t clipX, clipY, clipW, clipH;
    // The caller's clip rectangle is put back afterwards. In between, the map's own keeps markers
    // near the edge from drawing over the toolbar.
    const int hadClip = V3D_GetClipRect(&clipX, &clipY, &clipW, &clipH);
    V3D_SetClipRect(Round(left), Round(top), Round(2 * half), Round(2 * half));
    if (ShowsFloorPlan())
        PaintFloorPlan(left, top, half);
    else if (overhead && !inInterior)
        PaintOverhead(left, top, half);
    else
        PaintZoneMap(left, top, half);
    if (hadClip)
        V3D_SetClipRect(clipX, clipY, clipW, clipH);
    else
        V3D_ClearClipRect();
}

void StrategicMapWnd::PaintZoneMap(float left, float top, float half) {
    // The map follows the window's content alpha but does not fall below 64, so it stays visible
    // in a faint window.
    MapPaint p{this, {}, left, top, half, std::max<int32_t>(contentAlpha, 64), 1.0f};
    const bool havePlayer = MapWorldLinks().player && MapWorldLinks().player(&p.player);
    if (current < 0)
        return;
    const MapEntry& m = maps[size_t(current)];
    const double h = 0.5 / double(zoom);
    if (m.texture)
        V3D_DrawTexturedQuad(m.texture, Round(left), Round(top), Round(left + 2 * half), Round(top + 2 * half),
                             float(centreU - h), float(centreV - h), float(centreU + h), float(centreV + h), 0, 255,
                             255, 255, p.alpha);
    if (!havePlayer)
        return;
    // Objective markers shrink with the map: with half at 225 they are drawn at 0.5 for zoom 1 and
    // at full size from zoom 2 on.
    p.objectiveScale = std::min(1.0f, float(zoom) * half / 450.0f);
    // Team members by their records.
    if (MapWorldLinks().forEachTeamRecord)
        MapWorldLinks().forEachTeamRecord(
            [](const MapTeamEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                // A record with either coordinate at 0 counts as having no position. The waypoints
                // below are tested for 0 in the same spirit.
                if (e.skipped || e.x == 0 || e.y == 0)
                    return;
                const V3DBITMAP* team = GetRadarIcon(RadarIcon::kMapTeamPlayer);
                float x, y;
                if (team && mp->map->MapPointOnScreen(e.x, e.y, &x, &y) && InsideSquare(*mp, x, y, team))
                    DrawImageCentered(team, Round(x), Round(y), mp->alpha);
            },
            &p);
    if (MapWorldLinks().forEachOwnedNpc)
        MapWorldLinks().forEachOwnedNpc(
            [](const MapOwnedNpcEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                float x, y;
                if (mp->map->MapPointOnScreen(e.position[0], e.position[1], &x, &y))
                    DrawMarker(ChooseOwnedNpcMarker(e.marker, false), Round(x), Round(y));
            },
            &p);
    if (MapWorldLinks().forEachObjective)
        MapWorldLinks().forEachObjective(
            [](const MapObjectiveEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                float x, y;
                if (mp->map->MapPointOnScreen(e.position[0], e.position[1], &x, &y))
                    DrawObjectiveMarker(e.icon, Round(x), Round(y), mp->objectiveScale, false);
            },
            &p);
    const double* me = p.player.position;
    if (IsMapFilterShown(kFilterMissionWaypoint)) {
        if (MapWorldLinks().forEachTrackedMission)
            MapWorldLinks().forEachTrackedMission(
                [](const MapMissionEntry& e, void* c) {
                    auto* mp = static_cast<MapPaint*>(c);
                    float x, y;
                    if (e.waypoint[0] != 0 && mp->map->MapPointOnScreen(e.waypoint[0], e.waypoint[1], &x, &y))
                        DrawWaypointMarker(e.waypoint, kMissionWaypoints, mp->player.position, Round(x), Round(y));
                },
                &p);
        double im[3];
        float x, y;
        if (MapWorldLinks().instanceWaypoint && MapWorldLinks().instanceWaypoint(im) && im[0] != 0 && im[1] != 0 &&
            MapPointOnScreen(im[0], im[1], &x, &y))
            DrawWaypointMarker(im, kInstanceWaypoint, me, Round(x), Round(y));
    }
    const ActiveWaypointPosition& custom = ActiveWaypoint();
    float x, y;
    if (IsMapFilterShown(kFilterCustomWaypoint) && custom.x != 0 && custom.y != 0 &&
        MapPointOnScreen(custom.x, custom.y, &x, &y)) {
        const double at[3] = {custom.x, custom.y, custom.z};
        DrawWaypointMarker(at, kCustomWaypoint, me, Round(x), Round(y));
    }
    const V3DBITMAP* arrow = GetRadarIcon(RadarIcon::kPlayer);
    if (arrow && MapPointOnScreen(me[0], me[1], &x, &y)) {
        // At zoom 1 a player beyond the map's edge is shown at the border. The clamp uses the
        // margins of InsideSquare, whose bounds are inclusive, so the moved arrow passes the test
        // below. At higher zoom an arrow out of view is dropped.
        if (zoom == 1) {
            x = std::clamp(x, left + float(arrow->width), left + 2 * half - float(arrow->width));
            y = std::clamp(y, top + float(arrow->height), top + 2 * half - float(arrow->height));
        }
        // The heading counts 3600 to a full turn, and the arrow is drawn half a turn on: a heading
        // of 2700 becomes 4500 and, after the remainder, 900.
        if (InsideSquare(p, x, y, arrow))
            DrawImageRotated(arrow, Round(x), Round(y), (p.player.heading + 1800) % 3600, p.alpha);
    }
}

void StrategicMapWnd::PaintOverhead(float left, float top, float half) {
    // Filled again by the character walk below at each paint. It is cleared before the player
    // test, so a paint that stops there leaves no old names for Hover.
    hoverList.clear();
    MapPaint p{this, {}, left, top, half, 255, 1.0f};
    if (!MapWorldLinks().player || !MapWorldLinks().player(&p.player))
        return;
    if (overheadView.colour) {
        // The square shows the middle half of the picture, 0.25 to each side of the centre, which
        // moves by the view's offset: 4000 in x moves cu to 0.6 and the range to 0.35 to 0.85. The
        // y offset is subtracted because v runs downward.
        const float cu = float(0.5 + overheadView.offset[0] / 40000.0);
        const float cv = float(0.5 - overheadView.offset[1] / 40000.0);
        V3D_DrawTexturedQuadF(overheadView.colour, left, top, left + 2 * half, top + 2 * half, cu - 0.25f,
                              cv - 0.25f, cu + 0.25f, cv + 0.25f, 0, 255, 255, 255, 255);
    }
    if (MapWorldLinks().forEachObject)
        MapWorldLinks().forEachObject(
            [](const MapObjectEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                // An object with neither a facility nor one of the marker flags has nothing to
                // show on the map.
                if (e.marker.facility == 0 && !(e.marker.flags & kMarkerObjectFlags))
                    return;
                if (e.interior)
                    return;  // outdoors: objects of no interior
                int32_t alpha;
                // The difference in height to the player sets the marker's alpha, or drops the
                // marker when HeightAlpha answers false.
                if (!RadarWnd::HeightAlpha(e.position[2] - mp->player.position[2], mp->player.inInterior, &alpha))
                    return;
                float x, y;
                if (mp->map->MapPointOnScreen(e.position[0], e.position[1], &x, &y))
                    DrawMarker(ChooseWorldObjectMarker(e.marker, false, alpha), Round(x), Round(y));
            },
            &p);
    if (MapWorldLinks().forEachOwnedNpc)
        MapWorldLinks().forEachOwnedNpc(
            [](const MapOwnedNpcEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                float x, y;
                if (mp->map->MapPointOnScreen(e.position[0], e.position[1], &x, &y))
                    DrawMarker(ChooseOwnedNpcMarker(e.marker, false), Round(x), Round(y));
            },
            &p);
    if (MapWorldLinks().forEachCharacter)
        MapWorldLinks().forEachCharacter(
            [](const MapCharacterEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                float x, y;
                if (!mp->map->MapPointOnScreen(e.position[0], e.position[1], &x, &y))
                    return;
                const MarkerCharacter& m = e.marker;
                DrawMarker(ChooseCharacterMarker(m, mp->player.scene, 0, false, true, 255, nullptr, nullptr),
                           Round(x), Round(y));
                // The title's first and last characters are cut off, so "(Trader)" is listed as
                // "Trader"; the length test keeps the subtraction from wrapping. Characters
                // without such a title are listed by name, up to 128 characters, when their
                // mission state or flag asks for it.
                if (m.role >= 10 && m.roleTitle && std::strlen(m.roleTitle) >= 2)
                    mp->map->hoverList.push_back(
                        {std::string(m.roleTitle + 1, std::strlen(m.roleTitle) - 2), Round(x), Round(y)});
                else if ((m.missionGiverState == 2 || m.missionGiverState == 4 || (m.flags & 0x4)) && e.name)
                    mp->map->hoverList.push_back({std::string(e.name, strnlen(e.name, 128)), Round(x), Round(y)});
            },
            &p);
    const double* me = p.player.position;
    float x, y;
    if (IsMapFilterShown(kFilterMissionWaypoint)) {
        if (MapWorldLinks().forEachTrackedMission)
            MapWorldLinks().forEachTrackedMission(
                [](const MapMissionEntry& e, void* c) {
                    auto* mp = static_cast<MapPaint*>(c);
                    float wx, wy;
                    if (e.waypoint[0] != 0 && mp->map->MapPointOnScreen(e.waypoint[0], e.waypoint[1], &wx, &wy))
                        DrawWaypointMarker(e.waypoint, kMissionWaypoints, mp->player.position, Round(wx), Round(wy));
                },
                &p);
        double im[3];
        if (MapWorldLinks().instanceWaypoint && MapWorldLinks().instanceWaypoint(im) && im[0] != 0 && im[1] != 0 &&
            MapPointOnScreen(im[0], im[1], &x, &y))
            DrawWaypointMarker(im, kInstanceWaypoint, me, Round(x), Round(y));
    }
    if (MapWorldLinks().forEachObjective)
        MapWorldLinks().forEachObjective(
            [](const MapObjectiveEntry& e, void* c) {
                auto* mp = static_cast<MapPaint*>(c);
                float ox, oy;
                if (mp->map->MapPointOnScreen(e.position[0], e.position[1], &ox, &oy))
                    DrawObjectiveMarker(e.icon, Round(ox), Round(oy), 1.0f, false);
            },
            &p);
    const ActiveWaypointPosition& custom = ActiveWaypoint();
    if (IsMapFilterShown(kFilterCustomWaypoint) && custom.x != 0 && custom.y != 0 &&
        MapPointOnScreen(custom.x, custom.y, &x, &y)) {
        const double at[3] = {custom.x, custom.y, custom.z};
        DrawWaypointMarker(at, kCustomWaypoint, me, Round(x), Round(y));
    }
    // The player is by definition the centre of this view, so the arrow needs no projection.
    if (const V3DBITMAP* arrow = GetRadarIcon(RadarIcon::kPlayer))
        DrawImageRotated(arrow, Round(left + half), Round(top + half), (p.player.heading + 1800) % 3600, 255);
}

void StrategicMapWnd::PaintFloorPlan(float left, float top, float half) {
    // Hover reads this list whenever the overhead flag is set, which is also so for a floor plan,
    // so names left from outdoors have to go.
    hoverList.clear();
    MapPaint p{this, {}, left, top, half, std::max<int32_t>(contentAlpha, 64), 1.0f};
    MapLevel* level = Level();
    if (!level || !MapWorldLinks().player || !MapWorldLinks().player(&p.player))
        return;
    // At zoom 1 the plan is not centred on the player. MapPointOnScreen makes the same choice, and
    // both must agree for hover places to match the drawing.
    const double* centre = zoom > 1 ? p.player.position : nullptr;
    level->DrawFloorPlan(currentFloor, zoom, centre, left, top, 2 * half, p.alpha);
    struct PlanPaint {
        // Bundles the plan's view for the callbacks. At projects a point with its own height,
        // whereas MapPointOnScreen has to borrow the player's.
        MapPaint* paint;
        MapLevel* level;
        int32_t floor, zoom;
        const double* centre;
        bool At(const double position[3], float* x, float* y) const {
            return level->ToFloorPlan(floor, zoom, centre, position, paint->left, paint->top, 2 * paint->half, x, y);
        }
    } pp{&p, level, currentFloor, zoom, centre};
    // 1. The markers of world objects of the player's level, faded by height as inside.
    if (MapWorldLinks().forEachObject)
        MapWorldLinks().forEachObject(
            [](const MapObjectEntry& e, void* c) {
                auto* q = static_cast<PlanPaint*>(c);
                if (e.marker.facility == 0 && !(e.marker.flags & kMarkerObjectFlags))
                    return;
                // Objects outdoors and those of another interior are left out, as they do not
                // belong on this plan.
                if (!e.interior || e.interior != q->paint->player.interior)
                    return;
                int32_t alpha;
                if (!RadarWnd::HeightAlpha(e.position[2] - q->paint->player.position[2], true, &alpha))
                    return;
                float x, y;
                if (q->At(e.position, &x, &y))
                    DrawMarker(ChooseWorldObjectMarker(e.marker, false, alpha), Round(x), Round(y));
            },
            &pp);
    // 2. Characters on this floor (or near, of another level), not the guards' roles 12 and 13 nor the server's
    // own entities.
    if (MapWorldLinks().forEachCharacter)
        MapWorldLinks().forEachCharacter(
            [](const MapCharacterEntry& e, void* c) {
                auto* q = static_cast<PlanPaint*>(c);
                const MarkerCharacter& m = e.marker;
                if (m.role == 12 || m.role == 13 || m.uid.high >= 0xB0000000u)
                    return;
                if (e.interior && !q->level->IsOnFloor(e.position, q->floor))
                    return;
                const double dx = e.position[0] - q->paint->player.position[0];
                const double dy = e.position[1] - q->paint->player.position[1];
                const double dz = e.position[2] - q->paint->player.position[2];
                // 1440000 is 1200 squared, compared with the squared distance to save a root.
                // Someone in a different interior, or outdoors, is drawn up to 1200 units away,
                // height included.
                if (e.interior != q->paint->player.interior && dx * dx + dy * dy + dz * dz > 1440000.0)
                    return;
                float x, y;
                if (q->At(e.position, &x, &y))
                    DrawMarker(ChooseCharacterMarker(m, q->paint->player.scene, 0, false, true, 255, nullptr,
                                                     nullptr),
                               Round(x), Round(y));
            },
            &pp);
    // 3. The tracked missions' waypoints, whatever the filter.
    if (MapWorldLinks().forEachTrackedMission)
        MapWorldLinks().forEachTrackedMission(
            [](const MapMissionEntry& e, void* c) {
                auto* q = static_cast<PlanPaint*>(c);
                float x, y;
                if (e.waypoint[0] != 0 && q->At(e.waypoint, &x, &y))
                    DrawWaypointMarker(e.waypoint, kMissionWaypoints, q->paint->player.position, Round(x), Round(y));
            },
            &pp);
    // 4. The player.
    float x, y;
    if (const V3DBITMAP* arrow = GetRadarIcon(RadarIcon::kPlayer); arrow && pp.At(p.player.position, &x, &y))
        DrawImageRotated(arrow, Round(x), Round(y), (p.player.heading + 1800) % 3600, p.alpha);
}

// ---- Input ----------------------------------------------------------------------------------------------------------

bool StrategicMapWnd::ScreenToWorld(int32_t px, int32_t py, double out[3]) const {
    float left, top, half;
    MapArea(&left, &top, &half);
    // The right and bottom edges are outside, so the fractions below run from 0 up to but not
    // including 1.
    if (px < left || py < top || px >= left + 2 * half || py >= top + 2 * half)
        return false;
    const double fx = (double(px) - left) / (2.0 * half), fy = (double(py) - top) / (2.0 * half);
    if (overhead) {
        MapPlayer player;
        if (!MapWorldLinks().player || !MapWorldLinks().player(&player))
            return false;
        // The inverse of the overhead branch in MapPointOnScreen: fx 0.75 is half the extent to
        // the right of the player. The minus for y is there because screen rows run downward.
        out[0] = player.position[0] + (fx - 0.5) * 2 * kOverheadExtent;
        out[1] = player.position[1] - (fy - 0.5) * 2 * kOverheadExtent;
    } else {
        if (current < 0)
            return false;
        const MapEntry& m = maps[size_t(current)];
        const double h = 0.5 / double(zoom);
        // The inverse of the zone map branch: at zoom 2 with the centre at 0.5, fx 0.25 gives u
        // 0.375. Cells and then world units follow from it.
        const double u = centreU - h + fx * 2 * h, v = centreV - h + fy * 2 * h;
        const double cx = m.minX + u * MapRangeSpan(m.minX, m.maxX), cy = m.minY + v * MapRangeSpan(m.minY, m.maxY);
        if (!cells.ToWorld(cx, cy, &out[0], &out[1]))
            return false;
    }
    // The map has no heights, so z comes from the ground at that point, or is 0 without the hook.
    out[2] = MapWorldLinks().groundHeight ? MapWorldLinks().groundHeight(out[0], out[1]) : 0.0;
    return true;
}

void StrategicMapWnd::Hover(int32_t px, int32_t py) {
    std::string text;
    // The places in the list are those of the last paint. Names under the pointer are joined, one
    // to a line.
    if (overhead)
        for (const HoverEntry& e : hoverList)
            if (IsUnderPointer(e.x, e.y, px, py))
                text = text.empty() ? e.name : text + "\n" + e.name;
    struct Finder {
        StrategicMapWnd* map;
        int32_t px, py;
        bool found;
        std::string text;
    } f{this, px, py, false, text};
    if (IsMapFilterShown(kFilterObjectives) && MapWorldLinks().forEachObjective)
        MapWorldLinks().forEachObjective(
            [](const MapObjectiveEntry& e, void* c) {
                auto* fd = static_cast<Finder*>(c);
                float x, y;
                // The first objective under the pointer wins, and its title and description
                // replace the names gathered above. Mission lines from the next walk are added
                // after a blank line instead, so several can show together.
                if (fd->found || !fd->map->MapPointOnScreen(e.position[0], e.position[1], &x, &y) ||
                    !IsUnderPointer(Round(x), Round(y), fd->px, fd->py))
                    return;
                fd->found = true;
                fd->text = std::string(e.title ? e.title : "") + "\n" + (e.description ? e.description : "");
                // Details are asked for just when the pointer rests on an objective that lacks
                // them, not for the whole list.
                if (e.needsDetails && MapWorldLinks().requestObjectiveDetails)
                    MapWorldLinks().requestObjectiveDetails(e.id);
            },
            &f);
    if (IsMapFilterShown(kFilterMissionWaypoint) && MapWorldLinks().forEachTrackedMission)
        MapWorldLinks().forEachTrackedMission(
            [](const MapMissionEntry& e, void* c) {
                auto* fd = static_cast<Finder*>(c);
                float x, y;
                if (e.waypoint[0] == 0 || !fd->map->MapPointOnScreen(e.waypoint[0], e.waypoint[1], &x, &y) ||
                    !IsUnderPointer(Round(x), Round(y), fd->px, fd->py))
                    return;
                const std::string line = std::string("Mission: ") + (e.name ? e.name : "");
                fd->text = fd->text.empty() ? line : fd->text + "\n\n" + line;
            },
            &f);
    hoverText = f.text;
    ShowMapTooltip(client, multiTooltip, hoverText);
}

void StrategicMapWnd::ToggleFilter(int32_t bit) {
    // The bit is used both as a shift and as an index into filterRows, so a value out of range
    // must not get past here.
    if (bit < 0 || bit >= kFilterBitCount)
        return;
    SetMapFilterFlags(GetMapFilterFlags() ^ (1u << bit));
    if (filterRows[bit])
        CheckBox::SetChecked(filterRows[bit], (GetMapFilterFlags() >> bit & 1) ? 1 : 0);
}

void StrategicMapWnd::ToggleFilterMenu(Glyph* button) {
    // A click on the button while the menu is open closes it, so the button works as a switch.
    if (filterMenu && (filterMenu->flags & GF_SHOWN)) {
        if (PopupMenu::Current() == filterMenu) {
            ClosePopupMenu(true);
            ClosePopupMenu(false);
        } else {
            Glyph::Show(filterMenu, 0);
        }
        return;
    }
    // The menu is built on first use and then kept, so its row boxes stay valid in filterRows
    // until the destructor frees it.
    if (!filterMenu) {
        filterMenu = CreatePopupMenu(kFilterMenuKind, 0);
        if (!filterMenu)
            return;
        auto add = [this](int bit) {
            const MapFilterRow& row = kMapFilterRows[bit];
            Glyph* box = CreateControl(nullptr, CheckBoxClassId, 140, 0, 0, 0, -1, row.label, nullptr, nullptr);
            if (box && row.hasIcon)
                CheckBox::SetCheckedPicture(box, const_cast<V3DBITMAP*>(GetRadarIcon(row.icon)));
            filterRows[bit] = box;
            const bool on = (GetMapFilterFlags() >> bit & 1) != 0;
            AddPopupMenuItem(box, bit, on ? uint32_t(POPUP_ITEM_CHECKED) : 0u, filterMenu);
        };
        // Bits go in from the highest down to 1, then an entry without a control, and bit 0 last.
        // Each entry carries its bit as its id, so the order can change without touching the
        // flags.
        for (int bit = kFilterBitCount - 1; bit >= 1; --bit)
            add(bit);
        AddPopupMenuItem(nullptr, -1, 0, filterMenu);
        add(0);
    }
    // The flags may have changed while the menu was closed, so the boxes are set again at each
    // opening.
    for (int bit = 0; bit < kFilterBitCount; ++bit)
        if (filterRows[bit])
            CheckBox::SetChecked(filterRows[bit], (GetMapFilterFlags() >> bit & 1) ? 1 : 0);
    if (Glyph* cur = PopupMenu::Current(); cur && cur != filterMenu) {
        ClosePopupMenu(true);
        ClosePopupMenu(false);
    }
    // ShowPopupMenu is not told which menu to show, so this one has to be made current first. It
    // opens just below the button.
    PopupMenu::SetCurrent(filterMenu);
    ShowPopupMenu(button->absX, button->absY + button->height, button);
}

int32_t StrategicMapWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (g == client) {
        switch (message) {
            case GM_RESIZED:
                // The new width is in args[1]; the filter button keeps the distance of 20 from the
                // right edge that Build gave it. After the switch the message still goes on to the
                // base class.
                if (Glyph* filter = Glyph::FindChildById(client, kFilter))
                    Glyph::Move(filter, int32_t(args[1]) - 20, 6);
                if (Glyph* bar = Glyph::FindChildById(client, kBottomBar))
                    Glyph::Resize(bar, int32_t(args[1]), 5);
                break;
            case GM_PAINT: {
                // The base class paints first and the map goes on top. Its answer is kept and
                // returned once the map is drawn.
                const int32_t answer = GameWindow::OnEvent(g, message, args);
                RefreshZoomButtons();
                Paint();
                return answer;
            }
            case GM_BUTTON_DOWN: {
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                const int32_t button = int32_t(args[1 + kMessageButtonArg]);
                // With the capture, moves and the release keep coming when the pointer leaves the
                // window during a drag; otherwise dragging could stay set.
                if (Glyph* desktop = Desktop::GetCurrent())
                    Desktop::SetCapture(desktop, client);
                dragging = true;
                lastX = x;
                lastY = y;
                const bool ctrl = EntityShell().ctrlHeld && EntityShell().ctrlHeld();
                double at[3];
                // One press gives at most one teleport, since the flag is set again when a button
                // is released. Without a teleportAllowed hook the teleport counts as allowed.
                // ScreenToWorld comes last, as it fills the position, and a click on the toolbar
                // fails there.
                if (button == 1 && ctrl && teleportArmed &&
                    (!MapWorldLinks().teleportAllowed || MapWorldLinks().teleportAllowed()) &&
                    ScreenToWorld(x, y, at)) {
                    teleportArmed = false;
                    if (MapWorldLinks().teleport)
                        MapWorldLinks().teleport(at[0], at[1], at[2]);
                }
                return 1;
            }
            case GM_BUTTON_UP: {
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                const int32_t button = int32_t(args[1 + kMessageButtonArg]);
                // The capture is given back just when the client still holds it, so one taken by
                // another control meanwhile is left alone.
                if (Glyph* desktop = Desktop::GetCurrent(); desktop && Desktop::GetCapture(desktop) == client)
                    Desktop::SetCapture(desktop, nullptr);
                dragging = false;
                teleportArmed = true;
                double at[3];
                // The hook gets the world position and the screen position of the click.
                if (button == 2 && ScreenToWorld(x, y, at) && MapWorldLinks().newWaypoint)
                    MapWorldLinks().newWaypoint(at[0], at[1], at[2], x, y);
                return 1;
            }
            case GM_WHEEL:
                Zoom(args[3] > 0);
                return 1;
            case GM_POINTER_MOVE: {
                const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
                if (dragging) {
                    if (!overhead && current >= 0) {
                        float left, top, half;
                        MapArea(&left, &top, &half);
                        const double h = 0.5 / double(zoom);
                        // Pixels become a fraction of the map: 100 pixels on a square 400 wide at
                        // zoom 2 move the centre by 0.125. The minus makes the picture follow the
                        // pointer. At zoom 1, h is 0.5 and the clamp holds the centre at 0.5.
                        centreU = std::clamp(centreU - double(x - lastX) / (2 * half) * 2 * h, h, 1 - h);
                        centreV = std::clamp(centreV - double(y - lastY) / (2 * half) * 2 * h, h, 1 - h);
                    }
                    // Kept up to date even when nothing can be dragged, so the map does not jump
                    // once dragging applies.
                    lastX = x;
                    lastY = y;
                } else {
                    Hover(x, y);
                }
                break;
            }
            default:
                break;
        }
    }
    if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        switch (source ? source->controlId : -1) {
            case kZoomIn:
                Zoom(true);
                return 1;
            case kZoomOut:
                Zoom(false);
                return 1;
            case kOverheadBox:
                SetOverhead(CheckBox::IsChecked(source) != 0);
                return 1;
            case kFilter:
                ToggleFilterMenu(source);
                return 1;
            default:
                break;
        }
    }
    if (message == GM_SELECTION_CHANGED && args && mapList &&
        (reinterpret_cast<Glyph*>(args[1]) == mapList ||
         reinterpret_cast<Glyph*>(args[1]) == Combobox::GetListBox(mapList)) &&
        !programSelection) {
        const int32_t row = int32_t(args[2]);
        // Rows from maps.size() on are floors: with 5 maps and 3 floors these are rows 5 to 7, and
        // row 6 is floor 1.
        if (row >= int32_t(maps.size()) && row - int32_t(maps.size()) < int32_t(floors.size())) {
            // A floor: its plan shows (the Overhead box stands for the plan inside).
            SelectFloor(row - int32_t(maps.size()));
            SetOverhead(floorPlan);
            return 1;
        }
        // The floor is given up before the map is selected. As a choice of the player, SelectMap
        // also switches Overhead off, so the zone map shows in place of the plan.
        currentFloor = -1;
        SelectMap(row, true);
        return 1;
    }
    return GameWindow::OnEvent(g, message, args);
}
