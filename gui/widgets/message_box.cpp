// MessageBox: building and placing the box, its buttons and confirmation field; the default button with Tab and
// Enter; choosing a button (result, callback, freeing later); the default button's outline.
#include "gui/widgets/message_box.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/text.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "gui/widgets/wnd.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// The bit does three jobs: it selects the button in the style, becomes the button's control id,
// and is the result reported when that button is chosen.
struct ButtonRow {
    uint32_t bit;
    const char* caption;
};
// In bit order, which is also the order of MessageBoxData::buttons.
constexpr ButtonRow kButtons[kMessageBoxButtonCount] = {
    {MB_OK, "OK"},       {MB_CANCEL, "Cancel"}, {MB_YES, "Yes"},         {MB_NO, "No"},         {MB_RETRY, "Retry"},
    {MB_ABORT, "Abort"}, {MB_IGNORE, "Ignore"}, {MB_YES_ALL, "Yes All"}, {MB_NO_ALL, "No All"},
};
// Left to right in the row.
constexpr uint32_t kRowOrder[kMessageBoxButtonCount] = {MB_OK,    MB_YES,    MB_NO,    MB_YES_ALL, MB_NO_ALL,
                                                        MB_RETRY, MB_IGNORE, MB_ABORT, MB_CANCEL};
// The buttons that confirm, held disabled until the confirmation field holds the word.
constexpr uint32_t kConfirmingButtons = MB_OK | MB_YES | MB_YES_ALL;

// PlaceAll's 68 is one button plus one gap (60 + 8), so changing either value means changing that
// number too.
constexpr int32_t kButtonWidth = 60, kButtonHeight = 20, kButtonGap = 8;
constexpr int32_t kMinWidth = 350, kSideMargin = 32, kLabelMargin = 40;
constexpr int32_t kMinTextHeight = 80, kBelowText = 90, kTextTop = 20;
constexpr int32_t kFieldWidth = 150, kFieldHeight = 20, kMaxConfirmChars = 31;
constexpr int32_t kFixedValue = 130;

// Shared by all boxes, so the answer can still be read after its box is freed. Initialising
// another box sets it back to 0.
uint32_t g_lastResult = 0;

// Matches a whole value, not a mask: two bits combined find no row and give -1.
int32_t IndexOfBit(uint32_t bit) {
    for (int32_t i = 0; i < kMessageBoxButtonCount; ++i)
        if (kButtons[i].bit == bit)
            return i;
    return -1;
}

// Null has two causes: the bit names none of the nine buttons, or the box was built without that
// button.
Glyph* ButtonOf(const MessageBoxData* d, uint32_t bit) {
    const int32_t i = IndexOfBit(bit);
    return i < 0 ? nullptr : d->buttons[i];
}

// The bit of one of the nine buttons, 0 for any other glyph.
uint32_t BitOf(const MessageBoxData* d, const Glyph* button) {
    // Slots of buttons outside the style are null, so without the test on button a null glyph
    // would match the first empty slot and pass for a real choice.
    for (int32_t i = 0; button && i < kMessageBoxButtonCount; ++i)
        if (d->buttons[i] == button)
            return kButtons[i].bit;
    return 0;
}

void SetCaption(Glyph* button, const char* caption) {
    Edit::SetText(Button::GetLabel(button), caption);
}

// Reaches only the buttons already stored in d->buttons, so Create calls it after its button loop.
void EnableConfirming(MessageBoxData* d, int32_t on) {
    for (int32_t i = 0; i < kMessageBoxButtonCount; ++i)
        if ((kButtons[i].bit & kConfirmingButtons) && d->buttons[i])
            Glyph::Enable(d->buttons[i], on);
}

// GF_SELECTED is what ButtonHandler looks at to draw the outline, so the flag, defaultButton and
// defaultId have to change together. The old flag is cleared before the new one is set, so naming
// the current default again leaves it selected. A null glyph with bit 0 means no default.
void MoveDefault(MessageBoxData* d, Glyph* to, uint32_t bit) {
    Glyph::SetFlag(d->defaultButton, GF_SELECTED, 0);
    d->defaultButton = to;
    d->defaultId = bit;
    Glyph::SetFlag(to, GF_SELECTED, 1);
}

