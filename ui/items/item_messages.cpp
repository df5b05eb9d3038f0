// The items family of game messages, read field by field in wire order; every count is bounded by the bytes left and
// a cut entry is dropped and ends its list.
#include "ui/items/item_messages.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "ui/item_windows.h"
#include "ui/items/item_details.h"
#include "ui/items/item_messages_local.h"
#include "ui/items/item_record.h"
#include "ui/known_actions.h"
#include "ui/message_fields.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Decodes the item messages and passes the results to the item windows, the world and the UI
// manager. HandleItemMessage wraps the buffer and data version in one Fields reader and picks a
// handler by message number; the handler reads fields in wire order, and f.cut tells it that the
// message ended too early. Item entries are built in a temporary ItemRecord, which is handed on
// through the function pointers of W(). Each of those hooks is tested before its call, so an
// absent window costs only its own update. Reads that look useless keep later fields aligned, and
// version tests decide which fields are there.
constexpr int kGearSlots = 30;
constexpr int kRightHand = 27;
constexpr int kLeftHand = 28;
constexpr int kHeadSlot = 1;

using Fields = MessageFields;

// The cooldown channel mask of the action defined under an item action's id (0 when none is defined).
int32_t ActionChannel(int32_t actionId) {
    const KnownAction* known = FindKnownAction(TheUIMgr(), uint32_t(actionId));
    return known ? known->channel : 0;
}

void ReadAction(Fields& f, ItemRecord& r) {
    // A zero id is the whole block: the two values and the name follow only a non-zero id. The
    // channel is not on the wire and is looked up among the known actions.
    const int32_t id = f.I32();
    if (id == 0)
        return;
    const int32_t v1 = f.I32();
    const int32_t v2 = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    r.SetAction(id, v1, v2, name, ActionChannel(id));
}

// The augmentation block: modifier pairs, the stat flag and its 20 bonus values, then the values after them.
void ReadAugments(Fields& f, ItemRecord& r, int32_t* after, int afterCount) {
    // The pairs are consumed even when an array could not be allocated, so the fields after them
    // stay aligned. In that case the record gets a count of 0 and not a count without arrays
    // behind it.
    const int32_t n = f.PairCount();
    std::unique_ptr<int32_t[]> keys, values;
    if (n > 0) {
        keys.reset(new (std::nothrow) int32_t[size_t(n)]);
        values.reset(new (std::nothrow) int32_t[size_t(n)]);
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = f.I32();
        const int32_t b = f.I32();
        if (keys && values)
            keys[size_t(i)] = a, values[size_t(i)] = b;
    }
    std::unique_ptr<int32_t[]> table;
    // The flag decides whether the bonus values are on the wire at all. With a zero flag no table
    // is made, and the record receives a null one.
    if (f.I32() != 0) {
        table.reset(new (std::nothrow) int32_t[kDamageTypes]());
        for (int i = 0; i < kDamageTypes; ++i) {
            const int32_t v = f.I32();
            if (table)
                table[size_t(i)] = v;
        }
    }
    // The tail differs by message: pack and gear entries carry three values (spent, cap, damage
    // augments), item updates only two (spent, damage augments). The caller passes the length that
    // fits its layout.
    for (int i = 0; i < afterCount; ++i)
        after[i] = f.I32();
    const int32_t kept = keys && values ? n : 0;  // before the arrays are moved away
    r.SetModifiers(kept, std::move(keys), std::move(values));
    r.SetBonusDamage(std::move(table));
}

}  // namespace

// ---- Entries shared with the owned-companion family ----------------------------------------------------------------

