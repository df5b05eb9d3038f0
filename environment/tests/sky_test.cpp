// The sky: its generated tables, the calendar and clock against independent values, lighting-state files with their
// quirks, blends, the evaluation of a step and the step pictures of a writer-made "eco\zsky.vsk".
#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_sky.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/v3d_camera.h"
#include "render/v3d_environment.h"
#include "scene/visibility/v3d_view.h"
#include "render/v3d_texture.h"
#include "tools/sky_writer.h"

namespace {

class SkyTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        std::memcpy(V3D_LightingTable(), V3D_DefaultLightingTable, sizeof V3D_DefaultLightingTable);
        V3D_LiveLighting = {-5.0f, -10.0f, 0.0f, nullptr};
        sky_ = V3D_CreateSky(nullptr, nullptr, nullptr);
        ASSERT_NE(sky_, nullptr);
        g_CurrentSky = sky_;
    }
    void TearDown() override {
        V3D_DestroySky();
        g_CurrentSky = nullptr;
        TerrainTest::TearDown();
    }
    // The texels of a texture level (four bytes each), top row first.
    static std::vector<uint32_t> Texels(V3DTEXTURE* texture, int face = 0) {
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        std::vector<uint32_t> out;
        if (!V3D_LockTexture(texture, 0, face, &bits, &pitch, &slice))
            return out;
        for (int y = 0; y < texture->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch);
            out.insert(out.end(), row, row + texture->width);
        }
        V3D_UnlockTexture(texture, 0, face);
        return out;
    }
    static void FillTexture(V3DTEXTURE* texture, uint32_t value) {
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        ASSERT_TRUE(V3D_LockTexture(texture, 0, 0, &bits, &pitch, &slice));
        for (int y = 0; y < texture->height; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch), texture->width, value);
        V3D_UnlockTexture(texture, 0, 0);
    }
    V3DSKY* sky_ = nullptr;
};

