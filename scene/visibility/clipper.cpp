// The software polygon clipper: the global state, the Sutherland-Hodgman pass with its cut computation, and the
// clip-space and user-plane members, each generated from its channel mask so that it touches only its own channels.
#include <cstring>

#include "math/v3d_numeric.h"
#include "scene/visibility/v3d_clip.h"

V3DCLIPSTATE V3D_ClipState;

namespace {

enum : unsigned { POS = 1, UV = 2, AUX2 = 4, RGB = 8, RGBA = 16, AUX3 = 32 };
constexpr int kWidth[6] = {4, 2, 2, 3, 4, 3};
V3DCLIPCHANNEL V3DCLIPSTATE::*const kChannel[6] = {&V3DCLIPSTATE::pos, &V3DCLIPSTATE::uv,   &V3DCLIPSTATE::aux2,
                                                   &V3DCLIPSTATE::rgb, &V3DCLIPSTATE::rgba, &V3DCLIPSTATE::aux3};
constexpr int N = V3D_CLIP_LIST_SIZE;
float g_scratchPos[N * 4], g_scratchUv[N * 2], g_scratchAux2[N * 2], g_scratchRgb[N * 3], g_scratchRgba[N * 4],
    g_scratchAux3[N * 3];
float* const kScratch[6] = {g_scratchPos, g_scratchUv, g_scratchAux2, g_scratchRgb, g_scratchRgba, g_scratchAux3};

// The state is usable from the start (as after a reset).
struct InitClipState {
    InitClipState() { V3D_ResetClipState(); }
} g_initClipState;

// One clip-space plane: 1 x < w, 2 x > -w, 3 y < w, 4 y > -w, 5 z < w, 6 z > -w.
template <int K>
struct FrustumPlane {
    static constexpr int axis = (K - 1) / 2;
    static constexpr bool upper = (K % 2) == 1;
    // Compares two coordinates of the record; a NaN makes the vertex outside.
    static bool Inside(const float* p) { return upper ? p[axis] < p[3] : p[axis] > -p[3]; }
    // t from the inside vertex I towards the outside vertex O: f(I) / (f(I) - f(O)), the differences O - I rounded to
    // single precision first.
    static float T(const float* I, const float* O) {
        const double fI = upper ? double(I[3]) - I[axis] : double(I[3]) + I[axis];
        const double dc = float(double(O[axis]) - I[axis]), dw = float(double(O[3]) - I[3]);
        const double denominator = upper ? dc - dw : -(dc + dw);
        return float(fI / denominator);
    }
    // The new vertex lies exactly on the plane.
    static void FixW(float* p) { p[3] = upper ? p[axis] : -p[axis]; }
};

// One user plane (a, b, c, d), kept when a x + b y + c z + d w >= -0.0008.
struct UserPlane {
    const float* abcd;
    double Value(const float* p) const {
        return double(abcd[0]) * p[0] + double(abcd[1]) * p[1] + double(abcd[2]) * p[2] + double(abcd[3]) * p[3];
    }
    bool Inside(const float* p) const { return Value(p) >= double(-0.0008f); }
    float T(const float* I, const float* O) const {
        double D = 0.0;
        for (int i = 0; i < 4; ++i)
            D += double(abcd[i]) * double(float(double(O[i]) - I[i]));
        if (D == 0.0)
            return 0.0f;
        const float t = float(-Value(I) / D);
        return t > 1.0f ? 1.0f : t;
    }
    static void FixW(float*) {}
};

// Builds the cut from vertex i (inside) towards vertex o (outside) of the `in` lists and appends it as entry `count`
// of the `out` lists. False when a scratch store would overflow.
template <unsigned M, class Plane>
inline bool Cut(const Plane& plane, int i, int o, int count) {
    V3DCLIPSTATE& S = V3D_ClipState;
    for (int c = 0; c < 6; ++c)
        if ((M & (1u << c)) && (S.*kChannel[c]).next + kWidth[c] > (S.*kChannel[c]).scratchEnd)
            return false;
    const float t = plane.T(S.pos.in[i], S.pos.in[o]);
    for (int c = 0; c < 6; ++c) {
        if (!(M & (1u << c)))
            continue;
        V3DCLIPCHANNEL& ch = S.*kChannel[c];
        const float* I = ch.in[i];
        const float* O = ch.in[o];
        float* rec = ch.next;
        ch.next += kWidth[c];
        for (int k = 0; k < kWidth[c]; ++k)
            rec[k] = float(double(I[k]) + double(t) * (double(O[k]) - I[k]));
        ch.out[count] = rec;
    }
    plane.FixW(S.pos.out[count]);
    return true;
}

template <unsigned M>
inline void Append(int i, int count) {
    V3DCLIPSTATE& S = V3D_ClipState;
    for (int c = 0; c < 6; ++c)
        if (M & (1u << c))
            (S.*kChannel[c]).out[count] = (S.*kChannel[c]).in[i];
}

// One Sutherland-Hodgman pass of n vertices from the `in` lists into the `out` lists. The count, or -1 when the
// lists or the scratch would overflow.
template <unsigned M, class Plane>
int Pass(const Plane& plane, int n) {
    float** in = V3D_ClipState.pos.in;
    int count = 0;
    int prev = n - 1;
    bool prevInside = plane.Inside(in[prev]);
    for (int i = 0; i < n; ++i) {
        const bool inside = plane.Inside(in[i]);
        if (inside != prevInside) {
            if (count >= N)
                return -1;
            // Always measured from the inside end, so a shared edge cuts the same either way.
            if (!(inside ? Cut<M>(plane, i, prev, count) : Cut<M>(plane, prev, i, count)))
                return -1;
            ++count;
        }
        if (inside) {
            if (count >= N)
                return -1;
            Append<M>(i, count++);
        }
        prev = i;
        prevInside = inside;
    }
    return count;
}

template <unsigned M>
inline void SwapLists() {
    for (int c = 0; c < 6; ++c)
        if (M & (1u << c)) {
            V3DCLIPCHANNEL& ch = V3D_ClipState.*kChannel[c];
            float** t = ch.in;
            ch.in = ch.out;
            ch.out = t;
        }
}

template <unsigned M, int K>
inline bool FrustumStep(int& n) {
    const int r = Pass<M>(FrustumPlane<K>{}, n);
    SwapLists<M>();
    n = r;
    return r >= 3;
}

// The clip-space passes of the planes in the mask (bit k-1 for plane k), in table order.
template <unsigned M, unsigned Planes = 63>
int ClipFrustum(int n) {
    if (n < 3 || n > N)
        return 0;
    if ((Planes & 1) && !FrustumStep<M, 1>(n))
        return 0;
    if ((Planes & 2) && !FrustumStep<M, 2>(n))
        return 0;
    if ((Planes & 4) && !FrustumStep<M, 3>(n))
        return 0;
    if ((Planes & 8) && !FrustumStep<M, 4>(n))
        return 0;
    if ((Planes & 16) && !FrustumStep<M, 5>(n))
        return 0;
    if ((Planes & 32) && !FrustumStep<M, 6>(n))
        return 0;
    return n;
}

// The fixed-size forms that read the B lists start from the reset designations.
template <unsigned M>
void FromListB() {
    for (int c = 0; c < 6; ++c)
        if (M & (1u << c)) {
            V3DCLIPCHANNEL& ch = V3D_ClipState.*kChannel[c];
            ch.in = ch.listB;
            ch.out = ch.listA;
        }
}

template <unsigned M>
int ClipUser(int plane, int n, int minimum) {
    V3DCLIPSTATE& S = V3D_ClipState;
    if (plane < 0 || plane >= V3D_MAX_CLIP_PLANES || n < minimum || n > N)
        return 0;
    // The designations switch by the shared parity while each member moves only its own channels: after a member
    // of another format, the lists of the channels it did not carry hold an older polygon (or nothing) at the
    // entries this one would read.
    if (S.userChannels != 0 && S.userChannels != M)
        return 0;
    const int r = Pass<M>(UserPlane{V3D_ClipPlanes[plane]}, n);
    if (r < 0)
        return 0;
    S.userChannels = M;
    const bool toB = S.listParity == 1;
    for (int c = 0; c < 6; ++c)
        if (M & (1u << c)) {
            V3DCLIPCHANNEL& ch = S.*kChannel[c];
            ch.in = toB ? ch.listB : ch.listA;
            ch.out = toB ? ch.listA : ch.listB;
        }
    S.listParity = toB ? 0 : 1;
    return r;
}

}  // namespace

