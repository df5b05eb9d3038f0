// The heightfield terrain (kind 0): record and camera, tile files, the error metric, the window and its scrolling,
// samples, flattening, and the kind-0 height, triangle and pick queries.
#include "environment/v3d_heightfield_terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain_queries.h"
#include "math/fast_sqrt.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/visibility/v3d_view.h"

namespace {

// A patch is 32 cells wide, so it stores points 0 to 32 and repeats the edge points of its
// neighbours. Four patches make a tile side of 128 cells, and 16 tiles make a window side of 2048
// cells.
constexpr int N = V3D_HF_POINTS;
constexpr int kTexels = 32;
constexpr long kShort8 = 33840;   // an 8-bit record in a file shorter than this ends the textures
constexpr long kShort16 = 51328;  // likewise a 16-bit record

// Doubles as the kind check: a null terrain or one of another kind gives null, and callers turn
// that into a quiet return.
V3DHFWINDOW* Window(V3DTERRAIN* terrain) {
    return terrain && terrain->kind == 0 ? terrain->heightfield : nullptr;
}

float At(const V3DHFPATCH* p, int row, int column) {
    return p->heights[row * N + column];
}

// The tile, patch and cell under a world point; false off the window or without a tile.
struct HfCell {
    V3DHFPATCH* patch;
    // Column and row lie in 0 to 31, so the corners at c + 1 and r + 1 are still points of the
    // same patch.
    int c, r;
    float fx, fy;
};
// Peels off the tile, then the patch, then the cell, keeping the remainder each time. With cell
// size 4 and origin 0, x = 1002 is tile 1 (490 left), patch 3 (106 left), cell 26, and fx = 0.5.
bool LocateHf(const V3DHFWINDOW* w, double x, double y, HfCell* out) {
    double d = w->cellSize, rx = x - w->originX, ry = y - w->originY;
    // Written as a negated test so that a NaN coordinate is refused too, before anything is
    // converted to an integer index.
    if (!(rx >= 0 && ry >= 0) || d <= 0)
        return false;
    int32_t tx = Trunc32(rx / (128 * d)), ty = Trunc32(ry / (128 * d));
    if (tx > 15 || ty > 15 || !w->tiles[ty * 16 + tx])
        return false;
    rx -= tx * 128 * d;
    ry -= ty * 128 * d;
    int pc = Trunc32(rx / (32 * d)), pr = Trunc32(ry / (32 * d));
    // Rounding in the divisions can push a point at a far edge to index 4, or to cell 32 below.
    // The clamps keep such a point in the last patch and cell.
    pc = pc > 3 ? 3 : pc;
    pr = pr > 3 ? 3 : pr;
    rx -= pc * 32 * d;
    ry -= pr * 32 * d;
    int c = Trunc32(rx / d), r = Trunc32(ry / d);
    c = c > 31 ? 31 : c;
    r = r > 31 ? 31 : r;
    *out =
        HfCell{&w->tiles[ty * 16 + tx]->patches[pr * 4 + pc], c, r, float((rx - c * d) / d), float((ry - r * d) / d)};
    return true;
}

// Slot (tx, ty) takes the pointer from (tx + dx, ty + dy). With dx = 1, column 0 receives old
// column 1 and column 15 becomes empty. Pointers shifted out are dropped without freeing their
// tiles.
void ShiftTiles(V3DHFWINDOW* w, int dx, int dy) {
    V3DHFTILE* old[256];
    // The copy is needed because shifting in place would, in some directions, overwrite pointers
    // that are still to be read.
    memcpy(old, w->tiles, sizeof old);
    for (int ty = 0; ty < 16; ++ty)
        for (int tx = 0; tx < 16; ++tx) {
            int sx = tx + dx, sy = ty + dy;
            w->tiles[ty * 16 + tx] = sx >= 0 && sx < 16 && sy >= 0 && sy < 16 ? old[sy * 16 + sx] : nullptr;
        }
}

void Scroll(V3DTERRAIN* terrain, int dx, int dy) {
    V3DHFWINDOW* w = Window(terrain);
    if (!w)
        return;
    ShiftTiles(w, dx, dy);
    // Origin and far edge move by one tile width per slot shifted, so every tile that stays keeps
    // its world position.
    float step = 128 * w->cellSize;
    w->originX += dx * step;
    w->farX += dx * step;
    w->originY += dy * step;
    w->farY += dy * step;
    // The patch records still point into the tiles of the old arrangement until this rebuilds
    // them.
    V3D_UpdateHeightfieldLayout(terrain);
}

// A sample's column (x) and row (y) in a patch.
struct Sample {
    int x, y;
};

// A patch's N x N heights, row by row, and its largest error per level.
using Heights = float[N * N];
using LevelErrors = float[V3D_HF_LEVELS];

// The total error of a triangle (apex p, ends q and r) at a level, recording the largest per level. The recursion
// visits some 2,000 triangles per patch: the corners travel by value and the heights and errors as the patch's arrays,
// as every read through a plain pointer costs several more checks in the sanitizer builds.
float TriangleError(const Heights& heights, int level, Sample p, Sample q, Sample r, LevelErrors& errors) {
    // The midpoint of the long side q-r, where the triangle is split. For the first triangle, (32,
    // 0) to (0, 32) gives (16, 16).
    const Sample m = {(q.x + r.x) >> 1, (q.y + r.y) >> 1};
    // How far the true height lies from the straight long side: ends of 10 and 20 around a middle
    // of 18 give 3.
    float e = std::fabs((heights[q.y * N + q.x] + heights[r.y * N + r.x]) / 2 - heights[m.y * N + m.x]);
    float total = e;
    if (level + 1 < V3D_HF_LEVELS) {
        // Both halves take the midpoint as their apex, and their long sides are the two short
        // sides of this triangle. Adding the worse half makes the total cover the whole chain of
        // splits: 3 here with halves of 1 and 2 gives 5.
        float a = TriangleError(heights, level + 1, m, p, q, errors),
              b = TriangleError(heights, level + 1, m, r, p, errors);
        total = e + (a > b ? a : b);
    }
    // Keeps a running maximum over both root triangles of a patch, so the array must be zeroed
    // before the first call.
    errors[level] = errors[level] > total ? errors[level] : total;
    return total;
}

// The two triangles of a cell by parity as corner indices into A, B, C, D (as the displacement terrain's cells).
const int kOdd[2][3] = {{0, 1, 3}, {1, 2, 3}};
// Even cells are cut from A to C and odd ones from B to D, with parity (column + row) & 1. Height
// queries, triangle collection and rays must use the same parity, or they would disagree about the
// surface.
const int kEven[2][3] = {{0, 2, 3}, {0, 1, 2}};

// Reads one patch record of a tile file at `at`; false when the file ends inside it.
bool ReadPatch(const std::vector<uint8_t>& bytes, size_t* at, float scale, bool* textures, V3DHFPATCH* patch,
               const V3DFORMAT* format, bool fiveFiveFive) {
    size_t left = bytes.size() - *at;
    const uint8_t* p = bytes.data() + *at;
    if (left < 2)
        return false;
    // Two leading 255 bytes announce 16-bit data. The range then follows the marker, whereas an
    // 8-bit record holds its minimum and maximum in these two bytes themselves.
    bool wide = p[0] == 255 && p[1] == 255;
    size_t need = wide ? 6 + size_t(N) * N * 2 : 2 + size_t(N) * N;
    if (left < need)
        return false;
    if (wide) {
        // Low byte first, and the cast to int16_t allows negative heights: bytes 254 and 255 give
        // -2 before scaling.
        patch->minHeight = float(int16_t(p[2] | p[3] << 8)) * scale;
        patch->maxHeight = float(int16_t(p[4] | p[5] << 8)) * scale;
        for (int k = 0; k < N * N; ++k)
            patch->heights[k] = float(int16_t(p[6 + 2 * k] | p[7 + 2 * k] << 8)) * scale;
    } else {
        patch->minHeight = float(p[0]) * scale;
        patch->maxHeight = float(p[1]) * scale;
        for (int k = 0; k < N * N; ++k)
            patch->heights[k] = float(p[2 + k]) * scale;
    }
    *at += need;
    // The flag belongs to the caller and lasts for the whole tile: once a record clears it, the
    // remaining patches are read without texels.
    if (long(bytes.size()) < (wide ? kShort16 : kShort8))
        *textures = false;
    patch->texture = nullptr;
    if (!*textures)
        return true;
    // A partial texel block counts as a truncated file, just like partial heights.
    if (bytes.size() - *at < size_t(kTexels) * kTexels * 2)
        return false;
    // The read position moves past the texels before the texture is made, so the next record
    // starts in the right place even if that fails.
    const uint8_t* texels = bytes.data() + *at;
    *at += size_t(kTexels) * kTexels * 2;
    V3DTEXTURE* texture = V3D_NewTexture(format);
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    // Failing to create or lock the texture does not fail the patch: its heights stay usable and
    // the function still returns true.
    if (texture && V3D_CreateTextureData(texture, kTexels, kTexels, 1, 1) &&
        V3D_LockTexture(texture, 0, 0, &bits, &pitch, &slice)) {
        for (int row = 0; row < kTexels; ++row)
            for (int column = 0; column < kTexels; ++column) {
                auto v = uint16_t(texels[(row * kTexels + column) * 2] | texels[(row * kTexels + column) * 2 + 1] << 8);
                // Texels are stored as 5-6-5. The shift moves red down and drops the lowest green
                // bit, while the last mask keeps blue where it was: 65535 becomes 32767, with the
                // top bit clear.
                if (fiveFiveFive)
                    v = uint16_t(((v >> 1) & 32736) | (v & 31));
                // Rows are placed by the locked pitch, which may be wider than 64 bytes.
                memcpy(static_cast<uint8_t*>(bits) + row * pitch + column * 2, &v, 2);
            }
        V3D_UnlockTexture(texture, 0, 0);
    }
    patch->texture = texture;
    return true;
}

}  // namespace

