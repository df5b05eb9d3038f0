// RecipesWnd: the "Recipes" window. It owns the recipe book (the learned recipes and the pack counts of what they
// need), shows the recipes in one tab per skill with a collapsible section per knowledge, filters them, shows the
// selected recipe's components, tools, times and facility, starts crafts (2091, one per craft), links a recipe into
// chat, searches the auction house for its components and keeps up to 20 favourites in a tab of their own. It is the
// crafting sink of the crafting messages while it exists and owns nothing of the queue window but its pointer.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/economy/crafting_messages.h"
#include "ui/economy/recipe_book.h"

class ActiveRecipesWnd;
class ItemSlot;
class TreeList;
struct WindowPlacement;

class RecipesWnd : public GameWindow, public CraftingSink, public RecipeSources {
public:
    static constexpr int32_t kWidth = 395, kHeight = 400, kMaxHeight = 600;
    static constexpr int32_t kFrameId = 10;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    enum Control : int32_t {
        kComponentsText = 2,
        kToolsText = 3,
        kTimeLabel = 4,
        kTimeText = 5,
        kFacilityTimeLabel = 6,
        kFacilityTimeText = 7,
        kFacilityLabel = 8,
        kFacilityText = 9,
        kCreateId = 10,
        kAuctionId = 19,
        kActiveId = 20,
        kLinkId = 21,
        kFilterId = 22,
        kSpinnerId = 23,
        kNameHead = 24,
        kSkillHead = 25,
        kHeaderText = 27,
        kHeaderValue = 28,
        kCollapseId = 29,
        kListId = 42,
        kEmptyText = 50,
        kTabButton = 90,
    };
    // Filter bits and their panel controls.
    enum Filter : uint8_t { kHideCannotCraft = 0x1, kHideTrivial = 0x2, kHideNoGain = 0x4, kHideAboveSkill = 0x8 };
    enum FilterControl : int32_t {
        kTabController = 30,
        kCannotCraftCheck = 31,
        kTrivialCheck = 32,
        kNoGainCheck = 34,
        kMinSkillEntry = 35,
        kMinLevelEntry = 36,
        kWordEntry = 37,
        kSortAlpha = 38,
        kAboveSkillCheck = 39,
    };
    static constexpr int32_t kFavouritesKey = -2;
    static constexpr int32_t kMenuKind = 25;
    static constexpr int32_t kFavouriteCommand = 1073;
    static constexpr int32_t kCreateMessage = 2091;
    static constexpr int32_t kMaxCrafts = 900;

    RecipesWnd();
    ~RecipesWnd() override;

    // Builds the window hidden (395 x 400 at least; without a position centred across, 190 down).
    bool Create(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool CanJoinTabGroup() override { return true; }

    // ---- Crafting sink ---------------------------------------------------------------------------------------
    bool AddRecipe(std::unique_ptr<RecipeRecord>& record) override;
    void AddCraft(std::unique_ptr<ActiveCraft> craft) override;
    void UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress) override;
    void RemoveCraft(const UID& id) override;

    // ---- Pack and reservations as the book reads them ------------------------------------------------------------
    int32_t PackSlotCount() override;
    const ItemRecord* PackItem(int32_t slot) override;
    int32_t Reserved(int32_t id, bool baseOnly) override;
    int32_t DataVersion() override;

    RecipeRecord* FindRecipe(int32_t id) const { return book.Find(id); }
    // The pack changed: a stack by delta (force: counted again).
    void OnPackItemChanged(const ItemRecord& item, int32_t delta, bool force, bool skipTools);
    // Every recipe's craftability (update: reservations taken off), the rows recoloured; outside the world only
    // with evenOutside, else the lists are marked dirty.
    void RefreshAllCraftability(bool update, bool evenOutside = false);
    void OnSkillChanged(int32_t attribute, int32_t value);

    void SelectTab(int32_t index);
    int32_t CurrentTab() const { return current_; }
    int32_t TabCount() const { return int32_t(tabs_.size()); }
    int32_t TabKey(int32_t index) const;
    void ShowDetails(RecipeRecord* record);
    void ClearDetails();
    RecipeRecord* Selected() const { return selected_; }
    // Selects the recipe's row (its tab first); false when it has none.
    bool SelectRecipe(int32_t id);
    void CreateRecipes();
    void SearchComponents();
    bool InsertLink();

