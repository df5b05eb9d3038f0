// Every window of the game laid out on the screens players use (1024x768 and 1280x1024) in the whole client (WinMain
// in a forked child in a real X window on a virtual display of the screen's size, OpenGL on Mesa, OpenAL's null
// output) against the demo, played through the X server's input injection. In the world the Start button opens the
// Start popup; its rows open the options window (its Interface and General pages), the gear window (its Weapons
// page), the Social window and the actions window; the demo's mission is offered and turned in with its reward items,
// the Warden trades the coat and 250 chips, and the inbox and the COD message's read window show; then every window
// the UI manager makes is shown. At each of these moments the run fails when a shown window reaches past the screen,
// a shown label's text is wider than its box, cut by what holds it or hard to tell from what it is drawn on, or an
// item slot holding an item shows no icon.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/layout_check.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "ui/character/actions_window.h"
#include "ui/economy/mail_windows.h"
#include "ui/economy/trade_wnd.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/lobby/options_wnd.h"
#include "ui/social/social_wnd.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_wnd.h"
// Last: Xlib's macros.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kLayoutRunSeconds = 360;

DemoPeer g_layoutPeer;
DemoOutput& g_layoutDemo = g_layoutPeer.output;

struct Screen {
    const char* name;
    int width, height;
};
// The screen of the run (set before the client starts; the run itself is made afresh at its start).
Screen g_layoutScreen{"", 0, 0};

struct LayoutRun : StepRun {
    int opened = 0;
    int frames = 0;  // frames waited in the current step
    int Wait() { return ++frames; }
    std::vector<std::string> faults;
};
LayoutRun g_layoutRun;

StartMenu* LayoutBar() {
    return LoginFlow().gameState == kGameInWorld ? TheStartMenu() : nullptr;
}
Glyph* StartButton() {
    StartMenu* bar = LayoutBar();
    return bar && bar->client ? Glyph::FindChildById(bar->client, kStartButton) : nullptr;
}
bool StartPopupOpen() {
    StartMenu* bar = LayoutBar();
    return bar && bar->mainMenu && PopupMenu::Current() == bar->mainMenu && (bar->mainMenu->flags & GF_SHOWN);
}
// The Start popup's row of a command.
Glyph* StartRow(int32_t command) {
    StartMenu* bar = LayoutBar();
    Glyph* menu = StartPopupOpen() ? bar->mainMenu : nullptr;
    for (int32_t i = 0, n = menu ? Menu::GetItemCount(menu) : 0; i < n; ++i)
        if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}
bool Visible(GameWindow* w) {
    return w && GameWindow::IsVisible(w);
}

MissionOfferWnd* Offer() {
    MissionWnd* m = MissionWnd::Instance();
    return m ? m->Offer() : nullptr;
}
Glyph* OfferControl(int32_t id) {
    return Offer() ? Offer()->ControlById(id) : nullptr;
}
// The turn-in shows its three reward items (the demo's mission has a choice of the second and third).
bool TurnInShown() {
    MissionOfferWnd* o = Offer();
    if (!Visible(o) || !o->TurnIn())
        return false;
    for (int i = 0; i < 3; ++i)
        if (!o->Slots()[i] || !ShownGlyph(o->Slots()[i]->icon))
            return false;
    return true;
}

// What is cut, off the screen or hard to read now, noted under the name of the moment (from inside the frame, after
// the interface was drawn).
void CheckLayout(const char* moment) {
    Glyph* desktop = Resources().desktop;
    if (desktop && (desktop->width != g_layoutScreen.width || desktop->height != g_layoutScreen.height))
        g_layoutRun.faults.push_back(std::string(moment) + ": the screen is " + std::to_string(desktop->width) + "x" +
                                     std::to_string(desktop->height));
    for (const std::string& f : layoutcheck::CutOrOffScreen(desktop, g_layoutScreen.width, g_layoutScreen.height))
        g_layoutRun.faults.push_back(std::string(moment) + ": " + f);
    for (const std::string& f : layoutcheck::HardToRead(desktop))
        g_layoutRun.faults.push_back(std::string(moment) + ": " + f);
    g_layoutRun.notes.push_back(moment);
    g_layoutRun.frames = 0;
}

// Every window the UI manager has or makes on demand, shown.
void OpenEveryWindow() {
    UIMgr* ui = TheUIMgr();
    for (int i = 0; ui && i < kUiWinCount; ++i) {
        const UiWin which = static_cast<UiWin>(i);
        GameWindow* w = ui->Window(which) ? ui->Window(which) : ui->CreateOnDemand(which);
        if (w) {
            w->Show(true, false);
            ++g_layoutRun.opened;
        }
    }
}

