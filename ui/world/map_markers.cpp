// The map markers: the radar icon set, the filter mask and the marker rules of objects, mounts, characters,
// waypoints and objectives.
#include "ui/world/map_markers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/entities/actor_utils.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/shaders/v3d_debug_draw.h"
#include "ui/window_skins.h"

namespace {

// Picks a picture, a rotated picture or a coloured dot for a map entity and puts it on screen. The
// Choose functions decide and return a MarkerDraw without drawing, and DrawMarker later executes
// it; waypoints and objectives skip that step and draw their picture directly. The rules share two
// pieces of process-wide state: the icon set with its skin, which LoadRadarIcons must fill first,
// and the filter mask, which they test through MapFilterShows. Before loading, lookups give null,
// so picture markers come out as kNone.
const char* const kIconNames[] = {
    "radar_player",          "radar_waypoint",        "radar_waypoint_up",      "radar_waypoint_down",
    "radar_im_waypoint",     "radar_im_waypoint_up",  "radar_im_waypoint_down", "radar_custom_waypoint",
    "radar_otherplyr",       "radar_teamplyr",        "map_teamplyr",           "radar_node",
    "radar_pet",             "radar_mount_activated", "radar_mount_parked",     "radar_mount_select",
    "radar_vehic_activated", "radar_vehic_parked",    "radar_vehic_select",     "radar_mount_garage",
    "radar_mount_stable",    "radar_mission",         "radar_merchant",         "radar_auction",
    "radar_guild",           "radar_trainer",         "radar_controlpoint",     "radar_miningnode",
    "radar_treasurenode",    "radar_harvestnode",     "radar_scavengenode",     "radar_vault",
    "radar_mail",            "radar_facility",        "radar_enemy_co",         "radar_friendly_co",
};
// The names are indexed by the enumerator's value, so both lists must keep the same order. This
// check catches a missing or extra entry but not two swapped ones.
static_assert(sizeof kIconNames / sizeof kIconNames[0] == size_t(RadarIcon::kCount));

// Borrowed pointers into the skin library; nothing here frees them. They must be reloaded or reset
// when the skin goes away.
const V3DBITMAP* g_icons[size_t(RadarIcon::kCount)] = {};
V3DMATLIB* g_skin = nullptr;
// All bits start set, bit 0 included, so each filter passes until SetMapFilterFlags narrows the
// mask.
uint32_t g_filter = 0xFFFFFFFF;

// No range check: callers pass real enumerators below kCount. GetRadarIcon is the checked way in
// for other files.
const V3DBITMAP* Icon(RadarIcon icon) {
    return g_icons[size_t(icon)];
}

const V3DBITMAP* FindNamed(const char* name) {
    return g_skin && name ? V3D_MatLib_FindBitmap(g_skin, name) : nullptr;
}

// A null picture leaves the default kNone, so rules can pass a lookup result straight in without
// testing it.
MarkerDraw Centred(const V3DBITMAP* picture, int32_t alpha) {
    MarkerDraw d;
    if (picture) {
        d.kind = MarkerDraw::kCentred;
        d.picture = picture;
        d.alpha = alpha;
    }
    return d;
}

// The remainder takes the sign of the dividend in C++, so -200 stays -200 and needs the extra turn
// to become 3400. The result lies in 0 to 3599.
int32_t Wrap3600(int32_t angle) {
    angle %= 3600;
    return angle < 0 ? angle + 3600 : angle;
}

}  // namespace

