// The cloud layer: coverage thresholds and alpha, the light of empty and dense cells, a double-precision reference of
// the four passes over a corner of the texture, every kind of ray against one walked step by step to its end,
// "noise.raw" missing or short, and the accessors' null answers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_clouds.h"
#include "math/fast_sqrt.h"
#include "render/v3d_texture.h"

namespace {

constexpr int N = V3D_CLOUD_SIZE;

std::string NoiseBytes(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    for (size_t k = 0; k < values.size(); ++k) {
        uint32_t u;
        std::memcpy(&u, &values[k], 4);
        for (int b = 0; b < 4; ++b)
            bytes[4 * k + b] = char((u >> (8 * b)) & 0xff);
    }
    return bytes;
}

// A smooth field with clear and cloudy regions, in -1..1.
std::vector<float> Field() {
    std::vector<float> v(size_t(N) * N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            v[size_t(y) * N + x] =
                float(0.6 * std::sin(x * 0.05) * std::cos(y * 0.031) + 0.3 * std::sin((x + y) * 0.11));
    return v;
}

// What the build computes, in doubles with an exact square root.
struct Reference {
    std::vector<double> density = std::vector<double>(128 * 128), light = std::vector<double>(128 * 128);
    std::vector<uint8_t> texels = std::vector<uint8_t>(size_t(N) * N * 4);

    static uint8_t Byte(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v); }
    static std::vector<double> Doubled(const std::vector<double>& from, int n) {
        std::vector<double> to(size_t(4) * n * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double a = from[y * n + x], b = from[y * n + (x + 1) % n], c = from[((y + 1) % n) * n + x],
                       d = from[((y + 1) % n) * n + (x + 1) % n];
                to[(2 * y) * 2 * n + 2 * x] = a;
                to[(2 * y) * 2 * n + 2 * x + 1] = (a + b) / 2;
                to[(2 * y + 1) * 2 * n + 2 * x] = (a + c) / 2;
                to[(2 * y + 1) * 2 * n + 2 * x + 1] = (a + b + c + d) / 4;
            }
        return to;
    }

    Reference(const std::vector<float>& noise, double cover, double sharpness, double divisor, double absorption,
              double height, const double* shade, const double* lit) {
        const double threshold = 255 - cover * 255;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                double h = std::max((noise[size_t(y) * N + x] + 1) * 128 - threshold, 0.0);
                density[(y / 4) * 128 + x / 4] += h;
                double m = 1 - std::pow(sharpness, h);
                texels[(size_t(y) * N + x) * 4 + 3] = Byte((3 - 2 * m) * m * m * 255);
            }
        for (int i = 0; i < 128; ++i)
            for (int j = 0; j < 128; ++j) {
                double l = density[i * 128 + j] / divisor;
                if (l < 0.01) {
                    light[i * 128 + j] = 1;
                    continue;
                }
                double d[3] = {63.0 - j, 63.0 - i, height + l};
                double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                double p[3] = {double(j), double(i), -l}, loss = 0;
                for (int s = 0; s < int(len); ++s) {
                    for (int a = 0; a < 3; ++a)
                        p[a] += d[a] / len;
                    double b = density[int(p[1]) * 128 + int(p[0])] / divisor;
                    if (-b < p[2] && p[2] < b)
                        loss += absorption;
                }
                light[i * 128 + j] = std::max(1 - loss, 0.0);
            }
        std::vector<double> full = Doubled(Doubled(light, 128), 256);
        for (size_t t = 0; t < full.size(); ++t)
            for (int k = 0; k < 3; ++k)
                texels[t * 4 + 2 - k] = Byte(((lit[k] - shade[k]) * full[t] + shade[k]) * 255);
    }
};

class CloudsTest : public TerrainTest {
protected:
    void TearDown() override {
        V3D_FreeClouds(clouds_);
        TerrainTest::TearDown();
    }
    V3DCLOUDS* Make(const std::vector<float>& noise) {
        Write("noise.raw", NoiseBytes(noise));
        clouds_ = V3D_CreateClouds();
        return clouds_;
    }
    // The built texture's bytes.
    std::vector<uint8_t> Build() {
        V3D_BuildCloudTexture(clouds_);
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTextureRead(clouds_->texture, 0, 0, &bits, &pitch), 1);
        std::vector<uint8_t> out(size_t(N) * N * 4);
        for (int y = 0; y < N && bits; ++y)
            std::memcpy(&out[size_t(y) * N * 4], static_cast<uint8_t*>(bits) + y * pitch, N * 4);
        V3D_UnlockTexture(clouds_->texture, 0, 0);
        return out;
    }
    V3DCLOUDS* clouds_ = nullptr;
};