int ReadPackEntry(MessageFields& f, const char* tag, uint8_t* slotOut, ItemRecord& r) {
    // Returns 1 for a full entry, 0 for an empty slot and -1 when the message ended early. The
    // slot is handed out before the first cut check so that the caller can log it. After -1 the
    // record may be half filled and must not be used.
    const uint8_t slot = f.U8();
    const int32_t itemId = f.I32();
    *slotOut = slot;
    if (f.cut)
        return -1;
    // An empty slot is just five bytes, the slot and a zero item id; the next entry starts right
    // behind it.
    if (itemId == 0) {
        LogPrintf(12, "%s: Slot=%d, Item ID=%d,", tag, slot, itemId);
        return 0;
    }
    const int32_t baseId = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    const int32_t model = f.I32();
    const int32_t charges = f.I32();
    const int32_t ammoType = f.I32();
    const int32_t location = f.I32();
    const uint32_t properties = f.U32();
    const uint32_t valueF = f.ver >= 30 ? f.U32() : 0;
    // Init has to come before the action and augmentation blocks, because those are written
    // straight into the record while the message is still being read.
    r.Init(itemId, baseId);
    if (properties & kItemHasAction)
        ReadAction(f, r);
    const uint8_t g = f.U8();
    const uint8_t h = f.U8();
    const uint16_t count = f.U16();
    const uint32_t valueI = f.U32();
    const int32_t category = f.I32();
    const int32_t valueJ = f.I32();
    const uint16_t valueK = f.U16();
    const uint16_t valueL = f.U16();
    const int32_t valueM = f.I32();
    // Later versions append fields: this word from 30, crafter and second dye from 31,
    // augmentations from 32 and only when the property bit announces them. For an older server the
    // values stay zero or empty.
    const uint32_t dye1 = f.ver >= 30 ? f.U32() : 0;
    UID maker;
    uint32_t dye2 = 0;
    if (f.ver >= 31) {
        maker = f.Uid();
        dye2 = f.U32();
    }
    int32_t ap[3] = {0, 0, 0};
    if (f.ver >= 32 && (properties & kItemHasAugments))
        ReadAugments(f, r, ap, 3);
    if (f.cut)
        return -1;
    // Asked first: the line's dozen arguments cost more than the rest of the entry's bookkeeping.
    if (LogGetLevel() >= 12)
        LogPrintf(12,
                  "%s: Slot=%d, Item ID=%d, Base=%d, Category=%d, Name=%s, model=%d, location=%d, charges=%d, "
                  "ammotype=%d, properties=%d, count=%d",
                  tag, slot, itemId, baseId, category, name, model & 0xFFFF, location, charges, ammoType,
                  int32_t(properties), count);
    // The blocks read above survive SetProperties (it touches no block).
    r.SetProperties(model, charges, name, location, ammoType, properties, category, 0);
    r.condition = g;
    r.minCondition = h;
    r.count = count;
    r.stateFlags = valueI;
    r.value = valueJ;
    r.grade = valueK;
    r.fatigue = valueL;
    r.extraValue = valueM;
    r.colorFlags = valueF;
    // There are two sources of colour: a dyeable item takes the later dye through SetDye, while
    // another item with the whole-word flag takes the earlier word unchanged. An item with neither
    // keeps its dye word as it was.
    if (r.IsDyeable())
        r.SetDye(dye2);
    else if (valueF & kColorWordWhole)
        r.dyeWord = dye1;
    r.crafter = maker;
    r.apSpent = ap[0];
    r.apCap = ap[1];
    r.damageAugments = ap[2];
    return 1;
}

// The caller has already read the slot and a non-zero item id. False means the entry was cut; the
// world and the UI are touched only after that check, so a broken entry changes neither.
bool ReadGearEntry(MessageFields& f, uint8_t slot, int32_t itemId, ItemRecord& r, bool playerGear) {
    const int32_t owner = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    const int32_t model = f.I32();
    const int32_t charges = f.I32();
    const int32_t equipMask = f.I32();
    const int32_t ammoType = f.I32();
    const int32_t category = f.I32();
    const uint32_t properties = f.U32();
    const uint8_t loaded = f.U8();
    uint8_t ammoKind = 0;
    uint16_t ammoCount = 0;
    int32_t ammoId = 0;
    // The ammunition fields exist only for the right hand and only when the loaded byte is
    // non-zero. Reading them for another slot would shift the rest of the entry.
    if (loaded && slot == kRightHand) {
        ammoKind = f.U8();
        ammoCount = f.U16();
        ammoId = f.I32();
    }
    r.Init(itemId, owner);
    if (properties & kItemHasAction)
        ReadAction(f, r);
    f.I32();  // value R
    const uint8_t g = f.U8();
    const uint8_t h = f.U8();
    const uint16_t count = f.U16();
    const uint32_t stateFlags = f.U32();
    const int32_t equipValue = f.I32();
    f.I32();
    uint16_t fatigue = 0;
    int32_t grade = 0;
    // The layout changed at version 26: two int32 before it, of which the first is dropped, and
    // two uint16 from then on. That is 8 bytes against 4, so the wrong branch would misread all
    // that follows.
    if (f.ver < 26) {
        f.I32();
        grade = f.I32();
    } else {
        fatigue = f.U16();
        grade = f.U16();
    }
    const int32_t extraValue = f.I32();
    uint16_t hand = 0;
    const bool handSlot = slot == kRightHand || slot == kLeftHand;
    // Only the two hand slots carry this value, and only above version 20. The same two conditions
    // guard its use at the end, so a value that was not sent does not overwrite the UI's.
    if (handSlot && f.ver > 20)
        hand = f.U16();
    UID maker;
    uint32_t dye = 0;
    if (f.ver > 30) {
        maker = f.Uid();
        dye = f.U32();
    }
    int32_t ap[3] = {0, 0, 0};
    if (f.ver >= 32 && (properties & kItemHasAugments))
        ReadAugments(f, r, ap, 3);
    if (f.cut)
        return false;
    r.SetProperties(model, charges, name, equipMask, ammoType, properties, category, equipValue);
    r.condition = g;
    r.minCondition = h;
    r.stateFlags = stateFlags;
    r.fatigue = fatigue;
    r.count = count;
    r.grade = grade;
    r.extraValue = extraValue;
    r.crafter = maker;
    // The entry itself sets neither the colour flags nor the dye word, so this test looks at what
    // the calls above left in the record.
    if (!(r.colorFlags & (kColorWordWhole | kColorNoDye)) && r.dyeWord != 0)
        r.SetDye(dye);
    r.apSpent = ap[0];
    r.apCap = ap[1];
    r.damageAugments = ap[2];
    if (playerGear && slot == kRightHand)
        if (GameWorld* world = TheGameWorld())
            world->SetWeaponState(loaded ? ammoId : 0, loaded ? ammoCount : 0, loaded ? ammoKind : 0, loaded);
    if (playerGear && handSlot && f.ver > 20)
        if (UIMgr* ui = TheUIMgr())
            (slot == kRightHand ? ui->rightHandValue : ui->leftHandValue) = hand;
    return true;
}