// clang-format off
const MapFilterRow kMapFilterRows[kFilterBitCount] = {
    {0, "Filter on Radar Only", false, RadarIcon::kCount},
    {1, "Skinning Nodes", true, RadarIcon::kNode},
    {2, "Harvest Nodes", true, RadarIcon::kHarvestNode},
    {3, "Scavenge Nodes", true, RadarIcon::kScavengeNode},
    {4, "Mine Nodes", true, RadarIcon::kMiningNode},
    {5, "Mission Waypoint", true, RadarIcon::kWaypoint},
    {6, "Custom Waypoint", true, RadarIcon::kCustomWaypoint},
    {7, "Mounts", true, RadarIcon::kMountActivated},
    {8, "Team Players", true, RadarIcon::kTeamPlayer},
    {9, "Players (Radar Only)", true, RadarIcon::kOtherPlayer},
    {10, "NPCs (Radar Only)", false, RadarIcon::kCount},
    {11, "Garages", true, RadarIcon::kMountGarage},
    {12, "Stables", true, RadarIcon::kMountStable},
    {13, "Missions", true, RadarIcon::kMission},
    {14, "Merchants", true, RadarIcon::kMerchant},
    {15, "Auctioneers", true, RadarIcon::kAuction},
    {16, "Clan Managers", true, RadarIcon::kGuild},
    {17, "Mailboxes", true, RadarIcon::kMail},
    {18, "Vaults", true, RadarIcon::kVault},
    {19, "Facilities", true, RadarIcon::kFacility},
    {20, "Objectives", true, RadarIcon::kCustomWaypoint},
    {21, "Trainers", true, RadarIcon::kTrainer},
};
// clang-format on

const char* RadarIconName(RadarIcon icon) {
    // A negative value turns into a huge size_t, so the single comparison below rejects both ends
    // of the range.
    const size_t i = size_t(icon);
    return i < size_t(RadarIcon::kCount) ? kIconNames[i] : "";
}

void LoadRadarIcons(V3DMATLIB* skin) {
    g_skin = skin;
    for (size_t i = 0; i < size_t(RadarIcon::kCount); ++i)
        g_icons[i] = skin ? V3D_MatLib_FindBitmap(skin, kIconNames[i]) : nullptr;
    // The fallback runs one way, from vehicle to mount. ChooseOwnedNpcMarker tests the mount
    // picture even for vehicles, so without this a skin that has just the vehicle pictures would
    // show neither.
    const RadarIcon pairs[][2] = {{RadarIcon::kMountActivated, RadarIcon::kVehicleActivated},
                                  {RadarIcon::kMountParked, RadarIcon::kVehicleParked},
                                  {RadarIcon::kMountSelect, RadarIcon::kVehicleSelect}};
    for (const auto& pair : pairs)
        if (!g_icons[size_t(pair[0])])
            g_icons[size_t(pair[0])] = g_icons[size_t(pair[1])];
}

// The entries stay null until the next LoadRadarIcons. Meanwhile team members get no picture, and
// other players and facilities appear only if the skin has their specially named one.
void ClearRadarPlayerIcons() {
    g_icons[size_t(RadarIcon::kOtherPlayer)] = nullptr;
    g_icons[size_t(RadarIcon::kTeamPlayer)] = nullptr;
    g_icons[size_t(RadarIcon::kFacility)] = nullptr;
}

const V3DBITMAP* GetRadarIcon(RadarIcon icon) {
    const size_t i = size_t(icon);
    return i < size_t(RadarIcon::kCount) ? g_icons[i] : nullptr;
}

V3DMATLIB* RadarIconSkin() {
    return g_skin;
}

void ResetRadarIcons() {
    for (auto& icon : g_icons)
        icon = nullptr;
    g_skin = nullptr;
}

uint32_t GetMapFilterFlags() {
    return g_filter;
}

void SetMapFilterFlags(uint32_t mask) {
    g_filter = mask;
}

bool IsMapFilterShown(int bit) {
    return MapFilterShows(bit, false);
}

bool MapFilterShows(int bit, bool strict) {
    // Shifting a 32-bit value by 32 or more, or by a negative count, is undefined, so such bits
    // count as hidden.
    if (bit < 0 || bit >= 32)
        return false;
    // The shift binds tighter than the mask: with g_filter 0x20 and bit 5 this is (0x20 >> 5) & 1,
    // which is 1.
    if (g_filter >> bit & 1)
        return true;
    // Bit 0 stands in for any other bit in the lenient test, so the strategic map can show what
    // the radar filters out.
    return !strict && (g_filter & 1);
}

