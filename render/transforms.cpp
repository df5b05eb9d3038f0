// Transforms, viewport and 2D screen rectangle, clears, depth surfaces and render textures.
#include <cmath>
#include <cstring>

#include "render/render_local.h"

using namespace gfx;

namespace {

// Keeps the device's transforms, viewport, clear values and render targets in step with copies
// held in g_v3d, which the getters read instead of asking the device. Setters such as those for
// the world matrix and the viewport flush the pending batch first, so queued geometry is drawn
// under the values it was queued with. The first switch to a render texture or depth surface saves
// the one in use and null puts it back, so switches can be chained but not nested. Depth surfaces
// for render textures are looked up by size and made on demand.
void Transpose(const V3DMATRIX* in, float out[16]) {
    // Element 3 of the input lands in element 12 of the output, where Direct3D's row-vector layout
    // keeps the x translation. Input and output must not overlap, as nothing is buffered.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = in->m[j * 4 + i];
}

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

uint8_t ChannelByte(float v) {
    // Truncated toward zero and cut to the lowest 8 bits (values outside 0..1 wrap, as the packing always did).
    return uint8_t(int32_t(v * 255.0f) & 0xFF);
}

}  // namespace

// Needs a live device: unlike the other setters it makes no context check and flushes nothing.
// Each 64-byte copy is sixteen floats.
void V3D_SetIdentityTransforms() {
    memcpy(g_v3d.world, kIdentity, 64);
    memcpy(g_v3d.view, kIdentity, 64);
    memcpy(g_v3d.projection, kIdentity, 64);
    g_v3d.device->SetTransform(TS_WORLD, g_v3d.world);
    g_v3d.device->SetTransform(TS_VIEW, g_v3d.view);
    g_v3d.device->SetTransform(TS_PROJECTION, g_v3d.projection);
}

void V3D_SetWorldMatrix(const V3DMATRIX* matrix) {
    if (!V3D_HasContext() || !matrix)
        return;
    // The flush must precede the change to g_v3d.world, or vertices already batched would be drawn
    // with the new matrix.
    V3D_FlushBatchIfNotFlushing();
    Transpose(matrix, g_v3d.world);
    g_v3d.device->SetTransform(TS_WORLD, g_v3d.world);
}

void V3D_SetViewMatrix(const V3DMATRIX* matrix) {
    if (!V3D_HasContext() || !matrix)
        return;
    V3D_FlushBatchIfNotFlushing();
    Transpose(matrix, g_v3d.view);
    g_v3d.device->SetTransform(TS_VIEW, g_v3d.view);
}

void V3D_SetProjectionMatrix(const V3DMATRIX* matrix) {
    if (!V3D_HasContext() || !matrix)
        return;
    float scratch[16];
    Transpose(matrix, scratch);
    // An unchanged projection returns before the flush, so setting the same one repeatedly does
    // not break up the batch. The comparison is bytewise: 0 and -0 count as different, which costs
    // just a redundant set.
    if (memcmp(scratch, g_v3d.projection, 64) == 0)
        return;
    V3D_FlushBatchIfNotFlushing();
    memcpy(g_v3d.projection, scratch, 64);
    g_v3d.device->SetTransform(TS_PROJECTION, g_v3d.projection);
}

void V3D_SetTextureMatrix(int projected, const V3DMATRIX* matrix, int stage, int coordinateCount) {
    // The stage indexes g_v3d.stage below, so it is limited to the eight texture stages first.
    if (!V3D_HasContext() || stage < 0 || stage > 7)
        return;
    float m[16];
    uint32_t flags;
    if (matrix) {
        Transpose(matrix, m);
        flags = projected ? TTFF_PROJECTED : 0;
        // Any count other than 1, 3 or 4 is treated as two coordinates.
        flags |= coordinateCount == 1   ? TTFF_COUNT1
                 : coordinateCount == 3 ? TTFF_COUNT3
                 : coordinateCount == 4 ? TTFF_COUNT4
                                        : TTFF_COUNT2;
    } else {
        // A null matrix turns the transform off; if the cached flags say it is off already, no
        // device call is made.
        if (g_v3d.stage[stage][TSS_TEXTURETRANSFORMFLAGS] == TTFF_DISABLE)
            return;
        memcpy(m, kIdentity, 64);
        flags = 0;
    }
    V3D_SetTextureStageState(stage, TSS_TEXTURETRANSFORMFLAGS, flags);
    g_v3d.device->SetTransform(TS_TEXTURE0 + uint32_t(stage), m);
}

