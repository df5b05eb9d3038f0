// The recipes window: its controls, the skill tabs with their knowledge sections and filters, the details of the
// selected recipe, crafting, favourites, the chat link and the auction search of its components.
#include "ui/economy/recipes_wnd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/ini_file.h"
#include "core/log.h"
#include "core/loaded_file.h"
#include "core/text_util.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tree_list.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "game/entities/world_commands.h"
#include "net/connection.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "ui/chat/chat_links.h"
#include "ui/definitions.h"
#include "ui/economy/active_recipes_wnd.h"
#include "ui/economy/auction_mgr.h"
#include "ui/economy/economy_links.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// The filter callbacks are plain functions without a window argument, so they reach the window
// through this pointer. The constructor sets it and the destructor takes it back.
RecipesWnd* g_window = nullptr;

constexpr uint8_t kInWorld = 11;
// Attribute ids 1 to 255 are looked up; SkillValue answers 0 for others.
constexpr int32_t kAttributeCount = 256;
constexpr int32_t kSectionWidth = 354, kSectionRowHeight = 16;
// Icon, name and required skill, in the order in which AddRow passes the cells.
constexpr int32_t kColumnWidths[3] = {32, 283, 20};
constexpr int32_t kTop = 190;
// Takes the place of a knowledge id for the one section of the favourites tab.
constexpr int32_t kFavouritesSection = -3;
constexpr int32_t kNoticeColour = 49;
// The detail slots: their background, and a component's count or a tool's frame when enough is held or too little.
constexpr int32_t kSlotBackgroundColour = 62, kEnoughColour = 133, kTooFewColour = 134;
constexpr int32_t kDetailIcon = 32, kCountDrop = 13;
constexpr int32_t kRowIconSize = 16;
constexpr const char* kCategoriesFile = "recipe_categories.ini";
// 1048576 bytes. LoadCategories ignores a larger file as if it were empty.
constexpr size_t kMaxCategoriesBytes = 1 << 20;
constexpr const char* kToolWarning =
    "You lack the tool needed to craft this item, you need a tool of at least level %d";

// The recipe a row of a section list stands for (section headers and empty rows: none).
RecipeRecord* RowRecipe(Glyph* row) {
    // AddRow stores the record's address in the row. The row does not own the record, so rows must
    // go before the book frees its records; ClearRecipes keeps that order.
    return row ? reinterpret_cast<RecipeRecord*>(Glyph::GetUserA(row)) : nullptr;
}

void SetColour(Glyph* s, int32_t paletteIndex) {
    int32_t r = 255, g = 255, b = 255, a = 255;
    WindowService::PaletteColor(paletteIndex, &r, &g, &b, &a);
    String::SetColor(s, r, g, b, a);
}

void ShowControl(Glyph* parent, int32_t id, bool show) {
    if (Glyph* g = Glyph::FindChildById(parent, id))
        Glyph::Show(g, show ? 1 : 0);
}

void SetControlText(Glyph* parent, int32_t id, const char* text) {
    if (Glyph* g = Glyph::FindChildById(parent, id))
        String::SetText(g, text);
}

// The filter panel's predicates: 1 hides the row; section rows of the main list are never hidden.
RecipeRecord* FilteredRecipe(Glyph* row, Glyph* list, bool* header) {
    // Sets header for whatever is not a recipe row of a section list, and also when there is no
    // window. The result is null exactly when header is set, so a caller must test header before
    // it uses the record.
    RecipesWnd* w = TheRecipesWnd();
    *header = !w || !w->IsSectionList(list) || !RowRecipe(row);
    return *header ? nullptr : RowRecipe(row);
}

int32_t FilterBit(Glyph* row, Glyph* list, uint8_t bit) {
    bool header = false;
    RecipeRecord* r = FilteredRecipe(row, list, &header);
    RecipesWnd* w = TheRecipesWnd();
    // The recipe is tested against this one bit whether or not filters_ has it set.
    return header || !w ? 0 : (w->HiddenBy(*r, bit) ? 1 : 0);
}

// The hidden first filters: each tab's tree shows only its own sections, and the rows of a section stand in the order
// of their names' first characters (equal ones keep their order of arrival).
int32_t TabControllerFilter(Glyph*, intptr_t, Glyph* list) {
    RecipesWnd* w = TheRecipesWnd();
    return w && w->OtherTabsList(list) ? 1 : 0;
}
int32_t SortAlphaFilter(Glyph*, intptr_t, Glyph*) {
    return 2;  // orders, never hides
}
// Compares one byte of the names, so "Iron Axe" and "Iron Sword" are equal here. The bytes are
// taken as unsigned, which puts characters above 127 after plain letters instead of before them.
// Capitals come before small letters, and a row without a recipe counts as 0 and comes first.
int32_t FirstCharacterOrder(Glyph*, Glyph* a, Glyph* b, void*, int32_t) {
    const RecipeRecord* x = RowRecipe(a);
    const RecipeRecord* y = RowRecipe(b);
    const int32_t cx = x ? static_cast<unsigned char>(x->product.name[0]) : 0;
    const int32_t cy = y ? static_cast<unsigned char>(y->product.name[0]) : 0;
    return cx < cy ? -1 : (cx > cy ? 1 : 0);
}

}  // namespace

RecipesWnd* TheRecipesWnd() {
    return g_window;
}

// Built on the first call and kept for the rest of the run, so the order outlives a window that is
// closed and made again.
RecipeTabOrder& RecipesWnd::TabOrder() {
    static RecipeTabOrder order;
    return order;
}

void RecipesWnd::LoadCategories() {
    // An absent, empty or oversized file leaves the order empty; the tabs then follow the order in
    // which their skills are first asked for.
    TabOrder().Clear();
    LoadedFile file(nullptr, kCategoriesFile);
    if (file.Bytes().empty() || file.Bytes().size() > kMaxCategoriesBytes)
        return;
    // The copy gives the parser text it may write to, with the terminating zero that the file's
    // bytes need not have.
    std::string text(file.Bytes().begin(), file.Bytes().end());
    IniFile ini;
    if (ini.LoadFromText(text.data())) {
        TabOrder().Load(&ini);
        if (ini.HasSection("RULES"))
            TreeList::LoadRules(&ini);
    }
}

// The book gets the window as its source for the pack, the reservations and the data version. It
// just stores the pointer while the window is still being built. The window also becomes the sink
// through which crafts arrive.
RecipesWnd::RecipesWnd() : book(this) {
    g_window = this;
    TheCraftingSink() = this;
}

// The order matters. The queue is told first to let go of the window. The recipes are cleared
// while the section lists still exist, because their rows must be deleted from them. The detail
// slots and the tab lists follow.
RecipesWnd::~RecipesWnd() {
    if (queue)
        queue->DetachRecipes();
    queue = nullptr;
    ClearRecipes();
    for (auto& slot : details_)
        slot.reset();
    for (Tab& t : tabs_)
        t.list.reset();
    // Another window may have taken over the sink or the global pointer since; this one clears
    // them just when they still point to it.
    if (TheCraftingSink() == this)
        TheCraftingSink() = nullptr;
    if (g_window == this)
        g_window = nullptr;
}

bool RecipesWnd::InWorld() const {
    return UiShellCall::GameState() == kInWorld;
}

int32_t RecipesWnd::SkillValue(int32_t attribute) const {
    return attribute > 0 && attribute < kAttributeCount ? local_player::Attribute(attribute) : 0;
}

// The name's colour tells whether materials and tools are at hand. The skill column's colour, from
// RecipeSkillColour, tells how hard the recipe is.
int32_t RecipesWnd::NameColour(const RecipeRecord& record) const {
    return record.materialsOk ? kRecipeNormal : kRecipeNoGain;
}

