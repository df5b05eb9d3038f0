// The marker vocabulary both map windows share: the radar icon set from the skin, the process-wide marker filter
// mask, and the rules that pick the picture (or dot) of a world object, an owned mount or vehicle, a character, a
// waypoint and an objective. The rules read plain views of the entities, filled by the window that draws them, and
// answer a MarkerDraw that DrawMarker puts on screen. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

struct V3DBITMAP;
struct V3DMATLIB;

// ---- Radar icon set -------------------------------------------------------------------------------------------------
enum class RadarIcon : int {
    kPlayer,
    kWaypoint,
    kWaypointUp,
    kWaypointDown,
    kImWaypoint,
    kImWaypointUp,
    kImWaypointDown,
    kCustomWaypoint,
    kOtherPlayer,
    kTeamPlayer,
    kMapTeamPlayer,
    kNode,
    kPet,
    kMountActivated,
    kMountParked,
    kMountSelect,
    kVehicleActivated,
    kVehicleParked,
    kVehicleSelect,
    kMountGarage,
    kMountStable,
    kMission,
    kMerchant,
    kAuction,
    kGuild,
    kTrainer,
    kControlPoint,
    kMiningNode,
    kTreasureNode,
    kHarvestNode,
    kScavengeNode,
    kVault,
    kMail,
    kFacility,
    kEnemyControlPoint,
    kFriendlyControlPoint,
    kCount
};

// The skin picture name of an icon.
const char* RadarIconName(RadarIcon icon);
// Fills the set from the skin library (null: every entry null), then gives a missing mount picture the vehicle's.
void LoadRadarIcons(V3DMATLIB* skin);
// Clears the other-player, team-player and facility entries (the tactical map's creation does this first).
void ClearRadarPlayerIcons();
// The entry (null when the skin has no such picture or the set was never loaded).
const V3DBITMAP* GetRadarIcon(RadarIcon icon);
// The skin the set was loaded from (named pictures like "facility_%d" are looked up there); null before loading.
V3DMATLIB* RadarIconSkin();
// Forgets the set (tests, leaving the world).
void ResetRadarIcons();

// ---- Filter mask ----------------------------------------------------------------------------------------------------
enum MapFilterBit : int {
    kFilterRadarOnly = 0,
    kFilterSkinning = 1,
    kFilterHarvest = 2,
    kFilterScavenge = 3,
    kFilterMine = 4,
    kFilterMissionWaypoint = 5,
    kFilterCustomWaypoint = 6,
    kFilterMounts = 7,
    kFilterTeam = 8,
    kFilterPlayers = 9,
    kFilterNpcs = 10,
    kFilterGarages = 11,
    kFilterStables = 12,
    kFilterMissions = 13,
    kFilterMerchants = 14,
    kFilterAuctioneers = 15,
    kFilterClanManagers = 16,
    kFilterMailboxes = 17,
    kFilterVaults = 18,
    kFilterFacilities = 19,
    kFilterObjectives = 20,
    kFilterTrainers = 21,
    kFilterBitCount = 22,
};

// One check box of the strategic map's filter menu: the bit's label and its picture (none for bits 0 and 10).
struct MapFilterRow {
    int bit;
    const char* label;
    bool hasIcon;
    RadarIcon icon;
};
extern const MapFilterRow kMapFilterRows[kFilterBitCount];

uint32_t GetMapFilterFlags();
void SetMapFilterFlags(uint32_t mask);
// The lenient test the strategic map uses: bit 0 or the bit.
bool IsMapFilterShown(int bit);
// strict: the bit alone; else IsMapFilterShown.
bool MapFilterShows(int bit, bool strict);

// ---- What a rule draws ----------------------------------------------------------------------------------------------
struct MarkerDraw {
    enum Kind : uint8_t { kNone, kCentred, kRotated, kDot } kind = kNone;
    const V3DBITMAP* picture = nullptr;
    int32_t alpha = 255;
    int32_t angle = 0;        // kRotated: tenths of a degree
    int32_t dotPalette = 0;   // kDot: skin palette index
};
// Puts the marker centred on (x, y): pictures through the 2D sprite draws, the dot as a 3 x 3 rectangle.
void DrawMarker(const MarkerDraw& draw, int32_t x, int32_t y);

