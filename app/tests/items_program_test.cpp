// The items as a player meets them, the whole client against the demo program (under Xvfb, OpenGL on Mesa,
// OpenAL's null output): in the world the demo's items fill the pack window's slots, which the pack key shows; the dyed
// coat's icon is read back drawn in the colour its palette entry gives under the "Gear" tab; under "Other", resting the
// pointer on the bandages asks their details once and opens their tooltip; a Shift-click opens the split dialog, 3
// typed and Enter begin the drag of three, released over an empty slot it asks the demo to move them, and after the
// demo's answer the two slots show 7 and 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/spinner.h"
#include "gui/windows/game_window.h"
#include "tools/sample_data/sample_items.h"
#include "ui/item_windows.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_tooltip_wnd.h"
#include "ui/items/pack_tabs.h"
#include "ui/items/pack_wnd.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int kSplitTarget = 4;  // slot 3 holds the rifle rounds, slot 6 a spare rifle
constexpr int32_t kOtherTab = 5;
// A drawn channel may differ from the computed one by the filtering's rounding.
constexpr int kChannelSlack = 3;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// ---- The pack window ----------------------------------------------------------------------------------------------

std::vector<int32_t> g_splits;  // the quantities the split dialog answered
void (*g_splitStack)(void*, int32_t) = nullptr;

constexpr int kPackKey = 'I';  // KEYMAP_TOGGLEPACKWND in the sample key bindings

PackWnd* Pack() {
    return ThePackWnd();
}
InventorySlot* Slot(int32_t index) {
    return Pack() ? Pack()->Slot(index) : nullptr;
}

// Records the split dialog's answers on their way to the slot.
void RecordSplits() {
    if (g_splitStack || !UiRequestLink().splitStack)
        return;
    g_splitStack = UiRequestLink().splitStack;
    UiRequestLink().splitStack = [](void* slot, int32_t quantity) {
        g_splits.push_back(quantity);
        g_splitStack(slot, quantity);
    };
}

// ---- What the run looks at ------------------------------------------------------------------------------------------

struct Run : StepRun {
    worldpicture::Pixel coat;  // the coat's icon as last read back
    std::string readFailure;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

void PointerTo(const Glyph* g) {
    PointTo(g->absX + g->width / 2, g->absY + g->height / 2);
}

std::string CountOf(int32_t slot) {
    InventorySlot* s = Slot(slot);
    const char* text = s ? String::GetText(s->slot.countLabel) : nullptr;
    return text ? text : "";
}

// The coat's icon texel tinted with entry 1 of the "clothes" palette, channel by channel (c x entry / 256), as
// 0xRRGGBB.
uint32_t TintedCoat() {
    const sample_data::SampleItem* coat = sample_data::FindSampleItem(1201);
    const uint8_t* e = sample_data::kClothesEntry1;
    const uint32_t r = uint32_t(coat->red) * e[0] / 256, g = uint32_t(coat->green) * e[1] / 256,
                   b = uint32_t(coat->blue) * e[2] / 256;
    return r << 16 | g << 8 | b;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kChannelSlack)
            return false;
    return true;
}

int Seen(const std::string& line) {
    return int(std::count(g_demo.lines.begin(), g_demo.lines.end(), line));
}

