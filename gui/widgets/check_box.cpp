// CheckBox, RadioButton and Toggle: their press handling, the box picture that follows the state, the radio group
// rule and the check box layout.
#include "gui/widgets/check_box.h"

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

// Gap in pixels between the box and the label of a fresh check box; a copied one takes its
// source's spacing instead.
constexpr int32_t kDefaultSpacing = 2;
constexpr int32_t kLeftAlignment = 1;

// Typed access to the data block that a glyph holds for one class. A glyph carries a separate
// block for each class it belongs to, so a radio button answers for both RadioButtonData and
// CheckBoxData. A null glyph, a negative id or a glyph of another class gives null, and the public
// setters and getters rely on that to ignore wrong glyphs.
template <typename T>
T* ClassData(const Glyph* g, int32_t classId) {
    if (!g || classId < 0 || !Glyph::IsOfClass(classId, g))
        return nullptr;
    return static_cast<T*>(Glyph::GetClassData(g, classId));
}

bool Disabled(const Glyph* g) {
    return (g->flags & GF_DISABLED) != 0;
}

void SendToSelf(Glyph* g, int code) {
    GlyphMessage m = MakeMessage(code, 0, GlyphArg(g));
    Glyph::SendMessage(g, &m);
}

// The picture goes on the client of the box, not on the check box itself. Any state other than 0
// counts as checked here, while IsChecked accepts only 1.
void ShowBoxPicture(Glyph* glyph, const CheckBoxData* d) {
    Picture::SetPicture(Window::GetClient(d->box),
                        Button::GetState(glyph) != 0 ? d->checkedPicture : d->uncheckedPicture);
}

// The box at the left, centred vertically; the label right of it.
void LayoutCheckBox(Glyph* glyph, CheckBoxData* d) {
    const int32_t W = glyph->width, H = glyph->height;
    Glyph* label = Button::GetLabel(glyph);
    // Without CBO_BOX_FOLLOWS_FONT the box is a square as high as the whole glyph. With the flag
    // it is 2 less than the label's font height: a height of 20 and a font height of 16 give a box
    // of 14, placed at y = (20 - 14) / 2 = 3.
    int32_t side = H;
    if (d->checkOptions & CBO_BOX_FOLLOWS_FONT)
        side = V3D_GetFontHeight(Edit::GetFontFace(label)) - 2;
    // Resizing and moving can run handlers that destroy the glyph, so the watch is tested and the
    // data fetched again after each such call before either is used.
    GlyphWatch watch(glyph);
    if (d->box) {
        Glyph::Resize(d->box, side, side);
        if (watch && (d = CheckBox::Data(glyph)))
            Glyph::Move(d->box, 0, (H - d->box->height) / 2);
    }
    if (!watch || !(d = CheckBox::Data(glyph)) || !label)
        return;
    // The width is read back from the box rather than taken from side. With a box 14 wide, spacing
    // 2 and a glyph 100 wide, the label starts at x = 16 and gets a width of 84.
    const int32_t boxWidth = Glyph::GetWidth(d->box);
    Glyph::Move(label, boxWidth + d->spacing, 0);
    if (watch && (d = CheckBox::Data(glyph)))
        Glyph::Resize(label, W - d->spacing - boxWidth, H);
    if (watch)
        View::CenterVertically(label);
}

}  // namespace

// ---- CheckBox ---------------------------------------------------------------------------------------------------

int32_t CheckBox::GetClassId() {
    return CheckBoxClassId;
}
int32_t CheckBox::OwnDataSize() {
    return int32_t(sizeof(CheckBoxData));
}
CheckBoxData* CheckBox::Data(const Glyph* glyph) {
    return ClassData<CheckBoxData>(glyph, CheckBoxClassId);
}

