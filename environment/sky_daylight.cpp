// The analytic daylight sky: the sky's chromaticity and luminance in any direction from the sun's position and the
// turbidity, and the tone mapping that turns them into display colours.
#include <algorithm>
#include <cmath>

#include "environment/math_constants.h"
#include "environment/v3d_sky.h"

namespace {

// Evaluates an analytic daylight sky in two stages that share one global model.
// V3D_SetSkyTurbidity fits the distributions and zenith values to the sun and the haze, and
// V3D_SkyColorAt scales them into a chromaticity and luminance for one direction.
// V3D_SkyLuminanceToRgb then compresses that result with the factors left by
// V3D_SetToneMapAdaptation. Turbidity has to be set before colours are asked for, since the model
// starts with zero zenith values.
struct Distribution {
    double a, b, c, d, e;
    // F(theta, gamma): the distribution of one quantity over the sky.
    double At(double theta, double gamma) const {
        const double cg = std::cos(gamma);
        // With b negative the first exponential fades towards the horizon; past it the cosine
        // changes sign and the exponential grows instead.
        return (1.0 + a * std::exp(b / std::cos(theta))) * (1.0 + c * std::exp(d * gamma) + e * cg * cg);
    }
};

struct Model {
    double sunZenith = 0.0, sunAzimuth = 0.0;
    double zenithY = 0.0, zenithX = 0.0, zenithSmallY = 0.0;  // divided by the distribution at the zenith
    // y shapes the luminance, while x and smallY shape the two chromaticity coordinates.
    Distribution y{}, x{}, smallY{};
    double gamma = 1.0, scale = 1.0;  // tone mapping
};
Model g_model;

}  // namespace

// Moves only the sun; the distributions and zenith values stay as the last V3D_SetSkyTurbidity
// call left them.
void V3D_SetDaylightSun(float zenith, float azimuth) {
    g_model.sunZenith = zenith;
    g_model.sunAzimuth = azimuth;
}

void V3D_SetToneMapAdaptation(float worldLuminance) {
    auto alpha = [](double v) { return 0.4 * v + 1.519; };
    auto beta = [](double v) { return 0.218 * v - 0.4 * v * v + 6.1642; };
    // The logarithm needs a worldLuminance above zero. At 50 both logarithms agree, so gamma is 1
    // and scale about 31.83.
    const double d = std::log10(50.0), w = std::log10(double(worldLuminance));
    g_model.gamma = alpha(w) / alpha(d);
    g_model.scale = std::pow(10.0, (beta(w) - beta(d)) / alpha(d)) / 0.00031415926 / 100.0;
}

void V3D_SetSkyTurbidity(V3DSKY* sky, float turbidity) {
    if (!sky)
        return;
    const double t = turbidity;
    float* light = sky->lightDirection;
    double zenith = std::acos(std::clamp(double(light[2]), -1.0, 1.0));
    // With the sun overhead the horizontal components carry no usable direction, so the azimuth is
    // fixed at 0.
    double azimuth = std::fabs(zenith) < 0.00001 ? 0.0 : std::atan2(double(light[1]), double(light[0]));
    g_model.sunZenith = zenith;
    g_model.sunAzimuth = azimuth;
    // Near the horizon the tangent runs away and then turns negative, so the sign of the height
    // decides instead. Elsewhere 45 degrees gives about 1.
    if (zenith > 1.5)
        sky->brightness = light[2] > 0.0f ? 2.5f : 0.0f;
    else
        sky->brightness = float(std::clamp(std::tan(zenith), 0.1, 2.5));
    // Rebuilds the horizontal part to fit the kept height: (3, 4, 0.6) becomes (0.48, 0.64, 0.6).
    light[0] = float(std::sin(zenith) * std::cos(azimuth));
    light[1] = float(std::sin(zenith) * std::sin(azimuth));

    const double th = zenith, th2 = th * th, th3 = th2 * th;
    const double chi = (4.0 / 9.0 - t / 120.0) * (kPi - 2.0 * th);
    g_model.zenithY = std::max(((4.0453 * t - 4.9710) * std::tan(chi) - 0.2155 * t + 2.4192) * 1000.0, 1e-10);
    g_model.zenithX = t * t * (0.00165 * th3 - 0.00375 * th2 + 0.00209 * th) +
                      t * (-0.02903 * th3 + 0.06377 * th2 - 0.03202 * th + 0.00394) +
                      (0.11693 * th3 - 0.21196 * th2 + 0.06052 * th + 0.25886);
    g_model.zenithSmallY = t * t * (0.00275 * th3 - 0.00610 * th2 + 0.00317 * th) +
                           t * (-0.04214 * th3 + 0.08970 * th2 - 0.04153 * th + 0.00516) +
                           (0.15346 * th3 - 0.26756 * th2 + 0.06670 * th + 0.26688);
    g_model.y = {0.17872 * t - 1.46303, -0.3554 * t + 0.42749, -0.02266 * t + 5.32505, 0.12064 * t - 2.57705,
                 -0.06696 * t + 0.37027};
    g_model.x = {-0.01925 * t - 0.25922, -0.06651 * t + 0.00081, -0.00041 * t + 0.21247, -0.06409 * t - 0.89887,
                 -0.00325 * t + 0.04517};
    g_model.smallY = {-0.01669 * t - 0.26078, -0.09495 * t + 0.00921, -0.00792 * t + 0.21023,
                      -0.04405 * t - 1.65369, -0.01092 * t + 0.05291};
    // Looking at the zenith, the angle to the sun equals the sun's zenith angle. Dividing by that
    // value makes V3D_SkyColorAt return the zenith value itself at theta 0. The coefficients above
    // must already be set.
    g_model.zenithY /= g_model.y.At(0.0, th);
    g_model.zenithX /= g_model.x.At(0.0, th);
    g_model.zenithSmallY /= g_model.smallY.At(0.0, th);
}