std::vector<std::string> TooltipTexts() {
    std::vector<std::string> texts;
    InventorySlot* s = Slot(0);
    if (s && s->slot.tooltip)
        CollectTexts(s->slot.tooltip->glyph, &texts);
    return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Glyph* SplitSpinner() {
    GameWindow* popup = SplitStackPopup();
    return popup && GameWindow::IsVisible(popup) ? Glyph::FindChildById(popup->client, 1) : nullptr;
}

std::string Diagnosis() {
    char text[200];
    std::snprintf(text, sizeof text, " state %d pack %s counts [%s %s %s %s] coat %08X want %06X %s",
                  int(LoginFlow().gameState), Pack() ? "made" : "none", CountOf(0).c_str(), CountOf(1).c_str(),
                  CountOf(2).c_str(), CountOf(kSplitTarget).c_str(), g_run.coat.argb, TintedCoat(),
                  g_run.readFailure.c_str());
    std::string tip;
    for (const std::string& t : TooltipTexts())
        tip += t + "|";
    for (int32_t q : g_splits)
        tip += " split " + std::to_string(q);
    Glyph* focus = Desktop::GetFocus(Resources().desktop);
    tip += focus ? " focus class " + std::to_string(focus->classId) : " no focus";
    tip += SplitSpinner() ? " spinner at " + std::to_string(Spinner::GetValue(SplitSpinner())) : " no spinner";
    if (InventorySlot* s = Slot(0); s && s->slot.icon) {
        const Glyph* icon = s->slot.icon;
        Glyph* hit = Glyph::FindGlyphAt(Resources().desktop, icon->absX + icon->width / 2, icon->absY + icon->height / 2);
        GameWindow* owner = hit ? GameWindow::FindWindowOfGlyph(hit) : nullptr;
        char where[160];
        std::snprintf(where, sizeof where, " icon at %d,%d %dx%d shown %d; hit class %d of %s", icon->absX, icon->absY,
                      icon->width, icon->height, Glyph::IsVisible(icon), hit ? hit->classId : -1,
                      owner == Pack() ? "the pack" : owner ? "another window" : "no window");
        tip += where;
    }
    return text + std::string(" tooltip [") + tip + "]";
}

void Frame() {
    RecordSplits();
    g_demo.Read(0);
    g_run.Advance([] { return " (last demo line: " + g_demo.LastLine() + ")" + Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        // The demo's pack on entry: ten bandages in slot 0, the dyed coat in slot 1, the flask in slot 2 (the rifle
        // rounds in slot 3).
        {"items in the slots",
         [] {
             return LoginFlow().gameState == kGameInWorld && Pack() && Slot(1) &&
                    Slot(1)->slot.record.baseId == 1201 && CountOf(0) == "10" && CountOf(1).empty() &&
                    CountOf(2) == "3";
         },
         [] {
             if (!GameWindow::IsVisible(Pack()))
                 Press(kPackKey);
             Note("items shown");
         }},
        {"the pack shown", [] { return GameWindow::IsVisible(Pack()); },
         [] {
             // Its contents drawn opaque, so that the icon's pixels are read as drawn.
             Pack()->SetContentAlpha(255);
         }},
        // This hook runs after the frame was drawn: the coat's icon in the middle of its slot (a "Gear" item).
        {"the dyed icon drawn",
         [] {
             const Glyph* icon = Slot(1)->slot.icon;
             g_run.coat.x = icon->absX + icon->width / 2;
             g_run.coat.y = icon->absY + icon->height / 2;
             worldpicture::Pixel* pixels[] = {&g_run.coat};
             return worldpicture::ReadPixels(pixels, 1, &g_run.readFailure) && Near(g_run.coat.argb, TintedCoat());
         },
         [] {
             Note("dyed icon drawn");
             Click(Pack()->Tab(kOtherTab)->tabButton);
         }},
        // The bandages are neither gear, ammunition nor usable: "Other", with the empty slots.
        {"other tab",
         [] {
             return Pack()->CurrentTab() == kOtherTab && Glyph::IsVisible(Slot(0)->slot.icon) &&
                    Glyph::IsVisible(Slot(kSplitTarget)->background);
         },
         [] { PointerTo(Slot(0)->slot.icon); }},
        {"tooltip",
         [] {
             const std::vector<std::string> texts = TooltipTexts();
             return Seen("item 2018 1739 for the cache") == 1 && Has(texts, "Bandage") &&
                    Has(texts, "A clean linen bandage.") && Has(texts, "0.1 kg");
         },
         [] {
             Note("tooltip");
             KeyDown(wnd::VK_SHIFT, true);
             Click(Slot(0)->slot.icon);
         }},
        {"split dialog", [] { return SplitSpinner() != nullptr; },
         [] {
             KeyDown(wnd::VK_SHIFT, false);
             Press(wnd::VK_BACK);
             Text("3");
         }},
        {"three typed", [] { return SplitSpinner() && Spinner::GetValue(SplitSpinner()) == 3.0f; },
         [] { Press(wnd::VK_RETURN); }},
        // Enter begins the drag of three at once; the pointer takes it to the empty slot, where a click puts it down.
        {"three held back",
         [] { return Slot(0)->slot.splitPending && CountOf(0) == "7" && Seen("item 2018 1739 for the cache") == 1; },
         [] {
             const Glyph* target = Slot(kSplitTarget)->background;
             ClickAt(target->absX + target->width / 2, target->absY + target->height / 2);
         }},
        {"split moved",
         [] {
             return g_demo.Saw("item 2025 0 4 3") && CountOf(0) == "7" && CountOf(kSplitTarget) == "3" &&
                    Slot(kSplitTarget)->slot.record.baseId == 1739;
         },
         [] {
             Note("7 and 3");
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
TEST(ItemsProgramTest, TheDemoItemsFillSlotsShowATooltipAndASplitOfThreeMovesToAnEmptySlot) {
    ProgramFolder folder("zx_items_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[items shown;dyed icon drawn;tooltip;7 and 3;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ItemsProgramTest, TheDemoItemsFillSlotsShowATooltipAndASplitOfThreeMovesToAnEmptySlot) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
