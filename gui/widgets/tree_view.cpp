// TreeNode and TreeView: the node tree, its layout under the program-wide layout lock, selection and the view's
// pointer and arrow-key handling. LabelTN is in label_tn.cpp.
#include "gui/widgets/tree_view.h"

#include <algorithm>
#include <vector>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Shared by every tree: nested updates of different trees count together.
int32_t g_layoutLock = 0;
// A layout in progress: requests made by the resizes it causes are already served by it.
bool g_inLayout = false;

// Answers with what the glyph's handler returned; ArrowKey and Press read a zero answer as a
// refusal.
int32_t Send(Glyph* glyph, int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
             intptr_t a4 = 0) {
    GlyphMessage m = MakeMessage(code, 0, a0, a1, a2, a3, a4);
    return Glyph::SendMessage(glyph, &m);
}

// Returns a copy of the child list, so recursive callers neither walk the live list nor disturb
// its cursor, which RewindChildren and NextChild share. Glyphs that are not TreeNodes are left
// out, and a missing container or list gives an empty vector. Whether the container is shown makes
// no difference here: callers that care about expansion test GF_SHOWN themselves.
std::vector<Glyph*> ChildNodes(const TreeNodeData* d) {
    std::vector<Glyph*> out;
    if (!d || !d->children || !d->children->children)
        return out;
    for (const V3DLISTNODE* n = d->children->children->head; n; n = n->next)
        if (Glyph* g = static_cast<Glyph*>(n->data); TreeNode::Data(g))
            out.push_back(g);
    return out;
}

// Works from the leaves up: each child is laid out, then stacked below its earlier siblings. With
// children 20 and 36 high they land at y 0 and 20, and y ends at 56. Collapsed branches are laid
// out too, but GetHeight counts just their label, so they take no extra room.
void Layout(Glyph* node) {
    TreeNodeData* d = TreeNode::Data(node);
    if (!d)
        return;
    int32_t y = 0;
    for (Glyph* child : ChildNodes(d)) {
        Layout(child);
        Glyph::Move(child, 0, y);
        y += TreeNode::GetHeight(child);
    }
    if (d->children) {
        // The container is fitted after its children have been placed, then put right below the
        // label and shifted by the indent.
        Glyph::FitToChildren(d->children);
        Glyph::Move(d->children, d->indent, Glyph::GetHeight(d->label));
    }
    // Must come last: GetWidth measures from the positions of the container and its descendants,
    // which the moves above have just set.
    Glyph::Resize(node, TreeNode::GetWidth(node), TreeNode::GetHeight(node));
}

// The largest right edge of the labels of the node and its expanded descendants, in screen x.
int32_t RightEdge(Glyph* node) {
    TreeNodeData* d = TreeNode::Data(node);
    const int32_t parentX = node->parent ? node->parent->absX : 0;
    // Built from the parent's absX plus the node's own x, so edges found at different depths can
    // be compared directly. A label 50 wide at screen x 100 ends at 150; a child label 60 wide
    // under an indent of 10 ends at 170, and 170 is the result.
    int32_t right = parentX + node->x + Glyph::GetWidth(d->label);
    if (Glyph::TestFlag(d->children, GF_SHOWN))
        for (Glyph* child : ChildNodes(d))
            right = std::max(right, RightEdge(child));
    return right;
}

void FillLabel(const Glyph* label, uint32_t colour) {
    int32_t r = 0, g = 0, b = 0, a = 0;
    UnpackColor(colour, &r, &g, &b, &a);
    // Full alpha needs no blending, so it is switched off; a lower alpha mixes the fill with what
    // is already drawn. The blend state is left as set here.
    if (a >= 255)
        V3D_DisableBlend();
    else
        V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    // Covers the label's rectangle, not the node's, so the children below are not tinted along
    // with their parent.
    V3D_FillRect(label->absX + label->scrollX, label->absY + label->scrollY, label->width, label->height, r, g, b, a);
}

// The path from node down to target (both included) by a depth-first search in child order; empty when not found.
bool PathTo(Glyph* node, Glyph* target, std::vector<Glyph*>* path) {
    path->push_back(node);
    if (node == target)
        return true;
    // Collapsed branches are searched as well, which lets ShowNode find a node that is currently
    // hidden.
    for (Glyph* child : ChildNodes(TreeNode::Data(node)))
        if (PathTo(child, target, path))
            return true;
    // Takes this node off again after a dead end, so the path holds just the ancestors of the
    // branch being tried.
    path->pop_back();
    return false;
}

}  // namespace

