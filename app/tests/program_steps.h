// Steps of a player's road that more than one program test walks, written once: each family's windows as the tests
// read them, and the steps that play it with input posted to the main window. The steps note what they saw in the
// run's notes and read the demo's lines from its output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/matlib.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/pack_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/lobby/options_wnd.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/guild_windows.h"
#include "ui/social/team_wnd.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace programtest {

// ---- Input beyond the left click
// ---------------------------------------------------------------------------------------

// A right click in the middle of a glyph.
inline void RightClick(const Glyph* g) {
    if (!g)
        return;
    PointTo(g);
    MouseButton(3, true);
    MouseButton(3, false);
}

// Two left clicks on a glyph in quick succession, which the window backend takes for a double click.
inline void DoubleClick(const Glyph* g) {
    Click(g);
    Click(g);
}

// A drag's start: the button pressed on the glyph and the pointer moved a little, which picks its item up.
inline void PickUp(const Glyph* g) {
    PointTo(g);
    MouseButton(1, true);
    PointTo(g->absX + g->width / 2 + 20, g->absY + g->height / 2);
}
// A drag's end: the pointer moved onto the glyph and the button let go there.
inline void DropOn(const Glyph* g) {
    PointTo(g);
    MouseButton(1, false);
}

// The item of the shown popup menu of that kind with the command, or null.
inline Glyph* PopupMenuItem(int32_t kind, int32_t command) {
    Glyph* menu = PopupMenu::Current();
    if (!menu || PopupMenu::CurrentKind() != kind)
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}

// ---- The Start popup
// -------------------------------------------------------------------------------------------------

