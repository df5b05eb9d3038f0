// Seeds of the combat family's target: the demo's own combat traffic and writer-made results, definitions and
// previews at the data versions that change them.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_server.h"

namespace fuzzseeds {

namespace {

using zxtest::MessageBuilder;

// Puts a three-byte header before the payload: the version less 21, then the message number, low
// byte first. Number 2123 (0x084B) at version 27 gives 6, 0x4B, 0x08. The casts keep the low bits
// only, so a version below 21 or a number above 65535 would wrap without an error.
Bytes CombatMessage(int number, int version, const std::vector<uint8_t>& payload) {
    Bytes out = {uint8_t(version - 21), uint8_t(number), uint8_t(number >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Filters the demo's traffic only; the hand-built seeds do not pass through it. The search is
// linear, so the ascending order is for the reader. A number added here also shifts the running
// count in the names of the demo seeds after it.
constexpr int kFamily[] = {2015, 2042, 2060, 2061, 2062, 2063, 2064, 2100, 2104, 2105, 2106, 2107,
                           2108, 2109, 2120, 2123, 2124, 2146, 2147, 2315, 2316, 2410, 2411};

}  // namespace

// Returns the demo's seeds first, then the hand-built ones. The first use of DemoTraffic() plays
// the whole demo and later uses share its result. If that run fails the traffic is empty, and only
// the hand-built seeds come back, with no error raised.
std::vector<Seed> CombatMessageSeeds() {
    std::vector<Seed> seeds;
    int n = 0;
    for (const DemoMessage& m : DemoTraffic()) {
        // Skipping comes before the count goes up, so the kept messages are numbered without gaps.
        if (std::find(std::begin(kFamily), std::end(kFamily), m.id) == std::end(kFamily))
            continue;
        char name[48];
        // The running count keeps names apart when a number repeats: a first message 2100 becomes
        // demo_01_2100.bin. Even the longest int values fit in the 48 bytes.
        std::snprintf(name, sizeof name, "demo_%02d_%d.bin", ++n, m.id);
        // The payload is in the layout the demo server sends, so the header has to carry that
        // server's version.
        seeds.push_back({name, CombatMessage(m.id, zxtest::DemoServer::kServerVersion, m.payload)});
    }
    // The NPC (slot 261, two slot bytes) shoots the player (slot 3), at versions 26 and 27.
    seeds.push_back({"result_v26.bin",
                     CombatMessage(2123, 26, MessageBuilder().U8(0x85).U8(2).U8(0).U8(3).U8(1).U8(1).U16(12).Data())});
    // Here the player's slot comes before the NPC's, the reverse of the version 26 payload. Slot
    // 261 takes two bytes, seven bits first: 0x85 holds 5 and a top bit that marks a second byte,
    // and 2 * 128 + 5 = 261. Slot 3 fits in one.
    seeds.push_back(
        {"result_v27.bin",
         CombatMessage(2123, 27, MessageBuilder().U8(3).U8(0).U8(0x85).U8(2).U8(3).U8(1).U16(7).U8(2).Data())});
    // Slot 261 is a plain 16-bit number here, not the packed pair of bytes used in the results.
    seeds.push_back(
        {"attribute.bin", CombatMessage(2015, 27, MessageBuilder().U16(261).I32(1).I32(16).I32(90).I32(100).Data())});
    // 0x80001 has two bits set (0 and 19) and two values follow it; 0x2 has one bit set and one
    // value follows.
    seeds.push_back(
        {"resists.bin", CombatMessage(2104, 27, MessageBuilder().I32(0x80001).I32(1).I32(2).I32(0x2).I32(3).Data())});
    // Fields carry no tags, so their order and widths are the format: turning a U16 into an I32
    // would shift everything after it. The closing text holds both a range, (0,9), and a single
    // number, 10.
    seeds.push_back({"define_attribs.bin", CombatMessage(2100, 27,
                                                         MessageBuilder()
                                                             .I32(40)
                                                             .I32(2)
                                                             .U8('S')
                                                             .Str("Rifles")
                                                             .U8(1)
                                                             .I32(2)
                                                             .U16(3)
                                                             .I32(4)
                                                             .U16(5)
                                                             .I32(6)
                                                             .I32(7)
                                                             .Str("Novice=(0,9),Adept=10")
                                                             .Data())});
    seeds.push_back({"define_action.bin", CombatMessage(2106, 27,
                                                        MessageBuilder()
                                                            .I32(50)
                                                            .Str("Sprint")
                                                            .Str("Run")
                                                            .I32(2)
                                                            .U32(30)
                                                            .I32(77)
                                                            .I32(8)
                                                            .I32(4)
                                                            .I32(9)
                                                            .I32(1 << 15)
                                                            .U8('A')
                                                            .U8(1)
                                                            .I32(5)
                                                            .Data())});
    // Uses the number 50 that define_action.bin also starts with, but each seed holds one message,
    // so the definition does not come before it in this input.
    seeds.push_back(
        {"do_action.bin", CombatMessage(2107, 27, MessageBuilder().I32(50).I32(-23).U8(1).Str("Bandage").Data())});
    // The 30 is an eight-byte double here, while define_action.bin writes its 30 as a four-byte
    // integer.
    seeds.push_back({"define_effect.bin", CombatMessage(2063, 27,
                                                        MessageBuilder()
                                                            .I32(8)
                                                            .I32(4)
                                                            .I32(2)
                                                            .Str("Slow")
                                                            .Str("Slower")
                                                            .F64(30)
                                                            .I32(2)
                                                            .I32(5)
                                                            .I32(6)
                                                            .I32(7)
                                                            .I32(8)
                                                            .Data())});
    seeds.push_back(
        {"knowledge.bin", CombatMessage(2146, 27, MessageBuilder().I32(3).Str("Welding").Str("Metal").I32(1).Data())});
    seeds.push_back({"respec.bin", CombatMessage(2316, 27, MessageBuilder().U8(0).I32(2).I32(0).I32(3).I32(4).Data())});
    seeds.push_back({"fatigue.bin", CombatMessage(2315, 27, MessageBuilder().I32(5).I32(1).U16(40).Data())});
    return seeds;
}

}  // namespace fuzzseeds
