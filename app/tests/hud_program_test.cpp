// The HUD's vitals panel, Message Window and crosshair in the whole client (WinMain in a forked child in a real X
// window on a virtual display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the
// X server's input injection: the panel shows the health, stamina and gamma
// numbers the demo's attributes give the player and draws the health bar cut to the health (pixels read back); the
// demo's area text "The demo vale" enters the Message Window and is drawn there (recoloured, its pixels read back in
// the window while it shows, and gone once the notices have expired); then the player aims at the warden (the aim
// key, the mouse turning the view), makes it the target (Activate) and fires the rifle (the left mouse button): the gap
// between the crosshair's bars, read back in pixels, widens after the shot, the recoil kicks the camera's pitch and the
// weapon HUD flashes the rifle's slot. The vitals panel also shows the substatus picture of the demo's grade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/window_services.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_font.h"
#include "ui/hud_overlays.h"
#include "ui/items/weapon_hud.h"
#include "ui/message_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"
#include "ui/window_skins.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 200;
constexpr char kAreaText[] = "The demo vale";
constexpr int kTextPixels = 20;
constexpr UID kWardenUid{700, 0xA0000001u};
constexpr double kWatchAfterShot = 2.0;  // seconds the crosshair and the pitch are watched after the shot

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    bool valeQueued = false;
    int reshown = 0;
    int textWhileShown = -1;
    int textAfter = -1;
    int healthBarEnd = -1;  // the last red column of the health bar, from its left edge
    AimSteer aim;
    // The crosshair: the gap between its bars in pixels at rest (with the gap the HUD computed for that frame), the
    // widest after the shot; the camera's pitch at the shot and its largest rise after it.
    int restGap = -1, restGapState = -1, widestGap = -1;
    float restPitch = 0, pitchRise = 0, kick = 0;
    bool fired = false;
    double firedAt = 0;
    int framesAfterShot = 0, watchedFrames = 0;
    // The weapon HUD flashed a hand's slot after the shot.
    bool slotFlashed = false;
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

// The health bar's row through its middle: the last column (from the bar's left) that shows the bar's red, -1 when
// none does.
int HealthBarEnd() {
    VitalsWnd* v = Vitals();
    Glyph* bar = v ? v->Control(VitalsWnd::kHealthBar) : nullptr;
    if (!bar || bar->width <= 0 || bar->height <= 0)
        return -1;
    int32_t x = bar->x, y = bar->y;
    Glyph::ParentToScreen(bar, &x, &y);
    std::vector<Pixel> row;
    for (int column = 0; column < bar->width; ++column)
        row.push_back({x + column, y + bar->height / 2});
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(row))
        return -1;
    int end = -1;
    for (int column = 0; column < int(row.size()); ++column) {
        const uint32_t c = row[size_t(column)].argb;
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        if (r > 150 && g < 100 && b < 100)
            end = column;
    }
    return end;
}

// ---- The crosshair and the recoil -------------------------------------------------------------------------------

Actor* Warden() {
    GameWorld* world = TheGameWorld();
    return world && InWorld() ? world->FindCharacter(kWardenUid) : nullptr;
}
PlayerCamera* Camera() {
    return PlayerHook().camera ? PlayerHook().camera() : nullptr;
}

// The mouse turns the view (the aiming player with it) and pitches the camera until the warden's chest is under the
// crosshair.
bool AimAtWarden() {
    return AimAtActor(Warden(), kChestHeight, g_run.aim);
}

// The crosshair's edge colours made magenta (red lowest), which neither the world nor the other overlays show.
void RecolourCrosshair() {
    for (int entry : {123, 124, 212, 213})
        SetSkinPaletteColor(CurrentSkinPalettes(), entry, 0xFFFF00FFu);
}

// The crosshair held opaque: after the shot it dims while the weapon readies (down to alpha 64), and the dimmed bars
// blend into the world too far to be told by their colour; what is read here is the gap.
void HoldCrosshairOpaque() {
    static bool (*s_inputs)(HudCrosshairInputs*) = nullptr;
    if (s_inputs || !HudLink().crosshair)
        return;
    s_inputs = HudLink().crosshair;
    HudLink().crosshair = [](HudCrosshairInputs* in) {
        const bool drawn = s_inputs(in);
        in->hasWeaponRecord = false;
        in->readyTimeSet = false;
        return drawn;
    };
}

