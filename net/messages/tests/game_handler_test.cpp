// The game message handler: gating, the entry and time messages, characters and objects, movement,
// and the interface messages, each over the recording ports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/messages/character_look.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/game_recorder.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "tools/test_server.h"

namespace {

using zxtest::MessageBuilder;
using gametest::Recorder;

// Each test feeds hand-built payloads to the handler through one cycle: Receive loads the bytes
// into the buffer and runs the handler at once, then the test looks at what came out. Results show
// in four places: the port calls the recorder keeps as text, the recorder's own state, the
// captured log, and the buffer, with its unread bytes and its sent messages. The ports, the log
// level and the time sync sum outlive a single test, so SetUp and TearDown must set and undo them
// in pairs. Tests that loop over rows clear the calls or the send side themselves, because nothing
// is reset between two messages.
class GameHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLevel_ = LogGetLevel();
        LogSetLevel(20);
        // The sum of measured start times is kept outside the fixture, so without this reset the
        // measurements of one test would enter the mean of the next.
        ResetTimeSyncSum();
        // Slot 9 is the local player in these tests unless a test moves it. Messages naming slot 9
        // take the handler's own-player branches, while slots such as 12 stand for others.
        rec.player.slot = 9;
        ASSERT_TRUE(RegisterGamePacketHandler(rec.Ports()));
        // Many layouts depend on this version, so a test that builds a version-dependent payload
        // sets its own number first. The hail test relies on 32 as the upper limit.
        manager.SetServerDataVersion(32);
        log = std::make_unique<nettest::DebugCapture>();
    }
    void TearDown() override {
        // The capture ends first, so it no longer listens while the handler is unregistered and
        // the old level comes back.
        log.reset();
        UnregisterGamePacketHandler();
        LogSetLevel(previousLevel_);
    }
    void Receive(int number, const MessageBuilder& payload) {
        // A failed ASSERT leaves only this helper: the message is not handled, but the calling
        // test runs on and its later checks then see the state from before.
        ASSERT_TRUE(buffer.Load(number, payload.Data()));
        HandleGameMessage(number, &manager, &buffer);
    }
    // The capture lasts for the whole test, so counts add up over all messages received. A check
    // inside a loop has to subtract an earlier count or use a text that just one row can log.
    int Logged(const std::string& text) const { return log->Count(text); }
    // Text fields of fixed size on the wire are zero-terminated strings here.
    static MessageBuilder NewCharEntry(MessageBuilder b, uint32_t low, uint32_t high, int32_t flags, uint16_t slot,
                                       int32_t x) {
        // The builder comes in by value and is returned, so entries can be chained behind one
        // another. The entry ends before its version-dependent part: the caller must still add the
        // optional value C, the guild id (I32) and the voice id (U16), or the entry counts as cut
        // short.
        b.U32(low).U32(high).Str("Grum").I32(301).I32(flags).I32(0).U8(0).U8(2);
        // Positions travel as whole tenths: x = 100 arrives as 10.0, and the fixed 20 and 30
        // arrive as 2.0 and 3.0.
        b.I32(x).I32(20).I32(30).U16(0).U16(0).U16(0).U16(450).U16(slot).U16(7).U16(120);
        // Flag 0x20 announces 40 appearance bytes. Each byte holds its own index, so a shifted
        // read shows up as a wrong value at index 39.
        if (flags & 0x20)
            for (int i = 0; i < 40; ++i)
                b.U8(uint8_t(i));
        b.U16(0).I32(55);
        return b;
    }

    Recorder rec;
    NetManager manager{false};
    gametest::RecordingBuffer buffer;
    std::unique_ptr<nettest::DebugCapture> log;
    int previousLevel_ = 0;
};

