// The guitar game's setting up (formats, songs, fonts, images, camera) and its drawing of every screen into the
// host's rectangle: the menus, the score and high-score screens, and in play the background, the gauges cut from
// the bits image and the 3D fretboard with its notes, buttons, glows, flames and sparks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "core/log.h"
#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/flash/flash_components.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/visibility/v3d_view.h"
#include "ui/lobby/guitar_game.h"
#include "ui/lobby/guitar_local.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace guitar_local {

Resources& Loaded() {
    static Resources r;
    return r;
}

float BoardY(double time, double position, double unit) {
    return unit > 0 ? float((time - position) * 4.125 / unit) : 0.0f;
}

void AimCamera(V3DCAMERA* camera, int left, int top, int width, int height) {
    if (!camera || width <= 0 || height <= 0)
        return;
    V3D_SetCameraSize(camera, width, height);
    V3D_SetCameraViewport(camera, float(width), float(left), float(top), float(height));
    V3D_UpdateCamera(camera);
}

}  // namespace guitar_local

namespace {

using namespace guitar_local;

constexpr int kAlphaBlend = int(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA);
constexpr int kAddBlend = int(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_ONE);
constexpr uint32_t kBlendInvSrcColour = 4;
constexpr int kGlowBlend = int(gfx::BLEND_ONE << 8 | kBlendInvSrcColour);

const char* const kFixedImages[kBackground0] = {
    "white.pcx",          "guitar/start.dds", "guitar/songs.dds", "guitar/difficulty.dds",
    "guitar/score.dds",   "guitar/highscore.dds", "guitar/bits.tga", "guitar/bar.tga",
    "guitar/glow.tga",    "guitar/down.tga",  "guitar/up.tga"};
const char* const kNumberedImages[4] = {"guitar/background%d.dds", "guitar/track%d.dds", "guitar/flame%d.tga",
                                        "guitar/spark%d.tga"};
const char* const kShownDifficulties[4] = {"EASY", "MEDIUM", "HARD", "EXPERT"};
const char* const kFretColourNames[kGuitarFrets] = {"green", "red", "yellow", "blue", "orange"};
const int kFretColours[kGuitarFrets][3] = {{0, 255, 0}, {255, 0, 0}, {255, 255, 0}, {0, 0, 255}, {255, 128, 0}};
// The streak meter's alpha-test thresholds by streak mod 10: it fills over each ten notes.
const int kMeterThresholds[10] = {255, 194, 149, 114, 89, 69, 55, 43, 34, 28};
// The score digits' source columns in the bits image, and the six places' screen positions.
const int kDigitX[10] = {3, 23, 48, 73, 101, 131, 158, 186, 215, 244};
const int kPlaces[6][2] = {{32, 394}, {42, 392}, {53, 390}, {69, 388}, {79, 386}, {89, 384}};
// The board's ends and where it is fully opaque.
constexpr float kBoardNear = -2.0f, kBoardFar = 16.5f, kOpaqueNear = -1.0f, kOpaqueFar = 11.55f;
constexpr float kSunDirection[3] = {-0.7357f, -0.4533f, 0.5034f};

struct Box {
    int left, top, width, height;
};

V3DTEXTURE* Img(int which) {
    return Loaded().images[which];
}
// One of five numbered images, number 0 where the chosen one is missing.
V3DTEXTURE* Numbered(int first, int n) {
    V3DTEXTURE* t = Img(first + std::clamp(n, 0, 4));
    return t ? t : Img(first);
}

void Full(const Box& b, V3DTEXTURE* t) {
    if (t)
        V3D_DrawTexturedQuad(t, b.left, b.top, b.left + b.width, b.top + b.height, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 255,
                             255, 255, 255);
}

// A piece of the bits image (source rectangle in its pixels) at a place of the rectangle.
void Piece(const Box& b, int sx, int sy, int w, int h, int x, int y) {
    V3DTEXTURE* t = Img(kBits);
    if (!t || t->width <= 0 || t->height <= 0)
        return;
    const float tw = float(t->width), th = float(t->height);
    V3D_DrawTexturedQuad(t, b.left + x, b.top + y, b.left + x + w, b.top + y + h, float(sx) / tw, float(sy) / th,
                         float(sx + w) / tw, float(sy + h) / th, 0.0f, 255, 255, 255, 255);
}

// Text outlined in black, then in its colour.
void Text(const Box& b, V3DFONT* font, int x, int y, const char* text, int r, int g, int bl) {
    if (!font)
        return;
    V3D_SetTextColorRGBA(0, 0, 0, 255);
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            if (dx || dy)
                V3D_DrawString(font, b.left + x + dx, b.top + y + dy, 0.0f, text);
    V3D_SetTextColorRGBA(r, g, bl, 255);
    V3D_DrawString(font, b.left + x, b.top + y, 0.0f, text);
}
int TextWidth(V3DFONT* font, const char* text) {
    return font ? V3D_GetStringWidth(text, font) : 0;
}
void Centred(const Box& b, V3DFONT* font, int y, const char* text, int r, int g, int bl) {
    Text(b, font, (b.width - TextWidth(font, text)) / 2, y, text, r, g, bl);
}
int LineHeight(V3DFONT* font) {
    return font ? V3D_GetFontHeight(font) : 0;
}

void List(const Box& b, const char* const* items, int count, int chosen) {
    V3DFONT* font = Loaded().ast;
    const int h = LineHeight(font);
    for (int i = 0; i < count; ++i) {
        const bool on = i == chosen;
        Centred(b, font, (b.height - count * h) / 2 + i * h, items[i], on ? 0 : 255, 255, on ? 0 : 255);
    }
}

void ScoreScreen(const Box& b, const GuitarInstance& g) {
    Full(b, Img(kScore));
    V3DFONT* font = Loaded().ast;
    const int h = LineHeight(font);
    const int y0 = (b.height - 4 * h) / 2;
    char text[48];
    std::snprintf(text, sizeof text, "%d", g.score);
    Centred(b, font, y0, text, 255, 255, 255);
    std::snprintf(text, sizeof text, "%d%% Notes Hit", GuitarGame::NotesHitPercent(g));
    Centred(b, font, y0 + 2 * h, text, 255, 255, 255);
    std::snprintf(text, sizeof text, "Longest Streak: %d", g.longestStreak);
    Centred(b, font, y0 + 3 * h, text, 255, 255, 255);
}

void HighScores(const Box& b, const GuitarInstance& g) {
    Full(b, Img(kHighScore));
    V3DFONT* font = Loaded().kar;
    const int h = LineHeight(font);
    const int rankRight = TextWidth(font, "10. ") + 6;
    int y = b.height - 10 * h - 78;
    int rank = 1;
    char text[32];
    for (const GuitarHighScore& row : g.highScores) {
        const char* name = row.name.c_str();
        if (name[0] == '*') {
            ++name;
            const int alpha = std::clamp(255 - int(192.0 + 64.0 * std::cos(7.2 * double(g.runningTime))), 0, 255);
            V3D_FillRect(b.left, b.top + y, b.width, h, 0, 255, 0, alpha);
        }
        std::snprintf(text, sizeof text, "%d. ", rank++);
        Text(b, font, rankRight - TextWidth(font, text), y, text, 255, 255, 255);
        Text(b, font, rankRight, y, name, 255, 255, 255);
        std::snprintf(text, sizeof text, "%d", row.score);
        Text(b, font, b.width - 6 - TextWidth(font, text), y, text, 255, 255, 255);
        y += h;
    }
}

// ---- The gauges ------------------------------------------------------------------------------------------------

void Gauges(const Box& b, const GuitarInstance& g) {
    V3DTEXTURE* bits = Img(kBits);
    if (!bits || bits->width <= 0 || bits->height <= 0)
        return;
    const float tw = float(bits->width), th = float(bits->height);
    // The health needle: a 7-pixel strip from the pivot, turned by health (60 degrees full, 115 empty).
    const double a = (600.0 + (100 - std::clamp(g.health, 0, 100)) * 5.5) / 10.0 * 3.14159265358979 / 180.0;
    const float dx = float(std::cos(a)), dy = float(-std::sin(a));
    const float px = float(b.left + 447), py = float(b.top + 479);
    const float ex = px + dx * 86.0f, ey = py + dy * 86.0f;
    const float nx = -dy * 3.5f, ny = dx * 3.5f;  // across the strip
    if (V3DTLVERTEX* v = V3D_AllocPolygon(4, bits)) {
        // Base left, tip left, tip right, base right; the piece's top is the needle's tip.
        const float xy[4][2] = {{px - nx, py - ny}, {ex - nx, ey - ny}, {ex + nx, ey + ny}, {px + nx, py + ny}};
        const float uv[4][2] = {{184.0f, 97.0f}, {184.0f, 30.0f}, {189.0f, 30.0f}, {189.0f, 97.0f}};
        for (int i = 0; i < 4; ++i)
            v[i] = V3DTLVERTEX{xy[i][0], xy[i][1], 0.0f, 1.0f, 0xFFFFFFFFu, 0, uv[i][0] / tw, uv[i][1] / th};
    }
    Piece(b, 103, 68, 35, 23, 431, 462);
    // The streak meter, alpha-tested so that it fills with the streak.
    const int threshold = (g.multiplier == 4 && g.streak >= 40) ? 8 : kMeterThresholds[std::max(g.streak, 0) % 10];
    V3D_FlushBatchIfAny();
    const uint32_t savedTest = V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
    const uint32_t savedRef = V3D_SetRenderState(gfx::RS_ALPHAREF, uint32_t(threshold));
    const uint32_t savedFunc = V3D_SetRenderState(gfx::RS_ALPHAFUNC, gfx::CMP_GREATER);
    Piece(b, 100, 31, 71, 34, 28, 414);
    V3D_FlushBatchIfAny();
    V3D_SetRenderState(gfx::RS_ALPHAFUNC, savedFunc);
    V3D_SetRenderState(gfx::RS_ALPHAREF, savedRef);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, savedTest);
    // The multiplier badge.
    static const int kBadges[3][2] = {{51, 31}, {3, 77}, {52, 77}};
    if (g.multiplier >= 2 && g.multiplier <= 4)
        Piece(b, kBadges[g.multiplier - 2][0], kBadges[g.multiplier - 2][1], 44, 44, 43, 430);
    // The score: six places, leading zeros left out, the units always drawn.
    const int score = std::clamp(g.score, 0, 999999);
    int divisor = 100000;
    for (int place = 0; place < 6; ++place, divisor /= 10) {
        const int digit = score / divisor % 10;
        if (score < divisor && place < 5)
            continue;
        Piece(b, kDigitX[digit], 5, 9, 21, kPlaces[place][0], kPlaces[place][1]);
    }
}

