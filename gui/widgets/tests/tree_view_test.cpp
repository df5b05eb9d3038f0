// TreeNode, TreeView and LabelTN: the indented layout as nodes expand, pointer and arrow-key selection through the
// owner's answers to 73 and 74, double clicks, ShowNode, the layout lock and the LabelTN row.
#include <string>
#include <vector>

#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/widget_constants.h"

namespace {

using guitest::SentOf;

// Lays out a small tree and drives it with pointer and key messages, whose effect depends on what
// the owner window answers. SetUp builds a root with a, b and c, and b1 and b2 under b, which
// starts collapsed. Presses go to the view, which asks the owner before it changes the selection;
// Answer scripts the reply, and the recorded sends show what was asked. Positions are checked as
// multiples of one label's height, so they do not depend on the font.
class TreeViewTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        view_ = New(TreeViewClassId, owner_, 10, 10, 300, 300);
        root_ = TreeView::GetRoot(view_);
        ASSERT_NE(root_, nullptr);
        // Holds the layout back while the nodes and b's indent are put in place; EndUpdate then
        // lays out the finished tree. An unmatched BeginUpdate would leave later changes without a
        // layout.
        TreeNode::BeginUpdate(root_);
        a_ = Node("a", root_);
        b_ = Node("b", root_);
        c_ = Node("c", root_);
        b1_ = Node("b1", b_);
        b2_ = Node("b2", b_);
        TreeNode::SetIndent(b_, 12);
        TreeNode::EndUpdate(root_);
        // Accepting is the default, so a test scripts an answer only to refuse or to change it.
        Answer(GM_TREE_NODE_PRESSED, 1);
        // Drops what building the tree sent, so that the tests can count messages from zero.
        guitest::Sends().clear();
    }
    static Glyph* Node(const char* text, Glyph* parent) {
        Glyph* n = Glyph::Create(TreeNodeClassId, nullptr);
        TreeNode::SetLabel(n, String::CreateWithText(text));
        // The child count as index appends, so siblings stand in the order in which they are
        // created.
        TreeNode::InsertChild(n, parent, TreeNode::GetChildCount(parent));
        return n;
    }
    void Answer(int code, int32_t answer) {
        // Keyed by window and message code: a second Answer for the same code replaces the first,
        // which lets a test change the owner's mind halfway.
        guitest::Scripts()[{owner_, code}] = [answer](Glyph*, GlyphMessage*) { return answer; };
    }
    int32_t Send(Glyph* g, int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t button = 1) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1, 0, 0, 0, button);
        return Glyph::SendMessage(g, &m);
    }
    void ClickOn(Glyph* node) {
        Glyph* label = TreeNode::GetLabel(node);
        // The absolute position plus the scroll gives the screen position, and one pixel more lies
        // inside the label. The message names no node; the view has to find it from the point.
        Send(view_, GM_BUTTON_DOWN, label->absX + label->scrollX + 1, label->absY + label->scrollY + 1);
    }
    std::vector<Glyph*> SelectedNodes() {
        std::vector<Glyph*> out;
        // The result follows this fixed order and not the order of the clicks. Nodes that a test
        // adds itself are not looked at.
        for (Glyph* n : {root_, a_, b_, c_, b1_, b2_})
            if (Glyph::TestFlag(n, GF_SELECTED))
                out.push_back(n);
        return out;
    }

    Glyph* LabelNode();
    // A double click as the desktop delivers it: to the glyph under the middle of g.
    void DoubleClickOn(Glyph* g) {
        GlyphMessage m = MakeMessage(GM_DOUBLE_CLICK, 0, g->absX + g->scrollX + g->width / 2,
                                     g->absY + g->scrollY + g->height / 2, 0, 0, 0, 1);
        Glyph::SendMessage(desktop_, &m);
    }

    Glyph* owner_ = nullptr;
    Glyph* view_ = nullptr;
    Glyph* root_ = nullptr;
    Glyph *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *b1_ = nullptr, *b2_ = nullptr;
};

