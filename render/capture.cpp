// Pixels between the screen and textures or files: the device cursor, cursors built from textures, back-buffer
// copies into render targets, render-target read-back, and screenshots as TGA and JPEG files.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "core/alloc.h"
#include "platform/window/window.h"
#include "render/render_local.h"
#include "render/v3d_capture.h"

// Moves pixels out of the context's back buffer, front buffer and render targets, and turns
// texture regions into cursors. Public functions first check for an open context, then clip the
// requested area, since the device calls get no other bounds check here. Read-back follows one
// path: copy into a temporary plain surface, lock it, walk the rows by pitch, unlock, release.
// Screenshots add a file to that path, with the TGA and JPEG writers sharing the gamma table and
// the front-buffer helper. Sizes, window offset and the render-target list all come from g_v3d.
V3DTEXTURE* V3D_SceneScreenTexture = nullptr;
// These globals start null. IsRenderTarget refuses null, so the copies and stretches that use them
// do nothing until each one points to a registered render target.
V3DTEXTURE* V3D_WorkTexture = nullptr;
V3DTEXTURE* V3D_ImpostorTexture = nullptr;
V3DTEXTURE* V3D_ScreenCopyTexture = nullptr;

using namespace gfx;

namespace {

constexpr uint32_t kCursorImmediateUpdate = 1;

// Bytes per pixel of the formats read-back knows; any other format reads nothing.
struct FormatBytes {
    int32_t code;
    int32_t bytes;
};
const FormatBytes kFormatBytes[] = {
    {27, 1},  {28, 1},         {41, 1},         {50, 1},  {52, 1}, {61, 1},  {23, 2},  {24, 2},  {25, 2},   {26, 2},
    {29, 2},  {30, 2},         {40, 2},         {51, 2},  {60, 2}, {70, 2},  {73, 2},  {80, 2},  {81, 2},   {111, 2},
    {117, 2}, {0x32595559, 2}, {0x59565955, 2}, {20, 3},  {21, 4}, {22, 4},  {31, 4},  {32, 4},  {33, 4},   {34, 4},
    {35, 4},  {62, 4},         {63, 4},         {64, 4},  {65, 4}, {67, 4},  {71, 4},  {75, 4},  {77, 4},   {79, 4},
    {82, 4},  {83, 4},         {112, 4},        {114, 4}, {36, 8}, {110, 8}, {113, 8}, {115, 8}, {116, 16},
};

int BytesOf(int32_t code) {
    for (const FormatBytes& f : kFormatBytes)
        if (f.code == code)
            return f.bytes;
    // Zero doubles as the "unknown format" answer; V3D_ReadRenderTexture tests for it and returns
    // null rather than guess a row size.
    return 0;
}

// A render target of the context with its level-0 surface.
bool IsRenderTarget(V3DTEXTURE* t) {
    // A texture qualifies by address: the pointer itself must be in the context's list. The
    // surface test comes first because callers pass t->surface straight to the device after a true
    // result.
    if (!t || !t->surface || !g_v3d.renderTextures)
        return false;
    for (V3DLISTNODE* n = g_v3d.renderTextures->head; n; n = n->next)
        if (n->data == t)
            return true;
    return false;
}

struct Region {
    int x, y, width, height;
};

// Clips a cursor region to the texture: negative starts shrink it; false when nothing is left.
bool ClipCursorRegion(const V3DTEXTURE* t, int sx, int sy, int width, int height, Region* out) {
    // The size is reduced while the start is still negative, so the order inside the statement
    // matters. With sx = -8 and width 32, the region becomes sx = 0 and width 24; with sx = 50 on
    // a texture 64 wide, the later limit cuts 32 to 14.
    if (sx < 0)
        width += sx, sx = 0;
    if (sy < 0)
        height += sy, sy = 0;
    if (sx >= t->width || sy >= t->height)
        return false;
    if (width > t->width - sx)
        width = t->width - sx;
    if (height > t->height - sy)
        height = t->height - sy;
    // A start far enough below zero leaves a width or height of zero or less, which is caught
    // here.
    if (width < 1 || height < 1)
        return false;
    *out = Region{sx, sy, width, height};
    return true;
}

// Converts the region of a read-locked level into A8R8G8B8 rows: the first texture row at `target`, each next row
// `step` bytes further (negative for bottom-up images). False when no converter exists.
bool ConvertRegion(const V3DTEXTURE* t, const uint8_t* bits, int pitch, const Region& r, uint8_t* target,
                   ptrdiff_t step) {
    // V3D_PixelConvert is given no format, so the converter has to be selected before the first
    // row is converted. On false, nothing has been written to the target.
    if (!V3D_PixelSelectConverter(-1, &t->format->desc, V3D_CVT_A8R8G8B8, nullptr))
        return false;
    const int bpp = t->format->bytesPerPixel;
    // Offsets are computed as ptrdiff_t because the step may be negative. For r.y = 2, r.x = 3, a
    // pitch of 256 and 4 bytes per pixel, the first row is read from byte 2 * 256 + 3 * 4 = 524.
    for (int row = 0; row < r.height; ++row)
        V3D_PixelConvert(bits + ptrdiff_t(r.y + row) * pitch + ptrdiff_t(r.x) * bpp, target + row * step, r.width);
    return true;
}

}  // namespace

