// Vehicle dead reckoning: 64 remote vehicles each receive four relayed control changes and a position per frame and
// replay what is due half a second late, against a plain sorted replay of the same changes (a vector per vehicle
// kept sorted by time, its due prefix folded into control flags).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/log.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_sync.h"

namespace {

constexpr int kVehicles = 64;
constexpr int kChangesPerFrame = 4;
constexpr double kFrame = 1.0 / 30.0;
const float kStill[3] = {0, 0, 0};
const float kIdentity[4] = {0, 0, 0, 1};

// The change of frame f, number i: kinds 1-4 with offsets out of order within the frame.
struct Change {
    int kind;
    int value;
    double time;
};
Change ChangeOf(int vehicle, long frame, int i, double now) {
    const double offsets[kChangesPerFrame] = {0.02, 0.005, 0.03, 0.01};
    return {1 + i, int((frame + vehicle + i) & 1), now - 0.1 + offsets[i]};
}

void BM_VehicleSync(benchmark::State& state) {
    std::vector<VehicleActor*> vehicles;
    std::vector<VehicleSync*> syncs;
    for (int v = 0; v < kVehicles; ++v) {
        vehicles.push_back(new VehicleActor(UID{uint32_t(v + 1), 0xA0000000u + uint32_t(v)}, nullptr));
        syncs.push_back(new VehicleSync(0.0, vehicles.back()));
    }
    double now = 10.0;
    long frame = 0;
    for (auto _ : state) {
        for (int v = 0; v < kVehicles; ++v) {
            const double at[3] = {double(v) * 500.0, now, 0.0};
            for (int i = 0; i < kChangesPerFrame; ++i) {
                const Change c = ChangeOf(v, frame, i, now);
                syncs[size_t(v)]->AddUpdate(c.kind, at, c.value, c.time, 0.0f, kIdentity, kStill);
            }
            syncs[size_t(v)]->AddUpdate(0, at, 0, now - 0.1, 0.0f, kIdentity, kStill);
            syncs[size_t(v)]->Update(now, float(kFrame));
        }
        benchmark::DoNotOptimize(syncs[0]->GetControls());
        now += kFrame;
        ++frame;
    }
    for (VehicleSync* s : syncs)
        delete s;
    for (VehicleActor* v : vehicles)
        delete v;
}
BENCHMARK(BM_VehicleSync);

// The baseline: the same changes inserted into a sorted vector per vehicle, the due prefix folded into flags.
void BM_SortedReplay(benchmark::State& state) {
    struct Pending {
        double time;
        int kind, value;
        double at[3];
    };
    std::vector<std::vector<Pending>> pending(kVehicles);
    std::vector<unsigned> controls(kVehicles, 0);
    double now = 10.0;
    long frame = 0;
    for (auto _ : state) {
        for (int v = 0; v < kVehicles; ++v) {
            std::vector<Pending>& list = pending[size_t(v)];
            const double at[3] = {double(v) * 500.0, now, 0.0};
            auto insert = [&](const Pending& p) {
                list.insert(std::upper_bound(list.begin(), list.end(), p.time,
                                             [](double t, const Pending& q) { return t < q.time; }),
                            p);
            };
            for (int i = 0; i < kChangesPerFrame; ++i) {
                const Change c = ChangeOf(v, frame, i, now);
                insert({c.time, c.kind, c.value, {at[0], at[1], at[2]}});
            }
            insert({now - 0.1, 0, 0, {at[0], at[1], at[2]}});
            size_t due = 0;
            while (due < list.size() && list[due].time <= now - 0.5) {
                const Pending& p = list[due];
                if (p.kind >= 1 && p.kind <= 4) {
                    const unsigned flag = 1u << (p.kind - 1);
                    controls[size_t(v)] = p.value ? controls[size_t(v)] | flag : controls[size_t(v)] & ~flag;
                }
                ++due;
            }
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(due));
        }
        benchmark::DoNotOptimize(controls[0]);
        now += kFrame;
        ++frame;
    }
}
BENCHMARK(BM_SortedReplay);

}  // namespace

int main(int argc, char** argv) {
    // The program's log level: the per-update trace of level 10 (the library's default) is not written while it plays.
    LogSetLevel(2);
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& r, RatioTable& table) {
        table.AtMost("64 remote vehicles' dead reckoning per frame / a plain sorted replay",
                     Ratio(r.Time("BM_VehicleSync"), r.Time("BM_SortedReplay")), 2);
    });
}
