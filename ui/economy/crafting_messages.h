// The crafting family of game messages: recipe definitions (2090), the crafting queue (2091-2093) and the server's
// definition tables (harvest nodes 2180, placeable models 2181, ammunition 2125, facilities 2126, tags 2183, labels
// 2313). Each message is read in its wire order at the server's data version; recipes and crafts go to the crafting
// sink (the recipes window while it exists), the tables to the UI manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/entities/uid.h"

class NetManager;
class PacketBuffer;
class UIMgr;
struct ActiveCraft;
struct RecipeRecord;

// Where recipes and crafts go; the recipes window installs itself while it exists.
class CraftingSink {
public:
    // True when the sink keeps the record (it is moved out of the pointer then).
    virtual bool AddRecipe(std::unique_ptr<RecipeRecord>& record) = 0;
    virtual void AddCraft(std::unique_ptr<ActiveCraft> craft) = 0;
    virtual void UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress) = 0;
    virtual void RemoveCraft(const UID& id) = 0;

protected:
    ~CraftingSink() = default;
};

// The sink while one exists (null otherwise); set to null by the sink as it goes.
CraftingSink*& TheCraftingSink();

// The family handler the game message handler calls (the data version from the network manager).
void CraftingMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer);
// One message of the family, open in the buffer, at the data version. False for a number outside the family.
bool HandleCraftingMessage(int number, PacketBuffer* buffer, int dataVersion);

// The system string of a refused craft (result 0 or below): "You don't have the knowledge necessary." and the ten
// after it; below -10 the string lookup's fallback text. Posted as a system chat line.
std::string CraftRefusalText(UIMgr& ui, int32_t result);
void PostCraftRefusal(int32_t result);
