// The item detail cache: lookups, the reuse of entries with their notices, and the reader of message 2018 at the
// data versions that change it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/messages/tests/recording_buffer.h"
#include "tools/item_message_writer.h"
#include "ui/items/item_details.h"

namespace {

using zxtest::DefineItemBody;
using zxtest::MessageBuilder;

// Both live at file scope because the clock and sender lambdas in SetUp capture nothing. SetUp
// resets them, so no test sees the time or the requests of the one before.
std::vector<uint32_t> g_sent;
double g_now = 0;

// Plain copies of what a notice said, so a test can check them after the announcement is over. A
// null notice is stored as kind -1 with item id 0.
struct Heard {
    int32_t kind;
    int32_t itemId;
    bool lookupRefused;  // a lookup made while told was refused
};

// No test registers a listener by a call: constructing one is enough to be told. Where a Recorder
// is declared therefore decides which notices it hears.
class Recorder : public ItemDetailListener {
public:
    bool OnItemDetails(const ItemDetailNotice* notice) override {
        // Id 999 is used by no test as a real item, so this lookup can only be refused or start a
        // new request. A refused one must also leave g_sent alone, which the reuse test checks by
        // expecting a single request.
        heard.push_back({notice ? notice->kind : -1, notice ? notice->itemId : 0,
                         ItemDetailCache::Instance()->FindOrRequest(999, 0) == nullptr});
        return false;
    }
    std::vector<Heard> heard;
};

class ItemDetailCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sent.clear();
        g_now = 100;
        // The lambda reads g_now at each call, so a test moves time just by assigning to it.
        ItemDetailCache::SetClock([] { return g_now; });
        ItemDetailCache::SetRequestSender([](uint32_t id) { g_sent.push_back(id); });
        cache_ = ItemDetailCache::Instance();
    }
    void TearDown() override {
        // Deleting the instance gives the next test a cache with all entries free. Tests that name
        // entries by index, such as Entry(127), depend on that.
        ItemDetailCache::DeleteInstance();
        ItemDetailCache::SetClock(nullptr);
        ItemDetailCache::SetRequestSender(nullptr);
    }
    // Answers the request of the id with the body as a server of that version writes it.
    bool Answer(uint32_t requestId, const DefineItemBody& body, int version = 29) {
        MessageBuilder m;
        WriteDefineItem(m, body, version);
        msgtest::RecordingBuffer buffer;
        EXPECT_TRUE(buffer.Load(2018, m.Data()));
        const bool filled = cache_->OnDefineItem(requestId, &buffer, version);
        // Kept in the fixture because the buffer ends with this call. It is set for refused
        // answers too.
        left_ = buffer.BytesLeft();
        return filled;
    }
    // Asks for the id and answers at once with data version 29, both at the current g_now. If no
    // entry is found, the check fails without an answer being made, and null is returned to the
    // caller.
    ItemDetails* Loaded(int32_t id, const DefineItemBody& body = {}) {
        ItemDetails* e = cache_->FindOrRequest(id, 0);
        EXPECT_TRUE(e && Answer(kDefineItemAnswer | uint32_t(id), body));
        return e;
    }

    ItemDetailCache* cache_ = nullptr;
    int left_ = 0;
};

TEST_F(ItemDetailCacheTest, ANewIdIsAskedOnceAndLandsInTheLastFreeEntry) {
    ItemDetails* first = cache_->FindOrRequest(5, 77);
    // Free entries are handed out from the top down: id 5 gets 127 and id 6, below, gets 126.
    ASSERT_EQ(first, cache_->Entry(127));
    EXPECT_FALSE(first->loaded);
    EXPECT_EQ(first->modelId, 77);
    EXPECT_EQ(g_sent, (std::vector<uint32_t>{0x80000005u}));
    // The pending entry answers again without a second request.
    g_now = 105;
    EXPECT_EQ(cache_->FindOrRequest(5, 77), first);
    // A lookup counts as a use even while the entry is pending, so the time moves from 100 to 105.
    EXPECT_EQ(first->lastAccess, 105);
    EXPECT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(cache_->FindOrRequest(6, 0), cache_->Entry(126));
    // Id 0 is the id of a free entry: found, not loaded, nothing sent.
    ItemDetails* zero = cache_->FindOrRequest(0, 0);
    // Entries 1 to 125 are free as well, so getting entry 0 shows that the search by id runs
    // upwards, opposite to the search for a free entry. The count of 2 below is ids 5 and 6 alone.
    EXPECT_EQ(zero, cache_->Entry(0));
    EXPECT_FALSE(zero->loaded);
    EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(ItemDetailCacheTest, AnswersFillOnlyPendingEntriesOfTheirId) {
    Recorder recorder;
    ItemDetails* e = cache_->FindOrRequest(5, 0);
    DefineItemBody body;
    body.name = "Rifle";
    EXPECT_FALSE(Answer(5, body));            // no answer bit
    EXPECT_FALSE(Answer(0x80000006u, body));  // nobody asked
    EXPECT_FALSE(Answer(0x80000000u, body));  // id 0 is no item
    g_now = 120;
    // The three refused answers left the entry pending, so the right one can still fill it. The
    // single notice heard below shows that refusals announce nothing.
    EXPECT_TRUE(Answer(0x80000005u, body));
    EXPECT_TRUE(e->loaded);
    // Filling an entry also counts as a use: the lookup was at 100, the answer at 120.
    EXPECT_EQ(e->lastAccess, 120);
    EXPECT_STREQ(e->name, "Rifle");
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].kind, 0);
    EXPECT_EQ(recorder.heard[0].itemId, 5);
    body.name = "Other";
    EXPECT_FALSE(Answer(0x80000005u, body));  // already loaded: not refreshed
    EXPECT_STREQ(e->name, "Rifle");
}