void DrawMarker(const MarkerDraw& d, int32_t x, int32_t y) {
    switch (d.kind) {
        case MarkerDraw::kCentred:
            DrawImageCentered(d.picture, x, y, d.alpha);
            break;
        case MarkerDraw::kRotated:
            DrawImageRotated(d.picture, x, y, d.angle, d.alpha);
            break;
        case MarkerDraw::kDot: {
            // The palette index is resolved at draw time, so a dot takes its colour from the skin
            // palettes current at that moment. The fourth component is ignored; opacity comes from
            // the marker's alpha.
            uint8_t rgba[4] = {};
            GetSkinPaletteColor(d.dotPalette, CurrentSkinPalettes(), rgba);
            V3D_FillRect(x - 1, y - 1, 3, 3, rgba[0], rgba[1], rgba[2], d.alpha);
            break;
        }
        case MarkerDraw::kNone:
            break;
    }
}

// ---- World objects --------------------------------------------------------------------------------------------------

MarkerDraw ChooseWorldObjectMarker(const MarkerObject& o, bool strict, int32_t alpha) {
    // The first matching kind decides, shown or not.
    struct FlagRule {
        uint32_t flag;
        int bit;
        RadarIcon icon;
    };
    // Order matters when an object carries several of these flags: the first row wins. Together
    // the flags make up kMarkerObjectFlags (0x31840000), so a row added here needs its flag added
    // there too.
    static const FlagRule kFlagRules[] = {{0x800000, kFilterHarvest, RadarIcon::kHarvestNode},
                                          {0x1000000, kFilterScavenge, RadarIcon::kScavengeNode},
                                          {0x40000, kFilterVaults, RadarIcon::kVault},
                                          {0x10000000, kFilterMailboxes, RadarIcon::kMail},
                                          {0x20000000, kFilterAuctioneers, RadarIcon::kAuction}};
    if (o.miningNode)
        return MapFilterShows(kFilterMine, strict) ? Centred(Icon(RadarIcon::kMiningNode), alpha) : MarkerDraw{};
    // Treasure nodes have no filter bit of their own and follow the Harvest Nodes box.
    if (o.treasureNode)
        return MapFilterShows(kFilterHarvest, strict) ? Centred(Icon(RadarIcon::kTreasureNode), alpha) : MarkerDraw{};
    for (const FlagRule& rule : kFlagRules)
        if (o.flags & rule.flag)
            return MapFilterShows(rule.bit, strict) ? Centred(Icon(rule.icon), alpha) : MarkerDraw{};
    if (o.facility == 0 || !MapFilterShows(kFilterFacilities, strict))
        return {};
    // The longest result, "facility_65535", takes 15 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, "facility_%d", int(o.facility));
    const V3DBITMAP* picture = FindNamed(name);
    // A facility without a numbered picture in the skin falls back to the shared facility icon.
    return Centred(picture ? picture : Icon(RadarIcon::kFacility), alpha);
}

// ---- Owned mounts and vehicles --------------------------------------------------------------------------------------

MarkerDraw ChooseOwnedNpcMarker(const MarkerOwnedNpc& r, bool strict) {
    if (!MapFilterShows(kFilterMounts, strict))
        return {};
    const bool active = (r.flags & 1) != 0;
    // An inactive pet does not stop here; it gets the parked or selected mount picture like any
    // other record.
    if (active && r.kind == 2)
        return Centred(Icon(RadarIcon::kPet), 255);
    RadarIcon mount = RadarIcon::kMountParked, vehicle = RadarIcon::kVehicleParked;
    // The current record wins over the active state, so a mount that is both shows as selected.
    if (r.current) {
        mount = RadarIcon::kMountSelect;
        vehicle = RadarIcon::kVehicleSelect;
    } else if (active) {
        mount = RadarIcon::kMountActivated;
        vehicle = RadarIcon::kVehicleActivated;
    }
    // The mount picture of the state decides whether anything is drawn, vehicle or not.
    if (!Icon(mount))
        return {};
    // A vehicle whose own picture is missing draws nothing here, because the load-time fallback
    // does not fill vehicle entries.
    return Centred(Icon(r.vehicle ? vehicle : mount), 255);
}

