// Hit reactions of actors and their floating combat texts.
#include "game/entities/actor_combat.h"

#include <cstdio>

#include "game/entities/actor.h"

char ClassifyCombatText(int kind, int damageType) {
    (void)kind, (void)damageType;
    return 'H';
}
const char* DamageTypeName(int damageType) {
    (void)damageType;
    return nullptr;
}
void FormatCombatText(const CombatText& entry, char* out, size_t size) {
    (void)entry;
    if (size)
        out[0] = 0;
}
int CombatTextRise(float age, int k) {
    (void)age, (void)k;
    return 0;
}
int CombatTextAlpha(int rise) {
    (void)rise;
    return -1;
}
int CombatTextFont(float age) {
    (void)age;
    return -1;
}
int CombatTextPalette(const CombatText& entry, bool onLocalPlayer) {
    (void)entry, (void)onLocalPlayer;
    return kCombatPaletteOther;
}

void Actor::ScheduleHitReaction(int amount, int reactionKind, const Actor* attacker, int arg) {
    (void)amount, (void)reactionKind, (void)attacker, (void)arg;
}
void Actor::PlayHitReaction(int value, int reactionKind, const Actor* attacker, bool weapon, int arg) {
    (void)value, (void)reactionKind, (void)attacker, (void)weapon, (void)arg;
}
void Actor::ApplyHitReaction(const char* poseName, const Actor* attacker, int blood, int kind, int amount) {
    (void)poseName, (void)attacker, (void)blood, (void)kind, (void)amount;
}
void Actor::AddCombatText(const Actor* other, int kind, int damageType, int amount, int location) {
    (void)other, (void)kind, (void)damageType, (void)amount, (void)location;
}
void Actor::DrawCombatText() {}
void Actor::FreeCombatTexts() {
    delete combatTexts;
    combatTexts = nullptr;
}
