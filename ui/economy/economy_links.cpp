// The economy windows' table of calls into the guild and crafting code, and the list of its entries still null.
#include "ui/economy/economy_links.h"

#include "core/link_table.h"

namespace {

EconomyLinkTable g_links;

const char* const kNames[] = {
    "EconomyLinks.guildRosterNames",
    "EconomyLinks.ensureGuildManager",
    "EconomyLinks.canTakeFromGuildVault",
    "EconomyLinks.makeGuildVaultPage",
    "EconomyLinks.inGuild",
    "EconomyLinks.countReserved",
    "EconomyLinks.dataVersion",
    "EconomyLinks.insertRecipeLink",
    "EconomyLinks.saveLayout",
};

}  // namespace

EconomyLinkTable& EconomyLinks() {
    return g_links;
}

void ResetEconomyLinks() {
    g_links = EconomyLinkTable{};
}

int EconomyLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}