// Builds the frame and its controls and leaves the window hidden. Controls that describe a recipe
// start hidden or disabled until ShowDetails and UpdateSelectedControls bring them up. A frame
// that cannot be built ends the call before any control is made.
bool RecipesWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    if (p.width < kWidth || p.height < kHeight) {
        p.width = std::max(p.width, kWidth);
        p.height = std::max(p.height, kHeight);
    }
    // One negative coordinate is enough to have both replaced: the window is centred across the
    // screen and put at kTop. On a screen 800 wide, a window of width 360 would land at x = 220.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 2;
        p.y = kTop;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags | GWF_RESIZABLE, &p, "Recipes"))
        return false;
    GameWindow::Show(false, false);
    // The smallest and largest width are the same, so the player can change the height alone.
    SetMinClientSize(this, kWidth, kHeight);
    SetMaxClientSize(this, kWidth, kMaxHeight);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    struct Text {
        int32_t id;
        const char* text;
        int32_t x, y, width;
        bool hidden;
    };
    // The y values count from the bottom edge, so the details keep to the bottom and the recipe
    // list takes the spare height.
    const Text texts[] = {
        {kComponentsText, "Components:", 4, h - 140, 80, true}, {kToolsText, "Tools:", 4, h - 82, 60, true},
        {kTimeLabel, "Time:", w - 124, h - 132, 60, true},      {kTimeText, "", w - 88, h - 132, 60, false},
        {kFacilityLabel, "Facility:", w - 190, h - 65, 60, true}, {kFacilityText, "", w - 138, h - 65, 200, true},
        {kFacilityTimeLabel, "Time:", w - 124, h - 46, 60, true}, {kFacilityTimeText, "", w - 88, h - 46, 60, true},
    };
    for (const Text& t : texts) {
        Glyph* g = CreateControl(client, StringClassId, t.width, 16, t.x, t.y, t.id, t.text, nullptr, nullptr);
        if (g && t.hidden)
            Glyph::Show(g, 0);
    }
    CreateControl(client, ButtonClassId, 15, 20, 4, 60, -1, "", nullptr, nullptr);
    CreateControl(client, ButtonClassId, w - 106, 20, 20, 60, kNameHead, "Name", nullptr, nullptr);
    CreateControl(client, ButtonClassId, 56, 20, w - 85, 60, kSkillHead, "Skill", nullptr, nullptr);
    CreateControl(client, ButtonClassId, 22, 20, w - 28, 60, -1, "", nullptr, nullptr);
    // The column heads are buttons for their look; disabled, they serve as plain captions.
    for (int32_t id : {kNameHead, kSkillHead})
        if (Glyph* g = Glyph::FindChildById(client, id))
            Glyph::Enable(g, 0);
    for (int i = 0; i < kRecipeSlots; ++i) {
        const int32_t x = i < kRecipeComponents ? 4 + 48 * i : (i == kRecipeComponents ? 4 : 44);
        const int32_t y = i < kRecipeComponents ? h - 125 : h - 66;
        details_[i] = std::make_unique<ItemSlot>(client, x, y, -1);
        if (details_[i]->icon) {
            Glyph::Resize(details_[i]->icon, 32, 32);
            details_[i]->ShowIcon(false);
        }
    }
    if (Glyph* g = CreateControl(client, ButtonClassId, 24, 20, 40, h - 23, kAuctionId, "", "recipe_auction",
                                 "Search for components in the auction house"))
        Glyph::Show(g, 0);
    if (Glyph* g = CreateControl(client, ButtonClassId, 24, 20, 70, h - 23, kLinkId, "", "recipe_link",
                                 "Link this recipe in chat"))
        Glyph::Show(g, 0);
    active_ = CreateControl(client, ToggleClassId, 24, 20, 10, h - 23, kActiveId, "", "recipe_active", "Active Recipes");
    filterToggle_ = CreateControl(client, ToggleClassId, 16, 16, w - 20, 15, kFilterId, "", "filter", "Filter");
    CreateControl(client, ButtonClassId, 16, 16, w - 36, 17, kCollapseId, "", "collapse", "Collapse All");
    create_ = CreateControl(client, ButtonClassId, 76, 20, (w - 76) / 2 + 75, h - 23, kCreateId, "Create", nullptr,
                            nullptr);
    // Nothing is selected yet. UpdateSelectedControls enables the button once a selected recipe
    // has its materials and its skill.
    if (create_)
        Glyph::Enable(create_, 0);
    spinner_ = CreateControl(client, SpinnerClassId, 32, 18, (w - 76) / 2 + 40, h - 23, kSpinnerId, nullptr, nullptr,
                             nullptr);
    if (spinner_) {
        Spinner::SetRange(spinner_, 1, kMaxCrafts);
        Spinner::SetStep(spinner_, 1);
        Spinner::SetValue(spinner_, 1);
        Glyph::Enable(spinner_, 0);
    }
    emptyText_ = CreateControl(client, StringClassId, 180, 20, w / 2 - 90, h / 2, kEmptyText, "You have no recipes",
                               nullptr, nullptr);
    CreateControl(client, StringClassId, 120, 20, 5, 42, kHeaderText, "", nullptr, nullptr);
    CreateControl(client, StringClassId, 40, 20, 112, 40, kHeaderValue, "", nullptr, nullptr);
    GameWindow::Show(false, false);
    // A new spinner takes the keyboard: the hidden window gives it back.
    if (Glyph* desktop = Desktop::GetCurrent()) {
        // Walks from the focused glyph up through its parents, so the focus is dropped just when
        // it lies inside this window. Focus held by another window, such as a text entry, is left
        // alone.
        for (Glyph* g = Desktop::GetFocus(desktop); g; g = Glyph::GetParent(g)) {
            if (g == glyph) {
                Desktop::SetFocus(desktop, nullptr);
                break;
            }
        }
    }
    // Favourites read from the layout file come back as their recipes arrive.
    return true;
}

// ---- Tabs and rows -------------------------------------------------------------------------------------------------

Glyph* RecipesWnd::FavouritesList() {
    // Null until the first favourite has made the tab and its section. ColourRow accepts that, so
    // callers need no test of their own.
    Tab* tab = FindTab(kFavouritesKey);
    return tab && !tab->sections.empty() ? tab->sections.front().second : nullptr;
}

RecipesWnd::Tab* RecipesWnd::FindTab(int32_t key) {
    for (Tab& t : tabs_)
        if (t.key == key)
            return &t;
    return nullptr;
}

// An index out of range, such as -1 before a tab is selected, gives 0.
int32_t RecipesWnd::TabKey(int32_t index) const {
    return index >= 0 && index < int32_t(tabs_.size()) ? tabs_[size_t(index)].key : 0;
}

