// The actions window's list: the entries in name order (Heal 9 before Heal 10), their categories and tabs, the two
// columns each category fills, "Show Top Level Only", and the built-in stances. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Compares two action names in the window's order, ignoring case: a name with a digit is cut at its first digit
// (dropping the character before it) and a one-digit number is compared as "<prefix> 0<digit>"; longer numbers
// compare as the name stands, so a three-digit level sorts before a two-digit one. <0, 0, >0.
int CompareActionNames(const char* a, const char* b);

// The category of an action: the description's words between its first space and "mutation" (else "ability"),
// without their last character, when 1 to 63 characters long and an attribute name; "Stances" for that
// description; "Teleport" for flags exactly 0x1000; else "General". On the Abilities tab the general and teleport
// names get one blank more, so they differ from the Mutations tab's.
using AttributeNameTest = bool (*)(const char* text);
std::string ActionCategory(const char* description, uint32_t flags, bool mutationTab, AttributeNameTest isAttribute);

struct ActionsWndEntry {
    int32_t actionId = 0;
    uint8_t type = 0;  // 'M' goes to the Mutations tab, anything else to Abilities
    int32_t icon = 0;
    uint32_t flags = 0;
    std::string name;         // at most 31 characters
    std::string description;  // at most 1023 characters
    uint8_t hidden = 0;
};

// Where a rebuild put an entry's row.
struct ActionsWndRow {
    size_t entry = 0;      // index into Entries()
    int32_t tab = 0;       // 0 Abilities, 1 Mutations
    int32_t category = 0;  // 1-based number in the shared category list
    int32_t column = 0;    // 0 or 1
    int32_t row = 0;       // row number on its tab
};

class ActionsList {
public:
    // Adds (or, for a listed id, updates) an entry in name order; marks the list dirty.
    void Add(int32_t actionId, uint8_t type, int32_t icon, uint32_t flags, const char* name, const char* description);
    // Id 0 removes every entry.
    void Remove(int32_t actionId);
    // Hides every entry that another, later one outranks (same name up to the first digit, case-sensitive).
    void SetTopLevelOnly(bool on);
    bool TopLevelOnly() const { return topLevelOnly_; }
    // The rows of the visible entries, in list order; fills the category list (kept across rebuilds until Clear).
    std::vector<ActionsWndRow> Rebuild(AttributeNameTest isAttribute);
    void ClearRows() { categories_.clear(); }

    const std::vector<ActionsWndEntry>& Entries() const { return entries_; }
    const std::vector<std::string>& Categories() const { return categories_; }
    bool Dirty() const { return dirty_; }
    // The rows are rebuilt the next time the window is shown or drawn.
    void MarkDirty() { dirty_ = true; }

private:
    std::vector<ActionsWndEntry> entries_;
    std::vector<std::string> categories_;
    bool topLevelOnly_ = false;
    bool dirty_ = false;
};

// The built-in stances: id, icon, name, and the stance a resting one asks for (id + 114; 0 for the three combat
// stances, which run their key bindings' handlers).
struct BuiltinStanceAction {
    int32_t id;
    int32_t icon;
    const char* name;
    int32_t stance;
};
inline constexpr BuiltinStanceAction kBuiltinStances[] = {
    {11, 1, "Upright", 0}, {12, 2, "Stealth", 0},  {13, 3, "Prone", 0},   {14, 4, "Squat", 128},
    {15, 5, "Sit", 129},   {16, 6, "Lounge", 130}, {17, 7, "Sleep", 131},
};
inline constexpr int32_t kCombatStanceText = 1076, kRestingStanceText = 1075;
// The table entry of a stance id, null outside it.
const BuiltinStanceAction* FindBuiltinStance(int32_t id);
