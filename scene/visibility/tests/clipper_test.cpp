// The polygon clipper: the list discipline and edge cases of both families, shared edges cut bit-identically, the
// limits, and every member against a double-precision Sutherland-Hodgman reference with interpolated channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "math/v3d_numeric.h"
#include "scene/visibility/v3d_clip.h"

namespace {

V3DCLIPSTATE& S = V3D_ClipState;

// Channel order and widths: pos 4, uv 2, aux2 2, rgb 3, rgba 4, aux3 3.
constexpr int kWidths[6] = {4, 2, 2, 3, 4, 3};
V3DCLIPCHANNEL& Channel(int c) {
    V3DCLIPCHANNEL* all[6] = {&S.pos, &S.uv, &S.aux2, &S.rgb, &S.rgba, &S.aux3};
    return *all[c];
}

// A caller's vertex: one record per channel.
struct Vertex {
    float ch[6][4] = {};
};

void Load(std::vector<Vertex>& v, unsigned mask) {
    for (size_t i = 0; i < v.size(); ++i)
        for (int c = 0; c < 6; ++c)
            if (mask & (1u << c))
                Channel(c).listB[i] = v[i].ch[c];
}

Vertex Pos(float x, float y, float z, float w) {
    Vertex v;
    v.ch[0][0] = x;
    v.ch[0][1] = y;
    v.ch[0][2] = z;
    v.ch[0][3] = w;
    return v;
}

// ---- List discipline and the edge cases ---------------------------------------------------------------------------

TEST(ClipFrustum, InsideTriangleComesBackAsTheCallersPointers) {
    std::vector<Vertex> t = {Pos(0, 0, 0.5f, 1), Pos(0.5f, 0, 0.5f, 1), Pos(0, 0.5f, 0.5f, 1)};
    V3D_ResetClipState();
    Load(t, 1);
    ASSERT_EQ(V3D_ClipTriangleToFrustumPos(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(S.pos.in[i], t[size_t(i)].ch[0]);
    EXPECT_EQ(S.pos.in, S.pos.listB);  // six passes: the reset designations again
    EXPECT_EQ(S.pos.out, S.pos.listA);
    EXPECT_EQ(S.pos.next, S.pos.scratch);
}

TEST(ClipFrustum, OneVertexBeyondXGivesFourInOrderWithWOnThePlane) {
    std::vector<Vertex> t = {Pos(0, 0, 0, 1), Pos(3, 0.2f, 0, 1), Pos(0, 0.5f, 0, 1)};
    V3D_ResetClipState();
    Load(t, 1);
    ASSERT_EQ(V3D_ClipTriangleToFrustumPos(), 4);
    float** r = S.pos.in;
    EXPECT_EQ(r[0], t[0].ch[0]);
    EXPECT_EQ(r[3], t[2].ch[0]);
    // Cut from vertex 0 towards 1 at t = 1/3, from vertex 2 towards 1 at t = 1/3.
    EXPECT_FLOAT_EQ(r[1][0], 1.0f);
    EXPECT_FLOAT_EQ(r[1][1], 0.2f / 3);
    EXPECT_FLOAT_EQ(r[2][1], 0.5f - 0.3f / 3);
    EXPECT_EQ(r[1][3], r[1][0]);
    EXPECT_EQ(r[2][3], r[2][0]);
}

TEST(ClipFrustum, AVertexOnAPlaneIsOutside) {
    std::vector<Vertex> t = {Pos(0, 0, 0, 1), Pos(1, 0.2f, 0, 1), Pos(0, 0.5f, 0, 1)};
    V3D_ResetClipState();
    Load(t, 1);
    EXPECT_EQ(V3D_ClipTriangleToFrustumPos(), 4);
    std::vector<Vertex> on = {Pos(1, 0, 0, 1), Pos(2, 0.2f, 0, 2), Pos(0.5f, 0.5f, 0, 0.5f)};
    V3D_ResetClipState();
    Load(on, 1);
    EXPECT_EQ(V3D_ClipTriangleToFrustumPos(), 0);
    // A NaN coordinate is outside too.
    std::vector<Vertex> nan = {Pos(NAN, 0, 0, 1), Pos(NAN, 0.2f, 0, 1), Pos(NAN, 0.5f, 0, 1)};
    V3D_ResetClipState();
    Load(nan, 1);
    EXPECT_EQ(V3D_ClipTriangleToFrustumPos(), 0);
}

TEST(ClipFrustum, OutsideOnePlaneStopsAtThatPlane) {
    // Straddles x < w (plane 1: two cuts), wholly beyond y < w (plane 3).
    std::vector<Vertex> t = {Pos(0, 2, 0, 1), Pos(3, 2, 0, 1), Pos(0, 3, 0, 1)};
    V3D_ResetClipState();
    Load(t, 1);
    EXPECT_EQ(V3D_ClipTriangleToFrustumPos(), 0);
    EXPECT_EQ(S.pos.next, S.pos.scratch + 2 * 4);  // the cuts of plane 1 only
    EXPECT_EQ(S.pos.in, S.pos.listA);              // switched after the third pass
}

TEST(ClipFrustum, FivePlanesLeaveZAloneAndEndInTheALists) {
    std::vector<Vertex> t = {Pos(0, 0, 2, 1), Pos(0.5f, 0, 3, 1), Pos(0, 0.5f, 5, 1)};
    V3D_ResetClipState();
    Load(t, 1 | 2 | 8);
    ASSERT_EQ(V3D_ClipToFivePlanesPosUvRgb(3), 3);
    EXPECT_EQ(S.pos.in, S.pos.listA);
    EXPECT_EQ(S.uv.in, S.uv.listA);
    EXPECT_EQ(S.rgb.in, S.rgb.listA);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(S.pos.in[i], t[size_t(i)].ch[0]);
        EXPECT_EQ(S.rgb.in[i], t[size_t(i)].ch[3]);
    }
}

TEST(ClipMembers, ShortCountsChangeNothing) {
    const std::vector<std::pair<std::string, std::function<int(int)>>> members = {
        {"FrustumPosRgb", V3D_ClipToFrustumPosRgb},
        {"FivePlanes", V3D_ClipToFivePlanesPosUvRgb},
        {"PlanePos", [](int n) { return V3D_ClipToPlanePos(0, n); }},
        {"PlaneUvAux2RgbaAux3", [](int n) { return V3D_ClipToPlanePosUvAux2RgbaAux3(0, n); }},
    };
    for (const auto& [name, member] : members)
        for (int n : {0, 1, 2, 257}) {
            V3D_ResetClipState();
            S.listParity = 1;
            EXPECT_EQ(member(n), 0) << name << " " << n;
            for (int c = 0; c < 6; ++c) {
                EXPECT_EQ(Channel(c).in, Channel(c).listB) << name;
                EXPECT_EQ(Channel(c).next, Channel(c).scratch) << name;
            }
            EXPECT_EQ(S.listParity, 1) << name;
        }
    // The two-coordinate member only refuses a count below 1 (and a bad plane).
    std::vector<Vertex> two = {Pos(0, 0, 0, 1), Pos(1, 0, 0, 1)};
    V3D_ResetClipState();
    Load(two, 1 | 2);
    const float keep[4] = {0, 0, 0, 1};
    V3D_SetClipPlane(9, keep);
    EXPECT_EQ(V3D_ClipToPlanePosUv(9, 0), 0);
    EXPECT_EQ(V3D_ClipToPlanePosUv(9, 2), 2);
    EXPECT_EQ(V3D_ClipToPlanePosUv(64, 2), 0);
    EXPECT_EQ(V3D_ClipToPlanePosUv(-1, 2), 0);
}

TEST(ClipUserPlane, ToleranceBandAndSwitchingOfTheLists) {
    const float plane[4] = {1, 0, 0, 0};  // keeps x >= -0.0008
    V3D_SetClipPlane(3, plane);
    std::vector<Vertex> band = {Pos(-0.0005f, 0, 0, 1), Pos(-0.0007f, 1, 0, 1), Pos(-0.0001f, 0, 1, 1)};
    V3D_ResetClipState();
    Load(band, 1 | 8);
    ASSERT_EQ(V3D_ClipToPlanePosRgb(3, 3), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(S.pos.in[i], band[size_t(i)].ch[0]);
    EXPECT_EQ(S.pos.in, S.pos.listA);
    EXPECT_EQ(S.listParity, 1);
    EXPECT_EQ(S.uv.in, S.uv.listB);  // a channel the member does not carry keeps its designation
    // A second plane in the chain: the result is back in the B lists with parity 0.
    ASSERT_EQ(V3D_ClipToPlanePosRgb(3, 3), 3);
    EXPECT_EQ(S.pos.in, S.pos.listB);
    EXPECT_EQ(S.rgb.in, S.rgb.listB);
    EXPECT_EQ(S.listParity, 0);
    // Cutting everything away still switches.
    const float away[4] = {-1, 0, 0, -5};
    V3D_SetClipPlane(4, away);
    V3D_ResetClipState();
    Load(band, 1 | 8);
    EXPECT_EQ(V3D_ClipToPlanePosRgb(4, 3), 0);
    EXPECT_EQ(S.pos.in, S.pos.listA);
    EXPECT_EQ(S.listParity, 1);
}

TEST(ClipUserPlane, AChainKeepsTheVertexFormatOfItsFirstMember) {
    // x <= 1 cuts vertex 1 off the triangle: four vertices in the pos and uv lists A, while aux2, rgb and aux3 still
    // designate their lists B, which hold the three vertices of the triangle and nothing at entry 3.
    const float xAtMostOne[4] = {-1, 0, 0, 1}, yAtMostHalf[4] = {0, -1, 0, 0.5f};
    V3D_SetClipPlane(5, xAtMostOne);
    V3D_SetClipPlane(6, yAtMostHalf);
    std::vector<Vertex> t = {Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1)};
    V3D_ResetClipState();
    for (int c = 0; c < 6; ++c)
        Channel(c).listA[3] = Channel(c).listB[3] = nullptr;
    Load(t, 47);
    ASSERT_EQ(V3D_ClipToPlanePosUv(5, 3), 4);
    float** posIn = S.pos.in;
    float* next = S.aux2.next;
    // A member with more channels would cut from entry 3 of aux2's list B, which no caller filled.
    EXPECT_EQ(V3D_ClipToPlanePosUvAux2RgbAux3(6, 4), 0);
    EXPECT_EQ(S.pos.in, posIn);
    EXPECT_EQ(S.aux2.in, S.aux2.listB);
    EXPECT_EQ(S.aux2.next, next);
    EXPECT_EQ(S.listParity, 1);
    // The same member goes on with the chain; after a reset any member may start one.
    EXPECT_EQ(V3D_ClipToPlanePosUv(6, 4), 4);
    V3D_ResetClipState();
    Load(t, 47);
    ASSERT_EQ(V3D_ClipToPlanePosUvAux2RgbAux3(5, 3), 4);
    EXPECT_EQ(V3D_ClipToPlanePosUvAux2RgbAux3(6, 4), 4);
    EXPECT_EQ(V3D_ClipToPlanePosUv(6, 4), 0);
}

TEST(ClipUserPlane, CutInsideTheBandLandsOnTheZeroPlane) {
    const float plane[4] = {1, 0, 0, 0};
    V3D_SetClipPlane(0, plane);
    std::vector<Vertex> t = {Pos(-0.0004f, 0, 0, 1), Pos(-2, 1, 0, 1), Pos(1, 0, 1, 1)};
    V3D_ResetClipState();
    Load(t, 1);
    ASSERT_EQ(V3D_ClipToPlanePos(0, 3), 4);
    // Vertex 0 -> 1 is cut from the band vertex with a slightly negative t: the new vertex has x = 0.
    EXPECT_NEAR(S.pos.in[1][0], 0.0f, 1e-7f);
    EXPECT_LT(S.pos.in[1][1], 0.0f);
}

TEST(ClipLimits, ScratchExhaustionReturnsZeroWithoutWritingPastIt) {
    // Every call cuts two vertices and no reset comes between: after 128 calls the scratch is full.
    std::vector<Vertex> t = {Pos(0, 0, 0, 1), Pos(3, 0.2f, 0, 1), Pos(0, 0.5f, 0, 1)};
    int last = -1, calls = 0;
    V3D_ResetClipState();
    for (; calls < 200; ++calls) {
        S.pos.in = S.pos.listB;
        S.pos.out = S.pos.listA;
        Load(t, 1);
        last = V3D_ClipTriangleToFrustumPos();
        if (last == 0)
            break;
    }
    EXPECT_EQ(last, 0);
    EXPECT_EQ(calls, 128);
    EXPECT_LE(S.pos.next, S.pos.scratchEnd);
}

TEST(ClipFrustum, SharedEdgeCutsAreBitIdenticalBothWays) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3, 3), w(0.5f, 2);
    for (int n = 0; n < 500; ++n) {
        // A and B straddle x = w; C and D lie on either side of the edge, inside.
        Vertex A = Pos(0.1f * u(rng), u(rng) * 0.2f, 0.1f, 1),
               B = Pos(2 + std::fabs(u(rng)), u(rng) * 0.2f, 0.2f, w(rng));
        A.ch[0][3] = w(rng);
        Vertex C = Pos(0, 0.8f, 0.3f, 1), D = Pos(0, -0.8f, 0.3f, 1);
        std::vector<Vertex> t1 = {A, B, C}, t2 = {B, A, D};
        auto cutOnEdge = [](std::vector<Vertex>& t) {
            V3D_ResetClipState();
            Load(t, 1);
            const int count = V3D_ClipTriangleToFrustumPos();
            std::vector<std::array<float, 4>> cuts;
            for (int i = 0; i < count; ++i)
                if (S.pos.in[i] < t[0].ch[0] || S.pos.in[i] > t[2].ch[0] + 4) {
                    std::array<float, 4> v;
                    memcpy(v.data(), S.pos.in[i], 16);
                    cuts.push_back(v);
                }
            return cuts;
        };
        const auto c1 = cutOnEdge(t1), c2 = cutOnEdge(t2);
        // The cut on AB appears in both; compare every pair and require one bit-identical match.
        bool match = false;
        for (const auto& a : c1)
            for (const auto& b : c2)
                match = match || memcmp(a.data(), b.data(), 16) == 0;
        EXPECT_TRUE(match) << n;
    }
}

