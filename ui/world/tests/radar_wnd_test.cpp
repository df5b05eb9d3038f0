// The tactical map: layout from the skin, zoom limits, projection (rim clamp, rotation, the player's own point),
// the height fade, north-up, the faction icon's blinking and the area name's colour by its mode, hover tooltips of
// objectives and missions, and the buttons' commands.
#include "ui/world/radar_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "core/event_listener.h"
#include "gui/glyph_class.h"
#include "gui/widgets/string.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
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

// ---- Interiors -------------------------------------------------------------------------------------------------------

int g_hall = 0, g_cellar = 0;  // two interiors' scene objects

ListenerEvent InteriorEvent(int32_t kind, void* object) {
    ListenerEvent e;
    e.source = EventSource::World;
    e.kind = kind;
    e.object = object;
    return e;
}

TEST_F(RadarTest, InteriorEventsFollowThePlayerAndNameTheBuilding) {
    MapWorldLinks().interiorName = [](const void* object) -> const char* {
        return object == &g_hall ? "Old Mill" : nullptr;
    };
    struct Step {
        EventSource source;
        int32_t kind;
        void* object;
        const void* interior;  // afterwards
        const char* name;
    } const steps[] = {
        {EventSource::World, kListenerEventInteriorEntered, &g_hall, &g_hall, "Old Mill"},
        // An interior whose owner has no name keeps the name shown.
        {EventSource::World, kListenerEventInteriorEntered, &g_cellar, &g_cellar, "Old Mill"},
        // The shell's area events carry areas, not interiors.
        {EventSource::Application, kListenerEventAreaEntered, &g_hall, &g_cellar, "Old Mill"},
        {EventSource::World, kListenerEventInteriorLeft, nullptr, nullptr, ""},
    };
    for (const Step& s : steps) {
        ListenerEvent e = InteriorEvent(s.kind, s.object);
        e.source = s.source;
        EXPECT_FALSE(EventListener::Broadcast(&e));  // never consumed
        EXPECT_EQ(radar->currentInterior, s.interior) << s.kind;
        EXPECT_STREQ(radar->areaName, s.name) << s.kind;
    }
}

// The 2D draws of one paint of the radar, as quads (first two triangles' corners) with their alpha.
struct DrawnQuad {
    float left, top, right, bottom;
    int alpha;
};
std::vector<DrawnQuad> PaintedQuads(RadarWnd* radar) {
    gfx::record::ClearLog();
    GlyphMessage m{};
    m.code = GM_PAINT;
    radar->OnEvent(radar->client, GM_PAINT, &m.source);
    V3D_FlushBatch();
    std::vector<DrawnQuad> quads;
    for (const auto& call : gfx::record::GetLog()) {
        if (call.text.rfind("DrawIndexedPrimitive", 0) != 0 && call.text.rfind("DrawPrimitive", 0) != 0)
            continue;
        std::vector<V3DTLVERTEX> v;
        for (size_t i = 0; i + 32 <= call.data.size(); i += 32) {
            V3DTLVERTEX x;
            std::memcpy(&x, call.data.data() + i, 32);
            v.push_back(x);
        }
        if (v.size() % 6 != 0)
            continue;  // not quads (the discs' fans)
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            DrawnQuad q{v[i].x, v[i].y, v[i].x, v[i].y, int(v[i].diffuse >> 24)};
            for (size_t k = i; k < i + 6; ++k) {
                q.left = std::min(q.left, v[k].x), q.right = std::max(q.right, v[k].x);
                q.top = std::min(q.top, v[k].y), q.bottom = std::max(q.bottom, v[k].y);
            }
            quads.push_back(q);
        }
    }
    return quads;
}

// The alpha of the marker drawn around a screen point (-1: none there).
int AlphaAt(const std::vector<DrawnQuad>& quads, float x, float y) {
    for (const DrawnQuad& q : quads)
        if (q.right - q.left < 12 && q.left <= x + 1 && x - 1 <= q.right && q.top <= y + 1 && y - 1 <= q.bottom)
            return q.alpha;
    return -1;
}

TEST_F(RadarTest, InsideOnlyTheInteriorsEntitiesShowFadedByTheirHeight) {
    AddBitmap("radar_vault", 8, 8);
    LoadRadarIcons(GlyphClass::GetDefaultSkin());
    worldtest::FakeLevel level;
    level.floorBelow = -1150;  // the cellar below is another floor
    worldtest::S().level = &level;
    worldtest::S().player.inInterior = true;
    worldtest::S().player.interior = &g_hall;
    worldtest::S().viewHeading = 0;
    radar->SetNorthUp(true);
    ListenerEvent in = InteriorEvent(kListenerEventInteriorEntered, &g_hall);
    EventListener::Broadcast(&in);
    struct Row {
        bool character;
        const void* interior;
        double x, dz;
        int alpha;  // -1: not drawn
    } const rows[] = {
        {true, &g_hall, -1500, 0, 255},
        {true, &g_hall, -1000, -1100, 42},    // 500 past the start of the fade: (1 - 500 / 600) x 255
        {true, &g_hall, -500, -1201, -1},     // beyond the limit inside
        {true, &g_hall, 0, -1180, -1},        // under the floor the player is on
        {true, nullptr, 500, 0, -1},          // outdoors
        {true, &g_cellar, 1000, 0, -1},       // another interior
        {false, &g_hall, 1500, -900, 127},    // an object: (1 - 300 / 600) x 255
        {false, nullptr, 700, 500, -1},       // an object outdoors
    };
    for (const Row& r : rows) {
        const double at[3] = {r.x, 1000, r.dz};
        if (r.character) {
            MapCharacterEntry e;
            e.marker.uid.high = 0xA0000010u;  // not a player: its dot
            std::copy(at, at + 3, e.position);
            e.interior = r.interior;
            worldtest::S().characters.push_back(e);
        } else {
            MapObjectEntry e;
            e.marker.flags = 0x40000;  // a vault
            std::copy(at, at + 3, e.position);
            e.interior = r.interior;
            worldtest::S().objects.push_back(e);
        }
    }
    const std::vector<DrawnQuad> quads = PaintedQuads(radar);
    for (const Row& r : rows) {
        float x, y;
        ScreenOf(r.x, 1000, &x, &y);
        EXPECT_EQ(AlphaAt(quads, x, y), r.alpha) << r.x;
    }
}

