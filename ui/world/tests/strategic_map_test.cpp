// The strategic map: "maps.inf" reading, map cells and containment, picking by priority with the fallback map, the
// zoom running into Overhead and back, Ctrl-click teleport once per press, and the filter toggles.
#include "ui/world/strategic_map_wnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/list_box.h"
#include "game/entities/entity_links.h"
#include "ui/world/tests/world_fixture.h"

namespace {

TEST(MapsInf, LinesFieldsAndSkips) {
    const std::string text =
        "; comment\n"
        " indented\n"
        "\r\n"
        "World,maps\\world.jpg,0,0,2048,2048,0\r\n"
        "Harbour,maps/harbour.jpg,100,200,300,400,5\n"
        "Short,pic.jpg,1,2\n"
        "NameOnly";
    const std::vector<MapEntry> maps = ParseMapsInf(text.data(), text.size());
    ASSERT_EQ(maps.size(), 4u);
    EXPECT_STREQ(maps[0].name, "World");
    EXPECT_STREQ(maps[0].file, "maps\\world.jpg");
    EXPECT_EQ(maps[0].maxY, 2048);
    EXPECT_EQ(maps[1].priority, 5);
    EXPECT_EQ(maps[1].minY, 200);
    EXPECT_EQ(maps[2].minY, 2);
    EXPECT_EQ(maps[2].maxX, 0);  // missing fields stay 0
    EXPECT_STREQ(maps[3].name, "NameOnly");
    EXPECT_STREQ(maps[3].file, "");
    // Names are cut to 127 characters.
    const std::string longName = std::string(300, 'n') + ",f,0,0,1,1,1\n";
    const std::vector<MapEntry> cut = ParseMapsInf(longName.data(), longName.size());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(std::strlen(cut[0].name), 127u);
}

TEST(MapCellsTest, ProjectionContainmentAndEmptyRanges) {
    MapCells cells{2048, 2048};
    double cx, cy;
    ASSERT_TRUE(cells.ToCell(8192, 8192, &cx, &cy));
    EXPECT_DOUBLE_EQ(cx, 2.0);
    EXPECT_DOUBLE_EQ(cy, 2045.0);
    double x, y;
    ASSERT_TRUE(cells.ToWorld(cx, cy, &x, &y));
    EXPECT_DOUBLE_EQ(x, 8192);
    EXPECT_DOUBLE_EQ(y, 8192);
    MapEntry map;
    map.minX = 0;
    map.minY = 2000;
    map.maxX = 10;
    map.maxY = 2048;
    EXPECT_TRUE(cells.Contains(map, 8192, 8192));
    EXPECT_FALSE(cells.Contains(map, 50000, 8192));
    MapEntry empty = map;
    empty.maxX = empty.minX;  // max <= min: never contains
    EXPECT_FALSE(cells.Contains(empty, 8192, 8192));
    double u, v;
    EXPECT_FALSE(cells.ToMap(empty, 8192, 8192, &u, &v));
    // Ends the whole int range apart (as a "maps.inf" line may give them): the span is taken without overflow.
    const std::string wide = "Wide,wide.tga,-2000000000,0,2000000000,10,1\n";
    const std::vector<MapEntry> wideMaps = ParseMapsInf(wide.data(), wide.size());
    ASSERT_EQ(wideMaps.size(), 1u);
    ASSERT_TRUE(cells.ToMap(wideMaps[0], 8192, 8192, &u, &v));
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(v, 2045.0 / 10.0);
    MapCells none;  // no terrain: nothing projects
    EXPECT_FALSE(none.ToCell(0, 0, &cx, &cy));
    EXPECT_FALSE(none.Contains(map, 8192, 8192));
}

class StrategicMapTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // World: the fallback (priority 0) over everything; Harbour (5) around cells 0..10 x 2040..2048; Island (3)
        // elsewhere.
        dir_.Write("maps.inf",
                   "Island,island.jpg,500,500,600,600,3\n"
                   "World,world.jpg,0,0,2048,2048,0\n"
                   "Harbour,harbour.jpg,0,2040,10,2048,5\n");
        map = new StrategicMapWnd;
        ASSERT_TRUE(map->Build(desktop_, nullptr, "maps.inf"));
        SetTheStrategicMap(map);
        map->Update();  // the terrain's cells
    }
    void TearDown() override {
        SetTheStrategicMap(nullptr);
        EntityShell().ctrlHeld = nullptr;
        WorldTest::TearDown();
    }
    StrategicMapWnd* map = nullptr;
};

