// The renderer's device layer: adapters and the device context, state caches, shaders, transforms, render targets,
// fixed-function presets, frames, device loss and occlusion queries. Main thread only; every call returns at once
// (0 or null) while no context is open.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/list.h"
#include "math/v3d_math.h"
#include "platform/gfx/gfx.h"
#include "render/v3d_texture.h"

// ---- Status codes ---------------------------------------------------------------------------------------------------
enum {
    V3D_OK = 0,
    V3D_ERR_NOT_INITIALISED = 3,
    V3D_ERR_BAD_ADAPTER = 4,
    V3D_ERR_CREATE_DEVICE = 7,
    V3D_ERR_VIEWPORT = 13,
    V3D_ERR_NO_ADAPTER = 21,
    V3D_ERR_NO_DIRECT3D = 29,
};

// ---- Adapters
// ---------------------------------------------------------------------------------------------------------
struct V3DADAPTER {
    int32_t ordinal;
    int32_t vendorClass;  // from the graphics-chip table, 0 when absent
    int32_t family;
    int32_t vendorId;
    int32_t deviceId;
    const char* displayName;  // table name, "NVIDIA NVPerfHUD", or null
    char* description;        // owned copy of the driver's description
    uint8_t deviceIdentifier[16];
    int32_t driverProduct, driverVersion, driverSubVersion, driverBuild;
    int32_t enumerated;  // set to 1 by enumeration
    int32_t windowedSupported;
    int32_t desktopWidth, desktopHeight, desktopFormat, desktopRefresh;
    V3DLIST* modes;  // V3DMODE records
    gfx::Caps caps;
    uint32_t deviceType;  // gfx::DEVTYPE_REF for a performance-analysis adapter, else DEVTYPE_HAL
};

struct V3DMODE {
    int32_t width, height;
    V3DLIST* formats;  // V3DMODEFORMAT, named by the format's description
};

struct V3DMODEFORMAT {
    int32_t format;
    int32_t multiSampleQualities;  // 0 when the check failed
    int32_t hasStencil;
    V3DLIST* refreshRates;  // value = rate
    V3DLIST* depthFormats;  // named by description, value = format
    V3DLIST* multiSample;   // at most one entry, value = the quality levels
};

// A row of the graphics-chip table: device id 0xFFFF matches any device of the vendor.
struct V3DGPUINFO {
    int32_t vendorId;
    int32_t deviceId;
    int32_t vendorClass;
    int32_t family;
    const char* name;
};
// First row whose vendor matches and whose device matches or is 0xFFFF; null when none.
const V3DGPUINFO* V3D_LookupGpu(int32_t vendorId, int32_t deviceId);

// Loads the graphics backend and lists the adapters: V3D_OK, V3D_ERR_NO_DIRECT3D (no backend, or the factory refused
// both interface versions) or V3D_ERR_NO_ADAPTER. Calling it again shuts the layer down first.
int V3D_Init();
// Destroys an open context, frees the adapter list and the callback lists and releases the factory.
void V3D_Shutdown();
V3DLIST* V3D_GetAdapters();  // V3DADAPTER records, valued with their ordinals; null before V3D_Init
// Opens the one device context (an open one is destroyed first): V3D_OK, V3D_ERR_NOT_INITIALISED,
// V3D_ERR_BAD_ADAPTER, V3D_ERR_CREATE_DEVICE or V3D_ERR_VIEWPORT (nothing is left open on failure). The window is
// an opaque handle of the window system; format and refresh rate are used in full-screen only; multisample n > 0
// asks for non-maskable multisampling at quality n - 1.
int V3D_CreateContext(int adapterIndex, intptr_t window, int width, int height, int32_t backBufferFormat,
                      int fullScreen, int32_t depthFormat, int refreshRate, int multisample);
void V3D_DestroyContext();
int V3D_IsContextOpen();
// Changes with every context opened (never 0 while one is open; 0 without one): what a caller keeps of a context's
// objects is stale once this differs from the value it noted.
uint32_t V3D_GetContextSerial();