// ---- Characters -----------------------------------------------------------------------------------------------------

double StealthFactor(const MarkerCharacter& c) {
    // The factor is a stance base times a movement multiplier; standing still in an unlisted
    // stance gives 2.0. Stealth stance (1.5) while running (1.5) gives 2.25, and riding kind 1
    // (2.5) at a sprint (2.0) gives 5.0. A larger factor makes the character harder to hide in
    // ChooseCharacterMarker.
    double m = 2.0;
    switch (c.stance) {
        case 4:  // riding
        case 5:  // driving
            m = c.ridingKind == 1 ? 2.5 : 3.0;
            break;
        case 2:  // prone
            m = 1.0;
            break;
        case 1:  // stealth
            m = 1.5;
            break;
        default:
            break;
    }
    // Without this flag the animation state is ignored and the stance base stands alone.
    if (c.stateFlags & 0x2) {
        switch (c.animationState) {
            case 2:  // jog
            case 5:  // back, fast
                m *= 1.25;
                break;
            case 3:   // run
            case 12:  // strafe left, fast
            case 14:  // strafe right, fast
                m *= 1.5;
                break;
            case 6:  // sprint
                m *= 2.0;
                break;
            default:
                break;
        }
    }
    return m;
}

namespace {

// The first match wins: a dead target keeps the target colour, and a dead character does not show
// as hostile. Attackable counts just while combat is on.
int32_t DotColour(const MarkerCharacter& c, const MarkerScene& scene) {
    if (c.isTarget)
        return 119;
    if (c.stateFlags & 0x300)
        return 120;
    if (scene.combatOn && c.attackable)
        return (c.flags & 0x10) ? 104 : 103;
    return (c.flags & 0x8) ? 189 : 191;
}

MarkerDraw Dot(const MarkerCharacter& c, const MarkerScene& scene, bool strict, int32_t alpha) {
    MarkerDraw d;
    // Dots belong to the strict mode; a lenient caller gets kNone here whatever the mask says.
    if (strict && MapFilterShows(kFilterNpcs, true)) {
        d.kind = MarkerDraw::kDot;
        d.dotPalette = DotColour(c, scene);
        d.alpha = alpha;
    }
    return d;
}

MarkerDraw Rotated(const V3DBITMAP* picture, const MarkerCharacter& c, int32_t viewHeading, bool northUp,
                   int32_t alpha) {
    MarkerDraw d;
    if (!picture)
        return d;
    d.kind = MarkerDraw::kRotated;
    d.picture = picture;
    d.alpha = alpha;
    // The picture is turned half a circle from the heading, and a map that turns with the view
    // also subtracts the view heading. Heading 900 with view 2700 gives 0; with north up it gives
    // 2700.
    d.angle = Wrap3600(c.heading + 1800 - (northUp ? 0 : viewHeading));
    return d;
}

// The role pictures of a character with a role (flag 0x8); kCount when the role has none.
struct RoleRule {
    uint16_t role;
    int bit;  // -1: always shown
    RadarIcon icon;
};
const RoleRule kRoleRules[] = {{10, kFilterAuctioneers, RadarIcon::kAuction},
                               {11, kFilterGarages, RadarIcon::kMountGarage},
                               {14, kFilterStables, RadarIcon::kMountStable},
                               {15, kFilterClanManagers, RadarIcon::kGuild},
                               {122, -1, RadarIcon::kControlPoint}};

const V3DBITMAP* PlayerPicture(const MarkerCharacter& c, const MarkerScene& scene) {
    const V3DBITMAP* picture = Icon(RadarIcon::kOtherPlayer);
    // Zero means no attribute; otherwise the value is offset into the definition ids, so 1 asks
    // for id 128.
    const char* name = c.attribute209 && scene.attributeName ? scene.attributeName(c.attribute209 + 127) : nullptr;
    if (!name)
        return picture;
    // Names are cut at 127 characters, which with the 11-character prefix and terminator fits the
    // 160-byte key.
    char lower[128];
    size_t n = 0;
    // The cast matters: tolower is undefined for negative values, which a plain char can hold.
    for (; name[n] && n < sizeof lower - 1; ++n)
        lower[n] = char(std::tolower(static_cast<unsigned char>(name[n])));
    lower[n] = 0;
    char key[160];
    std::snprintf(key, sizeof key, "radar_plyr_%s", lower);
    const V3DBITMAP* own = FindNamed(key);
    return own ? own : picture;
}

}  // namespace

