// The team and raid windows in the whole client (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection:
// "/demo team" typed in the chat line brings the standing character's team request into the team window; a click on
// Accept answers it (2155 5 1) and the team forms with the player first, who is no longer looking for a team; the
// leader's menu (a right click on the team) offers " Convert to Raid ", whose click sends 2311; the raid window then
// shows "Team 1" and "Team 2"; the standing character's panel dragged onto Team 2 sends 2309 and the demo's answer
// moves it there. "/demo raid invites" then brings two raid invitations, one box each: Yes clicked on the newer box
// (on top) answers raid 22, No on the older one then answers raid 21, each with its own id and index.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/social/team_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr UID kWarden{700, 0xA0000001u}, kRowan{790, 7};

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    Glyph* olderQuestion = nullptr;  // the first raid invitation's box, below the second's
    int Wait() { return ++frames; }
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr();
}
RaidWnd* Raid() {
    return InWorld() ? TheRaidWnd() : nullptr;
}
::Team* RaidTeam(int index) {
    return Raid() ? Raid()->FindTeam(index) : nullptr;
}
TeamMember* RaidMember(const UID& uid) {
    return Raid() ? Raid()->FindMemberByUID(uid) : nullptr;
}


// The shown team menu's item of a command.
Glyph* MenuCommand(int32_t command) {
    Glyph* menu = PopupMenu::Current();
    if (!menu || PopupMenu::CurrentKind() != kTeamMenu || !(menu->flags & GF_SHOWN))
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph::GetControlId(Menu::GetItem(menu, i)) == command)
            return Menu::GetItem(menu, i);
    return nullptr;
}

