// Every window the UI manager makes, in the whole client (WinMain in a forked child in a real X window on a virtual
// display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, closed as a player closes it: each is
// opened on its own, its frame style is read against the style its window gives it, its close box is pointed at and
// clicked through the X server (the box must be drawn, big enough to hit, and the glyph under the pointer), and a
// window that closes on Esc is opened again and Esc pressed: it closes, and neither the start menu nor the exit
// question comes up. Last, the vitals panel's envelope opens the inbox and a second click on it closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/window.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
// Last: Xlib's macros.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kCloseRunSeconds = 540;    // about 4 minutes on a busy machine: fifty windows opened and closed
constexpr int kSettleFrames = 2;         // frames a window is given to lay itself out, or to go, before it is judged
constexpr int kPastDoubleClickMs = 200;  // a second click this long past the double-click time is a click of its own
constexpr int kSmallestBox = 8;          // a close box narrower or lower than this is no box to click
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";

// The bits of a window's frame style that say how it closes and what its title bar holds: close box, minimise box,
// title, hover frame, frameless, Esc, immovable, tooltip style. (Scalable and resizable are left out: where a window
// can be resized the window says so through the resizable bit, which its own description gives as a Wnd option.)
constexpr uint32_t kCloseStyleBits = 0x17E0;

enum Closes : uint8_t {
    kNotByPlayer = 0,  // a HUD panel, or a window that closes by its own buttons or its page
    kByBox = 1,        // the close box
    kByBoxAndEsc = 3,  // the close box and Esc
    kByEscOnly = 2,    // Esc (the conversation window and the achievement popup have no close box)
};

// Each window with the frame style its description gives it (the style this client chose where the description
// gives none, marked) and how the player closes it.
struct CloseCase {
    UiWin which;
    const char* name;
    uint32_t style;
    Closes closes;
};
constexpr CloseCase kWindows[] = {
    {UiWin::kVitals, "vitals", 0x2200, kNotByPlayer},
    {UiWin::kMerchant, "merchant", 0x420, kByBoxAndEsc},  // none given
    {UiWin::kActions, "actions", 0x4C0, kByBoxAndEsc},
    {UiWin::kEffects, "effects", 0x100, kNotByPlayer},
    {UiWin::kPack, "pack", 0x24C0, kByBoxAndEsc},
    {UiWin::kGear, "gear", 0x4C0, kByBoxAndEsc},
    {UiWin::kAttributes, "attributes", 0x4C0, kByBoxAndEsc},
    {UiWin::kAugmentation, "augmentation", 0x4C0, kByBoxAndEsc},
    {UiWin::kMissions, "missions", 0x4C0, kByBoxAndEsc},  // none given: as the other windows of the character
    {UiWin::kKnowledges, "knowledges", 0x4C0, kByBoxAndEsc},
    {UiWin::kRecipes, "recipes", 0x4C0, kByBoxAndEsc},
    {UiWin::kRecipeQueue, "recipe queue", 0x60, kByBox},
    {UiWin::kSocial, "social", 0x4C0, kByBoxAndEsc},
    {UiWin::kCorpse, "corpse", 0x420, kByBoxAndEsc},
    {UiWin::kConversation, "conversation", 0x400, kByEscOnly},
    {UiWin::kVault, "vault", 0x480, kByBoxAndEsc},
    {UiWin::kTrade, "trade", 0x80, kByBox},
    {UiWin::kPromptWindow, "prompt", 0xA0, kByBox},  // none given
    {UiWin::kWeaponHud, "weapon HUD", 0x100, kNotByPlayer},
    {UiWin::kTeam, "team", 0x60, kByBox},
    {UiWin::kRaid, "raid", 0x60, kByBox},
    {UiWin::kStrategicMap, "strategic map", 0xE0, kByBox},  // none given
    {UiWin::kRadar, "radar", 0x2200, kNotByPlayer},
    {UiWin::kOptions, "options", 0x10E0, kByBox},  // none given; OK and Cancel also close it
    {UiWin::kUserPalette, "user palette", 0xE0, kByBox},
    {UiWin::kTarget, "target", 0x100, kNotByPlayer},
    {UiWin::kStartMenu, "start menu", 0, kNotByPlayer},
    {UiWin::kNavigatorBrowser, "navigator", 0xA00, kNotByPlayer},  // its page closes it
    {UiWin::kMail, "mail", 0x4A0, kByBoxAndEsc},                   // none given
    {UiWin::kAuction, "auction", 0x4C0, kByBoxAndEsc},
    {UiWin::kMount, "mount", 0x4E0, kByBoxAndEsc},                   // none given
    {UiWin::kPet, "pet", 0x4E0, kByBoxAndEsc},                       // none given
    {UiWin::kCompanion, "companions", 0x4E0, kByBoxAndEsc},          // none given
    {UiWin::kGuildInvitation, "guild invitation", 0, kNotByPlayer},  // its Accept and Decline
    {UiWin::kGuildRanks, "guild ranks", 0x4C0, kByBoxAndEsc},
    {UiWin::kGuildCreation, "guild creation", 0x4C0, kByBoxAndEsc},
    {UiWin::kMessageWindow, "message window", 0, kNotByPlayer},
    {UiWin::kGrapher, "grapher", 0xC0, kByBox},
    {UiWin::kInstanceManager, "instance manager", 0x40, kNotByPlayer},
    {UiWin::kFactions, "factions", 0x4C0, kByBoxAndEsc},
    {UiWin::kWaypoints, "waypoints", 0x4C0, kByBoxAndEsc},
    {UiWin::kDuelStatus, "duel status", 0x100, kNotByPlayer},
    {UiWin::kAchievements, "achievements", 0x4C0, kByBoxAndEsc},
    {UiWin::kBloodSports, "blood sports", 0xE0, kByBox},
    {UiWin::kScore, "score", 0x200, kNotByPlayer},
    {UiWin::kEventScore, "event score", 0x200, kNotByPlayer},
    {UiWin::kGuildWar, "guild war", 0x4C0, kByBoxAndEsc},
    {UiWin::kColourPreview, "colour preview", 0xE0, kByBox},
    {UiWin::kAbilitiesTrainer, "abilities trainer", 0x4C0, kByBoxAndEsc},
    {UiWin::kAchievementComplete, "achievement popup", 0x400, kByEscOnly},
};

