// Names of the move states and stances.
#include "game/player/player_types.h"

#include <cstddef>

namespace {

// The names are string literals, so the pointers stay valid for the whole program and nobody frees
// them.
struct Named {
    int32_t value;
    const char* name;
};

// Rows are found by value, so their order doesn't matter. A state added to the enumeration needs a
// row here, or its name reads "Unknown State".
constexpr Named kStates[] = {
    {ANIMSTATE_IDLE, "ANIMSTATE_IDLE"},           {ANIMSTATE_WALK, "ANIMSTATE_WALK"},
    {ANIMSTATE_JOG, "ANIMSTATE_JOG"},             {ANIMSTATE_RUN, "ANIMSTATE_RUN"},
    {ANIMSTATE_BACK1, "ANIMSTATE_BACK1"},         {ANIMSTATE_BACK2, "ANIMSTATE_BACK2"},
    {ANIMSTATE_SPRINT, "ANIMSTATE_SPRINT"},       {ANIMSTATE_TURNLEFT, "ANIMSTATE_TURNLEFT"},
    {ANIMSTATE_TURNRIGHT, "ANIMSTATE_TURNRIGHT"}, {ANIMSTATE_STRAFE_L1, "ANIMSTATE_STRAFE_L1"},
    {ANIMSTATE_STRAFE_L2, "ANIMSTATE_STRAFE_L2"}, {ANIMSTATE_STRAFE_R1, "ANIMSTATE_STRAFE_R1"},
    {ANIMSTATE_STRAFE_R2, "ANIMSTATE_STRAFE_R2"}, {ANIMSTATE_JUMP, "ANIMSTATE_JUMP"},
    {ANIMSTATE_FALLING, "ANIMSTATE_FALLING"},     {ANIMSTATE_LANDING, "ANIMSTATE_LANDING"},
    {ANIMSTATE_TRANSITION, "ANIMSTATE_TRANSITION"}, {ANIMSTATE_DISABLED, "ANIMSTATE_DISABLED"},
    {ANIMSTATE_DEAD, "ANIMSTATE_DEAD"},
};

// The same rule holds for stances, with "Unknown Stance" as the answer for a value without a row.
constexpr Named kStances[] = {
    {STANCE_UPRIGHT, "STANCE_UPRIGHT"},       {STANCE_STEALTH, "STANCE_STEALTH"},
    {STANCE_PRONE, "STANCE_PRONE"},           {STANCE_SWIM, "STANCE_SWIM"},
    {STANCE_RIDINGHORSE, "STANCE_RIDINGHORSE"}, {STANCE_DRIVING, "STANCE_DRIVING"},
    {STANCE_FLY, "STANCE_FLY"},               {STANCE_CLIMB, "STANCE_CLIMB"},
    {STANCE_ROCKING, "STANCE_ROCKING"},       {STANCE_ROCKING2, "STANCE_ROCKING2"},
    {STANCE_ROCKING3, "STANCE_ROCKING3"},     {STANCE_SQUAT, "STANCE_SQUAT"},
    {STANCE_SIT, "STANCE_SIT"},               {STANCE_LOUNGE, "STANCE_LOUNGE"},
    {STANCE_SLEEP, "STANCE_SLEEP"},           {STANCE_SITCHAIR, "STANCE_SITCHAIR"},
    {STANCE_KNOCKBACK, "STANCE_KNOCKBACK"},   {STANCE_LOOTING, "STANCE_LOOTING"},
    {STANCE_SITCHAIR2, "STANCE_SITCHAIR2"},
};

// N is deduced from the array, so a table can grow without a count to maintain.
template <size_t N>
const char* Find(const Named (&table)[N], int32_t value, const char* unknown) {
    // A plain search from the top: if two rows shared a value, the first would give the name.
    for (const Named& row : table) {
        if (row.value == value)
            return row.name;
    }
    return unknown;
}

}  // namespace

// Never returns null, so the result can go straight into a log or message, even for a value out of
// range.
const char* AnimStateName(int32_t state) { return Find(kStates, state, "Unknown State"); }
const char* StanceName(int32_t stance) { return Find(kStances, stance, "Unknown Stance"); }