// Tab: the default moves to the next button of the style in bit order, wrapping to the lowest.
void NextDefault(MessageBoxData* d) {
    const int32_t from = IndexOfBit(d->defaultId);
    for (int32_t step = 1; step <= kMessageBoxButtonCount; ++step) {
        // With OK and Cancel in the style and Cancel (index 1) the default, steps 1 to 7 visit
        // indices 2 to 8 and find nothing, and step 8 gives (1 + 8 + 9) % 9 = 0, which is OK. An
        // unknown default (-1) starts at index 0. Step 9 comes back to the starting button, so a
        // lone button stays the default.
        const int32_t i = (std::max(from, -1) + step + kMessageBoxButtonCount) % kMessageBoxButtonCount;
        if ((d->style & kButtons[i].bit) && d->buttons[i]) {
            MoveDefault(d, d->buttons[i], kButtons[i].bit);
            return;
        }
    }
}

// Sizes the box from the button count n and the fitted text, centres it on the desktop, then
// places the label, the field and the button row. On an 800 x 600 desktop with two buttons and a
// fitted label 30 high, W is max(350, 168) = 350, TH is 80, the box is 350 x 170 at (225, 215) and
// the label's y is 25 + 20 = 45.
void PlaceAll(Glyph* box, MessageBoxData* d, int32_t n) {
    Glyph* desktop = Desktop::GetCurrent();
    int32_t DW = Glyph::GetWidth(desktop), DH = Glyph::GetHeight(desktop);
    // Without a desktop, the screen size is what the box is centred on and limited to.
    if (!desktop) {
        int sw = 0, sh = 0;
        V3D_ScreenSize(&sw, &sh);
        DW = sw;
        DH = sh;
    }
    Glyph* label = d->textLabel;
    // The buttons widen the box from five upwards: 68 * 5 + 32 = 372 exceeds the minimum of 350,
    // while four need only 304.
    const int32_t W = std::min(std::max(kMinWidth, 68 * n + kSideMargin), DW);
    Glyph::Resize(box, W, kMinTextHeight);
    // The label gets its width before it is fitted, because its height after fitting decides the
    // height of the box.
    Glyph::Resize(label, W - kLabelMargin, kMinTextHeight);
    View::FitToContent(label);
    const int32_t TH = std::min(std::max(label->height, kMinTextHeight), DH);
    Glyph::Resize(box, W, TH + kBelowText);
    Glyph::Move(label, (W - label->width) / 2, (TH - label->height) / 2 + kTextTop);
    Glyph::Move(box, (DW - W) / 2, (DH - TH - kBelowText) / 2);
    int32_t CW = 0, CH = 0;
    // Read only after the final resize, since the row and the field are placed from the client's
    // bottom edge.
    Frame::GetClientSize(box, &CW, &CH);
    const int32_t rowY = CH - 40;
    // n buttons with gaps between them take 68 * n - 8. For two buttons in a client 340 wide, x is
    // 170 - 64 = 106; they stand at 106 and 174 and end at 234, leaving 106 on both sides.
    int32_t x = CW / 2 - (68 * n - kButtonGap) / 2;
    // The field covers CH - 80 to CH - 60, which leaves 20 above the button row at CH - 40. The
    // label moves up by 20 to make room.
    if (d->confirmEdit) {
        Glyph::Move(label, label->x, label->y - 20);
        Glyph::Move(d->confirmEdit, (CW - d->confirmEdit->width) / 2, CH - 80);
    }
    // Walks the visual order, not the bit order used for storage, and advances by each button's
    // real width.
    for (uint32_t bit : kRowOrder) {
        Glyph* b = ButtonOf(d, bit);
        if (!b)
            continue;
        Glyph::Move(b, x, rowY);
        x += b->width + kButtonGap;
    }
}

}  // namespace

int32_t MessageBox::GetClassId() {
    return MessageBoxClassId;
}
int32_t MessageBox::OwnDataSize() {
    return int32_t(sizeof(MessageBoxData));
}
MessageBoxData* MessageBox::Data(const Glyph* box) {
    return static_cast<MessageBoxData*>(Glyph::GetClassData(box, MessageBoxClassId));
}