TEST_F(GameHandlerTest, TableAndGating) {
    EXPECT_EQ(GameMessageCount(), 159);
    int previous = 0;
    int core = 0;
    for (int n = 1000; n < 3000; ++n) {
        const GameMessageRow* row = FindGameMessage(n);
        if (!row)
            continue;
        // Rows found by rising n must have strictly rising numbers, so a lookup returning the same
        // row for two numbers fails here.
        EXPECT_GT(row->number, previous);
        previous = row->number;
        core += row->family == GameFamily::kCore ? 1 : 0;
        // The two conditions must agree in both directions: a core row without a handler fails,
        // and so does a row of another family that has one.
        EXPECT_EQ(row->family == GameFamily::kCore, row->handler != nullptr) << row->name;
    }
    EXPECT_EQ(core, 53);
    EXPECT_STREQ(GameSystemString(218), "Missing item '%s'.");
    EXPECT_STREQ(GameSystemString(1070), "Consuming this item will restore %d fatigue to your %s");
    EXPECT_EQ(GameSystemString(226), nullptr);

    struct Row {
        int number;
        bool world;
        bool unknownLine;
    };
    // The world check comes before the unknown-number line for 2050, which is dropped silently
    // without a world. 1000 is reported even without one.
    const Row rows[] = {{1999, true, true}, {2001, true, true}, {2044, true, true}, {2412, true, true},
                        {2050, false, false}, {1000, false, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        rec.world = r.world;
        // Taken before the message, so only lines logged by this row are counted.
        const int before = Logged("Unknown Game packet:" + std::to_string(r.number));
        Receive(r.number, MessageBuilder().U32(1));
        EXPECT_EQ(Logged("Unknown Game packet:" + std::to_string(r.number)) - before, r.unknownLine ? 1 : 0);
        EXPECT_TRUE(rec.calls.empty());
    }
    // 2000 and 1500 need no world.
    rec.world = false;
    Receive(2000, MessageBuilder().I32(25));
    EXPECT_EQ(rec.state, 4);
    Receive(1500, MessageBuilder().U8(1).F64(5.0));
    // One sent message for both calls together: the time message was answered, and the hail before
    // it put nothing in the send side.
    EXPECT_EQ(buffer.Messages().size(), 1u);
    // A later family's message without its owner is skipped with a line naming it.
    rec.world = true;
    Receive(2019, MessageBuilder().U32(1));
    EXPECT_EQ(Logged("GAMEPACKET_SACKITEMS: not handled yet"), 1);

    // Every core message has its own case, so the core family waits for no handler; a later family does.
    const char* missing[64] = {};
    const int count = DispatchPortsMissing(missing, 64);
    // The returned count may exceed the array's size. Stopping here keeps the set below from being
    // built from pointers past the 64 entries.
    ASSERT_LE(count, 64);
    const std::set<std::string> names(missing, missing + count);
    EXPECT_EQ(names.count("GamePorts.families[core]"), 0u);
    EXPECT_EQ(names.count("GamePorts.families[items]"), 1u);
}

TEST_F(GameHandlerTest, HailCapsTheVersionOnce) {
    struct Row {
        int32_t version;
        bool extra;
        int expected;
    };
    // The manager starts at 32. A server version of 40 is cut to 32, while 25 lies below the limit
    // and is taken as it is.
    for (const Row& r : {Row{40, false, 32}, Row{25, true, 25}}) {
        SCOPED_TRACE(r.version);
        // An accepted hail moves the state to 4, so the state has to go back to 0 before the
        // second row can be accepted too.
        rec.state = 0;
        MessageBuilder b;
        b.I32(r.version);
        // The second row carries four bytes more than the version. They must be consumed as well,
        // as the check for zero bytes left shows.
        if (r.extra)
            b.I32(99);
        Receive(2000, b);
        EXPECT_EQ(manager.GetServerDataVersion(), r.expected);
        EXPECT_EQ(rec.state, 4);
        EXPECT_TRUE(rec.Has("SetAreaFlag(0)"));
        EXPECT_TRUE(rec.Has("SetAwaitingReply(0)"));
        EXPECT_EQ(buffer.BytesLeft(), 0);
    }
    // The state is still 4 from the last row, so this hail is refused with an error line and its
    // version 20 does not replace 25.
    Receive(2000, MessageBuilder().I32(20));
    EXPECT_EQ(Logged("ERROR: Received Hail?"), 1);
    EXPECT_EQ(manager.GetServerDataVersion(), 25);
}

TEST_F(GameHandlerTest, TimeSyncAnswersAndAverages) {
    struct Row {
        int sub;
        int answer;  // -1: none
    };
    // Only 1 and 5 are answered, each with the next higher number. 3 and 7 are left out here
    // because they change the start time, which is checked further down.
    for (const Row& r : {Row{1, 2}, Row{5, 6}, Row{6, -1}, Row{2, -1}, Row{0, -1}}) {
        SCOPED_TRACE(r.sub);
        // Sent messages pile up in the buffer. Emptying the send side makes the one-message check
        // apply to this row alone.
        buffer.SendSide().length = 0;
        Receive(1500, MessageBuilder().U8(uint8_t(r.sub)).F64(1234.25));
        const auto sent = buffer.Messages();
        if (r.answer < 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, 1500);
        // The answer repeats the received time bit for bit. 1234.25 has an exact binary form, so
        // comparing bytes is fine.
        EXPECT_EQ(sent[0].second, MessageBuilder().U8(uint8_t(r.answer)).F64(1234.25).Data());
    }
    // 1, then 3 measuring 10.0 and 7 measuring 12.0: the start time is their mean.
    rec.absoluteTime = 100.0;
    // With the local clock at 100.0, a server time of 90.0 measures 100 - 90 = 10 and 88.0
    // measures 12. The start time is first 10.0 and then (10 + 12) / 2 = 11.0.
    Receive(1500, MessageBuilder().U8(1).F64(0.0));
    Receive(1500, MessageBuilder().U8(3).F64(90.0));
    EXPECT_DOUBLE_EQ(rec.startTime, 10.0);
    Receive(1500, MessageBuilder().U8(7).F64(88.0));
    EXPECT_DOUBLE_EQ(rec.startTime, 11.0);
    // A non-finite server time leaves the clock alone.
    Receive(1500, MessageBuilder().U8(3).F64(NAN));
    // A NaN or an infinity added to a running sum would stay in it and spoil the means that
    // follow, so such a value has to be dropped before the addition.
    Receive(1500, MessageBuilder().U8(7).F64(INFINITY));
    EXPECT_DOUBLE_EQ(rec.startTime, 11.0);
}

TEST_F(GameHandlerTest, EnterStoresThePlayerAndStartsTheClockSync) {
    struct Row {
        const char* name;
        int32_t code;
        bool seed, grade;
    };
    // The seed and the grade are optional tails of the message. The refused row carries both, so
    // its different outcome comes from the code alone.
    const Row rows[] = {{"full", 1, true, true}, {"bare", 1, false, false}, {"refused", 0, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec.calls.clear();
        buffer.SendSide().length = 0;
        MessageBuilder b;
        b.I32(r.code).U32(44).U32(0xA0000002);
        if (r.seed)
            b.I32(7777);
        if (r.grade)
            b.U16(3);
        Receive(2002, b);
        // Any later step of a successful entry would be wrong here: no clock sync goes out, and
        // the awaiting-reply flag is not cleared.
        if (r.code != 1) {
            EXPECT_TRUE(rec.Has("SetLoadingStatus(Failed to Enter World...)"));
            EXPECT_EQ(Logged("Failed to enter game!"), 1);
            EXPECT_TRUE(buffer.Messages().empty());
            EXPECT_FALSE(rec.Has("SetAwaitingReply(0)"));
            continue;
        }
        // The recorder prints the high half as a signed 32-bit number: 0xA0000002 is 2684354562,
        // and less 4294967296 that gives -1610612734.
        EXPECT_TRUE(rec.Has("SetUid(44,-1610612734)"));
        // Without a seed on the wire the port is still called, with 0, whereas a missing grade
        // leads to no call.
        EXPECT_TRUE(rec.Has(r.seed ? "SetReportSeed(7777)" : "SetReportSeed(0)"));
        EXPECT_EQ(rec.Has("SetGrade(3)"), r.grade);
        EXPECT_TRUE(rec.Has("SetLoadingStatus(Loading World...)"));
        const auto sent = buffer.Messages();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, 1500);
        // The opening sync message is the single byte 0 without a time, unlike the nine-byte
        // answers to 1 and 5.
        EXPECT_EQ(sent[0].second, std::vector<uint8_t>{0});
        EXPECT_TRUE(rec.Has("SetAwaitingReply(0)"));
    }
}

TEST_F(GameHandlerTest, LeaveKinds) {
    rec.gameTime = 20.0;
    // At game time 20.0 an end at 30.7 leaves 10.7 seconds, shown as 11. The second value handed
    // to the dialog, 30.2, is half a second earlier than the time sent.
    Receive(2009, MessageBuilder().I32(4).F64(30.7));
    EXPECT_TRUE(rec.Has(
            "OpenLeaveDialog(Exiting in 11 seconds.\n\n\nMovement or any action will abort the exit.,30.2)"));
    rec.calls.clear();
    // 1e12 seconds would not fit a 32-bit integer. The shown time is limited to 86400 seconds, one
    // day, and only the start of the call is compared here.
    Receive(2009, MessageBuilder().I32(4).F64(1e12));
    EXPECT_EQ(rec.CountPrefix("OpenLeaveDialog(Exiting in 86400 seconds."), 1);
    struct Row {
        int32_t kind;
        const char* call;
    };
    // Kinds 1, 3 and 6 lead to game state 2. Kind 5 and the values without a case of their own,
    // such as 0 and -2, clear the leave request, but only 5 also closes the dialog. None of these
    // carries the time that kind 4 has.
    for (const Row& r : {Row{5, "SetLeaveRequest(0)"}, Row{1, "SetGameState(2)"}, Row{3, "SetGameState(2)"},
                         Row{6, "SetGameState(2)"}, Row{0, "SetLeaveRequest(0)"}, Row{-2, "SetLeaveRequest(0)"}}) {
        SCOPED_TRACE(r.kind);
        rec.calls.clear();
        Receive(2009, MessageBuilder().I32(r.kind));
        EXPECT_TRUE(rec.Has(r.call));
        EXPECT_EQ(rec.Has("DestroyLeaveDialog"), r.kind == 5);
    }
}

TEST_F(GameHandlerTest, BeginSceneByState) {
    struct Row {
        uint8_t state;
        bool heading;
        bool holds;  // an area was loaded: state 7 and the area load
    };
    // States 8, 9 and 11 go to state 7 and load an area, leaving the physics scene uncreated.
    // States 4 and 6 keep their value and create the scene at once.
    for (const Row& r : {Row{6, false, false}, Row{4, true, false}, Row{11, true, true}, Row{8, false, true},
                         Row{9, false, true}}) {
        SCOPED_TRACE(r.state);
        rec.calls.clear();
        // An existing scene suppresses CreateScene, so a count left from the row before would hide
        // the call that the next row expects.
        rec.scenes = 0;  // each row starts without a physics scene
        rec.state = r.state;
        rec.player.heading = 5.0f;
        MessageBuilder b;
        b.I32(1000).I32(-20).I32(35);
        // The three direction values are optional as a group, and the third is the heading. It is
        // read as signed: the 16 bits of -900 must not come back as 64636. Without them the
        // heading stays at 5.
        if (r.heading)
            b.U16(1).U16(2).U16(uint16_t(-900));
        Receive(2112, b);
        EXPECT_FLOAT_EQ(rec.player.heading, r.heading ? -900.0f : 5.0f);
        // The wire holds tenths: 1000, -20 and 35 become 100.0, -2.0 and 3.5. The position is set
        // in every state tested, with or without an area load.
        EXPECT_TRUE(rec.Has("SetPosition(9,100.0,-2.0,3.5)"));
        EXPECT_EQ(rec.Has("CreateScene(100.0,0)"), !r.holds);
        EXPECT_EQ(rec.Has("SetPhysicsScene(scene)"), !r.holds);
        EXPECT_EQ(rec.state, r.holds ? 7 : r.state);
        EXPECT_EQ(rec.Has("BeginAreaLoad"), r.holds);
        EXPECT_EQ(rec.Has("SetLoadingStatus(Loading Area...)"), r.holds);
        EXPECT_TRUE(rec.Has("ShowLoadingScreen"));
    }
    rec.calls.clear();
    Receive(2113, MessageBuilder());
    // The whole list is compared, so the order counts: both flags are set before the loading
    // screen is finished.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"SetAreaFlag(1)", "SetSceneDoneFlag(1)", "FinishLoadingScreen"}));

    // Repeated scene starts before the world is entered keep the area's one physics scene.
    rec.scenes = 0;
    rec.state = 6;
    for (int i = 0; i < 50; ++i)
        Receive(2112, MessageBuilder().I32(1000).I32(-20).I32(35));
    EXPECT_EQ(rec.scenes, 1);
}

TEST_F(GameHandlerTest, AreaChangePvp) {
    // The PvP kind is bits 6-8; the player's area PvP flag (and with it its collision) follows every area change.
    struct Row {
        int32_t flags;
        int pvp;
    };
    // Worked through: 0x40 >> 6 is 1, and 0x110 >> 6 is 4 because the low bit 0x10 falls away.
    // 0x220 >> 6 is 8, whose lowest three bits are 0, so bits on either side of the field do not
    // turn PvP on.
    for (const Row& r : {Row{0x40, 1}, Row{0, 0}, Row{0x100 | 0x10, 4}, Row{0x20 | 0x200, 0}}) {
        SCOPED_TRACE(r.flags);
        rec.calls.clear();
        Receive(2114, MessageBuilder().Str("Mire").Str("A bog").I32(r.flags).Str("Fen").I32(0).I32(0).U8(1).I32(3));
        EXPECT_TRUE(rec.Has("SetPvpArea(" + std::to_string(r.pvp) + ")"));
        // The zero rows still expect a call. Leaving it out would keep the flag from the previous
        // area.
        EXPECT_TRUE(rec.Has(r.pvp ? "SetAreaPvP(1)" : "SetAreaPvP(0)"));
        EXPECT_EQ(rec.Has("PlayUISound(event_26)"), r.pvp != 0);
        EXPECT_EQ(buffer.BytesLeft(), 0);
    }
    // The text includes the flags, and only the second row has 0 there, so one line is expected
    // although four area changes were handled.
    EXPECT_EQ(Logged("GAMEPACKET_AREACHANGE: Name='Mire', Desc='A bog', Flags=0, County='Fen', Channel=0"), 1);
}

TEST_F(GameHandlerTest, NewCharFieldsAndLook) {
    // Value C: at ver 20 for a server UID; at 19 only with flags bit 3.
    struct Row {
        int ver;
        uint32_t high;
        int32_t flags;
        bool valueC;
    };
    for (const Row& r : {Row{20, 0xA0000001, 0, true}, Row{19, 0xA0000001, 0, false}, Row{19, 0, 0x08, true},
                         Row{20, 0x10, 0x20, false}}) {
        SCOPED_TRACE(testing::Message() << r.ver << " " << r.flags);
        rec.calls.clear();
        rec.added.clear();
        // The version must be set before Receive, since the handler uses it to decide whether two
        // more bytes belong to the entry. The test's r.valueC has to match that decision.
        manager.SetServerDataVersion(r.ver);
        MessageBuilder b = NewCharEntry(MessageBuilder().F64(12.5), 3, r.high, r.flags, 40, 100);
        if (r.valueC)
            b.U16(61);
        b.I32(8).U16(2);
        Receive(2004, b);
        ASSERT_EQ(rec.added.size(), 1u);
        // Entries carry no length, so value C read or skipped wrongly would shift the guild id and
        // voice id behind it. No bytes may be left over.
        EXPECT_EQ(buffer.BytesLeft(), 0);
        EXPECT_EQ(rec.Has("SetValueC(40,61)"), r.valueC);
        EXPECT_TRUE(rec.Has("SetGuildId(40,8)"));
        EXPECT_TRUE(rec.Has("SetVoiceId(40,2)"));
        const NewCharacter& n = rec.added[0];
        EXPECT_DOUBLE_EQ(n.position.x, 10.0);
        if (r.flags & 0x20) {
            EXPECT_EQ(n.appearance[39], 39);
        } else {
            // UID 3, limit 7.
            const uint8_t expected[4] = {4, 11, 9, 0};
            // These are the same four bytes that MakeDefaultLook gives for 3 and 7 in the
            // CharacterLook test. An entry without appearance bytes gets its look computed from
            // the UID.
            EXPECT_EQ(std::memcmp(n.appearance, expected, 4), 0);
            EXPECT_EQ(n.appearance[4], 0);
        }
    }
    // A second entry cut short is dropped; the first stays.
    rec.added.clear();
    // At version 19 with flags 0 no value C is expected. The first entry is therefore complete
    // with guild and voice id, and the second ends just before them.
    manager.SetServerDataVersion(19);
    MessageBuilder b = NewCharEntry(MessageBuilder().F64(1.0), 8, 0, 0, 41, 10);
    b.I32(8).U16(2);
    b = NewCharEntry(b, 9, 0, 0, 42, 10);
    Receive(2004, b);
    EXPECT_EQ(rec.added.size(), 1u);
    EXPECT_EQ(Logged("GAMEPACKET_NEWCHAR: entry cut short"), 1);
    // The player's own entry places the player and makes the physics scene when there is none.
    rec.calls.clear();
    // Slot 9 makes this the player's own entry. Version 20 and the server UID require value C,
    // which is the leading U16(0), and x = 500 becomes 50.0.
    b = NewCharEntry(MessageBuilder().F64(1.0), 5, 0xA0000001, 0, 9, 500);
    b.U16(0).I32(8).U16(2);
    manager.SetServerDataVersion(20);
    Receive(2004, b);
    EXPECT_TRUE(rec.Has("CreateScene(50.0,0)"));
    EXPECT_TRUE(rec.Has("SetPosition(9,50.0,2.0,3.0)"));
}

TEST_F(GameHandlerTest, RemovalsTakeWholeEntries) {
    struct Row {
        int number;
        int len;
        int removed;
        bool group;
    };
    // A 2006 entry takes 3 bytes and a 2007 entry 9. Two bytes remove nothing, and 17 bytes remove
    // one object and ignore the other 8. The group line depends on the length being more than one
    // entry, so 17 bytes log it although only one object goes.
    for (const Row& r : {Row{2006, 6, 2, true}, Row{2006, 9, 3, true}, Row{2006, 2, 0, false},
                         Row{2007, 9, 1, false}, Row{2007, 18, 2, true}, Row{2007, 17, 1, true}}) {
        SCOPED_TRACE(testing::Message() << r.number << " len " << r.len);
        rec.calls.clear();
        // Identical bytes make every entry name the same target. Each entry is still passed on, so
        // repeats are not merged.
        std::vector<uint8_t> payload(size_t(r.len), 1);
        MessageBuilder b;
        b.Bytes(payload.data(), payload.size());
        const int groupBefore = Logged(r.number == 2006 ? "Group DelChar" : "Group DelObject");
        Receive(r.number, b);
        EXPECT_EQ(rec.CountPrefix(r.number == 2006 ? "RemoveCharacter(" : "RemoveObject("), r.removed);
        EXPECT_EQ(Logged(r.number == 2006 ? "Group DelChar" : "Group DelObject") - groupBefore, r.group ? 1 : 0);
    }
}

TEST_F(GameHandlerTest, CharInvByVersion) {
    rec.AddSlot(12);
    for (int ver : {29, 30}) {
        SCOPED_TRACE(ver);
        rec.calls.clear();
        manager.SetServerDataVersion(ver);
        MessageBuilder b;
        // After the slot the entries run to the end of the message without a count. From version
        // 30 on each one carries another I32, and the entry for 27 has one more byte ahead of it.
        b.U16(12).U8(3).I32(1001);
        if (ver >= 30)
            b.I32(0x55);
        b.U8(27).I32(2002).U8(9);
        if (ver >= 30)
            b.I32(0x66);
        Receive(2010, b);
        EXPECT_TRUE(rec.Has("SetBolton(12,1001,3)"));
        EXPECT_TRUE(rec.Has("SetBolton(12,2002,27)"));
        // 102 is the 0x66 of the second entry. The first entry's 0x55 is read to keep the position
        // right but causes no such call.
        EXPECT_EQ(rec.Has("SetBoltonValue(12,27,102)"), ver >= 30);
        EXPECT_EQ(rec.CountPrefix("SetBolton("), 2);
    }
}

TEST_F(GameHandlerTest, CharacterUpdateReadsItsPartsInBitOrder) {
    rec.AddSlot(12);
    MessageBuilder b;
    // Each set bit announces one part, and the parts follow from the lowest bit to the highest
    // without tags. Bit 0x0080 brings three bytes (U8 and U16) that make no recorded call, which
    // is why eight bits give seven calls.
    b.U16(12).I32(0x0004 | 0x0008 | 0x0010 | 0x0040 | 0x0080 | 0x0100 | 0x0800 | 0x1000);
    b.I32(301).U16(7).Str("Rook").U16(90).U8(1).U16(2).I32(-3).I32(44).I32(6);
    Receive(2135, b);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"SetModel(12,301)", "SetDisplayValue(12,7)", "SetName(12,Rook)",
                                                   "SetSpeed(12,90)", "SetExtraValue(12,-3)", "SetActionId(12,44)",
                                                   "SetGuildId(12,6)"}));
    EXPECT_EQ(buffer.BytesLeft(), 0);
    // A slot the world does not hold: nothing after the change bits is read.
    rec.calls.clear();
    Receive(2135, MessageBuilder().U16(13).I32(0x0004).I32(301));
    EXPECT_TRUE(rec.calls.empty());
    // The four bytes left are the model number. Without a character the handler stops after the
    // slot and the bits.
    EXPECT_EQ(buffer.BytesLeft(), 4);
}

