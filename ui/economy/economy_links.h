// What the mail, merchant and vault windows call in the guild and crafting code above them. Their owners fill the
// table at start-up; a null entry answers as a player without a guild and without pending crafts: no roster names,
// nothing reserved, no guild manager, no right to take from the guild vault, no guild vault page. Main thread only.
#pragma once

#include <cstdint>

struct ChatRecipeLink;
class VaultItemList;
class VaultWnd;

struct EconomyLinkTable {
    // ---- Guilds
    // Calls add once for every member of the player's own guild but the player, while the roster is cached in
    // detail; nothing otherwise.
    void (*guildRosterNames)(void* context, void (*add)(void* context, const char* name)) = nullptr;
    // Creates the guild manager when it does not exist yet (the vault window's guild page needs it).
    void (*ensureGuildManager)() = nullptr;
    // True when the player's guild rank may destroy or withdraw items of the guild vault.
    bool (*canTakeFromGuildVault)() = nullptr;
    // The vault window's guild vault page, built for the window (null: the window has no guild page).
    VaultItemList* (*makeGuildVaultPage)(VaultWnd* window) = nullptr;
    // True while the player is in a guild (the guild page's tab shows only then).
    bool (*inGuild)() = nullptr;

    // ---- Crafting queue
    // The count of the item that pending crafts reserve: items of the base id, and with baseOnly clear also the
    // items whose group id is the id.
    int32_t (*countReserved)(int32_t id, bool baseOnly) = nullptr;

    // ---- Recipes window
    // The server's data version (null: 0).
    int32_t (*dataVersion)() = nullptr;
    // Inserts the recipe's link into the active chat input; false without one (null: no link).
    bool (*insertRecipeLink)(const ChatRecipeLink& recipe) = nullptr;
    // Saves the per-character layout file (the favourites go with it); null: not saved.
    void (*saveLayout)() = nullptr;
};

EconomyLinkTable& EconomyLinks();
// Every entry back to null (tests).
void ResetEconomyLinks();
// The "EconomyLinks.<entry>" names still null, at most capacity of them; the count of all.
int EconomyLinksMissing(const char** names, int capacity);
