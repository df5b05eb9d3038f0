// Writers of the item messages' bodies.
#include "tools/item_message_writer.h"

namespace zxtest {

namespace {

// Writes the number of pairs as a 32-bit count, then both halves of each pair in list order; an
// empty list still writes its zero count.
void Pairs(MessageBuilder& m, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    m.I32(int32_t(pairs.size()));
    for (const auto& [a, b] : pairs)
        m.I32(a).I32(b);
}

// Builds a mask with one bit for each type index, then writes the values lowest index first so
// that a reader can match them to the set bits. Indices must lie in 0..31 and be distinct, as a
// repeat would set one bit but write two values. For example (3, 50), (0, 10) gives mask 9, then
// 10, 50.
void Masked(MessageBuilder& m, const std::vector<std::pair<int, int32_t>>& values) {
    uint32_t mask = 0;
    for (const auto& v : values)
        mask |= 1u << v.first;
    m.U32(mask);
    // Ascending type order, whatever the order given.
    for (int i = 0; i < 32; ++i)
        for (const auto& v : values)
            if (v.first == i)
                m.I32(v.second);
}

// An id of 0 stands for no action and ends the group, so the two values and the name are left out.
void Action(MessageBuilder& m, int32_t id, int32_t v1, int32_t v2, const std::string& name) {
    m.I32(id);
    if (id != 0)
        m.I32(v1).I32(v2).Str(name);
}

// Modifiers, the stat flag and its 20 values, then the three augmentation values.
void Augments(MessageBuilder& m, const std::vector<std::pair<int32_t, int32_t>>& modifiers,
              const std::vector<int32_t>& bonus, int32_t a, int32_t b, int32_t c) {
    Pairs(m, modifiers);
    // Only this flag tells a reader whether bonus values follow; their number is not written, so
    // the list must hold the full set or nothing.
    m.I32(bonus.empty() ? 0 : 1);
    for (int32_t v : bonus)
        m.I32(v);
    m.I32(a).I32(b).I32(c);
}

}  // namespace

void WriteDefineItem(MessageBuilder& m, const DefineItemBody& b, int v) {
    m.Str(b.name);
    if (v >= 12 && v <= 25)
        m.U8(0).U8(0);
    m.Str(b.description).I32(b.slotMask).I32(b.requiredSlots).I32(b.weight).U32(b.itemFlags).I32(b.reserved);
    if (v >= 12)
        m.I32(b.itemLevel);
    // The present word goes out as the caller set it and is not derived from the fields: a filled
    // field with a clear bit is dropped, and a set bit with untouched fields writes their
    // defaults. The groups follow in ascending bit order.
    m.U32(b.present);
    if (b.present & 0x1)
        m.I32(b.ammoCapacity).I32(b.ammoType);
    if (b.present & 0x2) {
        Masked(m, b.damage);
        m.I32(b.attackRate);
    }
    if (b.present & 0x4)
        Masked(m, b.resists);
    if (b.present & 0x8)
        Pairs(m, b.attackSkills);
    if (b.present & 0x10)
        Pairs(m, b.defenseSkills);
    if (b.present & 0x20)
        Pairs(m, b.requirements);
    if (b.present & 0x40)
        Pairs(m, b.modifiers);
    if (b.present & 0x80)
        m.I32(b.delay);
    if (b.present & 0x100)
        m.I32(b.reload);
    if (b.present & 0x200)
        m.I32(b.scope);
    if (b.present & 0x400) {
        m.U32(b.triggerBits).Str(b.effectName).Str(b.effectText).I32(b.chargeTime);
        if (v >= 29)
            m.I32(b.knowledgeId);
    }
    if (b.present & 0x800)
        m.U16(b.maxRange);
    if (b.present & 0x1000)
        m.I32(b.categoryFlag).Str(b.category);
    if (b.present & 0x4000)
        m.I32(b.attackSkillValue);
    if (b.present & 0x10000)
        m.I32(b.extra);
}

void WritePackEntry(MessageBuilder& m, const PackEntry& e, int v) {
    m.U8(e.slot).I32(e.itemId);
    // An empty slot ends here, after the slot byte and the zero id.
    if (e.itemId == 0)
        return;
    m.I32(e.baseId).Str(e.name).I32(e.model).I32(e.charges).I32(e.ammoType).I32(e.location).U32(e.properties);
    if (v >= 30)
        m.U32(e.valueF);
    if (e.properties & 0x4000)
        Action(m, e.actionId, e.actionValue1, e.actionValue2, e.actionName);
    m.U8(e.condition).U8(e.minCondition).U16(e.count).U32(e.stateFlags).I32(e.category).I32(e.value);
    m.U16(e.grade).U16(e.fatigue).I32(e.extraValue);
    if (v >= 30)
        m.U32(e.dye1);
    if (v >= 31)
        m.U32(e.crafterLow).U32(e.crafterHigh).U32(e.dye2);
    // Both the version and the property bit are needed; at version 31 the bit still goes out in
    // the properties, but no block follows it.
    if (v >= 32 && (e.properties & 0x10000000))
        Augments(m, e.modifiers, e.bonusDamage, e.apSpent, e.apCap, e.damageAugments);
}

void WriteGearEntry(MessageBuilder& m, const GearEntry& e, int v) {
    m.U8(e.slot).I32(e.itemId);
    if (e.itemId == 0)
        return;
    m.I32(e.baseId).Str(e.name).I32(e.model).I32(e.charges).I32(e.equipMask).I32(e.ammoType).I32(e.category);
    m.U32(e.properties).U8(e.loaded);
    // The loaded byte is written for each slot, but the ammunition details follow it only in slot
    // 27.
    if (e.loaded && e.slot == 27)
        m.U8(e.ammoKind).U16(e.ammoCount).I32(e.ammoId);
    if (e.properties & 0x4000)
        Action(m, e.actionId, e.actionValue1, e.actionValue2, e.actionName);
    m.I32(0);  // value R
    m.U8(e.condition).U8(e.minCondition).U16(e.count).U32(e.stateFlags).I32(e.equipValue).I32(0);
    // The layouts differ in size as well as order: two 32-bit words below version 26, two 16-bit
    // ones from there on, where the grade keeps only its low 16 bits.
    if (v < 26)
        m.I32(0).I32(e.grade);
    else
        m.U16(e.fatigue).U16(uint16_t(e.grade));
    m.I32(e.extraValue);
    if ((e.slot == 27 || e.slot == 28) && v > 20)
        m.U16(e.handValue);
    if (v > 30)
        m.U32(e.crafterLow).U32(e.crafterHigh).U32(e.dye);
    if (v >= 32 && (e.properties & 0x10000000))
        Augments(m, e.modifiers, e.bonusDamage, e.apSpent, e.apCap, e.damageAugments);
}

}  // namespace zxtest
