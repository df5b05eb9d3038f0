// The item record: the copy and its dye rule, stack counting, modifiers, the action's release from the action bars,
// and the icon files with their fallbacks and dye tint.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/entities/entity_links.h"
#include "render/matlib.h"
#include "ui/items/item_record.h"
#include "ui/items/tests/items_fixture.h"

namespace {

using itest::ItemsTest;

class ItemRecordTest : public ItemsTest {};

TEST_F(ItemRecordTest, AssignTakesTheChannelBitsOfItsOwnDefinitionUnlessTheWordIsWhole) {
    AddObject(500, "armor", "cloth", 7, 0b011);  // channels 1 and 2
    struct Case {
        const char* name;
        int32_t model;
        uint32_t colorFlags;
        uint32_t destinationWord;
        uint32_t expected;
    };
    const Case cases[] = {
        // The source's indices with the definition's channel bits 24 and 25.
        {"dyeable", 500, 0, 0, 0x03000102},
        // Bit 7: the source's word stands as it is.
        {"whole", 500, 0x80, 0, 0x00000102},
        // A model without a definition leaves the destination's own channel bits, which are kept.
        {"no definition keeps own bits", 501, 0, 0x02000000, 0x02000102},
        {"no definition, whole", 501, 0x80, 0x02000000, 0x00000102},
    };
    for (const Case& c : cases) {
        ItemRecord source(11, 22);
        source.modelId = c.model;
        source.colorFlags = c.colorFlags;
        source.dyeWord = 0x00000102;
        ItemRecord destination;
        destination.dyeWord = c.destinationWord;
        destination.Assign(source);
        EXPECT_EQ(destination.dyeWord, c.expected) << c.name;
        EXPECT_EQ(destination.itemId, 11) << c.name;
        EXPECT_EQ(destination.baseId, 22) << c.name;
    }
}

TEST_F(ItemRecordTest, AssignCopiesEveryValueAndTheBlocksButNotTheIcon) {
    AddObject(500, "armor", "cloth", 7);
    ItemRecord source(1, 2);
    source.SetProperties(500, 3, "Coat", 0x40, 5, kItemHasAction, 9, 6);
    source.stateFlags = kStatePrecious;
    source.condition = 80;
    source.minCondition = 20;
    source.count = 4;
    source.value = 120;
    source.grade = 3;
    source.unitSellPrice = 1.5f;
    source.extraValue = 7;
    source.fatigue = 30;
    source.crafter = UID{5, 6};
    source.apSpent = 1, source.apCap = 2, source.damageAugments = 3;
    source.SetAction(77, 8, 9, "Wear", 0x10);
    source.ReserveModifiers(1);
    source.AddModifier(35, -4);
    std::unique_ptr<int32_t[]> bonus(new int32_t[kDamageTypes]());
    bonus[19] = 25;
    source.SetBonusDamage(std::move(bonus));
    V3DBITMAP* sourceIcon = V3D_NewBitmap(nullptr, 1, 1);
    source.icon = sourceIcon;

    ItemRecord copy(source);
    EXPECT_STREQ(copy.name, "Coat");
    EXPECT_STREQ(copy.objectName, "armor");
    EXPECT_STREQ(copy.soundName, "cloth");
    EXPECT_EQ(copy.iconId, 7);
    EXPECT_EQ(copy.modelId, 500);
    EXPECT_EQ(copy.charges, 3);
    EXPECT_EQ(copy.equipMask, 0x40);
    EXPECT_EQ(copy.ammoType, 5);
    EXPECT_EQ(copy.category, 9);
    EXPECT_EQ(copy.equipValue, 6);
    EXPECT_EQ(copy.stateFlags, kStatePrecious);
    EXPECT_EQ(copy.condition, 80);
    EXPECT_EQ(copy.minCondition, 20);
    EXPECT_EQ(copy.count, 4);
    EXPECT_EQ(copy.value, 120);
    EXPECT_EQ(copy.grade, 3);
    EXPECT_EQ(copy.unitSellPrice, 1.5f);
    EXPECT_EQ(copy.extraValue, 7);
    EXPECT_EQ(copy.fatigue, 30);
    EXPECT_EQ(copy.crafter, (UID{5, 6}));
    EXPECT_EQ(copy.apSpent + copy.apCap + copy.damageAugments, 6);
    ASSERT_TRUE(copy.action);
    EXPECT_NE(copy.action.get(), source.action.get());
    EXPECT_EQ(copy.action->actionId, 77);
    EXPECT_EQ(copy.action->channel, 0x10);
    EXPECT_STREQ(copy.action->actionName, "Wear");
    ASSERT_EQ(copy.modifierCount, 1);
    EXPECT_NE(copy.modifierKeys.get(), source.modifierKeys.get());
    EXPECT_EQ(copy.modifierKeys[0], 35);
    EXPECT_EQ(copy.modifierValues[0], -4);
    ASSERT_TRUE(copy.bonusDamage);
    EXPECT_NE(copy.bonusDamage.get(), source.bonusDamage.get());
    EXPECT_EQ(copy.bonusDamage[19], 25);
    EXPECT_EQ(copy.icon, nullptr);
    // A source without blocks takes the destination's away.
    copy.Assign(ItemRecord(3, 4));
    EXPECT_FALSE(copy.action);
    EXPECT_FALSE(copy.bonusDamage);
    EXPECT_EQ(copy.modifierCount, 0);
    EXPECT_EQ(copy.fatigue, kNoFatigue);
    V3D_FreeBitmap(sourceIcon);
}

TEST_F(ItemRecordTest, InitGivesTheDefaultsAndAModellessRecordClearsItsNames) {
    ItemRecord r(5, 6);
    EXPECT_EQ(r.fatigue, 0xFFFF);
    EXPECT_TRUE(r.crafter.IsNull());
    EXPECT_EQ(r.icon, nullptr);
    AddObject(500, "armor", "cloth", 7, 0b100);
    r.SetProperties(500, 0, "Hat", 0, 0, 0, 0, 0);
    EXPECT_EQ(r.dyeWord, 0x04000000u);
    r.stateFlags = 2;
    r.SetProperties(0, 0, std::string(300, 'x').c_str(), 0, 0, 0, 0, 0);
    EXPECT_EQ(std::strlen(r.name), 127u);
    EXPECT_STREQ(r.objectName, "");
    EXPECT_EQ(r.iconId, 0);
    EXPECT_EQ(r.stateFlags, 0u);
}

TEST_F(ItemRecordTest, IsDyeableNeedsAChannelAndNeitherColourFlag) {
    struct Case {
        uint32_t colorFlags, dyeWord;
        bool dyeable;
    };
    for (Case c : {Case{0, 0x01000000, true}, Case{0, 0, false}, Case{0x80, 0x01000000, false},
                   Case{0x200, 0x01000000, false}, Case{0x100, 0x00000001, true}}) {
        ItemRecord r;
        r.colorFlags = c.colorFlags;
        r.dyeWord = c.dyeWord;
        EXPECT_EQ(r.IsDyeable(), c.dyeable) << std::hex << c.colorFlags << " " << c.dyeWord;
    }
}

TEST_F(ItemRecordTest, CountMatchingCountsByBaseOrCategoryAtTheMinimumGrade) {
    struct Case {
        int32_t id, minimumGrade;
        uint16_t count;
        int32_t grade;
        int32_t expected;
    };
    // The record has base 10 and category 20.
    const Case cases[] = {
        {10, 0, 0, 0, 1},                                        // an unstacked item counts once
        {10, 0, 1, 0, 1},  {20, 0, 7, 0, 7},  {30, 0, 7, 0, 0},  // neither base nor category
        {10, 5, 7, 4, 0},                                        // below the minimum grade
        {10, 5, 7, 5, 7},  {10, 0, 7, -3, 7},                    // no minimum: any grade
        {10, 1, 7, -3, 0},                                       // the grade compares signed
    };
    for (const Case& c : cases) {
        ItemRecord r(1, 10);
        r.category = 20;
        r.count = c.count;
        r.grade = c.grade;
        EXPECT_EQ(r.CountMatching(c.id, c.minimumGrade), c.expected)
            << c.id << " min " << c.minimumGrade << " count " << c.count << " grade " << c.grade;
    }
}

TEST_F(ItemRecordTest, AddModifierFillsTheReservedRoomThenRefuses) {
    ItemRecord r;
    EXPECT_FALSE(r.AddModifier(1, 1));  // no room at all
    r.ReserveModifiers(2);
    EXPECT_EQ(r.modifierCapacity, 2);
    EXPECT_TRUE(r.AddModifier(3, 30));
    EXPECT_TRUE(r.AddModifier(4, -40));
    EXPECT_FALSE(r.AddModifier(5, 50));
    EXPECT_EQ(r.modifierCount, 2);
    EXPECT_EQ(r.modifierKeys[1], 4);
    EXPECT_EQ(r.modifierValues[1], -40);
    r.ReserveModifiers(0);
    EXPECT_EQ(r.modifierCapacity, 0);
    EXPECT_FALSE(r.modifierKeys);
}

// The action bars' stand-in: one slot that shows an item action, cleared when the action is released.
const ItemAction* g_barSlot = nullptr;
int32_t g_releasedId = 0;
void ReleaseBarAction(const ItemAction* action) {
    if (g_barSlot == action) {
        g_releasedId = action->actionId;  // the block is still alive when the bars are told
        g_barSlot = nullptr;
    }
}

TEST_F(ItemRecordTest, FreeingAnActionClearsTheActionBarSlotThatShowsIt) {
    ItemWindows().releaseBarAction = ReleaseBarAction;
    {
        ItemRecord r(1, 2);
        r.SetAction(42, 0, 0, "Drink", 0);
        g_barSlot = r.action.get();
        g_releasedId = 0;
        ItemRecord other(r);  // another record's block is not the slot's
        other.SetAction(43, 0, 0, "Eat", 0);
        EXPECT_EQ(g_barSlot, r.action.get());
    }
    EXPECT_EQ(g_barSlot, nullptr);
    EXPECT_EQ(g_releasedId, 42);
    // Replacing the action releases the old block first as well.
    ItemRecord r(1, 2);
    r.SetAction(44, 0, 0, "", 0);
    g_barSlot = r.action.get();
    r.Assign(ItemRecord(1, 2));
    EXPECT_EQ(g_barSlot, nullptr);
    EXPECT_EQ(g_releasedId, 44);
}

class ItemIconTest : public ItemsTest {
protected:
    void TearDown() override {
        for (ItemRecord& r : records_)
            r.ReleaseIcon();
        ItemsTest::TearDown();
    }
    ItemRecord& Record(int32_t modelId, int32_t iconId) {
        records_.emplace_back(1, 2);
        records_.back().modelId = modelId;
        records_.back().iconId = iconId;
        return records_.back();
    }
    std::vector<ItemRecord> records_ = std::vector<ItemRecord>();
};

TEST_F(ItemIconTest, FilesAreTriedInOrderThenTheSharedIconOne) {
    V3DBITMAP* shared = AddBitmap("icon_1", 64, 64);
    AddIcon(30);
    AddIcon(31, true);
    records_.reserve(4);
    ItemRecord& plain = Record(500, 30);
    EXPECT_TRUE(plain.LoadIcon());
    ASSERT_NE(plain.icon, nullptr);
    EXPECT_EQ(plain.iconOwned, 1);
    EXPECT_EQ(plain.icon->width, 64);
    EXPECT_EQ(FirstTexel(plain.icon), std::vector<uint8_t>(itest::kIconTexel, itest::kIconTexel + 4));
    ItemRecord& internal = Record(500, 31);
    EXPECT_TRUE(internal.LoadIcon());
    ASSERT_NE(internal.icon, nullptr);
    EXPECT_EQ(internal.iconOwned, 1);
    // Neither file: the shared bitmap, not owned; loading again keeps it so, and releasing leaves it alone.
    ItemRecord& missing = Record(500, 32);
    EXPECT_FALSE(missing.LoadIcon());
    EXPECT_EQ(missing.icon, shared);
    EXPECT_EQ(missing.iconOwned, 0);
    EXPECT_FALSE(missing.LoadIcon());
    EXPECT_EQ(missing.icon, shared);
    EXPECT_EQ(missing.iconOwned, 0);
    missing.ReleaseIcon();
    EXPECT_EQ(missing.icon, shared);
    EXPECT_EQ(V3D_MatLib_FindBitmap(skin_, "icon_1"), shared);
    // No icon number: nothing happens to the bitmap pointer.
    ItemRecord& none = Record(500, 0);
    none.icon = shared;
    EXPECT_FALSE(none.LoadIcon());
    EXPECT_EQ(none.icon, shared);
}

TEST_F(ItemIconTest, ADyeCodeBelow0x4000TintsWithItsClothesEntry) {
    AddPaletteColor("clothes", 1, 128, 64, 255, 255);
    AddPaletteColor("clothes", 63, 10, 10, 10, 255);
    AddIcon(30);
    records_.reserve(3);
    ItemRecord& dyed = Record(0x0100 << 16 | 500, 30);
    EXPECT_TRUE(dyed.LoadIcon());
    // Red 40 x 128 / 256, green 100 x 64 / 256, blue 200 x 255 / 256; alpha kept.
    EXPECT_EQ(FirstTexel(dyed.icon), (std::vector<uint8_t>{199, 25, 20, 180}));
    // 0x4000 and above lie past the palette's 64 entries: the icon stays as the file gave it.
    ItemRecord& high = Record(int32_t(0x4000u << 16) | 500, 30);
    EXPECT_FALSE(high.LoadIcon());
    EXPECT_EQ(high.iconOwned, 1);
    EXPECT_EQ(FirstTexel(high.icon), std::vector<uint8_t>(itest::kIconTexel, itest::kIconTexel + 4));
    // The highest entry still tints.
    ItemRecord& last = Record(int32_t(0x3F00u << 16) | 500, 30);
    EXPECT_TRUE(last.LoadIcon());
    EXPECT_EQ(FirstTexel(last.icon), (std::vector<uint8_t>{7, 3, 1, 180}));
}

TEST_F(ItemIconTest, TheRecordOperationsCopyAndFreeWithTheirIcons) {
    InstallItemRecordOps();
    AddIcon(30);
    AddObject(500, "armor", "cloth", 30);
    ItemRecord source(1, 2);
    source.SetProperties(500, 0, "Coat", 0, 0, 0, 0, 0);
    ItemRecord* copy = ItemRecordOps().copy(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(ItemRecordOps().iconLoaded(copy));
    EXPECT_TRUE(ItemRecordOps().loadIcon(copy));
    EXPECT_TRUE(ItemRecordOps().iconLoaded(copy));
    ItemRecordOps().free(copy);  // the owned icon goes with it (the sanitizer build sees a leak otherwise)
    ItemRecordOps() = ItemRecordOpsLinks{};
}

}  // namespace