// ---- The fretboard -----------------------------------------------------------------------------------------------

struct BoardPoint {
    float x, y, z;
    float u, v;
    uint32_t colour;
};

uint32_t Argb(int r, int g, int b, float alpha) {
    const int a = std::clamp(int(alpha * 255.0f + 0.5f), 0, 255);
    return uint32_t(a) << 24 | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

// Projects a board point to the screen of the camera; false behind the eye.
bool Project(const V3DCAMERA* c, const BoardPoint& p, V3DTLVERTEX* out) {
    const float* m = c->viewProj.m;
    float clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = m[4 * r] * p.x + m[4 * r + 1] * p.y + m[4 * r + 2] * p.z + m[4 * r + 3];
    if (!(clip[3] > 1e-6f))
        return false;
    const float rhw = 1.0f / clip[3];
    out->x = clip[0] * rhw * c->vpHalfWidth + c->vpCentreX;
    out->y = c->vpCentreY - clip[1] * rhw * c->vpHalfHeight;
    out->z = 0.0f;  // drawn in order like the rest of the 2D batch; rhw keeps the texturing in perspective
    out->rhw = rhw;
    out->diffuse = p.colour;
    out->specular = 0;
    out->u = p.u;
    out->v = p.v;
    return true;
}

void Quad(const V3DCAMERA* c, V3DTEXTURE* t, const BoardPoint (&q)[4]) {
    V3DTLVERTEX v[4];
    for (int i = 0; i < 4; ++i)
        if (!Project(c, q[i], &v[i]))
            return;
    if (V3DTLVERTEX* out = V3D_AllocPolygon(4, t))
        std::copy(v, v + 4, out);
}

using Fade = float (*)(float y);
float BoardFade(float y) {
    if (y < kOpaqueNear)
        return std::clamp(y - kBoardNear, 0.0f, 1.0f);
    if (y > kOpaqueFar)
        return std::clamp((kBoardFar - y) / (kBoardFar - kOpaqueFar), 0.0f, 1.0f);
    return 1.0f;
}
float LineFade(float y) {
    if (y < 0.0f)
        return std::clamp(y + 1.0f, 0.0f, 1.0f);
    if (y > kOpaqueFar)
        return std::clamp((kBoardFar - y) / (kBoardFar - kOpaqueFar), 0.0f, 1.0f);
    return 1.0f;
}
float NoFade(float) {
    return 1.0f;
}

// A strip along the board from y0 to y1 between x0 and x1, cut where its fade bends; v of a y by the function.
template <typename VOf>
void Strip(const V3DCAMERA* c, V3DTEXTURE* t, float x0, float x1, float y0, float y1, int r, int g, int bl,
           float alpha, Fade fade, VOf vOf) {
    if (!(y1 > y0))
        return;
    float cuts[8] = {y0};
    int n = 1;
    for (float k : {kBoardNear, kOpaqueNear, 0.0f, kOpaqueFar})
        if (k > y0 && k < y1)
            cuts[n++] = k;
    cuts[n++] = y1;
    for (int i = 0; i + 1 < n; ++i) {
        const float a = cuts[i], e = cuts[i + 1];
        const uint32_t ca = Argb(r, g, bl, alpha * fade(a)), ce = Argb(r, g, bl, alpha * fade(e));
        const BoardPoint q[4] = {{x0, a, 0.0f, 0.0f, vOf(a), ca},
                                 {x1, a, 0.0f, 1.0f, vOf(a), ca},
                                 {x1, e, 0.0f, 1.0f, vOf(e), ce},
                                 {x0, e, 0.0f, 0.0f, vOf(e), ce}};
        Quad(c, t, q);
    }
}

void Blend(int mode) {
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(mode);
}

// A flat square around (x, y) on the board.
void Square(const V3DCAMERA* c, V3DTEXTURE* t, float x, float y, float half, uint32_t colour) {
    const BoardPoint q[4] = {{x - half, y - half, 0.0f, 0.0f, 1.0f, colour},
                             {x + half, y - half, 0.0f, 1.0f, 1.0f, colour},
                             {x + half, y + half, 0.0f, 1.0f, 0.0f, colour},
                             {x - half, y + half, 0.0f, 0.0f, 0.0f, colour}};
    Quad(c, t, q);
}

// An upright sprite facing the player: one frame of a 2 x 2 sheet (top left, top right, bottom left, bottom right).
void Upright(const V3DCAMERA* c, V3DTEXTURE* t, int fret, float height, int frame, float alpha) {
    const float x = LaneX(fret), y = -0.12f;
    const float u0 = (frame & 1) ? 0.5f : 0.0f, v0 = (frame & 2) ? 0.5f : 0.0f;
    const uint32_t colour = Argb(255, 255, 255, alpha);
    const BoardPoint q[4] = {{x - 0.36f, y, height, u0, v0, colour},
                             {x + 0.36f, y, height, u0 + 0.5f, v0, colour},
                             {x + 0.36f, y, 0.0f, u0 + 0.5f, v0 + 0.5f, colour},
                             {x - 0.36f, y, 0.0f, u0, v0 + 0.5f, colour}};
    Quad(c, t, q);
}

bool LoadNote() {
    Resources& r = Loaded();
    if (r.noteTried)
        return r.note != nullptr;
    r.noteTried = true;
    char error[256];
    r.noteMaterials = V3D_MatLib_Load(MainArchiveDir, "guitar/note.mat", error, sizeof error, r.format, r.format,
                                      r.format, r.format, nullptr);
    if (!r.noteMaterials) {
        LogPrintf(2, "Guitar: note materials not loaded: %s", error);
        return false;
    }
    r.note = V3D_LoadModelFile(MainArchiveDir, "guitar/note.v3c", r.noteMaterials, nullptr);
    r.noteBase = r.note ? V3D_FindNode("base", r.note) : nullptr;
    if (!r.noteBase) {
        LogPrintf(2, "Guitar: note model not loaded");
        return false;
    }
    return true;
}

struct Head {
    int fret;
    float y;
};

void NoteHeads(const Box& b, V3DCAMERA* c, const std::vector<Head>& heads) {
    if (heads.empty() || !LoadNote())
        return;
    Resources& r = Loaded();
    V3D_FlushBatchIfAny();
    int vx = 0, vy = 0, vw = 0, vh = 0;
    V3D_GetViewport(&vx, &vy, &vw, &vh);
    V3D_SetViewport(b.left, b.top, b.width, b.height);
    // The heads are tested against the board's own depth only, not what was drawn behind the rectangle.
    V3D_Clear(0, 1, 0);
    float savedSun[3], savedColour[3];
    V3D_GetSunDirection(savedSun);
    V3D_GetSunColor(savedColour);
    V3D_SetSunDirection(kSunDirection[0], kSunDirection[1], kSunDirection[2]);
    V3D_SetSunColor(255, 255, 255);
    const int savedPasses = V3D_GetRenderPassMask();
    V3D_BeginModelDraw();
    V3D_SetRenderPassMask(1);
    for (const Head& h : heads) {
        V3D_MatLib_SelectMaterialSet(r.noteMaterials, kFretColourNames[h.fret]);
        V3DMATRIX m = {{0.36f, 0, 0, LaneX(h.fret), 0, 0.36f, 0, h.y, 0, 0, 0.36f, 0.0f, 0, 0, 0, 1}};
        V3D_SetNodeMatrix(r.noteBase, &m);
        V3D_DrawModel(r.note, c, nullptr, 0, 0);
        // Each head is drawn before the next one changes the material set.
        V3D_RenderQueueFlush(c);
    }
    V3D_EndModelDraw();
    V3D_SetRenderPassMask(savedPasses);
    V3D_SetSunColorF(savedColour[0], savedColour[1], savedColour[2]);
    V3D_SetSunDirection(savedSun[0], savedSun[1], savedSun[2]);
    V3D_SetViewport(vx, vy, vw, vh);
}

void Fretboard(const Box& b, const GuitarInstance& g) {
    V3DCAMERA* c = Loaded().camera;
    if (!c || g.unit <= 0)
        return;
    AimCamera(c, b.left, b.top, b.width, b.height);
    const double T = g.unit;
    const double p = double(Services().position ? Services().position(g.songMusic) : 0);
    const float beat = std::isfinite(g.beat) ? g.beat : 0.0f;
    const int held = GuitarGame::ReadFrets(g.controller);
    const double last = std::floor(p + 4.0 * T) + 1.0;
    V3DTEXTURE* white = Img(kWhite);
    // 1. The board, its picture scrolling with the song.
    const double scroll = p / T;
    Strip(c, Numbered(kTrack0, g.background), -2.0f, 2.0f, kBoardNear, kBoardFar, 255, 255, 255, 1.0f, BoardFade,
          [&](float y) { return float((scroll + y / 4.125) * 0.25); });
    auto flat = [](float) { return 0.0f; };
    // 2. The edge rails.
    Strip(c, white, -2.0f, -1.95f, kBoardNear, kBoardFar, 190, 190, 190, 1.0f, BoardFade, flat);
    Strip(c, white, 1.95f, 2.0f, kBoardNear, kBoardFar, 190, 190, 190, 1.0f, BoardFade, flat);
    // 3. The cross lines, thicker every fourth and eighth, with edge marks on every eighth.
    if (g.lines) {
        for (size_t i = 0; i < g.lines->size(); ++i) {
            const double time = (*g.lines)[i];
            if (time < p - 2.0 * T)
                continue;
            if (time > last)
                break;
            const float y = BoardY(time, p, T);
            const float half = i % 8 == 0 ? 0.075f : i % 4 == 0 ? 0.05f : 0.0375f;
            const uint32_t colour = Argb(190, 190, 190, LineFade(y));
            const BoardPoint q[4] = {{-2.0f, y - half, 0.0f, 0.0f, 0.0f, colour},
                                     {2.0f, y - half, 0.0f, 1.0f, 0.0f, colour},
                                     {2.0f, y + half, 0.0f, 1.0f, 1.0f, colour},
                                     {-2.0f, y + half, 0.0f, 0.0f, 1.0f, colour}};
            Quad(c, white, q);
            if (i % 8 == 0) {
                for (float side : {-1.0f, 1.0f}) {
                    // A triangle as a quad with two corners at its point.
                    const BoardPoint t[4] = {{side * 2.0f, y - 0.375f, 0.0f, 0.0f, 0.0f, colour},
                                             {side * 1.625f, y, 0.0f, 1.0f, 0.5f, colour},
                                             {side * 1.625f, y, 0.0f, 1.0f, 0.5f, colour},
                                             {side * 2.0f, y + 0.375f, 0.0f, 0.0f, 1.0f, colour}};
                    Quad(c, white, t);
                }
            }
        }
    }
    // 4. The strike line.
    {
        const uint32_t yellow = Argb(255, 255, 0, 1.0f);
        const BoardPoint q[4] = {{-2.0f, -0.05f, 0.0f, 0.0f, 0.0f, yellow},
                                 {2.0f, -0.05f, 0.0f, 1.0f, 0.0f, yellow},
                                 {2.0f, 0.05f, 0.0f, 1.0f, 1.0f, yellow},
                                 {-2.0f, 0.05f, 0.0f, 0.0f, 1.0f, yellow}};
        Quad(c, white, q);
    }
    // 5. The note tails; the unhit notes met get heads, held hit sustains get sparks.
    std::vector<Head> heads;
    bool sparks[kGuitarFrets] = {};
    if (g.track) {
        const float glow = float(std::clamp(192.0 + 64.0 * std::cos(7.2 * double(g.runningTime)), 0.0, 255.0)) / 255.0f;
        for (size_t i = 0; i < g.track->size(); ++i) {
            const SongNote& n = (*g.track)[i];
            if (double(n.time) > last)
                break;
            if (n.lane < 0 || n.lane >= kGuitarFrets)
                continue;
            const double end = double(n.time) + double(n.length);
            float endY = BoardY(end, p, T);
            if (end < p - 2.0 * T || endY < kBoardNear)
                continue;
            endY = std::min(endY, kBoardFar);
            const bool hit = i < g.hit.size() && g.hit[i];
            float startY = BoardY(n.time, p, T);
            const float x = LaneX(n.lane);
            const int* colour = kFretColours[n.lane];
            if (beat > 0.0f && double(n.length) >= 0.225 * beat) {
                if (hit) {
                    startY = std::max(startY, 0.0f);
                    endY = std::max(endY, startY);
                }
                V3DTEXTURE* bar = Img(kBar);
                auto along = [](float) { return 0.0f; };
                Strip(c, bar, x - 0.1f, x + 0.1f, startY, endY, 64, 64, 64, 1.0f, NoFade, along);
                if (hit && (held & (1 << n.lane))) {
                    Blend(kAddBlend);
                    Strip(c, bar, x - 0.22f, x + 0.22f, startY, endY, colour[0], colour[1], colour[2], glow, NoFade,
                          along);
                    Blend(kAlphaBlend);
                    if (double(n.length) >= 0.5 * beat)
                        sparks[n.lane] = true;
                }
                if (hit || startY >= 0.0f)
                    Strip(c, bar, x - 0.08f, x + 0.08f, startY, endY, colour[0], colour[1], colour[2], 1.0f, NoFade,
                          along);
            }
            if (!hit)
                heads.push_back({n.lane, BoardY(n.time, p, T)});
        }
    }
    // 6. The fret buttons.
    for (int f = 0; f < kGuitarFrets; ++f) {
        const int* colour = kFretColours[f];
        Square(c, Img((held & (1 << f)) ? kDown : kUp), LaneX(f), 0.0f, 0.36f,
               Argb(colour[0], colour[1], colour[2], 1.0f));
    }
    // 7. The note heads.
    NoteHeads(b, c, heads);
    // 8. The glows of the held frets.
    if (held) {
        Blend(kGlowBlend);
        for (int f = 0; f < kGuitarFrets; ++f)
            if (held & (1 << f))
                Square(c, Img(kGlow), LaneX(f), 0.0f, 0.396f,
                       Argb(kFretColours[f][0], kFretColours[f][1], kFretColours[f][2], 1.0f));
        Blend(kAlphaBlend);
    }
    // 9. Flames and sparks.
    for (const GuitarFlame& f : g.flames) {
        if (f.fret < 0 || f.fret >= kGuitarFrets)
            continue;
        const float alpha = f.age <= 0.15f ? 1.0f : std::clamp((0.5f - f.age) / 0.35f, 0.0f, 1.0f);
        Upright(c, Numbered(kFlame0, g.background), f.fret, 0.72f, std::min(int(f.age * 8.0f), 3), alpha);
    }
    const int sparkFrame = int(std::fmod(double(g.runningTime) * 8.0, 4.0));
    for (int f = 0; f < kGuitarFrets; ++f)
        if (sparks[f])
            Upright(c, Numbered(kSpark0, g.background), f, 0.576f, std::clamp(sparkFrame, 0, 3), 1.0f);
}

void PlayScreen(const Box& b, const GuitarInstance& g) {
    Full(b, Numbered(kBackground0, g.background));
    Gauges(b, g);
    Fretboard(b, g);
    if (g.state >= 11 && g.state <= 13) {
        V3DFONT* font = Loaded().ast;
        Centred(b, font, (b.height - LineHeight(font)) / 4, "PAUSED", 0, 255, 0);
    }
}

}  // namespace

