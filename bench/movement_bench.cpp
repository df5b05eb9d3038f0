// Movement replication: one update message of 500 characters with three samples each is decoded into their queues
// and all 500 are stepped one frame, against a naive reader of the same fields (no baseline, no whole-entry check)
// with a straight-line blend between the last two samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "game/player/movement_sync.h"
#include "game/player/player_types.h"
#include "game/player/tests/movement_test_world.h"
#include "tools/test_server.h"

namespace {

constexpr int kCharacters = 500;
constexpr int kSamples = 3;

// Running characters: each entry carries its state, heading and word deltas with an age of 100, 50 and 0 ms.
std::vector<uint8_t> MakeMessage(double serverTime) {
    zxtest::MessageBuilder m;
    m.F64(serverTime);
    for (int c = 0; c < kCharacters; ++c) {
        m.U16(static_cast<uint16_t>(c));
        for (int s = 0; s < kSamples; ++s)
            m.U8(0x15).U16(static_cast<uint16_t>(100 - 50 * s)).U8(ANIMSTATE_RUN).U16(0).U16(20).U16(0);
        m.U8(0);
    }
    return m.Data();
}

// The characters by slot in a flat table, as the world's slot table holds them.
class SlotWorld : public movementtest::World {
public:
    MovementCharacter* FindBySlot(uint16_t slot) override { return slot < table.size() ? table[slot] : nullptr; }
    std::vector<MovementCharacter*> table;
};

void BM_MovementUpdate(benchmark::State& state) {
    SlotWorld world;
    for (int c = 0; c < kCharacters; ++c)
        world.table.push_back(&world.bySlot[static_cast<uint16_t>(c)]);
    double now = 10.0;
    for (auto _ : state) {
        const std::vector<uint8_t> message = MakeMessage(now);
        ReadMovementUpdates(message.data(), message.size(), 23, now, world);
        // Stepped through the flat slot table, as the world walks its characters (not the fixture's map).
        for (MovementCharacter* c : world.table)
            c->Sync()->Update(1.0 / 30.0, now);
        now += 1.0 / 30.0;
        benchmark::DoNotOptimize(world.bySlot.begin()->second.sync->current.x);
    }
}
BENCHMARK(BM_MovementUpdate);

// The baseline: the same bytes read field by field into flat samples and a linear blend between the last two.
struct NaiveSample {
    double x = 0, y = 0, z = 0, time = 0;
    float heading = 0;
    int state = 0;
};

void BM_NaiveLerp(benchmark::State& state) {
    std::vector<NaiveSample> last(kCharacters), previous(kCharacters), shown(kCharacters);
    double now = 10.0;
    for (auto _ : state) {
        const std::vector<uint8_t> message = MakeMessage(now);
        const uint8_t* p = message.data();
        const uint8_t* end = p + message.size();
        double serverTime;
        std::memcpy(&serverTime, p, 8);
        p += 8;
        while (p + 2 <= end) {
            const uint16_t slot = static_cast<uint16_t>(p[0] | (p[1] << 8));
            p += 2;
            while (p < end && *p != 0) {
                p += 1;
                const int16_t age = static_cast<int16_t>(p[0] | (p[1] << 8));
                NaiveSample s = last[slot];
                s.time = serverTime - age * 0.001;
                s.state = p[2];
                s.heading = static_cast<float>((p[3] | (p[4] << 8)) / 65535.0 * 3600.0);
                s.x += static_cast<int16_t>(p[5] | (p[6] << 8)) * 0.5;
                s.y += static_cast<int16_t>(p[7] | (p[8] << 8)) * 0.5;
                p += 9;
                previous[slot] = last[slot];
                last[slot] = s;
            }
            p += 1;
        }
        const double display = now - 0.5;
        for (int c = 0; c < kCharacters; ++c) {
            const NaiveSample& a = previous[c];
            const NaiveSample& b = last[c];
            const double span = b.time - a.time;
            const double t = span > 0 ? std::fmin(std::fmax((display - a.time) / span, 0.0), 1.0) : 1.0;
            shown[c].x = a.x + (b.x - a.x) * t;
            shown[c].y = a.y + (b.y - a.y) * t;
            shown[c].z = a.z + (b.z - a.z) * t;
        }
        now += 1.0 / 30.0;
        benchmark::DoNotOptimize(shown[0].x);
    }
}
BENCHMARK(BM_NaiveLerp);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& r, RatioTable& table) {
        table.AtMost("other characters' movement updates / a plain reader and linear blend",
                     Ratio(r.Time("BM_MovementUpdate"), r.Time("BM_NaiveLerp")), 3);
    });
}
