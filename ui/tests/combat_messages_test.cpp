// The combat family of game messages against a recording stand-in of the character windows, a recording chat
// manager and recording actors in a real game world: combat results at data versions 26 and 27 with two-byte slots,
// refunded shots, resists, effect definitions, refused actions and their texts, the respec preview and its screen
// cut, the definition lists (repeated ids keep the first and the stream aligned), and every message cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"
#include "ui/character_links.h"
#include "ui/chat_link.h"
#include "ui/combat_messages.h"
#include "ui/definitions.h"
#include "ui/item_windows.h"
#include "ui/known_actions.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

// The log lives in a function-local static because the fakes below are captureless lambdas and
// cannot hold a reference to it. Tests compare the whole vector, so an extra call, a lost one or a
// changed order fails as surely as a wrong value.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Call(const std::string& text) {
    Calls().push_back(text);
}

// Taking int64_t lets int32_t, uint32_t and bool values all print as plain numbers: an id above
// 2^31 stays positive, and a bool becomes 0 or 1.
std::string N(int64_t v) {
    return std::to_string(v);
}

// The chat manager: system lines and combat lines.
class RecordingChat final : public IChatManager {
public:
    // The first number is dropped and only the colour is logged. An empty text still keeps its
    // surrounding spaces, hence "chat []  colour 49" with two blanks in the augment test.
    void AddMessage(const char* sender, const char* text, int32_t, int32_t colourId) override {
        Call("chat [" + std::string(sender) + "] " + text + " colour " + N(colourId));
    }
    // A null target prints as "-", but the first actor is read without a check, so the code under
    // test must pass a real one.
    void AddCombatText(Actor* a, Actor* t, int32_t shot, int32_t result, int32_t damage) override {
        Call("combat " + std::string(a->GetName()) + " " + (t ? t->GetName() : "-") + " " + N(shot) + " " + N(result) +
             " " + N(damage));
    }
    // These overrides only satisfy the interface. They log nothing, so calls to them cannot
    // disturb an expected list.
    void JoinSavedChannels(const WindowLayout&) override {}
    void ApplySavedColours(const WindowLayout&) override {}
    int32_t DefaultChannel() override { return 0; }
    GameWindow* CreateChatWindow(const ChatWindowSettings&) override { return nullptr; }
    void EnsureSystemCategoriesShown() override {}
    void ShowAllChatWindows(bool) override {}
    int32_t ChatWindowCount() override { return 0; }
    GameWindow* ChatWindowAt(int32_t) override { return nullptr; }
    void GetChatWindowSettings(GameWindow*, ChatWindowSettings*) override {}
    void WriteChannelAndColourLines(std::string*) override {}
};

// An actor that records the combat calls it gets.
class RecordingActor final : public Actor {
public:
    // The slot is how the messages address an actor; it is narrowed to 16 bits, which holds both 3
    // and 261.
    RecordingActor(const UID& uid, const char* name, int slot) : Actor(uid, 1) {
        SetName(name);
        this->slot = int16_t(slot);
    }
    // The two flags are printed without a space between them, so a trailing "11" means fire and
    // hit were both true.
    void QueueShot(int hand, Actor* target, bool fire, bool hit) override {
        Call(std::string(GetName()) + " shot " + N(hand) + " at " + (target ? target->GetName() : "-") + " " + N(fire) +
             N(hit));
    }
    // The source is logged ahead of the numbers although it is the third argument: "Me hit by
    // Warden 1 1 12" is a = 1, b = 1, d = 12.
    void ScheduleHitReaction(int a, int b, const Actor* source, int d) override {
        Call(std::string(GetName()) + " hit by " + (source ? source->GetName() : "-") + " " + N(a) + " " + N(b) + " " +
             N(d));
    }
    // Logged as a, b, source, weapon, d. "Warden reacts 3 1 - 1 0" therefore means no source, the
    // weapon flag set and a last value of 0.
    void PlayHitReaction(int a, int b, const Actor* source, bool weapon, int d) override {
        Call(std::string(GetName()) + " reacts " + N(a) + " " + N(b) + " " + (source ? source->GetName() : "-") + " " +
             N(weapon) + " " + N(d));
    }
};

