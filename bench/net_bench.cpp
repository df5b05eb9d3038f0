// Transport hot paths: framing and parsing a stream of typical messages, and the stream cipher,
// each beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "net/packet_buffer.h"
#include "net/stream_cipher.h"

namespace {

// Times the message buffer and the stream cipher, each next to a plain copy of equally many bytes.
// MakeStream frames a fixed set of messages once per benchmark, outside the timed loop; the parser
// then takes the whole stream in and reads it message by message. Writer and reader must agree on
// the length format and on the order and types of the fields, since the reading calls simply
// mirror the writing ones.
constexpr int kMessages = 256;

// A stream of typical messages: ids, a few integers, a float pair and a short name.
std::vector<uint8_t> MakeStream() {
    PacketBuffer writer(1 << 20);
    writer.SetWideLengths(true);
    for (int i = 0; i < kMessages; ++i) {
        // Ids run from 1000 to 1255, as 256 messages never reach the wrap at 500. The two names
        // differ in length (8 and 21 characters), so message sizes vary and the length is patched
        // in after the last field.
        writer.BeginMessage(1000 + i % 500);
        writer.WriteUInt32(static_cast<uint32_t>(i));
        writer.WriteUInt16(static_cast<uint16_t>(i * 3));
        writer.WriteFloat(i * 0.5f);
        writer.WriteFloat(i * -0.25f);
        writer.WriteString(i % 2 ? "Wanderer" : "Ash of the North Gate");
        writer.WriteUInt8(static_cast<uint8_t>(i));
        writer.PatchLength();
    }
    const PacketBufferSide& s = writer.SendSide();
    return std::vector<uint8_t>(s.data, s.data + s.length);
}

void BM_FrameAndParse(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream();
    PacketBuffer reader(static_cast<int>(stream.size()) + 64);
    reader.SetWideLengths(true);
    char name[32];
    uint64_t sink = 0;
    for (auto _ : state) {
        // The buffer has room for one stream plus 64 bytes, so it is emptied before the stream is
        // appended again.
        reader.Reset();
        reader.AppendReceived(stream.data(), static_cast<int>(stream.size()), false);
        while (reader.HasMessage()) {
            reader.OpenMessage();
            sink += reader.ReadUInt32();
            sink += reader.ReadUInt16();
            // The floats are added before the cast because the second is negative or zero, and
            // converting a negative float to an unsigned integer is undefined. Message 10 gives 5
            // - 2.5 = 2.5, which adds 2.
            sink += static_cast<uint64_t>(reader.ReadFloat() + reader.ReadFloat());
            reader.ReadString(name, sizeof name);
            sink += reader.ReadUInt8() + static_cast<uint8_t>(name[0]);
            reader.CloseMessage();
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    // kIsRate divides the total by the elapsed time, giving messages per second beside the byte
    // rate.
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameAndParse);

void BM_MemcpyStream(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream();
    std::vector<uint8_t> out(stream.size());
    for (auto _ : state) {
        std::memcpy(out.data(), stream.data(), stream.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_MemcpyStream);

void BM_Encipher(benchmark::State& state) {
    std::vector<uint8_t> in(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> out(in.size());
    CipherState s;
    s.w[0] = 0x12345678;
    for (auto _ : state) {
        EncipherBytes(s, in.data(), out.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// Each argument becomes part of the benchmark's name, such as BM_Encipher/1536. The sizes must
// match those of BM_MemcpyCipherBlock and the names looked up in main.
BENCHMARK(BM_Encipher)->Arg(1536)->Arg(65536);

void BM_MemcpyCipherBlock(benchmark::State& state) {
    // A constant fill is enough here, as the cost of a copy does not depend on the byte values.
    std::vector<uint8_t> in(static_cast<size_t>(state.range(0)), 0x5a);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyCipherBlock)->Arg(1536)->Arg(65536);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        auto time = [&](const char* name) { return reporter.Time(name); };
        // Both sides handle the same bytes per iteration, so memcpy's time over the other's time
        // equals the ratio of throughputs: 1 us against 20 us gives 0.05.
        table
            .Add("framing and parsing messages / memcpy of the stream (bytes/s)",
                 Ratio(time("BM_MemcpyStream"), time("BM_FrameAndParse")))
            .Add("stream cipher, 1,536-byte blocks / memcpy (bytes/s)",
                 Ratio(time("BM_MemcpyCipherBlock/1536"), time("BM_Encipher/1536")))
            .Add("stream cipher, 65,536-byte blocks / memcpy (bytes/s)",
                 Ratio(time("BM_MemcpyCipherBlock/65536"), time("BM_Encipher/65536")));
    });
}
