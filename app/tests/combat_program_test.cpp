// Combat in the whole client (WinMain in a forked child in a real X window on a virtual display of its own, OpenGL on
// Mesa, OpenAL's null output) against the demo, played through the X server's input injection, with the combat
// pop-ups on (the player's setting): the aim key enters combat mode (the cursor goes, the aim report goes out); the
// mouse turns the player until the warden stands under the crosshair, Activate makes it the target and the left
// mouse button fires the rifle: one fire report names
// the warden's slot and a direction towards it (the demo undoes the scrambling with the shared generator); the
// weapon HUD counts the shot (the rounds carried are the pack's: N); the demo's hit comes back as the combat line, the
// rising damage over the warden's head and a tracer. The test opens the "Combat" tab as a player who separates combat
// lines does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/actor_combat.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/weapon_type.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "tools/sample_data/sample_world.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/items/weapon_hud.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr UID kWardenUid{700, 0xA0000001u};
constexpr int kWardenSlot = 40;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    std::string fireLine, hudText;
    bool fired = false;
    int tracerFrames = 0;  // frames after the shot with an effect model in the world
    bool sawTwelve = false;  // the rising 12 was over the warden in some frame (a slow machine may outlive it)
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Warden() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kWardenUid) : nullptr;
}

// Turns the player and pitches the camera until the warden's chest is under the crosshair.
bool AimAtWarden() {
    return AimAtActor(Warden(), kChestHeight, g_run.aim);
}

const std::string* FireLine() {
    for (const std::string& l : g_demo.lines)
        if (l.rfind("fire ", 0) == 0)
            return &l;
    return nullptr;
}
int FireLines() {
    int n = 0;
    for (const std::string& l : g_demo.lines)
        n += l.rfind("fire ", 0) == 0;
    return n;
}
bool SawAim() {
    for (const std::string& l : g_demo.lines)
        if (l.rfind("aim 1 ", 0) == 0)
            return true;
    return false;
}

// The fire report: hand 27, the warden's slot, a zone, and a direction within 10 degrees of the way to the warden.
bool FireReportGood() {
    const std::string* line = FireLine();
    Actor* w = Warden();
    Player* p = Player::Instance();
    if (!line || !w || !p)
        return false;
    g_run.fireLine = *line;
    int hand = 0, target = 0, zone = 0;
    double d[3];
    if (std::sscanf(line->c_str(), "fire %d target %d zone %d direction %lf %lf %lf", &hand, &target, &zone, &d[0],
                    &d[1], &d[2]) != 6)
        return false;
    const double to[2] = {w->Pos.x - p->Pos.x, w->Pos.y - p->Pos.y};
    const double flat = std::hypot(d[0], d[1]) * std::hypot(to[0], to[1]);
    const double cosine = flat > 0 ? (d[0] * to[0] + d[1] * to[1]) / flat : -1;
    return hand == 27 && target == kWardenSlot && zone >= 1 && zone <= 4 && cosine > std::cos(10 * M_PI / 180);
}

// The player's own "Combat" tab beside "All", as an installation that separates combat lines builds it: the combat
// channel alone, every combat filter but the others' lines.
void OpenCombatTab() {
    ChatMgr* chat = TheUIMgr() ? dynamic_cast<ChatMgr*>(TheUIMgr()->ChatManager()) : nullptr;
    ChatWnd* all = chat ? chat->GetMainWindow() : nullptr;
    if (!chat || !all)
        return;
    ChatWindowSettings combat;
    combat.filterFlags = 0x4000;
    combat.channelFlags = 0xF7FFFFEF;
    combat.placement.alphas = 0x8080;
    std::snprintf(combat.name, sizeof combat.name, "%s", "Combat");
    if (GameWindow* tab = chat->CreateChatWindow(combat))
        GameWindow::JoinTabGroup(tab, all, -1);
}

