// The auction house in the whole client against the demo (WinMain in a forked child on SDL offscreen, OpenGL on Mesa,
// OpenAL's null output). The player aims at the demo's auctioneer, walks up to it and presses Activate: the demo
// answers the conversation request by opening "Auction House". A search for everything shows the first 20 of the 45
// listings; "sword" typed into the name filter is sent as the search's name word and finds the one sword. Walking
// more than 500 units away closes the window and tells the demo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "ui/economy/auction_pages.h"
#include "ui/economy/auction_windows.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr UID kAuctioneerUid{708, 0xA0000001u};
constexpr double kChestHeight = 110;  // where the crosshair is put on the auctioneer
constexpr double kNear = 220;         // close enough to talk (the pointer reaches 300)
constexpr double kAway = 520;         // past the window's 500 units
constexpr int kOnTarget = 3;          // pixels from the window's middle
constexpr int kAimKey = 0x51;         // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;    // E: KEYMAP_ACTIVATE
constexpr int kForwardKey = 'W';

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    int frames = 0;  // frames since the last step's act
    int Wait() { return ++frames; }
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
Actor* Auctioneer() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kAuctioneerUid) : nullptr;
}
double Distance() {
    const Actor* a = Auctioneer();
    const Player* p = Me();
    if (!a || !p)
        return -1;
    const double dx = a->Pos.x - p->Pos.x, dy = a->Pos.y - p->Pos.y, dz = a->Pos.z - p->Pos.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

AuctionHouseWnd* House() {
    return Me() ? AuctionHouseWnd::Current() : nullptr;
}
bool HouseShown() {
    return House() && GameWindow::IsVisible(House());
}
AuctionResultsPage* Results() {
    return House() ? static_cast<AuctionResultsPage*>(House()->Page(AuctionHouseWnd::kAuctionsTab)) : nullptr;
}
std::string Status() {
    return House() ? House()->StatusText() : "";
}
AuctionRow* FirstRow() {
    return Results() && !Results()->Rows().empty() ? Results()->Rows()[0].get() : nullptr;
}
// A search the demo logged: "auction 3021 sort <word>" and then the name words.
bool SawSearch(const std::string& words) {
    const std::string head = "auction 3021 sort ";
    for (const std::string& line : g_demo.lines) {
        if (line.compare(0, head.size(), head) != 0)
            continue;
        const size_t space = line.find(' ', head.size());
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (rest == words)
            return true;
    }
    return false;
}
// With the aim key the world's pointer is the crosshair: the player turns and the camera pitches until the
// auctioneer's chest lies under it.
bool AimAtAuctioneer() {
    Player* player = Me();
    Actor* a = Auctioneer();
    PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
    worldpicture::Pixel at;
    if (!player || !a || !a->sceneObject || !camera)
        return false;
    const double chest[3] = {a->Pos.x, a->Pos.y, a->Pos.z + kChestHeight};
    if (!worldpicture::ProjectWorldPoint(chest, &at))
        return false;
    const int dx = at.x - V3D_ScreenWidth() / 2, dy = at.y - V3D_ScreenHeight() / 2;
    return g_run.aim.Step(
        dx, dy, kOnTarget,
        [&](double tenths) {
            player->SetHeading(std::fmod(player->GetHeading() + tenths + 3600.0, 3600.0));
            camera->AddHeading(float(tenths));
        },
        [&](double tenths) { camera->AddPitch(float(tenths)); });
}

// Turns the player and the camera towards the auctioneer (it stands behind the start, out of the picture): a
// character walks along (sin h, -cos h) of its heading h in tenths of a degree.
void FaceAuctioneer() {
    Player* player = Me();
    const Actor* a = Auctioneer();
    PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
    if (!player || !a || !camera)
        return;
    const double heading = std::atan2(a->Pos.x - player->Pos.x, player->Pos.y - a->Pos.y) * 1800.0 / M_PI;
    const double turn = std::remainder(heading - player->GetHeading(), 3600.0);
    player->SetHeading(std::fmod(player->GetHeading() + turn + 3600.0, 3600.0));
    camera->AddHeading(float(turn));
}

void Forward(bool down) {
    wnd::SendKeyInput(wnd::MainWindow().window, kForwardKey, down);
}

std::string Diagnosis() {
    const Player* p = Me();
    char text[500];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) aiming %d distance %.0f aim off (%d, %d) house %s status '%s' rows %d "
                  "focus %p name edit %p idle %d last demo '%s'",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->combatMode) : -1,
                  Distance(), g_run.aim.offX, g_run.aim.offY,
                  House() ? (HouseShown() ? "shown" : "hidden") : "none", Status().c_str(),
                  Results() ? int(Results()->Rows().size()) : -1, static_cast<void*>(FocusedEdit()),
                  House() ? static_cast<void*>(House()->SearchPanel()->NameEdit()) : nullptr,
                  AuctionMgr::Exists() ? int(AuctionMgr::Instance()->IsIdle()) : -1, g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the auctioneer stands behind the start",
         [] {
             const Actor* a = Auctioneer();
             return g_demo.Saw("scene done") && g_demo.Saw("auction 3020") && a && a->sceneObject && Distance() > kNear;
         },
         [] {
             Note("house information asked");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] { FaceAuctioneer(); }},
        {"the auctioneer under the crosshair", [] { return AimAtAuctioneer(); },
         [] { Forward(true); }},
        // Walking up to it, the crosshair kept on it.
        {"near the auctioneer",
         [] {
             AimAtAuctioneer();
             return Distance() >= 0 && Distance() < kNear;
         },
         [] { Forward(false); }},
        {"still under the crosshair", [] { return !Me()->IsAutoMoving() && AimAtAuctioneer(); },
         [] { Press(kActivateKey); }},
        {"the Auction House opens",
         [] { return g_demo.Saw("auction questor 708") && HouseShown() && Results(); },
         [] {
             Note("auctioneer talked to, Auction House open");
             Press(kAimKey);
         }},
        {"out of aim",
         [] { return !Me()->combatMode && !wnd::MainWindow().cursorHidden; },
         [] { Click(House()->SearchPanel()->SearchButton()); }},
        {"everything found",
         [] {
             // The next request goes out once the house has answered and its cooldown is over.
             return SawSearch("") && Results()->Rows().size() == 20 && Status() == "Showing results 1-20 of 45" &&
                    AuctionMgr::Instance()->IsIdle();
         },
         [] {
             Note("45 found, 1-20 shown");
             Click(House()->SearchPanel()->NameEdit());
         }},
        {"the name filter focused",
         [] { return FocusedEdit() == MLEdit::GetEdit(House()->SearchPanel()->NameEdit()); },
         [] { Text("sword"); }},
        {"sword typed", [] { return EditText(House()->SearchPanel()->NameEdit()) == "sword"; },
         [] { Click(House()->SearchPanel()->SearchButton()); }},
        {"the one sword",
         [] {
             return SawSearch("sword") && Results()->Rows().size() == 1 && Status() == "Showing results 1-1 of 1" &&
                    std::string(FirstRow()->Listing().item.name) == "Cavalry Sword" && FirstRow()->BidButton();
         },
         [] {
             Note("sword found");
             // Turned away from the auctioneer, the player walks off.
             Player* p = Me();
             p->SetHeading(std::fmod(p->GetHeading() + 1800.0, 3600.0));
             if (PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr)
                 camera->AddHeading(1800.0f);
             Forward(true);
         }},
        {"walked away", [] { return Distance() > kAway; }, [] { Forward(false); }},
        {"the window closed and the demo told",
         [] { return !HouseShown() && g_demo.Saw("auction 3033 close"); },
         [] {
             Note("walked away: closed");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

TEST(AuctionProgramTest, TheAuctioneerOpensTheHouseWhereThePlayerSearchesAndWalkingAwayClosesIt) {
    ProgramFolder folder("zx_auction_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[house information asked;auctioneer talked to, Auction House open;"
                "45 found, 1-20 shown;sword found;walked away: closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
