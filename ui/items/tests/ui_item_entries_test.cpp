// The UI manager's item entry points against a recording stand-in of the item windows and the real record maker:
// each reaches its window entry with its arguments (the record built from them), the pack's held record takes only
// the three values, and a missing window or record maker leaves every entry point at nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/entities/entity_links.h"
#include "gui/windows/game_window.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/tests/items_fixture.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

// What the windows were told, in order; the records they hold (the pack, the vault, the companion bags).
struct Windows {
    std::vector<std::string> calls;
    std::map<int32_t, ItemRecord> pack, vault, bags;
};
Windows* g_entryWindows = nullptr;

std::string Str(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string Describe(const ItemRecord& r) {
    return Str(
        "[id=%d owner=%d name=%s model=%d charges=%d loc=%d ammo=%d props=%u cat=%d count=%u cond=%u min=%u "
        "flags=%u value=%d grade=%d extra=%d fatigue=%u crafter=%u:%u dye=%x]",
        r.itemId, r.baseId, r.name, r.modelId, r.charges, r.equipMask, r.ammoType, r.properties, r.category, r.count,
        r.condition, r.minCondition, r.stateFlags, r.value, r.grade, r.extraValue, r.fatigue, r.crafter.low,
        r.crafter.high, r.dyeWord);
}

void EntryCall(const std::string& text) {
    g_entryWindows->calls.push_back(text);
}

ItemRecord* Held(std::map<int32_t, ItemRecord>& list, int32_t key) {
    return list.count(key) ? &list[key] : nullptr;
}

void InstallWindows() {
    ItemWindowLinks& w = ItemWindows();
    w.packSetItem = [](int32_t slot, const ItemRecord& r) {
        g_entryWindows->pack[slot] = r, EntryCall(Str("pack set %d ", slot) + Describe(r));
    };
    w.packItem = [](int32_t slot) { return EntryCall(Str("pack item %d", slot)), Held(g_entryWindows->pack, slot); };
    w.packRefreshSlot = [](int32_t delta, int32_t slot, bool count, bool flags) {
        EntryCall(Str("pack refresh %d %d %d%d", delta, slot, count, flags));
    };
    w.merchantSetItem = [](int32_t slot, const ItemRecord& r, int32_t cost, uint16_t v1, uint16_t v2, bool buyback) {
        EntryCall(Str("merchant set %d cost=%d v1=%u v2=%u buyback=%d ", slot, cost, v1, v2, buyback) + Describe(r));
    };
    w.merchantClearSlot = [](int32_t slot, bool buyback) { EntryCall(Str("merchant clear %d %d", slot, buyback)); };
    w.corpseSetItem = [](int32_t slot, const ItemRecord& r) { EntryCall(Str("corpse set %d ", slot) + Describe(r)); };
    w.corpseClearSlot = [](int32_t slot) { EntryCall(Str("corpse clear %d", slot)); };
    w.vaultSetItem = [](int32_t slot, const ItemRecord& r, bool second) {
        g_entryWindows->vault[slot] = r, EntryCall(Str("vault set %d second=%d ", slot, second) + Describe(r));
    };
    w.vaultItem = [](int32_t slot) { return EntryCall(Str("vault item %d", slot)), Held(g_entryWindows->vault, slot); };
    w.vaultUpdateSlot = [](int32_t slot, int32_t value) { EntryCall(Str("vault update %d %d", slot, value)); };
    w.companionSetItem = [](int32_t bag, int32_t slot, const ItemRecord& r) {
        g_entryWindows->bags[bag * 1000 + slot] = r, EntryCall(Str("bag set %d %d ", bag, slot) + Describe(r));
    };
    w.companionItem = [](int32_t bag, int32_t slot) {
        return EntryCall(Str("bag item %d %d", bag, slot)), Held(g_entryWindows->bags, bag * 1000 + slot);
    };
    w.companionTakeItem = [](int32_t bag, int32_t slot) {
        return EntryCall(Str("bag take %d %d", bag, slot)), Held(g_entryWindows->bags, bag * 1000 + slot);
    };
    w.companionSwapSlots = [](int32_t bag, int32_t a, int32_t b) { EntryCall(Str("bag swap %d %d %d", bag, a, b)); };
    w.companionClearSlot = [](int32_t bag, int32_t slot) { EntryCall(Str("bag clear %d %d", bag, slot)); };
    w.companionCancelSplit = [](int32_t bag) { EntryCall(Str("bag split %d", bag)); };
    w.tradeSetItem = [](int32_t slot, const ItemRecord& r) { EntryCall(Str("trade set %d ", slot) + Describe(r)); };
    w.tradeClearSlot = [](int32_t slot) { EntryCall(Str("trade clear %d", slot)); };
}

// A dyeable template: its object definition has the first dye channel (bit 24 of the record's dye word).
constexpr int32_t kCoat = 0x42;

struct EntryCase {
    const char* name;
    std::function<const void*(UIMgr&)> call;  // the entry point's answer (null for the void ones)
    std::vector<std::string> calls;
    // Where the answer must point: 'p' the pack's record of slot 3, 'v' the vault's of slot 6, 'b' the pet bag's of
    // slot 2 and 'g' of slot 5, 'm' the mount bag's of slot 1 and 't' of slot 4, 'n' null.
    char answer;
};

const EntryCase kEntryCases[] = {
    {"SetPackItem",
     [](UIMgr& ui) -> const void* {
         return ui.SetPackItem(7, 3, 101, "Pistol", 0x10005, 12, 27, 4, 0x20000u, 9, 5, 250, 66, 10, 90, 2, 3);
     },
     {"pack item 3",
      "pack set 3 [id=101 owner=7 name=Pistol model=65541 charges=12 loc=27 ammo=4 props=131072 cat=9 count=5 "
      "cond=90 min=10 flags=2 value=250 grade=3 extra=66 fatigue=65535 crafter=0:0 dye=0]",
      "pack item 3"},
     'p'},
    {"GetPackSlot", [](UIMgr& ui) -> const void* { return ui.GetPackSlot(3); }, {"pack item 3"}, 'p'},
    // The count is cut to its low 16 bits; a condition of 1 or less leaves the record's.
    {"SetMerchantItem",
     [](UIMgr& ui) -> const void* {
         return ui.SetMerchantItem(2, 9, 55, "Rope", 0x11, 120, 0x10005, 1, true), nullptr;
     },
     {"merchant set 2 cost=120 v1=5 v2=1 buyback=1 [id=55 owner=9 name=Rope model=17 charges=0 loc=0 ammo=0 props=0 "
      "cat=0 count=5 cond=0 min=0 flags=0 value=120 grade=0 extra=0 fatigue=65535 crafter=0:0 dye=0]"},
     'n'},
    {"SetMerchantItemWithCondition",
     [](UIMgr& ui) -> const void* { return ui.SetMerchantItem(0, 9, 56, "Rope", 0x11, 7, 1, 80, false), nullptr; },
     {"merchant set 0 cost=7 v1=1 v2=80 buyback=0 [id=56 owner=9 name=Rope model=17 charges=0 loc=0 ammo=0 props=0 "
      "cat=0 count=1 cond=80 min=0 flags=0 value=7 grade=0 extra=0 fatigue=65535 crafter=0:0 dye=0]"},
     'n'},
    {"RemoveMerchantItem",
     [](UIMgr& ui) -> const void* { return ui.RemoveMerchantItem(4, true), nullptr; },
     {"merchant clear 4 1"},
     'n'},
    {"SetCorpseItemLastSlot",
     [](UIMgr& ui) -> const void* { return ui.SetCorpseItem(63, 3, 77, "Fang", 0x12, 2), nullptr; },
     {"corpse set 63 [id=77 owner=3 name=Fang model=18 charges=0 loc=0 ammo=0 props=0 cat=0 count=2 cond=0 min=0 "
      "flags=0 value=0 grade=0 extra=0 fatigue=65535 crafter=0:0 dye=0]"},
     'n'},
    {"SetCorpseItemPastTheSlots",
     [](UIMgr& ui) -> const void* {
         ui.SetCorpseItem(64, 3, 77, "Fang", 0x12, 2);
         return ui.SetCorpseItem(-1, 3, 77, "Fang", 0x12, 2), nullptr;
     },
     {},
     'n'},
    {"RemoveCorpseItem",
     [](UIMgr& ui) -> const void* { return ui.RemoveCorpseItem(5), nullptr; },
     {"corpse clear 5"},
     'n'},
    {"SetVaultItem",
     [](UIMgr& ui) -> const void* { return ui.SetVaultItem(6, 8, 300, 0x13, 77, 3, 90, 10, true); },
     {"vault set 6 second=1 [id=300 owner=8 name= model=19 charges=0 loc=0 ammo=0 props=0 cat=0 count=3 cond=90 "
      "min=10 flags=0 value=77 grade=0 extra=0 fatigue=65535 crafter=0:0 dye=0]",
      "vault item 6"},
     'v'},
    {"UpdateVaultSlot",
     [](UIMgr& ui) -> const void* { return ui.UpdateVaultSlot(6, 42), nullptr; },
     {"vault update 6 42"},
     'n'},
    {"SetCompanionBagItemOfThePet",
     [](UIMgr& ui) -> const void* {
         return ui.SetCompanionBagItem(2, 4, 400, "Saddle", 0x14, 1, 2, 3, 0x4000u, 6, 7, 8, true);
     },
     {"bag set 11 2 [id=400 owner=4 name=Saddle model=20 charges=1 loc=2 ammo=3 props=16384 cat=6 count=7 cond=0 "
      "min=0 flags=0 value=0 grade=0 extra=8 fatigue=65535 crafter=0:0 dye=0]",
      "bag item 11 2"},
     'b'},
    {"SetCompanionBagItemOfTheMount",
     [](UIMgr& ui) -> const void* {
         return ui.SetCompanionBagItem(1, 4, 401, "Bit", 0x15, 0, 0, 0, 0, 0, 1, 0, false);
     },
     {"bag set 3 1 [id=401 owner=4 name=Bit model=21 charges=0 loc=0 ammo=0 props=0 cat=0 count=1 cond=0 min=0 "
      "flags=0 value=0 grade=0 extra=0 fatigue=65535 crafter=0:0 dye=0]",
      "bag item 3 1"},
     'm'},
    {"TakeCompanionBagItem",
     [](UIMgr& ui) -> const void* { return ui.TakeCompanionBagItem(4, false); },
     {"bag take 3 4"},
     't'},
    {"SwapCompanionBagSlots",
     [](UIMgr& ui) -> const void* { return ui.SwapCompanionBagSlots(1, 2, true), nullptr; },
     {"bag swap 11 1 2"},
     'n'},
    {"GetCompanionBagSlot",
     [](UIMgr& ui) -> const void* { return ui.GetCompanionBagSlot(5, true); },
     {"bag item 11 5"},
     'g'},
    {"ClearCompanionBagSlot",
     [](UIMgr& ui) -> const void* { return ui.ClearCompanionBagSlot(5, false), nullptr; },
     {"bag clear 3 5"},
     'n'},
    {"CancelCompanionBagSplit",
     [](UIMgr& ui) -> const void* { return ui.CancelCompanionBagSplit(true), nullptr; },
     {"bag split 11"},
     'n'},
    // The partner's offers sit from trade slot 8; a dyeable item takes the dye beside its channel bit.
    {"SetTradeItem",
     [](UIMgr& ui) -> const void* {
         return ui.SetTradeItem(0, 5, 600, "Coat", kCoat, 4, 50, 5, 300, UID{1, 2}, 0xAB123456u), nullptr;
     },
     {"trade set 8 [id=600 owner=5 name=Coat model=66 charges=0 loc=0 ammo=0 props=0 cat=0 count=4 cond=50 min=5 "
      "flags=0 value=0 grade=0 extra=0 fatigue=300 crafter=1:2 dye=1123456]"},
     'n'},
    {"SetTradeItemPastTheSlots",
     [](UIMgr& ui) -> const void* {
         ui.SetTradeItem(256, 5, 600, "Coat", kCoat, 4, 50, 5, 300, UID{}, 0);
         return ui.SetTradeItem(-9, 5, 600, "Coat", kCoat, 4, 50, 5, 300, UID{}, 0), nullptr;
     },
     {},
     'n'},
    {"RemoveTradeItem",
     [](UIMgr& ui) -> const void* { return ui.RemoveTradeItem(2), nullptr; },
     {"trade clear 2"},
     'n'},
    {"RemoveTradeItemOfAPartnerSlotNumber",
     [](UIMgr& ui) -> const void* { return ui.RemoveTradeItem(9), nullptr; },
     {},
     'n'},
};

// The item test fixture with the recorder's windows, the real record maker and a UI manager.
class EntriesTest : public itest::ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        g_entryWindows = &windows_;
        AddObject(kCoat, "coat", "cloth", 12, 1);
        InstallItemRecordOps();
    }
    void TearDown() override {
        windows_ = Windows{};
        g_entryWindows = nullptr;
        ItemRecordOps() = ItemRecordOpsLinks{};
        UiWindowCalls() = UiWindowCallTable{};
        ItemsTest::TearDown();
    }

    Windows windows_;
    UIMgr ui_;
};