// Present settings for the next context creation: swap effect 0 DISCARD, 1 FLIP, 2 COPY (others ignored);
// interval 1 to 4, anything else IMMEDIATE (reported as 0).
void V3D_SetSwapEffect(int kind, int fullScreen);
int V3D_GetSwapEffect(int fullScreen);
void V3D_SetPresentInterval(int fullScreen, int n);
int V3D_GetPresentInterval(int fullScreen);
void V3D_UpdateWindowRect();
void V3D_AllowInstancingHack(int flag);
int V3D_GetAllowInstancingHack();

// The window system's client rectangle in screen coordinates, supplied by the window code (the device layer holds
// the window only as an opaque value). Without a provider the rectangle is taken to be unchanged.
using V3DClientRectFn = bool (*)(intptr_t window, int* x, int* y, int* width, int* height);
void V3D_SetClientRectProvider(V3DClientRectFn provider);

struct V3DSWAPCHAIN {
    gfx::PresentParameters params;
    gfx::SwapChain* chain;
};
V3DSWAPCHAIN* V3D_CreateSwapChain(intptr_t window, int width, int height);
void V3D_DestroySwapChain(V3DSWAPCHAIN* chain);
void V3D_PresentSwapChain(V3DSWAPCHAIN* chain);

// Sets a power ramp (exponent 1 / gamma, 1 for gamma <= 0), saving the device's ramp the first time;
// V3D_RestoreGamma puts the saved ramp back (also done by context destruction).
void V3D_SetGamma(float gamma);
void V3D_RestoreGamma();
// Writes the context's switches and caches, one value a line, to an open file.
void V3D_DumpState(FILE* file);

gfx::Factory* V3D_GetDirect3D();
gfx::Device* V3D_GetDevice();
gfx::Surface* V3D_GetBackBufferSurface();
gfx::PresentParameters* V3D_GetPresentParameters();
uint32_t V3D_GetVertexShaderVersion();
uint32_t V3D_GetPixelShaderVersion();
int V3D_IsSoftwareVertexProcessingForced();
int V3D_HasHardwareInstancing();
int V3D_GetMaxSimultaneousTextures();
int V3D_CanMipFilter();
int V3D_CanWBuffer();
int V3D_CanTwoSidedStencil();
int V3D_GetMaxAnisotropy();
int V3D_GetMaxClipPlanes();
int V3D_GetStencilBits();
int V3D_IsDeviceLost();

// ---- Render-state, stage and sampler caches
// ---------------------------------------------------------------------------
struct V3DSTATEBLOCK {
    int32_t commandCount;
    int32_t commands[256][4];  // {kind, a, b, c}: 0 render state, 1 stage state, 2 sampler state, 3 texture unbound
    gfx::StateBlock* block;
};

// Render states are deferred: setting marks the state dirty (a value equal to the device's clears the mark); dirty
// states reach the device in ascending order before the next draw. Returns the previously wanted value.
uint32_t V3D_SetRenderState(uint32_t state, uint32_t value);
uint32_t V3D_GetRenderState(uint32_t state);
void V3D_FlushRenderStates();
void V3D_FlushStatesIfDirty();
void V3D_FlushBatchIfAny();
// Stage and sampler states are written through (after drawing a non-empty batch) when they change; they return the
// previous cached value.
uint32_t V3D_SetTextureStageState(int stage, uint32_t state, uint32_t value);
uint32_t V3D_SetSamplerState(int sampler, uint32_t state, uint32_t value);
uint32_t V3D_GetSamplerState(int sampler, uint32_t state);
uint32_t V3D_GetTextureTransformFlags(int stage);
// Binds a texture (or its substitute while it has no device data, or is locked and modified) to stage 0 to 7; a
// modified texture is marked dirty and rebound. Null unbinds.
void V3D_SetTexture(V3DTEXTURE* texture, int stage);
V3DTEXTURE* V3D_GetStage0Texture();
void V3D_RestoreDeviceState();
V3DSTATEBLOCK* V3D_CreateStateBlock();
void V3D_BeginStateBlock(V3DSTATEBLOCK* block);
void V3D_EndStateBlock(V3DSTATEBLOCK* block);
void V3D_ApplyStateBlock(V3DSTATEBLOCK* block);
// The saved state block (used by the movie renderer and the material code).
V3DSTATEBLOCK* V3D_CaptureSavedState(V3DSTATEBLOCK* saved);  // null: a new one is created; returns it
void V3D_ApplySavedState(V3DSTATEBLOCK* saved);
void V3D_FreeSavedState(V3DSTATEBLOCK* saved);
void V3D_DestroyStateBlocks();

