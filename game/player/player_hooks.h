// What the local player calls above itself: the input side of the application and the game connection. The
// application fills the table at start-up; a null entry means "not built yet" and the player takes the answer
// written beside it.
#pragma once

#include <cstdint>

class PacketBuffer;

struct PlayerHooks {
    // A key-binding action held (window active, no text focus, no movie with the keyboard); null: none held.
    bool (*isActionKeyDown)(int action) = nullptr;
    // Both mouse buttons held; null: no.
    bool (*bothMouseButtonsDown)() = nullptr;
    // The application's pending-action byte (a leave-the-world request waits for the frame's end); null: 0.
    uint8_t (*pendingAction)() = nullptr;
    // The world clock in milliseconds and the synchronized game time in seconds; null: 0.
    double (*nowMs)() = nullptr;
    double (*gameTime)() = nullptr;
    // The game connection and the server data version; null: no connection (no reports are sent).
    PacketBuffer* (*connection)() = nullptr;
    int (*serverDataVersion)() = nullptr;
};

PlayerHooks& PlayerHook();
