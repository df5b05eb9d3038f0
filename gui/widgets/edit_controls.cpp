// Label, MLEdit, SLEdit and MaskSLEdit.
#include "gui/widgets/edit_controls.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "core/alloc.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

// Builds a ladder of text controls over the Edit. Label is itself an Edit that is set up disabled.
// MLEdit wraps an inner Edit as the content View of a ViewCtrl, and its handler reacts to that
// Edit's messages: a change scrolls the caret into view, a submit of Enter inserts a break, and a
// popup choice runs a clipboard command. SLEdit reuses the MLEdit handler but strips wrapping,
// bars and line breaks in Init, so the MLEdit part must be initialised first. MaskSLEdit adds a
// mask string that it turns into input filters on the same inner Edit.
constexpr float kHorizontalStep = 10.0f;
constexpr int32_t kMeasuredChars = 3;  // the horizontal scroll brings this many characters into view

// The single-line controls never take tabs or line breaks.
void RejectLineBreaks(Glyph* edit) {
    // The pair is listed beside its two halves, so a break is refused in each of its usual
    // spellings.
    for (const char* text : {"\t", "\r\n", "\r", "\n"})
        Edit::AddRejectedInput(edit, text);
}

// Mask letters and the Edit options they set.
struct MaskLetter {
    char letter;
    void (*apply)(Glyph* edit);
};
// SetMask compares letters exactly, so 'A' and 'a' are different options. The letter 'n' makes the
// same two calls as the mask "L#". A character without a row here is rejected as input instead.
const MaskLetter kMaskLetters[] = {
    {'A', [](Glyph* e) { Edit::SetUpperCase(e); }},
    {'a', [](Glyph* e) { Edit::SetLowerCase(e); }},
    {'L', [](Glyph* e) { Edit::SetLettersOnly(e, 1); }},
    {'#', [](Glyph* e) { Edit::SetDigitsOnly(e, 1); }},
    {'n',
     [](Glyph* e) {
         Edit::SetLettersOnly(e, 1);
         Edit::SetDigitsOnly(e, 1);
     }},
};

// Answers null for a glyph of another class, and also while the class id is negative, so that such
// an id is never used for a lookup.
MaskSLEditData* MaskData(const Glyph* control) {
    if (!control || MaskSLEditClassId < 0 || !Glyph::IsOfClass(MaskSLEditClassId, control))
        return nullptr;
    return static_cast<MaskSLEditData*>(Glyph::GetClassData(control, MaskSLEditClassId));
}

// The width of count characters from column (backwards for a negative count) on a line; -1 when they cannot be
// measured.
int32_t MeasureChars(Glyph* line, int32_t column, int32_t count) {
    // A negative count is turned into a forward range that ends at column: column 5 with count -3
    // measures 3 characters from column 2, while column 2 with count -3 would start at -1 and
    // fails.
    int32_t start = column, n = count;
    if (count < 0) {
        start = column + count;
        n = -count;
    }
    // A start equal to the length fails too: with the caret at the line's end there is nothing to
    // its right to measure, and the caller falls back to a pixel distance.
    if (!line || start < 0 || start >= String::GetLength(line))
        return -1;
    int32_t w = 0, h = 0;
    String::MeasureRange(line, start, n, &w, &h);
    return w > 0 ? w : -1;
}

