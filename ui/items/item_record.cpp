// The item record: copying, object-definition properties, modifiers and bonus damage, icons and their dye tint.
#include "ui/items/item_record.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/world/resource.h"
#include "gui/glyph_class.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/texture_manager.h"
#include "ui/item_windows.h"

namespace {

// At most size - 1 characters and the terminator (every record copy runs this: no formatting).
void CopyText(char* out, size_t size, const char* text) {
    // The length scan stops at size - 1, so text with no terminator in that range is cut instead
    // of being read further. Null text gives an empty string, and size has to be at least 1
    // because 0 would wrap. memmove lets the text be the destination buffer itself.
    const size_t n = text ? strnlen(text, size - 1) : 0;
    std::memmove(out, text ? text : "", n);
    out[n] = '\0';
}

// The trailing parentheses zero the block. A failed allocation gives null instead of throwing, so
// callers have to test the result.
std::unique_ptr<int32_t[]> NewArray(int32_t n) {
    return std::unique_ptr<int32_t[]>(new (std::nothrow) int32_t[size_t(n)]());
}

// The interface skin: the shared bitmaps and palettes of the item windows.
V3DMATLIB* Skin() {
    return GlyphClass::GetDefaultSkin();
}

V3DTEXTURE* LoadIconTexture(const char* format, int32_t iconId) {
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    char path[64];
    std::snprintf(path, sizeof path, format, iconId);
    return argb ? V3D_LoadTexture(argb, MainArchiveDir, path, nullptr) : nullptr;
}

}  // namespace

// Everything except the two ids starts cleared until SetProperties fills it in.
ItemRecord::ItemRecord(int32_t itemId, int32_t baseId) {
    Init(itemId, baseId);
}

// Assign leaves the icon fields alone, so a copy never shares ownership of the source's bitmap and
// has to load its own.
ItemRecord::ItemRecord(const ItemRecord& other) {
    Assign(other);
}

ItemRecord& ItemRecord::operator=(const ItemRecord& other) {
    Assign(other);
    return *this;
}

// The action bars must hear of the action before its memory goes. An owned icon is not released
// here; FreeRecord does that before deleting.
ItemRecord::~ItemRecord() {
    ReleaseAction();
}

// The icon pointer is simply dropped, so a record that owns a bitmap needs ReleaseIcon before it
// is initialised again.
void ItemRecord::Init(int32_t newItemId, int32_t newBaseId) {
    ReleaseAction();
    FreeModifiers();
    bonusDamage.reset();
    itemId = newItemId;
    baseId = newBaseId;
    modelId = equipMask = charges = ammoType = category = equipValue = iconId = 0;
    properties = colorFlags = stateFlags = dyeWord = 0;
    condition = minCondition = 0;
    count = 0;
    value = grade = extraValue = 0;
    unitSellPrice = 0;
    fatigue = kNoFatigue;
    crafter = UID{};
    name[0] = objectName[0] = soundName[0] = '\0';
    apSpent = apCap = damageAugments = 0;
    icon = nullptr;
    iconOwned = 0;
}

void ItemRecord::SetName(const char* text) {
    CopyText(name, sizeof name, text);
}

// Stores the values given, then derives names, icon id and dye channels from the object
// definition. Model 0 clears the names, icon id and state flags; an id with no definition keeps
// those already held. extraValue is zeroed in every case, so callers set it afterwards.
void ItemRecord::SetProperties(int32_t newModelId, int32_t newCharges, const char* newName, int32_t newEquipMask,
                               int32_t newAmmoType, uint32_t newProperties, int32_t newCategory,
                               int32_t newEquipValue) {
    modelId = newModelId;
    charges = newCharges;
    SetName(newName);
    equipMask = newEquipMask;
    ammoType = newAmmoType;
    properties = newProperties;
    category = newCategory;
    equipValue = newEquipValue;
    extraValue = 0;
    if (newModelId == 0) {
        objectName[0] = soundName[0] = '\0';
        iconId = 0;
        stateFlags = 0;
        return;
    }
    const ObjectDef* def = Resource::Instance()->FindObjectDef(newModelId);
    if (!def)
        return;
    // The definition's first two names: the object's name and the suffix of its pickup and drop sounds.
    CopyText(objectName, sizeof objectName, def->category);
    CopyText(soundName, sizeof soundName, def->type);
    iconId = def->iconId;
    dyeWord = 0;
    // One bit per colour the definition has, starting at bit 24: colours 0 and 2 alone give
    // 0x05000000.
    for (int c = 0; c < 3; ++c)
        if (def->colors[c])
            dyeWord |= 1u << (24 + c);
}

