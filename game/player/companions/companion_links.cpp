// The companion links table and the list of its entries still null.
#include "game/player/companions/companion_links.h"

#include "core/link_table.h"
#include "game/player/companions/mount_attribute_list.h"

namespace {

// The one table behind CompanionLink. It starts with null entries, so callers test an entry before
// they use it.
CompanionLinks g_links;

// One name per entry of CompanionLinks, in the order of the struct. A new entry needs its name at
// the same place here.
const char* const kNames[] = {
    "CompanionLinks.refreshGarage",     "CompanionLinks.showTowCost",    "CompanionLinks.clearVitals",
    "CompanionLinks.setStaying",        "CompanionLinks.endRename",      "CompanionLinks.bindCompanionBag",
    "CompanionLinks.refreshAttributes", "CompanionLinks.bagListCount",   "CompanionLinks.bagSlotCount",
    "CompanionLinks.setPaintValue",     "CompanionLinks.playerStance",   "CompanionLinks.playerHasMount",
    "CompanionLinks.isPaintable",
};

}  // namespace

CompanionLinks& CompanionLink() {
    return g_links;
}

void ResetCompanionLinks() {
    // Assigned in place, so references obtained from CompanionLink stay valid.
    g_links = CompanionLinks{};
}

int CompanionLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}

void MountAttributeList::RefreshFromActor(Actor* mount) {
    if (mount && g_links.refreshAttributes)
        g_links.refreshAttributes(mount);
}
