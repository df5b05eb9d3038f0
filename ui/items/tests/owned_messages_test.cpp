// The owned-companion family through the game message dispatch: each message with a companion slot that exists and
// one that does not, its log line and what the windows, the pack, the gear and the vehicle equipment were told.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/companions/companion_links.h"
#include "game/player/companions/pnpc_mgr.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/game_recorder.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "tools/item_message_writer.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/owned_messages.h"
#include "ui/items/vehicle_equipment.h"

namespace {

using zxtest::GearEntry;
using zxtest::MessageBuilder;
using zxtest::PackEntry;

// The payload writers and the manager's server data version both take this number; the entries
// would be written in one layout and read in another if the two differed.
constexpr int kVersion = 30;
// High half of every uid here. The list records and the actors in the world share it, so a record
// and its actor differ from the other pairs just by the low half: 1 the mount, 2 the pet.
constexpr uint32_t kHigh = 0xB0000002u;

// What the windows were told, in order, and the companion bags' records.
struct Told {
    std::vector<std::string> calls;
    std::map<int32_t, ItemRecord> bags[2];  // the mount's (3) and the pet's (11)
    // What the bagListCount hook answers; 0 unless a test sets it before sending its message.
    int32_t listCount = 0;
};
// The hooks below capture nothing, so they reach the running fixture's record through this
// pointer. SetUp points it at the fixture's member before the first message is sent, and TearDown
// clears it after the hooks are reset.
Told* g = nullptr;
void Call(const std::string& text) {
    g->calls.push_back(text);
}
// Container 11 is the pet's map; every other number lands in the mount's, so a wrong container
// shows in the recorded call text rather than here.
std::map<int32_t, ItemRecord>& Bag(int32_t container) {
    return g->bags[container == 11 ? 1 : 0];
}
std::string N(int v) {
    return std::to_string(v);
}

void InstallRecorder() {
    ItemWindowLinks& w = ItemWindows();
    // Stores a copy of the record as well as noting the call, so that a later message in the same
    // test finds the item through companionItem.
    w.companionSetItem = [](int32_t c, int32_t slot, const ItemRecord& r) {
        Bag(c)[slot] = r, Call("bag set " + N(c) + " " + N(slot) + " " + r.name);
    };
    w.companionClearSlot = [](int32_t c, int32_t slot) { Bag(c).erase(slot), Call("bag clear " + N(c) + " " + N(slot)); };
    // Looks with count() first because operator[] would create an empty record for a free slot.
    // The pointer leads into the map itself, so a count changed through it is visible in the bag
    // afterwards; a free slot gives null.
    w.companionItem = [](int32_t c, int32_t slot) { return Bag(c).count(slot) ? &Bag(c)[slot] : nullptr; };
    w.companionRefreshSlot = [](int32_t c, int32_t slot) { Call("bag refresh " + N(c) + " " + N(slot)); };
    w.companionSwapSlots = [](int32_t c, int32_t a, int32_t b) { Call("bag swap " + N(c) + " " + N(a) + " " + N(b)); };
    w.companionCancelSplit = [](int32_t c) { Call("bag cancel " + N(c)); };
    w.packCancelPendingMove = [](int32_t slot) { Call("pack cancel " + N(slot)); };
    w.gearCancelPendingMove = [](int32_t slot, bool vanity) { Call("gear cancel " + N(slot) + (vanity ? " vanity" : "")); };
    // A null record stands for no weapon, which is how clearing the equipment shows up in the call
    // list.
    w.setVehicleWeapon = [](const ItemRecord* r) { Call(std::string("vehicle weapon ") + (r ? r->name : "none")); };
    CompanionLinks& l = CompanionLink();
    l.refreshGarage = [] { Call("garage refresh"); };
    l.showTowCost = [](int index) { Call("tow cost shown " + N(index)); };
    l.clearVitals = [](bool pet) { Call(pet ? "pet vitals cleared" : "mount vitals cleared"); };
    l.setStaying = [](bool staying) { Call(staying ? "staying" : "following"); };
    l.endRename = [] { Call("rename ended"); };
    // Answers that the bag could be bound, after noting which actor it was given. The low half of
    // the uid is enough to tell the mount (1) from the pet (2).
    l.bindCompanionBag = [](Actor* actor, bool pet) {
        Call(std::string(pet ? "bind pet " : "bind mount ") + N(int(actor->uid.low)));
        return true;
    };
    l.refreshAttributes = [](Actor* actor) { Call("attributes " + N(int(actor->uid.low))); };
    // Notes the question and then answers it; the comma operator makes listCount the returned
    // value.
    l.bagListCount = [](int32_t slot, bool pet) { return Call("list count " + N(slot) + (pet ? " pet" : "")), g->listCount; };
    // A bag of 8 slots, numbered 0 to 7, which is why the row with slot 12 is turned away. This
    // hook notes nothing, so no expected call list mentions it.
    l.bagSlotCount = [](bool) { return int32_t(8); };
    l.setPaintValue = [](int32_t value) { Call("paint " + N(value)); };
}

// Record 0 a mount out in the world (an actor), 1 a pet out (an actor), 2 a mount parked at garage 5 (no actor).
std::vector<uint8_t> ThreeCompanions() {
    MessageBuilder m;
    // The second byte is the number of records that follow; the empty list in the last test writes
    // 0 there.
    m.U8(3).U8(3);
    for (const auto& [low, kind, flags] : {std::tuple{1u, 1, 1}, std::tuple{2u, 2, 1}, std::tuple{3u, 1, 0}}) {
        m.U32(low).U32(kHigh).F64(10).F64(20).F64(0).I32(30).U8(uint8_t(kind)).U8(uint8_t(flags));
        // A record with flags 0 carries one more number, its garage, before the name. The fields
        // are read in sequence, so it must be left out for the two that are out in the world.
        if (!flags)
            m.I32(5);
        m.Str("c" + N(int(low)));
    }
    m.I32(500);
    return m.Data();
}

// A sack payload: the companion's record index, then the entries with no count in front of them.
// An entry with item id 0 means the slot is empty and leads to a clear instead of a set.
std::vector<uint8_t> Sack(uint8_t index, std::initializer_list<std::pair<uint8_t, int32_t>> entries) {
    MessageBuilder m;
    m.U8(index);
    for (const auto& [slot, id] : entries) {
        PackEntry e;
        e.slot = slot;
        e.itemId = id;
        e.baseId = 1739;
        e.name = "Bandage";
        // The held-back test counts on this stack size: 3 in the slot plus 2 given back makes 5.
        e.count = 3;
        zxtest::WritePackEntry(m, e, kVersion);
    }
    return m.Data();
}

std::vector<uint8_t> Equipment(uint8_t index, std::initializer_list<uint8_t> slots) {
    MessageBuilder m;
    m.U8(index);
    for (uint8_t slot : slots) {
        GearEntry e;
        e.slot = slot;
        // Id and name are derived from the slot so that a log line or weapon call shows which
        // entry it came from: slot 27 gives item 527 and "Gun27".
        e.itemId = 500 + slot;
        e.baseId = 140;
        e.name = "Gun" + N(slot);
        zxtest::WriteGearEntry(m, e, kVersion);
    }
    return m.Data();
}

// Sends messages through the real dispatch with recording hooks in place of the windows. The
// members after SetUp and TearDown are public because the row test works on a fixture from
// outside, in a lambda.
class OwnedMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        told = Told{};
        g = &told;
        // Both link tables are emptied before the recorder goes in; the other way round the reset
        // would remove the hooks again.
        ResetItemWindows();
        ResetCompanionLinks();
        InstallRecorder();
        GamePorts ports = rec.Ports();
        ports.families[static_cast<int>(GameFamily::kOwned)] = OwnedMessagesHandler;
        ASSERT_TRUE(RegisterGamePacketHandler(ports));
        manager.SetServerDataVersion(kVersion);
        previousLevel_ = LogGetLevel();
        LogSetLevel(20);
        SetGameWorld(&world);
        // Actors for records 0 and 1 only. Record 2 has none, which is the case the row "sack
        // before the actor" needs.
        world.characters.Add(new Actor(UID{1, kHigh}, kEntityCharacter));
        world.characters.Add(new Actor(UID{2, kHigh}, kEntityCharacter));
        VehicleEquipment::Player().Clear();
        // Every test starts with the three records known. The calls this list causes are dropped,
        // and the log capture starts after it, so a test counts just what its own messages did.
        Receive(2177, ThreeCompanions());
        told.calls.clear();
        log = std::make_unique<nettest::DebugCapture>();
    }
    void TearDown() override {
        log.reset();
        // The companion manager and the player's vehicle equipment are shared objects that outlive
        // the fixture, so records, selection and gear are put back by hand or the next test would
        // start with them.
        PNPCMgr::Instance()->Reset();
        PNPCMgr::Instance()->SetSelectedIndex(-1);
        VehicleEquipment::Player().Clear();
        // The world is a member of this fixture, so the global pointer to it must go before the
        // member does.
        SetGameWorld(nullptr);
        UnregisterGamePacketHandler();
        ResetItemWindows();
        ResetCompanionLinks();
        LogSetLevel(previousLevel_);
        g = nullptr;
    }