// ---- Record -------------------------------------------------------------------------------------------------------

V3DTERRAIN* V3D_CreateHeightfieldTerrain(int a, int b, int c, float scale) {
    auto* t = static_cast<V3DTERRAIN*>(V3D_Malloc(sizeof(V3DTERRAIN)));
    auto* w = static_cast<V3DHFWINDOW*>(V3D_Malloc(sizeof(V3DHFWINDOW)));
    if (!t || !w) {
        V3D_Free(t);
        V3D_Free(w);
        return nullptr;
    }
    // Zeroing leaves all tile slots null, which the layout pass below reads as absent tiles.
    memset(t, 0, sizeof *t);
    memset(w, 0, sizeof *w);
    t->kind = 0;
    t->reservedFlag = 1;
    t->heightfield = w;
    // A failed camera does not fail the terrain: the record is returned with a null camera.
    if ((w->camera = V3D_CreateCamera())) {
        int left = 0, right = 0, top = 0, bottom = 0;
        V3D_GetScreenRect(&left, &right, &top, &bottom);
        int width = right - left, height = bottom - top;
        V3DCAMERA* cam = w->camera;
        V3D_SetCameraKind(cam, 2);
        V3D_SetCameraFov(cam, 600, 450, 8, 10000000);
        V3D_SetCameraSize(cam, width, height);
        cam->vpCentreX = cam->vpHalfWidth = float(width) * 0.5f;
        cam->vpCentreY = cam->vpHalfHeight = float(height) * 0.5f;
        V3D_SetCameraPosition(cam, scale * 1024, scale * 1024, scale * 704);
        V3D_SetCameraAngles(cam, 900, -900, 0);
        V3D_SetCameraAnglesI(cam, 900, -900, 0);
        V3D_UpdateCamera(cam);
    }
    w->farX = w->farY = scale * 2048;
    // A cell is four times the scale wide; tile heights get their scale separately, when a tile is
    // loaded.
    w->cellSize = scale * 4;
    w->words[0] = w->words[1] = a;
    w->values[0] = b;
    w->values[1] = c;
    // With no tiles yet, this marks all patches absent and sets the height range to an inverted
    // one, which the first tile then replaces.
    V3D_UpdateHeightfieldLayout(t);
    return t;
}

