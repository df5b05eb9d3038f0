// LabelTN: the ready-made tree node whose label is a row of an expander check box and a label check box with an
// editable text; the check-box click filter.
#include <algorithm>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Builds a tree node's label from a one-row, two-column grid and keeps it in step with the node's
// state. Init creates the parts, or finds them in a copied tree, and ArrangeRow derives their
// geometry from the flags. Pointer presses reach CheckFilter first, which decides whether a box
// may flip and passes the press up to the node. HandleMessage then turns clicks into expansion or
// a check event, runs renaming from Enter to submit, and paints the selection. Part pointers are
// cleared when a part leaves the tree, and a GlyphWatch guards steps after calls that may free the
// node.
int32_t Send(Glyph* glyph, int code, intptr_t a0) {
    GlyphMessage m = MakeMessage(code, 0, a0);
    return Glyph::SendMessage(glyph, &m);
}

// The width starts at 0, so an expander without a picture takes no room if the call writes
// nothing.
int32_t CheckedPictureWidth(const LabelTNData* d) {
    int32_t w = 0;
    V3D_MatLib_GetBitmapRect(CheckBox::GetCheckedPicture(d->expander), nullptr, nullptr, &w, nullptr);
    return w;
}

// Lays the row out: the expander's column as wide as its picture (or 0 when hidden), the label box in the rest; the
// label box's own check box sits outside the row unless it is shown.
void ArrangeRow(LabelTNData* d) {
    Glyph* row = d->row;
    if (!row)
        return;
    // Stays 0 while the expander is hidden, which gives the label box the full row width.
    int32_t col0 = 0;
    if (d->flags & LTN_EXPANDER) {
        col0 = CheckedPictureWidth(d);
        int32_t ph = 0;
        V3D_MatLib_GetBitmapRect(CheckBox::GetCheckedPicture(d->expander), nullptr, nullptr, nullptr, &ph);
        Glyph::Resize(d->expander, col0, ph);
        // Centres the picture in the row: a 12 high picture in a 20 high row goes to y = 4.
        Glyph::Move(d->expander, 0, (row->height - ph) / 2);
    }
    Glyph::Show(d->expander, (d->flags & LTN_EXPANDER) ? 1 : 0);
    const int32_t rowW = row->width, rowH = row->height;
    GridView::SetColumnWidth(row, 0, col0);
    // A row narrower than the picture would give a negative width: 10 - 16 becomes 0.
    const int32_t col1 = std::max(rowW - col0, 0);
    GridView::SetColumnWidth(row, 1, col1);
    Glyph::Resize(d->labelBox, col1, rowH);
    if (d->flags & LTN_CHECK_BOX) {
        Glyph::Move(d->labelBox, 0, 0);
    } else {
        // Pushes the label's own box out past the left edge and widens the glyph by the same
        // amount, so its right edge stays put. With a 16 wide box and a spacing of 4, x is -20 and
        // the width is col1 + 20.
        const int32_t shift = Glyph::GetWidth(CheckBox::GetBox(d->labelBox)) + CheckBox::GetSpacing(d->labelBox);
        Glyph::Move(d->labelBox, -shift, 0);
        Glyph::Resize(d->labelBox, col1 + shift, rowH);
    }
}

// The glyph in cell (column, 0) of the row.
Glyph* CellGlyph(Glyph* row, int32_t column) {
    // GetCell takes the column before the row, while grid calls such as SetCellSelected take the
    // row first.
    return Glyph::GetChild(GridView::GetCell(row, column, 0), 0);
}

// The new flag must be stored before ArrangeRow reads it. Renaming changes no geometry, so
// SetRenamable passes false for relayout.
void SetFlag(Glyph* node, uint32_t bit, int32_t on, bool relayout) {
    LabelTNData* d = LabelTN::Data(node);
    if (!d)
        return;
    d->flags = on ? d->flags | bit : d->flags & ~bit;
    if (relayout && d->row) {
        Glyph::Resize(d->row, d->row->width, d->row->height);
        ArrangeRow(d);
    }
}
int32_t TestFlag(Glyph* node, uint32_t bit) {
    LabelTNData* d = LabelTN::Data(node);
    return d && (d->flags & bit) ? 1 : 0;
}

}  // namespace