// The gap in pixels between the inner ends of the crosshair's left and right bars, found in the square round the
// window's middle: the row with the most magenta is a row of the two horizontal bars; -1 unless that row shows two
// separate runs.
int CrosshairGapPixels() {
    constexpr int kHalf = 60;
    const int cx = V3D_ScreenWidth() / 2, cy = V3D_ScreenHeight() / 2;
    std::vector<Pixel> square;
    for (int row = -kHalf; row <= kHalf; ++row)
        for (int column = -kHalf; column <= kHalf; ++column)
            square.push_back({cx + column, cy + row});
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(square))
        return -1;
    std::vector<std::vector<int>> rows(2 * kHalf + 1);
    for (const Pixel& p : square) {
        const int r = int((p.argb >> 16) & 0xFF), g = int((p.argb >> 8) & 0xFF), b = int(p.argb & 0xFF);
        if (r > 140 && b > 140 && r - g > 80 && b - g > 80)
            rows[size_t(p.y - cy + kHalf)].push_back(p.x);
    }
    const auto fullest =
        std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (fullest->size() < 4)
        return -1;
    const std::vector<int>& xs = *fullest;  // in column order
    int widest = 0, jumps = 0;
    for (size_t i = 1; i < xs.size(); ++i)
        if (xs[i] - xs[i - 1] > 1) {
            ++jumps;
            widest = std::max(widest, xs[i] - xs[i - 1] - 1);
        }
    return jumps == 1 ? widest : -1;
}

int HudGap() {
    return TheUIMgr() ? int(TheUIMgr()->hud.crosshairGap) : -1;
}

bool FireReported() {
    for (const std::string& l : g_demo.lines)
        if (l.rfind("fire ", 0) == 0)
            return true;
    return false;
}

// After the shot: the widest gap and the largest rise of the pitch over the next seconds.
void WatchRecoil() {
    if (!g_run.fired || g_run.framesAfterShot < 0)
        return;
    PlayerCamera* camera = Camera();
    if (!camera)
        return;
    ++g_run.framesAfterShot;
    g_run.widestGap = std::max(g_run.widestGap, CrosshairGapPixels());
    if (auto* hud = dynamic_cast<WeaponHud*>(TheUIMgr()->Window(UiWin::kWeaponHud)))
        g_run.slotFlashed = g_run.slotFlashed || hud->flash[0] > 0 || hud->flash[1] > 0;
    g_run.pitchRise = std::max(g_run.pitchRise, camera->GetPitch() - g_run.restPitch);
    g_run.kick = std::max(g_run.kick, TheUIMgr() ? TheUIMgr()->hud.recoilKick : 0.0f);
}

// Where the health bar stands and the colour in its middle, for a failure's line.
std::string HealthBarPlace() {
    VitalsWnd* v = Vitals();
    Glyph* bar = v ? v->Control(VitalsWnd::kHealthBar) : nullptr;
    if (!bar)
        return "no bar";
    int32_t x = bar->x, y = bar->y;
    Glyph::ParentToScreen(bar, &x, &y);
    std::vector<Pixel> middle{{x + bar->width / 4, y + bar->height / 2}};
    V3D_FlushBatch();
    worldpicture::ReadPixels(middle);
    char text[120];
    std::snprintf(text, sizeof text, "bar at %d,%d %dx%d shown %d colour %08x", x, y, bar->width, bar->height,
                  int((bar->flags & GF_SHOWN) != 0), middle[0].argb);
    return text;
}

std::string Diagnosis() {
    MessageWnd* m = Messages();
    Player* p = Player::Instance();
    char text[700];
    std::snprintf(
        text, sizeof text,
        " state %d vitals %d health '%s' %s bar end %d messages %d queued %d text pixels %d/%d combat %d "
        "offset (%d,%d) gap %d px (hud %d) at rest %d (hud %d) widest %d pitch rise %.2f kick %.2f frames %d/%d",
        int(LoginFlow().gameState), Vitals() != nullptr, Number(VitalsWnd::kHealthNumber).c_str(),
        HealthBarPlace().c_str(), g_run.healthBarEnd, m ? int(m->Count()) : -1, int(g_run.valeQueued),
        g_run.textWhileShown, g_run.textAfter, p ? int(p->combatMode) : -1, g_run.aim.offX, g_run.aim.offY,
        InWorld() ? CrosshairGapPixels() : -1, HudGap(), g_run.restGap, g_run.restGapState, g_run.widestGap,
        double(g_run.pitchRise), double(g_run.kick), g_run.framesAfterShot, g_run.watchedFrames);
    return text;
}

