// The strategic map: "maps.inf" reading, map cells and containment, picking by priority with the fallback map, the
// zoom running into Overhead and back, Ctrl-click teleport once per press, and the filter toggles.
#include "ui/world/strategic_map_wnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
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

}  // namespace
