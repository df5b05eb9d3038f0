// Rain, snow and lightning on a stepped clock with the fixed seed: the rain directions, spawn counts and their
// bounds, the fall and landing of a drop, splash pictures (under way from the spawn backlog), the lightning delay,
// flash flickers and thunder names, the kind's ripple flags, the ripple steps on their targets, and the drawing.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_weather.h"
#include "models/anim/v3d_notes.h"

namespace {

// The generator as the weather documents it, written again here.
struct Lcg {
    uint32_t s = 0x8848E22Au;
    int Draw() {
        s = s * 214013u + 2531011u;
        return int((s >> 16) & 0x7fff);
    }
};

std::vector<std::string> g_sounds;
int32_t RecordSound(intptr_t, intptr_t, intptr_t, intptr_t, int32_t argc, char** argv) {
    g_sounds.push_back(argc > 0 ? argv[0] : "");
    return 1;
}

class WeatherTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        V3D_InitNoteCommands();
        V3D_RegisterNoteCommand("playsound", RecordSound, 1);
        g_sounds.clear();
        V3D_WeatherSystemInit();
        V3D_SetWeatherScene(nullptr);  // the ground at height 0
        V3D_SetSplashTexture(nullptr);
        V3D_SetRainTexture(nullptr);
        V3D_WeatherRandReset();
        w_ = V3D_CreateWeather(0, 0, 1000, 1000, 0, 2000);
        ASSERT_NE(w_, nullptr);
    }
    void TearDown() override {
        V3D_FreeWeather(w_);
        V3D_SetSplashTexture(nullptr);
        V3D_WeatherSystemShutdown();
        V3D_ShutdownNoteCommands();
        TerrainTest::TearDown();
    }
    std::vector<V3DSPLASH*> Splashes() const {
        std::vector<V3DSPLASH*> out;
        for (auto* s = static_cast<V3DSPLASH*>(w_->splashes); s; s = s->next)
            out.push_back(s);
        return out;
    }
    V3DWEATHER* w_ = nullptr;
};

TEST_F(WeatherTest, DefaultsDirectionsAndTheRandomStateComeFromTheSeed) {
    EXPECT_EQ(V3D_GetWeatherKind(w_), 0);
    EXPECT_EQ(V3D_GetMaxParticles(w_), 15000);
    EXPECT_FLOAT_EQ(V3D_GetSpawnInterval(w_), 0.001f);
    EXPECT_FLOAT_EQ(V3D_GetFallSpeed(w_), 1000.0f);
    EXPECT_EQ(w_->maxSplashes, 15000);
    EXPECT_FLOAT_EQ(w_->splashDuration, 1.0f);
    float minimum, range;
    V3D_GetLightningDelay(w_, &minimum, &range);
    EXPECT_FLOAT_EQ(minimum, 3.0f);
    EXPECT_FLOAT_EQ(range, 3.0f);
    Lcg lcg;
    for (int k = 0; k < 32; ++k) {
        const double t = lcg.Draw() / 32767.0 * M_PI;
        float pair[2];
        V3D_GetRainDirection(k, pair);
        EXPECT_NEAR(pair[0], 0.1 * std::cos(t), 1e-6) << k;
        EXPECT_NEAR(pair[1], 0.1 * std::sin(t), 1e-6) << k;
    }
    // The system start left the random state where the directions' generator ended; a reset goes back to the seed.
    V3D_WeatherSystemInit();
    EXPECT_EQ(V3D_WeatherRand(), lcg.Draw());
    V3D_WeatherRandReset();
    Lcg fresh;
    EXPECT_EQ(V3D_WeatherRand(), fresh.Draw());
    // The particle texture: white and opaque but for the first and last texel of its last row.
    V3DTEXTURE* t = V3D_GetWeatherParticleTexture();
    ASSERT_NE(t, nullptr);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTextureRead(t, 0, 0, &bits, &pitch), 1);
    auto texel = [&](int x, int y) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x]; };
    EXPECT_EQ(texel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(texel(0, 3), 0x00FFFFFFu);
    EXPECT_EQ(texel(3, 3), 0x00FFFFFFu);
    EXPECT_EQ(texel(1, 3), 0xFFFFFFFFu);
    V3D_UnlockTexture(t, 0, 0);
}

