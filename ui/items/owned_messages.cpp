// The owned-companion family of game messages, read field by field in wire order. Every companion slot, bag slot and
// equipment slot a message names is checked before it is used; a cut message changes nothing it had not read yet.
#include "ui/items/owned_messages.h"

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/companions/companion_links.h"
#include "game/player/companions/mount_attribute_list.h"
#include "game/player/companions/pnpc_mgr.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "ui/item_windows.h"
#include "ui/items/item_messages_local.h"
#include "ui/items/item_record.h"
#include "ui/items/vehicle_equipment.h"
#include "ui/message_fields.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"

namespace {

using Fields = MessageFields;

// The item containers of the companion bags: the mount's or vehicle's, and the pet's.
constexpr int32_t kMountBag = 3;
constexpr int32_t kPetBag = 11;

// Entries of this table may be null, so each reader tests the one it needs before calling it; a
// missing window then skips that step.
const CompanionLinks& L() {
    return CompanionLink();
}
// The readers use the result mostly without a null test, because HandleOwnedMessage refuses every
// message while there is no manager.
PNPCMgr* Mgr() {
    return PNPCMgr::Instance();
}
int32_t Bag(bool pet) {
    return pet ? kPetBag : kMountBag;
}

// The list is read before anything else, since the garage refresh and the two searches below must
// see the new companions. A search result below zero means none of that kind is active, and its
// vitals are cleared: false stands for the mount, true for the vehicle.
void PersistentNpcInfo(Fields& f) {
    LogPrintf(10, "GAMEPACKET_PERSISTENT_NPC_INFO");
    PNPCMgr* mgr = Mgr();
    if (!mgr)
        return;
    mgr->ReadInfo(f.in, f.ver);
    if (L().refreshGarage)
        L().refreshGarage();
    if (L().clearVitals) {
        if (mgr->FindActiveMount() < 0)
            L().clearVitals(false);
        if (mgr->FindActiveVehicle() < 0)
            L().clearVitals(true);
    }
}

// Fills a companion's bag from the message. The leading index picks the record, the record gives
// the bag and the actor, and the entries follow until the buffer runs out. Entries are applied as
// they are read, so those before a cut stay in place.
void PnpcSackItems(Fields& f) {
    const uint8_t index = f.U8();
    // A cut index is not looked up, as its value did not come whole from the message.
    const PNPCRecord* record = f.cut ? nullptr : Mgr()->GetRecord(index);
    if (!record) {
        LogPrintf(5, "GAMEPACKET_PNPC_SACKITEMS: Error invalid persistent npc slot = %d", index);
        return;
    }
    const bool pet = record->IsPet();
    GameWorld* world = TheGameWorld();
    Actor* actor = world ? world->FindCharacter(record->uid) : nullptr;
    if (pet)
        OpenPetInfoWnd(TheUIMgr());
    else if (actor)
        MountAttributeList::RefreshFromActor(actor);
    // Without an actor, or without a window to bind the bag to, there is nowhere to put the items,
    // so the rest of the message is left unread.
    const bool bound = actor && L().bindCompanionBag && L().bindCompanionBag(actor, pet);
    if (!bound) {
        LogPrintf(0, "GAMEPACKET_PNPC_SACKITEMS: Actor or InventoryTab does not exist yet. Inventory will not work");
        return;
    }
    // The fallback of 256 lets every slot through, since a one-byte slot number reaches 255 at
    // most.
    const int32_t slots = L().bagSlotCount ? L().bagSlotCount(pet) : 256;
    while (f.Rem() >= 1) {
        uint8_t slot = 0;
        ItemRecord r;
        // Below zero the entry was cut, zero means the slot is now empty, and above zero r holds
        // the item.
        const int got = ReadPackEntry(f, "GAMEPACKET_PNPC_SACKITEMS", &slot, r);
        if (got < 0) {
            LogPrintf(5, "GAMEPACKET_PNPC_SACKITEMS: entry of slot %d cut short; the list ends", slot);
            return;
        }
        // The check comes after the entry has been read, so the next pass starts at the next
        // entry. With 40 slots, 39 is the last one taken and 40 is dropped.
        if (slot >= slots) {
            LogPrintf(5, "GAMEPACKET_PNPC_SACKITEMS: slot %d is outside the companion's %d slots; dropped", slot,
                      slots);
            continue;
        }
        if (got == 0) {
            if (W().companionClearSlot)
                W().companionClearSlot(Bag(pet), slot);
        } else if (W().companionSetItem) {
            W().companionSetItem(Bag(pet), slot, r);
        }
    }
}

void SetVehicleWeapon(const ItemRecord* record) {
    if (W().setVehicleWeapon)
        W().setVehicleWeapon(record);
}

// Replaces the whole equipment of the vehicle. Index and kind are checked before the old set is
// cleared, so a message for a wrong companion leaves it alone; after that, a cut leaves only the
// entries read so far.
void EquipItems(Fields& f) {
    const uint8_t index = f.U8();
    const PNPCRecord* record = f.cut ? nullptr : Mgr()->GetRecord(index);
    if (!record) {
        LogPrintf(5, "GAMEPACKET_PNPC_EQUIPITEMS: Invalid PNPC index = %d", index);
        return;
    }
    if (!record->IsMount()) {
        LogPrintf(5, "GAMEPACKET_PNPC_EQUIPITEMS: Invalid PNPC type = %d", record->kind);
        return;
    }
    VehicleEquipment& equipment = VehicleEquipment::Player();
    // Slots the message does not list must end up empty, and the weapon display is emptied with
    // them in case no weapon entry follows.
    equipment.Clear();
    SetVehicleWeapon(nullptr);
    while (f.Rem() >= 1) {
        const uint8_t slot = f.U8();
        const int32_t itemId = f.I32();
        if (f.cut)
            return;
        LogPrintf(12, "GAMEPACKET_PNPC_EQUIPITEMS: Slot=%d, Item ID=%d", slot, itemId);
        ItemRecord r;
        // An item id of 0 has no further fields, so such an entry ends after its slot byte and id.
        // For other ids the remaining fields must be read even if the slot turns out invalid, or
        // the next entry would start in the wrong place.
        if (itemId != 0 && !ReadGearEntry(f, slot, itemId, r, false)) {
            LogPrintf(5, "GAMEPACKET_PNPC_EQUIPITEMS: entry of slot %d cut short; the list ends", slot);
            return;
        }
        if (slot >= VehicleEquipment::kSlots) {
            LogPrintf(5, "GAMEPACKET_PNPC_EQUIPITEMS: slot %d is no equipment slot; ignored", slot);
            continue;
        }
        if (itemId == 0) {
            equipment.Remove(slot);
            continue;
        }
        equipment.Set(slot, r);
        // Passes the record held by the equipment, not r, which is gone after this pass of the
        // loop.
        if (slot == VehicleEquipment::kWeaponSlot)
            SetVehicleWeapon(equipment.Get(slot));
    }
}

// Only a refusal needs work here: a result below 1 releases the pending move of the source slot.
// On success nothing is changed by this message.
void SackToPnpcSack(Fields& f) {
    const uint16_t from = f.U16();
    // Read only to step over the byte, so that the destination slot is taken from the right
    // position.
    f.U8();
    const uint16_t to = f.U16();
    const int8_t result = f.I8();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_SACK_TO_PNPC_SACK : nOrigSlot=%d, nDestSlot=%d, result=%d", from, to, result);
    if (result < 1 && W().packCancelPendingMove)
        W().packCancelPendingMove(from);
}

// The counterpart for a worn item: a result below 1 cancels the pending move of that gear slot.
void EquipToPnpc(Fields& f) {
    const uint8_t slot = f.U8();
    const int8_t result = f.I8();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_EQUIP_TO_PNPC: nSlot=%d, result=%d", slot, result);
    if (result < 1 && W().gearCancelPendingMove)
        W().gearCancelPendingMove(slot, false);
}

// The index serves only to choose between the pet's bag and the mount's, so an unknown companion
// matters only after a refusal, when the split cannot be cancelled.
void PnpcSackToSack(Fields& f) {
    const uint8_t index = f.U8();
    const uint16_t from = f.U16();
    const uint16_t to = f.U16();
    const int8_t result = f.I8();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_PNPC_SACK_TO_SACK : nOrigSlot=%d, nDestSlot=%d, result=%d", from, to, result);
    const PNPCRecord* record = Mgr()->GetRecord(index);
    if (result < 1 && record && W().companionCancelSplit)
        W().companionCancelSplit(Bag(record->IsPet()));
}

// Settles a move inside one companion's bag. The result selects the change made to the bag.
void PnpcSackToPnpcSack(Fields& f) {
    const uint8_t first = f.U8();
    const uint16_t from = f.U16();
    const uint8_t second = f.U8();
    const uint16_t to = f.U16();
    const int8_t result = f.I8();
    if (f.cut)
        return;
    // Only a successful move between two companions stops here. A refused one goes on, so that a
    // pending split in the first companion's bag can still be undone.
    if (first != second && result >= 1) {
        LogPrintf(0,
                  "GAMEPACKET_PNPC_SACK_TO_PNPC_SACK: Moving between different Persistent NPC sacks not yet supported");
        return;
    }
    // Both indices must name a record before the first one is used to pick the bag.
    for (const uint8_t index : {first, second})
        if (!Mgr()->GetRecord(index)) {
            LogPrintf(5, "GAMEPACKET_PNPC_SACK_TO_PNPC_SACK: Error invalid persistent npc slot = %d", index);
            return;
        }
    const bool pet = Mgr()->GetRecord(first)->IsPet();
    LogPrintf(10,
              "GAMEPACKET_PNPC_SACK_TO_PNPC_SACK: nOrigSlot=%d, nDestSlot=%d, nPNPCSlot1 = %d nPNPCSlot2 = %d result=%d",
              from, to, first, second, result);
    const int32_t bag = Bag(pet);
    // 1 swaps the two slots, 3 empties the source, 0 cancels the split and -1 returns the
    // split-off count; other values, such as 2, change nothing.
    switch (result) {
        case -1: {
            // The split-off count comes back to the stack it left.
            ItemRecord* item = W().companionItem ? W().companionItem(bag, from) : nullptr;
            if (!item)
                break;
            // With 15 left in the stack and 5 split off, the slot shows 20 again. Without the
            // count link nothing is added.
            item->count = uint16_t(item->count + (L().bagListCount ? L().bagListCount(from, pet) : 0));
            if (W().companionRefreshSlot)
                W().companionRefreshSlot(bag, from);
            break;
        }
        case 0:
            if (W().companionCancelSplit)
                W().companionCancelSplit(bag);
            break;
        case 1:
            if (W().companionSwapSlots)
                W().companionSwapSlots(bag, from, to);
            break;
        case 3:
            if (W().companionClearSlot)
                W().companionClearSlot(bag, from);
            break;
        default:
            break;
    }
}

// A result of 0 leaves the companion as it was; any other value hands the command to the manager.
void PnpcCommand(Fields& f) {
    const uint8_t slot = f.U8();
    const uint8_t command = f.U8();
    const uint8_t result = f.U8();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_PNPC_COMMAND: Slot=%d, Command=%d, result=%d", slot, command, result);
    if (result != 0)
        Mgr()->ApplyCommandResult(slot, command);
}

// Renaming ends only on a nonzero result; after 0 it is left as it is.
void PnpcRename(Fields& f) {
    const uint8_t result = f.U8();
    if (f.cut)
        return;
    LogPrintf(10, "GAMEPACKET_PNPC_RENAME: result=%d", result);
    if (result != 0 && L().endRename)
        L().endRename();
}

// The cost is stored for whichever companion is named, but shown only when that companion is the
// selected one.
void PnpcSetValue(Fields& f) {
    const uint8_t slot = f.U8();
    const int32_t cost = f.I32();
    PNPCMgr* mgr = Mgr();
    // The cut test stands first, so a slot that was not fully read is never looked up.
    if (f.cut || !mgr->GetRecord(slot))
        return;
    mgr->SetTowCost(slot, cost);
    if (slot == mgr->SelectedIndex() && L().showTowCost)
        L().showTowCost(slot);
}

void PnpcSetDye(Fields& f) {
    const uint8_t slot = f.U8();
    const int32_t paint = f.I32();
    PNPCMgr* mgr = Mgr();
    if (f.cut || !mgr->GetRecord(slot))
        return;
    mgr->SetPaint(slot, paint);
    if (L().setPaintValue)
        L().setPaintValue(paint);
}

// The family's rows: message number and reader.
struct OwnedRow {
    int number;
    void (*read)(Fields& f);
};
// Numbers without a row, such as 2197 and 2201, make HandleOwnedMessage return false.
constexpr OwnedRow kRows[] = {
    {2177, PersistentNpcInfo}, {2192, PnpcSackItems},  {2193, EquipItems},   {2194, SackToPnpcSack},
    {2195, EquipToPnpc},       {2196, PnpcSackToSack}, {2198, PnpcSetValue}, {2199, PnpcSackToPnpcSack},
    {2200, PnpcCommand},       {2202, PnpcRename},     {2203, PnpcSetDye},
};

}  // namespace

// True means only that the number has a reader. It is also returned when that reader dropped the
// message as cut or invalid.
bool HandleOwnedMessage(int number, PacketBuffer* buffer, int dataVersion) {
    if (!buffer || !Mgr())
        return false;
    for (const OwnedRow& row : kRows)
        if (row.number == number) {
            Fields f{buffer, dataVersion};
            row.read(f);
            return true;
        }
    return false;
}

// Without a network manager the fields are read at data version 0.
void OwnedMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    HandleOwnedMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