// ---- Every member against a double-precision reference ------------------------------------------------------------

struct RefVertex {
    double ch[6][4] = {};
};

// Sutherland-Hodgman in double: kept(v) > 0 (or >= the band for a user plane), cut from the inside end, every channel
// interpolated, w moved onto a clip-space plane.
std::vector<RefVertex> RefPass(const std::vector<RefVertex>& in, unsigned mask,
                               const std::function<double(const RefVertex&)>& value, bool user, int plane) {
    std::vector<RefVertex> out;
    auto inside = [&](const RefVertex& v) { return user ? value(v) >= double(-0.0008f) : value(v) > 0; };
    auto cut = [&](const RefVertex& I, const RefVertex& O) {
        double t = value(I) / (value(I) - value(O));
        if (user && t > 1)
            t = 1;
        RefVertex r;
        for (int c = 0; c < 6; ++c)
            if (mask & (1u << c))
                for (int k = 0; k < kWidths[c]; ++k)
                    r.ch[c][k] = I.ch[c][k] + t * (O.ch[c][k] - I.ch[c][k]);
        if (!user) {
            const int axis = (plane - 1) / 2;
            r.ch[0][3] = plane % 2 ? r.ch[0][axis] : -r.ch[0][axis];
        }
        return r;
    };
    for (size_t i = 0, prev = in.size() - 1; i < in.size(); prev = i++) {
        const bool a = inside(in[i]), b = inside(in[prev]);
        if (a != b)
            out.push_back(a ? cut(in[i], in[prev]) : cut(in[prev], in[i]));
        if (a)
            out.push_back(in[i]);
    }
    return out;
}

