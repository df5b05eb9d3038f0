// The item tooltip's lines: the 32 steps of its content in their order, and the four layout operations.
#include "ui/items/tooltip_lines.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui/items/item_details.h"
#include "ui/items/item_record.h"
#include "ui/ui_shell.h"

// Turns an item's details and record into a list of placed lines, without touching a window.
// BuildTooltipLines runs its steps in a fixed order over one Builder, whose cursor and column
// count carry over from step to step, so each line's place depends on what came before it. A label
// leaves the cursor at the value column and needs a value or a list after it, and a list needs
// EndList to close its last row. Facts about the player, names and text sizes come through
// TooltipSources, with fallbacks for null entries. The cursor's last y becomes the height of the
// content.
const char* const kItemSlotNames[32] = {
    "HEAD",  "EYES", "EARS",  "MOUTH", "SHOULDERS", "shoulder", "CHEST",     "ARMS",    "WRISTS", "HANDS", "ARMS",
    "WRIST", "HAND", "WAIST", "GROIN", "THIGHS",    "SHINS",    "FEET",      "THIGH",   "SHIN",   "BACK",  "BACK",
    "back",  "BELT", "belt",  "LEGS",  "leg",       "PRIMARY",  "SECONDARY", "STORAGE", "",       ""};
// The index is shared by the damage, bonus damage and resist arrays, so the order here must match
// theirs.
const char* const kDamageTypeNames[20] = {"Slashing", "Piercing", "Crushing",  "Fire",      "Cold",
                                          "Acid",     "Chemical", "Radiation", "Ballistic", "Poison",
                                          "Sonic",    "Laser",    "Explosive", "Plasma",    "Electric",
                                          "Psionic",  "EMP",      "Gamma",     "Gas",       "Disease"};

namespace {

// Slots that repeat another slot's name, left out of the slot line and the required-slot count.
constexpr uint32_t kDuplicateSlots = 0x154c1c20u;
// Narrower than the mask above: bits 22, 24, 26 and 28 stay in. Bit 28 has to, because the
// two-handed test looks for SECONDARY beside PRIMARY.
constexpr uint32_t kRequiredIgnored = 0x000c1c20u;
// Bits 21 to 28; one of them in the slot mask picks resource 111 over 112 for the fatigue bonus.
constexpr uint32_t kTooltipWeaponSlots = 0x1fe00000u;
constexpr int32_t kPrimary = 27, kSecondary = 28;
// The one attribute id whose name comes from resource 1051 instead of the attribute list.
constexpr int32_t kRangedDefense = 35;

// Results longer than 511 characters are cut to fit the buffer.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A string resource; "Unknown String: %08X" when the table lacks it.
std::string Resource(int32_t id) {
    const char* text = UiShellCall::StringResource(id);
    return text ? std::string(text) : Format("Unknown String: %08X", uint32_t(id));
}

// The cursor and the lines placed so far. Rows are 20 apart, x 2 starts a row and x 110 is the
// second column; ColumnEntry tests for exactly these two positions. The sources are held by
// reference and must outlive the builder.
class Builder {
public:
    Builder(const TooltipSources& s) : s_(s) {}

    int32_t Width(const std::string& text) const {
        return s_.textWidth ? s_.textWidth(text.c_str()) : int32_t(text.size()) * 6;
    }
    int32_t Height(const std::string& text, int32_t width) const {
        return s_.textHeight ? s_.textHeight(text.c_str(), width) : 18;
    }
    // The returned reference points into the vector, so it holds only until the next Put, which
    // may move the lines. Callers set role, style or position on it at once.
    TooltipLine& Put(const std::string& text, TooltipColour colour, int32_t x, int32_t y, int32_t width) {
        TooltipLine line;
        line.text = text;
        line.colour = colour;
        line.x = x, line.y = y, line.width = width;
        out_.lines.push_back(line);
        return out_.lines.back();
    }

