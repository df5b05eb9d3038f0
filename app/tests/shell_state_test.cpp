// The state the world asks the application object, the UI manager and the local player about, through the links
// their wiring fills: flags with their defaults, the name-colour list, the vehicle contact and the area a new
// waypoint is named after.
#include <gtest/gtest.h>

#include <string>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/shell_state_wiring.h"
#include "app/theme_music_wiring.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/world/areas/area_info.h"
#include "ui/navigator_wnd.h"
#include "ui/ui_manager.h"
#include "ui/waypoints_wnd.h"

namespace {

// Checks that what the world asks through the link tables follows the live state of the
// application object, the UI manager and the player. The fixture registers the wiring, then
// installs its own app_ and ui_ as the global owners, so a test writes a field directly and reads
// it back through a link. Setting a global owner to null leaves the links in place and shows their
// answer without it. The theme music test stands outside the fixture, so it resets the services
// itself before and after.
class ShellStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the registration, which fills the tables the tests read.
        ResetEntityLinks();
        RegisterShellStateWiring();
        SetAppObject(&app_);
        SetTheUIMgr(&ui_);
    }
    void TearDown() override {
        // The globals point at members of this fixture, so they are cleared before app_ and ui_
        // are destroyed.
        SetTheUIMgr(nullptr);
        SetAppObject(nullptr);
        ResetEntityLinks();
    }
    AppObject app_;
    UIMgr ui_;
};

TEST_F(ShellStateTest, FlagsAnswerTheOwnersStateOffByDefaultAndOffWithoutTheOwner) {
    struct Row {
        const char* name;
        bool (*ask)();
        uint8_t* flag;
    };
    // Each row copies the function pointer once, so the same function must notice its owner
    // leaving and returning between calls.
    const Row rows[] = {
        {"hover picking", EntityShell().hoverPicking, &app_.hoverPicking},
        {"hints", WorldUiLink().hintsOn, &ui_.hintsOn},
        {"scene pick", WorldUiLink().scenePickMode, &ui_.scenePickMode},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.ask, nullptr);
        EXPECT_FALSE(row.ask());
        *row.flag = 1;
        EXPECT_TRUE(row.ask());
        // The flag is still 1 here, so a false answer can come only from the missing owner. Both
        // owners go, whichever one the row reads.
        SetAppObject(nullptr);
        SetTheUIMgr(nullptr);
        EXPECT_FALSE(row.ask());
        SetAppObject(&app_);
        SetTheUIMgr(&ui_);
        *row.flag = 0;
    }
    // Developer mode alone does not lengthen the throw: Shift must be held too (it is not in a test).
    app_.developerMode = 1;
    EXPECT_FALSE(ActorLink().developerShiftHeld());
}

TEST_F(ShellStateTest, TargetInfoFollowsThePointerAndSurvivesAMissingUiManager) {
    WorldUiLink().setTargetInfo(true);
    EXPECT_EQ(ui_.targetInfo, 1);
    WorldUiLink().setTargetInfo(false);
    EXPECT_EQ(ui_.targetInfo, 0);
    SetTheUIMgr(nullptr);
    WorldUiLink().setTargetInfo(true);  // nothing to set, no crash
}

TEST_F(ShellStateTest, NameColoursAreFoundByExactName) {
    uint32_t packed = 0;
    EXPECT_FALSE(ActorLink().findNameColor("Warden", &packed));  // the list starts empty
    ui_.nameColours = {{"Warden", 0xFF402032u}, {"Ranger", 0x00FF0010u}};
    struct Row {
        const char* name;
        bool found;
        uint32_t packed;
    };
    // The colour must come back bit for bit, even with a top byte of 0. A different case or a mere
    // prefix is a miss.
    const Row rows[] = {{"Warden", true, 0xFF402032u},
                        {"Ranger", true, 0x00FF0010u},
                        {"warden", false, 0},
                        {"Ward", false, 0},
                        {"", false, 0},
                        {nullptr, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        // Cleared for each row, so a colour found earlier cannot show up in a miss.
        packed = 0;
        EXPECT_EQ(ActorLink().findNameColor(row.name, &packed), row.found);
        EXPECT_EQ(packed, row.packed);
    }
    SetTheUIMgr(nullptr);
    EXPECT_FALSE(ActorLink().findNameColor("Warden", &packed));
}

TEST_F(ShellStateTest, DrivenVehicleMarksThePlayersContact) {
    Player* player = Player::Instance();
    player->vehicleContact = 0;
    ActorLink().setPlayerVehicleContact();
    EXPECT_EQ(player->vehicleContact, 1);
    // The fixture does not own the player, so the mark would otherwise outlast this test.
    Player::DestroyInstance();
}

TEST(ThemeMusicWiringTest, NewWaypointsTakeTheNameOfTheSoundArea) {
    ResetAppServices();
    RegisterThemeMusicWiring();
    ASSERT_NE(WaypointLinks().areaName, nullptr);
    AreaInfo named, unnamed;
    AreaInfo::SetText(named.firstText, "Old Mill Crossing");
    // The second text differs from the first, so a link that returned the wrong one would fail.
    AreaInfo::SetText(named.secondText, "mill_theme");
    struct Row {
        const char* name;
        AreaInfo* area;
        size_t size;
        bool found;
        const char* text;
    };
    // With a size of 4, three characters and the terminator fit, which gives "Old".
    const Row rows[] = {{"named area", &named, 64, true, "Old Mill Crossing"},
                        {"name cut to the buffer", &named, 4, true, "Old"},
                        {"area without a name", &unnamed, 64, false, ""},
                        {"outside every area", nullptr, 64, false, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Areas().setSoundArea(row.area);
        char out[64] = {};
        EXPECT_EQ(WaypointLinks().areaName(out, row.size), row.found);
        EXPECT_STREQ(out, row.text);
    }
    // The areas are locals of this test, so the pointer is dropped before they go out of scope.
    Areas().setSoundArea(nullptr);
    // Without an application object the Navigator takes no cap (255).
    SetAppObject(nullptr);
    EXPECT_EQ(NavigatorShell().browsingMusicLevel(), 255);
    ResetAppServices();
}

}  // namespace