int V3D_SetViewport(int x, int y, int width, int height) {
    if (!V3D_HasContext())
        return 0;
    V3D_FlushBatchIfNotFlushing();
    // Every call puts the depth range back to 0..1, so a custom range has to be set after the
    // viewport, and again after a render target switch, which also comes through here.
    g_v3d.viewport = Viewport{uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), 0.0f, 1.0f};
    Result r = g_v3d.device->SetViewport(g_v3d.viewport);
    // Right and bottom are exclusive: x 10 with width 100 covers 10 up to 110.
    g_v3d.screenLeft = x;
    g_v3d.screenRight = x + width;
    g_v3d.screenTop = y;
    g_v3d.screenBottom = y + height;
    return r;
}

void V3D_GetViewport(int* x, int* y, int* width, int* height) {
    const Viewport& v = g_v3d.viewport;
    if (x)
        *x = int(v.x);
    if (y)
        *y = int(v.y);
    if (width)
        *width = int(v.width);
    if (height)
        *height = int(v.height);
}

void V3D_SetDepthRange(float minimum, float maximum) {
    if (!V3D_HasContext())
        return;
    V3D_FlushBatchIfNotFlushing();
    // Changes just the two depth limits and resends the whole viewport, leaving the position, size
    // and screen rectangle alone.
    g_v3d.viewport.minZ = minimum;
    g_v3d.viewport.maxZ = maximum;
    g_v3d.device->SetViewport(g_v3d.viewport);
}

void V3D_GetScreenRect(int* left, int* right, int* top, int* bottom) {
    if (left)
        *left = g_v3d.screenLeft;
    if (right)
        *right = g_v3d.screenRight;
    if (top)
        *top = g_v3d.screenTop;
    if (bottom)
        *bottom = g_v3d.screenBottom;
}

void V3D_GetRenderTargetSize(int* width, int* height) {
    if (width)
        *width = g_v3d.targetWidth;
    if (height)
        *height = g_v3d.targetHeight;
}

void V3D_SetClearColor(float red, float green, float blue, float alpha) {
    // Packed as alpha, red, green, blue from the high byte down: red 1, green 0.5, blue 0, alpha 1
    // give 0xFFFF7F00, since 127.5 is truncated to 127.
    g_v3d.clearColor = uint32_t(ChannelByte(alpha)) << 24 | uint32_t(ChannelByte(red)) << 16 |
                       uint32_t(ChannelByte(green)) << 8 | ChannelByte(blue);
}

void V3D_GetClearColor(float* red, float* green, float* blue, float* alpha) {
    // Returns the stored bytes, not the floats that were set: 0.5 was kept as 127 and comes back
    // as about 0.498.
    uint32_t c = g_v3d.clearColor;
    if (red)
        *red = float((c >> 16) & 0xFF) / 255.0f;
    if (green)
        *green = float((c >> 8) & 0xFF) / 255.0f;
    if (blue)
        *blue = float(c & 0xFF) / 255.0f;
    if (alpha)
        *alpha = float(c >> 24) / 255.0f;
}

void V3D_ResetClearStencil() {
    g_v3d.clearStencil = 0;
}
int V3D_GetClearStencil() {
    return g_v3d.clearStencil;
}

