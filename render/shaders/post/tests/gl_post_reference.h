// CPU references of the screen passes' programs (independent of the GLSL), shared by the OpenGL tests: the glare's
// bright pass and four-tap blur, the screen blend, the grading, the "New" occlusion, its blur and the final composite
// with fog.
#pragma once

#include <functional>

#include "math/v3d_numeric.h"
#include "render/shaders/post/tests/gl_post_support.h"

namespace glpost {

// The glare's bright pass over a scene into a w x h glare: four bilinear taps half a scene texel off the pixel centre.
inline Img BrightPass(const Img& scene, int w, int h, double threshold) {
    Img out(w, h);
    const double dx = 0.5 / scene.w, dy = 0.5 / scene.h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            Rgba sum{};
            for (auto [ox, oy] : {std::pair{-dx, -dy}, {dx, -dy}, {-dx, dy}, {dx, dy}}) {
                const Rgba t = scene.Linear(u + ox, v + oy);
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += t[size_t(c)];
            }
            for (int c = 0; c < 3; ++c) {
                const double e = std::clamp(sum[size_t(c)] * 0.25 - threshold, 0.0, 1.0);
                out.at(x, y)[size_t(c)] = 4 * e * e;
            }
        }
    return out.Quantised();
}

// The four-tap blur, iterations times, tap distance growing by half a texel, each pass stored in 8 bits.
inline Img Blur4(Img img, int iterations, double weight) {
    for (int i = 0; i < iterations; ++i) {
        const double k = 0.5 * (i + 1), du = k / img.w, dv = k / img.h;
        Img out(img.w, img.h);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const double u = (x + 0.5) / img.w, v = (y + 0.5) / img.h;
                Rgba sum{};
                for (auto [ox, oy] : {std::pair{-du, -dv}, {du, -dv}, {-du, dv}, {du, dv}}) {
                    const Rgba t = img.Linear(u + ox, v + oy);
                    for (int c = 0; c < 3; ++c)
                        sum[size_t(c)] += t[size_t(c)] * weight;
                }
                out.at(x, y) = Clamp01(sum);
            }
        img = out.Quantised();
    }
    return img;
}

// The grading of the final composite: the sepia mix, then the colour matrix.
inline Rgba Grade(const Rgba& x) {
    const V3DCOLOURSTATE& s = g_colourState;
    double sep[3], y[4];
    for (int r = 0; r < 3; ++r)
        sep[r] = x[0] * s.sepiaMatrix[4 * r] + x[1] * s.sepiaMatrix[4 * r + 1] + x[2] * s.sepiaMatrix[4 * r + 2];
    const double amount = s.sepiaParams[3];
    for (int c = 0; c < 3; ++c)
        y[c] = amount * sep[c] + (1 - amount) * x[size_t(c)];
    y[3] = 1;
    Rgba out{0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        out[size_t(r)] = y[0] * s.colourMatrix[4 * r] + y[1] * s.colourMatrix[4 * r + 1] +
                         y[2] * s.colourMatrix[4 * r + 2] + y[3] * s.colourMatrix[4 * r + 3];
    return Clamp01(out);
}

inline Rgba Screen(const Rgba& a, const Rgba& b) {
    return {a[0] + b[0] - a[0] * b[0], a[1] + b[1] - a[1] * b[1], a[2] + b[2] - a[2] * b[2], 1};
}

// The "New" occlusion of a depth (stored values through `depth`, point-sampled with clamping) at w x h, with far / 100
// and the radii (before the h / 768 scale) and ranges of the settings.
inline Img NewOcclusion(const std::function<double(double, double)>& depth, int w, int h, double far, double radius1,
                        double radius2, double range1, double range2) {
    static const int kSteps[16] = {4, 1, 3, 7, 8, 11, 15, 6, 10, 2, 14, 5, 0, 13, 12, 9};
    static const double kDir[3][2] = {{0.224691, 0.135802}, {0.0074074, -0.491358}, {0.654321, -0.367901}};
    static const double kFactor[3] = {1.92984, 1.74185, 1.32138}, kWeight[3] = {0.158065, 0.175437, 0.131467};
    auto depthAt = [&](double u, double v) {
        const double d = depth(u, v);
        return (d == 0 ? 1.0 : d) * far;
    };
    // The rotation texture holds half floats.
    auto half = [](double value) {
        uint16_t bits;
        float f;
        V3D_FloatToHalf(float(value), &bits);
        V3D_HalfToFloat(&bits, &f);
        return double(f);
    };
    Img out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            const double z = depthAt(u, v);
            const double angle = kSteps[(y % 4) * 4 + x % 4] * 11.25 * M_PI / 180;
            const double sn = half(std::sin(angle)), cs = half(std::cos(angle));
            double o = 0;
            for (auto [radius, range] : {std::pair{radius1 * h / 768, range1}, std::pair{radius2 * h / 768, range2}}) {
                const double r = std::max(1.0 / std::min(w, h), std::min(radius / z, 0.07));
                double total = 0.0350308;
                for (int i = 0; i < 3; ++i) {
                    const double dx = (cs * kDir[i][0] + sn * kDir[i][1]) * h / w;
                    const double dy = -sn * kDir[i][0] + cs * kDir[i][1];
                    const double dp = z - depthAt(u + dx * r, v + dy * r), dm = z - depthAt(u - dx * r, v - dy * r);
                    const double hp = std::clamp(dp / (kFactor[i] * r) + 0.5, 0.0, 1.0);
                    const double hm = std::clamp(dm / (kFactor[i] * r) + 0.5, 0.0, 1.0);
                    const double wp = std::clamp((range - dp) / range, 0.0, 1.0);
                    const double wm = std::clamp((range - dm) / range, 0.0, 1.0);
                    const double mp = wm * (0.5 - hm) + 0.5, mm = wp * (0.5 - hp) + 0.5;
                    total += kWeight[i] * (wp * hp + (1 - wp) * mp + wm * hm + (1 - wm) * mm);
                }
                o += std::clamp(2 * (total - 0.5), 0.0, 1.0);
            }
            o = std::clamp(o, 0.0, 1.0);
            out.at(x, y) = {1 - o, 1 - o, 1 - o, 1};
        }
    return out.Quantised();
}