// Makes the tree list and the button of one skill, or of the favourites, and appends them to
// tabs_. It gives null when all 20 places are taken or the window has no client area. The key is
// kept in the user value of both glyphs.
RecipesWnd::Tab* RecipesWnd::CreateTab(int32_t key, const char* label, const char* tooltip) {
    if (tabs_.size() >= size_t(kRecipeTabs) || !client)
        return nullptr;
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // The new tab's index, taken before it is appended. The button's id is kTabButton + n, from
    // which OnEvent gets the index back, and its x is 2 + 32 * n: tab 3 starts at 98.
    const int32_t n = int32_t(tabs_.size());
    Tab tab;
    tab.key = key;
    // The first tab finds no filter to share and creates its own; later tabs are given that one,
    // so a single panel serves them all.
    TreeListFilter* shared = tabs_.empty() || !tabs_[0].list ? nullptr : tabs_[0].list->GetFilter();
    // The list starts at y 80 and is h - 220 high, so it ends at h - 140, where the "Components:"
    // label begins. With h = 500 it covers 80 to 360. Relayout repeats this height and must be
    // changed along with it.
    tab.list = std::make_unique<TreeList>(client, w - 8, h - 220, 4, 80, kListId + n, shared == nullptr, shared);
    if (Glyph* main = tab.list->GetMainList()) {
        Glyph::SetUserA(main, key);
        // Stays hidden until SelectTab shows it, since the lists of all tabs lie on the same spot.
        Glyph::Show(main, 0);
    }
    tab.button = ::CreateTabButton(kTabButton + n, 6, client, 32, 32, 2 + 32 * n, label, false, tooltip);
    if (tab.button)
        Glyph::SetUserA(tab.button, key);
    if (tabs_.empty() && tab.list->GetFilter()) {
        // The filter panel belongs to the first tab's list; the others share it.
        TreeListFilter* f = tab.list->GetFilter();
        f->toggle = filterToggle_;
        // The panel takes plain function pointers, and a lambda that captured the bit could not
        // become one. So each bit has its own lambda with the bit written in, and the unary plus
        // turns each into a pointer, which gives the cases one common return type.
        auto check = [](uint8_t bit) {
            switch (bit) {
                case kHideCannotCraft:
                    return +[](Glyph* row, intptr_t, Glyph* list) { return FilterBit(row, list, kHideCannotCraft); };
                case kHideTrivial:
                    return +[](Glyph* row, intptr_t, Glyph* list) { return FilterBit(row, list, kHideTrivial); };
                case kHideNoGain:
                    return +[](Glyph* row, intptr_t, Glyph* list) { return FilterBit(row, list, kHideNoGain); };
                default:
                    return +[](Glyph* row, intptr_t, Glyph* list) { return FilterBit(row, list, kHideAboveSkill); };
            }
        };
        TreeListFilter::AddControl("Tab Controller (HIDDEN)", f, TLF_PLACEHOLDER, TabControllerFilter, kTabController,
                                   0);
        TreeListFilter::AddControl("Sort Alpha (HIDDEN)", f, TLF_PLACEHOLDER, SortAlphaFilter, kSortAlpha, 0);
        // The boxes start from filters_, so the panel agrees with what RowShown tests.
        TreeListFilter::AddControl("Hide Cannot Craft", f, TLF_CHECK, check(kHideCannotCraft), kCannotCraftCheck,
                                   (filters_ & kHideCannotCraft) != 0);
        TreeListFilter::AddControl("Hide Trivial", f, TLF_CHECK, check(kHideTrivial), kTrivialCheck,
                                   (filters_ & kHideTrivial) != 0);
        TreeListFilter::AddControl("Hide No Skill Gain", f, TLF_CHECK, check(kHideNoGain), kNoGainCheck,
                                   (filters_ & kHideNoGain) != 0);
        TreeListFilter::AddControl("Hide Above Skill", f, TLF_CHECK, check(kHideAboveSkill), kAboveSkillCheck,
                                   (filters_ & kHideAboveSkill) != 0);
        // An empty entry hides nothing. With "50" typed, a recipe that requires 49 is hidden and
        // one that requires 50 stays. The value is read from the first tab's filter because the
        // panel is shared.
        TreeListFilter::AddControl(
            "Min Skill", f, TLF_NUMBER,
            [](Glyph* row, intptr_t, Glyph* list) {
                bool header = false;
                RecipeRecord* r = FilteredRecipe(row, list, &header);
                RecipesWnd* w = TheRecipesWnd();
                TreeListFilterRecord* v = w ? TreeListFilter::GetValue(w->tabs_[0].list->GetFilter(), kMinSkillEntry)
                                            : nullptr;
                return header || !v || !v->text[0] ? 0 : (r->requiredSkill < std::atoi(v->text) ? 1 : 0);
            },
            kMinSkillEntry, 0);
        // Works as the skill entry does, but compares the level, which is the product's grade:
        // "20" hides a recipe of level 19 and keeps one of level 20.
        TreeListFilter::AddControl(
            "Min Level", f, TLF_NUMBER,
            [](Glyph* row, intptr_t, Glyph* list) {
                bool header = false;
                RecipeRecord* r = FilteredRecipe(row, list, &header);
                RecipesWnd* w = TheRecipesWnd();
                TreeListFilterRecord* v = w ? TreeListFilter::GetValue(w->tabs_[0].list->GetFilter(), kMinLevelEntry)
                                            : nullptr;
                return header || !v || !v->text[0] ? 0 : (r->Level() < std::atoi(v->text) ? 1 : 0);
            },
            kMinLevelEntry, 0);
        // The text may stand anywhere in the product's name; a row is hidden when FindNoCase does
        // not find it there.
        TreeListFilter::AddControl(
            "Word Filter", f, TLF_TEXT,
            [](Glyph* row, intptr_t, Glyph* list) {
                bool header = false;
                RecipeRecord* r = FilteredRecipe(row, list, &header);
                RecipesWnd* w = TheRecipesWnd();
                TreeListFilterRecord* v =
                    w ? TreeListFilter::GetValue(w->tabs_[0].list->GetFilter(), kWordEntry) : nullptr;
                return header || !v || !v->text[0] ? 0 : (FindNoCase(r->product.name, v->text) ? 0 : 1);
            },
            kWordEntry, 0);
    }
    tabs_.push_back(std::move(tab));
    return &tabs_.back();
}

// Finds the section by its knowledge id or makes it on first use. The title matters just for a new
// section; a known one keeps the title it has.
Glyph* RecipesWnd::SectionList(Tab& tab, int32_t knowledgeId, const char* title) {
    for (auto& [id, list] : tab.sections)
        if (id == knowledgeId)
            return list;
    Glyph* list = CreateControl(nullptr, ListBoxClassId, kSectionWidth, kSectionRowHeight, 0, 0, -1, nullptr, nullptr,
                                nullptr);
    if (!list)
        return nullptr;
    ApplyListSkin(list);
    ListBox::SetColumnCount(list, 3);
    for (int c = 0; c < 3; ++c)
        ListBox::SetColumnWidth(list, c, kColumnWidths[c]);
    Glyph::SetUserA(list, tab.key);
    ListBox::SetCompareFunc(list, FirstCharacterOrder, nullptr);
    ListBox::SetColumnSortById(list, 1, 1);
    // The list was made without a parent and goes to the tree here. If the tree refuses it, it
    // still belongs to this method and has to be freed.
    if (!tab.list->AddItem(true, list, title, knowledgeId)) {
        Glyph::Free(list);
        return nullptr;
    }
    tab.sections.emplace_back(knowledgeId, list);
    return list;
}

Glyph* RecipesWnd::AddRow(Glyph* sectionList, RecipeRecord& record, int32_t skillColour, int32_t userValue) {
    // The product's icon, which shows the product's tooltip; the window owns its slot.
    auto icon = std::make_unique<ItemSlot>(record.product, nullptr, 0, 0);
    if (icon->icon)
        Glyph::Resize(icon->icon, kRowIconSize, kRowIconSize);
    Glyph* name = String::CreateWithText(record.product.name);
    char skill[16];
    std::snprintf(skill, sizeof skill, "%d", record.requiredSkill);
    Glyph* level = String::CreateWithText(skill);
    if (!icon->icon || !name || !level) {
        // The two strings have no owner yet and are freed by hand. The icon goes with its slot
        // when the unique_ptr ends.
        for (Glyph* g : {name, level})
            if (g)
                Glyph::Free(g);
        return nullptr;
    }
    Glyph* row = ListBox::AddRow(sectionList, {icon->icon, name, level});
    if (!row)
        return nullptr;
    // The slot is kept under its row's address. Whoever deletes a row must drop this entry as
    // well, as RemoveFavourite and ClearRecipes do, or the map would keep an icon for a row that
    // is gone.
    rowIcons_[row] = std::move(icon);
    Glyph::SetUserA(row, reinterpret_cast<intptr_t>(&record));
    // 0 for a row in a skill tab, kFavouritesKey for a row among the favourites.
    Glyph::SetUserB(row, userValue);
    ColourRow(sectionList, row, NameColour(record), skillColour);
    return row;
}

