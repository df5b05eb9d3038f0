// Movement reports: the message 2003 bytes at three data versions, the velocity change test and the decision of
// what each frame reports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/player/movement_report.h"
#include "game/player/player_types.h"
#include "net/packet_buffer.h"
#include "tools/test_server.h"

namespace {

// The side's length counts the header too, so the bytes from HeaderSize() up to it are the message
// body alone, and the rows can compare it without spelling out the header.
std::vector<uint8_t> Payload(const PacketBuffer& buffer) {
    const PacketBufferSide& side = buffer.SendSide();
    const int header = buffer.HeaderSize();
    return std::vector<uint8_t>(side.data + header, side.data + side.length);
}

// The id is read from the buffer's first two bytes, low byte first, by shifts, so the result does
// not depend on the byte order of the machine running the test.
uint16_t SentId(const PacketBuffer& buffer) {
    return static_cast<uint16_t>(buffer.SendSide().data[0] | (buffer.SendSide().data[1] << 8));
}

TEST(MovementReportTest, WritesFieldsByFlagsAndVersion) {
    MovementReport turn;
    turn.flags = kReportOrientation;
    turn.heading = 1234.9f;
    turn.pitch = -50.0f;
    turn.bank = 0;
    turn.gameTime = 12.5;

    // Coordinates go out in whole tenths cut toward zero, not rounded: -12.37 gives -123, 100.05
    // gives 1000 and 0.99 gives 9.
    MovementReport walk;
    walk.flags = kReportMoveState | kReportPosition;
    walk.moveState = ANIMSTATE_WALK;
    walk.position[0] = -12.37;
    walk.position[1] = 100.05;
    walk.position[2] = 0.99;
    walk.gameTime = 13.0;

    // Bit 0x100 only fits the 16-bit flags of version 23: 0x1B3 there becomes 0xB3 in the single
    // byte of 22 and 18. Strafing is a flag without data, so only state, stance, loudness and
    // velocity follow, and at 18 the velocity ends after y.
    MovementReport jump;
    jump.flags = kReportMoveState | kReportStance | kReportVelocity | kReportLoudness | kReportStrafing | 0x100;
    jump.moveState = ANIMSTATE_JUMP;
    jump.stance = STANCE_STEALTH;
    jump.loudness = 200;
    jump.velocity[0] = 1.5;
    jump.velocity[1] = -2.25;
    jump.velocity[2] = 450.0;
    jump.gameTime = 14.25;

    struct Row {
        const char* name;
        const MovementReport* report;
        int version;
        zxtest::MessageBuilder expected;
    };
    std::vector<Row> rows;
    rows.push_back({"turn v23", &turn, 23,
                    zxtest::MessageBuilder().U16(0x008).U16(0).U16(0xFFCE).U16(1234).F64(12.5)});
    rows.push_back({"turn v18", &turn, 18,
                    zxtest::MessageBuilder().U8(0x08).U16(0).U16(0xFFCE).U16(1234).F64(12.5)});
    rows.push_back({"walk v22", &walk, 22,
                    zxtest::MessageBuilder().U8(0x05).U8(1).I32(-123).I32(1000).I32(9).F64(13.0)});
    rows.push_back({"jump v23", &jump, 23,
                    zxtest::MessageBuilder().U16(0x1B3).U8(15).U8(1).U8(200).F32(1.5f).F32(-2.25f).F32(450.0f)
                        .F64(14.25)});
    rows.push_back({"jump v22 low byte", &jump, 22,
                    zxtest::MessageBuilder().U8(0xB3).U8(15).U8(1).U8(200).F32(1.5f).F32(-2.25f).F32(450.0f)
                        .F64(14.25)});
    rows.push_back({"jump v18 no vz", &jump, 18,
                    zxtest::MessageBuilder().U8(0xB3).U8(15).U8(1).U8(200).F32(1.5f).F32(-2.25f).F64(14.25)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PacketBuffer buffer(256);
        WriteMovementReport(buffer, row.version, *row.report);
        EXPECT_EQ(SentId(buffer), 2003);
        EXPECT_EQ(Payload(buffer), row.expected.Data());
    }
}

// Values too large for 32 bits stop at the limits, and what has no number to send becomes 0. A
// negative angle is cut toward zero and then wraps to 16 bits: -50 is 65536 - 50 = 0xFFCE, while
// -0.9 is already 0.
TEST(MovementReportTest, ConversionsAtTheEdges) {
    EXPECT_EQ(ReportCoordinate(-12.37), -123);
    EXPECT_EQ(ReportCoordinate(12.39), 123);
    EXPECT_EQ(ReportCoordinate(1e300), INT32_MAX);
    EXPECT_EQ(ReportCoordinate(-1e300), INT32_MIN);
    EXPECT_EQ(ReportCoordinate(NAN), 0);
    EXPECT_EQ(ReportAngle(-50.0f), 0xFFCE);
    EXPECT_EQ(ReportAngle(-0.9f), 0);
    EXPECT_EQ(ReportAngle(3599.9f), 3599);
    EXPECT_EQ(ReportAngle(INFINITY), 0);
}

TEST(MovementReportTest, VelocityChangeTest) {
    struct Row {
        double a[3], b[3];
        bool changed;
    } rows[] = {
        {{0, 0, 0}, {0.0005, 0, 0}, false},
        {{100, 0, 0}, {111, 0, 0}, true},     // 11 % longer
        {{100, 0, 0}, {109, 0, 0}, false},    // 9 %
        {{100, 0, 0}, {99.62, 8.72, 0}, true},   // 5.0 degrees and a bit
        {{100, 0, 0}, {99.7, 7.8, 0}, false},    // 4.5 degrees
        {{0, 0, 100}, {0, 0, 100}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a[0] + row.b[1]);
        EXPECT_EQ(VelocityChanged(row.a, row.b), row.changed);
    }
}

// A walk of one player along x, one frame at a time, through the reporter.
struct Walker {
    MovementReporter reporter;
    bool force = false, mountFailed = false;
    int reports = 0;
    uint16_t lastFlags = 0;
    // Commit runs on every frame, reported or not, and always after Decide, which has to compare
    // the input with the state before this frame. Decide takes force by reference and clears it
    // once it has been served.
    void Frame(ReportInput& in) {
        MovementReport report;
        if (reporter.Decide(in, force, mountFailed, report)) {
            ++reports;
            lastFlags = report.flags;
        }
        reporter.Commit(in);
    }
};

TEST(MovementReportTest, StandingWalkingProneAndTurning) {
    {
        SCOPED_TRACE("standing still is silent");
        // A default input matches a new reporter's starting state, so even the first frame is no
        // change.
        Walker w;
        ReportInput in;
        for (int i = 0; i < 100; ++i)
            w.Frame(in);
        EXPECT_EQ(w.reports, 0);
    }
    {
        SCOPED_TRACE("walking reports at the state change, then every 300");
        Walker w;
        ReportInput in;
        in.moveState = ANIMSTATE_RUN;
        // The distance counts from the last reported position and must exceed 300: after the
        // report at 10, frame 310 is exactly 300 away and stays quiet, and 320 reports.
        for (int i = 1; i <= 100; ++i) {  // 10 units a frame: 1000 units
            in.position[0] = i * 10.0;
            w.Frame(in);
        }
        // The first frame (state change with position), then at 320, 630, 940.
        EXPECT_EQ(w.reports, 4);
    }
    {
        SCOPED_TRACE("prone every 90");
        Walker w;
        ReportInput in;
        in.moveState = ANIMSTATE_WALK;
        in.stance = STANCE_PRONE;
        in.prone = true;
        // With the limit at 90, position 100 is exactly 90 from the first report and stays quiet,
        // so the step becomes 100 units; the next after 910 would be 1010, past the end of the
        // walk.
        for (int i = 1; i <= 100; ++i) {
            in.position[0] = i * 10.0;
            w.Frame(in);
        }
        EXPECT_EQ(w.reports, 1 + 9);  // the first frame at 10, then 110, 210, ... 910
    }
    {
        SCOPED_TRACE("turning in place: one heading per 30 degrees while turning, 10 when idle");
        Walker w;
        ReportInput in;
        in.moveState = ANIMSTATE_TURNLEFT;
        in.turnKeysHeld = true;
        w.Frame(in);  // the state change
        const int afterStart = w.reports;
        // The heading runs on to 3600 without wrapping; a twelfth report would need 372 degrees.
        for (int i = 1; i <= 360; ++i) {  // one degree a frame
            in.heading = static_cast<float>(i * 10);
            w.Frame(in);
        }
        EXPECT_EQ(w.reports - afterStart, 11);  // > 300 tenths: at 31, 62, ... 341 degrees
        EXPECT_EQ(w.lastFlags, kReportOrientation);
    }
    {
        SCOPED_TRACE("forced position and loudness");
        Walker w;
        ReportInput in;
        // Nothing else differs from the starting state here, so the position flag can only come
        // from force.
        w.force = true;
        w.Frame(in);
        EXPECT_EQ(w.lastFlags, kReportPosition);
        EXPECT_FALSE(w.force);
        in.loudness = 0.02f;  // 5 of 255: 0 -> non-zero reports
        w.Frame(in);
        EXPECT_EQ(w.lastFlags, kReportLoudness);
        in.loudness = 0.05f;  // 12: a change of 7 stays quiet
        w.Frame(in);
        EXPECT_EQ(w.reports, 2);
    }
}

}  // namespace