void V3D_Clear(int target, int zbuffer, int stencil) {
    if (!V3D_HasContext())
        return;
    // Direct3D fails the entire clear if stencil is requested without a stencil buffer, so the
    // request is dropped and the colour and depth parts still happen.
    if (g_v3d.stencilBits == 0)
        stencil = 0;
    uint32_t flags = (target ? CLEAR_TARGET : 0) | (zbuffer ? CLEAR_ZBUFFER : 0) | (stencil ? CLEAR_STENCIL : 0);
    if (!flags)
        return;
    // Batched geometry belongs before the clear; flushed later, it would be drawn on top of the
    // cleared target.
    V3D_FlushBatchIfNotFlushing();
    g_v3d.device->Clear(flags, g_v3d.clearColor, 1.0f, uint32_t(g_v3d.clearStencil));
    if (stencil)
        V3D_SetRenderState(RS_STENCILREF, 0);
}

int V3D_IsDepthFormatSupported(int32_t format) {
    if (!V3D_HasContext())
        return 0;
    // Asks about the first adapter's hardware device, with the current display format as the mode
    // the depth format must work with.
    return !Failed(g_v3d.d3d->CheckDeviceFormat(0, DEVTYPE_HAL, uint32_t(g_v3d.displayFormat), USAGE_DEPTHSTENCIL,
                                                RTYPE_SURFACE, uint32_t(format)));
}

V3DDEPTHSURFACE* V3D_CreateDepthSurface(int width, int height, int32_t format) {
    if (!V3D_HasContext() || width <= 0 || height <= 0)
        return nullptr;
    auto* s = static_cast<V3DDEPTHSURFACE*>(V3D_Calloc(sizeof(V3DDEPTHSURFACE)));
    if (!s)
        return nullptr;
    s->width = width;
    s->height = height;
    s->format = format;
    if (Failed(g_v3d.device->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), uint32_t(format),
                                                       MULTISAMPLE_NONE, 0, 0, &s->surface)) ||
        !s->surface) {
        // The device surface was not obtained, so just the record is freed; it has not entered the
        // list yet.
        V3D_Free(s);
        return nullptr;
    }
    V3D_ListAddTail(g_v3d.depthSurfaces, nullptr, 0, s);
    return s;
}

void V3D_DestroyDepthSurface(V3DDEPTHSURFACE* surface) {
    if (!surface)
        return;
    if (V3D_HasContext()) {
        // Both lists hold plain pointers to the record, so it leaves them before being freed. An
        // entry left in depthBySize would be handed out again for the next render texture of that
        // size.
        V3D_ListRemoveData(g_v3d.depthSurfaces, surface);
        V3D_KeyListRemoveData(g_v3d.depthBySize, surface);
    }
    if (surface->surface)
        surface->surface->Release();
    V3D_Free(surface);
}

int V3D_ResizeDepthSurface(V3DDEPTHSURFACE* surface, int width, int height, int create) {
    if (!V3D_HasContext() || !surface)
        return 0;
    if (surface->surface)
        surface->surface->Release();
    // Cleared at once so that the record never holds a released pointer, even when create is 0 or
    // the creation below fails. The record itself stays valid in its lists throughout.
    surface->surface = nullptr;
    surface->width = width;
    surface->height = height;
    // With create 0 the call just drops the device surface and notes the new size; a later call
    // with create set makes the surface again in the same format.
    if (!create)
        return 1;
    return !Failed(g_v3d.device->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), uint32_t(surface->format),
                                                           MULTISAMPLE_NONE, 0, 0, &surface->surface)) &&
           surface->surface;
}