// ---- TreeNode ------------------------------------------------------------------------------------------------------

int32_t TreeNode::GetClassId() {
    return TreeNodeClassId;
}
int32_t TreeNode::OwnDataSize() {
    return int32_t(sizeof(TreeNodeData));
}
// Null for a glyph of another class; the rest of the code relies on this as its test for "is a
// TreeNode".
TreeNodeData* TreeNode::Data(const Glyph* node) {
    return static_cast<TreeNodeData*>(Glyph::GetClassData(node, TreeNodeClassId));
}

int32_t TreeNode::Init(Glyph* node, Glyph* source) {
    TreeNodeData* d = Data(node);
    if (!d)
        return 0;
    if (const TreeNodeData* s = Data(source)) {
        // The copy's own children are copies of the template's, in the same order.
        d->children = Glyph::GetChild(node, Glyph::IndexOfChild(source, s->children));
        // Child positions are the link between template and copy: the label's index in the source
        // picks the matching child of the copy. A template without a label gives a copy without
        // one.
        d->label = s->label ? Glyph::GetChild(node, Glyph::IndexOfChild(source, s->label)) : nullptr;
        d->indent = s->indent;
        d->selectionColor = s->selectionColor;
        d->backgroundColor = s->backgroundColor;
        return d->children ? 1 : 0;
    }
    // The container is a plain glyph between a node and its child nodes. Its shown flag is the
    // expanded state, so hiding it here makes a new node start collapsed.
    d->children = Glyph::Create(GlyphClassId, nullptr);
    if (!d->children)
        return 0;
    Glyph::Show(d->children, 0);
    Glyph::AppendChild(d->children, node);
    d->label = nullptr;
    d->indent = 0;
    // Black at alpha 64 of 255, about a quarter opaque. The background of 0 has zero alpha, which
    // painting treats as no background.
    d->selectionColor = PackColor(0, 0, 0, 64);
    d->backgroundColor = 0;
    return 1;
}

int32_t TreeNode::HandleMessage(Glyph* node, GlyphMessage* message) {
    TreeNodeData* d = Data(node);
    if (!d || !message)
        return Glyph::HandleMessage(node, message);
    switch (message->code) {
        case GM_PAINT:
            if (d->label) {
                // The top byte is the alpha. Selection wins over background, but a selection
                // colour with zero alpha falls through, so a selected node then still shows its
                // background.
                if (Glyph::TestFlag(node, GF_SELECTED) && (d->selectionColor >> 24) != 0)
                    FillLabel(d->label, d->selectionColor);
                else if ((d->backgroundColor >> 24) != 0)
                    FillLabel(d->label, d->backgroundColor);
            }
            return 1;
        case GM_BUTTON_UP: {
            const int32_t answer = Glyph::HandleMessage(node, message);
            Desktop::SetCapture(Desktop::GetCurrent(), nullptr);
            return answer;
        }
        case GM_CHILD_RESIZED:
            // A new label size moves everything below it, so the tree is laid out again. A resize
            // of another child, such as the container, is answered without a layout.
            if (d->label && ArgGlyph(message->args[0]) == d->label) {
                Glyph::Move(d->children, 5, d->label->height);
                RequestLayout(node);
            }
            return 1;
        default:
            return Glyph::HandleMessage(node, message);
    }
}

