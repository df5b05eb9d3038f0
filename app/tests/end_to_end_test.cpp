// The whole client against the demo program, as a player uses them: WinMain in a forked child from a fresh folder
// with the generated data, in a real X window on a virtual display of its own (SDL's X11 driver, OpenGL on Mesa,
// OpenAL's null output), the built scripted_server --demo started beside it by scripts/run.sh's own rule
// (scripts/demo_beside.sh), its lines in the folder's Logs/demo.txt telling what it saw. Every key, character, pointer
// move and button goes through the X server's input injection (XTest), as a player's keyboard and mouse give them: the
// mouse aims and turns the view in combat mode, the arrow keys turn the walk, clicks land where the interface says its
// controls and the world's characters are drawn. Log in, choose the system; read one drawn frame of the character
// selection back, Play; read one drawn world frame back (sky, ground, the standing NPC, the lake and a tree, each where
// the camera projects it); walk forward for two seconds; say hello and read the drawn line back cell by cell; take the
// rifle off in the gear window and wear the pack's spare one; reload, walk up to the Marauder and shoot it until it
// dies (the rising 12 over it, its death, its corpse), walk up to its body, click it and take all it carries into the
// pack; accept the offered mission, tracked, carry it to the watchtower and turn it in (it leaves the tracker, its
// chips reach the pack); walk up to the merchant and click it, buy a ware, sell the bandages and buy them back; accept
// the team and the guild invitations; "/who" answers; trade the pack's rifle for the Warden's coat and chips; read the
// Warden's welcome mail, write to the Warden and read the answer; the meadow's ambience named by the recording sound
// backend (which stands in for the sound library in this run); walk into the building until its door opens, its
// floor drawn; untick the profanity filter in the options; Exit Game, Yes; Play again, and the filter is still off; Exit
// Game, Yes; read the drawn delete question back at the character selection and answer No; close the window. The owner
// tables are counted after the world entry and after the windows were opened.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/later_owners.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/player_physics.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/box_picture.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/drawn_text.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "app/tests/program_world_use.h"
#include "app/tests/selection_picture.h"
#include "app/tests/world_picture.h"
#include "app/win_main.h"
#include "environment/v3d_trees.h"
#include "game/player/player.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/message_box.h"
#include "platform/audio/audio.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/time_source.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/sample_data/sample_world.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr double kWalkSeconds = 2.0;
constexpr int kRunSeconds = 900;  // about 140 s alone; a loaded machine runs the sanitized build many times slower
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";
constexpr int kOptionsKey = 0x79;        // F10: KEYMAP_OPTIONS in the sample key bindings
constexpr uint32_t kSwitchTrees = 0x20;  // the scene switch that draws the trees
constexpr size_t kTreesLookedAt = 8;     // the nearest trees in view whose trunks are read
constexpr char kWhoAnswer[] = "Online: Warden (12), Rowan (9), Marshal Ives (50)";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
RoadFight g_fight;

// ---- The run -------------------------------------------------------------------------------------------------------

// A tree's trunk in view: its middle, and its pixel with the trees drawn and switched off.
struct SeenTrunk {
    double at[3] = {0, 0, 0};
    worldpicture::Pixel shown, hidden;
};

