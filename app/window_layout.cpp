// WindowLayout: construction with the "not set" values and release of the lists it owns.
#include "app/window_layout.h"

#include <cstring>

#include "core/list.h"

// clang-format off
const char* const kWindowPlacementKeys[kWindowPlacementCount] = {
    "GEAR",           "PACK",           "ATTRIBUTES",   nullptr,      "RECIPES",        "ACTRECIPES",
    "ACTIONS",        "VAULT",          "MERCHANT",     "CORPSE",     "EFFECTS",        "MISSIONS",
    "TEAM",           "RAID",           "ACTIVATION",   "MAP",        "RADAR",          "VITALS",
    "TARGETWND",      "OPTIONS",        "SOCIAL",       nullptr,      "EMAILWND",       "AUCTIONWND",
    "MOUNTVITALSWND", "PETVITALSWND",   "MOUNTWND",     "PETWND",     nullptr,          "GUILDJOINWND",
    "GUILDRANKWND",   "GUILDCREATEWND", "WEAPONWND",    "MSGSCREEN",  "INSTMGN",        "MISTRACKERMSG",
    "FACTIONWND",     "WAYPOINTWND",    "KNOWLEDGEWND", "MONITORWND", "QUESTORWND",     "DUELSTATUSWND",
    "ACHIEVEMENTWND", "ACHCOMPLETEWND", "GUILDWARWND",  "SCOREWND",   "BLOODSPORTSWND", "EVENTSCOREWND",
    "COLORPREVWND",
};
// clang-format on

namespace {

// The windows that show until a layout says otherwise.
const char* const kShownByDefault[] = {"RADAR", "VITALS", "TARGETWND"};

// Frees the records before the list, since the nodes are the only way here to reach them. Each
// node's data must be a heap-allocated WindowLayoutRecord that nothing else deletes.
void DeleteNamedRecords(V3DLIST* list) {
    if (!list)
        return;
    for (V3DLISTNODE* node = list->head; node; node = node->next)
        delete static_cast<WindowLayoutRecord*>(node->data);
    V3D_ListDestroy(list);
}

}  // namespace

WindowLayout::WindowLayout()
    : chatWindows(V3D_ListCreate()),
      chatChannels(V3D_ListCreate()),
      chatColors(V3D_KeyListCreate()),
      packTabs(V3D_ListCreate()),
      actionBars(V3D_KeyListCreate()) {
    // The keys go through FindPlacement, so a name here that matches no entry of
    // kWindowPlacementKeys is skipped without notice.
    for (const char* key : kShownByDefault) {
        if (WindowPlacement* placement = FindPlacement(key))
            placement->visible = 1;
    }
}

WindowLayout::~WindowLayout() {
    DeleteNamedRecords(chatWindows);
    DeleteNamedRecords(chatChannels);
    DeleteNamedRecords(packTabs);
    V3D_KeyListDestroy(chatColors);
    // A key list needs V3D_KeyListDestroy, so DeleteNamedRecords, which ends in V3D_ListDestroy,
    // can't be used for it.
    if (actionBars) {
        for (V3DLISTNODE* node = actionBars->head; node; node = node->next)
            delete static_cast<WindowLayoutRecord*>(node->data);
        V3D_KeyListDestroy(actionBars);
    }
}

// Numbers count from 1 in the order of kWindowPlacementKeys: 17 gives placements[16], "RADAR".
// Numbers whose key is null, such as 4, still have a placement here, though no key finds it.
WindowPlacement* WindowLayout::Placement(int number) {
    if (number < 1 || number > kWindowPlacementCount)
        return nullptr;
    return &placements[number - 1];
}

WindowPlacement* WindowLayout::FindPlacement(const char* key) {
    if (!key)
        return nullptr;
    // The start menu has its own member outside the table, so no number reaches it through
    // Placement.
    if (std::strcmp(key, "STARTMENU") == 0)
        return &startMenu;
    for (int i = 0; i < kWindowPlacementCount; ++i) {
        // Unnamed slots hold null, which strcmp must not receive. The match is case-sensitive, and
        // the key's index is also its placement's.
        if (kWindowPlacementKeys[i] && std::strcmp(kWindowPlacementKeys[i], key) == 0)
            return &placements[i];
    }
    return nullptr;
}
