// The recipe book: the recipes the player has learned (one record each, as the server defines them), the map of the
// items they need with the counts the pack holds, and the craftability of each recipe (how many times it can be
// crafted now, taking pending crafts' reservations off). The skill tab order of "recipe_categories.ini" and the
// skill colours of the recipe rows live here too. No window: the recipes window owns one book. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/items/item_record.h"

class IniFile;
struct Glyph;

constexpr int kRecipeComponents = 5;
constexpr int kRecipeSlots = 7;  // 5 components, then 2 tools
constexpr int kRecipeTabs = 20;

// Palette colours of the recipe texts.
enum RecipeColour : int32_t {
    kRecipeNormal = 136,
    kRecipeNoGain = 137,  // also: cannot be crafted now
    kRecipeTrivial = 138,
    kRecipeTooHard = 139,
};

// One needed item, and an entry of the held-items map. The item's baseId is the id, its category the group id, its
// grade the level (a tool's best held level in a map entry), its value the map entry's new mark. The counts come
// first: the craftability pass reads them with the item's ids at the head of the record, not 300 bytes further.
struct RecipeSlot {
    int32_t needed = 0;  // components: per craft, at least 1
    int32_t held = 0;
    uint8_t tool = 0;
    ItemRecord item;
};

struct RecipeRecord {
    int32_t id = 0;
    int32_t flags = 0;
    int32_t knowledgeId = 0;
    int32_t requiredSkill = 0;
    int32_t trivialSkill = 0;
    int32_t noGainSkill = 0;
    int32_t craftTime = 0;  // tenths of a second
    int32_t facilityId = 0;
    int32_t facilityTime = 0;
    char facilityName[128] = {};
    int32_t words[2] = {};
    int32_t attributeId = 0;
    ItemRecord product;  // grade: the recipe level; count: items per craft (0 or 1: one)
    RecipeSlot* links[kRecipeSlots] = {};
    RecipeSlot slots[kRecipeSlots];
    uint8_t materialsOk = 1;
    uint8_t skillOk = 1;
    int32_t crafts = -1;  // the last count worked out; -1 without components
    // The window's rows of the recipe.
    Glyph* row = nullptr;
    Glyph* sectionList = nullptr;
    Glyph* favouriteRow = nullptr;

    int32_t Level() const { return product.grade; }
    bool IsTool(int slot) const { return slot >= kRecipeComponents; }
};

// What the book reads outside itself: the pack in slot order, the counts pending crafts reserve, the data version.
class RecipeSources {
public:
    virtual int32_t PackSlotCount() = 0;
    virtual const ItemRecord* PackItem(int32_t slot) = 0;  // null or an empty record for an empty slot
    virtual int32_t Reserved(int32_t id, bool baseOnly) = 0;
    virtual int32_t DataVersion() = 0;

protected:
    ~RecipeSources() = default;
};

class RecipeBook {
public:
    static constexpr size_t kMaxRecipes = 4096;

    explicit RecipeBook(RecipeSources* sources) : sources_(sources) {}

    // Keeps the record under its id; false (the caller keeps it) for a known id or a full book.
    bool Insert(std::unique_ptr<RecipeRecord>& record);
    RecipeRecord* Find(int32_t id) const;
    size_t Count() const { return records_.size(); }
    // Visits every record in id order.
    template <typename F>
    void ForEach(F&& f) const {
        for (const Keyed& k : records_)
            f(*k.record);
    }
    // Frees every record and empties the held-items map.
    void Clear();

    // Adds the record's slots to the held-items map and links them; in the world, counts the new entries from the pack.
    void RegisterSlots(RecipeRecord& record, bool inWorld);
    // A pack stack changed by delta (force: counted again from scratch; skipTools: tool entries are left alone).
    void OnPackItemChanged(const ItemRecord& item, int32_t delta, bool force, bool skipTools, bool inWorld);
    bool IsRecipeItem(const ItemRecord& item) const;
    RecipeSlot* FindHeldEntry(int32_t id) const;
    // Counts the pack items of the new entries, of the listed ids, or (force) of every entry from none.
    void RecountFromPack(const std::vector<int32_t>& ids, bool force);
    // Works out the recipe's crafts and materials flag; true when a component became short through reservations.
    // changed (may be null) is set when the materials flag changed.
    bool UpdateCraftability(RecipeRecord& record, bool update, bool* changed);
    // The best level of a tool of the id in the pack (0 without one).
    int32_t BestToolLevel(int32_t id) const;

private:
    struct Keyed {
        int32_t id;
        std::unique_ptr<RecipeRecord> record;
    };

    // The index of the first record whose id is not below id.
    size_t Position(int32_t id) const;
    RecipeSlot* Entry(int32_t id, bool tool, int32_t level, bool* created);
    // OnPackItemChanged once the item's base and group entries (null when none) have been looked up.
    void CountItem(const ItemRecord& item, int32_t delta, bool force, bool skipTools, RecipeSlot* base,
                   RecipeSlot* group);

    RecipeSources* sources_;
    // By id, in a plain array: the refresh of every recipe walks it, a learned recipe is inserted in its place.
    std::vector<Keyed> records_;
    std::unordered_map<int32_t, std::unique_ptr<RecipeSlot>> held_;  // by base or group id; pointers stay put
};

// The skill colour of a recipe for the player's value of its skill; skillOk follows.
int32_t RecipeSkillColour(const RecipeRecord& record, int32_t value, bool* skillOk);

// The skill tab order of "recipe_categories.ini" (TABORDER: ORDER and COUNT, at most 20) and the positions of the
// skills it does not list, which follow in the order they are first asked for.
class RecipeTabOrder {
public:
    void Load(const IniFile* ini);
    void Clear();
    int32_t Position(int32_t attributeId);
    int32_t Count() const { return count_; }
    int32_t At(int32_t i) const { return i >= 0 && i < count_ ? ids_[i] : 0; }

private:
    int32_t ids_[kRecipeTabs] = {};
    int32_t count_ = 0;
    int32_t next_ = -1;
    std::map<int32_t, int32_t> unlisted_;
};
