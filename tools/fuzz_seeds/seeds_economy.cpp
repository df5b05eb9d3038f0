// Seeds of the auction reply target: every reply the demo's auction house builds, at data versions 24 (no totals
// in My Bids and My Auctions), 26 (the detail block's extra word) and 31 (sellers and dye words).
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/scripted_server/demo_server.h"

namespace fuzzseeds {

std::vector<Seed> AuctionReplySeeds() {
    std::vector<Seed> seeds;
    for (int version : {24, 26, 31}) {
        int n = 0;
        for (const auto& [id, payload] : zxtest::DemoAuctionSamples(version)) {
            // Byte 0 picks the reply (3020 + byte mod 13), byte 1 the version (22 + byte mod 12).
            Bytes bytes = {uint8_t(id - 3020), uint8_t(version - 22)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            char name[48];
            std::snprintf(name, sizeof name, "v%d_%02d_%d.bin", version, ++n, id);
            seeds.push_back({name, bytes});
        }
    }
    return seeds;
}

// Seeds of the mail target: every reply the demo's mailbox builds at data versions 24, 26 and 31. Byte 0 picks the
// message (3000 + byte mod 10), byte 1 keeps the payload's own request number (0), byte 2 the version.
std::vector<Seed> MailSeeds() {
    std::vector<Seed> seeds;
    for (int version : {24, 26, 31}) {
        int n = 0;
        for (const auto& [id, payload] : zxtest::DemoMailSamples(version)) {
            Bytes bytes = {uint8_t(id - 3000), 0, uint8_t(version - 22)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            char name[48];
            std::snprintf(name, sizeof name, "v%d_%02d_%d.bin", version, ++n, id);
            seeds.push_back({name, bytes});
        }
    }
    return seeds;
}

// Seeds of the guild target: every reply the demo's guild side builds at data versions 14 and 15, each handed on
// as the awaited reply. Byte 0 picks the message (313-317 as 0-4, 3040-3089 as 5-54), byte 1 the awaited reply (its
// index in the target's table), byte 2 the versions (bit 0: data 15, bit 1: member 3).
std::vector<Seed> GuildMessageSeeds() {
    // The target's table of awaited replies.
    static const int kReplies[] = {0,    3040, 315,  3054, 316,  317,  3041, 3042, 3046, 3048,
                                   3055, 3059, 3061, 3063, 3065, 3069, 3075, 3076, 3077};
    std::vector<Seed> seeds;
    for (int version : {14, 15}) {
        int n = 0;
        for (const auto& [id, payload] : zxtest::DemoGuildSamples(version, 3)) {
            uint8_t awaited = 0;
            for (size_t i = 0; i < std::size(kReplies); ++i)
                if (kReplies[i] == id)
                    awaited = uint8_t(i);
            const uint8_t pick = uint8_t(id < 3040 ? id - 313 : id - 3040 + 5);
            Bytes bytes = {pick, awaited, uint8_t((version >= 15 ? 1 : 0) | 2)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            char name[48];
            std::snprintf(name, sizeof name, "v%d_%02d_%d.bin", version, ++n, id);
            seeds.push_back({name, bytes});
        }
    }
    return seeds;
}

// Seeds of the duel and score target: the duel messages the demo sends (the resolved challenge, the accept with its
// times, the win, a long-form challenge and a pending duel's expiry) and every blood-sports board of
// "/demo bloodsports", each alone and all of them in one input. A message is a byte that picks 3090-3092 (0-2) or the
// sub-kind's place in the target's list (3 on), two bytes of length and the payload.
std::vector<Seed> DuelScoreSeeds() {
    static const int kSubKinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 14};
    // One message of the target's input: the pick, the payload's length (two bytes, little-endian) and the payload.
    const auto message = [](uint8_t pick, const Bytes& payload) {
        Bytes bytes = {pick, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    std::vector<Seed> seeds = {
        {"3090_short.bin", message(0, {40, 0})},
        {"3090_long.bin", message(0, {0xBC, 2, 0, 0, 1, 0, 0, 0xA0, 'H', 'o', 'u', 'n', 'd', 0, 12, 0})},
        {"3091_accept.bin", message(1, {0xBC, 2, 0, 0, 1, 0, 0, 0xA0, 1, 0, 0, 0, 0, 0, 0x40, 0x8F, 0x40, 0, 0, 0,
                                        0, 0, 0x50, 0x91, 0x40})},
        {"3092_won.bin", message(2, {1})},
        {"3092_expired.bin", message(2, {12, 0xBC, 2, 0, 0, 1, 0, 0, 0xA0})},
    };
    // Every blood-sports message of the demo alone, and all of them in their order as one input (the rows and cells
    // need the board before them).
    Bytes all, firstBoard;
    int n = 0, count = 0;
    for (const auto& [id, payload] : zxtest::DemoBloodSportSamples("Ranger")) {
        // The payload after the envelope (match value, flag) and the sub-kind.
        if (id != 2312 || payload.size() < 13)
            continue;
        const int sub = payload[9] | payload[10] << 8;
        uint8_t pick = 0;
        for (size_t i = 0; i < std::size(kSubKinds); ++i)
            if (kSubKinds[i] == sub)
                pick = uint8_t(3 + i);
        const Bytes one = message(pick, Bytes(payload.begin() + 13, payload.end()));
        char name[32];
        std::snprintf(name, sizeof name, "board_%02d_%d.bin", ++n, sub);
        seeds.push_back({name, one});
        if (sub == 2 && firstBoard.empty())
            firstBoard = one;
        if (++count <= 16)
            all.insert(all.end(), one.begin(), one.end());
    }
    seeds.push_back({"board_all.bin", all});
    const Bytes cells = message(5, {1, 1, 0, 1, 40, 0, 0, 0});
    Bytes boardThenCells = firstBoard;
    boardThenCells.insert(boardThenCells.end(), cells.begin(), cells.end());
    seeds.push_back({"cells.bin", cells});
    seeds.push_back({"board_cells.bin", boardThenCells});
    seeds.push_back({"objective.bin", message(8, {2, 100, 'C', 'a', 'p', 0, 40})});
    return seeds;
}

// Seeds of the crafting target: every crafting and definition message the demo builds at data versions 23 (five
// components without groups) and 30. Byte 0 picks the message by its place in the target's list, byte 1 the version.
std::vector<Seed> CraftingSeeds() {
    static const int kNumbers[] = {2090, 2091, 2092, 2093, 2125, 2126, 2180, 2181, 2183, 2313};
    std::vector<Seed> seeds;
    for (int version : {23, 30}) {
        int n = 0;
        for (const auto& [id, payload] : zxtest::DemoCraftingSamples(version)) {
            const int* at = std::find(std::begin(kNumbers), std::end(kNumbers), id);
            Bytes bytes = {uint8_t(at - std::begin(kNumbers)), uint8_t(version - 19)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            char name[48];
            std::snprintf(name, sizeof name, "v%d_%02d_%d.bin", version, ++n, id);
            seeds.push_back({name, bytes});
        }
    }
    return seeds;
}

// The demo's team, raid and trade replies at an old and the current data version; byte 0 picks the number (2140-2156,
// then 2300-2311), byte 1 the version.
std::vector<Seed> TeamSeeds() {
    std::vector<Seed> seeds;
    for (int version : {21, 30}) {
        int n = 0;
        for (const auto& [id, payload] : zxtest::DemoTeamSamples(version)) {
            const int pick = id >= 2300 ? 17 + (id - 2300) : id - 2140;
            Bytes bytes = {uint8_t(pick), uint8_t(version - 19)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            char name[48];
            std::snprintf(name, sizeof name, "v%d_%02d_%d.bin", version, ++n, id);
            seeds.push_back({name, bytes});
        }
    }
    return seeds;
}

// The demo's mission, offer, turn-in and objective messages at an old and the current data version; byte 0 picks the
// number by its place in the target's list, byte 1 the version.
std::vector<Seed> MissionSeeds() {
    static const int kNumbers[] = {2033, 2034, 2035, 2037, 2038, 2101, 2102, 2210, 2211, 2212};
    std::vector<Seed> seeds;
    for (int version : {19, 30}) {
        int n = 0;
        for (const auto& [id, payload] : zxtest::DemoMissionSamples(version)) {
            const uint8_t pick = uint8_t(std::find(std::begin(kNumbers), std::end(kNumbers), id) - kNumbers);
            Bytes bytes = {pick, uint8_t(version - 19)};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            char name[48];
            std::snprintf(name, sizeof name, "v%d_%02d_%d.bin", version, ++n, id);
            seeds.push_back({name, bytes});
        }
    }
    return seeds;
}

}  // namespace fuzzseeds