TEST_F(GameHandlerTest, FullPosVelocityAndTeleport) {
    GameChar* other = rec.AddSlot(12);
    for (int ver : {18, 19}) {
        SCOPED_TRACE(ver);
        rec.calls.clear();
        manager.SetServerDataVersion(ver);
        MessageBuilder b;
        // The floats come only with bit 0x20: two of them up to version 18, three from 19 on. The
        // messages further down send 0 there and go straight to the angles.
        b.U16(12).U8(0).U8(2).I32(100).I32(200).I32(300).U16(0x20).F32(1).F32(2);
        if (ver >= 19)
            b.F32(3);
        b.U16(10).U16(20).U16(30).F64(7.0);
        Receive(2003, b);
        EXPECT_EQ(buffer.BytesLeft(), 0);
        // Of the three angles 10, 20 and 30, the second is the pitch and the third the heading. A
        // float too few or too many would shift both.
        EXPECT_FLOAT_EQ(other->heading, 30.0f);
        EXPECT_FLOAT_EQ(other->pitch, 20.0f);
    }
    // The player at (0,0,0) is refused.
    Receive(2003, MessageBuilder().U16(9).U8(0).U8(2).I32(0).I32(0).I32(0).U16(0).U16(0).U16(0).U16(0).F64(0));
    EXPECT_TRUE(rec.Has("ChatSystemMessage(,ERROR: Null Position received!)"));
    // 1600 units away in the world starts an area change; 1400 only moves.
    struct Row {
        int32_t tenths;
        bool change;
    };
    // Tenths again: 14000 is 1400 units and 16000 is 1600, so the limit for an area change lies
    // between them. The new position is stored in both cases.
    for (const Row& r : {Row{14000, false}, Row{16000, true}}) {
        SCOPED_TRACE(r.tenths);
        rec.calls.clear();
        rec.state = 11;
        // Back at the origin, the distance travelled equals the x sent. Otherwise the second row
        // would move only 200 units from 1400 and start no area change.
        rec.player.position = Vec3d{};
        Receive(2003, MessageBuilder().U16(9).U8(0).U8(2).I32(r.tenths).I32(0).I32(0).U16(0).U16(0).U16(0).U16(0)
                              .F64(0));
        EXPECT_DOUBLE_EQ(rec.player.position.x, r.tenths / 10.0);
        EXPECT_EQ(rec.state, r.change ? 8 : 11);
        EXPECT_EQ(rec.Has("SetLoadingStatus(Changing Area...)"), r.change);
        EXPECT_EQ(rec.Has("StopForTeleport"), r.change);
    }
}

