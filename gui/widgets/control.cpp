// Control, Group and Row: the control frame skin, the group box skin, and the row layout.
#include "gui/widgets/control.h"

#include "core/list.h"
#include "gui/glyph_message.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"

// Gives controls and groups their frame skins on a skin change, leaves their other messages to
// Window, and lines up a row's children when Layout is called.
int32_t Control::GetClassId() {
    return ControlClassId;
}

int32_t Control::HandleMessage(Glyph* control, GlyphMessage* m) {
    if (m && m->code == GM_SKIN_CHANGED && Frame::Data(control)) {
        GlyphWatch watch(control);
        Window::HandleMessage(control, m);
        // Applied after Window's handling; a class that calls this handler and wants another
        // frame, as Combobox does, must set it afterwards.
        if (watch)
            Frame::SetSkin(control, control->skin, "ctrl");
        return 1;
    }
    return Window::HandleMessage(control, m);
}

int32_t Group::GetClassId() {
    return GroupClassId;
}

int32_t Group::HandleMessage(Glyph* group, GlyphMessage* m) {
    if (m && m->code == GM_SKIN_CHANGED && Frame::Data(group)) {
        // A framed group handles the skin change entirely here, so Window does not receive it.
        Picture::SetPicture(Window::GetClient(group), nullptr);
        Frame::SetSkin(group, group->skin, "group");
        return 1;
    }
    return Window::HandleMessage(group, m);
}

int32_t Row::GetClassId() {
    return RowClassId;
}

int32_t Row::HandleMessage(Glyph* row, GlyphMessage* m) {
    if (!m)
        return 0;
    return Glyph::HandleMessage(row, m);
}

void Row::Layout(Glyph* row) {
    if (!row || RowClassId < 0 || !Glyph::IsOfClass(RowClassId, row))
        return;
    int32_t x = 0;
    if (row->children) {
        // Moves only send messages to the row and the children, never change the child list.
        for (V3DLISTNODE* n = row->children->head; n; n = n->next) {
            Glyph* child = static_cast<Glyph*>(n->data);
            // Negative heights align the bottoms: children of 20 x 10 and 30 x 16 go to (0, -10)
            // and (20, -16).
            Glyph::Move(child, x, -child->height);
            x += child->width;
        }
    }
    Glyph::FitToChildren(row);
}