// Cell 1 is the name and cell 2 the skill. A negative skillColour leaves the skill cell as it is,
// which UpdateRecipe uses because materials do not change the difficulty.
void RecipesWnd::ColourRow(Glyph* list, Glyph* row, int32_t nameColour, int32_t skillColour) {
    if (!row || !list)
        return;
    if (Glyph* name = ListBoxRow::GetCell(row, list, 1))
        SetColour(name, nameColour);
    if (skillColour >= 0)
        if (Glyph* skill = ListBoxRow::GetCell(row, list, 2))
            SetColour(skill, skillColour);
}

// Registers the recipe's items, finds or makes the tab of its skill and the section of its
// knowledge, adds the row, and then hands the record to the book. False means the recipe was not
// kept: it is null or already known, its knowledge or skill is unknown, or there is no room for
// it.
bool RecipesWnd::AddRecipe(std::unique_ptr<RecipeRecord>& record) {
    if (!record || book.Find(record->id))
        return false;
    // The reference stays good after the book takes ownership, because the record itself does not
    // move; just the caller's pointer becomes null.
    RecipeRecord& r = *record;
    // The links have to be set before UpdateRecipe, which reads the held counts through them.
    // Outside the world the pack is not counted here.
    book.RegisterSlots(r, InWorld());
    UIMgr* ui = TheUIMgr();
    const KnowledgeRecord* knowledge = FindKnowledge(ui, r.knowledgeId);
    if (!knowledge) {
        LogPrintf(8, "Unknown Knowledge: %d", r.knowledgeId);
        return false;
    }
    // The skill comes from the knowledge definition and replaces whatever the record held. It
    // decides the tab and the value that the recipe is measured against.
    r.attributeId = knowledge->value;
    Tab* tab = FindTab(r.attributeId);
    const AttributeEntry* attribute = FindAttributeDefinition(ui, r.attributeId);
    if (!tab) {
        if (!attribute) {
            LogPrintf(8, "Unknown Attribute: %d", r.attributeId);
            return false;
        }
        const char* name = AttributeDisplayName(ui, r.attributeId);
        // The first two characters label the tab: "Alchemy" gives "Al". An empty name gives an
        // empty label, and its second character is not read.
        char label[3] = {name[0], name[0] ? name[1] : '\0', '\0'};
        tab = CreateTab(r.attributeId, label, name);
        if (!tab) {
            // The window has room for 20 tabs: a recipe of another skill is refused.
            LogPrintf(8, "Recipe %d: no room for the tab of attribute %d", r.id, r.attributeId);
            return false;
        }
        // The very first tab selects itself; the new tab is the last one, hence size - 1.
        if (current_ < 0)
            SelectTab(int32_t(tabs_.size()) - 1);
    }
    Glyph* section = SectionList(*tab, r.knowledgeId, knowledge->name);
    if (!section)
        return false;
    bool skillOk = true;
    const int32_t colour = attribute ? RecipeSkillColour(r, SkillValue(r.attributeId), &skillOk) : kRecipeNormal;
    r.skillOk = skillOk ? 1 : 0;
    // Starts as craftable to match the colour given to the row. If the first update finds
    // something lacking, that counts as a change and recolours the name.
    r.materialsOk = 1;
    r.row = AddRow(section, r, colour, 0);
    r.sectionList = section;
    // Copied now because Insert empties the caller's pointer, and the id is needed afterwards to
    // find the record again.
    const int32_t id = r.id;
    if (!book.Insert(record))
        return false;
    RecipeRecord* kept = book.Find(id);
    const RecipeFavourites& favourites = RecipeFavouriteList();
    // Brings back a favourite that was saved earlier. Passing false for save keeps its id from
    // being appended to the list a second time.
    for (int32_t i = 0; i < favourites.count; ++i)
        if (favourites.ids[i] == id)
            AddFavourite(*kept, false);
    if (InWorld() && IsVisible(this)) {
        UpdateRecipe(*kept, true);
        tab->list->Refresh(nullptr);
    } else {
        // While the window is hidden the work waits: Show sees the mark and brings all recipes up
        // to date at once.
        dirty = 1;
    }
    return true;
}

// Recolours the recipe's rows when its materials flag changed. The controls of the selected recipe
// are refreshed in any case, because its counts can change while the flag does not.
void RecipesWnd::UpdateRecipe(RecipeRecord& record, bool update) {
    bool changed = false;
    book.UpdateCraftability(record, update, &changed);
    if (changed) {
        ColourRow(record.sectionList, record.row, NameColour(record), -1);
        ColourRow(FavouritesList(), record.favouriteRow, NameColour(record), -1);
    }
    if (&record == selected_)
        UpdateSelectedControls(record);
}

void RecipesWnd::UpdateSelectedControls(RecipeRecord& record) {
    if (create_)
        Glyph::Enable(create_, record.materialsOk && record.skillOk ? 1 : 0);
    if (spinner_) {
        // With 7 crafts possible the spinner runs from 1 to 7, never past kMaxCrafts. With 0 it is
        // held at 1. A negative count leaves the range as it was.
        if (record.crafts >= 1)
            Spinner::SetRange(spinner_, 1, float(std::min(record.crafts, kMaxCrafts)));
        else if (record.crafts == 0)
            Spinner::SetRange(spinner_, 1, 1);
        Glyph::Enable(spinner_, record.skillOk ? 1 : 0);
    }
    ItemSlot* tool = details_[kRecipeComponents].get();
    if (tool && record.slots[kRecipeComponents].item.baseId != 0) {
        // UpdateCraftability sets held to 0 for a tool that is missing or of too low a level, so
        // this one test covers both. Once the tool is fine, a single space replaces an earlier
        // warning.
        if (record.slots[kRecipeComponents].held == 0)
            std::snprintf(tool->descriptionOverride, sizeof tool->descriptionOverride, kToolWarning, record.Level());
        else if (tool->descriptionOverride[0])
            std::snprintf(tool->descriptionOverride, sizeof tool->descriptionOverride, " ");
    }
}

// Works out each recipe and then filters again, because "Hide Cannot Craft" depends on the flags
// just updated. Outside the world the call just marks the window, unless evenOutside is set, as
// Show does.
void RecipesWnd::RefreshAllCraftability(bool update, bool evenOutside) {
    if (!InWorld() && !evenOutside) {
        dirty = 1;
        return;
    }
    book.ForEach([&](RecipeRecord& r) { UpdateRecipe(r, update); });
    Refilter();
}

// Uses the value that was passed in for the colours and the skill flags. The crafts are not worked
// out again, since they do not depend on the skill. Recipes of other skills are passed over.
void RecipesWnd::OnSkillChanged(int32_t attribute, int32_t value) {
    book.ForEach([&](RecipeRecord& r) {
        if (r.attributeId != attribute)
            return;
        bool ok = true;
        const int32_t colour = RecipeSkillColour(r, value, &ok);
        r.skillOk = ok ? 1 : 0;
        ColourRow(r.sectionList, r.row, NameColour(r), colour);
        ColourRow(FavouritesList(), r.favouriteRow, NameColour(r), colour);
        if (&r == selected_ && create_)
            Glyph::Enable(create_, r.materialsOk && r.skillOk ? 1 : 0);
    });
    ShowTabHeader();
}

void RecipesWnd::OnPackItemChanged(const ItemRecord& item, int32_t delta, bool force, bool skipTools) {
    // The book counts the change even while the window is hidden, so the entries follow the pack;
    // just the pass over the recipes is put off.
    book.OnPackItemChanged(item, delta, force, skipTools, InWorld());
    if (IsVisible(this))
        RefreshAllCraftability(true);
    else
        dirty = 1;
}

// ---- Pack and reservations -----------------------------------------------------------------------------------------