    // ---- Favourites (the program-wide list the layout file keeps) --------------------------------------------
    bool AddFavourite(RecipeRecord& record, bool save);
    void RemoveFavourite(RecipeRecord& record);
    void ToggleFavourite(RecipeRecord& record);
    // One "RECIPEFAVE=id%d" line per favourite, CR LF ended.
    static void WriteFavourites(std::string* out);
    // The context menu of a row (kind 25), and the desktop's answers.
    void ShowRowMenu(RecipeRecord& record, int32_t x, int32_t y);
    static bool MenuCommand(intptr_t owner, int32_t command);

    // The product icon of a recipe row (null for none).
    const ItemSlot* RowIcon(Glyph* row) const;

    // Frees every record, row and section and empties the held-items map.
    void ClearRecipes();
    // Reads "recipe_categories.ini": the skill tab order and the category rules of the lists.
    static void LoadCategories();
    static RecipeTabOrder& TabOrder();

    // Spinner range and Create state (tests and the program's checks).
    int32_t SpinnerValue() const;
    void SpinnerRange(int32_t* minimum, int32_t* maximum) const;
    bool CreateEnabled() const;
    int32_t FilterFlags() const { return filters_; }
    void SetFilter(Filter bit, bool on);
    // Whether the recipe's row passes the filters of the window.
    bool RowShown(const RecipeRecord& record) const;
    bool HiddenBy(const RecipeRecord& record, uint8_t filterBit) const;
    // A detail slot's count as painted under a component ("held/needed"; empty for a tool or an empty slot), and the
    // palette colour of its count or frame (enough held or too few; -1 for an empty slot).
    std::string DetailCountText(int32_t slot) const;
    int32_t DetailColour(int32_t slot) const;

    // The list box is a knowledge section of one of the tabs (its rows are recipe rows).
    bool IsSectionList(Glyph* list) const;
    // The list box (a tab's main list or one of its sections) belongs to a tab other than the selected one.
    bool OtherTabsList(Glyph* list) const;

    RecipeBook book;
    ActiveRecipesWnd* queue = nullptr;
    uint8_t dirty = 0;

private:
    struct Tab {
        int32_t key = 0;
        Glyph* button = nullptr;
        std::unique_ptr<TreeList> list;
        std::vector<std::pair<int32_t, Glyph*>> sections;  // knowledge id, section list box
    };

    Tab* FindTab(int32_t key);
    Tab* CreateTab(int32_t key, const char* label, const char* tooltip);
    Glyph* SectionList(Tab& tab, int32_t knowledgeId, const char* title);
    Glyph* AddRow(Glyph* sectionList, RecipeRecord& record, int32_t skillColour, int32_t userValue);
    void ColourRow(Glyph* list, Glyph* row, int32_t nameColour, int32_t skillColour);
    Glyph* FavouritesList();
    void UpdateRecipe(RecipeRecord& record, bool update);
    void UpdateSelectedControls(RecipeRecord& record);
    // The detail slots' backgrounds (first layer), or their counts and tool frames over the icons.
    void PaintDetails(bool overIcons);
    void ShowTabHeader();
    void LayoutTabButtons();
    void Relayout();
    void Refilter();
    bool InWorld() const;
    int32_t SkillValue(int32_t attribute) const;
    int32_t NameColour(const RecipeRecord& record) const;

    std::vector<Tab> tabs_;
    int32_t current_ = -1;
    uint8_t filters_ = 0;
    RecipeRecord* selected_ = nullptr;
    std::unique_ptr<ItemSlot> details_[kRecipeSlots];
    // The product icons of the rows, by row: each icon is the row's first cell, so its slot goes before its row.
    std::map<Glyph*, std::unique_ptr<ItemSlot>> rowIcons_;
    Glyph* spinner_ = nullptr;
    Glyph* create_ = nullptr;
    Glyph* active_ = nullptr;
    Glyph* filterToggle_ = nullptr;
    Glyph* emptyText_ = nullptr;
};

// The recipes window while it exists (null otherwise).
RecipesWnd* TheRecipesWnd();
