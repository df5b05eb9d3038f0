// The removal queue's pass over 10,000 pending models of which 5% took a reference again (popped, then queued again
// outside the measured time), against std::stable_partition of a std::deque with the same predicate and a walk of the
// same due prefix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/log.h"
#include "game/entities/object_model.h"
#include "game/world/removal_queue.h"

namespace {

constexpr int kPending = 10000;
constexpr int kDueEvery = 20;  // 5%

double FixedClock() { return 1000.0; }

std::vector<ObjectModel> g_models(kPending);

void MarkReferenced() {
    for (int i = 0; i < kPending; ++i)
        g_models[size_t(i)].refWord = (i % kDueEvery == 0) ? 4u : 0u;
}

void QueueUpdate(benchmark::State& state) {
    MarkReferenced();
    RemovalQueue queue(&FixedClock);
    for (ObjectModel& m : g_models)
        queue.QueueModel(&m);
    for (auto _ : state) {
        queue.Update();
        // The popped ones are released and queued again, outside the measured pass.
        state.PauseTiming();
        for (int i = 0; i < kPending; i += kDueEvery)
            queue.QueueModel(&g_models[size_t(i)]);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPending);
    queue.Clear();
}

void DequePartition(benchmark::State& state) {
    MarkReferenced();
    std::deque<RemovalEntry> pending;
    for (ObjectModel& m : g_models)
        pending.push_back({FixedClock(), &m, kRemoveModel});
    for (auto _ : state) {
        const double now = FixedClock();
        auto due = [&](const RemovalEntry& e) {
            return (static_cast<ObjectModel*>(e.object)->refWord >> 2) > 0 || now - e.time > 300.0;
        };
        const size_t count = size_t(std::stable_partition(pending.begin(), pending.end(), due) - pending.begin());
        for (size_t i = 0; i < count; ++i) {
            RemovalEntry e = pending.front();
            pending.pop_front();
            benchmark::DoNotOptimize(e);
            e.time = now;
            pending.push_back(e);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPending);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LogSetLevel(0);
    benchmark::RegisterBenchmark("Removal/QueueUpdate", QueueUpdate)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Removal/DequePartition", DequePartition)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable()
        .AtMost("RemovalQueue::Update / stable_partition and walk, 10,000 pending, 5% due (time)",
                Ratio(reporter.Rate("Removal/DequePartition"), reporter.Rate("Removal/QueueUpdate")), 1.5)
        .Print();
    benchmark::Shutdown();
    return 0;
}