int32_t RecipesWnd::PackSlotCount() {
    // Without a pack window the pack counts as having no slots, so a forced recount leaves all
    // entries at 0.
    PackWnd* pack = ThePackWnd();
    return pack ? pack->SlotCount() : 0;
}

const ItemRecord* RecipesWnd::PackItem(int32_t slot) {
    PackWnd* pack = ThePackWnd();
    PackSlot* s = pack ? pack->Slot(slot) : nullptr;
    // Empty slots give null, which the book's loops skip.
    return s && !s->IsEmpty() ? &s->slot.record : nullptr;
}

int32_t RecipesWnd::Reserved(int32_t id, bool baseOnly) {
    // What the pending crafts have claimed. Without a queue nothing is claimed, and the held
    // counts are used in full.
    return queue ? queue->queue.CountReserved(id, baseOnly) : 0;
}

int32_t RecipesWnd::DataVersion() {
    // An unset hook gives 0, which lies below kGroupPreciousVersion, so the recount follows the
    // rule for older data.
    return EconomyLinks().dataVersion ? EconomyLinks().dataVersion() : 0;
}

// ---- Crafts --------------------------------------------------------------------------------------------------------

void RecipesWnd::AddCraft(std::unique_ptr<ActiveCraft> craft) {
    // Without a queue the craft is dropped, and its unique_ptr frees it.
    if (queue)
        queue->AddCraft(std::move(craft));
}

void RecipesWnd::UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress) {
    if (queue)
        queue->UpdateCraft(id, flags, duration, progress);
}

void RecipesWnd::RemoveCraft(const UID& id) {
    if (queue)
        queue->RemoveCraft(id);
}

// ---- Selection and details -----------------------------------------------------------------------------------------

void RecipesWnd::SelectTab(int32_t index) {
    // Choosing the current tab again must do nothing. The button's y is shifted relative to where
    // it is, so a second run would move it another 4 pixels and would also clear the details.
    if (index < 0 || index >= int32_t(tabs_.size()) || index == current_)
        return;
    if (current_ < 0 && emptyText_)
        Glyph::Show(emptyText_, 0);
    if (current_ >= 0) {
        Tab& old = tabs_[size_t(current_)];
        if (old.list->GetMainList())
            Glyph::Show(old.list->GetMainList(), 0);
        old.list->ClearSelection(nullptr);
        if (old.button) {
            // Undoes the raised look below. A selected button is 36 high and sits 4 higher, so its
            // lower edge stays put: a button from y 10 to 42 becomes 6 to 42, and here goes back
            // to 10 to 42.
            Glyph::Resize(old.button, 32, 32);
            Glyph::Move(old.button, old.button->x, old.button->y + 4);
        }
    }
    ClearDetails();
    current_ = index;
    Tab& tab = tabs_[size_t(index)];
    if (tab.button) {
        Glyph::Resize(tab.button, 32, 36);
        Glyph::Move(tab.button, tab.button->x, tab.button->y - 4);
    }
    if (tab.list->GetMainList())
        Glyph::Show(tab.list->GetMainList(), 1);
    ShowTabHeader();
    // Refilter works on current_, so it comes after the index has changed; it fills the tree of
    // the tab now shown.
    Refilter();
}

// For a skill tab the header shows the skill's name and value; for the favourites, how many are
// used of how many allowed. It is called again whenever either number changes.
void RecipesWnd::ShowTabHeader() {
    if (current_ < 0 || !client)
        return;
    const int32_t key = tabs_[size_t(current_)].key;
    char text[160], value[32];
    if (key == kFavouritesKey) {
        std::snprintf(text, sizeof text, "Favorite Recipes:");
        std::snprintf(value, sizeof value, "%d / %d", RecipeFavouriteList().count, kRecipeFavouriteMax);
    } else {
        std::snprintf(text, sizeof text, "%s Skill: ", AttributeDisplayName(TheUIMgr(), key));
        std::snprintf(value, sizeof value, "%d", SkillValue(key));
    }
    SetControlText(client, kHeaderText, text);
    SetControlText(client, kHeaderValue, value);
    Glyph* head = Glyph::FindChildById(client, kHeaderText);
    // A long skill name widens the header to its text (the value follows it), so no name is cut.
    if (head && String::GetTextWidth(head) > head->width)
        Glyph::Resize(head, String::GetTextWidth(head), head->height);
    if (Glyph* v = Glyph::FindChildById(client, kHeaderValue); v && head)
        Glyph::Move(v, String::GetTextWidth(head) + 4, 41);
}

void RecipesWnd::ClearDetails() {
    // The selection is dropped before anything else, so no later step can reach a recipe that is
    // about to be freed. ClearRecipes relies on this.
    selected_ = nullptr;
    for (auto& slot : details_)
        if (slot)
            slot->ShowIcon(false);
    if (!client)
        return;
    for (int32_t id : {kComponentsText, kToolsText, kTimeLabel, kFacilityLabel, kFacilityText, kFacilityTimeLabel,
                       kFacilityTimeText, kAuctionId, kLinkId})
        ShowControl(client, id, false);
    SetControlText(client, kTimeText, "");
    if (create_)
        Glyph::Enable(create_, 0);
    if (spinner_)
        Glyph::Enable(spinner_, 0);
}

// Clearing first hides the icons of the previous recipe; slots that this recipe leaves empty would
// otherwise still show them. Null just clears.
void RecipesWnd::ShowDetails(RecipeRecord* record) {
    ClearDetails();
    if (!record || !client)
        return;
    selected_ = record;
    UIMgr* ui = TheUIMgr();
    bool anyComponent = false, anyTool = false;
    for (int i = 0; i < kRecipeSlots; ++i) {
        RecipeSlot& slot = record->slots[i];
        ItemSlot* d = details_[i].get();
        if (!d || slot.item.baseId == 0)
            continue;
        // No model yet means that the item's definition has not been filled in. It is taken from
        // the definitions already known, or else asked for with a request.
        if (slot.item.modelId == 0) {
            if (const ItemDefinitionShort* def = ui ? ui->FindItemDefinition(slot.item.baseId) : nullptr)
                slot.item.SetProperties(def->model, 0, def->name, 0, 0, 0, slot.item.category, 0);
            else
                SendDefineItem(uint32_t(slot.item.baseId), false);
        }
        if (record->IsTool(i)) {
            // The recipe's level is what the tool has to reach, so the tool's icon carries that
            // grade.
            slot.item.grade = record->Level();
            anyTool = true;
        } else {
            anyComponent = true;
        }
        d->SetItem(slot.item);
        d->ShowIcon(true);
    }
    // The name is stored in the record once found, so the next selection of this recipe does not
    // look it up again.
    if (record->facilityId != 0 && !record->facilityName[0] && ui)
        if (const char* name = ui->facilities.Find(record->facilityId))
            std::snprintf(record->facilityName, sizeof record->facilityName, "%s", name);
    ShowControl(client, kComponentsText, anyComponent);
    ShowControl(client, kToolsText, anyTool);
    ShowControl(client, kAuctionId, anyComponent && AuctionMgr::Exists());
    ShowControl(client, kLinkId, true);
    ShowControl(client, kTimeLabel, true);
    char text[64];
    // The time is in tenths of a second, and the division drops the rest: 125 becomes 12 seconds.
    FormatDuration(record->craftTime / 10, text, sizeof text, true);
    SetControlText(client, kTimeText, text);
    ShowControl(client, kTimeText, true);
    const bool facility = record->facilityId != 0;
    for (int32_t id : {kFacilityLabel, kFacilityText, kFacilityTimeLabel, kFacilityTimeText})
        ShowControl(client, id, facility);
    if (facility) {
        SetControlText(client, kFacilityText, record->facilityName);
        FormatDuration(record->facilityTime / 10, text, sizeof text, true);
        SetControlText(client, kFacilityTimeText, text);
    }
    if (spinner_)
        Spinner::SetValue(spinner_, 1);
    // Zeroed so that counts from an earlier look are not shown. In the world the update right
    // below fills them from the entries; elsewhere they stay 0 until a later refresh.
    for (RecipeSlot& slot : record->slots)
        slot.held = 0;
    if (InWorld())
        UpdateRecipe(*record, true);
    else
        dirty = 1;
}

