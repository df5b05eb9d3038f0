// The activation window: its frame, rows and drawing.
#include "ui/character/activation_window.h"

#include <algorithm>
#include <cstdio>

#include "game/entities/actor_utils.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/picture.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "ui/known_actions.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Shows running activations as a stack of rows, each with a name, a bar and the seconds left.
// Start and Update pass the clock to list_ and call Resize when it reports a change; Resize hides
// the window while the list is empty and otherwise fits it to the number of rows. Drawing happens
// in Paint, which OnEvent calls after the client area has been painted. The window constructed
// last is the one Current returns.
constexpr int32_t kShadowColour = 68;
ActivationWnd* g_currentActivation = nullptr;

void Colour(int32_t index, int32_t* r, int32_t* g, int32_t* b) {
    const SkinPalettes palettes = CurrentSkinPalettes();
    if (!palettes.main && !palettes.extended) {
        *r = *g = *b = 255;
        return;
    }
    // Red sits in the low byte of the packed colour: 0x00FF8040 gives 64, 128, 255.
    const uint32_t c = GetSkinPaletteColorPacked(index, palettes);
    *r = int32_t(c & 0xFF);
    *g = int32_t((c >> 8) & 0xFF);
    *b = int32_t((c >> 16) & 0xFF);
}

// The shadow goes first, one pixel right and down, so the text covers it; both take the same alpha
// and fade together.
void ShadowedText(V3DFONT* font, int32_t x, int32_t y, const char* text, int32_t colour, int32_t alpha) {
    int32_t r, g, b;
    Colour(kShadowColour, &r, &g, &b);
    V3D_SetTextColorRGBA(r, g, b, alpha);
    V3D_DrawString(font, x + 1, y + 1, 0.0f, text);
    Colour(colour, &r, &g, &b);
    V3D_SetTextColorRGBA(r, g, b, alpha);
    V3D_DrawString(font, x, y, 0.0f, text);
}

}  // namespace

ActivationWnd::ActivationWnd() {
    g_currentActivation = this;
}

ActivationWnd::~ActivationWnd() {
    // A window constructed later may have taken the pointer, which must then stay.
    if (g_currentActivation == this)
        g_currentActivation = nullptr;
}

ActivationWnd* ActivationWnd::Current() {
    return g_currentActivation;
}

bool ActivationWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    p.width = kActivationWidth;
    p.height = kActivationRowHeight;
    // One negative coordinate is enough to replace both: the window is centred across the screen
    // and put at kActivationTop.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - kActivationWidth) / 2;
        p.y = kActivationTop;
    }
    if (!BuildFrame(this, parent, 0, 0, &p, "Activation"))
        return false;
    if (Picture::Data(client))
        Picture::SetPicture(client, nullptr);
    // Starts hidden; Resize shows it once the list has an activation.
    GameWindow::Show(false, false);
    return true;
}

void ActivationWnd::Start(int32_t actionId, const char* name, int32_t mask, double end) {
    if (list_.Start(actionId, name, mask, end, ActionClockNow()))
        Resize();
}

void ActivationWnd::Clear(int32_t actionId) {
    list_.Clear(actionId);
}

void ActivationWnd::Update() {
    if (list_.Empty())
        return;
    const double now = ActionClockNow();
    // The list gets the same instant twice, as float milliseconds and as double seconds.
    if (list_.Update(float(now * 1000.0), now))
        Resize();
}

void ActivationWnd::Resize() {
    if (list_.Empty()) {
        if (IsVisible(this))
            GameWindow::Show(false, false);
        return;
    }
    if (!IsVisible(this))
        GameWindow::Show(true, false);
    const int32_t n = int32_t(list_.Activations().size());
    // Returning before rows_ is stored lets a later call retry when a glyph was missing.
    if (n == rows_ || !glyph || !client)
        return;
    rows_ = n;
    // The outer glyph changes by the client's difference, so the space around the client is kept:
    // going from one row to three adds two row heights.
    const int32_t dh = kActivationRowHeight * n - client->height;
    Glyph::Resize(glyph, glyph->width, glyph->height + dh);
    if (client->height != kActivationRowHeight * n)
        Glyph::Resize(client, kActivationWidth, kActivationRowHeight * n);
}

int32_t ActivationWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    const int32_t result = GameWindow::OnEvent(g, message, args);
    if (g == client && message == GM_PAINT_AFTER && !list_.Empty())
        Paint();
    return result;
}

void ActivationWnd::Paint() {
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    // The clip rectangle is widened to the whole screen while the rows are drawn, so the caller's
    // is saved here and put back at the end, or cleared if there was none.
    const bool clipping = V3D_GetClipRect(&cx, &cy, &cw, &ch) != 0;
    int32_t sw = 800, sh = 600;
    UiShellCall::ScreenSize(&sw, &sh);
    V3D_SetClipRect(0, 0, sw, sh);
    const int32_t X = client->absX + client->scrollX;
    int32_t Y = client->absY + client->scrollY;
    for (const Activation& a : list_.Activations()) {
        const int32_t alpha = ActivationList::Alpha(a);
        const int32_t colour = ActivationList::TextColour(a.mask);
        if (font) {
            const int32_t x = X + (kActivationWidth - V3D_GetStringWidth(a.name, font)) / 2;
            int32_t r, g, b;
            Colour(kShadowColour, &r, &g, &b);
            V3D_SetTextColorRGBA(r, g, b, alpha);
            V3D_DrawString(font, x + 1, Y + 3, 0.0f, a.name);
            Colour(colour, &r, &g, &b);
            V3D_SetTextColorRGBA(r, g, b, alpha);
            V3D_DrawString(font, x, Y + 2, 0.0f, a.name);
        }
        V3DBITMAP* bar = skin ? V3D_MatLib_FindBitmap(skin, ActivationList::BarBitmap(a.mask)) : nullptr;
        const int32_t barWidth = bar ? bar->width : kActivationSteps;
        const int32_t barHeight = bar ? bar->height : 8;
        // Centred, then moved 15 pixels left to make room for the seconds on the right.
        const int32_t bx = X + (kActivationWidth - barWidth) / 2 - 15, by = Y + 22;
        if (bar && bar->texture) {
            // The step is the bar's width in pixels: at step 40 a 100 pixel bitmap shows its left
            // 40. The source width is capped at the bitmap's, so a larger step stretches it
            // instead of reading past its edge.
            V3D_DrawSprite(bar->texture, bar->x, bar->y, std::min(a.step, bar->width), bar->height, bx, by,
                           a.step, barHeight, alpha);
        } else {
            int32_t r, g, b;
            Colour(colour, &r, &g, &b);
            V3D_DrawRect(bx, by, a.step, barHeight, r, g, b, alpha);
        }
        if (font) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1fs", double(a.remaining));
            ShadowedText(font, bx + barWidth + 2, Y + 18, seconds, colour, alpha);
        }
        Y += kActivationRowHeight;
    }
    if (clipping)
        V3D_SetClipRect(cx, cy, cw, ch);
    else
        V3D_ClearClipRect();
}