// The "Combat" tab's lines.
std::string CombatLines() {
    ChatMgr* chat = TheUIMgr() ? dynamic_cast<ChatMgr*>(TheUIMgr()->ChatManager()) : nullptr;
    for (int i = 0; chat && i < chat->GetWindowCount(); ++i)
        if (std::string(chat->GetWindowAt(i)->name) == "Combat")
            return chat->GetWindowAt(i)->ViewText();
    return "";
}

// The warden's newest combat text: a hit of 12 by the local player, in palette 52.
bool RisingTwelve() {
    return RisingHit(Warden(), 12);
}

std::string Diagnosis() {
    Player* p = Player::Instance();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d warden %d combat %d cursor hidden %d aim seen %d offset (%d,%d) gains %.2f %.2f fires %d "
                  "line '%s' hud '%s' tracer frames %d combat '%s' last demo '%s' right '%s' active %d",
                  int(LoginFlow().gameState), Warden() != nullptr, p ? int(p->combatMode) : -1,
                  int(wnd::MainWindow().cursorHidden), int(SawAim()), g_run.aim.offX, g_run.aim.offY, g_run.aim.gainX,
                  g_run.aim.gainY, FireLines(), g_run.fireLine.c_str(), HudText().c_str(), g_run.tracerFrames,
                  CombatLines().substr(0, 80).c_str(), g_demo.LastLine().c_str(),
                  p && p->rightWeaponType ? p->rightWeaponType->name.c_str() : "-", p ? int(p->activeWeaponSlot) : -1);
    return text;
}

void Frame() {
    g_demo.Read(0);
    if (g_run.fired && TheGameWorld() && !TheGameWorld()->effectModels.empty())
        ++g_run.tracerFrames;
    g_run.sawTwelve = g_run.sawTwelve || (g_run.fired && RisingTwelve());
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the rifle on the HUD",
         [] {
             Actor* w = Warden();
             return g_demo.Saw("scene done") && w && w->sceneObject && HudText().rfind("12 / ", 0) == 0;
         },
         [] {
             Note("rifle on the HUD");
             OpenCombatTab();
             Press(kAimKey);
         }},
        {"combat mode",
         [] {
             Player* p = Player::Instance();
             return p && p->combatMode && wnd::MainWindow().cursorHidden && SawAim();
         },
         [] { Note("combat mode, cursor hidden, aim reported"); }},
        // Activate on the warden under the crosshair makes it the selected target.
        {"the warden under the crosshair", [] { return AimAtWarden(); }, [] { Press(kActivateKey); }},
        {"the warden targeted", [] { return TheGameWorld()->target == Warden(); }, [] { HoldFire(true); }},
        {"one fire report", [] { return FireLine() != nullptr; },
         [] {
             HoldFire(false);
             g_run.fired = true;
         }},
        {"at the warden", [] { return FireReportGood() && FireLines() == 1; },
         [] { Note("one fire report at the warden"); }},
        {"the HUD counts the shot", [] { return HudText().rfind("11 / ", 0) == 0; }, [] { Note("HUD reads 11 / N"); }},
        {"the hit in the combat tab",
         [] { return CombatLines().find("You shoot a Warden for 12 damage.") != std::string::npos; },
         [] { Note("combat line"); }},
        {"the rising 12 over the warden", [] { return g_run.sawTwelve; }, [] { Note("rising 12"); }},
        {"a tracer flew", [] { return g_run.tracerFrames > 0; },
         [] {
             Note("tracer");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(CombatProgramTest, AimFireAtTheWardenReportsTheShotAndCountsIt) {
    ProgramFolder folder("zx_combat_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The player shows the combat texts over the heads, a setting no options page holds.
    ASSERT_TRUE(folder.AddGameSetting("SHOWCOMBATPOPS=TRUE"));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[rifle on the HUD;combat mode, cursor hidden, aim reported;one fire "
                "report at the warden;HUD reads 11 / N;combat line;rising 12;tracer;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(CombatProgramTest, AimFireAtTheWardenReportsTheShotAndCountsIt) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
