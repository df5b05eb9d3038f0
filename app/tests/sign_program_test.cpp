// A sign in the whole client (WinMain in a forked child in a real X window on a virtual display of its own, OpenGL on
// Mesa, OpenAL's null output) against the demo, played through the X server's input injection: the palette's key
// shows the demo's entries; the "Notice Sign" icon dragged onto the ground of the yard places a sign there and opens
// "Edit Sign" on it; the words typed into the editor and "OKay" draw them on the sign: its text surface, blank while
// the editor was open, holds ink, and the sign's panel in the frame changes where the words stand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/game_world.h"
#include "game/entities/user_object.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "render/v3d_texture.h"
#include "tools/sample_data/sample_world.h"
#include "ui/ui_manager.h"
#include "ui/world/sign_editor_wnd.h"
#include "ui/world/user_palette_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr const char* kWords = "hello";
// Ground of the yard ahead of the start and to its right, on the view's right (the chat window covers the bottom
// left): between the Warden, the fountain and the crate spot of the placement test, clear of each.
constexpr double kSpot[2] = {sample_data::kPlayerStart[0] + 600, sample_data::kPlayerStart[1] - 330};
// The sign's panel (model units, z up from its foot): the text surface blends over it.
constexpr double kPanelLow = 102, kPanelHigh = 158, kPanelHalfWidth = 58;
constexpr int kGridSide = 32;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    worldpicture::Pixel spot{};
    std::vector<uint8_t> blank;               // the text surface as the editor opened
    std::vector<worldpicture::Pixel> before;  // the panel in the frame before OKay
    int inked = -1;                           // texels of the surface that changed with OKay
    int panelChanged = -1;                    // pixels of the panel that changed with OKay
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr() && TheGameWorld() && g_demo.Saw("scene done");
}

UserPaletteWnd* Palette() {
    return InWorld() ? PaletteWindow() : nullptr;
}

UserObjectEdit* Placed() {
    return PlacedObjectOf(sample_data::kSignObjectId);
}

WorldObject* Sign() {
    UserObjectEdit* r = Placed();
    return r ? r->object : nullptr;
}

SignEditorWnd* Editor() {
    SignEditorWnd* e = InWorld() ? CurrentSignEditor() : nullptr;
    return e && Sign() && e->Object() == Sign() ? e : nullptr;
}

bool EditorShown() {
    return Editor() && GameWindow::IsVisible(Editor());
}

// The sign's text surface, texel by texel (empty when it has none or cannot be read).
std::vector<uint8_t> SurfaceBytes() {
    WorldObject* sign = Sign();
    V3DTEXTURE* surface = sign ? sign->textSurface : nullptr;
    if (!surface || !surface->format || surface->format->bytesPerPixel <= 0)
        return {};
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(surface, 0, 0, &bits, &pitch))
        return {};
    const size_t row = size_t(surface->width) * size_t(surface->format->bytesPerPixel);
    std::vector<uint8_t> bytes(row * size_t(surface->height));
    for (int y = 0; y < surface->height; ++y)
        std::memcpy(bytes.data() + size_t(y) * row, static_cast<const uint8_t*>(bits) + size_t(y) * size_t(pitch), row);
    V3D_UnlockTexture(surface, 0, 0);
    return bytes;
}

int ChangedTexels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const WorldObject* sign = Sign();
    const int step = sign && sign->textSurface ? sign->textSurface->format->bytesPerPixel : 4;
    if (a.size() != b.size() || a.empty())
        return -1;
    int changed = 0;
    for (size_t i = 0; i + size_t(step) <= a.size(); i += size_t(step))
        changed += std::memcmp(a.data() + i, b.data() + i, size_t(step)) != 0;
    return changed;
}

// The pixels of a grid over the sign's panel in the frame drawn so far (points off the screen left out): a new sign
// faces the view, so its panel runs across the line from the player to it.
std::vector<worldpicture::Pixel> PanelPixels() {
    const WorldObject* sign = Sign();
    const Player* player = Player::Instance();
    if (!sign || !player)
        return {};
    const double dx = sign->Pos.x - player->Pos.x, dy = sign->Pos.y - player->Pos.y;
    const double length = std::hypot(dx, dy);
    if (length < 1)
        return {};
    const double side[2] = {-dy / length, dx / length};
    std::vector<worldpicture::Pixel> grid;
    for (int i = 0; i < kGridSide; ++i)
        for (int j = 0; j < kGridSide; ++j) {
            const double across = -kPanelHalfWidth + 2 * kPanelHalfWidth * (i + 0.5) / kGridSide;
            const double at[3] = {sign->Pos.x + across * side[0], sign->Pos.y + across * side[1],
                                  sign->Pos.z + kPanelLow + (kPanelHigh - kPanelLow) * (j + 0.5) / kGridSide};
            worldpicture::Pixel pixel;
            if (worldpicture::ProjectWorldPoint(at, &pixel))
                grid.push_back(pixel);
        }
    if (!worldpicture::ReadPixels(grid))
        grid.clear();
    return grid;
}