void V3D_SetDepthSurface(V3DDEPTHSURFACE* surface) {
    if (!V3D_HasContext())
        return;
    V3D_SettleStates();
    if (surface) {
        // Saved on the first switch only. Going from surface A to B and then to null therefore
        // restores the original, not A.
        if (!g_v3d.savedDepth)
            g_v3d.device->GetDepthStencilSurface(&g_v3d.savedDepth);
        g_v3d.device->SetDepthStencilSurface(surface->surface);
    } else if (g_v3d.savedDepth) {
        g_v3d.device->SetDepthStencilSurface(g_v3d.savedDepth);
        // GetDepthStencilSurface added a reference, which is given back once the device holds the
        // surface again. The null then lets the next switch save afresh.
        g_v3d.savedDepth->Release();
        g_v3d.savedDepth = nullptr;
    }
}

void V3D_SetRenderTarget(V3DTEXTURE* texture) {
    if (!V3D_HasContext())
        return;
    V3D_SettleStates();
    if (texture) {
        // The target and its viewport are saved together, and only when leaving the original
        // target, so a chain of textures does not overwrite them.
        if (!g_v3d.savedRenderTarget) {
            g_v3d.device->GetRenderTarget(0, &g_v3d.savedRenderTarget);
            V3D_GetViewport(&g_v3d.savedViewport[0], &g_v3d.savedViewport[1], &g_v3d.savedViewport[2],
                            &g_v3d.savedViewport[3]);
        }
        // Direct3D 9 does not allow a texture to be sampled while it is being rendered to, so it
        // is unbound before it becomes the target.
        V3D_UnbindTexture(texture);
        g_v3d.device->SetRenderTarget(0, texture->surface);
        g_v3d.targetWidth = texture->width;
        g_v3d.targetHeight = texture->height;
        // Comes after the target change because Direct3D resets the viewport to the full target
        // there; this brings g_v3d and the screen rectangle into line.
        V3D_SetViewport(0, 0, texture->width, texture->height);
    } else if (g_v3d.savedRenderTarget) {
        g_v3d.device->SetRenderTarget(0, g_v3d.savedRenderTarget);
        g_v3d.savedRenderTarget->Release();
        g_v3d.savedRenderTarget = nullptr;
        g_v3d.targetWidth = g_v3d.width;
        g_v3d.targetHeight = g_v3d.height;
        // Restores the saved position and size after the target, as the target change would
        // otherwise replace them.
        V3D_SetViewport(g_v3d.savedViewport[0], g_v3d.savedViewport[1], g_v3d.savedViewport[2], g_v3d.savedViewport[3]);
    }
}

int V3D_SetRenderTargetWithDepth(V3DTEXTURE* texture) {
    if (!V3D_HasContext() || !texture)
        return 0;
    V3D_SettleStates();
    V3D_SetRenderTarget(texture);
    // Packs the size into one key: 512 x 256 gives 33554688. Keys stay distinct while heights are
    // below 65536.
    int32_t key = texture->width * 65536 + texture->height;
    void* found = nullptr;
    auto* depth = V3D_KeyListFind(key, g_v3d.depthBySize, &found) >= 0 ? static_cast<V3DDEPTHSURFACE*>(found) : nullptr;
    if (!depth) {
        // Tried in order and the first supported one wins: formats with stencil lead, and 16-bit
        // depth is the last resort.
        static const int32_t kCandidates[] = {V3D_FMT_D24S8, V3D_FMT_D24X4S4, V3D_FMT_D32, V3D_FMT_D24X8, V3D_FMT_D16};
        int32_t format = 0;
        for (int32_t f : kCandidates)
            if (V3D_IsDepthFormatSupported(f)) {
                format = f;
                break;
            }
        if (!format)
            return 0;
        depth = V3D_CreateDepthSurface(texture->width, texture->height, format);
        if (!depth)
            return 0;  // creation failure: no surface to set (a null one would mean "back to the saved one")
        // Kept for reuse, so later textures of the same size share this depth surface and its
        // contents.
        V3D_KeyListAddTail(g_v3d.depthBySize, key, 0, depth);
    }
    V3D_SetDepthSurface(depth);
    return 1;
}

