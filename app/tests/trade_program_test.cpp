// The trade window in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection. With the
// developer commands unlocked, "/trade" typed in the chat line opens the window; the pack's spare rifle dragged onto
// the first offer slot is offered (2141) and its pack slot greyed; credits typed into the ones group go out as 0
// then the amount (2142); "Accept" sends 2143, "Cancel" 2144; closing the window ends the trade (2144 again),
// emptying the offer and giving the pack slot back. The demo has no partner to answer: it logs what it was sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/economy/trade_wnd.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int kOnes = MoneyDisplay::kGroups - 1;
// The settings word's SPECIAL2 bit: the developer commands without the server's privileged flag.
constexpr uint32_t kSpecial2 = 0x2000;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The demo's credit lines, each ending with ';', end with the text, and each amount went out after a 0 (the entry
// offers what it holds after every key, as the partner sees it change).
bool CreditsEndWith(const std::string& text) {
    std::string joined;
    bool zeroFirst = true, afterZero = false;
    for (const std::string& l : g_demo.lines) {
        if (l.rfind("trade 2142 ", 0) != 0)
            continue;
        joined += l + ";";
        const bool zero = l == "trade 2142 0";
        zeroFirst = zeroFirst && (zero || afterZero);
        afterZero = zero;
    }
    return zeroFirst && joined.size() >= text.size() &&
           joined.compare(joined.size() - text.size(), text.size(), text) == 0;
}

PackSlot* SpareRifle() {
    auto* s = Pack() ? static_cast<PackSlot*>(Pack()->Slot(kSpareRifleSlot)) : nullptr;
    return s && !s->IsEmpty() && Glyph::IsVisible(s->slot.icon) ? s : nullptr;
}
void XButton(bool down) {
    XTestFakeButtonEvent(XInput(), 1, down ? True : False, CurrentTime);
    XFlush(XInput());
}