// Climbs to the root and lays out the whole tree, since a change in one node shifts those below it
// and can widen its ancestors. While the lock is held the request is dropped, not queued; the
// matching EndUpdate makes a new one.
void TreeNode::RequestLayout(Glyph* node) {
    Glyph* root = GetRoot(node);
    if (!root || g_layoutLock > 0 || g_inLayout)
        return;
    g_inLayout = true;
    GlyphWatch watch(root);
    Layout(root);
    // Cleared before the message goes out, so a handler that changes the tree can get a layout of
    // its own.
    g_inLayout = false;
    // The root's parent is told once the sizes are final; a TreeView turns this into
    // GM_CONTENT_CHANGED for itself. The watch is tested before root is used again.
    if (watch && root->parent)
        Send(root->parent, GM_TREE_LAYOUT, GlyphArg(root));
}
void TreeNode::BeginUpdate(Glyph* node) {
    if (Data(node))
        ++g_layoutLock;
}
// Only the call that brings the count to zero lays out: after two BeginUpdate calls the first
// EndUpdate leaves 1 and does nothing more. The layout covers the tree of the node passed to that
// last call, so changes made to another tree under the lock need their own request. The count is
// kept from going below zero.
void TreeNode::EndUpdate(Glyph* node) {
    if (--g_layoutLock <= 0) {
        g_layoutLock = 0;
        RequestLayout(node);
    }
}
// Turning it on nests like BeginUpdate, but turning it off drops all nested levels at once: a
// count of 3 goes straight to 0 and the layout runs.
void TreeNode::SetUpdating(Glyph* node, int32_t on) {
    if (on) {
        ++g_layoutLock;
        return;
    }
    g_layoutLock = 0;
    RequestLayout(node);
}
int32_t TreeNode::GetLayoutLock() {
    return g_layoutLock;
}

void TreeNode::InsertChild(Glyph* child, Glyph* parent, int32_t index) {
    TreeNodeData* d = Data(parent);
    // Both glyphs must be nodes, and the parent may not lie inside the child's own subtree, since
    // that would close a loop and the recursive walks would not end.
    if (!d || !Data(child) || child == parent || Glyph::IsDescendantOf(parent, child))
        return;
    Glyph::InsertChild(index, child, d->children);
    RequestLayout(parent);
}
// The index counts positions in the container, the same numbering IndexInParent gives, so Detach
// can pass one to the other. The removed node is handed to the caller, not freed.
Glyph* TreeNode::RemoveChildAt(int32_t index, Glyph* node) {
    TreeNodeData* d = Data(node);
    if (!d || index < 0 || index >= Glyph::GetChildCount(d->children))
        return nullptr;
    Glyph* child = Glyph::GetChild(d->children, index);
    Glyph::RemoveChild(d->children, child);
    RequestLayout(node);
    return child;
}
Glyph* TreeNode::Detach(Glyph* node) {
    Glyph* parent = GetParentNode(node);
    return parent ? RemoveChildAt(IndexInParent(node), parent) : nullptr;
}
Glyph* TreeNode::GetChild(Glyph* node, int32_t index) {
    TreeNodeData* d = Data(node);
    return d && index >= 0 ? Glyph::GetChild(d->children, index) : nullptr;
}
int32_t TreeNode::GetChildCount(Glyph* node) {
    TreeNodeData* d = Data(node);
    return d ? Glyph::GetChildCount(d->children) : -1;
}
// Starts a walk with NextChild. The position is the list's own cursor, so there is one walk per
// node at a time, and a second rewind restarts it.
V3DLIST* TreeNode::RewindChildren(Glyph* node) {
    TreeNodeData* d = Data(node);
    if (!d || !d->children || !d->children->children)
        return nullptr;
    V3DLIST* list = d->children->children;
    list->cursor = list->head;
    list->cursorIndex = list->head ? 0 : -1;
    return list;
}
Glyph* TreeNode::NextChild(Glyph* node) {
    TreeNodeData* d = Data(node);
    void* data = nullptr;
    if (!d || !d->children || !d->children->children || !V3D_ListNextData(d->children->children, &data))
        return nullptr;
    return static_cast<Glyph*>(data);
}
Glyph* TreeNode::GetParentNode(Glyph* node) {
    if (!Data(node) || !node->parent)
        return nullptr;
    // The direct parent is the container, so the parent node is two levels up. Checking that the
    // container is that node's children glyph keeps a node placed elsewhere, for instance inside a
    // label, from counting as a child node.
    Glyph* up = node->parent->parent;
    return Data(up) && Data(up)->children == node->parent ? up : nullptr;
}
Glyph* TreeNode::GetRoot(Glyph* node) {
    if (!Data(node))
        return nullptr;
    Glyph* root = node;
    while (Glyph* up = GetParentNode(root))
        root = up;
    return root;
}
int32_t TreeNode::IndexInParent(Glyph* node) {
    return GetParentNode(node) ? Glyph::IndexOfChild(node->parent, node) : -1;
}

