// The render queue: insertion orders, the flush per pass with its kind states, constant uploads, hidden runs,
// the stencil marking of the noglow pass, shadow-map cascades and the dump.
#include <cinttypes>
#include <cstdio>

#include "render/shaders/tests/shaders_test_support.h"

using namespace stest;
using gfx::PixelShaderVersion;
using rtest::Count;
using rtest::Log;

namespace {

class QueueTest : public ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(PixelShaderVersion(2, 0));
    }
};

TEST_F(QueueTest, AFlushWithNothingToDrawChangesNothing) {
    V3DMESHPART* part = Part(1);
    Queue(g_shaderAlphablend, part);  // pass 2 only
    V3D_SetRenderPassMask(1);
    gfx::record::ClearLog();
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 0);
    EXPECT_EQ(V3D_RenderQueueFlush(nullptr), 0);
    V3D_FlushRenderStates();
    EXPECT_TRUE(Log().empty());
}

TEST_F(QueueTest, PassMasksLeaveOtherPassesQueuedAndKindsSetTheirStates) {
    V3DMESHPART* a = Part(1);
    V3DMESHPART* b = Part(2);
    Queue(g_shaderPlain, a);
    Queue(g_shaderAlphablend, b);
    V3D_SetRenderPassMask(1);
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    EXPECT_EQ(Log({"DrawIndexedPrimitive"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 3 0 1"}));
    EXPECT_EQ(g_shaderPlain->queueHead, nullptr);
    ASSERT_NE(g_shaderAlphablend->queueHead, nullptr);

    V3D_SetZWrite(1);
    V3D_SetAlphaTest(0);
    V3D_FlushRenderStates();
    gfx::record::ClearLog();
    V3D_SetRenderPassMask(2);
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    // Kind 4 draws blended source alpha over inverse source alpha, alpha test GREATER 0, no depth writes.
    const int draw = rtest::Find("DrawIndexedPrimitive");
    ASSERT_GE(draw, 0);
    for (const char* state : {"SetRenderState 27 1", "SetRenderState 19 5", "SetRenderState 20 6",
                              "SetRenderState 15 1", "SetRenderState 25 5", "SetRenderState 14 0"}) {
        const int at = rtest::Find(state);
        EXPECT_TRUE(at >= 0 && at < draw) << state;
    }
    EXPECT_EQ(g_shaderAlphablend->queueHead, nullptr);
    // The states of before the flush are wanted again afterwards.
    EXPECT_EQ(V3D_GetZWrite(), 1u);
    EXPECT_EQ(V3D_GetAlphaTest(), 0u);
    EXPECT_EQ(V3D_GetBlendMode(), 0);
}

// The draw an item of Part(triangles) makes.
std::string PartDraw(int triangles) {
    return "DrawIndexedPrimitive 4 0 0 " + std::to_string(3 * triangles) + " 0 " + std::to_string(triangles);
}

TEST_F(QueueTest, AnItemLeftInAnotherPassOutlivesFlushesAndTheItemsMadeAfterThem) {
    // The item pool starts over once every item is back; an item still queued for a later pass must keep its block
    // while other passes' items come and go around it.
    V3DMESHPART* kept = Part(5);
    V3DMESHPART* parts[3] = {Part(1), Part(2), Part(3)};
    Queue(g_shaderAlphablend, kept);
    V3D_SetRenderPassMask(1);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        for (V3DMESHPART* part : parts)
            Queue(g_shaderPlain, part);
        gfx::record::ClearLog();
        EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
        EXPECT_EQ(Log({"DrawIndexedPrimitive"}), (std::vector<std::string>{PartDraw(1), PartDraw(2), PartDraw(3)}));
    }
    gfx::record::ClearLog();
    V3D_SetRenderPassMask(2);
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    EXPECT_EQ(Log({"DrawIndexedPrimitive"}), (std::vector<std::string>{PartDraw(5)}));

    // With every item back, the next ones (from the restarted pool) draw as before.
    V3D_SetRenderPassMask(1);
    for (V3DMESHPART* part : parts)
        Queue(g_shaderPlain, part);
    gfx::record::ClearLog();
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    EXPECT_EQ(Log({"DrawIndexedPrimitive"}), (std::vector<std::string>{PartDraw(1), PartDraw(2), PartDraw(3)}));
}

TEST_F(QueueTest, ConstantsGoUpAsOneRangeWithTheBones) {
    V3DMESHPART* part = Part(1);
    V3DRENDERITEM* item = Queue(g_shaderPlain, part);
    item->vsConst[0][3] = 5.0f;  // c5.w
    float(*bones)[4] = V3D_RenderItemBones(item, 77);
    ASSERT_NE(bones, nullptr);
    bones[230][0] = 254.0f;
    camera_.proj.m[5] = 3.0f;
    V3D_RenderQueueFlush(&camera_);
    // c0 from the flush, c1-c4 the projection, c5-c21 the item, c24-c254 its 77 bones.
    EXPECT_EQ(Log({"SetVertexShaderConstantF"}), (std::vector<std::string>{"SetVertexShaderConstantF 0 255"}));
    EXPECT_EQ(Register("SetVertexShaderConstantF", 0), (std::vector<float>{0.4f, -0.4f, 0.5f, -0.5f}));
    EXPECT_EQ(Register("SetVertexShaderConstantF", 2)[1], 3.0f);
    EXPECT_EQ(Register("SetVertexShaderConstantF", 5)[3], 5.0f);
    EXPECT_EQ(Register("SetVertexShaderConstantF", 254)[0], 254.0f);

    gfx::record::ClearLog();
    item = Queue(g_shaderPlain, part);
    V3D_RenderItemBones(item, 0);  // a block but no bones: nothing past c21
    V3D_RenderQueueFlush(&camera_);
    EXPECT_EQ(Log({"SetVertexShaderConstantF"}), (std::vector<std::string>{"SetVertexShaderConstantF 0 22"}));
}

TEST_F(QueueTest, HiddenRunsDropTheirTriangles) {
    static const uint16_t kFirstTwo[] = {0, 2, 0xFFFF};
    static const uint16_t kFirst[] = {0, 1, 0xFFFF};
    static const uint16_t kFourth[] = {3, 1, 0xFFFF};
    static const uint16_t kPastTheEnd[] = {2, 60000, 0xFFFF};  // clipped at the part's last triangle
    // A list the file ended at its size, without an end mark: exactly its bytes on the heap, so a walk past them
    // is caught.
    const std::vector<uint16_t> secondOnly = {1, 1};
    struct List {
        const uint16_t* runs;
        int bytes;
    };
    struct Case {
        std::vector<List> lists;
        std::vector<float> drawn;
    };
    const Case cases[] = {
        {{{kFirstTwo, 6}}, {6, 7, 8, 9, 10, 11}},
        {{{kFirst, 6}, {kFourth, 6}}, {3, 4, 5, 6, 7, 8}},
        {{{kPastTheEnd, 6}}, {0, 1, 2, 3, 4, 5}},
        {{{secondOnly.data(), 4}}, {0, 1, 2, 6, 7, 8, 9, 10, 11}},
        {{{kFirstTwo, 2}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // less than a pair: nothing hidden
    };
    V3DMESHPART* part = Part(4);
    for (const Case& c : cases) {
        gfx::record::ClearLog();
        V3DRENDERITEM* item = Queue(g_shaderPlain, part);
        V3DHIDDENRUNS* runs = V3D_RenderItemHiddenRuns(item);
        ASSERT_NE(runs, nullptr);
        runs->count = int(c.lists.size());
        for (size_t i = 0; i < c.lists.size(); ++i) {
            runs->runs[i] = c.lists[i].runs;
            runs->sizes[i] = c.lists[i].bytes;
        }
        V3D_RenderQueueFlush(&camera_);
        EXPECT_EQ(DrawnX(), c.drawn);
    }
}

TEST_F(QueueTest, TheNoglowPassMarksTheStencil) {
    V3D_ClearStencilWritten();
    Queue(g_shaderNoglowPlain, Part(1));
    V3D_SetRenderPassMask(4);
    V3D_RenderQueueFlush(&camera_);
    EXPECT_EQ(V3D_StencilWritten(), 1);
    const int draw = rtest::Find("DrawIndexedPrimitive");
    for (const char* state : {"SetRenderState 52 1", "SetRenderState 55 3", "SetRenderState 57 1"}) {
        const int at = rtest::Find(state);
        EXPECT_TRUE(at >= 0 && at < draw) << state;
    }
    EXPECT_EQ(V3D_GetRenderState(52), 0u);
}

TEST_F(QueueTest, AlphaSortedItemsGoFarthestFirstNewBeforeEqual) {
    V3DMESHPART* part = Part(1);
    V3DRENDERITEM* items[3];
    const float keys[3] = {5, 9, 5};
    for (int i = 0; i < 3; ++i) {
        items[i] = V3D_NewRenderItem(part, part);
        items[i]->sortKey = keys[i];
        V3D_QueueAlphaSorted(items[i]);
    }
    EXPECT_EQ(g_shaderAlphablend->queueHead, items[1]);
    EXPECT_EQ(items[1]->next, items[2]);
    EXPECT_EQ(items[2]->next, items[0]);
    EXPECT_EQ(g_shaderAlphablend->queueTail, items[0]);
}

TEST_F(QueueTest, FinishingAnItemPutsTheAmbientFloorUnderDimSelfIllumination) {
    V3DMESHPART* part = Part(1);
    struct Case {
        float selfIllum;
        int fullbright;
        float expected;
    };
    for (const Case& c : {Case{0.5f, 0, 0.196078f}, Case{0.9f, 0, 0.9f}, Case{0.5f, 1, 0.5f}}) {
        V3D_SetFullbright(c.fullbright);
        V3DRENDERITEM* item = V3D_NewRenderItem(part, part);
        item->vsConst[7][0] = c.selfIllum;
        V3D_RenderItemPixelConstants(item, 5);
        V3D_FinishRenderItem(item);
        EXPECT_FLOAT_EQ(item->vsConst[7][0], c.expected);
        EXPECT_FLOAT_EQ(item->psConst[2][0], c.fullbright ? 0.0f : 0.196078f);
    }
    V3D_SetFullbright(0);
    EXPECT_EQ(V3D_NewRenderItem(nullptr, part), nullptr);
    EXPECT_EQ(V3D_NewRenderItem(part, nullptr), nullptr);
}

TEST_F(QueueTest, AReusedItemStartsWithItsDeclaredPixelRegistersCleared) {
    // A new item clears only the pixel registers it declares: the block of an earlier item with all nineteen filled
    // must not leak into the next item carved from it.
    V3DMESHPART* part = Part(1);
    V3D_SetRenderPassMask(1);
    struct Case {
        int asked, kept;
    };
    for (const Case c : {Case{4, 4}, Case{0, 0}, Case{25, 19}, Case{-3, 0}, Case{19, 19}}) {
        SCOPED_TRACE(c.asked);
        V3DRENDERITEM* dirty = Queue(g_shaderPlain, part);
        float(*all)[4] = V3D_RenderItemPixelConstants(dirty, 19);
        for (int r = 0; r < 19; ++r)
            for (int k = 0; k < 4; ++k)
                all[r][k] = 7.0f;
        V3D_RenderQueueFlush(&camera_);  // every item back: the next one takes the same block

        V3DRENDERITEM* item = V3D_NewRenderItem(part, g_shaderPlain);
        ASSERT_EQ(item, dirty);
        EXPECT_EQ(item->psConstCount, 0);
        float(*p)[4] = V3D_RenderItemPixelConstants(item, c.asked);
        EXPECT_EQ(item->psConstCount, c.kept);
        for (int r = 0; r < c.kept; ++r)
            EXPECT_EQ(std::vector<float>(p[r], p[r] + 4), std::vector<float>(4, 0.0f)) << r;
        V3D_QueueAppend(item, g_shaderPlain);
        V3D_RenderQueueFlush(&camera_);
    }
    EXPECT_EQ(V3D_RenderItemPixelConstants(nullptr, 3), nullptr);
}

TEST_F(QueueTest, TheShadowMapTakesStageTwoOrFourAndTheCascadeConstants) {
    V3DTEXTURE* map = Texture(256, 128);
    V3DTEXTURE* third = Texture(4, 4);
    V3DCAMERA cascadeCamera{};
    cascadeCamera.posD[0] = 4.0;
    camera_.posD[0] = 10.0;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    V3D_SetShadowCascade(0, map, &cascadeCamera, 10, identity);
    V3D_SetShadowCascade(1, nullptr, nullptr, 20, nullptr);
    V3D_SetShadowCascade(2, nullptr, nullptr, 30, nullptr);
    V3D_SetShadowCascade(3, nullptr, nullptr, 40, nullptr);
    V3D_SetShadowCascade(4, nullptr, nullptr, 99, nullptr);  // ignored
    V3DMESHPART* part = Part(1);
    Queue(g_shaderPlain, part);
    V3D_RenderQueueFlush(&camera_);
    const std::string mapName = rtest::Name(map->deviceTexture);
    const int draw = rtest::Find("DrawIndexedPrimitive");
    EXPECT_LT(rtest::Find("SetTexture 2 " + mapName), draw);
    EXPECT_LT(rtest::Find("SetPixelShader " + rtest::Name(V3D_GetBuiltinPixelShader("ps_plain_proj")->shader)), draw);
    EXPECT_EQ(Register("SetPixelShaderConstantF", 7), (std::vector<float>{256, 128, 0.6f, 0.4f}));
    EXPECT_EQ(Register("SetPixelShaderConstantF", 9), (std::vector<float>{1.0f / 256, 0, 0, 0}));
    EXPECT_EQ(Register("SetPixelShaderConstantF", 12), (std::vector<float>{10, 20, 30, 40}));
    // Camera space (view identity) to the cascade: translated by the flush camera's offset from the cascade's.
    EXPECT_EQ(Register("SetVertexShaderConstantF", 24), (std::vector<float>{1, 0, 0, 6}));
    EXPECT_EQ(V3D_GetSamplerState(2, gfx::SAMP_MAGFILTER), gfx::TEXF_POINT);

    gfx::record::ClearLog();
    V3DRENDERITEM* item = Queue(g_shaderPlain, part);
    item->textures[2] = third;
    V3D_RenderQueueFlush(&camera_);
    const int draw2 = rtest::Find("DrawIndexedPrimitive");
    EXPECT_LT(rtest::Find("SetTexture 4 " + mapName), draw2);
    EXPECT_LT(rtest::Find("SetTexture 2 " + rtest::Name(third->deviceTexture)), draw2);
    // A material's own third texture in stage 2 is filtered.
    EXPECT_EQ(V3D_GetSamplerState(2, gfx::SAMP_MAGFILTER), gfx::TEXF_LINEAR);
    EXPECT_EQ(V3D_GetTextureAddressing() & 0x300u, 0u);  // restored after the flush
}

TEST_F(QueueTest, TheDumpListsEveryQueuedTypeOnlyWhenSomethingIsDrawn) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    V3D_SetRenderDump(file);
    V3DMESHPART* part = Part(1);
    Queue(g_shaderAlphablend, part);
    V3D_SetRenderPassMask(1);
    V3D_RenderQueueFlush(&camera_);  // nothing matches: nothing written
    Queue(g_shaderPlain, part);
    V3D_RenderQueueFlush(&camera_);
    V3D_SetRenderDump(nullptr);
    rewind(file);
    char text[512] = {};
    const size_t n = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    char line[64];
    snprintf(line, sizeof(line), "    %08" PRIXPTR " - %08" PRIXPTR "\n", uintptr_t(part), uintptr_t(0));
    const std::string expected = std::string("\nNew Render...\n  plain\n") + line + "  alphablend\n" + line;
    EXPECT_EQ(std::string(text, n), expected);
}

// A backend without a type's vertex program (the OpenGL one carries only some) draws that type's items as nothing,
// while the fixed-function types of other callers still draw.
class MissingProgramTest : public ShadersTest {};

TEST_F(MissingProgramTest, TypesWithoutTheirVertexProgramDrawNothingButEmptyTheirQueue) {
    gfx::record::RefuseCalls("CreateVertexShader", 1);  // the first program of the table: vs_plain
    OpenRun(PixelShaderVersion(2, 0));
    ASSERT_NE(g_shaderPlain, nullptr);
    EXPECT_EQ(g_shaderPlain->vertexShader, nullptr);
    EXPECT_NE(g_shaderToon->vertexShader, nullptr);
    Queue(g_shaderPlain, Part(1));
    Queue(g_shaderToon, Part(2));
    V3DSHADERTYPE* fixed = V3D_RegisterShaderType(nullptr, "fixed", 0, 1, nullptr, nullptr, nullptr);
    Queue(fixed, Part(3));
    V3D_SetRenderPassMask(1);
    gfx::record::ClearLog();
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 3);
    EXPECT_EQ(Log({"DrawIndexedPrimitive"}),
              (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 6 0 2", "DrawIndexedPrimitive 4 0 0 9 0 3"}));
    EXPECT_EQ(g_shaderPlain->queueHead, nullptr);
}

}  // namespace
