// Pack list cost: message 2019 of 64 full entries at data version 30 through the items family's handler into a pack
// of 64 records, against a hand-written reader of the same fields into plain structs. The goal is at most 1.5 times
// the hand-written reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/item_message_writer.h"
#include "ui/item_windows.h"
#include "ui/items/item_messages.h"
#include "ui/items/item_record.h"

namespace {

// Measures what the item message handler costs over simply reading the bytes. PackList builds one
// payload, and both benchmarks load it into a buffer on each iteration: one passes it to
// HandleItemMessage, which delivers records through the packSetItem callback into g_pack, the
// other to ReadByHand, which fills g_plain. After timing, each checks its last record, so a side
// that read nothing is reported as an error. main then compares the two times.
constexpr int kEntries = 64;
constexpr int kVersion = 30;

std::vector<uint8_t> PackList() {
    zxtest::MessageBuilder m;
    m.U8(1);
    // A fresh entry per slot, so fields not set here keep the defaults of PackEntry. Ids run from
    // 1000 to 1063, which is what the checks after the timed loops rely on.
    for (int i = 0; i < kEntries; ++i) {
        zxtest::PackEntry e;
        e.slot = uint8_t(i);
        e.itemId = 1000 + i;
        e.baseId = 1739;
        e.name = "A stack of bandages";
        e.count = 10;
        e.condition = 90;
        e.fatigue = 0xFFFF;
        zxtest::WritePackEntry(m, e, kVersion);
    }
    return m.Data();
}

ItemRecord g_pack[kEntries];

// The same fields read by hand into plain records, as a reader without the record's rules would.
struct PlainEntry {
    // The members are not in wire order; the order of the reads in ReadByHand is what has to match
    // the payload.
    uint8_t slot;
    int32_t itemId, baseId, model, charges, ammoType, location;
    uint32_t properties, colorFlags, stateFlags, dye;
    char name[128];
    uint8_t condition, minCondition;
    uint16_t count, grade, fatigue;
    int32_t category, value, extraValue;
};
PlainEntry g_plain[kEntries];

void ReadByHand(PacketBuffer& in) {
    // The leading byte is read only to step past it. It is no entry count, as PackList writes 1
    // ahead of 64 entries; the loop ends when the bytes run out.
    in.ReadUInt8();
    while (in.BytesLeft() > 0) {
        // Zeroing the whole entry, its 128-byte name included, is part of the measured time.
        PlainEntry e{};
        e.slot = in.ReadUInt8();
        e.itemId = in.ReadInt32();
        // An entry with item id 0 ends right after its id, so reading on would take the next
        // entry's bytes for this one's fields. Nothing is stored for it.
        if (e.itemId == 0)
            continue;
        e.baseId = in.ReadInt32();
        in.ReadString(e.name, sizeof e.name);
        e.model = in.ReadInt32();
        e.charges = in.ReadInt32();
        e.ammoType = in.ReadInt32();
        e.location = in.ReadInt32();
        e.properties = in.ReadUInt32();
        e.colorFlags = in.ReadUInt32();
        e.condition = in.ReadUInt8();
        e.minCondition = in.ReadUInt8();
        e.count = in.ReadUInt16();
        e.stateFlags = in.ReadUInt32();
        e.category = in.ReadInt32();
        e.value = in.ReadInt32();
        e.grade = in.ReadUInt16();
        e.fatigue = in.ReadUInt16();
        e.extraValue = in.ReadInt32();
        e.dye = in.ReadUInt32();
        // The slot is a byte and may exceed the array, so it wraps: slot 70 would land in record
        // 6.
        g_plain[e.slot % kEntries] = e;
    }
}

void BM_SackItemsHandler(benchmark::State& state) {
    const std::vector<uint8_t> payload = PackList();
    // The callback has to be in place before the first message is handled, since it is the only
    // thing here that fills g_pack. It copies the record, as the benchmark reads g_pack after the
    // handler has returned.
    ItemWindows().packSetItem = [](int32_t slot, const ItemRecord& r) { g_pack[slot % kEntries] = r; };
    msgtest::RecordingBuffer buffer(1 << 16);
    for (auto _ : state) {
        // Reading uses the buffer up, so it is loaded again for each pass. The hand-written side
        // does the same, which puts the cost of loading in both times.
        buffer.Load(2019, payload);
        HandleItemMessage(2019, &buffer, kVersion);
    }
    if (g_pack[kEntries - 1].itemId != 1000 + kEntries - 1)
        state.SkipWithError("the pack was not filled");
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
    ResetItemWindows();
}
BENCHMARK(BM_SackItemsHandler)->Unit(benchmark::kMicrosecond);

void BM_SackItemsByHand(benchmark::State& state) {
    const std::vector<uint8_t> payload = PackList();
    msgtest::RecordingBuffer buffer(1 << 16);
    for (auto _ : state) {
        buffer.Load(2019, payload);
        ReadByHand(buffer);
    }
    if (g_plain[kEntries - 1].itemId != 1000 + kEntries - 1)
        state.SkipWithError("the entries were not read");
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_SackItemsByHand)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    LogSetLevel(0);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These are times, not rates, so the handler's goes first: 12 microseconds against 8 gives
    // 1.5, just within the goal.
    RatioTable()
        .AtMost("64-entry pack list through the handler / the same fields read by hand (time)",
                Ratio(reporter.Time("BM_SackItemsHandler"), reporter.Time("BM_SackItemsByHand")), 1.5)
        .Print();
    benchmark::Shutdown();
    return 0;
}
