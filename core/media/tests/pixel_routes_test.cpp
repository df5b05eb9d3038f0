// Every conversion route against a plain per-pixel reference of the converter (read to 8-bit channels, write back;
// the route table's direct rows, special rows and two-step routes through A8R8G8B8), on random rows with key-colour
// pixels, at every alignment and row length that the bulk kernels split differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/media/pixel_format.h"

namespace {

struct Rgba {
    uint32_t r, g, b, a;
};

struct Key {
    uint8_t r = 0, g = 0, b = 0;
    uint16_t k555 = 0, k565 = 0, k444 = 0;
    uint8_t k332 = 0;
};

Key MakeKey(uint8_t r, uint8_t g, uint8_t b) {
    Key k;
    k.r = r;
    k.g = g;
    k.b = b;
    k.k555 = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    k.k565 = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    k.k444 = uint16_t(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    k.k332 = uint8_t((r & 0xE0) | ((g >> 5) << 2) | (b >> 6));
    return k;
}

// The layout of format 0 in these tests: 1-5-5-5 with alpha in two bytes.
V3DPIXELDESC DescLayout() {
    V3DPIXELDESC d{};
    V3D_PixelChannelFromMask(0x7C00, &d.red);
    V3D_PixelChannelFromMask(0x03E0, &d.green);
    V3D_PixelChannelFromMask(0x001F, &d.blue);
    V3D_PixelChannelFromMask(0x8000, &d.alpha);
    d.bytesPerPixel = 2;
    return d;
}

constexpr int kBytes[] = {2, 3, 4, 4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 2, 1};

uint32_t Load(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void Store(uint8_t* p, int n, uint32_t v) {
    for (int i = 0; i < n; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t E5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
uint32_t E6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
uint32_t KeyA(bool isKey) {
    return isKey ? 0 : 255;
}
uint32_t E3(uint32_t v) {
    return v * 255 / 7;
}

// One pixel of format f to 8-bit channels: formats without alpha give 0 on the key colour, else 255.
Rgba Read(int f, const uint8_t* p, const Key& k) {
    const uint32_t v = Load(p, kBytes[f]);
    switch (f) {
        case 0: {
            const V3DPIXELDESC d = DescLayout();
            int32_t r, g, b, a;
            V3D_PixelUnpack(&d, v, &r, &g, &b, &a);
            return {uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a)};
        }
        case 1:
            return {p[0], p[1], p[2], KeyA(p[0] == k.r && p[1] == k.g && p[2] == k.b)};
        case 2:
            return {p[1], p[2], p[3], 255};
        case 3:
            return {p[1], p[2], p[3], p[0]};
        case 4:
        case 5:
            return {p[2], p[1], p[0], KeyA(p[2] == k.r && p[1] == k.g && p[0] == k.b)};
        case 6:
            return {p[2], p[1], p[0], p[3]};
        case 7:
            return {E5(v >> 11), E6((v >> 5) & 63), E5(v & 31), KeyA(v == k.k565)};
        case 8:
            return {E5((v >> 10) & 31), E5((v >> 5) & 31), E5(v & 31), KeyA((v & 0x7FFF) == k.k555)};
        case 9:
            return {E5((v >> 10) & 31), E5((v >> 5) & 31), E5(v & 31), (v & 0x8000) ? 255u : 0u};
        case 10:
            return {((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, KeyA((v & 0xFFF) == k.k444)};
        case 11:
            return {((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, (v >> 12) * 17};
        case 12:
            return {E3((v >> 5) & 7), E3((v >> 2) & 7), (v & 3) * 85, KeyA((v & 0xFF) == k.k332)};
        case 13:
            return {E3((v >> 5) & 7), E3((v >> 2) & 7), (v & 3) * 85, p[1]};
        default:
            return {p[0], p[0], p[0], p[0]};
    }
}

// 8-bit channels narrowed to format f (top bits kept, X fields all ones).
void Write(int f, uint8_t* p, const Rgba& c) {
    switch (f) {
        case 0: {
            const V3DPIXELDESC d = DescLayout();
            Store(p, 2, V3D_PixelPack(&d, int32_t(c.r), int32_t(c.g), int32_t(c.b), int32_t(c.a)));
            return;
        }
        case 1:
            Store(p, 3, c.r | c.g << 8 | c.b << 16);
            return;
        case 2:
            Store(p, 4, 255 | c.r << 8 | c.g << 16 | c.b << 24);
            return;
        case 3:
            Store(p, 4, c.a | c.r << 8 | c.g << 16 | c.b << 24);
            return;
        case 4:
            Store(p, 3, c.b | c.g << 8 | c.r << 16);
            return;
        case 5:
            Store(p, 4, c.b | c.g << 8 | c.r << 16 | 0xFF000000u);
            return;
        case 6:
            Store(p, 4, c.b | c.g << 8 | c.r << 16 | c.a << 24);
            return;
        case 7:
            Store(p, 2, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
            return;
        case 8:
            Store(p, 2, 0x8000 | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
            return;
        case 9:
            Store(p, 2, ((c.a >> 7) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
            return;
        case 10:
            Store(p, 2, 0xF000 | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
            return;
        case 11:
            Store(p, 2, ((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
            return;
        case 12:
            p[0] = uint8_t((c.r & 0xE0) | ((c.g >> 5) << 2) | (c.b >> 6));
            return;
        case 13:
            p[0] = uint8_t((c.r & 0xE0) | ((c.g >> 5) << 2) | (c.b >> 6));
            p[1] = uint8_t(c.a);
            return;
        default:
            p[0] = uint8_t(c.a);
    }
}

// The targets each source converts to in one step; every other pair goes through A8R8G8B8 in two.
const std::vector<int> kDirect[15] = {
    {1, 2, 3, 4, 5, 6},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
    {6},
    {6},
    {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
    {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14},
    {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14},
    {0, 1, 2, 3, 4, 5, 6, 8, 9},
    {0, 1, 2, 3, 4, 5, 6},
    {4, 5, 6},
    {4, 5, 6},
    {4, 5, 6},
    {4, 5, 6},
    {4, 5, 6},
    {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
};

bool IsDirect(int s, int t) {
    return std::find(kDirect[s].begin(), kDirect[s].end(), t) != kDirect[s].end();
}

// One direct row: the three special rows, else read and write pixel by pixel.
void DirectRow(int s, int t, const uint8_t* sp, uint8_t* dp, int count, const Key& k) {
    for (int i = 0; i < count; ++i, sp += kBytes[s], dp += kBytes[t]) {
        if ((s == 2 || s == 3) && t == 6) {
            for (int b = 0; b < 4; ++b)
                dp[b] = sp[3 - b];
        } else if (s == 14 && t == 9) {
            const uint32_t v = sp[0] >> 3;
            Store(dp, 2, (v << 10) | (v << 5) | v);
        } else {
            Rgba c = Read(s, sp, k);
            if (s == 6 && t == 0)
                c.a = 255;  // the descriptor target never takes the source alpha
            Write(t, dp, c);
        }
    }
}

// The reference route: false when the pair has none.
bool ReferenceRow(int s, int t, const uint8_t* sp, uint8_t* dp, int count, const Key& k) {
    if (s == t && s != 0) {
        std::memcpy(dp, sp, size_t(count) * size_t(kBytes[s]));
    } else if (IsDirect(s, t)) {
        DirectRow(s, t, sp, dp, count, k);
    } else if (IsDirect(s, 6) && IsDirect(6, t)) {
        count = std::min(count, 4096);  // the two-step buffer holds 4096 pixels
        std::vector<uint8_t> middle(size_t(count) * 4);
        DirectRow(s, 6, sp, middle.data(), count, k);
        DirectRow(6, t, middle.data(), dp, count, k);
    } else {
        return false;
    }
    return true;
}

TEST(PixelRoutes, EveryRouteMatchesThePerPixelReference) {
    size_t directRows = 0;
    for (const std::vector<int>& targets : kDirect)
        directRows += targets.size();
    ASSERT_EQ(directRows, 106u);  // the converter's table of direct rows

    std::mt19937 random(106);
    const V3DPIXELDESC desc = DescLayout();
    const int lengths[] = {1, 3, 5, 7, 8, 9, 15, 16, 17, 33, 250, 1024, 4101};
    int routes = 0;
    for (int s = 0; s <= 14; ++s) {
        for (int t = 0; t <= 14; ++t) {
            const bool selected = V3D_PixelSelectConverter(s, s == 0 ? &desc : nullptr, t, t == 0 ? &desc : nullptr);
            ASSERT_TRUE(selected) << s << "->" << t;
            ++routes;
            for (int length : lengths) {
                const int offset = int(random() % 4);  // rows at any alignment
                const Key key = MakeKey(uint8_t(random()), uint8_t(random()), uint8_t(random()));
                std::vector<uint8_t> source(size_t(length) * kBytes[s] + 4);
                for (uint8_t& b : source)
                    b = uint8_t(random());
                // Key-colour pixels at random places (and the first and last), as the source layout stores it.
                for (int i = 0; i < length; ++i) {
                    if (i == 0 || i == length - 1 || random() % 5 == 0)
                        Write(s, source.data() + offset + size_t(i) * kBytes[s], {key.r, key.g, key.b, 255});
                }
                std::vector<uint8_t> expected(size_t(length) * kBytes[t] + 8, 0xA5);
                std::vector<uint8_t> actual(expected.size(), 0xA5);
                ASSERT_TRUE(ReferenceRow(s, t, source.data() + offset, expected.data() + offset, length, key))
                    << s << "->" << t;
                ASSERT_EQ(V3D_PixelSelectConverter(s, s == 0 ? &desc : nullptr, t, t == 0 ? &desc : nullptr), 1);
                V3D_PixelSetColorKey(key.r, key.g, key.b);
                EXPECT_NE(V3D_PixelConvert(source.data() + offset, actual.data() + offset, length), 0);
                EXPECT_EQ(actual, expected) << s << "->" << t << " length " << length << " offset " << offset;
            }
        }
    }
    EXPECT_EQ(routes, 15 * 15);  // every pair has a route, two-step where there is no direct row
}

// Rows that end exactly where their memory ends: the bulk kernels read and write whole vectors, so a step that
// reaches past the last pixel shows up under the address sanitizer (and as wrong bytes against the reference).
TEST(PixelRoutes, RowsEndingAtTheirAllocationStayInside) {
    std::mt19937 random(33);
    const V3DPIXELDESC desc = DescLayout();
    const Key key = MakeKey(0, 0, 0);
    for (int s = 0; s <= 14; ++s) {
        for (int t = 0; t <= 14; ++t) {
            for (int length = 1; length <= 20; ++length) {
                std::vector<uint8_t> source(size_t(length) * kBytes[s]);
                for (uint8_t& b : source)
                    b = uint8_t(random());
                std::vector<uint8_t> expected(size_t(length) * kBytes[t]);
                ASSERT_TRUE(ReferenceRow(s, t, source.data(), expected.data(), length, key)) << s << "->" << t;
                // Exact-size heap blocks: a vector may keep spare capacity past its end.
                std::unique_ptr<uint8_t[]> from(new uint8_t[source.size()]);
                std::unique_ptr<uint8_t[]> to(new uint8_t[expected.size()]);
                std::memcpy(from.get(), source.data(), source.size());
                ASSERT_EQ(V3D_PixelSelectConverter(s, s == 0 ? &desc : nullptr, t, t == 0 ? &desc : nullptr), 1);
                V3D_PixelSetColorKey(key.r, key.g, key.b);
                EXPECT_NE(V3D_PixelConvert(from.get(), to.get(), length), 0);
                EXPECT_EQ(std::vector<uint8_t>(to.get(), to.get() + expected.size()), expected)
                    << s << "->" << t << " length " << length;
            }
        }
    }
}

}  // namespace
