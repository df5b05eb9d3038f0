// The dance game's setting up (formats, song, fonts, images) and its drawing of every screen into the host's
// rectangle.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/list.h"
#include "platform/gfx/gfx_types.h"
#include "render/flash/flash_components.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/dance_local.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace dance_local {

// The instance is built on the first call and lives until the program ends. Shutdown puts it back
// to its default values instead of destroying it, so a later Init starts from null pointers again.
Resources& Loaded() {
    static Resources r;
    return r;
}

}  // namespace dance_local

namespace {

using namespace dance_local;

// The source factor sits in the high byte and the destination factor in the low byte, the form
// V3D_SetBlendMode is given here.
constexpr int kAlphaBlend = int(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA);
// With a destination factor of one the pixels underneath keep their full value, so this mode can
// only brighten them.
constexpr int kAddBlend = int(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_ONE);

// The order must follow the Image enum, because Init loads entry i into images[i]. A new enum
// value needs its file at the same place; a name left out at the end would be a null pointer.
const char* const kImageFiles[kImageCount] = {"white.pcx",
                                              "dance/start.dds",
                                              "dance/songs.dds",
                                              "dance/difficulty.dds",
                                              "dance/score.dds",
                                              "dance/left.tga",
                                              "dance/down.tga",
                                              "dance/up.tga",
                                              "dance/right.tga",
                                              "dance/background0.dds",
                                              "dance/background1.dds",
                                              "dance/background2.dds",
                                              "dance/background3.dds",
                                              "dance/miss.tga",
                                              "dance/perfect.tga",
                                              "dance/great.tga",
                                              "dance/bravo.tga"};
const char* const kShownDifficulties[4] = {"EASY", "MEDIUM", "HARD", "EXPERT"};
// The four arrows, left to right, with their mask bit and x offset from the rectangle's right edge.
struct Lane {
    int mask;
    Image image;
    int fromRight;
};
const Lane kLanes[4] = {{kArrowLeft, kArrowLeftImage, 300},
                        {kArrowDown, kArrowDownImage, 230},
                        {kArrowUp, kArrowUpImage, 160},
                        {kArrowRight, kArrowRightImage, 90}};

// The host's rectangle in screen pixels. The helpers below take positions relative to its top left
// corner and add left and top themselves.
struct Box {
    int left, top, width, height;
};

V3DTEXTURE* Img(int which) {
    return Loaded().images[which];
}
// A missing image counts as 0 wide, so callers can do their layout sums without testing for null
// first.
int Width(const V3DTEXTURE* t) {
    return t ? t->width : 0;
}
int Height(const V3DTEXTURE* t) {
    return t ? t->height : 0;
}

void Image(const Box& b, V3DTEXTURE* t, int x, int y, int w, int h, int r, int g, int bl, int a) {
    if (!t)
        return;  // a missing image draws as an empty one
    V3D_DrawTexturedQuad(t, b.left + x, b.top + y, b.left + x + w, b.top + y + h, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, r, g,
                         bl, a);
}
void Full(const Box& b, V3DTEXTURE* t) {
    Image(b, t, 0, 0, b.width, b.height, 255, 255, 255, 255);
}

// Text outlined in black: every offset up to `reach` pixels (or only the four diagonals), then the colour.
void Text(const Box& b, V3DFONT* font, int x, int y, const char* text, int r, int g, int bl, bool diagonalOnly) {
    if (!font)
        return;
    V3D_SetTextColorRGBA(0, 0, 0, 255);
    if (diagonalOnly) {
        for (int dx : {-1, 1})
            for (int dy : {-1, 1})
                V3D_DrawString(font, b.left + x + dx, b.top + y + dy, 0.0f, text);
    } else {
        // This draws the text 24 times, the 5 by 5 grid without its centre, against 4 times for
        // the diagonal outline.
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                if (dx || dy)
                    V3D_DrawString(font, b.left + x + dx, b.top + y + dy, 0.0f, text);
    }
    // The text colour is a setting that stays in force for later strings, so it changes only after
    // the outline is down. The coloured copy comes last to lie on top of the black ones.
    V3D_SetTextColorRGBA(r, g, bl, 255);
    V3D_DrawString(font, b.left + x, b.top + y, 0.0f, text);
}
void Centred(const Box& b, V3DFONT* font, int y, const char* text, int r, int g, int bl) {
    const int w = font ? V3D_GetStringWidth(text, font) : 0;
    Text(b, font, (b.width - w) / 2, y, text, r, g, bl, false);
}
int LineHeight(V3DFONT* font) {
    return font ? V3D_GetFontHeight(font) : 0;
}

// Draws the background as a turning, zooming picture driven by offset1 and offset2. The screen
// corners stay fixed and only the texture coordinates move. An unknown background number is
// clamped, and a picture that failed to load falls back to the first one.
void Background(const Box& b, const DanceInstance& d) {
    V3DTEXTURE* t = Img(kBackground0 + std::clamp(d.background, 0, 3));
    if (!t)
        t = Img(kBackground0);
    if (!t)
        return;
    // Converts offset units to radians at 1.41176 degrees each, so 255 units make about one full
    // turn and the 128 added below is about half of one.
    constexpr float k = 1.41176f * 3.14159265f / 180.0f;
    const float s = 2.0f * std::sin(k * d.offset2);
    const float a = (std::sin(k * d.offset1) + 0.8f) * s;
    const float c = (std::sin(k * (d.offset1 + 128.0f)) + 0.8f) * s;
    // The smallest u and v over the four corners, used to shift the whole square. With a = -0.5
    // and c = 0.3 the smallest u is -0.8, du becomes 0.2 and the corners run from -1.0 to -0.2.
    // When no corner is negative the smallest stays 0.
    float du = std::min({0.0f, a, -c, a - c});
    float dv = std::min({0.0f, c, a, a + c});
    if (du < 0)
        du += 1.0f;
    if (dv < 0)
        dv += 1.0f;
    // The top edge is the vector (a, c) and the left edge (-c, a): equally long and at right
    // angles, so the picture is turned and scaled but not skewed. The third corner is their sum.
    const float uv[4][2] = {{0, 0}, {a, c}, {a - c, a + c}, {-c, a}};
    const float xy[4][2] = {{float(b.left), float(b.top)},
                            {float(b.left + b.width), float(b.top)},
                            {float(b.left + b.width), float(b.top + b.height)},
                            {float(b.left), float(b.top + b.height)}};
    V3DTLVERTEX* v = V3D_AllocPolygon(4, t);
    if (!v)
        return;
    for (int i = 0; i < 4; ++i) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].z = 0.0f;
        // The positions are already screen pixels, so rhw is 1 and no perspective applies.
        v[i].rhw = 1.0f;
        v[i].diffuse = 0xFFFFFFFFu;
        v[i].specular = 0;
        v[i].u = uv[i][0] - du;
        v[i].v = uv[i][1] - dv;
    }
}

}  // namespace

