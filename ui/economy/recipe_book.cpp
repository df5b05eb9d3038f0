// The recipe book: records by id, the held-items map and its pack counts, craftability and the skill tab order.
#include "ui/economy/recipe_book.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/ini_file.h"

namespace {

// From this data version on, a precious item counts for a group only when the group is a tool.
constexpr int32_t kGroupPreciousVersion = 24;

// A record with count 0 stands for one item, so it adds 1 to the held counts; a count of 20 adds
// 20.
int32_t StackCount(const ItemRecord& r) {
    return r.count ? r.count : 1;
}

bool Precious(const ItemRecord& r) {
    return (r.stateFlags & kStatePrecious) != 0;
}

// The sum is made in 64 bits, so a count near INT32_MAX cannot overflow before the clamp. Removing
// more than is known stops at zero: held 3 with delta -5 gives 0, not -2.
int32_t AddHeld(int32_t held, int32_t delta) {
    const int64_t sum = int64_t(held) + delta;
    return int32_t(std::clamp<int64_t>(sum, 0, INT32_MAX));
}

}  // namespace

// A binary search, so records_ must stay sorted by id. With ids 3, 7 and 9, id 7 gives 1, id 8
// gives 2 and id 10 gives 3, the size. Callers therefore check the bound and the id before they
// use the index.
size_t RecipeBook::Position(int32_t id) const {
    auto at =
        std::lower_bound(records_.begin(), records_.end(), id, [](const Keyed& k, int32_t v) { return k.id < v; });
    return size_t(at - records_.begin());
}

// The caller's pointer is moved from on success alone; on false it still owns the record.
// Inserting shifts the Keyed elements but not the records themselves, so pointers to records
// already in the book stay good.
bool RecipeBook::Insert(std::unique_ptr<RecipeRecord>& record) {
    if (!record || records_.size() >= kMaxRecipes)
        return false;
    const int32_t id = record->id;
    const size_t at = Position(id);
    // One search answers both questions: whether the id is known, and where a new one goes to keep
    // the order.
    if (at < records_.size() && records_[at].id == id)
        return false;
    records_.insert(records_.begin() + std::ptrdiff_t(at), Keyed{id, std::move(record)});
    return true;
}

// The book keeps ownership of the returned record. The pointer lasts until Clear.
RecipeRecord* RecipeBook::Find(int32_t id) const {
    const size_t at = Position(id);
    return at < records_.size() && records_[at].id == id ? records_[at].record.get() : nullptr;
}

// The links of the records point into held_, so both are emptied together. Pointers to records or
// entries kept elsewhere dangle afterwards, and the window drops its own first.
void RecipeBook::Clear() {
    records_.clear();
    held_.clear();
}

RecipeSlot* RecipeBook::FindHeldEntry(int32_t id) const {
    auto it = held_.find(id);
    return it == held_.end() ? nullptr : it->second.get();
}

// Finds or creates. An entry that exists comes back unchanged: tool and level are used for a new
// one alone.
RecipeSlot* RecipeBook::Entry(int32_t id, bool tool, int32_t level, bool* created) {
    *created = false;
    if (RecipeSlot* e = FindHeldEntry(id))
        return e;
    auto entry = std::make_unique<RecipeSlot>();
    entry->item.baseId = id;
    entry->item.grade = level;
    entry->item.value = 1;  // new: no pack count has reached it
    entry->tool = tool ? 1 : 0;
    RecipeSlot* raw = entry.get();
    held_.emplace(id, std::move(entry));
    *created = true;
    return raw;
}