TEST_F(ItemDetailCacheTest, WithoutAFreeEntryTheOldestLoadedLeavesWithANoticeAndPendingOnesStay) {
    // Entries 127..1 loaded with ids 1..127 at times 1..127; id 128 pending in entry 0.
    for (int32_t id = 1; id <= 127; ++id) {
        g_now = id;
        ASSERT_NE(Loaded(id), nullptr);
    }
    // This takes the last free entry, so the lookup of id 200 has to reuse one.
    cache_->FindOrRequest(128, 0);
    g_now = 500;
    cache_->FindOrRequest(1, 0);  // id 1 is used again: id 2 is now the oldest
    g_sent.clear();
    // Declared only now, so the 127 notices of the loads above are not heard.
    Recorder recorder;
    ItemDetails* reused = cache_->FindOrRequest(200, 9);
    // Id n was placed in entry 128 - n, so id 2, last used at time 2, sits in 126. Id 1 moved from
    // time 1 to 500 and is spared.
    ASSERT_EQ(reused, cache_->Entry(126));
    EXPECT_EQ(reused->baseId, 200);
    EXPECT_FALSE(reused->loaded);
    EXPECT_EQ(g_sent, (std::vector<uint32_t>{0x800000C8u}));
    // Told first, with every lookup refused meanwhile.
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].kind, 1);
    EXPECT_EQ(recorder.heard[0].itemId, 2);
    EXPECT_TRUE(recorder.heard[0].lookupRefused);
    EXPECT_NE(cache_->FindOrRequest(999, 0), nullptr);  // and open again afterwards
}

TEST_F(ItemDetailCacheTest, WhenEveryEntryIsPendingNothingIsFoundAndNothingSent) {
    // Ids start at 1 because 0 would match a free entry and take none up.
    for (int32_t id = 1; id <= ItemDetailCache::kEntries; ++id)
        ASSERT_NE(cache_->FindOrRequest(id, 0), nullptr);
    g_sent.clear();
    EXPECT_EQ(cache_->FindOrRequest(500, 0), nullptr);
    EXPECT_TRUE(g_sent.empty());
}

// The first listener destroys the second in the middle of an announcement. A destroyed listener
// has no count left to read, so the test checks that the round gets through and tells the third
// exactly once.
TEST_F(ItemDetailCacheTest, AListenerThatLeavesWhileToldIsNotCalledAgain) {
    struct Leaver : ItemDetailListener {
        // Points to the owner, not to the listener, so that resetting it empties the owner. Being
        // told again would then do nothing.
        std::unique_ptr<ItemDetailListener>* other = nullptr;
        bool OnItemDetails(const ItemDetailNotice*) override {
            other->reset();
            return false;
        }
    };
    struct Counter : ItemDetailListener {
        bool OnItemDetails(const ItemDetailNotice*) override { return ++calls, false; }
        int calls = 0;
    };
    std::unique_ptr<ItemDetailListener> second;
    Leaver first;
    first.other = &second;
    second = std::make_unique<Counter>();
    Counter third;
    cache_->Announce(0, 5);
    EXPECT_EQ(third.calls, 1);
}

// ---- The reader ----------------------------------------------------------------------------------------------------

