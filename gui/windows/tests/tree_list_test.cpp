// TreeList: the category rules read from an INI file (each rule alone and in their order of precedence, the
// endless abbreviation left out), sections with their heights when expanded, collapsed and empty, categories reused
// by title, toggling by selection with the owning window's hooks, and the filter panel hiding item rows.
#include "gui/windows/tree_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/window_services.h"

namespace {

constexpr const char* kRules =
    "[RULES]\n"
    "PREFIX=TRUE\nENDINDIGIT=TRUE\nABBREVIATION=TRUE\nFORCEBRANCH=TRUE\nNAMEMAP=TRUE\nEXCLUDE=TRUE\nSTARTSWITH=TRUE\n"
    "[PREFIX]\nTailor=TRUE\nCook=FALSE\n"
    "[ABBREVIATION]\nWpn=Weapon\nSm=Small\n"
    "[FORCEBRANCH]\nGems=TRUE\n"
    "[NAMEMAP]\nBread=Food\nMisc=Other\n"
    "[EXCLUDE]\nMisc=TRUE\n"
    "[STARTSWITH]\nIron=Metal\nIr=Irregular\n";

class RulesTest : public ::testing::Test {
protected:
    void SetUp() override { TreeList::ResetRules(); }
    void TearDown() override { TreeList::ResetRules(); }
    static void Load(const char* text) {
        std::vector<char> buffer(text, text + std::strlen(text) + 1);
        IniFile ini;
        ini.LoadFromText(buffer.data());
        TreeList::LoadRules(&ini);
    }
    static std::string Category(const char* title) {
        std::string c;
        return TreeList::CategoryFor(title, &c) ? c : "<main>";
    }
};

TEST_F(RulesTest, EachRuleAndTheirPrecedence) {
    Load(kRules);
    struct Case {
        const char* title;
        const char* category;
    };
    const Case cases[] = {
        {"Smithing 3", "Smithing"},     // trailing number and blank stripped
        {"12 34", "<main>"},            // only digits and blanks: empty, but unchanged
        {"Tailor: Shirts", " Shirts"},  // the prefix and one character after it; the blank stays
        {"Cook: Pies", "<main>"},       // a prefix switched off
        {"Wpn Racks", "Weapon Racks"},  // abbreviation replaced
        {"Sm Boxes", "<main>"},         // "Sm" -> "Small" holds its own key: left out
        {"Misc", "<main>"},             // excluded, even though a name maps it
        {"Bread", "Food"},              // name map
        {"Iron Bars", "Irregular"},     // starts-with keys in byte order: "Ir" before "Iron"
        {"Gems", "Gems"},               // forced branch
        {"Bread 2", "Food"},            // digits stripped, then mapped
        {"Plain", "<main>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Category(c.title), c.category) << c.title;
}

TEST_F(RulesTest, OnlyTheFirstFileWithRulesIsRead) {
    Load("[PREFIX]\nA=TRUE\n");
    EXPECT_FALSE(TreeList::RulesLoaded());
    EXPECT_EQ(Category("Gems 2"), "<main>");
    Load("[RULES]\nENDINDIGIT=YES\n");
    EXPECT_TRUE(TreeList::RulesLoaded());
    EXPECT_EQ(Category("Gems 2"), "Gems");
    Load(kRules);  // not read: the rules are loaded already
    EXPECT_EQ(Category("Bread"), "<main>");
}

TEST_F(RulesTest, GrowingAbbreviationsStopAtALength) {
    // Each a becomes two bs and each b two cs: the title doubles per step but ends.
    Load("[RULES]\nABBREVIATION=1\n[ABBREVIATION]\na=bbbbbbbbbbbbbbbb\nb=cccccccccccccccc\n");
    const std::string c = Category(std::string(200, 'a').c_str());
    EXPECT_LE(c.size(), 1024u);
    EXPECT_FALSE(c.empty());
}

// ---- Sections --------------------------------------------------------------------------------------------------

class TreeListTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        AddBitmap("expand_up", 10, 10);
        AddBitmap("collapse_up", 10, 12);
        TreeList::ResetRules();
        parent_ = New(ViewClassId, desktop_, 0, 0, 400, 500);
        tree_ = new TreeList(parent_, 300, 400, 10, 10, 5, true, nullptr);
    }
    void TearDown() override {
        delete tree_;
        TreeList::ResetRules();
        gwtest::WindowTest::TearDown();
    }
    Glyph* Items(int rows) {
        Glyph* list = Glyph::Create(ListBoxClassId, nullptr);
        ListBox::SetColumnCount(list, 1);
        for (int i = 0; i < rows; ++i) {
            ListBox::AddTextRow(list, ("item " + std::to_string(i)).c_str());
            Glyph::SetUserA(ListBox::GetRow(list, i), i);
            Glyph::SetUserB(ListBox::GetRow(list, i), 1);  // not a section record: never read as one
        }
        return list;
    }
    Glyph* parent_ = nullptr;
    TreeList* tree_ = nullptr;
};

TEST_F(TreeListTest, SectionHeightsExpandedCollapsedAndEmpty) {
    Glyph* three = Items(3);
    Glyph* row = tree_->AddItem(true, three, "Three", 0);
    ASSERT_NE(row, nullptr);
    TreeListSection* s = tree_->GetSection(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->row, row);
    const int32_t title = s->title->height, item = Glyph::GetHeight(ListBox::GetRow(three, 0));
    EXPECT_GT(item, 0);
    EXPECT_EQ(row->height, title + 3 * item);
    EXPECT_EQ(Glyph::GetUserB(s->container), reinterpret_cast<intptr_t>(s));
    Glyph* collapsed = tree_->AddItem(false, Items(2), "Two", 1);
    EXPECT_EQ(collapsed->height, title);
    Glyph* empty = tree_->AddItem(true, Items(0), "None", 2);
    EXPECT_EQ(empty->height, 0);
    tree_->SetAllExpanded(false);
    EXPECT_EQ(row->height, title);
    EXPECT_FALSE(Glyph::TestFlag(three, GF_SHOWN));
    EXPECT_EQ(tree_->RemoveSectionByControl(three), 1);
    EXPECT_EQ(tree_->GetSection(0), nullptr);
    EXPECT_EQ(ListBox::GetRowCount(tree_->GetMainList()), 2);
}

TEST_F(TreeListTest, CategoriesAreReusedByTitleAndSelectionTogglesASection) {
    std::vector<char> rules(kRules, kRules + std::strlen(kRules) + 1);
    IniFile ini;
    ini.LoadFromText(rules.data());
    TreeList::LoadRules(&ini);
    tree_->SetCategorise(true);
    tree_->AddItem(true, Items(1), "Bread", 0);
    tree_->AddItem(true, Items(1), "Bread 2", 1);
    tree_->AddItem(true, Items(1), "Plain", 2);
    // One "Food" category in the main list, holding both sections; "Plain" beside it.
    Glyph* main = tree_->GetMainList();
    EXPECT_EQ(ListBox::GetRowCount(main), 2);
    TreeListSection* bread = tree_->GetSection(0);
    ASSERT_NE(bread->parentList, nullptr);
    EXPECT_EQ(bread->parentList, tree_->GetSection(1)->parentList);
    EXPECT_EQ(ListBox::GetRowCount(bread->parentList), 2);
    // Selecting the plain section's row collapses it and asks the window to refresh (no content switch).
    int marked = 0;
    static int* s_marked;
    s_marked = &marked;
    Services().treeListMarkRefresh = [](TreeList*) { ++*s_marked; };
    TreeListSection* plain = tree_->GetSection(2);
    const int32_t open = plain->row->height;
    ListBox::SetRowSelected(main, ListBox::IndexOfRow(main, plain->row), 1);
    EXPECT_FALSE(plain->expanded);
    EXPECT_LT(plain->row->height, open);
    EXPECT_EQ(marked, 0);  // collapsing asks nothing
    ListBox::SetRowSelected(main, ListBox::IndexOfRow(main, plain->row), 1);
    EXPECT_TRUE(plain->expanded);
    EXPECT_EQ(plain->row->height, open);
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(ListBox::GetSelectedIndex(main), -1);
}

TEST_F(TreeListTest, SectionsKeepTheStripesTheirListsWereGiven) {
    Glyph* first = Items(3);
    Glyph* second = Items(3);
    for (Glyph* list : {first, second})
        ListBox::SetStriped(list, 1);
    ListBox::SetStripePhase(second);
    ASSERT_NE(tree_->AddItem(true, first, "Pair", 0, second), nullptr);
    EXPECT_EQ(ListBox::IsStriped(first), 1);
    EXPECT_EQ(ListBox::GetStripePhase(first), 0) << "the first list's stripes stay on its odd rows";
    EXPECT_EQ(ListBox::GetStripePhase(second), 1);
}

int32_t HideOddRows(Glyph* row, intptr_t, Glyph*) {
    return Glyph::GetUserA(row) % 2 ? 1 : 0;
}

TEST_F(TreeListTest, FilterPanelHidesItemRowsAndKeepsTextTo127Characters) {
    TreeListFilter* f = tree_->GetFilter();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Glyph::GetControlId(f->panel), kTreeListPanelId);
    EXPECT_FALSE(Glyph::TestFlag(f->panel, GF_SHOWN));
    TreeListFilter::AddControl("Odd", f, TLF_CHECK, HideOddRows, 40, 0);
    TreeListFilter::AddControl("Name", f, TLF_TEXT, nullptr, 41, 0);
    EXPECT_EQ(f->nextY, 12 + 23 + 41);
    Glyph* items = Items(4);
    tree_->AddItem(true, items, "Four", 0);
    TreeListFilter::Show(f, 1, 300, 20);
    Glyph* client = Window::GetClient(f->panel);
    Glyph* check = Glyph::FindChildById(client, 40);
    ASSERT_NE(check, nullptr);
    CheckBox::SetChecked(check, 1);
    GlyphMessage clicked = MakeMessage(GM_CLICKED, 0, GlyphArg(check));
    Glyph::SendMessage(f->panel, &clicked);
    EXPECT_EQ(TreeListFilter::GetValue(f, 40)->value, 1);
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i)
        shown.push_back(Glyph::TestFlag(ListBox::GetRow(items, i), GF_SHOWN));
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
    // The edit field's text is kept cut at 127 characters.
    Glyph* edit = Glyph::FindChildById(client, 41);
    MLEdit::SetText(edit, std::string(200, 'x').c_str());
    GlyphMessage submit = MakeMessage(GM_SUBMIT, 0, GlyphArg(MLEdit::GetEdit(edit)), 13);
    Glyph::SendMessage(f->panel, &submit);
    EXPECT_EQ(std::string(TreeListFilter::GetValue(f, 41)->text), std::string(127, 'x'));
}

}  // namespace
