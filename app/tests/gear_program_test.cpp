// The gear window in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output) against the demo: the gear key opens the window, whose weapons page shows the rifle the demo equipped in
// the right hand and whose information panel shows the demo's grade and resists; a right click on the rifle opens
// its menu, " UnEquip " asks the demo (2024 for slot 27), and the demo's answer empties the hand, the weapon HUD and
// the player's model. The pack key opens the pack; dragging its spare rifle lights the gear's hand slots while it is
// held, and letting it go on the right hand asks the demo to wear it (2023): the hand, the weapon HUD and the model
// hold it again and the hands stop glowing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "gui/widgets/picture.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/pack_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;

std::string Diagnosis() {
    GearWnd* g = Gear();
    char text[600];
    InventorySlot* spare = Pack() ? Pack()->Slot(kSpareRifleSlot) : nullptr;
    const Glyph* sp = spare ? spare->slot.icon : nullptr;
    Glyph* hit = sp ? Glyph::FindGlyphAt(Resources().desktop, sp->absX + sp->width / 2, sp->absY + sp->height / 2)
                    : nullptr;
    GameWindow* under = hit ? GameWindow::FindWindowOfGlyph(hit) : nullptr;
    GearSlot* hand = g ? g->GetSlotObject(kGearRightHand, false) : nullptr;
    const Glyph* icon = hand ? hand->slot.icon : nullptr;
    std::snprintf(text, sizeof text,
                  " state %d icon at %d,%d %dx%d screen %dx%d gear %d shown %d tab %d right '%s' hud '%s' menu %d "
                  "grade '%s' model %d pack %d spare %d at %d,%d under %s glow %d last demo '%s'",
                  int(LoginFlow().gameState), icon ? icon->absX : -1, icon ? icon->absY : -1, icon ? icon->width : -1,
                  icon ? icon->height : -1, V3D_ScreenWidth(), V3D_ScreenHeight(), g != nullptr,
                  g ? int(GameWindow::IsVisible(g)) : -1,
                  g ? g->tabs.current : -1, RightHand() ? RightHand()->name : "-", HudText().c_str(),
                  PopupMenu::Current() ? int(PopupMenu::CurrentKind()) : -1, GearRow(GearWnd::kTagGrade).c_str(),
                  int(PlayerHoldsRifle()), Pack() ? int(GameWindow::IsVisible(Pack())) : -1, SpareRifle() != nullptr,
                  sp ? sp->absX : -1, sp ? sp->absY : -1, under == Pack() ? "pack" : under == Gear() ? "gear" : under ? "other" : "none",
                  int(HandGlows()), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = WearTheSpareRifle(g_demo, g_run);
    road.insert(road.begin(), {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }});
    road.push_back({"closed", [] { return true; }, [] { g_run.Close(""); }});
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(GearProgramTest, TheGearKeyShowsTheRifleUnEquipEmptiesTheHandAndAPackRifleDroppedOnItIsWorn) {
    ProgramFolder folder("zx_gear_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[rifle in hand;gear window;weapons page, grade and resists;menu;"
                "unequipped;hands glow;worn from the pack;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(GearProgramTest, TheGearKeyShowsTheRifleUnEquipEmptiesTheHandAndAPackRifleDroppedOnItIsWorn) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
