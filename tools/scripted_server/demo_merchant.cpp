// The demo's merchant and vault keeper: the merchant's wares (2050) and its buy and sell answers (2054, 2055, 2078),
// the vault's contents "3 / 64" (2070) and withdraws (2071, the guild vault's by demo_guild.cpp); each request is
// logged as an event line. The merchant takes chips and pays a quarter of an item's value; what it bought it offers
// back (2077) at that price.
#include <string>

#include "tools/sample_data/sample_items.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kSalesItems = 2050,
    kSell = 2055,
    kVaultItems = 2070,
    kWithdraw = 2071,
    kBuybackItems = 2077,
    kBuyback = 2078,
};
constexpr int32_t kSellPercent = 25;
constexpr int16_t kVaultCapacity = 64;

// The merchant's wares: buy-page slot, sample item, price.
constexpr struct {
    uint8_t slot;
    int32_t baseId;
    int32_t cost;
} kWares[] = {{0, 1739, 15}, {1, 1300, 40}, {2, 1400, 2}};

// The vault's three items: vault slot, sample item, count.
constexpr struct {
    uint8_t slot;
    int32_t baseId;
    uint16_t count;
} kVaultItems3[] = {{0, 1739, 5}, {1, 1201, 1}, {4, 1300, 2}};
constexpr int32_t kWareIdBase = 76000, kVaultIdBase = 77000;

std::string Uid(uint32_t low, uint32_t high) {
    return std::to_string(low) + " " + std::to_string(high);
}

// What the merchant pays a quarter of, by sample item.
constexpr struct {
    int32_t baseId;
    int32_t value;
} kValues[] = {{1739, 20}, {1201, 120}, {1300, 40}, {1400, 2}, {140, 400}};

}  // namespace

void DemoServer::PricePack() {
    for (PackEntry& e : pack_)
        for (const auto& v : kValues)
            if (e.itemId != 0 && e.baseId == v.baseId)
                e.value = v.value;
    for (bool& holds : vaultHolds_)
        holds = true;
}

bool DemoServer::AddToPack(int32_t baseId, uint16_t count, int32_t value, int32_t at) {
    const sample_data::SampleItem* s = sample_data::FindSampleItem(baseId);
    if (!s || at < -1 || at >= int32_t(pack_.size()))
        return false;
    for (size_t i = 0; i < pack_.size(); ++i) {
        if (pack_[i].itemId != 0 || (at >= 0 && i != size_t(at)))
            continue;
        PackEntry& e = pack_[i];
        e = PackEntry();
        e.slot = uint8_t(i);
        e.itemId = nextItemId_++;
        e.baseId = s->baseId;
        e.name = s->name;
        e.model = s->objectId;
        e.location = s->slotMask;
        e.count = count;
        e.condition = 100;
        e.fatigue = 0xFFFF;
        e.value = value;
        e.extraValue = s->weight;  // grams a unit
        SendPackSlots({int(i)});
        return true;
    }
    return false;
}

