// The UI manager in the shell: the real world entry builds the world and every window of the UI manager at its place
// from the character's layout file, and leaving the world saves that file (online) or leaves it alone (offline).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/game_ports.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/overhead_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/world_ui_fixture.h"
#include "app/ui_hooks.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "math/v3d_math.h"
#include "net/messages/game_ports.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/install_physics_scenes.h"
#include "scene/v3d_scene_system.h"
#include "ui/request_links.h"

namespace {

// One window line of the test's file, in pixels; the file holds them in 1/4000 screen units.
struct Line {
    const char* key;
    int32_t x, y, w, h;
    uint16_t alphas;
    int shown;
    int tab;
    const char* extra;
};

// x converts with 4000 / 800 = 5, y with 4000 / 600 = 20 / 3 (every y here is a multiple of 3).
std::string Format(const Line& l) {
    char text[256];
    const int32_t fx = l.x > 0 ? l.x * 5 : l.x;
    const int32_t fy = l.y > 0 ? l.y * 20 / 3 : l.y;
    std::snprintf(text, sizeof text, "%s=,mx-1,my-1,fx%d,fy%d,wd%d,ht%d,op%u,sh%d,mn0,tb%d,ws0%s\r\n", l.key, fx, fy,
                  l.w, l.h, unsigned(l.alphas), l.shown, l.tab, l.extra);
    return text;
}

// The windows of the file in the writer's order (the builder's windows with a key, and the lines with extras of the
// windows it does not build), the action bar in its place.
std::vector<Line> FileLines() {
    return {
        {"STARTMENU", 300, 510, 200, 30, 0xFF80, 1, 0, ",df7"},
        {"GEAR", 10, 30, 150, 120, 0xFFFF, 1, 0, ",gv2"},
        {"PACK", 20, 60, 160, 100, 0xFF80, 1, 0, ",pt1,ft0"},
        {"ATTRIBUTES", 30, 90, 170, 110, 0xFFFF, 1, 0, ",av2,bs3"},
        {"AUGMENTATION", 40, 120, 120, 90, 0xFFFF, 0, 0, ""},
        {"ACTIONS", 50, 150, 130, 80, 0xFFFF, 1, 0, ",alh1,alx0"},
        {"VAULT", 60, 180, 140, 70, 0xFFFF, 0, 0, ""},
        {"EFFECTS", 500, 300, 100, 60, 0x8080, 1, 1, ""},
        {"MISSIONS", 70, 210, 150, 100, 0xFFFF, 0, 0, ",ast1,slry40"},
        {"MERCHANT", 80, 240, 150, 100, 0xFFFF, 0, 0, ""},
        {"RECIPES", 90, 270, 150, 100, 0xFFFF, 0, 0, ",rflg3"},
        {"ACTRECIPES", 100, 300, 150, 100, 0xFFFF, 0, 0, ""},
        {"ACTIVATION", 500, 300, 100, 60, 0xFFFF, 1, 2, ""},
        {"SOCIAL", 110, 330, 150, 100, 0xFFFF, 0, 0, ",sv1"},
        {"ACTIONBAR", 200, 540, 300, 40, 0x8080, 1, 0, ",ar2,ac12,or0"},
        {"TEAM", 120, 360, 150, 100, 0x8080, 0, 0, ""},
        {"RAID", 130, 390, 150, 100, 0xFFFF, 0, 0, ""},
        {"MAP", 140, 30, 200, 200, 0xFFFF, 0, 0, ",mz2,oh1"},
        {"RADAR", 600, 3, 120, 120, 0xFFFF, 1, 0, ",rm1,rz3,mf255"},
        {"VITALS", 5, 3, 180, 60, 0xFFFF, 1, 0, ""},
        {"TARGETWND", 290, 3, 160, 50, 0x8080, 0, 0, ""},
        {"CORPSE", 150, 60, 150, 100, 0xFFFF, 0, 0, ""},
        {"MOUNTVITALSWND", 160, 90, 120, 40, 0xFFFF, 0, 0, ""},
        {"MOUNTWND", 170, 120, 150, 100, 0xFFFF, 0, 0, ",mt1"},
        {"PETWND", -1, -1, -1, -1, 0xFFFF, 0, 0, ",pt0"},
        {"WEAPONWND", 600, 450, 150, 60, 0x8080, 0, 0, ""},
        {"MSGSCREEN", 200, 150, 300, 90, 0x8080, 0, 0, ""},
        {"INSTMGN", 210, 180, 150, 100, 0x8080, 0, 0, ""},
        {"FACTIONWND", 220, 210, 150, 100, 0xFFFF, 0, 0, ""},
        {"MONITORWND", 560, 420, 150, 100, 0x3300, 0, 0, ""},
        {"QUESTORWND", 230, 240, 150, 100, 0x80C0, 0, 0, ""},
        {"KNOWLEDGEWND", 240, 270, 150, 100, 0xFFFF, 0, 0, ""},
        {"WAYPOINTWND", 250, 300, 150, 100, 0xFFFF, 0, 0, ",asw1,csw2"},
        {"HELPTIPS", -1, -1, -1, -1, 0xFFFF, 0, 0, ",tips0"},
    };
}

// Lines the layout file keeps for writers that are not built.
const char* const kOtherLines =
    "CHATCHANNEL=,id3,jn1 Trade\r\n"
    "TOOLBARACTION_4=9\r\n"
    "WAYPOINT_1=Home,1.5,2,3\r\n"
    "MISTRACK_0=,id5,exp1\r\n";

const char* const kChatLine =
    "CHAT=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,fl5,cf4160749567,ch1,do0,fm1,tm0,cn1,fs9,tn All\r\n";

std::string FileText(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& l : lines) {
        text += Format(l);
        if (std::strcmp(l.key, "STARTMENU") == 0)
            text += kChatLine;
    }
    return text + kOtherLines;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using UiHooksTest = worldtest::WorldUiTest;

TEST_F(UiHooksTest, EnteringBuildsEveryWindowAtItsPlaceAndLeavingOnlineSavesTheLayout) {
    const std::vector<Line> lines = FileLines();
    WriteLayout(FileText(lines));
    LoginFlow().session.online = true;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    UIMgr* ui = TheUIMgr();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(TheGameWorld(), nullptr);
    EXPECT_TRUE(UiManager().exists());
    EXPECT_EQ(Services().skinLayout(), ui->SkinSet());

    // Each window got its line's place, converted back from the file's units.
    std::map<UiWin, const uitest::Made*> made;
    for (const uitest::Made& m : uitest::MadeLog())
        made[m.which] = &m;
    const std::map<std::string, UiWin> keyed = {
        {"GEAR", UiWin::kGear},       {"PACK", UiWin::kPack},         {"VAULT", UiWin::kVault},
        {"RADAR", UiWin::kRadar},     {"MONITORWND", UiWin::kMonitor}, {"STARTMENU", UiWin::kStartMenu},
        {"QUESTORWND", UiWin::kConversation},
    };
    for (const Line& l : lines) {
        auto it = keyed.find(l.key);
        if (it == keyed.end())
            continue;
        SCOPED_TRACE(l.key);
        ASSERT_TRUE(made.count(it->second));
        const WindowPlacement& p = made[it->second]->placement;
        EXPECT_EQ(p.x, l.x);
        EXPECT_EQ(p.y, l.y);
        EXPECT_EQ(p.width, l.w);
        EXPECT_EQ(p.alphas, l.alphas);
        int32_t x = 0, y = 0;
        GameWindow::GetPosition(ui->Window(it->second), &x, &y);
        EXPECT_EQ(x, l.x);
        EXPECT_EQ(y, l.y);
    }
    // The two windows saved as one tab group are one again.
    GameWindow* effects = ui->Window(UiWin::kEffects);
    GameWindow* activation = ui->Window(UiWin::kActivation);
    ASSERT_TRUE(effects && activation);
    ASSERT_NE(effects->leader, nullptr);
    EXPECT_EQ(effects->leader, activation->leader);

    // The player moves the gear window and its view changes; then leaves while online.
    GameWindow::ClampToScreen(ui->Window(UiWin::kGear), 400, 303, true);
    UiWindowCalls().saveExtras = [](UiWin which, GameWindow*, WindowLayout* layout) {
        if (which == UiWin::kGear)
            layout->gv = 5;
    };
    DestroyWorldAndUI();
    EXPECT_EQ(TheUIMgr(), nullptr);
    EXPECT_EQ(TheGameWorld(), nullptr);

    std::vector<Line> after = lines;
    for (Line& l : after) {
        if (std::strcmp(l.key, "GEAR") == 0) {
            l.x = 400;
            l.y = 303;
            l.extra = ",gv5";
        }
    }
    const std::vector<std::string> expected = SplitLines(FileText(after));
    const std::vector<std::string> saved = SplitLines(ReadLayout());
    ASSERT_EQ(saved.size(), expected.size()) << ReadLayout();
    for (size_t i = 0; i < saved.size(); ++i) {
        // The tab group's two lines carry the group's own order and shown flags.
        if (saved[i].rfind("EFFECTS=", 0) == 0 || saved[i].rfind("ACTIVATION=", 0) == 0) {
            EXPECT_NE(saved[i].find(saved[i][0] == 'E' ? ",fx2500,fy2000,wd100,ht60,op32896," : ",fx2500,fy2000,"),
                      std::string::npos)
                << saved[i];
            continue;
        }
        EXPECT_EQ(saved[i], expected[i]) << "line " << i;
    }
}

TEST_F(UiHooksTest, LeavingOfflineLeavesTheFileAlone) {
    const std::string text = FileText(FileLines());
    WriteLayout(text);
    LoginFlow().session.online = true;
    WorldEntry().setPlayerCharacter(&record_);
    LoginFlow().session.online = false;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    ASSERT_NE(TheUIMgr(), nullptr);
    GameWindow::ClampToScreen(TheUIMgr()->Window(UiWin::kGear), 400, 303, true);
    DestroyWorldAndUI();
    EXPECT_EQ(TheUIMgr(), nullptr);
    EXPECT_EQ(ReadLayout(), text);
    // A world that cannot be made: no UI manager either, and the entry fails.
    PlayerLink().instance = nullptr;
    EXPECT_EQ(CreateWorld(nullptr, &record_), 0);
    EXPECT_EQ(TheUIMgr(), nullptr);
    EXPECT_EQ(TheGameWorld(), nullptr);
}

// Leaving the world takes the placement zone back while the world's area, which it points at, still exists.
TEST_F(UiHooksTest, LeavingDropsThePlacementZoneBeforeTheWorldsArea) {
    static std::vector<std::pair<AreaInfo*, bool>> handed;  // the area given, and whether the world's area existed
    handed.clear();
    Areas().setPlacementArea = [](AreaInfo* area) {
        handed.emplace_back(area, TheGameWorld() && TheGameWorld()->currentArea);
    };
    WorldEntry().setPlayerCharacter(&record_);
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    TheGameWorld()->currentArea = new AreaInfo();
    DestroyWorldAndUI();
    EXPECT_EQ(TheGameWorld(), nullptr);
    EXPECT_EQ(handed, (std::vector<std::pair<AreaInfo*, bool>>{{nullptr, true}}));
    Areas().setPlacementArea = nullptr;
}

// An exit countdown's box showing when the world is left goes with the world, and nothing keeps naming it: the box
// was freed with the world's windows while the countdown still held it, so the next countdown or the server's cancel
// freed it again.
TEST_F(UiHooksTest, LeavingFreesTheExitCountdownsBox) {
    WorldEntry().setPlayerCharacter(&record_);
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    Desktop::ProcessEvents();
    auto children = [this] {
        std::set<const Glyph*> out;
        for (int32_t i = 0; i < Glyph::GetChildCount(desktop_); ++i)
            out.insert(Glyph::GetChild(desktop_, i));
        return out;
    };
    const std::set<const Glyph*> before = children();
    GamePorts ports = MakeAppGamePorts();
    ports.ui->OpenLeaveDialog("Exiting in 10 seconds.", 30.0);
    std::set<const Glyph*> shown = children();
    for (const Glyph* g : before)
        shown.erase(g);
    ASSERT_EQ(shown.size(), 1u) << "the countdown's box shows";
    const Glyph* box = *shown.begin();
    DestroyWorldAndUI();
    EXPECT_EQ(children().count(box), 0u) << "the box outlived the world";
    // Kept, the pointer named a box the world's windows had taken with them: its deferred free ran on freed memory.
    EXPECT_FALSE(ports.ui->DestroyLeaveDialog()) << "no box is left to close";
    Desktop::ProcessEvents();
}

// The record handed to an online entry belongs to the character screen, which goes away with the lobby: it serves
// that entry only, and a later one (here offline) takes the record of the selected slot.
TEST_F(UiHooksTest, AHandedCharacterRecordServesOneEntryOnly) {
    static const void* used = nullptr;
    static const int slotRecord = 0;
    PlayerLink().setupLocal = [](Actor*, const void* record, V3DSCENE*) {
        used = record;
        return true;
    };
    WorldEntry().characterRecord = [](int) -> const void* { return &slotRecord; };
    LoginFlow().session.online = true;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    EXPECT_EQ(used, &record_);
    DestroyWorldAndUI();
    LoginFlow().session.online = false;
    ASSERT_EQ(CreateWorld(nullptr, nullptr), 1);
    EXPECT_EQ(used, &slotRecord);
}

}  // namespace