TEST_F(GameHandlerTest, CharStatePitchAndCounter) {
    GameChar* other = rec.AddSlot(12);
    const uint32_t before = manager.GetCompactUpdateCount();
    MessageBuilder b;
    // Bit 0x0040 makes the slot two bytes wide instead of one, and 0x0002 announces a pitch byte.
    b.U16(0x0042).U16(12).U8(128);           // wide slot, pitch
    // The bits 0x0001 and 0x0004 stand for three bytes here. They have to be read past even though
    // slot 13 is unknown, or the next entry would start in the wrong place.
    b.U16(0x0005).U8(13).U8(1).U8(2).U8(3);  // unknown slot: next entry still read
    b.U16(0x0002).U8(12).U8(255);
    b.U16(0x0002).U8(9).U8(1);  // the player's slot: the rest is dropped
    b.U16(0x0002).U8(12).U8(1);
    Receive(2016, b);
    // The byte spans 0 to 3600: 128 * 3600 / 255 = 1807.0588, and 255 gives exactly 3600.
    EXPECT_TRUE(rec.Has("SetPitch(12,1807.0588)"));
    // Still the value of the third entry. The fifth, also for slot 12, comes after the player's
    // own slot and is never applied.
    EXPECT_FLOAT_EQ(other->pitch, 3600.0f);
    EXPECT_EQ(Logged("Char NOT Found!"), 1);
    // Four of the five entries count: the one with the unknown slot and the player's entry that
    // ends the reading are included.
    EXPECT_EQ(manager.GetCompactUpdateCount() - before, 4u);
}

