// The item and listener helpers the auction code relies on: UID order and equality, the dye word of an item record,
// and the item-detail listener set's registration.
#include <gtest/gtest.h>

#include <map>

#include "game/entities/uid.h"
#include "ui/items/item_details.h"
#include "ui/items/item_record.h"

namespace {

TEST(ItemHelpers, UidOrderEqualityAndNull) {
    EXPECT_NE((UID{5, 1}), (UID{5, 2}));
    EXPECT_TRUE(UID{}.IsNull());
    EXPECT_FALSE((UID{0, 1}).IsNull());
    EXPECT_TRUE((UID{9, 0}) < (UID{5, 1}));  // by the high word first
    EXPECT_FALSE((UID{5, 1}) < (UID{9, 0}));
    // The auction lists' index is keyed in that order.
    std::map<UID, int> index{{UID{5, 1}, 1}, {UID{9, 0}, 0}, {UID{0xFFFFFFFFu, 0}, 2}};
    EXPECT_EQ(index.begin()->second, 0);
    EXPECT_EQ(index.rbegin()->second, 1);
}

TEST(ItemHelpers, DyeWordAndDyeable) {
    ItemRecord r(1, 1739);
    r.dyeWord = 0x07ABCDEFu;
    EXPECT_EQ(r.SetDyeWord(0x00123456u, true), 0x07123456u);
    EXPECT_EQ(r.SetDyeWord(0x00123456u, false), 0x00123456u);
    EXPECT_TRUE(r.IsDyeable());
    r.colorFlags = kColorNoDye;
    EXPECT_FALSE(r.IsDyeable());
    r.colorFlags = kColorWordWhole;
    EXPECT_FALSE(r.IsDyeable());
    r.colorFlags = 0;
    r.SetDyeWord(0, false);
    EXPECT_FALSE(r.IsDyeable());
}

struct Listener final : ItemDetailListener {
    bool OnItemDetails(const ItemDetailNotice*) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST(ItemHelpers, ListenerRegistrationIsOnceAndUnregisterCounts) {
    Listener a;
    ItemDetailListener::Register(&a);  // already in the set: no second entry
    ItemDetailNotice notice;
    ItemDetailCache::Instance()->NotifyListeners(&notice);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(ItemDetailListener::Unregister(&a), 1u);
    EXPECT_EQ(ItemDetailListener::Unregister(&a), 0u);  // never registered (any more): nothing changes
    ItemDetailCache::Instance()->NotifyListeners(&notice);
    EXPECT_EQ(a.calls, 1);
    ItemDetailCache::DeleteInstance();
}

}  // namespace
