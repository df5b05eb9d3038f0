// The local player's movement reports: change test, decision and the message 2003 writer.
#include "game/player/movement_report.h"

#include <cmath>
#include <limits>

#include "game/player/player_types.h"
#include "net/packet_buffer.h"

// The 10 % margin is taken from a, so swapping the arguments can change the answer: lengths 100
// and 111 differ enough with a = 100 (11 > 10), but not with a = 111 (11 < 11.1).
bool VelocityChanged(const double a[3], const double b[3]) {
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (la < 0.001 && lb < 0.001)
        return false;
    if (std::fabs(la - lb) > la * 0.1)
        return true;
    const double ha = std::hypot(a[0], a[1]);
    const double hb = std::hypot(b[0], b[1]);
    // A purely vertical velocity has no horizontal direction, and dividing by its zero length
    // would give NaN.
    if (ha == 0 || hb == 0)
        return false;
    double c = (a[0] * b[0] + a[1] * b[1]) / (ha * hb);
    // Rounding can push the cosine just past ±1, where acos returns NaN and the comparison turns
    // false; for opposite directions that would hide a half turn.
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    return std::acos(c) > 0.0872665;
}

int32_t ReportCoordinate(double value) {
    const double tenths = std::trunc(value * 10.0);
    if (!std::isfinite(tenths))
        return 0;
    // Clamped before the cast, because converting an out-of-range double to int32 is undefined.
    if (tenths >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (tenths <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(tenths);
}

uint16_t ReportAngle(float value) {
    // Through a signed integer: a negative angle keeps its two's-complement bits (a float -> unsigned conversion
    // of a negative value is undefined). Angles are tenths of a degree, far inside the int32 range.
    const double whole = std::trunc(static_cast<double>(value));
    if (!std::isfinite(whole) || std::fabs(whole) > 2.0e9)
        return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(whole)) & 0xFFFFu);
}

bool WriteMovementReport(PacketBuffer& connection, int serverDataVersion, const MovementReport& report) {
    connection.BeginMessage(kMessageFullPosition);
    if (serverDataVersion < 23)
        connection.WriteUInt8(static_cast<uint8_t>(report.flags & 0xFF));
    else
        connection.WriteUInt16(report.flags);
    // The fields carry no tags or lengths, so the flags sent above are the reader's only key to
    // which follow; order and widths must stay fixed.
    if (report.flags & kReportMoveState)
        connection.WriteUInt8(report.moveState);
    if (report.flags & kReportStance)
        connection.WriteUInt8(report.stance);
    if (report.flags & kReportPosition) {
        for (double v : report.position)
            connection.WriteInt32(ReportCoordinate(v));
    }
    if (report.flags & kReportOrientation) {
        connection.WriteUInt16(ReportAngle(report.bank));
        connection.WriteUInt16(ReportAngle(report.pitch));
        connection.WriteUInt16(ReportAngle(report.heading));
    }
    if (report.flags & kReportLoudness)
        connection.WriteUInt8(report.loudness);
    if (report.flags & kReportVelocity) {
        connection.WriteFloat(static_cast<float>(report.velocity[0]));
        connection.WriteFloat(static_cast<float>(report.velocity[1]));
        if (serverDataVersion >= 19)
            connection.WriteFloat(static_cast<float>(report.velocity[2]));
    }
    connection.WriteDouble(report.gameTime);
    return connection.EndMessage();
}

