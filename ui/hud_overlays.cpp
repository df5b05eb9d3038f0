// The HUD overlays: crosshair, zoom overlay, edge flashes, compass, fade-in, loading screen, debug panels and the
// overlay text helpers.
#include "ui/hud_overlays.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/link_table.h"
#include "game/entities/actor_utils.h"
#include "platform/gfx/gfx_types.h"
#include "render/matlib.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Skin palette entries of the overlays.
enum : int {
    // The two range entries take the place of kInnerEdgeEntry as the crosshair's inner colour
    // while the range check is on and the weapon has a range.
    kInRangeEntry = 123,
    kOutOfRangeEntry = 124,
    kOuterEdgeEntry = 212,
    kInnerEdgeEntry = 213,
    kScopeTextEntry = 214,
    kCameraSurroundEntry = 215,
    kCameraFrameEntry = 216,
    kCameraTextEntry = 217,
    kCompassTextEntry = 220,
    kCompassShadowEntry = 221,
    kCompassMarkerEntry = 222,
    kCompassTickEntry = 223,
    kDistanceTextEntry = 224,
};

constexpr uint32_t kHideCrosshairBit = 0x8000;  // HUD option bit 15
constexpr int kCameraHelpString = 1011;
// A larger spread means a tighter crosshair, because CrosshairGapFor turns 100 into a gap of 3% of
// the screen height and less above that. The maximum also stands in for a hand whose spread is 0.
constexpr float kMinSpread = 25.0f, kMaxSpread = 195.0f;
// One full turn, starting at north. DrawCompass prints it twice in a row so that the window can
// slide past the end of the first copy.
constexpr char kCompassStrip[] = "N.....NE.....E.....SE.....S.....SW.....W.....NW.....";
// A quarter turn, 13 of the strip's 52 characters. Its width in pixels is half the visible window,
// so the compass shows about half a turn.
constexpr char kCompassHalf[] = "N.....NE.....";
constexpr size_t kTextBuffer = 1024;

const char* const kLinkNames[] = {
    "HudLink.crosshair",   "HudLink.overlaySuppression", "HudLink.rightHandAmmo",
    "HudLink.playerPlace", "HudLink.compassOption",      "HudLink.appFont",
    "HudLink.guiFont",     "HudLink.worldTexture",       "HudLink.viewInsets",
    "HudLink.fadeTexture", "HudLink.loadingImage",       "HudLink.drawLoadingProgress",
    "HudLink.cameraPanel", "HudLink.resourceCounts",     "HudLink.networkBytes",
    "HudLink.worldStatus", "HudLink.soundCount",         "HudLink.debugDraw",
};

struct StanceName {
    int stance;
    const char* name;
};
constexpr StanceName kStanceNames[] = {
    {0, "STANCE_UPRIGHT"},     {1, "STANCE_STEALTH"},   {2, "STANCE_PRONE"},       {3, "STANCE_SWIM"},
    {4, "STANCE_RIDINGHORSE"}, {5, "STANCE_DRIVING"},   {10, "STANCE_FLY"},        {11, "STANCE_CLIMB"},
    {12, "STANCE_ROCKING"},    {13, "STANCE_ROCKING2"}, {14, "STANCE_ROCKING3"},   {128, "STANCE_SQUAT"},
    {129, "STANCE_SIT"},       {130, "STANCE_LOUNGE"},  {131, "STANCE_SLEEP"},     {132, "STANCE_SITCHAIR"},
    {133, "STANCE_KNOCKBACK"}, {134, "STANCE_LOOTING"}, {135, "STANCE_SITCHAIR2"},
};

// Indexed directly by the mode number, so the order is part of the meaning: an entry put in the
// middle would rename each mode after it.
constexpr const char* kCameraModeNames[] = {
    "CAMMODE_FIRST",      "CAMMODE_GOW",          "CAMMODE_FOLLOW",
    "CAMMODE_ROTATE",     "CAMMODE_FREE",         "CAMMODE_OVERHEAD",
    "CAMMODE_FIXED",      "CAMMODE_VEHICLEFIRST", "CAMMODE_VEHICLEFIRST_PHYSICS",
    "CAMMODE_VEHICLEAIM", "CAMMODE_SCRIPT",
};

void ScreenSize(int* width, int* height) {
    V3D_ScreenSize(width, height);
}

// The skin palette pair of the UI library (none: every colour opaque white).
SkinPalettes Palettes() {
    return CurrentSkinPalettes();
}