// Tiles are not freed here. The window only refers to them, so whoever loaded them must still free
// them.
void V3D_DestroyHeightfieldTerrain(V3DTERRAIN* terrain) {
    if (!terrain)
        return;
    if (terrain->heightfield) {
        V3D_DestroyCamera(terrain->heightfield->camera);  // frees the record and drops its sphere reference
        V3D_Free(terrain->heightfield);
    }
    V3D_Free(terrain);
}

// ---- Tiles --------------------------------------------------------------------------------------------------------

V3DHFTILE* V3D_LoadHeightfieldTile(const char* path, float scale) {
    // Prefers a 5-6-5 format, which matches the stored texels, and falls back to 5-5-5 with or
    // without an extra bit, where texels are converted. Without either format no tile loads, even
    // one that has no textures.
    const V3DFORMAT* format = V3D_FindPixelFormat(6, 5, 6, 5, 0);
    bool fiveFiveFive = false;
    if (!format && ((format = V3D_FindPixelFormat(6, 5, 5, 5, 1)) || (format = V3D_FindPixelFormat(6, 5, 5, 5, 0))))
        fiveFiveFive = true;
    if (!format || !path)
        return nullptr;
    VFFILE* file = VF_Open(V3D_TerrainDataDir, path, "rb");
    if (!file)
        return nullptr;
    // The whole file is held in memory because its total size decides whether the patches carry
    // textures.
    std::vector<uint8_t> bytes;
    bool read = ReadRest(file, &bytes);
    VF_Close(file);
    auto* tile = static_cast<V3DHFTILE*>(read ? V3D_Malloc(sizeof(V3DHFTILE)) : nullptr);
    if (!tile)
        return nullptr;
    // Leaves all texture pointers null, so a tile abandoned halfway can go through the normal free
    // routine.
    memset(tile, 0, sizeof *tile);
    // An inverted range, so that the first patch sets both limits.
    tile->minHeight = 1e38f;
    tile->maxHeight = -1e38f;
    size_t at = 0;
    bool textures = true;
    for (int k = 0; k < 16; ++k) {
        V3DHFPATCH& patch = tile->patches[k];
        // Bit 0 alternates over the 4 x 4 patches like a chessboard and selects the diagonal for
        // the error metric. Patch 5 (row 1, column 1) gets 0 and patch 6 gets 1. It must be set
        // before the errors are computed.
        patch.flags = (((k >> 2) + (k & 3)) & 1) | 0x3c;
        if (!ReadPatch(bytes, &at, scale, &textures, &patch, format, fiveFiveFive)) {
            LogPrintf(0, "%s: the tile file ends inside patch %d\n", path, k);
            V3D_FreeHeightfieldTile(tile);
            return nullptr;
        }
        tile->minHeight = std::fmin(tile->minHeight, patch.minHeight);
        tile->maxHeight = std::fmax(tile->maxHeight, patch.maxHeight);
        V3D_ComputeHeightfieldErrors(&patch);
    }
    return tile;
}