TEST_F(CloudsTest, DefaultsAndTextureOfTheLayer) {
    ASSERT_NE(Make(Field()), nullptr);
    EXPECT_FLOAT_EQ(V3D_GetCloudCover(clouds_), 105.0f / 255.0f);
    EXPECT_FLOAT_EQ(V3D_GetCloudSharpness(clouds_), 0.98f);
    EXPECT_FLOAT_EQ(V3D_GetCloudDensityDivisor(clouds_), 16.0f);
    EXPECT_FLOAT_EQ(V3D_GetCloudAbsorption(clouds_), 0.0015f);
    EXPECT_FLOAT_EQ(V3D_GetCloudLightHeight(clouds_), 100.0f);
    float shade[3], lit[3];
    V3D_GetCloudShadeColor(clouds_, shade);
    V3D_GetCloudLightColor(clouds_, lit);
    EXPECT_FLOAT_EQ(shade[0], 0.2f);
    EXPECT_FLOAT_EQ(shade[1], 0.3f);
    EXPECT_FLOAT_EQ(shade[2], 0.45f);
    EXPECT_FLOAT_EQ(lit[0], 1.0f);
    ASSERT_NE(V3D_GetCloudTexture(clouds_), nullptr);
    EXPECT_EQ(V3D_GetCloudTexture(clouds_)->width, N);
}

