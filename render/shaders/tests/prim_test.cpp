// The primitive builder on the recording device: fans, batching by texture, the run's bounds, reservations and the
// vertex layout the draws read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/shaders/tests/prim_test_support.h"
#include "render/v3d_format.h"

namespace {

class PrimTest : public stest::PrimDeviceTest {
protected:
    void TearDown() override {
        V3D_PrimDestroy(prim_);  // before the textures its batch may name
        prim_ = nullptr;
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        PrimDeviceTest::TearDown();
    }
    // A polygon of n vertices whose x is first, first + 1, ...
    void Polygon(int n, float first, V3DTEXTURE* texture = nullptr) {
        V3D_PrimBegin(prim_, texture, nullptr);
        for (int i = 0; i < n; ++i)
            V3D_PrimAddVertex(prim_, first + float(i), 0, 0);
        V3D_PrimEnd(prim_);
    }
    V3DTEXTURE* Texture() {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(t, 4, 4, 1, 1), 1);
        textures_.push_back(t);
        return t;
    }
    static std::vector<float> Xs(const std::vector<V3DPRIMVERTEX>& vertices) {
        std::vector<float> xs;
        for (const V3DPRIMVERTEX& v : vertices)
            xs.push_back(v.x);
        return xs;
    }

    std::vector<V3DTEXTURE*> textures_;
};

TEST_F(PrimTest, TriangleQuadAndPentagonAreSixFanTrianglesInOneDraw) {
    Polygon(3, 0);
    Polygon(4, 10);
    Polygon(5, 20);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 12);
    EXPECT_EQ(V3D_PrimIndexCount(prim_), 18);
    EXPECT_TRUE(Draws().empty());
    V3D_PrimFlush(prim_);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // Each polygon fans around its own first vertex.
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{0, 1, 2, 10, 11, 12, 10, 12, 13, 20, 21, 22, 20, 22, 23, 20, 23, 24}));
    EXPECT_EQ(rtest::Log({"DrawIndexedPrimitive"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 12 0 6"}));
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 0);
    EXPECT_EQ(prim_->vertexWrite, nullptr);
}

TEST_F(PrimTest, ATextureChangeDrawsTheEarlierPolygonsFirst) {
    V3DTEXTURE* a = Texture();
    V3DTEXTURE* b = Texture();
    Polygon(3, 0, a);
    Polygon(3, 10, a);
    EXPECT_TRUE(Draws().empty());
    Polygon(4, 20, b);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{0, 1, 2, 10, 11, 12}));
    V3D_PrimFlush(prim_);
    draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Xs(draws[1]), (std::vector<float>{20, 21, 22, 20, 22, 23}));
    // The second batch appended behind the first in the dynamic buffers.
    EXPECT_EQ(rtest::Log({"DrawIndexedPrimitive"})[1], "DrawIndexedPrimitive 4 6 0 4 6 2");
}

TEST_F(PrimTest, ShortPolygonsAddNoIndicesAndAnEmptyFlushDrawsNothing) {
    V3DTEXTURE* t = Texture();
    Polygon(2, 0, t);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 2);
    EXPECT_EQ(V3D_PrimIndexCount(prim_), 0);
    V3D_PrimFlush(prim_);
    // Vertices without triangles: the draw wrapper draws nothing.
    EXPECT_TRUE(Draws().empty());
    V3D_PrimFlush(prim_);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(prim_->texture0, t);
}

TEST_F(PrimTest, VerticesTakeTheCurrentColourAndTextureCoordinates) {
    V3D_PrimBegin(prim_, nullptr, nullptr);
    V3D_PrimAddVertex(prim_, 0, 0, 0);  // a fresh builder: opaque white, coordinates 0
    V3D_PrimColorF(prim_, 1.0f, 0.5f, 0.0f);
    V3D_PrimTexCoord0(prim_, 0.25f, 0.5f);
    V3D_PrimTexCoord1(prim_, 0.75f, 1.0f);
    const float p[3] = {1, 2, 3};
    V3D_PrimAddVertexV(prim_, p);
    V3D_PrimColorA(prim_, 1, 2, 3, 4);
    V3D_PrimAddVertex(prim_, 2, 0, 0);
    V3D_PrimEnd(prim_);
    V3D_PrimFlush(prim_);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 3u);
    const V3DPRIMVERTEX& a = draws[0][0];
    const V3DPRIMVERTEX& b = draws[0][1];
    EXPECT_EQ(a.color, 0xFFFFFFFFu);
    EXPECT_EQ(a.u0 + a.v0 + a.u1 + a.v1, 0.0f);
    // Red 255, green 127 (0.5 x 255 truncated), blue 0, alpha 255.
    EXPECT_EQ(b.color, 0xFFFF7F00u);
    EXPECT_EQ((std::vector<float>{b.x, b.y, b.z, b.u0, b.v0, b.u1, b.v1}),
              (std::vector<float>{1, 2, 3, 0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(draws[0][2].color, 0x04010203u);
    // Null builders and positions change nothing.
    EXPECT_EQ(V3D_PrimAddVertex(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(V3D_PrimAddVertexV(prim_, nullptr), prim_);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 0);
}

TEST_F(PrimTest, AFullRunDropsTheVerticesPastIt) {
    V3D_PrimBegin(prim_, nullptr, nullptr);
    for (int i = 0; i < V3D_PRIM_RUN_VERTICES + 5; ++i)
        V3D_PrimAddVertex(prim_, float(i), 0, 0);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), V3D_PRIM_RUN_VERTICES);
    EXPECT_EQ(V3D_PrimPolygonVertices(prim_), V3D_PRIM_RUN_VERTICES);
    // The fan of the run's vertices still fits its index run, and the full batch is drawn at once.
    V3D_PrimEnd(prim_);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].size(), size_t(3 * (V3D_PRIM_RUN_VERTICES - 2)));
    EXPECT_EQ(draws[0].back().x, float(V3D_PRIM_RUN_VERTICES - 1));
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 0);
}