namespace GuitarGame {

bool Init() {
    Resources& r = Loaded();
    r.format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    if (!r.format)
        r.format = V3D_GetFormatByCode(V3D_FMT_A4R4G4B4);
    if (!r.format)
        return false;
    for (int s = 0; s < kGuitarSongs; ++s) {
        GuitarSong& song = Song(s);
        LoadSongFile(MainArchiveDir, song.folder, SongKind::kGuitar, &song.file);
    }
    r.ast = V3D_OpenFont("Ast", 28, 0);
    r.kar = V3D_OpenFont("Kar", 24, 0);
    for (int i = 0; i < kBackground0; ++i)
        r.images[i] = V3D_LoadTexture(r.format, MainArchiveDir, kFixedImages[i], nullptr);
    for (int set = 0; set < 4; ++set)
        for (int n = 0; n < 5; ++n) {
            char file[64];
            std::snprintf(file, sizeof file, kNumberedImages[set], n);
            r.images[kBackground0 + set * 5 + n] = V3D_LoadTexture(r.format, MainArchiveDir, file, nullptr);
        }
    r.camera = V3D_CreateCamera();
    if (r.camera) {
        V3D_SetCameraKind(r.camera, 2);
        V3D_SetCameraFloatAngles(r.camera);
        // 30 degrees high and what that gives across at 4:3.
        const double fovX = std::atan(std::tan(15.0 * 3.14159265358979 / 180.0) * 4.0 / 3.0) * 2.0 * 1800.0 /
                            3.14159265358979;
        V3D_SetCameraFov(r.camera, float(fovX), 300.0f, 0.1f, 1000.0f);
        V3D_SetCameraPosition(r.camera, kCameraPosition[0], kCameraPosition[1], kCameraPosition[2]);
        V3D_SetCameraDirection(r.camera, kCameraDirection[0], kCameraDirection[1], kCameraDirection[2]);
    }
    return true;
}

void Shutdown() {
    Resources& r = Loaded();
    for (V3DTEXTURE*& t : r.images) {
        if (t)
            V3D_ReleaseTexture(t);
        t = nullptr;
    }
    if (r.ast)
        V3D_ReleaseFont(r.ast);
    if (r.kar)
        V3D_ReleaseFont(r.kar);
    if (r.note)
        V3D_FreeModel(r.note);
    if (r.noteMaterials)
        V3D_MatLib_Free(r.noteMaterials);
    if (r.camera)
        V3D_DestroyCamera(r.camera);
    r = Resources{};
    for (int s = 0; s < kGuitarSongs; ++s)
        Song(s).file = SongFile{};
}

int Render(FlashNativeHost* host, void* instance) {
    auto* g = static_cast<GuitarInstance*>(instance);
    if (!host || !g || (g->state >= 1 && g->state <= 4) || g->state == 14)
        return 0;
    const Box b{host->left, host->top, host->width, host->height};
    const int savedBlend = V3D_GetBlendMode();
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(kAlphaBlend);
    // The game's see-through pieces (the highlighted rows, glows, fades) are blended, never cut by the alpha test
    // that the drawing before left on (the world's materials leave a reference of 128, which would drop every
    // piece less than half opaque).
    const uint32_t savedAlphaTest = V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    Resources& r = Loaded();
    switch (g->state) {
        case 0:
            Full(b, Img(kStart));
            g->state = 1;
            break;
        case 15:
            Full(b, Img(kStart));
            Centred(b, r.ast, b.height / 4, "Authorizing contestant", 0, 0, 255);
            break;
        case 5:
        case 6: {
            Full(b, Img(kSongs));
            const char* titles[kGuitarSongs];
            for (int s = 0; s < kGuitarSongs; ++s)
                titles[s] = Song(s).title;
            List(b, titles, kGuitarSongs, g->song);
            break;
        }
        case 7:
        case 8:
            Full(b, Img(kDifficulty));
            List(b, kShownDifficulties, 4, g->difficulty);
            break;
        case 10:
            ScoreScreen(b, *g);
            break;
        case 16:
            HighScores(b, *g);
            break;
        default:
            PlayScreen(b, *g);
            break;
    }
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(savedBlend);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, savedAlphaTest);
    return 1;
}

}  // namespace GuitarGame
}  // namespace minigame
