// The loading screen: its three bar modes (counted steps, elapsed time, objects the background loader still has to
// deliver) and the frame it draws and presents on each status change.
#include "game/world/loading_screen.h"

#include <algorithm>

#include "game/world/asset_hooks.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

namespace {

// Owned by this file: Instance fills it, DeleteInstance empties it, and it is null before the
// first and after the second.
LoadingScreen* g_instance = nullptr;

// The skin's colour as 0-255 bytes (floats scaled by 255 and truncated); white without a skin.
void SkinColour(int which, int out[4]) {
    // A hook that returns false may already have written part of rgba, so the white is filled in
    // again. Values are held to 0..1 before scaling: 0.5 gives 127, and 1.7 gives 255.
    float rgba[4] = {1, 1, 1, 1};
    const AssetShell& shell = AssetShellHooks();
    if (!shell.skinColour || !shell.skinColour(which, rgba))
        std::fill(rgba, rgba + 4, 1.0f);
    for (int i = 0; i < 4; ++i)
        out[i] = int(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f);
}

// Null when the hook slot is empty. The constructor then counts a text height of 0 and Draw leaves
// the status line out.
V3DFONT* MainFont() {
    return AssetShellHooks().mainFont ? AssetShellHooks().mainFont() : nullptr;
}

int32_t Outstanding() {
    return AssetOwnerHooks().outstandingObjects ? AssetOwnerHooks().outstandingObjects() : 0;
}

}  // namespace

LoadingScreen* LoadingScreen::Instance() {
    if (!g_instance)
        g_instance = new LoadingScreen;
    return g_instance;
}

// Unlike Instance this creates nothing, so callers must expect null.
LoadingScreen* LoadingScreen::Existing() {
    return g_instance;
}

void LoadingScreen::DeleteInstance() {
    delete g_instance;
    // Cleared so that the next Instance call builds a new screen and reads the screen size again.
    g_instance = nullptr;
}

LoadingScreen::LoadingScreen() {
    if (AssetShellHooks().screenSize)
        AssetShellHooks().screenSize(&screenWidth, &screenHeight);
    else
        V3D_ScreenSize(&screenWidth, &screenHeight);
    V3DFONT* font = MainFont();
    // Both positions are fixed here, so the screen size must be read first. On a 720-high screen
    // with a 20-high font, textY is 600 and barY 625, which leaves five pixels between text and
    // bar.
    textY = screenHeight - (font ? V3D_GetFontHeight(font) : 0) - 100;
    barY = screenHeight - 95;
}

void LoadingScreen::SetStatus(const char* text) {
    status = text ? text : "";
    showText = !status.empty();
    visible = 1;
    // A status change counts as a step only while the bar is already showing. After BeginLobby the
    // first status gives step 1 of 20, a fill of 30 of the 600 pixels.
    if (showBar)
        ++step;
    // The zero time step keeps a timed bar from advancing merely because the text changed.
    Refresh(0.0f);
}

void LoadingScreen::Step() {
    // visible is left alone, so on a hidden screen this still presents a frame, but without text
    // or bar.
    ++step;
    showBar = 1;
    Refresh(0.0f);
}

void LoadingScreen::BeginLobby() {
    step = 0;
    totalSteps = 20;
    barTotal = 0;
    status = "Loading Lobby Resources...";
    showText = visible = showBar = 1;
}

void LoadingScreen::BeginTimed(float dt) {
    totalSteps = barTotal = barDone = 0;
    elapsed = 0.0f;
    timed = visible = showBar = 1;
    Refresh(dt);
}

void LoadingScreen::BeginQueue() {
    const int32_t n = Outstanding();
    lastOutstanding = n;
    // With nothing outstanding and barDone 0 the total is 0, which UpdateBar reads as the
    // counted-step mode.
    barTotal = n + barDone;
    showBar = visible = 1;
    timed = 0;
}

void LoadingScreen::Hide() {
    status.clear();
    visible = showBar = showText = timed = 0;
    barTotal = totalSteps = barDone = 0;
}