bool ItemRecord::IsDyeable() const {
    return !(colorFlags & (kColorWordWhole | kColorNoDye)) && dyeWord != 0;
}

void ItemRecord::Assign(const ItemRecord& other) {
    if (&other == this)
        return;
    // This has to come first: it zeroes extraValue, may clear the state flags and rebuilds the dye
    // word, and the lines below then put the source's values over those.
    SetProperties(other.modelId, other.charges, other.name, other.equipMask, other.ammoType, other.properties,
                  other.category, other.equipValue);
    itemId = other.itemId;
    baseId = other.baseId;
    stateFlags = other.stateFlags;
    minCondition = other.minCondition;
    fatigue = other.fatigue;
    condition = other.condition;
    count = other.count;
    value = other.value;
    grade = other.grade;
    unitSellPrice = other.unitSellPrice;
    extraValue = other.extraValue;
    colorFlags = other.colorFlags;
    // A whole colour word replaces the channel bits that this record's own definition just set.
    dyeWord = (other.colorFlags & kColorWordWhole) ? other.dyeWord : other.dyeWord | (dyeWord & kDyeChannelBits);
    crafter = other.crafter;
    // Released even when the source has no action, so that the old one does not survive the
    // assignment.
    ReleaseAction();
    if (other.action)
        CopyAction(*other.action);
    CopyExtras(other.modifierCount, other.modifierKeys.get(), other.modifierValues.get(), other.bonusDamage.get());
    apSpent = other.apSpent;
    apCap = other.apCap;
    damageAugments = other.damageAugments;
}

void ItemRecord::SetAction(int32_t actionId, int32_t value1, int32_t value2, const char* actionName, int32_t channel) {
    ReleaseAction();
    action.reset(new (std::nothrow) ItemAction{});
    if (!action)
        return;
    action->actionId = actionId;
    action->channel = channel;
    action->actionValue1 = value1;
    action->actionValue2 = value2;
    CopyText(action->actionName, sizeof action->actionName, actionName);
}

// The source must not be this record's own action, which is freed before the copy is made.
void ItemRecord::CopyAction(const ItemAction& source) {
    ReleaseAction();
    action.reset(new (std::nothrow) ItemAction(source));
}

// The bars are given the action's address while it is still valid; the memory is freed only after
// that.
void ItemRecord::ReleaseAction() {
    if (!action)
        return;
    ReleaseItemFromActionBars(action.get());
    action.reset();
}

// Takes ownership of both arrays, which must hold at least n entries. Old modifiers go first, so a
// refused call leaves the record with none. Capacity equals the count, so AddModifier fails until
// ReserveModifiers runs again.
void ItemRecord::SetModifiers(int32_t n, std::unique_ptr<int32_t[]> keys, std::unique_ptr<int32_t[]> values) {
    FreeModifiers();
    if (n <= 0 || !keys || !values)
        return;
    modifierKeys = std::move(keys);
    modifierValues = std::move(values);
    modifierCount = modifierCapacity = n;
}

// Discards the current modifiers. Capacity is set only once both arrays exist, which is why
// AddModifier needs no null test.
void ItemRecord::ReserveModifiers(int32_t n) {
    FreeModifiers();
    if (n <= 0)
        return;
    modifierKeys = NewArray(n);
    modifierValues = modifierKeys ? NewArray(n) : nullptr;
    if (!modifierValues) {
        modifierKeys.reset();
        return;
    }
    modifierCapacity = n;
}

