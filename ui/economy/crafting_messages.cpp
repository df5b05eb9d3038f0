// The crafting and definition messages, read field by field; every count and string is bounded by the bytes left.
#include "ui/economy/crafting_messages.h"

#include <cstdio>

#include "core/log.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "ui/economy/craft_queue.h"
#include "ui/economy/recipe_book.h"
#include "ui/message_fields.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"

namespace {

using Fields = MessageFields;

// From this version recipes carry their component count and group ids.
constexpr int kGroupVersion = 24;
// Recipes below kGroupVersion carry no count byte, so the reader assumes this many components.
constexpr int kFixedComponents = 5;
// Results 0 down to -10 select strings 400 up to 410: the result is subtracted from the base.
constexpr int32_t kRefusalBase = 400;
constexpr int32_t kLowestRefusal = -10;

// The reads follow the wire order, so none can be moved or removed without shifting every later
// field. The record is built completely before the sink sees it.
void DefineRecipe(Fields& f) {
    auto r = std::make_unique<RecipeRecord>();
    r->id = f.I32();
    r->flags = f.I32();
    const int32_t productBase = f.I32();
    const int32_t level = f.I32();
    const int32_t productTemplate = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    r->knowledgeId = f.I32();
    r->requiredSkill = f.I32();
    // This value is not kept, but it must be read so that the next fields line up.
    f.I32();
    r->noGainSkill = f.I32();
    r->trivialSkill = f.I32();
    r->craftTime = f.I32();
    r->facilityTime = f.I32();
    r->words[0] = f.I32();
    r->words[1] = f.I32();
    r->facilityId = f.I32();
    r->product.Init(0, productBase);
    r->product.SetProperties(productTemplate, 0, name, 0, 0, 0, 0, 0);
    r->product.grade = level;
    // The count byte can announce up to 255 components; the cut test ends the loop as soon as the
    // message runs out.
    const int count = f.ver >= kGroupVersion ? f.U8() : kFixedComponents;
    for (int i = 0; i < count && !f.cut; ++i) {
        const int32_t base = f.I32();
        const int32_t needed = f.I32();
        const int32_t group = f.ver >= kGroupVersion ? f.I32() : 0;
        // Surplus components still have to be consumed, because the tool slots follow them in the
        // message.
        if (i >= kRecipeComponents)
            continue;  // read and dropped
        RecipeSlot& slot = r->slots[i];
        slot.item.baseId = base;
        slot.item.category = group;
        // The minimum of 1 matters to CraftQueue::Reserve, which limits each stack's offer to
        // needed: with 0 it would reserve nothing for the slot.
        slot.needed = needed > 0 ? needed : 1;
    }
    for (int i = kRecipeComponents; i < kRecipeSlots; ++i) {
        RecipeSlot& slot = r->slots[i];
        // An empty tool slot is just its zero id; the grade is on the wire only after a nonzero
        // one. Reading it unconditionally would shift the slots after it.
        slot.item.baseId = f.I32();
        if (slot.item.baseId != 0)
            slot.item.grade = f.I32();
        slot.tool = 1;
    }
    // The product count is an optional tail: a message ending before it is still accepted, and the
    // product keeps the count it had.
    if (f.Rem() >= 2)
        r->product.count = f.U16();
    // One test covers all the reads above. A recipe cut short is freed on return and never reaches
    // the sink.
    if (f.cut) {
        LogPrintf(8, "GAMEPACKET_DEFINERECIPE: id=%d cut short", r->id);
        return;
    }
    LogPrintf(10, "GAMEPACKET_DEFINERECIPE: id=%d, Flags=%d, Time=%d", r->id, r->flags, r->craftTime);
    if (CraftingSink* sink = TheCraftingSink())
        sink->AddRecipe(r);
    // A record the sink did not take is freed here.
}

// The first two numbers have two meanings: a zero first number makes the second a result code,
// otherwise they are the low and high halves of the new craft's id.
void AddActiveRecipe(Fields& f) {
    const int32_t a = f.I32();
    const int32_t b = f.I32();
    if (a == 0) {
        if (f.cut)
            return;
        LogPrintf(10, "GAMEPACKET_ADDACTRECIPE: %d, result=%d", a, b);
        // Only results of 0 and below are refusals and get a chat line; a positive result is just
        // logged.
        if (b < 1)
            PostCraftRefusal(b);
        return;
    }
    auto craft = std::make_unique<ActiveCraft>();
    craft->id.low = uint32_t(a);
    craft->id.high = uint32_t(b);
    craft->recipeId = f.I32();
    craft->flags = f.I32();
    f.F64();  // the server's start; the client keeps its own clock's
    craft->duration = f.I32();
    craft->progress = f.I32();
    // Checked after the last read, so a craft with missing fields is dropped whole.
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_ADDACTRECIPE: %d, result=%d", a, craft->recipeId);
    // Ownership passes to the sink. With no sink installed, the craft is freed on return.
    if (CraftingSink* sink = TheCraftingSink())
        sink->AddCraft(std::move(craft));
}

void UpdateActiveRecipe(Fields& f) {
    const UID id = f.Uid();
    const int32_t flags = f.I32();
    const int32_t duration = f.I32();
    const int32_t progress = f.I32();
    // Stops a partly read message from overwriting a known craft's flags and times.
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_UPDACTRECIPE: Low=%d Flags=%d, Duration=%d, Progress=%d", int32_t(id.low), flags,
              duration, progress);
    if (CraftingSink* sink = TheCraftingSink())
        sink->UpdateCraft(id, flags, duration, progress);
}