// Packs to 0xAARRGGBB: red 255, green 0, blue 0 and alpha 255 give 0xFFFF0000.
uint32_t Argb(const HudColour& c) {
    return uint32_t(c.alpha) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

// The colour's own alpha is ignored in favour of the parameter, so a caller that wants it must
// pass c.alpha.
void FillRect(int x, int y, int w, int h, const HudColour& c, int alpha) {
    V3D_FillRect(x, y, w, h, c.red, c.green, c.blue, alpha);
}

// Text with a one-pixel shadow in the given colours.
void ShadowText(V3DFONT* font, int x, int y, uint32_t shadow, uint32_t colour, const char* text) {
    // The shadow goes first so that the text covers it. The text colour stays set to the main
    // colour afterwards.
    if (!font)
        return;
    V3D_SetTextColor(shadow);
    V3D_DrawString(font, x + 1, y + 1, 0.0f, text);
    V3D_SetTextColor(colour);
    V3D_DrawString(font, x, y, 0.0f, text);
}

// The saved device state of an overlay that changes blending, filtering and depth.
struct SavedStates {
    int32_t blend = 0;
    int filter = 0;
    uint32_t zEnable = 0, fog = 0;
    // Must run before the overlay changes any state, since Restore puts back exactly what is read
    // here.
    void Save() {
        blend = V3D_GetBlendMode();
        filter = V3D_GetTextureFilter(0);
        zEnable = V3D_GetRenderState(gfx::RS_ZENABLE);
        fog = V3D_GetRenderState(gfx::RS_FOGENABLE);
    }
    void Restore() const {
        // Quads still waiting in the batch belong to the overlay, so they must be drawn before its
        // states are taken away.
        V3D_FlushBatchIfAny();
        V3D_SetBlendMode(blend);
        V3D_SetTextureFilter(0, filter);
        V3D_SetRenderState(gfx::RS_ZENABLE, zEnable);
        V3D_SetRenderState(gfx::RS_FOGENABLE, fog);
    }
};

// The source factor sits in the high byte and the destination factor in the low byte. What is
// already on screen is weakened by as much as the overlay covers it.
constexpr int32_t kAlphaBlend = int32_t(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA);
// The destination is kept in full, so drawing with this mode can only brighten the picture.
constexpr int32_t kAdditiveBlend = int32_t(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_ONE);

// Process memory for the statistics panel: the process's virtual size (VmSize of /proc/self/status) and the address
// space it may use (its address-space limit, else the 47-bit user space of x86-64).
bool VirtualMemory(double* usedBytes, double* totalBytes) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    // Stays at -1 when no VmSize line turns up, which makes the function fail rather than report
    // zero bytes.
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmSize:", 7) == 0) {
            // strtoll skips the blanks after the colon and stops at the unit. The figure is in
            // kilobytes, hence the factor 1024 below.
            kb = std::strtoll(line + 7, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    if (kb < 0)
        return false;
    *usedBytes = double(kb) * 1024.0;
    // Without a limit the total is 2^47 bytes, or 134217728 MB. A process using 4096 MB is then at
    // about 0.003%, which the panel prints as 0.00%.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        *totalBytes = double(limit.rlim_cur);
    else
        *totalBytes = double(1ull << 47);
    return true;
}

// Draws at the bitmap's own size and fully opaque. The bitmap's x and y locate it inside its
// texture, while the parameters are the place on screen.
void DrawBitmap(const V3DBITMAP* b, int x, int y) {
    V3D_DrawSprite(b->texture, b->x, b->y, b->width, b->height, x, y, b->width, b->height, 255);
}

// Set when this source file is compiled, so rebuilding only other files leaves the old stamp in
// place.
const char kBuildStamp[] = __DATE__ " " __TIME__;

}  // namespace

HudLinks& HudLink() {
    // Made on the first call, so start-up code in other files can fill entries without depending
    // on the order of static initialisation.
    static HudLinks links;
    return links;
}

int HudLinksMissing(const char** names, int capacity) {
    return linktable::Missing(HudLink(), kLinkNames, names, capacity, 0);
}