// The source glyph is ignored, so nothing is taken over from a template. Create fills in the
// remaining fields.
int32_t MessageBox::Init(Glyph* box, Glyph*) {
    auto* d = static_cast<MessageBoxData*>(Glyph::GetClassData(box, MessageBoxClassId));
    if (!d)
        return 0;
    Glyph::SetHandlerOverride(box, HandleMessage);
    d->result = 0;
    g_lastResult = 0;
    return 1;
}

// Builds buttons, field and label in the client, then places, attaches and activates the box and
// makes it modal. The first failure clears ok, which skips the later stages and leads to the one
// exit that frees the box. The choice is delivered through the callback, GetResult or
// GetLastResult.
Glyph* MessageBox::Create(Glyph* parent, const char* text, uint32_t style) {
    Glyph* box = Glyph::Create(MessageBoxClassId, nullptr);
    MessageBoxData* d = Data(box);
    if (!d) {
        Glyph::Free(box);
        return nullptr;
    }
    // Null slots are how the rest of the code recognises buttons the style left out. A null
    // defaultButton also leaves Tab and Enter to Dialog until SetDefaultButton is called.
    std::memset(d, 0, sizeof *d);
    d->style = style;
    // White with alpha 0: ButtonHandler draws an outline only for alpha above 0, so the default
    // button shows none until SetHighlightColor supplies a visible colour.
    d->highlightColor = PackColor(255, 255, 255, 0);
    Glyph* client = Window::GetClient(box);
    int32_t n = 0;
    bool ok = true;
    for (int32_t i = 0; i < kMessageBoxButtonCount && ok; ++i) {
        if (!(style & kButtons[i].bit))
            continue;
        Glyph* b = Glyph::Create(ButtonClassId, nullptr);
        // Until the append succeeds the button does not belong to the client, so freeing the box
        // would not reach it; the failure branch frees it separately. The field and the label
        // follow the same rule.
        ok = b && View::AppendChild(b, client);
        if (!ok) {
            Glyph::Free(b);
            break;
        }
        Glyph::SetHandlerOverride(b, ButtonHandler);
        Glyph::Resize(b, kButtonWidth, kButtonHeight);
        SetCaption(b, kButtons[i].caption);
        // SetButtonText finds the button again by this id.
        Glyph::SetControlId(b, int32_t(kButtons[i].bit));
        d->buttons[i] = b;
        ++n;
    }
    if (ok && (style & MB_CONFIRM_FIELD)) {
        Glyph* field = Glyph::Create(SLEditClassId, nullptr);
        ok = field && View::AppendChild(field, client);
        if (!ok) {
            Glyph::Free(field);
        } else {
            Edit::SetMaxLineLength(MLEdit::GetEdit(field), kMaxConfirmChars);
            Glyph::SetHandlerOverride(field, ConfirmEditHandler);
            Glyph::Resize(field, kFieldWidth, kFieldHeight);
            d->confirmEdit = field;
            // The confirming buttons start disabled and are enabled by ConfirmEditHandler once the
            // typed text matches.
            EnableConfirming(d, 0);
        }
    }
    if (ok) {
        Glyph* label = Glyph::Create(LabelClassId, nullptr);
        ok = label && View::AppendChild(label, client);
        if (!ok) {
            Glyph::Free(label);
        } else {
            d->textLabel = label;
            Edit::SetUniformText(label, 1);
            for (const char* token : {"\r\n", "\r", "\n"})
                Edit::AddLineBreakToken(label, token);
            Edit::SetText(label, text ? text : "");
            Edit::SetWordWrap(label, 1);
            Edit::SetAlignment(label, 3);
        }
    }
    if (!ok) {
        // The partly built box goes with everything made so far.
        Glyph::Free(box);
        return nullptr;
    }
    PlaceAll(box, d, n);
    ApplyHighlightColor(box);
    Glyph::AppendChild(box, parent);
    d->result = 0;
    Desktop::SetActiveWindow(Desktop::GetCurrent(), box);
    Dialog::SetModal(box, 1);
    return box;
}

