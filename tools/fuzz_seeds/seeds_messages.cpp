// Seeds of the message and call-sequence targets: framed server messages (single, in a compressed group, with wide
// lengths, behind a cipher start) and lobby messages made by the scripted servers' builders, call scripts of the
// script bindings, and value streams of the occluder target.
#include <string>
#include <vector>

#include <zlib.h>

#include "game/player/player_types.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/scripted_server.h"
#include "tools/test_server.h"

namespace fuzzseeds {

namespace {

using zxtest::MessageBuilder;

struct Message {
    int id;
    MessageBuilder payload;
};

// The login and game servers' usual answers, as the scripted servers send them.
std::vector<Message> LoginRoad() {
    return {
        {32, zxtest::LoginAnswer(0, 7)},
        {50, zxtest::OnlineAnswer(1)},
        {75, zxtest::SystemListAnswer({{12, 40, 1, "North", "the north"}, {13, 2, 0, "South", "quiet"}})},
        {35, zxtest::GameLoginAnswer(6)},
        {90, zxtest::CharacterListAnswer(6, 4, {{3, "Ayla"}, {7, "Borin"}})},
    };
}

Bytes Frames(const std::vector<Message>& messages, bool wide) {
    zxtest::TestServer framer;
    framer.SetWideLengths(wide);
    Bytes out;
    for (const Message& m : messages) {
        const Bytes f = framer.Frame(m.id, m.payload.Data());
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

Bytes Compressed(const Bytes& plain) {
    uLongf size = compressBound(uLong(plain.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, plain.data(), uLong(plain.size()), 6) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

}  // namespace

std::vector<Seed> PacketSeeds() {
    // Byte 0: bit 0 wide lengths, bit 1 our cipher on, bit 2 a held game state, bit 3 a cipher start from the server
    // (the rest is then enciphered by the target); then the server's bytes.
    std::vector<Seed> seeds;
    const std::vector<Message> road = LoginRoad();
    seeds.push_back({"login_road.bin", Prefixed({0}, Frames(road, false))});
    seeds.push_back({"wide_lengths.bin", Prefixed({1}, Frames(road, true))});
    seeds.push_back({"enciphered.bin", Prefixed({8}, Frames(road, false))});
    seeds.push_back({"held_state.bin", Prefixed({4}, Frames(road, false))});
    MessageBuilder group;
    const Bytes inner = Frames({road[0], road[2], {4, MessageBuilder().U32(3).U16(1).U16(2).U16(3)}}, false);
    const Bytes packed = Compressed(inner);
    group.Bytes(packed.data(), packed.size());
    seeds.push_back({"compressed_group.bin", Prefixed({0}, Frames({{191, group}, road[1]}, false))});
    // Every field kind (the target's handlers read by number % 6).
    std::vector<Message> fields;
    for (int id = 600; id < 606; ++id)
        fields.push_back(
            {id, MessageBuilder().U8(1).U16(2).U32(3).F32(1.5f).F64(2.5).U64(4).Str("text").Str("line\n")});
    seeds.push_back({"field_kinds.bin", Prefixed({0}, Frames(fields, false))});
    return seeds;
}

std::vector<Seed> MovementUpdateSeeds() {
    // One 2047 payload each: the server time, then per character its slot, entries (flags byte first) and a 0.
    std::vector<Seed> seeds;
    MessageBuilder walk;  // deltas as words and bytes, a heading, a state: slots 0 and 1
    walk.F64(99.5).U16(0);
    walk.U8(0x15).U16(100).U8(ANIMSTATE_RUN).U16(16384).U16(20).U16(0xFFF0);
    walk.U8(0x0D).U16(50).U8(ANIMSTATE_WALK).U16(16384).U8(4).U8(0xFC);
    walk.U8(0).U16(1).U8(0x07).U16(0).U8(ANIMSTATE_IDLE).U8(STANCE_PRONE).U16(0).U8(0);
    seeds.push_back({"walk_v23.bin", walk.Data()});
    MessageBuilder jump;  // flags2: an absolute position, then a jump with velocity (x, y, z from version 19)
    jump.F64(99.5).U16(2);
    jump.U8(0x81).U8(0x01).U16(200).U8(ANIMSTATE_IDLE).F64(100).F64(200).F64(10);
    jump.U8(0x81).U8(0x02).U16(100).U8(ANIMSTATE_JUMP).F32(100).F32(0).F32(450);
    jump.U8(0x61).U16(0).U8(ANIMSTATE_LANDING).U16(0xFFEC);
    jump.U8(0);
    seeds.push_back({"jump_v23.bin", jump.Data()});
    MessageBuilder knock;  // a knockback stance without position fields, and the v23 bits of flags2
    knock.F64(99.5).U16(3);
    knock.U8(0x83).U8(0x70).U16(100).U8(ANIMSTATE_IDLE).U8(133);
    knock.U8(0x81).U8(0x0C).U16(0).U8(ANIMSTATE_STRAFE_L2).U8(0);
    knock.U8(0);
    seeds.push_back({"knockback_v23.bin", knock.Data()});
    return seeds;
}

std::vector<Seed> LobbySeeds() {
    // Byte 0: the server version (bits 0-2) and which of the shell's parts exist; byte 1: which screens are shown;
    // then messages: a 16-bit number, a 16-bit length and the payload.
    auto records = [](const std::vector<Message>& messages) {
        Bytes out;
        for (const Message& m : messages) {
            const Bytes& p = m.payload.Data();
            out.insert(out.end(), {uint8_t(m.id), uint8_t(m.id >> 8), uint8_t(p.size()), uint8_t(p.size() >> 8)});
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    const std::vector<Message> road = LoginRoad();
    std::vector<Seed> seeds;
    seeds.push_back({"login_screens.bin", Prefixed({6 | 8, 0x01 | 0x02}, records(road))});
    seeds.push_back({"char_select.bin", Prefixed({5 | 8 | 16, 0x08 | 0x10}, records({road[3], road[4]}))});
    seeds.push_back({"system_entry.bin",
                     Prefixed({6 | 8 | 32 | 64, 0x02 | 0x04 | 0x10},
                              records({road[2], {73, zxtest::SystemAddressAnswer("127.0.0.1", 7000, "ticket")}}))});
    return seeds;
}

std::vector<Seed> ScriptMathSeeds() {
    // Calls: a 16-bit function choice (low byte first, never 0xFF, which collects garbage), an argument count, the
    // arguments as pool slots (1 + byte % 32), the slot the result goes to. Pool slots 13-20 hold vectors and
    // matrices, 21-24 their components and views, 2-8 numbers.
    std::vector<Seed> seeds;
    const std::vector<std::pair<const char*, Bytes>> argumentSets = {
        {"vectors", {12, 13, 14}},
        {"matrices", {16, 18, 12}},
        {"numbers", {1, 2, 4}},
        {"views", {20, 22, 23}},
    };
    for (const auto& [name, args] : argumentSets) {
        Bytes calls;
        // More choices than there are functions: the choice wraps, so every function is called.
        for (int f = 0; f < 160; ++f) {
            if ((f & 0xFF) == 0xFF)
                continue;
            const uint8_t argc = uint8_t(1 + f % 3);
            calls.insert(calls.end(), {uint8_t(f), uint8_t(f >> 8), argc});
            for (int a = 0; a < argc; ++a)
                calls.push_back(args[size_t(a)]);
            calls.push_back(uint8_t(24 + f % 7));
            if (f % 40 == 39)
                calls.push_back(0xFF);
        }
        seeds.push_back({std::string(name) + ".bin", calls});
    }
    return seeds;
}

std::vector<Seed> OccluderSeeds() {
    // The target draws every value from the end of its input (sizes, flags, floats in ranges): any bytes are valid;
    // these give mid-range meshes and cameras of different shapes.
    std::vector<Seed> seeds;
    const std::pair<const char*, uint32_t> patterns[] = {
        {"even_walk.bin", 37}, {"odd_walk.bin", 101}, {"slow_walk.bin", 3}};
    for (const auto& [name, step] : patterns) {
        Bytes b(4096);
        uint32_t v = step;
        for (size_t i = 0; i < b.size(); ++i) {
            v = v * 1103515245u + 12345u;
            // Even bytes choose the in-range branch of the target's value draws.
            b[i] = uint8_t((v >> 16) & (step == 101 ? 0xFF : 0xFE));
        }
        seeds.push_back({name, b});
    }
    return seeds;
}

}  // namespace fuzzseeds