HudColour HudPaletteColour(int entry) {
    uint8_t rgba[4];
    // The palettes are fetched on each call, so a change of skin shows at the next draw. Colours
    // should not be cached across frames.
    GetSkinPaletteColor(entry, Palettes(), rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// ---- Overlay text -------------------------------------------------------------------------------------------------

namespace OverlayText {

// The state has room for one set of saved values. A second Begin before End would save the
// overlay's own settings over the real ones, and these would then be lost.
void Begin(OverlayTextState& state, V3DFONT* font) {
    (void)font;  // no font of this client asks for additive text: every overlay text blends by its alpha
    state.savedBlend = uint32_t(V3D_GetBlendMode());
    state.savedFilter = uint32_t(V3D_GetTextureFilter(0));
    state.savedState = V3D_GetRenderState(gfx::RS_ZENABLE);
    // Anything batched before the overlay must still be drawn with the old filter, depth and blend
    // settings.
    V3D_FlushBatchIfAny();
    V3D_SetTextureFilter(0, 0);
    V3D_SetRenderState(gfx::RS_ZENABLE, 0);
    V3D_SetBlendMode(kAlphaBlend);
    state.drawing = true;
}

void End(OverlayTextState& state) {
    // Makes an End without a Begin harmless, where it would otherwise apply values that were never
    // saved.
    if (!state.drawing)
        return;
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(int32_t(state.savedBlend));
    V3D_SetTextureFilter(0, int(state.savedFilter));
    V3D_SetRenderState(gfx::RS_ZENABLE, state.savedState);
    state.drawing = false;
}

namespace {

// Shared body of Draw and DrawRightAligned. Text longer than 1023 characters is cut, and a null
// font or format draws nothing.
void DrawFormatted(OverlayTextState& state, V3DFONT* font, int x, int y, uint32_t colour, bool rightAligned,
                   const char* format, va_list args) {
    if (!font || !format)
        return;
    char text[kTextBuffer];
    std::vsnprintf(text, sizeof text, format, args);
    // Inside a caller's Begin and End the states are already set, so they are left alone. A lone
    // call brackets itself and leaves the device as it found it.
    const bool began = !state.drawing;
    if (began)
        Begin(state, font);
    // Here x is the right edge. With x at 780, a text 200 wide starts at 580; one 800 wide would
    // start at -20 and is moved to 0, so its beginning stays readable.
    if (rightAligned) {
        x -= V3D_GetStringWidth(text, font);
        if (x < 0)
            x = 0;
    }
    ShadowText(font, x, y, 0xFF000000u, colour, text);
    if (began)
        End(state);
}

}  // namespace

void Draw(OverlayTextState& state, V3DFONT* font, int x, int y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DrawFormatted(state, font, x, y, colour, false, format, args);
    va_end(args);
}

void DrawRightAligned(OverlayTextState& state, V3DFONT* font, int x, int y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DrawFormatted(state, font, x, y, colour, true, format, args);
    va_end(args);
}

}  // namespace OverlayText

// ---- Crosshair ------------------------------------------------------------------------------------------------------

int CrosshairAlpha(const HudCrosshairInputs& in) {
    // A weapon with nothing left is dimmed whatever its ready time says, so this test comes first.
    if (in.hasWeaponRecord && in.weaponCount == 0)
        return 64;
    if (!in.readyTimeSet)
        return 255;
    // Whole seconds still to wait (a wait beyond a few seconds already gives the floor).
    const double wait = in.readyIn > 10.0 ? 10.0 : (in.readyIn < -10.0 ? -10.0 : in.readyIn);
    // The cast drops fractions, so a wait under one second leaves 255 and full opacity. A wait of
    // 1.5 counts as 1 and gives 105, which is scaled to 63 below. From 2 on the value is negative
    // and becomes 64. The limits of plus and minus 10 keep the cast within the range of an int.
    const int a = 255 - int(wait) * 150;
    if (a < 64)
        return 64;
    if (a < 255)
        return int(float(a) * 0.6f);
    return 255;
}

// Gives the value that FollowCrosshairSpread moves towards, where additions tighten the crosshair
// and subtractions open it. The result is not limited here: two unset hands while prone give 195 +
// 30 = 225, and strong recoil can go below zero. The follower applies the limits.
float CrosshairTargetSpread(const HudOverlayState& hud, const HudCrosshairInputs& in) {
    // Bare hands outside a vehicle get a fixed value, so stance, action and recoil do not move it.
    if (in.unarmed && !in.handHoldsWeapon && in.vehicle == 0)
        return 100.0f;
    // Zero means the hand has no spread of its own. Replacing it with the maximum keeps an empty
    // hand from winning the choice of the smaller value: 150 and 0 give 150.
    const float right = hud.handSpread[0] ? float(hud.handSpread[0]) : kMaxSpread;
    const float left = hud.handSpread[1] ? float(hud.handSpread[1]) : kMaxSpread;
    float target = right < left ? right : left;
    if (in.sprinting)
        target += 25.0f;
    if (in.stance == 1)
        target += 15.0f;
    else if (in.stance == 2)
        target += 30.0f;
    // The flag and the acting state share one deduction, so having both does not count twice. Four
    // weapon kinds lose 25 instead of 50.
    if ((in.stateFlags & 0x2) || in.acting) {
        const int k = in.weaponKind;
        target -= (k == 1 || k == 4 || k == 11 || k == 13) ? 25.0f : 50.0f;
    }
    // For a quarter of a second after a shot at least 100 is taken off, since the kick is raised
    // to 5 or more before the factor 20. A target of 180 with a kick of 2 becomes 80.
    if (in.sinceLastShot < 0.25) {
        const float kick = hud.recoilKick < 5.0f ? 5.0f : hud.recoilKick;
        target -= kick * 20.0f;
    }
    return target;
}

// Moves by time rather than by frame, so the speed does not depend on the frame rate. Rising uses
// ten times the growth rate per second, with a least speed of 100; falling is a steady 100 per
// second. From 100 towards 195 with a growth rate of 10, a step of 0.05 seconds gives 105.
float FollowCrosshairSpread(float current, float target, float growthRate, float dt) {
    if (target > current) {
        const float rate = growthRate < 10.0f ? 10.0f : growthRate;
        current += rate * 10.0f * dt;
        // Stopping at the target keeps a long frame from overshooting, which would make the
        // crosshair swing back and forth.
        if (current > target)
            current = target;
    } else if (target < current) {
        current -= 100.0f * dt;
        if (current < target)
            current = target;
        if (current < kMinSpread)
            current = kMinSpread;
    }
    // These limits hold even when the value already equals its target, so a spread that starts at
    // 0 is lifted to 25.
    if (current < kMinSpread)
        current = kMinSpread;
    if (current > kMaxSpread)
        current = kMaxSpread;
    return current;
}

int32_t CrosshairGapFor(float spread, int screenHeight) {
    // At a height of 600 the full 3% is 18 pixels: a spread of 100 gives 18, a spread of 25 gives
    // 31, and 195 gives less than one pixel and is raised to 3 so that the bars never meet.
    const int32_t gap = int32_t((1.0 - (double(spread) - 100.0) / 100.0) * 0.03 * double(screenHeight));
    return gap < 3 ? 3 : gap;
}

void UIMgr::DrawCrosshair(int x, int y) {
    HudCrosshairInputs in;
    // While the crosshair is not shown the spread stands still, and it goes on from the same value
    // afterwards.
    if (!HudLink().crosshair || !HudLink().crosshair(&in) || !in.show)
        return;
    const int alpha = CrosshairAlpha(in);
    hud.targetSpread = CrosshairTargetSpread(hud, in);
    hud.currentSpread = FollowCrosshairSpread(hud.currentSpread, hud.targetSpread, hud.growthRate, hud.frameTime);
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    hud.crosshairGap = CrosshairGapFor(hud.currentSpread, height);
    // Tested only after the spread and gap are updated, so they keep following the weapon while
    // the option hides the drawing.
    if (UiShellCall::HudOptionBits() & kHideCrosshairBit)
        return;
    const HudColour outer = HudPaletteColour(kOuterEdgeEntry);
    HudColour inner = HudPaletteColour(kInnerEdgeEntry);
    // The target distance is in hundredths of the range's unit: a distance of 5000 is 50, which is
    // out of range for a weapon range of 40. A range of 0 means none is known and keeps the skin's
    // colour.
    if (hud.rangeCheck && in.weaponRange > 0)
        inner =
            HudPaletteColour(hud.targetDistance / 100.0f > float(in.weaponRange) ? kOutOfRangeEntry : kInRangeEntry);
    // Unarmed, two rings of fixed size are drawn and the gap is not used.
    if (in.unarmed) {
        V3D_DrawCircle(alpha, float(x), float(y), 20.0f, 0.5f, outer.red, outer.green, outer.blue);
        V3D_DrawCircle(alpha / 2, float(x), float(y), 18.0f, 1.0f, inner.red, inner.green, inner.blue);
        return;
    }
    if (in.altCrosshair || (in.worldHudFlags & 0x1)) {
        DrawDefaultCrosshair(alpha, x, y, inner);
        return;
    }
    // With x at 400 and a gap of 18, the left bar covers 374 to 381 and the right bar starts at
    // 418. Each bar is 8 long and 2 thick.
    const int gap = hud.crosshairGap;
    // Each bar runs from the outer colour at its far end to the inner colour next to the centre.
    V3D_FillRectGradient(x - gap - 8, y - 1, 8, 2, outer.red, outer.green, outer.blue, alpha, inner.red, inner.green,
                         inner.blue, alpha);
    V3D_FillRectGradient(x + gap, y - 1, 8, 2, inner.red, inner.green, inner.blue, alpha, outer.red, outer.green,
                         outer.blue, alpha);
    V3D_FillRectGradientV(x - 1, y - gap - 8, 2, 8, outer.red, outer.green, outer.blue, alpha, inner.red, inner.green,
                          inner.blue, alpha);
    V3D_FillRectGradientV(x - 1, y + gap, 2, 8, inner.red, inner.green, inner.blue, alpha, outer.red, outer.green,
                          outer.blue, alpha);
}

// ---- Zoom overlay ---------------------------------------------------------------------------------------------------

bool UIMgr::SetScopeTexture(const char* name) {
    V3DMATLIB* library = UiShell().inGameLibrary ? UiShell().inGameLibrary() : nullptr;
    V3DTEXTURE* texture = library && name ? V3D_MatLib_FindTexture(name, library) : nullptr;
    // Stored even when the lookup fails, so a null or unknown name takes away the former scope.
    // DrawZoomOverlay then has nothing to show outside photo camera mode.
    hud.scopeTexture = texture;
    return texture != nullptr;
}

void UIMgr::DrawZoomOverlay() {
    // A zoom factor of 0 means no zoom. The photo camera needs no scope texture, because it draws
    // its own frame.
    if (hud.zoomFactor == 0.0f || (!hud.scopeTexture && !hud.photoCameraMode))
        return;
    // A suppression level above 1 hides the scope only; the photo camera stays visible.
    if (!hud.photoCameraMode && HudLink().overlaySuppression && HudLink().overlaySuppression() > 1)
        return;
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    const int cx = width / 2, cy = height / 2;
    // The photo camera wins when a scope texture is set as well.
    const bool scope = hud.scopeTexture && !hud.photoCameraMode;
    // The frame has a fixed size in pixels and is centred, not scaled. On a smaller screen its
    // left or top becomes negative and its edges fall outside.
    const int frameW = scope ? 1024 : 640, frameH = scope ? 768 : 480;
    const int left = cx - frameW / 2, top = cy - frameH / 2;
    SavedStates saved;
    // There is no return between here and Restore. One added in between would leave the overlay's
    // blending on for whatever is drawn next.
    saved.Save();
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(kAlphaBlend);
    if (scope)
        V3D_DrawSprite(hud.scopeTexture, 0, 0, hud.scopeTexture->width, hud.scopeTexture->height, left, top, frameW,
                       frameH, 255);
    if (width > frameW) {
        const HudColour c = HudPaletteColour(kCameraSurroundEntry);
        // The side bars take the full height, and the other two fill only the width between them,
        // so a translucent colour is never laid twice at the corners. At 1920 by 1080 a scope
        // frame starts at 448, 156.
        FillRect(0, 0, left, height, c, c.alpha);
        FillRect(left + frameW, 0, width - left - frameW, height, c, c.alpha);
        FillRect(left, 0, frameW, top, c, c.alpha);
        FillRect(left, top + frameH, frameW, height - top - frameH, c, c.alpha);
    }
    V3DFONT* font = debugFont;
    char text[kTextBuffer];
    if (hud.photoCameraMode) {
        const HudColour line = HudPaletteColour(kCameraFrameEntry);
        V3D_DrawRect(left - 1, top - 1, frameW + 2, frameH + 2, line.red, line.green, line.blue, line.alpha);
        V3DMATLIB* skin = UiShell().inGameLibrary ? UiShell().inGameLibrary() : nullptr;
        // Each logo is optional: without the library or the bitmap it is left out and the rest is
        // drawn.
        if (V3DBITMAP* logo = skin ? V3D_MatLib_FindBitmap(skin, "camera_logo_top") : nullptr)
            DrawBitmap(logo, cx - logo->width / 2, top - logo->height);
        if (V3DBITMAP* logo = skin ? V3D_MatLib_FindBitmap(skin, "camera_logo_btm") : nullptr)
            DrawBitmap(logo, cx - logo->width / 2, top + frameH);
        if (font) {
            const HudColour c = HudPaletteColour(kCameraTextEntry);
            std::snprintf(text, sizeof text, "%0.0fX", double(hud.zoomFactor));
            V3D_SetTextColor(Argb(c));
            V3D_DrawString(font, left + frameW - 100, top + frameH, 0.0f, text);
            if (const char* help = UiShellCall::StringResource(kCameraHelpString)) {
                // Passing the resource through "%s" keeps percent signs in it from being read as
                // format codes, and the text is cut to the buffer.
                std::snprintf(text, sizeof text, "%s", help);
                V3D_DrawString(font, cx - V3D_GetStringWidth(text, font) / 2, top + frameH + 50, 0.0f, text);
            }
        }
    } else if (font) {
        HudColour c = HudPaletteColour(kScopeTextEntry);
        int32_t range = 0;
        // Only the weapon's range is taken from these inputs. Whether the crosshair itself is
        // shown does not matter to the scope's text.
        HudCrosshairInputs in;
        if (HudLink().crosshair && HudLink().crosshair(&in))
            range = in.weaponRange;
        if (hud.rangeCheck && range > 0 && hud.targetDistance / 100.0f > float(range))
            c = {255, 0, 0, 255};
        V3D_SetTextColor(Argb(c));
        std::snprintf(text, sizeof text, "%0.0fX", double(hud.zoomFactor));
        V3D_DrawString(font, cx - 157, cy - 40, 0.0f, text);
        // A negative or enormous distance stands for no target and prints nothing. The value is
        // divided by 100 and padded to three digits: 4567 prints as "046m".
        if (hud.targetDistance >= 0.0f && hud.targetDistance < 1e38f && !hud.noRangeDisplay) {
            std::snprintf(text, sizeof text, "%03.0fm", double(hud.targetDistance) / 100.0);
            V3D_DrawString(font, cx + 118, cy - 40, 0.0f, text);
        }
        // Negative means there is no count to show, while 0 is a real count and is drawn.
        const int32_t ammo = HudLink().rightHandAmmo ? HudLink().rightHandAmmo() : -1;
        if (ammo >= 0) {
            std::snprintf(text, sizeof text, "%d", ammo);
            V3D_DrawString(font, cx + 168, cy + 12, 0.0f, text);
        }
    }
    saved.Restore();
}

// ---- Edge flashes ---------------------------------------------------------------------------------------------------

void UIMgr::StartEdgeFlash(int edge, int strength) {
    // Edge 0 is left, 1 right, 2 top and 3 bottom, in step with the cases in DrawEdgeFlashes.
    // Other numbers are ignored.
    if (edge < 0 || edge > 3)
        return;
    HudEdgeFlash& e = hud.edges[edge];
    // Also restarts an edge that is already flashing: it begins again from nothing, with the new
    // intensity.
    e.state = 1;
    e.level = 0.0f;
    // A strength of 20 gives 0.7; from 50 up the intensity stays at 1.
    const float intensity = float(strength) / 100.0f + 0.5f;
    e.intensity = intensity > 1.0f ? 1.0f : intensity;
}

// State 1 rises for 0.15 seconds, state 2 fades for half a second and state 0 is idle. On the way
// up both width and opacity grow; on the way down the width stays and only the opacity falls. An
// idle edge gives zeros.
void StepEdgeFlash(HudEdgeFlash& edge, float dt, float* widthFactor, float* alphaFactor) {
    *widthFactor = *alphaFactor = 0.0f;
    if (edge.state == 1) {
        // The level runs from 0 to 1: a frame of 0.03 seconds adds 0.2.
        edge.level += dt / 0.15f;
        if (edge.level > 1.0f) {
            edge.level = 1.0f;
            edge.state = 2;
        }
        *widthFactor = *alphaFactor = edge.intensity * edge.level;
    } else if (edge.state == 2) {
        edge.level -= dt * 2.0f;
        // The step that ends the fade gives an opacity of zero, so the caller skips the edge
        // although its width is still set.
        if (edge.level <= 0.0f) {
            edge.level = 0.0f;
            edge.state = 0;
        }
        *widthFactor = edge.intensity;
        *alphaFactor = edge.intensity * edge.level;
    }
}

bool UIMgr::DrawEdgeFlashes(float dt) {
    // DrawCrosshair moves its spread by this frame time, so it must be stored before any of the
    // early returns.
    hud.frameTime = dt;
    bool any = false;
    for (const HudEdgeFlash& e : hud.edges)
        any = any || e.state != 0;
    if (!any)
        return false;
    V3DTEXTURE* texture = HudLink().worldTexture ? HudLink().worldTexture("screenfx_01") : nullptr;
    // Returning before the steps below means that flashes wait, without losing time, until the
    // texture can be had.
    if (!texture)
        return false;
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    int insetX = 0, insetY = 0;
    if (HudLink().viewInsets)
        HudLink().viewInsets(&insetX, &insetY);
    // The inset is taken off both sides, so the flashes hug the visible view and not the screen's
    // border.
    const int viewW = width - 2 * insetX, viewH = height - 2 * insetY;
    const int texW = texture->width, texH = texture->height;
    SavedStates saved;
    saved.Save();
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(kAdditiveBlend);
    bool drawn = false;
    // The texture's own shape is the left edge's: its width reaches into the screen, its height runs along the edge.
    constexpr int kTurns[4] = {0, 2, 3, 1};  // left as it is, right 180, top 270, bottom 90 degrees
    for (int i = 0; i < 4; ++i) {
        float widthFactor, alphaFactor;
        // Each edge is stepped before its visibility is tested. Skipping the step for an invisible
        // edge would stop a new flash from ever growing.
        StepEdgeFlash(hud.edges[i], dt, &widthFactor, &alphaFactor);
        const int alpha = int(alphaFactor * 255.0f);
        if (alpha <= 0)
            continue;
        // How far the flash reaches into the view: a texture 128 wide at a factor of 0.7 reaches
        // 89 pixels.
        const int depth = int(float(texW) * widthFactor);
        // Starts as the whole view, and each case then moves the one side that faces the middle.
        int l = insetX, t = insetY, r = insetX + viewW, b = insetY + viewH;
        switch (i) {
            case 0:
                r = l + depth;
                break;
            case 1:
                l = r - depth;
                break;
            case 2:
                b = t + depth;
                break;
            default:
                t = b - depth;
                break;
        }
        V3D_DrawTexturedQuadRotated(texture, l, t, r, b, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 255, 255, 255, alpha, kTurns[i]);
        drawn = true;
    }
    (void)texH;
    saved.Restore();
    return drawn;
}

// ---- Compass --------------------------------------------------------------------------------------------------------

float CompassStripX(int screenWidth, int stripWidth, int halfWidth, int headingTenths) {
    // The heading is in tenths of a degree, and the angle is the strip position at the window's
    // left edge. Heading 900 gives 360, so the window starts at the second copy's N and has E in
    // its middle. Heading 1800 gives 270 and has N in its middle.
    const float angle = 360.0f - float(headingTenths - 900) * 0.1f;
    return float(screenWidth / 2 - halfWidth) - std::ceil(float(stripWidth) / 2.0f) * angle / 360.0f;
}

void UIMgr::DrawCompass() {
    // No setting of this client turns the compass off yet: without the option's entry the key alone decides.
    if (!hud.compassShown || (HudLink().compassOption && !HudLink().compassOption()))
        return;
    V3DFONT* font = HudLink().appFont ? HudLink().appFont() : nullptr;
    double player[3] = {};
    float heading = 0.0f;
    if (!font || !HudLink().playerPlace || !HudLink().playerPlace(player, &heading))
        return;
    // Holds 104 characters and the terminator. Headings from 0 to 3600 need the stretch from 90 to
    // about 630 degrees, which one copy could not cover.
    char strip[sizeof kCompassStrip * 2];
    std::snprintf(strip, sizeof strip, "%s%s", kCompassStrip, kCompassStrip);
    const int w = V3D_GetStringWidth(strip, font);
    const int p = V3D_GetStringWidth(kCompassHalf, font);
    const int lineHeight = V3D_GetFontHeight(font);
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    // The same sum as in CompassStripX, but with the heading's fraction kept. The marker below
    // uses this angle too, so a change here must keep letters and marker together.
    const float angle = 360.0f - (heading - 900.0f) * 0.1f;
    // Half of the doubled strip is one copy, which makes it the width of 360 degrees.
    const float half = std::ceil(float(w) / 2.0f);
    int cx, cy, cw, ch;
    // The earlier clip rectangle is remembered, and the result tells whether there was one, so the
    // end of the strip can restore it or clear the clip.
    const int clipped = V3D_GetClipRect(&cx, &cy, &cw, &ch);
    // Work batched earlier must be drawn before the clip changes, or it would be cut to the
    // compass window.
    V3D_FlushBatchIfAny();
    V3D_SetClipRect(width / 2 - p, 4, 2 * p, lineHeight);
    const int x0 = int(float(width / 2 - p) - half * angle / 360.0f);
    const HudColour shadow = HudPaletteColour(kCompassShadowEntry);
    const HudColour text = HudPaletteColour(kCompassTextEntry);
    V3D_SetTextColor(Argb(shadow));
    V3D_DrawString(font, x0 + 1, 5, 0.0f, strip);
    V3D_SetTextColor(Argb(text));
    V3D_DrawString(font, x0, 4, 0.0f, strip);
    // A zero in either x or y counts as no target. The height is not looked at.
    const bool hasTarget = hud.compassTarget[0] != 0.0 && hud.compassTarget[1] != 0.0;
    if (hasTarget) {
        double bearing = std::atan2(hud.compassTarget[1] - player[1], hud.compassTarget[0] - player[0]) * 180.0 /
                             3.14159265358979323846 +
                         270.0;
        // The sum lies between 90 and 450, so at most one turn comes off.
        while (bearing >= 360.0)
            bearing -= 360.0;
        // Measured from the window's left edge, like the strip. fmod keeps the sign of its input,
        // so a negative result gets a turn added. For a target straight along x at heading 900,
        // the bearing is 270 and 360 - 270 - 360 = -270 becomes 90, a quarter turn in, which is
        // the middle.
        double relative = std::fmod(360.0 - bearing - double(angle), 360.0);
        if (relative < 0.0)
            relative += 360.0;
        const HudColour m = HudPaletteColour(kCompassMarkerEntry);
        // Under the letters, in the line's last four rows: the strip's clip still holds.
        FillRect(int(float(width / 2 - p) + half * float(relative) / 360.0f), lineHeight, 2, 4, m, m.alpha);
    }
    const HudColour tick = HudPaletteColour(kCompassTickEntry);
    FillRect(width / 2 + 3, lineHeight / 2, 2, 10, tick, tick.alpha);
    // The letters, marker and tick must reach the device while the compass clip is still set.
    V3D_FlushBatchIfAny();
    if (clipped)
        V3D_SetClipRect(cx, cy, cw, ch);
    else
        V3D_ClearClipRect();
    // Drawn after the clip is put back, so the strip's rectangle cannot cut the distance text.
    V3DFONT* guiFont = HudLink().guiFont ? HudLink().guiFont() : nullptr;
    if (hasTarget && guiFont) {
        const double dx = hud.compassTarget[0] - player[0], dy = hud.compassTarget[1] - player[1],
                     dz = hud.compassTarget[2] - player[2];
        char distance[kTextBuffer];
        // Unlike the marker, the distance counts the height difference too. Offsets of 300, 400
        // and 0 give "5.0m".
        std::snprintf(distance, sizeof distance, "%0.1fm", std::sqrt(dx * dx + dy * dy + dz * dz) / 100.0);
        const int x = width / 2 - V3D_GetStringWidth(distance, guiFont) / 2;
        ShadowText(guiFont, x, 16, Argb(shadow), Argb(HudPaletteColour(kDistanceTextEntry)), distance);
    }
}

// ---- Debug panels ---------------------------------------------------------------------------------------------------

void UIMgr::DrawDebugPanels() {
    if (!hud.resourcesPanel && !hud.cameraPanel && !hud.statisticsPanel)
        return;
    V3DFONT* font = debugFont;
    if (!font)
        return;
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    OverlayTextState& s = hud.overlayText;
    // One Begin covers all the lines below, so they do not each save and restore the device. Every
    // path from here must reach End.
    OverlayText::Begin(s, font);
    if (hud.statisticsPanel) {
        // The last figure is millions of triangles per second: 200000 in a frame at 60 frames per
        // second prints as 12.00.
        const int tris = V3D_GetFrameStat(V3D_STAT_PRIMITIVES), batches = V3D_GetFrameStat(V3D_STAT_DRAWCALLS);
        OverlayText::Draw(s, font, 0, 60, 0xFFFFFFFFu, "%8d Tris, %5d Batches, %5.2f MTS", tris, batches,
                          double(tris) / 1e6 * double(g_frameFps));
        double used = 0, total = 0;
        if (VirtualMemory(&used, &total) && total > 0) {
            const double mb = 1024.0 * 1024.0;
            // Kept from going negative when the use is above the limit.
            const double avail = total > used ? total - used : 0.0;
            OverlayText::Draw(s, font, 0, 75, 0xFFFF0000u, "Virtual Memory Used : % 5.2f MB (%3.2f%%)", used / mb,
                              used * 100.0 / total);
            OverlayText::Draw(s, font, 0, 90, 0xFFFF0000u, "Virtual Memory Avail: % 5.2f MB (%3.2f%%)", avail / mb,
                              avail * 100.0 / total);
        }
    }
    HudCameraPanel cam;
    // The panel's values are used only when the link reports success; otherwise the whole block is
    // left out.
    if (hud.cameraPanel && HudLink().cameraPanel && HudLink().cameraPanel(&cam)) {
        const int x = width - 20;
        // The lines are stacked upwards, so the first one written is the lowest. The thirteenth
        // ends up at the height less 360.
        int y = height - 120;
        auto line = [&](const char* format, auto... args) {
            OverlayText::DrawRightAligned(s, font, x, y, 0xFFFFFFFFu, format, args...);
            y -= 20;
        };
        line("    CameraPos: %4.2f %4.2f %4.2f", cam.cameraPos[0], cam.cameraPos[1], cam.cameraPos[2]);
        line("    PlayerPos: %4.2f %4.2f %4.2f", cam.playerPos[0], cam.playerPos[1], cam.playerPos[2]);
        // A null must not reach "%s", so it becomes an empty text.
        line("    AnimState: %s", cam.animState ? cam.animState : "");
        line("       Stance: %s", StanceDebugName(cam.stance));
        line("       AutoFP: %s", cam.autoFirstPerson ? "On" : "Off");
        line("   CameraZoom: %4.2f", double(cam.zoom));
        line("  CameraPitch: %4.2f", double(cam.pitch));
        line("CameraHeading: %4.2f", double(cam.cameraHeading));
        line("PlayerHeading: %4.2f", double(cam.playerHeading));
        line("       Aiming: %s", cam.aiming ? "Yes" : "No");
        line("   CameraMode: %s", CameraModeName(cam.cameraMode));
        line("        AimLR: %4.2f", double(cam.aimLR));
        line("        AimUD: %4.2f", double(cam.aimUD));
    }
    HudResourceCounts r;
    if (hud.resourcesPanel && HudLink().resourceCounts && HudLink().resourceCounts(&r)) {
        // Also built from the bottom up, 15 pixels apart, which puts the network line at the top.
        int y = height - 20;
        auto line = [&](uint32_t colour, const char* format, auto... args) {
            OverlayText::Draw(s, font, 10, y, colour, format, args...);
            y -= 15;
        };
        line(0xFFFFFFFFu, " RagdollInstances[% 4d]", r.ragdolls);
        line(0xFFFFFFFFu, "  Gear[% 4d] Hair[% 4d] Head[% 4d] Face[% 4d] Collar[% 4d]", r.gear, r.hair, r.head, r.face,
             r.collar);
        static const char* const kRows[4] = {
            "Boltons: Loaded[% 5d] Instanced[% 5d] Queued(removal)[% 4d]",
            "Levels:  Loaded[% 5d] Instanced[% 5d] Queued(removal)[% 4d]",
            "Actors:  Loaded[% 5d] Instanced[% 5d] Queued(removal)[% 4d]",
            "Objects: Loaded[% 5d] Instanced[% 5d] Queued(removal)[% 4d]",
        };
        for (int i = 0; i < 4; ++i) {
            char text[kTextBuffer];
            // The rows are this file's own constant formats.
            std::snprintf(text, sizeof text, kRows[i], r.loaded[i], r.instanced[i], r.queued[i]);
            line(0xFFFFFFFFu, "%s", text);
        }
        double received = 0, sent = 0;
        // The network line belongs to the resources panel and appears only when the resource
        // counts were available too.
        if (HudLink().networkBytes && HudLink().networkBytes(&received, &sent))
            line(0xFFFFFF00u, "Network: In -> %.2fKB Out -> %.2fKB", received / 1024.0, sent / 1024.0);
    }
    OverlayText::End(s);
}

void UIMgr::DrawDebugText() {
    // Goes first because it opens and closes the same overlay text state that this method opens
    // again below.
    DrawDebugPanels();
    // This also decides about the debugDraw calls at the end: they are reached only with one of
    // these two panels on and a font present.
    if (!hud.resourcesPanel && !hud.statisticsPanel)
        return;
    V3DFONT* font = debugFont;
    if (!font)
        return;
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    OverlayTextState& s = hud.overlayText;
    OverlayText::Begin(s, font);
    HudWorldStatus w;
    if (hud.resourcesPanel) {
        const int x = width - 20;
        OverlayText::DrawRightAligned(s, font, x, height - 20, 0xFFFFFFFFu, "%s: %s", "Multi-Threaded 2", kBuildStamp);
        if (HudLink().worldStatus && HudLink().worldStatus(&w)) {
            OverlayText::DrawRightAligned(s, font, x, height - 40, 0xFFFFFFFFu, "%.0f, %.0f, %.0f (%.0f)",
                                          w.position[0], w.position[1], w.position[2], double(w.heading));
            OverlayText::DrawRightAligned(s, font, x, height - 60, 0xFFFFFFFFu, "%02d:%02d:%02d %02d/%02d/%d", w.hour,
                                          w.minute, w.second, w.month, w.day, w.year);
            OverlayText::DrawRightAligned(s, font, x, height - 80, 0xFFFFFFFFu, "%04.1fmph", double(w.speedMph));
            OverlayText::Draw(s, font, 10, 195, 0xFFFFFFFFu, "%s", w.loadingText ? w.loadingText : "");
        }
    }
    if (hud.statisticsPanel) {
        const int32_t sounds = HudLink().soundCount ? HudLink().soundCount() : 0;
        OverlayText::Draw(s, font, 10, 270, 0xFF00FF00u, "%d Sounds", sounds);
    }
    // Closed before the debugDraw calls, so that they run with the caller's depth and blend
    // settings and not those of the text.
    OverlayText::End(s);
    // The argument picks the kind: 0 for the scene, 1 for physics and 2 for terrain. Several can
    // be on at once.
    if (HudLink().debugDraw) {
        if (hud.sceneDebug)
            HudLink().debugDraw(0);
        if (hud.physicsDebug)
            HudLink().debugDraw(1);
        if (hud.terrainDebug)
            HudLink().debugDraw(2);
    }
}

// ---- Fade-in and loading screen -------------------------------------------------------------------------------------

bool UIMgr::DrawFadeIn(float step) {
    // Without a texture the fade level does not advance, so the fade starts when the texture is
    // there.
    V3DTEXTURE* texture = HudLink().fadeTexture ? HudLink().fadeTexture() : nullptr;
    if (!texture)
        return false;
    // A step of 1 adds 85, so the fade takes three units. Limiting the step keeps one long frame,
    // such as a step of 5, from skipping the whole fade.
    hud.fadeLevel += (step < 1.0f ? step : 1.0f) * 255.0f / 3.0f;
    // False tells the caller that the fade is over. The level is not reset here, so later calls
    // keep returning false until it is set back elsewhere.
    if (hud.fadeLevel >= 255.0f)
        return false;
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    SavedStates saved;
    saved.Save();
    V3D_FlushBatchIfAny();
    V3D_SetRenderState(gfx::RS_ZENABLE, 0);
    V3D_SetRenderState(gfx::RS_FOGENABLE, 0);
    V3D_SetBlendMode(kAdditiveBlend);
    // The texture is added over the finished scene and weakens as the level rises: at a level of
    // 85 its opacity is 170.
    V3D_DrawSprite(texture, 0, 0, texture->width, texture->height, 0, 0, width, height, 255 - int(hud.fadeLevel));
    saved.Restore();
    return true;
}

void UIMgr::DrawLoadingScreen(float progress, bool noImage) {
    SavedStates saved;
    // The blend mode is not set here, but it is saved with the rest, so a change made by the
    // progress link is undone as well.
    saved.Save();
    V3D_FlushBatchIfAny();
    V3D_SetRenderState(gfx::RS_ZENABLE, 0);
    V3D_SetRenderState(gfx::RS_FOGENABLE, 0);
    V3DTEXTURE* image = !noImage && HudLink().loadingImage ? HudLink().loadingImage() : nullptr;
    if (image) {
        int width = 0, height = 0;
        ScreenSize(&width, &height);
        const int w = image->width, h = image->height;
        // Centred at its own size. An image larger than the screen gets a negative origin and
        // loses the same amount on both sides.
        V3D_DrawSprite(image, 0, 0, w, h, (width - w) / 2, (height - h) / 2, w, h, 255);
    }
    // Comes after the image so that the progress lies on top, and before Restore so that depth
    // test and fog are still off.
    if (HudLink().drawLoadingProgress)
        HudLink().drawLoadingProgress(progress);
    saved.Restore();
}

// ---- Names ----------------------------------------------------------------------------------------------------------

const char* StanceDebugName(int stance) {
    // A search and not an index, because the numbers have gaps from 5 to 10 and from 14 to 128.
    // Stance 134 gives STANCE_LOOTING and 6 gives STANCE_UNKNOWN.
    for (const StanceName& row : kStanceNames)
        if (row.stance == stance)
            return row.name;
    return "STANCE_UNKNOWN";
}

const char* CameraModeName(int mode) {
    // Modes 0 to 10 have names. Anything else gives an empty text and not null, because
    // DrawDebugPanels passes the result straight to "%s".
    return mode >= 0 && mode < int(std::size(kCameraModeNames)) ? kCameraModeNames[mode] : "";
}
