// Frames, device loss with the release and restore sequences, window resizes, occlusion queries and the texture
// reuse pool.
#include "platform/os/time_source.h"
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

std::vector<std::string> g_calls;
void OnLost(intptr_t user) {
    g_calls.push_back("lost " + std::to_string(user));
}
void OnReset(intptr_t user) {
    g_calls.push_back("reset " + std::to_string(user));
}
void OnResize(intptr_t user, int w, int h) {
    g_calls.push_back("resize " + std::to_string(user) + " " + std::to_string(w) + "x" + std::to_string(h));
}

class DeviceLossTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        g_calls.clear();
        Open();
    }
};

TEST_F(DeviceLossTest, NestedFramesOpenAndPresentOnce) {
    V3D_BeginFrame(1, 0, 0);
    V3D_BeginFrame(0, 0, 0);
    V3D_EndFrame(1);
    V3D_EndFrame(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Clear 0x1 0x00000000 1 0", "BeginScene", "EndScene", "Present"}));
    EXPECT_EQ(V3D_GetFrameCounter(), 2);
}

TEST_F(DeviceLossTest, SurvivesAnInjectedLoss) {
    V3D_HookFlashDeviceLost(OnLost);
    V3D_AddResetCallback(OnReset, 7);
    const V3DFORMAT* f = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DTEXTURE* target = V3D_CreateRenderTexture(f, 128, 128, 0);
    ASSERT_EQ(V3D_SetRenderTargetWithDepth(target), 1);
    V3D_SetRenderTarget(nullptr);
    V3D_SetDepthSurface(nullptr);
    V3DTEXTURE* plain = V3D_NewTexture(f);
    V3D_CreateTextureData(plain, 8, 8, 1, 1);
    V3D_SetTexture(target, 1);
    V3D_SetTexture(plain, 0);
    V3DVERTEXBUFFER* dyn = V3D_CreateVertexBuffer(30, 64, 1, 0, 0);
    ASSERT_NE(V3D_LockVertexBuffer(dyn, 4), nullptr);
    V3D_SetRenderState(RS_LIGHTING, 1);  // pending when the loss strikes: stays dirty across the reset
    V3DQUERY* q = V3D_BeginQuery(3);
    V3D_BeginFrame(1, 1, 0);
    V3DTLVERTEX* v = V3D_AllocPolygon(3, plain);
    ASSERT_NE(v, nullptr);
    const std::string dynName = Name(dyn->buffer), targetName = Name(target->deviceTexture);
    record::LoseDevice(false);
    V3D_EndFrame(1);
    EXPECT_EQ(V3D_IsDeviceLost(), 1);
    EXPECT_EQ(V3D_CheckDevice(), 0);  // still lost: nothing released yet
    EXPECT_EQ(Count("Reset"), 0);
    record::SetResettable(true);
    record::ClearLog();
    EXPECT_EQ(V3D_CheckDevice(), 0);  // released, reset and restored; usable at the next check
    // Release before the reset: batch unlocked, queries, dynamic buffers, render targets, back buffer; then the
    // lost callbacks. The reset succeeds only because nothing of the default pool is left alive.
    int reset = Find("Reset ");
    ASSERT_GE(reset, 0);
    EXPECT_EQ(record::GetLog()[size_t(reset)].text, "Reset 800x600");
    EXPECT_EQ(Find("!Reset"), -1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"lost 0", "reset 7"}));
    // The markers of both sequences appear in this order.
    const std::vector<std::string> order = {
        "Release q",              // queries
        "Release " + dynName,     // dynamic vertex buffers
        "Release " + targetName,  // render textures, then depth surfaces
        "Release surf",           // the depth surface
        "Reset ",
        "CreateTexture 128 128 1 0x1 21 0",  // render textures again
        "CreateDepthStencilSurface 128 128",
        "CreateVertexBuffer",  // dynamic buffers again
        "CreateIndexBuffer",
        "SetSoftwareVertexProcessing",  // the caches re-sent
        "SetRenderState 7 1",
        "SetViewport 0 0 800 600",
        "GetBackBuffer",
    };
    int at = -1;
    for (const std::string& marker : order) {
        int next = Find(marker, at + 1);
        EXPECT_GT(next, at) << marker;
        if (next > at)
            at = next;
    }
    // Restore after: render textures and depth surfaces, dynamic buffers, states, viewport, back buffer.
    EXPECT_GT(Find("CreateTexture 128 128 1 0x1 21 0"), reset);
    EXPECT_GT(Find("CreateDepthStencilSurface 128 128"), reset);
    EXPECT_GT(Find("SetRenderState 7 1"), reset);
    EXPECT_EQ(Log({"SetViewport"}).back(), "SetViewport 0 0 800 600 0 1");
    EXPECT_GT(Find("GetBackBuffer"), Find("SetViewport 0 0 800 600", reset));
    // The render texture lost its device texture and was unbound; the managed one stays bound.
    EXPECT_NE(Find("SetTexture 1 null", reset), -1);
    EXPECT_EQ(V3D_GetStage0Texture(), plain);
    EXPECT_EQ(V3D_GetRenderState(RS_LIGHTING), 1u);
    EXPECT_EQ(V3D_CheckDevice(), 1);
    EXPECT_EQ(V3D_IsDeviceLost(), 0);
    // Every dynamic buffer restarts with a discard.
    record::ClearLog();
    ASSERT_NE(V3D_LockVertexBuffer(dyn, 4), nullptr);
    EXPECT_EQ(Log({"Lock"}), (std::vector<std::string>{"Lock " + Name(dyn->buffer) + " 0 48 0x2800"}));
    // The query lost its device query: it reports visible and is not reused.
    EXPECT_EQ(V3D_GetQueryResult(q, nullptr, 0), 1);
    V3D_FreeQuery(q);
    V3DQUERY* fresh = V3D_BeginQuery(4);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Count("CreateQuery"), 1);
    // Drawing works again.
    V3D_BeginFrame(1, 0, 0);
    ASSERT_NE(V3D_AllocPolygon(3, plain), nullptr);
    V3D_EndFrame(1);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1);
    V3D_UnhookFlashDeviceLost(OnLost);
    V3D_RemoveResetCallback(OnReset);
}