struct Run : StepRun {
    // The walk: where the demo had the player before it, when forward went down, the fastest ground speed seen.
    double start[2] = {sample_data::kPlayerStart[0], sample_data::kPlayerStart[1]};
    uint32_t forwardDownAt = 0;
    float speed = 0;
    std::string lastPlayerLine;
    worldpicture::WorldPicture picture;        // the last frame read back
    worldpicture::SelectionPicture selection;  // the last frame of the character selection read back
    drawntext::DrawnText chatLine;             // the chat line as last read back
    worldpicture::BoxPicture box;              // the last message box read back
    worldpicture::Pixel lake;                  // a point of the lake as drawn
    worldpicture::Pixel floor;                 // a point of the building's floor as drawn
    std::vector<SeenTrunk> trunks;             // the nearest trees in view
    int frames = 0;                            // frames since a step reset it
    int Wait() { return ++frames; }
    int entries = 0;  // world entries seen
    // A movement key's walk: where the demo had the player and its heading when the key went down, and when.
    double moveFrom[2] = {0, 0};
    double moveHeading = 0;
    uint32_t keyDownAt = 0;
    double headingBefore = 0;  // the client's heading before a turn
    bool jumped = false;       // the player was seen in the air
    int escs = 0;              // Escs pressed for the exit question
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The demo's last "player at x y z heading h", parsed; false when it has sent none.
bool DemoPlayer(double at[3], double* heading) {
    return g_demo.LastPlayer(at, heading, &g_run.lastPlayerLine);
}

// How far the demo's player went along its heading since the walk began (a character walks along (sin h, -cos h)).
double WalkedAlongHeading() {
    double at[3], heading = 0;
    if (!DemoPlayer(at, &heading))
        return 0;
    const double a = heading * std::numbers::pi / 1800.0;
    return (at[0] - g_run.start[0]) * std::sin(a) - (at[1] - g_run.start[1]) * std::cos(a);
}

// The first place the demo saw the player away from the ground (the terrain's height there, give or take a step),
// or empty: the player walks on the ground and never sinks into it.
std::string OffTheGround() {
    for (const std::string& line : g_demo.lines) {
        double at[3], heading = 0;
        if (std::sscanf(line.c_str(), "player at %lf %lf %lf heading %lf", &at[0], &at[1], &at[2], &heading) == 4 &&
            std::fabs(at[2] - sample_data::GroundHeight(at[0], at[1])) > 30.0)
            return line;
    }
    return "";
}

// The "All" tab's text in the chat window, or empty.
std::string AllTab() {
    ChatMgr* chat = Chat();
    for (int32_t i = 0, n = chat ? chat->GetWindowCount() : 0; i < n; ++i)
        if (ChatWnd* w = chat->GetWindowAt(i); w && std::strcmp(w->name, "All") == 0)
            return w->ViewText();
    return "";
}

// The Yes button of the message box asking the question, or null.
Glyph* YesOfBox(const std::string& question) {
    return ButtonOfBox(question, MB_YES);
}

// The town's state in the failure line: the trade and pack windows, what the pack holds, the chips, the glyph that
// has the focus (with the game window it frames, by its type) and the message being read.
std::string TownState() {
    char text[200];
    std::snprintf(text, sizeof text, " trade %s pack %s rifles %d coats %d chips %d focus",
                  Trade() ? (GameWindow::IsVisible(Trade()) ? "shown" : "hidden") : "none",
                  Pack() ? (GameWindow::IsVisible(Pack()) ? "shown" : "hidden") : "none", PackCount(kRifleBase),
                  PackCount(kWardensCoat), Chips());
    std::string state = text;
    if (Glyph* focus = Desktop::GetFocus(Resources().desktop)) {
        state +=
            " id " + std::to_string(Glyph::GetControlId(focus)) + " class " + std::to_string(Glyph::GetClassId(focus));
        if (GameWindow* w = GameWindow::FindWindowOfGlyph(focus))
            state += std::string(" of ") + typeid(*w).name();
    } else {
        state += " none";
    }
    // The merchant: how far, and where on the screen its chest is drawn (whether the world shows there).
    if (const Actor* m = CharacterOf(kMerchantUid)) {
        worldpicture::Pixel at;
        const bool seen = CharacterPoint(kMerchantUid, kChestHeight, &at);
        char merchant[128];
        std::snprintf(merchant, sizeof merchant, " merchant %.0f away, chest %s (%d,%d) world %d clicks %d",
                      DistanceTo(m->Pos.x, m->Pos.y), seen ? "seen" : "unseen", at.x, at.y,
                      int(seen && worldpicture::ShowsTheWorld(at)), g_fight.clicks);
        state += merchant;
    }
    if (MailReadWnd* r = ReadWindow())
        state += " reading [" + (r->Message() ? r->Message()->Subject() : std::string("-")) + "|" +
                 EditText(r->Control(MailReadWnd::kBody)) + "|" + r->StatusText() + "]";
    return state;
}

// What the failure line adds: the game state and the player.
std::string Diagnosis() {
    char text[224];
    Player* p = Player::Instance();
    std::snprintf(text, sizeof text,
                  " state %d player %s at %.1f %.1f %.1f heading %.0f stance %d speed %.1f turn %s to %.0f held %d",
                  int(LoginFlow().gameState), p ? (p->model ? "placed" : "without model") : "none",
                  p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? p->Pos.z : 0.0, p ? double(p->GetHeading()) : 0.0,
                  p ? int(p->stance) : -1, double(g_run.speed), PendingTurn().pending ? "pending" : "none", PendingTurn().heading,
                  PendingTurn().held);
    return text + TownState() +
           (g_run.picture.read || !g_run.picture.failure.empty() ? " picture " + Describe(g_run.picture) : "") +
           (g_run.selection.read || !g_run.selection.failure.empty() ? " selection " + Describe(g_run.selection) : "") +
           (g_run.chatLine.cells || !g_run.chatLine.failure.empty() ? " chat line " + Describe(g_run.chatLine) : "") +
           (g_run.box.read || !g_run.box.failure.empty() ? " box " + Describe(g_run.box) : "") +
           RoadFightDiagnosis(g_fight, g_demo);
}

void Frame() {
    g_demo.Read(0);
    if (Player* p = Player::Instance(); p && g_run.forwardDownAt)
        g_run.speed = std::max(g_run.speed, p->groundSpeed);
    g_run.Advance([] { return " (last demo line: " + g_demo.LastLine() + ")" + Diagnosis(); });
}

// Every owner table agrees with app/later_owners.cpp's list; else the run ends, naming where and what.
void CheckCensus(const char* where) {
    std::string faults;
    for (const std::string& line : OwnerTableCensus())
        faults += (faults.empty() ? "" : "; ") + line;
    if (!faults.empty())
        g_run.Close(std::string("census ") + where + ": " + faults);
}

// How many of the demo's lines are this one.
int DemoCount(const std::string& line) {
    int n = 0;
    for (const std::string& l : g_demo.lines)
        n += l == line ? 1 : 0;
    return n;
}

// The nearest trees wholly in view within the near range (drawn as meshes), their trunks' middles read back as
// drawn; false when none shows.
bool ReadNearTrees() {
    const Player* player = Player::Instance();
    if (!player)
        return false;
    g_run.trunks.clear();
    for (V3DTREE* t : worldpicture::TreesAround(player->Pos.x, player->Pos.y, V3D_GetTreeNearRange())) {
        if (!worldpicture::TreeInView(t))
            continue;
        SeenTrunk seen;
        seen.at[0] = t->x, seen.at[1] = t->y, seen.at[2] = t->z + V3D_GetTreeTypeHeight(t->type) * 0.5;
        if (worldpicture::ReadWorldPoint(seen.at, &seen.shown))
            g_run.trunks.push_back(seen);
        if (g_run.trunks.size() == kTreesLookedAt)
            break;
    }
    return !g_run.trunks.empty();
}

// The trunks read again (the trees switched off): how many of them changed.
int TreesGone() {
    int gone = 0;
    for (SeenTrunk& seen : g_run.trunks)
        gone += worldpicture::ReadWorldPoint(seen.at, &seen.hidden) &&
                        worldpicture::Differs(seen.shown.argb, seen.hidden.argb)
                    ? 1
                    : 0;
    return gone;
}

// How far the demo saw the player go since the movement key went down, along the heading it had then (forward
// positive) and across it (to the left positive); a character faces (sin h, -cos h) and its left is (cos h, sin h).
void MovedSince(double* along, double* across) {
    double at[3], heading = 0;
    *along = *across = 0;
    if (!DemoPlayer(at, &heading))
        return;
    const double a = g_run.moveHeading * std::numbers::pi / 1800.0;
    const double dx = at[0] - g_run.moveFrom[0], dy = at[1] - g_run.moveFrom[1];
    *along = dx * std::sin(a) - dy * std::cos(a);
    *across = dx * std::cos(a) + dy * std::sin(a);
}

// A movement key held for a second: the demo sees the player go at least 40 units that way (backward: along < 0;
// to the left: across > 0; to the right: across < 0) and little the other way.
void MoveWithKey(std::vector<Step>* road, int key, const char* name, int along, int across, const char* note) {
    road->push_back({name, [] { return !FocusedEdit() && g_run.Wait() > 5; },
                     [key] {
                         double at[3], heading = 0;
                         if (DemoPlayer(at, &heading)) {
                             g_run.moveFrom[0] = at[0], g_run.moveFrom[1] = at[1];
                             g_run.moveHeading = heading;
                         }
                         KeyDown(key, true);
                         g_run.keyDownAt = os::TickCount();
                     }});
    road->push_back({"held a second", [] { return os::TickCount() - g_run.keyDownAt >= 1000; },
                     [key] {
                         KeyDown(key, false);
                         g_run.frames = 0;
                     }});
    road->push_back({note,
                     [along, across] {
                         double a = 0, c = 0;
                         MovedSince(&a, &c);
                         const double wanted = along ? a * along : c * across, other = along ? c : a;
                         return wanted > 40 && std::fabs(other) < wanted / 2;
                     },
                     [note] {
                         Note(note);
                         g_run.frames = 0;
                     }});
}

// Leaves the text entry that has the focus (the chat line, or a window's field such as the team window's name) with
// Esc, again every few frames until nothing has the focus; Esc with nothing focused would ask to exit.
void LeaveTextEntry(std::vector<Step>* road) {
    road->push_back({"text entry left", [] { return true; }, [] { g_run.frames = 0; }});
    road->push_back({"nothing focused",
                     [] {
                         if (!FocusedEdit())
                             return true;
                         if (g_run.Wait() % 10 == 1)
                             Press(wnd::VK_ESCAPE);
                         return false;
                     },
                     [] {}});
}

// A click on the sky (where the world's picture was read) takes the focus from a window, which would otherwise take
// the keys (the vitals panel keeps it from a click on its mail button and gets it back whenever a window above it
// closes; Esc there would open the start menu).
// A point of the screen where the world shows, for a click or a press on the world: the sky's point, else the first
// of the upper half where no window lies (one may have come over the sky's point: the companion's vitals, whose name
// opens a rename menu).
worldpicture::Pixel WorldPoint() {
    worldpicture::Pixel at = g_run.picture.sky;
    for (int row = 1; row < 8 && !worldpicture::ShowsTheWorld(at); ++row)
        for (int column = 1; column < 8 && !worldpicture::ShowsTheWorld(at); ++column)
            at.x = g_run.picture.width * column / 8, at.y = g_run.picture.height * row / 16;
    return at;
}

void FocusBackToTheWorld(std::vector<Step>* road, const char* name) {
    road->push_back({name, [] { return true; },
                     [] {
                         const worldpicture::Pixel at = WorldPoint();
                         ClickAt(at.x, at.y);
                     }});
    road->push_back({"nothing focused in the world", [] { return !FocusedEdit(); }, [] {}});
}

// Esc asks the Exit Game question, which is read back as drawn and answered Yes; the character selection follows,
// made anew in the lobby's pack. An Esc first closes a window that closes on Esc (the demo's missions open the
// missions window at each world entry), asking nothing: Esc is pressed again while no question comes, a few times.
void ExitToTheSelection(std::vector<Step>* road) {
    constexpr int kEscFrames = 8;  // frames an Esc is given to close a window or ask
    constexpr int kMostEscs = 4;   // the windows open at that point that close on Esc, and the Esc that asks
    road->push_back({"Esc", [] { return !FocusedEdit(); },
                     [] {
                         g_run.frames = 0;
                         g_run.escs = 1;
                         Press(wnd::VK_ESCAPE);
                     }});
    // The question as drawn over the world: a framed dialog on its own background, buttons with faces.
    road->push_back({"exit question",
                     [] {
                         Glyph* box = BoxAsking(kExitQuestion);
                         if (!box && g_run.Wait() > kEscFrames && g_run.escs < kMostEscs) {
                             g_run.frames = 0;
                             ++g_run.escs;
                             Press(wnd::VK_ESCAPE);
                         }
                         if (!box || !YesOfBox(kExitQuestion))
                             return false;
                         g_run.box = worldpicture::ReadBoxPicture(box);
                         return worldpicture::LooksRight(g_run.box);
                     },
                     [] {
                         Note("exit box drawn");
                         Click(YesOfBox(kExitQuestion));
                     }});
    road->push_back({"back at the selection",
                     [] {
                         return LoginFlow().gameState != kGameInWorld &&
                                LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && Characters() &&
                                Characters()->ready && Characters()->Character(0) && Resources().lobbyPack &&
                                Glyph::GetSkin(Characters()->root) == Resources().lobbyPack && CameraSettled();
                     },
                     [] { Note("character selection"); }});
}

// Into the world from the character selection: Enter plays the selected character; the demo hears the scene done.
void IntoTheWorld(std::vector<Step>* road) {
    road->push_back({"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }});
    road->push_back({"in the world",
                     [] {
                         return LoginFlow().gameState == kGameInWorld && DemoCount("scene done") == g_run.entries + 1 &&
                                Player::Instance() && Player::Instance()->model && PlayerPhysicsMover();
                     },
                     [] {
                         ++g_run.entries;
                         CheckCensus("after the world entry");
                     }});
}

// The fight and the trade: the Marauder walked up to and shot until it dies, its body walked up to and clicked, the
// offered mission accepted, carried to the watchtower and turned in (the tracker shows it until then; the chips gain
// its pay), the merchant walked up to and used: a ware bought, the bandages sold and bought back. Every place is
// walked to (the Marauder, the watchtower and the merchant lie some 1,000 to 2,000 units apart).
void FightAndTrade(std::vector<Step>* road) {
    road->push_back({"the fight's start", [] { return true; }, [] { g_fight = RoadFight(); }});
    LeaveTextEntry(road);
    KillTheFoe(road, g_demo, g_run, g_fight);
    LootTheBody(road, g_demo, g_run, g_fight, kFoeUid);
    TypeCommand(road, "the offer command", "/demo offer");
    LeaveTextEntry(road);
    AcceptTheOffer(road, g_demo, g_run, g_fight, Click, true);
    road->push_back({"the chips before the turn-in", [] { return Pack() && Pack()->money; },
                     [] { g_fight.money = Pack()->money->GetAmount(); }});
    // The watchtower walked to as a player walks there, turned towards it with the arrow keys (the keys back to the
    // world first: the offer's track box kept the focus).
    FocusBackToTheWorld(road, "the keys back from the offer");
    const zxtest::DemoObjective& tower = zxtest::kDemoObjectives[1];
    Append(road, WalkTo("walk to the watchtower", sample_data::kPlayerStart[0] + tower.dx,
                        sample_data::kPlayerStart[1] + tower.dy, 150, [] { return g_demo.Saw("mission objective 303"); }));
    road->push_back({"the watchtower reached", [] { return g_demo.Saw("mission objective 303"); },
                     [] { Note("the watchtower reached"); }});
    TurnInTheMission(road, g_demo, g_run, g_fight, Click);
    road->push_back({"paid and out of the tracker",
                     [] {
                         return Pack()->money->GetAmount() == g_fight.money + 200 && Tracker() &&
                                !Tracker()->IsTracked(zxtest::kDemoOfferMissionId) &&
                                !Missions()->Find(zxtest::kDemoOfferMissionId);
                     },
                     [] { Note("200 chips, the tracker without it"); }});
    // The merchant, walked up to and clicked: the click uses it, which asks the demo for its wares.
    WalkUpAndClick(road, g_run, g_fight, kMerchantUid, kChestHeight, "aim at the merchant", nullptr, "merchant clicked",
                   [] { return g_demo.Saw("merchant 2050 762 2684354561"); });
    road->push_back({"the visit", [] { return true; }, [] { g_fight.frames = 0; }});
    VisitTheMerchant(road, g_demo, g_run, g_fight);
    // The ware bought is in the pack; the bandages sold came back.
    road->push_back({"the ware in the pack", [] { return PackItems() == g_fight.packItems + 1; },
                     [] { Note("one more in the pack"); }});
}

std::vector<Step> TheRoad() {
    std::vector<Step> road = {
        // The frame drawn so far: the backdrop's sky, the footer's Play button and the selected body, which the
        // scene's own pick finds under its middle.
        {"the selection drawn",
         [] {
             g_run.selection = worldpicture::ReadSelectionPicture();
             return worldpicture::LooksRight(g_run.selection);
         },
         [] {}},
    };
    IntoTheWorld(&road);
    // The frame drawn so far (this hook runs after the world and the interface were drawn): sky, green ground, the
    // red standing NPC, the lake's water and the nearest tree in view where the scene camera projects them, and the
    // player's own body's centre on the screen.
    PutAwayMissionWindows(&road);
    road.push_back({"the world drawn",
                    [] {
                        g_run.picture = worldpicture::ReadWorldPicture();
                        return worldpicture::LooksRight(g_run.picture) && g_run.picture.player.x >= 0 &&
                               worldpicture::ReadLake(&g_run.lake) && ReadNearTrees();
                    },
                    [] {
                        Note("world drawn");
                        WorldScene()->switches &= ~kSwitchTrees;
                        g_run.frames = 0;
                    }});
    // A frame without the trees: the trunk's pixel is something else there.
    road.push_back({"the trees switched off", [] { return g_run.Wait() > 1; },
                    [] {
                        const int gone = TreesGone();
                        WorldScene()->switches |= kSwitchTrees;
                        if (gone == 0) {
                            const SeenTrunk& t = g_run.trunks[0];
                            char text[160];
                            std::snprintf(text, sizeof text,
                                          "none of %d trees in view is drawn: the first at (%d,%d) %08X and %08X",
                                          int(g_run.trunks.size()), t.shown.x, t.shown.y, t.shown.argb, t.hidden.argb);
                            g_run.Close(text);
                            return;
                        }
                        Note("lake and tree drawn");
                        Player::Instance()->sceneObject->flags |= V3D_OBJF_HIDDEN;
                        g_run.frames = 0;
                    }});
    // A frame without the player's own body: the pixel at its centre is something else there.
    road.push_back({"the player's body hidden", [] { return g_run.Wait() > 1; },
                    [] {
                        Player::Instance()->sceneObject->flags &= ~uint32_t(V3D_OBJF_HIDDEN);
                        worldpicture::Pixel behind = g_run.picture.player;
                        worldpicture::Pixel* const pixels[] = {&behind};
                        std::string failure;
                        if (!worldpicture::ReadPixels(pixels, 1, &failure) ||
                            !worldpicture::Differs(behind.argb, g_run.picture.player.argb)) {
                            char text[160];
                            std::snprintf(text, sizeof text, "the player's body is not drawn: (%d,%d) %08X and %08X %s",
                                          behind.x, behind.y, g_run.picture.player.argb, behind.argb, failure.c_str());
                            g_run.Close(text);
                            return;
                        }
                        Note("the player's body drawn");
                        double at[3], heading = 0;
                        if (DemoPlayer(at, &heading))
                            g_run.start[0] = at[0], g_run.start[1] = at[1];
                        KeyDown('W', true);
                        g_run.forwardDownAt = os::TickCount();
                    }});
    road.push_back({"walked", [] { return os::TickCount() - g_run.forwardDownAt >= uint32_t(kWalkSeconds * 1000); },
                    [] { KeyDown('W', false); }});
    road.push_back({"the demo saw the walk",
                    [] {
                        return g_run.speed > 0 && WalkedAlongHeading() > 0.5 * g_run.speed * kWalkSeconds &&
                               g_demo.Saw("mission walk update");
                    },
                    [] {
                        if (const std::string off = OffTheGround(); !off.empty()) {
                            g_run.Close("off the ground: " + off);
                            return;
                        }
                        double at[3], heading = 0;
                        if (DemoPlayer(at, &heading)) {
                            char text[64];
                            std::snprintf(text, sizeof text, "walked along heading %.0f", heading);
                            Note(text);
                        }
                        g_run.frames = 0;
                    }});
    // The other movement keys: back, and sideways both ways.
    MoveWithKey(&road, 'S', "S held", -1, 0, "backed up with S");
    MoveWithKey(&road, 'A', "A held", 0, 1, "stepped left with A");
    MoveWithKey(&road, 'D', "D held", 0, -1, "stepped right with D");
    // A tap of the left arrow turns the player a few degrees (its heading goes up), however long the frame.
    road.push_back({"the left arrow tapped", [] { return g_run.Wait() > 3; },
                    [] {
                        g_run.headingBefore = Player::Instance()->GetHeading();
                        Press(wnd::VK_LEFT);
                        g_run.frames = 0;
                    }});
    road.push_back({"turned a little",
                    [] {
                        const double turned =
                            std::remainder(Player::Instance()->GetHeading() - g_run.headingBefore, 3600.0);
                        return turned >= 10 && turned <= 150 && g_run.Wait() > 3;
                    },
                    [] {
                        Note("a tap of the left arrow turned a few degrees");
                        g_run.frames = 0;
                    }});
    // Out of combat mode the mouse turns the player while its right button is held on the world.
    road.push_back({"the right button held on the world", [] { return g_run.Wait() > 3; },
                    [] {
                        g_run.headingBefore = Player::Instance()->GetHeading();
                        const worldpicture::Pixel at = WorldPoint();
                        PointTo(at.x, at.y);
                        MouseButton(3, true);
                        g_run.frames = 0;
                    }});
    road.push_back({"the mouse moved right", [] { return g_run.Wait() > 2; },
                    [] {
                        Route().motion(100, 0);
                        g_run.frames = 0;
                    }});
    road.push_back({"turned right by the mouse",
                    [] {
                        const double turned =
                            std::remainder(Player::Instance()->GetHeading() - g_run.headingBefore, 3600.0);
                        if (turned <= -100)
                            return true;
                        if (g_run.Wait() > 60)
                            g_run.Close("the mouse with its right button held did not turn the player (" +
                                        std::to_string(turned) + " tenths)");
                        return false;
                    },
                    [] {
                        MouseButton(3, false);
                        Note("turned right by the mouse, right button held");
                        g_run.frames = 0;
                    }});
    // Space jumps: the player leaves the ground and lands again.
    road.push_back({"jump", [] { return g_run.Wait() > 3; },
                    [] {
                        g_run.jumped = false;
                        Press(wnd::VK_SPACE);
                        g_run.frames = 0;
                    }});
    road.push_back({"jumped and landed",
                    [] {
                        Player* p = Player::Instance();
                        g_run.jumped = g_run.jumped || p->IsJumping();
                        return g_run.jumped && !p->IsJumping();
                    },
                    [] {
                        Note("jumped with Space");
                        Press(wnd::VK_RETURN);
                    }});
    road.push_back({"chat input", [] { return ChatInputFocused(); },
                    [] {
                        Text("hello");
                        Press(wnd::VK_RETURN);
                    }});
    road.push_back({"hello in All",
                    [] { return g_demo.Saw("chat hello") && AllTab().find("[Ada] says: hello") != std::string::npos; },
                    [] { Note("All: [Ada] says: hello"); }});
    // The line as drawn over the world: each glyph cell ink where the font has ink and paper elsewhere.
    road.push_back({"hello drawn",
                    [] {
                        g_run.chatLine =
                            drawntext::ReadDrawnText(drawntext::FindString(Resources().desktop, "[Ada] says: hello"));
                        return drawntext::LooksRight(g_run.chatLine);
                    },
                    [] { Note("hello drawn"); }});
    LeaveTextEntry(&road);
    // The gear and the pack: the rifle taken off and the pack's spare one worn; both windows closed again.
    for (Step& step : WearTheSpareRifle(g_demo, g_run))
        road.push_back(std::move(step));
    road.push_back({"gear and pack closed", [] { return true; },
                    [] {
                        Press(kGearKey);
                        Press(kPackKey);
                    }});
    road.push_back(
        {"both hidden", [] { return !GameWindow::IsVisible(Gear()) && !GameWindow::IsVisible(Pack()); }, [] {}});
    FightAndTrade(&road);
    // The standing character's team request, accepted in the team window, which then lists the team of three.
    TypeCommand(&road, "the team command", "/demo team");
    road.push_back({"the team request",
                    [] {
                        return g_demo.Saw("team invite 5") && TeamWindow() && GameWindow::IsVisible(TeamWindow()) &&
                               TeamWindow()->RequestRows().size() == 1 &&
                               Glyph::IsVisible(TeamWindow()->AcceptButton());
                    },
                    [] {
                        Note("team request from " + TeamWindow()->RequestRows()[0].leader);
                        Click(TeamWindow()->AcceptButton());
                    }});
    road.push_back(
        {"the team formed", [] { return g_demo.Saw("team 2155 5 1") && TeamFormed(); }, [] { Note("team of three"); }});
    LeaveTextEntry(&road);
    // The warden's guild invitation, joined in the invitation window; "/ginfo" names the guild.
    TypeCommand(&road, "the guild trigger", "/demo guild invite");
    road.push_back({"the guild invitation", InvitationShown, [] {
                        Note("guild invitation");
                        g_run.frames = 0;
                        Click(Invitation()->JoinButton());
                    }});
    road.push_back({"joined",
                    [] {
                        // A click before the window took its place is repeated.
                        if (g_run.Wait() % 30 == 0 && Invitation() && GameWindow::IsVisible(Invitation()))
                            Click(Invitation()->JoinButton());
                        return g_demo.Saw("guild 3043 777 7 1") && OwnGuild() == 77 &&
                               !GameWindow::IsVisible(Invitation());
                    },
                    [] { Note("in guild 77"); }});
    LeaveTextEntry(&road);
    TypeCommand(&road, "the guild's information", "/ginfo");
    road.push_back({"the guild named", [] { return ChatShows("Name: Ashen Wardens"); }, [] { Note("Ashen Wardens"); }});
    LeaveTextEntry(&road);
    // "/who" goes to the demo, whose answer names the players online in the chat.
    TypeCommand(&road, "who", "/who");
    road.push_back({"who answered", [] { return g_demo.Saw("command /who") && ChatShows(kWhoAnswer); },
                    [] { Note("who answered"); }});
    LeaveTextEntry(&road);
    // The Warden's trade: "/demo trade" has the Warden offer a coat and chips; the pack's rifle is offered for them
    // and the trade accepted, and the pack shows the exchange.
    TypeCommand(&road, "the trade trigger", "/demo trade");
    LeaveTextEntry(&road);
    Append(&road, TradeWithTheWarden(g_demo, g_run));
    // The drag left the pack window with the focus, and a focused window closes on Esc: the Esc that takes the focus
    // away has closed the pack, and the pack key would open it again. The key is pressed only while it still shows.
    LeaveTextEntry(&road);
    road.push_back({"pack closed", [] { return !FocusedEdit(); },
                    [] {
                        if (GameWindow::IsVisible(Pack()))
                            Press(kPackKey);
                    }});
    road.push_back({"pack hidden", [] { return !GameWindow::IsVisible(Pack()); }, [] {}});
    // Mail: the inbox from the vitals panel, the Warden's welcome read, a message to the Warden sent and, once the
    // box is checked again, the Warden's answer read.
    Append(&road, OpenTheInbox(g_demo, g_run, "Received 2 messages"));
    Append(&road, ReadTheMessage(g_demo, g_run, "Welcome to the vale", "Good to see you in the vale."));
    Append(&road, WriteToTheWarden("Thanks"));
    Append(&road, SendToTheWarden(g_demo, g_run, 0, "Thanks"));
    road.push_back({"check mail",
                    [] { return !WriteWindow() && Inbox() && ShownGlyph(Inbox()->Button(MailInboxWnd::kCheck)); },
                    [] { Click(Inbox()->Button(MailInboxWnd::kCheck)); }});
    Append(&road, ReadTheMessage(g_demo, g_run, "RE: Thanks", "Got it, thanks!"));
    // The inbox closed by its close box; the missions window, should it have come up again, put away by its key, so
    // that the view is clear for the walk's pictures.
    road.push_back({"the inbox's close box", [] { return !WriteWindow() && CloseBoxOf(Inbox()) != nullptr; },
                    [] { Click(CloseBoxOf(Inbox())); }});
    road.push_back({"inbox hidden", [] { return !GameWindow::IsVisible(Inbox()); },
                    [] {
                        if (Shown(Missions()))
                            Press(kMissionsKey);
                    }});
    road.push_back({"the missions window away", [] { return !Shown(Missions()); }, [] {}});
    FocusBackToTheWorld(&road, "the keys back to the world");
    // The ambience of the meadow's sound region plays: the recording sound backend names its recording. Heard out in
    // the meadow: the building's interior has no sound region of its own, so inside it the ambience fades to silence
    // once the region's crossfade has run.
    Append(&road, TheMeadowsAmbience(g_run));
    // The building: walked to its doorway and in until the sliding door opens, the interior drawn around the player.
    Append(&road, IntoTheBuilding(g_run, &g_run.floor));
    // The options: the General page's profanity filter unticked is told to the demo at once; OK keeps it.
    road.push_back({"options key", [] { return !FocusedEdit(); }, [] { Press(kOptionsKey); }});
    road.push_back(
        {"the options window", [] { return Options() && Options()->Tab(3); }, [] { Click(Options()->Tab(3)); }});
    road.push_back({"the General page", [] { return Options()->CurrentTab() == 3 && Profanity(); },
                    [] {
                        Note(std::string("filter ") + (CheckBox::IsChecked(Profanity()) ? "on" : "off"));
                        Click(Profanity());
                    }});
    road.push_back({"the filter off",
                    [] { return !CheckBox::IsChecked(Profanity()) && g_demo.Saw("command /profanityfilter 0"); },
                    [] {
                        Note("/profanityfilter 0");
                        CheckCensus("after the windows were opened");
                        Click(Options()->Control(OptionsWnd::kOkId));
                    }});
    road.push_back({"options closed", [] { return !Options(); }, [] {}});
    FocusBackToTheWorld(&road, "the keys back from the options");
    ExitToTheSelection(&road);
    // Played again, the options show the kept setting (each world entry tells the server the filter when it is on:
    // off, this one tells nothing).
    IntoTheWorld(&road);
    LeaveTextEntry(&road);
    road.push_back({"options key again", [] { return !FocusedEdit(); }, [] { Press(kOptionsKey); }});
    road.push_back(
        {"the options again", [] { return Options() && Options()->Tab(3); }, [] { Click(Options()->Tab(3)); }});
    road.push_back({"the filter still off", [] { return Options()->CurrentTab() == 3 && Profanity(); },
                    [] {
                        Note(std::string("filter ") + (CheckBox::IsChecked(Profanity()) ? "on" : "off"));
                        Click(Options()->Control(OptionsWnd::kCancelId));
                    }});
    road.push_back({"options closed again", [] { return !Options(); }, [] {}});
    ExitToTheSelection(&road);
    road.push_back({"selection settled",
                    [] { return Glyph::TestFlag(ControlOf(Characters(), lobby::kDeleteButton), GF_ENABLED); },
                    [] { Click(ControlOf(Characters(), lobby::kDeleteButton)); }});
    // The lobby's boxes are drawn the same way: Delete asks, No keeps the character.
    road.push_back({"delete question",
                    [] {
                        Glyph* box = Characters()->deleteDialog;
                        if (!box)
                            return false;
                        g_run.box = worldpicture::ReadBoxPicture(box);
                        return worldpicture::LooksRight(g_run.box);
                    },
                    [] {
                        Note("delete box drawn");
                        Click(Glyph::FindChildById(Characters()->deleteDialog, MB_NO));
                    }});
    road.push_back({"delete refused", [] { return !Characters()->deleteDialog && Characters()->Character(0); },
                    [] { g_run.Close(""); }});  // the window's close box: the program quits
    road = FromTheLoginWindow(std::move(road));
    // The virtual display has no window manager: the window gets the keyboard as a click on it would give it.
    road.insert(road.begin(), {"the login window shown", [] { return Login() != nullptr; }, XFocusMainWindow});
    return road;
}

// The forked child: the program on the SDL window backend and the OpenGL device, driven by the steps.
[[noreturn]] void RunClient(const std::string& folder) {
    // The recording sound backend stands in for the sound library: it names every recording the program plays.
    if (!audio::SelectBackend("record"))
        _exit(4);
    audio::record::Reset();
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame, "x11");
    // The goodbyes reach the demo after the program has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(g_demo.Saw("goodbye game") || g_demo.Saw("gone")) && std::chrono::steady_clock::now() < until)
        g_demo.Read(100);
    char speed[48];
    std::snprintf(speed, sizeof speed, " speed=%.1f", double(g_run.speed));
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo) + speed + " last=[" + g_run.lastPlayerLine + "]");
}

