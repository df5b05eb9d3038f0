// Movement updates: decoding message 2047 entries at the data versions, whole-entry use, the loop's slot handling,
// the pending cap and the history.
#include <gtest/gtest.h>

#include <vector>

#include "game/player/movement_sync.h"
#include "game/player/player_types.h"
#include "game/player/tests/movement_test_world.h"
#include "tools/test_server.h"

namespace {

using FakeCharacter = movementtest::Character;
using FakeWorld = movementtest::World;

// Every message arrives at 50.0; with the server time of 10 the tests write, the latency is 40.
int Read(FakeWorld& world, const zxtest::MessageBuilder& m, int version) {
    return ReadMovementUpdates(m.Data().data(), m.Data().size(), version, 50.0, world);
}

// Baseline at (100, 200, 10) from the first reset; the server time is 10.
TEST(MovementSyncTest, EntryLayoutsByVersion) {
    // Each row holds the bytes of one entry and the zero that ends the slot's list, then the
    // sample they must decode to. Only the x and z of the velocity are compared: x shows whether
    // it was kept, z whether the version sends a third component.
    struct Row {
        const char* name;
        int version;
        zxtest::MessageBuilder entries;  // after the slot
        double x, y, z;
        uint16_t flags;
        float vx, vz;
        uint8_t absolute;
    };
    std::vector<Row> rows;
    // v14, flags 0xFF: no flags2; age, state, stance, heading, byte deltas, dz16, then the absolute position wins.
    rows.push_back({"v14 0xFF", 14,
                    zxtest::MessageBuilder().U8(0xFF).U16(100).U8(1).U8(0).U16(0).U8(4).U8(6).U16(20).F64(7).F64(8)
                        .F64(9).U8(0),
                    7, 8, 9, 0, 0, 0, 1});
    // v15: flags 0x80|0x40 with flags2 0x01: absolute, then the dz is added to it.
    rows.push_back({"v15 absolute then dz", 15,
                    zxtest::MessageBuilder().U8(0xC0).U8(0x01).U16(0).F64(1).F64(2).F64(3).U16(10).U8(0),
                    1, 2, 8, 0, 0, 0, 1});
    // 0x08 and 0x10 together read byte deltas.
    rows.push_back({"byte deltas win", 23,
                    zxtest::MessageBuilder().U8(0x18).U16(0).U8(0xFE).U8(2).U8(0), 99, 201, 10, 0, 0, 0, 0});
    // Deltas are signed and count half units: 1000 moves x by 500 to 600, 0xFC18 is -1000 and
    // moves y by -500 to -300, and the one-byte dz 0xFF is -1, taking z from 10 to 9.5.
    rows.push_back({"word deltas and dz8", 23,
                    zxtest::MessageBuilder().U8(0x30).U16(0).U16(1000).U16(0xFC18).U8(0xFF).U8(0),
                    600, -300, 9.5, 0, 0, 0, 0});
    // A velocity without motion flags is zeroed in the sample.
    rows.push_back({"velocity without motion flags", 23,
                    zxtest::MessageBuilder().U8(0x80).U8(0x02).U16(0).F32(5).F32(6).F32(7).U8(0),
                    100, 200, 10, 0, 0, 0, 0});
    // The side contact bit 0x04 is enough to keep the velocity that the row above loses. Version
    // 18 sends two floats, so z stays 0; reading a third would swallow the closing zero.
    rows.push_back({"velocity with side contact v18", 18,
                    zxtest::MessageBuilder().U8(0x80).U8(0x06).U16(0).F32(5).F32(6).U8(0),
                    100, 200, 10, kReportVelocity | kReportSideContact, 5, 0, 0});
    rows.push_back({"v23 flags2 high bits", 23,
                    zxtest::MessageBuilder().U8(0x80).U8(0x70).U16(0).U8(0), 100, 200, 10,
                    kReportOnMovingBody | kReportMountPlacementFailed | kReportVehicleAirborne, 0, 0, 0});
    // The bytes are those of the row before. The three high bits carry no data, so an older
    // version can drop them without losing its place in the message.
    rows.push_back({"v22 ignores them", 22, zxtest::MessageBuilder().U8(0x80).U8(0x70).U16(0).U8(0), 100, 200, 10,
                    0, 0, 0, 0});
    PredictorShow(1);  // the history keeps each sample with its message's latency and arrival
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWorld world;
        // Naming a slot creates its character, still without a sync; the read below makes the sync
        // and resets it. A new world for each row keeps one row's deltas out of the next one's
        // baseline.
        world.bySlot[3];
        zxtest::MessageBuilder m;
        m.F64(10.0).U16(3);
        m.Bytes(row.entries.Data().data(), row.entries.Data().size());
        // The result counts the entries taken for a character, so 1 also shows that the closing
        // zero was not read as another entry.
        ASSERT_EQ(Read(world, m, row.version), 1);
        MovementSync* sync = world.bySlot[3].sync.get();
        ASSERT_NE(sync, nullptr);
        ASSERT_EQ(sync->pending.size(), 1u);
        const PendingSample& s = sync->pending.front();
        EXPECT_DOUBLE_EQ(s.x, row.x);
        EXPECT_DOUBLE_EQ(s.y, row.y);
        EXPECT_DOUBLE_EQ(s.z, row.z);
        EXPECT_EQ(s.flags, row.flags);
        EXPECT_FLOAT_EQ(s.velocity[0], row.vx);
        EXPECT_FLOAT_EQ(s.velocity[2], row.vz);
        EXPECT_EQ(s.absolute, row.absolute);
        ASSERT_EQ(sync->history.size(), 1u);
        EXPECT_DOUBLE_EQ(sync->history.front().x, row.x);
        EXPECT_DOUBLE_EQ(sync->history.front().latency, 40.0);
        EXPECT_DOUBLE_EQ(sync->history.front().arrival, 50.0);
    }
    // The setting is global and outlives the test, so it is switched off again here.
    PredictorShow(0);
}