// A marker's screen point lies under the pointer: less than 10 pixels left of or above it, less than 5 right of or
// below it.
inline bool IsUnderPointer(int32_t x, int32_t y, int32_t px, int32_t py) {
    return x - 10 < px && px < x + 5 && y - 10 < py && py < y + 5;
}

// ---- World objects --------------------------------------------------------------------------------------------------
struct MarkerObject {
    uint32_t flags = 0;
    uint16_t facility = 0;
    bool miningNode = false;
    bool treasureNode = false;
};
// Objects that may carry a marker at all: a facility number or one of these flags.
constexpr uint32_t kMarkerObjectFlags = 0x31840000;
MarkerDraw ChooseWorldObjectMarker(const MarkerObject& object, bool strict, int32_t alpha);

// ---- Owned mounts and vehicles --------------------------------------------------------------------------------------
struct MarkerOwnedNpc {
    int32_t kind = 0;       // 2: a pet
    uint32_t flags = 0;     // bit 0: active
    bool vehicle = false;
    bool current = false;   // the manager's current record
};
MarkerDraw ChooseOwnedNpcMarker(const MarkerOwnedNpc& record, bool strict);

// ---- Characters -----------------------------------------------------------------------------------------------------
struct MarkerCharacter {
    UID uid;
    uint32_t flags = 0;
    uint32_t stateFlags = 0;
    uint32_t flags2 = 0;
    int32_t stance = 0;
    int32_t ridingKind = 0;
    uint32_t animationState = 0;
    int32_t heading = 0;  // tenths of a degree
    uint32_t attribute115 = 0;
    int32_t attribute209 = 0;
    int32_t missionGiverState = 0;
    uint16_t role = 0;
    int32_t team = 0;
    uint32_t lastRevealedMs = 0;
    bool attackable = false;
    bool isTarget = false;
    bool isDuelOpponent = false;
    bool isGuildmate = false;
    bool isActiveVehicle = false;  // the owned-mount manager's active vehicle
    const char* roleTitle = nullptr;  // the role's title in the UI manager's list, null when none
};

// What the character rule reads of the player and the world.
struct MarkerScene {
    bool combatOn = false;
    bool combatArea = false;      // the current area is a fighting area
    uint32_t playerFlags = 0;
    uint32_t playerAttribute8 = 0;
    uint32_t nowMs = 0;
    // The name of attribute definition id, null when none (the "radar_plyr_%s" pictures).
    const char* (*attributeName)(int32_t id) = nullptr;
};

// The stealth factor of a character's movement.
double StealthFactor(const MarkerCharacter& character);
// The rule; shownOnRadar (may be null) receives the visibility of a player that the hiding test looked at, and
// teamCounter (may be null) grows for every team member drawn.
MarkerDraw ChooseCharacterMarker(const MarkerCharacter& character, const MarkerScene& scene, int32_t viewHeading,
                                 bool strict, bool northUp, int32_t alpha, bool* shownOnRadar, int32_t* teamCounter);

// ---- Waypoints and objectives ---------------------------------------------------------------------------------------
enum WaypointSet : int { kMissionWaypoints = 0, kInstanceWaypoint = 1, kCustomWaypoint = 2 };
const V3DBITMAP* SelectWaypointIcon(const double waypoint[3], int set, const double viewer[3]);
void DrawWaypointMarker(const double waypoint[3], int set, const double viewer[3], int32_t x, int32_t y);
// The objective's picture ("objective_%d", else the custom waypoint); null for icon 0 or when hidden.
const V3DBITMAP* ChooseObjectiveIcon(int32_t iconNumber, bool strict);
void DrawObjectiveMarker(int32_t iconNumber, int32_t x, int32_t y, float scale, bool strict);