// A port of 127.0.0.1 that nothing listens on now (the system's pick for a socket bound to port 0), 0 when none.
unsigned FreeLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool named = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        close(fd);
    return named ? ntohs(address.sin_port) : 0;
}

}  // namespace

TEST(EndToEndTest, PlaysTheRoadFromTheLoginToTheCloseAgainstTheDemoStartedByTheRunScriptsRule) {
#ifndef ZX_XVFB
    FAIL() << "the road is played in a real window on a virtual display: Xvfb is missing (scripts/install-deps.sh "
              "installs it)";
#endif
    ProgramFolder folder("zx_end_to_end");
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.WriteSampleData());
    // The demo as scripts/run.sh starts it beside the client: the settings name the local demo's port and nothing
    // answers there. A free port of this machine stands in for the default one, which a running demo may hold.
    const unsigned port = FreeLocalPort();
    ASSERT_NE(port, 0u);
    setenv("ZX_DEMO_PORT", std::to_string(port).c_str(), 1);
    ASSERT_TRUE(folder.WriteSettings(port));
    // Music, ambience and sounds on, as a player who hears the world has them.
    std::ofstream("Settings/Sound.ini", std::ios::binary) << "MUSIC=1\nAMBIANCE=1\nSOUND=1\n";
    // The player shows the combat texts over the heads, a setting no options page holds.
    ASSERT_TRUE(folder.AddGameSetting("SHOWCOMBATPOPS=TRUE"));
    // Nor the mission tracker, which would stand over the right of the view that the road reads and clicks.
    ASSERT_TRUE(folder.AddGameSetting("TRACKER=FALSE"));
    ASSERT_EQ(RunProgram({"/bin/bash", ZX_DEMO_RULE, "wanted"}, ""), 0) << "the run script would not start the demo";
    ASSERT_TRUE(g_peer.StartByRule(ZX_DEMO_RULE, ZX_SCRIPTED_SERVER)) << "the demo did not come up on " << port;
    EXPECT_EQ(g_peer.loginPort, port);
    EXPECT_NE(RunProgram({"/bin/bash", ZX_DEMO_RULE, "wanted"}, ""), 0) << "a second demo would shadow the first";

    EXPECT_EXIT(
        RunClient(folder.path()), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[world drawn;lake and tree drawn;the player's body drawn;"
        "walked along heading 760;backed up with S;stepped left with A;stepped right with D;"
        "a tap of the left arrow turned a few degrees;turned right by the mouse, right button held;jumped with Space;"
        "All: \\[Ada\\] says: hello;hello drawn;"
        "rifle in hand;gear window;weapons page, grade and resists;menu;unequipped;hands glow;worn from the pack;"
        "rifle loaded;Marauder in sight;rising 12, Marauder dead, a corpse;walked up to the body;body clicked;"
        "three items;take all, closed with done, three more in the pack;2035 303 1, added;303 tracked;"
        "the watchtower reached;turn-in 303;chosen 1;2038 303 2;200 chips, the tracker without it;merchant clicked;"
        "wares shown;2054;2055;2078, row removed;done;one more in the pack;"
        "team request from Warden;team of three;guild invitation;in guild 77;Ashen Wardens;who answered;"
        "the Warden offers a coat;2141, pack slot greyed;2143, trade done;rifle for a coat and 250 chips;"
        "Received 2 messages;read Welcome to the vale;3008, new mail from Warden;read RE: Thanks;"
        "ambience recorded: meadow.wav;door opens;indoors;floor drawn;"
        "filter on;/profanityfilter 0;exit box drawn;character selection;"
        "filter off;exit box drawn;character selection;delete box drawn;\\] "
        // The world's creation asks the auction house for its rules (3020) before the hail's answer.
        "demo=\\[login visitor,game login,play Ada,goodbye login,auction 3020,guild 3040,world,"
        "command /profanityfilter 1,scene done,");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
