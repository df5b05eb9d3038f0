// WindowLayout: one character's window layout in memory (placements, window extras and the lists the layout
// file fills), every value "not set" until the UI manager's reader fills it.
#pragma once

#include <cstdint>

#include "gui/windows/window_placement.h"

struct V3DLIST;

// Base of the records the layout's lists own (chat windows, chat channels, pack tabs, action bars); the
// layout deletes them through this base. The record types belong to the windows that use them.
struct WindowLayoutRecord {
    virtual ~WindowLayoutRecord() = default;
};

constexpr int kWindowPlacementCount = 49;

// Layout-file key of placement n (1..49) at index n - 1; null where no key fills the placement.
extern const char* const kWindowPlacementKeys[kWindowPlacementCount];

// Not copyable: it owns its lists. Made on the stack, filled by the reader, read, destroyed.
class WindowLayout {
public:
    // Every placement not set, then "RADAR", "VITALS" and "TARGETWND" visible; the five lists made empty.
    WindowLayout();
    // Deletes the records of the chat-window, chat-channel, pack-tab and action-bar lists and frees every list.
    ~WindowLayout();
    WindowLayout(const WindowLayout&) = delete;
    WindowLayout& operator=(const WindowLayout&) = delete;

    // Placement n (1..49); null outside that range.
    WindowPlacement* Placement(int number);
    // The placement of a layout-file key (exact match); null for any other key.
    WindowPlacement* FindPlacement(const char* key);

    WindowPlacement startMenu;  // "STARTMENU"
    V3DLIST* chatWindows;       // named list of WindowLayoutRecord*, one per "CHAT" line
    V3DLIST* chatChannels;      // named list of WindowLayoutRecord*, one per "CHATCHANNEL" line
    V3DLIST* chatColors;        // int-keyed: colour id -> RGB value (in the entry's value; no data)
    V3DLIST* packTabs;          // named list of WindowLayoutRecord*, one per "PACKTAB" line
    V3DLIST* actionBars;        // int-keyed list of WindowLayoutRecord*, one per "ACTIONBAR" line
    WindowPlacement placements[kWindowPlacementCount];

    // Window extras, named after the token that fills each in its window's line.
    uint16_t unnamed = 0;
    uint16_t rm = 0;         // RADAR
    uint16_t rz = 0;         // RADAR
    uint16_t mz = 0;         // MAP
    uint8_t tips = 1;        // HELPTIPS
    uint8_t alh = 0;         // ACTIONS
    uint8_t alx = 0;         // ACTIONS
    uint8_t ft = 0;          // PACK
    uint8_t ast = 0;         // MISSIONS
    uint8_t asw = 0;         // WAYPOINTWND
    uint8_t oh = 1;          // MAP
    uint8_t csw = 255;       // WAYPOINTWND
    uint8_t gv = 0;          // GEAR
    uint8_t sv = 0;          // SOCIAL
    uint8_t ptPack = 0;      // PACK "pt"
    uint8_t mt = 0;          // MOUNTWND
    uint8_t ptPet = 0;       // PETWND "pt"
    int32_t mf = -1;         // RADAR
    int32_t bs = 0;          // ATTRIBUTES
    int32_t av = 0;          // ATTRIBUTES
    int32_t df = INT32_MIN;  // STARTMENU; 0x80000000 means not set
    uint8_t rflg = 0;        // RECIPES
    int32_t slry = 150;      // MISSIONS
};