void DeleteActiveRecipe(Fields& f) {
    const UID id = f.Uid();
    // An incomplete id must not reach RemoveCraft, where it could match a different craft.
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_DELACTRECIPE: Low=%d", int32_t(id.low));
    if (CraftingSink* sink = TheCraftingSink())
        sink->RemoveCraft(id);
}

void DefineHarvestNode(Fields& f, UIMgr* ui) {
    HarvestNode node;
    node.id = f.I32();
    if (f.cut)
        return;
    // The first definition of a node is the one kept: a repeat is logged and the rest of its
    // fields stay unread.
    if (ui && ui->harvestNodes.Find(node.id)) {
        LogPrintf(10, "GAMEPACKET_DEFINEHARVESTNODE: id=%d", node.id);
        return;
    }
    node.knowledge = f.I32();
    f.Text(node.name, sizeof node.name);
    node.attribute = f.I32();
    for (int i = 0; i < 3; ++i)
        node.values[i] = f.I32();
    // The fourth value is optional and becomes 0 when fewer than four bytes remain.
    node.values[3] = f.Rem() >= 4 ? f.I32() : 0;
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_DEFINEHARVESTNODE: id=%d, Knowledge=%d, Attribute=%d", node.id, node.knowledge,
              node.attribute);
    // Without a UI manager the node is still read and logged, then dropped.
    if (ui)
        ui->harvestNodes.Add(node);
}

void DefineUserModel(Fields& f) {
    const int32_t model = f.I32();
    const int32_t base = f.I32();
    const int32_t count = f.I32();
    const int32_t cost = f.I32();
    const int32_t category = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_DEFINEUSERMODEL: modelID=id=%d, baseID=%d count=%d, cost=%d catID=%d name='%s'", model,
              base, count, cost, category, name);
    // The base id is read second but passed last. The name lives in this function's stack buffer,
    // so a receiver that keeps it has to copy it. With no palette linked, the definition is
    // dropped.
    if (UiRequestLink().paletteDefineModel)
        UiRequestLink().paletteDefineModel(model, count, cost, category, name, base);
}

// One id and name into a table (the tags' names in parentheses); logged when the message has a log line.
void DefineName(Fields& f, NameTable* table, const char* log, bool wideId, bool parenthesise) {
    // Tags use two-byte ids, the other tables four-byte ones. The log argument is used as a format
    // string and must take an integer and then a string.
    const int32_t id = wideId ? f.I32() : f.U16();
    char name[128];
    f.Text(name, sizeof name);
    if (f.cut)
        return;
    if (log)
        LogPrintf(10, log, id, name);
    // Tested only after the fields are read, so the tag loop in HandleCraftingMessage still
    // advances when there is no table.
    if (!table)
        return;
    if (parenthesise) {
        // Room for a full name: 127 characters, two parentheses and the terminator make 130.
        char shown[132];
        std::snprintf(shown, sizeof shown, "(%s)", name);
        table->Add(id, shown);
    } else {
        table->Add(id, name);
    }
}

}  // namespace

// Returns a reference so that the sink can install and remove itself by assignment. Senders test
// it for null each time.
CraftingSink*& TheCraftingSink() {
    static CraftingSink* sink = nullptr;
    return sink;
}

std::string CraftRefusalText(UIMgr& ui, int32_t result) {
    char text[512];
    // Example: -3 gives string 403. The range test also keeps the signed subtraction from
    // overflowing.
    if (result >= kLowestRefusal && result <= 0) {
        ui.SystemStringText(kRefusalBase - result, nullptr, text, sizeof text);
    } else {
        // No string answers this result: the lookup's own fallback, worked without overflow.
        std::snprintf(text, sizeof text, "Unknown String: %08X", uint32_t(kRefusalBase) - uint32_t(result));
    }
    return text;
}

// Without a UI manager there is nowhere to post, and the refusal is dropped silently.
void PostCraftRefusal(int32_t result) {
    if (UIMgr* ui = TheUIMgr())
        ui->PostSystemString(-1, CraftRefusalText(*ui, result).c_str(), -1);
}

// True means the number belongs to the family, not that the message was complete: a cut one is
// dropped by its reader and still answers true.
bool HandleCraftingMessage(int number, PacketBuffer* buffer, int dataVersion) {
    Fields f{buffer, dataVersion};
    UIMgr* ui = TheUIMgr();
    switch (number) {
        case 2090:
            DefineRecipe(f);
            return true;
        case 2091:
            AddActiveRecipe(f);
            return true;
        case 2092:
            UpdateActiveRecipe(f);
            return true;
        case 2093:
            DeleteActiveRecipe(f);
            return true;
        case 2180:
            DefineHarvestNode(f, ui);
            return true;
        case 2181:
            DefineUserModel(f);
            return true;
        case 2125:
            DefineName(f, ui ? &ui->ammunition : nullptr, "GAMEPACKET_DEFINEAMMO: id=%d, Name='%s'", true, false);
            return true;
        case 2126:
            DefineName(f, ui ? &ui->facilities : nullptr, "GAMEPACKET_DEFINEFACILITY: id=%d, Name='%s'", true,
                       false);
            return true;
        case 2183:
            // One message carries any number of tags, read until the bytes run out. The cut test
            // ends the loop on an incomplete last entry; the entries before it stay in the table.
            while (f.Rem() >= 1 && !f.cut)
                DefineName(f, ui ? &ui->tags : nullptr, nullptr, false, true);
            return true;
        case 2313:
            DefineName(f, ui ? &ui->labels : nullptr, nullptr, true, false);
            return true;
        default:
            return false;
    }
}

// Without a manager the version is 0, which is below kGroupVersion, so recipes are read in the
// layout with five components and no groups.
void CraftingMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    HandleCraftingMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
