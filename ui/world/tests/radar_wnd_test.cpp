// The tactical map: layout from the skin, zoom limits, projection (rim clamp, rotation, the player's own point),
// the height fade, north-up, the faction icon's blinking and the area name's colour by its mode, hover tooltips of
// objectives and missions, and the buttons' commands.
#include "ui/world/radar_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/string.h"
#include "render/image_readers.h"
#include "ui/ui_shell.h"
#include "ui/world/tests/world_fixture.h"

namespace {

class RadarTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        radar = new RadarWnd;
        ASSERT_TRUE(radar->Build(desktop_, nullptr));
    }
    bool Enabled(int32_t id) const { return Glyph::IsEffectivelyEnabled(radar->Control(id)) != 0; }
    bool Shown(int32_t id) const { return (radar->Control(id)->flags & GF_SHOWN) != 0; }
    void Clicked(int32_t id) {
        GlyphMessage m{};
        m.code = GM_CLICKED;
        m.args[0] = reinterpret_cast<intptr_t>(radar->Control(id));
        radar->OnEvent(radar->client, GM_CLICKED, &m.source);
    }
    // The disc point of a world point (the player at the origin).
    void ScreenOf(double x, double y, float* sx, float* sy) {
        const double target[3] = {x, y, 0}, player[3] = {0, 0, 0};
        radar->ToScreen(target, player, radar->ViewHeading(), true, sx, sy);
    }

    RadarWnd* radar = nullptr;  // owned by the window list
};

TEST_F(RadarTest, LayoutFromTheTacticalMapSection) {
    EXPECT_EQ(radar->discSize, 160);
    EXPECT_EQ(radar->discX, 20);
    EXPECT_EQ(radar->discY, 30);
    EXPECT_EQ(radar->Control(RadarWnd::kZoomIn)->x, 10);  // "ZOOOMIN" as the skin spells it
    EXPECT_EQ(radar->Control(RadarWnd::kMap)->x, 170);
    EXPECT_EQ(radar->Control(RadarWnd::kMap)->width, 16);
    EXPECT_EQ(radar->Control(RadarWnd::kAreaName)->y, 5);  // NAME_Y 0 counts as 5
    EXPECT_FALSE(Shown(RadarWnd::kFaction));
    EXPECT_FALSE(Shown(RadarWnd::kMode));
    radar->SetScale(3);
    EXPECT_FLOAT_EQ(radar->scaleFactor, 1.1155f);
    EXPECT_EQ(radar->discSize, 178);  // 160 x 1.1155 rounded
    EXPECT_EQ(radar->Control(RadarWnd::kMap)->width, 18);
}

TEST_F(RadarTest, ZoomStaysWithinOneToThreeAndDisablesItsButtons) {
    EXPECT_EQ(radar->zoom, 1);
    EXPECT_FALSE(Enabled(RadarWnd::kZoomIn));
    EXPECT_TRUE(Enabled(RadarWnd::kZoomOut));
    for (int i = 0; i < 4; ++i)
        worldtest::WorldTest::Pointer(radar->client, GM_WHEEL, 0, 0, 0, -120);
    EXPECT_EQ(radar->zoom, 3);
    EXPECT_EQ(radar->Range(), 7500);
    EXPECT_FALSE(Enabled(RadarWnd::kZoomOut));
    EXPECT_TRUE(Enabled(RadarWnd::kZoomIn));
    radar->overheadView.dirty = 0;
    for (int i = 0; i < 4; ++i)
        worldtest::WorldTest::Pointer(radar->client, GM_WHEEL, 0, 0, 0, 120);
    EXPECT_EQ(radar->zoom, 1);
    EXPECT_EQ(radar->overheadView.dirty, 1);
    radar->SetZoom(7);
    EXPECT_EQ(radar->zoom, 3);
    radar->SetZoom(-2);
    EXPECT_EQ(radar->zoom, 1);
}

TEST(RadarProjection, RimClampRotationAndThePlayersOwnPoint) {
    const double player[3] = {1000, 1000, 0};
    // Zoom 1: range 2500, radius 80 pixels; a target 5000 away sits at 2250 along its direction.
    const double far[3] = {6000, 1000, 0};
    RadarProjection p = RadarWnd::Project(far, player, 0, true, 2500, 80, false, true, 1);
    EXPECT_FALSE(p.inside);
    EXPECT_NEAR(p.ox, 2250.0f * 80 / 2500, 1e-3);
    EXPECT_NEAR(p.oy, 0, 1e-3);
    p = RadarWnd::Project(far, player, 0, false, 2500, 80, false, true, 1);
    EXPECT_FALSE(p.written);
    // Exactly at the range: inside.
    const double edge[3] = {3500, 1000, 0};
    EXPECT_TRUE(RadarWnd::Project(edge, player, 0, true, 2500, 80, false, true, 1).inside);
    // Rotating: the direction h + 900 is straight up, h straight right.
    const double north[3] = {1000, 2000, 0};  // direction 900
    p = RadarWnd::Project(north, player, 0, true, 2500, 80, false, false, 1);
    EXPECT_NEAR(p.ox, 0, 1e-3);
    EXPECT_NEAR(p.oy, 32, 1e-3);
    p = RadarWnd::Project(north, player, 900, true, 2500, 80, false, false, 1);
    EXPECT_NEAR(p.ox, 32, 1e-3);
    EXPECT_NEAR(p.oy, 0, 1e-3);
    // On the player: the centre, no division by zero.
    p = RadarWnd::Project(player, player, 450, true, 2500, 80, false, false, 1);
    EXPECT_TRUE(p.inside);
    EXPECT_EQ(p.ox, 0);
    EXPECT_EQ(p.oy, 0);
}

