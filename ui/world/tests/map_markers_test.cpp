// The map markers: the icon set's fallbacks, the filter's strictness, and the rules of objects, mounts, characters
// (stealth hiding and fade), waypoints and objectives.
#include "ui/world/map_markers.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/widgets/tests/skin_fixture.h"
#include "render/matlib.h"

namespace {

// Fills a skin with small pictures, loads the icon set from it and lets each test pass plain
// structs to the functions that choose markers. A result is checked by comparing its bitmap
// pointer with the one found in the skin by name. The icon set and the filter flags are shared by
// all tests, so they are set up before and reset after each one.
class MarkersTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        for (int i = 0; i < int(RadarIcon::kCount); ++i) {
            const auto icon = RadarIcon(i);
            // The skin lacks the mount pictures (they fall back to the vehicle's) and the instance waypoint's
            // "_down" (it falls back to "_up").
            if (icon != RadarIcon::kMountActivated && icon != RadarIcon::kMountParked &&
                icon != RadarIcon::kMountSelect && icon != RadarIcon::kImWaypointDown)
                AddBitmap(RadarIconName(icon), 16, 16);
        }
        // These are the only numbered pictures in the skin, so facility 9 and objective 4 exercise
        // the fallbacks.
        AddBitmap("facility_7", 10, 10);
        AddBitmap("objective_3", 20, 12);
        // Comes after the pictures are added, so that an icon is missing only where the loop left
        // it out.
        LoadRadarIcons(skin_);
        // Every kind is on. Tests that narrow the mask do so from here, and TearDown puts it back.
        SetMapFilterFlags(0xFFFFFFFF);
    }
    void TearDown() override {
        // The icons point at bitmaps of the skin, so they are dropped before the base tears it
        // down.
        ResetRadarIcons();
        SetMapFilterFlags(0xFFFFFFFF);
        wtest::SkinTest::TearDown();
    }
    // Icon reads the loaded set, with its fallbacks, while Named asks the skin directly. Comparing
    // the two shows which picture an icon ended up with.
    const V3DBITMAP* Icon(RadarIcon icon) { return GetRadarIcon(icon); }
    const V3DBITMAP* Named(const char* name) { return V3D_MatLib_FindBitmap(skin_, name); }
};

TEST_F(MarkersTest, MissingMountPicturesTakeTheVehiclesAndTheRadarClearsItsPlayerPictures) {
    EXPECT_EQ(Icon(RadarIcon::kMountActivated), Named("radar_vehic_activated"));
    EXPECT_EQ(Icon(RadarIcon::kMountParked), Named("radar_vehic_parked"));
    EXPECT_EQ(Icon(RadarIcon::kMountSelect), Named("radar_vehic_select"));
    // Takes away the pictures of other players, team members and facilities but leaves the
    // player's own.
    ClearRadarPlayerIcons();
    EXPECT_EQ(Icon(RadarIcon::kOtherPlayer), nullptr);
    EXPECT_EQ(Icon(RadarIcon::kTeamPlayer), nullptr);
    EXPECT_EQ(Icon(RadarIcon::kFacility), nullptr);
    EXPECT_NE(Icon(RadarIcon::kPlayer), nullptr);
}

TEST_F(MarkersTest, FilterOnRadarOnlyShowsEverythingOnTheMapAndNothingOnTheRadar) {
    // Bit 0 alone: no kind is switched on, and the filter applies to the radar only. The map,
    // which asks without strict, shows every filtered kind, and the radar, which asks with strict,
    // shows none.
    SetMapFilterFlags(1);
    MarkerObject mine;
    mine.miningNode = true;
    // The second argument is strict: false asks for the map, true for the radar.
    EXPECT_EQ(ChooseWorldObjectMarker(mine, false, 255).picture, Icon(RadarIcon::kMiningNode));
    EXPECT_EQ(ChooseWorldObjectMarker(mine, true, 255).kind, MarkerDraw::kNone);
    EXPECT_TRUE(IsMapFilterShown(kFilterObjectives));
    EXPECT_FALSE(MapFilterShows(kFilterObjectives, true));
    EXPECT_EQ(ChooseObjectiveIcon(3, false), Named("objective_3"));
    EXPECT_EQ(ChooseObjectiveIcon(3, true), nullptr);
    // The radar-only kinds never show on the map: a non-player without a role is a dot under strict alone.
    MarkerCharacter npc;
    npc.uid = {1, 0xA0000001};
    // The shift binds tighter than the or, so this sets bit 0 and the bit for non-players. Even
    // with its own bit on, the plain dot stays off the map.
    SetMapFilterFlags(1u | 1u << kFilterNpcs);
    // The arguments after the scene are the view's heading, strict, north up and alpha. The last
    // two are optional outputs, whether the character is shown and the team counter, and may be
    // null.
    EXPECT_EQ(ChooseCharacterMarker(npc, {}, 0, false, true, 255, nullptr, nullptr).kind, MarkerDraw::kNone);
    EXPECT_EQ(ChooseCharacterMarker(npc, {}, 0, true, true, 255, nullptr, nullptr).kind, MarkerDraw::kDot);
}