void V3D_ResetClipState() {
    V3DCLIPSTATE& S = V3D_ClipState;
    for (int c = 0; c < 6; ++c) {
        V3DCLIPCHANNEL& ch = S.*kChannel[c];
        ch.in = ch.listB;
        ch.out = ch.listA;
        ch.scratch = kScratch[c];
        ch.next = kScratch[c];
        ch.scratchEnd = kScratch[c] + N * kWidth[c];
    }
    S.listParity = 0;
    S.userChannels = 0;
}

int V3D_ClipTriangleToFrustumPos() {
    FromListB<POS>();
    return ClipFrustum<POS>(3);
}
int V3D_ClipTriangleToFrustumPosUvRgb() {
    return ClipFrustum<POS | UV | RGB>(3);
}
int V3D_ClipQuadToFrustumPosUvRgba() {
    FromListB<POS | UV | RGBA>();
    return ClipFrustum<POS | UV | RGBA>(4);
}
int V3D_ClipToFrustumPosRgb(int count) {
    return ClipFrustum<POS | RGB>(count);
}
int V3D_ClipToFrustumPosRgba(int count) {
    return ClipFrustum<POS | RGBA>(count);
}
int V3D_ClipToFrustumPosUv(int count) {
    return ClipFrustum<POS | UV>(count);
}
int V3D_ClipToFrustumPosUvAux2(int count) {
    return ClipFrustum<POS | UV | AUX2>(count);
}
int V3D_ClipToFrustumPosUvAux2Rgb(int count) {
    return ClipFrustum<POS | UV | AUX2 | RGB>(count);
}
int V3D_ClipToFrustumPosUvAux2Rgba(int count) {
    return ClipFrustum<POS | UV | AUX2 | RGBA>(count);
}
int V3D_ClipToFrustumPosUvAux2RgbAux3(int count) {
    return ClipFrustum<POS | UV | AUX2 | RGB | AUX3>(count);
}
int V3D_ClipToFrustumPosUvAux2RgbaAux3(int count) {
    return ClipFrustum<POS | UV | AUX2 | RGBA | AUX3>(count);
}
int V3D_ClipToFivePlanesPosUvRgb(int count) {
    return ClipFrustum<POS | UV | RGB, 1 | 2 | 4 | 8 | 32>(count);
}

