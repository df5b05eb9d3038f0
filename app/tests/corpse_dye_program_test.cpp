// Corpse loot and the dye kit in the whole client (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection.
// Walked up to (aiming, the mouse turning the view), a click on the demo's fallen scout beside the path opens the loot
// window with its three items; "Take All" sends the take of everything, the demo's emptied rows close the window and
// the demo sees "done". Then the dye kit on the demo's coat, as the pack's " Dye " command opens it: the kit dragged
// from the pack onto the window fills the first channel, "..." opens its palette, a swatch picks entry 18, and "Ok"
// sends the dye request byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/widgets/menu.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "ui/item_windows.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/items/corpse_loot_wnd.h"
#include "ui/items/dye_kit_slot.h"
#include "ui/items/item_slot.h"
#include "ui/items/pack_tabs.h"
#include "ui/items/pack_wnd.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr UID kCorpseUid{707, 0xA0000001u};
constexpr int32_t kCoatSlot = 1, kKitSlot = 7;
// The dye request: action 9002, item target (4), the coat (5002, 0), the kit (5007) in channel 1, colour 18.
constexpr const char* kDyeLine = "dye 2107 2A23000004" "8A13000000000000" "8F130000" "00000000" "00000000" "12000000";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// ---- The pack -----------------------------------------------------------------------------------------------------

InventorySlot* Slot(int32_t index) {
    return Pack() ? Pack()->Slot(index) : nullptr;
}
bool Shown(int32_t index) {
    InventorySlot* s = Slot(index);
    return s && GameWindow::IsVisible(Pack()) && Glyph::IsVisible(s->slot.icon);
}
// The first tab whose filters take the slot's item, or -1.
int32_t TabOf(int32_t index) {
    for (int32_t i = 0; Slot(index) && i < PackWnd::kTabCount; ++i)
        if (PackTab* tab = Pack()->Tab(i); tab && tab->IsUsed() && PackTab::Matches(tab, Slot(index)->slot.record))
            return i;
    return -1;
}

// The entry of the open pack menu with the command.
Glyph* PackMenuEntry(int32_t command) {
    Glyph* menu = PopupMenu::Current();
    if (!menu || !Glyph::IsVisible(menu))
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}

// ---- What the run looks at ----------------------------------------------------------------------------------------

struct Run : StepRun {
    worldpicture::Pixel body;
    int frames = 0;  // frames since the last step's act
    int Wait() { return ++frames; }
};
Run g_run;
RoadFight g_fight;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Corpse() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kCorpseUid) : nullptr;
}
ColorPreviewWnd* DyeWindow() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ColorPreviewWnd*>(ui->Window(UiWin::kColourPreview)) : nullptr;
}

// The body's place on screen.
bool BodyOnScreen() {
    Actor* c = Corpse();
    if (!c || c->IsAlive() || !c->sceneObject)
        return false;
    const double at[3] = {c->Pos.x, c->Pos.y, c->Pos.z + kBodyHeight};
    return worldpicture::ProjectWorldPoint(at, &g_run.body);
}

// A drag of a slot's icon to a glyph, let go there.
void DragTo(InventorySlot* from, const Glyph* to) {
    PickUp(from->slot.icon);
    DropOn(to);
}