TEST_F(PrimTest, WithoutARunVerticesAreIgnored) {
    V3D_PrimFlush(prim_);
    gfx::record::RefuseCalls("Lock", 1);
    V3D_PrimBegin(prim_, nullptr, nullptr);
    EXPECT_EQ(prim_->vertexWrite, nullptr);
    EXPECT_EQ(prim_->indexWrite, nullptr);
    V3D_PrimAddVertex(prim_, 0, 0, 0);
    V3D_PrimAddVertex(prim_, 1, 0, 0);
    V3D_PrimAddVertex(prim_, 2, 0, 0);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 0);
    EXPECT_EQ(V3D_PrimPolygonVertices(prim_), 0);
    V3D_PrimEnd(prim_);
    EXPECT_EQ(V3D_PrimIndexCount(prim_), 0);
    // The next polygon locks a run again.
    Polygon(3, 0);
    V3D_PrimFlush(prim_);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(PrimTest, ADeviceResetForgetsTheRunItTookBack) {
    Polygon(3, 0);
    // What a device reset does to dynamic buffers: unlocked, released and made anew.
    V3D_ReleaseDynamicVertexBuffers();
    V3D_ReleaseDynamicIndexBuffers();
    V3D_RestoreDynamicVertexBuffers();
    V3D_RestoreDynamicIndexBuffers();
    // The old run's memory is gone: the next polygon writes into a new run, and only it is drawn.
    Polygon(4, 10);
    V3D_PrimFlush(prim_);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{10, 11, 12, 10, 12, 13}));
}

TEST_F(PrimTest, ReservationsWithinARunAreCommittedAndLargerOnesRefused) {
    int first = -1;
    uint16_t* indices = nullptr;
    EXPECT_EQ(V3D_PrimReserve(prim_, nullptr, nullptr, V3D_PRIM_RUN_VERTICES + 1, 1, &first, &indices), nullptr);
    EXPECT_EQ(V3D_PrimReserve(prim_, nullptr, nullptr, 3, V3D_PRIM_RUN_INDICES / 3 + 1, &first, &indices), nullptr);
    EXPECT_EQ(indices, nullptr);

    Polygon(3, 0);
    V3DPRIMVERTEX* v = V3D_PrimReserve(prim_, nullptr, nullptr, 4, 2, &first, &indices);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(first, 3);
    for (int i = 0; i < 4; ++i)
        v[i] = V3DPRIMVERTEX{float(10 + i), 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0};
    const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i)
        indices[i] = uint16_t(first + quad[i]);
    V3D_PrimCommit(prim_, 4, 2);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 7);
    EXPECT_EQ(V3D_PrimIndexCount(prim_), 9);
    V3D_PrimFlush(prim_);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Xs(draws[0]), (std::vector<float>{0, 1, 2, 10, 11, 12, 12, 13, 10}));

    // A reservation the batch cannot take any more draws the batch first; a whole run is still granted.
    Polygon(3, 0);
    EXPECT_NE(V3D_PrimReserve(prim_, nullptr, nullptr, V3D_PRIM_RUN_VERTICES, 0, &first, &indices), nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(Draws().size(), 2u);
    // A commit never counts past the run.
    V3D_PrimCommit(prim_, V3D_PRIM_RUN_VERTICES + 100, 0);
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 0);  // flushed: the run was full
}

TEST_F(PrimTest, FlushUsesTheCameraAndTheBatchTexturesAndNeedsACamera) {
    V3DTEXTURE* t = Texture();
    V3DCAMERA other{};
    other.view.m[3] = 7.0f;
    V3D_PrimSetCamera(prim_, &other);
    Polygon(3, 0, t);
    V3D_PrimSubmit(prim_);
    const int draw = rtest::Find("DrawIndexedPrimitive");
    ASSERT_GE(draw, 0);
    const int world = rtest::Find("SetTransform 256");
    EXPECT_GE(world, 0);
    EXPECT_LT(world, draw);
    EXPECT_GE(rtest::Find("SetTexture 0 " + rtest::Name(t->deviceTexture)), 0);

    // Without a camera nothing is drawn and the batch stays.
    prim_->camera = nullptr;
    gfx::record::ClearLog();
    Polygon(3, 0, t);
    V3D_PrimFlush(prim_);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(V3D_PrimVertexCount(prim_), 3);
    V3D_PrimSetCamera(prim_, nullptr);
    EXPECT_EQ(prim_->camera, nullptr);
    V3D_PrimSubmit(nullptr);
}

}  // namespace