// The word is set after Create because Create zeroes the whole data block, confirmWord included.
Glyph* MessageBox::CreateConfirm(uint32_t style, const char* text, const char* word) {
    Glyph* box = Create(Desktop::GetCurrent(), text, style | MB_CONFIRM_FIELD);
    SetConfirmWord(box, word);
    return box;
}

int32_t MessageBox::HandleMessage(Glyph* box, GlyphMessage* m) {
    MessageBoxData* d = Data(box);
    if (!d || !m)
        return Dialog::HandleMessage(box, m);
    switch (m->code) {
        case GM_CREATED:
            Edit::SetText(Wnd::GetTitle(box), "Message Box");
            return 1;
        case GM_DESTROYING: {
            // Dialog's handling runs first and may take the box with it, so the box is checked and
            // its data fetched again before the links are cleared.
            GlyphWatch watch(box);
            Dialog::HandleMessage(box, m);
            if (!watch || !(d = Data(box)))
                return 1;
            std::fill(std::begin(d->buttons), std::end(d->buttons), nullptr);
            d->textLabel = nullptr;
            d->result = 0;
            d->callback = nullptr;
            d->defaultButton = nullptr;
            return 1;
        }
        case GM_KEY_DOWN:
            // Without a default button both keys fall through to Dialog.
            if (!d->defaultButton || (m->args[0] != kKeyTab && m->args[0] != kKeyEnter))
                break;
            if (m->args[0] == kKeyTab) {
                NextDefault(d);
            } else {
                // Enter sends the message a click on the default button would send, so result,
                // callback and freeing follow one path.
                GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(d->defaultButton));
                Glyph::SendMessage(box, &click);
            }
            return 1;
        case GM_BUTTON_STATE:
            // An existing default follows the button whose state changes. When none was set, a
            // state change does not create one. Dialog still receives the message afterwards.
            if (d->defaultButton) {
                Glyph* to = ArgGlyph(m->args[0]);
                MoveDefault(d, to, BitOf(d, to));
            }
            break;
        case GM_CLICKED: {
            DisableButtons(box);
            const uint32_t bit = BitOf(d, ArgGlyph(m->args[0]));
            if (!bit)
                return 1;
            // Both results are stored before the callback runs, so it can already read them
            // through GetResult and GetLastResult.
            d->result = bit;
            g_lastResult = bit;
            // The callback may free the box itself; the watch then keeps DestroyLater off a dead
            // glyph. Destruction is deferred because the box is still handling this message.
            GlyphWatch watch(box);
            if (d->callback)
                d->callback(box, bit);
            if (watch)
                Glyph::DestroyLater(box);
            return 1;
        }
        default:
            break;
    }
    return Dialog::HandleMessage(box, m);
}

// Adds the default button's outline on top of the normal painting, then passes the message on to
// the button's class handler.
int32_t MessageBox::ButtonHandler(Glyph* button, GlyphMessage* m) {
    if (!button || !m)
        return 0;
    if (m->code == GM_PAINT_AFTER && (button->flags & GF_SELECTED)) {
        int32_t r = 0, g = 0, b = 0, a = 0;
        // The label's selection colour serves as storage for the outline colour:
        // ApplyHighlightColor puts it there, so the button can paint without looking up its box.
        Edit::GetSelectionBackColor(Button::GetLabel(button), &r, &g, &b, &a);
        if (a > 0) {
            const int32_t L = Frame::GetLeftWidth(button), R = Frame::GetRightWidth(button);
            const int32_t T = Frame::GetTopHeight(button), B = Frame::GetBottomHeight(button);
            // The outline lies one pixel inside the frame. A 60 x 20 button with borders of 2 gets
            // x offset 3 and width 60 - 4 - 2 = 54, so it ends at 57, one pixel short of the right
            // border.
            const int32_t x = button->absX + button->scrollX + L + 1, y = button->absY + button->scrollY + T + 1;
            const int32_t w = button->width - L - R - 2, h = button->height - T - B - 2;
            uint32_t alphaTest = 0;
            // A translucent outline needs blending, and alpha testing could reject its faint
            // pixels. The previous alpha test setting is kept and put back so that later drawing
            // is unaffected.
            if (a < 255) {
                alphaTest = V3D_GetRenderState(kRsAlphaTest);
                V3D_SetRenderState(kRsAlphaTest, 0);
                V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
            }
            V3D_FillRect(x, y, w, 1, r, g, b, a);
            V3D_FillRect(x, y + h - 1, w, 1, r, g, b, a);
            V3D_FillRect(x, y, 1, h, r, g, b, a);
            V3D_FillRect(x + w - 1, y, 1, h, r, g, b, a);
            if (a < 255) {
                V3D_DisableBlend();
                V3D_SetRenderState(kRsAlphaTest, alphaTest);
            }
        }
    }
    // The override stands in front of the class handler, so the class has to be called explicitly
    // or the button would lose its normal behaviour.
    return GlyphClass::CallHandler(button->classId, button, m);
}