// Duplicate keys are stored as separate entries. After reserving 2, a third call returns false and
// changes nothing.
bool ItemRecord::AddModifier(int32_t key, int32_t amount) {
    if (modifierCount >= modifierCapacity)
        return false;
    modifierKeys[size_t(modifierCount)] = key;
    modifierValues[size_t(modifierCount)] = amount;
    ++modifierCount;
    return true;
}

void ItemRecord::FreeModifiers() {
    modifierKeys.reset();
    modifierValues.reset();
    modifierCount = modifierCapacity = 0;
}

// Takes ownership. A table must hold kDamageTypes entries, since CopyExtras copies that many; null
// removes the bonus damage.
void ItemRecord::SetBonusDamage(std::unique_ptr<int32_t[]> table) {
    bonusDamage = std::move(table);
}

void ItemRecord::CopyExtras(int32_t n, const int32_t* keys, const int32_t* values, const int32_t* table) {
    // Reserving would free these blocks before they were read, so a call with the record's own
    // arrays does nothing.
    if ((keys && keys == modifierKeys.get()) || (table && table == bonusDamage.get()))
        return;  // the record's own blocks
    ReserveModifiers(keys && values ? n : 0);
    // The bound is the capacity, not n: it is 0 when an array was missing, n was not positive or
    // the allocation failed, so the sources are not read then.
    for (int32_t i = 0; i < modifierCapacity; ++i)
        AddModifier(keys[i], values[i]);
    if (!table) {
        bonusDamage.reset();
        return;
    }
    if (!bonusDamage)
        bonusDamage = NewArray(kDamageTypes);
    if (bonusDamage)
        std::memcpy(bonusDamage.get(), table, sizeof(int32_t) * kDamageTypes);
}

// The id may be the base id or the category. A minimum grade of 0 or less turns the grade test
// off. A matching record counts as at least one: count 0 gives 1, count 5 gives 5.
int32_t ItemRecord::CountMatching(int32_t id, int32_t minimumGrade) const {
    if (id != baseId && id != category)
        return 0;
    if (minimumGrade > 0 && grade < minimumGrade)
        return 0;
    return count > 1 ? count : 1;
}

// False does not mean there is no icon: the shared fallback and an icon whose dye could not be
// looked up also return false. An icon already held is overwritten, so LoadRecordIcon checks for
// one first.
bool ItemRecord::LoadIcon() {
    if (iconId == 0)
        return false;
    V3DTEXTURE* texture = LoadIconTexture("icons\\%d.dds", iconId);
    if (!texture)
        texture = LoadIconTexture("icons\\internal\\%d.dds", iconId);
    V3DBITMAP* bitmap = texture ? V3D_NewBitmap(texture, 64, 64) : nullptr;
    if (!bitmap) {
        // With no bitmap to hold it, the texture has to be released here.
        if (texture)
            V3D_ReleaseTexture(texture);
        // The fallback belongs to the skin, so it is marked as not owned and ReleaseIcon leaves it
        // alone.
        V3DMATLIB* skin = Skin();
        icon = skin ? V3D_MatLib_FindBitmap(skin, "icon_1") : nullptr;
        iconOwned = 0;
        return false;
    }
    icon = bitmap;
    iconOwned = 1;
    // The upper 16 bits of the model id carry the dye; the unsigned cast keeps a negative id from
    // spreading its sign.
    const uint32_t dye = uint32_t(modelId) >> 16;
    if (dye == 0)
        return true;
    V3DMATLIB* skin = Skin();
    V3DPALETTE* clothes = skin ? V3D_MatLib_FindPalette(skin, "clothes") : nullptr;
    // The limit keeps the palette index at 63 or below. The untinted icon stays in place and
    // owned.
    if (!clothes || dye >= 0x4000)
        return false;
    // Only the dye's high byte picks the entry: model id 0x05000010 gives dye 0x0500 and entry 5.
    const float* entry = clothes->colors[dye >> 8];
    // Scales a 0 to 1 colour part to 0 to 255 with rounding, so 0.5 becomes 128.
    auto part = [](float v) { return int(std::lround(v * 255.0f)); };
    if (V3DTEXTURE* tinted = V3D_CopyTextureTinted(texture, part(entry[0]), part(entry[1]), part(entry[2]))) {
        // The icon keeps only the tinted copy.
        V3D_ReleaseTexture(texture);
        icon->texture = tinted;
    }
    return true;
}