class UiItemEntriesTest : public EntriesTest, public ::testing::WithParamInterface<EntryCase> {
protected:
    const void* Expected(char answer) {
        switch (answer) {
            case 'p':
                return Held(windows_.pack, 3);
            case 'v':
                return Held(windows_.vault, 6);
            case 'b':
                return Held(windows_.bags, 11 * 1000 + 2);
            case 'g':
                return Held(windows_.bags, 11 * 1000 + 5);
            case 'm':
                return Held(windows_.bags, 3 * 1000 + 1);
            case 't':
                return Held(windows_.bags, 3 * 1000 + 4);
            default:
                return nullptr;
        }
    }
};

TEST_P(UiItemEntriesTest, ReachesItsWindowWithItsArguments) {
    InstallWindows();
    // Records the getters hand back (the pack's is of another owner: a new item replaces it).
    windows_.pack[3].Init(1, 1);
    windows_.bags[3 * 1000 + 4].Init(2, 1);
    windows_.bags[11 * 1000 + 5].Init(3, 1);
    const EntryCase& c = GetParam();
    const void* answer = c.call(ui_);
    EXPECT_EQ(windows_.calls, c.calls);
    EXPECT_EQ(answer, Expected(c.answer));
    if (c.answer != 'n') {
        EXPECT_NE(answer, nullptr);
    }
}