TEST_F(DeviceLossTest, FailedResetIsRetried) {
    record::LoseDevice(true);
    V3D_Present();
    record::RefuseCalls("Reset", 1);
    EXPECT_EQ(V3D_CheckDevice(), 0);
    EXPECT_EQ(V3D_IsDeviceLost(), 1);
    EXPECT_EQ(V3D_CheckDevice(), 0);
    EXPECT_EQ(Count("Reset "), 2);
    EXPECT_EQ(V3D_CheckDevice(), 1);
}

TEST_F(DeviceLossTest, ResizeResetsWindowedOnly) {
    V3D_HookAppResize(OnResize);
    V3D_SetClientRectProvider([](intptr_t, int* x, int* y, int* w, int* h) {
        *x = 4, *y = 5, *w = 1024, *h = 700;
        return true;
    });
    V3D_ResizeBackBuffer();
    V3D_SetClientRectProvider(nullptr);
    EXPECT_EQ(Log({"Reset"}), (std::vector<std::string>{"Reset 1024x700"}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"resize 0 1024x700"}));
    V3D_RemoveResizeCallback(OnResize);
    V3D_Shutdown();
    record::Reset();
    Open(1);
    V3D_ResizeBackBuffer();
    EXPECT_TRUE(Log().empty());
}

TEST_F(DeviceLossTest, QueryStates) {
    V3DQUERY* q = V3D_BeginQuery(9);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(V3D_GetQueryValue(q), 9);
    record::GetMachine().queryReady = false;
    int user = 0;
    EXPECT_EQ(V3D_GetQueryResult(q, &user, 1), -1);  // ended first, then polled
    EXPECT_EQ(user, 9);
    EXPECT_EQ(q->state, 2);
    record::GetMachine().queryReady = true;
    record::GetMachine().queryPixels = 321;
    EXPECT_EQ(V3D_GetQueryResult(q, nullptr, 0), 321);
    record::GetMachine().queryPixels = 5;
    EXPECT_EQ(V3D_GetQueryResult(q, nullptr, 0), 321);  // known: the device is not asked again
    const std::string n = Name(q->query);
    EXPECT_EQ(Log({"Issue", "GetData"}), (std::vector<std::string>{"Issue " + n + " begin", "Issue " + n + " end",
                                                                   "GetData " + n + " 1", "GetData " + n + " 0"}));
    V3D_FreeQuery(q);
    EXPECT_EQ(V3D_GetQueryValue(q), 0);
    // A free record is reused; a refused begin leaves it free for the next attempt.
    record::RefuseCalls("Issue", 1);
    EXPECT_EQ(V3D_BeginQuery(1), nullptr);
    EXPECT_EQ(V3D_BeginQuery(2), q);
    EXPECT_EQ(Count("CreateQuery"), 1);
    EXPECT_EQ(V3D_GetQueryResult(nullptr, nullptr, 0), 1);
}