TEST(MovementSyncTest, AgesKnockbackAndKeptVelocity) {
    FakeWorld world;
    world.bySlot[1];
    zxtest::MessageBuilder m;
    m.F64(10.0).U16(1);
    // The age is a signed count of milliseconds: 0xFFFF is -1, and a sample may not lie after the
    // server time, so it is held at 10.0. The velocity has no motion flag beside it and is zeroed
    // in the sample only.
    m.U8(0x80).U8(0x02).U16(0xFFFF).F32(5).F32(6).F32(7);  // negative age: 0; velocity kept in the baseline
    m.U8(0x01).U16(500).U8(ANIMSTATE_JUMP);                // a jump reuses the baseline velocity
    m.U8(0x06).U16(0).U8(STANCE_KNOCKBACK).U16(32767);     // no position: the goal's
    m.U8(0);
    ASSERT_EQ(Read(world, m, 23), 3);
    MovementSync& sync = *world.bySlot[1].sync;
    ASSERT_EQ(sync.pending.size(), 3u);
    // The queue keeps the order of the message, not of the times: the jump, 500 ms old, stands
    // second at 9.5 behind a sample at 10.0. It carries the y velocity 6 of the entry before it,
    // but not the velocity flag, since its own entry sent none.
    EXPECT_DOUBLE_EQ(sync.pending[0].time, 10.0);
    EXPECT_FLOAT_EQ(sync.pending[0].velocity[0], 0);
    EXPECT_DOUBLE_EQ(sync.pending[1].time, 9.5);
    EXPECT_FLOAT_EQ(sync.pending[1].velocity[1], 6);
    EXPECT_EQ(sync.pending[1].flags & kReportVelocity, 0);
    // A heading of 32767 is half of the 16-bit range and so half a turn, 1800 tenths; the
    // tolerance covers the scale's rounding.
    EXPECT_NEAR(sync.pending[2].heading, 1800.0, 0.1);
    EXPECT_DOUBLE_EQ(sync.pending[2].x, sync.goal.x);
    EXPECT_EQ(sync.newTarget, 1);
}

