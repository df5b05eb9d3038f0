// The gear window in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null
// output) against the demo: the gear key opens the window, whose weapons page shows the rifle the demo equipped in
// the right hand and whose information panel shows the demo's grade and resists; a right click on the rifle opens
// its menu, " UnEquip " asks the demo (2024 for slot 27), and the demo's answer empties the hand, the weapon HUD and
// the player's model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int kGearKey = 0x47;  // G: KEYMAP_TOGGLEGEARWND in the sample key bindings

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

GearWnd* Gear() {
    return LoginFlow().gameState == kGameInWorld ? GearWnd::Current() : nullptr;
}

ItemRecord* RightHand() {
    return Gear() ? Gear()->GetSlotItem(false, kGearRightHand) : nullptr;
}

std::string HudText() {
    UIMgr* ui = TheUIMgr();
    auto* hud = ui ? static_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
    WeaponSlotElement* e = hud ? hud->Element(0) : nullptr;
    return e ? e->LabelText() : "";
}

std::string Row(int32_t tag) {
    Glyph* row = Gear() ? Gear()->FindInfoRow(tag) : nullptr;
    return row ? String::GetText(row) : "";
}

// A right click in the middle of a glyph, through the window's message queue.
void RightClick(const Glyph* g) {
    const intptr_t x = g->absX + g->width / 2, y = g->absY + g->height / 2;
    PostToMain(wnd::WM_MOUSEMOVE, 0, (y << 16) | x);
    PostToMain(wnd::WM_RBUTTONDOWN, wnd::MK_RBUTTON, (y << 16) | x);
    PostToMain(wnd::WM_RBUTTONUP, 0, (y << 16) | x);
}

// The entry of the open gear menu with the command.
Glyph* MenuEntry(int32_t command) {
    Glyph* menu = PopupMenu::Current();
    if (!menu || PopupMenu::CurrentKind() != GearWnd::kMenuKind)
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}

bool PlayerHoldsRifle() {
    Player* p = Player::Instance();
    return p && p->equipment[kGearRightHand].model != nullptr;
}

std::string Diagnosis() {
    GearWnd* g = Gear();
    char text[400];
    GearSlot* hand = g ? g->GetSlotObject(kGearRightHand, false) : nullptr;
    const Glyph* icon = hand ? hand->slot.icon : nullptr;
    std::snprintf(text, sizeof text,
                  " state %d icon at %d,%d %dx%d screen %dx%d gear %d shown %d tab %d right '%s' hud '%s' menu %d "
                  "grade '%s' model %d last demo '%s'",
                  int(LoginFlow().gameState), icon ? icon->absX : -1, icon ? icon->absY : -1, icon ? icon->width : -1,
                  icon ? icon->height : -1, V3D_ScreenWidth(), V3D_ScreenHeight(), g != nullptr,
                  g ? int(GameWindow::IsVisible(g)) : -1,
                  g ? g->tabs.current : -1, RightHand() ? RightHand()->name : "-", HudText().c_str(),
                  PopupMenu::Current() ? int(PopupMenu::CurrentKind()) : -1, Row(GearWnd::kTagGrade).c_str(),
                  int(PlayerHoldsRifle()), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the rifle in the right hand",
         [] { return g_demo.Saw("scene done") && RightHand() && PlayerHoldsRifle(); },
         [] {
             Note("rifle in hand");
             Press(kGearKey);
         }},
        {"the gear window shown", [] { return Gear() && GameWindow::IsVisible(Gear()); },
         [] {
             Note("gear window");
             Click(Gear()->weaponsPage ? Gear()->weaponsPage->tabButton : nullptr);
         }},
        {"the weapons page with the rifle and the demo's grade and resists",
         [] {
             GearSlot* hand = Gear()->GetSlotObject(kGearRightHand, false);
             return Gear()->weaponsPage->IsCurrent() && hand && hand->slot.IsIconVisible() &&
                    Row(GearWnd::kTagGrade) == "Grade: Survivalist" && Row(1) == "Slashing +4 (13%)" &&
                    Row(4) == "Fire +2 (0%)";
         },
         [] {
             Note("weapons page, grade and resists");
             RightClick(Gear()->GetSlotObject(kGearRightHand, false)->slot.icon);
         }},
        {"the rifle's menu", [] { return MenuEntry(GearWnd::kCmdUnequip) != nullptr; },
         [] {
             Note("menu");
             Click(MenuEntry(GearWnd::kCmdUnequip));
         }},
        {"the demo asked and the hand emptied",
         [] { return g_demo.Saw("item 2024 27") && !RightHand() && !PlayerHoldsRifle(); },
         [] {
             Note("unequipped");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(GearProgramTest, TheGearKeyShowsTheRifleAndUnEquipEmptiesTheHand) {
    ProgramFolder folder("zx_gear_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[rifle in hand;gear window;weapons page, grade and resists;menu;"
                "unequipped;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