// Makes sure each used slot has an entry, links the slot to it, and gathers the ids that were new.
// Entries are shared between recipes, so those that existed before are not listed for the recount.
void RecipeBook::RegisterSlots(RecipeRecord& record, bool inWorld) {
    std::vector<int32_t> added;
    for (int i = 0; i < kRecipeSlots; ++i) {
        RecipeSlot& slot = record.slots[i];
        if (slot.item.baseId == 0)
            continue;
        bool created = false;
        // A component with a group also gets an entry under the group id. Through it, pack items
        // with other ids of the same group are noticed and counted.
        if (!record.IsTool(i) && slot.item.category != 0) {
            Entry(slot.item.category, slot.tool != 0, slot.item.grade, &created);
            if (created)
                added.push_back(slot.item.category);
        }
        RecipeSlot* entry = Entry(slot.item.baseId, slot.tool != 0, slot.item.grade, &created);
        if (created)
            added.push_back(slot.item.baseId);
        // Recipes can share one tool entry; registering keeps the higher grade, so 10 followed by
        // 30 leaves 30.
        if (record.IsTool(i))
            entry->item.grade = std::max(entry->item.grade, slot.item.grade);
        record.links[i] = entry;
    }
    // Outside the world nothing is counted here. The new entries keep their mark (value 1) until a
    // count reaches them.
    if (inWorld && !added.empty())
        RecountFromPack(added, false);
}

void RecipeBook::OnPackItemChanged(const ItemRecord& item, int32_t delta, bool force, bool skipTools, bool inWorld) {
    if ((!inWorld && !force) || item.baseId == 0)
        return;
    // Category 0 means the item has no group, so it must not be looked up as an id.
    CountItem(item, delta, force, skipTools, FindHeldEntry(item.baseId),
              item.category != 0 ? FindHeldEntry(item.category) : nullptr);
}

// One change moves two counts: the item's own entry and its group's. With 3 held of the item and
// 10 of the group, a delta of 5 gives 8 and 15. A refused base entry ends the call before the
// group is touched.
void RecipeBook::CountItem(const ItemRecord& item, int32_t delta, bool force, bool skipTools, RecipeSlot* base,
                           RecipeSlot* group) {
    // An entry refuses the item in two cases: it is a tool entry and tools are skipped, or the
    // count is forced, the item is precious and the entry is not a tool.
    auto refused = [&](const RecipeSlot* e) {
        return (skipTools && e->tool) || (force && Precious(item) && !e->tool);
    };
    if (base) {
        if (refused(base))
            return;
        base->item.itemId = item.itemId;
        // Clears the new mark. A later recount that is not forced then passes this entry by unless
        // its id is listed, which keeps the same stack from being counted twice.
        base->item.value = 0;
        base->held = AddHeld(base->held, delta);
        if (base->item.category == 0)
            base->item.category = item.category;
    } else if (group && !refused(group)) {
        bool created = false;
        // An item known through its group alone gets an entry of its own. Adding to the map may
        // rehash it, but group stays valid because the entries live on the heap.
        RecipeSlot* e = Entry(item.baseId, group->tool != 0, item.grade, &created);
        e->item.category = item.category;
        e->item.itemId = item.itemId;
        e->item.value = 0;
        // A first change that is a removal starts the entry at 0: delta -3 gives 0, delta 4 gives
        // 4.
        e->held = std::max(delta, 0);
    }
    if (group && !refused(group)) {
        group->held = AddHeld(group->held, delta);
        // Read afresh from the pack instead of raised, so the level also falls when the best tool
        // is gone. The pack has to hold its new contents by the time of this call.
        if (group->tool)
            group->item.grade = BestToolLevel(item.category);
    }
}

bool RecipeBook::IsRecipeItem(const ItemRecord& item) const {
    return (item.baseId != 0 && FindHeldEntry(item.baseId)) || (item.category != 0 && FindHeldEntry(item.category));
}

// An item matches by its own id or by its group. Matching tools of grade 10 and 25 give 25.
int32_t RecipeBook::BestToolLevel(int32_t id) const {
    int32_t best = 0;
    const int32_t n = sources_ ? sources_->PackSlotCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        const ItemRecord* r = sources_->PackItem(i);
        if (r && r->baseId != 0 && (r->baseId == id || r->category == id))
            best = std::max(best, r->grade);
    }
    return best;
}