TEST_F(StrategicMapTest, BuildIsSquareUnderItsToolbar) {
    ASSERT_EQ(map->maps.size(), 3u);
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(map, &w, &h);
    EXPECT_GE(w, 350);
    int32_t x = -1, y = -1;
    GameWindow::GetPosition(map, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 112);
}

TEST_F(StrategicMapTest, TheMapsComeFromTheDataArchive) {
    // "maps.inf" only in the archive (as the program's data holds it), not on disk: found through the folder.
    VFDIR* archive = VF_CreateDir((dir_ / "data.yfs").c_str());
    ASSERT_NE(archive, nullptr);
    const std::string text = "Vale,vale.jpg,0,0,100,100,1\n";
    ASSERT_EQ(yfsWriteBuffer("/packed_maps.inf", archive->archive, text.data(), uint32_t(text.size())), yfsOK);
    auto* packed = new StrategicMapWnd;
    ASSERT_TRUE(packed->Build(desktop_, nullptr, "packed_maps.inf", archive));
    ASSERT_EQ(packed->maps.size(), 1u);
    EXPECT_STREQ(packed->maps[0].name, "Vale");
    VF_CloseDir(archive);
}

TEST_F(StrategicMapTest, PickingByPriorityWithTheFallbackMap) {
    EXPECT_EQ(map->PickMap(8192, 8192), 2);            // Harbour (5) wins over World (0)
    EXPECT_EQ(map->PickMap(550 * 4096.0, 4096.0 * (2047 - 550)), 0);  // Island
    // Only the priority-0 map holds this point: the first map of the file is shown.
    EXPECT_EQ(map->PickMap(1500 * 4096.0, 4096.0 * 100), 0);
    // Outside every map (beyond the world): none.
    EXPECT_EQ(map->PickMap(-5000, -5000), -1);
    // The current map keeps its place on a tie.
    map->SelectMap(1, false);
    EXPECT_EQ(map->PickMap(1500 * 4096.0, 4096.0 * 100), 1);
}

TEST_F(StrategicMapTest, ZoomRunsIntoOverheadAndBack) {
    map->Zoom(true);
    map->Zoom(true);
    EXPECT_EQ(map->zoom, 3);
    EXPECT_FALSE(map->overhead);
    map->Zoom(true);
    EXPECT_TRUE(map->overhead);
    EXPECT_EQ(map->zoom, 1);
    map->Zoom(true);  // the overhead view has one scale
    EXPECT_EQ(map->zoom, 1);
    map->Zoom(false);
    EXPECT_FALSE(map->overhead);
    EXPECT_EQ(map->zoom, 3);
    map->Zoom(false);
    map->Zoom(false);
    EXPECT_EQ(map->zoom, 1);
    EXPECT_DOUBLE_EQ(map->centreU, 0.5);
    // A choice in the list turns Overhead off; the program's own choice does not.
    map->SetOverhead(true);
    map->SelectMap(0, false);
    EXPECT_TRUE(map->overhead);
    map->SelectMap(1, true);
    EXPECT_FALSE(map->overhead);
}

