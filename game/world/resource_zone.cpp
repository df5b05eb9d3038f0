// The asset cache's zone data files: static scenery, the character selection's backdrop, exclusion polygons and
// travel zones, each entry handed to its owner.
#include <cstring>

#include "core/lexer.h"
#include "core/link_table.h"
#include "core/log.h"
#include "environment/v3d_scrub.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "game/world/zone_data_links.h"

namespace {

// Reads zone data files entry by entry and routes each record by its type, its kind bits or the
// lobby flag. A load opens a lexer, passes it to a reader whose callback forwards the records, and
// then closes it. Objects go to the resource manager, lobby trees and cameras to the caller's
// sinks, and scrub exclusions to the given scrub root. The remaining records go through the
// function pointers in g_links, so these must be set before a load; an entry that meets a null
// link is logged and lost.
ZoneDataLinks g_links;

const char* const kZoneDataLinkNames[] = {"ZoneDataLinks.addPlacedTree", "ZoneDataLinks.addTreeExclusion",
                                          "ZoneDataLinks.addClutterExclusion", "ZoneDataLinks.addTravelZone"};

void Dropped(const char* what) {
    LogPrintf(2, "Zone data: no owner for %s, entry dropped", what);
}

}  // namespace

ZoneDataLinks& ZoneDataLinksTable() {
    // Hands out the live table, not a copy: a link assigned through the reference is the one the
    // next load tests and calls.
    return g_links;
}

void ResetZoneDataLinks() {
    g_links = ZoneDataLinks{};
}

int ZoneDataLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kZoneDataLinkNames, names, capacity, 0);
}

V3DLEXER* Resource::OpenZoneFile(const char* sandboxName, const char* name, bool sandbox) const {
    // The sandbox file is optional: if it does not open, the ordinary file is opened in its place.
    V3DLEXER* lexer = sandbox ? OpenZoneDataFile(AppDir(), sandboxName) : nullptr;
    return lexer ? lexer : OpenZoneDataFile(AppDir(), name);
}

void Resource::LoadStaticObjects(bool lobby, const LobbyEntrySinks* lobbySinks) {
    V3DLEXER* lexer = OpenZoneDataFile(AppDir(), lobby ? "lobby.dat" : "static.dat");
    ReadStaticEntries(lexer, [&](const StaticEntry& entry) { ParseStaticEntry(entry, lobby, lobbySinks); });
    V3D_LexClose(lexer);
}

void Resource::ParseStaticEntry(const StaticEntry& entry, bool lobby, const LobbyEntrySinks* lobbySinks) {
    if (!std::strcmp(entry.type, "OBJECT")) {
        ObjectAddRequest request;
        // Bit 0 tells the manager that the entry carried a name.
        request.flags = entry.hasName ? 1u : 0u;
        request.modelId = entry.objectId;
        std::memcpy(request.position, entry.position, sizeof request.position);
        std::memcpy(request.orientation, entry.orientation, sizeof request.orientation);
        request.levelName = entry.name;
        // Static objects all go in under the same value-initialised UID, so it cannot tell them
        // apart.
        ResourceMgr::Instance()->AddObject(UID{}, request);
    } else if (!std::strcmp(entry.type, "TREE")) {
        const double* p = entry.position;
        // A lobby tree never falls through to g_links; without a tree sink it is passed over with
        // no log line.
        if (lobby) {
            if (lobbySinks && lobbySinks->tree)
                lobbySinks->tree(lobbySinks->context, entry.name, p[0], p[1], p[2], entry.orientation[0]);
        } else if (g_links.addPlacedTree) {
            g_links.addPlacedTree(entry.name, p[0], p[1], p[2], entry.orientation[0]);
        } else {
            Dropped("a placed tree");
        }
    } else if (!std::strcmp(entry.type, "CAMERA") && lobby && lobbySinks && lobbySinks->camera) {
        // A camera outside the lobby, or without a sink, matches no branch and is ignored
        // silently, as is an unknown type.
        lobbySinks->camera(lobbySinks->context, entry.position, entry.orientation);
    }
}

void Resource::LoadExclusions(V3DEXCLUSION* scrubRoot, bool sandbox) {
    V3DLEXER* lexer = OpenZoneFile("exclusion_sandbox.dat", "exclusion.dat", sandbox);
    ReadExclusions(lexer, [&](uint32_t kinds, const int32_t* xy, int count) {
        // The kinds are bits tested one by one, so a single polygon can go to several owners.
        if (kinds & kExcludeTrees) {
            if (g_links.addTreeExclusion)
                g_links.addTreeExclusion(xy, count);
            else
                Dropped("a tree exclusion");
        }
        // An exclusion is created only when there is a root to attach it to.
        if (kinds & kExcludeScrub)
            V3D_AttachScrubExclusion(scrubRoot ? V3D_CreateScrubExclusion(xy, count) : nullptr, scrubRoot);
        if (kinds & kExcludeClutter) {
            if (g_links.addClutterExclusion)
                g_links.addClutterExclusion(xy, count);
            else
                Dropped("a clutter exclusion");
        }
    });
    V3D_LexClose(lexer);
}

void Resource::LoadAreas(bool sandbox) {
    V3DLEXER* lexer = OpenZoneFile("area_sandbox.dat", "area.dat", sandbox);
    ReadTravelZones(lexer, [](TravelZoneRecord&& zone) {
        if (g_links.addTravelZone)
            g_links.addTravelZone(zone);
        else
            Dropped("a travel zone");
    });
    V3D_LexClose(lexer);
}