TEST_F(TreeViewTest, NodesStackAndExpandingPushesTheLaterOnesDown) {
    const int32_t h = Glyph::GetHeight(TreeNode::GetLabel(a_));
    ASSERT_GT(h, 0);
    EXPECT_EQ(TreeNode::GetLayoutLock(), 0);
    EXPECT_EQ(std::vector<int32_t>({a_->y, b_->y, c_->y}), std::vector<int32_t>({0, h, 2 * h}));
    EXPECT_EQ(TreeNode::GetHeight(root_), 3 * h) << "b collapsed";
    guitest::Sends().clear();
    TreeNode::SetExpanded(b_, 1);
    // a, b, b1 and b2 now lie above c, one label height each.
    EXPECT_EQ(c_->y, 4 * h);
    EXPECT_EQ(TreeNode::GetHeight(b_), 3 * h);
    // b's own row and b1 lie between the tops of b and b2.
    EXPECT_EQ(b2_->absY - b_->absY, 2 * h);
    EXPECT_EQ(b1_->absX - b_->absX, 12) << "the children sit at the indent";
    EXPECT_EQ(SentOf(owner_, GM_TREE_EXPANDED).size(), 1u) << "the expansion bubbles to the window";
    EXPECT_FALSE(SentOf(owner_, GM_CONTENT_CHANGED).empty()) << "the view learns of the new size (68 -> 75)";
    EXPECT_EQ(TreeNode::GetParentNode(b2_), b_);
    EXPECT_EQ(TreeNode::GetRoot(b2_), root_);
    EXPECT_EQ(TreeNode::IndexInParent(b2_), 1);
    // Detach hands the node back and lays out at once: c moves up from 4h to 3h. The node is then
    // outside the tree, so the test frees it and clears the member that would otherwise dangle.
    EXPECT_EQ(TreeNode::Detach(b1_), b1_);
    EXPECT_EQ(c_->y, 3 * h);
    Glyph::Free(b1_);
    b1_ = nullptr;
    EXPECT_EQ(TreeNode::GetChildCount(a_), 0);
    // -1 tells a glyph that is no tree node from a node without children, which gives 0.
    EXPECT_EQ(TreeNode::GetChildCount(owner_), -1);
}

TEST_F(TreeViewTest, ClicksAskTheOwnerBeforeSelecting) {
    ClickOn(a_);
    EXPECT_EQ(SelectedNodes(), std::vector<Glyph*>{a_});
    const auto pressed = SentOf(owner_, GM_TREE_NODE_PRESSED);
    ASSERT_EQ(pressed.size(), 1u);
    // The node asked about travels in the second argument.
    EXPECT_EQ(ArgGlyph(pressed[0].args[1]), a_);
    EXPECT_EQ(Desktop::GetFocus(desktop_), view_);

    // The owner refuses: the selection stays. A click on no label asks with 74; refused, nothing changes.
    Answer(GM_TREE_NODE_PRESSED, 0);
    ClickOn(c_);
    Answer(GM_TREE_BACK_PRESSED, 0);
    // Inside the 300 by 300 view, but to the right of and below the labels.
    Send(view_, GM_BUTTON_DOWN, view_->absX + 250, view_->absY + 250);
    EXPECT_EQ(SentOf(owner_, GM_TREE_BACK_PRESSED).size(), 1u);
    EXPECT_EQ(SelectedNodes(), std::vector<Glyph*>{a_});

    // Several at once only with the multi-select flag.
    Answer(GM_TREE_NODE_PRESSED, 1);
    TreeView::SetMultiSelect(view_, 1);
    ClickOn(c_);
    // Without the flag a click on c would have replaced a; with it c is added.
    EXPECT_EQ(SelectedNodes(), std::vector<Glyph*>({a_, c_}));
    Answer(GM_TREE_BACK_PRESSED, 1);
    // An accepted press on the background clears the whole selection, even with multi-select on.
    Send(view_, GM_BUTTON_DOWN, view_->absX + 250, view_->absY + 250);
    EXPECT_TRUE(SelectedNodes().empty());
}