// One noise value everywhere: its alpha at the cover, and the light colour of a layer without dense cells.
struct AlphaCase {
    const char* name;
    float cover, noise;
    int alpha;  // by hand: h = (n + 1) x 128 - (255 - 255 x cover), m = 1 - 0.98^h, (3 - 2m) m^2 x 255
};
class CloudAlpha : public CloudsTest, public ::testing::WithParamInterface<AlphaCase> {};
TEST_P(CloudAlpha, CoverThresholdGivesAlpha) {
    const AlphaCase& c = GetParam();
    ASSERT_NE(Make(std::vector<float>(size_t(N) * N, c.noise)), nullptr);
    V3D_SetCloudCover(clouds_, c.cover);
    std::vector<uint8_t> t = Build();
    EXPECT_NEAR(t[3], c.alpha, 1);
    EXPECT_NEAR(t[(size_t(N) * N - 1) * 4 + 3], c.alpha, 1);
}
INSTANTIATE_TEST_SUITE_P(Clouds, CloudAlpha,
                         ::testing::Values(AlphaCase{"CoverZeroAtThreshold", 0.0f, 0.9921875f, 0},
                                           AlphaCase{"CoverZeroBelowThreshold", 0.0f, 0.5f, 0},
                                           AlphaCase{"CoverOneAtMinusOne", 1.0f, -1.0f, 0},
                                           // h = 64: m = 0.72566, alpha = 207.9
                                           AlphaCase{"CoverOneAtMinusHalf", 1.0f, -0.5f, 207},
                                           // cover 0.5: threshold 127.5, n = 0.5: h = 64.5, alpha = 208.8
                                           AlphaCase{"HalfCover", 0.5f, 0.5f, 208},
                                           // h = 256 at cover 1 and n = 1: m = 0.99432, alpha = 254.98
                                           AlphaCase{"CoverOneAtOne", 1.0f, 1.0f, 254}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudsTest, EmptyCellsTakeTheLightColourAndDenseOnesTheShade) {
    // The left half clear, the right half dense cloud: a cell deep in the cloud loses all its light on the way to
    // the light point, a clear cell keeps it.
    std::vector<float> noise(size_t(N) * N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            noise[size_t(y) * N + x] = x < N / 2 ? -1.0f : 1.0f;
    ASSERT_NE(Make(noise), nullptr);
    V3D_SetCloudCover(clouds_, 1.0f);
    V3D_SetCloudAbsorption(clouds_, 0.05f);
    const float lit[3] = {0.9f, 0.8f, 0.7f};
    V3D_SetCloudLightColor(clouds_, lit);
    std::vector<uint8_t> t = Build();
    auto at = [&](int x, int y, int k) { return int(t[(size_t(y) * N + x) * 4 + k]); };
    // Blue, green, red in memory order.
    EXPECT_EQ(at(20, 300, 2), int(0.9f * 255.0f));
    EXPECT_EQ(at(20, 300, 1), int(0.8f * 255.0f));
    EXPECT_EQ(at(20, 300, 0), int(0.7f * 255.0f));
    EXPECT_EQ(at(20, 300, 3), 0);
    // Deep in the cloud, far from the light point (which lies over cell 63, 63).
    EXPECT_EQ(at(500, 500, 2), int(0.2f * 255.0f));
    EXPECT_EQ(at(500, 500, 1), int(0.3f * 255.0f));
    EXPECT_EQ(at(500, 500, 0), int(0.45f * 255.0f));
    EXPECT_GT(at(500, 500, 3), 250);
}

TEST_F(CloudsTest, FourPassesMatchADoublePrecisionReference) {
    const std::vector<float> noise = Field();
    ASSERT_NE(Make(noise), nullptr);
    V3D_SetCloudCover(clouds_, 0.6f);
    V3D_SetCloudAbsorption(clouds_, 0.004f);
    const double shade[3] = {0.2, 0.3, 0.45}, lit[3] = {1, 1, 1};
    const Reference ref(noise, 0.6f, 0.98f, 16, 0.004f, 100, shade, lit);
    std::vector<uint8_t> t = Build();
    int worst = 0, clouded = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t i = (size_t(y) * N + x) * 4 + k;
                worst = std::max(worst, std::abs(int(t[i]) - int(ref.texels[i])));
                clouded += k == 3 && t[i] > 0;
            }
    // Float arithmetic and the table square root may move a byte by one or a ray by one step.
    EXPECT_LE(worst, 2);
    EXPECT_GT(clouded, 100);  // the corner holds cloud, so the light pass is exercised
}

// The light of one cell as a ray walked to its end computes it, in floats: every step taken, the position added up
// step by step, the cell clamped to the grid, the walk stopped only above (below) the densest cell of the whole layer
// or when all the light is lost.
float WalkedLight(const std::vector<float>& cloud, float maxCloud, int j, int i, float absorption, float height) {
    const float l = cloud[size_t(i) * 128 + j];
    if (!(l >= 0.01f))
        return 1.0f;
    const float d[3] = {float(63 - j), float(63 - i), height + l};
    const float length = V3D_FastSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!std::isfinite(length) || length <= 0.0f)
        return 1.0f;
    const float step[3] = {d[0] / length, d[1] / length, d[2] / length};
    float p[3] = {float(j), float(i), -l}, loss = 0.0f;
    for (int s = 0; s < int(std::min(length, 4096.0f)); ++s) {
        for (int a = 0; a < 3; ++a)
            p[a] += step[a];
        if ((step[2] > 0.0f && p[2] >= maxCloud) || (step[2] < 0.0f && p[2] <= -maxCloud))
            break;
        const int x = std::clamp(int(p[0]), 0, 127), y = std::clamp(int(p[1]), 0, 127);
        const float b = cloud[size_t(y) * 128 + x];
        if (-b < p[2] && p[2] < b) {
            loss += absorption;
            if (absorption > 0.0f && loss >= 1.0f)
                break;
        }
    }
    return std::max(1.0f - loss, 0.0f);
}