// Take the tile out of any window first: the window's patch records point straight into this
// block.
void V3D_FreeHeightfieldTile(V3DHFTILE* tile) {
    if (!tile)
        return;
    for (V3DHFPATCH& patch : tile->patches)
        if (patch.texture)
            V3D_ReleaseTexture(patch.texture);
    V3D_Free(tile);
}

// Fills the patch's error per level from its heights and bit 0 of its flags, then shapes the
// result so that it falls from coarse to fine. Both inputs must be in place before the call.
void V3D_ComputeHeightfieldErrors(V3DHFPATCH* patch) {
    float* e = patch->errors;
    memset(e, 0, sizeof patch->errors);
    const Sample c00 = {0, 0}, c10 = {32, 0}, c01 = {0, 32}, c11 = {32, 32};
    // Each case covers the square with two triangles sharing a diagonal: (32, 0) to (0, 32) when
    // the bit is set, otherwise (0, 0) to (32, 32).
    if (patch->flags & 1) {
        TriangleError(patch->heights, 0, c00, c10, c01, patch->errors);
        TriangleError(patch->heights, 0, c11, c01, c10, patch->errors);
    } else {
        TriangleError(patch->heights, 0, c01, c00, c11, patch->errors);
        TriangleError(patch->heights, 0, c10, c11, c00, patch->errors);
    }
    // Raises each level to at least the error of the next finer one: 3, 5, 2 becomes 5, 5, 2.
    for (int l = V3D_HF_LEVELS - 2; l >= 0; --l)
        e[l] = e[l] > e[l + 1] ? e[l] : e[l + 1];
    // Spreads runs of equal errors into even ramps, working from the finest level up. For 8, 2, 2,
    // 2 the run starts at i = 3, finds j = 0 and has delta 6 over n = 3 steps, giving 8, 6, 4, 2.
    for (int i = V3D_HF_LEVELS - 1; i > 0;) {
        float v = e[i];
        int j = i - 1;
        while (j >= 0 && e[j] == v)
            --j;
        // The run reaches level 0, so no larger error exists to ramp towards and twice the value
        // is used: 5, 5, 2 ends as 10, 5, 2. A completely flat patch stays at zero.
        if (j < 0) {
            e[0] = 2 * v;
            j = 0;
        }
        int n = i - j;
        float delta = e[j] - v;
        for (int k = 0; k < n; ++k)
            e[i - k] = float(k) * delta / float(n) + v;
        i = j;
    }
}

void V3D_SetHeightfieldTile(V3DTERRAIN* terrain, int tx, int ty, V3DHFTILE* tile) {
    V3DHFWINDOW* w = Window(terrain);
    if (!w || tx < 0 || tx > 15 || ty < 0 || ty > 15)
        return;
    // A tile already in the slot is replaced but not freed, so the caller must keep its own
    // pointer to it.
    w->tiles[ty * 16 + tx] = tile;
    if (tile) {
        w->minHeight = std::fmin(w->minHeight, tile->minHeight);
        w->maxHeight = std::fmax(w->maxHeight, tile->maxHeight);
    }
    // Points the slot's 16 patch records at the new tile and recomputes the height range from all
    // tiles, which is what lets the range shrink when a tile is removed.
    V3D_UpdateHeightfieldLayout(terrain);
}

void V3D_ClearHeightfieldTile(V3DTERRAIN* terrain, int tx, int ty) {
    V3D_SetHeightfieldTile(terrain, tx, ty, nullptr);
}