bool DemoServer::OnMerchantMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kSalesItems: {
            const uint32_t low = r.U32(), high = r.U32();
            Event("merchant 2050 " + Uid(low, high));
            if (r.Failed() || low != kDemoMerchantUid || high != kServerUidHigh)
                return true;  // the visit's end (0, 0) and other merchants: nothing to answer
            MessageBuilder answer;
            answer.U32(low).U32(high).I32(kSellPercent);
            for (const auto& w : kWares) {
                const sample_data::SampleItem* s = sample_data::FindSampleItem(w.baseId);
                answer.U8(w.slot).I32(kWareIdBase + w.slot).I32(w.baseId).Str(s->name).I32(s->objectId);
                answer.U16(0).U16(1).I32(w.cost);
            }
            game_.SendMessage(kSalesItems, answer.Data());
            return true;
        }
        case kBuy: {
            const uint32_t low = r.U32(), high = r.U32();
            const uint8_t slot = r.U8();
            const int32_t itemId = int32_t(r.U32());
            const uint16_t quantity = r.U16();
            Event("merchant 2054 " + Uid(low, high) + " " + std::to_string(slot) + " " + std::to_string(itemId) + " " +
                  std::to_string(quantity));
            if (r.Failed())
                return true;
            for (const auto& w : kWares)
                if (w.slot == slot && kWareIdBase + w.slot == itemId)
                    AddToPack(w.baseId, quantity > 1 ? quantity : 0, w.cost);
            return true;
        }
        case kSell: {
            const uint32_t low = r.U32(), high = r.U32();
            const uint16_t slot = r.U16(), quantity = r.U16();
            Event("merchant 2055 " + Uid(low, high) + " " + std::to_string(slot) + " " + std::to_string(quantity));
            if (r.Failed() || slot >= pack_.size() || pack_[slot].itemId == 0)
                return true;
            // The whole slot is sold (or the quantity of a stack); the emptied slot comes back empty.
            PackEntry& e = pack_[slot];
            // The sold item (or the part of the stack) is offered back in the next buy-back row.
            PackEntry sold = e;
            if (quantity != 0 && quantity < e.count)
                sold.count = quantity;
            sold.value = e.value * kSellPercent / 100 * (sold.count > 1 ? sold.count : 1);
            buyback_.push_back(sold);
            MessageBuilder offer;
            offer.U8(uint8_t(buyback_.size() - 1)).I32(sold.itemId).I32(sold.baseId).Str(sold.name).I32(sold.model);
            offer.U16(0).U16(sold.count).I32(sold.value);
            if (quantity != 0 && quantity < e.count) {
                e.count = uint16_t(e.count - quantity);
            } else {
                e = PackEntry();
                e.slot = uint8_t(slot);
            }
            SendPackSlots({int(slot)});
            game_.SendMessage(kBuybackItems, offer.Data());
            return true;
        }
        case kBuyback: {
            const uint32_t low = r.U32(), high = r.U32();
            const uint8_t slot = r.U8();
            const int32_t itemId = int32_t(r.U32());
            Event("merchant 2078 " + Uid(low, high) + " " + std::to_string(slot) + " " + std::to_string(itemId));
            if (r.Failed() || slot >= buyback_.size() || buyback_[slot].itemId != itemId)
                return true;
            // The item goes back into the pack and its row leaves the buy-back list (the rows below move up).
            const PackEntry back = buyback_[slot];
            buyback_.erase(buyback_.begin() + slot);
            AddToPack(back.baseId, back.count, back.value);
            game_.SendMessage(kBuybackItems, MessageBuilder().U8(slot).I32(0).Data());
            return true;
        }
        case kVaultItems: {
            const uint8_t mode = r.U8();
            const uint32_t low = r.U32(), high = r.U32();
            Event("vault 2070 " + std::to_string(mode) + " " + Uid(low, high));
            if (r.Failed() || low != kDemoVaultUid || high != kServerUidHigh)
                return true;  // "Vault Done:" (0, 0): nothing to answer
            if (mode == 2) {
                SendGuildVault(low, high);
                return true;
            }
            MessageBuilder answer;
            answer.U32(low).U32(high).U8(0).U16(uint16_t(kVaultCapacity));
            for (const auto& v : kVaultItems3) {
                if (!vaultHolds_[&v - kVaultItems3])
                    continue;
                const sample_data::SampleItem* s = sample_data::FindSampleItem(v.baseId);
                answer.U8(v.slot).I32(kVaultIdBase + v.slot).I32(v.baseId).I32(s->objectId).I32(0).U16(v.count);
                answer.I32(0).U8(100).U8(0).U16(0xFFFF);  // flag word, condition bytes, fatigue (data version 30)
            }
            game_.SendMessage(kVaultItems, answer.Data());
            return true;
        }
        case kWithdraw: {
            const uint8_t slot = r.U8();
            // A withdrawal from the guild vault names the item's instance id before the two words.
            if (r.Left() >= 8) {
                const int32_t itemId = int32_t(r.U32());
                Event("vault 2071 guild " + std::to_string(slot) + " " + std::to_string(itemId));
                const bool done = !r.Failed() && WithdrawFromGuildVault(slot, itemId);
                game_.SendMessage(kWithdraw, MessageBuilder().U8(slot).U8(done ? 1 : 0).Data());
                return true;
            }
            Event("vault 2071 " + std::to_string(slot));
            int8_t result = 0;
            for (const auto& v : kVaultItems3) {
                bool& holds = vaultHolds_[&v - kVaultItems3];
                if (v.slot == slot && holds && !r.Failed() && AddToPack(v.baseId, v.count > 1 ? v.count : 0, 0)) {
                    holds = false;
                    result = 1;
                }
            }
            game_.SendMessage(kWithdraw, MessageBuilder().U8(slot).U8(uint8_t(result)).Data());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