// A texel of the sky texture's format (no alpha bits).
uint32_t Bgr(int red, int green, int blue) {
    return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

double Length(const float* v) {
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

TEST(SkyTables, MatchTheirGivenRowsAndShapes) {
    struct Row {
        int step;
        float sun[3], moon[3];
    };
    const Row given[] = {
        {0, {0.043858f, 0.52845f, -0.84783f}, {-0.71536f, -0.58159f, 0.38731f}},
        {288, {0.99652f, -0.083075f, -0.0061463f}, {-0.65792f, 0.20896f, -0.72352f}},
        {576, {-0.043858f, -0.64304f, 0.76458f}, {0.70525f, 0.15424f, -0.69197f}},
        {864, {-0.99652f, -0.031517f, -0.07711f}, {0.64781f, -0.63632f, 0.41886f}},
        {1151, {0.038422f, 0.52858f, -0.84802f}, {-0.71179f, -0.58389f, 0.39042f}},
    };
    for (const Row& row : given) {
        SCOPED_TRACE(row.step);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(V3D_SkySunMoonTable[row.step][c], row.sun[c], 1e-4);
            EXPECT_NEAR(V3D_SkySunMoonTable[row.step][3 + c], row.moon[c], 1e-4);
        }
    }
    for (int s = 0; s < V3D_SKY_STEPS; ++s) {
        ASSERT_NEAR(Length(V3D_SkySunMoonTable[s]), 1.0, 1e-4) << s;
        ASSERT_NEAR(Length(V3D_SkySunMoonTable[s] + 3), 1.0, 1e-4) << s;
    }
    // Stars: the first as given, sizes falling to 0.574, on the sphere of radius 10.
    const V3DSTAR& first = V3D_StarCatalogue[0];
    EXPECT_FLOAT_EQ(first.x, -3.932f);
    EXPECT_FLOAT_EQ(first.size, 5.057f);
    EXPECT_EQ(first.green, 187);
    EXPECT_FLOAT_EQ(V3D_StarCatalogue[V3D_STAR_COUNT - 1].size, 0.574f);
    for (int i = 1; i < V3D_STAR_COUNT; ++i) {
        const V3DSTAR& s = V3D_StarCatalogue[i];
        ASSERT_LE(s.size, V3D_StarCatalogue[i - 1].size) << i;
        ASSERT_NEAR(Length(&s.x), 10.0, 2e-3) << i;
    }
    // Dome: first and last vertices as given, every index a vertex, the drawn part closes over the top.
    EXPECT_FLOAT_EQ(V3D_SkyDomeVertices[0][2], 1083.609f);
    EXPECT_FLOAT_EQ(V3D_SkyDomeVertices[V3D_DOME_VERTICES - 1][2], -135.6265f);
    for (uint16_t index : V3D_SkyDomeIndices)
        ASSERT_LT(index, V3D_DOME_VERTICES);
    // Default lighting rows 0 and 240 as given.
    const float* night = V3D_DefaultLightingTable[0];
    const float* noon = V3D_DefaultLightingTable[240];
    EXPECT_FLOAT_EQ(night[0], 0.1451f);
    EXPECT_FLOAT_EQ(night[2], 0.1765f);
    EXPECT_FLOAT_EQ(night[29], 0.6444f);
    EXPECT_FLOAT_EQ(noon[1], 0.3137f);
    EXPECT_FLOAT_EQ(noon[28], 0.05276f);
    EXPECT_FLOAT_EQ(noon[30], 0.7188f);
}

TEST_F(SkyTest, CalendarAndClockMatchIndependentValues) {
    EXPECT_DOUBLE_EQ(sky_->dayNumber, 26105.5);
    struct Date {
        int month, day, year;
        double julianDay;  // at 0 h, from the astronomical tables
    };
    const Date dates[] = {
        {6, 23, 1971, 2441125.5}, {8, 15, 2006, 2453962.5}, {1, 1, 2000, 2451544.5},
        {10, 15, 1582, 2299160.5},  // the first Gregorian day directly follows ...
        {10, 4, 1582, 2299159.5},   // ... the last Julian one
        {1, 1, -4712, 365.5}, {1, 1, -4713, -0.5}, {3, 1, 1, 1721482.5},
    };
    for (const Date& d : dates) {
        SCOPED_TRACE(d.year * 10000 + d.month * 100 + d.day);
        EXPECT_DOUBLE_EQ(V3D_DayNumberFromDate(d.month, d.day, d.year), d.julianDay - 2415020.0);
        if (d.year < 1800)
            continue;
        V3D_SetSkyDate(sky_, d.month, d.day, d.year);
        int month = 0, day = 0, year = 0;
        EXPECT_EQ(V3D_GetSkyDate(&month, &day, &year), d.year);
        EXPECT_EQ(month * 100 + day, d.month * 100 + d.day);
    }
    // Setting the stored date again leaves the day number alone.
    V3D_SetSkyDate(sky_, 8, 15, 2006);
    sky_->dayNumber = 1.0;
    V3D_SetSkyDate(sky_, 8, 15, 2006);
    EXPECT_EQ(sky_->dayNumber, 1.0);

    // The clock: +-90000 s from noon.
    sky_->dayNumber = 100.0;
    sky_->timeOfDay = 0.5;
    V3D_AdvanceSkyClock(90000.0f);
    EXPECT_NEAR(sky_->timeOfDay, 0.5 + 3600.0 / 86400.0, 1e-7);
    EXPECT_EQ(sky_->dayNumber, 101.0);
    V3D_AdvanceSkyClock(-90000.0f);
    V3D_AdvanceSkyClock(-90000.0f);
    EXPECT_NEAR(sky_->timeOfDay, 0.5 - 3600.0 / 86400.0, 1e-7);
    EXPECT_EQ(sky_->dayNumber, 99.0);
    V3D_SetSkyTime(sky_, 13, 2, 3);
    int h = 0, m = 0, s = 0;
    V3D_GetSkyTime(&h, &m, &s);
    EXPECT_EQ(h * 10000 + m * 100 + s, 130203);

    // Time zones.
    const float longitudes[][2] = {{-20, 23}, {3, 0}, {200, 13}, {-200, 11}, {359, 23}};
    for (const auto& zone : longitudes) {
        V3D_SetSkyLocation(sky_, 0.0f, zone[0]);
        EXPECT_EQ(sky_->timeZone, int(zone[1])) << zone[0];
    }
    // Greenwich mean sidereal time at 2000-01-01 12:00 UT: 18.697375 h (18 h 41 m 50.55 s).
    V3D_SetSkyLocation(sky_, 0.0f, 0.0f);
    sky_->dayNumber = 2451544.5 - 2415020.0;
    sky_->timeOfDay = 0.5;
    V3D_UpdateSiderealTime(sky_);
    EXPECT_NEAR(sky_->localSidereal, 18.697375, 2e-6);
    EXPECT_NEAR(sky_->siderealAngle, 18.697375 * 15.0 * M_PI / 180.0, 1e-6);
    // 30 degrees west puts local time 2 h later in the sidereal day (wrapped into 0..24).
    V3D_SetSkyLocation(sky_, 0.0f, -90.0f);
    V3D_UpdateSiderealTime(sky_);
    EXPECT_NEAR(sky_->localSidereal, 18.697375 + 6.0 - 24.0, 2e-6);
    float a = 0, b = 0;
    V3D_GetVec2(nullptr, &a, &b);
    EXPECT_EQ(a + b, -2.0f);
}

// A lighting row with recognisable values: group g holds (base + g / 10, + 0.01, + 0.02, 1), the fog value base, the
// light direction (0, 0.6, 0.8).
std::vector<float> Row(float base) {
    std::vector<float> row(31, 1.0f);
    for (int g = 0; g < 7; ++g)
        for (int c = 0; c < 3; ++c)
            row[size_t(g * 4 + c)] = base + 0.1f * float(g) + 0.01f * float(c);
    row[23] = base;
    row[28] = 0.0f, row[29] = 0.6f, row[30] = 0.8f;
    return row;
}

TEST_F(SkyTest, LightingFilesKeepTheirQuirks) {
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < 481; ++r)
        rows.push_back(Row(float(r) * 0.001f));
    std::string text = skywriter::LightingInc(rows, {"fog_outside=0", "fog_inside=-3.5", "cloud_density=0.25"});
    auto replaceRow = [&](int r, const std::string& line) {
        const std::string old = skywriter::LightingRow(rows[size_t(r)].data());
        text.replace(text.find(old), old.size(), line);
    };
    // Row 1 has no fog value after its sixth group; row 2's group 3 has a number that does not parse.
    replaceRow(1, "{{1f,2f,3f,4f}, {1f,2f,3f,4f}, {1f,2f,3f,4f}, {1f,2f,3f,4f}, {1f,2f,3f,4f}, {5f,6f,7f}, "
                  "{8f,9f,10f,11f}, {0f,0.6f,0.8f}},");
    replaceRow(2, "{{1f,2f,3f,4f}, {21f,22f,23f,1f}, {31f,x,33f,1f}, {1f,2f,3f,4f}, {1f,2f,3f,4f}, {5f,6f,7f},9f, "
                  "{8f,9f,10f,11f}, {0f,0.6f,0.8f}},");
    // Row 3 runs past 511 characters: its rest is read as a line of its own, here another row.
    std::string row3 = skywriter::LightingRow(rows[3].data());
    row3 += std::string(511 - row3.size(), ' ') + "{{42f,2f,3f,4f}},";
    replaceRow(3, row3);
    Write("quirks.inc", text);

    V3D_LiveLighting.outdoorFog = -7.0f;
    V3DLIGHTSTATE* state = V3D_LoadLightingState("quirks.inc", sky_, nullptr);
    ASSERT_NE(state, nullptr);
    float (*t)[31] = V3D_LightingStateTable(state);
    EXPECT_EQ(state->outdoorFog, -7.0f);  // "fog_outside=0" keeps the live value
    EXPECT_EQ(state->indoorFog, -3.5f);
    EXPECT_EQ(state->cloudDensity, 0.25f);
    EXPECT_EQ(state->colourGrade, nullptr);
    EXPECT_FLOAT_EQ(t[0][9], rows[0][9]);
    EXPECT_EQ(t[0][3], 1.0f);
    EXPECT_FLOAT_EQ(t[0][23], rows[0][23]);
    EXPECT_FLOAT_EQ(t[1][22], 7.0f);
    EXPECT_FLOAT_EQ(t[1][23], rows[0][23]);  // no fog value: the row before's
    EXPECT_FLOAT_EQ(t[2][8], 31.0f);
    EXPECT_FLOAT_EQ(t[2][9], 22.0f);  // unparsed: the value read at that place before (group 2's)
    EXPECT_FLOAT_EQ(t[2][10], 23.0f);
    EXPECT_FLOAT_EQ(t[2][23], 9.0f);
    EXPECT_FLOAT_EQ(t[3][0], rows[3][0]);
    EXPECT_FLOAT_EQ(t[4][0], 42.0f);  // the cut line's rest
    EXPECT_FLOAT_EQ(t[5][0], rows[4][0]);
    EXPECT_FLOAT_EQ(t[479][0], rows[478][0]);  // the 481st row line ended the table
    V3D_FreeLightingState(state);

    // A short file: the rows it gives, zeros after; a missing file gives a capture.
    Write("short.inc", skywriter::LightingInc({Row(0.5f), Row(0.25f)}));
    ASSERT_EQ(V3D_LoadLightingTable("short.inc", nullptr), 1);
    EXPECT_FLOAT_EQ(V3D_LightingTable()[1][0], 0.25f);
    EXPECT_EQ(V3D_LightingTable()[0][23], 1.0f);  // the table load sets the fog value to 1
    EXPECT_EQ(V3D_LightingTable()[2][0], 0.0f);
    EXPECT_EQ(V3D_LoadLightingTable("missing.inc", nullptr), 0);
    V3DLIGHTSTATE* capture = V3D_LoadLightingState("missing.inc", sky_, nullptr);
    EXPECT_EQ(std::memcmp(V3D_LightingStateTable(capture), V3D_LightingTable(), sizeof(float) * 480 * 31), 0);
    V3D_FreeLightingState(capture);
    EXPECT_EQ(V3D_LoadLightingState("short.inc", nullptr, nullptr), nullptr);
}