DemoPeer g_closePeer;
DemoOutput& g_closeDemo = g_closePeer.output;

struct CloseRun : StepRun {
    int frames = 0;  // frames since the last step
    int checked = 0;
    bool wasOpen = false;  // the window of the case was open before the run opened it
    std::vector<std::string> faults;
};
CloseRun g_closeRun;

void Fault(const CloseCase& c, const std::string& what) {
    g_closeRun.faults.push_back(std::string(c.name) + ": " + what);
}

bool InTheWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr();
}

GameWindow* WindowOf(const CloseCase& c) {
    UIMgr* ui = TheUIMgr();
    return ui ? ui->Window(c.which) : nullptr;
}

bool Settled() {
    return ++g_closeRun.frames > kSettleFrames;
}

bool ExitQuestionAsked() {
    return BoxAsking(kExitQuestion) && !(BoxAsking(kExitQuestion)->flags & GF_HIDDEN);
}

bool PopupShown() {
    Glyph* popup = PopupMenu::Current();
    return popup && !(popup->flags & GF_HIDDEN);
}

// Opens the window of the case on its own (every other game window shut), as a player's key or button would. What
// a failed case left (an exit question, a popup menu) goes first, so each case starts from the same screen.
void Open(const CloseCase& c) {
    g_closeRun.frames = 0;
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    if (Glyph* question = BoxAsking(kExitQuestion))
        Glyph::DestroyLater(question);
    if (PopupShown())
        ClosePopupMenu(true);
    for (const CloseCase& other : kWindows)
        if (GameWindow* w = WindowOf(other); w && other.closes != kNotByPlayer && GameWindow::IsVisible(w))
            w->Show(false, false);
    GameWindow* w = ui->Window(c.which) ? ui->Window(c.which) : ui->CreateOnDemand(c.which);
    g_closeRun.wasOpen = w && GameWindow::IsVisible(w);
    if (w)
        w->Show(true, false);
}

// The window's style against its table row; then a click in the middle of its close box, which must be the glyph
// under that point.
void ClickCloseBox(const CloseCase& c) {
    g_closeRun.frames = 0;
    GameWindow* w = WindowOf(c);
    if (!w || !GameWindow::IsVisible(w)) {
        Fault(c, w ? "does not stay open" : "not made");
        return;
    }
    ++g_closeRun.checked;
    if ((w->frameFlags & kCloseStyleBits) != (c.style & kCloseStyleBits)) {
        char text[64];
        std::snprintf(text, sizeof text, "style 0x%X, not 0x%X", unsigned(w->frameFlags & kCloseStyleBits),
                      unsigned(c.style & kCloseStyleBits));
        Fault(c, text);
    }
    if (c.closes == kNotByPlayer) {
        // A panel the player does not close goes back as it was, so it covers nothing it did not cover before.
        if (!g_closeRun.wasOpen)
            w->Show(false, false);
        return;
    }
    if (!(c.closes & kByBox))
        return;
    Glyph* box = w->closeButton;
    if (!box || !Glyph::IsVisible(box)) {
        Fault(c, "no close box");
        return;
    }
    if (box->width < kSmallestBox || box->height < kSmallestBox) {
        Fault(c, "close box " + std::to_string(box->width) + "x" + std::to_string(box->height));
        return;
    }
    const int x = box->absX + box->width / 2, y = box->absY + box->height / 2;
    Glyph* under = Desktop::FindGlyphAt(Resources().desktop, x, y);
    if (under != box && !Glyph::IsDescendantOf(under, box))
        Fault(c, "its close box lies under another glyph");
    XPointAt(x, y, true);
}