TEST_F(GameHandlerTest, MoveUpdateHandsTheWholeMessageToTheReplicators) {
    rec.AddSlot(12);
    rec.state = 11;
    MessageBuilder b;
    b.F64(3.0);
    b.U16(12).U8(1).I32(500).U8(2).I32(600).U8(0);  // two samples
    b.U16(99).U8(1).I32(5);                         // unknown slot: the replicators stop there
    Receive(2047, b);
    // The first number is the full payload size: 8 bytes of time, 13 for slot 12 with its two
    // samples and end byte, and 7 for slot 99, in all 28. Then come the data version 32 and, last,
    // the game state 11.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"ReadUpdates(28,32,20.0,11)", "Sample(12,1,500)",
                                                   "Sample(12,2,600)"}));
    // The replicators get the message from its first byte, including the time, and nothing the
    // handler has already cut off.
    EXPECT_EQ(rec.lastUpdate, b.Data());
    EXPECT_EQ(buffer.BytesLeft(), 0);
    // The game state and the server's data version go with it; without replicators nothing is read.
    rec.calls.clear();
    rec.state = 10;
    manager.SetServerDataVersion(19);
    Receive(2047, MessageBuilder().F64(3.0).U16(12).U8(0));
    EXPECT_EQ(rec.calls, std::vector<std::string>{"ReadUpdates(11,19,20.0,10)"});
    GamePorts ports = rec.Ports();
    ports.movement = nullptr;
    // Registering again while a handler is registered succeeds and replaces the ports, so the next
    // message sees the missing movement port.
    ASSERT_TRUE(RegisterGamePacketHandler(ports));
    rec.calls.clear();
    Receive(2047, MessageBuilder().F64(3.0).U16(12).U8(0));
    EXPECT_TRUE(rec.calls.empty());
    // All 11 bytes remain, so not even the leading time is read before the port is checked.
    EXPECT_EQ(buffer.BytesLeft(), 11);
}

