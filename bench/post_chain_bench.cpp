// The world's post-effect chain on the recording device at 1280 x 720 (glare, colour table, occlusion mode 7, depth
// of field, the shadowed final composite and sun shafts) against a plain loop making the same device calls, kind for
// kind, that one frame of the chain makes. The device keeps no draw data, so both sides measure the work above it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/post.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kW = 1280, kH = 720;

// Holds what Open creates and Close releases. After Open, frame points into this same object
// through cascadeMatrix, so a Chain must not be copied or moved while in use.
struct Chain {
    V3DTEXTURE* ordered[8] = {};
    int count = 0;
    V3DTEXTURE* depth = nullptr;
    V3DTEXTURE* tables[2] = {};
    float cascades[64] = {};
    V3DCAMERA camera{};
    PostFxFrame frame{};
    int tick = 0;
};

// Brings up the recording device, then the targets, then the frame settings; the callers run
// frames only when it returns true. The list system starts before V3D_Init and is the last thing
// Close shuts down.
bool Open(Chain& c) {
    gfx::SelectBackend("record");
    gfx::record::Reset();
    auto& m = gfx::record::GetMachine();
    m.keepDrawData = false;
    m.adapters[0].caps.pixelShaderVersion = gfx::PixelShaderVersion(3, 0);
    // 114 is the format code the depth texture is created with further down.
    m.adapters[0].textureFormats.insert({114, 112});
    V3D_ListSystemInit();
    if (V3D_Init() != 0 || V3D_CreateContext(0, 0, kW, kH, V3D_FMT_X8R8G8B8, 0, V3D_FMT_D24S8, 60, 0) != 0)
        return false;
    // The 8 is the length of ordered and has to change with it; count tells Close how many entries
    // to visit.
    c.count = PostFX_CreateTargets(kW, kH, c.ordered, 8);
    V3D_WorkTexture = g_postWork;
    c.depth = V3D_CreateRenderTexture(V3D_GetFormatByCode(114), kW, kH, 0);
    for (V3DTEXTURE*& t : c.tables) {
        t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        V3D_CreateVolumeTextureData(t, 16, 16, 16);
    }
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this writes the identity.
    for (int i = 0; i < 16; ++i)
        c.camera.viewProj.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    c.camera.farDist = 1000;
    PostFX_ResetColourAdjust();
    const float fog[3] = {0.5f, 0.5f, 0.5f};
    PostFX_SetFog(&c.camera, fog, -2.0f);
    g_aoMode = 7;
    g_dofOn = 1;
    PostFxFrame& f = c.frame;
    f.graphicsFlags = 0x20;
    f.glareThreshold = -0.7f;
    f.hasScene = 1;
    f.sceneFlags = (1 << 14) | (1 << 16);
    f.outdoorsVisible = 1;
    // One texture serves as both scene depth and shadow map, so Close releases it just once.
    f.sceneDepth = c.depth;
    f.shadowMap = c.depth;
    f.cascadeMatrix = c.cascades;
    const float splits[4] = {100, 200, 400, 800};
    // Copies 16 bytes, so shadowSplits must have room for four floats.
    memcpy(f.shadowSplits, splits, sizeof splits);
    f.shadowStrength = 0.6f;
    f.hasSky = 1;
    f.dayPosition = 0.75;
    f.sunDirection[2] = 1;
    // A missing depth texture, glare target or work target counts as failure, as the frames and
    // the baseline use them.
    return c.depth && g_postGlare && g_postWork;
}

// One frame; the scene's colour table alternates, so every frame fades between two tables.
void Frame(Chain& c) {
    // The low bit of tick picks the table: calls 0, 1, 2 use tables 0, 1, 0. Each call moves tick
    // on, warm-up frames included.
    c.frame.colourTable = c.tables[c.tick++ & 1];
    PostFX_RunWorldChain(&c.camera, &c.frame, 0.5f);
}

// Textures are released while the device is still up. V3D_WorkTexture only borrowed one of the
// targets, so it is cleared, not released. The mode switches are globals that outlive the Chain,
// so they go back to 0 for the next benchmark in the same process.
void Close(Chain& c) {
    PostFX_Shutdown();
    for (int i = 0; i < c.count; ++i)
        if (c.ordered[i])
            V3D_ReleaseTexture(c.ordered[i]);
    PostFX_ForgetTargets();
    V3D_WorkTexture = nullptr;
    V3D_ReleaseTexture(c.depth);
    for (V3DTEXTURE* t : c.tables)
        V3D_ReleaseTexture(t);
    g_aoMode = 0;
    g_dofOn = 0;
    V3D_Shutdown();
    V3D_ListSystemShutdown();
}

void BM_PostChainFrame(benchmark::State& state) {
    Chain c;
    if (!Open(c)) {
        state.SkipWithError("no device");
        return;
    }
    Frame(c);  // the programs, the index buffer and the shared vertex buffers are made once, outside the timing
    for (auto _ : state) {
        Frame(c);
        // Without this the log would grow with every iteration. It is timed, but the baseline
        // clears its log inside the loop too, so both sides carry that cost.
        gfx::record::ClearLog();
    }
    Close(c);
}
BENCHMARK(BM_PostChainFrame)->Unit(benchmark::kMicrosecond);

