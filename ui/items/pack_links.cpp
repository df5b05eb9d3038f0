// The pack window's table of calls into the windows above it, and the list of its entries still null.
#include "ui/items/pack_links.h"

#include "core/link_table.h"

namespace {

// Starts with every entry null through the member defaults, so it can be used before any owner has
// filled it.
PackLinkTable g_links;

// One name per entry, in the order PackLinkTable declares them. An entry added to the table needs
// its name at the same position here, or missing entries are reported under wrong names.
const char* const kNames[] = {
    "PackLinks.merchantShown",        "PackLinks.merchantMode",         "PackLinks.sellPackSlot",
    "PackLinks.resizeSellList",       "PackLinks.setSellRow",           "PackLinks.vaultShown",
    "PackLinks.tradeShown",           "PackLinks.offerPackSlot",        "PackLinks.dropPackSlot",
    "PackLinks.isRecipeComponent",    "PackLinks.adjustComponentCount", "PackLinks.companionPackSlots",
    "PackLinks.activeCompanionIndex", "PackLinks.fatigueShown",         "PackLinks.fatigueOffer",
    "PackLinks.fatiguePutItem",       "PackLinks.fatigueReleaseSlot",   "PackLinks.openAugmentation",
    "PackLinks.dyeKitShown",          "PackLinks.dyeKitLevel",          "PackLinks.dyeKitHighlight",
    "PackLinks.dyeKitAccepts",        "PackLinks.dyeKitSetSource",      "PackLinks.dyeKitReleaseSlot",
    "PackLinks.gearHighlight",
};

}  // namespace

PackLinkTable& PackLinks() {
    return g_links;
}

// Assigns in place, so references obtained earlier from PackLinks stay valid and see the nulls.
void ResetPackLinks() {
    g_links = PackLinkTable{};
}

int PackLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}