int32_t LabelTN::GetClassId() {
    return LabelTNClassId;
}
int32_t LabelTN::OwnDataSize() {
    return int32_t(sizeof(LabelTNData));
}
LabelTNData* LabelTN::Data(const Glyph* node) {
    return static_cast<LabelTNData*>(Glyph::GetClassData(node, LabelTNClassId));
}

// Returns 0 when the node lacks a part, whether it is built new or copied from a source. A copy
// relies on the fixed places of the parts: expander in column 0, label box in column 1.
int32_t LabelTN::Init(Glyph* node, Glyph* source) {
    LabelTNData* d = Data(node);
    if (!d)
        return 0;
    if (const LabelTNData* s = Data(source)) {
        // The copy's own row and boxes (copies of the template's), not the template's.
        d->flags = s->flags;
        d->row = TreeNode::GetLabel(node);
        d->expander = CellGlyph(d->row, 0);
        d->labelBox = CellGlyph(d->row, 1);
        return d->row && d->expander && d->labelBox ? 1 : 0;
    }
    d->flags = 0;
    d->row = Glyph::Create(GridViewClassId, nullptr);
    d->expander = Glyph::Create(CheckBoxClassId, nullptr);
    d->labelBox = Glyph::Create(CheckBoxClassId, nullptr);
    // Whichever parts were made are freed, and the fields are cleared so that no later message
    // reaches a freed glyph.
    if (!d->row || !d->expander || !d->labelBox) {
        Glyph::Free(d->row);
        Glyph::Free(d->expander);
        Glyph::Free(d->labelBox);
        d->row = d->expander = d->labelBox = nullptr;
        return 0;
    }
    // The size comes first, because AddToCell does nothing for a cell outside the grid.
    GridView::SetSize(d->row, 2, 1);
    TreeNode::SetLabel(node, d->row);
    CheckBox::FixBoxSize(d->expander);
    GridView::AddToCell(d->row, 0, 0, d->expander);
    Glyph::Move(d->expander, 0, 0);
    GridView::AddToCell(d->row, 1, 0, d->labelBox);
    Glyph::Move(d->labelBox, 0, 0);
    // Makes Return in the text send the GM_SUBMIT that ends a rename in HandleMessage.
    Edit::AddReturnSubmitKey(Button::GetLabel(d->labelBox));
    Glyph::SetHandlerOverride(d->expander, CheckFilter);
    Glyph::SetHandlerOverride(d->labelBox, CheckFilter);
    // Matches the cleared flags: the expander appears only after SetShowExpander.
    Glyph::Show(d->expander, 0);
    return 1;
}

// Stands in front of the check box class handler for both boxes. A single press beside the box
// goes to the parent alone, so clicking the text selects without flipping; a press on the box does
// both.
int32_t LabelTN::CheckFilter(Glyph* box, GlyphMessage* message) {
    if (!box || !message)
        return 0;
    const bool onBox = (message->code == GM_BUTTON_DOWN || message->code == GM_DOUBLE_CLICK) &&
                       Glyph::HitTest(CheckBox::GetBox(box), int32_t(message->args[0]), int32_t(message->args[1]));
    if (message->code == GM_DOUBLE_CLICK) {
        // A double click on the box is the box's second click; anywhere else on the row it is the tree's (which
        // expands or collapses the node), never a flip of the box.
        if (onBox)
            return GlyphClass::CallHandler(box->classId, box, message);
        return box->parent ? Glyph::SendMessage(box->parent, message) : 1;
    }
    if (message->code != GM_BUTTON_DOWN)
        return GlyphClass::CallHandler(box->classId, box, message);
    // The class handler can set off a click whose receiver frees the box, so the parent is read
    // only while the watch holds.
    GlyphWatch watch(box);
    if (onBox)
        GlyphClass::CallHandler(box->classId, box, message);
    return watch && box->parent ? Glyph::SendMessage(box->parent, message) : 1;
}