TEST(MovementSyncTest, TruncatedEntriesAndUnknownSlots) {
    {
        SCOPED_TRACE("a truncated entry is not queued and leaves the baseline");
        FakeWorld world;
        world.bySlot[1];
        zxtest::MessageBuilder m;
        m.F64(10.0).U16(1).U8(0x18).U16(0).U8(2).U8(2);  // whole
        // Two of the three absolute coordinates are present. Were the entry applied field by
        // field, the baseline would already hold x = 1; it must stay at the 101 that the whole
        // entry left, since later deltas build on it.
        m.U8(0x80).U8(0x01).U16(0).F64(1).F64(2);        // the absolute z is missing
        EXPECT_EQ(Read(world, m, 23), 1);
        MovementSync& sync = *world.bySlot[1].sync;
        EXPECT_EQ(sync.pending.size(), 1u);
        EXPECT_DOUBLE_EQ(sync.baseline.x, 101);
    }
    {
        SCOPED_TRACE("an unknown slot ends the message; earlier characters keep theirs");
        FakeWorld world;
        world.bySlot[1];
        world.bySlot[2];
        zxtest::MessageBuilder m;
        m.F64(10.0).U16(1).U8(0x08).U16(0).U8(2).U8(2).U8(0);
        // Slot 9 has no character. Slot 2 behind it is known and its entry is well formed, yet it
        // must not even get a sync.
        m.U16(9).U8(0x08).U16(0).U8(2).U8(2).U8(0);
        m.U16(2).U8(0x08).U16(0).U8(2).U8(2).U8(0);
        EXPECT_EQ(Read(world, m, 23), 1);
        EXPECT_EQ(world.bySlot[2].sync, nullptr);
    }
    {
        SCOPED_TRACE("a body whose first entry is idle gets no sync; its entries are read past");
        FakeWorld world;
        world.bySlot[1].bodyKind = 1;
        world.bySlot[2];
        zxtest::MessageBuilder m;
        // Entries carry no length, so both of slot 1's have to be decoded up to the zero for slot
        // 2 to be found at all. They do not count in the result, and the second one is skipped
        // although it is not marked idle.
        m.F64(10.0).U16(1).U8(0x09).U16(0).U8(ANIMSTATE_IDLE).U8(4).U8(4).U8(0x08).U16(0).U8(1).U8(1).U8(0);
        m.U16(2).U8(0x08).U16(0).U8(2).U8(2).U8(0);
        EXPECT_EQ(Read(world, m, 23), 1);
        EXPECT_EQ(world.bySlot[1].sync, nullptr);
        ASSERT_NE(world.bySlot[2].sync, nullptr);
    }
    {
        SCOPED_TRACE("a body whose first entry moves gets a sync and the peeked entry");
        FakeWorld world;
        world.bySlot[1].bodyKind = 1;
        zxtest::MessageBuilder m;
        // The first entry is read before the sync exists, to decide whether to make one. It must
        // then be queued once, neither lost nor read again: 200 ms old gives 9.8, and a byte delta
        // of 4 gives x = 102.
        m.F64(10.0).U16(1).U8(0x09).U16(200).U8(ANIMSTATE_RUN).U8(4).U8(6).U8(0);
        EXPECT_EQ(Read(world, m, 23), 1);
        ASSERT_NE(world.bySlot[1].sync, nullptr);
        const PendingSample& s = world.bySlot[1].sync->pending.front();
        EXPECT_EQ(s.state, ANIMSTATE_RUN);
        EXPECT_DOUBLE_EQ(s.time, 9.8);
        EXPECT_DOUBLE_EQ(s.x, 102);
    }
}