TEST_F(RadarTest, InsideTheLevelMapIsTheBackgroundTheCurrentImageLast) {
    worldtest::FakeLevel level;
    worldtest::S().level = &level;
    worldtest::S().player.inInterior = true;
    worldtest::S().viewHeading = 900;
    struct Case {
        int32_t floors, current;
        bool holds, northUp;
        std::vector<std::string> calls;
    } const cases[] = {
        // Rotating: the base disc turned by -h, the floor's images by the level's own -h'' (h + 300).
        {1, 1, true, false,
         {"viewer", "image -1/-1 at -900 range 2500", "image 0/0 at -1200 range 2500",
          "image 0/2 at -1200 range 2500", "image 0/1 at -1200 range 2500"}},
        // North up: the disc stays, the images keep only the level's own turn.
        {1, 0, true, true,
         {"viewer", "image -1/-1 at 0 range 2500", "image 0/1 at -300 range 2500", "image 0/2 at -300 range 2500",
          "image 0/0 at -300 range 2500"}},
        // No floors: the plain image list.
        {0, 2, true, true,
         {"viewer", "image -1/-1 at 0 range 2500", "image -1/0 at -300 range 2500",
          "image -1/1 at -300 range 2500", "image -1/2 at -300 range 2500"}},
        // A level map that holds no map: followed, nothing drawn (and no overhead disc inside).
        {1, 1, false, false, {"viewer"}},
    };
    for (const Case& c : cases) {
        level.calls.clear();
        level.floors = c.floors;
        level.current = c.current;
        level.holds = c.holds;
        radar->SetNorthUp(c.northUp);
        PaintedQuads(radar);
        EXPECT_EQ(level.calls, c.calls) << c.floors << c.northUp;
    }
    // Outdoors the level map is not asked.
    worldtest::S().player.inInterior = false;
    level.calls.clear();
    PaintedQuads(radar);
    EXPECT_TRUE(level.calls.empty());
}

// ---- Travel-zone outlines -------------------------------------------------------------------------------------------

TEST(RadarOutlines, ColourByWhatTheZoneForbids) {
    struct Case {
        uint32_t flags;
        bool outlined;
        float green;
    } const cases[] = {
        {0x31, false, 0},   // walking, driving and mounts allowed: nothing to show
        {0x61, true, 0.3f}, // walking allowed, no driving: orange
        {0x21, true, 0.3f}, // walking allowed, no driving
        {0x30, true, 0.0f}, // walking forbidden: red
        {0x00, true, 0.0f},
    };
    for (const Case& c : cases) {
        float rgba[4] = {-1, -1, -1, -1};
        EXPECT_EQ(RadarWnd::TravelZoneColour(c.flags, rgba), c.outlined) << c.flags;
        if (c.outlined) {
            EXPECT_FLOAT_EQ(rgba[0], 0.6f);
            EXPECT_FLOAT_EQ(rgba[1], c.green);
            EXPECT_FLOAT_EQ(rgba[2], 0.0f);
            EXPECT_FLOAT_EQ(rgba[3], 1.0f);
        }
    }
}

TEST_F(RadarTest, OutlinePointsProjectUnclampedOntoTheMask) {
    radar->SetNorthUp(true);
    float cx, cy;
    radar->DiscCentre(&cx, &cy);
    const double player[3] = {0, 0, 0};
    const V3DBITMAP* mask = radar->maskPicture;
    ASSERT_NE(mask, nullptr);
    const float tw = float(mask->texture->width), th = float(mask->texture->height);
    struct Case {
        double x, y;
        float sx, sy;  // screen offset from the centre
        float fx, fy;  // place on the mask (0..1 inside)
    } const cases[] = {
        {0, 0, 0, 0, 0.5f, 0.5f},
        {1250, 0, 40, 0, 0.75f, 0.5f},  // half the range: half the radius
        {0, 5000, 0, -160, 0.5f, -0.5f},  // twice the range: past the rim, not clamped; off the mask above
    };
    for (const Case& c : cases) {
        const double at[2] = {c.x, c.y};
        float x, y, u, v;
        ASSERT_TRUE(radar->OutlinePoint(at, player, 0, &x, &y, &u, &v));
        EXPECT_NEAR(x, cx + c.sx, 1e-3) << c.x;
        EXPECT_NEAR(y, cy + c.sy, 1e-3) << c.y;
        EXPECT_NEAR(u, (float(mask->x) + c.fx * float(mask->width)) / tw, 1e-4) << c.x;
        EXPECT_NEAR(v, (float(mask->y) + c.fy * float(mask->height)) / th, 1e-4) << c.y;
    }
}

}  // namespace