// Sets up the data either as a copy of source or from defaults with a new box. Returns 0 when the
// class data is missing or the box cannot be created or attached.
int32_t CheckBox::Init(Glyph* glyph, Glyph* source) {
    auto* d = static_cast<CheckBoxData*>(Glyph::GetClassData(glyph, CheckBoxClassId));
    if (!d)
        return 0;
    Glyph* client = Window::GetClient(glyph);
    if (const CheckBoxData* t = source ? Data(source) : nullptr) {
        // The source's box pointer belongs to the source's own tree, so the copy finds its box by
        // position: the child at the same index in its own client. This needs the copy's children
        // to be in place already and in the same order. If the source's box is not among its
        // client's children, the copy has no box.
        const int32_t index = Glyph::IndexOfChild(Window::GetClient(source), t->box);
        d->box = index < 0 ? nullptr : Glyph::GetChild(client, index);
        d->spacing = t->spacing;
        d->checkedPicture = t->checkedPicture;
        d->uncheckedPicture = t->uncheckedPicture;
        d->checkOptions = t->checkOptions;
        return 1;
    }
    d->spacing = kDefaultSpacing;
    d->checkOptions = CBO_BOX_FOLLOWS_FONT;
    Glyph* box = Glyph::Create(ControlClassId, nullptr);
    if (!box)
        return 0;
    // The override makes presses on the box take part in the check box's own pointer handling; see
    // BoxHandler.
    Glyph::SetHandlerOverride(box, BoxHandler);
    if (!View::AppendChild(box, client)) {
        // No parent has taken the box at this point, so it must be freed here or it would leak.
        Glyph::Free(box);
        return 0;
    }
    d->box = box;
    Glyph::Move(box, 0, 0);
    Edit::SetAlignment(Button::GetLabel(glyph), kLeftAlignment);
    return 1;
}

// Passes the pointer-outside, button-up and pointer-move messages to the box's parent and returns
// the parent's answer, or 0 without a parent. Everything else goes to the handler of the box's own
// class, which is called directly by class id because this function stands in front of it.
int32_t CheckBox::BoxHandler(Glyph* box, GlyphMessage* m) {
    if (!box || !m)
        return 0;
    if (m->code == GM_POINTER_OUTSIDE || m->code == GM_BUTTON_UP || m->code == GM_POINTER_MOVE)
        return box->parent ? Glyph::SendMessage(box->parent, m) : 0;
    return GlyphClass::CallHandler(box->classId, box, m);
}

// Handles what differs from a plain button and leaves the rest to Button. Cases that break out of
// the switch reach Button too, which is how a disabled check box treats pointer messages.
int32_t CheckBox::HandleMessage(Glyph* glyph, GlyphMessage* m) {
    CheckBoxData* d = Data(glyph);
    if (!d || !m)
        return Button::HandleMessage(glyph, m);
    switch (m->code) {
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(glyph);
            // Button applies the skin first, so that the frame and background choices below
            // override what it set. Its handler may destroy the glyph, hence the watch and the
            // fresh data pointer.
            Button::HandleMessage(glyph, m);
            if (!watch || !(d = Data(glyph)))
                return 1;
            V3DMATLIB* skin = glyph->skin;
            Frame::SetSkin(d->box, skin, "checkbox");
            // The skinned frame belongs to the box alone, so the frame skin on the check box
            // itself is taken off.
            if (watch)
                Frame::SetSkin(glyph, nullptr, nullptr);
            if (!watch || !(d = Data(glyph)))
                return 1;
            d->checkedPicture = V3D_MatLib_FindBitmap(skin, "checkboxcheck");
            d->uncheckedPicture = V3D_MatLib_FindBitmap(skin, "checkboxuncheck");
            // The background is optional: a skin without this bitmap leaves the current picture in
            // place.
            if (V3DBITMAP* bg = V3D_MatLib_FindBitmap(skin, "checkboxbtnbg"))
                Picture::SetPicture(Window::GetClient(glyph), bg);
            return 1;
        }
        case GM_ENABLED:
        case GM_DISABLED:
            // The box follows the glyph's flag rather than the message code, so both messages
            // share one path.
            Glyph::Enable(d->box, (glyph->flags & GF_ENABLED) ? 1 : 0);
            return 1;
        case GM_POINTER_OUTSIDE:
        case GM_BUTTON_UP:
        case GM_POINTER_MOVE:
            // An enabled check box swallows these messages. It switches on the press itself, so
            // Button's handling of moves and releases must not see them.
            if (Disabled(glyph))
                break;
            return 1;
        case GM_BUTTON_DOWN:
        case GM_DOUBLE_CLICK: {
            if (Disabled(glyph))
                break;
            GlyphWatch watch(glyph);
            // The state flips on button down, and a double click counts as one more press, so two
            // quick clicks end in the starting state. Any nonzero state turns into 0.
            Button::SetState(glyph, Button::GetState(glyph) == 0 ? 1 : 0);
            if (watch)
                SendToSelf(glyph, GM_CLICKED);
            return 1;
        }
        case GM_BUTTON_STATE:
            // Only a state message about this very glyph changes the box picture; one that names
            // another glyph goes on to Button.
            if (ArgGlyph(m->args[0]) != glyph)
                break;
            ShowBoxPicture(glyph, d);
            return 1;
        case GM_CONTENT_CHANGED:
            // A change in the label can alter the font height, and with it the box size and the
            // label's position, so the layout runs again.
            if (ArgGlyph(m->args[0]) != Button::GetLabel(glyph))
                break;
            LayoutCheckBox(glyph, d);
            return 1;
        case GM_RESIZED: {
            GlyphWatch watch(glyph);
            // Button handles the new size first; the check box layout then has the last word on
            // where the label and box stand.
            Button::HandleMessage(glyph, m);
            if (watch && (d = Data(glyph)))
                LayoutCheckBox(glyph, d);
            return 1;
        }
        default:
            break;
    }
    return Button::HandleMessage(glyph, m);
}