// Rebuilds what is derived from the tiles, origin and cell size: the height range and the 64 x 64
// patch records. It has to run after any of those change, since the triangle collection and disc
// flattening read the records, not the tiles.
void V3D_UpdateHeightfieldLayout(V3DTERRAIN* terrain) {
    V3DHFWINDOW* w = Window(terrain);
    if (!w)
        return;
    w->minHeight = 1e38f;
    w->maxHeight = -1e38f;
    float d = w->cellSize;
    for (int ty = 0; ty < 16; ++ty)
        for (int tx = 0; tx < 16; ++tx) {
            V3DHFTILE* tile = w->tiles[ty * 16 + tx];
            if (tile) {
                w->minHeight = std::fmin(w->minHeight, tile->minHeight);
                w->maxHeight = std::fmax(w->maxHeight, tile->maxHeight);
            }
            auto tileX = float(tx * 128 * d + w->originX), tileY = float(ty * 128 * d + w->originY);
            for (int pr = 0; pr < 4; ++pr)
                for (int pc = 0; pc < 4; ++pc) {
                    // Records form one grid over the window, not groups per tile: tile (2, 1) with
                    // patch column 3, row 0 lands at column 11, row 4.
                    V3DHFPATCHRECORD& rec = w->patches[(4 * ty + pr) * V3D_HF_PATCHES + 4 * tx + pc];
                    rec.recordWord = w->recordWord;
                    rec.data = tile ? &tile->patches[pr * 4 + pc] : nullptr;
                    // A patch without a tile gets null data and state 2, and its coordinates below
                    // are left as they were. Readers must therefore test data before using x0 or
                    // y0.
                    rec.state = tile ? 0 : 2;
                    if (!tile)
                        continue;
                    rec.x0 = tileX + pc * 32 * d;
                    rec.x1 = rec.x0 + 32 * d;
                    rec.y0 = float(pr * 32 * d + tileY);
                    rec.y1 = rec.y0 + 32 * d;
                }
        }
}

// Changes only the cell size. The far edge and patch records keep the old spacing until
// V3D_ResetHeightfieldOrigin and then V3D_UpdateHeightfieldLayout are called.
void V3D_SetHeightfieldScale(V3DTERRAIN* terrain, float value) {
    if (V3DHFWINDOW* w = Window(terrain))
        w->cellSize = value * 4;
}

void V3D_ResetHeightfieldOrigin(V3DTERRAIN* terrain) {
    V3DHFWINDOW* w = Window(terrain);
    if (!w)
        return;
    w->originX = w->originY = w->cellSize * 0;
    // The far edge is 2048 cells from the origin: a cell size of 4 gives 8192. Patch records are
    // not moved here, so a layout update has to follow.
    w->farX = w->farY = w->cellSize * 2048 + w->originX;
}

// The window advances by one tile, which empties tile column 15 for the caller to fill; the
// opposite scroll empties column 0. The Y scrolls do the same with rows.
void V3D_ScrollHeightfieldPlusX(V3DTERRAIN* terrain) {
    Scroll(terrain, 1, 0);
}
void V3D_ScrollHeightfieldMinusX(V3DTERRAIN* terrain) {
    Scroll(terrain, -1, 0);
}
void V3D_ScrollHeightfieldPlusY(V3DTERRAIN* terrain) {
    Scroll(terrain, 0, 1);
}
void V3D_ScrollHeightfieldMinusY(V3DTERRAIN* terrain) {
    Scroll(terrain, 0, -1);
}

// ---- Heights and edits ----------------------------------------------------------------------------------------------

float V3D_GetHeightfieldHeight(V3DTERRAIN* terrain, double x, double y) {
    V3DHFWINDOW* w = Window(terrain);
    HfCell cell;
    // Zero is also a valid height, so a caller cannot tell a miss from ground at level zero.
    if (!w || !LocateHf(w, x, y, &cell))
        return 0.0f;
    const V3DHFPATCH* p = cell.patch;
    // Corners are passed in order around the cell together with its parity, so that the height
    // follows the triangle split used for rays and collection.
    return V3D_InterpolateCell(At(p, cell.r, cell.c), At(p, cell.r, cell.c + 1), At(p, cell.r + 1, cell.c + 1),
                               At(p, cell.r + 1, cell.c), cell.fx, cell.fy, ((cell.c + cell.r) & 1) != 0);
}

float V3D_GetHeightfieldHeightAboveFloor(V3DTERRAIN* terrain, double x, double y) {
    V3DHFWINDOW* w = Window(terrain);
    HfCell cell;
    // The lookup comes first so that a point without ground gives 0 instead of the floor height.
    if (!w || !LocateHf(w, x, y, &cell))
        return 0.0f;
    float h = V3D_GetHeightfieldHeight(terrain, x, y);
    return h > w->floorHeight ? h : w->floorHeight;
}