    // The value takes the rest of the row up to x 288: 178 pixels after a label, 286 on its own.
    // The cursor then returns to the start of the next row.
    TooltipLine& ValueLine(const std::string& text, TooltipColour colour) {
        TooltipLine& line = Put(text, colour, x_, y_, 288 - x_);
        x_ = 2;
        y_ += 20;
        return line;
    }
    void Label(const std::string& text) {
        // An odd column list under a label has already moved to a fresh row when EndList skips one
        // more, so that row is taken back. With a label at y 100 and three entries, the third
        // leaves y at 120 + 20 = 140, EndList makes it 160, and the next label goes back to 140.
        if (columns_ % 2)
            y_ -= 20;
        const int32_t w = Width(text);
        Put(text, TooltipColour::kLabel, x_, y_, w < 228 ? w : 228);
        x_ = 110;
        columns_ = 0;
    }
    TooltipLine& Labelled(const std::string& label, const std::string& value) {
        Label(label);
        return ValueLine(value, TooltipColour::kValue);
    }
    void ColumnEntry(const std::string& text, TooltipColour colour) {
        const int32_t w = Width(text);
        TooltipLine& line = Put(text, colour, x_, y_, w);
        if (x_ == 2) {
            x_ = 110;
            // An entry this wide would run into the second column, so it gets the row to itself,
            // drawn from x 110. It counts twice, as if both cells were filled, which keeps the odd
            // or even test in Label right.
            if (w > 120) {
                line.x = 110;
                x_ = 2;
                y_ += 20;
                ++columns_;
            }
        } else if (x_ == 110) {
            x_ = 2;
            y_ += 20;
        }
        ++columns_;
    }
    void FlowEntry(const std::string& text, TooltipColour colour) {
        const int32_t w = Width(text);
        TooltipLine& line = Put(text, colour, x_, y_, w);
        x_ += w + 2;
        // The line is placed first and moved if it ran over. At x 200 a text 100 wide takes the
        // cursor to 302, so the line goes to x 2 one row down and the cursor ends at 102.
        if (x_ > 286) {
            x_ = 2;
            y_ += 20;
            line.x = 2, line.y = y_;
            x_ += w;
        }
    }
    // A 12-pixel square, one pixel below the row's top, with a gap of 6 before the next one. The
    // row stays open, so the caller has to close it with EndList.
    void Swatch(const uint8_t rgb[3]) {
        TooltipLine& line = Put("", TooltipColour::kSwatch, x_, y_ + 1, 12);
        line.kind = TooltipLine::kSwatch;
        line.height = 12;
        std::memcpy(line.rgb, rgb, 3);
        x_ += 18;
    }
    // Moves on as if the last row were still open; after an odd column list, the next Label takes
    // the extra row back.
    void EndList() {
        y_ += 20;
        x_ = 2;
    }
    // A wrapped text 250 wide at the cursor; the cursor goes below it.
    TooltipLine& Wrapped(const std::string& text, int32_t role) {
        // The height is measured at the same width the line is given, since the cursor moves down
        // by it plus 20. The cursor's x is not changed, so calls belong at the start of a row.
        const int32_t h = Height(text, 250);
        TooltipLine& line = Put(text, TooltipColour::kValue, x_, y_, 250);
        line.kind = TooltipLine::kWrapped;
        line.height = h;
        line.role = role;
        y_ += h + 20;
        return line;
    }

    // A list of texts: one as a labelled value, more as a label and two columns.
    void Listed(const std::string& one, const std::string& many, const std::vector<std::string>& texts) {
        // An empty list writes nothing, not even its label.
        if (texts.empty())
            return;
        if (texts.size() == 1) {
            Labelled(one, texts[0]);
            return;
        }
        Label(many);
        for (const std::string& t : texts)
            ColumnEntry(t, TooltipColour::kValue);
        EndList();
    }

    const char* AttributeName(int32_t id) const {
        // Unknown names become an empty text, so the formats and the comparison with "LEVEL" never
        // receive null.
        const char* name = s_.attributeName ? s_.attributeName(id) : nullptr;
        return name ? name : "";
    }