TEST_F(SkyTest, BlendsMixColoursAndKeepTheDirection) {
    std::vector<std::vector<float>> rowsA(480, Row(0.5f)), rowsB(480, Row(0.1f));
    for (auto& r : rowsA)
        r[28] = 0.8f, r[29] = 0.0f, r[30] = 0.6f, r[3] = 1.0f;
    Write("a.inc", skywriter::LightingInc(rowsA, {"fog_outside=-2", "cloud_density=1"}));
    Write("b.inc", skywriter::LightingInc(rowsB, {"fog_outside=-6", "cloud_density=0.5"}));
    V3DLIGHTSTATE* a = V3D_LoadLightingState("a.inc", sky_, nullptr);
    V3DLIGHTSTATE* b = V3D_LoadLightingState("b.inc", sky_, nullptr);
    V3D_ApplyLightingState(b, sky_);
    EXPECT_FLOAT_EQ(V3D_LightingTable()[7][28], 0.0f);
    V3D_BlendLightingStates(a, b, 0.25f, sky_);
    float (*live)[31] = V3D_LightingTable();
    EXPECT_FLOAT_EQ(live[7][0], 0.75f * 0.1f + 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(live[7][23], 0.75f * 0.1f + 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(live[7][28], 0.0f);  // b's direction stays during the blend
    EXPECT_FLOAT_EQ(live[7][29], 0.6f);
    EXPECT_FLOAT_EQ(V3D_LiveLighting.outdoorFog, 0.75f * -6.0f + 0.25f * -2.0f);
    EXPECT_FLOAT_EQ(V3D_LiveLighting.cloudDensity, 0.625f);
    // The evaluation followed: the sky's ambient is the blended row's.
    EXPECT_NEAR(sky_->ambient[0], 0.75f * 0.1f + 0.25f * 0.5f, 1e-6);
    V3D_BlendLightingStates(a, b, 1.0f, sky_);
    EXPECT_FLOAT_EQ(live[100][28], 0.8f);
    EXPECT_FLOAT_EQ(live[100][1], 0.51f);
    V3D_BlendLightingStates(a, b, 0.0f, sky_);
    EXPECT_FLOAT_EQ(live[100][28], 0.0f);
    EXPECT_FLOAT_EQ(live[100][1], 0.11f);
    V3D_BlendLightingStates(nullptr, b, 0.5f, nullptr);  // no sky: nothing
    V3D_FreeLightingState(a);
    V3D_FreeLightingState(b);
}

TEST_F(SkyTest, EvaluationInterpolatesStepsAndRows) {
    const float factors[][2] = {{-0.07f, 0.0f}, {0.0f, 0.1f}, {0.6f, 1.0f}, {-0.06f, 0.01f}};
    for (const auto& f : factors)
        EXPECT_NEAR(V3D_SkySunFactor(f[0]), f[1], 1e-6) << f[0];
    // Step 1151.5 lies halfway between step 1151 and step 0, lighting row 479.79 between rows 479 and 0.
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < 480; ++r)
        rows.push_back(Row(float(r) / 1000.0f));
    Write("lighting.inc", skywriter::LightingInc(rows));
    ASSERT_EQ(V3D_LoadLightingTable("lighting.inc", nullptr), 1);
    V3D_EvaluateSky(sky_, 1151.5f);
    const double m = 1151.5 * 480.0 / 1152.0, g = m - 479.0;
    EXPECT_NEAR(sky_->ambient[0], rows[479][0] * (1.0 - g) + rows[0][0] * g, 1e-5);
    EXPECT_NEAR(sky_->ambientCopy[0], sky_->ambient[0], 0.0);
    EXPECT_NEAR(sky_->sunColour[2], rows[479][26] * (1.0 - g) + rows[0][26] * g, 1e-5);
    const float moonZ = 0.5f * (V3D_SkySunMoonTable[1151][5] + V3D_SkySunMoonTable[0][5]);
    EXPECT_NEAR(sky_->moonDirection[2], moonZ, 1e-4);
    EXPECT_NEAR(Length(sky_->lightDirection), 1.0, 1e-6);
    EXPECT_EQ(sky_->brightness, 2.5f);
    // Bytes: the fog colour truncated, the sun colour unless overridden.
    V3D_EvaluateSky(sky_, 0.0f);
    EXPECT_EQ(sky_->fogBytes[2], uint8_t(std::trunc(rows[0][20] * 255.0f)));
    EXPECT_EQ(sky_->fogBytes[0], uint8_t(std::trunc(rows[0][22] * 255.0f)));
    V3D_SetSkySunColor(sky_, 1, 9, 8, 7);
    V3D_EvaluateSky(sky_, 10.0f);
    EXPECT_EQ(sky_->sunBytes[2] * 65536 + sky_->sunBytes[1] * 256 + sky_->sunBytes[0], 9 * 65536 + 8 * 256 + 7);
    const double g10 = 10.0 * 480.0 / 1152.0 - 4.0;
    EXPECT_NEAR(sky_->sunColour[0], rows[4][24] * (1.0 - g10) + rows[5][24] * g10, 1e-5);
    const float offset[3] = {0.5f, 2.0f, 0.0f};
    V3D_UpdateSkyFogBytes(sky_, offset);
    EXPECT_EQ(sky_->fogBytes[1], 255);
}

// A value that is no finite number reads as 0, and so do the rows after it that repeat it: neither the table nor the
// evaluated fog and sun bytes ever carry it (the bytes were converted from NaN before).
TEST_F(SkyTest, NonFiniteLightingValuesReadAsZero) {
    for (const char* word : {"nan", "inf", "-inf", "1e39"}) {
        SCOPED_TRACE(word);
        // The first row's first group holds the word; the 479 rows after it parse nothing and repeat the first.
        std::string text = std::string("{{") + word + "f,0.5f,0.25f}, {" + word + "f,0.5f,0.25f}\n";
        for (int r = 1; r < 480; ++r)
            text += "{f\n";
        Write("odd.inc", text + "};\nfog_outside=" + word + "\n");
        ASSERT_EQ(V3D_LoadLightingTable("odd.inc", nullptr), 1);
        const float(*table)[31] = V3D_LightingTable();
        for (int r : {0, 1, 240, 479}) {
            EXPECT_EQ(table[r][0], 0.0f) << "row " << r;
            EXPECT_EQ(table[r][1], 0.5f) << "row " << r;
            EXPECT_EQ(table[r][4], 0.0f) << "row " << r;
        }
        for (float step : {0.0f, 576.0f}) {
            V3D_EvaluateSky(sky_, step);
            EXPECT_EQ(sky_->fogBytes[2], 0) << step;
            EXPECT_EQ(sky_->sunBytes[2], 0) << step;
        }
        V3D_LiveLighting.outdoorFog = -5.0f;
        V3DLIGHTSTATE* state = V3D_LoadLightingState("odd.inc", sky_, nullptr);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->outdoorFog, -5.0f);  // read as 0, which keeps the current value
        EXPECT_EQ(V3D_LightingStateTable(state)[240][0], 0.0f);
        V3D_FreeLightingState(state);
    }
}

