// TreeListFilter: the filter panel of the tree lists: its check boxes and edit fields, the values they hold, and
// refiltering every tree list that shares the panel when one changes.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tree_list.h"

namespace {

// The height only serves the empty panel: AddControl replaces it as controls are stacked, while
// the width stays at 150.
constexpr int32_t kPanelWidth = 150, kPanelHeight = 250;

// Rows are filtered first and positions computed afterwards: the main list, then the inner lists
// of every section, then the section layout, and last the main list's own layout, which depends on
// the section sizes. A null tree is skipped, as a filter may be created without an owner.
void Refilter(TreeList* tree) {
    if (!tree)
        return;
    ListBox::Refilter(tree->GetMainList());
    tree->Refresh(nullptr);
    tree->UpdateLayout(nullptr);
    ListBox::Relayout(tree->GetMainList());
}

}  // namespace

// The panel becomes a sibling of the main list, under the same parent. With a null list, or a list
// without a parent, it is still built but stays unattached.
TreeListFilter* TreeListFilter::Create(TreeList* list) {
    Glyph* main = list ? list->GetMainList() : nullptr;
    auto* f = new (std::nothrow) TreeListFilter{};
    if (!f)
        return nullptr;
    f->nextY = 12;
    f->owner = list;
    f->records = V3D_KeyListCreate();
    f->sharing = V3D_KeyListCreate();
    f->panel = Glyph::Create(WindowClassId, nullptr);
    if (!f->records || !f->sharing || !f->panel) {
        Free(f);
        return nullptr;
    }
    Glyph* panel = f->panel;
    Glyph::SetControlId(panel, kTreeListPanelId);
    // HandleMessage gets its filter back from this field, so it is set before the handler is
    // installed and cleared again in Free.
    Glyph::SetUserB(panel, reinterpret_cast<intptr_t>(f));
    Glyph::SetHandlerOverride(panel, HandleMessage);
    Frame::SetClientSize(panel, kPanelWidth, kPanelHeight);
    if (Glyph* parent = main ? main->parent : nullptr)
        Glyph::AppendChild(panel, parent);
    // The panel is hidden through the flag directly, so the parent has to be told separately with
    // GM_CHILD_HIDDEN below.
    Glyph::SetFlag(panel, GF_SHOWN, 0);
    Glyph::UpdateHidden(panel);
    if (panel->parent) {
        GlyphMessage hidden = MakeMessage(GM_CHILD_HIDDEN, 0, GlyphArg(panel));
        Glyph::SendMessage(panel->parent, &hidden);
    }
    return f;
}

// The records belong to the filter and are freed with their list. The entries of sharing are tree
// lists owned elsewhere, so only that list itself is destroyed. The panel glyph is not destroyed
// here, merely detached, so that a later message to it cannot reach the deleted filter.
void TreeListFilter::Free(TreeListFilter* filter) {
    if (!filter)
        return;
    V3D_KeyListDestroyFree(filter->records);
    V3D_KeyListDestroy(filter->sharing);
    if (filter->panel) {
        Glyph::SetUserB(filter->panel, 0);
        Glyph::SetHandlerOverride(filter->panel, nullptr);
    }
    delete filter;
}

// The key serves both as the control's id and as the key of its record, which is how HandleMessage
// gets from a control to its value. Keys should therefore be unique within one panel.
void TreeListFilter::AddControl(const char* label, TreeListFilter* f, int32_t kind, TreeListFilterFn function,
                                int32_t key, int32_t checked) {
    if (!f || !f->panel)
        return;
    Glyph* client = Window::GetClient(f->panel);
    Glyph* control = nullptr;
    // Controls stack downwards from nextY. A check box at 12 moves it to 35; an edit field added
    // next has its label at 35 and its box at 53, moves nextY to 76 and leaves the client area 86
    // high.
    const int32_t y = f->nextY;
    switch (kind) {
        // A one-pixel picture just outside the client area carries the filter function and key
        // without being seen, and nextY does not move.
        case TLF_PLACEHOLDER:
            control = CreateControl(client, PictureClassId, 1, 1, -1, -1, key, nullptr, "none", nullptr);
            break;
        case TLF_CHECK:
            control = CreateControl(client, CheckBoxClassId, 200, 0, 12, y, key, label, "none", nullptr);
            if (control) {
                Edit::SetText(Button::GetLabel(control), label ? label : "");
                Glyph::Resize(control, 200, Glyph::GetHeight(control) ? Glyph::GetHeight(control) : 16);
                CheckBox::SetChecked(control, checked);
            }
            f->nextY = y + 23;
            break;
        case TLF_NUMBER:
        case TLF_TEXT: {
            if (Glyph* text = String::CreateWithText(label ? label : "")) {
                String::SetFont(text, GlyphClass::GetDefaultFont());
                View::AppendChild(text, client);
                Glyph::Resize(text, String::GetTextWidth(text), 16);
                Glyph::Move(text, kind == TLF_NUMBER ? 12 : 10, y);
            }
            const bool number = kind == TLF_NUMBER;
            control = CreateControl(client, SLEditClassId, number ? 32 : 130, 16, 12, y + 18, key, number ? "1" : "",
                                    "none", nullptr);
            if (control && number) {
                Edit::SetAlignment(MLEdit::GetEdit(control), 2);
                Edit::SetDigitsOnly(MLEdit::GetEdit(control), 1);
            }
            f->nextY = y + 41;
            break;
        }
        default:
            return;
    }
    // The filter function travels with the control in userB, so it needs no place in the record.
    if (control)
        Glyph::SetUserB(control, reinterpret_cast<intptr_t>(function));
    // Records go with the list (V3D_KeyListDestroyFree), so they come from the engine allocation hooks.
    if (auto* record = static_cast<TreeListFilterRecord*>(V3D_MallocHook(sizeof(TreeListFilterRecord)))) {
        // Zeroing makes the text an empty, terminated string before anything is typed.
        std::memset(record, 0, sizeof *record);
        record->kind = kind;
        if (!V3D_KeyListAddTail(f->records, key, 0, record))
            V3D_FreeHook(record);
    }
    Frame::SetClientSize(f->panel, kPanelWidth, f->nextY + 10);
}

