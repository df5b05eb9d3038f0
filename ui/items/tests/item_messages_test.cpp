// The items family of game messages against a recording stand-in of the item windows: the pack and gear lists at
// the data versions that change them, item updates with their count width and sounds, and the move results.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/item_message_writer.h"
#include "ui/item_windows.h"
#include "ui/items/item_messages.h"
#include "ui/items/item_record.h"
#include "ui/known_actions.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::GearEntry;
using zxtest::MessageBuilder;
using zxtest::PackEntry;

// What the windows were told, in order, and the records they hold.
struct Windows {
    // The texts keep call order, so a test can compare the whole sequence. Storing a pack item and
    // looking up a record leave no text; those are checked through the maps below.
    std::vector<std::string> calls;
    std::map<int32_t, ItemRecord> pack, gear;
    std::vector<std::string> sounds;
    // The answer the takesCharges link gives for whichever slot is asked about. While true, the
    // charges in an update are read but the record keeps its own.
    bool takesCharges = false;
};
// The recorder's lambdas capture nothing and reach the running test's state through this pointer,
// so it has to be set before a link is called. It is null between tests.
Windows* g_windows = nullptr;

void Call(const std::string& text) {
    g_windows->calls.push_back(text);
}

void InstallRecorder() {
    ItemWindowLinks& w = ItemWindows();
    w.packSetItem = [](int32_t slot, const ItemRecord& r) { g_windows->pack[slot] = r; };
    // The comma runs both steps: the record is erased, then the call is logged. Clearing a slot
    // that holds nothing is harmless and still logged.
    w.packClearSlot = [](int32_t slot) { g_windows->pack.erase(slot), Call("pack clear " + std::to_string(slot)); };
    // The count check comes first because the map's operator[] would create a record for a slot
    // that holds none. The pointer goes straight into the map, so handlers change the stored
    // record in place; map nodes do not move when other slots are added.
    w.packItem = [](int32_t slot) { return g_windows->pack.count(slot) ? &g_windows->pack[slot] : nullptr; };
    w.packSetTabCount = [](int32_t n) { Call("tabs " + std::to_string(n)); };
    w.packCancelPendingMove = [](int32_t slot) { Call("pack cancel " + std::to_string(slot)); };
    w.packRestoreHeldBack = [](int32_t slot) { Call("pack restore " + std::to_string(slot)); };
    w.packMoveItem = [](int32_t a, int32_t b) { Call("pack move " + std::to_string(a) + " " + std::to_string(b)); };
    // The two flags are written with no space between them, so "pack refresh 260 5 10" means a
    // delta of 260 at slot 5, count changed, flags not changed.
    w.packRefreshSlot = [](int32_t delta, int32_t slot, bool count, bool flags) {
        Call("pack refresh " + std::to_string(delta) + " " + std::to_string(slot) + " " + std::to_string(count) +
             std::to_string(flags));
    };
    w.packRefreshSlotItem = [](int32_t slot, int32_t mode) {
        Call("pack item " + std::to_string(slot) + " " + std::to_string(mode));
    };
    // Ordinary and vanity gear share one map keyed by slot, so one overwrites the other there.
    // Only the logged text tells them apart.
    w.gearSetItem = [](int32_t slot, const ItemRecord& r, bool vanity) {
        g_windows->gear[slot] = r;
        Call("gear set " + std::to_string(slot) + (vanity ? " vanity" : ""));
    };
    w.gearItem = [](int32_t slot) { return g_windows->gear.count(slot) ? &g_windows->gear[slot] : nullptr; };
    w.gearCancelPendingMove = [](int32_t slot, bool vanity) {
        Call("gear cancel " + std::to_string(slot) + (vanity ? " vanity" : ""));
    };
    // Only the right weapon's item id is logged, with 0 for a null pointer. The second weapon is
    // ignored, so no test here can check it.
    w.setWeapons = [](const ItemRecord* right, const ItemRecord*) {
        Call("weapons " + std::to_string(right ? right->itemId : 0));
    };
    w.handSlotEquipped = [](const ItemRecord* r, int32_t slot) {
        Call("hand " + std::to_string(slot) + " " + std::to_string(r ? r->itemId : 0));
    };
    w.takesCharges = [](int32_t) { return g_windows->takesCharges; };
    // This link belongs to the shell and not to the item windows, which is why TearDown clears it
    // on its own line beside ResetItemWindows.
    UiShell().playUISound = [](const char* name) { g_windows->sounds.push_back(name); };
}

class ItemMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_windows = &windows_;
        InstallRecorder();
    }
    // The records go first, while the links and g_windows still stand, because a record that gives
    // up its action can call out through the item window links. Left to the fixture's destructor,
    // they would go after the links were reset.
    void TearDown() override {
        windows_.pack.clear();
        windows_.gear.clear();
        ResetItemWindows();
        UiShell().playUISound = nullptr;
        g_windows = nullptr;
    }
    // Handles the message; the bytes it left unread.
    int Handle(int number, const std::vector<uint8_t>& payload, int version) {
        // The checks are EXPECT and not ASSERT because a gtest ASSERT needs a function returning
        // void. A return of 0 means the handler read exactly the layout the writer produced; a
        // field read too narrow would leave bytes over.
        msgtest::RecordingBuffer buffer;
        EXPECT_TRUE(buffer.Load(number, payload));
        EXPECT_TRUE(HandleItemMessage(number, &buffer, version));
        return buffer.BytesLeft();
    }
    Windows windows_;
};

// A filled pack entry whose item id follows its slot: slot 4 gives 104. The tests tell entries
// apart by that and change only the fields they are about.
PackEntry Stack(uint8_t slot) {
    PackEntry e;
    e.slot = slot;
    e.itemId = 100 + slot;
    e.baseId = 1739;
    e.name = "Bandage";
    e.count = 10;
    e.condition = 90;
    e.minCondition = 10;
    e.stateFlags = 0x4;
    e.category = 5;
    e.value = 12;
    e.grade = 3;
    e.fatigue = 7;
    e.extraValue = 8;
    // Checked as the record's colorFlags. Bit 0x80 is the one that makes a record copy take the
    // dye word as it stands, so 0x01020304 comes through without channel bits from a definition.
    e.valueF = 0x80;
    e.dye1 = 0x01020304;
    e.crafterLow = 9, e.crafterHigh = 1;
    return e;
}

TEST_F(ItemMessagesTest, PackListsAtTheDataVersionsThatChangeTheirFields) {
    struct Case {
        int version;
        const char* tabs;  // the call the tab byte makes, or "" when there is none
        uint32_t colorFlags, dyeWord;
        bool crafter;
    };
    // The same two entries are written at each version. Version 23 has no tab byte and 24 has one;
    // at 30 the colour flags and dye word are present too, and 31 adds the crafter. Fields a
    // version lacks must stay at zero or the null UID.
    for (Case c : {Case{23, "", 0, 0, false}, Case{24, "tabs 3", 0, 0, false},
                   Case{30, "tabs 3", 0x80, 0x01020304, false}, Case{31, "tabs 3", 0x80, 0x01020304, true}}) {
        SCOPED_TRACE(c.version);
        windows_.calls.clear();
        windows_.pack.clear();
        MessageBuilder m;
        // The tab count stands before the entries and is not part of WritePackEntry. Leaving it
        // out from version 24 on would shift each later field by one byte.
        if (c.version >= 24)
            m.U8(3);
        WritePackEntry(m, Stack(4), c.version);
        // An entry with only its slot filled in stands for an empty slot: the handler clears slot
        // 6 and stores no record for it.
        PackEntry empty;
        empty.slot = 6;
        WritePackEntry(m, empty, c.version);
        EXPECT_EQ(Handle(2019, m.Data(), c.version), 0);
        std::vector<std::string> expected;
        if (*c.tabs)
            expected.push_back(c.tabs);
        expected.push_back("pack clear 6");
        EXPECT_EQ(windows_.calls, expected);
        // This has to stop the test on failure, since the lookup that follows would otherwise
        // create an empty record and compare against that.
        ASSERT_EQ(windows_.pack.count(4), 1u);
        const ItemRecord& r = windows_.pack[4];
        EXPECT_EQ(r.itemId, 104);
        EXPECT_EQ(r.baseId, 1739);
        EXPECT_STREQ(r.name, "Bandage");
        EXPECT_EQ(r.count, 10);
        EXPECT_EQ(r.condition, 90);
        EXPECT_EQ(r.minCondition, 10);
        EXPECT_EQ(r.stateFlags, 4u);
        EXPECT_EQ(r.category, 5);
        EXPECT_EQ(r.value, 12);
        EXPECT_EQ(r.grade, 3);
        EXPECT_EQ(r.fatigue, 7);
        EXPECT_EQ(r.extraValue, 8);
        EXPECT_EQ(r.colorFlags, c.colorFlags);
        EXPECT_EQ(r.dyeWord, c.dyeWord);
        EXPECT_EQ(r.crafter, c.crafter ? (UID{9, 1}) : UID{});
    }
}