std::vector<RefVertex> RefFrustum(std::vector<RefVertex> p, unsigned mask, unsigned planes) {
    for (int k = 1; k <= 6; ++k) {
        if (!(planes & (1u << (k - 1))))
            continue;
        const int axis = (k - 1) / 2;
        const bool upper = k % 2;
        p = RefPass(
            p, mask,
            [&](const RefVertex& v) { return upper ? v.ch[0][3] - v.ch[0][axis] : v.ch[0][3] + v.ch[0][axis]; }, false,
            k);
        if (p.size() < 3)
            return {};
    }
    return p;
}

struct Member {
    const char* name;
    unsigned mask;
    int kind;  // 0 clip space with a count, 1 five planes, 2 user plane, 3 fixed triangle, 4 fixed quad
    std::function<int(int plane, int count)> call;
};

const Member kMembers[] = {
    {"TriangleToFrustumPos", 1, 3, [](int, int) { return V3D_ClipTriangleToFrustumPos(); }},
    {"TriangleToFrustumPosUvRgb", 1 | 2 | 8, 3, [](int, int) { return V3D_ClipTriangleToFrustumPosUvRgb(); }},
    {"QuadToFrustumPosUvRgba", 1 | 2 | 16, 4, [](int, int) { return V3D_ClipQuadToFrustumPosUvRgba(); }},
    {"FrustumPosRgb", 1 | 8, 0, [](int, int n) { return V3D_ClipToFrustumPosRgb(n); }},
    {"FrustumPosRgba", 1 | 16, 0, [](int, int n) { return V3D_ClipToFrustumPosRgba(n); }},
    {"FrustumPosUv", 1 | 2, 0, [](int, int n) { return V3D_ClipToFrustumPosUv(n); }},
    {"FrustumPosUvAux2", 1 | 2 | 4, 0, [](int, int n) { return V3D_ClipToFrustumPosUvAux2(n); }},
    {"FrustumPosUvAux2Rgb", 1 | 2 | 4 | 8, 0, [](int, int n) { return V3D_ClipToFrustumPosUvAux2Rgb(n); }},
    {"FrustumPosUvAux2Rgba", 1 | 2 | 4 | 16, 0, [](int, int n) { return V3D_ClipToFrustumPosUvAux2Rgba(n); }},
    {"FrustumPosUvAux2RgbAux3", 1 | 2 | 4 | 8 | 32, 0, [](int, int n) { return V3D_ClipToFrustumPosUvAux2RgbAux3(n); }},
    {"FrustumPosUvAux2RgbaAux3", 1 | 2 | 4 | 16 | 32, 0,
     [](int, int n) { return V3D_ClipToFrustumPosUvAux2RgbaAux3(n); }},
    {"FivePlanesPosUvRgb", 1 | 2 | 8, 1, [](int, int n) { return V3D_ClipToFivePlanesPosUvRgb(n); }},
    {"PlanePos", 1, 2, V3D_ClipToPlanePos},
    {"PlanePosRgb", 1 | 8, 2, V3D_ClipToPlanePosRgb},
    {"PlanePosRgba", 1 | 16, 2, V3D_ClipToPlanePosRgba},
    {"PlanePosUv", 1 | 2, 2, V3D_ClipToPlanePosUv},
    {"PlanePosUvRgb", 1 | 2 | 8, 2, V3D_ClipToPlanePosUvRgb},
    {"PlanePosUvRgba", 1 | 2 | 16, 2, V3D_ClipToPlanePosUvRgba},
    {"PlanePosUvAux2", 1 | 2 | 4, 2, V3D_ClipToPlanePosUvAux2},
    {"PlanePosUvAux2Rgb", 1 | 2 | 4 | 8, 2, V3D_ClipToPlanePosUvAux2Rgb},
    {"PlanePosUvAux2Rgba", 1 | 2 | 4 | 16, 2, V3D_ClipToPlanePosUvAux2Rgba},
    {"PlanePosUvAux2RgbAux3", 1 | 2 | 4 | 8 | 32, 2, V3D_ClipToPlanePosUvAux2RgbAux3},
    {"PlanePosUvAux2RgbaAux3", 1 | 2 | 4 | 16 | 32, 2, V3D_ClipToPlanePosUvAux2RgbaAux3},
};

