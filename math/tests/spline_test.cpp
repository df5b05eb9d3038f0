// Tests of the spline paths: ordering, sampling against closed-form Hermite curves, lengths against a
// dense numerical integral, key-at-distance, clones, picking and debug drawing through recording hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/file_layer.h"
#include "math/dgeometry.h"
#include "math/draw_hooks.h"
#include "math/spline.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"

namespace {

struct P3 {
    float x, y, z;
};

// A spline built from points with keys 0, 1, 2, ... and zero tension, continuity and bias.
class SplineFixture : public testing::Test {
protected:
    // Frees whatever the test left in spline_, so a test must not free that spline itself.
    void TearDown() override { V3D_SplineFree(spline_); }

    // Call this once per test, because it overwrites spline_ without freeing an earlier one. The
    // fourth component is 0 for every point. A failed ASSERT leaves only this helper, not the
    // calling test, which would go on with a shorter spline.
    void Build(std::initializer_list<P3> points, int closed = 0, float tension = 0) {
        spline_ = V3D_SplineCreate(closed);
        float key = 0;
        for (const P3& p : points) {
            const float pos[4] = {p.x, p.y, p.z, 0};
            ASSERT_EQ(V3D_SplineAddPoint(pos, spline_, key++, tension, 0, 0), 1);
        }
    }

    // Samples the position at a key and drops the fourth component.
    P3 At(float key) {
        float p[4];
        V3D_SplineGetPosition(spline_, key, p);
        return {p[0], p[1], p[2]};
    }

