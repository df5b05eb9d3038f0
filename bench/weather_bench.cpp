// Weather and clouds: a rain step of the weather object holding its full 15,000 drops and their splashes against a
// plain array loop doing the same integration (drops and splashes stepped, the landed ones made again); the cloud
// texture's build against a naive ray march towards the light from every texel at full resolution.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_weather.h"

namespace {

constexpr int kDrops = 15000;
constexpr float kStep = 1.0f / 60.0f;

// Rain in a 4000-unit box, 2 s of fall, a drop every 0.1 ms: the 15,000-drop limit reached, the splashes under way.
V3DWEATHER* FullRain() {
    V3D_WeatherSystemInit();
    V3D_SetWeatherScene(nullptr);  // the ground at height 0
    V3D_SetSplashTexture(V3D_GetWeatherParticleTexture());
    V3D_WeatherRandReset();
    V3DWEATHER* w = V3D_CreateWeather(-2000, -2000, 2000, 2000, 0, 2000);
    V3D_SetWeatherKind(w, 1);
    V3D_SetSpawnInterval(w, 0.0001f);
    for (int i = 0; i < 240; ++i)
        V3D_UpdateWeather(w, kStep);
    return w;
}

void BM_UpdateWeather(benchmark::State& state) {
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    V3DWEATHER* w = FullRain();
    for (auto _ : state) {
        V3D_UpdateWeather(w, kStep);
        benchmark::DoNotOptimize(w->particleCount);
    }
    state.counters["drops"] = double(w->particleCount);
    state.counters["splashes"] = double(w->splashCount);
    state.SetItemsProcessed(state.iterations() * (w->particleCount + w->splashCount));
    V3D_FreeWeather(w);
    V3D_SetSplashTexture(nullptr);
    V3D_WeatherSystemShutdown();
    V3D_Shutdown();
}
BENCHMARK(BM_UpdateWeather);

// The same work over arrays of the same records: every drop and splash stepped; a landed drop made again at a random
// place with its splash, as many as the weather object holds.
void BM_PlainRainLoop(benchmark::State& state) {
    std::vector<V3DWEATHERPARTICLE> drops(kDrops);
    std::vector<V3DSPLASH> splashes(kDrops);
    uint32_t seed = V3D_WEATHER_SEED;
    auto draw = [&seed] {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7fff);
    };
    auto respawn = [&](V3DWEATHERPARTICLE& d, V3DSPLASH& s) {
        const double x = -2000.0 + 4000.0 * draw() / 32767.0, y = -2000.0 + 4000.0 * draw() / 32767.0;
        d.velocity[0] = d.velocity[1] = 0.0f;
        d.velocity[2] = -1000.0f;
        d.life = 2.0f;
        d.position[0] = x, d.position[1] = y, d.position[2] = 2000.0;
        s.position[0] = x, s.position[1] = y, s.position[2] = 0.0;
        s.picture = 0.0f, s.rate = 16.0f, s.delay = d.life;
    };
    for (size_t i = 0; i < drops.size(); ++i) {
        respawn(drops[i], splashes[i]);
        drops[i].life = 2.0f * float(i) / kDrops;  // landing spread over the fall
        splashes[i].delay = drops[i].life;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < drops.size(); ++i) {
            V3DWEATHERPARTICLE& d = drops[i];
            d.life -= kStep;
            if (d.life < 0.0f) {
                respawn(d, splashes[i]);
                continue;
            }
            for (int a = 0; a < 3; ++a)
                d.position[a] += double(d.velocity[a]) * kStep;
        }
        for (V3DSPLASH& s : splashes) {
            s.delay -= kStep;
            if (s.delay < 0.0f)
                s.picture = std::min(s.picture + s.rate * kStep, 16.0f);
        }
        benchmark::DoNotOptimize(drops.data());
        benchmark::DoNotOptimize(splashes.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(drops.size() + splashes.size()));
}
BENCHMARK(BM_PlainRainLoop);

