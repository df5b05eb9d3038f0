// TreeNode (a glyph with a label and a container of child nodes shown while expanded, laid out as an indented
// vertical list), TreeView (the View that holds the root node and turns clicks, double clicks and arrow keys into
// selection requests for its owner) and LabelTN (the ready-made node: an expander and a label check box whose text can
// be renamed in place). Every operation does nothing (0, -1 or null) for a glyph of another class. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;

enum : uint32_t {
    TVF_MULTI_SELECT = 0x1,
    TVF_KEYBOARD = 0x2,
};

enum : uint32_t {
    LTN_CHECK_BOX = 0x1,
    LTN_RENAMABLE = 0x2,
    LTN_EXPANDER = 0x4,
};

// Colours are colour words (blue in the low byte, then green, red, alpha).
struct TreeNodeData {
    Glyph* children;  // a plain glyph holding the child nodes; shown while expanded
    Glyph* label;
    int32_t indent;
    uint32_t selectionColor;
    uint32_t backgroundColor;
};

struct TreeViewData {
    Glyph* root;
    uint32_t flags;
};

struct LabelTNData {
    Glyph* expander;  // a CheckBox showing "labeltnexpanded" / "labeltncollapsed"
    Glyph* labelBox;  // a CheckBox carrying the text in its label Edit
    Glyph* row;       // a GridView of 2 x 1: the node's label
    uint32_t flags;
};

struct TreeNode {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* node, Glyph* source);
    static int32_t HandleMessage(Glyph* node, GlyphMessage* message);
    static TreeNodeData* Data(const Glyph* node);

    static void InsertChild(Glyph* child, Glyph* parent, int32_t index);
    static Glyph* RemoveChildAt(int32_t index, Glyph* node);
    static Glyph* Detach(Glyph* node);
    static Glyph* GetChild(Glyph* node, int32_t index);
    static int32_t GetChildCount(Glyph* node);  // -1 for a glyph that is not a node
    static V3DLIST* RewindChildren(Glyph* node);
    static Glyph* NextChild(Glyph* node);
    static Glyph* GetParentNode(Glyph* node);
    static Glyph* GetRoot(Glyph* node);
    static int32_t IndexInParent(Glyph* node);
    // Shows or hides the children, tells the node itself 69 or 70 (it bubbles to the window) and lays the tree out.
    static void SetExpanded(Glyph* node, int32_t on);
    static int32_t IsExpanded(Glyph* node);
    // Frees the old label.
    static void SetLabel(Glyph* node, Glyph* label);
    static Glyph* GetLabel(Glyph* node);
    static Glyph* DetachLabel(Glyph* node);
    static void SetIndent(Glyph* node, int32_t indent);
    static int32_t GetIndent(Glyph* node);
    static void SetSelectionColor(Glyph* node, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetSelectionColor(Glyph* node, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetBackgroundColor(Glyph* node, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetBackgroundColor(Glyph* node, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetSelectedDeep(Glyph* node, int32_t on);
    static Glyph* FindSelected(Glyph* node);  // pre-order, the node itself first
    // The node whose label lies under the screen point, or null.
    static Glyph* FindNodeAt(Glyph* node, int32_t x, int32_t y);
    static int32_t GetHeight(Glyph* node);
    static int32_t GetWidth(Glyph* node);
    static int32_t GetWidthAlt(Glyph* node);
    // Lays the node's tree out and tells the root's parent (68), unless the program-wide layout lock is held.
    static void RequestLayout(Glyph* node);
    static void BeginUpdate(Glyph* node);
    static void EndUpdate(Glyph* node);
    static void SetUpdating(Glyph* node, int32_t on);
    static int32_t GetLayoutLock();
};

struct TreeView {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* view, Glyph* source);
    static int32_t HandleMessage(Glyph* view, GlyphMessage* message);
    static TreeViewData* Data(const Glyph* view);

    static Glyph* GetRoot(Glyph* view);
    static void SetMultiSelect(Glyph* view, int32_t on);
    static int32_t IsMultiSelect(Glyph* view);
    static void SetKeyboardNavigation(Glyph* view, int32_t on);
    static int32_t HasKeyboardNavigation(Glyph* view);
    // Expands every ancestor of the node and scrolls to it; 0 when the node is not in the view's tree.
    static int32_t ShowNode(Glyph* view, Glyph* node);
};

struct LabelTN {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* node, Glyph* source);
    static int32_t HandleMessage(Glyph* node, GlyphMessage* message);
    static LabelTNData* Data(const Glyph* node);
    // The handler override of both check boxes: a press counts for the box only on its check box, then goes up.
    static int32_t CheckFilter(Glyph* box, GlyphMessage* message);

    static void SetShowExpander(Glyph* node, int32_t on);
    static int32_t HasExpander(Glyph* node);
    static void SetShowCheckBox(Glyph* node, int32_t on);
    static int32_t HasCheckBox(Glyph* node);
    static void SetRenamable(Glyph* node, int32_t on);
    static int32_t IsRenamable(Glyph* node);
    static void SetText(Glyph* node, const char* text);
    static int32_t GetText(Glyph* node, char* buffer, int32_t size);
    static void SetChecked(Glyph* node, int32_t state);
    static int32_t IsChecked(Glyph* node);
};