public:
    void Receive(int number, const std::vector<uint8_t>& payload) {
        // A failed load ends this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(buffer.Load(number, payload));
        HandleGameMessage(number, &manager, &buffer);
    }
    int Logged(const std::string& text) const { return log->Count(text); }

    Told told;
    gametest::Recorder rec;
    NetManager manager{false};
    gametest::RecordingBuffer buffer;
    GameWorld world;
    std::unique_ptr<nettest::DebugCapture> log;
    int previousLevel_ = 0;
};

// Each message once with a companion that exists and once with one that does not: the line it logs and what the
// windows were told, in order.
TEST(OwnedMessagesRows, EachMessageWithAValidAndAnInvalidSlot) {
    struct Row {
        const char* name;
        int number;
        std::vector<uint8_t> payload;
        const char* logged;  // a line of the log (empty: none asked)
        // Compared whole and in order: an extra call fails the row as much as a lacking one, and
        // an empty list means that nothing may be told.
        std::vector<std::string> calls;
    };
    // Where a payload names a companion, 0 is the mount, 1 the pet, 2 the parked mount and 9 a
    // record that does not exist. A result byte of 0xFF is read as signed, hence result=-1 in the
    // log.
    const std::vector<Row> rows = {
        {"pet sack", 2192, Sack(1, {{0, 77}, {2, 0}}), "GAMEPACKET_PNPC_SACKITEMS: Slot=0, Item ID=77, Base=1739",
         {"bind pet 2", "bag set 11 0 Bandage", "bag clear 11 2"}},
        {"mount sack refills the attributes", 2192, Sack(0, {{1, 78}}), "",
         {"attributes 1", "bind mount 1", "bag set 3 1 Bandage"}},
        {"sack of no companion", 2192, Sack(9, {{0, 77}}), "GAMEPACKET_PNPC_SACKITEMS: Error invalid persistent npc slot = 9",
         {}},
        {"sack before the actor", 2192, Sack(2, {{0, 77}}),
         "GAMEPACKET_PNPC_SACKITEMS: Actor or InventoryTab does not exist yet. Inventory will not work", {}},
        {"sack entry outside the grid", 2192, Sack(1, {{12, 77}}), "slot 12 is outside the companion's 8 slots",
         {"bind pet 2"}},
        {"mount equipment", 2193, Equipment(0, {6, 27}), "GAMEPACKET_PNPC_EQUIPITEMS: Slot=27, Item ID=527",
         {"vehicle weapon none", "vehicle weapon Gun27"}},
        {"equipment of no companion", 2193, Equipment(9, {6}), "GAMEPACKET_PNPC_EQUIPITEMS: Invalid PNPC index = 9", {}},
        {"equipment of a pet", 2193, Equipment(1, {6}), "GAMEPACKET_PNPC_EQUIPITEMS: Invalid PNPC type = 2", {}},
        {"pack to sack refused", 2194, MessageBuilder().U16(3).U8(0).U16(4).U8(0).Data(),
         "GAMEPACKET_SACK_TO_PNPC_SACK : nOrigSlot=3, nDestSlot=4, result=0", {"pack cancel 3"}},
        {"pack to sack done", 2194, MessageBuilder().U16(3).U8(0).U16(4).U8(1).Data(), "result=1", {}},
        {"gear to companion refused", 2195, MessageBuilder().U8(7).U8(0xFF).Data(),
         "GAMEPACKET_EQUIP_TO_PNPC: nSlot=7, result=-1", {"gear cancel 7"}},
        {"sack to pack refused", 2196, MessageBuilder().U8(1).U16(2).U16(0xFFFF).U8(0).Data(),
         "GAMEPACKET_PNPC_SACK_TO_SACK : nOrigSlot=2, nDestSlot=65535, result=0", {"bag cancel 11"}},
        {"sack to pack of no companion", 2196, MessageBuilder().U8(9).U16(2).U16(0xFFFF).U8(0).Data(), "result=0", {}},
        {"between two companions", 2199, MessageBuilder().U8(0).U16(1).U8(1).U16(2).U8(1).Data(),
         "Moving between different Persistent NPC sacks not yet supported", {}},
        {"between two companions refused", 2199, MessageBuilder().U8(0).U16(1).U8(1).U16(2).U8(0).Data(),
         "nPNPCSlot1 = 0 nPNPCSlot2 = 1 result=0", {"bag cancel 3"}},
        {"within the pet's sack", 2199, MessageBuilder().U8(1).U16(1).U8(1).U16(4).U8(1).Data(),
         "GAMEPACKET_PNPC_SACK_TO_PNPC_SACK: nOrigSlot=1, nDestSlot=4", {"bag swap 11 1 4"}},
        {"within a sack, emptied", 2199, MessageBuilder().U8(0).U16(1).U8(0).U16(4).U8(3).Data(), "result=3",
         {"bag clear 3 1"}},
        {"within a sack, held back with no item", 2199, MessageBuilder().U8(0).U16(1).U8(0).U16(4).U8(0xFF).Data(),
         "result=-1", {}},
        {"within the sack of no companion", 2199, MessageBuilder().U8(9).U16(1).U8(9).U16(4).U8(1).Data(),
         "GAMEPACKET_PNPC_SACK_TO_PNPC_SACK: Error invalid persistent npc slot = 9", {}},
        {"stay answered", 2200, MessageBuilder().U8(1).U8(4).U8(1).Data(),
         "GAMEPACKET_PNPC_COMMAND: Slot=1, Command=4, result=1", {"staying"}},
        {"stay refused", 2200, MessageBuilder().U8(1).U8(4).U8(0).Data(), "result=0", {}},
        {"command for no companion", 2200, MessageBuilder().U8(9).U8(4).U8(1).Data(), "Slot=9", {}},
        {"renamed", 2202, MessageBuilder().U8(1).Data(), "GAMEPACKET_PNPC_RENAME: result=1", {"rename ended"}},
        {"rename refused", 2202, MessageBuilder().U8(0).Data(), "GAMEPACKET_PNPC_RENAME: result=0", {}},
        {"tow cost", 2198, MessageBuilder().U8(2).I32(40).Data(), "", {}},
        {"tow cost of no companion", 2198, MessageBuilder().U8(9).I32(40).Data(), "", {}},
        {"paint", 2203, MessageBuilder().U8(0).I32(3).Data(), "", {"paint 3"}},
        {"paint of no companion", 2203, MessageBuilder().U8(9).I32(3).Data(), "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own fixture because the bags keep their items. "Mount sack" leaves a
        // Bandage in the mount's slot 1, and "held back with no item" later moves from that same
        // slot and expects it to be free.
        testrows::OnFreshFixture<OwnedMessagesTest>([&](OwnedMessagesTest& t) {
            t.Receive(row.number, row.payload);
            if (*row.logged) {
                // Exactly one match, so a line logged twice fails too. The texts may be just a
                // part of the line.
                EXPECT_EQ(t.Logged(row.logged), 1);
            }
            EXPECT_EQ(t.told.calls, row.calls);
        });
    }
}

// The stores: the tow cost shown when its record is the garage's selection, the paint value, the equipment list
// cleared by each message and the pet's equipment left alone.
TEST_F(OwnedMessagesTest, ValuesAndEquipmentAreKept) {
    PNPCMgr* mgr = PNPCMgr::Instance();
    Receive(2198, MessageBuilder().U8(2).I32(40).Data());
    // The cost is stored in the record even while it is not shown; the selection decides about the
    // display alone.
    EXPECT_EQ(mgr->GetRecord(2)->towCost, 40);
    EXPECT_TRUE(told.calls.empty()) << "not the selected record";
    mgr->SetSelectedIndex(2);
    Receive(2198, MessageBuilder().U8(2).I32(45).Data());
    EXPECT_EQ(told.calls, std::vector<std::string>{"tow cost shown 2"});
    Receive(2203, MessageBuilder().U8(0).I32(7).Data());
    EXPECT_EQ(mgr->GetRecord(0)->paint, 7);

    Receive(2193, Equipment(0, {6, 27}));
    VehicleEquipment& eq = VehicleEquipment::Player();
    // Stops the test here when the slot is empty, since the next line reads through the pointer.
    ASSERT_NE(eq.Get(27), nullptr);
    EXPECT_STREQ(eq.Get(27)->name, "Gun27");
    // A new list replaces the old; an entry with item id 0 empties its slot; a pet's list changes nothing.
    Receive(2193, MessageBuilder().U8(0).U8(6).I32(0).Data());
    EXPECT_EQ(eq.Count(), 0);
    Receive(2193, Equipment(0, {6}));
    // Sent while the mount's slot 6 is filled. One item left, and that one in slot 6, shows that
    // the pet's list neither cleared the equipment nor added slot 27.
    Receive(2193, Equipment(1, {27}));
    EXPECT_EQ(eq.Count(), 1);
    EXPECT_NE(eq.Get(6), nullptr);
    // An equipment slot outside the list is read past and dropped.
    Receive(2193, Equipment(0, {40, 6}));
    EXPECT_EQ(eq.Count(), 1);
    EXPECT_EQ(Logged("slot 40 is no equipment slot"), 1);
}

// Result -1 of a move within a sack gives the held-back count back to the from slot's stack.
TEST_F(OwnedMessagesTest, AHeldBackCountComesBack) {
    // Puts a stack of 3 into the pet's slot 1, the slot that the move below starts from.
    Receive(2192, Sack(1, {{1, 77}}));
    told.listCount = 2;
    told.calls.clear();
    Receive(2199, MessageBuilder().U8(1).U16(1).U8(1).U16(4).U8(0xFF).Data());
    // 3 in the stack plus the 2 the list count reports. The sum is written through the pointer
    // from companionItem, so the calls show a refresh of the slot and no "bag set".
    EXPECT_EQ(told.bags[1][1].count, 5);
    EXPECT_EQ(told.calls, (std::vector<std::string>{"list count 1 pet", "bag refresh 11 1"}));
}

// A new list without an active companion clears both vitals windows; the garage list is redrawn each time.
TEST_F(OwnedMessagesTest, AnEmptyListClearsBothVitalsWindows) {
    Receive(2177, MessageBuilder().U8(3).U8(0).I32(0).Data());
    EXPECT_EQ(told.calls, (std::vector<std::string>{"garage refresh", "mount vitals cleared", "pet vitals cleared"}));
    EXPECT_EQ(Logged("GAMEPACKET_PERSISTENT_NPC_INFO"), 1);
    told.calls.clear();
    // Records 0 and 1 are a mount and a pet that are out, so neither vitals window is cleared this
    // time.
    Receive(2177, ThreeCompanions());
    EXPECT_EQ(told.calls, std::vector<std::string>{"garage refresh"});
}

}  // namespace