// ---- Shaders
// ------------------------------------------------------------------------------------------------------------
struct V3DVSHADER {
    int32_t needsSoftware;
    gfx::VertexShader* shader;
};
struct V3DPSHADER {
    gfx::PixelShader* shader;
};
// Programs are named ("vs_plain") and carry their version token (0xFFFE0000 | major << 8 | minor for vertex
// programs, 0xFFFF.... for pixel programs).
inline constexpr uint32_t V3D_VS11 = 0xFFFE0101u, V3D_VS20 = 0xFFFE0200u, V3D_VS30 = 0xFFFE0300u;
inline constexpr uint32_t V3D_PS11 = 0xFFFF0101u, V3D_PS20 = 0xFFFF0200u, V3D_PS2X = 0xFFFF0201u,
                          V3D_PS30 = 0xFFFF0300u;
// Null without a context or for a token of the wrong kind; a pixel program above the adapter's version is refused
// without a device call. Selection and constants are applied at the next draw.
V3DVSHADER* V3D_CreateVertexShader(const char* program, uint32_t version);
void V3D_DestroyVertexShader(V3DVSHADER* shader);
void V3D_SetVertexShader(V3DVSHADER* shader);
void V3D_SetVertexShaderConstants(int count, const float* data, int first);
V3DPSHADER* V3D_CreatePixelShader(const char* program, uint32_t version);
void V3D_DestroyPixelShader(V3DPSHADER* shader);
void V3D_SetPixelShader(V3DPSHADER* shader);
void V3D_SetPixelShaderConstants(int count, const float* data, int first);
void V3D_ApplyVertexShader();
void V3D_ApplyPixelShader();
void V3D_InitVertexShaders();
void V3D_DestroyVertexShaders();
void V3D_InitPixelShaders();
void V3D_DestroyPixelShaders();

// ---- Transforms, viewport and render targets
// --------------------------------------------------------------------------
struct V3DDEPTHSURFACE {
    int32_t width, height, format;
    gfx::Surface* surface;
};
void V3D_SetWorldMatrix(const V3DMATRIX* matrix);
void V3D_SetViewMatrix(const V3DMATRIX* matrix);
void V3D_SetProjectionMatrix(const V3DMATRIX* matrix);
void V3D_SetTextureMatrix(int projected, const V3DMATRIX* matrix, int stage, int coordinateCount);
int V3D_SetViewport(int x, int y, int width, int height);
void V3D_GetViewport(int* x, int* y, int* width, int* height);
void V3D_SetDepthRange(float minimum, float maximum);
void V3D_GetScreenRect(int* left, int* right, int* top, int* bottom);
void V3D_GetRenderTargetSize(int* width, int* height);
void V3D_SetClearColor(float red, float green, float blue, float alpha);
void V3D_GetClearColor(float* red, float* green, float* blue, float* alpha);
void V3D_ResetClearStencil();
int V3D_GetClearStencil();
void V3D_Clear(int target, int zbuffer, int stencil);
int V3D_IsDepthFormatSupported(int32_t format);
V3DDEPTHSURFACE* V3D_CreateDepthSurface(int width, int height, int32_t format);
void V3D_DestroyDepthSurface(V3DDEPTHSURFACE* surface);
int V3D_ResizeDepthSurface(V3DDEPTHSURFACE* surface, int width, int height, int create);
void V3D_SetDepthSurface(V3DDEPTHSURFACE* surface);
void V3D_SetRenderTarget(V3DTEXTURE* texture);
int V3D_SetRenderTargetWithDepth(V3DTEXTURE* texture);
V3DTEXTURE* V3D_CreateRenderTexture(const V3DFORMAT* format, int width, int height, int autoMipmaps);
void V3D_CubeFaceDirection(int face, float u, float v, float direction[3]);

// ---- Fixed-function presets
// -----------------------------------------------------------------------------------------------
void V3D_SetBlendFunc(uint32_t source, uint32_t dest);
void V3D_SetBlendMode(int32_t mode);
void V3D_DisableBlend();
int32_t V3D_GetBlendMode();
#define V3D_RS_ACCESSOR(getter, setter) \
    uint32_t getter();                  \
    uint32_t setter(uint32_t value);