void LayoutFrame() {
    g_layoutDemo.Read(0);
    g_layoutRun.Advance();
}

// A window shown and laid out: a few frames after it first shows.
bool ShownAWhile(GameWindow* w) {
    return Visible(w) && g_layoutRun.Wait() > 3;
}

// From the Start button: the Start popup, then the window of a command chosen from it (checked once it shows, with
// what is done then, and closed again by its own close command).
void ThroughTheStartPopup(std::vector<Step>* road, const char* name, int32_t command) {
    road->push_back(
        {"the Start button", [] { return StartButton() && !StartPopupOpen(); }, [] { XClick(StartButton()); }});
    road->push_back(
        {name, [command] { return StartRow(command) != nullptr; }, [command] { XClick(StartRow(command)); }});
}

std::vector<Step> LayoutRoad() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { XPress(XK_Return); }},
        {"in the world with the bar",
         [] { return g_layoutDemo.Saw("scene done") && LayoutBar() && Visible(LayoutBar()) && StartButton(); },
         [] { XFocusMainWindow(); }},
        // The pointer rests on the button a frame before the click (the first clicks of a world may come while the
        // world still takes the frame).
        {"the Start popup",
         [] {
             const int waited = g_layoutRun.Wait();
             if (!StartPopupOpen() && waited % 40 == 1)
                 XPointAtGlyph(StartButton());
             if (!StartPopupOpen() && waited % 40 == 3)
                 XClick(StartButton());
             return StartPopupOpen() && waited > 8;
         },
         [] {
             CheckLayout("Start popup");
             XClick(StartRow(2));
         }},
        // The options window's pages with their longest labels.
        {"the options window", [] { return ShownAWhile(OptionsWnd::Current()); },
         [] { XClick(OptionsWnd::Current()->Tab(2)); }},
        {"the options' Interface page",
         [] { return OptionsWnd::Current()->CurrentTab() == 2 && g_layoutRun.Wait() > 3; },
         [] {
             CheckLayout("options Interface");
             XClick(OptionsWnd::Current()->Tab(3));
         }},
        {"the options' General page", [] { return OptionsWnd::Current()->CurrentTab() == 3 && g_layoutRun.Wait() > 3; },
         [] {
             CheckLayout("options General");
             XClick(OptionsWnd::Current()->Control(OptionsWnd::kCancelId));
         }},
    };
    // The gear window's Weapons page.
    ThroughTheStartPopup(&road, "the Start popup's Gear", 4);
    road.push_back({"the gear window",
                    [] { return ShownAWhile(GearWnd::Current()) && GearWnd::Current()->weaponsPage; },
                    [] { XClick(GearWnd::Current()->weaponsPage->tabButton); }});
    road.push_back({"the Weapons page",
                    [] { return GearWnd::Current()->weaponsPage->IsCurrent() && g_layoutRun.Wait() > 3; },
                    [] {
                        CheckLayout("gear Weapons");
                        XClick(StartButton());
                    }});
    road.push_back({"the Start popup again", [] { return StartRow(4) != nullptr; }, [] { XClick(StartRow(4)); }});
    ThroughTheStartPopup(&road, "the Start popup's Social", 13);
    road.push_back({"the Social window", [] { return ShownAWhile(TheSocialWnd()); },
                    [] {
                        CheckLayout("Social");
                        XClick(StartButton());
                    }});
    road.push_back(
        {"the Start popup to close Social", [] { return StartRow(13) != nullptr; }, [] { XClick(StartRow(13)); }});
    ThroughTheStartPopup(&road, "the Start popup's Actions", 6);
    road.push_back({"the actions window", [] { return ShownAWhile(ActionsWnd::Current()); },
                    [] {
                        CheckLayout("Actions");
                        XClick(StartButton());
                    }});
    road.push_back(
        {"the Start popup to close Actions", [] { return StartRow(6) != nullptr; }, [] { XClick(StartRow(6)); }});
    // The demo's mission: its offer, then its turn-in with the reward items to choose from.
    XTypeCommand(&road, "the offer command", "/demo offer");
    road.push_back({"the offer", [] { return ShownAWhile(Offer()) && !Offer()->TurnIn(); },
                    [] {
                        CheckLayout("mission offer");
                        XClick(OfferControl(MissionOfferWnd::kAcceptId));
                    }});
    road.push_back(
        {"the offer accepted", [] { return g_layoutDemo.Saw("mission answer 303 1") && !Visible(Offer()); }, [] {}});
    XTypeCommand(&road, "the complete command", "/demo complete");
    road.push_back({"the turn-in with its reward items", [] { return TurnInShown() && g_layoutRun.Wait() > 3; },
                    [] {
                        CheckLayout("mission turn-in");
                        XClick(Offer()->Slots()[1]->icon);
                    }});
    road.push_back({"a reward chosen", [] { return Offer()->Chosen() == 1; },
                    [] { XClick(OfferControl(MissionOfferWnd::kCompleteId)); }});
    road.push_back({"the mission turned in", [] { return !Visible(Offer()); }, [] {}});
    // The Warden's trade: his coat and 250 chips.
    XTypeCommand(&road, "the trade command", "/demo trade");
    road.push_back({"the Warden's trade",
                    [] {
                        const ItemRecord* offered = TradeShown() ? Trade()->SlotItem(TradeSlotPanel::kSlots) : nullptr;
                        MoneyDisplay* chips = TradeShown() ? Trade()->PartnerCredits() : nullptr;
                        return offered && offered->baseId == kWardensCoat && chips &&
                               chips->GetAmount() == uint32_t(kWardensChips) && g_layoutRun.Wait() > 3;
                    },
                    [] {
                        CheckLayout("trade");
                        XClick(TradeControl(TradeWnd::kCancelId));
                    }});
    road.push_back({"the trade ended", [] { return !TradeShown(); }, [] { XClick(MailButton()); }});
    // The inbox and the COD message.
    road.push_back({"the inbox",
                    [] { return Visible(Inbox()) && Inbox()->StatusText() == std::string("Received 2 messages"); },
                    [] {
                        CheckLayout("inbox");
                        XClick(RowNamed(Inbox()->List(), "Trader Joe"));
                    }});
    road.push_back(
        {"the COD row selected",
         [] { return Glyph::IsEffectivelyEnabled(Inbox()->Button(MailInboxWnd::kRead)) && g_layoutRun.Wait() > 2; },
         [] { XClick(Inbox()->Button(MailInboxWnd::kRead)); }});
    road.push_back({"the COD message", [] { return ShownAWhile(ReadWindow()); },
                    [] {
                        CheckLayout("mail COD");
                        OpenEveryWindow();
                    }});
    // Shown windows are laid out by the next frame.
    road.push_back({"every window laid out", [] { return g_layoutRun.Wait() > 2; },
                    [] {
                        CheckLayout("every window");
                        g_layoutRun.Close("");
                    }});
    return FromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunLayoutClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    // A real window on the virtual display, whose screen is the size asked for (the offscreen driver's display is
    // 1024x768 whatever the settings say, and the window is kept within the display).
    const int result = RunProgramSteps(g_layoutRun, LayoutRoad(), kLayoutRunSeconds, folder, LayoutFrame, "x11");
    std::string faults;
    for (const std::string& f : g_layoutRun.faults)
        faults += f + "\n";
    Report(result, g_layoutRun,
           std::string(g_layoutRun.opened > 20 ? "windows opened" : "few windows opened") + " faults=[" + faults +
               "] " + NotesField(g_layoutRun));
}

