// Gradient noise tables, the 1D/2D/3D noise and the hybrid multifractal.
#include "core/noise.h"

#include <cmath>
#include <mutex>

namespace {

// The lattice period is a power of two, so masking with kBM wraps an index: 255 + 1 becomes 0.
constexpr int kB = 256;
constexpr int kBM = 255;
// Shifts coordinates from -4096 up to non-negative values, where truncation equals floor. Being 16
// * 256, it leaves the cell unchanged: -0.25 becomes 4095.75, which is cell 255 with offset 0.75.
constexpr double kN = 4096.0;
constexpr int kInitMarker = 543347;
// Lookups such as permutation[permutation[bx] + by] reach index 255 + 255 (+1): the tables hold 2B + 2 entries,
// the upper half repeating the lower, so those lookups stay inside them.
constexpr int kTableSize = kB + kB + 2;
constexpr int kOctaves = 32;

struct NoiseTables {
    int permutation[kTableSize];
    double gradient1[kTableSize];
    double gradient2[kTableSize][2];
    double gradient3[kTableSize][3];
    int marker;
};

NoiseTables g_tables;
std::once_flag g_initOnce;

double g_fractalWeights[kOctaves];
double g_lacunarity = 0.0;

// Maps a draw to steps of 1/256 from -1 to 255/256: remainder 0 gives -1, 256 gives 0 and 511
// gives 0.99609375.
double Draw(NoiseRandom& rng) {
    return double(rng.Next() % (kB + kB) - kB) / kB;
}

// One generator feeds every table in turn, so adding, dropping or reordering a draw changes all
// the noise that follows it.
void BuildTables() {
    NoiseRandom rng(kNoiseSeed);
    NoiseTables& t = g_tables;
    for (int i = 0; i < kB; ++i) {
        t.permutation[i] = i;
        t.gradient1[i] = Draw(rng);
        double length;
        // Redraws until the vector lies inside the unit circle, so directions do not crowd towards
        // the square's corners; refusing length 0 keeps the division below defined.
        do {
            t.gradient2[i][0] = Draw(rng);
            t.gradient2[i][1] = Draw(rng);
            length = std::sqrt(t.gradient2[i][0] * t.gradient2[i][0] + t.gradient2[i][1] * t.gradient2[i][1]);
        } while (length == 0.0 || length > 1.0);
        t.gradient2[i][0] /= length;
        t.gradient2[i][1] /= length;
        do {
            for (int k = 0; k < 3; ++k)
                t.gradient3[i][k] = Draw(rng);
            length = std::sqrt(t.gradient3[i][0] * t.gradient3[i][0] + t.gradient3[i][1] * t.gradient3[i][1] +
                               t.gradient3[i][2] * t.gradient3[i][2]);
        } while (length == 0.0 || length > 1.0);
        for (int k = 0; k < 3; ++k)
            t.gradient3[i][k] /= length;
    }
    // Swapping entries keeps each of 0..255 in the table exactly once, whatever j is drawn.
    for (int i = kB - 1; i > 0; --i) {
        int j = rng.Next() % kB;
        int swap = t.permutation[i];
        t.permutation[i] = t.permutation[j];
        t.permutation[j] = swap;
    }
    // Must run upwards: the last two steps read entries 256 and 257, which the first two steps
    // wrote.
    for (int i = 0; i < kB + 2; ++i) {
        t.permutation[kB + i] = t.permutation[i];
        t.gradient1[kB + i] = t.gradient1[i];
        t.gradient2[kB + i][0] = t.gradient2[i][0];
        t.gradient2[kB + i][1] = t.gradient2[i][1];
        for (int k = 0; k < 3; ++k)
            t.gradient3[kB + i][k] = t.gradient3[i][k];
    }
    t.marker = kInitMarker;
}

// Eases the blend: 0 stays 0 and 1 stays 1, with zero slope at both, so neighbouring cells join
// without a crease. For example, 0.25 gives 0.15625.
inline double SCurve(double t) {
    return t * t * (3.0 - 2.0 * t);
}
inline double Lerp(double t, double a, double b) {
    return a + t * (b - a);
}

// Splits one coordinate into the two lattice indices and the offsets to them.
struct Axis {
    int b0, b1;
    double r0, r1;
};
inline Axis Setup(double v) {
    double t = v + kN;
    // The lattice repeats every kB cells, so the cell is taken modulo kB before it becomes an int: far coordinates
    // (the deep octaves of a fractal reach billions) would overflow the conversion. A non-finite coordinate is cell 0.
    const double whole = std::isfinite(t) ? std::trunc(t) : 0.0;
    Axis a;
    // For 300.25 the shifted whole part is 4396, so b0 is 44 and b1 is 45, with offsets 0.25 and
    // -0.75.
    a.b0 = int(std::fmod(whole, double(kB))) & kBM;
    a.b1 = (a.b0 + 1) & kBM;
    a.r0 = t - whole;
    a.r1 = a.r0 - 1.0;
    return a;
}

}  // namespace

