// The immediate batch: one draw per run, splits on kind and texture changes, room handling and line texturing.
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

// Checks the immediate batch through the recorded device calls: tests queue polygons, points or
// lines, force a flush, and compare the logged draws and the vertex bytes stored with them. Set-up
// opens the device, makes two textures, which let a test share or split a draw, and clears the log
// last, so that a test sees only its own calls. Quad writes four corners one unit apart from a
// given x, which makes each quad recognisable in the vertex data.
class BatchTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        a_ = Texture();
        b_ = Texture();
        record::ClearLog();
    }
    static V3DTEXTURE* Texture() {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(t, 16, 16, 1, 1), 1);
        return t;
    }
    static bool Quad(V3DTEXTURE* t, float x) {
        V3DTLVERTEX* v = V3D_AllocPolygon(4, t);
        if (!v)
            return false;
        for (int i = 0; i < 4; ++i)
            v[i] = V3DTLVERTEX{x + float(i & 1), float(i >> 1), 0, 1, 0xFFFFFFFFu, 0, 0, 0};
        return true;
    }
    V3DTEXTURE* a_ = nullptr;
    V3DTEXTURE* b_ = nullptr;
};

TEST_F(BatchTest, SameTextureSharesOneDrawAnotherTextureSplits) {
    ASSERT_TRUE(Quad(a_, 0));
    ASSERT_TRUE(Quad(a_, 10));
    V3D_FlushBatch();
    // The numbers are topology, base vertex, lowest index, vertex count, first index and triangle
    // count: two quads give 8 vertices and 4 triangles.
    EXPECT_EQ(Log({"Draw"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 8 0 4"}));
    // The fan indices of the two quads, resolved by the recorder into 12 vertices, x as written.
    const auto& data = record::GetLog()[size_t(Find("DrawIndexedPrimitive"))].data;
    ASSERT_EQ(data.size(), 12u * 32);
    std::vector<float> xs;
    for (size_t i = 0; i < 12; ++i) {
        float x;
        memcpy(&x, data.data() + i * 32, 4);
        xs.push_back(x);
    }
    // Each quad's corners have x offsets 0, 1, 0, 1. The fan 0-1-2, 0-2-3 turns them into 0, 1, 0,
    // 0, 0, 1, and the second quad repeats this from 10.
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 0, 0, 0, 1, 10, 11, 10, 10, 10, 11}));
    record::ClearLog();
    ASSERT_TRUE(Quad(a_, 0));
    ASSERT_TRUE(Quad(b_, 0));
    V3D_EndFrame(0);  // draws what is queued even without an open frame
    // The first draw continues at vertex 8 and index 12, behind the two quads drawn above. No
    // SetTexture precedes it because a_ is still bound; b_ is bound only after a_'s quad is drawn.
    EXPECT_EQ(Log({"Draw", "SetTexture"}),
              (std::vector<std::string>{"DrawIndexedPrimitive 4 8 0 4 12 2", "SetTexture 0 " + Name(b_->deviceTexture),
                                        "DrawIndexedPrimitive 4 12 0 4 18 2"}));
}

TEST_F(BatchTest, KindChangeDrawsThePointFirst) {
    ASSERT_EQ(V3D_BatchPoint(5, 6, 0.5f, 2, 1, 0, 0, 1), 1);
    ASSERT_TRUE(Quad(a_, 0));
    // Queuing the quad draws the waiting point, as one draw can't mix the two kinds. The quad
    // itself is still pending, so just one draw is logged.
    EXPECT_EQ(Log({"Draw"}), (std::vector<std::string>{"DrawPrimitive 1 0 1"}));
    const auto& point = record::GetLog()[size_t(Find("DrawPrimitive"))].data;
    ASSERT_EQ(point.size(), 32u);
    V3DTLVERTEX v;
    memcpy(&v, point.data(), 32);
    EXPECT_EQ(v.rhw, 0.5f);
    EXPECT_EQ(v.diffuse, 0xFFFF0000u);
    EXPECT_EQ(V3D_GetBatchKind(), V3D_BATCH_TRIS32);
}

// Covers a polygon of two vertices, a request one above the 8192-vertex capacity and an unknown
// kind. Each returns null, and none causes a draw.
TEST_F(BatchTest, RefusedAndOversizedReservations) {
    EXPECT_EQ(V3D_AllocPolygon(2, a_), nullptr);
    EXPECT_EQ(V3D_GetBatchKind(), V3D_BATCH_EMPTY);
    EXPECT_EQ(V3D_BatchAlloc(8193, V3D_BATCH_POINTS, nullptr, nullptr), nullptr);
    EXPECT_EQ(V3D_BatchAlloc(5, 9, nullptr, nullptr), nullptr);
    EXPECT_EQ(Count("Draw"), 0);
}

