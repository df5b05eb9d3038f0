// WindowLayout: one character's window layout in memory (placements, window extras, the chat, pack-tab and
// action-bar records), and the four tables the layout file fills beside it; the file name rule, the reader and the
// writer of the file "Settings\User\<name>.ini". Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/windows/window_placement.h"

// One chat window of a CHAT line.
struct ChatWindowSettings {
    WindowPlacement placement;
    uint32_t filterFlags = 0x7FFBFF;     // fl (legacy fn)
    uint32_t channelFlags = 0xF7FFFFFF;  // cf
    int8_t channel = 0;                  // ch
    uint8_t options[4] = {0, 1, 0, 1};   // do, fm, tm, cn
    uint8_t fontSize = 9;                // fs
    char name[48] = {};                  // the line's text after the value
};

// One CHATCHANNEL line.
struct ChatChannelSetting {
    int32_t id = 0;      // id: the channel kind, whole (a byte would turn 271 into channel 15)
    uint8_t joined = 0;  // jn
    char name[128] = {};
};

// One CHATCOLOR line: colour id and RGB value.
struct ChatColourSetting {
    int32_t id = 0;
    uint32_t rgb = 0;
};

// One PACKTAB line.
struct PackTabSetting {
    char name[128] = {};
    uint32_t filter = 0;  // tf
};

// One ACTIONBAR line.
struct ActionBarSetting {
    uint16_t rows = 0;     // ar
    uint16_t columns = 0;  // ac
    uint8_t vertical = 0;  // or
    WindowPlacement placement = MakeBarPlacement();

    static WindowPlacement MakeBarPlacement() {
        WindowPlacement p;
        p.alphas = 0x8080;
        return p;
    }
};

constexpr int kWindowPlacementCount = 49;

// Layout-file key of placement n (1..49) at index n - 1; null where no key fills the placement.
extern const char* const kWindowPlacementKeys[kWindowPlacementCount];

// The lines whose writers belong to other windows: kept as read, so that a save without those windows writes them
// back unchanged.
enum class LayoutLineKind : int {
    kChatChannel,
    kChatColour,
    kToolbar,
    kWaypoint,
    kPackTab,
    kRecipeFavourite,
    kMissionTrack,
    kCount
};

// Not copyable. Made on the stack, filled by the reader, read, destroyed.
class WindowLayout {
public:
    // Every placement not set, then "RADAR", "VITALS" and "TARGETWND" visible.
    WindowLayout();
    WindowLayout(const WindowLayout&) = delete;
    WindowLayout& operator=(const WindowLayout&) = delete;

    // Placement n (1..49); null outside that range.
    WindowPlacement* Placement(int number);
    // The placement of a layout-file key (exact match, "STARTMENU" included); null for any other key.
    WindowPlacement* FindPlacement(const char* key);
    // The action-bar record of key n (1, 2, ...), null when not read.
    ActionBarSetting* ActionBar(int key);

    WindowPlacement startMenu;  // "STARTMENU"
    std::vector<ChatWindowSettings> chatWindows;  // one per "CHAT" line, in file order
    std::vector<ChatChannelSetting> chatChannels;
    std::vector<ChatColourSetting> chatColours;
    std::vector<PackTabSetting> packTabs;
    std::vector<ActionBarSetting> actionBars;  // keyed 1, 2, 3 ... in file order (key = index + 1)
    uint16_t actionBarCount = 0;               // action-bar lines read
    WindowPlacement placements[kWindowPlacementCount];

    // Window extras, named after the token that fills each in its window's line.
    int16_t rm = 0;          // RADAR: rotates with the player when non-zero
    int16_t rz = 0;          // RADAR zoom (read default 2)
    int16_t mz = 0;          // MAP zoom
    uint8_t tips = 1;        // HELPTIPS
    uint8_t alh = 0;         // ACTIONS
    uint8_t alx = 0;         // ACTIONS
    uint8_t ft = 0;          // PACK filter flag
    uint8_t ast = 0;         // MISSIONS option
    uint8_t asw = 0;         // WAYPOINTWND option
    uint8_t oh = 1;          // MAP option (read default 1)
    uint8_t csw = 255;       // WAYPOINTWND selected row, 255 none
    uint8_t gv = 0;          // GEAR view
    uint8_t sv = 0;          // SOCIAL view
    uint8_t ptPack = 0;      // PACK "pt"
    uint8_t mt = 0;          // MOUNTWND tab
    uint8_t ptPet = 0;       // PETWND "pt"
    uint32_t mf = 0xFFFFFFFF;  // RADAR filter bits (read default)
    uint32_t bs = 0;           // ATTRIBUTES build slot
    uint32_t av = 0;           // ATTRIBUTES tab
    int32_t df = INT32_MIN;    // STARTMENU; 0x80000000 means not set
    uint8_t rflg = 0;          // RECIPES filter
    int32_t slry = 150;        // MISSIONS list scroll