// Puts a logging function in each link the tests observe. The link tables are global rather than
// part of the fixture, which is why TearDown has to reset them after each test.
void InstallWindows() {
    CharacterWindowLinks& w = CharacterWindows();
    w.setResist = [](int32_t v, int32_t r, int32_t s, int32_t bit) {
        Call("resist " + N(v) + " " + N(r) + " " + N(s) + " " + N(bit));
    };
    w.setWeaponAccuracy = [](int32_t r, int32_t l) { Call("accuracy " + N(r) + " " + N(l)); };
    w.setWeaponRecoil = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        Call("recoil " + N(a) + " " + N(b) + " " + N(c) + " " + N(d));
    };
    w.setTargetHitInfo = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        Call("hit info " + N(a) + " " + N(b) + " " + N(c) + " " + N(d));
    };
    // The duration is cut to a whole number for the log, so a fractional difference would not show
    // in these tests.
    w.defineEffect = [](const EffectDefinition& d) {
        Call("effect " + N(d.id) + " " + N(d.icon) + " " + N(d.flags) + " '" + d.name + "' '" + d.description +
             "' level " + N(d.level) + " slots " + N(d.blockSlots) + " duration " + N(int64_t(d.duration)));
    };
    w.addAction = [](const KnownAction& a) {
        Call("actions add " + N(a.actionId));
        return true;
    };
    w.barsAddAction = [](const KnownAction& a) { Call("bars add " + N(a.actionId)); };
    w.barsResetAction = [](uint32_t id) { Call("bars reset " + N(id)); };
    w.cancelPendingAction = [] { Call("cancel pending"); };
    w.showRespecConfirm = [](const char* text) { Call(std::string("respec ") + text); };
    w.respecDone = [] { Call("respec done"); };
    // Only code -3 has a text; any other code gives an empty string, not a null.
    w.augmentErrorText = [](int32_t code) { return code == -3 ? "That item is too worn." : ""; };
    w.addKnowledge = [](int32_t id, const char* name, const char*) { Call("knowledge " + N(id) + " " + name); };
    w.removeKnowledge = [](int32_t id) { Call("knowledge gone " + N(id)); };
    UiRequestLink().setActionEnabled = [](uint32_t id, uint32_t display, bool on) {
        Call("enabled " + N(id) + " " + N(display) + " " + N(on));
    };
    // State 11 lets combat results through. The first test swaps in 7 to see the same message left
    // unread.
    UiShell().gameState = [] { return uint8_t(11); };
    // Each string is its own id behind an "S", so a logged line shows which resource was asked
    // for. The map is static because the caller receives a bare pointer, and map nodes stay put
    // when further ids are inserted.
    UiShell().stringResource = [](int32_t id) -> const char* {
        static std::map<int32_t, std::string> texts;
        texts[id] = "S" + N(id) + (id == 172 ? " %s" : "");
        return texts[id].c_str();
    };
}

class CombatMessagesTest : public ::testing::Test {
protected:
    // The chat factory and the world are set before BuildUI so that they are in place while the UI
    // is built. The second clear drops whatever the setup itself logged, so each test starts from
    // an empty list.
    void SetUp() override {
        Calls().clear();
        SetChatManagerFactory([](UIMgr&, WindowLayout&) -> IChatManager* { return new RecordingChat; });
        SetGameWorld(&world);
        ui = std::make_unique<UIMgr>();
        SetTheUIMgr(ui.get());
        ASSERT_TRUE(ui->BuildUI());
        InstallWindows();
        player = new RecordingActor(UID{7, 1}, "Me", 3);
        player->localPlayer = true;
        PlayerSlot() = player;
        PlayerLink().instance = [] { return PlayerSlot(); };
        // Slot 261 is chosen to be above 255, so it cannot fit in one byte. The warden is found
        // through the world's character list, while the player is reached only through PlayerLink.
        warden = new RecordingActor(UID{9, 0xB0000000u}, "Warden", 261);
        world.characters.Add(warden);
        Calls().clear();
    }
    // The global UI pointer is cleared before its object is destroyed, and the player's link
    // before the player is deleted, so no global is left pointing at a dead object in between.
    // Only the player is deleted here; the warden was handed to the world's list.
    void TearDown() override {
        SetTheUIMgr(nullptr);
        ui.reset();
        SetGameWorld(nullptr);
        SetChatManagerFactory(nullptr);
        PlayerLink().instance = nullptr;
        delete player;
        PlayerSlot() = nullptr;
        ResetCharacterWindows();
        ResetUiRequestLinks();
        ResetItemWindows();
        UiShell() = UiShellLinks{};
    }
    // Static storage, because the captureless lambda given to PlayerLink cannot reach a fixture
    // member.
    static Actor*& PlayerSlot() {
        static Actor* p = nullptr;
        return p;
    }
    // Handles the message; the bytes it left unread.
    int Handle(int number, const MessageBuilder& m, int version = 27) {
        // Every message gets a fresh buffer. The returned byte count is how tests check alignment:
        // 0 means the handler consumed exactly what was sent.
        msgtest::RecordingBuffer buffer;
        EXPECT_TRUE(buffer.Load(number, m.Data()));
        EXPECT_TRUE(HandleCombatMessage(number, &buffer, version));
        return buffer.BytesLeft();
    }

