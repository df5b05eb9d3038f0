// The combat lines of the chat: the one English sentence a combat result makes ("You shoot a Warden for 12
// damage."), with its colour id and combat bits, and its delivery to the chat windows whose combat filters take it.
#pragma once

#include <cstdint>

// One side of a combat result as the sentence needs it.
struct CombatParty {
    const char* name = "";
    bool local = false;         // the local player
    bool named = false;         // a player character or a named actor: the name stands without an article
    bool player = false;        // a player character (not an NPC)
    bool destructible = false;  // a destructible object (a kill "destroys" it)
    bool activeMount = false;   // the local player's active mount
    double pos[3] = {0, 0, 0};
};

// A composed line: text (at most 127 characters), chat colour id and combat bits.
struct CombatLine {
    char text[128] = {};
    int32_t colour = 49;
    uint32_t bits = 0;
};

// Combat bits: the result's bit (r + 4 for 0..9, r + 32 for a negative r), the party bits and the mutation bit.
enum : uint32_t {
    kCombatSelfAttacker = 0x1,
    kCombatSelfTarget = 0x2,
    kCombatOther = 0x4,
    kCombatMutation = 0x8,
};
// Beyond this distance from the local player other characters' fights are not reported.
inline constexpr float kCombatReportDistance = 1500.0f;

// Composes the sentence of a result (kind: the damage or shot kind; amount: the damage). target may be null; self:
// attacker and target are the same character; playerPos: the local player's position (null: no distance rule).
// False when the result shows nothing.
bool ComposeCombatLine(const CombatParty& attacker, const CombatParty* target, bool self, int kind, int result,
                       int amount, const double* playerPos, CombatLine* out);