TEST_F(TreeViewTest, ArrowKeysProposeTheNextSiblingWrappingAndNothingWithoutASelection) {
    TreeView::SetKeyboardNavigation(view_, 1);
    // The result of 1 means that the key counts as handled although nothing moved.
    EXPECT_EQ(Send(view_, GM_KEY_DOWN, kKeyDown), 1);
    EXPECT_TRUE(SentOf(owner_, GM_TREE_NODE_PRESSED).empty()) << "nothing selected: nothing proposed";
    ClickOn(a_);
    std::vector<Glyph*> walk;
    // From a the keys lead to b, to c, round to a, and Up leads round to c. The walk stays among
    // siblings, and each step needs the owner's yes, which SetUp has scripted.
    for (int key : {kKeyDown, kKeyDown, kKeyDown, kKeyUp}) {
        Send(view_, GM_KEY_DOWN, key);
        // Has to stop the test here, since the next line reads the first element and the list
        // could be empty.
        ASSERT_EQ(SelectedNodes().size(), 1u);
        walk.push_back(SelectedNodes()[0]);
    }
    EXPECT_EQ(walk, std::vector<Glyph*>({b_, c_, a_, c_}));

    // Without the flag the keys are taken and do nothing.
    TreeView::SetKeyboardNavigation(view_, 0);
    EXPECT_EQ(Send(view_, GM_KEY_DOWN, kKeyDown), 1);
    EXPECT_EQ(SelectedNodes(), std::vector<Glyph*>{c_});
}

TEST_F(TreeViewTest, ADoubleClickTogglesTheSelectedNode) {
    ClickOn(b_);
    // No position is given: the view toggles the selected node, not one under the pointer, which
    // is why b is clicked first.
    Send(view_, GM_DOUBLE_CLICK);
    EXPECT_EQ(TreeNode::IsExpanded(b_), 1);
    Send(view_, GM_DOUBLE_CLICK);
    EXPECT_EQ(TreeNode::IsExpanded(b_), 0);
    EXPECT_EQ(SentOf(owner_, GM_TREE_EXPANDED).size(), 1u);
    EXPECT_EQ(SentOf(owner_, GM_TREE_COLLAPSED).size(), 1u);
}

TEST_F(TreeViewTest, ShowNodeExpandsTheAncestorsOnlyAndTheLockDefersLayout) {
    EXPECT_EQ(TreeView::ShowNode(view_, b2_), 1);
    EXPECT_EQ(TreeNode::IsExpanded(b_), 1);
    EXPECT_EQ(TreeNode::IsExpanded(b2_), 0);
    // Whatever ShowNode does with the lock, it has to leave it released, or later changes would
    // not be laid out.
    EXPECT_EQ(TreeNode::GetLayoutLock(), 0);
    Glyph* loose = Glyph::Create(TreeNodeClassId, nullptr);
    // A node outside the view's tree cannot be shown and gives 0.
    EXPECT_EQ(TreeView::ShowNode(view_, loose), 0);
    Glyph::Free(loose);

    const int32_t h = Glyph::GetHeight(TreeNode::GetLabel(a_));
    TreeNode::BeginUpdate(a_);
    Node("a1", a_);
    TreeNode::SetExpanded(a_, 1);
    // a is expanded and has a child by now, so with a layout b would already be at 2h.
    EXPECT_EQ(b_->y, h) << "no layout while the lock is held";
    TreeNode::EndUpdate(a_);
    EXPECT_EQ(b_->y, 2 * h);
    TreeNode::EndUpdate(a_);  // already at 0: stays 0 and lays out again
    EXPECT_EQ(TreeNode::GetLayoutLock(), 0);
}