    const TooltipSources& s_;
    TooltipContent out_;
    int32_t x_ = 2, y_ = 2;
    int32_t columns_ = 0;
};

// Takes tenths of a second: 25 gives "2.5 seconds".
std::string SecondsText(int32_t tenths) {
    return Format("%0.1f seconds", tenths * 0.1);
}

}  // namespace

// Each step only appends, so moving or adding one shifts all the lines below it. Some results are
// used again later: the slot mask of step 7 in steps 8 and 17, ammoShown of step 13 in step 15,
// and the damage total of step 18 in the damage per second.
TooltipContent BuildTooltipLines(const ItemDetails& d, const ItemTooltipInfo& info, const char* descriptionOverride,
                                 bool categoryFlag, const char* prefix, const TooltipSources& s) {
    Builder b(s);
    using C = TooltipColour;
    // 2-3. Prefix and name.
    if (prefix && prefix[0])
        b.ValueLine(prefix, C::kValue).role = kRolePrefix;
    TooltipLine& name = b.ValueLine(d.name, C::kTitle);
    name.style = 2;
    name.role = kRoleName;
    // 4. Description.
    b.Wrapped(descriptionOverride && descriptionOverride[0] ? descriptionOverride : d.description, kRoleDescription);
    // 5. Restrictions.
    const uint32_t f = d.itemFlags;
    auto restriction = [&](bool on, int32_t id) {
        if (on)
            b.ValueLine(Resource(id), C::kValue);
    };
    // The no-trade line takes the place of the no-drop line, which otherwise appears only where
    // ground drops are on.
    if (f & kDetailNoTrade)
        restriction(true, 7);
    else
        restriction(s.groundDrops && (f & kDetailNoDrop), 9);
    restriction(f & kDetailNoDestroy, 8);
    restriction(f & kDetailConsumable, 11);
    restriction(f & kDetailNoPack, 12);
    restriction(f & kDetailNoSell, 13);
    restriction(f & kDetailMission, 14);
    restriction(f & kDetailAugmentable, 1080);
    if (f & kDetailAttunes)
        restriction(true, (info.stateFlags & kStateAttuned) ? 16 : 15);
    restriction(info.stateFlags & kStatePrecious, 102);
    restriction(f & kDetailTradeskill, 10);
    // With both bits set, optimized wins, here and again in the fatigue bonus.
    if (info.stateFlags & (kStateUpgraded | kStateOptimized))
        restriction(true, (info.stateFlags & kStateOptimized) ? 110 : 109);
    // 6. Knowledge.
    if (d.knowledgeId != 0) {
        // Without a source to ask, the knowledge counts as not learned.
        if (s.knowsKnowledge && s.knowsKnowledge(d.knowledgeId))
            b.ValueLine("You have learned this knowledge.", C::kValue);
        else
            b.ValueLine("You haven't learned this knowledge", C::kRed);
    }
    // 7. Slots.
    const uint32_t slots = uint32_t(d.slotMask) & ~kDuplicateSlots;
    {
        std::vector<std::string> names;
        for (int bit = 0; bit < 32; ++bit)
            if (slots & (1u << bit))
                names.push_back(kItemSlotNames[bit]);
        b.Listed(Resource(20), Resource(20), names);
    }
    // 8. Required slots; a primary with a secondary is one two-handed slot.
    if (d.requiredSlots != 0 && uint32_t(d.requiredSlots) != slots) {
        const uint32_t required = uint32_t(d.requiredSlots) & ~kRequiredIgnored;
        const bool twoHanded = (required & (1u << kPrimary)) && (required & (1u << kSecondary));
        std::vector<std::string> names;
        for (int bit = 0; bit < 32; ++bit) {
            // A two-handed item drops SECONDARY and renames PRIMARY, so the pair adds one name. If
            // nothing else is required, the list has one entry and takes the label for a single
            // slot.
            if (!(required & (1u << bit)) || (twoHanded && bit == kSecondary))
                continue;
            names.push_back(twoHanded && bit == kPrimary ? "2 HANDED" : kItemSlotNames[bit]);
        }
        b.Listed(Resource(21), Resource(17), names);
    }
    // 9. Crafter.
    if (!info.crafter.IsNull()) {
        // An unknown player leaves the value empty, but the line keeps its place and its role.
        const char* crafter = s.playerName ? s.playerName(info.crafter) : nullptr;
        b.Labelled("Crafted by: ", crafter ? crafter : "").role = kRoleCrafter;
    }
    // 10. Dye.
    if (info.dyeWord > kDyeIndexBits) {
        b.Label("Custom Color: ");
        bool drawn = false;
        for (int c = 0; c < 3; ++c) {
            // The low 24 bits hold three 8-bit palette indices, and bit 24 + c says whether index
            // c is used. For 0x05000A03, index 3 is drawn, 0x0A is skipped because bit 25 is
            // clear, and the third is skipped because its index is 0.
            const int32_t index = int32_t((info.dyeWord >> (8 * c)) & 0xFF);
            if (!(info.dyeWord & (1u << (24 + c))) || index == 0)
                continue;
            uint8_t rgb[3] = {255, 255, 255};
            // A missing palette entry is drawn white; setting all three parts again also undoes
            // anything a failed lookup wrote.
            if (!s.customColour || !s.customColour(index, rgb))
                rgb[0] = rgb[1] = rgb[2] = 255;
            b.Swatch(rgb);
            drawn = true;
        }
        // Swatches leave the row open, while the "Default" value closes its own.
        if (drawn)
            b.EndList();
        else
            b.ValueLine("Default", C::kValue);
    }
    // 11-12. Level and weight.
    if (d.itemLevel != 0)
        b.Labelled("Item Level: ", Format("%d", d.itemLevel));
    // The weight is divided by 1000 and printed without trailing zeros, so 1500 reads "1.5 kg".
    // This line appears even for a weight of 0.
    b.Labelled(Resource(19), Format("%.6g kg", d.weight / 1000.0));
    // 13. Ammunition type.
    bool ammoShown = false;
    if (d.ammoType != 0 && s.ammoTypeName) {
        if (const char* ammo = s.ammoTypeName(d.ammoType)) {
            b.Labelled(Resource(22), ammo);
            ammoShown = true;
        }
    }
    // 14. Category.
    if (categoryFlag)
        b.Labelled(d.requiredSlots != 0 ? "Category: " : "Also counts as: ", d.category);
    // 15. Charges.
    if (d.ammoCapacity >= 2) {
        // With charges left the value is a pair such as "12/30"; with none it is the capacity
        // alone, "30". The label depends on whether the ammunition type was named above.
        b.Labelled(Resource(ammoShown ? 23 : 24),
                   info.charges != 0 ? Format("%d/%d", info.charges, d.ammoCapacity) : Format("%d", d.ammoCapacity));
    } else if (ammoShown) {
        // A single charge in a stack means the stack size is the amount: charges 1 and count 50
        // show 50, while charges 20 and count 3 show 20.
        const int32_t n = info.charges == 1 && info.count != 0 ? info.count : info.charges;
        if (n >= 1)
            b.Labelled(Resource(23), Format("%d", n));
    }
    // 16. Condition.
    if (info.condition != 0 || info.minCondition != 0) {
        b.Labelled(Resource(38), Format("%d", info.condition));
        b.Labelled(Resource(39), Format("%d", info.minCondition));
    }
    // 17. Fatigue.
    if (info.fatigue != kNoFatigue && s.dataVersion > 25) {
        std::string value = Format("%d ", info.fatigue);
        if ((info.stateFlags & (kStateUpgraded | kStateOptimized)) && slots != 0) {
            const int32_t percent = (info.stateFlags & kStateOptimized) ? 10 : 5;
            // Resources 111 and 112 are themselves formats and receive one integer, the
            // percentage.
            value += Format(Resource((slots & kTooltipWeaponSlots) ? 111 : 112).c_str(), percent);
        }
        b.Labelled("Fatigue:", value);
    }
    // 18. Damage: the details' values, then the bonus percentages of the base total.
    int32_t total = 0;
    {
        // Counts the filled entries of both arrays, so a type with base and bonus damage counts
        // twice and goes to the list. The short form is only for a single base value; a lone bonus
        // takes the list too.
        int nonZero = 0, lastIndex = -1;
        bool lastIsBonus = false;
        for (int i = 0; i < 20; ++i) {
            if (d.damage[i])
                ++nonZero, lastIndex = i, lastIsBonus = false;
            if (info.bonusDamage && info.bonusDamage[i])
                ++nonZero, lastIndex = i, lastIsBonus = true;
        }
        if (nonZero == 1 && !lastIsBonus) {
            total = d.damage[lastIndex];
            b.Labelled(Resource(25), Format("%d %s", total, kDamageTypeNames[lastIndex]));
        } else if (nonZero >= 1) {
            b.Label(Resource(25));
            for (int i = 0; i < 20; ++i)
                if (d.damage[i]) {
                    b.ColumnEntry(Format("%d %s", d.damage[i], kDamageTypeNames[i]), C::kValue);
                    total += d.damage[i];
                }
            int32_t bonusTotal = 0;
            for (int i = 0; info.bonusDamage && i < 20; ++i)
                if (info.bonusDamage[i]) {
                    // Each bonus is a percentage of the base total alone, which is why the bonuses
                    // are summed apart and added after the loop. A base of 50 with bonuses of 15
                    // and 10 gives 7 and 5, each cut to a whole number, and a total of 62. The
                    // 64-bit product keeps large values from overflowing.
                    const int32_t amount = int32_t(int64_t(info.bonusDamage[i]) * total / 100);
                    b.ColumnEntry(Format("%d %s", amount, kDamageTypeNames[i]), C::kBonus);
                    bonusTotal += amount;
                }
            total += bonusTotal;
            b.EndList();
        }
    }
    // 19-21. Rate, scope, effect.
    if (d.attackRate > 1)
        b.Labelled(Resource(26), Format("%d", d.attackRate));
    if (d.scopeMagnifier != 0)
        b.Labelled(Resource(40), Format("%0.1fX", d.scopeMagnifier * 0.1));
    if (d.effectName[0]) {
        b.Labelled(Resource(41), d.effectName);
        if (d.effectText[0])
            b.Wrapped(d.effectText, kRoleEffectText);
        if (d.effectTrigger != 0) {
            const int32_t trigger = d.effectTrigger;
            // Triggers 1 to 3 map to resources 43 to 45; other values leave the text after the
            // label empty.
            b.Labelled(Resource(42), trigger >= 1 && trigger <= 3 ? Resource(42 + trigger) : std::string());
        }
        if (d.chargeTime != 0)
            b.Labelled(Resource(46), SecondsText(d.chargeTime));
    }
    // 22-24. Delay, damage per second, reload.
    if (d.delay != 0)
        b.Labelled(Resource(36), SecondsText(d.delay));
    if (total > 0) {
        double divisor = d.delay / 10.0;
        if (d.reload != 0 && d.ammoCapacity != 0) {
            const double reload = d.reload / 10.0;
            // The average time per shot over a full load: all shots but one wait the delay, and
            // one waits for the reload. A delay of 1 s, a reload of 2 s and a capacity of 10 give
            // 1 + 0.2 - 0.1 = 1.1 s, so 55 damage shows as 50.0.
            divisor = divisor + reload / d.ammoCapacity - divisor / d.ammoCapacity;
        }
        // No attack time, no rate: the line is left out rather than dividing by nothing.
        if (divisor > 0)
            b.Labelled("DPS:", Format("%0.1f", total / divisor));
    }
    if (d.reload != 0)
        b.Labelled(Resource(37), SecondsText(d.reload));
    // 25-26. Range and resists.
    if (d.maxRange != 0)
        b.Labelled("Max Range:", Format("%dm", d.maxRange / 100));
    {
        // Only positive resists are listed; zero and negative ones are left out.
        std::vector<std::string> resists;
        for (int i = 0; i < 20; ++i)
            if (d.resists[i] > 0)
                resists.push_back(Format("%s +%d", kDamageTypeNames[i], d.resists[i]));
        b.Listed(Resource(27), Resource(27), resists);
    }
    // 27-28. Skills: a lone one by name, several with their shares.
    auto skills = [&](const ItemPairList& list, int32_t oneId, int32_t manyId, bool withValue) {
        if (list.count == 0)
            return;
        // Only the attack skills can show a number after the lone name, and only when it is not 0.
        if (list.count == 1) {
            const char* skill = b.AttributeName(list.keys[0]);
            b.Labelled(Resource(oneId),
                       withValue && d.attackSkillValue != 0 ? Format("%s %d", skill, d.attackSkillValue) : skill);
            return;
        }
        b.ValueLine(Resource(manyId), C::kLabel);
        for (uint32_t i = 0; i < list.count; ++i) {
            // Shares are cut to whole percents, so three equal ones read 33 each and add up to 99.
            // A total of 0 gives 0 instead of a division by zero.
            const int32_t share = list.total > 0 ? int32_t(int64_t(list.values[i]) * 100 / list.total) : 0;
            b.ColumnEntry(Format("%s (%d%%)", b.AttributeName(list.keys[i]), share), C::kValue);
        }
        b.EndList();
    };
    skills(d.attackSkills, 28, 29, true);
    skills(d.defenseSkills, 30, 31, false);
    // 29. Requirements, red when the player's own value falls short.
    if (d.requirements.count > 0) {
        std::vector<std::pair<std::string, C>> entries;
        for (uint32_t i = 0; i < d.requirements.count; ++i) {
            const int32_t id = d.requirements.keys[i], needed = d.requirements.values[i];
            const char* attribute = b.AttributeName(id);
            const bool level = std::strcmp(attribute, "LEVEL") == 0;
            // The level is recognised by its attribute name and compared with the player's level;
            // other requirements use the value without bonuses. Without that source the player's
            // value is 0, so any positive requirement turns red.
            const int32_t have = level ? s.playerLevel : s.attributeBase ? s.attributeBase(id) : 0;
            entries.push_back(
                {Format("%s %d", level ? "Player Level " : attribute, needed), have < needed ? C::kRed : C::kValue});
        }
        if (entries.size() == 1) {
            b.Label(Resource(32));
            b.ValueLine(entries[0].first, entries[0].second);
        } else {
            b.Label(Resource(33));
            for (const auto& [text, colour] : entries)
                b.FlowEntry(text, colour);
            b.EndList();
        }
    }
    // 30. Modifiers: the details' own, then the item's augmentations.
    {
        std::vector<std::pair<std::string, C>> entries;
        auto attribute = [&](int32_t id) {
            return id == kRangedDefense ? Resource(1051) : std::string(b.AttributeName(id));
        };
        for (uint32_t i = 0; i < d.modifiers.count; ++i) {
            const int32_t v = d.modifiers.values[i];
            // Negative values bring their own minus sign, so only positive ones are given a sign.
            entries.push_back(
                {Format("%s%d %s", v > 0 ? "+" : "", v, attribute(d.modifiers.keys[i]).c_str()), C::kValue});
        }
        // The augmentation loop needs both arrays; a pair with a zero key or a zero value is
        // skipped.
        for (int32_t i = 0; info.modifierKeys && info.modifierValues && i < info.modifierCount; ++i) {
            const int32_t key = info.modifierKeys[i], v = info.modifierValues[i];
            if (key != 0 && v != 0)
                entries.push_back({Format("+%d %s", v, attribute(key).c_str()), C::kBonus});
        }
        if (entries.size() == 1) {
            b.Label(Resource(34));
            b.ValueLine(entries[0].first, entries[0].second);
        } else if (!entries.empty()) {
            b.Label(Resource(35));
            for (const auto& [text, colour] : entries)
                b.FlowEntry(text, colour);
            b.EndList();
        }
    }
    // 31. Debug ids.
    if (s.debugIds) {
        b.Labelled("Item ID:", Format("%d", info.itemId));
        b.Labelled("Base Item ID:", Format("%d", d.baseId));
        b.Labelled("Model ID:", Format("%d", d.modelId));
    }
    // The cursor stands where the next line would start, so the height includes the gap below the
    // last one.
    b.out_.height = b.y_;
    return b.out_;
}