LoadingScreen::Bar LoadingScreen::UpdateBar(float dt) {
    Bar bar;
    if (barTotal == 0 && !timed) {
        bar.total = totalSteps;
        bar.done = step;
    } else if (timed) {
        elapsed += dt;
        // Tenths of a second; the total runs ahead by the bar's width, so the bar nears but never reaches its end.
        const double tenths = double(elapsed) * 10.0;
        barDone = tenths >= 2147483647.0 - barWidth ? 2147483647 - barWidth : int32_t(tenths);
        barTotal = barWidth + barDone;
        bar.total = barTotal;
        bar.done = barDone;
    } else {
        const int32_t n = Outstanding();
        // lastOutstanding is a high-water mark and does not sink as objects arrive. Starting at
        // 10, a count of 4 shows 6 of 10; a count of 12 makes the total 22 and shows 10 of 22.
        if (uint32_t(n) > uint32_t(lastOutstanding)) {
            barTotal += n;  // the whole new count, not the rise
            lastOutstanding = n;
        }
        bar.total = barTotal;
        bar.done = barDone + barTotal - n;
    }
    // In queue mode five or fewer objects left already show a full bar; counted steps are exempt
    // because their barTotal is 0.
    if ((timed || barTotal != 0) && int64_t(bar.done) + 5 >= bar.total)
        bar.done = bar.total;
    if (bar.total == 0 || screenWidth == 0) {
        bar.total = 0;
        return bar;
    }
    const uint32_t done = uint32_t(std::min(bar.done, bar.total));
    // Multiplied in 64 bits so that large counts do not overflow. Three seconds of timed mode give
    // 30 of 630, so 30 * 600 / 630 fills 28 pixels.
    const uint64_t fill = uint64_t(done) * uint32_t(barWidth) / uint32_t(bar.total);
    bar.fill = int32_t(std::min<uint64_t>(fill, uint32_t(barWidth)));
    bar.x = int32_t((uint32_t(screenWidth) - uint32_t(barWidth)) / 2);
    return bar;
}

void LoadingScreen::Draw(float dt) {
    if (!visible)
        return;
    if (showText) {
        if (V3DFONT* font = MainFont()) {
            // Blend mode and alpha test are saved here and put back after the text.
            const int32_t mode = V3D_GetBlendMode();
            const uint32_t alphaTest = V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
            V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
            int c[4];
            SkinColour(0, c);
            V3D_SetColor(uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]));
            const int x = (screenWidth - V3D_GetStringWidth(status.c_str(), font)) / 2;
            V3D_DrawString(font, x, textY, 0.0f, status.c_str());
            V3D_SetBlendMode(mode);
            V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, alphaTest);
        }
    }
    if (!showBar)
        return;
    const Bar bar = UpdateBar(dt);
    if (bar.total == 0)
        return;
    int frame[4], left[4], right[4];
    SkinColour(1, frame);
    SkinColour(2, left);
    SkinColour(3, right);
    V3D_DrawRect(bar.x - 1, barY, barWidth + 2, barHeight, frame[0], frame[1], frame[2], frame[3]);
    V3D_FillRectGradient(bar.x, barY + 1, bar.fill, barHeight - 2, left[0], left[1], left[2], left[3], right[0],
                         right[1], right[2], right[3]);
    // Called from Refresh, this returns at once because drawing is set; called from the frame
    // loop, it presents one more frame with the full bar.
    if (bar.done == bar.total)
        Refresh(0.0f);
}

void LoadingScreen::Refresh(float dt) {
    // Stops the recursion when Draw, or a hook run during the frame, asks for another refresh.
    if (drawing)
        return;
    drawing = 1;
    V3D_BeginFrame(1, 1, 1);
    V3D_SetRenderState(gfx::RS_STENCILREF, 0);
    V3D_SetRenderState(gfx::RS_FILLMODE, 3);  // solid
    V3D_ApplyTextureFilter(0);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
    V3D_SetRenderState(gfx::RS_ALPHAFUNC, 5);  // greater
    // The screen underneath comes first so that the overlay lands on top of it.
    if (AssetShellHooks().drawScreen)
        AssetShellHooks().drawScreen(dt);
    Draw(dt);
    V3D_FlushBatch();
    V3D_EndFrame(1);
    drawing = 0;
}