// One half of the occlusion blur: nine taps along (du, dv) texels with the blur's weights, 1 where the depth is 0;
// with a scene, the scene times the blur (the scene where the depth is 0).
inline Img OcclusionBlur(const Img& ao, const std::function<double(int, int)>& depth, int du, int dv,
                         const Img* scene) {
    static const double kWeights[5] = {0.2993720, 0.2259780, 0.0971920, 0.0238179, 0.0033257};
    Img out(ao.w, ao.h);
    for (int y = 0; y < ao.h; ++y)
        for (int x = 0; x < ao.w; ++x) {
            if (depth(x, y) == 0) {
                out.at(x, y) = scene ? scene->clamped(x, y) : Rgba{1, 1, 1, 1};
                continue;
            }
            Rgba sum{};
            for (int k = -4; k <= 4; ++k)
                for (int c = 0; c < 4; ++c)
                    sum[size_t(c)] += kWeights[std::abs(k)] * 1.0000007 * ao.clamped(x + k * du, y + k * dv)[size_t(c)];
            if (scene)
                for (int c = 0; c < 4; ++c)
                    sum[size_t(c)] *= scene->clamped(x, y)[size_t(c)];
            out.at(x, y) = Clamp01(sum);
        }
    return out.Quantised();
}

// The final composite with fog: the scene fogged by depth x the far-corner ray, the screen blend with the (magnified)
// glare, the grading.
inline Img FinalFog(const Img& scene, const Img& glare, const std::function<double(int, int)>& depth,
                    const float corners[4][3], const float fog[3], double densityOverFar) {
    Img out(scene.w, scene.h);
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x) {
            const auto ray = Interpolate(corners, x, y, scene.w, scene.h);
            const double dist = depth(x, y) * std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
            const double f = 1 - std::exp(densityOverFar * dist);
            Rgba s = scene.clamped(x, y);
            for (int c = 0; c < 3; ++c)
                s[size_t(c)] += f * (fog[c] - s[size_t(c)]);
            out.at(x, y) = Grade(Screen(s, glare.Linear((x + 0.5) / scene.w, (y + 0.5) / scene.h)));
        }
    return out.Quantised();
}

}  // namespace glpost
