// WindowLayout: construction with the "not set" values, the placement keys and the tables beside the record.
#include "ui/window_layout.h"

#include <cstdlib>
#include <cstring>

// clang-format off
const char* const kWindowPlacementKeys[kWindowPlacementCount] = {
    "GEAR",           "PACK",           "ATTRIBUTES",   "AUGMENTATION", "RECIPES",        "ACTRECIPES",
    "ACTIONS",        "VAULT",          "MERCHANT",     "CORPSE",       "EFFECTS",        "MISSIONS",
    "TEAM",           "RAID",           "ACTIVATION",   "MAP",          "RADAR",          "VITALS",
    "TARGETWND",      "OPTIONS",        "SOCIAL",       nullptr,        "EMAILWND",       "AUCTIONWND",
    "MOUNTVITALSWND", "PETVITALSWND",   "MOUNTWND",     "PETWND",       nullptr,          "GUILDJOINWND",
    "GUILDRANKWND",   "GUILDCREATEWND", "WEAPONWND",    "MSGSCREEN",    "INSTMGN",        "MISTRACKERMSG",
    "FACTIONWND",     "WAYPOINTWND",    "KNOWLEDGEWND", "MONITORWND",   "QUESTORWND",     "DUELSTATUSWND",
    "ACHIEVEMENTWND", "ACHCOMPLETEWND", "GUILDWARWND",  "SCOREWND",     "BLOODSPORTSWND", "EVENTSCOREWND",
    "COLORPREVWND",
};
// clang-format on

namespace {

// The windows that show until a layout says otherwise.
const char* const kShownByDefault[] = {"RADAR", "VITALS", "TARGETWND"};

}  // namespace

WindowLayout::WindowLayout() {
    // SetLayoutReadDefaults does not touch visibility, so a layout file that never mentions RADAR
    // still leaves it showing; a line with ",sh0" hides it.
    for (const char* key : kShownByDefault) {
        if (WindowPlacement* placement = FindPlacement(key))
            placement->visible = 1;
    }
}

WindowPlacement* WindowLayout::Placement(int number) {
    if (number < 1 || number > kWindowPlacementCount)
        return nullptr;
    return &placements[number - 1];
}

WindowPlacement* WindowLayout::FindPlacement(const char* key) {
    if (!key)
        return nullptr;
    // The start menu's placement is a member of its own and no entry of kWindowPlacementKeys names
    // it, so the loop below could not find it.
    if (std::strcmp(key, "STARTMENU") == 0)
        return &startMenu;
    for (int i = 0; i < kWindowPlacementCount; ++i) {
        // Placements 22 and 29 have a null key, which strcmp must not be given. They can be
        // reached through Placement but not by key.
        if (kWindowPlacementKeys[i] && std::strcmp(kWindowPlacementKeys[i], key) == 0)
            return &placements[i];
    }
    return nullptr;
}

ActionBarSetting* WindowLayout::ActionBar(int key) {
    // Keys start at 1, so key 1 is actionBars[0] and key 0 is refused.
    if (key < 1 || key > static_cast<int>(actionBars.size()))
        return nullptr;
    return &actionBars[key - 1];
}

void ToolbarSlotTable::Clear() {
    for (ToolbarSlot& slot : slots) {
        // The name must be freed before the slot is overwritten, or its pointer would be lost. The
        // reset leaves null behind, so the destructor can run Clear again after an explicit call.
        std::free(slot.itemName);
        slot = ToolbarSlot{};
    }
}

void WaypointTable::Clear() {
    for (WaypointEntry& entry : entries)
        entry = WaypointEntry{};
}

void MissionTrackTable::Clear() {
    for (MissionTrackEntry& entry : entries)
        entry = MissionTrackEntry{};
}

ToolbarSlotTable& ToolbarSlots() {
    // Built on the first call and destroyed at program exit, when the table's destructor frees the
    // names still held.
    static ToolbarSlotTable table;
    return table;
}

WaypointTable& Waypoints() {
    static WaypointTable table;
    return table;
}

RecipeFavourites& RecipeFavouriteList() {
    static RecipeFavourites list;
    return list;
}

MissionTrackTable& MissionTracks() {
    static MissionTrackTable table;
    return table;
}
