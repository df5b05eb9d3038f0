// The pack window as a player meets it, the whole client against the demo program (under Xvfb, OpenGL on Mesa,
// OpenAL's null output): the pack key opens the pack; the "Gear" tab shows the coat and the spare rifle (the rifle's
// icon read back in its colour), the money and the weight line; "Ammo", "Usable" and "Other" show the rounds, the
// flask and the bandages with their counts. The filter button's dialog fills one tab per category and applies; the
// player leaves for the character selection, and the character's layout file holds the seven PACKTAB lines, which
// the pack shows again when the player plays on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "tools/sample_data/sample_items.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_tab_dialog.h"
#include "ui/items/pack_tabs.h"
#include "ui/items/pack_wnd.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 200;
constexpr int kPackKey = 'I';  // KEYMAP_TOGGLEPACKWND in the sample key bindings
constexpr int32_t kCoatSlot = 1, kFlaskSlot = 2, kRoundsSlot = 3, kRifleSlot = 6;
constexpr int32_t kAmmoTab = 1, kUsableTab = 2, kOtherTab = 5;
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";
// The demo's items: 10 bandages (100 g), two coats (1800 g each), 3 flasks (300 g), 30 rounds (20 g), a rifle
// (4500 g) and two dye kits, in seven of its 24 slots; no carrying capacity is sent.
constexpr char kWeightLine[] = "7 / 24   10.7 / 0.0 Kg";
constexpr int kChannelSlack = 3;
constexpr char kCategoryTabs[] = "Weapons:1,Armor:2,Ammo:4,Usable:8,Tradeskill:16,Mission:32,Other:64";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    worldpicture::Pixel rifle;
    std::string readFailure;
    std::string character;  // the name the layout file is kept under
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

PackWnd* Pack() {
    return LoginFlow().gameState == kGameInWorld ? ThePackWnd() : nullptr;
}
InventorySlot* Slot(int32_t index) {
    return Pack() ? Pack()->Slot(index) : nullptr;
}
bool Shown(int32_t index) {
    InventorySlot* s = Slot(index);
    return s && Glyph::IsVisible(s->slot.icon);
}
std::string CountOf(int32_t index) {
    InventorySlot* s = Slot(index);
    const char* text = s ? String::GetText(s->slot.countLabel) : nullptr;
    return text ? text : "";
}
std::string Money() {
    std::string out;
    for (int k = 0; Pack() && Pack()->money && k < MoneyDisplay::kGroups; ++k) {
        char text[16] = {};
        Edit::GetText(Pack()->money->Digits(k), text, sizeof text);
        out += (k ? " " : "") + std::string(text);
    }
    return out;
}
std::string Weight() {
    const char* text = Pack() ? String::GetText(Pack()->weightLabel) : nullptr;
    return text ? text : "";
}
std::string TabNames() {
    std::string out;
    for (int32_t i = 0; Pack() && i < PackWnd::kTabCount; ++i)
        if (PackTab* tab = Pack()->Tab(i); tab && tab->IsUsed())
            out += std::string(out.empty() ? "" : ",") + tab->name;
    return out;
}
PackTabSettingsWnd* Dialog() {
    return Pack() ? Pack()->dialog : nullptr;
}
Glyph* AutoFillYes() {
    return Dialog() && Dialog()->question ? Glyph::FindChildById(Dialog()->question, MB_YES) : nullptr;
}
uint32_t RifleColour() {
    const sample_data::SampleItem* rifle = sample_data::FindSampleItem(140);
    return uint32_t(rifle->red) << 16 | uint32_t(rifle->green) << 8 | rifle->blue;
}
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kChannelSlack)
            return false;
    return true;
}

std::string Diagnosis() {
    char text[240];
    std::snprintf(text, sizeof text, " state %d pack %s tab %d tabs [%s] weight [%s] money [%s] rifle %08X %s",
                  int(LoginFlow().gameState), Pack() ? (GameWindow::IsVisible(Pack()) ? "shown" : "hidden") : "none",
                  Pack() ? Pack()->CurrentTab() : -2, TabNames().c_str(), Weight().c_str(), Money().c_str(),
                  g_run.rifle.argb, g_run.readFailure.c_str());
    std::string out = text;
    if (Dialog() && Dialog()->autoFillButton) {
        const Glyph* b = Dialog()->autoFillButton;
        Glyph* hit = Glyph::FindGlyphAt(Resources().desktop, b->absX + b->width / 2, b->absY + b->height / 2);
        GameWindow* owner = hit ? GameWindow::FindWindowOfGlyph(hit) : nullptr;
        out += " auto-fill button under " + std::string(owner == Dialog() ? "the dialog"
                                                        : owner           ? "another window"
                                                                          : "none");
    }
    return out;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return " (last demo line: " + g_demo.LastLine() + ")" + Diagnosis(); });
}

// The PACKTAB lines of the character's layout file as the reader gives them back.
std::string SavedTabs() {
    WindowLayout layout;
    LayoutReadTargets targets;
    SetLayoutReadDefaults(&layout, 800);
    ReadWindowLayoutFile(g_run.character.c_str(), &layout, targets);
    std::string out;
    for (const PackTabSetting& tab : layout.packTabs)
        out += std::string(out.empty() ? "" : ",") + tab.name + ":" + std::to_string(tab.filter);
    return out;
}