std::string Diagnosis() {
    TradeWnd* w = Trade();
    PackSlot* spare = Pack() ? static_cast<PackSlot*>(Pack()->Slot(kSpareRifleSlot)) : nullptr;
    const Glyph* icon = spare ? spare->slot.icon : nullptr;
    const InventorySlot* offer = OfferSlot();
    const Glyph* target = offer ? offer->background : nullptr;
    const Glyph* close = w ? w->closeButton : nullptr;
    char closeText[80];
    std::snprintf(closeText, sizeof closeText, " close button at %d,%d %dx%d shown %d", close ? close->absX : -1,
                  close ? close->absY : -1, close ? close->width : 0, close ? close->height : 0,
                  close ? int(Glyph::IsVisible(close)) : -1);
    char text[600];
    std::snprintf(text, sizeof text,
                  " state %d chat focused %d trade %s at %d,%d close %d pack %s spare %s at %d,%d offer slot at %d,%d "
                  "%dx%d offered %d credits %d last demo '%s'",
                  int(LoginFlow().gameState), int(ChatInputFocused()),
                  w ? (GameWindow::IsVisible(w) ? "shown" : "hidden") : "none", w && w->client ? w->client->absX : -1,
                  w && w->client ? w->client->absY : -1,
                  w && w->closeButton ? 1 : 0, Pack() ? (GameWindow::IsVisible(Pack()) ? "shown" : "hidden") : "none",
                  spare ? (spare->IsEnabled() ? "enabled" : "disabled") : "-", icon ? icon->absX : -1,
                  icon ? icon->absY : -1, target ? target->absX : -1, target ? target->absY : -1,
                  target ? target->width : 0, target ? target->height : 0, w && w->SlotItem(0) ? 1 : 0,
                  w ? w->OfferedCredits() : -1, g_demo.LastLine().c_str());
    return text + std::string(closeText);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road;
    XFocusedInTheWorld(
        &road, [] { return g_demo.Saw("scene done") && InTheWorld(); },
        [] {
            // "/trade" is a developer command: unlocked as a developer's settings word unlocks it.
            g_settingsWordA |= kSpecial2;
        });
    XTypeCommand(&road, "the trade command", "/trade");
    road.push_back({"the trade window", [] { return TradeShown() && !ChatInputFocused(); },
                    [] {
                        Note("trade window");
                        XPress(XK_i);
                    }});
    // The pointer goes down on the rifle and moves a little (the drag begins), then to the first offer slot, where
    // the button comes up; a few frames between each, so that every step is seen on its own.
    road.push_back({"the pack shows the spare rifle",
                    [] { return Pack() && GameWindow::IsVisible(Pack()) && SpareRifle() && SpareRifle()->IsEnabled(); },
                    [] {
                        XPointAtGlyph(SpareRifle()->slot.icon);
                        g_run.frames = 0;
                    }});
    road.push_back({"over the rifle", [] { return g_run.Wait() > 3; },
                    [] {
                        XButton(true);
                        g_run.frames = 0;
                    }});
    road.push_back({"pressed", [] { return g_run.Wait() > 3; },
                    [] {
                        const Glyph* icon = SpareRifle()->slot.icon;
                        XPointAt(icon->absX + icon->width / 2 + 12, icon->absY + icon->height / 2 + 12, false);
                        g_run.frames = 0;
                    }});
    road.push_back({"dragging", [] { return g_run.Wait() > 3; },
                    [] {
                        XPointAtGlyph(OfferSlot()->background);
                        g_run.frames = 0;
                    }});
    road.push_back({"over the offer slot", [] { return g_run.Wait() > 3; }, [] { XButton(false); }});
    road.push_back({"offered",
                    [] {
                        return DemoSawPrefix(g_demo, "trade 2141 0 6 ") && Trade()->SlotItem(0) && SpareRifle() &&
                               !SpareRifle()->IsEnabled();
                    },
                    [] {
                        Note("2141, pack slot greyed");
                        XClick(Trade()->OwnCredits()->Digits(kOnes));
                        g_run.frames = 0;
                    }});
    // The ones group's field holds "0": its text goes and "25" is typed (each key offers the amount it makes).
    road.push_back({"the credit field chosen", [] { return g_run.Wait() > 3; },
                    [] {
                        XPress(XK_End);
                        XPress(XK_BackSpace);
                        XPress(XK_BackSpace);
                        XType("25");
                        XPress(XK_Return);
                    }});
    road.push_back({"credits offered",
                    [] { return CreditsEndWith("trade 2142 0;trade 2142 25;") && Trade()->OfferedCredits() == 25; },
                    [] {
                        Note("2142 0 then 25");
                        XClick(TradeControl(TradeWnd::kAcceptId));
                    }});
    road.push_back({"accepted", [] { return g_demo.Saw("trade 2143"); },
                    [] {
                        Note("2143");
                        XClick(TradeControl(TradeWnd::kCancelId));
                    }});
    // "Cancel" tells the server, whose answer (from a partner) hides the window; the demo has none. The player then
    // closes the window by its close box.
    road.push_back({"cancelled",
                    [] { return DemoLineCount(g_demo, "trade 2144") == 1 && TradeShown() && CloseBoxOf(Trade()); },
                    [] {
                        Note("2144 by Cancel");
                        XClick(CloseBoxOf(Trade()));
                    }});
    road.push_back({"closed",
                    [] {
                        return DemoLineCount(g_demo, "trade 2144") == 2 && !TradeShown() && !Trade()->SlotItem(0) &&
                               SpareRifle() && SpareRifle()->IsEnabled();
                    },
                    [] {
                        Note("2144, pack slot back");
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
TEST(TradeProgramTest, TradeCommandDragCreditsAcceptAndClose) {
    ProgramFolder folder("zx_trade_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[trade window;2141, pack slot greyed;2142 0 then 25;2143;"
                "2144 by Cancel;2144, pack slot back;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TradeProgramTest, TradeCommandDragCreditsAcceptAndClose) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
