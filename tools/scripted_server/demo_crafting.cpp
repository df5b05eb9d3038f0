// The demo's crafting: once the scene is done, the definition tables (a facility, an ammunition, two tags, a label, a
// harvest node and a placeable model), a gunsmithing knowledge and three recipes: "Tonic Flask" from two bandages
// (craftable from the demo pack), "Rifle Rounds" from five flasks (the pack holds three) and "Long Rifle", above the
// player's skill. A craft of the flask is accepted (2091), runs three seconds later and finishes after its six seconds
// (2092); Complete (2094) hands over the flask and removes the craft (2093), as does an abort (2093); a pause or resume
// (2095) is answered with the craft's new state. Other crafts are refused with "Missing a component.". Each request is
// an event line, and so are the trade requests (2141-2144), which no partner answers.
#include <string>

#include "tools/sample_data/sample_items.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kDefineRecipe = 2090,
    kAddCraft = 2091,
    kUpdateCraft = 2092,
    kRemoveCraft = 2093,
    kCompleteCraft = 2094,
    kPauseCraft = 2095,
    kDefineAmmo = 2125,
    kDefineFacility = 2126,
    kTradeItem = 2141,
    kTradeCredits = 2142,
    kTradeAccept = 2143,
    kTradeCancel = 2144,
    kDefineHarvestNode = 2180,
    kDefineUserModel = 2181,
    kDefineTag = 2183,
    kDefineLabel = 2313,
};
constexpr int32_t kCraftKnowledge = 32;
constexpr int32_t kCraftSkill = 160;  // Weaponsmithing
constexpr int32_t kMissingComponent = -3;
// Long enough for a client on a loaded machine to show the craft pending before it runs.
constexpr double kRunDelay = 3.0;
constexpr uint32_t kFirstCraftId = 880;

struct Component {
    int32_t baseId, count;
};
struct DemoRecipe {
    int32_t id;
    int32_t productBase;
    int32_t level;
    int32_t required, noGain, trivial;
    int32_t time;  // tenths of a second
    Component components[2];
    int32_t toolBase, toolLevel;
};
constexpr DemoRecipe kRecipes[] = {
    {9001, 1300, 1, 5, 30, 20, 60, {{1739, 2}, {0, 0}}, 0, 0},
    {9002, 1400, 2, 8, 30, 20, 80, {{1300, 5}, {0, 0}}, 0, 0},
    {9003, 140, 5, 40, 70, 60, 300, {{1201, 1}, {1400, 10}}, 140, 3},
};

// 2090 at the data version: three components at 24 and above (count byte, group ids), five below.
std::vector<uint8_t> DefineRecipe(const DemoRecipe& r, int version) {
    const sample_data::SampleItem* product = sample_data::FindSampleItem(r.productBase);
    MessageBuilder m;
    m.I32(r.id).I32(0).I32(r.productBase).I32(r.level).I32(product ? product->objectId : 0);
    m.Str(product ? product->name : "");
    m.I32(kCraftKnowledge).I32(r.required).I32(0).I32(r.noGain).I32(r.trivial).I32(r.time).I32(0);
    m.I32(0).I32(0).I32(0);
    const int count = version >= 24 ? 3 : 5;
    if (version >= 24)
        m.U8(uint8_t(count));
    for (int i = 0; i < count; ++i) {
        const Component c = i < 2 ? r.components[i] : Component{0, 0};
        m.I32(c.baseId).I32(c.count);
        if (version >= 24)
            m.I32(0);
    }
    m.I32(r.toolBase);
    if (r.toolBase != 0)
        m.I32(r.toolLevel);
    m.I32(0);
    m.U16(1);
    return m.Data();
}

std::vector<uint8_t> Craft(uint32_t low, int32_t recipe, int32_t flags, int32_t duration, int32_t progress) {
    return MessageBuilder().U32(low).U32(kServerUidHigh).I32(recipe).I32(flags).F64(0).I32(duration).I32(progress).Data();
}

std::vector<uint8_t> CraftUpdate(uint32_t low, int32_t flags, int32_t duration, int32_t progress) {
    return MessageBuilder().U32(low).U32(kServerUidHigh).I32(flags).I32(duration).I32(progress).Data();
}

}  // namespace