    GameWorld world;
    std::unique_ptr<UIMgr> ui;
    RecordingActor* player = nullptr;
    RecordingActor* warden = nullptr;
};

TEST_F(CombatMessagesTest, CombatResultsAtVersions26And27WithTwoByteSlots) {
    for (int version : {26, 27}) {
        SCOPED_TRACE(version);
        Calls().clear();
        // The warden (slot 261: 0x85 0x02) shoots the player (slot 3) for 12; then an unknown attacker.
        MessageBuilder m;
        // A slot of 128 or more takes two bytes: 0x85 gives the low seven bits, 5, and 0x02 counts
        // 128s, so 5 + 2 * 128 = 261. Slot 3 needs one byte. Version 27 adds one byte at the end
        // of each record.
        m.U8(0x85).U8(0x02).U8(0).U8(3).U8(1).U8(1).U16(12);
        if (version >= 27)
            m.U8(9);
        // Nobody stands in slot 40. The record must still be read to its end, or the leftover
        // count below would not be 0, and it must log nothing.
        m.U8(40).U8(0).U8(3).U8(1).U8(1).U16(5);
        if (version >= 27)
            m.U8(0);
        EXPECT_EQ(Handle(2123, m, version), 0);
        // The order matters: the combat text first, then the shot from hand 27, then the target's
        // reaction with the 12 damage.
        const std::vector<std::string> expected = {"combat Warden Me 1 1 12", "Warden shot 27 at Me 11",
                                                   "Me hit by Warden 1 1 12"};
        EXPECT_EQ(Calls(), expected);
    }
    // Outside the world nothing is read.
    UiShell().gameState = [] { return uint8_t(7); };
    Calls().clear();
    // All nine bytes remain, so the state is checked before the first read.
    EXPECT_EQ(Handle(2123, MessageBuilder().U8(0x85).U8(0x02).U8(0).U8(3).U8(1).U8(1).U16(12).U8(0)), 9);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CombatMessagesTest, MeleeReactionsAndTheLocalPlayersRefundedShot) {
    // An NPC's melee hit (kind 3) on the player: both react.
    Handle(2123, MessageBuilder().U8(0x85).U8(0x02).U8(0).U8(3).U8(3).U8(1).U16(4).U8(0));
    // The one who strikes reacts with no source, the weapon flag set and zero damage; the one
    // struck gets the source, a clear flag and the 4 damage.
    const std::vector<std::string> melee = {"combat Warden Me 3 1 4", "Warden reacts 3 1 - 1 0",
                                            "Me reacts 3 1 Warden 0 4"};
    EXPECT_EQ(Calls(), melee);

    // A refused shot of the player gives the round back to a weapon that takes charges.
    ItemWindows().takesCharges = [](int32_t hand) { return hand == 27; };
    // Static so that the captureless gearItem lambda can return it; it is set only after the hooks
    // are in place.
    static ItemRecord* weapon = nullptr;
    ItemWindows().gearItem = [](int32_t) { return weapon; };
    // The formula makes the delta visible: a delta of 1 gives 6 + 1 - 1 = 6, the amount expected
    // in "ammo 27 6 0", while a delta of 2 would give 7.
    ItemRecordOps().addCharges = [](ItemRecord*, int32_t delta) { return 6 + delta - 1; };
    ItemWindows().updateAmmo = [](int32_t slot, int32_t amount, int32_t kind) {
        Call("ammo " + N(slot) + " " + N(amount) + " " + N(kind));
        return true;
    };
    weapon = reinterpret_cast<ItemRecord*>(&weapon);  // any record: the charges go through addCharges
    Calls().clear();
    // The result is a signed byte: 0xF6 is 246, and 246 - 256 = -10, the value in the combat line.
    // Being negative, it marks the shot as refused, so no shot or reaction is logged.
    Handle(2123, MessageBuilder().U8(3).U8(0).U8(0x85).U8(0x02).U8(1).U8(0xF6).U16(0).U8(0));
    const std::vector<std::string> refund = {"combat Me Warden 1 -10 0", "ammo 27 6 0"};
    EXPECT_EQ(Calls(), refund);
    // Cleared by hand because TearDown resets the window tables but does not name this one.
    ItemRecordOps().addCharges = nullptr;
    weapon = nullptr;
}

