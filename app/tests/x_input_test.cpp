// The client in a real X window on a virtual display of its own (Xvfb), played through the X server's input
// injection (XTest) as a player types: the key presses and releases reach SDL as the keyboard's own events (key
// repeat, text input and focus included). Against the demo service with one character and a remembered login: walk
// with W held, release it (the demo sees the player stop within half a second of walking), open the chat, send a line,
// leave the chat line with Esc, walk again, Esc (once more for each window open that closes on Esc) and "No" to the
// exit question, walk again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/win_main.h"
#include "game/player/player.h"
#include "game/player/player_types.h"
#include "gui/widgets/message_box.h"
#include "platform/os/time_source.h"
#include "platform/window/window.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr uint32_t kHoldMs = 1500;    // W held for each walk, and for at least this many frames:
constexpr int kHoldFrames = 8;        // a loaded machine draws few frames a second
constexpr uint32_t kSettleMs = 1500;  // after the release, before the stop is judged
constexpr double kStopSeconds = 0.5;  // the demo must see the player stop within this much walking
constexpr int kStillFrames = 3;       // frames that leave the player where it stands before the stop is judged
constexpr double kSlowestGait = 100;  // units a second: slower than the sample character's walk (150)
constexpr int kRunSeconds = 150;      // about 20 s alone; a loaded machine runs the sanitized build slower
constexpr int kEscFrames = 4;         // frames an Esc is given to close a window or ask
constexpr int kMostEscs = 4;          // the windows open at that point that close on Esc, and the Esc that asks
const char* const kExitQuestion = "Are you sure you want to exit to character select?";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
// ---- The run -------------------------------------------------------------------------------------------------------

struct Walk {
    int number = 0;
    uint32_t downAt = 0, upAt = 0;
    double start[3] = {};      // the demo's position before the walk
    double atPress[3] = {};    // the client's position when W went down
    double atRelease[3] = {};  // the client's position when W went up
    double speed = 0;          // units a second over the hold, from the client's positions
    double fastest = 0;        // units a second: the fastest frame of the hold (a blocked stretch slows the mean)
    int frames = 0;            // frames drawn while W was held
    double longestFrame = 0;   // seconds, after the release
    uint32_t lastAt = 0;       // the time of the last frame
    double last[3] = {};       // the client's position in the last frame
    uint32_t movedAt = 0;      // the last frame after the release that moved the player
    int stillFrames = 0;       // frames since then that left the player where it stood
    std::string trace;         // the frames after the release, for the failure text
};

struct Run : StepRun {
    Walk walk;
    int framesFocused = 0;
    int framesSinceEsc = 0;
    int escs = 0;
};
Run g_run;

double Distance(const double a[3], const double b[3]) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

bool DemoPlayer(double at[3]) {
    double heading = 0;
    return g_demo.LastPlayer(at, &heading);
}

ChatMgr* Chat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

bool ChatInputFocused() {
    ChatWnd* window = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
    return window && FocusedEdit() && FocusedEdit() == window->InputEdit();
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && Player::Instance() && Player::Instance()->model;
}

void StartWalk() {
    Walk& w = g_run.walk;
    const int number = w.number + 1;
    w = Walk();
    w.number = number;
    if (!DemoPlayer(w.start)) {
        g_run.Close("the demo has no position of the player");
        return;
    }
    const Player* p = Player::Instance();
    w.atPress[0] = p->Pos.x, w.atPress[1] = p->Pos.y, w.atPress[2] = p->Pos.z;
    XKey(XK_w, true);
    w.downAt = os::TickCount();
}

// Held, released, and judged: the demo saw the walk, and the stop within half a second of walking after the release.
std::vector<Step> WalkSteps(const std::function<void()>& next) {
    return {
        {"W held", [] { return os::TickCount() - g_run.walk.downAt >= kHoldMs && g_run.walk.frames >= kHoldFrames; },
         [] {
             XKey(XK_w, false);
             Walk& w = g_run.walk;
             w.upAt = os::TickCount();
             const Player* p = Player::Instance();
             w.atRelease[0] = p->Pos.x, w.atRelease[1] = p->Pos.y, w.atRelease[2] = p->Pos.z;
             w.speed = Distance(w.atRelease, w.atPress) / ((w.upAt - w.downAt) / 1000.0);
         }},
        {"W released",
         [] {
             // The client's player stands still for some frames and the demo has heard where, or it never stopped.
             const uint32_t since = os::TickCount() - g_run.walk.upAt;
             const Player* p = Player::Instance();
             const double here[3] = {p->Pos.x, p->Pos.y, p->Pos.z};
             double at[3];
             return (since >= kSettleMs && g_run.walk.stillFrames >= kStillFrames && DemoPlayer(at) &&
                     Distance(at, here) < 1.0) ||
                    since >= 4 * kSettleMs;
         },
         [next] {
             const Walk& w = g_run.walk;
             double at[3] = {};
             DemoPlayer(at);
             const double walked = Distance(at, w.start), after = Distance(at, w.atRelease);
             char text[200];
             std::snprintf(text, sizeof text,
                           "walk %d: %.0f units at %.0f a second (fastest frame %.0f), %.0f after the release (frames "
                           "up to %.2f s)",
                           w.number, walked, w.speed, w.fastest, after, w.longestFrame);
             // The character walked at a gait's speed (a loaded machine's long hold can walk it into the scenery for
             // a while), and the demo heard of the whole walk.
             if (w.fastest < kSlowestGait || walked < 0.9 * Distance(w.atRelease, w.atPress)) {
                 g_run.Close(std::string("did not walk: ") + text + w.trace);
                 return;
             }
             // The player stops on the first frame that sees the release and stands still from then on. The frame
             // in which W went up still walks for the part of it that W was held (a tap between two frames counts),
             // the next one takes the walk's clip out, and a frame takes long on a loaded machine.
             const double stopSeconds = std::max(kStopSeconds, 3 * w.longestFrame);
             if (w.stillFrames < kStillFrames || (w.movedAt && w.movedAt - w.upAt > 1000 * stopSeconds) ||
                 after > w.fastest * stopSeconds) {
                 const Player* p = Player::Instance();
                 char state[160];
                 std::snprintf(state, sizeof state, " [W %s, forward %s, autorun %d, move state %d, still %d frames]",
                               (wnd::GetAsyncKeyState('W') & 0x8000) ? "down" : "up",
                               IsActionKeyDown(KEYMAP_FORWARD) ? "held" : "not held", int(p->input.autorun),
                               int(p->moveState), w.stillFrames);
                 g_run.Close(std::string("kept walking: ") + text + state + w.trace);
                 return;
             }
             g_run.notes.push_back("walk " + std::to_string(w.number));
             next();
         }},
    };
}