std::string Diagnosis() {
    TeamWnd* t = TeamWindow();
    RaidWnd* r = Raid();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d team %s rows %d members %d controls %#x raid %s teams %d menu kind %d last demo '%s'",
                  int(LoginFlow().gameState), t ? (GameWindow::IsVisible(t) ? "shown" : "hidden") : "none",
                  t ? int(t->RequestRows().size()) : -1, t && t->FindTeam(0) ? t->FindTeam(0)->CountMembers() : -1,
                  t ? unsigned(t->ControlState()) : 0u, r ? (GameWindow::IsVisible(r) ? "shown" : "hidden") : "none",
                  r ? int(r->Teams().size()) : -1, PopupMenu::CurrentKind(), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road;
    XFocusedInTheWorld(&road, [] { return g_demo.Saw("scene done") && InWorld(); });
    XTypeCommand(&road, "the team command", "/demo team");
    road.push_back({"the request",
                    [] {
                        return TeamWindow() && GameWindow::IsVisible(TeamWindow()) && TeamWindow()->RequestRows().size() == 1 &&
                               Glyph::IsVisible(TeamWindow()->AcceptButton()) && !ChatInputFocused();
                    },
                    [] {
                        Note("request " + TeamWindow()->RequestRows()[0].leader);
                        // The player was looking for a team: its own record in the new team ends that.
                        Player::Instance()->stateFlags |= kStateLookingForTeam;
                        XClick(TeamWindow()->AcceptButton());
                    }});
    road.push_back({"accepted", [] { return g_demo.Saw("team 2155 5 1") && TeamFormed(); },
                    [] {
                        ::Team* t = TeamWindow()->FindTeam(0);
                        TeamMember* warden = t->FindMemberByUID(kWarden);
                        TeamMember* rowan = t->FindMemberByUID(kRowan);
                        Note(std::string("2155 5 1, leader first") + (warden && warden->BarsShown() ? ", bars" : "") +
                             (rowan && rowan->NameColour() == 40 ? ", out of range" : "") +
                             (Player::Instance()->GetStateFlags() & kStateLookingForTeam ? "" : ", not looking"));
                        // The leader's menu: a right click on the team.
                        XPointAtGlyph(warden->Panel());
                        g_run.frames = 0;
                    }});
    road.push_back({"over the team", [] { return g_run.Wait() > 3; },
                    [] {
                        XButton(3, true);
                        XButton(3, false);
                    }});
    road.push_back({"the leader's menu", [] { return MenuCommand(kCmdConvert) != nullptr; },
                    [] { XClick(MenuCommand(kCmdConvert)); }});
    road.push_back({"the raid",
                    [] {
                        return g_demo.Saw("team 2311") && Raid() && Raid()->Active() &&
                               GameWindow::IsVisible(Raid()) && RaidTeam(1) && RaidMember(kWarden) &&
                               RaidMember(kRowan) && !RaidTeam(0)->Collapsed() && !RaidTeam(1)->Collapsed();
                    },
                    [] {
                        Note(std::string("2311, ") + RaidTeam(0)->Title() + ", " + RaidTeam(1)->Title());
                        XPointAtGlyph(RaidMember(kWarden)->Panel());
                        g_run.frames = 0;
                    }});
    // The standing character's panel: pressed, moved a little (the drag begins), then over Team 2's empty part.
    road.push_back({"over the member", [] { return g_run.Wait() > 3; },
                    [] {
                        XButton(1, true);
                        g_run.frames = 0;
                    }});
    road.push_back({"pressed", [] { return g_run.Wait() > 3; },
                    [] {
                        const Glyph* p = RaidMember(kWarden)->Panel();
                        XPointAt(p->absX + p->width / 2 + 12, p->absY + p->height / 2 + 12, false);
                        g_run.frames = 0;
                    }});
    road.push_back({"dragging", [] { return g_run.Wait() > 3; },
                    [] {
                        const Glyph* p = RaidTeam(1)->Panel();
                        XPointAt(p->absX + p->width / 2, p->absY + p->height - 40, false);
                        g_run.frames = 0;
                    }});
    road.push_back({"over Team 2", [] { return g_run.Wait() > 3; }, [] { XButton(1, false); }});
    road.push_back({"moved",
                    [] {
                        return g_demo.Saw("team 2309 0 1 1") && RaidTeam(1) &&
                               RaidTeam(1)->FindMemberByUID(kWarden) != nullptr;
                    },
                    [] { Note("2309, moved"); }});
    // Two raid invitations: two boxes, the newer one on top of the older.
    XTypeCommand(&road, "the raid invites command", "/demo raid invites");
    road.push_back({"two raid questions",
                    [] {
                        if (!g_demo.Saw("raid invite 22") || !Raid() || Raid()->OpenQuestions() != 2 ||
                            !Glyph::IsVisible(Raid()->PendingQuestion()))
                            return false;
                        g_run.olderQuestion = nullptr;
                        Glyph* desktop = Desktop::GetCurrent();
                        for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop, i); ++i)
                            if (g != Raid()->PendingQuestion() && Glyph::IsOfClass(MessageBoxClassId, g) &&
                                Glyph::IsVisible(g))
                                g_run.olderQuestion = g;
                        return g_run.olderQuestion != nullptr;
                    },
                    [] {
                        Note("two raid questions");
                        XClick(Glyph::FindChildById(Raid()->PendingQuestion(), int32_t(MB_YES)));
                    }});
    road.push_back({"the newer one answered",
                    [] { return g_demo.Saw("team 2305 22 2 1") && Raid()->OpenQuestions() == 1; },
                    [] {
                        Note("2305 22 2 1");
                        XClick(Glyph::FindChildById(g_run.olderQuestion, int32_t(MB_NO)));
                    }});
    road.push_back({"the older one answered",
                    [] { return g_demo.Saw("team 2305 21 1 0") && Raid()->OpenQuestions() == 0; },
                    [] {
                        Note("2305 21 1 0");
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(TeamProgramTest, RequestAcceptConvertToRaidDragAMemberAndAnswerTwoRaidInvitations) {
    ProgramFolder folder("zx_team_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[request Warden;2155 5 1, leader first, bars, out of range, not looking;"
                "2311, Team 1, Team 2;2309, moved;two raid questions;2305 22 2 1;2305 21 1 0;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TeamProgramTest, RequestAcceptConvertToRaidDragAMemberAndAnswerTwoRaidInvitations) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