// The player's own hits other than weapon shots: on a character outside the team a floating damage record (kind 2)
// takes the damage and the result; a team member flashes in the team window instead; other results make none.
TEST_F(CombatMessagesTest, ThePlayersHitsLeaveFloatingDamageRecords) {
    // Both are static for the captureless hooks below, which read the current values on each call;
    // the test steers them by assignment.
    static bool teamMate = false;
    static double now = 100.0;
    ActorLink().gameTime = [] { return now; };
    CharacterWindows().isTeamMember = [](const Actor* a) { return teamMate && a->slot == 261; };
    CharacterWindows().flashTeamMember = [](const UID& uid, uint32_t flags) {
        Call("flash " + N(uid.low) + " " + N(flags));
    };
    struct Row {
        const char* what;
        int attacker, shot, result, damage;
        bool team;
        bool record;
    };
    // The first two rows leave a record. Each later row changes just one thing from the punch
    // (team, damage, shot kind, result or who strikes), so a failing row points at the condition
    // that broke.
    const Row rows[] = {
        {"a punch", 3, 3, 1, 7, false, true},
        {"a critical kick", 3, 128, 7, 30, false, true},
        {"on a team member", 3, 3, 1, 7, true, false},
        {"no damage", 3, 3, 1, 0, false, false},
        {"a knockback", 3, 44, 1, 7, false, false},
        {"refused", 3, 3, -1, 7, false, false},
        {"missed", 3, 3, 2, 7, false, false},
        {"a weapon shot", 3, 1, 1, 7, false, false},
        {"a special shot kind", 3, 40, 1, 7, false, false},
        {"by the warden", 261, 3, 1, 7, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        world.damageRecords.clear();
        Calls().clear();
        teamMate = row.team;
        MessageBuilder m;
        if (row.attacker == 3)
            m.U8(3).U8(0).U8(0x85).U8(0x02);
        else
            m.U8(0x85).U8(0x02).U8(0).U8(3);
        // The result goes through int8_t, so -1 travels as 0xFF. Shot kind 128 needs the full
        // unsigned byte and must not be taken for a negative number.
        m.U8(uint8_t(row.shot)).U8(uint8_t(int8_t(row.result))).U16(uint16_t(row.damage)).U8(0);
        EXPECT_EQ(Handle(2123, m), 0);
        // An ASSERT rather than an EXPECT, since the lines below index the first record.
        ASSERT_EQ(world.damageRecords.size(), row.record ? 1u : 0u);
        if (row.record) {
            const DamageRecord& r = world.damageRecords[0];
            EXPECT_EQ(r.attacker, player->uid);
            EXPECT_EQ(r.target, warden->uid);
            EXPECT_EQ(r.kind, 2);
            EXPECT_EQ(r.damage, row.damage);
            EXPECT_EQ(r.result, row.result);
        }
        // Searches for the complete log entry, here "flash 9 1073741824", so a flash with another
        // id or other flags counts as none.
        const bool flashed = std::find(Calls().begin(), Calls().end(), "flash " + N(warden->uid.low) + " " +
                                                                           N(0x40000000)) != Calls().end();
        EXPECT_EQ(flashed, row.team && row.result >= 0 && row.damage != 0 && row.shot == 3);
    }
    // Records last five seconds of game time, and the newest 64 are kept.
    world.damageRecords.clear();
    // Damages 0 to 69 go in and the cap of 64 pushes out the oldest six, so the front is 6 and the
    // back 69. The returned pointer is used at once, before a later add can move or drop the
    // record.
    for (int i = 0; i < 70; ++i)
        world.AddDamageRecord(player, warden, 2)->damage = i;
    ASSERT_EQ(world.damageRecords.size(), kMaxDamageRecords);
    EXPECT_EQ(world.damageRecords.front().damage, 6);
    EXPECT_EQ(world.damageRecords.back().damage, 69);
    // At 4.99 seconds the old records are still alive. The new one would be the 65th, so the cap
    // drops one and the size does not change.
    now += 4.99;
    world.AddDamageRecord(player, warden, 2);
    EXPECT_EQ(world.damageRecords.size(), kMaxDamageRecords);
    // Now the 63 older records reach five seconds and go when the next is added. What stays is the
    // record made 0.01 seconds ago and the new one, hence a size of 2.
    now += 0.01;
    world.AddDamageRecord(warden, player, 2);
    ASSERT_EQ(world.damageRecords.size(), 2u);
    EXPECT_EQ(world.damageRecords.back().attacker, warden->uid);
    // Without both actors no record is made, and the caller gets a null it has to be ready for.
    EXPECT_EQ(world.AddDamageRecord(nullptr, player, 2), nullptr);
    // This link has no reset in TearDown, so the test removes its own clock.
    ActorLink().gameTime = nullptr;
}

TEST_F(CombatMessagesTest, ResistsWeaponSkillsAndTargetValues) {
    // Mask 0x80001: resists 1 and 20; three bytes left read no second mask.
    EXPECT_EQ(Handle(2104, MessageBuilder().I32(0x80001).I32(11).I32(22).U8(1).U8(2).U8(3)), 3);
    // A set bit n stands for resist n + 1: bits 0 and 19 give resists 1 and 20. Each set bit takes
    // one value, lowest bit first, and the log reads first value, resist, second value, bit.
    std::vector<std::string> expected = {"resist 11 1 -1 0", "resist 22 20 -1 19"};
    EXPECT_EQ(Calls(), expected);
    Calls().clear();
    // A second mask fills the other value. Bit 1 of the first mask sets resist 2 to 5 with -1 for
    // the second value; bit 2 of the second sets resist 3 with -1 for the first value and 6 for
    // the second.
    EXPECT_EQ(Handle(2104, MessageBuilder().I32(0x2).I32(5).I32(0x4).I32(6)), 0);
    expected = {"resist 5 2 -1 1", "resist -1 3 6 2"};
    EXPECT_EQ(Calls(), expected);

    Calls().clear();
    Handle(2042, MessageBuilder().U8(70).U8(60));
    // With six bytes the recoil call comes before the accuracy call, and its bytes are rearranged:
    // 1 2 3 4 arrive as 2 4 1 3. The two-byte form above makes only the accuracy call.
    Handle(2042, MessageBuilder().U8(70).U8(60).U8(1).U8(2).U8(3).U8(4));
    expected = {"accuracy 70 60", "recoil 2 4 1 3", "accuracy 70 60"};
    EXPECT_EQ(Calls(), expected);

    // Target values reach the HUD only for the current target.
    Calls().clear();
    // Here the slot is a plain 16-bit number, unlike the variable-length slots of the combat
    // results.
    const MessageBuilder target = MessageBuilder().U16(261).U16(80).I32(1).I32(2).I32(3);
    Handle(2120, target);
    EXPECT_TRUE(Calls().empty());
    world.target = warden;
    Handle(2120, target);
    expected = {"hit info 80 1 2 3"};
    EXPECT_EQ(Calls(), expected);
    world.target = nullptr;
}

TEST_F(CombatMessagesTest, AttributesAreBoundedByTheBytesLeft) {
    // A count of 1000 with three entries: all read, the one outside 1-255 skipped.
    Handle(2015,
           MessageBuilder().U16(261).I32(1000).I32(16).I32(250).I32(300).I32(300).I32(1).I32(1).I32(40).I32(7).I32(9));
    // An entry is three numbers: the id, the value read back here and one more. Attribute 40
    // holding 7 shows that the skipped entry 300 was still consumed whole.
    EXPECT_EQ(warden->GetAttribute(16), 250);
    EXPECT_EQ(warden->GetAttribute(40), 7);
    // A negative count reads nothing.
    EXPECT_EQ(Handle(2015, MessageBuilder().U16(261).I32(-1).I32(16).I32(1).I32(1)), 12);
    EXPECT_EQ(warden->GetAttribute(16), 250);
}

TEST_F(CombatMessagesTest, EffectDefinitionsLongAndShort) {
    Handle(2063, MessageBuilder().I32(7).I32(3).I32(1).Str("Haste"));
    Handle(2063,
           MessageBuilder().I32(8).I32(4).I32(2).Str("Slow").Str("Slower").F64(30).I32(2).I32(5).I32(6).I32(7).I32(8));
    // The short form stops after the name: the description is empty, slots and duration are 0, and
    // the level comes out as 7, the same as the id. In the long form the level and slots are the
    // first two numbers after the duration, 2 and 5.
    const std::vector<std::string> expected = {"effect 7 3 1 'Haste' '' level 7 slots 0 duration 0",
                                               "effect 8 4 2 'Slow' 'Slower' level 2 slots 5 duration 30"};
    EXPECT_EQ(Calls(), expected);
}

// One refused action: the result sent, the detail that follows it and the chat line expected.
// Detail kind 0 sends a number and kind 1 a string; with -1 the message ends right after the
// result.
struct RefusalRow {
    const char* name;
    int32_t result;
    int detailKind;  // -1 none
    const char* line;
};

TEST_F(CombatMessagesTest, RefusedActionsNameTheirReasonAndRestoreTheButtons) {
    // Attribute 40 named for the refusals that name one.
    Handle(
        2100,
        MessageBuilder().I32(40).I32(0).U8('S').Str("Rifles").U8(0).I32(0).U16(0).I32(0).U16(0).I32(0).I32(0).Str(""));
    // The string id is 195 minus the result: -5 gives 200 and -25 gives 220. Result 0 is the
    // exception and shares 196 with -1. Low health, -6, is the one row with colour 25.
    const RefusalRow rows[] = {
        {"result 0", 0, -1, "S196 colour 49"},
        {"result -1", -1, -1, "S196 colour 49"},
        {"result -5", -5, -1, "S200 colour 49"},
        {"named item", -23, 1, "S218 colour 49"},
        {"attribute", -25, 0, "S220 colour 49"},
        {"low health", -6, 0, "S201 colour 25"},
        // Far below every refusal: an unknown string, in 32-bit wrapping arithmetic (195 + 2^31).
        {"lowest result", INT32_MIN, -1, "S-2147483453 colour 49"},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        Calls().clear();
        MessageBuilder m;
        // The leading 5 is the action id, which must come back in the "enabled" and "bars reset"
        // lines.
        m.I32(5).I32(row.result);
        if (row.detailKind == 0)
            m.U8(0).I32(row.result == -6 ? 12 : 40);
        else if (row.detailKind == 1)
            m.U8(1).Str("Bandage");
        EXPECT_EQ(Handle(2107, m), 0);
        // Whatever the reason, the same three calls follow the chat line, so a refusal cannot
        // leave the button disabled or the action pending.
        const std::vector<std::string> expected = {std::string("chat [] ") + row.line, "enabled 5 0 1", "bars reset 5",
                                                   "cancel pending"};
        EXPECT_EQ(Calls(), expected);
    }
    // The argument goes where the text names it (string 172 has a conversion).
    Calls().clear();
    Handle(2107, MessageBuilder().I32(5).I32(-23).U8(1).Str("Bandage"));
    // String 218 has no conversion in this setup, so the item name is read but does not appear.
    EXPECT_EQ(Calls().front(), "chat [] S218 colour 49");
    UIMgr& u = *ui;
    char text[64];
    u.SystemStringText(172, "Rifles", text, sizeof text);
    EXPECT_STREQ(text, "S172 Rifles");
}

TEST_F(CombatMessagesTest, DefinitionListsKeepTheFirstAndStayAligned) {
    // Attribute 5 twice (the second's fields read and dropped), then 6 with flags bit 1 parsing its ranges.
    auto attribute = [](MessageBuilder& m, int32_t id, int32_t flags, const char* name, const char* description) {
        // Builds one attribute record. The description comes last, so any field read with the
        // wrong width would garble it and everything after it in the same message.
        m.I32(id).I32(flags).U8('S').Str(name).U8(1).I32(2).U16(3).I32(4).U16(5).I32(6).I32(7).Str(description);
    };
    MessageBuilder m;
    attribute(m, 5, 0, "First", "one");
    attribute(m, 5, 0, "Second", "two");
    // The comma inside the brackets must not split the list: "Novice=(0,9),Adept=10" is two
    // ranges, not three.
    attribute(m, 6, 2, "Rifles", "Novice=(0,9),Adept=10");
    EXPECT_EQ(Handle(2100, m), 0);
    const AttributeEntry* five = FindAttributeDefinition(ui.get(), 5);
    ASSERT_NE(five, nullptr);
    EXPECT_STREQ(five->name, "First");
    EXPECT_EQ(five->definition.description, "one");
    EXPECT_EQ(five->definition.g, 7);
    const AttributeEntry* six = FindAttributeDefinition(ui.get(), 6);
    ASSERT_NE(six, nullptr);
    ASSERT_EQ(six->desc.ranges.size(), 2u);
    EXPECT_EQ(six->desc.ranges[1].name, "Adept");

    // An action: its fields kept; a repeated id reads nothing after it; hidden actions stay out of the windows.
    auto action = [](int32_t id, int32_t params) {
        // After the two strings come the use time 2, the reuse time 30, the icon 77, then 8, the
        // channel 4, then 9, the params, the type letter, a byte and the extra value 5. The
        // distinct numbers expose swapped fields.
        return MessageBuilder()
            .I32(id)
            .Str("Sprint")
            .Str("Run")
            .I32(2)
            .U32(30)
            .I32(77)
            .I32(8)
            .I32(4)
            .I32(9)
            .I32(params)
            .U8('A')
            .U8(1)
            .I32(5);
    };
    Handle(2106, action(50, 1 << 15));
    // Only the four bytes of the id are consumed. An action travels alone in its message, so
    // unlike a repeated attribute the rest can be left unread.
    EXPECT_EQ(Handle(2106, action(50, 0)), int(action(50, 0).Data().size()) - 4);
    // Parameter bit 0x10 hides the action: it can be found by id below, yet adds nothing to the
    // logged window calls.
    Handle(2106, action(51, 0x10));
    const KnownAction* sprint = FindKnownAction(ui.get(), 50);
    ASSERT_NE(sprint, nullptr);
    EXPECT_EQ(sprint->icon, 77);
    EXPECT_EQ(sprint->channel, 4);
    EXPECT_EQ(sprint->reuseTime, 30.0);
    EXPECT_EQ(sprint->useTime, 2);
    EXPECT_EQ(sprint->extra, 5);
    EXPECT_EQ(sprint->typeLetter, 'A');
    EXPECT_NE(FindKnownAction(ui.get(), 51), nullptr);
    const std::vector<std::string> expected = {"actions add 50", "bars add 50"};
    EXPECT_EQ(Calls(), expected);

    // Knowledges: the first record kept; removal takes it out of the list.
    Calls().clear();
    Handle(2146, MessageBuilder().I32(3).Str("Welding").Str("Joins metal").I32(1));
    // The repeat changes neither the stored name nor the value, and the window is not told again:
    // the expected list holds a single add.
    Handle(2146, MessageBuilder().I32(3).Str("Other").Str("").I32(2));
    ASSERT_NE(FindKnowledge(ui.get(), 3), nullptr);
    EXPECT_STREQ(FindKnowledge(ui.get(), 3)->name, "Welding");
    EXPECT_EQ(FindKnowledge(ui.get(), 3)->value, 1);
    Handle(2147, MessageBuilder().I32(3));
    EXPECT_EQ(FindKnowledge(ui.get(), 3), nullptr);
    const std::vector<std::string> knowledge = {"knowledge 3 Welding", "knowledge gone 3"};
    EXPECT_EQ(Calls(), knowledge);
}

TEST_F(CombatMessagesTest, TheRespecPreviewIsCutToTheScreen) {
    // 40 knowledges on a 600-line screen with a 14-pixel font: 28 shown, and the cut is marked.
    bool cut = false;
    EXPECT_EQ(RespecShownCount(40, 600, 14, &cut), 28);
    EXPECT_TRUE(cut);
    EXPECT_EQ(RespecShownCount(40, 800, 14, &cut), 40);
    EXPECT_FALSE(cut);
    // With no room for even one row the count stops at 0 instead of going negative, and the cut is
    // still reported.
    EXPECT_EQ(RespecShownCount(40, 100, 14, &cut), 0);
    EXPECT_TRUE(cut);
    // The null entry stands for a knowledge without a name and must add no line to the text.
    const char* names[2] = {"Welding", nullptr};
    char text[512];
    BuildRespecPreviewText(0, names, 2, true, text, sizeof text);
    EXPECT_STREQ(text,
                 "This is the final step for your full respec!\nThe following knowledges will be disabled:\n\n"
                 "Welding\n...\n\nYou must type \"ACCEPT\" below to accept.\n");
    // Kind 2 gives the "minor" wording where kind 0 gives "full", and with no names the sentence
    // about disabled knowledges is left out.
    BuildRespecPreviewText(2, names, 0, false, text, sizeof text);
    EXPECT_STREQ(text,
                 "This is the final step for your minor respec!\n\n\nYou must type \"ACCEPT\" below to accept.\n");

    // Through the message: ids beyond the bytes left are not read; an unknown id adds nothing.
    Handle(2146, MessageBuilder().I32(3).Str("Welding").Str("").I32(1));
    Calls().clear();
    EXPECT_EQ(Handle(2316, MessageBuilder().U8(0).I32(1000).I32(0).I32(3).I32(99)), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0],
              "respec This is the final step for your full respec!\nThe following knowledges will be disabled:\n\n"
              "Welding\n\nYou must type \"ACCEPT\" below to accept.\n");
    Calls().clear();
    // Kind 3 only reports that the respec is done; it shows no confirmation text.
    Handle(2316, MessageBuilder().U8(3).I32(0).I32(0));
    EXPECT_EQ(Calls(), std::vector<std::string>{"respec done"});
}