namespace {

void SackItems(Fields& f) {
    // The tab count leads the message from version 24 on. It must be read even when no window
    // wants it, or it would be taken for the first slot.
    if (f.ver >= 24) {
        const uint8_t tabs = f.U8();
        if (W().packSetTabCount && !f.cut)
            W().packSetTabCount(tabs);
    }
    // One record serves every entry: each read starts it afresh (Init), and the window copies what it keeps.
    ItemRecord r;
    while (f.Rem() >= 1) {
        uint8_t slot = 0;
        const int got = ReadPackEntry(f, "GAMEPACKET_SACKITEMS", &slot, r);
        // There is no length per entry, so after a cut the start of the next one is unknown and
        // the loop cannot go on. Slots handled before it keep their new contents.
        if (got < 0) {
            LogPrintf(5, "GAMEPACKET_SACKITEMS: entry of slot %d cut short; the list ends", slot);
            return;
        }
        if (got == 0) {
            if (W().packClearSlot)
                W().packClearSlot(slot);
        } else if (W().packSetItem) {
            W().packSetItem(slot, r);
        }
    }
}

// ---- Gear entries (2020, 2067) -------------------------------------------------------------------------------------

ItemRecord* GearItem(int32_t slot) {
    // Looks up the item a gear slot holds. The range check lets callers pass a slot taken from the
    // wire; a slot out of range or a missing hook gives null, just like an empty slot.
    return slot >= 0 && slot < kGearSlots && W().gearItem ? W().gearItem(slot) : nullptr;
}

void EquipItems(Fields& f, bool vanity) {
    const char* tag = vanity ? "GAMEPACKET_VANITY_EQUIPITEMS" : "GAMEPACKET_EQUIPITEMS";
    while (f.Rem() >= 1) {
        const uint8_t slot = f.U8();
        const int32_t itemId = f.I32();
        if (f.cut)
            return;
        LogPrintf(12, "%s: Slot=%d, Item ID=%d", tag, slot, itemId);
        ItemRecord r;
        // The entry is read before the slot is checked. A slot such as 40 is ignored, but its
        // bytes have to be consumed first so that the next entry starts in the right place.
        if (itemId != 0 && !ReadGearEntry(f, slot, itemId, r, true)) {
            LogPrintf(5, "%s: entry of slot %d cut short; the list ends", tag, slot);
            return;
        }
        if (slot >= kGearSlots) {
            LogPrintf(5, "%s: slot %d is no gear slot; ignored", tag, slot);
            continue;
        }
        const bool hudSlot = slot == kRightHand || slot == kLeftHand || slot == kHeadSlot;
        if (itemId != 0) {
            if (W().gearSetItem)
                W().gearSetItem(slot, r, vanity);
            // Prefers the record the gear window now holds, since it outlives this call. The local
            // one is the fallback and lasts only until the end of the loop pass.
            if (!vanity && hudSlot && W().handSlotEquipped)
                W().handSlotEquipped(GearItem(slot) ? GearItem(slot) : &r, slot);
        } else {
            if (W().gearClearSlot)
                W().gearClearSlot(slot, vanity);
            if (!vanity && slot == kRightHand)
                if (GameWorld* world = TheGameWorld())
                    world->SetWeaponState(0, 0, 0, 0);
            if (!vanity && hudSlot && W().handSlotEquipped)
                W().handSlotEquipped(nullptr, slot);
        }
        // Runs after the slot was set or cleared, so GearItem gives the new contents. Both hands
        // are passed together even if only one changed, because the hook takes the pair.
        if (!vanity && (slot == kRightHand || slot == kLeftHand)) {
            const ItemRecord* held = GearItem(slot);
            // No holster bit (21-26) in the hand's item: no weapon set holds it.
            if (held && !(uint32_t(held->equipMask) & 0x07E00000u))
                if (UIMgr* ui = TheUIMgr())
                    ui->activeWeaponSet = -1;
            if (W().setWeapons)
                W().setWeapons(GearItem(kRightHand), GearItem(kLeftHand));
        }
    }
    // Done once after the whole list and not per slot. A list that was cut returns earlier and
    // skips it.
    if (!vanity && W().recipesVisible && W().recipesVisible() && W().recipesRefresh)
        W().recipesRefresh();
}

// ---- Definitions (2018, 2059) --------------------------------------------------------------------------------------

void DefineItem(Fields& f) {
    const uint32_t requestId = f.U32();
    // The cache reads the body itself, from the raw buffer behind the reader. It refuses an answer
    // without bit 31, with id 0 or without a pending entry; the body is then left unread.
    if (!ItemDetailCache::Instance()->OnDefineItem(requestId, f.in, f.ver))
        LogPrintf(5, "Failed to process DefineItem.");
}

void DefineItemShort(Fields& f) {
    // Bit 31 is stripped so that the definition is stored under the plain id: 0x800001F4 and 500
    // name the same item.
    const int32_t base = f.I32() & 0x7FFFFFFF;
    const int32_t model = f.I32();
    char name[128];
    f.Text(name, sizeof name);
    LogPrintf(12, "GAMEPACKET_DEFINEITEMSHORT: Base=%d, Name=%s, model=%d", base, name, model & 0xFFFF);
    if (UIMgr* ui = TheUIMgr())
        ui->AddItemDefinition(base, model, name);
    if (W().recipesVisible && W().recipesVisible() && W().recipesRefresh)
        W().recipesRefresh();
    // The tooltip of the object under the pointer may name this template: it is built again.
    const WorldUiLinks& ui = WorldUiLink();
    GameWorld* world = TheGameWorld();
    if (world && world->hovered && ui.tooltipOpen && ui.tooltipOpen() && ui.showTooltip)
        ui.showTooltip(world->hovered);
}

// ---- Move results --------------------------------------------------------------------------------------------------

void CancelPack(int32_t slot) {
    // Tells the pack window that the server did not carry out a move from this slot, so that it
    // can drop the pending state.
    if (W().packCancelPendingMove)
        W().packCancelPendingMove(slot);
}
// Worn and vanity gear use the same slot numbers, so the flag has to say which set is meant. Only
// a refused 2069 passes true.
void CancelGear(int32_t slot, bool vanity) {
    if (W().gearCancelPendingMove)
        W().gearCancelPendingMove(slot, vanity);
}
void CancelVault(int32_t slot) {
    if (W().vaultCancelPendingMove)
        W().vaultCancelPendingMove(slot);
}

// The move results' fields, in wire order: 'b' uint8, 'w' uint16, 'l' int32, 'r' the int8 result, 'x' a uint16 that
// is read and dropped. The log line prints every field but the dropped one, in order.
struct MoveResultRow {
    int number;
    // One letter per field. MoveResult stores at most three logged values, so a row may have no
    // more than three letters besides 'x'.
    const char* fields;
    // The format needs one %d for each logged letter, in the same order. MoveResult passes three
    // values each time, and printf-style formatting ignores those left over.
    const char* text;
};
// A new row also needs its number in the switch of HandleItemMessage, and a case in MoveResult if
// it should do more than log.
constexpr MoveResultRow kMoveResults[] = {
    {2021, "lrl", "GAMEPACKET_GROUNDTOSACK: Item ID=%d, result=%d, code=%d"},
    {2022, "lrl", "GAMEPACKET_SACKTOGROUND: Item ID=%d, result=%d, code=%d"},
    {2023, "wrx", "GAMEPACKET_WEARSACKITEM: nSlot=%d, result=%d"},
    {2068, "wrx", "GAMEPACKET_VANITY_WEARSACKITEM: nSlot=%d, result=%d"},
    {2024, "br", "GAMEPACKET_EQUIPTOSACK: nSlot=%d, result=%d"},
    {2069, "br", "GAMEPACKET_VANITY_EQUIPTOSACK: nSlot=%d, result=%d"},
    {2025, "wwr", "GAMEPACKET_SACKTOSACK: nOrigSlot=%d, nDestSlot=%d, result=%d"},
    {2027, "bbr", "GAMEPACKET_WIELDITEM: nOrigSlot=%d, nDestSlot=%d, result=%d"},
    {2028, "bbr", "GAMEPACKET_HOLSTERITEM: nOrigSlot=%d, nDestSlot=%d, result=%d"},
    {2043, "bbr", "GAMEPACKET_SWAPEQUIPMENT: nSlot=%d, nDestSlot=%d, result=%d"},
    {2071, "br", "GAMEPACKET_WITHDRAWITEM: nSlot=%d, result=%d"},
    {2072, "wr", "GAMEPACKET_SACKTOVAULT: nSlot=%d, result=%d"},
    {2073, "br", "GAMEPACKET_EQUIPTOVAULT: nSlot=%d, result=%d"},
    {2074, "bbr", "GAMEPACKET_VAULTTOVAULT: nOrigSlot=%d, nDestSlot=%d, result=%d"},
};

// Reads a reply by its table row, logs it and then acts on the result. A 2025 reply with the
// values 5, 9 and 1 follows "wwr": v becomes {5, 9, 1}, from is 5, to is 9, and result 1 calls
// packMoveItem(5, 9).
void MoveResult(Fields& f, int number) {
    const MoveResultRow* row = nullptr;
    for (const MoveResultRow& r : kMoveResults)
        if (r.number == number)
            row = &r;
    if (!row)
        return;
    // The slots (or the item id) in order, and the result.
    int32_t v[3] = {0, 0, 0};
    int logged = 0;
    int8_t result = 0;
    for (const char* k = row->fields; *k; ++k) {
        switch (*k) {
            case 'b':
                v[logged++] = f.U8();
                break;
            case 'w':
                v[logged++] = f.U16();
                break;
            case 'l':
                v[logged++] = f.I32();
                break;
            case 'r':
                // Read as a signed byte, so 0xFF is -1. It goes into v for the log line and is
                // kept apart for the decisions below.
                v[logged++] = result = f.I8();
                break;
            case 'x':
                f.U16();
                break;
            default:
                break;
        }
    }
    // The first field is the source slot (or the item id); a second one before the result is the target.
    const int32_t from = v[0], to = row->fields[1] != 'r' ? v[1] : 0;
    LogPrintf(12, row->text, v[0], v[1], v[2]);
    // 2022 may end with the count left in the slot.
    const bool hasRemaining = number == 2022 && f.Rem() >= 1;
    const uint16_t remaining = hasRemaining ? f.U16() : 0;
    if (f.cut)
        return;
    // Zero and negative results are refusals here; 2025 has finer codes and looks at the result
    // directly.
    const bool refused = result < 1;
    switch (number) {
        case 2022: {
            // A drop that went through needs nothing here. A refused one names the item by id, so
            // its slot must be searched before the pending move can be cancelled.
            if (!refused)
                return;
            int32_t slot = -1;
            ItemRecord* r = W().packFindById ? W().packFindById(from, &slot) : nullptr;
            if (!r)
                return;
            CancelPack(slot);
            if (hasRemaining) {
                r->count = remaining;
                if (W().packRefreshSlot)
                    W().packRefreshSlot(0, slot, false, false);
            }
            return;
        }
        case 2023:
        case 2068:
            if (refused) {
                CancelPack(from);
                // The result picks the text: 0 gives string 350, -1 gives 351 and -5 gives 355. As
                // only refusals come here, the number cannot fall below 350.
                if (UIMgr* ui = TheUIMgr())
                    ui->PostSystemString(350 - result, nullptr, -1);
            }
            return;
        case 2024:
        case 2069:
        case 2073:
            if (refused)
                CancelGear(from, number == 2069);
            return;
        case 2072:
            if (refused)
                CancelPack(from);
            return;
        case 2025:
            // Four codes have an effect: -1 restores what was held back, 0 cancels, 1 moves the
            // item and 3 refreshes the source slot. Another value changes nothing.
            if (result == -1 && W().packRestoreHeldBack)
                W().packRestoreHeldBack(from);
            else if (result == 0)
                CancelPack(from);
            else if (result == 1 && W().packMoveItem)
                W().packMoveItem(from, to);
            else if (result == 3 && W().packRefreshSlotItem)
                W().packRefreshSlotItem(from, 1);
            return;
        case 2027:
        case 2028:
            if (refused) {
                CancelGear(from, false);
                return;
            }
            // The -1 stands where 2029 passes another character's slot. The last argument
            // separates wielding (2027) from holstering (2028).
            if (W().wieldSlot)
                W().wieldSlot(-1, from, number == 2027);
            if (W().gearMoveSlotItem)
                W().gearMoveSlotItem(to, from);
            return;
        case 2043:
            if (refused) {
                CancelGear(from, false);
                return;
            }
            if (UIMgr* ui = TheUIMgr()) {
                // Weapon set n belongs to slot n + 20, and the active set follows its item. With
                // set 2 active, a swap of 22 and 24 makes it 4, whichever of the two is named
                // first. The second test must stay an else: after the first assignment to equals
                // set + 20, and it would turn the change back.
                int8_t& set = ui->activeWeaponSet;
                if (from == set + 20)
                    set = int8_t(to - 20);
                else if (to == set + 20)
                    set = int8_t(from - 20);
            }
            return;
        case 2071:
            if (refused)
                CancelVault(from);
            else if (W().vaultTakeItem)
                W().vaultTakeItem(from);
            return;
        case 2074:
            if (refused)
                CancelVault(from);
            else if (W().vaultMoveItem)
                W().vaultMoveItem(from, to);
            return;
        default:
            return;  // 2021: logged only
    }
}

// ---- Weapons (2029, 2040, 2041) ------------------------------------------------------------------------------------

void OtherCharacter(Fields& f, int number) {
    const uint16_t charSlot = f.U16();
    const uint8_t slot = f.U8();
    LogPrintf(12,
              number == 2029 ? "GAMEPACKET_WIELDITEMOTHER: Char Slot=%d, Slot=%d"
                             : "GAMEPACKET_RELOADOTHER: Char Slot=%d, Slot=%d",
              charSlot, slot);
    if (f.cut)
        return;
    // Both messages have the same fields, so the number alone decides between showing the weapon
    // in hand and playing the reload.
    if (number == 2029 && W().wieldSlot)
        W().wieldSlot(charSlot, slot, true);
    else if (number == 2041 && W().playReload)
        W().playReload(charSlot, slot);
}

void ReloadSlot(Fields& f) {
    const uint8_t slot = f.U8();
    const int32_t result = f.I32();
    const double time = f.F64();
    const int32_t charges = f.I32();
    LogPrintf(12, "GAMEPACKET_RELOADSLOT: Slot=%d, Result=%d, Time=%f, Charges=%d", slot, result, time, charges);
    // All fields are read and logged before this check, so a failed reload still shows up in the
    // log. A result of 0 leaves hands and ammunition as they were.
    if (result == 0 || f.cut)
        return;
    if (W().playReload)
        W().playReload(-1, slot);
    if (W().setHandReadyTime)
        W().setHandReadyTime(slot == kRightHand ? 0 : slot == kLeftHand ? 1 : 2, time);
    ItemRecord* r = GearItem(slot);
    // A record whose charges are -1 is left alone: it keeps that value and no ammunition update is
    // sent.
    if (r && r->charges != -1) {
        r->charges = charges;
        if (W().updateAmmo)
            W().updateAmmo(slot, charges, 0);
    }
}

// ---- Item updates (2049) -------------------------------------------------------------------------------------------

ItemRecord* UpdatedItem(int container, int slot) {
    // Finds the live record that an update refers to, or null for an unknown container or an
    // absent hook. Containers 3 and 11 share one hook and are told apart by the number passed
    // along.
    const ItemWindowLinks& w = W();
    switch (container) {
        case 0:
            return w.packItem ? w.packItem(slot) : nullptr;
        case 1:
            return GearItem(slot);
        case 2:
            return w.vaultItem ? w.vaultItem(slot) : nullptr;
        case 3:
        case 11:
            return w.companionItem ? w.companionItem(container, slot) : nullptr;
        case 4:
            return w.vehicleEquipment ? w.vehicleEquipment(slot) : nullptr;
        default:
            return nullptr;
    }
}

void PlayEvent(int number) {
    char name[32];
    // Numbers are padded to two digits, so 7 would become "event_07" and 52 becomes "event_52".
    std::snprintf(name, sizeof name, "event_%02d", number);
    if (UiShell().playUISound)
        UiShell().playUISound(name);
}

void UpdateItem(Fields& f) {
    const uint8_t container = f.U8();
    const uint8_t slot = f.U8();
    const uint8_t change = f.U8();
    LogPrintf(12, "GAMEPACKET_UPDATEITEM: Container=%d, Slot=%d, Change=%d", container, slot, change);
    if (f.cut)
        return;
    // Containers 0 to 4 and 11 are accepted. The gear slot is checked here so that a bad one is
    // logged; for the other containers the lookup hook decides.
    if ((container > 4 && container != 11) || (container == 1 && slot >= kGearSlots)) {
        LogPrintf(5, "GAMEPACKET_UPDATEITEM: container %d slot %d is not kept; ignored", container, slot);
        return;
    }
    ItemRecord* r = UpdatedItem(container, slot);
    if (!r)
        return;
    // Read everything first: a cut message changes nothing.
    ItemRecord update(*r);
    // The old values are saved now because the live record is overwritten before the sound and the
    // refreshes compare against them.
    const uint32_t oldFlags = r->stateFlags;
    const uint16_t oldCount = r->count;
    const uint16_t oldFatigue = r->fatigue;
    bool chargesChanged = false;
    if (change & 0x01)
        update.stateFlags = f.U32();
    if (change & 0x02) {
        const int32_t charges = f.I32();  // read even when the player claims it, so the fields stay aligned
        // A claimed slot keeps its own charges, and because chargesChanged stays false the
        // ammunition display is not told either.
        const bool claimed = container == 1 && W().takesCharges && W().takesCharges(slot);
        if (!claimed) {
            update.charges = charges;
            chargesChanged = true;
        }
    }
    if (change & 0x04)
        update.count = f.Rem() <= ((change & 0x08) ? 2 : 1) ? f.U8() : f.U16();
    if (change & 0x08)
        update.condition = f.U8();
    if (change & 0x10)
        update.fatigue = f.U16();
    if (change & 0x20)
        update.SetDye(f.U32());
    int32_t ap[2] = {0, 0};
    if (change & 0x40)
        ReadAugments(f, update, ap, 2);
    // Until here only the copy was changed, so returning leaves the item as it was.
    if (f.cut) {
        LogPrintf(5, "GAMEPACKET_UPDATEITEM: cut short; ignored");
        return;
    }
    r->stateFlags = update.stateFlags;
    r->charges = update.charges;
    r->count = update.count;
    r->condition = update.condition;
    r->fatigue = update.fatigue;
    r->dyeWord = update.dyeWord;
    // Without this bit the copied lists hold nothing new, so they are not written back. The
    // pointers are only lent: update still owns its arrays and frees them on return. The cap is
    // not part of this message and keeps its value.
    if (change & 0x40) {
        r->CopyExtras(update.modifierCount, update.modifierKeys.get(), update.modifierValues.get(),
                      update.bonusDamage.get());
        r->apSpent = ap[0];
        r->damageAugments = ap[1];
    }
    // Only a rise makes a sound, and crossing 20 has its own: 18 to 23 plays 52, while 18 to 19
    // and 23 to 30 play 51. A fall is silent.
    if ((change & 0x10) && r->fatigue > oldFatigue)
        PlayEvent(oldFatigue <= 20 && r->fatigue > 20 ? 52 : 51);
    const bool flagsBit2Changed = ((oldFlags ^ r->stateFlags) & kStatePrecious) != 0;
    const ItemWindowLinks& w = W();
    switch (container) {
        // The first argument is the signed change in count, so a stack going from 10 to 7 passes
        // -3. The two flags let the window tell a count change from a change of the precious bit.
        case 0:
            if (w.packRefreshSlot)
                w.packRefreshSlot(int32_t(r->count) - oldCount, slot, (change & 0x04) != 0, flagsBit2Changed);
            break;
        case 1:
            // Mask 0x09 joins the state flags and the condition, which need only a redraw of the
            // slot. A count change also updates the ammunition display, and then redraws the slot
            // again.
            if ((change & 0x09) && w.gearRefreshSlot)
                w.gearRefreshSlot(slot);
            if ((change & 0x04) && w.updateAmmo) {
                w.updateAmmo(slot, r->count, 0);
                if (w.gearRefreshSlot)
                    w.gearRefreshSlot(slot);
            }
            // The last argument tells charges (1) from a count (0). The follow-up hook runs only
            // when updateAmmo returns true.
            if (chargesChanged && w.updateAmmo && w.updateAmmo(slot, r->charges, 1) && w.onWeaponChargesChanged)
                w.onWeaponChargesChanged();
            if ((r->properties & kItemHasAction) && w.refreshBarItem)
                w.refreshBarItem(r->itemId);
            break;
        case 3:
        case 11:
            if (w.companionRefreshSlot)
                w.companionRefreshSlot(container, slot);
            break;
        case 4:
            if (w.updateVehicleAmmo)
                w.updateVehicleAmmo(r->charges);
            break;
        // Container 2 ends here: its record has been updated above, but no refresh is sent for it.
        default:
            break;
    }
}

// ---- Merchant, corpse, vault and trainer lists ---------------------------------------------------------------------

bool IsNull(const UID& u) {
    return u.IsNull();
}

// Serves both lists, as their entries have the same layout; the flag travels with each hook call
// so that the window can tell them apart. A cut ends the list, and the entries already passed on
// stay.
void MerchantEntries(Fields& f, bool buyback) {
    const char* tag = buyback ? "GAMEPACKET_BUYBACKITEMS" : "GAMEPACKET_GETSALESITEMS";
    while (f.Rem() >= 1) {
        const uint8_t slot = f.U8();
        const int32_t itemId = f.I32();
        if (f.cut)
            return;
        if (itemId == 0) {
            LogPrintf(12, "%s: Slot=%d, Item ID=%d", tag, slot, itemId);
            if (W().merchantClearSlot)
                W().merchantClearSlot(slot, buyback);
            continue;
        }
        const int32_t base = f.I32();
        char name[128];
        f.Text(name, sizeof name);
        const int32_t model = f.I32();
        const uint16_t v1 = f.U16();
        const uint16_t v2 = f.U16();
        const int32_t cost = f.I32();
        if (f.cut)
            return;
        LogPrintf(12, "%s: Slot=%d, Item ItemID=%d, Base=%d, Name=%s, model=%d, cost=%d", tag, slot, itemId, base, name,
                  model & 0xFFFF, cost);
        // The record is temporary and gone after the hook returns. The price goes into its value
        // and is also passed separately.
        ItemRecord r(itemId, base);
        r.SetProperties(model, 0, name, 0, 0, 0, 0, 0);
        r.value = cost;
        if (W().merchantSetItem)
            W().merchantSetItem(slot, r, cost, v1, v2, buyback);
    }
}

void SalesItems(Fields& f) {
    const UID merchant = f.Uid();
    if (f.cut)
        return;
    // A null id is the server's way to close the window; no entries are read after it.
    if (IsNull(merchant)) {
        if (W().merchantClose)
            W().merchantClose();
        return;
    }
    const int32_t priceFactor = f.I32();
    // The window is opened before the entries so that it already knows its merchant when the slots
    // are filled.
    if (W().merchantOpen)
        W().merchantOpen(merchant, priceFactor);
    MerchantEntries(f, false);
}

void BuybackItems(Fields& f) {
    // This message names no merchant, so it makes sense only while the window is open. Otherwise
    // it is dropped without being read.
    if (!W().merchantVisible || !W().merchantVisible())
        return;
    MerchantEntries(f, true);
}

void CorpseItems(Fields& f) {
    const UID corpse = f.Uid();
    if (f.cut)
        return;
    if (IsNull(corpse)) {
        if (W().corpseVisible && W().corpseVisible() && W().corpseClose)
            W().corpseClose();
        return;
    }
    // Becomes true with the first complete item. Empty slots do not count, so the window learns
    // whether there is anything to take.
    bool found = false;
    while (f.Rem() >= 1) {
        const uint8_t slot = f.U8();
        const int32_t itemId = f.I32();
        if (f.cut)
            break;
        if (itemId == 0) {
            LogPrintf(12, "GAMEPACKET_GETCORPSEITEMS: Slot=%d, Item ID=%d", slot, itemId);
            if (W().corpseClearSlot)
                W().corpseClearSlot(slot);
            continue;
        }
        const int32_t base = f.I32();
        char name[128];
        f.Text(name, sizeof name);
        const int32_t model = f.I32();
        f.I32();
        const uint16_t count = f.U16();
        if (f.cut)
            break;
        LogPrintf(12, "GAMEPACKET_GETCORPSEITEMS: Slot=%d, Item ItemID=%d, Base=%d, Name=%s, model=%d, count=%d", slot,
                  itemId, base, name, model & 0xFFFF, count);
        ItemRecord r(itemId, base);
        r.SetProperties(model, 0, name, 0, 0, 0, 0, 0);
        r.count = count;
        found = true;
        if (W().corpseSetItem)
            W().corpseSetItem(slot, r);
    }
    if (W().corpseOpen)
        W().corpseOpen(corpse, found);
}

void VaultItems(Fields& f) {
    const UID vault = f.Uid();
    if (f.cut)
        return;
    if (IsNull(vault)) {
        if (W().vaultClose)
            W().vaultClose();
        return;
    }
    // Only the value 2 selects the second vault; every other value means the first. The flag goes
    // with each later hook call.
    const bool second = f.U8() == 2;
    if (W().vaultOpen)
        W().vaultOpen(vault, second);
    if (f.ver >= 24) {
        // Read as an unsigned word and turned into a signed one, so 0xFFFF reaches the window as
        // -1.
        const int16_t capacity = int16_t(f.U16());
        if (W().vaultSetCapacity && !f.cut)
            W().vaultSetCapacity(capacity, second);
    }
    while (f.Rem() >= 1) {
        const uint8_t slot = f.U8();
        const int32_t itemId = f.I32();
        if (f.cut)
            return;
        if (itemId == 0) {
            LogPrintf(12, "GAMEPACKET_VAULTITEMS: Slot=%d, Item ID=%d", slot, itemId);
            if (W().vaultClearSlot)
                W().vaultClearSlot(slot, second);
            continue;
        }
        const int32_t base = f.I32();
        const int32_t model = f.I32();
        f.I32();
        const uint16_t count = f.U16();
        // The entry grew with the versions: this value from 21, the two condition bytes from 25,
        // fatigue from 26, crafter and dye from 31. A version 25 entry thus has 6 bytes more than
        // a version 20 one.
        const int32_t valueW = f.ver >= 21 ? f.I32() : 0;
        const uint8_t g = f.ver >= 25 ? f.U8() : 0;
        const uint8_t h = f.ver >= 25 ? f.U8() : 0;
        const uint16_t valueL = f.ver >= 26 ? f.U16() : 0;
        UID maker;
        uint32_t dye = 0;
        if (f.ver >= 31) {
            maker = f.Uid();
            dye = f.U32();
        }
        if (f.cut)
            return;
        LogPrintf(12, "GAMEPACKET_VAULTITEMS: Slot=%d, Item ItemID=%d, Base=%d, model=%d, count=%d", slot, itemId, base,
                  model & 0xFFFF, count);
        ItemRecord r(itemId, base);
        // Vault entries carry no name, so the record gets an empty one.
        r.SetProperties(model, 0, "", 0, 0, 0, 0, 0);
        r.value = valueW;
        r.count = count;
        r.condition = g;
        r.minCondition = h;
        r.fatigue = valueL;
        r.crafter = maker;
        if (r.IsDyeable())
            r.SetDye(dye);
        if (W().vaultSetItem)
            W().vaultSetItem(slot, r, second);
    }
}

void TrainerActions(Fields& f) {
    const UID trainer = f.Uid();
    if (f.cut)
        return;
    if (IsNull(trainer)) {
        if (W().trainerClose)
            W().trainerClose();
        return;
    }
    if (W().trainerOpen)
        W().trainerOpen(trainer);
    // Consumed and dropped; the first entry starts behind it.
    f.I32();
    while (f.Rem() >= 1) {
        TrainerEntry e;
        e.slot = f.U8();
        e.id = f.I32();
        if (f.cut)
            break;
        // An entry with an id below 1 ends after its five bytes. It is skipped and has no effect
        // on the window.
        if (e.id < 1)
            continue;
        f.Text(e.name, sizeof e.name);
        f.Text(e.description, sizeof e.description);
        e.icon = f.U16();
        e.value1 = f.I32();
        e.value2 = f.I32() & 0xFFFF;
        e.value3 = f.I32();
        // Every pair is consumed, but only the first one is kept.
        const int32_t pairs = f.PairCount();
        for (int32_t i = 0; i < pairs; ++i) {
            const int32_t key = f.I32();
            const int32_t value = f.I32();
            if (i == 0)
                e.firstKey = key, e.firstValue = value;
        }
        // Keys 12 and 14 are picked out wherever they stand in the list. If one of them comes
        // twice, the later value wins.
        const int32_t properties = f.PairCount();
        for (int32_t i = 0; i < properties; ++i) {
            const int32_t key = f.I32();
            const int32_t value = f.I32();
            if (key == 12)
                e.cost12 = value;
            else if (key == 14)
                e.cost14 = value;
        }
        e.value4 = f.I32();
        if (f.cut)
            break;
        if (W().trainerAddEntry)
            W().trainerAddEntry(e);
    }
    // Reached after a cut as well, so the window can complete its list with the entries it got.
    if (W().trainerFinish)
        W().trainerFinish();
}

}  // namespace