// What the handler does with input the server should never send: each row is one message and the calls it makes.
TEST_F(GameHandlerTest, HostileCountsAndSlots) {
    struct Row {
        const char* name;
        int number;
        MessageBuilder payload;
        std::vector<std::string> calls;
        // Bytes still unread after the handler returns. This tells a message dropped early from
        // one that was read in full but had no effect.
        int left;
    };
    MessageBuilder counts;
    counts.U8(1);
    // The value wraps after 255, so entries 256 to 299 would carry 0 to 43. If they were taken,
    // they would show as additional calls.
    for (int i = 0; i < 300; ++i)
        counts.U8(uint8_t(i));
    std::vector<std::string> firstCounts;
    for (int i = 0; i < 256; ++i)
        firstCounts.push_back("SetQueueCount(" + std::to_string(i) + "," + std::to_string(i) + ")");
    // The comparison is exact, so an empty list means that no port was called at all. In the
    // dismount rows, mount slots 0 and 0xFFFF (-1 as a signed number) both count as no mount.
    const Row rows[] = {
            {"300 queue counts: the first 256 taken, the rest read past", 2326, counts, firstCounts, 0},
            {"vehicle state of an unknown slot: dropped unread", 2175, MessageBuilder().U16(40).I32(7), {}, 4},
            {"vehicle state of a known slot", 2175, MessageBuilder().U16(12).I32(7), {"ReadVehicleState(12)"}, 0},
            {"dismount of a replicated character: its replicator takes the stance", 2135,
             MessageBuilder().U16(12).I32(0x0200).U16(0),
             {"SetReplicatedStance(12,3)"}, 0},
            {"dismount of a character without a replicator", 2135, MessageBuilder().U16(13).I32(0x0200).U16(0xFFFF), {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Fresh characters for each row, so that a stance or mount changed by one message does not
        // reach the next.
        rec.characters.clear();
        GameChar* synced = rec.AddSlot(12);
        // Only slot 12 is marked as replicated. That mark sends its stance to the replicator in
        // the dismount row, while slot 13 without it causes no call.
        synced->movementSync = true;
        synced->stance = 3;
        rec.AddSlot(13);
        rec.calls.clear();
        Receive(r.number, r.payload);
        EXPECT_EQ(rec.calls, r.calls);
        EXPECT_EQ(buffer.BytesLeft(), r.left);
    }
}

// The mount slot of a character update: the local player is put on the mount (or off it); another rider in a
// riding stance finishes mounting a mount that has its scene object, else only remembers the slot.
TEST_F(GameHandlerTest, CharacterUpdateMountSlot) {
    struct Row {
        const char* name;
        int slot;
        uint8_t stance;
        int16_t mount;
        std::vector<std::string> calls;
        // Expected mount slot of character 13 afterwards; -1 means nothing was remembered. Rows
        // about the player do not use it.
        int storedSlot;
    };
    // Stance 5 is the riding stance in these rows. With it, slot 12 can be mounted at once, while
    // slot 14 is only remembered. The player is never mounted on its own slot or on one without a
    // character, and those messages are read to the end all the same.
    const Row rows[] = {
            {"the player onto the buggy", 1, 0, 12, {"SetMount(12)"}, -1},
            {"the player off", 1, 5, 0, {"DropMount"}, -1},
            {"the player onto a slot nobody holds", 1, 0, 40, {}, -1},
            {"the player onto itself", 1, 0, 1, {}, -1},
            {"a driver: mounting finished", 13, 5, 12, {"FinishMount(13,12)"}, -1},
            {"a driver whose mount still loads", 13, 5, 14, {}, 14},
            {"a walker: the slot remembered", 13, 0, 12, {}, 12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec.characters.clear();
        // The player moves from the fixture's slot 9 to slot 1, which the rows use to tell the
        // player's cases from those of character 13.
        rec.player.slot = 1;
        rec.player.stance = r.slot == 1 ? r.stance : 0;
        rec.AddSlot(12);
        rec.AddSlot(13)->stance = r.stance;
        rec.AddSlot(14);
        // Cleared after the characters are set up, so the list holds only what the message causes.
        rec.calls.clear();
        Receive(2135, MessageBuilder().U16(uint16_t(r.slot)).I32(0x0200).U16(uint16_t(r.mount)));
        EXPECT_EQ(rec.calls, r.calls);
        if (r.slot != 1) {
            EXPECT_EQ(rec.FindCharacter(13)->mountSlot, r.storedSlot);
        }
        EXPECT_EQ(buffer.BytesLeft(), 0);
    }
}

TEST_F(GameHandlerTest, SpeechAggro) {
    rec.AddSlot(12);
    // The speaker is named by UID, and 1012 is the UID of the recorder's slot 12. The byte 1 after
    // the sound number announces one more byte, which selects the aggro text; with 0, as in the
    // next message, none follows.
    Receive(2032, MessageBuilder().U32(1012).U32(0).I32(0).U8(1).U8(1));
    EXPECT_TRUE(rec.Has("PlaySpeech(12,0,orc_aggro)"));
    Receive(2032, MessageBuilder().U32(1012).U32(0).I32(31).U8(0));
    EXPECT_TRUE(rec.Has("PlaySpeech(12,31,-)"));
    Receive(2032, MessageBuilder().U32(3).U32(0).I32(31).U8(0));
    EXPECT_EQ(Logged("Char NOT Found!"), 1);
}

TEST_F(GameHandlerTest, UiActionTargets) {
    struct Row {
        const char* name;
        MessageBuilder payload;
        std::vector<std::string> calls;
    };
    // The first byte is the action (1 starts, 2 stops) and the second the target, followed by a
    // text where the target has one. Action 3 and target 21 do nothing. A movie name is put behind
    // movies\, and names with a parent step or a drive are dropped. A colour needs four whole
    // bytes: with only three left, the message is shown with the default values instead.
    const Row rows[] = {
            {"action 3", MessageBuilder().U8(3).U8(1).Str("x"), {}},
            {"window", MessageBuilder().U8(1).U8(1).Str(""), {"ShowWindow(1,1,)"}},
            {"movie stop", MessageBuilder().U8(2).U8(12).Str("intro"), {"PlayMovie()"}},
            {"movie", MessageBuilder().U8(1).U8(12).Str("intro.avi"), {"PlayMovie(movies\\intro.avi)"}},
            {"movie escape", MessageBuilder().U8(1).U8(12).Str("..\\x"), {}},
            {"movie absolute", MessageBuilder().U8(1).U8(12).Str("C:x"), {}},
            {"colour", MessageBuilder().U8(1).U8(9).Str("hi").I32(0xFF00), {"ShowMessageWithColour(65280,hi)"}},
            {"no colour", MessageBuilder().U8(1).U8(9).Str("hi").U8(1).U8(2).U8(3), {"ShowMessage(hi,234,0)"}},
            {"url", MessageBuilder().U8(1).U8(0).Str("https://example.org/a"), {"OpenUrl(https://example.org/a)"}},
            {"file url", MessageBuilder().U8(1).U8(0).Str("file:///etc/passwd"), {}},
            {"url close", MessageBuilder().U8(2).U8(0).Str("https://example.org/a"), {}},
            {"auction house", MessageBuilder().U8(1).U8(14), {"OpenAuctionHouse()"}},
            {"target 21", MessageBuilder().U8(1).U8(21).Str(""), {}},
            {"trigger", MessageBuilder().U8(1).U8(20).Str("3").U32(77).U32(1), {"TriggerObject(3,77)"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec.calls.clear();
        Receive(2118, r.payload);
        // An exact comparison, so rows with an empty list fail as soon as any port is called, even
        // a harmless one.
        EXPECT_EQ(rec.calls, r.calls);
    }
}

TEST_F(GameHandlerTest, MediaScriptsAndScores) {
    Receive(2119, MessageBuilder().I32(5).I32(5));
    // Music number 0 gives an empty name instead of music_0. The last argument is 1 only when the
    // second value sent is 1; the 5 in the message before gives 0.
    Receive(2119, MessageBuilder().I32(0).I32(1));
    // A script number leads to two calls in a fixed order: the chunk is loaded first, then its
    // Main is called under the same name, script_42.
    Receive(2191, MessageBuilder().I32(42).I32(0));
    Receive(2031, MessageBuilder().U8(3).U32(17).U32(0).Str("Ada").Str("hello"));
    // The first entry is channel 4 with the bits 1 and 2 both set, which gives the two calls. The
    // second has only its channel number, 5, so it is reported as cut short and changes nothing.
    Receive(2039, MessageBuilder().U8(4).U8(3).U8(5));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"PlayMusic(music_5,1,0)", "PlayMusic(,1,1)",
                                                   "LoadChunk(scripts/script_42.lua,script_42)",
                                                   "CallFunction(script_42,Main)", "AddMessage(Ada,hello,3,1,17,0)",
                                                   "SetChannelFlag(4,1)", "SetChannelJoined(4,1)"}));
    EXPECT_EQ(Logged("GAMEPACKET_CHATCHANNEL: entry cut short"), 1);
    // The scoreboard's team values come first from version 27 on.
    for (int ver : {26, 27}) {
        SCOPED_TRACE(ver);
        rec.calls.clear();
        manager.SetServerDataVersion(ver);
        MessageBuilder b;
        if (ver >= 27)
            b.I32(4).I32(6);
        b.U8(2).I32(2);
        Receive(2312, b);
        // Before version 27 the message has no team values and the port gets zeros in their place.
        // Reading them anyway would swallow the bytes of the scores.
        EXPECT_EQ(rec.calls, std::vector<std::string>{ver >= 27 ? "ReadFactionScores(2,4,6,1)"
                                                                : "ReadFactionScores(2,0,0,1)"});
    }
    // A blood-sport list ending in queue state 255 without its window changes no queue state.
    rec.calls.clear();
    manager.SetServerDataVersion(28);
    Receive(2319, MessageBuilder().U8(2).Str("Arena").U8(1).U8(5).Str("Duel").Str("1v1").U8(1).U8(2).U8(0).U8(255));
    // The closing 255 reaches only the blood-sport port. The exact list shows that no queue state
    // call comes with it.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"SetQueueCount(0,1)", "BloodSportAdd(1,2,Duel)",
                                                   "SetBloodSportState(2,255)"}));
}