TEST_F(CombatMessagesTest, AugmentResultsPostTheirTextOnlyForFailures) {
    // A positive result is silent in both messages, so a chat line always means a negative code
    // here.
    Handle(2410, MessageBuilder().I32(2));
    Handle(2411, MessageBuilder().I32(2));
    EXPECT_TRUE(Calls().empty());
    Handle(2410, MessageBuilder().I32(-3));
    Handle(2411, MessageBuilder().I32(-3));  // no clear-augment texts: an empty line
    const std::vector<std::string> expected = {"chat [] That item is too worn. colour 49", "chat []  colour 49"};
    EXPECT_EQ(Calls(), expected);
}

TEST_F(CombatMessagesTest, EveryMessageCutShortStopsWithinItsBytes) {
    // One complete sample of each message. The 2104 sample is short even when whole: its mask has
    // twenty bits set but only two values follow. All cuts share one fixture, so whatever one of
    // them stores is still there for the next.
    const std::vector<std::pair<int, MessageBuilder>> messages = {
        {2015, MessageBuilder().U16(261).I32(2).I32(16).I32(1).I32(1).I32(17).I32(2).I32(2)},
        {2104, MessageBuilder().I32(0xFFFFF).I32(1).I32(2)},
        {2042, MessageBuilder().U8(1).U8(2).U8(3).U8(4).U8(5).U8(6)},
        {2120, MessageBuilder().U16(261).U16(1).I32(1).I32(2).I32(3)},
        {2123, MessageBuilder().U8(0x85).U8(2).U8(0).U8(3).U8(1).U8(1).U16(12).U8(0)},
        {2124, MessageBuilder().I32(5).U8(1).U8(20).F32(1).F32(2).F32(3).F64(1).F64(2).F64(3).F64(0)},
        {2100,
         MessageBuilder().I32(9).I32(2).U8('S').Str("A").U8(1).I32(2).U16(3).I32(4).U16(5).I32(6).I32(7).Str("X=1")},
        {2106,
         MessageBuilder().I32(60).Str("A").Str("B").I32(1).U32(2).I32(3).I32(4).I32(5).I32(6).I32(0).U8('A').U8(1).I32(
             9)},
        {2107, MessageBuilder().I32(5).I32(-25).U8(0).I32(40)},
        {2108, MessageBuilder().I32(5).F64(0).F64(1e9)},
        {2063, MessageBuilder().I32(7).I32(3).I32(1).Str("Haste").Str("D").F64(3).I32(2).I32(1).I32(2).I32(3).I32(4)},
        {2064, MessageBuilder().I32(7).U32(9).U32(0xB0000000u).F64(5).Str("Bob")},
        {2146, MessageBuilder().I32(4).Str("K").Str("D").I32(1)},
        {2315, MessageBuilder().I32(5).I32(1).U16(3)},
        {2316, MessageBuilder().U8(0).I32(3).I32(0).I32(1).I32(2).I32(3)},
    };
    for (const auto& [number, whole] : messages) {
        const std::vector<uint8_t>& bytes = whole.Data();
        // Starts at 0, the empty message, and stops one byte before the end, so the uncut message
        // is not part of this test.
        for (size_t n = 0; n < bytes.size(); ++n) {
            SCOPED_TRACE(std::to_string(number) + " cut at " + std::to_string(n));
            MessageBuilder cut;
            cut.Bytes(bytes.data(), n);
            // A negative count would mean the handler had read past the end. Handle also expects
            // each cut message to be reported as handled.
            EXPECT_GE(Handle(number, cut), 0);
        }
    }
}

}  // namespace