namespace {

// The object menu reads an object through the interface hooks: an item lying in the world is picked up, destroyed or
// examined by its item id; a trigger's open, locked and code bits come from its state word; one already triggered or
// disabled is not activated again.
TEST(ObjectMenuInfoTest, TheMenuSeesTheObjectsItemTriggerBitsAndBlock) {
    RegisterUiManagerHooks();
    ASSERT_TRUE(UiRequestLink().objectMenuInfo);
    struct Row {
        const char* name;
        uint32_t itemId;
        uint16_t stateWord;
        bool triggered;
        bool pickable;
        uint32_t useFlags;
        uint8_t blocked;
    };
    const Row rows[] = {
        {"item on the ground", 4711, 0, false, true, 0, 0},
        {"plain object", 0, 0, false, false, 0, 0},
        {"open lock", 0, 0x3, false, false, 0x3, 0},
        {"code lock, closed", 0, 0x6, false, false, 0x6, 0},
        {"other state bits stay out", 0, 0x1D0 | 0x1, false, false, 0x1, 0},
        {"already triggered", 0, 0x2, true, false, 0x2, 1},
        {"disabled", 0, 0x20, false, false, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WorldObject object(UID{9, 0xA0000009u}, kEntityObject);
        object.itemId = r.itemId;
        object.stateWord = r.stateWord;
        object.triggered = r.triggered;
        ObjectMenuInfo info;
        UiRequestLink().objectMenuInfo(&object, &info);
        EXPECT_EQ(info.pickableItem, r.pickable);
        EXPECT_EQ(info.itemId, r.itemId);
        EXPECT_EQ(info.useFlags, r.useFlags);
        EXPECT_EQ(info.activationBlocked, r.blocked);
    }
}

}  // namespace

// The actors' display word: names and balloons come from the second settings word, the combat pop-ups from the
// first (the settings file's SHOWCOMBATPOPS), so the option the player turns on shows the rising numbers.
TEST(OverheadHooksTest, TheDisplayWordCarriesTheCombatPopUpsOfTheFirstWord) {
    const uint32_t a = g_settingsWordA, b = g_settingsWordB;
    RegisterOverheadHooks();
    ASSERT_NE(ActorLink().displayOptions, nullptr);
    g_settingsWordA = 0, g_settingsWordB = kWordB_PlayerNames | kWordB_NpcChatBubble;
    EXPECT_EQ(ActorLink().displayOptions(), uint32_t(kWordB_PlayerNames | kWordB_NpcChatBubble));
    g_settingsWordA = kWordA_ShowCombatPops | kWordA_Speech;
    g_settingsWordB = 0;
    EXPECT_EQ(ActorLink().displayOptions(), uint32_t(kWordA_ShowCombatPops)) << "only the pop-ups' bit of word A";
    g_settingsWordA = a, g_settingsWordB = b;
    ResetEntityLinks();
}
