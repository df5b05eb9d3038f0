// The local player's broadcast events and their fixed pool of blocks.
#pragma once

#include <cstdint>

#include "core/event_listener.h"

struct V3DOBJECT;

// Player event kinds (source EventSource::Player); the payload sits in the block after the header.
enum PlayerEventKind : int32_t {
    kPlayerEventMoved = 0,            // PlayerMovedPayload
    kPlayerEventHeading = 1,          // float: heading - 900 wrapped into [0, 3600)
    kPlayerEventPlatformAttached = 2, // V3DOBJECT*: the platform's scene object
    kPlayerEventPlatformLeft = 3,     // none
    kPlayerEventFootstep = 4,         // float[2]: the two step values
    kPlayerEventStance = 5,           // int32[2]: previous, new stance
    kPlayerEventCombatMode = 6,       // uint8: the new combat-mode value
    kPlayerEventVehicleTransform = 7, // float[16]: the vehicle's 4 x 4 matrix, row-major
};
static_assert(int32_t{kPlayerEventPlatformAttached} == int32_t{kListenerEventPlatformAttached});
static_assert(int32_t{kPlayerEventPlatformLeft} == int32_t{kListenerEventPlatformLeft});

struct PlayerMovedPayload {
    double position[3];
    double movement[3];  // since the previous frame, each rounded to float; zero for a push
};

// One block: the broadcast header, whose object points at the payload bytes that follow it. The payload holds 64
// bytes (the largest, the vehicle matrix).
struct PlayerEvent {
    ListenerEvent header;
    alignas(8) uint8_t payload[64];
};

// One process-wide pool of 128 blocks, handed out most recently released first, then never used ones.
class PlayerEventPool {
public:
    static constexpr int kBlocks = 128;
    static PlayerEventPool& Instance();

    // A free block, or null when every block is held.
    PlayerEvent* Allocate();
    // Returns the holder's block to the pool and clears the holder; a null holder does nothing. A holder that is
    // not one of the pool's blocks is only cleared.
    void Release(ListenerEvent*& holder);
    // Blocks currently handed out (tests).
    int InUse() const { return neverUsed_ - freeCount_; }
    // Back to a fresh pool (tests).
    void Reset();

private:
    PlayerEvent blocks_[kBlocks] = {};
    uint16_t neverUsed_ = 0;
    uint16_t freeStack_[kBlocks] = {};
    int freeCount_ = 0;
};

// Allocates, fills, broadcasts and releases one player event: kind with size payload bytes (none for size 0).
// With the pool exhausted the listeners are called with an empty holder. A listener may keep the block by
// clearing the holder; it then releases it itself.
void RaisePlayerEvent(int32_t kind, const void* payload, int size);

// The raising operations by kind.
void RaisePlayerMoved(const double position[3], const double movement[3]);
void RaisePlayerHeading(float heading);  // the player's heading; the event carries heading - 900 wrapped
void RaisePlayerPlatformAttached(V3DOBJECT* platform);
void RaisePlayerPlatformLeft();
void RaisePlayerFootstep(float first, float second);
void RaisePlayerStance(int32_t previous, int32_t stance);
void RaisePlayerCombatMode(uint8_t mode);
void RaisePlayerVehicleTransform(const float matrix[16]);
