// The numbers the player and the movement code share with the entity code and the server: stances, move states,
// input bits, report flags and the movement constants.
#pragma once

#include <cstdint>

#include "game/entities/animation_controller.h"

// Stances and move states (STANCE_..., ANIMSTATE_...) and their names are the entity code's.
// A state value that never comes from the server: a peeked sample carries it when nothing is queued.
inline constexpr int32_t kAnimStateNone = 127;

// Movement input bits (one word per frame).
enum : uint32_t {
    kInputTurnLeft = 0x001,
    kInputTurnRight = 0x002,
    kInputForward = 0x004,
    kInputBackward = 0x008,
    kInputFlyUp = 0x010,
    kInputFlyDown = 0x020,
    kInputStrafeLeft = 0x400,
    kInputStrafeRight = 0x800,
    kInputTurnBits = kInputTurnLeft | kInputTurnRight,
    kInputMoveBits = kInputForward | kInputBackward | kInputStrafeLeft | kInputStrafeRight,  // 0xC0C
};

// Movement report flags (message 2003) and the sample flags of the replicated characters, which are the same bits.
enum : uint16_t {
    kReportMoveState = 0x001,
    kReportStance = 0x002,
    kReportPosition = 0x004,
    kReportOrientation = 0x008,
    kReportLoudness = 0x010,
    kReportVelocity = 0x020,
    kReportSideContact = 0x040,
    kReportStrafing = 0x080,
    kReportOnMovingBody = 0x100,
    kReportMountPlacementFailed = 0x200,
    kReportVehicleAirborne = 0x400,
    kReportWalkingToMount = 0x800,
    // The caller's bits that a report adds as they stand.
    kReportCallerBits = kReportSideContact | kReportStrafing | kReportOnMovingBody | kReportVehicleAirborne |
                        kReportWalkingToMount,
};

// Key-binding actions the movement keys use.
enum KeymapAction : int {
    KEYMAP_FORWARD = 1,
    KEYMAP_BACKWARD = 2,
    KEYMAP_TURNRIGHT = 3,
    KEYMAP_TURNLEFT = 4,
    KEYMAP_RIGHT = 5,
    KEYMAP_LEFT = 6,
    KEYMAP_JUMP = 9,
    KEYMAP_HOLDWALK = 12,
};

// Message numbers of the movement traffic.
inline constexpr int kMessageFullPosition = 2003;    // GAMEPACKET_FULLPOS
inline constexpr int kMessageMovementUpdate = 2047;  // the packed updates of other characters

// Units: centimetres, seconds, tenths of a degree; vertical is +z.
namespace movement {
inline constexpr double kGravity = 980.0;
inline constexpr double kFallSpeedMin = -8820.0;
inline constexpr double kFallSpeedMax = 4410.0;
inline constexpr double kTurnRate = 1350.0;       // tenths of a degree per second from the turn keys
inline constexpr double kMaxStepDt = 0.5;         // the longest frame that locomotion integrates
inline constexpr double kDeepWater = 45.0;        // deeper than this is deep water
inline constexpr double kMphPerUnitPerSecond = 36.0 * 0.0006214;
inline constexpr double kSpeedLimitOnFoot = 15.0;  // miles per hour
inline constexpr double kSpeedLimitCreature = 25.0;
inline constexpr double kSpeedLimitVehicle = 35.0;
inline constexpr double kKeyDelayMs = 80.0;  // movement keys from a standstill are ignored this long
inline constexpr double kTurnHoldMs = 125.0;
inline constexpr double kLadderRung = 40.0;
}  // namespace movement