void TreeNode::SetExpanded(Glyph* node, int32_t on) {
    TreeNodeData* d = Data(node);
    if (!d)
        return;
    // Visibility changes before the message is sent, so a handler calling IsExpanded sees the new
    // state. The message goes out even when the state was already the requested one.
    Glyph::Show(d->children, on ? 1 : 0);
    GlyphWatch watch(node);
    Send(node, on ? GM_TREE_EXPANDED : GM_TREE_COLLAPSED, GlyphArg(node));
    // The handler may have destroyed the node, so the watch is checked before laying out.
    if (watch)
        RequestLayout(node);
}
int32_t TreeNode::IsExpanded(Glyph* node) {
    TreeNodeData* d = Data(node);
    return d && Glyph::TestFlag(d->children, GF_SHOWN) ? 1 : 0;
}

// The node owns its label: replacing it frees the old one, and null just removes it. To keep the
// old label, call DetachLabel first. The node itself and its container are refused as labels.
void TreeNode::SetLabel(Glyph* node, Glyph* label) {
    TreeNodeData* d = Data(node);
    if (!d || label == node || (label && label == d->children))
        return;
    if (d->label != label) {
        Glyph* old = d->label;
        // Cleared before the free, so code that runs during it does not find the dying label
        // through the node.
        d->label = nullptr;
        Glyph::Free(old);
    }
    d->label = label;
    if (label) {
        if (label->parent != node)
            Glyph::AppendChild(label, node);
        Glyph::Move(label, 0, 0);
    }
    RequestLayout(node);
}
Glyph* TreeNode::GetLabel(Glyph* node) {
    TreeNodeData* d = Data(node);
    return d ? d->label : nullptr;
}
Glyph* TreeNode::DetachLabel(Glyph* node) {
    TreeNodeData* d = Data(node);
    if (!d || !d->label)
        return nullptr;
    Glyph* label = d->label;
    // Forgotten before it is removed, so the node never refers to a label that is no longer its
    // child. The caller receives the label and its ownership.
    d->label = nullptr;
    Glyph::RemoveChild(node, label);
    RequestLayout(node);
    return label;
}

void TreeNode::SetIndent(Glyph* node, int32_t indent) {
    TreeNodeData* d = Data(node);
    if (!d || indent < 0)
        return;
    // Applies to this node's children alone. Levels add up: an indent of 10 on a node and on its
    // child puts the grandchildren 20 to the right of the node.
    d->indent = indent;
    RequestLayout(node);
}
int32_t TreeNode::GetIndent(Glyph* node) {
    TreeNodeData* d = Data(node);
    return d ? d->indent : -1;
}
void TreeNode::SetSelectionColor(Glyph* node, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (TreeNodeData* d = Data(node))
        d->selectionColor = PackColor(r, g, b, a);
}
void TreeNode::GetSelectionColor(Glyph* node, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (TreeNodeData* d = Data(node))
        UnpackColor(d->selectionColor, r, g, b, a);
}
void TreeNode::SetBackgroundColor(Glyph* node, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (TreeNodeData* d = Data(node))
        d->backgroundColor = PackColor(r, g, b, a);
}
void TreeNode::GetBackgroundColor(Glyph* node, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (TreeNodeData* d = Data(node))
        UnpackColor(d->backgroundColor, r, g, b, a);
}

// Reaches collapsed descendants too, so calling it on the root with 0 leaves no hidden node
// selected.
void TreeNode::SetSelectedDeep(Glyph* node, int32_t on) {
    TreeNodeData* d = Data(node);
    if (!d)
        return;
    Glyph::SetSelected(node, on);
    for (Glyph* child : ChildNodes(d))
        SetSelectedDeep(child, on);
}
// Depth first, the node before its children, so with several selected the topmost in tree order is
// returned, even from a collapsed branch.
Glyph* TreeNode::FindSelected(Glyph* node) {
    TreeNodeData* d = Data(node);
    if (!d)
        return nullptr;
    if (Glyph::TestFlag(node, GF_SELECTED))
        return node;
    for (Glyph* child : ChildNodes(d))
        if (Glyph* found = FindSelected(child))
            return found;
    return nullptr;
}
Glyph* TreeNode::FindNodeAt(Glyph* node, int32_t x, int32_t y) {
    if (!Data(node))
        return nullptr;
    Glyph* g = Glyph::FindGlyphAt(node, x, y);
    // The glyph found may be a label or something inside it, so the walk goes up to the nearest
    // node.
    while (g && !Data(g)) {
        if (g == node)
            return nullptr;
        g = g->parent;
    }
    TreeNodeData* d = Data(g);
    // The point must also be on that node's label. The blank area beside a label or in the indent
    // gives null, which Press handles as a press on the background.
    return d && d->label && Glyph::HitTest(d->label, x, y) ? g : nullptr;
}