// One member against the reference; a mismatch stops that member's polygons only.
void MatchesTheDoublePrecisionReference(const Member& m) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-2, 2), w(0.5f, 1.5f), colour(0, 255);
    int clipped = 0;
    for (int n = 0; n < 400; ++n) {
        // A convex polygon: points on an ellipse in x, y, other coordinates from a random plane.
        const int count = m.kind == 3 ? 3 : m.kind == 4 ? 4 : 3 + int(rng() % 6);
        const float cx = u(rng), cy = u(rng), rx = 0.2f + std::fabs(u(rng)), ry = 0.2f + std::fabs(u(rng));
        const float gz = u(rng), gw = u(rng) * 0.2f, z0 = u(rng) * 0.5f, w0 = w(rng);
        std::vector<Vertex> poly(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double a = 2 * M_PI * i / count;
            Vertex& v = poly[size_t(i)];
            v.ch[0][0] = cx + rx * float(std::cos(a));
            v.ch[0][1] = cy + ry * float(std::sin(a));
            v.ch[0][2] = z0 + gz * float(std::cos(a));
            v.ch[0][3] = w0 + gw * float(std::sin(a));
            for (int c = 1; c < 6; ++c)
                for (int k = 0; k < kWidths[c]; ++k)
                    v.ch[c][k] = colour(rng);
        }
        std::vector<RefVertex> ref(poly.size());
        for (size_t i = 0; i < poly.size(); ++i)
            for (int c = 0; c < 6; ++c)
                for (int k = 0; k < 4; ++k)
                    ref[i].ch[c][k] = poly[i].ch[c][k];
        float plane[4] = {u(rng), u(rng), u(rng), u(rng)};
        std::vector<RefVertex> expect;
        if (m.kind == 2) {
            V3D_SetClipPlane(7, plane);
            expect = RefPass(
                ref, m.mask,
                [&](const RefVertex& v) {
                    return plane[0] * v.ch[0][0] + plane[1] * v.ch[0][1] + plane[2] * v.ch[0][2] +
                           plane[3] * v.ch[0][3];
                },
                true, 0);
        } else {
            expect = RefFrustum(ref, m.mask, m.kind == 1 ? (1 | 2 | 4 | 8 | 32) : 63);
        }
        V3D_ResetClipState();
        Load(poly, m.mask);
        const int got = m.call(7, count);
        ASSERT_EQ(size_t(got), expect.size()) << m.name << " polygon " << n;
        clipped += got > 0 && got != count;
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < 6; ++c) {
                if (!(m.mask & (1u << c)))
                    continue;
                const float* r = Channel(c).in[i];
                for (int k = 0; k < kWidths[c]; ++k)
                    ASSERT_NEAR(r[k], expect[size_t(i)].ch[c][k], 1e-4 * (1 + std::fabs(expect[size_t(i)].ch[c][k])))
                        << m.name << " polygon " << n << " vertex " << i << " channel " << c;
            }
        // Channels the member does not carry are left alone.
        for (int c = 0; c < 6; ++c)
            if (!(m.mask & (1u << c))) {
                EXPECT_EQ(Channel(c).next, Channel(c).scratch) << m.name;
                EXPECT_EQ(Channel(c).in, Channel(c).listB) << m.name;
            }
    }
    EXPECT_GT(clipped, 40) << m.name;  // the cases do cut
}

TEST(EveryMember, MatchesTheDoublePrecisionReference) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        MatchesTheDoublePrecisionReference(m);
    }
}

}  // namespace