TEST_F(ItemMessagesTest, APackEntryWithAnActionAndAugmentsAtVersion32) {
    PackEntry e = Stack(2);
    e.properties = kItemHasAction | kItemHasAugments;
    e.actionId = 55, e.actionValue1 = 1, e.actionValue2 = 2, e.actionName = "Heal";
    e.modifiers = {{35, 4}};
    // One value for each of the 20 damage types. Only index 3 is set, so a block read from the
    // wrong offset would not give 15 there.
    e.bonusDamage = std::vector<int32_t>(20, 0);
    e.bonusDamage[3] = 15;
    e.apSpent = 1, e.apCap = 2, e.damageAugments = 3;
    MessageBuilder m;
    m.U8(1);
    WritePackEntry(m, e, 32);
    EXPECT_EQ(Handle(2019, m.Data(), 32), 0);
    const ItemRecord& r = windows_.pack[2];
    ASSERT_TRUE(r.action);
    EXPECT_EQ(r.action->actionId, 55);
    EXPECT_EQ(r.action->actionValue2, 2);
    EXPECT_STREQ(r.action->actionName, "Heal");
    ASSERT_EQ(r.modifierCount, 1);
    EXPECT_EQ(r.modifierValues[0], 4);
    ASSERT_TRUE(r.bonusDamage);
    EXPECT_EQ(r.bonusDamage[3], 15);
    // Three one-digit values are checked as one number, 1 * 100 + 2 * 10 + 3 = 123. Swapping two
    // of them shows: 2, 1, 3 would give 213.
    EXPECT_EQ(r.apSpent * 100 + r.apCap * 10 + r.damageAugments, 123);
}

