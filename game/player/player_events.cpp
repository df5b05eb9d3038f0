// The player's event pool and the broadcast of its events.
#include "game/player/player_events.h"

#include <cmath>
#include <cstring>

// One pool, built on the first call, serves every raising function below through RaisePlayerEvent.
PlayerEventPool& PlayerEventPool::Instance() {
    static PlayerEventPool pool;
    return pool;
}

PlayerEvent* PlayerEventPool::Allocate() {
    // Released blocks go first, so neverUsed_ only grows: it counts the blocks handed out at least
    // once since a reset. With blocks 0 to 2 out and 1 released, the next call returns 1, not 3.
    int index;
    if (freeCount_ > 0)
        index = freeStack_[--freeCount_];
    else if (neverUsed_ < kBlocks)
        index = neverUsed_++;
    else
        return nullptr;
    PlayerEvent* block = &blocks_[index];
    // A reused block still holds its last event; clearing it keeps a shorter payload from leaving
    // old bytes behind.
    std::memset(block->payload, 0, sizeof block->payload);
    block->header = ListenerEvent{};
    return block;
}

void PlayerEventPool::Release(ListenerEvent*& holder) {
    if (holder == nullptr)
        return;
    // Matches by header address; blocks from neverUsed_ on were not handed out, so they need no
    // search.
    for (int i = 0; i < neverUsed_; ++i) {
        if (&blocks_[i].header == holder) {
            if (freeCount_ < kBlocks)
                freeStack_[freeCount_++] = static_cast<uint16_t>(i);
            break;
        }
    }
    holder = nullptr;
}

void PlayerEventPool::Reset() {
    neverUsed_ = 0;
    freeCount_ = 0;
}

void RaisePlayerEvent(int32_t kind, const void* payload, int size) {
    PlayerEventPool& pool = PlayerEventPool::Instance();
    PlayerEvent* block = pool.Allocate();
    ListenerEvent* holder = nullptr;
    if (block != nullptr) {
        block->header.kind = kind;
        block->header.source = EventSource::Player;
        // The object points into the block itself, so a listener may read it only until the block
        // is released.
        block->header.object = block->payload;
        if (payload != nullptr && size > 0)
            std::memcpy(block->payload, payload, size < 64 ? size : 64);
        holder = &block->header;
    }
    // The listeners share the holder: one that keeps the block clears it, and the pool then leaves it alone.
    EventListener::BroadcastHolder(holder);
    pool.Release(holder);
}

void RaisePlayerMoved(const double position[3], const double movement[3]) {
    PlayerMovedPayload p;
    for (int i = 0; i < 3; ++i) {
        p.position[i] = position[i];
        p.movement[i] = static_cast<float>(movement[i]);
    }
    RaisePlayerEvent(kPlayerEventMoved, &p, sizeof p);
}

void RaisePlayerHeading(float heading) {
    // fmod keeps the sign of its first operand, so headings below 900 can come out negative and
    // need one more turn: 0 gives -900, then 2700.
    float value = std::fmod(heading - 900.0f, 3600.0f);
    if (value < 0)
        value += 3600.0f;
    RaisePlayerEvent(kPlayerEventHeading, &value, sizeof value);
}

void RaisePlayerPlatformAttached(V3DOBJECT* platform) {
    RaisePlayerEvent(kPlayerEventPlatformAttached, &platform, sizeof platform);
}

void RaisePlayerPlatformLeft() { RaisePlayerEvent(kPlayerEventPlatformLeft, nullptr, 0); }

void RaisePlayerFootstep(float first, float second) {
    const float values[2] = {first, second};
    RaisePlayerEvent(kPlayerEventFootstep, values, sizeof values);
}

void RaisePlayerStance(int32_t previous, int32_t stance) {
    const int32_t values[2] = {previous, stance};
    RaisePlayerEvent(kPlayerEventStance, values, sizeof values);
}

void RaisePlayerCombatMode(uint8_t mode) { RaisePlayerEvent(kPlayerEventCombatMode, &mode, sizeof mode); }

void RaisePlayerVehicleTransform(const float matrix[16]) {
    // The parameter is a plain pointer, so the size is spelled out; these 64 bytes fill the
    // payload exactly.
    RaisePlayerEvent(kPlayerEventVehicleTransform, matrix, 16 * sizeof(float));
}