// Brings the caret into view by scrolling the bars and the Edit (message 47 from the inner Edit, reason r).
void KeepCaretInView(Glyph* control, MLEditData* md, int32_t reason) {
    // Kept so that the check after the bar updates can tell whether the control still has the same
    // inner Edit; those updates can run handlers that free or change things.
    Glyph* edit = md->edit;
    GlyphWatch watch(control);
    ViewCtrl::UpdateHScrollBar(control, 0);
    ViewCtrl::UpdateScrollBar(control, 0);
    if (!watch || !(md = MLEdit::Data(control)) || md->edit != edit || !Edit::Data(edit))
        return;
    Glyph* vbar = ViewCtrl::GetVScrollBar(control);
    Glyph* hbar = ViewCtrl::GetHScrollBar(control);
    const bool vReal = ScrollBar::Data(vbar) != nullptr, hReal = ScrollBar::Data(hbar) != nullptr;
    int32_t vw = 0, vh = 0;
    Glyph::GetSize(Window::GetClient(control), &vw, &vh);
    // A visible bar covers part of the client area: a client 200 wide with a shown vertical bar of
    // 16 leaves 184 for text.
    if (vReal && (vbar->flags & GF_SHOWN))
        vw -= vbar->width;
    if (hReal && (hbar->flags & GF_SHOWN))
        vh -= hbar->height;
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    View::GetContentExtent(edit, &ex, &ey, &ew, &eh);
    int32_t x = 0, y = 0, w = 0, h = 0;
    Edit::GetCaretRect(edit, &x, &y, &w, &h);
    const int32_t column = Edit::GetCaretColumn(edit);
    // Positive means the caret lies below the visible area. With y 90, h 16 and vh 100 the result
    // is 6; a caret at y -5 gives -5.
    int32_t dy = 0;
    if (y + h >= vh)
        dy = y + h - vh;
    else if (y < 0)
        dy = y;
    int32_t dx = 0;
    // Wrapped text has no sideways scroll, so dx stays 0 here and the horizontal bar is hidden. A
    // resize takes the same path, even without wrapping.
    if (Edit::GetWordWrap(edit) || reason == ER_RESIZED) {
        if (hReal && (hbar->flags & GF_ENABLED))
            Glyph::Show(hbar, 0);
    } else {
        // Measured on the caret's own line.
        Glyph* line = Edit::GetLine(edit, Edit::GetCaretLine(edit));
        // Past the right edge the step is the width of the next three characters, which shows some
        // text ahead of the caret. When they cannot be measured, the step is just the distance by
        // which the caret overhangs.
        if (x + w >= vw) {
            const int32_t m = MeasureChars(line, column, kMeasuredChars);
            dx = m >= 0 ? m : x + w - vw;
        } else if (x <= 0) {
            // The mirror case at the left edge: the preceding three characters are measured and
            // the step is negative. With fewer than three before the caret, x itself, zero or
            // negative, is used.
            const int32_t m = MeasureChars(line, column, -kMeasuredChars);
            dx = m >= 0 ? -m : x;
        } else if (Edit::GetAlignment(edit) == 2 && (reason == ER_KEY || reason == ER_TEXT) && ex >= vw &&
                   ex + ew <= vw) {
            dx = ex + ew - vw;
        }
    }
    // Without auto scroll the bars have still been refreshed above; only the move to the caret is
    // left out.
    if (!(md->mlOptions & MLO_AUTO_SCROLL) || (dx == 0 && dy == 0))
        return;
    // Values are clamped to int32 before they are stored.
    auto add = [](Glyph* bar, int32_t delta) {
        // The sum is formed in 64 bits, because adding in 32 bits could overflow before the clamp
        // sees it.
        if (delta != 0 && ScrollBar::Data(bar))
            ScrollBar::SetValue(
                bar, int32_t(std::clamp<int64_t>(int64_t(ScrollBar::GetValue(bar)) + delta, INT32_MIN, INT32_MAX)));
    };
    add(vbar, dy);
    add(hbar, dx);
    // The content moves against the bar values: a bar that goes up by 6 shifts the text up by 6.
    // The vertical distance is the first argument.
    View::ScrollBy(edit, -dy, -dx);
}

// The popup menu's commands on the Edit, by the chosen item's control id.
enum : int32_t { kPopupCut = 0, kPopupCopy = 1, kPopupPaste = 2, kPopupUnlock = 3 };
struct PopupAction {
    int32_t id;
    void (*apply)(Glyph* edit);  // after the selection lock is released; null for the unlock alone
};
// PopupCommand looks the chosen item's id up here. An id without a row is not an Edit command and
// is passed on to the ViewCtrl handler.
const PopupAction kPopupActions[] = {
    {kPopupCut, Edit::Cut},
    {kPopupCopy, Edit::Copy},
    {kPopupPaste, Edit::Paste},
    {kPopupUnlock, nullptr},
};