int32_t MessageBox::ConfirmEditHandler(Glyph* field, GlyphMessage* m) {
    if (!field || !m)
        return 0;
    // Compared again on each edit, ignoring case: with the word DELETE, typing "delete" enables
    // the confirming buttons and removing a letter disables them again.
    if (m->code == GM_EDITED) {
        // The box: the field sits in its client.
        Glyph* box = field->parent ? field->parent->parent : nullptr;
        if (MessageBoxData* d = Data(box)) {
            char text[kConfirmWordSize] = {};
            MLEdit::GetText(field, text, int32_t(sizeof text));
            // The field is used again after the buttons change, so the watch confirms that it
            // still exists before the class handler gets it.
            GlyphWatch watch(field);
            EnableConfirming(d, Text::CompareNoCase(text, d->confirmWord) == 0 ? 1 : 0);
            if (!watch)
                return 1;
        }
    }
    return GlyphClass::CallHandler(field->classId, field, m);
}

void MessageBox::SetCallback(Glyph* box, MessageBoxCallback callback) {
    if (MessageBoxData* d = Data(box))
        d->callback = callback;
}

// A null word leaves confirmWord empty. Text already typed is not compared again here; the buttons
// change at the next edit.
void MessageBox::SetConfirmWord(Glyph* box, const char* word) {
    MessageBoxData* d = Data(box);
    if (!d)
        return;
    // At most 31 characters, always terminated.
    std::memset(d->confirmWord, 0, sizeof d->confirmWord);
    if (word)
        std::strncpy(d->confirmWord, word, sizeof d->confirmWord - 1);
}

// The id is the button's style bit, as assigned in Create.
void MessageBox::SetButtonText(Glyph* box, const char* text, int32_t id) {
    if (!Data(box))
        return;
    if (Glyph* b = Glyph::FindChildById(box, id))
        SetCaption(b, text);
}

void MessageBox::SetDefaultButton(Glyph* box, uint32_t id) {
    MessageBoxData* d = Data(box);
    if (!d)
        return;
    // id & (id - 1) clears the lowest set bit, so it is 0 only for a single bit: 4 & 3 is 0, but 6
    // & 5 is 4. Zero, combined bits and bits outside the table remove the default.
    const bool single = id != 0 && (id & (id - 1)) == 0 && IndexOfBit(id) >= 0;
    if (single)
        MoveDefault(d, ButtonOf(d, id), id);
    else
        MoveDefault(d, nullptr, 0);
}

void MessageBox::SetHighlightColor(Glyph* box, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (MessageBoxData* d = Data(box)) {
        d->highlightColor = PackColor(r, g, b, a);
        ApplyHighlightColor(box);
    }
}

// Copies the stored colour into each button's label, where ButtonHandler reads it. It must run
// again whenever highlightColor changes or buttons are created.
void MessageBox::ApplyHighlightColor(Glyph* box) {
    MessageBoxData* d = Data(box);
    if (!d)
        return;
    int32_t r, g, b, a;
    UnpackColor(d->highlightColor, &r, &g, &b, &a);
    for (Glyph* button : d->buttons)
        if (button)
            Edit::SetSelectionBackColor(Button::GetLabel(button), r, g, b, a);
}