// An item's action takes the cooldown channel of the action defined under its id, never that action's flags.
TEST_F(ItemMessagesTest, AnItemActionTakesTheChannelOfItsDefinedAction) {
    struct Case {
        const char* name;
        bool defined;
        int32_t channel;
        uint32_t flags;
        int32_t expected;
    } cases[] = {
        {"channel 64, no flags", true, 64, 0, 64},
        {"no channel, flags set", true, 0, 0x208, 0},
        {"both set", true, 3, 0x10000, 3},
        {"no action defined under the id", false, 64, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIMgr ui;
        ui.knownActions = V3D_KeyListCreate();
        ASSERT_NE(ui.knownActions, nullptr);
        SetTheUIMgr(&ui);
        if (c.defined) {
            // Defined under 55, the id the pack entry's action carries below, so that handling the
            // message can find it. In the last case nothing is defined and the channel must come
            // out as 0, not the 64 in the table.
            KnownAction* defined = AddKnownAction(&ui, 55, nullptr, "Heal", "");
            ASSERT_NE(defined, nullptr);
            defined->channel = c.channel;
            defined->flags = c.flags;
        }
        PackEntry e = Stack(2);
        e.properties = kItemHasAction;
        e.actionId = 55, e.actionName = "Heal";
        MessageBuilder m;
        m.U8(1);
        WritePackEntry(m, e, 32);
        EXPECT_EQ(Handle(2019, m.Data(), 32), 0);
        // The manager is local to this pass, so the global pointer is cleared before it goes. The
        // record is checked afterwards, which works because the channel was taken while the
        // message was handled.
        SetTheUIMgr(nullptr);
        const ItemRecord& r = windows_.pack[2];
        ASSERT_TRUE(r.action);
        EXPECT_EQ(r.action->channel, c.expected);
    }
}

TEST_F(ItemMessagesTest, ACutEntryIsDroppedAndEndsTheList) {
    PackEntry e = Stack(2);
    e.properties = kItemHasAugments;
    MessageBuilder first;
    first.U8(1);
    WritePackEntry(first, Stack(1), 32);
    // A second entry claiming 2^31 modifier pairs: read as none, and the entry then ends early.
    MessageBuilder second;
    WritePackEntry(second, e, 32);
    std::vector<uint8_t> bytes = first.Data();
    std::vector<uint8_t> tail = second.Data();
    // With no modifiers the augment block is the last 20 bytes of the entry: a four-byte count, a
    // four-byte flag and three four-byte values.
    const size_t augmentsAt = tail.size() - (4 + 4 + 12);  // count, stat flag, three values
    // The count is stored low byte first, so 0x80 in its fourth byte makes it 0x80000000. The cut
    // below then leaves the count and only two of the flag's four bytes.
    tail[augmentsAt + 3] = 0x80;
    tail.resize(augmentsAt + 6);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Handle(2019, bytes, 32);
    EXPECT_EQ(windows_.pack.count(1), 1u);
    EXPECT_EQ(windows_.pack.count(2), 0u);
}

TEST_F(ItemMessagesTest, UpdateCountWidthFollowsTheBytesLeft) {
    struct Case {
        const char* name;
        uint8_t change;
        std::vector<uint8_t> fields;
        uint16_t count;
        uint8_t condition;
    };
    // Bit 0x04 announces a count and 0x08 a condition. The message does not give the count's
    // width, so it follows from what is left once the condition has its byte: with {7, 1, 9}, 9 is
    // the condition and 7 + 1 * 256 = 0x107 the count.
    const Case cases[] = {
        {"count, one byte left", 0x04, {7}, 7, 50},
        {"count, two bytes left", 0x04, {7, 1}, 0x107, 50},
        {"count and condition, two bytes left", 0x0C, {7, 9}, 7, 9},
        {"count and condition, three bytes left", 0x0C, {7, 1, 9}, 0x107, 9},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so a condition that was not sent must still read 50 and
        // the count difference is always taken from 3.
        ItemRecord r(1, 2);
        r.count = 3;
        r.condition = 50;
        windows_.pack[5] = r;
        MessageBuilder m;
        m.U8(0).U8(5).U8(c.change).Bytes(c.fields.data(), c.fields.size());
        EXPECT_EQ(Handle(2049, m.Data(), 30), 0) << c.name;
        EXPECT_EQ(windows_.pack[5].count, c.count) << c.name;
        EXPECT_EQ(windows_.pack[5].condition, c.condition) << c.name;
    }
    EXPECT_EQ(windows_.calls.back(), "pack refresh 260 5 10");  // 0x107 - 3, the count changed
}

TEST_F(ItemMessagesTest, ClaimedChargesAreStillReadAndFatigueRisesPlayTheirSounds) {
    ItemRecord weapon(1, 2);
    weapon.charges = 4;
    weapon.count = 1;
    windows_.gear[27] = weapon;
    windows_.takesCharges = true;
    MessageBuilder m;
    // Container 1 is the gear, and 0x06 announces charges (0x02) and a count (0x04). The four
    // bytes of 99 must be consumed although they are not stored, or the count would be taken from
    // them and not from the 5.
    m.U8(1).U8(27).U8(0x06).I32(99).U8(5);
    EXPECT_EQ(Handle(2049, m.Data(), 30), 0);
    EXPECT_EQ(windows_.gear[27].charges, 4);  // claimed by the player
    EXPECT_EQ(windows_.gear[27].count, 5);    // the count after it was read in place

    struct Case {
        uint16_t from, to;
        const char* sound;
    };
    // Rises ending at 20 and 22 play event_51, while the one ending at 21 plays event_52. A fall
    // is silent, and so is a change from 0xFFFF, the value of a record without fatigue.
    for (Case c : {Case{20, 21, "event_52"}, Case{21, 22, "event_51"}, Case{0, 20, "event_51"}, Case{22, 21, ""},
                   Case{0xFFFF, 30, ""}}) {
        windows_.sounds.clear();
        windows_.pack[1] = ItemRecord(1, 2);
        windows_.pack[1].fatigue = c.from;
        MessageBuilder u;
        u.U8(0).U8(1).U8(0x10).U16(c.to);
        Handle(2049, u.Data(), 30);
        EXPECT_EQ(windows_.pack[1].fatigue, c.to);
        EXPECT_EQ(windows_.sounds, c.sound[0] ? std::vector<std::string>{c.sound} : std::vector<std::string>{})
            << c.from << " to " << c.to;
    }
}

TEST_F(ItemMessagesTest, UpdatesOfItemsNotHeldOrContainersNotKeptReadOnlyTheHeader) {
    // Pack slot 9 and gear slot 30 hold nothing, and container 7 is not one the handler keeps.
    // Each header is three bytes, so the one byte left over is the count that was never read.
    for (std::vector<uint8_t> header : {std::vector<uint8_t>{0, 9, 0x04}, {1, 30, 0x04}, {7, 0, 0x04}}) {
        std::vector<uint8_t> bytes = header;
        bytes.push_back(5);
        EXPECT_EQ(Handle(2049, bytes, 30), 1);
    }
}

TEST_F(ItemMessagesTest, PackToPackResultsEndOrCarryOutTheMove) {
    struct Case {
        int8_t result;
        const char* call;
    };
    for (Case c : {Case{-1, "pack restore 3"}, Case{0, "pack cancel 3"}, Case{1, "pack move 3 8"}, Case{2, ""},
                   Case{3, "pack item 3 1"}, Case{5, ""}}) {
        windows_.calls.clear();
        MessageBuilder m;
        // The result is a signed byte: -1 goes out as 0xFF and must not be read as 255. The slots
        // before it, source 3 and target 8, take two bytes each.
        m.U16(3).U16(8).U8(uint8_t(c.result));
        Handle(2025, m.Data(), 30);
        EXPECT_EQ(windows_.calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << int(c.result);
    }
    // Refused moves of the other kinds end the pending move of their source.
    struct Refusal {
        int number;
        std::vector<uint8_t> fields;
        const char* call;
    };
    // The last byte of each row is the result. Message 2072 has a two-byte pack slot, low byte
    // first, so {4, 1} is 4 + 256 = 260; the others name gear slot 6 in one byte. The 2024 row
    // carries a 1 and makes no call.
    for (const Refusal& r : {Refusal{2072, {4, 1, 0}, "pack cancel 260"}, Refusal{2073, {6, 0xFF}, "gear cancel 6"},
                             Refusal{2069, {6, 0}, "gear cancel 6 vanity"}, Refusal{2024, {6, 1}, ""}}) {
        windows_.calls.clear();
        Handle(r.number, r.fields, 30);
        EXPECT_EQ(windows_.calls, r.call[0] ? std::vector<std::string>{r.call} : std::vector<std::string>{})
            << r.number;
    }
}

TEST_F(ItemMessagesTest, SwappingEquipmentFollowsTheActiveWeaponSet) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    ui.activeWeaponSet = 1;
    // Slots 21, 22 and 23 go with weapon sets 1, 2 and 3. Set 1 is active, so swapping 21 with 22
    // carries the active weapon to 22 and makes set 2 active. The next swap names 22 second and
    // still moves it on to set 3.
    Handle(2043, {21, 22, 1}, 30);
    EXPECT_EQ(ui.activeWeaponSet, 2);
    Handle(2043, {23, 22, 1}, 30);  // the target is the active set's slot
    EXPECT_EQ(ui.activeWeaponSet, 3);
    Handle(2043, {23, 25, 0}, 30);  // refused
    EXPECT_EQ(ui.activeWeaponSet, 3);
    SetTheUIMgr(nullptr);
}

TEST_F(ItemMessagesTest, AHandItemWithoutAHolsterEndsTheWeaponSet) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    struct Case {
        int32_t mask;
        int8_t set;
    };
    // Bit n of the mask allows slot n. With bits 23 and 27 the pistol also fits slot 23, which
    // belongs to set 3, so the set stays. With bit 27 alone it fits only the hand, and the set
    // becomes -1.
    for (const Case c : {Case{1 << 23 | 1 << 27, 3}, Case{1 << 27, -1}}) {
        ui.activeWeaponSet = 3;
        GearEntry e;
        e.slot = 27;
        e.itemId = 301;
        e.baseId = 140;
        e.name = "Pistol";
        e.equipMask = c.mask;
        e.count = 1;
        MessageBuilder m;
        WriteGearEntry(m, e, 30);
        EXPECT_EQ(Handle(2020, m.Data(), 30), 0);
        EXPECT_EQ(ui.activeWeaponSet, c.set) << c.mask;
    }
    SetTheUIMgr(nullptr);
}

