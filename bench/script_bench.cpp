// Benchmarks of the script host: Math vector calls from Lua against the same sums on plain Lua tables, and the
// per-frame tick over waiting threads against threads that resume every frame, in one run.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "core/game_clock.h"
#include "platform/os/temp_dir.h"
#include "script/script_mgr.h"

namespace {

constexpr int kOpsPerRun = 1000;

// Runs the chunk once to define `Run`, then calls Run() per iteration through the host's protected call, as scripts
// are called: each call has its own instruction budget (a plain lua_pcall never renews it, so a long run used it
// up and stopped).
void RunLuaLoop(benchmark::State& state, const char* chunk) {
    ScriptMgr* host = ScriptMgr::Instance();
    lua_State* L = host->GetState();
    if (luaL_dostring(L, chunk) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_settop(L, 0);
        return;
    }
    ScriptThread* thread = host->GetMainThread();
    for (auto _ : state) {
        lua_getglobal(L, "Run");
        lua_pushnumber(L, kOpsPerRun);
        if (!thread->PCall(1)) {
            state.SkipWithError("Run failed (its error went to the script error report)");
            break;
        }
    }
    lua_settop(L, 0);
    state.SetItemsProcessed(state.iterations() * kOpsPerRun);
}

void BM_MathVector3fAddDot(benchmark::State& state) {
    RunLuaLoop(state,
               "function Run(n)\n"
               "  local a, b, d = Math.Vector3f(1, 2, 3), Math.Vector3f(0.5, 0.25, 0.125), 0\n"
               "  for i = 1, n do a = a + b; d = d + a:Dot(b) end\n"
               "  return d\n"
               "end");
}
BENCHMARK(BM_MathVector3fAddDot);

// The baseline: the same work on Lua tables with Lua functions.
void BM_LuaTableAddDot(benchmark::State& state) {
    RunLuaLoop(state,
               "local function add(a, b) return {a[1] + b[1], a[2] + b[2], a[3] + b[3]} end\n"
               "local function dot(a, b) return a[1] * b[1] + a[2] * b[2] + a[3] * b[3] end\n"
               "function Run(n)\n"
               "  local a, b, d = {1, 2, 3}, {0.5, 0.25, 0.125}, 0\n"
               "  for i = 1, n do a = add(a, b); d = d + dot(a, b) end\n"
               "  return d\n"
               "end");
}
BENCHMARK(BM_LuaTableAddDot);

// `threads` script threads that wait (long) or yield every frame; one Tick per iteration.
void TickThreads(benchmark::State& state, const char* body) {
    os::TempDir tmp("zx_script_bench");
    VF_Init();
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    tmp.Write("scripts/bench.lua", body);
    ScriptMgr* host = ScriptMgr::Instance();
    const int threads = static_cast<int>(state.range(0));
    for (int i = 0; i < threads; ++i) {
        const std::string name = "bench_" + std::to_string(i);
        host->LoadAndRunInThread("bench", "scripts/bench.lua", name);
        host->GetThread(name)->StartGlobal("Main");
    }
    for (auto _ : state)
        host->Tick();
    state.SetItemsProcessed(state.iterations() * threads);
    for (int i = 0; i < threads; ++i)
        host->StopThread("bench_" + std::to_string(i));
    delete host;
    VF_PopPath();
}

void BM_TickWaitingThreads(benchmark::State& state) {
    TickThreads(state, "function Main() while true do Velmora.WaitSeconds(1e9) end end");
}
BENCHMARK(BM_TickWaitingThreads)->Arg(256);

void BM_TickYieldingThreads(benchmark::State& state) {
    TickThreads(state, "function Main() while true do coroutine.yield() end end");
}
BENCHMARK(BM_TickYieldingThreads)->Arg(256);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        auto time = [&](const char* name) { return reporter.Time(name); };
        table
            .Add("Math vector calls from Lua / the same sums on Lua tables (time)",
                 Ratio(time("BM_MathVector3fAddDot"), time("BM_LuaTableAddDot")))
            .Add("tick over 256 waiting threads / 256 threads resumed every frame (time)",
                 Ratio(time("BM_TickWaitingThreads/256"), time("BM_TickYieldingThreads/256")));
    });
}
