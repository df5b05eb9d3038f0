// Debug drawing of patrol paths on the recording device: the band's pieces per curve segment, its faces and wall
// shades, and what is drawn for paths without points or when disabled.
#include <cmath>

#include "game/world/paths/tests/path_test_support.h"
#include "render/shaders/tests/prim_test_support.h"
#include "render/v3d_device.h"

namespace {

using ptest::DVec3;

class PathDrawTest : public stest::PrimDeviceTest {
protected:
    void SetUp() override {
        PrimDeviceTest::SetUp();
        PathSplineLockCreate();
        camera_.posD[0] = 100;
        camera_.posD[1] = 0;
        camera_.posD[2] = 0;
    }
    void TearDown() override {
        PathSplineLockDestroy();
        PrimDeviceTest::TearDown();
    }
    // The triangle vertices of every band drawn since the log was cleared.
    std::vector<V3DPRIMVERTEX> Band() {
        std::vector<V3DPRIMVERTEX> all;
        for (const auto& draw : Draws())
            all.insert(all.end(), draw.begin(), draw.end());
        gfx::record::ClearLog();
        return all;
    }
    static constexpr size_t kPieceVertices = 4 * 6;  // four quads of two triangles
};

TEST_F(PathDrawTest, StraightPieceHasTopWallsAndFloorInTheirShades) {
    auto path = ptest::StraightLine();
    path->DebugDraw(&camera_, 1, 0x0A2040, nullptr, false, prim_);
    const std::vector<V3DPRIMVERTEX> v = Band();
    ASSERT_EQ(v.size(), kPieceVertices);
    // Top and floor in the colour at alpha 64; the walls lowered by 13 and 18 (10 - 13 goes to 0) at alpha 128.
    EXPECT_EQ(v[0].color, 0x400A2040u);
    EXPECT_EQ(v[6].color, 0x80001333u);   // (0, 19, 51)
    EXPECT_EQ(v[12].color, 0x80000E2Eu);  // (0, 14, 46)
    EXPECT_EQ(v[18].color, 0x400A2040u);
    for (size_t i = 0; i < v.size(); ++i) {
        // Camera-relative: x from -100 to 900, 50 either side of the path, from its height up to 50 above it.
        EXPECT_TRUE(v[i].x == -100.0f || v[i].x == 900.0f) << i;
        EXPECT_NEAR(std::fabs(v[i].y), 50.0f, 0.05f) << i;
        EXPECT_TRUE(v[i].z == 0.0f || v[i].z == 50.0f) << i;
    }
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].z, 50.0f) << "the top";
    for (size_t i = 18; i < 24; ++i)
        EXPECT_EQ(v[i].z, 0.0f) << "the floor";
    EXPECT_EQ(V3D_GetBlendMode(), int32_t(gfx::BLEND_INVSRCALPHA | gfx::BLEND_SRCALPHA << 8));
}

TEST_F(PathDrawTest, CurveSegmentsAreDrawnInPiecesOfAHundredAtLeastTen) {
    // Segments of 2550 and 300 along a straight line: 25 pieces and the least 10. (The curve's measure of a segment of
    // exactly 2500 comes out a hair short in single precision, and would give 24.)
    auto path =
        ptest::MakePath({{DVec3(0, 0, 0), 50, 0.0}, {DVec3(2550, 0, 0), 50, 0.0}, {DVec3(2850, 0, 0), 50, 0.0}});
    ASSERT_EQ(path->Build(false), 1);
    ASSERT_NE(path->Spline, nullptr);
    path->DebugDraw(&camera_, 1, 0xFFFFFF, nullptr, false, prim_);
    EXPECT_EQ(Band().size(), (25 + 10) * kPieceVertices);
    // A matrix places the band instead of the camera: lifted by 1000.
    V3DMATRIX up{};
    for (int i = 0; i < 4; ++i)
        up.m[5 * i] = 1;
    up.m[11] = 1000;
    path->DebugDraw(&camera_, 1, 0xFFFFFF, &up, false, prim_);
    for (const V3DPRIMVERTEX& v : Band())
        ASSERT_TRUE(v.z == 1000.0f || v.z == 1050.0f) << v.z;
}

TEST_F(PathDrawTest, NothingAlongAPathWithoutPointsOrWhenDisabled) {
    PPath empty;
    empty.DebugDraw(&camera_, 1, 0xFFFFFF, nullptr, true, prim_);
    EXPECT_TRUE(Band().empty());
    auto path = ptest::StraightLine();
    path->DebugDraw(&camera_, 0, 0xFFFFFF, nullptr, true, prim_);
    path->DebugDraw(nullptr, 1, 0xFFFFFF, nullptr, true, prim_);
    EXPECT_TRUE(gfx::record::GetLog().empty());
}

}  // namespace