// The Start bar's control of the id (kStartButton: the Start button), or null outside the world.
inline Glyph* StartBarControl(int32_t id) {
    StartMenu* bar = LoginFlow().gameState == kGameInWorld ? TheStartMenu() : nullptr;
    return bar && bar->client && GameWindow::IsVisible(bar) ? Glyph::FindChildById(bar->client, id) : nullptr;
}
// The shown Start popup's row of the command, or null.
inline Glyph* StartPopupRow(int32_t command) {
    StartMenu* bar = LoginFlow().gameState == kGameInWorld ? TheStartMenu() : nullptr;
    Glyph* menu = bar ? bar->mainMenu : nullptr;
    if (!menu || PopupMenu::Current() != menu || !(menu->flags & GF_SHOWN))
        return nullptr;
    for (int32_t i = 0, n = Menu::GetItemCount(menu); i < n; ++i)
        if (Glyph* item = Menu::GetItem(menu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}
// Two steps: once ready() holds, a click on the Start button; once its popup shows, a click on the command's row
// (a window's row opens or closes that window).
inline void FromTheStartPopup(
    std::vector<Step>* road, const char* name, int32_t command, std::function<bool()> ready = [] { return true; }) {
    road->push_back({name, [ready] { return ready() && StartBarControl(kStartButton) != nullptr; },
                     [] { Click(StartBarControl(kStartButton)); }});
    road->push_back({"the Start popup's row", [command] { return StartPopupRow(command) != nullptr; },
                     [command] { Click(StartPopupRow(command)); }});
}

constexpr char kExitToSelectionQuestion[] = "Are you sure you want to exit to character select?";

// The glyph is the one a click on its middle meets (no other window or screen lies over it).
inline bool UnderItsMiddle(Glyph* g) {
    Glyph* under =
        g ? Desktop::FindGlyphAt(Resources().desktop, g->absX + g->width / 2, g->absY + g->height / 2) : nullptr;
    return under && (under == g || Glyph::IsDescendantOf(under, g));
}

// Two steps: once ready() holds and no text entry has the keyboard, Esc (Exit Game in the sample key bindings), again
// every few frames while no question comes (an Esc first closes a window that closes on Esc, asking nothing), at most
// a few times; then Yes to the question: the world is left for the character selection.
inline void ExitGameByEsc(
    std::vector<Step>* road, std::function<bool()> ready = [] { return true; }) {
    constexpr int kEscFrames = 8;  // frames an Esc is given to close a window or ask
    constexpr int kMostEscs = 4;   // the windows open at that point that close on Esc, and the Esc that asks
    static int frames = 0, escs = 0;
    road->push_back({"Esc for Exit Game", [ready] { return ready() && !FocusedEdit(); },
                     [] {
                         frames = 0;
                         escs = 1;
                         Press(wnd::VK_ESCAPE);
                     }});
    road->push_back({"the exit question",
                     [] {
                         if (UnderItsMiddle(ButtonOfBox(kExitToSelectionQuestion, MB_YES)))
                             return true;
                         if (++frames > kEscFrames && escs < kMostEscs && !BoxAsking(kExitToSelectionQuestion)) {
                             frames = 0;
                             ++escs;
                             Press(wnd::VK_ESCAPE);
                         }
                         return false;
                     },
                     [] { Click(ButtonOfBox(kExitToSelectionQuestion, MB_YES)); }});
}

// ---- The gear and the pack
// ---------------------------------------------------------------------------------------------

constexpr int kGearKey = 0x47;          // G: KEYMAP_TOGGLEGEARWND in the sample key bindings
constexpr int kPackKey = 'I';           // KEYMAP_TOGGLEPACKWND
constexpr int32_t kSpareRifleSlot = 6;  // the demo's second rifle in the pack

// In the world with its interface.
inline bool InTheWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr();
}

inline GearWnd* Gear() {
    return LoginFlow().gameState == kGameInWorld ? GearWnd::Current() : nullptr;
}
inline ItemRecord* RightHand() {
    return Gear() ? Gear()->GetSlotItem(false, kGearRightHand) : nullptr;
}
// The weapon HUD's first slot's label.
inline std::string HudText() {
    UIMgr* ui = TheUIMgr();
    auto* hud = ui ? static_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
    WeaponSlotElement* e = hud ? hud->Element(0) : nullptr;
    return e ? e->LabelText() : "";
}
// The gear window's information row of the tag.
inline std::string GearRow(int32_t tag) {
    Glyph* row = Gear() ? Gear()->FindInfoRow(tag) : nullptr;
    return row ? String::GetText(row) : "";
}
inline PackWnd* Pack() {
    return LoginFlow().gameState == kGameInWorld ? ThePackWnd() : nullptr;
}
inline InventorySlot* SpareRifle() {
    InventorySlot* s = Pack() ? Pack()->Slot(kSpareRifleSlot) : nullptr;
    return s && s->slot.record.baseId != 0 && Glyph::IsVisible(s->slot.icon) ? s : nullptr;
}
// The right hand's background glows (the skin's glow picture, shown over the silhouette).
inline bool HandGlows() {
    GearSlot* hand = Gear() ? Gear()->GetSlotObject(kGearRightHand, false) : nullptr;
    if (!hand || !hand->background || !Picture::GetPicture(hand->background))
        return false;
    V3DMATLIB* skin = Glyph::GetSkin(hand->background);
    return Picture::GetPicture(hand->background) == V3D_MatLib_FindBitmap(skin, "iconbak1_glow") &&
           Picture::GetAlpha(hand->background) == 100;
}
// The player's model holds a weapon in the right hand.
inline bool PlayerHoldsRifle() {
    Player* p = Player::Instance();
    return p && p->equipment[kGearRightHand].model != nullptr;
}

// From the world with the demo's rifle in the right hand: the gear key opens the gear window, whose weapons page shows
// the rifle with the demo's grade and resists; the rifle's " UnEquip " asks the demo (2024 for slot 27), whose answer
// empties the hand and the model; the pack key opens the pack, and its spare rifle dragged onto the glowing right hand
// asks the demo to wear it (2023): the hand, the weapon HUD and the model hold it. The gear and the pack stay open.
inline std::vector<Step> WearTheSpareRifle(DemoOutput& demo, StepRun& run) {
    auto note = [&run](const char* what) { run.notes.push_back(what); };
    return {
        {"in the world with the rifle in the right hand",
         [&demo] { return demo.Saw("scene done") && RightHand() && PlayerHoldsRifle(); },
         [note] {
             note("rifle in hand");
             Press(kGearKey);
         }},
        {"the gear window shown", [] { return Gear() && GameWindow::IsVisible(Gear()); },
         [note] {
             note("gear window");
             Click(Gear()->weaponsPage ? Gear()->weaponsPage->tabButton : nullptr);
         }},
        {"the weapons page with the rifle and the demo's grade and resists",
         [] {
             GearSlot* hand = Gear()->GetSlotObject(kGearRightHand, false);
             return Gear()->weaponsPage->IsCurrent() && hand && hand->slot.IsIconVisible() &&
                    GearRow(GearWnd::kTagGrade) == "Grade: Survivalist" && GearRow(1) == "Slashing +4 (13%)" &&
                    GearRow(4) == "Fire +2 (0%)";
         },
         [note] {
             note("weapons page, grade and resists");
             RightClick(Gear()->GetSlotObject(kGearRightHand, false)->slot.icon);
         }},
        {"the rifle's menu", [] { return PopupMenuItem(GearWnd::kMenuKind, GearWnd::kCmdUnequip) != nullptr; },
         [note] {
             note("menu");
             Click(PopupMenuItem(GearWnd::kMenuKind, GearWnd::kCmdUnequip));
         }},
        {"the demo asked and the hand emptied",
         [&demo] { return demo.Saw("item 2024 27") && !RightHand() && !PlayerHoldsRifle(); },
         [note] {
             note("unequipped");
             Press(kPackKey);
         }},
        // The press and a first move pick the spare rifle up; the drop comes once the hands are seen glowing.
        {"the pack shows the spare rifle", [] { return Pack() && GameWindow::IsVisible(Pack()) && SpareRifle(); },
         [] {
             PickUp(SpareRifle()->slot.icon);
         }},
        {"the right hand glows while the rifle is held", [] { return HandGlows(); },
         [note] {
             note("hands glow");
             DropOn(Gear()->GetSlotObject(kGearRightHand, false)->background);
         }},
        {"the demo was asked and the hand, the HUD and the model hold the rifle",
         [&demo] {
             return demo.Saw("item 2023 6") && RightHand() && PlayerHoldsRifle() && !HudText().empty() && !HandGlows();
         },
         [note] { note("worn from the pack"); }},
    };
}

// ---- The team and the guild
// ---------------------------------------------------------------------------------------------

inline TeamWnd* TeamWindow() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr() ? TheTeamWnd() : nullptr;
}
// The demo's team of three formed with the player first, the team window shown.
inline bool TeamFormed() {
    ::Team* t = TeamWindow() ? TeamWindow()->FindTeam(0) : nullptr;
    return t && t->CountMembers() == 3 && TeamWindow()->OwnMember() && t->Members()[0] == TeamWindow()->OwnMember() &&
           GameWindow::IsVisible(TeamWindow());
}

