// Button: state changes (message 49) with the frame skin or picture that follows them, pointer capture on a left
// press and one click (message 50) per press and release on the button.
#include "gui/widgets/button.h"

#include <cstdio>
#include <cstring>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"

namespace {

constexpr int32_t kCentreAlignment = 3;
// Seven characters, a two-letter suffix and the terminator fill a name of kButtonNameSize (10)
// exactly.
constexpr int32_t kMaxBaseLength = 7;

// Input that a disabled button leaves to the Control handler.
bool IsInput(intptr_t code) {
    // The ranges compare message codes as numbers, so a code added between their ends also counts
    // as input.
    return code == GM_REPEAT || (code >= GM_POINTER_OUTSIDE && code <= GM_POINTER_LEFT) ||
           (code >= GM_KEY_DOWN && code <= GM_DOUBLE_CLICK);
}

// The click goes to the button itself. HandleMessage has no case for it, so it ends in the Control
// handler, with args[0] naming the button for whoever reads it.
void SendClicked(Glyph* button) {
    GlyphMessage clicked = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
    Glyph::SendMessage(button, &clicked);
}

// A state that is neither pressed nor hovered uses the up name. The result points into the
// button's own data, so it lasts no longer than the button.
const char* StateName(const ButtonData* d) {
    return d->state == BS_PRESSED ? d->downName : d->state == BS_HOVERED ? d->overName : d->upName;
}

// The offsets depend on the label's size, so this runs again after each resize and each change of
// the label's content.
void AlignLabel(ButtonData* d) {
    if (d->buttonFlags & BF_LABEL_LEFT)
        View::ScrollToLeft(d->label);
    else
        View::CenterHorizontally(d->label);
    View::CenterVertically(d->label);
}

// Only the hover picture is optional: without one the up picture stays while the pointer is over
// the button.
void ShowStatePicture(ButtonData* d) {
    V3DBITMAP* picture = d->upPicture;
    if (d->state == BS_PRESSED)
        picture = d->downPicture;
    else if (d->state == BS_HOVERED && d->hoverPicture)
        picture = d->hoverPicture;
    Picture::SetPicture(d->label, picture);
}

}  // namespace

int32_t Button::GetClassId() {
    return ButtonClassId;
}
int32_t Button::OwnDataSize() {
    return int32_t(sizeof(ButtonData));
}
ButtonData* Button::Data(const Glyph* button) {
    return static_cast<ButtonData*>(Glyph::GetClassData(button, ButtonClassId));
}

int32_t Button::Init(Glyph* button, Glyph* source) {
    auto* d = static_cast<ButtonData*>(Glyph::GetClassData(button, ButtonClassId));
    if (!d)
        return 0;
    // A copy must point at its own label, so the label's index in the source's client picks the
    // child at the same index in the copy's client. This needs the children to be in place
    // already, in the same order.
    if (const ButtonData* t = source ? Data(source) : nullptr) {
        d->state = t->state;
        const int32_t index = Glyph::IndexOfChild(Window::GetClient(source), t->label);
        d->label = index < 0 ? nullptr : Glyph::GetChild(Window::GetClient(button), index);
        return 1;
    }
    Glyph* label = Glyph::Create(EditClassId, nullptr);
    if (!label)
        return 0;
    Picture::SetPicture(label, nullptr);
    Glyph::Enable(label, 0);
    Edit::SetAlignment(label, kCentreAlignment);
    d->label = label;
    if (!Glyph::AppendChild(label, Window::GetClient(button))) {
        d->label = nullptr;
        Glyph::Free(label);
    }
    Glyph::MoveIfNeeded(label, 0, 0);
    // With hover tracking off, enter and leave messages go to Control and a release returns to
    // normal; an owner turns tracking on when it wants the hovered look.
    Glyph::SetFlag(button, GF_HOVER_TRACKED, 0);
    // Gives "btnbg", "btnup", "btndn" and "btnov", and sends the first state message, so it comes
    // after the label is stored.
    SetPictureNames("btn", button);
    return 1;
}