TEST_F(SkyTest, StepPicturesComeFromTheSkyData) {
    // Steps 0-9 show a gradient picture, the others one colour; a closed box.
    skywriter::SkyPicture gradient{};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 256 * 32 + 64 * 64; ++i)
            gradient.planes[p][i] = uint8_t(i * (p + 1) + p * 50);
    const skywriter::SkyPicture plain = skywriter::Uniform(10, 20, 30);
    std::string file = skywriter::SkyData([&](int step) { return step < 10 ? gradient : plain; });
    Write("eco/zsky.vsk", file);
    ASSERT_EQ(V3D_LoadSkyData(sky_), 1);
    V3D_SetSkyClosedBox(sky_, 1);
    V3D_EvaluateSky(sky_, 5.0f);
    std::vector<uint32_t> t = Texels(sky_->skyTexture);
    ASSERT_EQ(t.size(), 256u * 128u);
    auto expect = [&](int index) {
        return Bgr(gradient.planes[2][index], gradient.planes[1][index], gradient.planes[0][index]);
    };
    // The band mirrored about the middle of the bottom half, the cap upside down in the second top tile.
    for (int k : {0, 17, 31})
        for (int x : {0, 100, 255}) {
            EXPECT_EQ(t[size_t((95 - k) * 256 + x)], expect(k * 256 + x));
            EXPECT_EQ(t[size_t((96 + k) * 256 + x)], expect(k * 256 + x));
        }
    EXPECT_EQ(t[size_t(63 * 256 + 64)], expect(8192));
    EXPECT_EQ(t[size_t(0 * 256 + 127)], expect(8192 + 63 * 64 + 63));
    EXPECT_EQ(t[size_t(10 * 256 + 200)], expect(31 * 256 + 255));  // closed box: the last texel written
    // Stitching: (n - 1, i) <- (i, n) and (i, n - 1) <- (n, i), in that order.
    EXPECT_EQ(t[size_t(5 * 256 + 63)], expect(31 * 256 + 5));
    EXPECT_EQ(t[size_t(63 * 256 + 7)], t[size_t(7 * 256 + 64)]);
    // The cube: the band's first tile on face 1, the cap on face 2 and upside down on face 3.
    std::vector<uint32_t> face1 = Texels(sky_->cubeTexture, 1), face2 = Texels(sky_->cubeTexture, 2),
                          face3 = Texels(sky_->cubeTexture, 3);
    EXPECT_EQ(face1[0], t[64 * 256]);
    EXPECT_EQ(face2[0], t[64]);
    EXPECT_EQ(face3[63 * 64], t[64]);

    // The same step again decodes nothing; another step decodes its own picture.
    FillTexture(sky_->skyTexture, 0x12345678u);
    V3D_EvaluateSky(sky_, 5.7f);
    EXPECT_EQ(Texels(sky_->skyTexture)[1000], 0x12345678u);
    V3D_EvaluateSky(sky_, 600.0f);
    EXPECT_EQ(Texels(sky_->skyTexture)[200 * 1 + 100 * 256], Bgr(10, 20, 30));
    // Writer-made steps share their blocks.
    auto table = skywriter::StepTable(file);
    EXPECT_EQ(table[0], table[9]);
    EXPECT_NE(table[0], table[10]);
}