class LayoutProgramTest : public ::testing::TestWithParam<Screen> {};

TEST_P(LayoutProgramTest, EveryWindowFitsTheScreenAndNoLabelIsCutOrHardToRead) {
    const Screen screen = GetParam();
    const std::string geometry = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
    VirtualDisplay display(geometry.c_str());
    ASSERT_GE(display.Number(), 0) << "no virtual display: Xvfb (xvfb) is needed (scripts/install-deps.sh)";
    ProgramFolder folder("zx_layout_program");
    ASSERT_TRUE(folder.StartDemo(g_layoutPeer));
    {
        std::ofstream video("Settings/video.ini", std::ios::binary | std::ios::trunc);
        video << "RESOLUTION=" << screen.width << "x" << screen.height << "\r\n";
        ASSERT_TRUE(bool(video.flush()));
    }
    g_layoutScreen = screen;
    EXPECT_EXIT(RunLayoutClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] windows opened faults=\\[\\] notes=\\[Start popup;options Interface;"
                "options General;gear Weapons;Social;Actions;mission offer;mission turn-in;trade;inbox;mail COD;"
                "every window;\\]");
    EXPECT_TRUE(g_layoutPeer.Stop()) << "the demo did not end with 0";
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutProgramTest,
                         ::testing::Values(Screen{"s1024x768", 1024, 768}, Screen{"s1280x1024", 1280, 1024}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