// The energy bar's fill colours: blue towards light blue, turning red below half. The green end stays at 0
// below energy 10, where it would go negative.
void DanceGame::EnergyColours(int energy, int left[3], int right[3]) {
    if (energy >= 50) {
        const int l[3] = {32, 32, 255}, r[3] = {180, 180, 255};
        std::copy(l, l + 3, left);
        std::copy(r, r + 3, right);
        return;
    }
    // 223 is 255 - 32, so the left end's red runs from 32 at energy 50 to exactly 255 at 0, and
    // both branches meet without a jump at 50. At energy 25, d is 111. Negative energy would push
    // values out of range, but PlayField then draws no fill.
    const int d = (50 - energy) * 223 / 50;
    left[0] = 32 + d;
    left[1] = 32;
    left[2] = 255;
    right[0] = 180;
    right[1] = std::max(0, 180 - d);
    right[2] = 255 - d;
}

namespace {

// Draws back to front, so later pieces cover earlier ones. Render comes here for the states
// without a screen of their own, the paused ones included.
void PlayField(const Box& b, const DanceInstance& d) {
    const int X = b.width, H = b.height;
    Background(b, d);
    // Judgement sprites.
    for (const DanceSprite& s : d.sprites) {
        V3DTEXTURE* t = Img(kJudgement0 + std::clamp(s.judgement, 0, 3));
        // Opaque for the first half second, then fading to nothing at age 2. At age 1.25 the alpha
        // is 128 and the sprite has slid from y 90 to 215.
        const int alpha = s.age <= 0.5f ? 255 : std::clamp(255 - int((s.age - 0.5f) * 255.0f / 1.5f), 0, 255);
        Image(b, t, X - 300 + (274 - Width(t)) / 2, 90 + int(s.age * 100.0f), Width(t), Height(t), 255, 255, 255,
              alpha);
    }
    // Target arrows, lit while pressed.
    const int pad = DanceGame::ReadPad(d.controller);
    for (const Lane& lane : kLanes) {
        V3DTEXTURE* t = Img(lane.image);
        const int tint = (pad & lane.mask) ? 255 : 32;
        Image(b, t, X - lane.fromRight, 40, Width(t), Height(t), tint, tint, 32, 255);
    }
    // Notes from half a second back to 3.5 s ahead.
    if (d.track) {
        const int32_t position = int32_t(Services().position ? Services().position(d.music) : 0);
        for (size_t i = 0; i < d.track->size(); ++i) {
            const SongNote& n = (*d.track)[i];
            // Stopping here relies on the track being sorted by time; a note out of order would
            // hide those after it. The 64-bit sums keep a position near the int32 limit from
            // overflowing.
            if (int64_t(n.time) > int64_t(position) + 3500)
                break;
            if (int64_t(n.time) < int64_t(position) - 500)
                continue;
            // A note due now lies at y 40, on the target arrows, and one 3.5 s ahead at the bottom
            // edge. With H = 480, a note 1750 ms ahead is at 260.
            const int y = int(double(int64_t(n.time) - position) / 3500.0 * (H - 40) + 40);
            // The flags are sized separately from the track, so the index is checked first.
            const bool hit = i < d.hit.size() && d.hit[i];
            int r = 0, g = 128, bl = 255;
            if (hit)
                r = 32, g = 255, bl = 32;
            else if (y < 20)
                r = 255, g = 32, bl = 32;
            for (const Lane& lane : kLanes)
                if (n.lane & lane.mask)
                    Image(b, Img(lane.image), X - lane.fromRight, y, Width(Img(lane.image)), Height(Img(lane.image)), r,
                          g, bl, 255);
        }
    }
    // Hit flash: the hit arrows again, larger, added on.
    if (d.flashTime > 0.0f) {
        // Quads are batched, so those already queued must go out before the mode changes, or they
        // would be drawn additively too. The flush after the loop does the same for the flash.
        V3D_FlushBatchIfAny();
        V3D_SetBlendMode(kAddBlend);
        for (const Lane& lane : kLanes) {
            if (!(d.hitMask & lane.mask))
                continue;
            V3DTEXTURE* t = Img(lane.image);
            // Eight pixels larger and moved by four, which keeps it centred on the target arrow.
            // Alpha is full from 0.5 s of flash time upwards and 127 at 0.25 s.
            Image(b, t, X - lane.fromRight - 4, 36, Width(t) + 8, Height(t) + 8, 255, 255, 255,
                  std::clamp(int(d.flashTime * 510.0f), 0, 255));
        }
        V3D_FlushBatchIfAny();
        V3D_SetBlendMode(kAlphaBlend);
    }
    // Energy bar.
    V3D_FillRect(b.left + X - 300, b.top + 8, 274, 16, 255, 255, 255, 255);
    V3D_FillRect(b.left + X - 298, b.top + 10, 270, 12, 32, 32, 32, 255);
    int l[3], r[3];
    DanceGame::EnergyColours(d.energy, l, r);
    // Full energy gives 269 pixels, which from the fill's start reaches the right edge of the dark
    // inner box; 50 gives 134.
    const int fill = std::clamp(d.energy, 0, 100) * 269 / 100;
    if (fill > 0)
        V3D_FillRectGradient(b.left + X - 297, b.top + 11, fill, 10, l[0], l[1], l[2], 255, r[0], r[1], r[2], 255);
    // Texts.
    char text[48];
    std::snprintf(text, sizeof text, "Score: %d", d.score);
    Text(b, Loaded().arial, 6, 6, text, 255, 255, 255, true);
    std::snprintf(text, sizeof text, "Multiplier: %d", d.multiplier);
    Text(b, Loaded().arial, 6, 34, text, 255, 255, 255, true);
    std::snprintf(text, sizeof text, "Streak: %d", d.streak);
    Text(b, Loaded().arial, 6, 62, text, 255, 255, 255, true);
    if (d.state >= 10 && d.state <= 12)
        Centred(b, Loaded().ast, (H - LineHeight(Loaded().ast)) / 4, "PAUSED", 255, 64, 64);
}

}  // namespace