// Rules run in priority order, and in the first four a filter that is off lets the character fall
// through to later rules instead of hiding it. A player with the Players box off can therefore
// still end as a dot. shownOnRadar is written in the player branch alone, so the caller must
// initialise it.
MarkerDraw ChooseCharacterMarker(const MarkerCharacter& c, const MarkerScene& scene, int32_t viewHeading, bool strict,
                                 bool northUp, int32_t alpha, bool* shownOnRadar, int32_t* teamCounter) {
    if (c.isActiveVehicle && MapFilterShows(kFilterMounts, strict))
        return Centred(Icon(RadarIcon::kPet), alpha);
    const bool dead = (c.stateFlags & 0x300) != 0;
    if (dead && (c.flags2 & 0x1000000) && MapFilterShows(kFilterSkinning, strict))
        return Centred(Icon(RadarIcon::kNode), alpha);
    if (c.team > 1 && MapFilterShows(kFilterTeam, strict)) {
        // Counted before the picture is looked up, so a member is included even when the team icon
        // is null.
        if (teamCounter)
            ++*teamCounter;
        return Rotated(Icon(RadarIcon::kTeamPlayer), c, viewHeading, northUp, alpha);
    }
    // A high UID word below 0xA0000000 marks a player here. In lenient mode this branch is
    // skipped, so players outside the team get no player picture.
    if (strict && c.uid.high < 0xA0000000u && MapFilterShows(kFilterPlayers, true)) {
        // When none of these conditions holds, the player is drawn at the given alpha without any
        // stealth test.
        const bool hidingApplies = scene.combatArea || c.isDuelOpponent || c.isGuildmate ||
                                   ((scene.playerFlags & 0x80) && (c.flags & 0x80));
        bool visible = true;
        if (hidingApplies) {
            // With player attribute 100 and a factor of 1.5 the threshold is 150; attribute115 of
            // 150 or more hides the character unless it was revealed lately.
            const double threshold = StealthFactor(c) * double(scene.playerAttribute8);
            if (double(c.attribute115) >= threshold) {
                // Unsigned subtraction keeps the elapsed time right when the millisecond counter
                // wraps.
                const uint32_t t = scene.nowMs - c.lastRevealedMs;
                // A hider stays at full alpha for 10 seconds after being revealed, fades over the
                // next two, then vanishes. At 11000 ms alpha 255 becomes 128.
                if (t > 12000)
                    visible = false;
                else if (t > 10000)
                    alpha = int32_t((1.0 - double(t - 10000) / 2000.0) * double(alpha) + 0.5);
            }
        }
        if (shownOnRadar)
            *shownOnRadar = visible;
        if (!visible)
            return {};
        return Rotated(PlayerPicture(c, scene), c, viewHeading, northUp, alpha);
    }
    const V3DBITMAP* picture = nullptr;
    bool chosen = false;
    if (c.flags & 0x8) {
        // A mission state takes precedence over the role. If missions are filtered out, the role
        // picture is not tried and the character becomes a dot.
        if (c.missionGiverState == 2 || c.missionGiverState == 4) {
            chosen = MapFilterShows(kFilterMissions, strict);
            picture = Icon(RadarIcon::kMission);
        } else {
            for (const RoleRule& rule : kRoleRules) {
                if (rule.role != c.role)
                    continue;
                chosen = rule.bit < 0 || MapFilterShows(rule.bit, strict);
                picture = Icon(rule.icon);
                break;
            }
        }
    } else if (c.flags & 0x4) {
        // This equals the merchant filter test. The outer condition skips the title search when
        // neither merchants nor trainers are shown.
        const bool merchantsShown = (!strict && (GetMapFilterFlags() & 1)) || (GetMapFilterFlags() >> 14 & 1);
        if (merchantsShown || MapFilterShows(kFilterTrainers, strict)) {
            const bool trainer = c.role >= 10 && c.roleTitle && std::strstr(c.roleTitle, "Trainer");
            const int bit = trainer ? kFilterTrainers : kFilterMerchants;
            // Tested again for the exact kind, since either filter being on lets both kinds in.
            chosen = MapFilterShows(bit, strict);
            picture = Icon(trainer ? RadarIcon::kTrainer : RadarIcon::kMerchant);
        }
    }
    // A filtered-out role and a picture missing from the skin end alike, in the dot fallback.
    if (chosen && picture)
        return Centred(picture, alpha);
    return Dot(c, scene, strict, alpha);
}