// The box is not laid out again, so its size and the button row stay as Create placed them.
void MessageBox::SetFont(Glyph* box, int32_t font) {
    if (MessageBoxData* d = Data(box))
        Edit::SetFont(d->textLabel, font);
}

void MessageBox::SetButtonFont(Glyph* box, int32_t font) {
    MessageBoxData* d = Data(box);
    if (!d)
        return;
    for (Glyph* button : d->buttons)
        if (button)
            Edit::SetFontNoReflow(Button::GetLabel(button), font);
    // Setting the captions again follows the font change made without reflow. It restores the
    // standard captions, so custom ones from SetButtonText have to be set after this call.
    for (int32_t i = 0; i < kMessageBoxButtonCount; ++i)
        if (d->buttons[i])
            SetCaption(d->buttons[i], kButtons[i].caption);
}

void MessageBox::EnableButtonSkins(Glyph* box) {
    if (MessageBoxData* d = Data(box))
        for (Glyph* button : d->buttons)
            if (button) {
                Button::SetLabelPictureFollowsState(button, 1);
                Glyph::SetHoverTracked(button, 1);
            }
}

void MessageBox::DisableButtons(Glyph* box) {
    if (MessageBoxData* d = Data(box))
        for (Glyph* button : d->buttons)
            Glyph::Enable(button, 0);
}

void MessageBox::HideButtons(Glyph* box) {
    if (MessageBoxData* d = Data(box))
        for (Glyph* button : d->buttons)
            Glyph::Show(button, 0);
}

// Widens the box by width on both sides and puts the glyph and a copy of it into the client, which
// holds both from then on. The glyph's own width does not affect how far the box grows.
void MessageBox::AddSideGlyphs(Glyph* box, Glyph* glyph, int32_t width, int32_t dy) {
    MessageBoxData* d = Data(box);
    if (!d || !glyph || !d->textLabel)
        return;
    // Positions and sizes are read before anything is attached or moved, because the later steps
    // are computed from the old layout.
    const int32_t W = box->width, lx = d->textLabel->x, ly = d->textLabel->y, gw = glyph->width;
    // The copy is made first, so if that fails the box is unchanged and the glyph stays with the
    // caller.
    Glyph* copy = Glyph::Create(-1, glyph);
    if (!copy)
        return;
    Glyph* client = Window::GetClient(box);
    Glyph::AppendChild(glyph, client);
    Glyph::AppendChild(copy, client);
    Glyph::Move(d->textLabel, lx + width - 6, ly);
    Glyph::Resize(box, W + 2 * width, box->height);
    Glyph::Move(glyph, 6, ly + dy);
    Glyph::Move(copy, W - gw - 6, ly + dy);
    if (d->confirmEdit)
        Glyph::Move(d->confirmEdit, d->confirmEdit->x + width - 6, d->confirmEdit->y);
    for (Glyph* button : d->buttons)
        if (button)
            Glyph::Move(button, button->x + width, button->y);
    // Moving left by width keeps the centre in place: a box 350 wide at x 225 with width 40
    // becomes 430 wide at x 185, and both are centred on 400. The buttons' shift by width keeps
    // the row centred in the same way.
    Glyph::Move(box, box->x - width, box->y);
}

Glyph* MessageBox::GetTextGlyph(const Glyph* box) {
    const MessageBoxData* d = Data(box);
    return d ? d->textLabel : nullptr;
}
Glyph* MessageBox::GetConfirmEdit(const Glyph* box) {
    const MessageBoxData* d = Data(box);
    return d ? d->confirmEdit : nullptr;
}
uint32_t MessageBox::GetResult(const Glyph* box) {
    const MessageBoxData* d = Data(box);
    return d ? d->result : 0;
}
// Needs no box, so it also works after the chosen box has been destroyed. It is 0 while the most
// recently initialised box is unanswered.
uint32_t MessageBox::GetLastResult() {
    return g_lastResult;
}
int32_t MessageBox::GetFixedValue() {
    return kFixedValue;
}