void V3D_FlattenHeightfieldDisc(V3DTERRAIN* terrain, float radius, double x, double y) {
    V3DHFWINDOW* w = Window(terrain);
    if (!w || w->cellSize <= 0)
        return;
    // Read once before any edit, since the loops below overwrite the very points it comes from.
    float h0 = V3D_GetTerrainHeight(terrain, x, y);
    // Between the radius and 1.2 times the radius the disc blends into the surrounding ground.
    float r2 = radius * 1.2f, d = w->cellSize;
    // Turns a world interval into patch indices clamped to 0 to 63. The loops include the upper
    // index, so they may visit a patch beyond the disc, where the distance test leaves the points
    // alone.
    auto range = [&](double centre, float origin, int* lo, int* hi) {
        *lo = Trunc32((float(centre - radius) - origin) / (32 * d));
        *hi = Trunc32((float(centre + radius) - origin) / (32 * d)) + 1;
        *lo = *lo < 0 ? 0 : *lo > 63 ? 63 : *lo;
        *hi = *hi < 0 ? 0 : *hi > 63 ? 63 : *hi;
    };
    int x0, x1, y0, y1;
    range(x, w->originX, &x0, &x1);
    range(y, w->originY, &y0, &y1);
    for (int gy = y0; gy <= y1; ++gy)
        for (int gx = x0; gx <= x1; ++gx) {
            V3DHFPATCHRECORD& rec = w->patches[gy * V3D_HF_PATCHES + gx];
            if (!rec.data)
                continue;
            float py = rec.y0;
            for (int i = 0; i < N; ++i, py += d) {
                float px = rec.x0;
                for (int j = 0; j < N; ++j, px += d) {
                    float dx = px - float(x), dy = py - float(y);
                    float dist = V3D_FastSqrt(dx * dx + dy * dy);
                    float& h = rec.data->heights[i * N + j];
                    if (dist < radius)
                        h = h0;
                    else if (dist < r2) {
                        // Goes from 0 at the radius to 1 at the outer edge. With radius 10 the
                        // outer edge is 12, so a point at distance 11 gets half the centre height
                        // and half its own.
                        float t = (dist - radius) / (r2 - radius);
                        h = (1 - t) * h0 + t * h;
                    }
                }
            }
        }
}

// Takes a point by its column and row in the whole window. A point on a patch edge is stored in up
// to four patches, and all copies must be written or a crack opens between them.
void V3D_SetHeightfieldSample(V3DTERRAIN* terrain, int column, int row, float height) {
    V3DHFWINDOW* w = Window(terrain);
    if (!w)
        return;
    // Writes point (pr, pc) of the patch holding global column gx, row gy, when that tile is present.
    auto put = [w, height](int gx, int gy, int pr, int pc) {
        // Also absorbs the neighbour writes below at the window's border, where column - 1 or row
        // - 1 is negative.
        if (gx < 0 || gy < 0 || gx >= 2048 || gy >= 2048)
            return;
        // The upper bits select the tile, the next two the patch and the low five the point.
        // Column 160 is tile 1, patch 1, point 0; its copy through column 159 is tile 1, patch 0,
        // point 32.
        V3DHFTILE* tile = w->tiles[(gy >> 7) * 16 + (gx >> 7)];
        if (tile)
            tile->patches[((gy >> 5) & 3) * 4 + ((gx >> 5) & 3)].heights[pr * N + pc] = height;
    };
    put(column, row, row & 31, column & 31);
    if ((column & 31) == 0)
        put(column - 1, row, row & 31, 32);
    if ((row & 31) == 0)
        put(column, row - 1, 32, column & 31);
    // The diagonal neighbour shares only this corner, so neither of the two writes above reaches
    // it.
    if ((column & 31) == 0 && (row & 31) == 0)
        put(column - 1, row - 1, 32, 32);
}

// ---- Shared queries -------------------------------------------------------------------------------------------------