// Lets other code open the window's details on one recipe. The tab comes first, because SelectTab
// clears the details, and ShowDetails comes last. False means that the recipe is unknown or has no
// row.
bool RecipesWnd::SelectRecipe(int32_t id) {
    RecipeRecord* r = book.Find(id);
    if (!r || !r->row || !r->sectionList)
        return false;
    for (size_t t = 0; t < tabs_.size(); ++t)
        if (tabs_[t].key == r->attributeId)
            SelectTab(int32_t(t));
    const int32_t index = ListBox::IndexOfRow(r->sectionList, r->row);
    if (index < 0)
        return false;
    ListBox::SetRowSelectedQuiet(r->sectionList, index, 1);
    ShowDetails(r);
    return true;
}

int32_t RecipesWnd::SpinnerValue() const {
    return spinner_ ? int32_t(Spinner::GetValue(spinner_)) : 0;
}

// Both values are 0 when there is no spinner.
void RecipesWnd::SpinnerRange(int32_t* minimum, int32_t* maximum) const {
    float lo = 0, hi = 0;
    if (spinner_)
        Spinner::GetRange(spinner_, &lo, &hi);
    *minimum = int32_t(lo);
    *maximum = int32_t(hi);
}

bool RecipesWnd::CreateEnabled() const {
    return create_ && Glyph::IsEffectivelyEnabled(create_);
}

void RecipesWnd::CreateRecipes() {
    // Disabled at once, so a second click cannot send the same crafts again.
    // UpdateSelectedControls turns it back on with the next update of the selected recipe.
    if (create_)
        Glyph::Enable(create_, 0);
    RecipeRecord* r = selected_;
    if (!r)
        return;
    int32_t count = SpinnerValue();
    // Without a spinner the value is 0, which becomes one craft.
    count = std::clamp(count, 1, kMaxCrafts);
    Connection* c = GameConnection();
    // The message carries a recipe id and no count, so a spinner value of 3 sends three messages.
    // Without a connection none is sent.
    for (int32_t i = 0; i < count && c; ++i) {
        LogPrintf(5, "Create Recipe: %d", r->id);
        c->BeginMessage(kCreateMessage);
        c->WriteInt32(r->id);
        c->EndMessageAndSend();
    }
    if (spinner_)
        Spinner::SetValue(spinner_, 1);
}

void RecipesWnd::SearchComponents() {
    RecipeRecord* r = selected_;
    AuctionSearchCriteria terms[kRecipeComponents];
    uint32_t n = 0;
    for (int i = 0; r && i < kRecipeComponents; ++i)
        if (r->slots[i].item.baseId != 0)
            terms[n++].SetTemplateId(uint32_t(r->slots[i].item.baseId));
    UIMgr* ui = TheUIMgr();
    if (n == 0) {
        if (ui)
            ui->ShowMessage(0, 0, "No components were found.", kNoticeColour);
        return;
    }
    AuctionMgr::Instance()->SearchMany(n, terms);
    OpenAuctionHouse(ui);
}

bool RecipesWnd::InsertLink() {
    RecipeRecord* r = selected_;
    if (!r || !EconomyLinks().insertRecipeLink)
        return false;
    ChatRecipeLink link;
    link.baseItemId = r->product.baseId;
    link.modelId = r->product.modelId;
    link.count = r->product.count;
    link.name = r->product.name;
    for (int i = 0; i < kRecipeComponents; ++i) {
        const RecipeSlot& s = r->slots[i];
        link.components[i].baseItemId = s.item.baseId;
        link.components[i].modelId = s.item.modelId;
        // The link holds a 16-bit count. Clamping gives 65535 for 70000, where a plain cast would
        // wrap around to 4464.
        link.components[i].count = uint16_t(std::clamp(s.needed, 0, 0xFFFF));
        link.components[i].name = s.item.name;
    }
    return EconomyLinks().insertRecipeLink(link);
}

// ---- Filters -------------------------------------------------------------------------------------------------------

bool RecipesWnd::HiddenBy(const RecipeRecord& r, uint8_t bit) const {
    // With a skill value of 75 against trivial 70 and no gain 90, the trivial filter hides the
    // recipe and the no-gain filter does not; at 95 both do. "Cannot craft" needs the materials
    // and the skill flag both set to keep a row.
    const int32_t value = SkillValue(r.attributeId);
    switch (bit) {
        case kHideCannotCraft:
            return !(r.materialsOk && r.skillOk);
        case kHideTrivial:
            return value >= r.trivialSkill;
        case kHideNoGain:
            return value >= r.noGainSkill;
        case kHideAboveSkill:
            return value < r.requiredSkill;
        default:
            return false;
    }
}

bool RecipesWnd::RowShown(const RecipeRecord& r) const {
    // One active filter that matches is enough to hide the row. The number and word entries of the
    // panel are not part of this test.
    for (uint8_t bit : {kHideCannotCraft, kHideTrivial, kHideNoGain, kHideAboveSkill})
        if ((filters_ & bit) && HiddenBy(r, bit))
            return false;
    return true;
}

// Tells the lists that hold recipe rows from the main lists, whose rows are sections. The filters
// rely on it so as not to take a section's row for a recipe.
bool RecipesWnd::IsSectionList(Glyph* list) const {
    for (const Tab& t : tabs_)
        for (const auto& [id, section] : t.sections)
            if (section == list)
                return true;
    return false;
}

bool RecipesWnd::OtherTabsList(Glyph* list) const {
    // A tab's main list and its section lists all answer by the tab's key. Before any tab is
    // selected each of them counts as another tab's; a list that belongs to no tab does not.
    const int32_t key = TabKey(current_);
    for (const Tab& t : tabs_) {
        if (t.list && t.list->GetMainList() == list)
            return current_ < 0 || t.key != key;
        for (const auto& [id, section] : t.sections)
            if (section == list)
                return current_ < 0 || t.key != key;
    }
    return false;
}

void RecipesWnd::SetFilter(Filter bit, bool on) {
    filters_ = on ? uint8_t(filters_ | bit) : uint8_t(filters_ & ~bit);
    Refilter();
    // The filter may just have hidden the selected recipe's row, so its details do not stay on
    // screen.
    ClearDetails();
}

void RecipesWnd::Refilter() {
    if (current_ < 0)
        return;
    Tab& tab = tabs_[size_t(current_)];
    // The shared panel's changes filter every tab's tree while the tab controller hides the trees of the other tabs:
    // the shown tab's sections come back here.
    ListBox::Refilter(tab.list->GetMainList());
    for (auto& [id, section] : tab.sections)
        ListBox::Resort(section);
    tab.list->Refresh(nullptr);
    tab.list->UpdateLayout(nullptr);
}

void RecipesWnd::LayoutTabButtons() {
    // Pointers are sorted, not the tabs. The index of each tab has to stay as it is, because
    // current_ and the button ids refer to it.
    std::vector<Tab*> order;
    for (Tab& t : tabs_)
        order.push_back(&t);
    std::stable_sort(order.begin(), order.end(), [](Tab* a, Tab* b) {
        auto position = [](Tab* t) {
            // Position gives an unlisted skill its number on the first question and repeats it
            // afterwards, so the comparison stays consistent throughout the sort.
            return t->key == kFavouritesKey ? kRecipeTabs + 1 : TabOrder().Position(t->key);
        };
        return position(a) < position(b);
    });
    int32_t x = 2;
    for (Tab* t : order) {
        // The buttons go to x = 2, 34, 66 and so on. Their y is kept, because the selected button
        // sits 4 pixels higher than the rest.
        if (t->button)
            Glyph::Move(t->button, x, t->button->y);
        x += 32;
    }
}

