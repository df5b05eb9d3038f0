// The game message handler on its two busiest messages, a 1,400-byte movement update of 40 characters
// and a 60-entry compact update, each beside a hand-written reader of the same fields that makes the
// same port calls. The movement update's samples are decoded by the replicators behind the port (their own
// benchmark measures the real decoding); here a toy reader stands in and the handler's share is its dispatch.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/rate_reporter.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/game_recorder.h"
#include "net/net_manager.h"
#include "tools/test_server.h"

namespace {

using zxtest::MessageBuilder;

constexpr int kCharacters = 40;
constexpr int kCompactEntries = 60;

struct Fixture {
    Fixture() {
        recorder.record = false;
        recorder.state = 11;
        recorder.player.slot = 500;
        for (int i = 0; i < kCharacters; ++i)
            recorder.AddSlot(i)->movementSync = true;
        RegisterGamePacketHandler(recorder.Ports());
        // Movement: base time, then per character six or seven samples {kind, x} and the closing 0.
        MessageBuilder move;
        move.F64(12.5);
        for (int i = 0; i < kCharacters; ++i) {
            move.U16(uint16_t(i));
            for (int s = 0; s < (i < 14 ? 7 : 6); ++s)
                move.U8(uint8_t(1 + s)).I32(i * 100 + s);
            move.U8(0);
        }
        moveUpdate = move.Data();
        MessageBuilder state;
        for (int i = 0; i < kCompactEntries; ++i)
            state.U16(0x0003).U8(uint8_t(i % kCharacters)).U8(4).U8(5).U8(uint8_t(i));
        charState = state.Data();
    }
    gametest::Recorder recorder;
    NetManager manager{false};
    gametest::RecordingBuffer buffer;
    std::vector<uint8_t> moveUpdate;
    std::vector<uint8_t> charState;
};

Fixture& F() {
    static Fixture fixture;
    return fixture;
}

void BM_MoveUpdateHandler(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        f.buffer.Load(2047, f.moveUpdate);
        HandleGameMessage(2047, &f.manager, &f.buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.moveUpdate.size()));
}
BENCHMARK(BM_MoveUpdateHandler);

// The replicators' reader called straight on the same buffer: what the handler adds is its dispatch.
void BM_MoveUpdateByHand(benchmark::State& state) {
    Fixture& f = F();
    gametest::Recorder& r = f.recorder;
    for (auto _ : state) {
        f.buffer.Load(2047, f.moveUpdate);
        PacketBuffer& b = f.buffer;
        const int size = b.BytesLeft();
        r.ReadUpdates(b.GetReadPointer(), size, 0, r.gameTime, r.state);
        b.Skip(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.moveUpdate.size()));
}
BENCHMARK(BM_MoveUpdateByHand);

void BM_CharStateHandler(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        f.buffer.Load(2016, f.charState);
        HandleGameMessage(2016, &f.manager, &f.buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.charState.size()));
}
BENCHMARK(BM_CharStateHandler);

void BM_CharStateByHand(benchmark::State& state) {
    Fixture& f = F();
    gametest::Recorder& r = f.recorder;
    for (auto _ : state) {
        f.buffer.Load(2016, f.charState);
        PacketBuffer& b = f.buffer;
        while (b.BytesLeft() > 0) {
            f.manager.CountCompactUpdate();
            const uint16_t flags = b.ReadUInt16();
            const int slot = b.ReadUInt8();
            b.ReadUInt8();
            b.ReadUInt8();
            const uint8_t pitch = b.ReadUInt8();
            if (GameChar* c = r.FindCharacter(slot); c && (flags & 2))
                r.SetPitch(c, float(pitch) * 10.0f * 1.4117647409439087f);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.charState.size()));
}
BENCHMARK(BM_CharStateByHand);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        auto time = [&](const char* name) { return reporter.Time(name); };
        table.Add("movement update of 40 characters, handler / hand-written reader (time)",
                  Ratio(time("BM_MoveUpdateHandler"), time("BM_MoveUpdateByHand")), RatioTable::kAtMost, 1.5)
            .Add("compact update of 60 entries, handler / hand-written reader (time)",
                 Ratio(time("BM_CharStateHandler"), time("BM_CharStateByHand")), RatioTable::kAtMost, 1.5);
    });
}