void CheckBox::SetChecked(Glyph* glyph, int32_t on) {
    if (Data(glyph))
        Button::SetState(glyph, on ? 1 : 0);
}
int32_t CheckBox::IsChecked(const Glyph* glyph) {
    return Data(glyph) && Button::GetState(glyph) == 1 ? 1 : 0;
}
Glyph* CheckBox::GetBox(const Glyph* glyph) {
    const CheckBoxData* d = Data(glyph);
    return d ? d->box : nullptr;
}
// Only stores the value; it shows when LayoutCheckBox next runs, for example on a resize.
void CheckBox::SetSpacing(Glyph* glyph, int32_t n) {
    if (CheckBoxData* d = Data(glyph))
        d->spacing = n;
}
int32_t CheckBox::GetSpacing(const Glyph* glyph) {
    const CheckBoxData* d = Data(glyph);
    return d ? d->spacing : -1;
}
void CheckBox::SetCheckedPicture(Glyph* glyph, V3DBITMAP* bitmap) {
    if (CheckBoxData* d = Data(glyph)) {
        d->checkedPicture = bitmap;
        // Setting the state to the value it already has serves to get the new bitmap shown, since
        // the box picture is put up only in the GM_BUTTON_STATE case.
        Button::SetState(glyph, Button::GetState(glyph));
    }
}
V3DBITMAP* CheckBox::GetCheckedPicture(const Glyph* glyph) {
    const CheckBoxData* d = Data(glyph);
    return d ? d->checkedPicture : nullptr;
}
void CheckBox::SetUncheckedPicture(Glyph* glyph, V3DBITMAP* bitmap) {
    if (CheckBoxData* d = Data(glyph)) {
        d->uncheckedPicture = bitmap;
        Button::SetState(glyph, Button::GetState(glyph));
    }
}
V3DBITMAP* CheckBox::GetUncheckedPicture(const Glyph* glyph) {
    const CheckBoxData* d = Data(glyph);
    return d ? d->uncheckedPicture : nullptr;
}
// Switches the box from font-based to full-height sizing. The resize to the unchanged size is
// there to bring on the layout: a glyph 20 high then gets a box of 20 whatever its font.
void CheckBox::FixBoxSize(Glyph* glyph) {
    if (CheckBoxData* d = Data(glyph)) {
        d->checkOptions &= ~uint32_t(CBO_BOX_FOLLOWS_FONT);
        Glyph::Resize(glyph, glyph->width, glyph->height);
    }
}
int32_t CheckBox::BoxFollowsFont(const Glyph* glyph) {
    const CheckBoxData* d = Data(glyph);
    return d && (d->checkOptions & CBO_BOX_FOLLOWS_FONT) ? 1 : 0;
}

// ---- RadioButton ------------------------------------------------------------------------------------------------

int32_t RadioButton::GetClassId() {
    return RadioButtonClassId;
}
int32_t RadioButton::OwnDataSize() {
    return int32_t(sizeof(RadioButtonData));
}

// Sets only the radio part, the group number: the source's, or 0 for a fresh button. The box and
// pictures belong to the CheckBox data.
int32_t RadioButton::Init(Glyph* radio, Glyph* source) {
    auto* d = static_cast<RadioButtonData*>(Glyph::GetClassData(radio, RadioButtonClassId));
    if (!d)
        return 0;
    const auto* t = source ? ClassData<RadioButtonData>(source, RadioButtonClassId) : nullptr;
    d->group = t ? t->group : 0;
    return 1;
}