// The message loop disposes of what it decodes exactly as Accept does with the same samples: queued in the world,
// applied at once on hold, dropped for a dead character, shown to the predictor's history, capped at the oldest.
TEST(MovementSyncTest, MessageLoopDisposesAsAccept) {
    // Game state 11 is in the world and the other value puts the sync on hold; life state 0x100 is
    // dead. The entry counts of 12 and 300 are chosen to overrun the history's 10 and the queue's
    // 256 samples.
    struct Row {
        const char* name;
        uint8_t gameState;
        uint32_t lifeState;
        bool history;
        int entries;
    };
    const Row rows[] = {
        {"in the world", 11, 0, false, 5},
        {"on hold outside the world", 3, 0, false, 5},
        {"dead", 11, 0x100, false, 5},
        {"predictor history", 11, 0, true, 12},
        {"pending cap", 11, 0, false, 300},
    };
    constexpr double kServerTime = 10.0, kNow = 50.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PredictorShow(row.history ? 1 : 0);
        FakeWorld world;
        world.gameState = row.gameState;
        world.bySlot[1].lifeState = row.lifeState;
        zxtest::MessageBuilder m;
        m.F64(kServerTime).U16(1);
        // The deltas add up on the baseline, so entry i lies at (101 + i, 199 - i). With 5 entries
        // the ages run 5, 4, 3, 2, 1 ms and the times rise from 9.995 to 9.999, so on hold no
        // sample is older than the one before it.
        for (int i = 0; i < row.entries; ++i)  // byte deltas (+1, -1) each, ages falling to 1 ms
            m.U8(0x08).U16(static_cast<uint16_t>(row.entries - i)).U8(2).U8(0xFE);
        m.U8(0);
        ReadMovementUpdates(m.Data().data(), m.Data().size(), 23, kNow, world);
        // A sync is made even for the dead character; only its samples are dropped.
        ASSERT_NE(world.bySlot[1].sync, nullptr);
        const MovementSync& got = *world.bySlot[1].sync;

        // The reference: the same samples, built by hand, through Accept on a twin that was reset alike.
        FakeCharacter twinCharacter;
        twinCharacter.lifeState = row.lifeState;
        MovementSync want(&twinCharacter);
        const double start[3] = {100, 200, 10};
        const float still[3] = {0, 0, 0};
        // This must match the reset the world gives a new sync in position, time, state and
        // stance, or the two would differ before the first sample.
        want.Reset("Tom", start, 0, 0, 0, still, 1.0, 0);
        for (int i = 0; i < row.entries; ++i) {
            MovementSample sample(PendingSample{}, kNow - kServerTime, kNow);
            sample.x = 100 + (i + 1);
            sample.y = 200 - (i + 1);
            sample.z = 10;
            sample.time = kServerTime - (row.entries - i) * 0.001;
            // The reader takes the hold from the world's game state; the twin has no world and
            // needs it set by hand before Accept, which decides by it whether to queue or apply.
            want.SetHold(row.gameState != 11);
            want.Accept(sample);
        }

        ASSERT_EQ(got.pending.size(), want.pending.size());
        // The cast is only there to index the queue through a const sync; the loop compares and
        // changes nothing.
        auto& gotQueue = const_cast<SampleQueue&>(got.pending);
        for (size_t i = 0; i < want.pending.size(); ++i) {
            EXPECT_DOUBLE_EQ(gotQueue[i].time, want.pending[i].time) << i;
            EXPECT_DOUBLE_EQ(gotQueue[i].x, want.pending[i].x) << i;
            EXPECT_DOUBLE_EQ(gotQueue[i].y, want.pending[i].y) << i;
        }
        EXPECT_DOUBLE_EQ(got.current.x, want.current.x);
        EXPECT_DOUBLE_EQ(got.current.time, want.current.time);
        EXPECT_EQ(got.settling, want.settling);
        EXPECT_EQ(got.newTarget, want.newTarget);
        EXPECT_EQ(got.droppedPending, want.droppedPending);
        ASSERT_EQ(got.history.size(), want.history.size());
        for (size_t i = 0; i < want.history.size(); ++i) {
            EXPECT_DOUBLE_EQ(got.history[i].time, want.history[i].time) << i;
            EXPECT_DOUBLE_EQ(got.history[i].latency, want.history[i].latency) << i;
        }
    }
    PredictorShow(0);
}