bool ItemsArrived() {
    return Pack() && Slot(kRifleSlot) && Slot(kRifleSlot)->slot.record.baseId == 140 && Pack()->SlotCount() == 24;
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world", [] { return ItemsArrived() && Money() == "1 23 45 67" && !GameWindow::IsVisible(Pack()); },
         [] { Press(kPackKey); }},
        {"pack open",
         [] {
             return GameWindow::IsVisible(Pack()) && Pack()->CurrentTab() == 0 && Shown(kCoatSlot) &&
                    Shown(kRifleSlot) && !Shown(0) && !Shown(kRoundsSlot) && Weight() == kWeightLine &&
                    TabNames() == "Gear,Ammo,Usable,Tradeskill,Mission,Other";
         },
         [] {
             // The window's opacity as a player would set it, so that the icon is read unblended.
             Pack()->SetContentAlpha(255);
             Note("pack: gear, money, weight");
         }},
        // This hook runs after the frame was drawn: the rifle's icon in the middle of its slot.
        {"rifle icon drawn",
         [] {
             const Glyph* icon = Slot(kRifleSlot)->slot.icon;
             g_run.rifle.x = icon->absX + icon->width / 2;
             g_run.rifle.y = icon->absY + icon->height / 2;
             worldpicture::Pixel* pixels[] = {&g_run.rifle};
             return worldpicture::ReadPixels(pixels, 1, &g_run.readFailure) && Near(g_run.rifle.argb, RifleColour());
         },
         [] {
             Note("rifle drawn");
             Click(Pack()->Tab(kAmmoTab)->tabButton);
         }},
        {"ammo tab",
         [] {
             return Pack()->CurrentTab() == kAmmoTab && Shown(kRoundsSlot) && !Shown(kRifleSlot) &&
                    CountOf(kRoundsSlot) == "30";
         },
         [] { Click(Pack()->Tab(kUsableTab)->tabButton); }},
        {"usable tab",
         [] { return Pack()->CurrentTab() == kUsableTab && Shown(kFlaskSlot) && CountOf(kFlaskSlot) == "3"; },
         [] { Click(Pack()->Tab(kOtherTab)->tabButton); }},
        {"other tab",
         [] { return Pack()->CurrentTab() == kOtherTab && Shown(0) && CountOf(0) == "10" && !Shown(kCoatSlot); },
         [] {
             Note("tabs: ammo 30, usable 3, other 10");
             Click(Glyph::FindChildById(Pack()->client, PackWnd::kFilterButtonId));
         }},
        {"dialog", [] { return Dialog() && GameWindow::IsVisible(Dialog()) && Dialog()->RowCount() == 6; },
         [] { Click(Dialog()->autoFillButton); }},
        // The question's text runs over two lines: its box is the one the dialog keeps open.
        {"auto-fill question", [] { return AutoFillYes() != nullptr; }, [] { Click(AutoFillYes()); }},
        {"seven rows", [] { return Dialog()->RowCount() == 7 && !Dialog()->question; },
         [] { Click(Dialog()->applyButton); }},
        {"applied",
         [] {
             return !GameWindow::IsVisible(Dialog()) &&
                    TabNames() == "Weapons,Armor,Ammo,Usable,Tradeskill,Mission,Other";
         },
         [] {
             Note("seven tabs applied");
             g_run.character = UiShellCall::CharacterName() ? UiShellCall::CharacterName() : "";
             Press(wnd::VK_ESCAPE);
         }},
        // Esc first closes the windows that Esc hides (and leaves a chat line); then it is Exit Game.
        {"pack closed", [] { return ButtonOfBox(kExitQuestion, MB_YES) || !GameWindow::IsVisible(Pack()); },
         [] {
             if (!ButtonOfBox(kExitQuestion, MB_YES))
                 Press(wnd::VK_ESCAPE);
         }},
        {"nothing focused", [] { return ButtonOfBox(kExitQuestion, MB_YES) || !FocusedEdit(); },
         [] {
             if (!ButtonOfBox(kExitQuestion, MB_YES))
                 Press(wnd::VK_ESCAPE);
         }},
        {"exit question", [] { return ButtonOfBox(kExitQuestion, MB_YES) != nullptr; },
         [] { Click(ButtonOfBox(kExitQuestion, MB_YES)); }},
        // Leaving saves the layout: the character's file holds the seven tabs (playing again reads it back; the
        // saved-tab reading itself is the pack tests' round trip).
        {"back at the selection",
         [] {
             return g_demo.Saw("leave") && LoginFlow().gameState != kGameInWorld &&
                    LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && SavedTabs() == kCategoryTabs;
         },
         [] {
             Note("tabs saved");
             Press(wnd::VK_RETURN);
         }},
        // Playing again reads the layout back: the pack opens with the seven tabs.
        {"in the world again", [] { return ItemsArrived() && !GameWindow::IsVisible(Pack()); },
         [] { Press(kPackKey); }},
        {"the seven tabs back",
         [] {
             return GameWindow::IsVisible(Pack()) &&
                    TabNames() == "Weapons,Armor,Ammo,Usable,Tradeskill,Mission,Other";
         },
         [] {
             Note("tabs back");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(PackProgramTest, ThePackKeyShowsTheDemosItemsInTheirTabsLeavingSavesTheTabsAndPlayingAgainShowsThem) {
    ProgramFolder folder("zx_pack_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[pack: gear, money, weight;rifle drawn;tabs: ammo 30, usable 3, "
                "other 10;seven tabs applied;tabs saved;tabs back;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(PackProgramTest, ThePackKeyShowsTheDemosItemsInTheirTabsLeavingSavesTheTabsAndPlayingAgainShowsThem) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
