// The merchant and the vault in the whole client (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection.
// Walked up to (aiming, the mouse turning the view), a click on the merchant near the start asks it for its wares; a
// chosen ware and "Buy" send 2054, the pack's bandages chosen on the Sell page and "Sell" send 2055 with the stack, the
// bandages offered back on the Buyback page are bought back (2078) and their row leaves the list, and "Done" ends the
// visit with 2050 {0, 0}. Then, walked up to and clicked, the vault keeper's vault opens with "3 / 64", a double click
// withdraws the coat (2071) and empties its slot, and walking away (turned round with the arrow keys) closes the window
// with "Vault Done:".
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/character/merchant_pages.h"
#include "ui/economy/merchant_wnd.h"
#include "ui/economy/vault_wnd.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr UID kVaultUid{763, 0xA0000001u};
constexpr int32_t kCoatVaultSlot = 1;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;  // frames since the last step's act
    int Wait() { return ++frames; }
};
Run g_run;
RoadFight g_fight;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld();
}
VaultWnd* Vault() {
    UIMgr* ui = TheUIMgr();
    return ui && InWorld() ? dynamic_cast<VaultWnd*>(ui->Window(UiWin::kVault)) : nullptr;
}
bool VaultShown() {
    VaultWnd* w = Vault();
    return w && GameWindow::IsVisible(w);
}
void HoldForward(bool down) {
    KeyDown('W', down);
}

std::string Diagnosis() {
    MerchantWnd* m = Merchant();
    VaultWnd* v = Vault();
    int32_t row = -1;
    if (m && m->buyPage)
        m->buyPage->GetSelected(&row);
    const Glyph* icon = v && v->personal && v->personal->GetSlot(kCoatVaultSlot)
                            ? v->personal->GetSlot(kCoatVaultSlot)->slot.icon
                            : nullptr;
    Glyph* desktop = Glyph::GetParent(v ? v->glyph : nullptr);
    Glyph* hit = icon && desktop ? Glyph::FindGlyphAt(desktop, icon->absX + icon->width / 2, icon->absY + icon->height / 2)
                                 : nullptr;
    char text[600];
    std::snprintf(text, sizeof text,
                  " icon at %d,%d %dx%d visible %d hit %s class %d vault object %d bound %d to %u state %d merchant %s "
                  "tab %d buy row %d action %d spinner %d vault %s count '%s' last demo '%s'",
                  icon ? icon->absX : -1, icon ? icon->absY : -1, icon ? icon->width : 0, icon ? icon->height : 0,
                  icon ? int(Glyph::IsVisible(icon)) : -1,
                  !hit                                                      ? "none"
                  : hit == icon                                             ? "icon"
                  : hit == v->personal->GetSlot(kCoatVaultSlot)->frame      ? "frame"
                  : hit == v->personal->GetSlot(kCoatVaultSlot)->background ? "background"
                  : hit == v->personal->panel.list->view                    ? "view"
                  : hit == v->personal->container                           ? "page"
                  : hit == v->client                                        ? "client"
                                                                            : "other",
                  hit ? hit->classId : -1, InWorld() && TheGameWorld()->FindObject(kVaultUid) != nullptr,
                  v ? int(v->hasCharacter) : -1, v ? v->keeperUid.low : 0u, int(LoginFlow().gameState),
                  m ? (GameWindow::IsVisible(m) ? "shown" : "hidden") : "none", m ? m->CurrentTab() : -9, row,
                  m ? int(m->ActionEnabled()) : -1, m ? int(m->SpinnerShown()) : -1,
                  v ? (GameWindow::IsVisible(v) ? "shown" : "hidden") : "none",
                  v && v->personal ? v->personal->CountText() : "", g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis() + RoadFightDiagnosis(g_fight, g_demo); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the merchant stands near the start",
         [] { return g_demo.Saw("scene done") && Merchant() && TheGameWorld()->FindCharacter(kMerchantUid); },
         [] {
             Note("merchant near");
             g_fight = RoadFight();
         }},
    };
    // Using the merchant (a click on it within reach) asks for its wares.
    WalkUpAndClickThing(&road, g_fight, CharacterAt(kMerchantUid, kChestHeight), kClickReach, "aim at the merchant",
                        "merchant clicked", [] { return g_demo.Saw("merchant 2050 762 2684354561"); });
    road.push_back({"the visit", [] { return true; }, [] { g_fight.frames = 0; }});
    VisitTheMerchant(&road, g_demo, g_run, g_fight);
    // Using the vault keeper's vault (a click on it within reach) opens it.
    WalkUpAndClickThing(&road, g_fight, ObjectAt(kVaultUid), kClickReach, "aim at the vault", "vault clicked",
                        [] { return VaultShown(); });
    std::vector<Step> vault = {
        {"the vault keeper's vault", [] { return true; }, [] { g_run.frames = 0; }},
        {"the vault shows 3 / 64",
         [] {
             return VaultShown() && std::string(Vault()->personal->CountText()) == "3 / 64" &&
                    Vault()->personal->GetSlotItem(kCoatVaultSlot) && g_run.Wait() > 3;
         },
         [] {
             Note("3 / 64");
             DoubleClick(Vault()->personal->GetSlot(kCoatVaultSlot)->slot.icon);
             g_run.frames = 0;
         }},
        {"the coat withdrawn",
         [] { return g_demo.Saw("vault 2071 1") && !Vault()->personal->GetSlotItem(kCoatVaultSlot); },
         [] {
             Note("2071, slot emptied");
             TurnToHeading(Player::Instance()->GetHeading() + 1800.0);
         }},
        {"turned away from the vault", [] { return TurnDone(); }, [] { HoldForward(true); }},
        {"walked away", [] { return g_demo.Saw("vault 2070 0 0 0") && !VaultShown(); },
         [] {
             HoldForward(false);
             Note("vault done");
             g_run.Close("");
         }},
    };
    road.insert(road.end(), std::make_move_iterator(vault.begin()), std::make_move_iterator(vault.end()));
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(MerchantVaultProgramTest, BuySellDoneThenTheVaultWithdrawsAndClosesOnWalkingAway) {
    ProgramFolder folder("zx_merchant_vault_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[merchant near;wares shown;2054;2055;2078, row removed;done;"
                "3 / 64;2071, slot emptied;vault done;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(MerchantVaultProgramTest, BuySellDoneThenTheVaultWithdrawsAndClosesOnWalkingAway) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