// The rows give the flags, the facility number, the mining flag and the treasure flag. An object
// takes the first kind it matches, and the filter is applied to that kind alone: a harvest node
// that is filtered out draws nothing instead of falling back to its facility picture.
TEST_F(MarkersTest, WorldObjectsTakeTheirFirstMatchingKind) {
    struct Case {
        const char* name;
        MarkerObject object;
        uint32_t filter;
        const char* picture;  // null: nothing drawn
    };
    const Case cases[] = {
        {"harvest before facility", {0x800000, 7, false, false}, 0xFFFFFFFF, "radar_harvestnode"},
        {"harvest hidden hides the facility too", {0x800000, 7, false, false}, ~(1u << kFilterHarvest), nullptr},
        {"mining before every flag", {0x800000, 0, true, false}, 0xFFFFFFFF, "radar_miningnode"},
        {"treasure", {0, 0, false, true}, 0xFFFFFFFF, "radar_treasurenode"},
        {"scavenge", {0x1000000, 0, false, false}, 0xFFFFFFFF, "radar_scavengenode"},
        {"vault", {0x40000, 0, false, false}, 0xFFFFFFFF, "radar_vault"},
        {"mailbox", {0x10000000, 0, false, false}, 0xFFFFFFFF, "radar_mail"},
        {"auction object", {0x20000000, 0, false, false}, 0xFFFFFFFF, "radar_auction"},
        {"facility with its own picture", {0, 7, false, false}, 0xFFFFFFFF, "facility_7"},
        {"facility without one", {0, 9, false, false}, 0xFFFFFFFF, "radar_facility"},
        {"plain object", {0x1, 0, false, false}, 0xFFFFFFFF, nullptr},
    };
    for (const Case& c : cases) {
        SetMapFilterFlags(c.filter);
        // Strict, so that the mask of the row counts; the alpha of 200 must come through
        // unchanged.
        const MarkerDraw d = ChooseWorldObjectMarker(c.object, true, 200);
        if (!c.picture) {
            EXPECT_EQ(d.kind, MarkerDraw::kNone) << c.name;
            continue;
        }
        EXPECT_EQ(d.picture, Named(c.picture)) << c.name;
        EXPECT_EQ(d.alpha, 200) << c.name;
    }
}