// Without the windows nothing is called and every answer is null; without the record maker (or its release) the
// windows get no record.
TEST_P(UiItemEntriesTest, MissingWindowOrRecordMakerLeavesItAtNothing) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(c.call(ui_), nullptr);
    EXPECT_TRUE(windows_.calls.empty());

    InstallWindows();
    ItemWindows().makeRecord = nullptr;
    c.call(ui_);
    for (const std::string& call : windows_.calls)
        EXPECT_EQ(call.find('['), std::string::npos) << call;
    windows_.calls.clear();

    InstallItemRecordOps();
    ItemRecordOps().free = nullptr;
    c.call(ui_);
    for (const std::string& call : windows_.calls)
        EXPECT_EQ(call.find('['), std::string::npos) << call;
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, UiItemEntriesTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

class UiPackEntryTest : public EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        InstallWindows();
        ItemRecord& held = windows_.pack[3];
        held.Init(100, 7);
        held.SetName("Old");
        held.properties = kItemHasAction;
        held.count = 1;
        held.condition = 10;
        held.minCondition = 4;
        held.value = 5;
        held.grade = 6;
    }
    ItemRecord* Set(int32_t owner, int32_t itemId) {
        return ui_.SetPackItem(owner, 3, itemId, "New", 0x11, 0, 0, 0, 0, 0, 9, 33, 0, 20, 70, 0, 8);
    }
};