// ---- Favourites ----------------------------------------------------------------------------------------------------

bool RecipesWnd::AddFavourite(RecipeRecord& record, bool save) {
    Tab* tab = FindTab(kFavouritesKey);
    if (!tab) {
        tab = CreateTab(kFavouritesKey, "*", "Favorites");
        if (!tab)
            return false;
        if (current_ < 0)
            SelectTab(int32_t(tabs_.size()) - 1);
    }
    Glyph* section = SectionList(*tab, kFavouritesSection, "Favorites");
    if (!section)
        return false;
    // The rows are counted rather than the stored ids, so favourites being restored from the list
    // are held to the same limit.
    if (ListBox::GetRowCount(section) >= kRecipeFavouriteMax) {
        char text[96];
        std::snprintf(text, sizeof text, "You may only have %d favorites at one time.", kRecipeFavouriteMax);
        if (UIMgr* ui = TheUIMgr()) {
            ui->PostSystemString(-1, text, -1);
            ui->ShowMessage(0, 0, text, kNoticeColour);
        }
        return false;
    }
    bool ok = true;
    const int32_t colour = RecipeSkillColour(record, SkillValue(record.attributeId), &ok);
    record.favouriteRow = AddRow(section, record, colour, kFavouritesKey);
    RecipeFavourites& list = RecipeFavouriteList();
    if (save && list.count < kRecipeFavouriteMax) {
        list.ids[list.count++] = record.id;
        if (EconomyLinks().saveLayout)
            EconomyLinks().saveLayout();
    }
    ShowTabHeader();
    return record.favouriteRow != nullptr;
}

void RecipesWnd::RemoveFavourite(RecipeRecord& record) {
    RecipeFavourites& list = RecipeFavouriteList();
    int32_t at = -1;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.ids[i] == record.id)
            at = i;
    if (at < 0)
        return;
    // Closes the gap: removing 7 from 4, 7, 9 moves one id and leaves 4, 9. For the last id the
    // size is 0 and nothing moves.
    std::memmove(&list.ids[at], &list.ids[at + 1], sizeof(int32_t) * size_t(list.count - at - 1));
    --list.count;
    Tab* tab = FindTab(kFavouritesKey);
    Glyph* section = tab ? SectionList(*tab, kFavouritesSection, "Favorites") : nullptr;
    if (section && record.favouriteRow) {
        ListBox::ClearSelection(section);
        ClearDetails();
        // The slot is found by the row's address, so it is dropped before the row is deleted and
        // that address stops meaning anything.
        rowIcons_.erase(record.favouriteRow);
        ListBox::DeleteRowGlyph(section, record.favouriteRow);
    }
    // ToggleFavourite tells by this pointer whether the recipe is a favourite, and ColourRow skips
    // a null row.
    record.favouriteRow = nullptr;
    if (EconomyLinks().saveLayout)
        EconomyLinks().saveLayout();
    ShowTabHeader();
}

void RecipesWnd::ToggleFavourite(RecipeRecord& record) {
    if (record.favouriteRow)
        RemoveFavourite(record);
    else
        AddFavourite(record, true);
}

// Appends one line for each favourite and leaves what out already holds. An id of 42 gives
// "RECIPEFAVE=id42". The longest possible id needs 11 characters, so a line always fits the
// buffer.
void RecipesWnd::WriteFavourites(std::string* out) {
    const RecipeFavourites& list = RecipeFavouriteList();
    for (int32_t i = 0; i < list.count && i < kRecipeFavouriteMax; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "RECIPEFAVE=id%d\r\n", list.ids[i]);
        out->append(line);
    }
}

void RecipesWnd::ShowRowMenu(RecipeRecord& record, int32_t x, int32_t y) {
    // The menu carries the recipe's id, not its address. MenuCommand looks the id up again, so a
    // recipe that has gone while the menu was open is simply not found.
    Glyph* menu = OpenPopupMenu(kMenuKind, record.id);
    if (!menu)
        return;
    AddPopupMenuItem(String::CreateWithText(record.favouriteRow ? " Remove from Favorites " : " Add to Favorites "),
                     kFavouriteCommand, 0, menu);
    ShowPopupMenu(x, y, record.row);
}

// False means that the command was not handled: there is no window, the recipe is gone, or the
// command is a different one.
bool RecipesWnd::MenuCommand(intptr_t owner, int32_t command) {
    RecipesWnd* w = TheRecipesWnd();
    RecipeRecord* r = w ? w->book.Find(int32_t(owner)) : nullptr;
    if (!r || command != kFavouriteCommand)
        return false;
    w->ToggleFavourite(*r);
    return true;
}

const ItemSlot* RecipesWnd::RowIcon(Glyph* row) const {
    auto it = rowIcons_.find(row);
    return it == rowIcons_.end() ? nullptr : it->second.get();
}

// The order matters: the selection, the icons and the rows go first, because rows point to
// records, and then the book frees the records. The tabs and their empty sections remain and are
// used again when recipes arrive.
void RecipesWnd::ClearRecipes() {
    ClearDetails();
    rowIcons_.clear();
    for (Tab& t : tabs_) {
        for (auto& [id, list] : t.sections)
            ListBox::DeleteAllRows(list);
    }
    book.ForEach([](RecipeRecord& r) { r.row = r.favouriteRow = r.sectionList = nullptr; });
    book.Clear();
}

// ---- Show and events -----------------------------------------------------------------------------------------------

void RecipesWnd::Show(bool show, bool playSound) {
    if (!show) {
        GameWindow::Show(false, false);
        if (playSound)
            UiShellCall::PlaySound("recipes_close");
        return;
    }
    GameWindow::Show(true, false);
    // Catches up on what was put off while hidden: the pack is counted from none, each recipe is
    // worked out from those counts, and the tab buttons are put in order.
    if (dirty) {
        book.RecountFromPack({}, true);
        // evenOutside must be true here. Outside the world the refresh would otherwise just set
        // dirty and return, and the line that resets dirty would then lose the work.
        RefreshAllCraftability(true, true);
        LayoutTabButtons();
        dirty = 0;
    }
    if (selected_)
        UpdateRecipe(*selected_, true);
    if (playSound)
        UiShellCall::PlaySound("recipes_open");
}

// Runs when the client area changes size. Controls are found by id, and one that does not exist is
// skipped. Hidden controls are moved too, so they are in place when ShowDetails brings them up.
void RecipesWnd::Relayout() {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    for (Tab& t : tabs_)
        if (Glyph* main = t.list->GetMainList())
            Glyph::Resize(main, w - 8, h - 220);
    struct Place {
        int32_t id, x, y;
    };
    const Place places[] = {
        {kComponentsText, 4, h - 140}, {kToolsText, 4, h - 82},          {kTimeLabel, w - 124, h - 132},
        {kFacilityLabel, w - 170, h - 65}, {kFacilityTimeLabel, w - 124, h - 46}, {kTimeText, w - 88, h - 132},
        {kFacilityTimeText, w - 88, h - 46}, {kFacilityText, w - 118, h - 65}, {kAuctionId, 40, h - 23},
        {kLinkId, 70, h - 23},          {kActiveId, 10, h - 23},         {kCreateId, (w - 76) / 2 + 75, h - 23},
        {kSpinnerId, (w - 76) / 2 + 40, h - 23}, {kFilterId, w - 20, 15}, {kSkillHead, w - 85, 60},
    };
    for (const Place& p : places)
        if (Glyph* g = Glyph::FindChildById(client, p.id))
            Glyph::Move(g, p.x, p.y);
    if (Glyph* head = Glyph::FindChildById(client, kNameHead))
        Glyph::Resize(head, w - 106, 20);
    for (int i = 0; i < kRecipeSlots; ++i) {
        ItemSlot* d = details_[i].get();
        if (!d || !d->icon)
            continue;
        if (i < kRecipeComponents)
            Glyph::Move(d->icon, 4 + 40 * i, h - 125);
        else
            Glyph::Move(d->icon, i == kRecipeComponents ? 4 : 44, h - 66);
    }
}