    // Lines of other writers as read (CR LF not included), per kind.
    std::vector<std::string> keptLines[static_cast<int>(LayoutLineKind::kCount)];
    std::vector<std::string>& Kept(LayoutLineKind kind) { return keptLines[static_cast<int>(kind)]; }
    const std::vector<std::string>& Kept(LayoutLineKind kind) const { return keptLines[static_cast<int>(kind)]; }
};

// ---- The tables the reader fills beside the record ----------------------------------------------------------------

constexpr int kToolbarSlotCount = 96;
constexpr int kWaypointCount = 100;
constexpr int kRecipeFavouriteMax = 20;
constexpr int kMissionTrackCount = 5;

enum : int32_t { kToolbarAction = 0, kToolbarItem = 1, kToolbarGear = 2 };

struct ToolbarSlot {
    int32_t kind = 0;
    int32_t count = 0;
    int32_t id = 0;
    char* itemName = nullptr;  // heap copy or null
};

// Owns the item names; Clear frees them.
struct ToolbarSlotTable {
    ToolbarSlot slots[kToolbarSlotCount];
    ToolbarSlotTable() = default;
    ~ToolbarSlotTable() { Clear(); }
    ToolbarSlotTable(const ToolbarSlotTable&) = delete;
    ToolbarSlotTable& operator=(const ToolbarSlotTable&) = delete;
    void Clear();
};

struct WaypointEntry {
    double x = 0, y = 0, z = 0;
    char name[128] = {};
};
struct WaypointTable {
    WaypointEntry entries[kWaypointCount];
    void Clear();
};

struct RecipeFavourites {
    int32_t ids[kRecipeFavouriteMax] = {};
    int32_t count = 0;
};

struct MissionTrackEntry {
    int32_t missionId = 0;
    uint8_t expanded = 0;
};
struct MissionTrackTable {
    MissionTrackEntry entries[kMissionTrackCount];
    void Clear();
};

// The program's tables (the builder clears and fills them; the windows read them).
ToolbarSlotTable& ToolbarSlots();
WaypointTable& Waypoints();
RecipeFavourites& RecipeFavouriteList();
MissionTrackTable& MissionTracks();

// ---- File name, reader and writer ---------------------------------------------------------------------------------

// "Settings\User\<name>.ini" for a character name: cut at its first "@"; "con", "prn", "aux", "nul", "com1".."com9"
// and "lpt1".."lpt9" (any case) get a "1"; separators, drive colons and control characters become "_", and ".." makes
// every dot "_". False (out emptied) for a null or empty name or a too small buffer.
bool WindowLayoutFileName(const char* character, char* out, size_t size);

// What one read fills beside the record, and the screen size the positions convert with. Null tables skip their
// lines (the waypoints go with the slot table); chatLayoutInvalid, when given, is set by an unnamed chat line.
struct LayoutReadTargets {
    ToolbarSlotTable* slots = nullptr;
    WaypointTable* waypoints = nullptr;
    RecipeFavourites* favourites = nullptr;
    MissionTrackTable* missionTracks = nullptr;
    uint8_t* chatLayoutInvalid = nullptr;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

// Sets the read defaults into the record (alphas, target and monitor places, radar zoom and filter, map option).
void SetLayoutReadDefaults(WindowLayout* layout, int32_t screenWidth);
// Reads a layout file's text into the record (after SetLayoutReadDefaults). Never fails: unknown lines are skipped.
void ParseWindowLayout(std::string_view text, WindowLayout* layout, const LayoutReadTargets& targets);
// Reads the character's file: nothing without a character name; defaults, then the file when it exists.
void ReadWindowLayoutFile(const char* character, WindowLayout* layout, const LayoutReadTargets& targets);

// What a write takes beside the record: the screen size, the guild-war option (its window's line is written only
// while it is on), and for each kind of line of another writer the text that writer made (CR LF ended); a null
// entry writes the lines read back unchanged.
struct LayoutWriteOptions {
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    bool guildWar = false;
    const std::string* lines[static_cast<int>(LayoutLineKind::kCount)] = {};
};

// The whole file's text in the writer's order: STARTMENU, the CHAT lines, the window lines with the ACTIONBAR lines
// (at most two) in their place, HELPTIPS, then the other writers' lines (chat channels and colours, TOOLBAR*,
// WAYPOINT, PACKTAB, RECIPEFAVE, MISTRACK). An unsized window's line is left out only when a read without it brings
// back the same placement.
std::string FormatWindowLayout(WindowLayout& layout, const LayoutWriteOptions& options);

// One per-window line ("KEY=,mx..,ws<extra>" and CR LF) appended to out, positions converted; nothing when the width
// is -1 and there is no extra text.
void AppendPlacementLine(std::string* out, const char* key, const WindowPlacement& placement, const char* extra,
                         int32_t screenWidth, int32_t screenHeight);
// The position conversions of the file: pixels to 1/4000 screen units and back (values below 1 and a zero screen
// size pass unchanged).
int32_t PixelsToLayoutUnits(int32_t pixels, int32_t size);
int32_t LayoutUnitsToPixels(int32_t units, int32_t size);
