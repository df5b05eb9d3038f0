// A conversation in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: the player
// aims (Q), turns with the mouse to the standing Warden, walks up to him with W (back with S when the walk carried the
// player too near to aim at him) and uses him with the activate key (E). The "Questor" window shows his first page; a
// click on the first answer sends 2103 code 1 and the second page comes; a click on its farewell sends code 2, and the
// server's close (2102) hides the window without a leave from the client.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "render/v3d_2d.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/world/conversation_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 180;
constexpr UID kWardenUid{700, 0xA0000001u};
// The activate key reaches 300 units; nearer than about 150 the view cannot pitch down far enough to put his chest
// under the crosshair. The player walks (the walk gait, with the key the player binds to "Walk"): a run carries on
// for a long way after W is let go, far on a loaded machine. W is let go at kNear; a walk that stopped beyond kTooFar
// goes on.
constexpr double kNear = 260, kTooFar = 280;
constexpr int kStillFrames = 10;
constexpr int kResteerFrames = 60;  // a steering that has not settled by then measures its gain again
constexpr const char* kFirstAnswer = "Tell me about the vale.";
constexpr const char* kFarewell = "Thank you. Farewell.";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    AimSteer aim;
    worldpicture::Pixel seen{-1, -1};
    int uses = 0;
    int steering = 0;  // frames of the current steering
    double lastDistance = 0;
    int still = 0;         // frames the player has not moved
    bool walking = false;  // W held down
    int walks = 0;         // walks started to come within reach
    std::string walkLog;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Warden() {
    return InTheWorld() ? TheGameWorld()->FindCharacter(kWardenUid) : nullptr;
}
ConversationWnd* Conversation() {
    return InTheWorld() ? dynamic_cast<ConversationWnd*>(TheUIMgr()->Window(UiWin::kConversation)) : nullptr;
}
bool Shown() {
    return Conversation() && GameWindow::IsVisible(Conversation());
}
std::string AnswerText(int index) {
    Glyph* a = Conversation() ? Conversation()->Answer(index) : nullptr;
    return a && String::GetText(a) ? String::GetText(a) : "";
}
double WardenDistance() {
    const Actor* w = Warden();
    const Player* p = Player::Instance();
    return w && p ? std::hypot(w->Pos.x - p->Pos.x, w->Pos.y - p->Pos.y) : 1e9;
}

// Aiming, the mouse turns the view and the player with it (so the camera stays behind it and W walks the way it
// looks) and pitches the camera until the Warden's chest lies under the crosshair; true once it does.
bool FaceWarden() {
    const Actor* w = Warden();
    if (!w)
        return false;
    const double at[3] = {w->Pos.x, w->Pos.y, w->Pos.z + kChestHeight};
    worldpicture::ProjectWorldPoint(at, &g_run.seen);
    return AimAtPoint(at, g_run.aim);
}

void Walk(bool on) {
    char t[64];
    std::snprintf(t, sizeof t, " %s@%.0f", on ? "W" : "stop", WardenDistance());
    g_run.walkLog += t;
    g_run.walking = on;
    if (on)
        ++g_run.walks;
    XKey(XK_w, on);
}

// Walks (aiming at the Warden all the way) until the player stands still within kTooFar of him. How far a walk carries
// past its release depends on the frame times, so the player comes to rest (its distance unchanged for kStillFrames
// frames) before it walks on.
bool WithinReach() {
    FaceWarden();
    const double d = WardenDistance();
    if (g_run.walking && d < kNear)
        Walk(false);
    if (g_run.walking) {
        g_run.still = 0;
        return false;
    }
    g_run.still = std::fabs(d - g_run.lastDistance) < 0.5 ? g_run.still + 1 : 0;
    g_run.lastDistance = d;
    if (g_run.still < kStillFrames)
        return false;
    if (d > kTooFar)
        Walk(true);
    return !g_run.walking;
}

// With the Warden under the crosshair the activate key uses him, every twentieth frame until the window shows. A
// steering that does not settle (its gain measured while the view still moved) starts again.
bool UseWarden() {
    if (Shown())
        return true;
    if (++g_run.steering > kResteerFrames) {
        g_run.steering = 0;
        g_run.aim = AimSteer{};
    }
    if (FaceWarden() && ++g_run.frames >= 20) {
        g_run.frames = 0;
        ++g_run.uses;
        XPress(XK_e);
    }
    return false;
}