int32_t TreeNode::GetHeight(Glyph* node) {
    TreeNodeData* d = Data(node);
    if (!d)
        return 0;
    // Summed from the labels, not read from stored sizes, so it is right before the layout has
    // run. A label 16 high over two collapsed children of 16 gives 48 when expanded and 16 when
    // collapsed.
    int32_t h = Glyph::GetHeight(d->label);
    if (Glyph::TestFlag(d->children, GF_SHOWN))
        for (Glyph* child : ChildNodes(d))
            h += GetHeight(child);
    return h;
}
int32_t TreeNode::GetWidth(Glyph* node) {
    if (!Data(node))
        return 0;
    const int32_t left = node->x + (node->parent ? node->parent->absX : 0);
    // Subtracting the node's own left edge turns the screen coordinate into a width: a right edge
    // of 170 for a node at 100 gives 70.
    return RightEdge(node) - left;
}
int32_t TreeNode::GetWidthAlt(Glyph* node) {
    return GetWidth(node);
}

// ---- TreeView ------------------------------------------------------------------------------------------------------

int32_t TreeView::GetClassId() {
    return TreeViewClassId;
}
int32_t TreeView::OwnDataSize() {
    return int32_t(sizeof(TreeViewData));
}
TreeViewData* TreeView::Data(const Glyph* view) {
    return static_cast<TreeViewData*>(Glyph::GetClassData(view, TreeViewClassId));
}

int32_t TreeView::Init(Glyph* view, Glyph* source) {
    TreeViewData* d = Data(view);
    if (!d)
        return 0;
    if (const TreeViewData* s = Data(source)) {
        d->root = Glyph::GetChild(view, Glyph::IndexOfChild(source, s->root));
        d->flags = s->flags;
        return 1;
    }
    d->root = Glyph::Create(TreeNodeClassId, nullptr);
    if (!d->root)
        return 0;
    // The root starts expanded, unlike other new nodes, so nodes added to it are visible at once.
    Glyph::Show(TreeNode::Data(d->root)->children, 1);
    View::AppendChild(d->root, view);
    Glyph::Move(d->root, 0, 0);
    d->flags = 0;
    return 1;
}

namespace {

// Up and down with keyboard navigation: the selected node's sibling above or below (wrapping) is proposed (73).
void ArrowKey(Glyph* view, TreeViewData* d, bool down) {
    Glyph* selected = TreeNode::FindSelected(d->root);
    Glyph* parent = TreeNode::GetParentNode(selected);
    // Nothing selected (or the root alone): nothing to propose.
    if (!selected || !parent)
        return;
    Glyph::SetSelected(selected, 0);
    const int32_t count = TreeNode::GetChildCount(parent);
    const int32_t index = TreeNode::IndexInParent(selected);
    // Adding count - 1 steps back without a negative remainder. With 3 siblings, down from index 2
    // gives 0 and up from index 0 gives 2.
    const int32_t next = down ? (index + 1) % count : (index + count - 1) % count;
    Glyph* proposed = TreeNode::GetChild(parent, next);
    GlyphWatch watch(proposed);
    // The selection moves only if the answer is non-zero and the proposed node still exists. The
    // view's data is fetched again because the handler has run in between.
    if (Send(view, GM_TREE_NODE_PRESSED, GlyphArg(view), GlyphArg(proposed), proposed->x, proposed->y, 1) != 0 &&
        watch && (d = TreeView::Data(view))) {
        TreeNode::SetSelectedDeep(d->root, 0);
        Glyph::SetSelected(proposed, 1);
    }
}

void Press(Glyph* view, TreeViewData* d, GlyphMessage* m) {
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    const intptr_t button = m->args[kMessageButtonArg];
    Glyph* node = TreeNode::FindNodeAt(d->root, x, y);
    Desktop::SetFocus(Desktop::GetCurrent(), view);
    if (node) {
        GlyphWatch watch(node);
        // The press is a proposal: the handler's zero answer leaves the selection as it was.
        if (Send(view, GM_TREE_NODE_PRESSED, GlyphArg(view), GlyphArg(node), x, y, button) != 0 && watch &&
            (d = TreeView::Data(view))) {
            // With multi-select the pressed node joins those already selected; otherwise the whole
            // tree is deselected first.
            if (!(d->flags & TVF_MULTI_SELECT))
                TreeNode::SetSelectedDeep(d->root, 0);
            Glyph::SetSelected(node, 1);
        }
    } else if (Send(view, GM_TREE_BACK_PRESSED, GlyphArg(view), 0, 0, 0, button) != 0 && (d = TreeView::Data(view))) {
        TreeNode::SetSelectedDeep(d->root, 0);
    }
}

}  // namespace