// Message 58 from the popup menu (or one nested in it). The menu's own release handler is still running when this
// answers, so the menu is hidden and freed later (message 7), never here.
int32_t PopupCommand(Glyph* control, MLEditData* d, Glyph* menu, int32_t index, GlyphMessage* m) {
    // The item is read from the menu that sent the message, which may be nested, while hiding and
    // freeing below apply to the top popup.
    const int32_t id = Glyph::GetControlId(Menu::GetItem(menu, index));
    Glyph* popup = d->popupMenu;
    Glyph* edit = d->edit;
    Menu::ClearHighlight(popup);
    const auto* action = std::find_if(std::begin(kPopupActions), std::end(kPopupActions),
                                      [id](const PopupAction& a) { return a.id == id; });
    GlyphWatch watch(control);
    GlyphWatch watchPopup(popup);
    // An unknown command still closes the popup, then continues to the ViewCtrl handler. When
    // hiding freed the control, the message counts as handled.
    if (action == std::end(kPopupActions)) {
        Edit::ClearSelection(edit);
        if (watchPopup)
            Glyph::Show(popup, 0);
        return watch ? ViewCtrl::HandleMessage(control, m) : 1;
    }
    // The lock must go before the action: ClearSelection returns at once while it is held, so a
    // cut would leave its selection state behind.
    Edit::UnlockSelection(edit);
    if (action->apply)
        action->apply(edit);
    if (!watch)
        return 1;
    // Copy leaves its marks in place, so the selection is cleared here for every command.
    Edit::ClearSelection(edit);
    Desktop::SetFocus(Desktop::GetCurrent(), edit);
    if (watchPopup) {
        Glyph::Show(popup, 0);
        // Hiding can run handlers that free the popup, so the watch is asked a second time before
        // the deferred free.
        if (watchPopup)
            Glyph::DestroyLater(popup);
    }
    // The control's data is fetched again and compared, so a different popup set by a handler
    // meanwhile is not forgotten by mistake.
    if (watch && (d = MLEdit::Data(control)) && d->popupMenu == popup)
        d->popupMenu = nullptr;
    return 1;
}

}  // namespace

// ---- Label ----------------------------------------------------------------------------------------------------------

int32_t Label::GetClassId() {
    return LabelClassId;
}

// A Label copied from another Label skips this set-up. For a new one, wrapping, break tokens and
// tab or break input are turned off, which keeps its text on one line.
int32_t Label::Init(Glyph* label, Glyph* source) {
    if (source && Glyph::IsOfClass(LabelClassId, source))
        return 1;
    // Disabled: no caret, no pointer, no typing.
    Glyph::Enable(label, 0);
    Edit::SetWordWrap(label, 0);
    RejectLineBreaks(label);
    Edit::ClearLineBreakTokens(label);
    Picture::SetPicture(label, nullptr);
    return 1;
}

int32_t Label::HandleMessage(Glyph* label, GlyphMessage* m) {
    EditData* d = Edit::Data(label);
    if (d && m) {
        if (m->code == GM_SKIN_CHANGED) {
            // Without a palette named "default" in the skin the present colours stay. Either way
            // the message ends here and the Edit's handler does not see it.
            if (V3DPALETTE* palette = V3D_MatLib_FindPalette(Glyph::GetSkin(label), "default")) {
                uint32_t* fields[4] = {&d->color, &d->selectionColor, &d->selectionBackColor, &d->backColor};
                // Palette entries in the order of the fields array. They are not ascending: the
                // selection background takes entry 4 and the plain background entry 2, so both
                // arrays must be changed together.
                const int entries[4] = {1, 3, 4, 2};
                for (int i = 0; i < 4; ++i) {
                    int r = 0, g = 0, b = 0, a = 0;
                    V3D_GetPaletteColor(palette, entries[i], &r, &g, &b, &a);
                    *fields[i] = PackColor(r, g, b, a);
                }
            }
            return 1;
        }
        if (m->code == GM_EDIT_CHANGED)
            return 1;  // a Label's changes are not announced
    }
    return Edit::HandleMessage(label, m);
}

