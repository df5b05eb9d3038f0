// The HUD's vitals panel and Message Window in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on
// Mesa, OpenAL's null output) against the demo: the panel shows the health, stamina and gamma numbers the demo's
// attributes give the player, and the demo's area text "The demo vale" enters the Message Window and is drawn there
// (recoloured, its pixels read back in the window while it shows, and gone once the notices have expired).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/window_services.h"
#include "render/v3d_buffers.h"
#include "render/v3d_font.h"
#include "ui/message_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr char kAreaText[] = "The demo vale";
constexpr int kTextPixels = 20;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    bool valeQueued = false;
    int reshown = 0;
    int textWhileShown = -1;
    int textAfter = -1;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr();
}
VitalsWnd* Vitals() {
    return InWorld() ? dynamic_cast<VitalsWnd*>(TheUIMgr()->Window(UiWin::kVitals)) : nullptr;
}
MessageWnd* Messages() {
    return InWorld() ? dynamic_cast<MessageWnd*>(TheUIMgr()->Window(UiWin::kMessageWindow)) : nullptr;
}
std::string Number(int32_t id) {
    VitalsWnd* v = Vitals();
    Glyph* s = v ? v->Control(id) : nullptr;
    return s ? String::GetText(s) : "";
}

// The band the area text's line passes through as it drifts up: its width centred, the client's height.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};
Box g_box;

bool AreaTextBox(Box* box) {
    MessageWnd* w = Messages();
    V3DFONT* font = w ? w->fonts[0] : nullptr;
    if (!w || !w->client || !font)
        return false;
    int32_t x = w->client->x, y = w->client->y;
    Glyph::ParentToScreen(w->client, &x, &y);
    box->width = V3D_GetStringWidth(kAreaText, font);
    box->height = w->client->height;
    box->x = x + (w->client->width - box->width) / 2;
    box->y = y;
    return box->width > 0 && box->height > 0;
}

// The area text's pixels in the band: the notice is recoloured magenta (red lowest), which neither the world nor the
// other overlays show; blended at the notice's opacity over the world it stays strongly red and blue.
constexpr uint32_t kMagenta = 0x00FF00FFu;
int AreaTextPixels(const Box& box) {
    std::vector<Pixel> pixels;
    for (int row = 0; row < box.height; ++row)
        for (int column = 0; column < box.width; ++column)
            pixels.push_back({box.x + column, box.y + row});
    V3D_FlushBatch();  // the notices wait in the 2D batch
    if (!worldpicture::ReadPixels(pixels))
        return -1;
    int found = 0;
    for (const Pixel& p : pixels) {
        const int r = int((p.argb >> 16) & 0xFF), g = int((p.argb >> 8) & 0xFF), b = int(p.argb & 0xFF);
        if (r > 140 && b > 140 && r - g > 80 && b - g > 80)
            ++found;
    }
    return found;
}

// Watches the Message Window each frame: the area text queued, then read while it shows fully opaque.
void WatchMessages() {
    MessageWnd* w = Messages();
    if (!w)
        return;
    for (size_t i = 0; i < w->Count(); ++i) {
        const MessageEntry& e = w->Entry(i);
        if (std::string(e.text) != kAreaText)
            continue;
        g_run.valeQueued = true;
        w->queue[i].colour = kMagenta;
        // Read while it shows (past its first, transparent frame).
        const float shownFor = WindowService::Now() - e.shown;
        if (e.shown != 0 && shownFor > 200 && shownFor < 7400 && g_run.textWhileShown < 0 && AreaTextBox(&g_box))
            g_run.textWhileShown = AreaTextPixels(g_box);
        return;
    }
    // The world's first seconds may stall the frames for longer than a notice lives: a notice that went unread is
    // shown again the way the area change showed it (font kind 1, the area colour).
    if (g_run.valeQueued && g_run.textWhileShown < 0 && g_run.reshown < 3) {
        ++g_run.reshown;
        TheUIMgr()->ShowMessage(1, 0, kAreaText, 233);
    }
}

std::string Diagnosis() {
    MessageWnd* m = Messages();
    char text[300];
    std::snprintf(text, sizeof text, " state %d vitals %d health '%s' messages %d queued %d text pixels %d/%d",
                  int(LoginFlow().gameState), Vitals() != nullptr, Number(VitalsWnd::kHealthNumber).c_str(),
                  m ? int(m->Count()) : -1, int(g_run.valeQueued), g_run.textWhileShown, g_run.textAfter);
    return text;
}

void Frame() {
    g_demo.Read(0);
    WatchMessages();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the vitals panel shows the player's health",
         [] { return Vitals() && Number(VitalsWnd::kHealthNumber) == "86 / 120"; },
         [] {
             Note("health " + Number(VitalsWnd::kHealthNumber));
             Note("stamina " + Number(VitalsWnd::kStaminaNumber));
             Note("gamma " + Number(VitalsWnd::kGammaNumber));
             Note(std::string("level ") + Number(VitalsWnd::kLevel));
         }},
        {"the area text in the Message Window", [] { return g_run.valeQueued; }, [] { Note("area text queued"); }},
        {"the area text read while it shows", [] { return g_run.textWhileShown >= 0; }, [] {}},
        {"the notices gone",
         [] {
             MessageWnd* m = Messages();
             return m && m->Count() == 0;
         },
         [] {
             g_run.textAfter = AreaTextPixels(g_box);
             Note(g_run.textWhileShown >= kTextPixels && g_run.textAfter * 4 < g_run.textWhileShown
                      ? "area text drawn"
                      : "area text not seen");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run) + Diagnosis());
}

}  // namespace

TEST(HudProgramTest, VitalsShowTheDemosHealthAndTheAreaTextReachesTheMessageWindow) {
    ProgramFolder folder("zx_hud_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[health 86 / 120;stamina 80 / 100;gamma 45 / 60;level 4;"
                "area text queued;area text drawn;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