void V3D_NoiseInit() {
    // Concurrent first callers wait here until the build has finished.
    std::call_once(g_initOnce, [] {
        if (g_tables.marker != kInitMarker)
            BuildTables();
    });
}

double V3D_Noise1(double x) {
    const NoiseTables& t = g_tables;
    Axis ax = Setup(x);
    double sx = SCurve(ax.r0);
    // At a whole coordinate r0 is 0, so both u and the blend factor are 0 and so is the noise.
    double u = ax.r0 * t.gradient1[t.permutation[ax.b0]];
    double v = ax.r1 * t.gradient1[t.permutation[ax.b1]];
    return Lerp(sx, u, v);
}

double V3D_Noise2(const double point[2]) {
    if (!point)
        return 0.0;
    const NoiseTables& t = g_tables;
    Axis ax = Setup(point[0]);
    Axis ay = Setup(point[1]);
    int i = t.permutation[ax.b0];
    int j = t.permutation[ax.b1];
    // Chains the lookups to hash each corner; i and ay.b0 are at most 255 each, so the index stops
    // at 510.
    int b00 = t.permutation[i + ay.b0];
    int b10 = t.permutation[j + ay.b0];
    int b01 = t.permutation[i + ay.b1];
    int b11 = t.permutation[j + ay.b1];
    double sx = SCurve(ax.r0);
    double sy = SCurve(ay.r0);
    auto at = [&](int b, double rx, double ry) { return rx * t.gradient2[b][0] + ry * t.gradient2[b][1]; };
    double a = Lerp(sx, at(b00, ax.r0, ay.r0), at(b10, ax.r1, ay.r0));
    double b = Lerp(sx, at(b01, ax.r0, ay.r1), at(b11, ax.r1, ay.r1));
    return Lerp(sy, a, b);
}

double V3D_Noise3(const double point[3]) {
    if (!point)
        return 0.0;
    const NoiseTables& t = g_tables;
    Axis ax = Setup(point[0]);
    Axis ay = Setup(point[1]);
    Axis az = Setup(point[2]);
    int i = t.permutation[ax.b0];
    int j = t.permutation[ax.b1];
    int b00 = t.permutation[i + ay.b0];
    int b10 = t.permutation[j + ay.b0];
    int b01 = t.permutation[i + ay.b1];
    int b11 = t.permutation[j + ay.b1];
    double sx = SCurve(ax.r0);
    double sy = SCurve(ay.r0);
    double sz = SCurve(az.r0);
    auto at = [&](int b, double rx, double ry, double rz) {
        return rx * t.gradient3[b][0] + ry * t.gradient3[b][1] + rz * t.gradient3[b][2];
    };
    // The z index is added to the hash without another permutation lookup; the sum, at most 510,
    // is why the gradients are doubled too.
    double a = Lerp(sx, at(b00 + az.b0, ax.r0, ay.r0, az.r0), at(b10 + az.b0, ax.r1, ay.r0, az.r0));
    double b = Lerp(sx, at(b01 + az.b0, ax.r0, ay.r1, az.r0), at(b11 + az.b0, ax.r1, ay.r1, az.r0));
    double c = Lerp(sy, a, b);
    a = Lerp(sx, at(b00 + az.b1, ax.r0, ay.r0, az.r1), at(b10 + az.b1, ax.r1, ay.r0, az.r1));
    b = Lerp(sx, at(b01 + az.b1, ax.r0, ay.r1, az.r1), at(b11 + az.b1, ax.r1, ay.r1, az.r1));
    double d = Lerp(sy, a, b);
    return Lerp(sz, c, d);
}

void V3D_NoiseSetFractal(double h, double lacunarity) {
    double frequency = 1.0;
    for (int i = 0; i < kOctaves; ++i) {
        // Taken before frequency grows, so weight 0 is 1; h = 1 with lacunarity 2 gives 1, 0.5,
        // 0.25. Until this has run, the weights are 0 and the multifractal returns -1.
        g_fractalWeights[i] = std::pow(frequency, -h);
        frequency *= lacunarity;
    }
    g_lacunarity = lacunarity;
}

double V3D_NoiseHybridMultifractal(const float point[3], double offset, int octaves) {
    if (!point)
        return 0.0;
    // Only 32 weights exist: more octaves would read past them.
    if (octaves > kOctaves)
        octaves = kOctaves;
    double p[3] = {point[0], point[1], point[2]};
    double result = (V3D_Noise3(p) + offset) * g_fractalWeights[0];
    double weight = result;
    for (int i = 1; i < octaves; ++i) {
        // Each octave is scaled by the previous signal, so low areas stay smooth; the cap stops
        // high ones from amplifying later octaves.
        if (weight > 1.0)
            weight = 1.0;
        for (double& c : p)
            c *= g_lacunarity;
        double signal = (V3D_Noise3(p) + offset) * g_fractalWeights[i] * weight;
        result += signal;
        weight = signal;
    }
    // Rescales the sum so that 0 gives -1, 2 gives 0 and 4 gives 1; nothing is clamped.
    return result * 0.5 - 1.0;
}
