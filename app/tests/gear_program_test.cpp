// The gear window in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null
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

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int kGearKey = 0x47;  // G: KEYMAP_TOGGLEGEARWND in the sample key bindings
constexpr int kPackKey = 'I';   // KEYMAP_TOGGLEPACKWND
constexpr int32_t kSpareRifleSlot = 6;  // the demo's second rifle in the pack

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

PackWnd* Pack() {
    return LoginFlow().gameState == kGameInWorld ? ThePackWnd() : nullptr;
}
InventorySlot* SpareRifle() {
    InventorySlot* s = Pack() ? Pack()->Slot(kSpareRifleSlot) : nullptr;
    return s && s->slot.record.baseId != 0 && Glyph::IsVisible(s->slot.icon) ? s : nullptr;
}

intptr_t Point(const Glyph* g) {
    return intptr_t(g->absY + g->height / 2) << 16 | (g->absX + g->width / 2);
}

// The right hand's background glows (the skin's glow picture, shown over the silhouette).
bool HandGlows() {
    GearSlot* hand = Gear() ? Gear()->GetSlotObject(kGearRightHand, false) : nullptr;
    if (!hand || !hand->background || !Picture::GetPicture(hand->background))
        return false;
    V3DMATLIB* skin = Glyph::GetSkin(hand->background);
    return Picture::GetPicture(hand->background) == V3D_MatLib_FindBitmap(skin, "iconbak1_glow") &&
           Picture::GetAlpha(hand->background) == 100;
}

bool PlayerHoldsRifle() {
    Player* p = Player::Instance();
    return p && p->equipment[kGearRightHand].model != nullptr;
}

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
                  PopupMenu::Current() ? int(PopupMenu::CurrentKind()) : -1, Row(GearWnd::kTagGrade).c_str(),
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
             Press(kPackKey);
         }},
        // The press and a first move pick the spare rifle up; the drop comes once the hands are seen glowing.
        {"the pack shows the spare rifle", [] { return Pack() && GameWindow::IsVisible(Pack()) && SpareRifle(); },
         [] {
             const Glyph* icon = SpareRifle()->slot.icon;
             PostToMain(wnd::WM_MOUSEMOVE, 0, Point(icon));
             PostToMain(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, Point(icon));
             PostToMain(wnd::WM_MOUSEMOVE, wnd::MK_LBUTTON, Point(icon) + 20);
         }},
        {"the right hand glows while the rifle is held", [] { return HandGlows(); },
         [] {
             Note("hands glow");
             const Glyph* hand = Gear()->GetSlotObject(kGearRightHand, false)->background;
             PostToMain(wnd::WM_MOUSEMOVE, wnd::MK_LBUTTON, Point(hand));
             PostToMain(wnd::WM_LBUTTONUP, 0, Point(hand));
         }},
        {"the demo was asked and the hand, the HUD and the model hold the rifle",
         [] {
             return g_demo.Saw("item 2023 6") && RightHand() && PlayerHoldsRifle() && !HudText().empty() &&
                    !HandGlows();
         },
         [] {
             Note("worn from the pack");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(GearProgramTest, TheGearKeyShowsTheRifleUnEquipEmptiesTheHandAndAPackRifleDroppedOnItIsWorn) {
    ProgramFolder folder("zx_gear_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[rifle in hand;gear window;weapons page, grade and resists;menu;"
                "unequipped;hands glow;worn from the pack;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