TEST(RadarProjection, HeightLimitsAndFade) {
    struct Case {
        double dz;
        bool interior;
        bool shown;
        int32_t alpha;
    };
    const Case cases[] = {{-1100, true, true, 42},  {1201, true, false, 0}, {600, true, true, 255},
                          {4000, false, true, 0},   {4001, false, false, 0}, {2600, false, true, 127},
                          {1200, false, true, 255}};
    for (const Case& c : cases) {
        int32_t alpha = -1;
        EXPECT_EQ(RadarWnd::HeightAlpha(c.dz, c.interior, &alpha), c.shown) << c.dz;
        if (c.shown) {
            EXPECT_EQ(alpha, c.alpha) << c.dz;
        }
    }
}

TEST_F(RadarTest, ModeButtonsFollowNorthUp) {
    radar->SetNorthUp(true);
    EXPECT_TRUE(Shown(RadarWnd::kMode));
    EXPECT_FALSE(Shown(RadarWnd::kModeOff));
    Clicked(RadarWnd::kMode);
    EXPECT_FALSE(radar->northUp);
    EXPECT_TRUE(Shown(RadarWnd::kModeOff));
}

TEST_F(RadarTest, FactionIconBlinksThreeTimesThenStays) {
    radar->SetFactionIcon("faction_bloodsports");
    radar->ShowFactionIcon(0, true);
    int hiddenPaints = 0;
    for (int i = 0; i < 100; ++i) {
        GlyphMessage m{};
        m.code = GM_PAINT_AFTER;
        radar->OnEvent(radar->client, GM_PAINT_AFTER, &m.source);
        hiddenPaints += Shown(RadarWnd::kFaction) ? 0 : 1;
    }
    EXPECT_EQ(hiddenPaints, 27);
    EXPECT_TRUE(Shown(RadarWnd::kFaction));
    radar->ShowFactionIcon(0, false);
    EXPECT_FALSE(Shown(RadarWnd::kFaction));
}

// The faction code's modes 65 and 67 pick the icon kinds that colour the area name with those palette entries; any
// other mode keeps the name's own colour (entry 118).
TEST_F(RadarTest, FactionIconModesColourTheAreaName) {
    static V3DPALETTE palette{};
    const float colours[][4] = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}};
    const int32_t entries[] = {65, 67, 118};
    for (int i = 0; i < 3; ++i)
        std::copy(std::begin(colours[i]), std::end(colours[i]), palette.colors[entries[i]]);
    UiShell().palette = [](int which) -> V3DPALETTE* { return which == 0 ? &palette : nullptr; };
    struct Row {
        int32_t mode, kind;
        int32_t rgb[3];
    };
    const Row rows[] = {{65, 0, {255, 0, 0}}, {67, 1, {255, 255, 0}}, {66, 2, {0, 0, 255}}, {0, 2, {0, 0, 255}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        radar->ShowFactionIcon(0, false);
        radar->SetAreaName("Ridge");
        EXPECT_EQ(RadarWnd::FactionIconKind(r.mode), r.kind);
        radar->ShowFactionIcon(RadarWnd::FactionIconKind(r.mode), true);
        EXPECT_TRUE(Shown(RadarWnd::kFaction));
        int32_t rgba[4] = {};
        String::GetCharColor(radar->Control(RadarWnd::kAreaName), 0, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
        EXPECT_EQ(rgba[0], r.rgb[0]);
        EXPECT_EQ(rgba[1], r.rgb[1]);
        EXPECT_EQ(rgba[2], r.rgb[2]);
    }
    UiShell().palette = nullptr;
}

TEST_F(RadarTest, HoveringAnObjectiveAsksForItsDetailsAndShowsThem) {
    worldtest::S().objectives.push_back({7, 2, {10, 1000, 0}, "Signal Tower", nullptr, true});
    worldtest::S().viewHeading = 0;
    float x, y;
    ScreenOf(10, 1000, &x, &y);
    worldtest::WorldTest::Pointer(radar->client, GM_POINTER_MOVE, int32_t(x), int32_t(y));
    EXPECT_EQ(radar->hoverText, "Signal Tower\n");
    ASSERT_EQ(worldtest::S().requested.size(), 1u);
    EXPECT_EQ(worldtest::S().requested[0], 7);
    // A tracked mission's waypoint under the pointer replaces the objective's text.
    worldtest::S().missions.push_back({"Supply Run", {10, 1000, 0}});
    worldtest::WorldTest::Pointer(radar->client, GM_POINTER_MOVE, int32_t(x), int32_t(y));
    EXPECT_EQ(radar->hoverText, "Mission: Supply Run");
    // Far from every marker: no tooltip.
    worldtest::WorldTest::Pointer(radar->client, GM_POINTER_MOVE, int32_t(x) + 40, int32_t(y) + 40);
    EXPECT_EQ(radar->hoverText, "");
}

TEST_F(RadarTest, CommandsReachTheirOwners) {
    Clicked(RadarWnd::kMap);
    EXPECT_EQ(worldtest::S().strategicToggles, 1);
    Clicked(RadarWnd::kFaction);
    EXPECT_EQ(worldtest::S().scoreToggles, 1);
    Clicked(RadarWnd::kMarket);  // no marketplace opener
    ASSERT_EQ(worldtest::S().chat.size(), 1u);
    EXPECT_EQ(worldtest::S().chat[0], "Marketplace page not found.");
}

TEST_F(RadarTest, AreaNameIsCutTo127Characters) {
    const std::string longName(200, 'a');
    radar->SetAreaName(longName.c_str());
    EXPECT_EQ(std::string(radar->areaName).size(), 127u);
    radar->SetAreaName(nullptr);
    EXPECT_STREQ(radar->areaName, "");
}

}  // namespace