void JudgeClosed(const CloseCase& c, const char* how) {
    GameWindow* w = WindowOf(c);
    if (w && GameWindow::IsVisible(w))
        Fault(c, std::string("still open after ") + how);
    if (ExitQuestionAsked())
        Fault(c, std::string("the exit question came up after ") + how);
    if (PopupShown())
        Fault(c, std::string("a popup menu came up after ") + how);
}

void AddCase(std::vector<Step>* road, const CloseCase& c) {
    road->push_back({c.name, [] { return true; }, [&c] { Open(c); }});
    road->push_back({"open, at its close box", Settled, [&c] { ClickCloseBox(c); }});
    if (c.closes & kByBox)
        road->push_back({"closed by its box", Settled, [&c] { JudgeClosed(c, "its close box"); }});
    if (!(c.closes & kByEscOnly))
        return;
    road->push_back({"open again", [] { return true; }, [&c] { Open(c); }});
    road->push_back({"open, Esc", Settled, [] {
                         g_closeRun.frames = 0;
                         XPress(XK_Escape);
                     }});
    road->push_back({"closed by Esc", Settled, [&c] { JudgeClosed(c, "Esc"); }});
}

std::vector<Step> CloseRoad() {
    std::vector<Step> road = FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world", [] { return InTheWorld() && g_closeDemo.Saw("scene done") && Settled(); },
         [] {
             g_closeRun.frames = 0;
             XFocusMainWindow();
         }},
        {"focused", Settled, [] {}},
    });
    for (const CloseCase& c : kWindows)
        AddCase(&road, c);
    // The vitals panel's envelope opens the inbox and, clicked again, closes it. The second click waits out the
    // double-click time, as a player's does: a second press that soon is a double click, which the desktop delivers
    // only inside the active window (the inbox the first click opened), so it would never reach the envelope.
    for (const bool open : {true, false})
        road.push_back({open ? "the envelope, to open" : "the envelope, to close",
                        [open] {
                            return ShownGlyph(MailButton()) && Inbox() && GameWindow::IsVisible(Inbox()) != open &&
                                   Settled() &&
                                   (open || g_closeRun.SecondsSinceLastStep() * 1000.0 >
                                                wnd::GetDoubleClickTime() + kPastDoubleClickMs);
                        },
                        [] {
                            g_closeRun.frames = 0;
                            XClick(MailButton());
                        }});
    road.push_back({"the inbox closed by its envelope",
                    [] { return (Inbox() && !GameWindow::IsVisible(Inbox())) || ++g_closeRun.frames > 30; },
                    [] {
                        if (!Inbox() || GameWindow::IsVisible(Inbox()))
                            g_closeRun.faults.push_back("mail: the envelope does not close the inbox");
                        g_closeRun.Close("");
                    }});
    return road;
}

void CloseFrame() {
    g_closeDemo.Read(0);
    g_closeRun.Advance();
}

[[noreturn]] void RunCloseClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_closeRun, CloseRoad(), kCloseRunSeconds, folder, CloseFrame, "x11");
    std::string faults;
    for (const std::string& f : g_closeRun.faults)
        faults += f + "\n";
    Report(
        result, g_closeRun,
        std::string(g_closeRun.checked > 30 ? "windows checked" : "few windows checked") + " faults=[" + faults + "]");
}

}  // namespace

#ifdef ZX_XVFB
TEST(WindowCloseProgramTest, EveryWindowClosesByItsCloseBoxAndByEscWhereItsStyleSays) {
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ProgramFolder folder("zx_window_close_program");
    ASSERT_TRUE(folder.StartDemo(g_closePeer));
    EXPECT_EXIT(RunCloseClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] windows checked faults=\\[\\]");
    EXPECT_TRUE(g_closePeer.Stop()) << "the demo did not end with 0";
}
#else
TEST(WindowCloseProgramTest, EveryWindowClosesByItsCloseBoxAndByEscWhereItsStyleSays) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
