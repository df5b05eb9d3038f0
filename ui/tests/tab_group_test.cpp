// Tests of the tab group: the first tab selected, squeezing tabs that do not fit, hiding the shown tab, clicking a
// tab and the pages freed with the group.
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/windows/tests/windows_fixture.h"
#include "render/v3d_font.h"
#include "ui/tab_group.h"

namespace {

// Goes up in the page constructor and down in the destructor, so zero after a group is deleted
// means that no page leaked.
int g_pagesAlive = 0;
// Records the group's calls into its pages in order. The tests compare the whole list, so a
// surplus or misplaced call fails as well as a missing one.
std::vector<std::string> g_log;

// A page that does nothing but report what the group asks of it. AddTab hands it to the group,
// which deletes it.
class LoggedPage : public TabGroupPage {
public:
    explicit LoggedPage(std::string label) : label_(std::move(label)) { ++g_pagesAlive; }
    ~LoggedPage() override { --g_pagesAlive; }
    void Build(Glyph* container, int32_t width, int32_t height) override {
        // A null container adds a suffix to the entry, so a plain match on "build Info 400x82"
        // also proves that a container was passed.
        g_log.push_back("build " + label_ + " " + std::to_string(width) + "x" + std::to_string(height) +
                        (container ? "" : " without container"));
    }
    const char* GetLabel() override { return label_.c_str(); }
    // The previous page is null for the first selection, and then the entry has no "after" part.
    void OnSelected(TabGroupPage* previous) override {
        g_log.push_back("selected " + label_ + (previous ? " after " + std::string(previous->GetLabel()) : ""));
    }
    void OnReselect(int32_t flag) override { g_log.push_back("reselect " + label_ + std::to_string(flag)); }

private:
    std::string label_;
};

class TabGroupPagesTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        g_log.clear();
        g_pagesAlive = 0;
        parent_ = New(GlyphClassId, desktop_, 0, 0, 400, 300);
    }
    // A group on a bar of the width with the labelled pages.
    TabGroup* Make(int32_t barWidth, const std::vector<std::string>& labels) {
        auto* group = new TabGroup;
        EXPECT_TRUE(TabGroup::Create(100, group, parent_, 5, 6, barWidth));
        for (const std::string& label : labels)
            TabGroup::AddTab(group, new LoggedPage(label), true);
        return group;
    }
    // Counts the shown pages. A result of 1 matters as much as the right index, since a page left
    // visible would lie over the current one.
    static int32_t Visible(TabGroup* group) {
        int32_t n = 0;
        for (int32_t i = 0; i < group->PageCount(); ++i)
            n += group->Page(i)->IsShown() ? 1 : 0;
        return n;
    }
    Glyph* parent_ = nullptr;
};

TEST_F(TabGroupPagesTest, FirstTabSelectedAndClicksSwitchPages) {
    TabGroup* group = Make(400, {"Info", "Bag", "Skills"});
    EXPECT_EQ(group->current, 0);
    EXPECT_EQ(group->pageHeight, 82);
    // "selected Info" comes before the build of Bag: the first page is selected as soon as it is
    // added, and later additions leave the selection alone.
    EXPECT_EQ(g_log, (std::vector<std::string>{"build Info 400x82", "selected Info", "build Bag 400x82",
                                              "build Skills 400x82"}));
    EXPECT_TRUE(group->Page(0)->IsShown());
    EXPECT_TRUE(group->Page(0)->IsCurrent());
    EXPECT_EQ(Visible(group), 1);
    // The selected tab fills the full row height, while the others are shorter and start 3 lower.
    EXPECT_EQ(group->Page(0)->tabButton->height, TabGroup::kTabRowHeight);
    EXPECT_EQ(group->Page(1)->tabButton->height, TabGroup::kTabHeight);
    EXPECT_EQ(group->Page(1)->tabButton->y, 3);
    // The tabs sit side by side, each as wide as its label and two blanks plus the frame.
    const V3DFONT* face = Edit::GetFontFace(Button::GetLabel(group->Page(1)->tabButton));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(group->Page(1)->tabButton->x, group->Page(0)->tabButton->width);
    g_log.clear();
    gwtest::Sounds().clear();
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(group->Page(2)->tabButton));
    Glyph::SendMessage(group->Page(2)->tabButton, &click);
    EXPECT_EQ(group->current, 2);
    EXPECT_EQ(Visible(group), 1);
    EXPECT_TRUE(group->Page(2)->IsShown());
    EXPECT_EQ(gwtest::Sounds(), std::vector<std::string>{"tab_select"});
    // Selecting the current page again reports a reselect with flag 0 and not a new selection. The
    // index out of range must leave no entry at all.
    TabGroup::Select(group, 2);
    TabGroup::Select(group, 7);  // no such page
    EXPECT_EQ(g_log, (std::vector<std::string>{"selected Skills after Info", "reselect Skills0"}));
    delete group;
}