int V3D_ClipToPlanePos(int plane, int count) {
    return ClipUser<POS>(plane, count, 3);
}
int V3D_ClipToPlanePosRgb(int plane, int count) {
    return ClipUser<POS | RGB>(plane, count, 3);
}
int V3D_ClipToPlanePosRgba(int plane, int count) {
    return ClipUser<POS | RGBA>(plane, count, 3);
}
int V3D_ClipToPlanePosUv(int plane, int count) {
    // Callers pass at least 3; below 1 there is no vertex to start the pass from.
    return ClipUser<POS | UV>(plane, count, 1);
}
int V3D_ClipToPlanePosUvRgb(int plane, int count) {
    return ClipUser<POS | UV | RGB>(plane, count, 3);
}
int V3D_ClipToPlanePosUvRgba(int plane, int count) {
    return ClipUser<POS | UV | RGBA>(plane, count, 3);
}
int V3D_ClipToPlanePosUvAux2(int plane, int count) {
    return ClipUser<POS | UV | AUX2>(plane, count, 3);
}
int V3D_ClipToPlanePosUvAux2Rgb(int plane, int count) {
    return ClipUser<POS | UV | AUX2 | RGB>(plane, count, 3);
}
int V3D_ClipToPlanePosUvAux2Rgba(int plane, int count) {
    return ClipUser<POS | UV | AUX2 | RGBA>(plane, count, 3);
}
int V3D_ClipToPlanePosUvAux2RgbAux3(int plane, int count) {
    return ClipUser<POS | UV | AUX2 | RGB | AUX3>(plane, count, 3);
}
int V3D_ClipToPlanePosUvAux2RgbaAux3(int plane, int count) {
    return ClipUser<POS | UV | AUX2 | RGBA | AUX3>(plane, count, 3);
}