TEST_F(MarkersTest, OwnedMountsByState) {
    struct Case {
        const char* name;
        MarkerOwnedNpc record;
        const char* picture;
    };
    // The pet row has its last flag set, as the current vehicle does, and still gives the pet
    // picture, so the first field decides before the others. The mount row expects the vehicle's
    // picture because this skin has none for mounts.
    const Case cases[] = {
        {"active pet", {2, 1, false, true}, "radar_pet"},
        {"current vehicle", {1, 1, true, true}, "radar_vehic_select"},
        {"active mount", {1, 1, false, false}, "radar_vehic_activated"},  // the skin's fallback
        {"parked vehicle", {1, 0, true, false}, "radar_vehic_parked"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseOwnedNpcMarker(c.record, true).picture, Named(c.picture)) << c.name;
    // Pets go by the mounts bit too: with every other bit on, this one still draws nothing.
    SetMapFilterFlags(~(1u << kFilterMounts));
    EXPECT_EQ(ChooseOwnedNpcMarker({2, 1, false, false}, true).kind, MarkerDraw::kNone);
}

// A player who just qualifies as hidden from a viewer whose attribute is 100: 150 is exactly 1.5 x
// 100, so the comparison must include equality. The time of the last reveal is on the scene's
// clock, in milliseconds.
MarkerCharacter HiddenPlayer(uint32_t revealedMs) {
    MarkerCharacter c;
    c.uid = {5, 0x100};
    c.heading = 900;
    c.stance = 1;              // stealth: factor 1.5
    c.attribute115 = 150;      // >= 1.5 x 100
    c.lastRevealedMs = revealedMs;
    return c;
}

TEST_F(MarkersTest, HiddenPlayersFadeAfterTenSecondsAndGoAfterTwelve) {
    MarkerScene scene;
    // One of the reasons that let a stealthy player be hidden; the last part of the test switches
    // it off.
    scene.combatArea = true;
    scene.playerAttribute8 = 100;
    scene.nowMs = 100000;
    // Starts true, is expected false after twelve seconds and then true again, so the function has
    // to write it both ways.
    bool shown = true;
    // Revealed 11000 ms ago, half way through the fade from 10000 to 12000 ms, which gives the
    // factor 0.5.
    MarkerDraw d = ChooseCharacterMarker(HiddenPlayer(100000 - 11000), scene, 300, true, false, 255, &shown, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(d.kind, MarkerDraw::kRotated);
    EXPECT_EQ(d.alpha, 128);                  // trunc(0.5 x 255 + 0.5)
    EXPECT_EQ(d.angle, 900 + 1800 - 300);     // heading + 1800 - view heading
    // One millisecond past the end of the fade: the player is reported as not shown and nothing is
    // drawn.
    d = ChooseCharacterMarker(HiddenPlayer(100000 - 12001), scene, 0, true, false, 255, &shown, nullptr);
    EXPECT_FALSE(shown);
    EXPECT_EQ(d.kind, MarkerDraw::kNone);
    // Without a reason to hide (no fighting area, no duel, not a guildmate) the same player stays drawn.
    scene.combatArea = false;
    d = ChooseCharacterMarker(HiddenPlayer(100000 - 12001), scene, 0, true, true, 255, &shown, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(d.alpha, 255);
    EXPECT_EQ(d.angle, 2700);  // north up: the heading alone
}

TEST_F(MarkersTest, StealthFactorByStanceAndGait) {
    struct Case {
        int32_t stance, ridingKind;
        uint32_t stateFlags, animation;
        double factor;
    };
    // Without state flag 2 the stance alone gives the factor, and the last row shows that
    // animation 6 then changes nothing: it stays at 2.0. With the flag set the animation raises
    // it: stance 0 goes from 2.0 to 2.5 for animation 2 and to 3.0 for 12, and stance 1 goes from
    // 1.5 to 3.0 for animation 6.
    const Case cases[] = {{4, 1, 0, 0, 2.5}, {5, 0, 0, 0, 3.0}, {2, 0, 0, 0, 1.0},  {1, 0, 0, 0, 1.5},
                          {0, 0, 0, 0, 2.0}, {0, 0, 2, 2, 2.5}, {0, 0, 2, 12, 3.0}, {1, 0, 2, 6, 3.0},
                          {0, 0, 0, 6, 2.0}};
    for (const Case& c : cases) {
        MarkerCharacter m;
        m.stance = c.stance;
        m.ridingKind = c.ridingKind;
        m.stateFlags = c.stateFlags;
        m.animationState = c.animation;
        EXPECT_DOUBLE_EQ(StealthFactor(m), c.factor) << c.stance << "/" << c.animation;
    }
}

TEST_F(MarkersTest, RoleCharacters) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint16_t role;
        int32_t giver;
        const char* title;
        uint32_t filter;
        const char* picture;  // null: the dot
    };
    const uint32_t all = 0xFFFFFFFF;
    // The first two rows differ only in the giver state, so a mission to give outranks the role. A
    // role whose bit is off falls back to the plain dot, unlike a world object, which disappears;
    // the bit for non-players is still on in those rows. The control point keeps its picture even
    // though its mask holds nothing but that bit.
    const Case cases[] = {
        {"mission giver", 0x8, 15, 2, nullptr, all, "radar_mission"},
        {"guild manager", 0x8, 15, 0, nullptr, all, "radar_guild"},
        {"guild manager without its bit", 0x8, 15, 0, nullptr, ~(1u << kFilterClanManagers), nullptr},
        {"control point whatever the mask", 0x8, 122, 0, nullptr, 1u << kFilterNpcs, "radar_controlpoint"},
        {"garage", 0x8, 11, 0, nullptr, all, "radar_mount_garage"},
        {"stable", 0x8, 14, 0, nullptr, all, "radar_mount_stable"},
        {"other role", 0x8, 40, 0, nullptr, all, nullptr},
        {"merchant", 0x4, 3, 0, nullptr, all, "radar_merchant"},
        {"trainer", 0x4, 12, 0, "<Weapons Trainer>", all, "radar_trainer"},
        {"trainer needs its own bit", 0x4, 12, 0, "<Weapons Trainer>", ~(1u << kFilterTrainers), nullptr},
    };
    for (const Case& c : cases) {
        SetMapFilterFlags(c.filter);
        MarkerCharacter m;
        m.uid = {9, 0xA0000009};
        m.flags = c.flags;
        m.role = c.role;
        m.missionGiverState = c.giver;
        m.roleTitle = c.title;
        // The default scene has no fighting and no player attribute, so nothing but the role and
        // the filter decides here.
        const MarkerDraw d = ChooseCharacterMarker(m, {}, 0, true, true, 255, nullptr, nullptr);
        if (c.picture)
            EXPECT_EQ(d.picture, Named(c.picture)) << c.name;
        else
            EXPECT_EQ(d.kind, MarkerDraw::kDot) << c.name;
    }
}

// Each step adds one property and keeps the earlier ones, so every new colour also proves which
// property outranks the others. From weakest to strongest: combat on, attackable, flag 0x10, state
// flag 0x100, being the target.
TEST_F(MarkersTest, DotColours) {
    MarkerCharacter m;
    m.uid = {9, 0xA0000009};
    MarkerScene scene;
    scene.combatOn = true;
    EXPECT_EQ(ChooseCharacterMarker(m, scene, 0, true, true, 255, nullptr, nullptr).dotPalette, 191);
    m.attackable = true;
    EXPECT_EQ(ChooseCharacterMarker(m, scene, 0, true, true, 255, nullptr, nullptr).dotPalette, 103);
    m.flags = 0x10;
    EXPECT_EQ(ChooseCharacterMarker(m, scene, 0, true, true, 255, nullptr, nullptr).dotPalette, 104);
    m.stateFlags = 0x100;
    EXPECT_EQ(ChooseCharacterMarker(m, scene, 0, true, true, 255, nullptr, nullptr).dotPalette, 120);
    m.isTarget = true;
    EXPECT_EQ(ChooseCharacterMarker(m, scene, 0, true, true, 255, nullptr, nullptr).dotPalette, 119);
}

TEST_F(MarkersTest, TeamMembersCountAndTurn) {
    MarkerCharacter m;
    m.uid = {3, 0x10};
    m.team = 2;
    // The counter belongs to the caller and is added to, so it has to start at 0; one team member
    // drawn brings it to 1.
    int32_t counter = 0;
    const MarkerDraw d = ChooseCharacterMarker(m, {}, 0, true, true, 255, nullptr, &counter);
    EXPECT_EQ(d.picture, Named("radar_teamplyr"));
    EXPECT_EQ(counter, 1);
}

// Distances are in units of 100 to the metre, and the viewer stands at height 1000. The "down"
// picture needs a drop of at least 300: height 700 gets it and 701 does not. It also needs the
// waypoint to be near, since the one at 5100 lies 1000 below and keeps the plain picture.
TEST_F(MarkersTest, WaypointPictureByHeightAndDistance) {
    const double viewer[3] = {0, 0, 1000};
    struct Case {
        const char* name;
        double waypoint[3];
        int set;
        const char* picture;
    };
    // Set 1 would show its own "down" picture, but the skin lacks it and "up" takes its place. Set
    // 2 has one picture whatever the height: its row is 1000 below and close by.
    const Case cases[] = {
        {"300 below, 40 m away", {4000, 0, 700}, 0, "radar_waypoint_down"},
        {"299 below", {4000, 0, 701}, 0, "radar_waypoint"},
        {"above", {4000, 0, 1500}, 0, "radar_waypoint"},
        {"51 m away", {5100, 0, 0}, 0, "radar_waypoint"},
        {"instance below without its down picture", {100, 0, 0}, 1, "radar_im_waypoint_up"},
        {"custom", {100, 0, 0}, 2, "radar_custom_waypoint"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectWaypointIcon(c.waypoint, c.set, viewer), Named(c.picture)) << c.name;
}

TEST_F(MarkersTest, ObjectivesWithoutIconDrawNothing) {
    // Number 0 means no icon and draws nothing, whereas a number without a picture in the skin,
    // such as 4, takes the custom waypoint's.
    EXPECT_EQ(ChooseObjectiveIcon(0, true), nullptr);
    EXPECT_EQ(ChooseObjectiveIcon(3, true), Named("objective_3"));
    EXPECT_EQ(ChooseObjectiveIcon(4, true), Named("radar_custom_waypoint"));
}

// Needs no skin, as the rows are a fixed table. Row i must describe bit i, so that a row can be
// found by its bit.
TEST(MapFilterRows, LabelsInBitOrder) {
    for (int bit = 0; bit < kFilterBitCount; ++bit)
        EXPECT_EQ(kMapFilterRows[bit].bit, bit);
    EXPECT_STREQ(kMapFilterRows[9].label, "Players (Radar Only)");
    EXPECT_STREQ(kMapFilterRows[16].label, "Clan Managers");
}

}  // namespace
