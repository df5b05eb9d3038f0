// Fuzz target of the packed movement updates: the input is one message payload, read at the data versions whose
// layouts differ (14, 15, 19, 23) by a world of eight characters, half with bodies, one refusing a sync state.
// Queues must stay within their caps and the loop must never read past the payload; every character taking samples is
// then stepped a few frames (the interpolation, jumps, knockbacks and resyncs of what was decoded).
#include <cstddef>
#include <cstdint>

#include "game/player/movement_sync.h"
#include "game/player/tests/movement_test_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int version : {14, 15, 19, 23}) {
        movementtest::World world;
        for (uint16_t slot = 0; slot < 8; ++slot) {
            movementtest::Character& c = world.bySlot[slot];
            c.bodyKind = slot & 1;
            c.refuseSync = slot == 5;
            c.lifeState = slot == 6 ? 0x100 : 0;
        }
        world.gameState = version == 19 ? 0 : 11;  // one version applies on arrival
        ReadMovementUpdates(data, size, version, 100.0, world);
        for (auto& [slot, c] : world.bySlot) {
            if (c.sync && (c.sync->pending.size() > MovementSync::kMaxPending ||
                           c.sync->history.size() > MovementSync::kHistory))
                __builtin_trap();
            c.hasGround = slot & 2;
            c.inAir = slot == 3;
            for (int frame = 0; c.sync && frame < 4; ++frame)
                c.sync->Update(0.25, 100.0 + 0.25 * frame);
        }
    }
    return 0;
}