void RecipeBook::RecountFromPack(const std::vector<int32_t>& ids, bool force) {
    // Returns before any count is zeroed, so without sources the old counts remain.
    if (!sources_)
        return;
    const int32_t version = sources_->DataVersion();
    const int32_t n = sources_->PackSlotCount();
    // A forced recount counts every entry from none.
    if (force)
        for (auto& [id, entry] : held_)
            entry->held = 0;
    for (int32_t i = 0; i < n; ++i) {
        const ItemRecord* r = sources_->PackItem(i);
        if (!r || r->baseId == 0)
            continue;
        // Each entry is looked up once and handed to the count.
        RecipeSlot* base = FindHeldEntry(r->baseId);
        RecipeSlot* group = r->category != 0 ? FindHeldEntry(r->category) : nullptr;
        if (base) {
            // A listed id must pass by the list as well as by the mark: its first stack clears the
            // mark in CountItem, and a second stack would otherwise be left out.
            if (!(base->item.value != 0 || force || std::find(ids.begin(), ids.end(), r->baseId) != ids.end()))
                continue;
        } else if (group) {
            if (version >= kGroupPreciousVersion && Precious(*r) && !group->tool)
                continue;
            bool created = false;
            base = Entry(r->baseId, group->tool != 0, r->grade, &created);
        } else {
            continue;
        }
        // The count is forced whatever this method's own force says, so precious items are refused
        // by entries that are not tools. Tools are not skipped.
        CountItem(*r, StackCount(*r), true, false, base, group);
    }
}

bool RecipeBook::UpdateCraftability(RecipeRecord& record, bool update, bool* changed) {
    if (changed)
        *changed = false;
    // The held counts from the entries, in one pass that also notes the components that count (an id and a needed
    // count) and those whose entry carries a group (only those can take from another slot in the group pass).
    int32_t before[kRecipeComponents], base[kRecipeComponents], group[kRecipeComponents];
    // Bit i stands for component i: components 0 and 3 give 0b01001. The group pass can then visit
    // just the slots that matter.
    unsigned counted = 0, grouped = 0;
    for (int i = 0; i < kRecipeComponents; ++i) {
        RecipeSlot& slot = record.slots[i];
        before[i] = slot.held;
        base[i] = slot.item.baseId;
        group[i] = 0;
        if (const RecipeSlot* e = record.links[i]) {
            slot.held = e->held;
            group[i] = slot.item.category = e->item.category;
            grouped |= unsigned(group[i] != 0 && base[i] != 0) << i;
        }
        counted |= unsigned(base[i] != 0 && slot.needed > 0) << i;
    }
    // Components: what is left once other slots of the group and pending crafts have taken theirs.
    int32_t crafts = -1;
    bool becameShort = false;
    // Clearing the lowest set bit visits the slots in rising order, which the group deduction
    // relies on to find earlier slots already updated.
    for (unsigned c = counted; c != 0; c &= c - 1) {
        const int i = std::countr_zero(c);
        RecipeSlot& slot = record.slots[i];
        const int32_t needed = slot.needed;
        if (update) {
            int64_t available = slot.held;
            // A slot B whose entry belongs to this slot's group under another id (B itself never matches: its group
            // equal to its own id would need a different id). Earlier slots give their updated counts.
            for (unsigned m = grouped; m != 0; m &= m - 1) {
                const int b = std::countr_zero(m);
                // Example: slot 0 needs 3 of group id 500 with 10 held, and slot 1 needs 2 of item
                // 501 from that group with 6 held. Slot 1 takes min(2, 6) = 2, so slot 0 keeps 8,
                // enough for 8 / 3 = 2 crafts.
                if (group[b] == base[i] && base[b] != base[i])
                    available -= std::min(record.slots[b].needed, record.slots[b].held);
            }
            if (sources_)
                available -= sources_->Reserved(base[i], slot.item.category != 0);
            slot.held = int32_t(std::clamp<int64_t>(available, INT32_MIN, INT32_MAX));
        }
        // The mask let in needed counts above 0 alone, so this never divides by zero. The scarcest
        // component sets the number of crafts: quotients 4 and 2 give 2.
        const int32_t quotient = slot.held / needed;
        if (crafts == -1 || quotient < crafts)
            crafts = quotient;
        // before / needed >= 0 under truncating division, needed being positive.
        if (before[i] > -needed && crafts < 0)
            becameShort = true;
    }
    record.crafts = crafts;
    // Tools: one passing slot is enough (an empty slot passes).
    bool toolsOk = false;
    for (int i = kRecipeComponents; i < kRecipeSlots; ++i) {
        RecipeSlot& slot = record.slots[i];
        const RecipeSlot* e = record.links[i];
        if (e)
            slot.held = e->held;
        const bool passes = slot.item.baseId == 0 || (slot.held != 0 && e && e->item.grade >= record.Level());
        if (!passes)
            slot.held = 0;
        toolsOk = toolsOk || passes;
    }
    const bool materials = crafts >= 1 && toolsOk;
    // Without update the flag stays as it was. Reporting real changes alone spares the window from
    // recolouring each row on each pass.
    if (update && record.materialsOk != uint8_t(materials)) {
        record.materialsOk = materials ? 1 : 0;
        if (changed)
            *changed = true;
    }
    return becameShort;
}

