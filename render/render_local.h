// The device context record and helpers shared by the device layer's source files (nobody else includes this).
#pragma once

#include <cstdint>

#include "core/alloc.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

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