TEST_F(StrategicMapTest, CtrlClickTeleportsOncePerPress) {
    static bool ctrl = true;
    EntityShell().ctrlHeld = [] { return ctrl; };
    worldtest::S().player.position[0] = 20000;
    worldtest::S().player.position[1] = 20000;
    map->SetOverhead(true);
    float left, top, half;
    map->MapArea(&left, &top, &half);
    const int32_t cx = int32_t(left + half), cy = int32_t(top + half);
    Pointer(map->client, GM_BUTTON_DOWN, cx, cy, 1);
    Pointer(map->client, GM_BUTTON_DOWN, cx, cy, 1);
    ASSERT_EQ(worldtest::S().teleports.size(), 1u);
    Pointer(map->client, GM_BUTTON_UP, cx, cy, 1);
    Pointer(map->client, GM_BUTTON_DOWN, cx + int32_t(half / 2), cy, 1);
    ASSERT_EQ(worldtest::S().teleports.size(), 2u);
    // A quarter of the area to the right: about 5000 units east of the player (the overhead map spans 20000).
    const double expected = 20000 + ((double(cx + int32_t(half / 2)) - left) / (2 * half) - 0.5) * 20000;
    EXPECT_NEAR(std::stod(worldtest::S().teleports[1]), expected, 1.0);
    EXPECT_NEAR(expected, 25000, 150);
    Pointer(map->client, GM_BUTTON_UP, cx, cy, 1);
    ctrl = false;
    Pointer(map->client, GM_BUTTON_DOWN, cx, cy, 1);  // without Ctrl a press only starts a drag
    EXPECT_EQ(worldtest::S().teleports.size(), 2u);
    EXPECT_TRUE(map->dragging);
    Pointer(map->client, GM_BUTTON_UP, cx, cy, 1);
    ctrl = true;
}

TEST_F(StrategicMapTest, RightButtonReleaseOpensANewWaypointThere) {
    static std::string made;
    made.clear();
    MapWorldLinks().newWaypoint = [](double x, double y, double, int32_t, int32_t) {
        made = std::to_string(int(x)) + "," + std::to_string(int(y));
    };
    worldtest::S().player.position[0] = 30000;
    worldtest::S().player.position[1] = 10000;
    map->SetOverhead(true);
    float left, top, half;
    map->MapArea(&left, &top, &half);
    Pointer(map->client, GM_BUTTON_DOWN, int32_t(left + half), int32_t(top + half), 2);
    Pointer(map->client, GM_BUTTON_UP, int32_t(left + half), int32_t(top + half), 2);
    // The player's point, at the area's centre (within a pixel: the overhead area spans 20000 units).
    ASSERT_FALSE(made.empty());
    EXPECT_NEAR(std::stod(made.substr(0, made.find(','))), 30000, 20000 / (2 * half) + 1);
    made.clear();
    Pointer(map->client, GM_BUTTON_UP, int32_t(left - 5), int32_t(top + half), 2);  // outside the map area
    EXPECT_EQ(made, "");
}

TEST_F(StrategicMapTest, FilterTogglesFlipOneBit) {
    SetMapFilterFlags(0);
    map->ToggleFilter(20);
    EXPECT_EQ(GetMapFilterFlags(), 1u << 20);
    map->ToggleFilter(20);
    EXPECT_EQ(GetMapFilterFlags(), 0u);
    map->ToggleFilter(40);  // out of range: ignored
    EXPECT_EQ(GetMapFilterFlags(), 0u);
}

// ---- Interior levels ------------------------------------------------------------------------------------------------

int g_level = 0;  // the interior's scene object

class StrategicInteriorTest : public StrategicMapTest {
protected:
    void Walk(bool inside) {
        worldtest::S().player.inInterior = inside;
        worldtest::S().player.interior = inside ? &g_level : nullptr;
        map->Update();
    }
    int32_t Rows() const { return ListBox::GetRowCount(Combobox::GetListBox(map->mapList)); }
    bool Enabled(int32_t id) const {
        return Glyph::IsEffectivelyEnabled(Glyph::FindChildById(map->client, id)) != 0;
    }
    void Paint() {
        GlyphMessage m{};
        m.code = GM_PAINT;
        map->OnEvent(map->client, GM_PAINT, &m.source);
    }
    worldtest::FakeLevel level;
};

