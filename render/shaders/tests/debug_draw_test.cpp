// Frame statistics, the frame-rate graph, the debug shapes and the small helpers on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "math/spline.h"
#include "render/shaders/tests/prim_test_support.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/tests/draw2d_support.h"
#include "render/v3d_camera.h"

namespace {

// ---- Frame statistics -----------------------------------------------------------------------------------------------

int FilledSlots() {
    // Counts the ring entries that differ from zero, so a slot holding a zero time looks the same
    // as one never written. The count means something only after ResetFrameStats.
    int n = 0;
    for (float t : V3D_GetFrameStats().ring)
        n += t != 0.0f;
    return n;
}

// One frame of the given length fed to freshly reset statistics. The slots field gives both the
// expected number of filled entries and, wrapped at the ring size, the expected write position.
struct LongFrameCase {
    const char* name;
    float seconds;
    int slots;
};

class LongFrameTest : public ::testing::TestWithParam<LongFrameCase> {};

// A frame of 0.5 s or 1 s takes a single slot. The longer ones take six per second: 2.5 x 6 = 15,
// while 60 x 6 = 360 is cut to 128. Zero and negative times fill nothing and leave the write
// position at 0.
TEST_P(LongFrameTest, FillsFloorOfSixTimesItsLengthUpToTheRing) {
    ResetFrameStats();
    UpdateFrameStats(GetParam().seconds, nullptr, nullptr);
    EXPECT_EQ(FilledSlots(), GetParam().slots);
    EXPECT_EQ(V3D_GetFrameStats().write, GetParam().slots % V3D_FRAME_RING);
}

// Huge and Infinite lie far beyond the range of int, where converting six times the length
// straight to an integer would be undefined, so the slot count has to be limited before the
// conversion.
INSTANTIATE_TEST_SUITE_P(Cases, LongFrameTest,
                         ::testing::Values(LongFrameCase{"Short", 0.5f, 1}, LongFrameCase{"OneSecond", 1.0f, 1},
                                           LongFrameCase{"TwoAndAHalf", 2.5f, 15}, LongFrameCase{"Minute", 60.0f, 128},
                                           LongFrameCase{"Huge", 1e30f, 128},
                                           LongFrameCase{"Infinite", std::numeric_limits<float>::infinity(), 128},
                                           LongFrameCase{"Zero", 0.0f, 0}, LongFrameCase{"Negative", -1.0f, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameStatsTest, SixtyTwoAndAHalfFramesOnceThreeTenthsHaveGone) {
    ResetFrameStats();
    // Starting from -1 shows that both results are written on every call: fps comes back as 0, not
    // -1, while the first average is still pending.
    float fps = -1, ms = -1;
    for (int i = 0; i < 18; ++i)
        UpdateFrameStats(0.016f, &fps, &ms);
    EXPECT_FLOAT_EQ(ms, 16.0f);
    EXPECT_EQ(fps, 0.0f);  // 0.288 s: not yet refreshed
    // The nineteenth frame brings the sum to 0.304 s, past the 0.3 s limit, and 19 / 0.304 = 62.5.
    UpdateFrameStats(0.016f, &fps, &ms);
    EXPECT_FLOAT_EQ(fps, 62.5f);
    EXPECT_FLOAT_EQ(g_frameFps, 62.5f);
    // A frame of no length reports 0 ms to the caller, yet the global keeps the last 16 ms and the
    // average stays as it was.
    UpdateFrameStats(0.0f, &fps, &ms);
    EXPECT_EQ(ms, 0.0f);
    EXPECT_FLOAT_EQ(fps, 62.5f);
    EXPECT_FLOAT_EQ(g_frameMs, 16.0f);
}

// The label is whole elapsed seconds less 100, written when the countdown runs out. After 127
// frames the countdown stands at 1 and the label is still 0; the next frame writes the label and
// starts the countdown again at 128.
TEST(FrameStatsTest, TheTickLabelIsRenewedEvery128FramesAndSaturates) {
    ResetFrameStats();
    for (int i = 0; i < 127; ++i)
        UpdateFrameStats(1.0f, nullptr, nullptr);
    EXPECT_EQ(V3D_GetFrameStats().countdown, 1);
    EXPECT_EQ(V3D_GetFrameStats().label, 0);
    UpdateFrameStats(1.0f, nullptr, nullptr);
    EXPECT_EQ(V3D_GetFrameStats().label, 28);  // 128 seconds, less 100
    EXPECT_EQ(V3D_GetFrameStats().countdown, 128);

    ResetFrameStats();
    // One enormous frame followed by 127 empty ones reaches the renewal. The sum must be limited
    // to INT_MAX before the 100 is taken off, as FLT_MAX does not fit an int.
    UpdateFrameStats(FLT_MAX, nullptr, nullptr);
    for (int i = 0; i < 127; ++i)
        UpdateFrameStats(0.0f, nullptr, nullptr);
    EXPECT_EQ(V3D_GetFrameStats().label, INT_MAX - 100);

    // A frame time that is not a number counts as none.
    ResetFrameStats();
    // This frame still uses up one step of the countdown, so 127 more reach the renewal. It adds
    // neither time nor a filled slot: 127 - 100 = 27, and 127 slots hold a value.
    UpdateFrameStats(std::numeric_limits<float>::quiet_NaN(), nullptr, nullptr);
    for (int i = 0; i < 127; ++i)
        UpdateFrameStats(1.0f, nullptr, nullptr);
    EXPECT_EQ(V3D_GetFrameStats().label, 27);
    EXPECT_EQ(FilledSlots(), 127);
    ResetFrameStats();
}

// ---- The frame-rate graph -------------------------------------------------------------------------------------------

struct Rect {
    // Edges in whole pixels, with right and bottom exclusive: a bar one pixel wide has right equal
    // to left + 1.
    float left, top, right, bottom;
    uint32_t colour;
};

class OverlayTest : public rtest::Draw2DTest {
protected:
    // The statistics are global and outlive the fixture, so they are cleared here to keep one
    // test's bars out of the next.
    void TearDown() override {
        ResetFrameStats();
        Draw2DTest::TearDown();
    }
    // The drawn quads (two triangles each) as pixel rectangles.
    static std::vector<Rect> Rects() {
        std::vector<Rect> rects;
        auto v = Drawn();
        // Six vertices make one quad. The colour is taken from the first of them, so a quad is
        // assumed to have a single colour.
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            Rect r{1e9f, 1e9f, -1e9f, -1e9f, v[i].diffuse};
            for (size_t k = i; k < i + 6; ++k) {
                // Adding 0.5 undoes the half-pixel shift of the screen vertices and gives whole
                // numbers, which lets At compare them exactly. Taking the extremes makes the
                // result independent of the corner order.
                r.left = std::fmin(r.left, v[k].x + 0.5f), r.right = std::fmax(r.right, v[k].x + 0.5f);
                r.top = std::fmin(r.top, v[k].y + 0.5f), r.bottom = std::fmax(r.bottom, v[k].y + 0.5f);
            }
            rects.push_back(r);
        }
        return rects;
    }
    // Finds a bar by its left edge and ignores anything wider than one pixel, such as the
    // reference lines. The pointer leads into the caller's vector, which must stay alive and
    // unchanged while it is used.
    static const Rect* At(const std::vector<Rect>& rects, float left) {
        for (const Rect& r : rects)
            if (r.left == left && r.right == left + 1)
                return &r;
        return nullptr;
    }
};

TEST_F(OverlayTest, BarsShowTheFrameRateInBands) {
    ResetFrameStats();
    UpdateFrameStats(0.005f, nullptr, nullptr);  // 200 frames a second: capped at 90, white
    UpdateFrameStats(0.1f, nullptr, nullptr);    // 10 a second: red
    UpdateFrameStats(0.02f, nullptr, nullptr);   // 50: green
    // Alpha testing is switched on and the blend mode noted so that the end of the test can tell
    // whether the overlay put both back.
    V3D_SetAlphaTest(1);
    const int32_t blend = V3D_GetBlendMode();
    DrawFrameRateOverlay(nullptr);  // no font: line height 0, the graph's base at 150 + 90
    // The bars were drawn with alpha testing off and premultiplied blending.
    const auto states = rtest::Log({"SetRenderState 15 ", "SetRenderState 20 "});
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState 15 0"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "SetRenderState 20 6"), states.end());
    auto rects = Rects();
    // The newest frame stands at x = 128 and older ones run to the left, so the three updates
    // above appear in reverse order at 128, 127 and 126.
    const Rect* newest = At(rects, 128);
    const Rect* tenth = At(rects, 127);
    const Rect* fast = At(rects, 126);
    const Rect* empty = At(rects, 125);
    ASSERT_TRUE(newest && tenth && fast && empty);
    // A bar rises one pixel per frame a second from the base at 240, so 50 a second starts at 190.
    EXPECT_EQ(newest->top, 240 - 50);
    // The colours are premultiplied: full green at alpha A5 has its green channel scaled to A5
    // too.
    EXPECT_EQ(newest->colour, 0xA500A500u);
    EXPECT_EQ(tenth->top, 240 - 10);
    EXPECT_EQ(tenth->bottom, 240);
    EXPECT_EQ(tenth->colour, 0xA5A50000u);
    EXPECT_EQ(fast->top, 240 - 90);
    EXPECT_EQ(fast->colour, 0xA5A5A5A5u);
    // An empty slot is a red bar one pixel high.
    EXPECT_EQ(empty->top, 239);
    EXPECT_EQ(empty->colour, 0xA5A50000u);
    // The four reference lines, 128 pixels from x = 0, 30 apart from y = 150.
    int lines = 0;
    for (const Rect& r : rects)
        if (r.left == 0 && r.right == 128 && r.bottom - r.top == 1) {
            // The expected top grows with each line found, so this also fixes the order of
            // drawing: 150, 180, 210, 240, which are the heights of 90, 60, 30 and 0 frames a
            // second.
            EXPECT_EQ(r.top, 150 + 30 * lines++);
        }
    EXPECT_EQ(lines, 4);
    // 126 bars, then the oldest entry at x = 3.
    EXPECT_NE(At(rects, 3), nullptr);
    EXPECT_EQ(V3D_GetBlendMode(), blend);
    EXPECT_EQ(V3D_GetAlphaTest(), 1u);
}

// ---- Debug shapes ---------------------------------------------------------------------------------------------------

class ShapeTest : public stest::PrimDeviceTest {
protected:
    void SetUp() override {
        PrimDeviceTest::SetUp();
        // The camera stands away from the origin, so a shape that failed to subtract its position
        // would land far from the expected points.
        camera_.posD[0] = 1000.0;
        camera_.posD[1] = 2000.0;
        camera_.posD[2] = -50.0;
    }
    // The triangles of everything drawn since the log was cleared.
    std::vector<V3DPRIMVERTEX> Triangles() {
        // The builder holds its triangles until flushed, so without this the log could lack the
        // latest shape. Clearing the log afterwards makes the next call return new shapes only.
        V3D_PrimFlush(prim_);
        std::vector<V3DPRIMVERTEX> all;
        for (const auto& draw : Draws())
            all.insert(all.end(), draw.begin(), draw.end());
        gfx::record::ClearLog();
        return all;
    }
    // Sums half the length of the cross product of two edges for each triangle. Winding does not
    // matter, so a missing triangle lowers the sum and a doubled one raises it, whichever way they
    // face.
    static double Area(const std::vector<V3DPRIMVERTEX>& t) {
        double area = 0;
        for (size_t i = 0; i + 3 <= t.size(); i += 3) {
            const double a[3] = {t[i + 1].x - t[i].x, t[i + 1].y - t[i].y, t[i + 1].z - t[i].z};
            const double b[3] = {t[i + 2].x - t[i].x, t[i + 2].y - t[i].y, t[i + 2].z - t[i].z};
            const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        }
        return area;
    }
};

TEST_F(ShapeTest, BoxFacesAreShadedByTheirDirectionAroundTheCameraRelativePosition) {
    const double at[3] = {1010.0, 2000.0, -40.0};
    // The size arguments are a height of 5 and a half width of 2: x runs from 10 - 2 = 8, and the
    // top lies at 10 + 5 = 15. The area is two 4 x 4 faces and four of 4 x 5.
    DrawDebugBox(at, &camera_, prim_, 0x80C86432u, 5.0f, 2.0f);
    auto t = Triangles();
    ASSERT_EQ(t.size(), 36u);  // six quads, one draw
    // The bottom face lies at the position made camera-relative: (10, 0, 10).
    EXPECT_EQ((std::vector<float>{t[0].x, t[0].y, t[0].z}), (std::vector<float>{8, -2, 10}));
    EXPECT_EQ(t[6].z, 15.0f);
    EXPECT_EQ(t[0].color, 0x80C86432u);
    EXPECT_EQ(t[6].color, 0x80C86432u);
    // Vertices come six to a face: bottom, top, then the sides in two pairs. For the blue byte,
    // 0x32 is 50 and 50 x 0.75 = 37.5, cut to 37 or 0x25. Alpha is not shaded.
    EXPECT_EQ(t[12].color, 0x80964B25u);  // x 0.75, truncated
    EXPECT_EQ(t[18].color, 0x80964B25u);
    EXPECT_EQ(t[24].color, 0x80643219u);  // x 0.5
    EXPECT_EQ(t[30].color, 0x80643219u);
    EXPECT_NEAR(Area(t), 2 * 16 + 4 * 20, 1e-4);
}

TEST_F(ShapeTest, SphereCoversItsSurfaceAndUsesAtLeastThreeSegments) {
    const double centre[3] = {1000.0, 2000.0, -50.0};
    for (int segments : {16, 33}) {
        DrawDebugSphere(&camera_, prim_, centre, 0xFFFFFFFFu, 10.0f, segments);
        auto t = Triangles();
        for (const V3DPRIMVERTEX& v : t)
            ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 10.0, 1e-3);
        // An inscribed polyhedron: a little less than the sphere's area, with no band missing or doubled.
        const double sphere = 4 * 3.14159265358979 * 100;
        EXPECT_LT(Area(t), sphere) << segments;
        EXPECT_GT(Area(t), 0.93 * sphere) << segments;
    }
    DrawDebugSphere(&camera_, prim_, centre, 0xFFFFFFFFu, 10.0f, 2);
    // Two segments must give as many vertices as three, which shows the count is raised to the
    // minimum rather than refused.
    const size_t two = Triangles().size();
    DrawDebugSphere(&camera_, prim_, centre, 0xFFFFFFFFu, 10.0f, 3);
    EXPECT_EQ(Triangles().size(), two);
    EXPECT_GT(two, 0u);
}

TEST_F(ShapeTest, CylindersCapsulesAndArrows) {
    const double at[3] = {1000.0, 2000.0, -50.0};
    // The 200 segments are limited to 128. Six vertices per segment means two triangles for the
    // side and no end caps.
    DrawDebugCylinder(&camera_, at, prim_, 0xFFFFFFFFu, nullptr, 4.0f, 1.0f, 4, 200);
    EXPECT_EQ(Triangles().size(), size_t(128 * 6));
    DrawDebugCylinder(&camera_, at, prim_, 0xFFFFFFFFu, nullptr, 4.0f, 1.0f, 3, 8);
    EXPECT_TRUE(Triangles().empty());  // not an axis
    // Along x, carried up by the matrix: every point has |(y, z - 7)| = radius and x in 0..4.
    V3DMATRIX up{};
    for (int i = 0; i < 4; ++i)
        up.m[5 * i] = 1;
    // Element 11 is the last column of the third row, so the identity becomes a shift of 7 along
    // z.
    up.m[11] = 7;
    DrawDebugCylinder(&camera_, at, prim_, 0xFFFFFFFFu, &up, 4.0f, 2.0f, 1, 8);
    for (const V3DPRIMVERTEX& v : Triangles()) {
        EXPECT_NEAR(std::hypot(v.y, v.z - 7), 2.0, 1e-5);
        EXPECT_TRUE(v.x == 0 || v.x == 4);
    }
    DrawDebugCylinderSide(at, &camera_, prim_, 0xFFFFFFFFu, 3.0f, 1.0f);
    const size_t side = Triangles().size();
    EXPECT_EQ(side, size_t(16 * 6));
    DrawDebugSphere(&camera_, prim_, at, 0xFFFFFFFFu, 1.0f, 16);
    const size_t sphere = Triangles().size();
    DrawDebugCapsule(at, prim_, &camera_, 0xFFFFFFFFu, 3.0f, 1.0f);
    // A capsule is the cylinder side plus two whole spheres of 16 segments, not two halves, hence
    // twice the full sphere count.
    EXPECT_EQ(Triangles().size(), side + 2 * sphere);

    // The arrow: two seven-point faces (five triangles each), then seven shaded sides, all opaque.
    DrawDebugArrow(at, &camera_, prim_, 0x00646464u, 900, 8.0f, 2.0f);
    // The angle is in tenths of a degree, so 900 is a quarter turn. The alpha of 0 passed in is
    // replaced by FF.
    auto t = Triangles();
    ASSERT_EQ(t.size(), size_t(3 * (5 + 5 + 14)));
    EXPECT_EQ(t[0].color, 0xFF646464u);
    // The sides start at vertex 30, after two faces of 15, and take six vertices each. With 0x64
    // as 100, the shades are 80 (0x50), 60 (0x3C) and 84 (0x54).
    EXPECT_EQ(t[30].color, 0xFF505050u);     // 0.8
    EXPECT_EQ(t[36].color, 0xFF3C3C3Cu);     // 0.6
    EXPECT_EQ(t.back().color, 0xFF545454u);  // 0.84
    // Turned a quarter: the tip, (0, 4) unturned, points along -x.
    EXPECT_NEAR(t[0].x, -4.0f, 1e-5);
    EXPECT_NEAR(t[0].y, 0.0f, 1e-5);
    // Top face 8 x 4 wing triangle plus 4 x 4 shaft, twice, and the sides.
    EXPECT_NEAR(Area(std::vector<V3DPRIMVERTEX>(t.begin(), t.begin() + 15)), 16 + 16, 1e-3);

    // Nothing without a camera or a builder.
    DrawDebugBox(at, nullptr, prim_, 0xFFFFFFFFu, 1, 1);
    DrawDebugSphere(&camera_, nullptr, at, 0xFFFFFFFFu, 1, 8);
    EXPECT_TRUE(Triangles().empty());
}

TEST_F(ShapeTest, PathRibbonFollowsTheSplineWithTheNodeWidths) {
    V3DSPLINE* path = V3D_SplineCreate(0);
    ASSERT_NE(path, nullptr);
    // A straight path along x, 0.5 wide at the start and 1.5 at the end.
    for (int i = 0; i < 3; ++i) {
        const float p[4] = {1000.0f + 10.0f * float(i), 2000.0f, -50.0f, 0.0f};
        V3D_SplineAddPoint(p, path, float(i), 1.0f, 0.0f, 0.0f);
    }
    // Node widths are in hundredths of a unit, one per spline point, so 50 means 0.5.
    const float widths[3] = {50, 100, 150};
    DrawDebugPath(&camera_, prim_, path, widths, 0xFFFFFFFFu);
    EXPECT_EQ(V3D_GetCullMode(), uint32_t(gfx::CULL_CCW));
    auto t = Triangles();
    // Three nodes make two spans, each cut into eight quads of six vertices.
    EXPECT_EQ(t.size(), size_t(2 * 8 * 6));
    // A trapezoid of length 20 from 0.5 to 1.5 wide.
    EXPECT_NEAR(Area(t), 20.0, 1e-3);
    V3D_SplineFree(path);
}

// ---- Helpers --------------------------------------------------------------------------------------------------------

struct AngleCase {
    // The angle is that of the vector (a - b, d - c), in degrees from 0 up to 360. For {0, 1, 1,
    // 0} this is (-1, -1), hence 225. A zero vector, as in {5, 5, 3, 3}, gives 0.
    float a, b, c, d, degrees;
};

TEST(DebugHelpersTest, AngleOfVectorIsExactOnTheAxes) {
    const AngleCase cases[] = {{1, 0, 0, 0, 0},   {0, 0, 0, 1, 90}, {0, 1, 0, 0, 180}, {0, 0, 1, 0, 270},
                               {0, 0, 0, 0, 0},   {2, 1, 0, 1, 45}, {0, 1, 0, 1, 135}, {0, 1, 1, 0, 225},
                               {1, 0, 1, 0, 315}, {5, 5, 3, 3, 0}};
    for (const AngleCase& c : cases)
        EXPECT_NEAR(AngleOfVector(c.a, c.b, c.c, c.d), c.degrees, 1e-4)
            << c.a << " " << c.b << " " << c.c << " " << c.d;
}

TEST(DebugHelpersTest, RotationsTurnAboutEachAxisAndUnrotateUndoesThem) {
    const double origin[3] = {10, 20, 30};
    double out[3];
    // Angles are in tenths of a degree, so 900 turns by 90. About z this carries the offset +x to
    // +y, and the result includes the origin: 20 + 1 = 21.
    const float quarterZ[3] = {0, 0, 900};
    RotateOffset(origin, quarterZ, out, 1, 0, 0);
    EXPECT_NEAR(out[0], 10, 1e-9);
    EXPECT_NEAR(out[1], 21, 1e-9);
    EXPECT_NEAR(out[2], 30, 1e-9);
    const float quarterX[3] = {900, 0, 0};
    RotateOffset(origin, quarterX, out, 0, 1, 0);
    EXPECT_NEAR(out[2], 31, 1e-9);
    // Angles within 0.001 turn nothing.
    const float tiny[3] = {0.001f, -0.001f, 0.0005f};
    RotateOffset(origin, tiny, out, 1, 2, 3);
    EXPECT_EQ((std::vector<double>{out[0], out[1], out[2]}), (std::vector<double>{11, 22, 33}));

    const float mixed[3] = {300, -450, 1200};
    RotateOffset(origin, mixed, out, 3, -4, 5);
    double back[3];
    // Turns about different axes do not commute, so the inverse has to undo them in the opposite
    // order. It also takes the origin off and returns the bare offset.
    UnrotateOffset(origin, mixed, out[0], out[1], out[2], back);
    EXPECT_NEAR(back[0], 3, 1e-9);
    EXPECT_NEAR(back[1], -4, 1e-9);
    EXPECT_NEAR(back[2], 5, 1e-9);

    double p[3] = {7, 7, 7};
    // With 0 as the third argument the point is left untouched, which the starting value of 7
    // makes visible.
    PointAtDistance(p, origin, 0, 5, 0, 0);
    EXPECT_EQ(p[0], 7);
    PointAtDistance(p, origin, 1, 5, 900, 0);  // yaw 90 degrees: the unit vector is +y
    EXPECT_NEAR(p[0], 10, 1e-9);
    // The point lies against the unit vector, not along it: 20 - 5 = 15.
    EXPECT_NEAR(p[1], 15, 1e-9);
    PointAtDistance(p, origin, 1, 5, 0, 900);
    EXPECT_NEAR(p[2], 25, 1e-9);
}

TEST(DebugHelpersTest, SceneAnswersComeThroughTheHooksOrNotAtAll) {
    V3DDEBUGSCENEHOOKS& hooks = V3D_DebugSceneHooks();
    // The hook table is shared by the whole process, so the test empties it first and again at the
    // end. With no hook, the calls return 0 and the height keeps its 77.
    hooks = V3DDEBUGSCENEHOOKS{};
    const double at[3] = {1, 2, 3};
    double height = 77;
    int object = 0;
    EXPECT_EQ(GetGroundHeightAbove(at, nullptr, &height, 10), 0);
    EXPECT_EQ(height, 77);
    V3DMATRIX m;
    double position[3];
    EXPECT_EQ(ObjectPointWorld(&object, &m, position), 0);

    // Static because the hook lambda captures nothing and could not reach a local variable.
    static double s_asked[3];
    hooks.groundHeight = [](void*, const double p[3]) {
        memcpy(s_asked, p, sizeof s_asked);
        return p[0] > 0 ? 5.0 : -9999.0;
    };
    EXPECT_EQ(GetGroundHeightAbove(at, nullptr, &height, 10), 1);
    EXPECT_EQ(height, 5);
    // The last argument is added to the height asked about: 3 + 10 = 13.
    EXPECT_EQ(s_asked[2], 13);
    const double west[3] = {-1, 0, 0};
    // The hook's -9999 for a negative x counts as no ground, so the call returns 0.
    EXPECT_EQ(GetGroundHeightAbove(west, nullptr, &height, 0), 0);

    // First a quarter turn about z, second identity, third a step along x: first x third x second carries the
    // step to +y.
    hooks.objectMatrices = [](void*, V3DMATRIX out[3], double p[3]) {
        for (int k = 0; k < 3; ++k) {
            out[k] = V3DMATRIX{};
            for (int i = 0; i < 4; ++i)
                out[k].m[5 * i] = 1;
        }
        // Row by row this gives x' = -y and y' = x, while element 3 of the third matrix is a step
        // of 1 along x.
        out[0].m[0] = out[0].m[5] = 0;
        out[0].m[1] = -1;
        out[0].m[4] = 1;
        out[2].m[3] = 1;
        p[0] = 100, p[1] = 200, p[2] = 300;
        return 1;
    };
    ASSERT_EQ(ObjectPointWorld(&object, &m, position), 1);
    EXPECT_NEAR(position[0], 100, 1e-6);
    // The step (1, 0, 0) is turned to (0, 1, 0) and added to the position: 200 + 1 = 201.
    // Multiplied the other way round, the step would stay along x and give 101 there.
    EXPECT_NEAR(position[1], 201, 1e-6);
    EXPECT_NEAR(position[2], 300, 1e-6);
    hooks = V3DDEBUGSCENEHOOKS{};
}

class DebugLinesTest : public rtest::Draw2DTest {};

TEST_F(DebugLinesTest, ObjectBoundsAreDrawnCameraRelativeOnlyWithTheScenesAnswer) {
    V3DCAMERA camera{};
    // Identity matrices let a camera-relative point reach the viewport unchanged, so x = 0.5 lands
    // at 100 + 0.5 x 100 = 150.
    for (int i = 0; i < 16; ++i)
        camera.view.m[i] = camera.proj.m[i] = camera.viewProj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    camera.vpHalfWidth = camera.vpHalfHeight = 100;
    camera.vpCentreX = camera.vpCentreY = 100;
    camera.vpRight = camera.vpBottom = 200;
    camera.posD[0] = 1000;
    int object = 0;
    DrawObjectBounds(&object, &camera, 255, 0, 0);
    EXPECT_TRUE(Drawn().empty());
    V3D_DebugSceneHooks().objectBounds = [](void*, double out[6]) {
        // The minimum corner comes first, then the maximum. Less the camera's 1000, x runs from
        // -0.5 to 0.5.
        const double box[6] = {999.5, -0.5, 0.25, 1000.5, 0.5, 0.75};
        memcpy(out, box, sizeof box);
        return 1;
    };
    DrawObjectBounds(&object, &camera, 255, 0, 0);
    auto lines = Drawn();
    // The hook is removed before the assertion, because a failing ASSERT leaves the test at once
    // and would keep it installed for later tests.
    V3D_DebugSceneHooks() = V3DDEBUGSCENEHOOKS{};
    ASSERT_EQ(lines.size(), 24u);  // twelve edges
    for (const V3DTLVERTEX& v : lines) {
        EXPECT_NEAR(std::fabs(v.x - 100), 50, 1e-3);  // x = +-0.5 camera-relative, through the viewport
        EXPECT_EQ(v.diffuse, 0xFFFF0000u);
    }
}

TEST_F(DebugLinesTest, CentredSpritesAndScreenLines) {
    V3DTEXTURE* t = Texture(16, 16);
    DrawTextureCentered(t, 0, 0, 5, 7, 10, 10, 255);
    auto v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Top-left at the point less half the size, in whole pixels.
    EXPECT_EQ(v[0].x + 0.5f, 8.0f);
    EXPECT_EQ(v[0].y + 0.5f, 7.0f);
    DrawScreenLineXY(1, 2, 30, 2, 0x80FF0000u);
    v = Drawn();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].diffuse, 0x80FF0000u);
    // No 0.5 is added here, since line ends sit exactly at the coordinates passed in.
    EXPECT_EQ(v[1].x, 30.0f);
}

}  // namespace