int32_t LabelTN::HandleMessage(Glyph* node, GlyphMessage* message) {
    LabelTNData* d = Data(node);
    if (!d || !message)
        return TreeNode::HandleMessage(node, message);
    GlyphWatch watch(node);
    switch (message->code) {
        case GM_CHILD_REMOVING: {
            // Parts freed with the node's tree (or taken out) are forgotten before anything reaches them again.
            const Glyph* child = ArgGlyph(message->args[0]);
            // Walks the addresses of the three fields, so the matching one is cleared in place.
            for (Glyph** part : {&d->expander, &d->labelBox, &d->row})
                if (*part == child)
                    *part = nullptr;
            return TreeNode::HandleMessage(node, message);
        }
        case GM_RESIZED:
            TreeNode::HandleMessage(node, message);
            // The base handler may free the node, so the data is fetched again before it is used.
            if (watch && (d = Data(node)))
                ArrangeRow(d);
            return 1;
        // Runs after the children are painted, so the selection lies over the label. While the
        // text is enabled for renaming an outline is drawn instead of a fill: a 100 by 20 label
        // gets a 98 by 18 frame, one pixel in.
        case GM_PAINT_AFTER: {
            const TreeNodeData* t = TreeNode::Data(node);
            int32_t r = 0, g = 0, b = 0, a = 0;
            UnpackColor(t->selectionColor, &r, &g, &b, &a);
            Glyph* label = t->label;
            if (!label || !Glyph::TestFlag(node, GF_SELECTED) || a <= 0)
                return 1;
            if (a >= 255)
                V3D_DisableBlend();
            else
                V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
            const int32_t x = label->absX + label->scrollX, y = label->absY + label->scrollY;
            if (Glyph::TestFlag(Button::GetLabel(d->labelBox), GF_ENABLED))
                V3D_DrawRect(x + 1, y + 1, label->width - 2, label->height - 2, r, g, b, a);
            else
                V3D_FillRect(x, y, label->width, label->height, r, g, b, a);
            return 1;
        }
        case GM_SKIN_CHANGED: {
            V3DMATLIB* skin = Glyph::GetSkin(node);
            Frame::SetSkin(CheckBox::GetBox(d->expander), nullptr, nullptr);
            CheckBox::SetCheckedPicture(d->expander, V3D_MatLib_FindBitmap(skin, "labeltnexpanded"));
            CheckBox::SetUncheckedPicture(d->expander, V3D_MatLib_FindBitmap(skin, "labeltncollapsed"));
            Glyph::SetSkin(d->labelBox, skin);
            // Clears the picture and sets alpha 0, so the label box's client draws no background
            // of its own.
            if (Glyph* client = Window::GetClient(d->labelBox)) {
                Picture::SetPicture(client, nullptr);
                Picture::SetColor(client, 0, 0, 0, 0);
            }
            if (!watch || !(d = Data(node)))
                return 1;
            if (d->row)
                Glyph::Resize(d->row, d->row->width, d->row->height);
            ArrangeRow(d);
            // Child nodes are indented by the width of the expander picture, so a new skin changes
            // the indent too.
            TreeNode::SetIndent(node, CheckedPictureWidth(d));
            return 1;
        }
        case GM_KEY_DOWN:
            // Starts a rename: the text is enabled before it gets the focus, with the caret at its
            // end. Other keys are swallowed as well.
            if (message->args[0] == kKeyEnter && (d->flags & LTN_RENAMABLE)) {
                Glyph* edit = Button::GetLabel(d->labelBox);
                Glyph::Enable(edit, 1);
                Edit::CaretToTextEnd(edit);
                Desktop::SetFocus(Desktop::GetCurrent(), edit);
            }
            return 1;
        case GM_BUTTON_DOWN:
            // The parent sees the press first and may free the node while handling it, hence the
            // watch before the focus moves.
            if (node->parent)
                Glyph::SendMessage(node->parent, message);
            if (watch && message->args[kMessageButtonArg] == 1)
                Desktop::SetFocus(Desktop::GetCurrent(), node);
            return 1;
        case GM_SUBMIT: {
            Glyph* edit = Button::GetLabel(d->labelBox);
            if (!edit || ArgGlyph(message->args[0]) != edit)
                return TreeNode::HandleMessage(node, message);
            // Ends the rename: the text is disabled and the node takes the focus back, so the next
            // Enter reaches GM_KEY_DOWN again. The event is sent last because nothing here touches
            // the node after it.
            Glyph::Enable(edit, 0);
            Desktop::SetFocus(Desktop::GetCurrent(), node);
            Send(node, GM_TREE_LABEL_EDITED, GlyphArg(node));
            return 1;
        }
        case GM_CLICKED: {
            Glyph* from = ArgGlyph(message->args[0]);
            // The expander has already flipped when its click arrives, so the node follows the
            // box's state.
            if (from == d->expander)
                TreeNode::SetExpanded(node, CheckBox::IsChecked(d->expander));
            else if (from == d->labelBox)
                Send(node, GM_TREE_CHECK_CLICKED, GlyphArg(node));
            else
                return TreeNode::HandleMessage(node, message);
            return 1;
        }
        case GM_TREE_EXPANDED:
        case GM_TREE_COLLAPSED:
            // Keeps the expander in step when the node is expanded by other means, such as a call
            // or a double click. Messages naming another node only pass through.
            if (ArgGlyph(message->args[0]) == node)
                CheckBox::SetChecked(d->expander, message->code == GM_TREE_EXPANDED ? 1 : 0);
            return watch ? TreeNode::HandleMessage(node, message) : 1;
        default:
            return TreeNode::HandleMessage(node, message);
    }
}

