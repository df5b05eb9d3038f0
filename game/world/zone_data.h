// The zone data files: the static scenery of the world ("static.dat") and of the character selection ("lobby.dat"),
// the polygons where vegetation must not grow ("exclusion.dat") and the travel zones ("area.dat"). The readers here
// turn each file into records; Resource hands the records to their owners (zone_data_links.h for the owners above).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/world/areas/area_info.h"

struct V3DLEXER;
struct VFDIR;

// One entry of "static.dat" or "lobby.dat", as read up to its "}".
struct StaticEntry {
    char type[17] = {};       // "OBJECT", "TREE", "CAMERA" or anything else (ignored)
    int32_t objectId = 0;     // OBJECT
    bool hasName = false;     // NAME given (an object with a name is a level object)
    char name[128] = {};      // NAME: level name (":<level>" optional) or tree species
    double position[3] = {};  // POSITION
    float orientation[3] = {};
};

// Exclusion kinds of "exclusion.dat".
enum : uint32_t {
    kExcludeTrees = 0x200,
    kExcludeScrub = 0x400,
    kExcludeClutter = 0x4000,
};

// Travel flags of a zone (the areas' own): a zone starts with walking, mounts and running allowed, driving never.
inline constexpr uint32_t kTravelZoneStartFlags = kTravelWalk | kTravelMount | kTravelRun;  // 0x61

// One "TRAVELZONE" of "area.dat" with its outline.
struct TravelZoneRecord {
    int32_t id = 0;
    uint32_t travelFlags = kTravelZoneStartFlags;
    int32_t display = 0;        // -1 for NODISPLAY
    std::vector<float> points;  // x, y, z triples
};

// Most points a KEYS block may announce.
constexpr int32_t kZoneKeysLimit = 65536;

// Readers over a lexer opened with kZoneDataKeywords (each prepares the lexer's whitespace itself). A missing
// lexer reads nothing. A file that ends inside an entry drops that entry and ends the reading.
extern const struct V3DKEYWORD kZoneDataKeywords[];
V3DLEXER* OpenZoneDataFile(VFDIR* dir, const char* name);
// Each entry of a static or lobby file, complete up to its "}".
void ReadStaticEntries(V3DLEXER* lexer, const std::function<void(const StaticEntry&)>& apply);
// Reads the fields of one entry after its "{" up to "}"; false when the file ended first.
bool ReadStaticEntry(V3DLEXER* lexer, StaticEntry* entry);
// Each exclusion polygon with at least 3 points and a kind: the kinds, (x, y) pairs truncated to integers.
void ReadExclusions(V3DLEXER* lexer, const std::function<void(uint32_t kinds, const int32_t* xy, int count)>& apply);
// Each travel zone whose KEYS count is at least 1.
void ReadTravelZones(V3DLEXER* lexer, const std::function<void(TravelZoneRecord&&)>& apply);
