// The graphics-device stand-in: factory, device and resource interfaces the renderer draws through, and the backend
// table.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace gfx {

// Every device object is reference counted: creation hands out one reference, Release drops one and destroys the
// object at zero. AddRef/Release return the count left.
class Object {
public:
    virtual ~Object() = default;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

struct Rect {
    int32_t left, top, right, bottom;
};
struct Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};
struct LockedRect {
    int32_t pitch;
    void* bits;
};
struct LockedBox {
    int32_t rowPitch;
    int32_t slicePitch;
    void* bits;
};
struct DisplayMode {
    uint32_t width, height, refreshRate;
    uint32_t format;
};
struct GammaRamp {
    uint16_t red[256], green[256], blue[256];
};

// What an adapter says of itself.
struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint32_t driverVersionHigh;  // product << 16 | version
    uint32_t driverVersionLow;   // sub-version << 16 | build
    uint32_t vendorId, deviceId, subSysId, revision;
    uint8_t deviceIdentifier[16];
};

// The capability fields the renderer reads.
struct Caps {
    uint32_t devCaps;
    uint32_t rasterCaps;
    uint32_t textureFilterCaps;
    uint32_t stencilCaps;
    uint32_t presentationIntervals;
    uint32_t maxSimultaneousTextures;
    uint32_t maxAnisotropy;
    uint32_t maxUserClipPlanes;
    uint32_t vertexShaderVersion;
    uint32_t pixelShaderVersion;
    uint32_t maxVertexShaderConst;
    uint32_t declTypes;
};

// The present-parameter block kept for resets.
struct PresentParameters {
    uint32_t backBufferWidth, backBufferHeight, backBufferFormat, backBufferCount;
    uint32_t multiSampleType, multiSampleQuality;
    uint32_t swapEffect;
    intptr_t deviceWindow;  // opaque window handle of platform/window
    int32_t windowed;
    int32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;
};

class VertexBuffer : public Object {
public:
    // Locks size bytes at offset (0, 0: the whole buffer).
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};
class IndexBuffer : public Object {
public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};
class Surface : public Object {
public:
    // Locks the whole surface (rect null) or a rectangle of it; CPU memory of the recording backend.
    virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};
class VertexDeclaration : public Object {};
class VertexShader : public Object {};
class PixelShader : public Object {};
class Query : public Object {
public:
    virtual Result Issue(uint32_t flags) = 0;
    // kOk with the data, kFalse while not ready, kErrDeviceLost after a loss.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};
class StateBlock : public Object {
public:
    virtual Result Capture() = 0;
    virtual Result Apply() = 0;
};
class SwapChain : public Object {
public:
    virtual Result Present() = 0;
};

// 2D, cube (six faces) and volume textures share one interface; face is 0 except for cubes.
class Texture : public Object {
public:
    virtual Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t face, uint32_t level) = 0;
    virtual Result LockBox(uint32_t level, LockedBox* locked, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
    // Marks the whole face dirty so a managed texture uploads again.
    virtual Result AddDirtyRect(uint32_t face) = 0;
    virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
    virtual uint32_t GetLevelCount() = 0;
};

class Device : public Object {
public:
    virtual Result TestCooperativeLevel() = 0;
    virtual Result Reset(PresentParameters* params) = 0;
    virtual Result Present(const Rect* source, const Rect* dest, intptr_t window) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;

    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t stage, Texture* texture) = 0;
    virtual Result SetTransform(uint32_t type, const float matrix[16]) = 0;
    virtual Result SetViewport(const Viewport& viewport) = 0;
    virtual Result SetClipPlane(uint32_t index, const float plane[4]) = 0;
    virtual Result SetSoftwareVertexProcessing(int32_t on) = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;

    virtual Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t pool, VertexBuffer** out) = 0;
    virtual Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, uint32_t format, uint32_t pool,
                                     IndexBuffer** out) = 0;
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) = 0;
    virtual Result SetVertexDeclaration(VertexDeclaration* decl) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result SetIndices(IndexBuffer* buffer) = 0;
    virtual Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t startIndex, uint32_t primitiveCount) = 0;

    // Shader programs are named (e.g. "vs_plain") and carry their version token.
    virtual Result CreateVertexShader(const char* name, uint32_t version, VertexShader** out) = 0;
    virtual Result CreatePixelShader(const char* name, uint32_t version, PixelShader** out) = 0;
    virtual Result SetVertexShader(VertexShader* shader) = 0;
    virtual Result SetPixelShader(PixelShader* shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) = 0;

    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 uint32_t pool, Texture** out) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                     Texture** out) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool, Texture** out) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                             uint32_t quality, int32_t discard, Surface** out) = 0;
    // Getters add a reference that the caller releases.
    virtual Result GetDepthStencilSurface(Surface** out) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    virtual Result GetRenderTarget(uint32_t index, Surface** out) = 0;
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, Surface** out) = 0;
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               uint32_t filter) = 0;
    virtual Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) = 0;
    // Read-back: a lockable system-memory surface and the copy of a render target into it.
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                               Surface** out) = 0;
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* dest) = 0;
    // The last presented picture (without the gamma ramp) as A8R8G8B8 into a plain surface: the back buffer's size in
    // full-screen; in windowed mode the surface has the desktop's size and the picture lands at the window's client
    // origin, the rest staying as it was.
    virtual Result GetFrontBufferData(uint32_t swapChain, Surface* dest) = 0;
    // The hardware cursor.
    virtual Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) = 0;
    virtual int32_t ShowCursor(int32_t show) = 0;
    virtual Result EvictManagedResources() = 0;

    virtual Result CreateQuery(uint32_t type, Query** out) = 0;
    virtual Result CreateStateBlock(uint32_t type, StateBlock** out) = 0;
    virtual Result BeginStateBlock() = 0;
    virtual Result EndStateBlock(StateBlock** out) = 0;
    virtual Result CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) = 0;
};

// The adapters of the machine and the device creator.
class Factory : public Object {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* out) = 0;
    virtual Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                   uint32_t backBufferFormat, int32_t windowed) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                     uint32_t resourceType, uint32_t format) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                          uint32_t renderTargetFormat, uint32_t depthFormat) = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format, int32_t windowed,
                                              uint32_t type, uint32_t* qualityLevels) = 0;
    virtual Result CreateDevice(uint32_t adapter, uint32_t deviceType, intptr_t focusWindow, uint32_t behaviour,
                                PresentParameters* params, Device** out) = 0;
    // The adapter's video memory in bytes; 0 when the driver does not say.
    virtual uint64_t GetAdapterMemory(uint32_t adapter) = 0;
    // A driver-private escape: input goes to the adapter's driver, which writes its answer into output (the two
    // may be the same record). Drivers without that escape refuse it.
    virtual Result DriverEscape(uint32_t adapter, const void* input, uint32_t inputSize, void* output,
                                uint32_t outputSize) = 0;
};

// ---- Backend table --------------------------------------------------------------------------------------------------
// A backend is chosen by name ("record"; the desktop backend joins later). The selected backend's factory maker is
// what the renderer's loader calls.
using FactoryMaker = Factory* (*)(uint32_t sdkVersion);
struct Backend {
    const char* name;
    FactoryMaker create;
};
// The backend table; ends with a row whose name is null.
const Backend* Backends();
// Selects the backend by name; false (selection unchanged) for an unknown name. "record" is selected at start.
bool SelectBackend(const char* name);
const char* SelectedBackend();
// What the renderer calls in place of loading the system library: the maker of the selected backend, or null when no
// backend is available (the "library missing" case).
FactoryMaker LoadFactoryMaker();

}  // namespace gfx