constexpr char kGuildInviteHeading[] = "You have been invited to join a guild!";
constexpr char kDemoGuildName[] = "Ashen Wardens";

inline GuildInviteWnd* Invitation() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<GuildInviteWnd*>(ui->Window(UiWin::kGuildInvitation)) : nullptr;
}
// The invitation window shows the heading and the demo guild's name.
inline bool InvitationShown() {
    GuildInviteWnd* w = Invitation();
    return w && GameWindow::IsVisible(w) && w->Heading() && w->Value(0) &&
           std::string(String::GetText(w->Heading())) == kGuildInviteHeading &&
           std::string(String::GetText(w->Value(0))) == kDemoGuildName;
}
// The player's guild, -1 without the guild manager.
inline int32_t OwnGuild() {
    return GuildMgr::Exists() ? GuildMgr::Instance()->OwnGuildId() : -1;
}

// ---- The options window --------------------------------------------------------------------------------------------

// The options window while it is shown in the world, or null.
inline OptionsWnd* Options() {
    OptionsWnd* w =
        LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr() ? OptionsWnd::Current() : nullptr;
    return w && GameWindow::IsVisible(w) ? w : nullptr;
}
// A check box's label or a String's text.
inline std::string GlyphText(Glyph* g) {
    char buffer[128] = {};
    if (g && Glyph::IsOfClass(CheckBoxClassId, g))
        Edit::GetText(Button::GetLabel(g), buffer, sizeof buffer);
    else if (g && Glyph::IsOfClass(StringClassId, g))
        if (const char* text = String::GetText(g))
            return text;
    return buffer;
}
// The check box of that text on a page of the options window.
inline Glyph* CheckBoxOn(int page, const char* text) {
    Glyph* p = Options() ? Options()->Page(page) : nullptr;
    for (int32_t i = 0, n = p ? Glyph::GetChildCount(p) : 0; i < n; ++i)
        if (Glyph* c = Glyph::GetChild(p, i); Glyph::IsOfClass(CheckBoxClassId, c) && GlyphText(c) == text)
            return c;
    return nullptr;
}
// The General page's profanity filter.
inline Glyph* Profanity() {
    return CheckBoxOn(3, "Profanity Filter");
}

}  // namespace programtest