Glyph* Label::CreateWithText(const char* text) {
    Glyph* label = Glyph::Create(LabelClassId, nullptr);
    if (!Edit::Data(label)) {
        Glyph::Free(label);
        return nullptr;
    }
    View::BeginUpdate(label);
    Edit::SetText(label, text);
    const V3DFONT* face = Edit::GetFontFace(label);
    Glyph* line = Edit::GetLine(label, 0);
    Glyph::Resize(label, String::GetTextWidth(line), face ? face->lineHeight : 0);
    Glyph::SetNoHit(line, 1);
    View::EndUpdate(label);
    return label;
}

// ---- MLEdit ---------------------------------------------------------------------------------------------------------

int32_t MLEdit::GetClassId() {
    return MLEditClassId;
}
int32_t MLEdit::OwnDataSize() {
    return int32_t(sizeof(MLEditData));
}
MLEditData* MLEdit::Data(const Glyph* control) {
    return static_cast<MLEditData*>(Glyph::GetClassData(control, MLEditClassId));
}

// Builds the inner Edit for a new control, or adopts the one already copied when source is an
// MLEdit. It answers 0 on failure, and d->edit is the link on which the other methods depend.
int32_t MLEdit::Init(Glyph* control, Glyph* source) {
    auto* d = static_cast<MLEditData*>(Glyph::GetClassData(control, MLEditClassId));
    if (!d)
        return 0;
    if (const MLEditData* t = Data(source)) {
        // A copy's content View is already the copied inner Edit: it becomes this control's Edit.
        d->edit = ViewCtrl::GetView(control);
        // The popup belongs to the source control; naming it here too would make two controls act
        // on one menu.
        d->popupMenu = nullptr;
        d->mlOptions = t->mlOptions;
        return Edit::Data(d->edit) ? 1 : 0;
    }
    Glyph* edit = Glyph::Create(EditClassId, nullptr);
    if (!Edit::Data(edit)) {
        Glyph::Free(edit);
        return 0;
    }
    d->edit = edit;
    d->popupMenu = nullptr;
    d->mlOptions = MLO_USER | MLO_AUTO_SCROLL;
    Glyph::Enable(ViewCtrl::GetVScrollBar(control), 1);
    Glyph::Enable(ViewCtrl::GetHScrollBar(control), 1);
    // As a submit key, Enter reaches HandleMessage as GM_SUBMIT instead of being typed. The '\r'
    // inserted there then becomes a new line through the tokens added next.
    Edit::AddReturnSubmitKey(edit);
    for (const char* token : {"\r\n", "\r", "\n"})
        Edit::AddLineBreakToken(edit, token);
    GlyphWatch watch(control);
    ViewCtrl::SetView(control, edit);
    if (!watch || !(d = Data(control)))
        return 0;
    // SetView may not have taken the Edit. It then has no parent to free it, so it is freed here
    // and the field is cleared.
    if (ViewCtrl::GetView(control) != edit) {
        Glyph::Free(edit);
        d->edit = nullptr;
        return 0;
    }
    ViewCtrl::RemoveBorder(control);
    const V3DFONT* face = Edit::GetFontFace(edit);
    // Axis 0 is vertical and steps by one text line, or by 0 without a font; axis 1 is horizontal.
    ViewCtrl::SetScrollStepFor(control, 0, face ? float(face->lineHeight) : 0.0f);
    ViewCtrl::SetScrollStepFor(control, 1, kHorizontalStep);
    return 1;
}

void MLEdit::Destroy(Glyph*) {
    // The inner Edit and the bars are descendants and go with the control.
}