TEST_F(DeviceLossTest, ReusePoolExpiresAfter120Seconds) {
    os::ManualTimeSource clock;
    os::SetTimeSource(&clock);
    const V3DFORMAT* f = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DTEXTURE* t = V3D_NewTexture(f);
    ASSERT_EQ(V3D_CreateTextureData(t, 300, 300, 1, 1), 1);
    EXPECT_EQ(V3D_ExpireTexturePool(), 0);
    V3D_UnloadTexture(t);
    EXPECT_EQ(t->width, 0);
    // Same size key but another size: not handed over.
    ASSERT_EQ(V3D_CreateTextureData(t, 400, 400, 1, 1), 1);
    EXPECT_EQ(Count("CreateTexture"), 2);
    V3D_ReleaseTextureObjects(t);
    ASSERT_EQ(V3D_CreateTextureData(t, 300, 300, 1, 1), 1);  // taken from the pool
    EXPECT_EQ(Count("CreateTexture"), 2);
    V3D_UnloadTexture(t);
    clock.AdvanceMilliseconds(120 * 1000);
    EXPECT_EQ(V3D_ExpireTexturePool(), 0);
    clock.AdvanceMilliseconds(1000);
    EXPECT_EQ(V3D_ExpireTexturePool(), 1);
    os::SetTimeSource(nullptr);
    EXPECT_EQ(V3D_TextureSizeKey(256, 300, 1, 1, V3D_FMT_DXT5),
              uint32_t(((((9 * 16 + 9) * 16 + 1) * 8 + 1) << 16) | 5));
    EXPECT_EQ(V3D_ReleaseTexture(t), nullptr);
}

}  // namespace

namespace {

// One frame as the engine draws it: a preset, a mesh from a static buffer, a sprite through the batch.
std::vector<record::Call> DrawFrame(V3DVERTEXBUFFER* mesh, V3DTEXTURE* sprite) {
    record::ClearLog();
    V3D_BeginFrame(1, 1, 1);
    V3D_TexBlend_ModulateTwoTextures();
    V3D_SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    V3D_DrawTriangles(mesh, 1);
    V3DTLVERTEX* v = V3D_AllocPolygon(4, sprite);
    if (v)
        for (int i = 0; i < 4; ++i)
            v[i] = V3DTLVERTEX{float(i & 1) * 8, float(i >> 1) * 8, 0, 1, 0xFFFFFFFFu, 0, 0, 0};
    V3D_EndFrame(1);
    std::vector<record::Call> draws;
    for (const record::Call& c : record::GetLog())
        if (c.text.compare(0, 4, "Draw") == 0)
            draws.push_back(c);
    return draws;
}

TEST_F(DeviceLossTest, FrameDrawsTheSameBeforeAndAfterALoss) {
    V3DVERTEXBUFFER* mesh = V3D_CreateVertexBuffer(9, 3, 0, 0, 0);  // static: survives in the managed pool
    auto* p = static_cast<float*>(V3D_LockVertexBuffer(mesh, 3));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 12; ++i)
        p[i] = float(i);
    V3D_UnlockVertexBuffer(mesh);
    V3DTEXTURE* sprite = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    V3D_CreateTextureData(sprite, 8, 8, 1, 1);

    std::vector<record::Call> before = DrawFrame(mesh, sprite);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].text, "DrawPrimitive 4 0 1");
    EXPECT_EQ(before[1].text, "DrawIndexedPrimitive 4 0 0 4 0 2");
    // The blend states reached the device before the mesh was drawn.
    EXPECT_LT(Find("SetRenderState 27 1"), Find("DrawPrimitive"));

    record::LoseDevice(true);
    DrawFrame(mesh, sprite);  // the present reports the loss
    EXPECT_EQ(V3D_CheckDevice(), 0);
    EXPECT_EQ(V3D_CheckDevice(), 1);
    std::vector<record::Call> after = DrawFrame(mesh, sprite);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].data, before[i].data) << before[i].text;
    }
}

}  // namespace