int32_t TreeView::HandleMessage(Glyph* view, GlyphMessage* message) {
    TreeViewData* d = Data(view);
    if (!d || !message)
        return View::HandleMessage(view, message);
    // Handlers reached from the cases below may destroy the view, so it is checked before
    // GM_CONTENT_CHANGED is sent.
    GlyphWatch watch(view);
    switch (message->code) {
        case GM_KEY_DOWN: {
            // Keys are answered with 1 even when navigation is off or the key is not an arrow, so
            // View::HandleMessage does not see them.
            const intptr_t key = message->args[0];
            if ((d->flags & TVF_KEYBOARD) && (key == kKeyUp || key == kKeyDown))
                ArrowKey(view, d, key == kKeyDown);
            return 1;
        }
        case GM_BUTTON_DOWN:
            Press(view, d, message);
            if (watch)
                Send(view, GM_CONTENT_CHANGED, GlyphArg(view));
            return 1;
        case GM_DOUBLE_CLICK:
            // Toggles the first selected node in tree order; the pointer position in the message
            // is not used.
            if (Glyph* node = TreeNode::FindSelected(d->root))
                TreeNode::SetExpanded(node, TreeNode::IsExpanded(node) ? 0 : 1);
            if (watch)
                Send(view, GM_CONTENT_CHANGED, GlyphArg(view));
            return 1;
        case GM_TREE_LAYOUT:
            // Layouts reported for another tree are left to View.
            if (ArgGlyph(message->args[0]) == d->root) {
                Send(view, GM_CONTENT_CHANGED, GlyphArg(view));
                return 1;
            }
            return View::HandleMessage(view, message);
        default:
            return View::HandleMessage(view, message);
    }
}

Glyph* TreeView::GetRoot(Glyph* view) {
    TreeViewData* d = Data(view);
    return d ? d->root : nullptr;
}
// Changes how later presses behave; nodes already selected stay selected when it is turned off.
void TreeView::SetMultiSelect(Glyph* view, int32_t on) {
    if (TreeViewData* d = Data(view))
        d->flags = on ? d->flags | TVF_MULTI_SELECT : d->flags & ~uint32_t(TVF_MULTI_SELECT);
}
int32_t TreeView::IsMultiSelect(Glyph* view) {
    TreeViewData* d = Data(view);
    return d && (d->flags & TVF_MULTI_SELECT) ? 1 : 0;
}
void TreeView::SetKeyboardNavigation(Glyph* view, int32_t on) {
    if (TreeViewData* d = Data(view))
        d->flags = on ? d->flags | TVF_KEYBOARD : d->flags & ~uint32_t(TVF_KEYBOARD);
}
int32_t TreeView::HasKeyboardNavigation(Glyph* view) {
    TreeViewData* d = Data(view);
    return d && (d->flags & TVF_KEYBOARD) ? 1 : 0;
}

int32_t TreeView::ShowNode(Glyph* view, Glyph* node) {
    TreeViewData* d = Data(view);
    if (!d || !TreeNode::Data(node))
        return 0;
    // Holds the lock while ancestors are expanded, so that several expansions cost one layout when
    // it is released.
    TreeNode::BeginUpdate(d->root);
    std::vector<Glyph*> path;
    if (!PathTo(d->root, node, &path)) {
        // The failed search must release the lock too, or the shared count would stay raised and
        // block layouts in all trees.
        TreeNode::EndUpdate(d->root);
        return 0;
    }
    int32_t y = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        // Expands the ancestors but not the last entry, the node itself, whose own expanded state
        // is left alone.
        if (i + 1 < path.size() && !TreeNode::IsExpanded(path[i]))
            TreeNode::SetExpanded(path[i], 1);
        y += path[i]->y;
    }
    View::ScrollTo(view, -y, 0);
    TreeNode::EndUpdate(d->root);
    return 1;
}