V3DTEXTURE* V3D_CreateRenderTexture(const V3DFORMAT* format, int width, int height, int autoMipmaps) {
    if (!V3D_HasContext() || !format || width <= 0 || height <= 0)
        return nullptr;
    auto* t = V3D_AllocTextureRecord();
    if (!t)
        return nullptr;
    memset(t, 0, sizeof *t);
    t->width = width;
    t->height = height;
    t->depth = 1;
    t->levels = 1;
    // This value is passed to CreateTexture as the level count, where 0 asks Direct3D for the full
    // mipmap chain and 1 for a single level.
    t->faces = autoMipmaps ? 0 : 1;
    t->invWidth = 1.0f / float(width);
    t->invHeight = 1.0f / float(height);
    // Counts the top level only: 256 x 256 at 4 bytes per pixel is 262144, with or without
    // mipmaps.
    t->byteSize = width * height * format->bytesPerPixel;
    t->flags = V3D_TEX_RENDERTARGET | (autoMipmaps ? V3D_TEX_AUTOMIPMAP : 0);
    t->lastUsedFrame = g_v3d.frame - 2;
    t->format = format;
    t->refCount = 1;
    uint32_t usage = USAGE_RENDERTARGET | (autoMipmaps ? USAGE_AUTOGENMIPMAP : 0);
    if (Failed(g_v3d.device->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(t->faces), usage,
                                           uint32_t(format->code), POOL_DEFAULT, &t->deviceTexture)) ||
        !t->deviceTexture || Failed(t->deviceTexture->GetSurfaceLevel(0, &t->surface))) {
        // The record was zeroed, so a non-null pointer here means the texture was created but its
        // top-level surface could not be fetched.
        if (t->deviceTexture)
            t->deviceTexture->Release();
        V3D_FreeTextureRecordMemory(t);
        return nullptr;
    }
    V3D_ListAddTail(g_v3d.textures, nullptr, 0, t);
    // Listed twice: among all textures and among the render textures, whose default-pool memory
    // does not survive a device reset.
    V3D_ListAddTail(g_v3d.renderTextures, nullptr, 0, t);
    return t;
}

// Drops the saved references without setting them back on the device. Direct3D 9 cannot reset
// while such references to its surfaces are held; nulling them makes the next switch save the
// current ones.
void V3D_ReleaseSavedTargets() {
    if (g_v3d.savedDepth)
        g_v3d.savedDepth->Release();
    if (g_v3d.savedRenderTarget)
        g_v3d.savedRenderTarget->Release();
    g_v3d.savedDepth = nullptr;
    g_v3d.savedRenderTarget = nullptr;
}

void V3D_CubeFaceDirection(int face, float u, float v, float direction[3]) {
    if (!direction)
        return;
    // Maps 0..1 to -1..1, so the centre of a face gives s and t of 0. On face 0, u 1 and v 0.5
    // give (1, 0, -1), or about (0.707, 0, -0.707) once normalised.
    float s = 2.0f * u - 1.0f, t = 2.0f * v - 1.0f;
    float d[3];
    switch (face) {
        case 0:
            d[0] = 1;
            d[1] = -t;
            d[2] = -s;
            break;
        case 1:
            d[0] = -1;
            d[1] = -t;
            d[2] = s;
            break;
        case 2:
            d[0] = s;
            d[1] = 1;
            d[2] = t;
            break;
        case 3:
            d[0] = s;
            d[1] = -1;
            d[2] = -t;
            break;
        case 4:
            d[0] = s;
            d[1] = -t;
            d[2] = 1;
            break;
        case 5:
            d[0] = -s;
            d[1] = -t;
            d[2] = -1;
            break;
        // An unknown face number gives the +x axis rather than leaving the output unset.
        default:
            d[0] = 1;
            d[1] = 0;
            d[2] = 0;
            break;
    }
    // One component is always 1 or -1, so the length is at least 1 and the division cannot be by
    // zero.
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i)
        direction[i] = d[i] / length;
}