int32_t RadioButton::HandleMessage(Glyph* radio, GlyphMessage* m) {
    auto* r = ClassData<RadioButtonData>(radio, RadioButtonClassId);
    CheckBoxData* d = CheckBox::Data(radio);
    if (!r || !d || !m)
        return CheckBox::HandleMessage(radio, m);
    switch (m->code) {
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(radio);
            // CheckBox loads its own frame and pictures first, and the radio versions then replace
            // them, so this order must stay.
            CheckBox::HandleMessage(radio, m);
            if (!watch || !(d = CheckBox::Data(radio)))
                return 1;
            V3DMATLIB* skin = radio->skin;
            Frame::SetSkin(d->box, skin, "radiobtn");
            if (!watch || !(d = CheckBox::Data(radio)))
                return 1;
            d->checkedPicture = V3D_MatLib_FindBitmap(skin, "radiocheck");
            d->uncheckedPicture = V3D_MatLib_FindBitmap(skin, "radiouncheck");
            // Applies the current state again so that the box changes to the radio pictures just
            // stored.
            Button::SetState(radio, Button::GetState(radio));
            return 1;
        }
        case GM_BUTTON_DOWN:
        case GM_DOUBLE_CLICK: {
            if (Disabled(radio))
                break;
            // Pressing a selected radio button does nothing and sends no GM_CLICKED. The user can
            // only clear it by choosing another one of its group.
            if (Button::GetState(radio) != 0)
                return 1;
            GlyphWatch watch(radio);
            Button::SetState(radio, 1);
            if (watch)
                SendToSelf(radio, GM_CLICKED);
            return 1;
        }
        case GM_BUTTON_STATE: {
            if (ArgGlyph(m->args[0]) != radio)
                break;
            ShowBoxPicture(radio, d);
            Glyph* parent = radio->parent;
            // Only a button that has just become checked clears the others. A sibling unchecked by
            // the loop below comes through this same case with state 0 and returns here, so the
            // clearing does not bounce back.
            if (Button::GetState(radio) == 0 || !parent || !parent->children)
                return 1;
            // Unchecking a sibling changes no child list, so the walk goes on safely.
            for (V3DLISTNODE* n = parent->children->head; n; n = n->next) {
                Glyph* sibling = static_cast<Glyph*>(n->data);
                // A group is made of radio buttons with the same parent and the same number; equal
                // numbers under different parents are independent. The class test is needed
                // because GetGroup gives -1 for other glyphs, which would match a group numbered
                // -1 and uncheck plain check boxes.
                if (sibling != radio && ClassData<RadioButtonData>(sibling, RadioButtonClassId) &&
                    GetGroup(sibling) == r->group)
                    CheckBox::SetChecked(sibling, 0);
            }
            return 1;
        }
        default:
            break;
    }
    return CheckBox::HandleMessage(radio, m);
}

void RadioButton::SetGroup(Glyph* glyph, int32_t value) {
    if (auto* d = ClassData<RadioButtonData>(glyph, RadioButtonClassId))
        d->group = value;
}
int32_t RadioButton::GetGroup(const Glyph* glyph) {
    const auto* d = ClassData<RadioButtonData>(glyph, RadioButtonClassId);
    return d ? d->group : -1;
}

// ---- Toggle -----------------------------------------------------------------------------------------------------

int32_t Toggle::GetClassId() {
    return ToggleClassId;
}
int32_t Toggle::OwnDataSize() {
    return int32_t(sizeof(ToggleData));
}

int32_t Toggle::Init(Glyph* toggle, Glyph* source) {
    auto* d = static_cast<ToggleData*>(Glyph::GetClassData(toggle, ToggleClassId));
    if (!d)
        return 0;
    const auto* t = source ? ClassData<ToggleData>(source, ToggleClassId) : nullptr;
    d->toggleFlags = t ? t->toggleFlags : 0;
    return 1;
}