// Esc, once.
void EscOnce() {
    g_run.framesSinceEsc = 0;
    ++g_run.escs;
    XPress(XK_Escape);
}

std::vector<Step> TheRoad() {
    std::vector<Step> steps = {
        {"in the world", [] { return InWorld() && g_demo.Saw("scene done"); }, XFocusMainWindow},
        // The focus reaches the program with its next events.
        {"focused", [] { return ++g_run.framesFocused > 2; }, StartWalk},
    };
    auto add = [&steps](std::vector<Step> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    add(WalkSteps([] { XPress(XK_Return); }));
    add({
        {"chat input", ChatInputFocused,
         [] {
             XType("hello");
             XPress(XK_Return);
         }},
        // Sending gives the keyboard back to the game view; Enter opens the chat line again.
        {"hello sent", [] { return g_demo.Saw("chat hello") && !FocusedEdit(); }, [] { XPress(XK_Return); }},
        {"chat input again", ChatInputFocused, [] { XPress(XK_Escape); }},
        // Esc in the chat line leaves it and asks nothing.
        {"chat line left", [] { return !FocusedEdit() || ButtonOfBox(kExitQuestion, MB_NO); },
         [] {
             if (ButtonOfBox(kExitQuestion, MB_NO))
                 g_run.Close("Esc in the chat line asked to exit");
             else
                 StartWalk();
         }},
    });
    add(WalkSteps(EscOnce));
    add({
        // Esc closes a window that closes on Esc first (the demo's missions open the missions window), each on its
        // own Esc and asking nothing; with nothing left to close it asks to exit.
        {"exit question",
         [] {
             if (ButtonOfBox(kExitQuestion, MB_NO))
                 return true;
             if (++g_run.framesSinceEsc > kEscFrames && g_run.escs < kMostEscs)
                 EscOnce();
             return false;
         },
         [] {
             const Glyph* no = ButtonOfBox(kExitQuestion, MB_NO);
             XPointAt(no->absX + no->width / 2, no->absY + no->height / 2, true);
         }},
        {"answered No", [] { return !ButtonOfBox(kExitQuestion, MB_NO) && InWorld(); }, StartWalk},
    });
    add(WalkSteps([] { g_run.Close(""); }));
    return steps;
}

void Frame() {
    g_demo.Read(0);
    if (const Player* p = Player::Instance(); p && g_run.walk.downAt) {
        Walk& w = g_run.walk;
        const uint32_t now = os::TickCount();
        const double seconds = w.lastAt ? (now - w.lastAt) / 1000.0 : 0;
        const double here[3] = {p->Pos.x, p->Pos.y, p->Pos.z};
        const double moved = w.lastAt ? Distance(here, w.last) : 0;
        if (!w.upAt) {
            ++w.frames;
            if (seconds > 0)
                w.fastest = std::max(w.fastest, moved / seconds);
        } else {
            w.longestFrame = std::max(w.longestFrame, seconds);
            if (moved > 0.5) {
                w.movedAt = now;
                w.stillFrames = 0;
            } else {
                ++w.stillFrames;
            }
            // Each frame after the release: its time since the release, W's state, the move state, the distance.
            char frame[64];
            std::snprintf(frame, sizeof frame, " +%ums W%d m%d %.0f", unsigned(now - w.upAt),
                          int((wnd::GetAsyncKeyState('W') & 0x8000) != 0), int(p->moveState), moved);
            if (w.trace.size() < 600)
                w.trace += frame;
        }
        std::copy(here, here + 3, w.last);
        w.lastAt = now;
    }
    g_run.Advance([] {
        const Player* p = Player::Instance();
        char text[160];
        std::snprintf(text, sizeof text, " (state %d, player at %.1f %.1f, last demo line: %s)",
                      int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, g_demo.LastLine().c_str());
        return std::string(text);
    });
}

// The forked child: the program on SDL's X11 driver in the virtual display, driven by the steps.
[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(XInputTest, WalkStopChatEscAndNoWithRealKeyEventsAgainstTheDemo) {
    // The user's own runtime, settings and credential folders are neither read nor touched.
    ProgramFolder folder("zx_x_input");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";

    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[walk 1;walk 2;walk 3;\\] demo=\\[.*chat hello,");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(XInputTest, WalkStopChatEscAndNoWithRealKeyEventsAgainstTheDemo) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