DefineItemBody FullBody() {
    // A body with every section used and some texts too long for their fields. The values differ
    // from each other in most places, so a reader that slips by one field is noticed.
    DefineItemBody b;
    b.name = std::string(80, 'n');
    b.description = "A long rifle";
    b.slotMask = 0x08000000;
    b.requiredSlots = 0x18000000;
    b.weight = 4500;
    b.itemFlags = 0x10000001;
    b.reserved = 9;
    b.itemLevel = 12;
    // Bits 0 to 16, all set.
    b.present = 0x1FFFF;
    b.ammoCapacity = 30, b.ammoType = 4;
    // Type 25 has to stay last, since callers remove it with pop_back.
    b.damage = {{0, 10}, {19, 5}, {25, 99}};  // type 25 has a mask bit but no value on the wire
    b.attackRate = 3;
    b.resists = {{3, 7}};
    b.attackSkills = {{1, 3}, {2, 1}};
    b.defenseSkills = {{4, 2}};
    b.requirements = {{40, 10}};
    b.modifiers = {{35, -2}, {36, 5}};
    b.delay = 15, b.reload = 20, b.scope = 40;
    b.triggerBits = 0x9;  // equip and projectile: equip wins
    b.effectName = "Burn", b.effectText = "Burns", b.chargeTime = 5, b.knowledgeId = 77;
    b.maxRange = 12000;
    b.categoryFlag = 1, b.category = std::string(200, 'c');
    b.attackSkillValue = 6;
    b.extra = 8;
    return b;
}

TEST_F(ItemDetailCacheTest, TheReaderFollowsThePresentMaskAtEachDataVersion) {
    struct Case {
        int version;
        int32_t itemLevel, knowledgeId;
    };
    // The cases sit on both sides of a change: the item level is missing at 11 and read from 12
    // on, and the knowledge id is missing at 26 and read at 29. A field that the version lacks is
    // expected to be 0, although the body sets it.
    for (Case c : {Case{11, 0, 0}, Case{12, 12, 0}, Case{25, 12, 0}, Case{26, 12, 0}, Case{29, 12, 77}}) {
        SCOPED_TRACE(c.version);
        DefineItemBody b = FullBody();
        b.damage.pop_back();  // the writer writes what the mask says; the reader's own bound is below
        // The version doubles as the item id. Each case needs an id of its own, because a loaded
        // entry refuses a second answer.
        ItemDetails* e = cache_->FindOrRequest(c.version, 0);
        ASSERT_TRUE(Answer(kDefineItemAnswer | uint32_t(c.version), b, c.version));
        EXPECT_EQ(left_, 0);  // every byte read, none beyond
        // The 80 letters are cut to 63. The category further down is cut from 200 to 127 in the
        // same way, and the reading still goes on at the right byte.
        EXPECT_EQ(std::string(e->name), std::string(63, 'n'));
        EXPECT_STREQ(e->description, "A long rifle");
        EXPECT_EQ(e->weight, 4500);
        EXPECT_EQ(e->itemFlags, 0x10000001u);
        EXPECT_EQ(e->itemLevel, c.itemLevel);
        EXPECT_EQ(e->ammoCapacity, 30);
        EXPECT_EQ(e->damage[0], 10);
        EXPECT_EQ(e->damage[19], 5);
        EXPECT_EQ(e->attackRate, 3);
        EXPECT_EQ(e->resists[3], 7);
        EXPECT_EQ(e->attackSkills.count, 2u);
        // The total is the sum of the pair values, 3 + 1, while the count is the number of pairs.
        EXPECT_EQ(e->attackSkills.total, 4);
        EXPECT_EQ(e->defenseSkills.ValueOf(4), 2);
        EXPECT_EQ(e->requirements.ValueOf(40), 10);
        EXPECT_EQ(e->modifiers.ValueOf(35), -2);
        EXPECT_EQ(e->delay + e->reload + e->scopeMagnifier, 75);
        EXPECT_EQ(e->effectTrigger, 1);
        EXPECT_STREQ(e->effectName, "Burn");
        EXPECT_EQ(e->chargeTime, 5);
        EXPECT_EQ(e->knowledgeId, c.knowledgeId);
        EXPECT_EQ(e->maxRange, 12000);
        EXPECT_EQ(std::string(e->category), std::string(127, 'c'));
        EXPECT_EQ(e->attackSkillValue, 6);
        EXPECT_EQ(e->extra, 8);
    }
}

TEST_F(ItemDetailCacheTest, DamageBitsZeroAndNineteenCarryTwoValuesAndBitsFromTwentyNone) {
    DefineItemBody b;
    // Selects just the damage part with its attack rate and the delay, so these fields end the
    // message and can be found by counting back from its end.
    b.present = 0x2 | 0x80;
    b.damage = {{0, 10}, {19, 5}};
    b.attackRate = 2;
    b.delay = 30;
    MessageBuilder m;
    WriteDefineItem(m, b, 29);
    // A mask bit of 20 or more on the wire, with no value after it.
    std::vector<uint8_t> bytes = m.Data();
    const size_t maskAt = bytes.size() - 4 * 5;  // mask, two damage values, rate, delay
    // The mask is little-endian, so its highest bits are in the fourth byte. Types 0 and 19 give
    // 0x00080001, which becomes 0x80080001.
    bytes[maskAt + 3] |= 0x80;                   // bit 31
    ItemDetails* e = cache_->FindOrRequest(3, 0);
    msgtest::RecordingBuffer buffer;
    ASSERT_TRUE(buffer.Load(2018, bytes));
    ASSERT_TRUE(cache_->OnDefineItem(0x80000003u, &buffer, 29));
    EXPECT_EQ(e->damage[0], 10);
    EXPECT_EQ(e->damage[19], 5);
    // Had bit 31 used up a value, the rate 2 would have gone to it and the delay 30 would have
    // been read as the rate.
    EXPECT_EQ(e->attackRate, 2);
    EXPECT_EQ(e->delay, 30);
    EXPECT_EQ(buffer.BytesLeft(), 0);
}