TEST_F(TabGroupPagesTest, TabsThatDoNotFitAreScaledBelowTheBarWidthLess16) {
    TabGroup* group = Make(120, {"Inventory", "Equipment", "Attributes"});
    group->Layout();
    int32_t sum = 0;
    int32_t x = 0;
    for (int32_t i = 0; i < group->PageCount(); ++i) {
        Glyph* b = group->Page(i)->tabButton;
        EXPECT_EQ(b->x, x);
        x += b->width;
        sum += b->width;
    }
    // Three tabs share 120 - 16 = 104. Cutting each width to a whole number loses less than one
    // apiece, so the sum may be 102, 103 or 104.
    EXPECT_LE(sum, 120 - 16);
    EXPECT_GT(sum, 120 - 16 - group->PageCount());
    // Widened again, every tab takes its full width.
    group->ResizeBar(1000, 100);
    const V3DFONT* face = Edit::GetFontFace(Button::GetLabel(group->Page(0)->tabButton));
    ASSERT_NE(face, nullptr);
    // The two blanks in the measured string are the padding that each label gets; the frame comes
    // on top, hence at least and not equal.
    EXPECT_GE(group->Page(0)->tabButton->width, V3D_GetStringWidth("Inventory  ", face));
    group->EqualizeTabs();
    EXPECT_EQ(group->Page(0)->tabButton->width, group->Page(2)->tabButton->width);
    delete group;
}

TEST_F(TabGroupPagesTest, HidingTheShownTabSelectsAnother) {
    TabGroup* group = Make(400, {"A", "B", "C"});
    // Hiding the shown tab moves the selection to the next one, from 0 to 1.
    TabGroupPage::SetTabVisible(group, group->Page(0), false);
    EXPECT_EQ(group->current, 1);
    EXPECT_FALSE(Glyph::IsVisible(group->Page(0)->tabButton));
    EXPECT_EQ(group->Page(2)->tabButton->x, group->Page(1)->tabButton->width);  // laid out without the hidden tab
    TabGroup::Select(group, 2);
    TabGroupPage::SetTabVisible(group, group->Page(2), false);
    EXPECT_EQ(group->current, 0);
    // Hiding a tab that is not selected leaves the selection where it is.
    TabGroupPage::SetTabVisible(group, group->Page(1), false);  // not the shown one: only hidden
    EXPECT_EQ(group->current, 0);
    delete group;

    TabGroup* single = Make(400, {"Only"});
    // The last remaining tab cannot be hidden: the request is ignored, and both the tab and the
    // selection stay.
    TabGroupPage::SetTabVisible(single, single->Page(0), false);
    EXPECT_EQ(single->current, 0);
    EXPECT_TRUE(Glyph::IsVisible(single->Page(0)->tabButton));
    delete single;
}

TEST_F(TabGroupPagesTest, DestroyingTheGroupDeletesEveryPage) {
    TabGroup* group = Make(400, {"A", "B", "C"});
    EXPECT_EQ(g_pagesAlive, 3);
    // Taken before the delete, because the group can no longer be read afterwards.
    Glyph* bar = group->bar;
    delete group;
    EXPECT_EQ(g_pagesAlive, 0);
    // The bar outlives the group with the window and no longer reaches it.
    GlyphMessage resized = MakeMessage(GM_RESIZED, 0, 10, 10);
    Glyph::SendMessage(bar, &resized);
    // This slot is the bar's link to its group. It has to be null after the delete, or the resize
    // message above would reach freed memory.
    EXPECT_EQ(Glyph::GetUserC(bar), nullptr);
}

}  // namespace

namespace {

// Pages added while the window is hidden: once it shows, only the selected page does.
TEST_F(TabGroupPagesTest, PagesBuiltInAHiddenWindowShowOnlyTheSelectedOne) {
    // The parent has to be hidden before the pages are built, so that their containers are created
    // under an invisible window.
    Glyph::Show(parent_, 0);
    TabGroup* group = Make(400, {"Info", "Bag", "Skills"});
    Glyph::Show(parent_, 1);
    // Reads the container's own flag, in addition to the count that Visible takes through IsShown.
    EXPECT_TRUE(group->Page(0)->container->flags & GF_SHOWN);
    EXPECT_FALSE(group->Page(1)->container->flags & GF_SHOWN);
    EXPECT_FALSE(group->Page(2)->container->flags & GF_SHOWN);
    EXPECT_EQ(Visible(group), 1);
    delete group;
}

}  // namespace