// The owner's record under another item id takes only the count, condition and value; the slot is redrawn.
TEST_F(UiPackEntryTest, HeldRecordOfTheOwnerUnderAnotherIdTakesOnlyThreeValues) {
    // An action bar: the held item's action makes the bars take the pack's counts again; without one they are left.
    ui_.SetWindow(UiWin::kActionBar1, new GameWindow);
    UiWindowCalls().refreshActionBarItems = [](GameWindow*, const UID* owner) {
        EntryCall(owner ? "bars of one owner" : "bars");
    };
    for (bool action : {true, false}) {
        windows_.calls.clear();
        windows_.pack[3].properties = action ? uint32_t(kItemHasAction) : 0u;
        ItemRecord* answer = Set(7, 101);
        EXPECT_EQ(answer, &windows_.pack[3]);
        std::vector<std::string> calls = {"pack item 3", "pack refresh 0 3 00"};
        if (action)
            calls.push_back("bars");
        EXPECT_EQ(windows_.calls, calls);
        const ItemRecord& r = windows_.pack[3];
        EXPECT_EQ(r.itemId, 100);
        EXPECT_STREQ(r.name, "Old");
        EXPECT_EQ(r.count, 9);
        EXPECT_EQ(r.condition, 70);
        EXPECT_EQ(r.value, 33);
        EXPECT_EQ(r.minCondition, 4);
        EXPECT_EQ(r.grade, 6);
    }
}

// Another owner, or the same item id, puts a new record into the slot.
TEST_F(UiPackEntryTest, OtherOwnerOrSameIdPutsANewRecord) {
    for (auto [owner, itemId] : {std::pair{8, 101}, std::pair{7, 100}}) {
        windows_.calls.clear();
        ItemRecord* answer = Set(owner, itemId);
        EXPECT_EQ(answer, &windows_.pack[3]);
        ASSERT_EQ(windows_.calls.size(), 3u);
        EXPECT_EQ(windows_.calls[1].rfind("pack set 3 ", 0), 0u) << windows_.calls[1];
        EXPECT_EQ(windows_.pack[3].itemId, itemId);
        EXPECT_EQ(windows_.pack[3].baseId, owner);
        EXPECT_STREQ(windows_.pack[3].name, "New");
        EXPECT_EQ(windows_.pack[3].minCondition, 20);
        EXPECT_EQ(windows_.pack[3].grade, 8);
    }
}

}  // namespace