void V3D_BuildGammaTable(float gamma, uint8_t table[256]) {
    // The exponent is the inverse of gamma, so values above 1 brighten; zero or a negative gamma
    // gives the identity table.
    const double g = gamma > 0.0f ? 1.0 / double(gamma) : 1.0;
    for (int i = 0; i < 256; ++i) {
        // Adding 0.5 rounds to nearest when the value is cut to int. With gamma 2, entry 64 is
        // sqrt(64 / 255) * 255 + 0.5 = 128.2, stored as 128. Entry 255 reaches 255.5, which the
        // limit in the next step brings back to 255.
        const double v = std::pow(double(i) / 255.0, g) * 255.0 + 0.5;
        table[i] = uint8_t(v > 255.0 ? 255 : int(v));
    }
}

// ---- Cursor ---------------------------------------------------------------------------------------------------------

void V3D_ShowCursor(int show) {
    if (V3D_HasContext())
        g_v3d.device->ShowCursor(show);
}

void V3D_SetCursorPosition(int x, int y) {
    if (!V3D_HasContext())
        return;
    // Callers pass coordinates relative to the client area, while the device expects screen
    // coordinates in windowed mode. With the client area at x = 100, a position of 20 becomes 120.
    if (g_v3d.windowed)
        x += g_v3d.windowX, y += g_v3d.windowY;
    g_v3d.device->SetCursorPosition(x, y, kCursorImmediateUpdate);
}

void V3D_SetCursorTexture(V3DTEXTURE* texture, int hotX, int hotY, int sourceX, int sourceY) {
    Region r;
    // The region is at most 32 x 32 and may come out smaller at a texture edge; the scratch
    // surface is then created at the clipped size.
    if (!V3D_HasContext() || !texture || !texture->format || !ClipCursorRegion(texture, sourceX, sourceY, 32, 32, &r))
        return;
    Surface* scratch = nullptr;
    if (Failed(g_v3d.device->CreateOffscreenPlainSurface(uint32_t(r.width), uint32_t(r.height), FMT_A8R8G8B8,
                                                         POOL_SCRATCH, &scratch)))
        return;
    LockedRect out{};
    void* bits = nullptr;
    int pitch = 0;
    if (!Failed(scratch->LockRect(&out, nullptr, 0))) {
        if (V3D_LockTextureRead(texture, 0, 0, &bits, &pitch)) {
            ConvertRegion(texture, static_cast<const uint8_t*>(bits), pitch, r, static_cast<uint8_t*>(out.bits),
                          out.pitch);
            V3D_UnlockTexture(texture, 0, 0);
        }
        // Both locks are released before the surface goes to the device, which has to read it.
        scratch->UnlockRect();
        g_v3d.device->SetCursorProperties(uint32_t(hotX), uint32_t(hotY), scratch);
    }
    scratch->Release();
}

