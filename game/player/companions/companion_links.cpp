// The companion links table and its census.
#include "game/player/companions/companion_links.h"

namespace {
CompanionLinks g_links;
}

CompanionLinks& CompanionLink() {
    return g_links;
}

void ResetCompanionLinks() {
    g_links = CompanionLinks{};
}

int CompanionLinksMissing(const char** names, int capacity) {
    const CompanionLinks& l = g_links;
    const struct {
        bool set;
        const char* name;
    } entries[] = {
        {l.refreshGarage != nullptr, "CompanionLinks.refreshGarage"},
        {l.showTowCost != nullptr, "CompanionLinks.showTowCost"},
        {l.clearVitals != nullptr, "CompanionLinks.clearVitals"},
        {l.setStaying != nullptr, "CompanionLinks.setStaying"},
        {l.endRename != nullptr, "CompanionLinks.endRename"},
        {l.bindCompanionBag != nullptr, "CompanionLinks.bindCompanionBag"},
        {l.refreshAttributes != nullptr, "CompanionLinks.refreshAttributes"},
        {l.bagListCount != nullptr, "CompanionLinks.bagListCount"},
        {l.setPaintValue != nullptr, "CompanionLinks.setPaintValue"},
        {l.playerStance != nullptr, "CompanionLinks.playerStance"},
        {l.playerHasMount != nullptr, "CompanionLinks.playerHasMount"},
        {l.isPaintable != nullptr, "CompanionLinks.isPaintable"},
    };
    int count = 0;
    for (const auto& e : entries)
        if (!e.set) {
            if (count < capacity)
                names[count] = e.name;
            ++count;
        }
    return count;
}