std::string Diagnosis() {
    Actor* c = Corpse();
    CorpseLootWnd* loot = LootWindow();
    ColorPreviewWnd* dye = DyeWindow();
    const Glyph* tk = loot ? Glyph::FindChildById(loot->client, CorpseLootWnd::kTakeAllId) : nullptr;
    int cx = 0, cy = 0;
    wnd::GetCursorPosition(&cx, &cy);
    char text[500];
    std::snprintf(text, sizeof text,
                  " takeall %d at %d,%d stance %d cursor %d,%d state %d corpse %d alive %d flags %X anim %X st %d hovered %d target %d body (%d,%d) loot %s dye %s kit0 %d palette %d colour %u pack %s "
                  "last demo '%s'",
                  loot ? int(loot->TakeAllEnabled()) : -1, tk ? tk->absX : -1, tk ? tk->absY : -1,
                  Player::Instance() ? Player::Instance()->stance : -1, cx, cy, int(LoginFlow().gameState), c != nullptr, c ? int(c->IsAlive()) : -1, c ? c->flags : 0,
                  c ? c->animationFlags : 0, c ? int(c->animationState) : -1,
                  c && TheGameWorld()->hovered == c, c && TheGameWorld()->target == c, g_run.body.x, g_run.body.y,
                  loot ? (GameWindow::IsVisible(loot) ? "shown" : "hidden") : "none",
                  dye ? (GameWindow::IsVisible(dye) ? "shown" : "hidden") : "none",
                  dye && dye->KitSlot(0) ? int(dye->KitSlot(0)->HasKit()) : -1, dye ? dye->paletteChannel : -9,
                  dye ? dye->currentColour : 0, Pack() ? (GameWindow::IsVisible(Pack()) ? "shown" : "hidden") : "none", g_demo.LastLine().c_str());
    return text + RoadFightDiagnosis(g_fight, g_demo);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the fallen scout lies beside the path", [] { return g_demo.Saw("scene done") && BodyOnScreen(); },
         [] {
             Note("body on screen");
             g_fight = RoadFight();
         }},
    };
    // Aiming, the player walks up to the body; out of aim mode a click on it makes it the target and asks for its
    // items.
    LootTheBody(&road, g_demo, g_run, g_fight, kCorpseUid);
    road.push_back({"the pack", [] { return true; }, [] { Press(kPackKey); }});
    std::vector<Step> rest = {
        // The pack's " Dye " command on the coat: the dye kit opens on it and greys its slot.
        {"the pack shows the coat", [] { return Shown(kCoatSlot); }, [] { RightClick(Slot(kCoatSlot)->slot.icon); }},
        {"the coat's menu", [] { return PackMenuEntry(kPackDye) != nullptr; }, [] { Click(PackMenuEntry(kPackDye)); }},
        {"the dye kit open on the coat",
         [] {
             ColorPreviewWnd* w = DyeWindow();
             return w && GameWindow::IsVisible(w) && w->mode == 1 && w->itemId == 5002 &&
                    w->sourceSlot == Slot(kCoatSlot) && Slot(kKitSlot)->slot.record.baseId == 1500 &&
                    TabOf(kKitSlot) >= 0;
         },
         [] {
             Note("dye kit open");
             Click(Pack()->Tab(TabOf(kKitSlot))->tabButton);
         }},
        // The kit dragged from its tab onto the first channel's slot.
        {"the kit's tab", [] { return Shown(kKitSlot); },
         [] { DragTo(Slot(kKitSlot), DyeWindow()->KitSlot(0)->background); }},
        {"the kit in the first channel",
         [] { return DyeWindow()->KitSlot(0)->HasKit() && Glyph::IsVisible(DyeWindow()->KitSlot(0)->colourButton); },
         [] {
             Note("kit in channel 1");
             Click(DyeWindow()->KitSlot(0)->colourButton);
             g_run.frames = 0;
         }},
        {"its palette",
         [] { return DyeWindow()->paletteChannel == 0 && DyeWindow()->paletteCount == 11 && g_run.Wait() > 3; },
         [] {
             Note("palette of 11");
             // A click on the third swatch (entry 18).
             Click(Glyph::FindChildById(DyeWindow()->paletteView, 102));
         }},
        {"entry 18 picked", [] { return DyeWindow()->currentColour == 18 && DyeWindow()->paletteChannel == -1; },
         [] {
             Note("entry 18");
             Click(Glyph::FindChildById(DyeWindow()->client, 3));
         }},
        {"the dye request", [] { return g_demo.Saw(kDyeLine) && !GameWindow::IsVisible(DyeWindow()); },
         [] {
             Note("2107 sent, window closed");
             g_run.Close("");
         }},
    };
    road.insert(road.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(CorpseDyeProgramTest, LootingTheScoutTakesAllAndTheDyeKitSendsItsRequest) {
    ProgramFolder folder("zx_corpse_dye_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(
        RunClient(folder.path()), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[body on screen;walked up to the body;body clicked;three items;take all, "
        "closed with done, "
        "three more in the pack;dye kit open;kit in channel 1;palette of 11;entry 18;2107 sent, window closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(CorpseDyeProgramTest, LootingTheScoutTakesAllAndTheDyeKitSendsItsRequest) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
