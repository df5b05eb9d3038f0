// Effects and achievements in the whole client (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: once
// the scene is done the demo's buff shows in the effects bar with its stack of 2, its icon and sweep drawn; a click on
// it cancels it (2061), and the effect the Warden offers in its place is accepted with a click on "Accept" (the demo
// logs the answer); the player's first shot (aiming, the left mouse button) completes "First Shot", whose popup shows
// and whose entry reads completed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/player/player.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "platform/window/window.h"
#include "ui/character/achievements.h"
#include "ui/character/effects_mgr.h"
#include "ui/items/weapon_hud.h"
#include "ui/social/effects_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr int32_t kBuff = 501;
constexpr int32_t kFirstShot = 601;
constexpr int kAimKey = 0x51;   // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kFireButton = 1;  // the left mouse button: KEYMAP_FIRE
constexpr int kGrid = 6;        // icon pixels read per side

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    std::string readFailure;
    int iconPixels = 0, sweptPixels = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

EffectsWnd* Effects() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<EffectsWnd*>(ui->Window(UiWin::kEffects)) : nullptr;
}

AchievementsWnd* Achievements() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<AchievementsWnd*>(ui->Window(UiWin::kAchievements)) : nullptr;
}

EffectEntry* Buff() {
    EffectsWnd* w = Effects();
    return w && GameWindow::IsVisible(w) ? w->FindEntry(kBuff) : nullptr;
}

std::string HudText() {
    UIMgr* ui = TheUIMgr();
    auto* hud = ui ? dynamic_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
    WeaponSlotElement* e = hud ? hud->Element(0) : nullptr;
    return e ? e->LabelText() : "";
}

// The icon's pixels on a grid (its count corner left out): the red disc drawn plainly, and lightened under the sweep.
bool IconAndSweepDrawn() {
    EffectEntry* e = Buff();
    if (!e || !e->icon)
        return false;
    std::vector<Pixel> pixels;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            Pixel p;
            p.x = e->icon->absX + 2 + i * 24 / kGrid;
            p.y = e->icon->absY + 2 + j * 24 / kGrid;
            if (i * 24 / kGrid < 14 || j * 24 / kGrid < 14)
                pixels.push_back(p);
        }
    std::vector<Pixel*> read;
    for (Pixel& p : pixels)
        read.push_back(&p);
    if (!worldpicture::ReadPixels(read.data(), int(read.size()), &g_run.readFailure))
        return false;
    g_run.iconPixels = g_run.sweptPixels = 0;
    for (const Pixel& p : pixels) {
        const int r = (p.argb >> 16) & 0xFF, b = p.argb & 0xFF;
        g_run.iconPixels += r > 180 && b < 80;
        g_run.sweptPixels += r > 180 && b > 120;
    }
    return g_run.iconPixels > 0 && g_run.sweptPixels > 0;
}

Glyph* AcceptButton() {
    EffectsMgr* mgr = EffectsMgr::Exists() ? EffectsMgr::Instance() : nullptr;
    EffectOffer* offer = mgr ? mgr->OfferAt(0) : nullptr;
    return offer && offer->dialog ? Glyph::FindChildById(offer->dialog, int32_t(MB_YES)) : nullptr;
}

bool FirstShotCompleted() {
    AchievementsWnd* w = Achievements();
    AchievementEntry* e = w ? w->Find(kFirstShot) : nullptr;
    return e && e->Completed() && e->progressText && std::string(String::GetText(e->progressText)) == "12 / 16 / 2026";
}

bool PopupShowsFirstShot() {
    AchievementsWnd* w = Achievements();
    AchievementPopup* popup = w ? w->popup : nullptr;
    return popup && GameWindow::IsVisible(popup) && popup->nameLabel &&
           std::string(String::GetText(popup->nameLabel)) == "First Shot";
}

std::string Diagnosis() {
    EffectEntry* e = Buff();
    Player* p = Player::Instance();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d effects %d buff %d count '%s' icon px %d swept px %d read '%s' offer button %d combat %d "
                  "achievements %d popup %d completed %d last demo '%s'",
                  int(LoginFlow().gameState), Effects() != nullptr, e != nullptr,
                  e && e->countLabel ? String::GetText(e->countLabel) : "-", g_run.iconPixels, g_run.sweptPixels,
                  g_run.readFailure.c_str(), AcceptButton() != nullptr, p ? int(p->combatMode) : -1,
                  Achievements() ? int(Achievements()->entries.size()) : -1, int(PopupShowsFirstShot()),
                  int(FirstShotCompleted()), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the buff in the effects bar with its stack of 2",
         [] {
             EffectEntry* e = Buff();
             return g_demo.Saw("scene done") && e && e->countLabel &&
                    std::string(String::GetText(e->countLabel)) == "2";
         },
         [] { Note("buff with 2"); }},
        // This hook runs after the frame was drawn.
        {"its icon and sweep drawn", [] { return IconAndSweepDrawn(); },
         [] {
             Note("icon and sweep drawn");
             // A click on the cancellable buff asks it off; the demo takes it away and the Warden offers another.
             Click(Buff()->icon);
         }},
        {"the buff cancelled", [] { return g_demo.Saw("remove effect 501") && Effects() && !Buff(); },
         [] { Note("buff cancelled"); }},
        {"the offer asks", [] { return AcceptButton() != nullptr && Shows("Accept"); }, [] { Click(AcceptButton()); }},
        {"the demo has the acceptance", [] { return g_demo.Saw("effect offer 502 1"); },
         [] { Note("offer accepted"); }},
        {"the rifle on the HUD", [] { return HudText().rfind("12 / ", 0) == 0; }, [] { Press(kAimKey); }},
        {"combat mode",
         [] {
             Player* p = Player::Instance();
             return p && p->combatMode;
         },
         [] { MouseButton(kFireButton, true); }},
        {"the first shot", [] { return g_demo.Saw("achievement 601"); }, [] { MouseButton(kFireButton, false); }},
        {"the achievement's popup and its completed entry",
         [] { return PopupShowsFirstShot() && FirstShotCompleted(); },
         [] {
             Note("achievement completed");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(EffectsWindowProgramTest, BuffOfferAndFirstShotAchievement) {
    ProgramFolder folder("zx_effects_window_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[buff with 2;icon and sweep drawn;buff cancelled;offer accepted;achievement "
                "completed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(EffectsWindowProgramTest, BuffOfferAndFirstShotAchievement) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