TEST_F(ItemDetailCacheTest, AReusedEntryAnsweredWithMaskZeroKeepsNothingOfItsLastItem) {
    for (int32_t id = 1; id <= ItemDetailCache::kEntries; ++id) {
        g_now = id;
        Loaded(id, FullBody());
    }
    ItemDetails* e = cache_->FindOrRequest(500, 0);  // takes id 1's entry
    ASSERT_NE(e, nullptr);
    // No optional section is present in this body, so the message overwrites none of the old
    // fields. Whatever is empty below was cleared by the cache itself.
    DefineItemBody header;
    header.name = "Plain";
    ASSERT_TRUE(Answer(0x800001F4u, header));
    EXPECT_STREQ(e->name, "Plain");
    EXPECT_STREQ(e->category, "");
    EXPECT_STREQ(e->effectName, "");
    EXPECT_EQ(e->categoryFlag, 0);
    EXPECT_EQ(e->extra, 0);
    EXPECT_EQ(e->attackSkills.total, 0);
    EXPECT_EQ(e->attackSkills.count, 0u);
    EXPECT_EQ(e->damage[0], 0);
    EXPECT_EQ(e->maxRange, 0);
}

TEST_F(ItemDetailCacheTest, PairCountsAreBoundedByTheBytesLeftAndNegativeCountsReadAsNone) {
    // The count claimed in the message, the pairs that really follow it, and the pairs the entry
    // should hold. With 0x7FFFFFFF claimed and 16 bytes left, two pairs of 8 bytes fit, so 2 are
    // read; 0x80000000 is negative as a signed number and gives 0 although two pairs follow.
    struct Case {
        uint32_t n;
        uint32_t pairsOnWire;
        uint32_t expected;
    };
    int32_t id = 0;
    for (Case c : {Case{0x80000000u, 2, 0}, Case{0x7FFFFFFFu, 2, 2}, Case{0xFFFFFFFFu, 0, 0}, Case{1, 1, 1}}) {
        SCOPED_TRACE(c.n);
        DefineItemBody b;
        // Requirements are the only section, so their count is the last four bytes and can be
        // replaced by the case's own.
        b.present = 0x20;
        MessageBuilder m;
        WriteDefineItem(m, b, 29);
        std::vector<uint8_t> bytes = m.Data();
        bytes.resize(bytes.size() - 4);  // the writer's count of 0
        MessageBuilder tail;
        tail.U32(c.n);
        for (uint32_t i = 0; i < c.pairsOnWire; ++i)
            tail.I32(int32_t(i + 1)).I32(10);
        bytes.insert(bytes.end(), tail.Data().begin(), tail.Data().end());
        ++id;
        ItemDetails* e = cache_->FindOrRequest(id, 0);
        msgtest::RecordingBuffer buffer;
        ASSERT_TRUE(buffer.Load(2018, bytes));
        ASSERT_TRUE(cache_->OnDefineItem(kDefineItemAnswer | uint32_t(id), &buffer, 29));
        EXPECT_EQ(e->requirements.count, c.expected);
        // The capacity is checked as well as the count, so that a huge claimed count does not
        // reserve memory for pairs that never arrive.
        EXPECT_LE(e->requirements.capacity, c.pairsOnWire);
    }
}

TEST_F(ItemDetailCacheTest, AMessageThatEndsEarlyReadsZerosAndStillLoads) {
    DefineItemBody b = FullBody();
    b.damage.pop_back();
    MessageBuilder m;
    WriteDefineItem(m, b, 29);
    std::vector<uint8_t> bytes = m.Data();
    // The name alone has 80 letters, so the cut falls well before the 200-letter category and the
    // extra value.
    bytes.resize(100);
    ItemDetails* e = cache_->FindOrRequest(8, 0);
    msgtest::RecordingBuffer buffer;
    ASSERT_TRUE(buffer.Load(2018, bytes));
    ASSERT_TRUE(cache_->OnDefineItem(0x80000008u, &buffer, 29));
    // A short message still ends the pending state, so later lookups find a loaded entry with
    // zeros and empty texts for what was cut off.
    EXPECT_TRUE(e->loaded);
    EXPECT_EQ(e->extra, 0);
    EXPECT_STREQ(e->category, "");
}

}  // namespace