// ---- Waypoints and objectives ---------------------------------------------------------------------------------------

const V3DBITMAP* SelectWaypointIcon(const double w[3], int set, const double viewer[3]) {
    if (set == kCustomWaypoint)
        return Icon(RadarIcon::kCustomWaypoint);
    const bool instance = set == kInstanceWaypoint;
    const V3DBITMAP* level = Icon(instance ? RadarIcon::kImWaypoint : RadarIcon::kWaypoint);
    const double dx = w[0] - viewer[0], dy = w[1] - viewer[1];
    // Positive when the viewer is higher than the waypoint: viewer 1000 and waypoint 400 give 600.
    const double dz = viewer[2] - w[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    // The distance is compared squared, 25000000 being 5000 squared, which saves a root. Beyond
    // that range, or within 300 units of height, the level picture is used.
    if (d2 > 25000000.0 || std::fabs(dz) < 300.0)
        return level;
    const V3DBITMAP* down = Icon(instance ? RadarIcon::kImWaypointDown : RadarIcon::kWaypointDown);
    const V3DBITMAP* up = Icon(instance ? RadarIcon::kImWaypointUp : RadarIcon::kWaypointUp);
    if (dz > 0) {
        if (down)
            return down;
        if (up)
            return up;
    }
    return level;
}

// The filter mask is not consulted here or in SelectWaypointIcon; a caller that honours the
// waypoint boxes tests them first.
void DrawWaypointMarker(const double waypoint[3], int set, const double viewer[3], int32_t x, int32_t y) {
    if (const V3DBITMAP* picture = SelectWaypointIcon(waypoint, set, viewer))
        DrawImageCentered(picture, x, y, 255);
}

const V3DBITMAP* ChooseObjectiveIcon(int32_t iconNumber, bool strict) {
    if (iconNumber == 0 || !MapFilterShows(kFilterObjectives, strict))
        return nullptr;
    // Even the longest negative number fits, at 22 bytes with the terminator.
    char name[32];
    std::snprintf(name, sizeof name, "objective_%d", int(iconNumber));
    const V3DBITMAP* picture = FindNamed(name);
    return picture ? picture : Icon(RadarIcon::kCustomWaypoint);
}

void DrawObjectiveMarker(int32_t iconNumber, int32_t x, int32_t y, float scale, bool strict) {
    const V3DBITMAP* p = ChooseObjectiveIcon(iconNumber, strict);
    if (!p)
        return;
    // Scaled sizes are truncated and then halved for centring: a 33-pixel picture at scale 0.5 is
    // 16 wide and starts 8 pixels left of x.
    const int32_t w = int32_t(float(p->width) * scale), h = int32_t(float(p->height) * scale);
    V3D_DrawSprite(p->texture, p->x, p->y, p->width, p->height, x - w / 2, y - h / 2, w, h, 255);
}
