// The displacement function: one table of features and points with heights worked out from the features'
// definitions, the run rules of roads and the order of features.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "environment/tests/terrain_test_support.h"

namespace {

// The ease curve from its definition, in double precision.
double Ease(double t) {
    const double k = 0.4 / M_PI, n = 0.6 + 2 * k;
    if (t < 0.2)
        return (std::sin(t / 0.2 * M_PI / 2 - M_PI / 2) + 1) * k / n;
    if (t < 0.8)
        return (t + k - 0.2) / n;
    return (std::sin((t - 0.8) / 0.2 * M_PI / 2) * k + 0.6 + k) / n;
}

TEST(EaseCurve, EndsAndMiddle) {
    EXPECT_NEAR(V3D_EaseCurve(0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(V3D_EaseCurve(1.0f), 1.0f, 1e-6);
    EXPECT_NEAR(V3D_EaseCurve(0.5f), 0.5f, 1e-6);
    for (float t : {0.1f, 0.199f, 0.2f, 0.45f, 0.8f, 0.93f})
        EXPECT_NEAR(V3D_EaseCurve(t), Ease(t), 1e-5) << t;
}

struct PointCase {
    const char* name;
    double x, y;
    float height;  // before the features
    float step;
    double expected;
    int material;  // expected material and weight (starting from 0 and 0)
    double weight;
};

class DisplacementTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(33, 512, 0.0);  // 16384 units square
        V3DTERRAIN* t = terrain_;
        V3D_AddDispPlateau(t, nullptr, 5, 2000, 2000, 100, 100, 300);
        V3D_AddDispHill(t, nullptr, 0, 4000, 2000, 50, 100, 200);
        const double r0[2] = {1000, 5000}, r1[2] = {2000, 5000};
        V3D_AddDispRidge(r1, t, nullptr, 4, r0, 20, 50, 100);
        // Two roads of one material meeting at a corner, and the same pair split by a road of another material.
        AddRoads(3000, 5000, false);
        AddRoads(3000, 9000, true);
        V3DDISPMAP* bump = Map(5, 5, 128);
        bump->cells[2 * 5 + 2] = 228;
        V3D_AddDispStamp(bump, t, nullptr, 6, 3000, 3000, 0, 500, 500, 2, 0, 0);
        V3D_AddDispStamp(bump, t, nullptr, 6, 6000, 3000, 0, 500, 500, 0.05f, 0, 0);
        V3DDISPMAP* paint = Map(5, 5, 255);
        paint->cells[2 * 5 + 2] = 7;
        V3D_AddDispPaint(paint, t, nullptr, 7000, 3000, 0, 0, 500, 500, 0, 0);
        const float flat[3] = {1, 0, 0}, slope[3] = {0, 0.6f, 0.8f};
        V3D_AddDispPlane(flat, t, nullptr, 8, 5000, 7000, 40, 1, 100, 200);
        V3D_AddDispPlane(slope, t, nullptr, 0, 2000, 7000, 40, 1, 100, 200);
        // A plateau after a stamp flattens it; a stamp after a plateau lies on top.
        V3D_AddDispStamp(bump, t, nullptr, 0, 6000, 6000, 0, 500, 500, 2, 0, 0);
        V3D_AddDispPlateau(t, nullptr, 0, 6000, 6000, 10, 300, 400);
        V3D_AddDispPlateau(t, nullptr, 0, 8000, 6000, 10, 300, 400);
        V3D_AddDispStamp(bump, t, nullptr, 0, 8000, 6000, 0, 500, 500, 2, 0, 0);
    }
    void AddRoads(double x, double y, bool split) {
        const double a[2] = {x, y}, b[2] = {x + 1000, y}, c[2] = {x + 1000, y + 1000}, x0[2] = {x + 900, y + 130},
                     x1[2] = {x + 1000, y + 130};
        V3D_AddDispRoad(b, terrain_, nullptr, 3, a, 40, 90, 10, 30);
        if (split)  // a flat road in reach of the test point, never the nearest
            V3D_AddDispRoad(x1, terrain_, nullptr, 9, x0, 40, 90, 0, 0);
        V3D_AddDispRoad(c, terrain_, nullptr, 3, b, 40, 90, 30, 50);
    }
    V3DDISPMAP* Map(int width, int height, uint8_t fill) {
        auto* cells = static_cast<uint8_t*>(V3D_Malloc(size_t(width) * height));
        memset(cells, fill, size_t(width) * height);
        return V3D_AddDispMap(terrain_, cells, width, height);
    }
    float Eval(double x, double y, float height, float step, int* material, float* weight) {
        V3DBOXNODE* tree = V3D_QueryDisplacementFeatures(terrain_, int(x) - 1, int(y) - 1, int(x) + 1, int(y) + 1);
        return tree ? V3D_EvalDisplacement(tree, height, x, y, step, material, weight) : height;
    }
};

// Road heights: 10 to 30 along the first segment, 30 to 50 along the second.
const double kFade40 = 1 - Ease(0.4), kFade20 = 1 - Ease(0.2);
const double kRoad1At3950 = 29 * kFade40;  // t 950: road height 29, 60 from its line

const PointCase kCases[] = {
    {"plateau_square", 2050, 2050, 0, 64, 100, 5, 1},
    {"plateau_inner_circle", 2100, 2000, 0, 64, 100, 5, 1},
    {"plateau_slope", 2200, 2000, 0, 64, 100 - 100 * Ease(0.5), 0, 0},
    {"plateau_slope_coarse_step_fades_material", 2200, 2000, 0, 1000, 50, 5, 0.9},
    {"plateau_outer_edge", 2300, 2000, 3, 64, 3, 0, 0},
    {"hill_top", 4000, 2000, 1, 64, 51, 0, 0},
    {"hill_inside", 4050, 2000, 0, 64, 50 * std::cos(M_PI / 4), 0, 0},
    {"hill_fade_keeps_height", 4150, 2000, 2, 64, 2, 0, 0},
    {"ridge_inside", 1500, 5020, 0, 64, 20 * std::cos(20 * M_PI / 100), 4, 1},
    {"ridge_past_end", 2030, 5000, 0, 64, 20 * std::cos(30 * M_PI / 100), 4, 1},
    {"ridge_fade", 1500, 5070, 0, 64, 0, 4, 1 - 20.0 / 50 / 64},
    {"road_on_first", 3500, 5010, 0, 64, 20, 3, 1},
    {"road_on_second", 4010, 5500, 0, 64, 40, 3, 1},
    {"road_shoulder", 3500, 5060, 0, 64, 20 * kFade40, 3, 1 - 20.0 / 64},
    {"road_corner_nearer_segment_decides", 3950, 5060, 0, 64, 31.2 * kFade20, 3, 1 - 10.0 / 64},
    // Three runs: the first segment, the flat road of material 9 (70 away), then the second segment.
    {"road_split_by_other_material", 3950, 9060, 0, 64, 31.2 + (kRoad1At3950 * Ease(0.6) - 31.2) * Ease(0.2), 3,
     1 - 10.0 / 64},
    {"stamp_bump", 3000, 3000, 0, 64, 50, 0, 0},
    {"stamp_flat_byte", 2850, 3000, 0, 64, 0, 0, 0},
    {"stamp_last_column", 3170, 3000, 4, 64, 4, 0, 0},
    {"stamp_small_raises_weight", 6000, 3000, 0, 64, 1.25, 6, 0.1875},
    {"paint_byte", 7000, 3000, 5, 64, 5, 7, 1},
    {"paint_255", 6900, 3000, 5, 64, 5, 0, 0},
    {"plane_nz_zero", 5000, 7000, 5, 64, 5, 0, 0},
    {"plane_inside", 2000, 7000, 0, 64, 40, 0, 0},
    {"plane_falloff", 2000, 7150, 0, 64, 0.5 * (4232 - 0.6 * 7150) / 0.8, 0, 0},
    {"plateau_after_stamp", 6000, 6000, 0, 64, 10, 0, 0},
    {"stamp_after_plateau", 8000, 6000, 0, 64, 60, 0, 0},
    {"nothing_here", 12000, 12000, 7, 64, 7, 0, 0},
};

class DisplacementTable : public DisplacementTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(DisplacementTable, HeightAndMaterial) {
    const PointCase& c = GetParam();
    int material = 0;
    float weight = 0.0f;
    float h = Eval(c.x, c.y, c.height, c.step, &material, &weight);
    EXPECT_NEAR(h, c.expected, 0.05 + 1e-3 * std::fabs(c.expected));
    EXPECT_EQ(material, c.material);
    EXPECT_NEAR(weight, c.weight, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Features, DisplacementTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplacementTest, UncoveredPointsKeepHeightAndMaterial) {
    int material = 11;
    float weight = 0.3f;
    V3DBOXNODE* tree = V3D_QueryDisplacementFeatures(terrain_, 0, 0, 16384, 16384);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(V3D_EvalDisplacement(tree, 7.5f, 12000.5, 12000.5, 64, &material, &weight), 7.5f);
    EXPECT_EQ(material, 11);
    EXPECT_EQ(weight, 0.3f);
}

TEST_F(DisplacementTest, TerrainHeightFollowsTheFeatures) {
    // Without tessellated patches the height query passes the corner heights through the features.
    // Grid points of the 512-unit leaves: one corner decides.
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, 2048, 2048), 100.0f, 1e-3);
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, 6144, 6144), 10.0f, 1e-3);
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, 2048 + 128, 2048), 75.0f, 1e-3);  // a quarter towards a zero corner
}

}  // namespace