std::string Diagnosis() {
    UserPaletteWnd* p = Palette();
    WorldObject* sign = Sign();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d palette %s entries %d placed %s editor %s text '%s' surface %d inked %d panel %d/%d "
                  "drag %d last demo '%s'",
                  int(LoginFlow().gameState), p ? (GameWindow::IsVisible(p) ? "shown" : "hidden") : "none",
                  p ? int(p->entries.size()) : -1, sign ? "yes" : "no",
                  CurrentSignEditor() ? (GameWindow::IsVisible(CurrentSignEditor()) ? "shown" : "hidden") : "none",
                  sign && sign->text ? sign->text : "", sign && sign->textSurface, g_run.inked, g_run.panelChanged,
                  int(g_run.before.size()), int(Desktop::GetDragGlyph(Desktop::GetCurrent()) != nullptr),
                  g_demo.LastLine().c_str());
    std::string dialogs;
    for (const char* d :
         {"Invalid location for object placement", "Invalid object placed", "Area not valid for object placement"})
        if (Shows(d))
            dialogs += std::string(" dialog '") + d + "'";
    GameWorld* w = TheGameWorld();
    Glyph* desktop = Desktop::GetCurrent();
    Glyph* under = desktop && g_run.spot.x > 0 ? Desktop::FindGlyphAt(desktop, g_run.spot.x, g_run.spot.y) : nullptr;
    char at[96];
    std::snprintf(at, sizeof at, " under the spot %s id %d",
                  under == desktop ? "desktop"
                  : under          ? "glyph"
                                   : "none",
                  under ? int(Glyph::GetControlId(under)) : -1);
    dialogs += at;
    return text + dialogs + " spot (" + std::to_string(g_run.spot.x) + ", " + std::to_string(g_run.spot.y) +
           ") records " + std::to_string(w ? int(w->placedObjects.size()) : -1);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

bool ProjectSpot() {
    const double at[3] = {kSpot[0], kSpot[1], sample_data::GroundHeight(kSpot[0], kSpot[1])};
    return worldpicture::ProjectWorldPoint(at, &g_run.spot);
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world", [] { return InWorld() && g_run.Wait() > 30; },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
    };
    // The yard on the right of the view is clear of the mission windows.
    PutAwayMissionWindows(&road);
    std::vector<Step> rest = {
        {"focused", [] { return g_run.Wait() > 2; }, [] { XPress(XK_F9); }},
        {"the palette with the sign",
         [] {
             UserPaletteWnd* p = Palette();
             return p && GameWindow::IsVisible(p) && g_demo.Saw("palette request") &&
                    PaletteEntryOf(sample_data::kSignObjectId);
         },
         [] {
             // Out of the way of the yard: the player moves the window to the top left.
             DragWindowTo(Palette(), 0, 0);
             g_run.frames = 0;
         }},
    };
    DragFromThePalette(&rest, sample_data::kSignObjectId, ProjectSpot, &g_run.spot, &g_run.frames);
    std::vector<Step> after = {
        // The new sign opens its editor as soon as it is built.
        {"the sign placed and its editor open",
         [] { return Placed() && Placed()->isNew && EditorShown() && Editor()->EditGlyph(); },
         [] {
             char title[64] = "";
             Editor()->GetTitle(title, sizeof title);
             Note(std::string("placed, editor '") + title + "'");
             g_run.blank = SurfaceBytes();
             // Out of the way of the sign: the player moves the editor to the top right.
             DragWindowTo(Editor(), 4000, 0);
             g_run.frames = 0;
         }},
        {"the editor moved aside", [] { return g_run.Wait() > 3; }, [] { XType(kWords); }},
        {"the words in the edit",
         [] { return EditText(Editor()->Control(SignEditorWnd::kEdit)) == kWords && g_run.Wait() > 6; },
         [] {
             g_run.before = PanelPixels();
             g_run.frames = 0;
             XClick(Editor()->Control(SignEditorWnd::kOkay));
         }},
        {"the editor closed with the words on the sign",
         [] { return !EditorShown() && Sign()->text && std::strstr(Sign()->text, kWords) && g_run.Wait() > 10; },
         [] {
             g_run.inked = ChangedTexels(g_run.blank, SurfaceBytes());
             std::vector<worldpicture::Pixel> after = PanelPixels();
             g_run.panelChanged = after.size() == g_run.before.size() && !after.empty()
                                      ? worldpicture::CountDiffering(g_run.before, after)
                                      : -1;
             if (g_run.inked < 20)
                 return g_run.Close("the sign's text surface shows no words");
             if (g_run.panelChanged < 1) {
                 std::string seen;
                 for (size_t i = 0; i < after.size() && i < g_run.before.size(); i += after.size() / 8 + 1) {
                     char t[64];
                     std::snprintf(t, sizeof t, " (%d,%d) %08x/%08x", after[i].x, after[i].y, g_run.before[i].argb,
                                   after[i].argb);
                     seen += t;
                 }
                 return g_run.Close("the sign's panel in the frame did not change: " + std::to_string(after.size()) +
                                    " pixels" + seen);
             }
             Note("words on the sign");
             g_run.Close("");
         }},
    };
    rest.insert(rest.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    road.insert(road.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    // The player keeps the mission tracker off (it would show over the view's right, where the yard is).
    if (!ProgramFolder::AddGameSetting("TRACKER=FALSE"))
        _exit(4);
    // The palette's action has no key of its own in the default map, and the key editor lists it to game masters only:
    // the player has bound F9 to it in the saved key map.
    if (!ProgramFolder::AddKeyBinding("KEYMAP_TOGGLEUSERPALETTEWND=F9"))
        _exit(4);
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(SignProgramTest, ASignDraggedFromThePaletteShowsTheWordsTypedIntoItsEditor) {
    PlayWithOneCharacter("zx_sign_program", g_peer, RunClient,
                         "WinMain=0 failure=\\[\\] notes=\\[placed, editor 'Edit Sign';words on the sign;\\]");
}
#else
TEST(SignProgramTest, ASignDraggedFromThePaletteShowsTheWordsTypedIntoItsEditor) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