int32_t Button::HandleMessage(Glyph* button, GlyphMessage* m) {
    ButtonData* d = Data(button);
    if (!d || !m || ((button->flags & GF_DISABLED) && IsInput(m->code)))
        return Control::HandleMessage(button, m);
    const bool left = m->args[kMessageButtonArg] == 1;
    switch (m->code) {
        case GM_CHILD_REMOVING:
            // The label (inside the client) freed or taken out by the button's owner is forgotten.
            if (ArgGlyph(m->args[0]) == d->label)
                d->label = nullptr;
            return Control::HandleMessage(button, m);
        case GM_RESIZED: {
            // The base handler can run code that frees the button, so the watch is tested and the
            // data fetched again before either is used.
            GlyphWatch watch(button);
            Control::HandleMessage(button, m);
            if (!watch || !(d = Data(button)) || !d->label)
                return 1;
            const Glyph* client = Window::GetClient(button);
            Glyph::ResizeIfNeeded(d->label, Glyph::GetWidth(client), Glyph::GetHeight(client));
            if (watch && (d = Data(button)))
                AlignLabel(d);
            return 1;
        }
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(button);
            Control::HandleMessage(button, m);
            if (!watch || !(d = Data(button)))
                return 1;
            // The background name is looked up in the new skin here; setting the unchanged state
            // again then makes the GM_BUTTON_STATE case reload the frame from that skin.
            Picture::SetPicture(Window::GetClient(button), V3D_MatLib_FindBitmap(button->skin, d->bgName));
            SetState(button, d->state);
            return 1;
        }
        case GM_REPEAT:
            // Each accepted repeat is a click of its own, and releasing the pressed button still
            // adds one: three repeats and a release give four clicks.
            if ((button->flags & GF_AUTO_REPEAT) && (button->flags & GF_ENABLED) && m->args[0] == 1)
                SendClicked(button);
            return 1;
        // Leaving the button drops the pressed look but keeps the capture. A release in this state
        // sends no click, while coming back inside presses the button again.
        case GM_POINTER_OUTSIDE:
            SetState(button, BS_NORMAL);
            return 1;
        case GM_POINTER_INSIDE:
            // Skips the state message, and the skin work behind it, when the button is already
            // pressed.
            if (d->state != BS_PRESSED)
                SetState(button, BS_PRESSED);
            return 1;
        case GM_POINTER_ENTERED:
        case GM_POINTER_LEFT:
            if (!(button->flags & GF_HOVER_TRACKED))
                break;
            SetState(button, m->code == GM_POINTER_ENTERED ? BS_HOVERED : BS_NORMAL);
            return 1;
        case GM_BUTTON_DOWN:
        // A double click counts as a press, so the second of two quick clicks also gets its
        // GM_CLICKED on release.
        case GM_DOUBLE_CLICK:
            if (!left)
                break;
            // The capture brings the release to the button even when the pointer has left it by
            // then.
            Desktop::SetCapture(Desktop::GetCurrent(), button);
            SetState(button, BS_PRESSED);
            return 1;
        case GM_BUTTON_UP: {
            if (!left)
                break;
            Glyph* desktop = Desktop::GetCurrent();
            // The capture may have passed to another glyph since the press, and then it is not
            // this button's to clear.
            if (Desktop::GetCapture(desktop) == button)
                Desktop::SetCapture(desktop, nullptr);
            if (d->state != BS_PRESSED) {
                SetState(button, BS_NORMAL);
                return 1;
            }
            GlyphWatch watch(button);
            // The state changes before the click is sent, so a click handler already sees the
            // button released. The state message may free the button, hence the watch.
            SetState(button, (button->flags & GF_HOVER_TRACKED) ? BS_HOVERED : BS_NORMAL);
            if (watch)
                SendClicked(button);
            return 1;
        }
        case GM_BUTTON_STATE: {
            GlyphWatch watch(button);
            Control::HandleMessage(button, m);
            if (!watch || !(d = Data(button)) || ArgGlyph(m->args[0]) != button)
                return 1;
            // Picture mode ends here: going on would put back the frame skin that SetPictures
            // removed.
            if (d->buttonFlags & BF_PICTURE_MODE) {
                ShowStatePicture(d);
                return 1;
            }
            Frame::SetSkin(button, button->skin, StateName(d));
            if (watch)
                UpdateLabelPicture(button);
            return 1;
        }
        case GM_CONTENT_CHANGED:
            if (ArgGlyph(m->args[0]) != d->label)
                break;
            AlignLabel(d);
            return 1;
        default:
            break;
    }
    return Control::HandleMessage(button, m);
}

Glyph* Button::GetLabel(const Glyph* button) {
    const ButtonData* d = Data(button);
    return d ? d->label : nullptr;
}
int32_t Button::GetState(const Glyph* button) {
    const ButtonData* d = Data(button);
    return d ? d->state : 3;
}
uint32_t Button::GetButtonFlags(const Glyph* button) {
    const ButtonData* d = Data(button);
    return d ? d->buttonFlags : 0;
}