// Recording keeps the watched character's decoded samples with their message's latency and arrival; playback keeps
// its new samples out of the queue, and only its.
TEST(MovementSyncTest, PredictorRecordingAndPlayback) {
    FakeWorld world;
    world.bySlot[1];
    world.bySlot[2];
    zxtest::MessageBuilder m;
    m.F64(10.0).U16(1).U8(0x08).U16(100).U8(2).U8(4).U8(0);  // byte deltas: +1, +2; 100 ms old
    m.U16(2).U8(0x08).U16(0).U8(2).U8(2).U8(0);
    // This first read only creates the two syncs and leaves the watched baseline at (101, 202).
    // The same bytes read again move it on to (102, 204), which is what the recording must hold.
    ASSERT_EQ(Read(world, m, 23), 2);
    MovementSync& watched = *world.bySlot[1].sync;
    MovementSync& other = *world.bySlot[2].sync;
    PredictorStartRecording(&world.bySlot[1]);
    ASSERT_EQ(Read(world, m, 23), 2);
    ASSERT_EQ(Predictor().recorded.size(), 1u);
    const MovementSample& r = Predictor().recorded.front();
    EXPECT_DOUBLE_EQ(r.x, 102);
    EXPECT_DOUBLE_EQ(r.y, 204);
    EXPECT_DOUBLE_EQ(r.time, 9.9);
    EXPECT_DOUBLE_EQ(r.latency, 40.0);
    EXPECT_DOUBLE_EQ(r.arrival, 50.0);
    EXPECT_EQ(watched.pending.size(), 2u) << "recording still queues";
    PredictorPlay(1);
    // The result is still 2: the watched entry is decoded and moves the baseline, and only its
    // queueing is held back. Without that, the first delta after playback would start from an old
    // place.
    ASSERT_EQ(Read(world, m, 23), 2);
    EXPECT_EQ(watched.pending.size(), 2u);
    EXPECT_DOUBLE_EQ(watched.baseline.x, 103) << "the baseline still takes the entry";
    EXPECT_EQ(other.pending.size(), 3u);
    PredictorStop();
    // The predictor is global and the watched character belongs to this test's world, so the
    // pointer must be cleared before the world goes.
    Predictor().watched = nullptr;
    Predictor().recorded.clear();
}

TEST(MovementSyncTest, DisposalCapsAndHistory) {
    FakeCharacter character;
    MovementSync sync(&character);
    MovementSample sample;
    for (int i = 0; i < 300; ++i) {
        sample.time = i;
        sync.Accept(sample);
    }
    EXPECT_EQ(sync.pending.size(), MovementSync::kMaxPending);
    // The cap drops from the front, so of the times 0 to 299 the newest 256 remain and the oldest
    // left is 44.
    EXPECT_DOUBLE_EQ(sync.pending.front().time, 300 - 256);

    for (int i = 0; i < 12; ++i) {
        sample.time = 1000 + i;
        sync.AddHistory(sample);
    }
    EXPECT_EQ(sync.history.size(), 10u);
    // The history runs the other way round from the queue, newest first: 12 samples leave 1011 at
    // the front and push out 1000 and 1001.
    EXPECT_DOUBLE_EQ(sync.history.front().time, 1011);

    // Hold applies samples not older than the authority time; dead characters drop them.
    sync.SetHold(true);
    const double p[3] = {1, 2, 3};
    const float v[3] = {0, 0, 0};
    // This puts the authority time at 50, so on hold the sample at 40 is ignored and the one at 60
    // moves the character at once.
    sync.SetState(0, 0, 0, 0, 0, 50.0, p, v);
    sample.time = 40;
    sample.x = 9;
    sync.Accept(sample);
    EXPECT_DOUBLE_EQ(sync.current.x, 1);
    sample.time = 60;
    sync.Accept(sample);
    EXPECT_DOUBLE_EQ(sync.current.x, 9);
    character.lifeState = 0x100;
    // The sample is newer than the last one applied, so only the life state can be what keeps x at
    // 9.
    sample.time = 70;
    sample.x = 11;
    sync.Accept(sample);
    EXPECT_DOUBLE_EQ(sync.current.x, 9);
    EXPECT_EQ(sync.settling, 1);

    // SetState wraps the heading into 0 to 3600, so -10 becomes 3590. Its time of 1.0 lies before
    // the sample applied at 60 and does not stop it, unlike a sample given to Accept on hold.
    sync.SetState(-10.0f, 0, 0, 0, 1, 1.0, p, v);
    EXPECT_FLOAT_EQ(sync.current.heading, 3590.0f);
    EXPECT_DOUBLE_EQ(sync.reset.z, 3);
    EXPECT_STREQ(AnimStateName(16), "ANIMSTATE_FALLING");
    // Gaps in the numbering such as 7, and values beyond the known ones, give a fixed text instead
    // of null, so callers can print the result as it is.
    EXPECT_STREQ(AnimStateName(7), "Unknown State");
    EXPECT_STREQ(StanceName(200), "Unknown Stance");
}

}  // namespace