// Handles messages that come from the inner Edit or the popup and are recognised by comparing the
// sender in args[0]. What is not answered here falls through to the ViewCtrl handler.
int32_t MLEdit::HandleMessage(Glyph* control, GlyphMessage* m) {
    MLEditData* d = Data(control);
    if (!d || !m)
        return ViewCtrl::HandleMessage(control, m);
    Glyph* arg = ArgGlyph(m->args[0]);
    switch (m->code) {
        case GM_BUTTON_DOWN:
            // Presses inside the control stop here (the Edit took what it needs on the way up).
            if (!(control->flags & GF_DISABLED))
                return 1;
            break;
        case GM_EDIT_CHANGED:
            if (arg && arg == d->edit) {
                KeepCaretInView(control, d, int32_t(m->args[1]));
                return 1;
            }
            break;
        case GM_SUBMIT:
            if (arg && arg == d->edit && m->args[1] == '\r') {
                // Enter starts a new line through the line-break tokens (an SLEdit rejects it), then goes on up.
                GlyphWatch watch(control);
                Edit::InsertText(d->edit, "\r");
                if (!watch)
                    return 1;
            }
            break;
        case GM_CHILD_HIDDEN:
            if (arg && arg == d->popupMenu) {
                // Unlock comes first, because ClearSelection does nothing while the selection is
                // locked.
                Edit::UnlockSelection(d->edit);
                Edit::ClearSelection(d->edit);
                return 1;
            }
            break;
        case GM_MENU_CHOSEN:
            if (d->popupMenu && arg && (arg == d->popupMenu || Glyph::IsDescendantOf(arg, d->popupMenu)))
                return PopupCommand(control, d, arg, int32_t(m->args[1]), m);
            break;
        case GM_CHILD_REMOVING:
            // However the popup menu leaves the control (freed, detached), the control stops naming it.
            if (arg && arg == d->popupMenu)
                d->popupMenu = nullptr;
            break;
        default:
            break;
    }
    return ViewCtrl::HandleMessage(control, m);
}

Glyph* MLEdit::GetEdit(const Glyph* control) {
    const MLEditData* d = Data(control);
    return d ? d->edit : nullptr;
}
void MLEdit::SetText(Glyph* control, const char* text) {
    Edit::SetText(GetEdit(control), text);
}
int32_t MLEdit::GetText(Glyph* control, char* buffer, int32_t size) {
    return Edit::GetText(GetEdit(control), buffer, size);
}
int32_t MLEdit::GetTextSize(Glyph* control, int32_t* bytes, int32_t* chars) {
    return Edit::GetTextSize(GetEdit(control), bytes, chars);
}
int32_t MLEdit::GetCharCount(Glyph* control) {
    return Edit::GetCharCount(GetEdit(control));
}
int32_t MLEdit::GetTextLength(Glyph* control) {
    return Edit::GetTextLength(GetEdit(control));
}
Glyph* MLEdit::GetPopupMenu(const Glyph* control) {
    const MLEditData* d = Data(control);
    return d ? d->popupMenu : nullptr;
}
void MLEdit::SetAutoScroll(Glyph* control, int32_t on) {
    if (MLEditData* d = Data(control))
        d->mlOptions = on ? (d->mlOptions | MLO_AUTO_SCROLL) : (d->mlOptions & ~uint32_t(MLO_AUTO_SCROLL));
}
int32_t MLEdit::GetAutoScroll(const Glyph* control) {
    const MLEditData* d = Data(control);
    return d && (d->mlOptions & MLO_AUTO_SCROLL) ? 1 : 0;
}
void MLEdit::SetUserFlag(Glyph* control, int32_t on) {
    if (MLEditData* d = Data(control))
        d->mlOptions = on ? (d->mlOptions | MLO_USER) : (d->mlOptions & ~uint32_t(MLO_USER));
}

// ---- SLEdit ---------------------------------------------------------------------------------------------------------