namespace DanceGame {

// Only a missing texture format makes this fail. Fonts and images may stay null, since the drawing
// helpers skip them.
bool Init() {
    Resources& r = Loaded();
    r.format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    if (!r.format)
        r.format = V3D_GetFormatByCode(V3D_FMT_A4R4G4B4);
    if (!r.format)
        return false;
    DanceSong& song = Song();
    LoadSongFile(MainArchiveDir, song.folder, SongKind::kDance, &song.file);
    r.arial = V3D_OpenFont("Arial", 20, 0);
    r.ast = V3D_OpenFont("Ast", 28, 0);
    for (int i = 0; i < kImageCount; ++i)
        r.images[i] = V3D_LoadTexture(r.format, MainArchiveDir, kImageFiles[i], nullptr);
    return true;
}

void Shutdown() {
    Resources& r = Loaded();
    for (V3DTEXTURE*& t : r.images) {
        if (t)
            V3D_ReleaseTexture(t);
        t = nullptr;
    }
    if (r.arial)
        V3D_ReleaseFont(r.arial);
    if (r.ast)
        V3D_ReleaseFont(r.ast);
    // Also clears the released font pointers, so a second call finds nothing to release.
    r = Resources{};
    Song().file = SongFile{};
}

// Returns 1 when it drew and 0 when it left the screen alone. States 1 to 3 draw nothing, as the
// start picture is drawn once, in state 0.
int Render(FlashNativeHost* host, void* instance) {
    auto* d = static_cast<DanceInstance*>(instance);
    if (!host || !d || (d->state >= 1 && d->state <= 3))
        return 0;
    const Box b{host->left, host->top, host->width, host->height};
    const int savedBlend = V3D_GetBlendMode();
    // Sends out what was queued earlier under the blend mode it was meant for.
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(kAlphaBlend);
    // The game's see-through pieces (the highlighted rows, glows, fades) are blended, never cut by the alpha test
    // that the drawing before left on (the world's materials leave a reference of 128, which would drop every
    // piece less than half opaque).
    const uint32_t savedAlphaTest = V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    Resources& r = Loaded();
    switch (d->state) {
        case 0:
            Full(b, Img(kStart));
            // Drawing itself moves the state on, so the instance is changed here and the next call
            // returns 0 unless the state has changed again.
            d->state = 1;
            break;
        case 4:
        case 5:
            Full(b, Img(kSongs));
            Centred(b, r.ast, (b.height - LineHeight(r.ast)) / 2, Song().title, 0, 255, 0);
            break;
        case 6:
        case 7: {
            Full(b, Img(kDifficulty));
            const int h = LineHeight(r.ast);
            for (int i = 0; i < 4; ++i) {
                const bool chosen = i == d->difficulty;
                // The four rows are centred as one block: with a height of 480 and lines of 30
                // they start at 180, 210, 240 and 270. The chosen row is green, the others white.
                Centred(b, r.ast, (b.height - 4 * h) / 2 + i * h, kShownDifficulties[i], chosen ? 0 : 255, 255,
                        chosen ? 0 : 255);
            }
            break;
        }
        case 9: {
            Full(b, Img(kScore));
            const int h = LineHeight(r.arial);
            // Three texts at every second line of a six-line block, measured in the smaller font:
            // with a height of 480 and lines of 24 they fall at 168, 216 and 264.
            const int y0 = (b.height - 6 * h) / 2;
            char text[48];
            std::snprintf(text, sizeof text, "%d", d->score);
            Centred(b, r.ast, y0, text, 255, 255, 255);
            std::snprintf(text, sizeof text, "Missed %d%%", MissedPercent(*d));
            Centred(b, r.ast, y0 + 2 * h, text, 255, 255, 255);
            std::snprintf(text, sizeof text, "Longest Streak: %d", d->longestStreak);
            Centred(b, r.ast, y0 + 4 * h, text, 255, 255, 255);
            break;
        }
        default:
            PlayField(b, *d);
            break;
    }
    // The game's last quads must be drawn before the saved states return, or they would use the
    // caller's blend mode and alpha test.
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(savedBlend);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, savedAlphaTest);
    return 1;
}

}  // namespace DanceGame
}  // namespace minigame