// A borrowed icon is left set. For an owned one the texture goes first, because its pointer is
// read from the bitmap.
void ItemRecord::ReleaseIcon() {
    if (!icon || !iconOwned)
        return;
    if (icon->texture)
        V3D_ReleaseTexture(icon->texture);
    V3D_FreeBitmap(icon);
    icon = nullptr;
    iconOwned = 0;
}

void ReleaseItemFromActionBars(const ItemAction* action) {
    if (action && ItemWindows().releaseBarAction)
        ItemWindows().releaseBarAction(action);
}

namespace {

ItemRecord* CopyRecord(const ItemRecord* source) {
    return source ? new (std::nothrow) ItemRecord(*source) : nullptr;
}

void FreeRecord(ItemRecord* record) {
    if (!record)
        return;
    record->ReleaseIcon();
    delete record;
}

// Success is judged by the icon pointer, not LoadIcon's result, so the fallback bitmap counts as
// loaded.
bool LoadRecordIcon(ItemRecord* record) {
    if (!record)
        return false;
    if (record->icon)
        return true;
    record->LoadIcon();
    return record->icon != nullptr;
}

bool RecordIconLoaded(const ItemRecord* record) {
    return record && record->icon;
}

// The UI manager's entry points: the item id and owner, the template, name and values, the values the message
// carries besides; a dyeable item takes the dye.
ItemRecord* MakeEntryRecord(const ItemEntryValues& v) {
    auto* r = new (std::nothrow) ItemRecord(v.itemId, v.owner);
    if (!r)
        return nullptr;
    // Runs before the assignments below because it resets extraValue, and before the dye test
    // because IsDyeable needs the channels it derives.
    r->SetProperties(v.templateId, v.charges, v.name, v.location, v.ammoType, v.properties, v.category, 0);
    r->count = v.count;
    r->condition = v.condition;
    r->minCondition = v.minCondition;
    r->stateFlags = v.stateFlags;
    r->value = v.value;
    r->grade = v.grade;
    r->extraValue = v.extraValue;
    r->fatigue = v.fatigue;
    r->crafter = v.crafter;
    if (r->IsDyeable())
        r->SetDye(v.dye);
    return r;
}

// Acts only when the owner matches and the item id differs. The held record keeps its own id, and
// carriesAction, which may be null, is written only on success.
bool RefreshHeldRecord(ItemRecord& held, const ItemEntryValues& v, bool* carriesAction) {
    if (held.baseId != v.owner || held.itemId == v.itemId)
        return false;
    held.count = v.count;
    held.condition = v.condition;
    held.value = v.value;
    if (carriesAction)
        *carriesAction = (held.properties & kItemHasAction) != 0;
    return true;
}

}  // namespace

// Fills the tables through which other code makes, copies and frees records, so it has to run
// before those entries are used.
void InstallItemRecordOps() {
    ItemRecordOpsLinks& ops = ItemRecordOps();
    ops.copy = CopyRecord;
    ops.free = FreeRecord;
    ops.loadIcon = LoadRecordIcon;
    ops.iconLoaded = RecordIconLoaded;
    ops.addCharges = [](ItemRecord* record, int32_t delta) {
        if (!record)
            return int32_t(0);
        // Adding in 64 bits avoids signed overflow. There is no floor at zero: 1 charge with a
        // delta of -3 gives -2.
        record->charges = int32_t(int64_t(record->charges) + delta);
        return record->charges;
    };
    ItemWindowLinks& windows = ItemWindows();
    windows.makeRecord = MakeEntryRecord;
    windows.refreshHeldRecord = RefreshHeldRecord;
}
