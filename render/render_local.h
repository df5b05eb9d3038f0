// The device context record and helpers shared by the device layer's source files (nobody else includes this).
#pragma once

#include <cstdint>
#include <mutex>

#include "core/alloc.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"

struct V3DCONTEXT {
    gfx::Factory* d3d;
    gfx::Device* device;
    V3DADAPTER* adapter;  // null: no context
    intptr_t window;
    int32_t windowX, windowY;
    int32_t width, height;  // back buffer
    int32_t displayFormat, refreshRate, depthFormat, multisample, windowed;
    int32_t stencilBits;
    int32_t targetWidth, targetHeight;
    int32_t screenLeft, screenRight, screenTop, screenBottom;
    gfx::Surface* backBuffer;
    // capability switches
    int32_t hwTnL, hwShaders, hwInstancing, forcedSoftware, pureDevice, psConstRegisters, softwareVP;
    uint32_t vsVersion;  // treated as 0 without pixel shaders
    gfx::PresentParameters present;
    int32_t deviceLost, frame, sceneDepth;
    uint32_t clearColor;
    int32_t clearStencil;
    gfx::GammaRamp savedGamma;
    int32_t gammaSaved, gammaChanged;
    gfx::VertexDeclaration* instancingDecl;

    // render-state, stage and sampler caches
    uint32_t rsDevice[256], rsWanted[256];
    uint32_t dirty[8];
    int32_t dirtyCount;
    uint32_t stage[8][36];
    uint32_t sampler[8][16];
    V3DTEXTURE* bound[8];
    int32_t bilinear[8], mipFilter[8], anisotropy[8], trilinear[8];
    V3DLIST* stateBlocks;
    int32_t recording;
    V3DSTATEBLOCK* recorded;

    // presets
    int32_t blendMode;
    uint32_t addressing;
    uint32_t cullMode;
    int32_t wireframe;
    float fogStart, fogEnd;
    double fogScale;

    // shaders
    V3DLIST* vertexShaders;
    V3DLIST* pixelShaders;
    gfx::VertexShader* vsCurrent;
    gfx::VertexShader* vsWanted;
    int32_t vsWantedSoftware;
    gfx::PixelShader* psCurrent;
    gfx::PixelShader* psWanted;
    float vsConst[256][4];
    int32_t vsDirtyFirst, vsDirtyEnd;
    float psConst[32][4];
    int32_t psDirtyFirst, psDirtyEnd;

    // transforms, viewport, targets
    float world[16], view[16], projection[16];
    gfx::Viewport viewport;
    gfx::Surface* savedRenderTarget;
    int32_t savedViewport[4];
    gfx::Surface* savedDepth;
    V3DLIST* depthSurfaces;
    V3DLIST* depthBySize;

    // buffers and declarations
    V3DLIST* decls;
    V3DLIST* vertexBuffers;
    V3DLIST* indexBuffers;
    V3DPOOL* vbPool;
    V3DPOOL* ibPool;
    V3DVERTEXBUFFER** sharedVB;
    int32_t sharedVBCount;
    V3DINDEXBUFFER* sharedIB16;
    V3DINDEXBUFFER* sharedIB32;
    V3DVERTEXBUFFER* stripVB;
    V3DVERTEXBUFFER* boundVB;
    gfx::VertexDeclaration* boundDecl;
    V3DINDEXBUFFER* boundIB;
    int32_t baseVertex;
    int32_t stats[V3D_STAT_COUNT];
    int32_t histogram[V3D_HISTOGRAM_BUCKETS];

    // batch
    V3DVERTEXBUFFER* batchVB32;
    V3DVERTEXBUFFER* batchVB40;
    V3DINDEXBUFFER* batchIB;
    int32_t batchKind, batchVertices, batchIndices;
    uint8_t* batchPtr32;
    uint8_t* batchPtr40;
    uint16_t* batchIndexPtr;
    int32_t batchRoom32, batchRoom40, batchIndexRoom;
    int32_t batchFlushing;
    int32_t lineTexturing;

    // textures
    V3DLIST* textures;
    V3DLIST* renderTextures;
    V3DLIST* reuse;
    V3DPOOL* texturePool;
    V3DPOOL* reusePool;
    V3DLIST* formats;

    // queries
    V3DLIST* freeQueries;
    V3DLIST* activeQueries;
    V3DPOOL* queryPool;
};