TEST_F(GameHandlerTest, CreateAnswersPassAcceptedAndRefusedAdds) {
    // Code 1 accepts and passes on the UID and the flags, 0x40 being 64. Any other code tested is
    // refused and handed over unchanged, so the caller can tell 0 from -3.
    Receive(2165, MessageBuilder().I32(1).U32(780).U32(7).I32(0x40));
    Receive(2165, MessageBuilder().I32(0).U32(0).U32(0).I32(0));
    Receive(2165, MessageBuilder().I32(-3).U32(0).U32(0).I32(0));
    // The code already says accepted, but the high half of the UID and the flags are absent. The
    // handler must read the whole answer before it calls a port.
    Receive(2165, MessageBuilder().I32(1).U32(781));  // cut short: neither
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"ObjectCreated(780,7,64)", "ObjectCreateRefused(0)",
                                                   "ObjectCreateRefused(-3)"}));
}

TEST_F(GameHandlerTest, MiniGameHandsOverThePayload) {
    GameChar* other = rec.AddSlot(12);
    struct Row {
        int slot, type;
        const char* call;
    };
    // The order of the rows matters: type 2 makes slot 12 the mini-game player and type 3 later
    // takes that back. Type 1 is passed on for the player's own slot 9 but not for slot 12.
    for (const Row& r : {Row{12, 2, "ReadMiniGameUpdate(2,abc)"}, Row{12, 1, nullptr}, Row{9, 1, "ReadMiniGameUpdate(1,abc)"},
                         Row{12, 3, "ReadMiniGameUpdate(3,abc)"}}) {
        SCOPED_TRACE(r.type);
        rec.calls.clear();
        // The fixed fields come first and end with the object's UID (77, 1). Whatever follows,
        // here abc, is handed over as the payload.
        Receive(2170, MessageBuilder().U16(uint16_t(r.slot)).U16(uint16_t(r.type)).I32(0).U32(77).U32(1).U8('a').U8('b')
                              .U8('c'));
        EXPECT_EQ(rec.calls, r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{});
    }
    // Type 2 made slot 12 the mini-game player; type 3 for it cleared it again.
    EXPECT_EQ(rec.miniGamePlayer, nullptr);
    Receive(2170, MessageBuilder().U16(12).U16(2).I32(0).U32(77).U32(1).U8('z'));
    EXPECT_EQ(rec.miniGamePlayer, other);
    Receive(2170, MessageBuilder().U16(12).U16(2).I32(0).U32(78).U32(1).U8('z'));
    // Only UID (78, 1) is unknown. The count of 1 also shows that the object was found in all the
    // messages before.
    EXPECT_EQ(Logged("Object NOT Found!"), 1);
}

TEST(CharacterLook, MatchesTheRuntimeGenerator) {
    // The C run-time's first draws from seed 1: 41, 18467, 6334.
    CrtRandom r;
    // The generator is the known C run-time one: 1 * 214013 + 2531011 = 2745024, and shifted right
    // by 16 bits that gives 41. A different generator would give characters without appearance
    // bytes another look.
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
    EXPECT_EQ(r.Next(), 6334);
    uint8_t look[4];
    // The same inputs must give the same look every time, since the look is not sent. The draws
    // made above from r do not affect the result expected here.
    MakeDefaultLook(3, 7, look);
    EXPECT_EQ(look[0], 4);
    EXPECT_EQ(look[1], 11);
    EXPECT_EQ(look[2], 9);
    EXPECT_EQ(look[3], 0);
}

}  // namespace