    V3DSPLINE* spline_ = nullptr;
};

TEST_F(SplineFixture, PointsStayInKeyOrderWithDuplicatesFirst) {
    spline_ = V3D_SplineCreate(0);
    // The x value marks each point so its place can be recognised: the points arrive with keys 2,
    // 0, 1, 1 and the two with key 1 are told apart by x = 1 and x = 1.5.
    const float marks[][4] = {{2, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1.5f, 0, 0, 0}};
    const float keys[] = {2, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        V3D_SplineAddPoint(marks[i], spline_, keys[i], 0, 0, 0);
    ASSERT_EQ(V3D_SplineGetCount(spline_), 4);
    const float expectedX[] = {0, 1.5f, 1, 2};  // the second key-1 point went before the first
    for (int i = 0; i < 4; ++i) {
        float key, pos[4];
        // Outputs that are not wanted may be null.
        V3D_SplineGetPoint(spline_, i, &key, pos, nullptr, nullptr, nullptr);
        EXPECT_EQ(pos[0], expectedX[i]) << i;
    }
    EXPECT_EQ(V3D_SplineFirstKey(spline_), 0);
    EXPECT_EQ(V3D_SplineLastKey(spline_), 2);
    float untouched = -7;
    // Index 4 is one past the last point: the call must leave the key as it was.
    V3D_SplineGetPoint(spline_, 4, &untouched, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(untouched, -7);
    // Renumbering gives the points the keys 0, 1, 2, 3 in their present order, which also
    // separates the two that shared key 1; the last key goes from 2 to 3.
    V3D_SplineRenumberKeys(spline_);
    EXPECT_EQ(V3D_SplineLastKey(spline_), 3);
}

TEST_F(SplineFixture, StraightLineSamplesLengthsAndKeys) {
    // A 3-4-5 triangle scaled by ten, so the length is 50. With only two points both end tangents
    // equal the chord, and the position is linear in the key.
    Build({{0, 0, 0}, {30, 40, 0}});
    const P3 mid = At(0.5f);
    EXPECT_NEAR(mid.x, 15, 1e-5);
    EXPECT_NEAR(mid.y, 20, 1e-5);
    // Keys outside the range are clamped to the end points instead of extrapolated.
    const P3 before = At(-3), after = At(9);
    EXPECT_EQ(before.x, 0);
    EXPECT_EQ(after.y, 40);
    const float length = V3D_SplineGetLength(spline_);
    // The allowed error is relative, 2^-12 of the length, about 0.012 here.
    EXPECT_NEAR(length, 50, 50 * std::ldexp(1.0, -12));
    // One unit of distance is 1/50 of a key on this line, so an error of 0.05 in distance is 0.001
    // in the key.
    EXPECT_NEAR(V3D_SplineKeyAtDistance(spline_, 25), 0.5f, 0.05f / 50);
    EXPECT_EQ(V3D_SplineKeyAtDistance(spline_, 0), 0);
    // Distances at or below zero give the first key, and distances at or beyond the full length
    // give the last one, both exactly.
    EXPECT_EQ(V3D_SplineKeyAtDistance(spline_, -1), 0);
    EXPECT_EQ(V3D_SplineKeyAtDistance(spline_, 50), 1);
    EXPECT_EQ(V3D_SplineKeyAtDistance(spline_, 80), 1);
    EXPECT_NEAR(V3D_SplineLengthBetween(spline_, 0.25f, 0.75f), 25, 0.01);
    float tangent[4];
    V3D_SplineGetTangent(spline_, 0.3f, tangent);
    // The tangent is the derivative by key and is not normalised: its x is the whole 30 units of
    // the segment.
    EXPECT_NEAR(tangent[0], 30, 1e-4);
    EXPECT_EQ(tangent[3], 0);
}

// Zero tension, continuity and bias with keys one apart is the Catmull-Rom spline.
TEST_F(SplineFixture, InteriorSegmentIsCatmullRom) {
    // Only the segment from key 1 to key 2 has a real neighbour on both sides. The outer segments
    // depend on how the ends are treated and would not match the closed form.
    const P3 p[4] = {{0, 0, 0}, {10, 5, 0}, {20, -5, 3}, {25, 10, -4}};
    Build({p[0], p[1], p[2], p[3]});
    for (float s : {0.0f, 0.3f, 0.5f, 0.9f}) {
        const P3 got = At(1 + s);
        // The textbook Catmull-Rom polynomial for one coordinate, in double. For x at s = 0.5: 0.5
        // * (20 + 20 * 0.5 + 5 * 0.25 - 5 * 0.125) = 15.3125.
        auto cr = [&](float P3::*c) {
            const double a = p[0].*c, b = p[1].*c, d = p[2].*c, e = p[3].*c;
            return 0.5 *
                   (2 * b + (-a + d) * s + (2 * a - 5 * b + 4 * d - e) * s * s + (-a + 3 * b - 3 * d + e) * s * s * s);
        };
        EXPECT_NEAR(got.x, cr(&P3::x), 1e-4) << s;
        EXPECT_NEAR(got.y, cr(&P3::y), 1e-4) << s;
        EXPECT_NEAR(got.z, cr(&P3::z), 1e-4) << s;
    }
}

// Full tension flattens the tangents: each segment eases in and out along its chord.
TEST_F(SplineFixture, FullTensionEasesAlongTheChord) {
    // Tension 1 multiplies the tangents by zero, and the Hermite curve is left with the weight 3s²
    // - 2s³. At s = 0.25 that is 0.1875 - 0.03125 = 0.15625, so y = 1.5625, while x stays at 10
    // without overshooting the corner.
    Build({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 0, 1);
    for (float s : {0.25f, 0.5f, 0.8f}) {
        const double ease = 3 * s * s - 2 * s * s * s;
        const P3 got = At(1 + s);
        EXPECT_NEAR(got.x, 10, 1e-5);
        EXPECT_NEAR(got.y, 10 * ease, 1e-5);
    }
}

// Romberg against a dense midpoint sum of the exact speed.
TEST_F(SplineFixture, LengthsMatchADenseIntegral) {
    Build({{0, 0, 0}, {10, 5, 0}, {20, -5, 3}, {25, 10, -4}});
    double total = 0;
    constexpr int kSteps = 20000;
    for (int k = 0; k < 3; ++k) {
        double seg = 0;
        for (int i = 0; i < kSteps; ++i) {
            float tan[4];
            // The sample sits in the middle of each step, so no sample falls on a point where two
            // segments meet.
            V3D_SplineGetTangent(spline_, k + (i + 0.5f) / kSteps, tan);
            // The length of the tangent is the speed per unit of key. Keys are one apart, so each
            // step covers 1 / kSteps of a key and the sum is the arc length.
            seg += std::sqrt(double(tan[0]) * tan[0] + double(tan[1]) * tan[1] + double(tan[2]) * tan[2]) / kSteps;
        }
        // The last two arguments are fractions of the segment, not keys: 0 to 1 is the whole of
        // segment k.
        EXPECT_NEAR(V3D_SplineSegmentLength(spline_, k, 0, 1), seg, seg * 5e-4) << k;
        total += seg;
    }
    EXPECT_NEAR(V3D_SplineGetLength(spline_), total, total * 5e-4);
    // The three chords add up to about 42.9 and the curve is no shorter, so even 41 lies on the
    // path and none of the distances is clamped to the end.
    for (float d : {1.0f, 17.5f, 30.0f, 41.0f}) {
        const float key = V3D_SplineKeyAtDistance(spline_, d);
        // The search is checked by its inverse: measuring from the start to the key it found must
        // give the distance back.
        EXPECT_NEAR(V3D_SplineLengthBetween(spline_, 0, key), d, 0.06) << d;
    }
    V3D_SplineSetFastSearch(spline_);
    // Fast search cuts the iterations to 4, from the 64 a new spline starts with.
    EXPECT_EQ(V3D_SplineGetIterations(spline_), 4);
    EXPECT_EQ(V3D_SplineSegmentLength(spline_, 3, 0, 1), 0);  // no segment starts at the last point
    EXPECT_EQ(V3D_SplineSegmentLength(spline_, -1, 0, 1), 0);
}

TEST_F(SplineFixture, LengthBetweenSpansSegments) {
    Build({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
    // Half of the first segment, all of the second and half of the third: 5 + 10 + 5 = 20.
    EXPECT_NEAR(V3D_SplineLengthBetween(spline_, 0.5f, 2.5f), 20, 0.01);
    // Both keys lie in one segment, so only a part of it is measured: 0.5 * 10 = 5.
    EXPECT_NEAR(V3D_SplineLengthBetween(spline_, 1.25f, 1.75f), 5, 0.01);
    EXPECT_EQ(V3D_SplineLengthBetween(nullptr, 0, 1), 0);
}

TEST_F(SplineFixture, ClosedSplineWrapsItsNeighbours) {
    Build({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 1);
    float closedTan[4], openTan[4];
    V3D_SplineGetTangent(spline_, 0, closedTan);
    // The flag changes after the spline has been sampled, so the second tangent is right only if
    // nothing computed for the closed form is reused.
    V3D_SplineSetClosed(spline_, 0);
    EXPECT_EQ(V3D_SplineIsClosed(spline_), 0);
    V3D_SplineGetTangent(spline_, 0, openTan);
    // Open: the predecessor is clamped to point 0, so the tangent is P1 - P0.
    EXPECT_NEAR(openTan[0], 10, 1e-5);
    EXPECT_NEAR(openTan[1], 0, 1e-5);
    // Closed: point 2 is the predecessor, with its key as stored (weight 1 / (K1 - K2) = -1): P2 - P1.
    EXPECT_NEAR(closedTan[0], 0, 1e-5);
    // P1 - P2 is (0, -10, 0), and the weight of -1 turns it into (0, 10, 0).
    EXPECT_NEAR(closedTan[1], 10, 1e-5);
}

TEST_F(SplineFixture, ChangesRebuildOnTheNextSample) {
    Build({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    // Sampling and measuring before the change makes the spline compute its segments, so stale
    // results would show in the checks that follow.
    EXPECT_NEAR(At(1.5f).x, 15, 1e-5);
    const float length = V3D_SplineGetLength(spline_);
    V3D_SplineRemovePoint(spline_, 1);
    EXPECT_EQ(V3D_SplineGetCount(spline_), 2);
    // Now one segment from key 0 to key 2: halfway is key 1.
    EXPECT_NEAR(At(1).x, 10, 1e-5);
    const float pos[4] = {0, 0, 40, 0};
    // Moving the end point leaves one straight segment from the origin to (0, 0, 40), still with
    // keys 0 and 2.
    V3D_SplineSetPoint(1, pos, spline_, 2, 0, 0, 0);
    EXPECT_NEAR(At(1).z, 20, 1e-5);
    // The length goes from 20 to 40, so a remembered length would be caught.
    EXPECT_NE(V3D_SplineGetLength(spline_), length);
    V3D_SplineRemovePoint(spline_, 5);  // out of range: nothing
    EXPECT_EQ(V3D_SplineGetCount(spline_), 2);
}

TEST_F(SplineFixture, FrameOfACurveAndOfALine) {
    Build({{0, 0, 0}, {10, 10, 0}, {20, 0, 0}});
    // Position, tangent and normal each have room for four floats, the binormal only for three.
    float pos[4], tan[4], nor[4], bin[3];
    V3D_SplineGetFrame(spline_, 1, pos, tan, nor, bin);
    EXPECT_NEAR(pos[1], 10, 1e-5);
    // The tangent at the middle point is (P2 - P0) / 2 = (10, 0, 0). Unlike V3D_SplineGetTangent,
    // the frame returns it normalised.
    EXPECT_NEAR(tan[0], 1, 1e-6);   // at the apex the path runs along +x...
    EXPECT_NEAR(nor[1], -1, 1e-6);  // ...and bends down
    EXPECT_NEAR(bin[2], -1, 1e-6);  // x cross -y
    EXPECT_EQ(nor[3], 0);
    // A second spline, because the fixture frees only spline_; this one is freed at the end of the
    // test.
    V3DSPLINE* line = V3D_SplineCreate(0);
    const float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 5, 0};
    V3D_SplineAddPoint(a, line, 0, 0, 0, 0);
    V3D_SplineAddPoint(b, line, 1, 0, 0, 0);
    V3D_SplineGetFrame(line, 0.5f, pos, tan, nor, bin);
    EXPECT_EQ(tan[2], 1);
    EXPECT_TRUE(nor[0] == 0 && nor[1] == 0 && nor[2] == 0);  // no direction to bend in
    V3D_SplineFree(line);
}

TEST_F(SplineFixture, FourthComponentOnlyWhenUsed) {
    Build({{0, 0, 0}, {10, 0, 0}});
    float out[4];
    V3D_SplineGetPosition(spline_, 0.5f, out);
    EXPECT_EQ(out[3], 0);
    // One point with a non-zero fourth component is enough to bring that component into the
    // sampled result.
    const float withW[4] = {20, 0, 0, 8};
    V3D_SplineAddPoint(withW, spline_, 2, 0, 0, 0);
    V3D_SplineGetPosition(spline_, 2, out);
    EXPECT_EQ(out[3], 8);
}

TEST(SplineTest, FewPointsAndNullSplines) {
    // The array starts with ones so that the zeros found below must have been written by the call.
    float out[4] = {1, 1, 1, 1};
    V3D_SplineGetPosition(nullptr, 0, out);
    EXPECT_TRUE(out[0] == 0 && out[3] == 0);
    EXPECT_EQ(V3D_SplineGetCount(nullptr), 0);
    EXPECT_EQ(V3D_SplineGetLength(nullptr), 0);
    EXPECT_EQ(V3D_SplineKeyAtDistance(nullptr, 5), 0);
    EXPECT_EQ(V3D_SplineGetIterations(nullptr), 0);
    EXPECT_EQ(V3D_SplineClone(nullptr), nullptr);
    V3DSPLINE* s = V3D_SplineCreate(0);
    // An empty spline already has its default iteration count, though it has nothing to measure.
    EXPECT_EQ(V3D_SplineGetIterations(s), 64);
    EXPECT_EQ(V3D_SplineKeyAtDistance(s, 5), 0);
    const float p[4] = {3, 4, 5, 0};
    V3D_SplineAddPoint(p, s, 7, 0, 0, 0);
    // Set to a non-zero value again, so the zero expected below proves that the call wrote it and
    // did not return the point's x of 3.
    out[0] = 1;
    V3D_SplineGetPosition(s, 7, out);
    EXPECT_EQ(out[0], 0);  // one point: nothing to sample
    EXPECT_EQ(V3D_SplineGetLength(s), 0);
    // The key of a single point can be read even though the spline cannot be sampled.
    EXPECT_EQ(V3D_SplineFirstKey(s), 7);
    V3D_SplineFree(s);
    V3D_SplineFree(nullptr);
}

TEST_F(SplineFixture, ClonesShareAndRefuseChanges) {
    Build({{0, 0, 0}, {10, 0, 0}, {20, 5, 0}});
    V3DSPLINE* clone = V3D_SplineClone(spline_);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(V3D_SplineGetCount(clone), 3);
    float a[4], b[4];
    V3D_SplineGetPosition(clone, 1.5f, a);
    V3D_SplineGetPosition(spline_, 1.5f, b);
    // Exact equality: the clone must take the same values through the same arithmetic.
    EXPECT_EQ(a[1], b[1]);
    const float p[4] = {1, 1, 1, 0};
    // A clone refuses new points and reports 0, since a change would reach the spline it was made
    // from.
    EXPECT_EQ(V3D_SplineAddPoint(p, clone, 0.5f, 0, 0, 0), 0);
    V3D_SplineRemovePoint(clone, 0);
    // Had the removal worked on shared points, the source would now count 2.
    EXPECT_EQ(V3D_SplineGetCount(spline_), 3);
    // This record lives on the stack, so freeing the clone must leave the record's own memory
    // alone. The ownership field is what marks that case.
    V3DSPLINE inCallerMemory;
    ASSERT_EQ(V3D_SplineCloneInto(spline_, &inCallerMemory), 1);
    EXPECT_EQ(inCallerMemory.ownership, V3D_SPLINE_CALLER_CLONE);
    EXPECT_NEAR(V3D_SplineGetLength(&inCallerMemory), V3D_SplineGetLength(spline_), 1e-6);
    // Both clones go before the source, which TearDown frees last; a clone must not outlive the
    // points it shares.
    V3D_SplineFree(&inCallerMemory);
    V3D_SplineFree(clone);
    EXPECT_EQ(V3D_SplineGetCount(spline_), 3);  // the source is intact (ASan checks the frees)
}

// ---- Picking and drawing through recording hooks ----

struct DrawLog {
    // Clears counts the calls that set stage 0 to no texture.
    int lines = 0, quads = 0, clears = 0;
    float firstColour[4] = {}, lastColour[4] = {};
    std::vector<int> quadRed, quadGreen;
};
// The hooks are lambdas without captures, so they can reach the log of the running test only
// through this global.
DrawLog* g_log = nullptr;
// Made-up addresses that serve as opaque non-null values. The hooks below ignore them, and nothing
// may dereference them.
V3DCAMERA* const kCamera = reinterpret_cast<V3DCAMERA*>(0x2000);
V3DTEXTURE* const kMarker = reinterpret_cast<V3DTEXTURE*>(0x3000);

class SplineHooksTest : public SplineFixture {
protected:
    void SetUp() override {
        g_log = &log_;
        V3DMATHDRAWHOOKS hooks = {};
        // For any x >= 0 the ray starts at (0, 0, -10) and runs along +z. A negative x stands for
        // a position outside the viewport and fails.
        hooks.GetPickRay = [](float* o, float* d, V3DCAMERA*, int x, int) {
            if (x < 0)
                return 0;
            o[0] = o[1] = 0;
            o[2] = -10;
            d[0] = d[1] = 0;
            d[2] = 1;
            return 1;
        };
        hooks.GetFarDistance = [](const V3DCAMERA*) { return 1024.0f; };
        // Points with x > 15 are off screen.
        hooks.ProjectSprite = [](const float* p, float* c0, float* c1, V3DCAMERA*, float) {
            c0[0] = c1[0] = p[0];
            return p[0] > 15 ? 0 : 1;
        };
        hooks.DrawTexturedQuad = [](const float*, const float*, V3DTEXTURE*, const uint8_t* rgba) {
            ++g_log->quads;
            g_log->quadRed.push_back(rgba[0]);
            g_log->quadGreen.push_back(rgba[1]);
        };
        // Adds 1 when the condition holds and 0 otherwise.
        hooks.SetTexture = [](int stage, V3DTEXTURE* t) { g_log->clears += stage == 0 && t == nullptr; };
        hooks.DrawLine3D = [](V3DCAMERA*, const float*, const float* c0, const float*, const float* c1) {
            // The start colour is kept from the first line only, while the end colour is
            // overwritten by each line, so the log ends with both extremes of the fade.
            if (g_log->lines++ == 0)
                std::copy(c0, c0 + 4, g_log->firstColour);
            std::copy(c1, c1 + 4, g_log->lastColour);
        };
        V3D_SetMathDrawHooks(&hooks);
    }
    void TearDown() override {
        // The hooks go first and the log pointer after them, so no hook can run with a null log.
        // The base class then frees the spline.
        V3D_SetMathDrawHooks(nullptr);
        g_log = nullptr;
        SplineFixture::TearDown();
    }
    DrawLog log_;
};

TEST_F(SplineHooksTest, PicksTheNearestPointAlongTheRay) {
    // With a radius of 1, two points qualify: (0.5, 0, 5) passes 0.5 from the ray and (0, 0.2, 0)
    // passes 0.2 from it. The second is nearer to the ray's origin, at z = -10, and wins although
    // it was added later.
    Build({{3, 0, 0}, {0.5f, 0, 5}, {0, 0.2f, 0}, {0, 0, -30}});
    int index = 0;
    float distance = 0;
    EXPECT_EQ(V3D_SplinePickPoint(spline_, kCamera, 10, 10, 1, &index, &distance), 1);
    EXPECT_EQ(index, 2);  // (3,0,0) is off the ray, (0,0,-30) behind its origin
    // The offset from the origin of the ray is (0, 0.2, 10), about 10.002 long.
    EXPECT_NEAR(distance, std::sqrt(100.04f), 0.01);
    EXPECT_EQ(V3D_SplinePickPoint(spline_, kCamera, -1, 10, 1, &index, &distance), 0);  // outside the viewport
    // A failed pick overwrites the outputs too, so the index of the earlier hit does not survive.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(distance, 131072.0f);
    // A radius of 0.1 is less than the 0.2 by which the best point misses the ray. The point at z
    // = -30 is exactly on the line, but behind the origin.
    EXPECT_EQ(V3D_SplinePickPoint(spline_, kCamera, 10, 10, 0.1f, &index, &distance), 0);
    EXPECT_EQ(V3D_SplinePickPoint(spline_, nullptr, 10, 10, 1, &index, &distance), 0);
}

TEST_F(SplineHooksTest, DebugDrawFadesEachSegmentAndMarksPoints) {
    Build({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    // The last argument is the index of the point to highlight; the colour is given in bytes and
    // applies to the lines.
    V3D_SplineDebugDraw(spline_, kCamera, kMarker, 4, 255, 0, 51, 1);
    EXPECT_EQ(log_.lines, 20);  // ten pieces per segment
    EXPECT_NEAR(log_.firstColour[0], 0.1f, 1e-6);
    // Blue is 51 / 255 = 0.2, and the first piece starts at 10 % of it, 0.02. Alpha does not fade.
    EXPECT_NEAR(log_.firstColour[2], 0.02f, 1e-6);
    EXPECT_NEAR(log_.lastColour[0], 1.0f, 1e-6);  // 10 % + 10 x 9 %
    EXPECT_EQ(log_.firstColour[3], 1.0f);
    ASSERT_EQ(log_.quads, 2);  // the third point is off screen
    // Stage 0 is set back to no texture as many times as markers were drawn.
    EXPECT_EQ(log_.clears, 2);
    // Yellow and red both have full red, so green is the channel that tells them apart.
    EXPECT_EQ(log_.quadGreen[0], 255);  // yellow
    EXPECT_EQ(log_.quadGreen[1], 0);    // the highlighted one is red
    EXPECT_EQ(log_.quadRed[1], 255);
    // Index -1 highlights no point. The log keeps counting from the first call, so another 20
    // lines make 40.
    V3D_SplineDebugDraw(spline_, kCamera, nullptr, 4, 255, 255, 255, -1);
    EXPECT_EQ(log_.quads, 2);  // no marker texture: lines only
    EXPECT_EQ(log_.lines, 40);
}

// ---- Files -------------------------------------------------------------------------------------------------

std::string Le32(uint32_t v) {
    // The expected bytes are written as little-endian explicitly, so the comparison holds on a
    // host of either byte order.
    uint8_t b[4];
    os::StoreLE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}
std::string LeFloat(float f) {
    uint8_t b[4];
    os::StoreLEFloat(b, f);
    return std::string(reinterpret_cast<char*>(b), 4);
}

class SplineFileTest : public testing::Test {
protected:
    // Opens a disk file through the file layer.
    VFFILE* Open(const std::string& name, const char* mode) { return VF_Open(nullptr, (tmp_ / name).c_str(), mode); }
    // Each test has its own fixture object and with it its own directory, so file names cannot
    // clash between tests.
    os::TempDir tmp_{"zx_spline"};
};

TEST_F(SplineFileTest, WritesTheLayoutAndReadsItBack) {
    V3DSPLINE* spline = V3D_SplineCreate(1);
    const float a[4] = {1, 2, 3, 0};
    const float b[4] = {4, 5, 6, 7};
    // The point with the later key is added first, so the file shows whether points are written in
    // key order or in order of insertion.
    V3D_SplineAddPoint(b, spline, 2.0f, 0.5f, -0.25f, 0.125f);
    V3D_SplineAddPoint(a, spline, 1.0f, 0, 0, 0);
    VFFILE* out = Open("path.spl", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(V3D_SplineWrite(spline, out), 1);
    VF_Close(out);
    V3D_SplineFree(spline);

    // Count, closed flag, then key, x, y, z, w, tension, continuity, bias per point, in key order.
    std::string expected = Le32(2) + Le32(1);
    for (float f : {1.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        expected += LeFloat(f);
    for (float f : {2.0f, 4.0f, 5.0f, 6.0f, 7.0f, 0.5f, -0.25f, 0.125f})
        expected += LeFloat(f);
    // Comparing the raw bytes pins the layout itself: 8 bytes of header and two points of 8 floats
    // make 72. A round trip alone would also pass if writer and reader shared a mistake.
    EXPECT_EQ(tmp_.Read("path.spl"), expected);

    VFFILE* in = Open("path.spl", "rb");
    V3DSPLINE* back = V3D_SplineRead(in);
    // Neither reading nor writing closes the file; that is left to the caller.
    VF_Close(in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(V3D_SplineIsClosed(back), 1);
    ASSERT_EQ(V3D_SplineGetCount(back), 2);
    float key = 0, pos[4] = {}, tension = 0, continuity = 0, bias = 0;
    // Index 1 is the point with key 2, the one whose fourth component and shape values are
    // non-zero, so a swapped field would show.
    V3D_SplineGetPoint(back, 1, &key, pos, &tension, &continuity, &bias);
    // Exact comparisons are right here, because the floats pass through the file bit for bit.
    EXPECT_EQ(key, 2.0f);
    EXPECT_EQ(pos[3], 7.0f);
    EXPECT_EQ(tension, 0.5f);
    EXPECT_EQ(continuity, -0.25f);
    EXPECT_EQ(bias, 0.125f);
    V3D_SplineFree(back);
}

TEST_F(SplineFileTest, RefusesEmptyShortAndOverlongFiles) {
    // One point takes 8 floats, 32 bytes.
    const std::string point(32, '\0');
    // The count is a claim the file has to back up. 0x10000000 points of 32 bytes are 2^33 bytes,
    // which wraps to 0 in 32 bits, so a size computed that way would seem to fit. 0xFFFFFFFF reads
    // as -1 when signed.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zero count", Le32(0)},
        {"negative count", Le32(0xFFFFFFFFu) + Le32(0) + point},
        {"one point missing", Le32(2) + Le32(0) + point},
        {"count beyond the file", Le32(0x10000000u) + Le32(0) + point},
        {"no closed flag", Le32(1)},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        tmp_.Write("bad.spl", c.bytes);
        VFFILE* in = Open("bad.spl", "rb");
        ASSERT_NE(in, nullptr) << c.name;
        EXPECT_EQ(V3D_SplineRead(in), nullptr) << c.name;
        // The file stays open after a refused read too, so it is closed here.
        VF_Close(in);
    }
    EXPECT_EQ(V3D_SplineRead(nullptr), nullptr);
    EXPECT_EQ(V3D_SplineWrite(nullptr, nullptr), 0);
}

TEST_F(SplineFileTest, EmptySplineWritesOnlyItsCount) {
    V3DSPLINE* spline = V3D_SplineCreate(1);
    VFFILE* out = Open("empty.spl", "wb");
    EXPECT_EQ(V3D_SplineWrite(spline, out), 1);
    VF_Close(out);
    V3D_SplineFree(spline);
    // Only four bytes: the closed flag is left out although the spline was created closed. The
    // reader refuses a zero count, so such a file does not load back as a spline.
    EXPECT_EQ(tmp_.Read("empty.spl"), Le32(0));
}

TEST_F(SplineFileTest, DoubleVectorsTransferWholeElementsOnly) {
    // 1e300 is far beyond the range of a float, so it survives only if all eight bytes of the
    // double are stored.
    velmora::math::DVec3 v(1.5, -2.25, 1e300);
    VFFILE* out = Open("v.bin", "wb");
    EXPECT_EQ(velmora::math::SerializeDVec3(out, v, false), 1);
    VF_Close(out);
    const std::string bytes = tmp_.Read("v.bin");
    ASSERT_EQ(bytes.size(), 24u);
    // Byte 16 is where z begins, after two doubles of 8 bytes.
    EXPECT_EQ(os::LoadLEDouble(reinterpret_cast<const uint8_t*>(bytes.data()) + 16), 1e300);

    // Cut after x and half of y: x is read, y is not, and the call fails.
    tmp_.Write("short.bin", bytes.substr(0, 12));
    // The zeros let the test see that the half-read y was not stored.
    velmora::math::DVec3 in(0, 0, 0);
    VFFILE* file = Open("short.bin", "rb");
    EXPECT_EQ(velmora::math::SerializeDVec3(file, in, true), 0);
    VF_Close(file);
    EXPECT_EQ(in.x, 1.5);
    EXPECT_EQ(in.y, 0.0);
    EXPECT_EQ(velmora::math::SerializeDVec3(nullptr, in, true), 0);
}

}  // namespace