void Frame() {
    g_demo.Read(0);
    WatchMessages();
    WatchRecoil();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the vitals panel shows the player's health",
         [] { return Vitals() && Number(VitalsWnd::kHealthNumber) == "86 / 120"; },
         [] {
             Note("health " + Number(VitalsWnd::kHealthNumber));
             Note("stamina " + Number(VitalsWnd::kStaminaNumber));
             Note("gamma " + Number(VitalsWnd::kGammaNumber));
             Note(std::string("level ") + Number(VitalsWnd::kLevel));
         }},
        // The demo's grade 2000 is the second account tier: its substatus picture shows with the tier's name.
        {"the substatus picture shows the demo's grade",
         [] {
             Glyph* picture = Vitals() ? Vitals()->Control(VitalsWnd::kSubstatus) : nullptr;
             return picture && (picture->flags & GF_SHOWN);
         },
         [] {
             int32_t number = 0;
             const char* grade = nullptr;
             const bool known = VitalsLinks().substatus && VitalsLinks().substatus(&number, &grade);
             Note(known ? "substatus " + std::to_string(number) + " " + grade : "no substatus");
         }},
        // The bar's picture is 120 pixels wide and cut to 86 / 120 of it; its darker rim column is not counted.
        {"the health bar drawn", [] { return (g_run.healthBarEnd = HealthBarEnd()) >= 0; },
         [] {
             const int expected = 86 * 120 / 120 - 1;
             Note(std::abs(g_run.healthBarEnd - expected) <= 2
                      ? "health bar drawn to 86 of 120"
                      : "health bar ends at " + std::to_string(g_run.healthBarEnd));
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
             RecolourCrosshair();
             HoldCrosshairOpaque();
             Press(kAimKey);
         }},
        {"combat mode",
         [] {
             Player* p = Player::Instance();
             return p && p->combatMode && wnd::MainWindow().cursorHidden;
         },
         [] {}},
        // Activate on the warden under the crosshair makes it the target.
        {"the warden under the crosshair", [] { return AimAtWarden(); }, [] { Press(kActivateKey); }},
        {"the warden targeted", [] { return TheGameWorld()->target == Warden(); }, [] {}},
        // At rest: the spread has reached its target and the bars show the gap the HUD computed on both sides.
        {"the crosshair at rest",
         [] {
             UIMgr* ui = TheUIMgr();
             if (!ui || ui->hud.currentSpread != ui->hud.targetSpread)
                 return false;
             g_run.restGap = CrosshairGapPixels();
             g_run.restGapState = HudGap();
             return g_run.restGap > 0;
         },
         [] {
             Note(g_run.restGap == 2 * g_run.restGapState ? "crosshair bars drawn at the gap"
                                                          : "crosshair gap " + std::to_string(g_run.restGap) +
                                                                " px, the HUD's " + std::to_string(g_run.restGapState));
             // Watched from the press on: the shot may leave the gap and the pitch before the demo reports it.
             g_run.restPitch = Camera()->GetPitch();
             g_run.fired = true;
             g_run.firedAt = WindowService::Now();
             HoldFire(true);
         }},
        {"the shot", [] { return FireReported(); }, [] { HoldFire(false); }},
        {"the crosshair and the camera after the shot",
         [] { return WindowService::Now() - g_run.firedAt > kWatchAfterShot * 1000.0 && g_run.framesAfterShot > 3; },
         [] {
             Note(g_run.widestGap > g_run.restGap ? "the shot widened the gap" : "the gap did not widen");
             Note(g_run.kick > 0 && g_run.pitchRise >= g_run.kick * 0.4f ? "the pitch kicked" : "no pitch kick");
             Note(g_run.slotFlashed ? "the weapon slot flashed" : "no slot flash");
             g_run.watchedFrames = g_run.framesAfterShot;
             g_run.framesAfterShot = -1;
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run) + Diagnosis(); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(HudProgramTest, VitalsShowTheDemosHealthAndTheAreaTextReachesTheMessageWindow) {
    ProgramFolder folder("zx_hud_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[health 86 / 120;stamina 80 / 100;gamma 45 / 60;level 4;"
                "substatus 1 Survivalist;health bar drawn to 86 of 120;area text queued;area text drawn;"
                "crosshair bars drawn at the gap;the shot widened the gap;the pitch kicked;the weapon slot flashed;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(HudProgramTest, VitalsShowTheDemosHealthAndTheAreaTextReachesTheMessageWindow) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