TEST_F(BatchTest, PolygonThatDoesNotFitFlushesAndRestarts) {
    // 8192 vertices: 2000 quads fill 8000; the 49th polygon of 4 would need 8196.
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE(Quad(a_, float(i)));
    // 2048 quads of 4 vertices make exactly 8192, and a full buffer is not drawn until something
    // more is asked for.
    EXPECT_EQ(Count("Draw"), 0);
    ASSERT_TRUE(Quad(a_, 0));
    V3D_FlushBatch();
    // The extra quad restarts at vertex 0, but its indices carry on at 12288, which is 2048 quads
    // times 6.
    EXPECT_EQ(Log({"Draw"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 8192 0 4096",
                                                       "DrawIndexedPrimitive 4 0 0 4 12288 2"}));
    // The vertex buffer was discarded and started over at 0.
    auto vbLocks = Log({"Lock vb"});
    ASSERT_GE(vbLocks.size(), 2u);
    // 262144 bytes is 8192 vertices of 32 bytes, so the lock covers the whole buffer from offset
    // 0.
    EXPECT_NE(vbLocks.back().find(" 0 262144 0x2800"), std::string::npos) << vbLocks.back();
}

TEST_F(BatchTest, UnallocGivesBackTheLastPolygon) {
    ASSERT_TRUE(Quad(a_, 0));
    ASSERT_TRUE(Quad(a_, 5));
    V3D_BatchUnalloc(4);
    ASSERT_TRUE(Quad(a_, 7));
    V3D_FlushBatch();
    const auto& data = record::GetLog()[size_t(Find("DrawIndexedPrimitive"))].data;
    // Still two quads: the one at 5 was given back and the one at 7 took its place. Resolved
    // vertex 6 is the first corner of that second quad.
    ASSERT_EQ(data.size(), 12u * 32);
    float x;
    memcpy(&x, data.data() + 6 * 32, 4);
    EXPECT_EQ(x, 7.0f);
}

TEST_F(BatchTest, LineTexturingSetsTheEndCoordinate) {
    V3D_SetLineTexturing(1);
    ASSERT_EQ(V3D_BatchLine(0, 0, 0, 1, 1, 1, 1, 1, 64, 0, 0, 1, 0, 0, 0, 1), 1);
    V3D_SetLineTexturing(0);
    ASSERT_EQ(V3D_BatchLineUV(0, 0, 0, 1, 1, 1, 1, 1, 0.25f, 0.5f, 3, 4, 0, 1, 0, 0, 0, 1, 0.75f, 1), 1);
    V3D_FlushBatch();
    // Both lines share one draw, so switching line texturing between them does not split the
    // batch. Vertices 0 and 1 belong to the first line, 2 and 3 to the second, which carries its
    // own coordinates.
    EXPECT_EQ(Log({"Draw"}), (std::vector<std::string>{"DrawPrimitive 2 0 2"}));
    const auto& data = record::GetLog()[size_t(Find("DrawPrimitive"))].data;
    ASSERT_EQ(data.size(), 4u * 32);
    V3DTLVERTEX v[4];
    memcpy(v, data.data(), sizeof v);
    EXPECT_FLOAT_EQ(v[1].u, 2.0f);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[1].diffuse, 0xFF000000u);
    EXPECT_EQ(v[2].v, 0.5f);
    EXPECT_EQ(v[3].u, 0.75f);
}

// A vertex with two coordinate pairs has ten four-byte fields, 40 bytes instead of 32, and the
// stream must be bound with that stride.
TEST_F(BatchTest, TwoTextureQuadUsesTheWideLayout) {
    V3DTLVERTEX2* v = V3D_AllocQuad2(a_, b_);
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 4; ++i)
        v[i] = V3DTLVERTEX2{float(i), 0, 0, 1, 0, 0, 0, 0, 0, 0};
    V3D_FlushBatch();
    EXPECT_EQ(Log({"Draw"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 4 0 2"}));
    // Stream 0 is bound with the 40-byte stride, and both stages got their textures.
    auto streams = Log({"SetStreamSource 0"});
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].substr(streams[0].size() - 5), " 0 40");
    EXPECT_EQ(Log({"SetTexture"}), (std::vector<std::string>{"SetTexture 0 " + Name(a_->deviceTexture),
                                                             "SetTexture 1 " + Name(b_->deviceTexture)}));
}

}  // namespace