// With 8 held and 3 needed the text is "8/3". It is empty for tools, for an empty slot and when no
// recipe is selected.
std::string RecipesWnd::DetailCountText(int32_t slot) const {
    if (!selected_ || slot < 0 || slot >= kRecipeComponents || selected_->slots[slot].item.baseId == 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", selected_->slots[slot].held, selected_->slots[slot].needed);
    return text;
}

// -1 tells PaintDetails to leave the slot out. A component needs its count for one craft; for a
// tool a single one is enough.
int32_t RecipesWnd::DetailColour(int32_t slot) const {
    if (!selected_ || slot < 0 || slot >= kRecipeSlots || selected_->slots[slot].item.baseId == 0)
        return -1;
    const RecipeSlot& s = selected_->slots[slot];
    const bool enough = selected_->IsTool(slot) ? s.held >= 1 : s.held >= s.needed;
    return enough ? kEnoughColour : kTooFewColour;
}

// Called twice for each paint: before the icons for their backgrounds, and after them for the tool
// frames and the counts, which would otherwise be covered.
void RecipesWnd::PaintDetails(bool overIcons) {
    for (int32_t i = 0; i < kRecipeSlots; ++i) {
        const ItemSlot* d = details_[i].get();
        const int32_t colour = DetailColour(i);
        if (!d || !d->icon || !Glyph::IsVisible(d->icon) || colour < 0)
            continue;
        const int32_t x = d->icon->absX, y = d->icon->absY;
        int32_t r = 0, g = 0, b = 0, a = 255;
        if (!overIcons) {
            WindowService::PaletteColor(kSlotBackgroundColour, &r, &g, &b, &a);
            V3D_DrawRect(x, y, kDetailIcon, kDetailIcon, r, g, b, a);
            continue;
        }
        WindowService::PaletteColor(colour, &r, &g, &b, &a);
        if (selected_->IsTool(i)) {
            // Four strips make a frame one pixel outside the icon. For x = 100 the top and bottom
            // run from 99 for 34 pixels and take in the corners, so the sides need just the icon's
            // 32 pixels.
            for (const auto& [fx, fy, fw, fh] : {std::array<int32_t, 4>{x - 1, y - 1, kDetailIcon + 2, 1},
                                                 std::array<int32_t, 4>{x - 1, y + kDetailIcon, kDetailIcon + 2, 1},
                                                 std::array<int32_t, 4>{x - 1, y, 1, kDetailIcon},
                                                 std::array<int32_t, 4>{x + kDetailIcon, y, 1, kDetailIcon}})
                V3D_DrawRect(fx, fy, fw, fh, r, g, b, a);
            continue;
        }
        V3DFONT* font = GlyphClass::GetDefaultFontFace();
        if (!font)
            continue;
        const std::string text = DetailCountText(i);
        // Packs the colour as alpha, red, green, blue from the highest byte down: 255, 16, 32, 48
        // gives 0xFF102030.
        V3D_SetTextColor((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b));
        // The text ends at the icon's right edge: 20 pixels wide, it starts at x + 12. Its lower
        // edge lies 13 pixels below the icon.
        V3D_DrawString(font, x + kDetailIcon - V3D_GetStringWidth(text.c_str(), font),
                       y + kDetailIcon + kCountDrop - V3D_GetFontHeight(font), 0.0f, text.c_str());
    }
}

// Cases that deal with a message completely return 1. The others break out and pass it on to
// GameWindow, so the frame still sees paints, resizes and selections.
int32_t RecipesWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case GM_PAINT:
            if (g == client && IsVisible(this))
                PaintDetails(false);
            break;
        case GM_PAINT_AFTER:
            if (g == client && IsVisible(this)) {
                // The base class runs first so that the counts and frames are painted on top of
                // what it draws. Its result is returned here, because falling through would run it
                // a second time.
                const int32_t result = GameWindow::OnEvent(g, message, args);
                PaintDetails(true);
                return result;
            }
            break;
        case GM_RESIZED:
            if (g == client)
                Relayout();
            break;
        case GM_BUTTON_STATE:
            if (args && ArgGlyph(args[1]) == active_) {
                const bool on = Toggle::IsOn(active_) != 0;
                // The toggle opens and closes the window of active crafts.
                if (queue)
                    queue->Show(on, on);
            } else if (args && ArgGlyph(args[1]) == filterToggle_ && !tabs_.empty() && tabs_[0].list->GetFilter()) {
                TreeListFilter::Show(tabs_[0].list->GetFilter(), Toggle::IsOn(filterToggle_),
                                     filterToggle_->x - 135, filterToggle_->y + filterToggle_->height);
            }
            break;
        case GM_CLICKED: {
            Glyph* button = args ? ArgGlyph(args[1]) : nullptr;
            const int32_t id = button ? Glyph::GetControlId(button) : 0;
            switch (id) {
                case kCreateId:
                    CreateRecipes();
                    return 1;
                case kAuctionId:
                    SearchComponents();
                    return 1;
                case kLinkId:
                    InsertLink();
                    return 1;
                case kCollapseId:
                    // The favourites tab has one section, which is left open.
                    if (current_ >= 0 && tabs_[size_t(current_)].key != kFavouritesKey)
                        tabs_[size_t(current_)].list->SetAllExpanded(false);
                    return 1;
                case kCannotCraftCheck:
                case kTrivialCheck:
                case kNoGainCheck:
                case kAboveSkillCheck: {
                    const Filter bit = id == kCannotCraftCheck ? kHideCannotCraft
                                       : id == kTrivialCheck   ? kHideTrivial
                                       : id == kNoGainCheck    ? kHideNoGain
                                                               : kHideAboveSkill;
                    // The state is read from the box itself, so filters_ follows what the player
                    // sees.
                    SetFilter(bit, CheckBox::IsChecked(button) != 0);
                    return 1;
                }
                default:
                    // The button's id gives the tab's index: kTabButton + 3 is tab 3. An id past
                    // the tabs that exist is turned away by SelectTab.
                    if (id >= kTabButton && id < kTabButton + kRecipeTabs) {
                        SelectTab(id - kTabButton);
                        return 1;
                    }
            }
            break;
        }
        case GM_LIST_SELECTION: {
            Glyph* list = args ? ArgGlyph(args[1]) : nullptr;
            const int32_t index = args ? int32_t(args[2]) : -1;
            // An index below 0 yields no recipe, so an event without a selected row leaves the
            // details as they are.
            RecipeRecord* r = list && index >= 0 ? RowRecipe(ListBox::GetRow(list, index)) : nullptr;
            if (r && current_ >= 0) {
                // Each section is a list with a selection of its own. Clearing the others leaves
                // one selected row in the whole tab.
                for (auto& [id, section] : tabs_[size_t(current_)].sections)
                    if (section != list)
                        ListBox::ClearSelection(section);
                ShowDetails(r);
            }
            break;
        }
        case GM_BUTTON_UP: {
            // A right click on a recipe row: the favourites menu.
            if (args && args[5] == 2) {
                // The click may land on the row or on one of its cells; for a cell, the parent is
                // the row.
                RecipeRecord* r = RowRecipe(g) ? RowRecipe(g) : (g ? RowRecipe(Glyph::GetParent(g)) : nullptr);
                if (r) {
                    ShowRowMenu(*r, int32_t(args[1]), int32_t(args[2]));
                    return 1;
                }
            }
            break;
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}