TEST_F(ItemMessagesTest, EquippedWeaponsReachTheGearAndTheHud) {
    GearEntry e;
    e.slot = 27;
    e.itemId = 301;
    e.baseId = 140;
    e.name = "Rifle";
    e.equipMask = 1 << 27;
    e.loaded = 1;
    e.ammoCount = 12;
    e.handValue = 7;
    e.count = 1;
    e.grade = 4;
    e.fatigue = 9;
    // Slot 40 must produce no window call, yet its entry still has to be read to the end, since
    // the message is expected to leave no bytes over.
    GearEntry outOfRange = e;
    outOfRange.slot = 40;
    for (int version : {25, 26, 31}) {
        SCOPED_TRACE(version);
        windows_.calls.clear();
        MessageBuilder m;
        WriteGearEntry(m, e, version);
        WriteGearEntry(m, outOfRange, version);
        EXPECT_EQ(Handle(2020, m.Data(), version), 0);
        // The order is part of the check: the gear holds the item before the hand slot and the
        // weapon display are told of it.
        EXPECT_EQ(windows_.calls, (std::vector<std::string>{"gear set 27", "hand 27 301", "weapons 301"}));
        EXPECT_EQ(windows_.gear[27].baseId, 140);
        EXPECT_EQ(windows_.gear[27].equipMask, 1 << 27);
        EXPECT_EQ(windows_.gear[27].grade, 4);
        // Fatigue is in the entry from version 26 on. At 25 the record must show 0 and not the 9
        // set on the entry, which the writer leaves out.
        EXPECT_EQ(windows_.gear[27].fatigue, version >= 26 ? 9 : 0);
    }
}

}  // namespace