void V3D_SkyColorAt(float theta, float phi, float* x, float* y, float* luminance) {
    const double ts = g_model.sunZenith;
    const double cosGamma =
        std::cos(ts) * std::cos(double(theta)) + std::sin(ts) * std::sin(double(theta)) * std::cos(phi - g_model.sunAzimuth);
    // Rounding can push the cosine just past 1 when looking at the sun, where acos would give NaN.
    const double gamma = cosGamma >= -1.0 && cosGamma <= 1.0 ? std::acos(cosGamma) : 0.0;
    double cx = g_model.x.At(theta, gamma) * g_model.zenithX;
    double cy = g_model.smallY.At(theta, gamma) * g_model.zenithSmallY;
    double cl = g_model.y.At(theta, gamma) * g_model.zenithY;
    // The negated comparisons also catch NaN, which falls back to zero luminance.
    if (!(cx >= 0.0) || !(cy >= 0.0) || !(cl >= 0.0))
        cx = cy = 0.25, cl = 0.0;
    *x = float(cx);
    *y = float(cy);
    *luminance = float(cl);
}

void V3D_SkyLuminanceToRgb(float xIn, float yIn, float luminance, float* red, float* green, float* blue) {
    double x = xIn, y = yIn, lum = luminance;
    const double l = std::log10(lum);
    if (l < -2.0) {
        x = y = 0.25;
        lum *= 0.5121445;
    } else if (l < 0.6) {
        // Maps -2 to 0.6 onto 0 to 1, then smooths it so both ends join without a kink; -0.7 gives
        // 0.5.
        double s = (l + 2.0) / 2.6;
        s = 3.0 * s * s - 2.0 * s * s * s;
        x = s * x + (1.0 - s) / 4.0;
        y = s * y + (1.0 - s) / 4.0;
        lum = s * lum + (1.0 - s) * 0.4468 * lum * (1.33 * (1.0 - y / x + (1.0 - x - y) * x) - 1.68);
    }
    double big = std::pow(kPi * 0.0001 * lum, g_model.gamma);
    big = std::pow(big * g_model.scale, 0.43478262);
    // Recovers the other two tristimulus values from the compressed luminance, so compression
    // leaves the chromaticity unchanged.
    const double bx = big / y * x, bz = (1.0 - x - y) * big / y;
    // std::clamp would pass NaN through, so it is turned into 0 first.
    auto clamp01 = [](double v) { return float(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)); };
    *red = clamp01(3.240479 * bx - 1.53715 * big - 0.498535 * bz);
    *green = clamp01(-0.969256 * bx + 1.875992 * big + 0.041556 * bz);
    *blue = clamp01(0.055648 * bx - 0.204043 * big + 1.057311 * bz);
}