intptr_t V3D_CreateCursorFromTexture(V3DTEXTURE* texture, int hotX, int hotY, int sourceX, int sourceY, int width,
                                     int height) {
    Region r;
    // Capping the size at 32 keeps the conversion inside the fixed image below: at most 32 pixels
    // of 4 bytes fill one 128-byte row, and row 31 lands at 3968 - 31 * 128 = 0. A return of 0
    // means that no cursor was made.
    if (!V3D_HasContext() || !texture || !texture->format ||
        !ClipCursorRegion(texture, sourceX, sourceY, width < 32 ? width : 32, height < 32 ? height : 32, &r))
        return 0;
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(texture, 0, 0, &bits, &pitch))
        return 0;
    // A 32 x 32 bottom-up image: texture row 0 goes to the last row (byte 3968), each next row 128 bytes lower. What
    // lies outside the region stays transparent, and so does everything when no converter exists.
    uint8_t image[4096] = {};
    ConvertRegion(texture, static_cast<const uint8_t*>(bits), pitch, r, image + 3968, -128);
    V3D_UnlockTexture(texture, 0, 0);
    return reinterpret_cast<intptr_t>(wnd::CreateColorCursor(image, hotX, hotY));
}

// ---- Back-buffer copies ---------------------------------------------------------------------------------------------

void V3D_CopyBackBufferToTexture(V3DTEXTURE* texture) {
    if (!V3D_HasContext() || !IsRenderTarget(texture) || texture->width < 1 || texture->height < 1)
        return;
    // Drawing still waiting in the batch has to reach the back buffer before the copy, or it would
    // be absent from the texture.
    V3D_FlushBatchIfAny();
    // When the sizes match, null rectangles copy the whole surface. Otherwise the texture's own
    // size is taken from the top-left corner of the back buffer, so the picture is cropped and not
    // scaled.
    if (texture->width == g_v3d.width && texture->height == g_v3d.height) {
        g_v3d.device->StretchRect(g_v3d.backBuffer, nullptr, texture->surface, nullptr, TEXF_NONE);
        return;
    }
    const Rect r{0, 0, texture->width, texture->height};
    g_v3d.device->StretchRect(g_v3d.backBuffer, &r, texture->surface, &r, TEXF_NONE);
}

void V3D_CopyBackBufferToSceneTexture() {
    if (!V3D_HasContext() || !IsRenderTarget(V3D_SceneScreenTexture))
        return;
    g_v3d.device->StretchRect(g_v3d.backBuffer, nullptr, V3D_SceneScreenTexture->surface, nullptr, TEXF_NONE);
}

void V3D_CopyBackBufferRect(V3DTEXTURE* texture, int width, int height, int sourceX, int sourceY, int targetX,
                            int targetY) {
    if (!V3D_HasContext() || !IsRenderTarget(texture))
        return;
    // One width and one height serve both rectangles, so each limit below shrinks source and
    // target together and the copy stays unscaled. A source start of -10 with width 100 copies 90
    // pixels from column 0. A negative target start is moved to 0 and leaves the source as it is.
    if (sourceX < 0)
        width += sourceX, sourceX = 0;
    if (sourceY < 0)
        height += sourceY, sourceY = 0;
    if (width > g_v3d.width - sourceX)
        width = g_v3d.width - sourceX;
    if (height > g_v3d.height - sourceY)
        height = g_v3d.height - sourceY;
    if (targetX < 0)
        targetX = 0;
    if (targetY < 0)
        targetY = 0;
    if (width > texture->width - targetX)
        width = texture->width - targetX;
    if (height > texture->height - targetY)
        height = texture->height - targetY;
    if (width < 1 || height < 1)
        return;
    const Rect source{sourceX, sourceY, sourceX + width, sourceY + height};
    const Rect target{targetX, targetY, targetX + width, targetY + height};
    // Flushed only after the clipping has left something to copy, so an empty request does not
    // break up the batch.
    V3D_FlushBatchIfAny();
    g_v3d.device->StretchRect(g_v3d.backBuffer, &source, texture->surface, &target, TEXF_NONE);
}

namespace {

// A filtered stretch of a render target's top-left width x height into the top-left of another.
void StretchInto(V3DTEXTURE* copy, V3DTEXTURE* texture, int width, int height, int targetWidth, int targetHeight) {
    if (!V3D_HasContext() || !IsRenderTarget(texture) || !IsRenderTarget(copy))
        return;
    // Source and target are limited independently, so clipping one of them changes the scale. A
    // 512-wide request from a 256-wide texture into a 128-wide target halves the picture instead
    // of quartering it.
    const Rect source{0, 0, width < texture->width ? width : texture->width,
                      height < texture->height ? height : texture->height};
    const Rect target{0, 0, targetWidth < copy->width ? targetWidth : copy->width,
                      targetHeight < copy->height ? targetHeight : copy->height};
    if (source.right < 1 || source.bottom < 1 || target.right < 1 || target.bottom < 1)
        return;
    g_v3d.device->StretchRect(texture->surface, &source, copy->surface, &target, TEXF_LINEAR);
}

}  // namespace