namespace {

// Globals, because the link lambdas capture nothing. Null here means the tooltip was not shown.
SceneInstance* g_shownFor = nullptr;
bool g_tooltipOpen = false;

TEST_F(ItemMessagesTest, AShortDefinitionRebuildsTheOpenWorldTooltip) {
    g_shownFor = nullptr;  // what an earlier run of the case left
    g_tooltipOpen = false;
    GameWorld world;
    SetGameWorld(&world);
    SceneInstance* hovered = reinterpret_cast<SceneInstance*>(&world);  // any object: only passed on
    WorldUiLink().tooltipOpen = [] { return g_tooltipOpen; };
    WorldUiLink().showTooltip = [](SceneInstance* entity) { g_shownFor = entity; };
    // Item base 1739 goes out with the top bit of its id set, followed by a second number and the
    // name. The same body is sent three times, so only the pointer and tooltip state decide the
    // outcome.
    const std::vector<uint8_t> body = MessageBuilder().I32(int32_t(0x80000000u | 1739)).I32(3001).Str("Bandage").Data();
    // Nothing under the pointer, or no tooltip open: nothing is rebuilt.
    Handle(2059, body, 30);
    world.hovered = hovered;
    Handle(2059, body, 30);
    EXPECT_EQ(g_shownFor, nullptr);
    g_tooltipOpen = true;
    Handle(2059, body, 30);
    EXPECT_EQ(g_shownFor, hovered);
    // The links and the world pointer are global while the world is local to this test, so they
    // are all cleared before it goes out of scope.
    world.hovered = nullptr;
    WorldUiLink().tooltipOpen = nullptr;
    WorldUiLink().showTooltip = nullptr;
    SetGameWorld(nullptr);
}

}  // namespace