void LabelTN::SetShowExpander(Glyph* node, int32_t on) {
    SetFlag(node, LTN_EXPANDER, on, true);
}
int32_t LabelTN::HasExpander(Glyph* node) {
    return TestFlag(node, LTN_EXPANDER);
}
void LabelTN::SetShowCheckBox(Glyph* node, int32_t on) {
    SetFlag(node, LTN_CHECK_BOX, on, true);
}
int32_t LabelTN::HasCheckBox(Glyph* node) {
    return TestFlag(node, LTN_CHECK_BOX);
}
void LabelTN::SetRenamable(Glyph* node, int32_t on) {
    SetFlag(node, LTN_RENAMABLE, on, false);
}
int32_t LabelTN::IsRenamable(Glyph* node) {
    return TestFlag(node, LTN_RENAMABLE);
}
// The text is stored in the label box's edit, not in LabelTNData, so GetText reads it from there
// as well.
void LabelTN::SetText(Glyph* node, const char* text) {
    if (LabelTNData* d = Data(node))
        Edit::SetText(Button::GetLabel(d->labelBox), text);
}
int32_t LabelTN::GetText(Glyph* node, char* buffer, int32_t size) {
    LabelTNData* d = Data(node);
    return d ? Edit::GetText(Button::GetLabel(d->labelBox), buffer, size) : 0;
}
// Sets the label box, not the expander, whose state follows the node's expansion.
void LabelTN::SetChecked(Glyph* node, int32_t state) {
    if (LabelTNData* d = Data(node))
        CheckBox::SetChecked(d->labelBox, state);
}
int32_t LabelTN::IsChecked(Glyph* node) {
    LabelTNData* d = Data(node);
    return d ? CheckBox::IsChecked(d->labelBox) : 0;
}