void V3D_StretchToScreenCopy(V3DTEXTURE* texture, int width, int height, int targetWidth, int targetHeight) {
    StretchInto(V3D_ScreenCopyTexture, texture, width, height, targetWidth, targetHeight);
}

void V3D_StretchToWork(V3DTEXTURE* texture, int width, int height, int targetWidth, int targetHeight) {
    StretchInto(V3D_WorkTexture, texture, width, height, targetWidth, targetHeight);
}

void* V3D_ReadRenderTexture(V3DTEXTURE* texture, int x, int y, int width, int height) {
    if (!V3D_HasContext() || !IsRenderTarget(texture) || !texture->format)
        return nullptr;
    // Returns a block from V3D_Malloc that the caller owns, with rows packed without padding: a
    // region 100 pixels wide at 4 bytes each has its second row at byte 400. Null means an unknown
    // format, an empty region, a failed device call or no memory.
    const int bpp = BytesOf(texture->format->code);
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (width > texture->width - x)
        width = texture->width - x;
    if (height > texture->height - y)
        height = texture->height - y;
    if (!bpp || width < 1 || height < 1)
        return nullptr;
    Surface* plain = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the target,
    // so the whole texture is copied even for a small region.
    if (Failed(g_v3d.device->CreateOffscreenPlainSurface(uint32_t(texture->width), uint32_t(texture->height),
                                                         uint32_t(texture->format->code), POOL_SYSTEMMEM, &plain)))
        return nullptr;
    uint8_t* result = nullptr;
    LockedRect locked{};
    if (!Failed(g_v3d.device->GetRenderTargetData(texture->surface, plain)) &&
        !Failed(plain->LockRect(&locked, nullptr, LOCK_READONLY))) {
        result = static_cast<uint8_t*>(V3D_Malloc(size_t(width) * size_t(height) * size_t(bpp)));
        // The null test sits in the loop condition so that a failed allocation still passes
        // through the unlock and release below.
        for (int row = 0; result && row < height; ++row)
            memcpy(result + size_t(row) * size_t(width) * size_t(bpp),
                   static_cast<const uint8_t*>(locked.bits) + ptrdiff_t(y + row) * locked.pitch + ptrdiff_t(x) * bpp,
                   size_t(width) * size_t(bpp));
        plain->UnlockRect();
    }
    plain->Release();
    return result;
}

// ---- Screenshots ----------------------------------------------------------------------------------------------------