int32_t RecipeSkillColour(const RecipeRecord& record, int32_t value, bool* skillOk) {
    *skillOk = true;
    // The order of the tests matters. With required 50, trivial 70 and no gain 90, a value of 40
    // is too hard, 60 normal, 75 trivial and 95 no gain; testing trivial first would catch 95 as
    // well.
    if (value < record.requiredSkill) {
        *skillOk = false;
        return kRecipeTooHard;
    }
    if (value >= record.noGainSkill)
        return kRecipeNoGain;
    if (value >= record.trivialSkill)
        return kRecipeTrivial;
    return kRecipeNormal;
}

// ---- Tab order -----------------------------------------------------------------------------------------------------

void RecipeTabOrder::Clear() {
    count_ = 0;
    next_ = -1;
    unlisted_.clear();
}

void RecipeTabOrder::Load(const IniFile* constIni) {
    // Cleared first, so a missing file or section leaves an empty order instead of the previous
    // one.
    Clear();
    auto* ini = const_cast<IniFile*>(constIni);
    if (!ini || !ini->HasSection("TABORDER"))
        return;
    const char* order = ini->GetString("ORDER", "TABORDER");
    // The clamp keeps the writes below inside ids_, whatever COUNT says.
    const int32_t wanted = std::clamp(ini->GetInt("COUNT", "TABORDER"), 0, kRecipeTabs);
    int32_t last = 0;
    bool any = false;
    const char* p = order ? order : "";
    for (int32_t i = 0; i < wanted; ++i) {
        if (*p) {
            // Each piece is read as at most 7 characters.
            char piece[8] = {};
            size_t n = std::strcspn(p, ",");
            std::memcpy(piece, p, std::min<size_t>(n, 7));
            last = std::atoi(piece);
            any = true;
            p += n;
            if (*p == ',')
                ++p;
        } else if (!any) {
            break;
        }
        // When the text runs out before COUNT, the last id is repeated: "5,12,7" with COUNT 4
        // stores 5, 12, 7, 7. Position returns the first match, so 7 still has position 2.
        ids_[count_++] = last;
    }
}

int32_t RecipeTabOrder::Position(int32_t attributeId) {
    for (int32_t i = 0; i < count_; ++i)
        if (ids_[i] == attributeId)
            return i;
    if (auto it = unlisted_.find(attributeId); it != unlisted_.end())
        return it->second;
    // Unlisted skills follow the listed ones: with a count of 3, the first one asked for gets 3
    // and the next gets 4. Each keeps its number until Clear.
    if (next_ < 0)
        next_ = count_;
    unlisted_[attributeId] = next_;
    return next_++;
}