// The tests run in a deliberate order: once one sets a flag, a report is certain and the heading
// and position tests after it drop their thresholds. Last-reported values change only along with a
// flag, so small changes add up until they pass a limit.
bool MovementReporter::Decide(const ReportInput& in, bool& forcePosition, bool& mountPlacementFailed,
                              MovementReport& report) {
    const bool close = in.prone || in.closeThresholds;
    const double horizontalLimit = close ? 90.0 : 300.0;
    const double heightLimit = close ? 9.0 : 100.0;
    // Commit applies the same mapping, so entering a transition from idle is no change of state.
    const int32_t moveState = in.moveState == ANIMSTATE_TRANSITION ? ANIMSTATE_IDLE : in.moveState;
    const float headingLimit = (moveState == ANIMSTATE_IDLE || in.headingFine) ? 100.0f : 300.0f;

    uint16_t flags = 0;
    if (moveState != lastMoveState) {
        flags |= kReportMoveState;
        for (int i = 0; i < 3; ++i)
            stateChangePosition[i] = in.position[i];
    }
    if (in.stance != lastStance)
        flags |= kReportStance;
    flags |= in.callerFlags & kReportVelocity;

    const float d = std::fabs(in.heading - lastHeading);
    // With turn keys held and nothing else to send, an idle turn of 80 waits and one of 120 goes
    // out; otherwise the slightest change is sent.
    const bool reportHeading = (flags != 0 || !in.turnKeysHeld) ? d != 0 : d > headingLimit;
    if (reportHeading) {
        flags |= kReportOrientation;
        lastHeading = in.heading;
    }
    if (forcePosition) {
        flags |= kReportPosition;
        forcePosition = false;
    }
    const double h = std::hypot(in.position[0] - lastPosition[0], in.position[1] - lastPosition[1]);
    const double v = in.position[2] - lastPosition[2];
    // A lone move of 200 units stays under the normal limit of 300 but passes the close limit of
    // 90. If a flag is already set, any horizontal shift adds the position.
    const bool reportPosition =
        flags != 0 ? h != 0 : (h > horizontalLimit || std::fabs(v) > heightLimit || in.attached != lastAttached);
    if (reportPosition || (flags & kReportPosition)) {
        flags |= kReportPosition;
        lastPositionReportGameTime = in.gameTime;
        for (int i = 0; i < 3; ++i)
            lastPosition[i] = static_cast<float>(in.position[i]);
    }
    const float clamped = in.loudness < 0 ? 0 : (in.loudness > 1 ? 1 : in.loudness);
    const auto loud = static_cast<uint8_t>(clamped * 255.0f);
    // Crossing between silent and audible is reported at once; otherwise 100 to 110 is held back
    // and 100 to 111 is sent.
    if ((loud == 0) != (lastLoudness == 0) || std::abs(int(loud) - int(lastLoudness)) > 10) {
        flags |= kReportLoudness;
        lastLoudness = loud;
    }
    if (flags == 0)
        return false;

    lastReportGameTime = in.gameTime;
    // The failure bit travels only with a stance change, so until one is reported the caller's
    // flag stays set.
    if (mountPlacementFailed && (flags & kReportStance)) {
        flags |= kReportMountPlacementFailed;
        mountPlacementFailed = false;
    }
    // Merged after the empty test, so apart from velocity these bits never cause a report by
    // themselves.
    flags |= in.callerFlags & kReportCallerBits;

    report = MovementReport{};
    report.flags = flags;
    report.moveState = static_cast<uint8_t>(moveState);
    report.stance = static_cast<uint8_t>(in.stance);
    for (int i = 0; i < 3; ++i) {
        report.position[i] = in.position[i];
        report.velocity[i] = in.velocity[i];
    }
    report.bank = in.bank;
    report.pitch = in.pitch;
    report.heading = in.heading;
    report.loudness = loud;
    report.gameTime = in.gameTime;

    // Assigned rather than accumulated, so a report without these bits clears them.
    movementFlags = flags & (kReportSideContact | kReportStrafing);
    if (flags & kReportVelocity) {
        for (int i = 0; i < 3; ++i)
            lastVelocity[i] = static_cast<float>(in.velocity[i]);
    }
    lastReportTime = in.now;
    return true;
}

// Must follow Decide for the same frame: run earlier, it would make a new state, stance or
// attachment look already reported.
void MovementReporter::Commit(const ReportInput& in) {
    lastStance = in.stance;
    lastMoveState = in.moveState == ANIMSTATE_TRANSITION ? ANIMSTATE_IDLE : in.moveState;
    lastAttached = in.attached;
}