int32_t SLEdit::GetClassId() {
    return SLEditClassId;
}
int32_t SLEdit::OwnDataSize() {
    return int32_t(sizeof(SLEditData));
}
// Runs after MLEdit's Init, whose inner Edit it fetches and restricts. Clearing the tokens undoes
// the ones added there, and rejecting '\r' makes the insertion on GM_SUBMIT come to nothing, so
// Enter just submits.
int32_t SLEdit::Init(Glyph* control, Glyph* source) {
    if (source && Glyph::IsOfClass(SLEditClassId, source))
        return 1;
    Glyph::Enable(ViewCtrl::GetVScrollBar(control), 0);
    Glyph::Enable(ViewCtrl::GetHScrollBar(control), 0);
    Glyph* edit = MLEdit::GetEdit(control);
    Edit::SetWordWrap(edit, 0);
    Edit::SetMaxLines(edit, 1);
    RejectLineBreaks(edit);
    Edit::ClearLineBreakTokens(edit);
    return 1;
}
int32_t SLEdit::HandleMessage(Glyph* control, GlyphMessage* m) {
    return m ? MLEdit::HandleMessage(control, m) : 0;
}

// ---- MaskSLEdit -----------------------------------------------------------------------------------------------------

int32_t MaskSLEdit::GetClassId() {
    return MaskSLEditClassId;
}
int32_t MaskSLEdit::OwnDataSize() {
    return int32_t(sizeof(MaskSLEditData));
}
int32_t MaskSLEdit::Init(Glyph*, Glyph*) {
    return 1;
}
// Frees the control's own copy of the mask; clearing the pointer makes a later GetMask answer null
// instead of freed memory.
void MaskSLEdit::Destroy(Glyph* control) {
    if (MaskSLEditData* d = MaskData(control)) {
        V3D_FreeHook(d->mask);
        d->mask = nullptr;
    }
}
int32_t MaskSLEdit::HandleMessage(Glyph* control, GlyphMessage* m) {
    return m ? SLEdit::HandleMessage(control, m) : 0;
}

void MaskSLEdit::SetMask(Glyph* control, const char* mask) {
    MaskSLEditData* d = MaskData(control);
    if (!d)
        return;
    Glyph* edit = MLEdit::GetEdit(control);
    // Filters are reset only when a mask was stored before. ClearRejectedInputs also drops the tab
    // and line-break rejections from SLEdit's Init, so these are added again at once.
    if (d->mask) {
        V3D_FreeHook(d->mask);
        d->mask = nullptr;
        Edit::ClearInputFilters(edit);
        Edit::ClearRejectedInputs(edit);
        RejectLineBreaks(edit);
    }
    // A null mask is treated like "": one zero byte is stored, and GetMask then answers an empty
    // string, not null.
    const size_t n = mask ? strlen(mask) : 0;
    d->mask = static_cast<char*>(V3D_MallocHook(n + 1));
    // On a failed allocation the old mask and its filters are already gone, and no new ones are
    // applied.
    if (!d->mask)
        return;
    if (n)
        memcpy(d->mask, mask, n);
    d->mask[n] = 0;
    // "NONE" counts only as the whole string; otherwise its letters would each be added as
    // rejected input.
    if (n == 0 || strcmp(d->mask, "NONE") == 0)
        return;
    // Letters add up in order: "A#-" turns on upper case, then digits, then rejects a typed '-'.
    for (size_t i = 0; i < n; ++i) {
        const char c = d->mask[i];
        const auto* row = std::find_if(std::begin(kMaskLetters), std::end(kMaskLetters),
                                       [c](const MaskLetter& l) { return l.letter == c; });
        if (row != std::end(kMaskLetters)) {
            row->apply(edit);
        } else {
            const char one[2] = {c, 0};
            Edit::AddRejectedInput(edit, one);
        }
    }
}
// The string belongs to the control and lasts until the next SetMask or the control's end.
const char* MaskSLEdit::GetMask(const Glyph* control) {
    const MaskSLEditData* d = MaskData(control);
    return d ? d->mask : nullptr;
}