// Particles spawned by one step, from a fresh rain weather of the defaults changed as the case says.
struct SpawnCase {
    const char* name;
    int kind;
    float interval, fall, step;
    int maxParticles;
    double box[6];
    int expected;
};
class WeatherSpawn : public WeatherTest, public ::testing::WithParamInterface<SpawnCase> {};
TEST_P(WeatherSpawn, CountsAndBounds) {
    const SpawnCase& c = GetParam();
    V3D_SetWeatherBox(w_, c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
    V3D_SetWeatherKind(w_, c.kind);
    V3D_SetSpawnInterval(w_, c.interval);
    V3D_SetFallSpeed(w_, c.fall);
    V3D_SetMaxParticles(w_, c.maxParticles);
    V3D_UpdateWeather(w_, c.step);
    EXPECT_EQ(w_->particleCount, c.expected);
    int listed = 0;
    for (auto* p = static_cast<V3DWEATHERPARTICLE*>(w_->particles); p; p = p->next)
        ++listed;
    EXPECT_EQ(listed, c.expected);
    EXPECT_LE(w_->particleCount, std::max(c.maxParticles, 0));
}
constexpr double kBox[6] = {0, 0, 0, 1000, 1000, 2000};
INSTANTIATE_TEST_SUITE_P(
    Weather, WeatherSpawn,
    ::testing::Values(SpawnCase{"RainSixteenMsFrame", 1, 0.001f, 1000, 0.016f, 15000, {0, 0, 0, 1000, 1000, 2000}, 16},
                      SpawnCase{"SnowSixteenMsFrame", 2, 0.001f, 1000, 0.016f, 15000, {0, 0, 0, 1000, 1000, 2000}, 16},
                      SpawnCase{"MaximumReached", 1, 0.001f, 1000, 0.016f, 10, {0, 0, 0, 1000, 1000, 2000}, 10},
                      SpawnCase{
                          "ZeroIntervalStopsAtMaximum", 1, 0.0f, 1000, 0.016f, 300, {0, 0, 0, 1000, 1000, 2000}, 300},
                      SpawnCase{"NoWeather", 0, 0.001f, 1000, 0.016f, 15000, {0, 0, 0, 1000, 1000, 2000}, 0},
                      SpawnCase{"InvertedBox", 1, 0.001f, 1000, 0.016f, 15000, {1000, 0, 0, 0, 1000, 2000}, 0},
                      SpawnCase{"NoDownwardSpeed", 1, 0.001f, 0, 0.016f, 15000, {0, 0, 0, 1000, 1000, 2000}, 0},
                      SpawnCase{"NegativeStep", 1, 0.001f, 1000, -0.016f, 15000, {0, 0, 0, 1000, 1000, 2000}, 0},
                      SpawnCase{"NotANumberStep", 1, 0.001f, 1000, NAN, 15000, {0, 0, 0, 1000, 1000, 2000}, 0},
                      SpawnCase{"NegativeMaximum", 1, 0.001f, 1000, 0.016f, -5, {0, 0, 0, 1000, 1000, 2000}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A step of many drops and splashes against each record stepped on its own: a copy of both lists, each copy moved
// by the single-record step and dropped when it ends, must be what the lists hold afterwards, in the same order.
// Fall speeds changing from frame to frame give drops of different lives, so records end all along the lists; the
// cases make either list the longer one, leave one empty or end everything.
struct WalkCase {
    const char* name;
    int kind, maxParticles, maxSplashes;
    int seedDraws;  // draws taken from the seed before the build-up
    float step;
};
class WeatherWalk : public WeatherTest, public ::testing::WithParamInterface<WalkCase> {};

template <class T>
std::vector<T> Copies(void* head) {
    std::vector<T> out;
    for (auto* r = static_cast<T*>(head); r; r = r->next)
        out.push_back(*r);
    return out;
}
bool SameParticle(const V3DWEATHERPARTICLE& a, const V3DWEATHERPARTICLE& b) {
    return a.kind == b.kind && a.life == b.life && a.position[0] == b.position[0] && a.position[1] == b.position[1] &&
           a.position[2] == b.position[2] && a.velocity[0] == b.velocity[0] && a.velocity[1] == b.velocity[1] &&
           a.velocity[2] == b.velocity[2];
}
bool SameSplash(const V3DSPLASH& a, const V3DSPLASH& b) {
    return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2] &&
           a.picture == b.picture && a.rate == b.rate && a.delay == b.delay;
}

TEST_P(WeatherWalk, EveryRecordIsSteppedAsOnItsOwnAndEndedOnesLeaveInOrder) {
    const WalkCase& c = GetParam();
    V3D_SetWeatherKind(w_, c.kind);
    V3D_SetMaxParticles(w_, c.maxParticles);
    w_->maxSplashes = c.maxSplashes;
    V3D_SetSplashTexture(V3D_GetWeatherParticleTexture());
    for (int i = 0; i < c.seedDraws; ++i)
        V3D_WeatherRand();
    for (int frame = 0; frame < 120; ++frame) {
        V3D_SetFallSpeed(w_, 700.0f + 150.0f * float(frame % 5));
        V3D_UpdateWeather(w_, 1.0f / 30.0f);
    }
    std::vector<V3DWEATHERPARTICLE> drops = Copies<V3DWEATHERPARTICLE>(w_->particles);
    std::vector<V3DSPLASH> splashes = Copies<V3DSPLASH>(w_->splashes);
    ASSERT_FALSE(drops.empty());
    if (c.kind == 1) {
        ASSERT_FALSE(splashes.empty());
    }
    std::vector<V3DWEATHERPARTICLE> expectedDrops;
    for (V3DWEATHERPARTICLE d : drops)
        if (V3D_StepParticle(&d, c.step))
            expectedDrops.push_back(d);
    std::vector<V3DSPLASH> expectedSplashes;
    for (V3DSPLASH s : splashes)
        if (V3D_StepSplash(&s, c.step))
            expectedSplashes.push_back(s);
    V3D_SetWeatherKind(w_, 0);  // nothing new falls
    V3D_UpdateWeather(w_, c.step);
    const std::vector<V3DWEATHERPARTICLE> afterDrops = Copies<V3DWEATHERPARTICLE>(w_->particles);
    const std::vector<V3DSPLASH> afterSplashes = Copies<V3DSPLASH>(w_->splashes);
    EXPECT_EQ(w_->particleCount, int(expectedDrops.size()));
    EXPECT_EQ(w_->splashCount, int(expectedSplashes.size()));
    ASSERT_EQ(afterDrops.size(), expectedDrops.size());
    ASSERT_EQ(afterSplashes.size(), expectedSplashes.size());
    for (size_t i = 0; i < afterDrops.size(); ++i)
        EXPECT_TRUE(SameParticle(afterDrops[i], expectedDrops[i])) << "drop " << i;
    for (size_t i = 0; i < afterSplashes.size(); ++i)
        EXPECT_TRUE(SameSplash(afterSplashes[i], expectedSplashes[i])) << "splash " << i;
}
INSTANTIATE_TEST_SUITE_P(Weather, WeatherWalk,
                         ::testing::Values(WalkCase{"MoreDropsThanSplashes", 1, 15000, 300, 0, 0.3f},
                                           WalkCase{"MoreSplashesThanDrops", 1, 200, 15000, 7, 0.1f},
                                           WalkCase{"SnowWithoutSplashes", 2, 15000, 15000, 123, 0.25f},
                                           WalkCase{"EverythingEnds", 1, 15000, 15000, 1000, 5.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WeatherTest, ADropFallsWithTheWindAndLandsWhereItWasAimed) {
    const float east[3] = {1, 0, 0};
    V3D_SetWind(w_, east, 50.0f);
    V3D_SetWeatherKind(w_, 1);
    V3D_SetSpawnInterval(w_, 0.5f);
    V3D_SetSplashTexture(V3D_GetWeatherParticleTexture());
    V3D_WeatherRandReset();
    Lcg lcg;
    const int k = lcg.Draw() & 0x1f;
    const double x = 1000.0 * lcg.Draw() / 32767.0, y = 1000.0 * lcg.Draw() / 32767.0;
    V3D_UpdateWeather(w_, 0.5f);  // one drop, no time left over
    ASSERT_EQ(w_->particleCount, 1);
    auto* p = static_cast<V3DWEATHERPARTICLE*>(w_->particles);
    float direction[2];
    V3D_GetRainDirection(k, direction);
    EXPECT_EQ(p->sizeA, direction[0]);
    EXPECT_FLOAT_EQ(p->life, 2.0f);  // 2000 units at 1000 a second
    EXPECT_NEAR(p->position[0], x - 100.0, 1e-3);
    EXPECT_NEAR(p->position[1], y, 1e-3);
    EXPECT_EQ(p->position[2], 2000.0);
    EXPECT_NEAR(std::sqrt(p->streak[0] * p->streak[0] + p->streak[2] * p->streak[2]), 200.0, 0.5);
    // Its splash waits for the landing, then plays 16 pictures in a second.
    std::vector<V3DSPLASH*> s = Splashes();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FLOAT_EQ(s[0]->delay, 2.0f);
    EXPECT_EQ(s[0]->picture, 0.0f);
    EXPECT_NEAR(s[0]->position[0], x, 1e-3);
    V3D_SetWeatherKind(w_, 0);  // nothing new falls
    V3D_UpdateWeather(w_, 1.0f);
    EXPECT_NEAR(p->position[0], x - 50.0, 1e-3);
    EXPECT_NEAR(p->position[2], 1000.0, 1e-3);
    V3D_UpdateWeather(w_, 1.0f);
    EXPECT_NEAR(p->position[0], x, 1e-3);
    EXPECT_NEAR(p->position[2], 0.0, 1e-3);
    EXPECT_EQ(s[0]->picture, 0.0f);
    V3D_UpdateWeather(w_, 0.25f);
    EXPECT_EQ(w_->particleCount, 0);
    EXPECT_FLOAT_EQ(s[0]->picture, 4.0f);
    V3D_UpdateWeather(w_, 0.75f);
    EXPECT_EQ(w_->splashCount, 0);
    EXPECT_EQ(w_->splashes, nullptr);
}

TEST_F(WeatherTest, BackloggedDropsGetSplashesAlreadyUnderWayOrNone) {
    V3D_SetWeatherBox(w_, 0, 0, 0, 1000, 1000, 0.5);  // a drop lives half a millisecond
    V3D_SetWeatherKind(w_, 1);
    V3D_SetSplashTexture(V3D_GetWeatherParticleTexture());
    V3D_UpdateWeather(w_, 0.005f);
    EXPECT_EQ(w_->particleCount, 0);  // each landed within the backlog
    std::vector<V3DSPLASH*> s = Splashes();
    ASSERT_EQ(s.size(), 4u);
    for (V3DSPLASH* splash : s) {
        EXPECT_EQ(splash->delay, -0.001f);
        EXPECT_GT(splash->picture, 0.0f);
        EXPECT_LT(splash->picture, 16.0f);
    }
    V3D_FreeWeather(w_);
    w_ = V3D_CreateWeather(0, 0, 1000, 1000, 0, 0.5f);
    V3D_SetWeatherKind(w_, 1);
    w_->splashDuration = 0.0001f;  // any backlog puts the picture past 16
    V3D_UpdateWeather(w_, 0.005f);
    EXPECT_EQ(w_->splashCount, 0);
}

TEST_F(WeatherTest, LightningWaitsItsDelayThenFlickersOncePerThunderNumber) {
    // Draws skipped after the reset choose other thunder numbers.
    const struct { int kind, skip; } cases[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}};
    for (const auto& c : cases) {
        const int kind = c.kind;
        SCOPED_TRACE(kind * 10 + c.skip);
        g_sounds.clear();
        V3D_SetWeatherKind(w_, kind);
        V3D_SetSpawnInterval(w_, 1000.0f);  // no particles: only the lightning draws
        V3D_WeatherRandReset();
        Lcg lcg;
        for (int i = 0; i < c.skip; ++i)
            EXPECT_EQ(V3D_WeatherRand(), lcg.Draw());
        V3D_SetLightning(1, w_);
        EXPECT_EQ(V3D_GetLightning(w_), 1);
        const float delay = 3.0f + 3.0f * lcg.Draw() / 32767.0f;
        EXPECT_NEAR(w_->nextFlash, delay, 1e-5);
        const int afterDelay = lcg.Draw();
        const int thunder = lcg.Draw() % 3 + 1;
        float t = 0.0f, rgb[3];
        while (g_sounds.empty() && t < 7.0f) {
            V3D_UpdateWeather(w_, 0.01f);
            t += 0.01f;
        }
        ASSERT_EQ(g_sounds.size(), 1u);
        EXPECT_NEAR(t, delay, 0.011f);
        EXPECT_LE(t, 6.01f);
        EXPECT_EQ(g_sounds[0], kind == 1 ? "thunder" + std::to_string(thunder) : "thunder0");
        EXPECT_EQ(w_->thunder, thunder);
        EXPECT_NEAR(w_->nextFlash, 3.0f + 3.0f * afterDelay / 32767.0f, 1e-4);
        EXPECT_NEAR(w_->flashTime, 0.2f + 0.15f * (thunder - 1) - 0.01f, 1e-6);  // the step that lit it counts
        // Rising edges of the flash colour while it lasts.
        int flickers = 0;
        float last = 0.0f;
        for (int i = 0; i < 60; ++i) {
            V3D_UpdateWeather(w_, 0.01f);
            V3D_GetLightningFlash(w_, rgb);
            flickers += rgb[0] > last + 0.1f;
            EXPECT_LE(rgb[0], 1.0f + 1e-5f);
            last = rgb[0];
        }
        EXPECT_EQ(flickers, thunder);
        EXPECT_EQ(rgb[0], 0.0f);
        V3D_ResetLightning(w_);
        EXPECT_EQ(w_->nextFlash, 3.0f);
        V3D_SetLightning(0, w_);
    }
}

TEST(WeatherNull, MissingWeatherAnswersZero) {
    V3D_UpdateWeather(nullptr, 1.0f);
    V3D_UpdateRainRipples(nullptr, 1.0f);
    V3D_RenderWeather(nullptr, nullptr, 1.0f);
    V3D_SetLightning(1, nullptr);
    V3D_ResetLightning(nullptr);
    V3D_FreeWeather(nullptr);
    float rgb[3] = {1, 1, 1}, minimum = 1, range = 1;
    V3D_GetLightningFlash(nullptr, rgb);
    V3D_GetLightningDelay(nullptr, &minimum, &range);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(minimum, 0.0f);
    EXPECT_EQ(range, 0.0f);
    EXPECT_EQ(V3D_GetWeatherKind(nullptr), 0);
    EXPECT_EQ(V3D_GetMaxParticles(nullptr), 0);
}

// The ripple targets exist only with the two-channel 16-bit float format.
class RippleTest : public WeatherTest {
protected:
    void SetUp() override {
        WeatherTest::SetUp();
        // A device of a machine that has the format.
        V3D_WeatherSystemShutdown();
        V3D_Shutdown();
        gfx::record::GetMachine().adapters[0].textureFormats.insert(gfx::FMT_G16R16F);
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_WeatherSystemInit();
    }
    int Draws() { return int(gfx::record::LogTexts({"DrawPrimitive"}).size()); }
};

TEST_F(WeatherTest, WithoutTheFloatFormatThereAreNoRippleTargets) {
    EXPECT_EQ(V3D_GetRainRippleTexture(), nullptr);
    V3D_SetWeatherKind(w_, 1);
    gfx::record::ClearLog();
    V3D_UpdateRainRipples(w_, 1.0f);
    EXPECT_TRUE(gfx::record::LogTexts({"DrawPrimitive", "SetRenderTarget"}).empty());
}

TEST_F(RippleTest, StepsAtThirtyASecondCatchingUpAtMostFifteen) {
    ASSERT_NE(V3D_GetRainRippleTexture(), nullptr);
    int regenerate = 0, clear = 0;
    V3D_SetWeatherKind(w_, 1);
    V3D_GetRippleFlags(&regenerate, &clear);
    EXPECT_EQ(regenerate, 1);
    EXPECT_EQ(clear, 1);
    struct Step {
        float dt;
        int steps;
    };
    // Each step: the sources into B and two wave steps; then one normal map. One second is a single step.
    const Step steps[] = {{0.1f, 3}, {1.0f, 1}, {0.01f, 0}, {0.03f, 1}};
    for (const Step& s : steps) {
        gfx::record::ClearLog();
        V3D_UpdateRainRipples(w_, s.dt);
        EXPECT_EQ(Draws(), s.steps ? 3 * s.steps + 1 : 0) << s.dt;
    }
    V3D_GetRippleFlags(&regenerate, &clear);
    EXPECT_EQ(regenerate, 0);
    EXPECT_EQ(clear, 0);
    // Rain to snow keeps the ripples; none back to rain starts them over.
    V3D_SetWeatherKind(w_, 2);
    V3D_GetRippleFlags(&regenerate, &clear);
    EXPECT_EQ(regenerate + clear, 0);
    V3D_SetWeatherKind(w_, 0);
    V3D_SetWeatherKind(w_, 1);
    V3D_GetRippleFlags(&regenerate, &clear);
    EXPECT_EQ(regenerate + clear, 2);
    gfx::record::ClearLog();
    V3D_UpdateRainRipples(w_, 0.04f);
    EXPECT_EQ(gfx::record::LogTexts({"Clear"}).size(), 3u);
}

TEST_F(RippleTest, SourceDotsAreGreyWithinAByte) {
    V3D_SetWeatherKind(w_, 1);
    int brightest = 0, darkest = 255;
    for (int frame = 0; frame < 30; ++frame) {
        gfx::record::ClearLog();
        V3D_UpdateRainRipples(w_, 1.0f / 30.0f + 1e-4f);
        for (const gfx::record::Call& call : gfx::record::GetLog()) {
            if (call.text.rfind("DrawPrimitive", 0) != 0 || call.data.size() != 6u * 20 * 32)
                continue;
            for (size_t v = 0; v < call.data.size(); v += 32) {
                const int grey = call.data[v + 16];  // the colour's blue byte
                brightest = std::max(brightest, grey);
                darkest = std::min(darkest, grey);
            }
        }
    }
    // (sin(phase x pi / 2) + 0.5) x 255 runs from 127 to 382: the top is held at 255 instead of wrapping below 127.
    EXPECT_EQ(brightest, 255);
    EXPECT_GE(darkest, 127);
}

TEST_F(WeatherTest, RainDrawsATriangleADropWithItsTailFadedOut) {
    V3D_SetWeatherKind(w_, 1);
    V3D_UpdateWeather(w_, 0.0055f);
    ASSERT_EQ(w_->particleCount, 5);
    V3DCAMERA* camera = MakeCamera(800, 600, 900, 500, 500, 100, 0, 0);
    gfx::record::ClearLog();
    V3D_RenderWeather(w_, camera, 1.0f);
    std::vector<gfx::record::Call> draws;
    for (const gfx::record::Call& call : gfx::record::GetLog())
        if (call.text.rfind("DrawPrimitive", 0) == 0)
            draws.push_back(call);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].text, "DrawPrimitive 4 0 5");  // a list of 5 triangles
    ASSERT_EQ(draws[0].data.size(), 15u * 28);
    auto alpha = [&](int vertex) { return int(draws[0].data[vertex * 28 + 15]); };
    EXPECT_EQ(alpha(0), 170);
    EXPECT_EQ(alpha(1), 170);
    EXPECT_EQ(alpha(2), 0);
    V3D_DestroyCamera(camera);
}

}  // namespace
