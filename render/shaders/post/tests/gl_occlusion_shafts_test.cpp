// The occlusion programs and the sun-shaft passes on the OpenGL backend against CPU references of their programs.
#include "render/shaders/post/tests/gl_post_reference.h"

#include "math/v3d_numeric.h"
#include "platform/os/temp_dir.h"
#include "tools/image_builders.h"

namespace {

using namespace glpost;

// Renders the occlusion, normals-from-depth and sun-shaft passes, then recomputes each image per
// pixel in doubles and compares the two in 8-bit steps. The fixture writes a noise and a mask
// image into an in-memory archive and uploads a step of depths. It keeps the same arrays on the
// CPU, so program and reference read identical input. In the shaft test the passes form a chain
// through two quarter-size targets that take turns as source and destination, so their order is
// fixed. Each stage's reference starts from the previous reference, rounded as a target would
// store it.
double Darkest(const Img& img) {
    double lowest = 1;
    for (const Rgba& p : img.px)
        lowest = std::min(lowest, p[0]);
    return lowest;
}

class GLOcclusionShaftTest : public GLPostTest {
protected:
    void SetUp() override {
        GLPostTest::SetUp();
        archive_ = VF_OpenDirFile((tmp_ / "data.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        // The noise: 4 x 4 directions (blue, green, red, alpha bytes).
        for (int i = 0; i < 16; ++i) {
            // Blue runs from 40 to 235 and green from 200 down to 35, so neither wraps; only red
            // needs the modulo. No byte maps to exactly 0 under v / 255 * 2 - 1, so the direction
            // always has a length to divide by.
            const uint8_t b = uint8_t(40 + 13 * i), g = uint8_t(200 - 11 * i), r = uint8_t((i * 71) % 256);
            noise_.insert(noise_.end(), {b, g, r, 255});
        }
        Put("rnoise4x4.tga", tools::MakeTga(2, 32, 4, 4, true, noise_));
        // The radial mask: bright in the middle, dark at the rim.
        std::vector<uint8_t> mask;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The two odd distances add up to an even number, so the halving is exact: the
                // four middle texels give 255 - 30 = 225, the corners 255 - 210 = 45.
                const uint8_t v = uint8_t(255 - 30 * (std::abs(2 * x - 7) + std::abs(2 * y - 7)) / 2);
                mask.insert(mask.end(), {v, v, v, 255});
                mask_.push_back(v / 255.0);
            }
        Put("radialmask.tga", tools::MakeTga(2, 32, 8, 8, true, mask));
        // A step of depths: sky on the left, a near wall, a far floor.
        depth_.resize(size_t(kW * kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                depth_[size_t(y * kW + x)] = x < 12 ? 0.0f : x < 36 ? 0.05f + 0.0005f * y : 0.2f;
        depthTexture_ = FloatTexture(kW, kH, depth_);
    }
    // The base class shuts the passes down first, while the archive handed to them is still open.
    void TearDown() override {
        GLPostTest::TearDown();
        VF_CloseDir(archive_);
    }
    void Put(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), name, 0), 0);
    }
    // Point sampling with clamp addressing: u = -0.01 gives column -1, which becomes 0. Sample
    // offsets near the border rely on this.
    double Depth(double u, double v) const {
        const int x = std::clamp(int(std::floor(u * kW)), 0, kW - 1),
                  y = std::clamp(int(std::floor(v * kH)), 0, kH - 1);
        return depth_[size_t(y * kW + x)];
    }