// Rays rising, sinking, shallow and steep, through smooth and rough cloud, some losing all their light, some whose
// steps are too small to move them: the light of a 26 x 26 sample of the cells, read from the texel at 4 j, 4 i (the
// doublings keep a cell's own value there), against the walked rays. The build stops its rays early only where no
// cloud is left for them and otherwise takes the very same steps, so the bytes agree exactly.
struct RayCase {
    const char* name;
    int noise;  // 0 smooth, 1 rough, 2 towering (a few huge values)
    float cover, absorption, height;
};
class CloudRays : public CloudsTest, public ::testing::WithParamInterface<RayCase> {};
TEST_P(CloudRays, LightOfEachCellIsThatOfItsWalkedRay) {
    const RayCase& rc = GetParam();
    std::vector<float> noise = Field();
    uint32_t seed = 7;
    for (size_t k = 0; k < noise.size(); ++k) {
        seed = seed * 214013u + 2531011u;
        if (rc.noise == 1)
            noise[k] = float((seed >> 16) & 0x7fff) / 16383.5f - 1.0f;
        else if (rc.noise == 2 && k % 7 == 0)
            noise[k] = 1e6f;
    }
    ASSERT_NE(Make(noise), nullptr);
    V3D_SetCloudCover(clouds_, rc.cover);
    V3D_SetCloudAbsorption(clouds_, rc.absorption);
    V3D_SetCloudLightHeight(clouds_, rc.height);
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    V3D_SetCloudShadeColor(clouds_, black);
    V3D_SetCloudLightColor(clouds_, white);
    const std::vector<uint8_t> t = Build();
    // The cells' half thicknesses, summed in the build's order (row by row).
    const float threshold = 255.0f - rc.cover * 255.0f;
    std::vector<float> cloud(128 * 128, 0.0f);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            cloud[size_t(y / 4) * 128 + x / 4] +=
                std::max((noise[size_t(y) * N + x] + 1.0f) * 128.0f - threshold, 0.0f);
    float maxCloud = 0.0f;
    for (float& c : cloud)
        maxCloud = std::max(maxCloud, c /= 16.0f);
    int differing = 0, dim = 0;
    for (int i = 0; i < 128; i += 5)
        for (int j = 0; j < 128; j += 5) {
            const float light = WalkedLight(cloud, maxCloud, j, i, rc.absorption, rc.height);
            const int expected = light > 0.0f ? int(std::min(light * 255.0f, 255.0f)) : 0;
            differing += t[(size_t(4 * i) * N + 4 * j) * 4 + 2] != expected;
            dim += expected < 250;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(dim, 20);  // the sample holds shadowed cells, so the rays' cloud is counted
}
INSTANTIATE_TEST_SUITE_P(Clouds, CloudRays,
                         ::testing::Values(RayCase{"Rising", 0, 0.6f, 0.006f, 100.0f},
                                           RayCase{"Sinking", 0, 0.6f, 0.006f, -300.0f},
                                           RayCase{"Shallow", 0, 0.5f, 0.006f, 5.0f},
                                           RayCase{"Steep", 0, 0.7f, 0.006f, 3000.0f},
                                           RayCase{"RoughAllLightLost", 1, 0.8f, 0.05f, 60.0f},
                                           RayCase{"RoughDefaultAbsorption", 1, 0.9f, 0.0015f, 100.0f},
                                           RayCase{"TooSmallToMove", 2, 0.6f, 0.006f, 1e7f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudsTest, MissingOrShortNoiseMakesNoCloudAtAnyCover) {
    for (const char* kind : {"missing", "short"}) {
        SCOPED_TRACE(kind);
        if (std::string(kind) == "short")
            Write("noise.raw", NoiseBytes(std::vector<float>(size_t(N) * N - 1, 1.0f)));
        clouds_ = V3D_CreateClouds();
        ASSERT_NE(clouds_, nullptr);
        V3D_SetCloudCover(clouds_, 1.0f);
        std::vector<uint8_t> t = Build();
        bool any = false;
        for (size_t i = 3; i < t.size(); i += 4)
            any |= t[i] != 0;
        EXPECT_FALSE(any);
        V3D_FreeClouds(clouds_);
        clouds_ = nullptr;
    }
}

TEST_F(CloudsTest, HostileParametersStayBoundedAndNonFiniteNoiseReadsMinusOne) {
    std::vector<float> noise(size_t(N) * N, 1.0f);
    noise[0] = std::nanf("");
    noise[1] = INFINITY;
    ASSERT_NE(Make(noise), nullptr);
    V3D_SetCloudCover(clouds_, 1.0f);
    EXPECT_EQ(Build()[3], 0);  // the NaN texel has no cloud
    for (float height : {-2e9f, 2e9f, NAN}) {
        V3D_SetCloudLightHeight(clouds_, height);
        V3D_SetCloudDensityDivisor(clouds_, 0.0f);
        Build();  // ends, and writes only inside the texture
    }
}

TEST(CloudsNull, NullRecordDoesNothing) {
    V3D_BuildCloudTexture(nullptr);
    V3D_FreeClouds(nullptr);
    V3D_SetCloudCover(nullptr, 1.0f);
    EXPECT_EQ(V3D_GetCloudCover(nullptr), 0.0f);
    EXPECT_EQ(V3D_GetCloudTexture(nullptr), nullptr);
    float rgb[3] = {0, 0, 0};
    V3D_GetCloudShadeColor(nullptr, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    V3D_GetCloudLightColor(nullptr, rgb);
    EXPECT_EQ(rgb[2], 1.0f);
}

}  // namespace