int32_t Button::SetState(Glyph* button, int32_t state) {
    ButtonData* d = Data(button);
    if (!d)
        return 0;
    // There is no early return for an unchanged state, because GM_SKIN_CHANGED relies on the
    // message being sent again.
    const int32_t old = d->state;
    d->state = state;
    GlyphMessage changed = MakeMessage(GM_BUTTON_STATE, 0, GlyphArg(button), old, state);
    return Glyph::SendMessage(button, &changed);
}

void Button::SetPictureNames(const char* baseName, Glyph* button) {
    ButtonData* d = Data(button);
    if (!d)
        return;
    const char* base = baseName ? baseName : "";
    // A longer base is cut: "toolbar9" becomes "toolbar", and its background name is "toolbarbg".
    const int len = int(strnlen(base, kMaxBaseLength));
    std::snprintf(d->bgName, sizeof d->bgName, "%.*sbg", len, base);
    std::snprintf(d->upName, sizeof d->upName, "%.*sup", len, base);
    std::snprintf(d->downName, sizeof d->downName, "%.*sdn", len, base);
    std::snprintf(d->overName, sizeof d->overName, "%.*sov", len, base);
    // The state message applies the new frame names at once; the background name waits for the
    // next GM_SKIN_CHANGED.
    SetState(button, BS_NORMAL);
}

void Button::ClearUpName(Glyph* button) {
    // Nothing is redrawn here; the emptied name counts from the next state message on.
    if (ButtonData* d = Data(button))
        d->upName[0] = '\0';
}

void Button::SetPictures(Glyph* button, V3DBITMAP* up, V3DBITMAP* down, V3DBITMAP* hover) {
    ButtonData* d = Data(button);
    if (!d)
        return;
    // Only the fields change; the frame gets its skin back with the next state message.
    if (!up && !down && !hover) {
        d->upPicture = d->downPicture = d->hoverPicture = nullptr;
        d->buttonFlags &= ~uint32_t(BF_PICTURE_MODE);
        return;
    }
    // The mode is set before the skin is removed, so a state message sent meanwhile takes the
    // picture path and does not load a frame skin.
    d->buttonFlags |= BF_PICTURE_MODE;
    GlyphWatch watch(button);
    Frame::SetSkin(button, nullptr, nullptr);
    if (!watch || !(d = Data(button)))
        return;
    Edit::SetText(d->label, "");
    StorePictures(button, up, down, hover);
}

// Leaves the mode flag alone and shows the up picture whatever the state is, until the next state
// message.
void Button::StorePictures(Glyph* button, V3DBITMAP* up, V3DBITMAP* down, V3DBITMAP* hover) {
    ButtonData* d = Data(button);
    if (!d)
        return;
    d->upPicture = up;
    d->downPicture = down;
    d->hoverPicture = hover;
    Picture::SetPicture(d->label, up);
}

void Button::SetLabelPictureFollowsState(Glyph* button, int32_t on) {
    ButtonData* d = Data(button);
    if (!d)
        return;
    d->buttonFlags = on ? d->buttonFlags | BF_LABEL_FOLLOWS_STATE : d->buttonFlags & ~uint32_t(BF_LABEL_FOLLOWS_STATE);
    // Applies the picture at once when turned on; when turned off this returns early and the last
    // picture stays on the label.
    UpdateLabelPicture(button);
}

void Button::SetLabelLeft(Glyph* button, int32_t on) {
    ButtonData* d = Data(button);
    if (!d)
        return;
    d->buttonFlags = on ? d->buttonFlags | BF_LABEL_LEFT : d->buttonFlags & ~uint32_t(BF_LABEL_LEFT);
    // Turning the option off moves nothing yet: the label is centred at the next resize or content
    // change.
    if (on)
        View::ScrollToLeft(d->label);
}
int32_t Button::IsLabelLeft(const Glyph* button) {
    const ButtonData* d = Data(button);
    return d && (d->buttonFlags & BF_LABEL_LEFT) ? 1 : 0;
}

void Button::UpdateLabelPicture(Glyph* button) {
    ButtonData* d = Data(button);
    if (!d || !(d->buttonFlags & BF_LABEL_FOLLOWS_STATE))
        return;
    // Holds a full state name of 9 characters, "bg" and the terminator; "btnup" gives "btnupbg".
    char name[kButtonNameSize + 2];
    std::snprintf(name, sizeof name, "%sbg", StateName(d));
    Picture::SetPicture(d->label, V3D_MatLib_FindBitmap(button->skin, name));
}