// A skinned LabelTN with one child node, first in the tree, its row 200 x 16.
Glyph* TreeViewTest::LabelNode() {
    // The bitmaps have to be in the skin before the node is told of it below; their width of 9 is
    // what the expander's column and the indent are checked against.
    AddBitmap("labeltnexpanded", 9, 9);
    AddBitmap("labeltncollapsed", 9, 9);
    Glyph* n = Glyph::Create(LabelTNClassId, nullptr);
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns a glyph.
    EXPECT_NE(LabelTN::Data(n), nullptr);
    Glyph::SetSkin(n, skin_);
    GlyphMessage skin = MakeMessage(GM_SKIN_CHANGED, 0);
    Glyph::SendMessage(n, &skin);
    TreeNode::InsertChild(n, root_, 0);
    Node("child", n);
    Glyph* row = LabelTN::Data(n)->row;
    GridView::SetRowHeight(row, 0, 16);
    Glyph::Resize(row, 200, 16);
    Glyph::Resize(n, n->width, n->height);
    // Asks for a layout after the row has its final size, so that the nodes below are placed by
    // the 16 pixels.
    TreeNode::RequestLayout(n);
    return n;
}

TEST_F(TreeViewTest, ALabelNodeShowsItsExpanderOnlyWithTheFlagAndItsExpanderExpandsIt) {
    Glyph* n = LabelNode();
    Glyph* row = LabelTN::Data(n)->row;
    // Column 0 is the expander's; at width 0 the text starts at the row's left edge.
    EXPECT_EQ(GridView::GetColumnWidth(row, 0), 0);
    EXPECT_FALSE(Glyph::TestFlag(LabelTN::Data(n)->expander, GF_SHOWN));
    LabelTN::SetShowExpander(n, 1);
    EXPECT_EQ(GridView::GetColumnWidth(row, 0), 9);
    // The indent follows the column, so the children start where the expander ends.
    EXPECT_EQ(TreeNode::GetIndent(n), 9);

    LabelTN::SetText(n, "Group");
    char text[16] = {};
    LabelTN::GetText(n, text, sizeof text);
    EXPECT_STREQ(text, "Group");
    guitest::Sends().clear();
    Glyph* expander = LabelTN::Data(n)->expander;
    // The message only reports a click, so the checked state that the click would have left is set
    // by hand before it is sent.
    CheckBox::SetChecked(expander, 1);
    GlyphMessage clicked = MakeMessage(GM_CLICKED, 0, GlyphArg(expander));
    Glyph::SendMessage(expander, &clicked);
    EXPECT_EQ(TreeNode::IsExpanded(n), 1);
    // The other direction: the node is changed from code and the expander has to lose its check.
    TreeNode::SetExpanded(n, 0);
    EXPECT_EQ(CheckBox::IsChecked(expander), 0) << "the expander follows the node";
}

TEST_F(TreeViewTest, ADoubleClickOnALabelNodesTextTogglesTheNodeAndOnItsBoxOnlyTheBox) {
    Glyph* n = LabelNode();
    LabelTN::SetShowCheckBox(n, 1);
    LabelTN::SetText(n, "Group");
    // The double click toggles the selected node, so the label node has to be selected first.
    ClickOn(n);
    ASSERT_EQ(TreeNode::FindSelected(root_), n);
    Glyph* labelBox = LabelTN::Data(n)->labelBox;
    DoubleClickOn(Button::GetLabel(labelBox));
    EXPECT_EQ(TreeNode::IsExpanded(n), 1);
    EXPECT_EQ(LabelTN::IsChecked(n), 0) << "the text is no part of the check box";
    DoubleClickOn(Button::GetLabel(labelBox));
    EXPECT_EQ(TreeNode::IsExpanded(n), 0);

    // The node is collapsed again at this point, so if the box passed the double click on, the
    // node would show as expanded.
    DoubleClickOn(CheckBox::GetBox(labelBox));
    EXPECT_EQ(LabelTN::IsChecked(n), 1) << "a double click on the box is its second click";
    EXPECT_EQ(TreeNode::IsExpanded(n), 0);
}

}  // namespace