V3D_RS_ACCESSOR(V3D_GetZWrite, V3D_SetZWrite)
V3D_RS_ACCESSOR(V3D_GetZFunc, V3D_SetZFunc)
V3D_RS_ACCESSOR(V3D_GetAlphaTest, V3D_SetAlphaTest)
V3D_RS_ACCESSOR(V3D_GetAlphaRef, V3D_SetAlphaRef)
V3D_RS_ACCESSOR(V3D_GetAlphaFunc, V3D_SetAlphaFunc)
V3D_RS_ACCESSOR(V3D_GetBlendOp, V3D_SetBlendOp)
V3D_RS_ACCESSOR(V3D_GetStencilRef, V3D_SetStencilRef)
V3D_RS_ACCESSOR(V3D_GetStencilZFail, V3D_SetStencilZFail)
V3D_RS_ACCESSOR(V3D_GetStencilPass, V3D_SetStencilPass)
V3D_RS_ACCESSOR(V3D_GetStencilFunc, V3D_SetStencilFunc)
V3D_RS_ACCESSOR(V3D_GetCCWStencilZFail, V3D_SetCCWStencilZFail)
V3D_RS_ACCESSOR(V3D_GetCCWStencilPass, V3D_SetCCWStencilPass)
#undef V3D_RS_ACCESSOR
int V3D_GetWBuffer();
uint32_t V3D_SetWBuffer(int on);
int V3D_GetColorWrite();
uint32_t V3D_SetColorWrite(int on);
uint32_t V3D_GetSpecular();
uint32_t V3D_SetSpecular(int on);
uint32_t V3D_GetNormalizeNormals();
uint32_t V3D_SetNormalizeNormals(int on);
int V3D_GetStencilEnable();
uint32_t V3D_SetStencilEnable(int on);
int V3D_GetTwoSidedStencil();
uint32_t V3D_SetTwoSidedStencil(int on);
uint32_t V3D_GetStencilFail();
uint32_t V3D_SetStencilFailKeep();
uint32_t V3D_GetCCWStencilFail();
uint32_t V3D_SetCCWStencilFailKeep();
uint32_t V3D_GetCCWStencilFunc();
uint32_t V3D_SetCCWStencilFuncAlways();
uint32_t V3D_SetTextureFactor(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);
uint32_t V3D_SetBlendFactor(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);
void V3D_SetCullMode(uint32_t mode);
uint32_t V3D_GetCullMode();
void V3D_SetWireframe(int flag);
int V3D_GetWireframe();
void V3D_SetDepthBias(int flag);
void V3D_SetClipPlaneEnable(uint32_t mask);
void V3D_SetClipPlane(const float plane[4]);
int V3D_SetFog(float red, float green, float blue, float start, float end, float nearPlane, float farPlane);
void V3D_DisableFog();
uint32_t V3D_GetFogVertexMode();
// Fog distances read by the shader code.
void V3D_GetFogDistances(float* start, float* end, double* scale);

int V3D_SetTextureAddressing(uint32_t word);
uint32_t V3D_GetTextureAddressing();
void V3D_WrapTextureU(int stage);
void V3D_WrapTextureV(int stage);
void V3D_WrapTextureW(int stage);
void V3D_WrapTextureStage(int stage);
void V3D_ClampTextureU(int stage);
void V3D_ClampTextureV(int stage);
void V3D_ClampTextureW(int stage);
void V3D_ClampTextureStage(int stage);
void V3D_SetTexCoordIndex(int stage, int kind);
void V3D_SetTextureFilter(int stage, int on);
int V3D_GetTextureFilter(int stage);
void V3D_SetMipFilter(int stage, int on);
int V3D_GetMipFilter(int stage);
void V3D_SetAnisotropy(int value, int stage);
int V3D_GetAnisotropy(int stage);
void V3D_SetTrilinear(int stage, int on);
int V3D_GetTrilinear(int stage);
void V3D_ApplyTextureFilter(int stage);