TEST_F(SkyTest, RefusesBadSkyData) {
    std::string file = skywriter::SkyData([](int) { return skywriter::Uniform(1, 2, 3); });
    // Under 9216 bytes; a step past the blocks.
    Write("eco/zsky.vsk", file.substr(file.size() - 9215));
    EXPECT_EQ(V3D_LoadSkyData(sky_), 0);
    std::string outside = file;
    outside[outside.size() - 9216 + 8 * 7 + 4] = char(0x7F);  // step 7's size
    Write("eco/zsky.vsk", outside);
    EXPECT_EQ(V3D_LoadSkyData(sky_), 0);
    EXPECT_EQ(sky_->data, nullptr);
    // A stream of too few bytes decodes nothing: the texture keeps what it had.
    char raw[100] = {};
    char packed[1000];
    unsigned int length = sizeof packed;
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed, &length, raw, sizeof raw, 9, 0, 0), BZ_OK);
    std::string shortFile(packed, length);
    std::string table;
    for (int s = 0; s < V3D_SKY_STEPS; ++s)
        for (uint32_t v : {0u, length})
            for (int i = 0; i < 4; ++i)
                table.push_back(char(v >> (8 * i)));
    Write("eco/zsky.vsk", shortFile + table);
    ASSERT_EQ(V3D_LoadSkyData(sky_), 1);
    FillTexture(sky_->skyTexture, 0xABCDEF01u);
    V3D_EvaluateSky(sky_, 3.0f);
    EXPECT_EQ(Texels(sky_->skyTexture)[77], 0xABCDEF01u);
    uint8_t planes[V3D_SKY_PICTURE_BYTES];
    EXPECT_FALSE(V3D_DecodeSkyBlock(reinterpret_cast<const uint8_t*>("not bzip2"), 9, planes));
}