TEST_F(StrategicInteriorTest, TheLevelsFloorsJoinTheListWhileInsideAndItsPlanShows) {
    level.floors = 2;
    worldtest::S().level = &level;
    Walk(true);
    ASSERT_EQ(map->floors.size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(map->floors[size_t(i)].kind, 1);
        EXPECT_EQ(map->floors[size_t(i)].floor, i);
        EXPECT_STREQ(map->floors[size_t(i)].name, "");
    }
    EXPECT_EQ(Rows(), 5);  // the three zone maps, then the floors
    // The level has a plan: Overhead (its box enabled) shows the floor the player is on.
    EXPECT_TRUE(map->overhead);
    EXPECT_TRUE(Enabled(StrategicMapWnd::kOverheadBox));
    EXPECT_EQ(map->currentFloor, 0);
    EXPECT_EQ(map->current, -1);
    ASSERT_TRUE(map->ShowsFloorPlan());
    level.calls.clear();
    Paint();
    EXPECT_EQ(level.calls, std::vector<std::string>({"plan 0 zoom 1"}));
    // The second floor chosen in the list.
    GlyphMessage m{};
    m.code = GM_SELECTION_CHANGED;
    m.args[0] = reinterpret_cast<intptr_t>(map->mapList);
    m.args[1] = 4;
    map->OnEvent(map->client, GM_SELECTION_CHANGED, &m.source);
    EXPECT_EQ(map->currentFloor, 1);
    EXPECT_TRUE(map->ShowsFloorPlan());
    // Out again: the floors leave the list, the zone map is picked anew.
    Walk(false);
    EXPECT_TRUE(map->floors.empty());
    EXPECT_EQ(Rows(), 3);
    EXPECT_FALSE(map->ShowsFloorPlan());
    EXPECT_EQ(map->current, map->PickMap(worldtest::S().player.position[0], worldtest::S().player.position[1]));
}

TEST_F(StrategicInteriorTest, InsideTheZoomRunsOneToThreeAndNeverIntoOverhead) {
    worldtest::S().level = &level;
    Walk(true);
    ASSERT_TRUE(map->ShowsFloorPlan());
    struct Step {
        bool in;
        int32_t zoom;
        bool zoomIn, zoomOut;  // the buttons enabled afterwards
        const char* plan;      // what the paint asks of the level map
    } const steps[] = {
        {true, 2, true, true, "plan 0 zoom 2 on the player"},
        {true, 3, false, true, "plan 0 zoom 3 on the player"},
        {true, 3, false, true, "plan 0 zoom 3 on the player"},  // at 3 inside nothing more
        {false, 2, true, true, "plan 0 zoom 2 on the player"},
        {false, 1, true, false, "plan 0 zoom 1"},
        {false, 1, true, false, "plan 0 zoom 1"},  // at 1 the plan stays (no zone map at 3)
    };
    for (const Step& s : steps) {
        map->Zoom(s.in);
        EXPECT_EQ(map->zoom, s.zoom);
        EXPECT_TRUE(map->overhead);
        EXPECT_EQ(Enabled(StrategicMapWnd::kZoomIn), s.zoomIn) << s.zoom;
        EXPECT_EQ(Enabled(StrategicMapWnd::kZoomOut), s.zoomOut) << s.zoom;
        level.calls.clear();
        Paint();
        EXPECT_EQ(level.calls, std::vector<std::string>({s.plan}));
    }
}

TEST_F(StrategicInteriorTest, ALevelWithoutAPlanKeepsTheZoneMapAndDisablesOverhead) {
    struct Case {
        bool haveLevel, plan;
    } const cases[] = {{true, false}, {false, false}};
    for (const Case& c : cases) {
        Walk(false);
        map->SetOverhead(true);
        level.plan = c.plan;
        worldtest::S().level = c.haveLevel ? &level : nullptr;
        Walk(true);
        EXPECT_FALSE(map->overhead);
        EXPECT_FALSE(Enabled(StrategicMapWnd::kOverheadBox));
        EXPECT_FALSE(map->ShowsFloorPlan());
        EXPECT_EQ(map->floors.size(), c.haveLevel ? 1u : 0u);
    }
}

}  // namespace