// True means that the number belongs to this family, not that the message was complete or had an
// effect. A null buffer gives false before the number is looked at.
bool HandleItemMessage(int number, PacketBuffer* buffer, int dataVersion) {
    if (!buffer)
        return false;
    Fields f{buffer, dataVersion};
    switch (number) {
        case 2018:
            DefineItem(f);
            return true;
        case 2019:
            SackItems(f);
            return true;
        case 2020:
            EquipItems(f, false);
            return true;
        case 2067:
            EquipItems(f, true);
            return true;
        case 2059:
            DefineItemShort(f);
            return true;
        case 2021:
        case 2022:
        case 2023:
        case 2024:
        case 2025:
        case 2027:
        case 2028:
        case 2043:
        case 2068:
        case 2069:
        case 2071:
        case 2072:
        case 2073:
        case 2074:
            MoveResult(f, number);
            return true;
        case 2029:
        case 2041:
            OtherCharacter(f, number);
            return true;
        case 2040:
            ReloadSlot(f);
            return true;
        case 2049:
            UpdateItem(f);
            return true;
        case 2050:
            SalesItems(f);
            return true;
        case 2077:
            BuybackItems(f);
            return true;
        case 2051:
            CorpseItems(f);
            return true;
        case 2070:
            VaultItems(f);
            return true;
        case 2065:
            TrainerActions(f);
            return true;
        default:
            return false;
    }
}

void ItemMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    // Without a manager the version is 0, which selects the oldest layout: fields added by later
    // versions are not read. The result is dropped, so an unknown number passes silently.
    HandleItemMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