// Smooth waves in -1..1, as the sample world's noise.
std::vector<uint8_t> NoiseBytes() {
    std::vector<uint8_t> bytes(V3D_CLOUD_NOISE_BYTES);
    for (int y = 0; y < V3D_CLOUD_SIZE; ++y)
        for (int x = 0; x < V3D_CLOUD_SIZE; ++x) {
            const double t = 2 * M_PI / V3D_CLOUD_SIZE;
            const float v =
                float(0.6 * std::sin(3 * x * t + 1.3) * std::cos(2 * y * t) + 0.4 * std::sin(7 * (x + y) * t));
            uint32_t u;
            std::memcpy(&u, &v, 4);
            for (int b = 0; b < 4; ++b)
                bytes[size_t(4 * (y * V3D_CLOUD_SIZE + x) + b)] = uint8_t(u >> (8 * b));
        }
    return bytes;
}

V3DCLOUDS* Clouds() {
    V3DCLOUDS* c = V3D_CreateClouds();
    const std::vector<uint8_t> noise = NoiseBytes();
    V3D_SetCloudNoise(c, noise.data(), int(noise.size()));
    V3D_SetCloudCover(c, 0.5f);
    return c;
}

void BM_BuildCloudTexels(benchmark::State& state) {
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    V3DCLOUDS* c = Clouds();
    std::vector<uint8_t> bits(size_t(V3D_CLOUD_SIZE) * V3D_CLOUD_SIZE * 4);
    for (auto _ : state) {
        V3D_BuildCloudTexels(c, bits.data(), V3D_CLOUD_SIZE * 4);
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations() * V3D_CLOUD_SIZE * V3D_CLOUD_SIZE);
    V3D_FreeClouds(c);
    V3D_Shutdown();
}
BENCHMARK(BM_BuildCloudTexels)->Unit(benchmark::kMillisecond);

// Every texel: its alpha and density, then a ray of unit steps through the texel densities all the way to the light
// point above the middle (four times the cell build's height), losing light in each cloudy texel it crosses.
void BM_NaiveCloudRayMarch(benchmark::State& state) {
    V3DCLOUDS* c = Clouds();
    constexpr int n = V3D_CLOUD_SIZE;
    std::vector<float> density(size_t(n) * n);
    std::vector<uint8_t> bits(size_t(n) * n * 4);
    for (auto _ : state) {
        const float threshold = 255.0f - c->cover * 255.0f;
        for (int k = 0; k < n * n; ++k) {
            const float h = std::max((c->noise[k] + 1.0f) * 128.0f - threshold, 0.0f);
            density[size_t(k)] = h / c->densityDivisor;
            const float m = 1.0f - std::pow(c->sharpness, h);
            bits[size_t(4 * k + 3)] = uint8_t(std::clamp((3.0f - 2.0f * m) * m * m * 255.0f, 0.0f, 255.0f));
        }
        const float centre = 4.0f * 63.0f + 2.0f, height = 4.0f * c->lightHeight;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float l = density[size_t(y * n + x)];
                float light = 1.0f;
                if (l >= 0.01f) {
                    const float d[3] = {centre - float(x), centre - float(y), height + l};
                    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    float p[3] = {float(x), float(y), -l}, loss = 0.0f;
                    for (int s = 0; s < int(length); ++s) {
                        for (int a = 0; a < 3; ++a)
                            p[a] += d[a] / length;
                        const int px = std::clamp(int(p[0]), 0, n - 1), py = std::clamp(int(p[1]), 0, n - 1);
                        const float b = density[size_t(py * n + px)];
                        if (-b < p[2] && p[2] < b)
                            loss += c->absorption / 4.0f;
                    }
                    light = std::max(1.0f - loss, 0.0f);
                }
                for (int k = 0; k < 3; ++k) {
                    const float colour = (c->lightColour[k] - c->shadeColour[k]) * light + c->shadeColour[k];
                    bits[size_t(4 * (y * n + x) + 2 - k)] = uint8_t(std::clamp(colour * 255.0f, 0.0f, 255.0f));
                }
            }
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    V3D_FreeClouds(c);
}
BENCHMARK(BM_NaiveCloudRayMarch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("a rain step of 15,000 drops and splashes / a plain array loop (processor time)",
                     Ratio(reporter.CpuTime("BM_UpdateWeather"), reporter.CpuTime("BM_PlainRainLoop")), 1.5);
        table.AtMost("the cloud texture's build / a naive per-texel ray march (processor time)",
                     Ratio(reporter.CpuTime("BM_BuildCloudTexels"), reporter.CpuTime("BM_NaiveCloudRayMarch")), 0.1);
    });
}