std::string Diagnosis() {
    char text[400];
    std::snprintf(
        text, sizeof text,
        " state %d warden %d at %.0f seen (%d, %d) walks %d uses %d aiming %d window %s answers '%s' '%s' last demo "
        "'%s'",
        int(LoginFlow().gameState), Warden() != nullptr, WardenDistance(), g_run.seen.x, g_run.seen.y, g_run.walks,
        g_run.uses, Player::Instance() && Player::Instance()->combatMode,
        Conversation() ? (Shown() ? "shown" : "hidden") : "none", AnswerText(0).c_str(), AnswerText(1).c_str(),
        g_demo.LastLine().c_str());
    char keys[160];
    const Player* p = Player::Instance();
    std::snprintf(keys, sizeof keys, " [W %d fwd %d walk %d autorun %d move %d]",
                  (wnd::GetAsyncKeyState('W') & 0x8000) != 0,
                  PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(KEYMAP_FORWARD),
                  PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(KEYMAP_HOLDWALK),
                  p ? int(p->input.autorun) : -1, p ? int(p->moveState) : -1);
    return text + g_run.walkLog + keys;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world with the Warden",
         [] { return g_demo.Saw("scene done") && Warden() && Warden()->sceneObject && g_run.Wait() > 30; },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        // The focus reaches the program with its next events; then the missions window is put away (it would cover
        // the conversation's answers) and the aim key pressed.
        {"focused", [] { return g_run.Wait() > 2; }, [] {}},
    };
    PutAwayMissionWindows(&road);
    Append(&road,
           {
               {"the aim key", [] { return true; }, [] { XPress(XK_q); }},
               {"aiming", [] { return Player::Instance() && Player::Instance()->combatMode; }, [] {}},
               {"facing the Warden", FaceWarden, [] { XKey(XK_F8, true); }},
               {"standing within reach", WithinReach,
                [] {
                    XKey(XK_F8, false);
                    g_run.aim = AimSteer{};
                    g_run.frames = 0;
                    g_run.steering = 0;
                }},
               {"the Warden used", UseWarden, [] {}},
               {"the first page",
                [] { return g_demo.Saw("conversation open 700") && Shown() && AnswerText(0) == kFirstAnswer; },
                [] {
                    Note("questor");
                    g_run.frames = 0;
                }},
               // Talking takes the player out of aim: the pointer is the desktop's again.
               {"out of aim and laid out",
                [] {
                    return Player::Instance() && !Player::Instance()->combatMode && g_run.Wait() > 10 &&
                           Conversation()->Answer(0);
                },
                [] { XClick(Conversation()->Answer(0)); }},
               {"the second page",
                [] { return g_demo.Saw("conversation 2103 700 1") && Shown() && AnswerText(0) == kFarewell; },
                [] {
                    Note("second page");
                    g_run.frames = 0;
                }},
               {"the farewell laid out", [] { return g_run.Wait() > 5; }, [] { XClick(Conversation()->Answer(0)); }},
               {"closed by the server", [] { return g_demo.Saw("conversation 2103 700 2") && !Shown(); },
                [] {
                    Note("closed");
                    g_run.frames = 0;
                }},
               {"no leave of the client", [] { return g_run.Wait() > 30; },
                [] {
                    if (g_demo.Saw("conversation leave 700"))
                        g_run.Close("the client sent a leave after the server's close");
                    else
                        g_run.Close("");
                }},
           });
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    // The player keeps the mission tracker off (it would show over the view's right).
    if (!ProgramFolder::AddGameSetting("TRACKER=FALSE"))
        _exit(4);
    // "Walk" has no key of its own in the default map: the player has bound F8 to it, kept in the user's key map.
    if (!ProgramFolder::AddKeyBinding("KEYMAP_HOLDWALK=F8"))
        _exit(4);
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(ConversationProgramTest, TheWardenTalksPageByPageAndTheServerClosesTheConversation) {
    PlayWithOneCharacter("zx_conversation_program", g_peer, RunClient,
                         "WinMain=0 failure=\\[\\] notes=\\[questor;second page;closed;\\]");
}
#else
TEST(ConversationProgramTest, TheWardenTalksPageByPageAndTheServerClosesTheConversation) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