// kOther marks logged calls that the baseline does not replay.
enum Kind { kState, kStage, kSampler, kTexture, kPixel, kVertex, kConstants, kTarget, kCopy, kDraw, kLock, kOther };

// The baseline: the device calls of one chain frame, kind for kind, made directly with fixed arguments.
void BM_SameDeviceCallsDirect(benchmark::State& state) {
    Chain c;
    if (!Open(c)) {
        state.SkipWithError("no device");
        return;
    }
    // Two frames run first so that one-time creation is done and both colour tables have been
    // used. The log is then cleared, and the third frame alone is captured as the pattern to
    // replay.
    Frame(c);
    Frame(c);
    gfx::record::ClearLog();
    Frame(c);
    // The trailing space is part of each name: it keeps "SetTexture " from matching
    // SetTextureStageState, and "SetPixelShader " from matching SetPixelShaderConstantF. At most
    // one entry can match a call, so the search needs no break.
    static const std::pair<const char*, Kind> kNames[] = {{"SetRenderState ", kState},
                                                          {"SetTextureStageState ", kStage},
                                                          {"SetSamplerState ", kSampler},
                                                          {"SetTexture ", kTexture},
                                                          {"SetPixelShader ", kPixel},
                                                          {"SetVertexShader ", kVertex},
                                                          {"SetPixelShaderConstantF ", kConstants},
                                                          {"SetRenderTarget ", kTarget},
                                                          {"StretchRect ", kCopy},
                                                          {"DrawIndexedPrimitive ", kDraw},
                                                          {"Lock ", kLock}};
    std::vector<Kind> calls;
    for (const auto& call : gfx::record::GetLog()) {
        Kind kind = kOther;
        // rfind with position 0 can match only at the start of the text, which makes it a prefix
        // test.
        for (const auto& [name, k] : kNames)
            if (call.text.rfind(name, 0) == 0)
                kind = k;
        if (kind != kOther)
            calls.push_back(kind);
    }
    // Only the kinds are needed from here on, so the captured log can go before the timed loop.
    gfx::record::ClearLog();
    gfx::Device* device = V3D_GetDevice();
    V3DVERTEXBUFFER* vb = V3D_CreateVertexBuffer(25, 4096, 1, 0, 0);
    V3DINDEXBUFFER* ib = V3D_CreateIndexBuffer(4096, 1, 0, 0, 0);
    V3DPSHADER* ps = V3D_CreatePixelShader("ps_blur4", V3D_PS20);
    gfx::Surface* back = V3D_GetBackBufferSurface();
    const float constants[16 * 4] = {};
    // The same 640 x 360 rectangle is used as source and destination, so the copy involves no
    // scaling.
    const gfx::Rect rect{0, 0, kW / 2, kH / 2};
    // Geometry is bound once, outside the timing, because the timed loop replays only the kinds
    // listed above.
    device->SetVertexDeclaration(V3D_VertexDecl_Get(25)->decl);
    device->SetStreamSource(0, vb->buffer, 0, 56);
    device->SetIndices(ib->buffer);
    for (auto _ : state) {
        // Replays the kinds in their recorded order, so the mix and sequence of calls match a real
        // frame while the arguments stay constant.
        for (Kind kind : calls) {
            switch (kind) {
                case kState:
                    device->SetRenderState(7, 1);
                    break;
                case kStage:
                    device->SetTextureStageState(1, 1, 4);
                    break;
                case kSampler:
                    device->SetSamplerState(0, 5, 2);
                    break;
                case kTexture:
                    device->SetTexture(0, g_postSceneCopy->deviceTexture);
                    break;
                case kPixel:
                    device->SetPixelShader(ps->shader);
                    break;
                case kVertex:
                    device->SetVertexShader(nullptr);
                    break;
                case kConstants:
                    // Ten registers of four floats read 40 of the 64 values in constants.
                    device->SetPixelShaderConstantF(0, constants, 10);
                    break;
                case kTarget:
                    device->SetRenderTarget(0, back);
                    break;
                case kCopy:
                    device->StretchRect(back, &rect, g_postGlare->surface, &rect, 0);
                    break;
                case kDraw:
                    // Four vertices and two triangles, a single quad.
                    device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, 4, 0, 2);
                    break;
                case kLock: {
                    void* data = nullptr;
                    // 224 bytes is four vertices at the 56-byte stride set on the stream, one
                    // quad's worth.
                    vb->buffer->Lock(0, 224, &data, 0);
                    vb->buffer->Unlock();
                    break;
                }
                default:
                    break;
            }
        }
        gfx::record::ClearLog();
    }
    // The number of calls replayed per iteration, which turns the time into a cost per call.
    state.counters["calls"] = double(calls.size());
    // These belong to the device, so they are destroyed before Close shuts it down.
    V3D_DestroyPixelShader(ps);
    V3D_DestroyVertexBuffer(vb);
    V3D_DestroyIndexBuffer(ib);
    Close(c);
}
BENCHMARK(BM_SameDeviceCallsDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

// The stock main prints both times and leaves the comparison to the reader; no ratio is computed
// here.
BENCHMARK_MAIN();