void V3D_TexBlend_ModulateThreeTextures();
void V3D_TexBlend_Modulate();
void V3D_TexBlend_ModulateDiffuseAlpha();
void V3D_TexBlend_ModulateFactor();
void V3D_TexBlend_DotFactor();
void V3D_TexBlend_Factor();
void V3D_TexBlend_FactorTextureAlpha();
void V3D_TexBlend_DiffuseFactorBlend();
void V3D_TexBlend_ModulateNormalCoords();
void V3D_TexBlend_ModulateTwoTextures();
void V3D_TexBlend_ModulateTwoTextures2X();
void V3D_TexBlend_CameraPositionAddAlpha();
void V3D_TexBlend_TextureCameraPositionAlpha();
void V3D_TexBlend_CameraPositionModulateTwo();
void V3D_TexBlend_DiffuseAlphaThreeTextures();
void V3D_TexBlend_TextureModulate2X();
void V3D_TexBlend_TextureModulate2XCameraPosition();
void V3D_TexBlend_ModulateAdd();
void V3D_TexBlend_ModulateAlphaAddColor();
void V3D_TexBlend_BlendTextureAlpha();
void V3D_TexBlend_ModulateAlphaTwoTextures();
void V3D_TexBlend_DotProductFactor();
void V3D_TexBlend_DotProductFactorB();
void V3D_TexBlend_DotProductAdd();
void V3D_TexBlend_DotProductFactorModulate();
void V3D_TexBlend_ModulateAllStages();

// ---- Frames, device loss and reset
// -----------------------------------------------------------------------------------------
enum { V3D_STAT_DRAWCALLS = 0, V3D_STAT_PRIMITIVES = 1, V3D_STAT_COUNT = 15, V3D_HISTOGRAM_BUCKETS = 30 };
void V3D_BeginFrame(int clearTarget, int clearZ, int clearStencil);
void V3D_EndFrame(int present);
void V3D_Present();
void V3D_PresentRect(int sourceX, int sourceY, intptr_t window, int sourceWidth, int sourceHeight, int destX, int destY,
                     int destWidth, int destHeight);
// 1 when the device can be drawn to. While the device is lost it answers 0; once the device can be reset it releases
// every default-pool object, resets, restores them and the caches, calls the reset callbacks and still answers 0
// (the next call answers 1).
int V3D_CheckDevice();
void V3D_ResizeBackBuffer();
int V3D_GetFrameCounter();
// Frame statistics: counter i of V3D_STAT_COUNT, histogram bucket i of V3D_HISTOGRAM_BUCKETS (0 out of range).
int V3D_GetFrameStat(int index);
int V3D_GetTriangleHistogram(int bucket);
// Adds to a frame counter (the rendering code counts its own statistics here).
void V3D_AddFrameStat(int index, int amount);

using V3DDeviceCallback = void (*)(intptr_t user);
using V3DResizeCallback = void (*)(intptr_t user, int width, int height);
void V3D_AddResetCallback(V3DDeviceCallback callback, intptr_t user);
void V3D_RemoveResetCallback(V3DDeviceCallback callback);
void V3D_RemoveResizeCallback(V3DResizeCallback callback);
void V3D_HookAppResize(V3DResizeCallback callback);
void V3D_HookFlashDeviceLost(V3DDeviceCallback callback);
void V3D_UnhookFlashDeviceLost(V3DDeviceCallback callback);
void V3D_CallLostCallbacks();
void V3D_CallResetCallbacks();
void V3D_CallResizeCallbacks(int width, int height);

// ---- Occlusion queries
// ----------------------------------------------------------------------------------------------------
struct V3DQUERY {
    gfx::Query* query;  // null after a device loss
    int32_t state;      // 0 idle, 1 begun, 2 ended, 3 result known
    int32_t result;     // visible pixels, -1 until known
    int32_t userValue;
};
V3DQUERY* V3D_BeginQuery(int userValue);
void V3D_EndQuery(V3DQUERY* query);
void V3D_FreeQuery(V3DQUERY* query);
void V3D_SetQueryValue(V3DQUERY* query, int value);
int V3D_GetQueryValue(V3DQUERY* query);
// The visible pixel count, 1 when there is nothing to wait for (null, idle, or dropped by a device loss), -1 while
// the device has no answer yet. A begun query is ended first.
int V3D_GetQueryResult(V3DQUERY* query, int* userValue, int flush);
void V3D_InitQueries();
void V3D_ShutdownQueries();
void V3D_ReleaseQueries();