TEST_F(SkyTest, WithoutDataPicturesComeFromTheStepImages) {
    skywriter::SkyPicture picture = skywriter::Uniform(200, 100, 50);
    picture.planes[2][256 * 32] = 7;  // the cap's first texel
    Write("zsky/zsky0576.tga", skywriter::SkyTga(picture));
    V3D_EvaluateSky(sky_, 576.0f);
    std::vector<uint32_t> t = Texels(sky_->skyTexture);
    ASSERT_EQ(t.size(), 256u * 128u);
    EXPECT_EQ(t[size_t(100 * 256 + 3)] & 0xFFFFFFu, Bgr(200, 100, 50));
    EXPECT_EQ(t[size_t(63 * 256 + 64)] & 0xFFFFFFu, Bgr(7, 100, 50));
    // The cap's first row is the tile's last: the last row of face 2, the first of face 3 (upside down).
    EXPECT_EQ(Texels(sky_->cubeTexture, 2)[63 * 64] & 0xFFFFFFu, Bgr(7, 100, 50));
    EXPECT_EQ(Texels(sky_->cubeTexture, 3)[0] & 0xFFFFFFu, Bgr(7, 100, 50));
}

// The draws of the sky on the recording device: their triangle counts and the constants of the moon.
TEST_F(SkyTest, DrawsBoxStarsMoonAndCloudDomes) {
    V3D_DestroySky();
    V3DMATERIAL* moon = V3D_NewMaterial(nullptr);
    V3DMATERIAL* cloud = V3D_NewMaterial(nullptr);
    sky_ = g_CurrentSky = V3D_CreateSky(nullptr, nullptr, moon);
    ASSERT_NE(sky_->moonModel, nullptr);
    V3DCAMERA* camera = MakeCamera(200, 200, 900, 0, 0, 100, 0, 0);
    auto triangles = [] {
        std::vector<int> counts;
        for (const std::string& text : gfx::record::LogTexts({"DrawIndexedPrimitive"}))
            counts.push_back(std::stoi(text.substr(text.rfind(' ') + 1)));
        return counts;
    };
    struct Case {
        float step;
        int closed;
        std::vector<int> draws;  // box, then stars when the sun factor is below 0.113, then the moon
    };
    const int moonTriangles = sky_->moonNode->parts[0].triangleCount;
    const Case cases[] = {{0.0f, 0, {10, 5802, moonTriangles}}, {576.0f, 1, {12, moonTriangles}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        V3D_EvaluateSky(sky_, c.step);
        V3D_SetSkyClosedBox(sky_, c.closed);
        gfx::record::ClearLog();
        V3D_DrawSkyBackground(sky_, camera);
        EXPECT_EQ(triangles(), c.draws);
    }
    // The moon's light vector (c9) is the light in the moon's frame, scaled by its visibility.
    V3D_EvaluateSky(sky_, 0.0f);
    gfx::record::ClearLog();
    V3D_DrawSkyBackground(sky_, camera);
    const float z = sky_->moonDirection[2];
    const float visible = z < -0.05f ? 0.0f : z > 0.468992f ? 1.0f : (z + 0.05f) / 0.518992f;
    bool found = false;
    for (const gfx::record::Call& call : gfx::record::GetLog())
        if (call.text == "SetVertexShaderConstantF 1 9") {
            const float* c9 = reinterpret_cast<const float*>(call.data.data()) + 32;
            EXPECT_NEAR(Length(c9), visible, 1e-5);
            found = true;
        }
    EXPECT_TRUE(found);
    // Frozen textures draw the box alone; no camera draws nothing.
    sky_->textureFrozen = 1;
    gfx::record::ClearLog();
    V3D_DrawSkyBackground(sky_, camera);
    V3D_DrawSkyBackground(sky_, nullptr);
    EXPECT_EQ(triangles().size(), 1u);
    sky_->textureFrozen = 0;

    // Cloud domes: 340 triangles a layer; a negative time keeps v in 0..1; layers ascend in height.
    ASSERT_EQ(V3D_AddCloudLayer(cloud, nullptr, 1750, 0, 0, 0.0025f), nullptr);
    V3DCLOUDLAYER* high = V3D_AddCloudLayer(cloud, sky_, 1750, 0, 0, 0.0025f);
    V3DCLOUDLAYER* low = V3D_AddCloudLayer(cloud, sky_, 900, 0, 0.5f, 0.1f);
    ASSERT_TRUE(high && low);
    EXPECT_EQ(sky_->cloudLayers->head->data, low);
    EXPECT_EQ(cloud->flags & 1u, 1u);
    gfx::record::ClearLog();
    V3D_DrawSkyClouds(sky_, camera, -12.0f);
    EXPECT_EQ(triangles(), (std::vector<int>{340, 340}));
    EXPECT_NEAR(low->vOffset, 0.3f, 1e-5);  // 0.5 - 1.2 brought into 0..1
    EXPECT_GE(high->vOffset, 0.0f);
    EXPECT_LT(high->vOffset, 1.0f);
    // The dome's alpha falls from 255 at the top to 0 past 3400 units, in the vertex colour's top byte.
    std::vector<gfx::record::Call> draws;
    for (const gfx::record::Call& call : gfx::record::GetLog())
        if (call.text.rfind("DrawIndexedPrimitive", 0) == 0)
            draws.push_back(call);
    ASSERT_FALSE(draws.empty());
    ASSERT_GE(draws[0].data.size(), 28u * 182u);
    // The draw's data lists the vertices in index order.
    auto colourOf = [&](int vertex) {
        const uint16_t* at = std::find(V3D_SkyDomeIndices, V3D_SkyDomeIndices + 1020, vertex);
        uint32_t colour;
        std::memcpy(&colour, draws[0].data.data() + (at - V3D_SkyDomeIndices) * 28 + 12, 4);
        return colour;
    };
    EXPECT_EQ(colourOf(0) >> 24, 255u);
    EXPECT_EQ(colourOf(1 + 7 * 20) >> 24, 0u);  // the horizon ring
    EXPECT_EQ(colourOf(0) & 0xFFFFFFu,
              uint32_t(sky_->fogBytes[2]) << 16 | uint32_t(sky_->fogBytes[1]) << 8 | sky_->fogBytes[0]);
    V3D_RemoveCloudLayer(sky_, low);
    EXPECT_EQ(sky_->cloudLayers->count, 1);
    V3D_DestroyCamera(camera);
    V3D_FreeMaterials(moon);
    V3D_FreeMaterials(cloud);
}

TEST(SkyDaylight, MatchesADoubleReference) {
    // An independent form of the daylight model: the Perez function and the zenith values written out.
    const double turbidity = 3.0, sunZenith = 0.6, sunAzimuth = 0.4;
    V3DSKY sky{};
    sky.lightDirection[0] = float(std::sin(sunZenith) * std::cos(sunAzimuth));
    sky.lightDirection[1] = float(std::sin(sunZenith) * std::sin(sunAzimuth));
    sky.lightDirection[2] = float(std::cos(sunZenith));
    V3D_SetSkyTurbidity(&sky, float(turbidity));
    EXPECT_NEAR(sky.brightness, std::tan(sunZenith), 1e-5);
    const double T = turbidity, ts = std::acos(double(sky.lightDirection[2]));
    auto perez = [](const double k[5], double theta, double gamma) {
        return (1 + k[0] * std::exp(k[1] / std::cos(theta))) *
               (1 + k[2] * std::exp(k[3] * gamma) + k[4] * std::pow(std::cos(gamma), 2));
    };
    const double kY[5] = {0.17872 * T - 1.46303, -0.3554 * T + 0.42749, -0.02266 * T + 5.32505,
                          0.12064 * T - 2.57705, -0.06696 * T + 0.37027};
    const double kx[5] = {-0.01925 * T - 0.25922, -0.06651 * T + 0.00081, -0.00041 * T + 0.21247,
                          -0.06409 * T - 0.89887, -0.00325 * T + 0.04517};
    const double chi = (4.0 / 9.0 - T / 120.0) * (M_PI - 2 * ts);
    const double Yz = ((4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192) * 1000.0;
    const double t2 = ts * ts, t3 = t2 * ts;
    const double xz = T * T * (0.00165 * t3 - 0.00375 * t2 + 0.00209 * ts) +
                      T * (-0.02903 * t3 + 0.06377 * t2 - 0.03202 * ts + 0.00394) +
                      (0.11693 * t3 - 0.21196 * t2 + 0.06052 * ts + 0.25886);
    const double views[][2] = {{0.1, 0.0}, {1.2, 2.0}, {0.6, 0.4}, {1.5, -1.0}};
    for (const auto& v : views) {
        SCOPED_TRACE(v[0]);
        const double gamma = std::acos(std::cos(ts) * std::cos(v[0]) +
                                       std::sin(ts) * std::sin(v[0]) * std::cos(v[1] - std::atan2(sky.lightDirection[1], sky.lightDirection[0])));
        float x = 0, y = 0, lum = 0;
        V3D_SkyColorAt(float(v[0]), float(v[1]), &x, &y, &lum);
        EXPECT_NEAR(lum, Yz * perez(kY, v[0], gamma) / perez(kY, 0.0, ts), 1e-3 * Yz);
        EXPECT_NEAR(x, xz * perez(kx, v[0], gamma) / perez(kx, 0.0, ts), 1e-5);
        float r = 0, g = 0, b = 0;
        V3D_SkyLuminanceToRgb(x, y, lum, &r, &g, &b);
        for (float c : {r, g, b})
            EXPECT_TRUE(c >= 0.0f && c <= 1.0f);
    }
}

}  // namespace