// Keeps two things apart: TGF_ON is the settled value, and the button state is what is displayed.
// During a press the display shows the opposite value as a preview, and the settled value changes
// only on a release inside. For a toggle that is off: press shows 1, dragging out shows 0, coming
// back shows 1, and release stores on and sends GM_CLICKED.
int32_t Toggle::HandleMessage(Glyph* toggle, GlyphMessage* m) {
    auto* d = ClassData<ToggleData>(toggle, ToggleClassId);
    if (!d || !m)
        return Button::HandleMessage(toggle, m);
    const int32_t on = (d->toggleFlags & TGF_ON) ? 1 : 0;
    // Taken before the switch, so the cases below test whether a press was under way when the
    // message arrived.
    const bool pressed = (d->toggleFlags & TGF_PRESSED) != 0;
    const bool hoverable = !Disabled(toggle) && (toggle->flags & GF_HOVER_TRACKED);
    const bool left = m->args[kMessageButtonArg] == 1;
    intptr_t code = m->code;
    // Enter and leave messages count only for an enabled toggle with hover tracking, where they
    // are treated as the inside and outside messages. Only the local code is changed; the message
    // itself stays as it came.
    if ((code == GM_POINTER_ENTERED || code == GM_POINTER_LEFT) && !hoverable)
        return Button::HandleMessage(toggle, m);
    if (code == GM_POINTER_ENTERED)
        code = GM_POINTER_INSIDE;
    else if (code == GM_POINTER_LEFT)
        code = GM_POINTER_OUTSIDE;
    switch (code) {
        case GM_POINTER_OUTSIDE:
            if (Disabled(toggle))
                break;
            d->toggleFlags |= TGF_OUTSIDE;
            if (pressed)
                Button::SetState(toggle, on);
            return 1;
        case GM_POINTER_INSIDE:
            if (Disabled(toggle))
                break;
            d->toggleFlags &= ~uint32_t(TGF_OUTSIDE);
            if (pressed)
                Button::SetState(toggle, !on);
            return 1;
        case GM_BUTTON_DOWN:
        case GM_DOUBLE_CLICK:
            if (Disabled(toggle))
                break;
            if (left) {
                // With the capture held, the toggle still gets the release when the pointer has
                // left it, and so can end the press.
                Desktop::SetCapture(Desktop::GetCurrent(), toggle);
                d->toggleFlags |= TGF_PRESSED;
                Button::SetState(toggle, !on);
            }
            return 1;
        case GM_BUTTON_UP: {
            if (Disabled(toggle))
                break;
            if (!left)
                return 1;
            Glyph* desktop = Desktop::GetCurrent();
            // The capture is given up only if this toggle still holds it, so another glyph's
            // capture is left alone.
            if (Desktop::GetCapture(desktop) == toggle)
                Desktop::SetCapture(desktop, nullptr);
            GlyphWatch watch(toggle);
            if (pressed && !(d->toggleFlags & TGF_OUTSIDE)) {
                SetOn(toggle, !on);
                // on still holds the value from before the release, so a toggle that was on
                // reports GM_SWITCHED_OFF and one that was off reports GM_CLICKED. The watch
                // guards against SetOn's handlers having destroyed the toggle.
                if (watch)
                    SendToSelf(toggle, on ? GM_SWITCHED_OFF : GM_CLICKED);
            }
            // Ends the press however it came out, including a release outside, so the next press
            // starts with both flags clear. The data is fetched again because the message just
            // sent may have destroyed the toggle.
            if (watch && (d = ClassData<ToggleData>(toggle, ToggleClassId)))
                d->toggleFlags &= ~uint32_t(TGF_PRESSED | TGF_OUTSIDE);
            return 1;
        }
        default:
            break;
    }
    return Button::HandleMessage(toggle, m);
}

// Stores the settled value before the button state, so handlers run by SetState already see the
// new IsOn. It sends neither GM_CLICKED nor GM_SWITCHED_OFF itself; those come only from a user's
// release.
void Toggle::SetOn(Glyph* glyph, int32_t on) {
    auto* d = ClassData<ToggleData>(glyph, ToggleClassId);
    if (!d)
        return;
    d->toggleFlags = on ? d->toggleFlags | TGF_ON : d->toggleFlags & ~uint32_t(TGF_ON);
    Button::SetState(glyph, on ? 1 : 0);
}
int32_t Toggle::IsOn(const Glyph* glyph) {
    const auto* d = ClassData<ToggleData>(glyph, ToggleClassId);
    return d && (d->toggleFlags & TGF_ON) ? 1 : 0;
}
