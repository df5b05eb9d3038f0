// The local player's movement reports (message 2003): the change test of two velocities, the decision of what a
// report carries, and its writer.
#pragma once

#include <cstdint>

class PacketBuffer;

// True when two velocities differ enough to be reported: not when both are slower than 0.001; yes when their
// lengths differ by more than 10 % of a's; else yes when both move horizontally at more than 5 degrees apart.
bool VelocityChanged(const double a[3], const double b[3]);

// The fields of one report; only those its flags name are written.
struct MovementReport {
    uint16_t flags = 0;
    uint8_t moveState = 0;
    uint8_t stance = 0;
    double position[3] = {0, 0, 0};
    float bank = 0, pitch = 0, heading = 0;  // tenths of a degree
    uint8_t loudness = 0;
    double velocity[3] = {0, 0, 0};
    double gameTime = 0;  // seconds
};

// A game unit coordinate as sent: tenths of a unit, toward zero, held to the int32 range (non-finite: 0).
int32_t ReportCoordinate(double value);
// An angle as sent: whole tenths of a degree toward zero, as the low 16 bits of the signed value (-50 -> 0xFFCE).
uint16_t ReportAngle(float value);

// Writes and sends message 2003 on the connection. The flags are one byte below data version 23 and the vertical
// velocity is sent only from version 19 on. A field that does not fit is left out by the buffer's writers.
// Returns what the connection's EndMessage returned.
bool WriteMovementReport(PacketBuffer& connection, int serverDataVersion, const MovementReport& report);

// What the player looks like this frame, as the report decision needs it.
struct ReportInput {
    double position[3] = {0, 0, 0};
    int32_t moveState = 0;
    uint16_t callerFlags = 0;  // 0x020 and the 0x040..0x800 bits the movement step worked out
    int32_t stance = 0;
    float heading = 0, pitch = 0, bank = 0;
    bool turnKeysHeld = false;      // a turn input bit is set
    bool prone = false;             // or riding/driving an airborne mount: the close thresholds
    bool closeThresholds = false;
    bool headingFine = false;       // life-state flag 0x4: headings every 10 degrees
    bool attached = false;          // on a moving platform
    float loudness = 0;             // the footstep model's 0..1
    bool mountPlacementFailed = false;
    double velocity[3] = {0, 0, 0};
    double gameTime = 0;            // seconds
    double now = 0;                 // world clock, milliseconds
};

// The last-reported state and the decision. Starts as "nothing reported": the first decision reports what differs
// from zero.
class MovementReporter {
public:
    // Works out the report for this frame; false when nothing is to be sent (report untouched). On true the
    // reporter's state already holds what the report carries. forcePosition is consumed (cleared) when used; a
    // failed mount placement is consumed when it adds its bit.
    bool Decide(const ReportInput& in, bool& forcePosition, bool& mountPlacementFailed, MovementReport& report);

    // The commit of every frame, sent or not: the last reported move state, stance and attachment.
    void Commit(const ReportInput& in);

    int32_t lastMoveState = 0;
    int32_t lastStance = 0;
    float lastHeading = 0;
    float lastPosition[3] = {0, 0, 0};
    double lastVelocity[3] = {0, 0, 0};
    uint8_t lastLoudness = 0;
    bool lastAttached = false;
    uint16_t movementFlags = 0;  // the 0x040 and 0x080 bits of the last report
    double lastReportGameTime = 0;
    double lastPositionReportGameTime = 0;
    double lastReportTime = 0;
    double stateChangePosition[3] = {0, 0, 0};
};