void V3D_CollectTerrainTriangles(V3DTERRAIN* terrain, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                                 const double* box) {
    if (!terrain)
        return;
    if (terrain->kind == 3)
        return V3D_CollectDisplacementTriangles(terrain, pool, head, origin, box);
    V3DHFWINDOW* w = Window(terrain);
    if (!w || w->cellSize <= 0)
        return;
    double d = w->cellSize;
    // Gives the range of units touched by an interval, clamped to 0 to top. An interval from 10 to
    // 21 with base 0 and unit 4 gives 2 and 6; the cell loops stop before the upper value, so they
    // visit cells 2 to 5.
    auto span = [](double lo, double hi, double base, double unit, int top, int* a, int* b) {
        *a = Trunc32((lo - base) / unit);
        *b = Trunc32((hi - base) / unit) + 1;
        *a = *a < 0 ? 0 : *a > top ? top : *a;
        *b = *b < 0 ? 0 : *b > top ? top : *b;
    };
    int gx0, gx1, gy0, gy1;
    span(box[0], box[3], w->originX, 32 * d, 63, &gx0, &gx1);
    span(box[1], box[4], w->originY, 32 * d, 63, &gy0, &gy1);
    // Collected triangles are relative to origin, so the cell test compares in that frame. The
    // patch test below still uses world heights.
    float zMin = float(box[2] - origin[2]), zMax = float(box[5] - origin[2]);
    for (int gy = gy0; gy <= gy1; ++gy)
        for (int gx = gx0; gx <= gx1; ++gx) {
            const V3DHFPATCHRECORD& rec = w->patches[gy * V3D_HF_PATCHES + gx];
            const V3DHFPATCH* p = rec.data;
            // One comparison with the stored height range skips all the cells of a patch that lies
            // wholly above or below the box.
            if (!p || p->minHeight > box[5] || p->maxHeight < box[2])
                continue;
            int c0, c1, r0, r1;
            span(box[0], box[3], rec.x0, d, 32, &c0, &c1);
            span(box[1], box[4], rec.y0, d, 32, &r0, &r1);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) {
                    float k[4] = {At(p, r, c), At(p, r, c + 1), At(p, r + 1, c + 1), At(p, r + 1, c)};
                    float lo = 1e38f, hi = -1e38f;
                    for (float& h : k) {
                        // The subtraction happens in double and only the small result is narrowed,
                        // which keeps precision far from the world origin.
                        h = float(h - origin[2]);
                        lo = std::fmin(lo, h);
                        hi = std::fmax(hi, h);
                    }
                    if (lo > zMax || hi < zMin)
                        continue;
                    auto x0 = float(rec.x0 + c * d - origin[0]), y0 = float(rec.y0 + r * d - origin[1]);
                    auto s = float(d);
                    const float corner[4][3] = {
                        {x0, y0, k[0]}, {x0 + s, y0, k[1]}, {x0 + s, y0 + s, k[2]}, {x0, y0 + s, k[3]}};
                    // Both triangles of a cell are added once the cell passes, so the list may
                    // contain some that miss the box.
                    for (const int* tri : ((c + r) & 1) ? kOdd : kEven) {
                        auto* t = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool));
                        // When the pool gives nothing the triangle is left out, and the list built
                        // so far remains valid.
                        if (!t)
                            continue;
                        memset(t, 0, sizeof *t);
                        memcpy(t->corner0, corner[tri[0]], 12);
                        memcpy(t->corner1, corner[tri[1]], 12);
                        memcpy(t->corner2, corner[tri[2]], 12);
                        // Triangles are pushed in front of whatever the list already holds, so the
                        // caller must set the head before the first call.
                        t->next = *head;
                        *head = t;
                    }
                }
        }
}

int V3D_RayTriangleIntersectF(const float* t0, const float* t1, const float* t2, const float* origin,
                              const float* direction, float* t, float* u, float* v) {
    return RayTriangleIn(t0, t1, t2, origin, direction, 1e-6f, t, u, v);
}

namespace {

// The kind-0 ray from S along the unit direction, cell by cell, nearest triangle hit before best.
int HeightfieldRay(V3DHFWINDOW* w, const float* S, const float* dir, float best, double* hitX, double* hitY,
                   double* hitZ, float* distance, float* normal) {
    // Only x and y are needed, because the early rejection below and the walk both work on the
    // ground plane.
    float E[2] = {S[0] + dir[0] * best, S[1] + dir[1] * best};
    if (std::fmin(S[0], E[0]) > w->farX || w->originX > std::fmax(S[0], E[0]) || std::fmin(S[1], E[1]) > w->farY ||
        w->originY > std::fmax(S[1], E[1]))
        return 0;
    double d = w->cellSize;
    const double base[2] = {w->originX, w->originY};
    const int32_t last[2] = {Trunc32((w->farX - w->originX) / d), Trunc32((w->farY - w->originY) / d)};
    int cell[2], stepOf[2], end[2];
    double next[2], inc[2];
    for (int a = 0; a < 2; ++a) {
        // The ray may start outside the window. Such cells are stepped over until the walk enters
        // it.
        cell[a] = Trunc32((S[a] - base[a]) / d);
        stepOf[a] = dir[a] > 0 ? 1 : -1;
        end[a] = dir[a] > 0 ? last[a] : -1;
        // A ray almost parallel to an axis gets a crossing distance too large to be chosen, which
        // also avoids dividing by nearly zero.
        if (std::fabs(dir[a]) > 1e-6f) {
            // Distance along the ray to the first boundary on this axis, then the spacing between
            // boundaries. With cell size 4, base 0, start 5 and direction 0.5, the boundary at 8
            // is 6 away and later ones follow every 8.
            next[a] = ((cell[a] + (dir[a] > 0 ? 1 : 0)) * d + base[a] - S[a]) / dir[a];
            inc[a] = d / std::fabs(dir[a]);
        } else {
            next[a] = 1e30;
            inc[a] = 0;
        }
    }
    bool found = false;
    float e1[3] = {}, e2[3] = {};
    // Each pass crosses one column or row towards its end: the walk is bounded by the cells to the ends.
    int64_t passes = std::abs(int64_t(cell[0]) - end[0]) + std::abs(int64_t(cell[1]) - end[1]) + 2;
    for (int64_t pass = 0; pass < passes; ++pass) {
        // Looking up the cell's centre keeps rounding at a boundary from selecting the
        // neighbouring cell.
        double cx = base[0] + (cell[0] + 0.5) * d, cy = base[1] + (cell[1] + 0.5) * d;
        HfCell hc;
        if (cell[0] >= 0 && cell[1] >= 0 && cell[0] < 2048 && cell[1] < 2048 && LocateHf(w, cx, cy, &hc)) {
            const V3DHFPATCH* p = hc.patch;
            auto x0 = float(base[0] + cell[0] * d), y0 = float(base[1] + cell[1] * d), s = float(d);
            int c = hc.c, r = hc.r;
            const float corner[4][3] = {{x0, y0, At(p, r, c)},
                                        {x0 + s, y0, At(p, r, c + 1)},
                                        {x0 + s, y0 + s, At(p, r + 1, c + 1)},
                                        {x0, y0 + s, At(p, r + 1, c)}};
            for (const int* tri : ((c + r) & 1) ? kOdd : kEven) {
                const float *t0 = corner[tri[0]], *t1 = corner[tri[1]], *t2 = corner[tri[2]];
                float t, u, v;
                // The negated comparisons reject NaN as well as hits behind the start or no nearer
                // than the best so far.
                if (!V3D_RayTriangleIntersectF(t0, t1, t2, S, dir, &t, &u, &v) || !(t > 0) || !(t < best))
                    continue;
                // Lowering best makes the second triangle compete with this hit and also shortens
                // the rest of the walk.
                best = t;
                *hitX = (1.0 - u - v) * t0[0] + double(u) * t1[0] + double(v) * t2[0];
                *hitY = (1.0 - u - v) * t0[1] + double(u) * t1[1] + double(v) * t2[1];
                *hitZ = (1.0 - u - v) * t0[2] + double(u) * t1[2] + double(v) * t2[2];
                // Edges of the nearest triangle are kept so that the normal is worked out once,
                // after the walk.
                for (int i = 0; i < 3; ++i) {
                    e1[i] = t1[i] - t0[i];
                    e2[i] = t2[i] - t1[i];
                }
                found = true;
            }
        }
        // Steps over whichever boundary comes first; on a tie x goes first and y follows in the
        // next pass.
        int a = next[0] <= next[1] ? 0 : 1;
        // Neither axis will be crossed, as with a vertical ray, so the starting cell was the only
        // candidate.
        if (next[a] >= 1e30)
            break;
        double t = next[a];
        cell[a] += stepOf[a];
        next[a] += inc[a];
        // Once the boundary just crossed lies beyond best, no later cell can hold a nearer hit.
        if (t > best || cell[a] == end[a])
            break;
    }
    // On a miss the hit position, distance and normal are left untouched.
    if (!found)
        return 0;
    *distance = best;
    if (normal) {
        EdgeNormal(e1, e2, normal);
    }
    return 1;
}

}  // namespace

