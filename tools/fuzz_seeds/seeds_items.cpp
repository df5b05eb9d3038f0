// Seeds of the items family's target: the demo's own item traffic and writer-made lists, updates and move results.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/item_message_writer.h"
#include "tools/scripted_server/demo_server.h"

namespace fuzzseeds {

namespace {

using zxtest::MessageBuilder;

// Puts a three-byte header in front of the payload: the version less 21, then the number with its
// low byte first. Version 32 with number 2019 (0x07E3) gives 11, 0xE3, 0x07. The version
// difference is cut to one byte, so a version below 21 would wrap round to a large value.
Bytes ItemMessage(int number, int version, const std::vector<uint8_t>& payload) {
    Bytes out = {uint8_t(version - 21), uint8_t(number), uint8_t(number >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace

// Collects the sample messages of the demo server first and the hand-built ones after them. The
// counter n is shared by the three loops, so the numbers in the names run on from one group to the
// next.
std::vector<Seed> ItemMessageSeeds() {
    std::vector<Seed> seeds;
    int n = 0;
    for (const DemoMessage& m : DemoTraffic()) {
        static const int kFamily[] = {2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025, 2027, 2028,
                                      2029, 2040, 2041, 2043, 2049, 2050, 2051, 2059, 2065, 2067,
                                      2068, 2069, 2070, 2071, 2072, 2073, 2074, 2077, 2177, 2192, 2193,
                                      2194, 2195, 2196, 2198, 2199, 2200, 2202, 2203};
        // Other numbers are skipped before n is raised, so the numbering of the kept messages has
        // no gaps.
        if (std::find(std::begin(kFamily), std::end(kFamily), m.id) == std::end(kFamily))
            continue;
        char name[48];
        // The first kept message gets a name starting with demo_01_, as n is raised before it is
        // printed; snprintf cuts the text at the buffer's size rather than writing past it.
        std::snprintf(name, sizeof name, "demo_%02d_%d.bin", ++n, m.id);
        seeds.push_back({name, ItemMessage(m.id, zxtest::DemoServer::kServerVersion, m.payload)});
    }
    // The stable's list with the horse out, both sacks and the horse's equipment.
    for (const auto& [id, payload] : zxtest::DemoCompanionSamples()) {
        char name[48];
        // n goes on from the demo loop: if that kept 12 messages, the first name here starts with
        // stable_13_. These samples are taken without a filter on their numbers.
        std::snprintf(name, sizeof name, "stable_%02d_%d.bin", ++n, id);
        seeds.push_back({name, ItemMessage(id, zxtest::DemoServer::kServerVersion, payload)});
    }
    // The trainer's list of its three abilities and its close.
    for (const auto& [id, payload] : zxtest::DemoTrainerSamples()) {
        char name[48];
        std::snprintf(name, sizeof name, "trainer_%02d_%d.bin", ++n, id);
        seeds.push_back({name, ItemMessage(id, zxtest::DemoServer::kServerVersion, payload)});
    }
    zxtest::PackEntry full;
    full.slot = 3;
    full.itemId = 9;
    full.baseId = 1739;
    full.name = "Stack";
    full.properties = 0x4000 | 0x10000000;
    full.actionId = 5;
    full.modifiers = {{35, 2}};
    // Round brackets make twenty elements of value 1; braces would make a list of just two, 20 and
    // 1.
    full.bonusDamage = std::vector<int32_t>(20, 1);
    MessageBuilder pack;
    pack.U8(1);
    // The version given to the writer has to match the one given to ItemMessage below, since the
    // header byte (32 - 21 = 11) states the version of the layout that follows.
    WritePackEntry(pack, full, 32);
    seeds.push_back({"pack_v32.bin", ItemMessage(2019, 32, pack.Data())});
    zxtest::DefineItemBody body;
    body.name = "Rifle";
    // Sets bits 0 to 16, seventeen flags.
    body.present = 0x1FFFF;
    body.damage = {{0, 1}, {19, 2}};
    body.attackSkills = {{1, 2}};
    MessageBuilder define;
    // Bits 31 and 0 are set; read as a signed 32-bit number this would be -2147483647.
    define.U32(0x80000001u);
    WriteDefineItem(define, body, 29);
    seeds.push_back({"define_v29.bin", ItemMessage(2018, 29, define.Data())});
    // The calls write 44 payload bytes, 47 with the header. 0x7F sets the low seven bits of its
    // byte, and the 35 and 2 near the end are the same pair as the pack entry's modifier. The
    // chained builder is a temporary, but ItemMessage copies its data within the same expression.
    seeds.push_back({"update_all.bin", ItemMessage(2049, 30,
                                                   MessageBuilder()
                                                       .U8(0)
                                                       .U8(1)
                                                       .U8(0x7F)
                                                       .U32(4)
                                                       .U32(3)
                                                       .U16(7)
                                                       .U8(9)
                                                       .U16(21)
                                                       .U32(0x010203)
                                                       .I32(1)
                                                       .I32(35)
                                                       .I32(2)
                                                       .I32(0)
                                                       .I32(1)
                                                       .I32(2)
                                                       .Data())});
    // Five payload bytes behind the header 9, 0xE9, 0x07.
    seeds.push_back({"sack_to_sack.bin", ItemMessage(2025, 30, MessageBuilder().U16(0).U16(5).U8(1).Data())});
    // The widths add up to 50 payload bytes; dropping or resizing one call shifts every field
    // after it. The 9 and 1739 repeat the item and base numbers of the pack entry.
    seeds.push_back({"vault.bin", ItemMessage(2070, 31,
                                              MessageBuilder()
                                                  .U32(5)
                                                  .U32(6)
                                                  .U8(2)
                                                  .U16(40)
                                                  .U8(1)
                                                  .I32(9)
                                                  .I32(1739)
                                                  .I32(3001)
                                                  .I32(0)
                                                  .U16(2)
                                                  .I32(1)
                                                  .U8(3)
                                                  .U8(4)
                                                  .U16(5)
                                                  .U32(0)
                                                  .U32(0)
                                                  .U32(1)
                                                  .Data())});
    // The name has no running number, which keeps it apart from the trainer samples of the loop
    // above.
    seeds.push_back({"trainer.bin", ItemMessage(2065, 30,
                                                MessageBuilder()
                                                    .U32(5)
                                                    .U32(6)
                                                    .I32(0)
                                                    .U8(1)
                                                    .I32(3)
                                                    .Str("Leap")
                                                    .Str("Jump high")
                                                    .U16(4)
                                                    .I32(1)
                                                    .I32(2)
                                                    .I32(3)
                                                    .I32(1)
                                                    .I32(7)
                                                    .I32(8)
                                                    .I32(1)
                                                    .I32(12)
                                                    .I32(50)
                                                    .I32(9)
                                                    .Data())});
    return seeds;
}

}  // namespace fuzzseeds