extern V3DCONTEXT g_v3d;
// Present settings, kept apart for full-screen [0] and windowed [1] use.
extern uint32_t g_v3dSwapEffect[2];
extern uint32_t g_v3dPresentInterval[2];
extern int32_t g_v3dAllowInstancing;
// The three callback lists (lost, reset, resize), made by V3D_Init.
extern V3DLIST* g_v3dLostCallbacks;
extern V3DLIST* g_v3dResetCallbacks;
extern V3DLIST* g_v3dResizeCallbacks;
extern V3DClientRectFn g_v3dClientRect;

inline bool V3D_HasContext() {
    return g_v3d.adapter != nullptr;
}
// Whether a texture stage number is one of the eight cached ones.
inline bool StageOk(int stage) {
    return stage >= 0 && stage < 8;
}
// Zeroed memory from the allocation hooks (null when out of memory).
void* V3D_Calloc(size_t size);
// Draws a non-empty batch unless one is being drawn.
void V3D_FlushBatchIfNotFlushing();
// The settle step before a draw or a target change: a non-empty batch is drawn (which flushes states), else dirty
// render states are flushed.
void V3D_SettleStates();
// Creates the context's render-state, stage and sampler caches and sends them (context creation).
void V3D_InitStateCaches();
void V3D_SendShaderConstants();
void V3D_SetIdentityTransforms();
void V3D_ReleaseSavedTargets();
void V3D_DestroyDepthSurfaces();
// A point list from the buffer's last lock start (the batch's point kind).
int V3D_DrawPoints(V3DVERTEXBUFFER* vb, int vertexCount);

// ---- Textures made off the render thread (textures.cpp, texture_manager.cpp, memory_texture.cpp)
// A texture record the loader thread made: its texels wait in a memory texture (deviceTexture) until the render
// thread adopts it. Until then it is in no list of the context and is drawn as a texture without data.
constexpr uint32_t V3D_TEX_STAGED = 0x100;
// The thread that made the context's texture lists owns the device, the lists, the reuse pool and the bindings.
// True as well while there is no context.
bool V3D_OnRenderThread();
// Guards what both threads touch of textures: every reference count, the name cache, the handed-over textures and
// the texture record pool. Held for short steps only; never held while a device call is made.
std::mutex& V3D_TextureLock();
// A texture record from the context's pool (zeroed; in no list) / back to the pool. Any thread.
V3DTEXTURE* V3D_AllocTextureRecord();
void V3D_FreeTextureRecordMemory(V3DTEXTURE* t);
// Render thread: the last reference is gone (the record already out of the name cache): releases the device data
// and frees the record, or leaves that to the end of a staged load that holds its levels locked.
void V3D_FinishTextureRelease(V3DTEXTURE* t);
void V3D_ZeroTextureShape(V3DTEXTURE* t);
// A texture object in memory with the device's level layout (faces 1 or 6; depth above 1 for a volume of one level);
// null for a description no device would make. Any thread.
gfx::Texture* V3D_NewMemoryTexture(const V3DFORMAT* format, int width, int height, int depth, int levels, int faces);
// Render thread: gives a staged record a device texture filled from its memory texture (its shape is kept); 0 when
// no device texture could be made (the record is then left without data).
int V3D_RealizeStagedTexture(V3DTEXTURE* t);
// Render thread: adopts one handed-over texture at once (a render-thread use of it came before its turn).
void V3D_AdoptStagedTextureNow(V3DTEXTURE* t);
// Render thread: a staged texture is adopted before the render thread works on it.
inline void V3D_EnsureAdopted(V3DTEXTURE* t) {
    if (t && (t->flags & V3D_TEX_STAGED) && V3D_OnRenderThread())
        V3D_AdoptStagedTextureNow(t);
}
// Any thread but the render thread: the texture was made by this thread and not handed over yet; it is taken out of
// this thread's hand-over list (its last reference went).
bool V3D_TexMgr_DropUnpublished(V3DTEXTURE* t);
// Any thread but the render thread: the last reference of a render-thread texture went here; the render thread frees
// it at its next adoption step. Called with the texture lock held.
void V3D_TexMgr_QueueRelease(V3DTEXTURE* t);
// Any thread but the render thread: a texture this thread made goes onto its hand-over list.
void V3D_TexMgr_NoteStaged(V3DTEXTURE* t);