std::vector<std::pair<int, std::vector<uint8_t>>> DemoCraftingSamples(int dataVersion) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    out.push_back({kDefineFacility, MessageBuilder().I32(5).Str("Gunsmith's Bench").Data()});
    out.push_back({kDefineAmmo, MessageBuilder().I32(1400).Str("Rifle Rounds").Data()});
    out.push_back({kDefineTag, MessageBuilder().U16(7).Str("Scout").U16(8).Str("Smith").Data()});
    out.push_back({kDefineLabel, MessageBuilder().I32(3).Str("Workshop").Data()});
    out.push_back({kDefineHarvestNode,
                   MessageBuilder().I32(12).I32(kCraftKnowledge).Str("Iron Seam").I32(kCraftSkill).I32(1).I32(2).I32(3).I32(4).Data()});
    out.push_back({kDefineUserModel, MessageBuilder().I32(601).I32(1201).I32(1).I32(25).I32(2).Str("Camp Chair").Data()});
    for (const DemoRecipe& r : kRecipes)
        out.push_back({kDefineRecipe, DefineRecipe(r, dataVersion)});
    out.push_back({kAddCraft, Craft(kFirstCraftId, kRecipes[0].id, 0, kRecipes[0].time, 0)});
    out.push_back({kAddCraft, MessageBuilder().I32(0).I32(kMissingComponent).Data()});
    out.push_back({kUpdateCraft, CraftUpdate(kFirstCraftId, 1, kRecipes[0].time, 0)});
    out.push_back({kRemoveCraft, MessageBuilder().U32(kFirstCraftId).U32(kServerUidHigh).Data()});
    return out;
}

void DemoServer::SendCrafting() {
    game_.SendMessage(kAddKnowledge, MessageBuilder()
                                         .I32(kCraftKnowledge)
                                         .Str("Field Gunsmithing")
                                         .Str("Making flasks, rounds and rifles at camp.")
                                         .I32(kCraftSkill)
                                         .Data());
    for (const auto& [id, payload] : DemoCraftingSamples(kServerVersion))
        if (id != kAddCraft && id != kUpdateCraft && id != kRemoveCraft)
            game_.SendMessage(id, payload);
}

void DemoServer::SendCraftUpdates(double now) {
    for (DemoCraft& c : crafts_) {
        if (c.runAt >= 0 && now >= c.runAt) {
            c.runAt = -1;
            c.flags = 1;
            c.startedAt = now;
            game_.SendMessage(kUpdateCraft, CraftUpdate(c.low, c.flags, c.duration, 0));
        }
        if (c.flags == 1 && now >= c.startedAt + c.duration / 10.0) {
            c.flags = 2;
            game_.SendMessage(kUpdateCraft, CraftUpdate(c.low, c.flags, c.duration, c.duration));
        }
    }
}

bool DemoServer::OnCraftingMessage(const ReceivedMessage& m, double now) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kAddCraft: {
            const int32_t recipe = int32_t(r.U32());
            Event("craft 2091 " + std::to_string(recipe));
            if (r.Failed())
                return true;
            if (recipe != kRecipes[0].id) {
                game_.SendMessage(kAddCraft, MessageBuilder().I32(0).I32(kMissingComponent).Data());
                return true;
            }
            DemoCraft c;
            c.low = kFirstCraftId + nextCraft_++;
            c.recipe = recipe;
            c.duration = kRecipes[0].time;
            c.runAt = now + kRunDelay;
            crafts_.push_back(c);
            game_.SendMessage(kAddCraft, Craft(c.low, recipe, 0, c.duration, 0));
            return true;
        }
        case kRemoveCraft:
        case kCompleteCraft: {
            const uint32_t low = r.U32(), high = r.U32();
            Event("craft " + std::to_string(m.id) + " " + std::to_string(low) + " " + std::to_string(high));
            for (auto it = crafts_.begin(); it != crafts_.end(); ++it) {
                if (it->low != low || r.Failed())
                    continue;
                if (m.id == kCompleteCraft && it->flags == 2)
                    AddToPack(kRecipes[0].productBase, 0, 0);
                crafts_.erase(it);
                game_.SendMessage(kRemoveCraft, MessageBuilder().U32(low).U32(kServerUidHigh).Data());
                break;
            }
            return true;
        }
        case kPauseCraft: {
            const uint32_t low = r.U32(), high = r.U32();
            const uint8_t pause = r.U8();
            Event("craft 2095 " + std::to_string(low) + " " + std::to_string(high) + " " + std::to_string(pause));
            for (DemoCraft& c : crafts_) {
                if (c.low != low || r.Failed() || c.flags == 2)
                    continue;
                c.flags = pause ? 0x101 : 1;
                game_.SendMessage(kUpdateCraft, CraftUpdate(c.low, c.flags, c.duration, 0));
            }
            return true;
        }
        case kTradeItem: {
            const uint8_t slot = r.U8(), packSlot = r.U8();
            const uint32_t item = r.U32();
            const int16_t count = int16_t(r.U16());
            Event("trade 2141 " + std::to_string(slot) + " " + std::to_string(packSlot) + " " + std::to_string(item) +
                  " " + std::to_string(count));
            return true;
        }
        case kTradeCredits:
            Event("trade 2142 " + std::to_string(int32_t(r.U32())));
            return true;
        case kTradeAccept:
            Event("trade 2143");
            return true;
        case kTradeCancel:
            Event("trade 2144");
            return true;
        default:
            return false;
    }
}

}  // namespace zxtest