namespace {

// The front buffer in a scratch A8R8G8B8 surface (desktop-sized when windowed), locked read-only over the rectangle
// (x, y, width, height of the window's client area), cut to the surface. Released by the destructor.
class FrontBufferCopy {
public:
    ~FrontBufferCopy() {
        if (surface_) {
            // A null bits pointer means the surface was never locked, so this covers a Fetch that
            // failed at any of its steps.
            if (locked_.bits)
                surface_->UnlockRect();
            surface_->Release();
        }
    }
    // The rectangle of the picture to write, cut to the surface; false when it is empty.
    static bool Area(int x, int y, int width, int height, Rect* out, int* surfaceWidth, int* surfaceHeight) {
        const bool windowed = g_v3d.windowed != 0;
        *surfaceWidth = windowed ? g_v3d.adapter->desktopWidth : g_v3d.width;
        *surfaceHeight = windowed ? g_v3d.adapter->desktopHeight : g_v3d.height;
        // In windowed mode the front buffer is the whole desktop, so the client offset is added. A
        // client area of 800 x 600 at (100, 50) gives the rectangle 100, 50, 900, 650. Limiting
        // both edges, instead of start and size, drops just the part that lies off the surface.
        const int ox = windowed ? g_v3d.windowX : 0, oy = windowed ? g_v3d.windowY : 0;
        auto limit = [](int v, int high) { return v < 0 ? 0 : v > high ? high : v; };
        *out = Rect{limit(x + ox, *surfaceWidth), limit(y + oy, *surfaceHeight), limit(x + ox + width, *surfaceWidth),
                    limit(y + oy + height, *surfaceHeight)};
        return out->right > out->left && out->bottom > out->top;
    }
    // Area must run first, as it supplies the rectangle and the surface size. The lock covers only
    // the rectangle, so Row(0) begins at its top-left pixel and not at the corner of the screen.
    bool Fetch(const Rect& area, int surfaceWidth, int surfaceHeight) {
        if (Failed(g_v3d.device->CreateOffscreenPlainSurface(uint32_t(surfaceWidth), uint32_t(surfaceHeight),
                                                             FMT_A8R8G8B8, POOL_SCRATCH, &surface_)))
            return false;
        if (Failed(g_v3d.device->GetFrontBufferData(0, surface_)))
            return false;
        if (Failed(surface_->LockRect(&locked_, &area, LOCK_READONLY))) {
            locked_.bits = nullptr;
            return false;
        }
        return true;
    }
    const uint8_t* Row(int row) const {
        return static_cast<const uint8_t*>(locked_.bits) + ptrdiff_t(row) * locked_.pitch;
    }

private:
    Surface* surface_ = nullptr;
    LockedRect locked_{0, nullptr};
};

// Writes a TGA of width x height: rows handed out by `row` (top first), four bytes a pixel blue, green, red, alpha.
template <typename RowFn>
int WriteTga(FILE* file, int width, int height, float gamma, RowFn row) {
    // Byte 2 set to 2 marks uncompressed true colour, and byte 16 gives 24 bits per pixel. Sizes
    // are stored low byte first, so a width of 1920 (0x780) becomes 0x80, 0x07.
    uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 24, 0, 0, 0, 0};
    header[12] = uint8_t(width), header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height), header[15] = uint8_t(height >> 8);
    header[16] = 24;
    header[17] = 0;
    uint8_t table[256];
    V3D_BuildGammaTable(gamma, table);
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<uint8_t> line(size_t(width) * 3);
    // A descriptor byte of 0 puts the image origin at the bottom left, so the rows are written
    // from last to first. The first short write ends the loop.
    for (int y = height - 1; ok && y >= 0; --y) {
        const uint8_t* src = row(y);
        for (int x = 0; x < width; ++x) {
            // TGA keeps blue, green, red, the same order as the source, so just the fourth byte is
            // dropped.
            line[size_t(x) * 3] = table[src[x * 4]];
            line[size_t(x) * 3 + 1] = table[src[x * 4 + 1]];
            line[size_t(x) * 3 + 2] = table[src[x * 4 + 2]];
        }
        ok = fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    return ok ? 0 : -1;
}

struct JpegErrorExit {
    // The manager must stay the first member: OnJpegError gets a pointer to it and casts that back
    // to the whole structure.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
    // libjpeg does not expect error_exit to return, so control jumps back to the setjmp in
    // EncodeJpeg.
    longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1);
}

// Encodes the locked rectangle as RGB scan lines; false on a libjpeg error. One compressor per call.
bool EncodeJpeg(FILE* file, const FrontBufferCopy& copy, int width, int height, float gamma, int quality) {
    jpeg_compress_struct info;
    JpegErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    // Built before setjmp so that a jump does not skip its destructor. An object with a destructor
    // should not be added between setjmp and the last libjpeg call.
    std::vector<uint8_t> line(size_t(width) * 3);
    uint8_t table[256];
    V3D_BuildGammaTable(gamma, table);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so they come after it, and the quality comes after
    // the defaults, which would otherwise replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = copy.Row(y);
        for (int x = 0; x < width; ++x) {
            // Red and blue change places here, because the surface holds blue first and JCS_RGB
            // wants red first. Rows go top to bottom, the reverse of WriteTga.
            line[size_t(x) * 3] = table[src[x * 4 + 2]];
            line[size_t(x) * 3 + 1] = table[src[x * 4 + 1]];
            line[size_t(x) * 3 + 2] = table[src[x * 4]];
        }
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Image files are always new: an existing name or a link in its place (which would let the capture create or
// truncate whatever it points at) is refused, and the caller picks another name.
FILE* CreateNewFile(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "wb");
    // On success the stream owns the descriptor and fclose closes it; when fdopen fails, it has to
    // be closed by hand.
    if (!file)
        close(fd);
    return file;
}

}  // namespace

