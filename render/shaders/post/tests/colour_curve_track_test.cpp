// The pure parts of the screen passes: the colour grading matrices and fog state, the interpolation curve and the
// key-sorted track with the sun-shaft file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/interp_curve.h"
#include "render/shaders/post/key_track.h"
#include "render/v3d_camera.h"

namespace {

// The colour matrix applied to (r, g, b, 1).
std::vector<double> Apply(const float* m, double r, double g, double b) {
    std::vector<double> out(3);
    for (int i = 0; i < 3; ++i)
        out[size_t(i)] = m[4 * i] * r + m[4 * i + 1] * g + m[4 * i + 2] * b + m[4 * i + 3];
    return out;
}

void ExpectColour(const std::vector<double>& actual, double r, double g, double b, double tolerance = 1e-5) {
    EXPECT_NEAR(actual[0], r, tolerance);
    EXPECT_NEAR(actual[1], g, tolerance);
    EXPECT_NEAR(actual[2], b, tolerance);
}

TEST(ColourAdjust, NeutralValuesAndTruncationLeaveTheIdentity) {
    // A fresh process (the child runs this binary anew) starts with what a reset gives, not a zero matrix that would
    // black out the world's first graded frames.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const V3DCOLOURSTATE start = g_colourState;
            PostFX_ResetColourAdjust();
            std::_Exit(memcmp(&start, &g_colourState, sizeof start) == 0 && start.colourMatrix[0] == 1.0f ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    PostFX_ResetColourAdjust();
    const V3DCOLOURSTATE reset = g_colourState;
    PostFX_AdjustHue(0.5f);  // truncates to 0
    PostFX_AdjustSaturation(100.7f);
    PostFX_AdjustBrightness(100.0f);
    PostFX_AdjustContrast(100.2f);
    EXPECT_EQ(0, memcmp(&reset, &g_colourState, sizeof reset));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(reset.colourMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(reset.sepiaParams[3], 0.0f);
    EXPECT_EQ(reset.fogColour[0], 0.5f);
    EXPECT_EQ(reset.sepiaMatrix[4], 0.349f);
    PostFX_SetColourAdjust(0, 100, 100, 100, 0);
    EXPECT_EQ(0, memcmp(&reset, &g_colourState, sizeof reset));
}

TEST(ColourAdjust, HueOf900IsAQuarterTurnAboutTheGreyAxis) {
    PostFX_ResetColourAdjust();
    PostFX_AdjustHue(900.0f);
    const float* m = g_colourState.colourMatrix;
    ExpectColour(Apply(m, 0.4, 0.4, 0.4), 0.4, 0.4, 0.4);  // grey stays grey
    // Two quarter turns are a half turn: red goes to -1/3, 2/3, 2/3 (Rodrigues' formula at 180 degrees).
    PostFX_AdjustHue(900.0f);
    ExpectColour(Apply(m, 1, 0, 0), -1.0 / 3, 2.0 / 3, 2.0 / 3);
    PostFX_AdjustHue(900.0f);
    PostFX_AdjustHue(900.0f);
    ExpectColour(Apply(m, 0.2, 0.5, 0.9), 0.2, 0.5, 0.9);
}

TEST(ColourAdjust, SaturationZeroIsGreyByTheWeights) {
    PostFX_ResetColourAdjust();
    PostFX_AdjustSaturation(0.0f);
    const double grey = 0.3086 * 0.2 + 0.6094 * 0.5 + 0.0820 * 0.9;
    ExpectColour(Apply(g_colourState.colourMatrix, 0.2, 0.5, 0.9), grey, grey, grey);
}

TEST(ColourAdjust, ContrastBrightnessAndTheirOrder) {
    PostFX_ResetColourAdjust();
    PostFX_AdjustContrast(200.0f);
    ExpectColour(Apply(g_colourState.colourMatrix, 0.25, 0.5, 0.75), 0.0, 0.5, 1.0);
    // The setter brightens first, then the contrast: 2 x (0.5 x c - 0.5) + 0.5 = c - 0.5.
    PostFX_SetColourAdjust(0, 100, 50, 200, 40);
    ExpectColour(Apply(g_colourState.colourMatrix, 0.8, 0.4, 0.2), 0.3, -0.1, -0.3);
    EXPECT_FLOAT_EQ(g_colourState.sepiaParams[3], 0.4f);
    PostFX_ResetColourAdjust();
    PostFX_AdjustContrast(200.0f);
    PostFX_AdjustBrightness(50.0f);  // premultiplied: acts after the contrast
    ExpectColour(Apply(g_colourState.colourMatrix, 0.8, 0.4, 0.2), 0.55, 0.15, -0.05);
}

TEST(ColourAdjust, SepiaColoursAndFog) {
    PostFX_ResetColourAdjust();
    const int colours[9] = {255, 0, 51, 102, 255, 0, 0, 153, 255};
    EXPECT_EQ(PostFX_SetSepiaColours(&g_colourState, colours), &g_colourState);
    EXPECT_EQ(PostFX_SetSepiaColours(nullptr, colours), nullptr);
    const float expected[12] = {1, 0.4f, 0, 0, 0, 1, 0.6f, 0, 0.2f, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(g_colourState.sepiaMatrix[i], expected[i]) << i;
    V3DCAMERA camera{};
    camera.farDist = 2000.0f;
    const float colour[3] = {0.1f, 0.2f, 0.3f};
    PostFX_SetFog(&camera, colour, -4.0f);
    EXPECT_FLOAT_EQ(g_colourState.fogParams[0], 1.0f / 2000);
    EXPECT_FLOAT_EQ(g_colourState.fogParams[1], -4.0f);
    EXPECT_FLOAT_EQ(g_colourState.fogParams[2], -4.0f / 2000);
    EXPECT_FLOAT_EQ(g_colourState.fogParams[3], 2000.0f);
    EXPECT_FLOAT_EQ(g_colourState.fogColour[2], 0.3f);
    PostFX_SetFog(nullptr, nullptr, -4.0f);
    for (float v : g_colourState.fogParams)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(g_colourState.fogColour[2], 0.5f);
}

// ---- Interpolation curve
// ---------------------------------------------------------------------------------------------

TEST(InterpCurve, PointsStaySortedAndANinthIsIgnored) {
    InterpCurve c{};
    for (int i = 8; i >= 1; --i)
        InterpCurve_AddPoint(&c, float(i * 10), float(i));
    InterpCurve_AddPoint(&c, 0.0f, 99.0f);
    ASSERT_EQ(c.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(InterpCurve_GetKey(&c, i), float((i + 1) * 10));
    EXPECT_EQ(InterpCurve_GetValue(&c, 8), 0.0f);
    EXPECT_EQ(InterpCurve_GetKey(&c, -1), 0.0f);
    InterpCurve_RemovePoint(&c, 0);
    InterpCurve_AddPoint(&c, 5.0f, 0.5f);  // smaller than all: to the front
    EXPECT_EQ(InterpCurve_GetKey(&c, 0), 5.0f);
    EXPECT_EQ(InterpCurve_GetValue(&c, 0), 0.5f);
    InterpCurve_SetKey(&c, 0, 100.0f);  // no re-sort
    EXPECT_EQ(InterpCurve_GetKey(&c, 0), 100.0f);
    InterpCurve_Sort(&c);
    EXPECT_EQ(InterpCurve_GetKey(&c, 7), 100.0f);
    InterpCurve_AddPoint(nullptr, 1, 1);
    EXPECT_EQ(InterpCurve_Evaluate(nullptr, 1), 0.0f);
}

TEST(InterpCurve, EvaluationClampsAndInterpolates) {
    struct Row {
        std::vector<std::pair<float, float>> points;
        float x, expected;
    };
    const Row rows[] = {
        {{}, 3.0f, 0.0f},
        {{{2, 7}}, -100.0f, 7.0f},  // one point: always its value
        {{{2, 7}}, 2.0f, 7.0f},
        {{{0, 0}, {10, 5}, {20, 1}}, -1.0f, 0.0f},
        {{{0, 0}, {10, 5}, {20, 1}}, 10.0f, 5.0f},  // an inner key exactly
        {{{0, 0}, {10, 5}, {20, 1}}, 20.0f, 1.0f},  // the last key
        {{{0, 0}, {10, 5}, {20, 1}}, 4.0f, 2.0f},
        {{{0, 0}, {10, 5}, {20, 1}}, 15.0f, 3.0f},
        // Two points at one key: below it the earlier segment, at or above it the later one.
        {{{0, 0}, {10, 4}, {10, 8}, {20, 0}}, 9.0f, 3.6f},
        {{{0, 0}, {10, 4}, {10, 8}, {20, 0}}, 10.0f, 8.0f},
    };
    for (const Row& row : rows) {
        InterpCurve c{};
        for (auto [k, v] : row.points)
            InterpCurve_AddPoint(&c, k, v);
        EXPECT_FLOAT_EQ(InterpCurve_Evaluate(&c, row.x), row.expected) << row.x;
    }
}

// ---- Key-sorted track
// ------------------------------------------------------------------------------------------------

class KeyTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_ListSystemInit();
        VF_Init();
        V3D_SetGlobalTrack(V3D_CreateTrack());
    }
    void TearDown() override {
        V3D_FreeGlobalTrack();
        for (VFDIR* d : dirs_)
            VF_CloseDir(d);
        V3D_ListSystemShutdown();
    }
    static V3DTRACKKEY* Key(int time, double value, int linear = 0) {
        V3DTRACKKEY* k = V3D_NewTrackKey(time);
        k->values[0] = value;
        k->values[5] = -value;
        k->linear = linear;
        V3D_InsertGlobalTrackKey(k);
        return k;
    }
    static double At(double t) {
        double v[6];
        V3D_EvaluateGlobalTrack(t, v);
        return v[0];
    }
    std::vector<std::pair<int, double>> Keys() {
        std::vector<std::pair<int, double>> keys;
        for (V3DLISTNODE* n = V3D_GetGlobalTrack()->keys->head; n; n = n->next) {
            auto* k = static_cast<V3DTRACKKEY*>(n->data);
            keys.emplace_back(k->time, k->values[0]);
        }
        return keys;
    }
    std::vector<VFDIR*> dirs_;
};

TEST_F(KeyTrackTest, EmptyOneKeyAndTheEnds) {
    EXPECT_EQ(At(5), 0.0);
    Key(10, 3);
    EXPECT_EQ(At(-50), 3.0);
    Key(20, 5);
    EXPECT_EQ(At(10), 3.0);
    EXPECT_EQ(At(20), 5.0);
    EXPECT_EQ(At(99), 5.0);
    double v[6];
    V3D_EvaluateGlobalTrack(20, v);
    EXPECT_EQ(v[5], -5.0);
    V3D_FreeGlobalTrack();
    EXPECT_EQ(At(20), 0.0);
}

TEST_F(KeyTrackTest, DefaultTensionEasesBetweenKeysWithZeroSlope) {
    Key(0, 0);
    Key(10, 4);
    Key(30, 0);
    EXPECT_NEAR(At(5), 2.0, 1e-12);  // halfway: the mean
    // Smoothstep between the keys: slope 0 at both.
    EXPECT_NEAR(At(10 - 1e-4), 4.0, 1e-6);
    EXPECT_NEAR(At(2.5), 4 * (3 * 0.0625 - 2 * 0.015625), 1e-12);
    EXPECT_NEAR(At(20), 2.0, 1e-12);
    // Before the first key the first segment's curve goes on backwards: u = -0.5.
    EXPECT_NEAR(At(-5), 4 * (3 * 0.25 + 2 * 0.125), 1e-12);
}

TEST_F(KeyTrackTest, LinearKeysAndKochanekBartelsTangents) {
    Key(0, 0);
    Key(10, 10, 1);
    EXPECT_NEAR(At(2.5), 2.5, 1e-12);
    V3D_FreeGlobalTrack();
    V3D_SetGlobalTrack(V3D_CreateTrack());
    // Catmull-Rom (tension 0) through 0, 10, 20, 30 at even steps is the straight line.
    for (int i = 0; i < 4; ++i)
        Key(10 * i, 10.0 * i)->tension = 0.0;
    EXPECT_NEAR(At(15), 15.0, 1e-12);
    EXPECT_NEAR(At(12), 12.0, 1e-12);
}

TEST_F(KeyTrackTest, EqualTimesInsertTheLaterFirst) {
    Key(10, 1);
    Key(0, 5);
    Key(10, 2);
    Key(20, 3);
    EXPECT_EQ(Keys(), (std::vector<std::pair<int, double>>{{0, 5}, {10, 2}, {10, 1}, {20, 3}}));
    EXPECT_TRUE(std::isfinite(At(10)));
    V3D_InsertGlobalTrackKey(nullptr);
    double h00, h01, h10, h11;
    V3D_HermiteBasis(0.5, &h00, &h01, &h10, &h11);
    EXPECT_DOUBLE_EQ(h00, 0.5);
    EXPECT_DOUBLE_EQ(h01, 0.5);
    EXPECT_DOUBLE_EQ(h10, 0.125);
    EXPECT_DOUBLE_EQ(h11, -0.125);
}

TEST_F(KeyTrackTest, SunShaftFile) {
    // No file: the nine built-in keys.
    os::TempDir tmp;
    VFDIR* dir = VF_OpenDirFile((tmp / "data.dir").c_str());
    ASSERT_NE(dir, nullptr);
    dirs_.push_back(dir);
    EXPECT_EQ(V3D_LoadSunShaftTrack(dir), 0);
    const std::vector<std::pair<int, double>> defaults = {{0, 0},     {30, 0},    {60, 0.8},  {90, 0.7}, {120, 0.5},
                                                          {160, 0.7}, {190, 1.0}, {220, 0.0}, {240, 0}};
    EXPECT_EQ(Keys(), defaults);
    EXPECT_EQ(At(0.0), 0.0);  // midnight: no shafts
    EXPECT_NEAR(At(75), 0.75, 1e-12);
    // "EOF" on the third line: two keys; a line that does not parse, or a value that is not finite, is skipped, and
    // a line longer than 63 characters goes on as the next one.
    const std::string text = "10,0.5\n20,0.25\nEOF\n50,1\n";
    ASSERT_EQ(VF_AddBuffer(dir, text.data(), uint32_t(text.size()), "sunshaft.inf", 0), 0);
    EXPECT_EQ(V3D_LoadSunShaftTrack(dir), 1);
    EXPECT_EQ(Keys(), (std::vector<std::pair<int, double>>{{10, 0.5}, {20, 0.25}}));
    ASSERT_EQ(VF_RemoveFile(dir, "sunshaft.inf"), 0);
    const std::string odd = "nonsense\n30,nan\n40,inf\n5,2\n" + std::string(70, ' ') + "7,3\n";
    ASSERT_EQ(VF_AddBuffer(dir, odd.data(), uint32_t(odd.size()), "sunshaft.inf", 0), 0);
    EXPECT_EQ(V3D_LoadSunShaftTrack(dir), 1);
    EXPECT_EQ(Keys(), (std::vector<std::pair<int, double>>{{5, 2}, {7, 3}}));
}

}  // namespace