// The panel is placed 135 to the left of x, so with its width of 150 it reaches about 15 past x.
// It takes the focus when shown, since losing the focus is what closes it again. The controls are
// enabled and disabled along with it.
void TreeListFilter::Show(TreeListFilter* f, int32_t show, int32_t x, int32_t y) {
    if (!f || !f->panel)
        return;
    Glyph::Show(f->panel, show);
    if (show) {
        Glyph::Move(f->panel, x - 135, y);
        Glyph::BringToFront(f->panel);
        Desktop::SetFocus(Desktop::GetCurrent(), f->panel);
    }
    Glyph* client = Window::GetClient(f->panel);
    for (int32_t i = 0; i < Glyph::GetChildCount(client); ++i)
        Glyph::Enable(Glyph::GetChild(client, i), show);
}

// The result points into the list's own record, so it is valid until the filter is freed and must
// not be freed by the caller. An unknown key or a null filter gives null.
TreeListFilterRecord* TreeListFilter::GetValue(TreeListFilter* f, int32_t key) {
    void* data = nullptr;
    return f && V3D_KeyListFind(key, f->records, &data) >= 0 ? static_cast<TreeListFilterRecord*>(data) : nullptr;
}

int32_t TreeListFilter::HandleMessage(Glyph* panel, GlyphMessage* m) {
    auto* f = reinterpret_cast<TreeListFilter*>(Glyph::GetUserB(panel));
    if (f && m) {
        if (m->code == GM_FOCUS_LOST) {
            // The second argument is the glyph that receives the focus. Moving into one of the
            // panel's own controls keeps it open; going anywhere else hides it and unchecks the
            // toggle button to match.
            Glyph* to = ArgGlyph(m->args[1]);
            if (to != panel && !Glyph::IsDescendantOf(to, panel)) {
                Glyph::Show(panel, 0);
                CheckBox::SetChecked(f->toggle, 0);
            }
        } else if (m->code == GM_ACTIVATED) {
            Glyph::Show(panel, 1);
        } else if (m->code == GM_SUBMIT || m->code == GM_CLICKED) {
            Glyph* control = ArgGlyph(m->args[0]);
            // A submit comes from a glyph inside the edit control, so the search climbs to the
            // enclosing SLEdit, whose control id is the record key.
            if (m->code == GM_SUBMIT)
                control = Glyph::FindAncestorByClass(control, SLEditClassId);
            if (TreeListFilterRecord* record = GetValue(f, Glyph::GetControlId(control))) {
                if (Glyph::IsOfClass(SLEditClassId, control)) {
                    char text[sizeof record->text] = {};
                    MLEdit::GetText(control, text, sizeof text);
                    std::memcpy(record->text, text, sizeof text);
                    record->text[sizeof record->text - 1] = '\0';
                } else if (Glyph::IsOfClass(CheckBoxClassId, control)) {
                    record->value = CheckBox::IsChecked(control);
                }
                // The new value must already be in the record here, because the refiltering runs
                // at once. The owner goes first, then each tree list that shares the panel.
                Refilter(f->owner);
                for (V3DLISTNODE* n = f->sharing ? f->sharing->head : nullptr; n; n = n->next)
                    Refilter(static_cast<TreeList*>(n->data));
            }
        }
    }
    // Every message also goes on to the window class's handler, including those acted on above.
    return GlyphClass::CallHandler(Glyph::GetClassId(panel), panel, m);
}