    os::TempDir tmp_;
    VFDIR* archive_ = nullptr;
    // Kept in the file's byte order (blue, green, red, alpha), so a reader finds red at offset 2.
    std::vector<uint8_t> noise_;
    std::vector<double> mask_;
    std::vector<float> depth_;
    // Owned by the base fixture's texture list, which releases it in TearDown.
    V3DTEXTURE* depthTexture_ = nullptr;
};

TEST_F(GLOcclusionShaftTest, OriginalOcclusionAgainstItsReferenceAndSkyUnoccluded) {
    PostFX_SSAO(depthTexture_, nullptr, &camera_, g_postWork, archive_, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    // Sample distances in screen units, each about 1.15 times the one before.
    static const double kScale[16] = {0.00663953, 0.00763546, 0.00878078, 0.0100979, 0.0116126, 0.0133545,
                                      0.0153576,  0.0176613,  0.0203105,  0.023357,  0.0268606, 0.0308897,
                                      0.0355231,  0.0408516,  0.0469793,  0.0540262};
    // The camera's far distance over 100, which scales the stored depths.
    const double far = 1000.0 / 100.0;
    Img expected(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double u = (x + 0.5) / kW, v = (y + 0.5) / kH;
            if (Depth(u, v) == 0) {
                expected.at(x, y) = {1, 1, 1, 1};
                continue;
            }
            // The noise tiles every four pixels: texel (x mod 4, y mod 4), channels red, green, blue.
            const uint8_t* t = &noise_[size_t(4 * ((y % 4) * 4 + x % 4))];
            double n[3] = {t[2] / 255.0 * 2 - 1, t[1] / 255.0 * 2 - 1, t[0] / 255.0 * 2 - 1};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double& c : n)
                c /= len;
            const double z = Depth(u, v) * far;
            double s = 0;
            for (int i = 0; i < 16; ++i) {
                // The three low bits of i choose the signs of x, y and z, so each cube corner is
                // used twice at different distances: i = 3 and i = 11 both give (-, +, +), at
                // 0.0101 and 0.0309.
                const int corner = i % 8;
                const double k[3] = {kScale[i] * (corner & 4 ? 1 : -1), kScale[i] * (corner & 2 ? 1 : -1),
                                     kScale[i] * (corner & 1 ? 1 : -1)};
                const double kn = k[0] * n[0] + k[1] * n[1] + k[2] * n[2];
                // Mirrors the offset in the plane across the noise direction. Its length stays the
                // same while its direction varies from pixel to pixel.
                const double r[3] = {k[0] - 2 * kn * n[0], k[1] - 2 * kn * n[1], k[2] - 2 * kn * n[2]};
                const double zs = Depth(u + r[0], v + r[1]) * far, ze = z * (1 + 2 * r[2]);
                // A sample point at or behind the surface stored there counts as hidden and scores
                // 0.
                const double score = ze >= zs ? 0 : 1;
                // A surface far in front of the pixel should not darken it, so its score fades to
                // a neutral 0.5. For floor z = 2 beside wall zs = 0.65 the ratio is 2.08, clamped
                // to 1, and the score is ignored. Sky has zs = 0 and takes the same neutral value
                // without dividing.
                const double tt = zs != 0 ? std::clamp((z - zs) / zs, 0.0, 1.0) : 1.0;
                s += (1 - tt) * score + tt * 0.5;
            }
            s *= 0.0625;
            // An evenly split neighbourhood, s = 0.5, gives 1.2 * 0.75 = 0.9; above roughly 0.54
            // the result is clamped to white.
            const double a = std::clamp(1.2 * (s * s + s), 0.0, 1.0);
            expected.at(x, y) = {a, a, a, 1};
        }
    // The allowance of 4096 / 50 = 81 counts colour channels, not pixels, so one wrong grey pixel
    // uses up three.
    EXPECT_TRUE(SameRgb(Read(g_postWork), expected.Quantised(), 3.0, kW * kH / 50));
    EXPECT_EQ(Read(g_postWork).clamped(3, 30)[0], 1.0);
    EXPECT_LT(Darkest(expected), 0.9);  // the reference is not trivially unoccluded
}

TEST_F(GLOcclusionShaftTest, NewOcclusionAgainstItsReference) {
    // At 64 rows the radii shrink by 64 / 768. The usual 0.01 would then end at the one-pixel
    // minimum everywhere, while 0.5 gives about 0.021 on the floor, above the minimum of 0.0156.
    g_aoRadius1 = 0.5f;
    g_aoRadius2 = 1.2f;
    PostFX_SSAO2(depthTexture_, nullptr, &camera_, g_postWork);
    const Img expected =
        NewOcclusion([&](double u, double v) { return Depth(u, v); }, kW, kH, 10.0, 0.5, 1.2, 1.0, 2.0);
    EXPECT_TRUE(SameRgb(Read(g_postWork), expected.Quantised(), 3.0, kW * kH / 50));
    EXPECT_LT(Darkest(expected), 0.9);
    // These globals outlive the test, so the usual radii go back. The checks above are EXPECTs, so
    // a mismatch still reaches this point.
    g_aoRadius1 = 0.01f;
    g_aoRadius2 = 0.3f;
}

TEST_F(GLOcclusionShaftTest, NormalsFromDepthFaceTheEyeAndKeepToTheSmootherSide) {
    PostFX_NormalsFromDepth(depthTexture_, &camera_, g_postWork);
    // Change of the far-corner ray per pixel: 1600 / 64 = 25 across and 1200 / 64 = 18.75 down.
    const double rx = (corners_[1][0] - corners_[0][0]) / kW, ry = (corners_[0][1] - corners_[3][1]) / kH;
    auto d = [&](int x, int y) {
        return double(depth_[size_t(std::clamp(y, 0, kH - 1) * kW + std::clamp(x, 0, kW - 1))]);
    };
    Img expected(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto r = Interpolate(corners_, x, y, kW, kH);
            auto at = [&](int dx, int dy) {
                // The small bias keeps sky pixels from all collapsing onto the eye, where the
                // cross product would be zero and its normalisation undefined. Rows count downward
                // but view y points up, hence the minus on dy.
                const double k = d(x + dx, y + dy) + 0.00000125;
                return std::array<double, 3>{k * (r[0] + dx * rx), k * (r[1] - dy * ry), k * r[2]};
            };
            const auto p = at(0, 0);
            auto minus = [](std::array<double, 3> a, std::array<double, 3> b) {
                return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            };
            const double c = d(x, y);
            // Each side is judged by how far its next two depths are from a straight line. At
            // column 35 the right side crosses onto the floor and scores about 0.135 in row 30,
            // the left scores 0, so the left difference is taken. A tie also goes left.
            const auto across =
                std::fabs(2 * d(x + 1, y) - c - d(x + 2, y)) < std::fabs(2 * d(x - 1, y) - c - d(x - 2, y))
                    ? minus(at(1, 0), p)
                    : minus(p, at(-1, 0));
            // Both choices point up the screen, so across x up gives +z, toward the eye.
            const auto up = std::fabs(2 * d(x, y - 1) - c - d(x, y - 2)) < std::fabs(2 * d(x, y + 1) - c - d(x, y + 2))
                                ? minus(at(0, -1), p)
                                : minus(p, at(0, 1));
            std::array<double, 3> n = {across[1] * up[2] - across[2] * up[1], across[2] * up[0] - across[0] * up[2],
                                       across[0] * up[1] - across[1] * up[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            expected.at(x, y) = {(n[0] / len + 1) / 2, (n[1] / len + 1) / 2, (n[2] / len + 1) / 2, 1};
        }
    const Img normals = Read(g_postWork);
    EXPECT_TRUE(SameRgb(normals, expected.Quantised(), 3.0, kW * kH / 50));
    // The far floor (constant depth) faces the eye: +z.
    EXPECT_GT(normals.clamped(50, 30)[2], 0.9);
}

TEST_F(GLOcclusionShaftTest, ShaftPassesAgainstTheirReferences) {
    const Img scene = Pattern(kW, kH);
    Fill(g_postSceneCopy, scene);
    const int q = kW / 4;
    // Downsample: each quarter pixel is the plain mean of its 4 x 4 block.
    PostFX_ShaftDownsample();
    Img box(q, q);
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x) {
            Rgba sum{};
            for (int k = 0; k < 16; ++k)
                for (int c = 0; c < 4; ++c)
                    sum[size_t(c)] += scene.clamped(4 * x + k % 4, 4 * y + k / 4)[size_t(c)] / 16;
            box.at(x, y) = sum;
        }
    // The target stores 8 bits, so the next stage must start from rounded values too.
    box = box.Quantised();
    EXPECT_TRUE(SameRgb(Read(g_postShaftA), box));
    // The Gaussian of 2 texels along x scaled by the strength, then along y.
    static const double kWeights[7] = {0.002216, 0.008764, 0.026995, 0.064759, 0.120985, 0.176033, 0.199471};
    auto gauss = [&](const Img& src, bool horizontal, double strength) {
        Img out(q, q);
        for (int y = 0; y < q; ++y)
            for (int x = 0; x < q; ++x) {
                Rgba sum{};
                for (int k = -6; k <= 6; ++k) {
                    const Rgba t = horizontal ? src.clamped(x + k, y) : src.clamped(x, y + k);
                    for (int c = 0; c < 4; ++c)
                        sum[size_t(c)] += kWeights[6 - std::abs(k)] * t[size_t(c)] * strength;
                }
                out.at(x, y) = Clamp01(sum);
            }
        return out.Quantised();
    };
    PostFX_ShaftBlur(1, g_postShaftA, g_postShaftB, 0.8f);
    const Img across = gauss(box, true, 0.8);
    EXPECT_TRUE(SameRgb(Read(g_postShaftB), across));
    PostFX_ShaftBlur(0, g_postShaftB, g_postShaftA, 1.0f);
    const Img blurred = gauss(across, false, 1.0);
    EXPECT_TRUE(SameRgb(Read(g_postShaftA), blurred));

    // The sun at screen (0.25, 0.5): the mask is centred there, the smear runs toward it.
    camera_.viewProj = V3DMATRIX{};
    camera_.viewProj.m[0] = 1, camera_.viewProj.m[5] = 1, camera_.viewProj.m[15] = 1;
    const float sun[3] = {-0.005f, 0.0f, 0.0f};  // x = -0.5 on screen: sx 0.25, sy 0.5
    float sx = 0, sy = 0;
    PostFX_SunScreenPosition(&camera_, sun, &sx, &sy);
    // Fatal on failure, because sx and sy also place the mask and the smear in the references
    // below.
    ASSERT_FLOAT_EQ(sx, 0.25f);
    ASSERT_FLOAT_EQ(sy, 0.5f);
    Img maskImg(8, 8);
    for (int i = 0; i < 64; ++i)
        maskImg.px[size_t(i)] = {mask_[size_t(i)], mask_[size_t(i)], mask_[size_t(i)], 1};
    PostFX_ShaftMask(depthTexture_, &camera_, sun, 1.0f, archive_);
    Img masked(q, q);
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x) {
            const double u = (x + 0.5) / q, v = (y + 0.5) / q;
            // The sun's own position reads the mask's centre at 0.5. Half a screen away the lookup
            // reaches the rim, and beyond that clamping repeats the edge texels.
            const Rgba c = blurred.clamped(x, y), m = maskImg.Linear((u - sx) + 0.5, (v - sy) + 0.5);
            // Multiplying by the mean brightness suppresses dim areas: under a full mask, grey 0.5
            // drops to 0.25 while white stays.
            const double l = (c[0] + c[1] + c[2]) / 3;
            for (int k = 0; k < 4; ++k)
                masked.at(x, y)[size_t(k)] = m[size_t(k)] * c[size_t(k)] * l;
        }
    masked = masked.Quantised();
    EXPECT_TRUE(SameRgb(Read(g_postShaftB), masked));
    PostFX_ShaftRadialBlur(&camera_, sun);
    Img radial(q, q);
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x) {
            const double u = (x + 0.5) / q, v = (y + 0.5) / q;
            Rgba sum{};
            for (int k = 0; k < 16; ++k) {
                // The taps move from the pixel (k = 0, s = 1) toward the sun, ending at s = 0.395
                // for k = 15, closer together as they go.
                const double s = 1 - 0.15625 * std::sqrt(double(k));
                const Rgba t = masked.Linear(sx + s * (u - sx), sy + s * (v - sy));
                for (int c = 0; c < 4; ++c)
                    sum[size_t(c)] += 0.25 * (16 - k) / 16.0 * t[size_t(c)];
            }
            radial.at(x, y) = Clamp01(sum);
        }
    radial = radial.Quantised();
    EXPECT_TRUE(SameRgb(Read(g_postShaftA), radial));
    // The composite: the scaled screen blend over the scene copy.
    PostFX_ShaftComposite(0.5f);
    Img composite(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgba a = scene.clamped(x, y), b = radial.Linear((x + 0.5) / kW, (y + 0.5) / kH);
            for (int c = 0; c < 3; ++c) {
                // With a = 0.6 and b = 0.8 the scaled shaft is 0.4 and the result 0.6 + 0.4 - 0.24
                // = 0.76, so the blend brightens without passing 1.
                const double bs = b[size_t(c)] * 0.5;
                composite.at(x, y)[size_t(c)] = a[size_t(c)] + bs - a[size_t(c)] * bs;
            }
        }
    EXPECT_TRUE(SameRgb(ReadBack(), composite.Quantised()));
    // The occlusion count: one minus the mean red of the 4 x 4 block, in every channel.
    PostFX_ShaftOcclusionCount(g_postSceneCopy, nullptr, g_postShaftB);
    Img count(q, q);
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x) {
            const double v = 1 - box.clamped(x, y)[0];
            count.at(x, y) = {v, v, v, 1};
        }
    EXPECT_TRUE(SameRgb(Read(g_postShaftB), count));
}

}  // namespace
