// The demo's attributes: the definitions (2100, the companions' vitals among them) and the player's values (2015)
// sent on entry, spent AP (2105) answered and applied with the new totals (a first spend also grants one full respec,
// so the respec can be tried), both respec steps (2316) answered as accepted, and augment requests (2410) answered
// with success.
#include <array>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kDefineAttributes = 2100,
    kSpendAp = 2105,
    kRespec = 2316,
    kAugmentItem = 2410,
};
constexpr int32_t kUnspentAp = 18, kTotalAp = 19, kFullRespecs = 222;

struct DemoAttribute {
    int32_t id;
    char type;
    const char* name;
    int32_t formula1;
    uint16_t percent1;
    int32_t formula2;
    uint16_t percent2;
    const char* description;
    int32_t value, base;  // the player's values on entry
};

// Attributes (level 4: 14..21), skills and a mutation derived from them, a tradeskill, and the AP and respec counts.
const DemoAttribute kAttributes[] = {
    {1, 'A', "Strength", 0, 0, 0, 0, "Physical power.", 16, 16},
    {3, 'A', "Coordination", 0, 0, 0, 0, "Hand and eye.", 16, 16},
    {4, 'A', "Intelligence", 0, 0, 0, 0, "Reasoning.", 15, 15},
    {8, 'A', "Perception", 0, 0, 0, 0, "Awareness.", 15, 15},
    {36, 'S', "Pistol", 3, 50, 8, 25, "Handguns.", 14, 2},
    {87, 'S', "Rifle", 3, 50, 8, 25, "Long guns.", 13, 1},
    {60, 'M', "Regeneration", 4, 25, 1, 25, "Healing over time.", 8, 0},
    {160, 'T', "Weaponsmithing", 4, 50, 3, 50, "Making weapons.", 12, 12},
    {kUnspentAp, 'C', "UNSPENTAP", 0, 0, 0, 0, "", 20, 20},
    {kTotalAp, 'C', "TOTALAP", 0, 0, 0, 0, "", 40, 40},
    {kFullRespecs, 'C', "FULLRESPECS", 0, 0, 0, 0, "", 0, 0},
};

// Defined without a value of the player's: the vitals the demo gives its companions (demo_companions.cpp), health
// (13) and stamina (12), which their vitals windows show as bars and no attribute list shows (hidden, flag 4).
constexpr int32_t kHiddenAttribute = 4;
const struct {
    int32_t id;
    const char* name;
} kVitalAttributes[] = {{12, "Stamina"}, {13, "Health"}};

std::vector<uint8_t> AttributeUpdate(const std::vector<std::array<int32_t, 3>>& rows) {
    MessageBuilder m;
    m.U16(kDemoPlayerSlot).I32(int32_t(rows.size()));
    for (const auto& [id, value, base] : rows)
        m.I32(id).I32(value).I32(base);
    return m.Data();
}

}  // namespace

void DemoServer::SendAttributes() {
    MessageBuilder defs;
    for (const DemoAttribute& a : kAttributes) {
        defs.I32(a.id).I32(0).U8(uint8_t(a.type)).Str(a.name);
        defs.U8(0).I32(a.formula1).U16(a.percent1).I32(a.formula2).U16(a.percent2).I32(0).I32(0).Str(a.description);
    }
    for (const auto& v : kVitalAttributes) {
        defs.I32(v.id).I32(kHiddenAttribute).U8('V').Str(v.name);
        defs.U8(0).I32(0).U16(0).I32(0).U16(0).I32(0).I32(0).Str("");
    }
    game_.SendMessage(kDefineAttributes, defs.Data());
    std::vector<std::array<int32_t, 3>> rows;
    for (const DemoAttribute& a : kAttributes) {
        attributes_[a.id] = {a.value, a.base};
        rows.push_back({a.id, a.value, a.base});
    }
    game_.SendMessage(kCharAttribute, AttributeUpdate(rows));
}

bool DemoServer::OnAttributeMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kSpendAp: {
            const int32_t id = int32_t(r.U32());
            const int32_t points = int32_t(r.U32());
            if (r.Failed())
                return true;
            Event("ap " + std::to_string(id) + " " + std::to_string(points));
            auto it = attributes_.find(id);
            const int32_t cost = id <= 30 ? 5 : 1;
            const bool ok = it != attributes_.end() && points > 0 && points * cost <= attributes_[kUnspentAp][0];
            game_.SendMessage(kSpendAp, MessageBuilder().I32(ok ? 1 : -1).Data());
            if (!ok)
                return true;
            it->second[0] += points;
            it->second[1] += points;
            attributes_[kUnspentAp][0] -= points * cost;
            attributes_[kUnspentAp][1] = attributes_[kUnspentAp][0];
            attributes_[kFullRespecs] = {1, 1};
            game_.SendMessage(kCharAttribute,
                              AttributeUpdate({{id, it->second[0], it->second[1]},
                                               {kUnspentAp, attributes_[kUnspentAp][0], attributes_[kUnspentAp][1]},
                                               {kFullRespecs, 1, 1}}));
            return true;
        }
        case kRespec: {
            const uint8_t kind = r.U8();
            const int32_t count = int32_t(r.U32());
            if (r.Failed())
                return true;
            Event("respec " + std::to_string(kind) + " " + std::to_string(count));
            // A preview lists no knowledges; a submit uses the full respec up.
            game_.SendMessage(kRespec, MessageBuilder().U8(kind).I32(0).I32(0).Data());
            if (kind == 1 || kind == 3) {
                attributes_[kFullRespecs] = {0, 0};
                game_.SendMessage(kCharAttribute, AttributeUpdate({{kFullRespecs, 0, 0}}));
            }
            return true;
        }
        case kAugmentItem: {
            std::string line = "augment";
            for (int i = 0; i < 4; ++i)
                line += " " + std::to_string(int32_t(r.U32()));
            if (r.Failed())
                return true;
            Event(line);
            game_.SendMessage(kAugmentItem, MessageBuilder().I32(1).Data());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
