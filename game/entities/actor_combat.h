// The floating combat texts of an actor (what a combat result shows over it) and the pure rules behind them: the
// classification of a result, the texts, and the rise, alpha, font and colour of a text by its age.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// One floating text.
struct CombatText {
    char code = 'H';        // 'A' typed damage, 'C' critical, 'F' falling, 'G' glance, 'H' hit, 'K' knockdown,
                            // 'M' miss, 'R' resisted, 'S' kind 4, 'T' stun
    int32_t location = 0;   // hit location; 1 the head
    uint8_t kind = 0;       // the result kind as sent
    uint8_t damageType = 0; // 32-51 name a damage type
    uint16_t amount = 0;    // 0: no number
    float created = 0;      // frame clock (ms) when added
    float started = 0;      // frame clock when it began to rise
    bool byLocalPlayer = false;
    bool group = false;
    bool startedFlag = false;
};

// An actor's texts, newest first. Owned by the actor.
struct CombatTextList {
    std::deque<CombatText> entries;
};

// Constants of the texts.
constexpr float kCombatTextLifeMs = 5000.0f;
constexpr int kCombatTextsRising = 10;
constexpr int kCombatTextFonts = 5;
enum : int {
    kCombatPaletteByPlayer = 52,      // done by the local player
    kCombatPaletteOnPlayer = 53,      // on the local player
    kCombatPaletteOther = 54,
    kCombatPaletteMiss = 55,          // "Miss" and "Resisted"
    kCombatPaletteTypedByPlayer = 57, // typed damage done by the local player
    kCombatPaletteTypedOnPlayer = 58, // typed damage on the local player
};

// The code of a result: kind 9 resisted; damage type 44 knockdown, 52 stun; then by kind.
char ClassifyCombatText(int kind, int damageType);
// "Slashing" .. "Disease" for 32-51, null otherwise.
const char* DamageTypeName(int damageType);
// The text of an entry into out (always terminated); empty for a hit of 0.
void FormatCombatText(const CombatText& entry, char* out, size_t size);
// The rise in whole pixels of the k-th text (1-based) aged ms since it started.
int CombatTextRise(float age, int k);
// The alpha of a rise: |255 - rise x 255 / 250|; -1 when the text is not drawn (above 255 or 0).
int CombatTextAlpha(int rise);
// The font (0-4) of a text aged ms since it started; -1 while it is not drawn (60 ms or younger).
int CombatTextFont(float age);
// The palette entry of an entry on the local player or not.
int CombatTextPalette(const CombatText& entry, bool onLocalPlayer);