// Returns 0 on success, -2 when the file cannot be created, so that the caller may try another
// name, and -1 for other failures. The TGA and JPEG savers share these codes.
int V3D_SaveScreenTGA(const char* path, float gamma) {
    if (!V3D_HasContext() || !path)
        return -1;
    Rect area;
    int sw = 0, sh = 0;
    if (!FrontBufferCopy::Area(0, 0, g_v3d.width, g_v3d.height, &area, &sw, &sh))
        return -1;
    FILE* file = CreateNewFile(path);
    if (!file)
        return -2;
    int result = -1;
    {
        FrontBufferCopy copy;
        if (copy.Fetch(area, sw, sh))
            result = WriteTga(file, area.right - area.left, area.bottom - area.top, gamma,
                              [&](int row) { return copy.Row(row); });
    }
    // fclose writes out what is still buffered, so a full disk may show up only here; its failure
    // overrides an earlier success.
    if (fclose(file) != 0)
        result = -1;
    return result;
}

int V3D_SaveRenderTextureTGA(V3DTEXTURE* texture, const char* path, float gamma, int width, int height) {
    if (!V3D_HasContext() || !path || !IsRenderTarget(texture) || !texture->format)
        return -1;
    // Four bytes a pixel with blue, green and red first.
    const int32_t code = texture->format->code;
    // WriteTga reads four bytes per pixel in a fixed order, so other formats are refused before a
    // file is created.
    if (code != V3D_FMT_A8R8G8B8 && code != V3D_FMT_X8R8G8B8)
        return -1;
    if (width > texture->width)
        width = texture->width;
    if (height > texture->height)
        height = texture->height;
    if (width < 1 || height < 1)
        return -1;
    FILE* file = CreateNewFile(path);
    if (!file)
        return -2;
    int result = -1;
    Surface* plain = nullptr;
    if (!Failed(g_v3d.device->CreateOffscreenPlainSurface(uint32_t(texture->width), uint32_t(texture->height),
                                                          uint32_t(code), POOL_SYSTEMMEM, &plain))) {
        LockedRect locked{};
        const Rect area{0, 0, width, height};
        if (!Failed(g_v3d.device->GetRenderTargetData(texture->surface, plain)) &&
            !Failed(plain->LockRect(&locked, &area, LOCK_READONLY))) {
            result = WriteTga(file, width, height, gamma, [&](int row) {
                return static_cast<const uint8_t*>(locked.bits) + ptrdiff_t(row) * locked.pitch;
            });
            plain->UnlockRect();
        }
        plain->Release();
    }
    if (fclose(file) != 0)
        result = -1;
    return result;
}

int V3D_SaveImpostorTextureTGA(const char* path, float gamma) {
    // Checked here because the size is read from the texture before V3D_SaveRenderTextureTGA makes
    // its own checks.
    if (!V3D_ImpostorTexture)
        return -1;
    return V3D_SaveRenderTextureTGA(V3D_ImpostorTexture, path, gamma, V3D_ImpostorTexture->width,
                                    V3D_ImpostorTexture->height);
}

int V3D_SaveScreenJPEG(const char* path, float gamma, int quality, int x, int y, int width, int height) {
    if (!V3D_HasContext() || !path)
        return -1;
    Rect area;
    int sw = 0, sh = 0;
    if (!FrontBufferCopy::Area(x, y, width, height, &area, &sw, &sh))
        return -1;
    FILE* file = CreateNewFile(path);
    if (!file)
        return -2;
    int result = -1;
    {
        FrontBufferCopy copy;
        if (copy.Fetch(area, sw, sh) &&
            EncodeJpeg(file, copy, area.right - area.left, area.bottom - area.top, gamma, quality))
            result = 0;
    }
    if (fclose(file) != 0)
        result = -1;
    return result;
}

int V3D_SaveScreenJPEGFull(const char* path, float gamma, int quality) {
    return V3D_SaveScreenJPEG(path, gamma, quality, 0, 0, V3D_HasContext() ? g_v3d.width : 0,
                              V3D_HasContext() ? g_v3d.height : 0);
}