int V3D_PickTerrain(V3DTERRAIN* terrain, V3DCAMERA* camera, int screenX, int screenY, float maxDistance, double* hitX,
                    double* hitY, double* hitZ, float* distance, float* normal) {
    if (!terrain || !camera)
        return 0;
    if (terrain->kind == 3)
        return V3D_PickDisplacementTerrain(camera, terrain, screenX, screenY, maxDistance, hitX, hitY, hitZ, distance,
                                           normal);
    V3DHFWINDOW* w = Window(terrain);
    float start[3], dir[3];
    if (!w || w->cellSize <= 0 || !V3D_GetPickRay(start, dir, camera, screenX, screenY))
        return 0;
    float S[3];
    // The pick ray's start is an offset from the camera, so the camera's position is added in
    // double before narrowing.
    for (int i = 0; i < 3; ++i)
        S[i] = float(camera->posD[i] + start[i]);
    // On a heightfield the ray reaches as far as the camera's farDist; maxDistance goes to the
    // kind-3 call.
    return HeightfieldRay(w, S, dir, camera->farDist, hitX, hitY, hitZ, distance, normal);
}

int V3D_TerrainRayTest(V3DTERRAIN* terrain, const double* start, const double* end, float limit, double* hitX,
                       double* hitY, double* hitZ, float* distance, float* normal) {
    if (!terrain || !start || !end)
        return 0;
    if (terrain->kind == 3)
        return V3D_IntersectDisplacementSegment(terrain, start, end, limit, hitX, hitY, hitZ, distance, normal);
    V3DHFWINDOW* w = Window(terrain);
    const double d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero length would divide by zero below. The negated test also catches NaN, and the last
    // one an infinite length.
    if (!w || w->cellSize <= 0 || !(length > 0.0) || !std::isfinite(length))
        return 0;
    const float S[3] = {float(start[0]), float(start[1]), float(start[2])};
    const float dir[3] = {float(d[0] / length), float(d[1] / length), float(d[2] / length)};
    // The direction has unit length, so distances are in world units and the segment's length
    // bounds the search: a limit of 80 on a segment of 50 searches 50.
    const float best = std::fmin(limit, float(length));
    return HeightfieldRay(w, S, dir, best, hitX, hitY, hitZ, distance, normal);
}
