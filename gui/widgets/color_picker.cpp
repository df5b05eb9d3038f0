// ColorPicker: building the dialog, the two colour conversions, the refresh of every control, the handlers of the
// sliders, edits and field, and the gradient painting of the field and sliders.
#include "gui/widgets/color_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/wnd.h"
#include "render/v3d_2d.h"

namespace {

// Runs a dialog that holds one colour twice, as hue, saturation and value and as red, green and
// blue. Input from a slider, an edit or the field changes one form, FromHsv or FromRgb recomputes
// the other, and Refresh writes both back to the controls. The order of these constants ties each
// label, slider and edit together and puts the HSV numbers first, which tests such as which <=
// kValue rely on. Field, marker and sliders paint through handler overrides. The functions that
// take no picker work on the one set by SetCurrent and do nothing without it.
enum : int32_t { kHue, kSaturation, kValue, kRed, kGreen, kBlue, kNumbers };

constexpr const char* kLabels[kNumbers] = {"Hue:", "Saturation:", "Value:", "Red:", "Green:", "Blue:"};
// Rows are 22 apart and the controls in them 20 high. The last one ends at 132, just above the
// buttons at 136.
constexpr int32_t kRowY[kNumbers] = {2, 24, 46, 68, 90, 112};
// Hue stops at 359 because HsvToRgb divides the circle into sectors 0 to 5; 360 would fall into a
// seventh and come out as magenta instead of red.
constexpr int32_t kRangeMax[kNumbers] = {359, 100, 100, 255, 255, 255};
constexpr const char* kButtonCaptions[4] = {"Ok", "Cancel", "Apply", "Reset"};
constexpr const char* kSkinnedCaptions[4] = {"OK", "Cancel", "Apply", "Reset"};
// Steps of 68: a button 60 wide and a gap of 8.
constexpr int32_t kButtonX[4] = {65, 133, 201, 269};
constexpr int32_t kFieldSize = 130, kMarkerSize = 11;
// Both leave a margin of 2 after the last control: the edits end at 356 + 40 = 396 and the buttons
// at 136 + 20 = 156.
constexpr int32_t kClientWidth = 398, kClientHeight = 158;
constexpr int32_t kEditTextSize = 32;

// Not owned. GM_DESTROYING clears it when the picker it points to goes away.
Glyph* g_currentPicker = nullptr;
// Both colours are read only while Init builds the labels and edits, so changing them affects
// pickers created later, not those already open.
uint32_t g_textColor = PackColor(0, 0, 0, 255);
uint32_t g_backColor = PackColor(0, 0, 0, 0);

ColorPickerData* CurrentPickerData() {
    return ColorPicker::Data(g_currentPicker);
}

int32_t Clamp255(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// A NaN fails both comparisons and would come back unchanged, which is why typed text goes through
// ParseNumber first.
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Leaves hue untouched, so dragging to black or white and back again keeps the chosen hue.
void FromHsv(ColorPickerData* d) {
    ColorPicker::HsvToRgb(d->hue, d->saturation, d->value, &d->red, &d->green, &d->blue);
}
// Recomputes the hue as well, so an RGB input that makes a grey sets the hue to 0.
void FromRgb(ColorPickerData* d) {
    ColorPicker::RgbToHsv(d->red, d->green, d->blue, &d->hue, &d->saturation, &d->value);
}

void ApplyColors(Glyph* edit) {
    int32_t r, g, b, a;
    UnpackColor(g_textColor, &r, &g, &b, &a);
    Edit::SetColor(edit, r, g, b, a);
    UnpackColor(g_backColor, &r, &g, &b, &a);
    Edit::SetBackColor(edit, r, g, b, a);
}

// Finds the picker from a field or slider whose handler was overridden: Init stored the picker in
// the child's user value B. Callers test the result before using it.
ColorPickerData* OwnerData(const Glyph* child) {
    return ColorPicker::Data(ArgGlyph(Glyph::GetUserB(child)));
}

// The drawing calls take screen positions, so the glyph's scroll offset is added to its absolute
// position. The hit test in GM_BUTTON_DOWN uses the same sum, and the two must agree.
void ScreenOrigin(const Glyph* g, int32_t* x, int32_t* y) {
    *x = g->absX + g->scrollX;
    *y = g->absY + g->scrollY;
}

void FillHsv(int32_t x, int32_t y, int32_t w, int32_t h, float hue, float s, float v) {
    int32_t r, g, b;
    ColorPicker::HsvToRgb(hue, s, v, &r, &g, &b);
    V3D_FillRect(x, y, w, h, r, g, b, 255);
}
void GradientRgb(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t c0[3], const int32_t c1[3]) {
    V3D_FillRectGradient(x, y, w, h, c0[0], c0[1], c0[2], 255, c1[0], c1[1], c1[2], 255);
}
void GradientHsv(int32_t x, int32_t y, int32_t w, int32_t h, float hue, float s0, float v0, float s1, float v1) {
    int32_t c0[3], c1[3];
    ColorPicker::HsvToRgb(hue, s0, v0, &c0[0], &c0[1], &c0[2]);
    ColorPicker::HsvToRgb(hue, s1, v1, &c1[0], &c1[1], &c1[2]);
    GradientRgb(x, y, w, h, c0, c1);
}

// Paints the saturation and value plane for the current hue, one gradient per pixel row. It has to
// mirror the mapping in PickAt, or a click would pick a colour other than the one shown.
int32_t FieldHandler(Glyph* field, GlyphMessage* m) {
    ColorPickerData* d = OwnerData(field);
    if (m->code != GM_PAINT || !d)
        return GlyphClass::CallHandler(field->classId, field, m);
    int32_t x, y;
    ScreenOrigin(field, &x, &y);
    const int32_t h = field->height;
    for (int32_t row = 0; row < h; ++row) {
        // Value falls from 1 at the top: in a field 130 high, row 65 gets 0.5.
        const float v = 1.0f - float(row) / float(h);
        GradientHsv(x, y + row, field->width, 1, d->hue, 0.0f, v, 1.0f, v);
    }
    return 1;
}

int32_t MarkerHandler(Glyph* marker, GlyphMessage* m) {
    Glyph* desktop = Desktop::GetCurrent();
    // Capture keeps the drag going when the pointer leaves the small marker. Button up gives it
    // back only if the marker still holds it, so another glyph's capture is not dropped. Both
    // messages still go on to the class handler below.
    if (m->code == GM_BUTTON_DOWN)
        Desktop::SetCapture(desktop, marker);
    else if (m->code == GM_BUTTON_UP && Desktop::GetCapture(desktop) == marker)
        Desktop::SetCapture(desktop, nullptr);
    if (m->code != GM_PAINT)
        return GlyphClass::CallHandler(marker->classId, marker, m);
    const Glyph* field = marker->parent;
    // The lower half of the field is dark, so the outline turns white there and is black above.
    // With a field 130 high and a marker 11 high, y = 61 gives 66 > 65 and white, while y = 60
    // gives 65 and black.
    const bool dark = field && marker->y + marker->height / 2 > field->height / 2;
    const int32_t c = dark ? 255 : 0;
    int32_t x, y;
    ScreenOrigin(marker, &x, &y);
    V3D_DrawRect(x, y, marker->width, marker->height, c, c, c, 255);
    return 1;
}

// The track of a slider runs between half a thumb width from each end.
int32_t SliderHandler(Glyph* slider, GlyphMessage* m) {
    ColorPickerData* d = OwnerData(slider);
    if (m->code != GM_PAINT || !d)
        return GlyphClass::CallHandler(slider->classId, slider, m);
    int32_t x, y;
    ScreenOrigin(slider, &x, &y);
    const int32_t w = slider->width, h = slider->height;
    const int32_t a = Glyph::GetWidth(ScrollBar::GetThumb(slider)) / 2;
    // The slider's index doubles as its number. A slider that is not in the array gives kNumbers,
    // matches no branch below and paints nothing.
    const int32_t which = int32_t(std::find(std::begin(d->sliders), std::end(d->sliders), slider) - d->sliders);
    if (which == kHue) {
        // Hue cannot be one gradient, since the colours between its ends are not a straight blend
        // of two RGB colours; each column gets its own fill.
        for (int32_t col = a; col < w - a; ++col)
            FillHsv(x + col, y, 1, h, float(col - a) / float(w - a) * 360.0f, 1.0f, 1.0f);
        return 1;
    }
    // Saturation is shown at full value and value at full saturation, so neither track fades when
    // the other number is low.
    if (which == kSaturation) {
        GradientHsv(x + a, y, w - 2 * a, h, d->hue, 0.0f, 1.0f, 1.0f, 1.0f);
    } else if (which == kValue) {
        GradientHsv(x + a, y, w - 2 * a, h, d->hue, 1.0f, 0.0f, 1.0f, 1.0f);
    } else if (which >= kRed && which <= kBlue) {
        // The track shows what moving this slider would give: the other two channels keep their
        // current numbers. For the colour 10, 20, 30 the green track runs from 10, 0, 30 to 10,
        // 255, 30.
        int32_t c0[3] = {d->red, d->green, d->blue}, c1[3] = {d->red, d->green, d->blue};
        c0[which - kRed] = 0;
        c1[which - kRed] = 255;
        GradientRgb(x + a, y, w - 2 * a, h, c0, c1);
    }
    return 1;
}

// Removes the picture and sets a colour with alpha 0, so that the slider's client and thumb do not
// hide the gradient painted by SliderHandler.
void ClearPicture(Glyph* picture) {
    Picture::SetPicture(picture, nullptr);
    Picture::SetColor(picture, 0, 0, 0, 0);
}

// The saturation and value of a point in field coordinates, clamped to the field.
void PickAt(Glyph* picker, ColorPickerData* d, int32_t fx, int32_t fy) {
    const int32_t w = d->field->width, h = d->field->height;
    if (w <= 0 || h <= 0)
        return;
    // The upper limits are included on purpose: fx = w gives saturation 1 and fy = h gives value
    // 0, which could not be reached with w - 1 and h - 1.
    fx = fx < 0 ? 0 : fx > w ? w : fx;
    fy = fy < 0 ? 0 : fy > h ? h : fy;
    d->saturation = float(fx) / float(w);
    d->value = 1.0f - float(fy) / float(h);
    FromHsv(d);
    ColorPicker::Refresh(picker);
}

// A typed number: non-finite text (inf, nan) counts as 0 like any other text that is not a number.
double ParseNumber(const char* text) {
    // strtod reads as far as the text makes a number, so "12abc" gives 12 and empty text 0. A
    // number too large for a double becomes infinite and so also ends as 0.
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

// Takes over the number typed in one edit, brought into range. Refresh then rewrites all the
// edits, so text that was out of range is replaced by the number really used.
void Submit(Glyph* picker, ColorPickerData* d, int32_t which) {
    char text[kEditTextSize] = {};
    MLEdit::GetText(d->edits[which], text, kEditTextSize);
    const double v = ParseNumber(text);
    switch (which) {
        case kHue:
            d->hue = v > 0 ? (v >= 359 ? 359.0f : float(v)) : 0.0f;
            break;
        case kSaturation:
            d->saturation = Clamp01(float(v / 100));
            break;
        case kValue:
            d->value = Clamp01(float(v / 100));
            break;
        default: {
            // Colour channels are read as whole decimal numbers, so "12.7" gives 12. The range is
            // checked while the number is still a long, before it is narrowed to int32_t.
            const long n = std::strtol(text, nullptr, 10);
            int32_t* c = which == kRed ? &d->red : which == kGreen ? &d->green : &d->blue;
            *c = n < 1 ? 0 : n >= 255 ? 255 : int32_t(n);
            break;
        }
    }
    if (which <= kValue)
        FromHsv(d);
    else
        FromRgb(d);
    ColorPicker::Refresh(picker);
}

// The step is a plain function pointer, so the lambdas passed in cannot capture anything; what
// they need travels in arg.
void ForEachButton(void (*step)(Glyph* button, int32_t index, intptr_t arg), intptr_t arg) {
    ColorPickerData* d = CurrentPickerData();
    if (!d)
        return;
    for (int32_t i = 0; i < 4; ++i)
        if (d->buttons[i])
            step(d->buttons[i], i, arg);
}

}  // namespace

int32_t ColorPicker::GetClassId() {
    return ColorPickerClassId;
}
int32_t ColorPicker::OwnDataSize() {
    return int32_t(sizeof(ColorPickerData));
}
ColorPickerData* ColorPicker::Data(const Glyph* picker) {
    return static_cast<ColorPickerData*>(Glyph::GetClassData(picker, ColorPickerClassId));
}

// Returns 0 as soon as one child cannot be created. The field and sliders get their user value B
// before their handler override, so the override can find the picker from its first message on.
int32_t ColorPicker::Init(Glyph* picker, Glyph* source) {
    ColorPickerData* d = Data(picker);
    if (!d)
        return 0;
    if (source)
        return 1;  // a copy keeps the template's child glyphs and numbers
    Glyph* client = Window::GetClient(picker);
    d->field = View::CreateChild(GlyphClassId, client, 2, 2, kFieldSize, kFieldSize);
    if (!d->field)
        return 0;
    Glyph::SetUserB(d->field, GlyphArg(picker));
    Glyph::SetHandlerOverride(d->field, FieldHandler);
    d->marker = View::CreateChild(GlyphClassId, d->field, 0, 0, kMarkerSize, kMarkerSize);
    if (!d->marker)
        return 0;
    // Moves of the marker reach the picker as GM_DRAGGED, which turns them into a colour.
    Glyph::SetSelfDraggable(d->marker, 1);
    Glyph::SetHandlerOverride(d->marker, MarkerHandler);
    for (int32_t i = 0; i < kNumbers; ++i) {
        Glyph* label = View::CreateChild(LabelClassId, client, 134, kRowY[i], 68, 20);
        if (!label)
            return 0;
        Edit::SetWordWrap(label, 0);
        ApplyColors(label);
        Edit::SetText(label, kLabels[i]);
        View::ScrollToRight(label);
        Glyph* slider = View::CreateChild(SliderClassId, client, 204, kRowY[i], 150, 20);
        if (!(d->sliders[i] = slider))
            return 0;
        ScrollBar::SetOrientation(slider, 1);
        ScrollBar::SetRange(slider, kRangeMax[i], 0);
        Glyph::SetUserB(slider, GlyphArg(picker));
        Glyph::SetHandlerOverride(slider, SliderHandler);
        Glyph* edit = View::CreateChild(SLEditClassId, client, 356, kRowY[i], 40, 20);
        if (!(d->edits[i] = edit))
            return 0;
        ApplyColors(MLEdit::GetEdit(edit));
    }
    for (int32_t i = 0; i < 4; ++i) {
        Glyph* b = View::CreateChild(ButtonClassId, client, kButtonX[i], 136, 60, 20);
        if (!(d->buttons[i] = b))
            return 0;
        // The control id is the index in the caption arrays: 0 Ok, 1 Cancel, 2 Apply, 3 Reset.
        Glyph::SetControlId(b, i);
        Edit::SetText(Button::GetLabel(b), kButtonCaptions[i]);
    }
    Wnd::ShowMinimizeButton(picker);
    Wnd::ShowCloseButton(picker);
    return 1;
}

int32_t ColorPicker::HandleMessage(Glyph* picker, GlyphMessage* m) {
    ColorPickerData* d = Data(picker);
    if (!d || !m)
        return Dialog::HandleMessage(picker, m);
    switch (m->code) {
        case GM_CREATED:
            for (Glyph* s : d->sliders) {
                ClearPicture(Window::GetClient(s));
                ClearPicture(Window::GetClient(ScrollBar::GetThumb(s)));
            }
            Frame::SetClientSize(picker, kClientWidth, kClientHeight);
            Refresh(picker);
            Edit::SetText(Wnd::GetTitle(picker), "Color Picker");
            return 1;
        case GM_DESTROYING: {
            // Dialog's handler may free the picker. The watch tells whether it still exists, and
            // the data is fetched again, not reused, before the edits are cleared.
            GlyphWatch watch(picker);
            Dialog::HandleMessage(picker, m);
            if (watch && (d = Data(picker)))
                std::fill(std::begin(d->edits), std::end(d->edits), nullptr);
            if (g_currentPicker == picker)
                g_currentPicker = nullptr;  // the slot never keeps a freed picker
            return 1;
        }
        case GM_BUTTON_DOWN:
            if (d->field) {
                int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
                const int32_t fx = d->field->absX + d->field->scrollX, fy = d->field->absY + d->field->scrollY;
                // The message carries screen coordinates. Right and bottom edges are excluded, and
                // the press still goes on to Dialog after a pick.
                if (x >= fx && y >= fy && x < fx + d->field->width && y < fy + d->field->height)
                    PickAt(picker, d, x - fx, y - fy);
            }
            return Dialog::HandleMessage(picker, m);
        case GM_SCROLL_VALUE: {
            Glyph* bar = ArgGlyph(m->args[0]);
            // A scroll bar that is not one of the six sliders belongs to someone else, so its
            // message goes on to Dialog.
            const int32_t which = int32_t(std::find(std::begin(d->sliders), std::end(d->sliders), bar) - d->sliders);
            if (which >= kNumbers)
                return Dialog::HandleMessage(picker, m);
            const int32_t v = ScrollBar::GetValue(bar);
            if (which == kHue)
                d->hue = float(v);
            else if (which == kSaturation)
                d->saturation = float(v) / 100.0f;
            else if (which == kValue)
                d->value = float(v) / 100.0f;
            else
                *(which == kRed ? &d->red : which == kGreen ? &d->green : &d->blue) = v;
            if (which <= kValue)
                FromHsv(d);
            else
                FromRgb(d);
            Refresh(picker);
            return 1;
        }
        case GM_SUBMIT: {
            Glyph* inner = ArgGlyph(m->args[0]);
            // The sender may be the single-line edit or the inner edit inside it; both are
            // accepted. Cleared entries are skipped.
            for (int32_t i = 0; i < kNumbers; ++i)
                if (d->edits[i] && (MLEdit::GetEdit(d->edits[i]) == inner || d->edits[i] == inner)) {
                    Submit(picker, d, i);
                    return 1;
                }
            return Dialog::HandleMessage(picker, m);
        }
        case GM_DRAGGED:
            if (d->marker && ArgGlyph(m->args[0]) == d->marker && d->field) {
                // The marker is a child of the field, so its centre plus the drag distance is
                // already a point in field coordinates. PickAt clamps it, which holds the marker's
                // centre to the field.
                PickAt(picker, d, d->marker->x + d->marker->width / 2 + int32_t(m->args[3]),
                       d->marker->y + d->marker->height / 2 + int32_t(m->args[4]));
                return 0;  // the marker is placed by the refresh, not moved by the Desktop
            }
            return Dialog::HandleMessage(picker, m);
        default:
            return Dialog::HandleMessage(picker, m);
    }
}

void ColorPicker::SetCurrent(Glyph* picker) {
    g_currentPicker = picker;
}
Glyph* ColorPicker::GetCurrent() {
    return g_currentPicker;
}

// Numbers outside 0 to 255 are clamped, so 300 becomes 255 and -5 becomes 0.
void ColorPicker::SetColor(int32_t red, int32_t green, int32_t blue) {
    ColorPickerData* d = CurrentPickerData();
    if (!d)
        return;
    d->red = Clamp255(red);
    d->green = Clamp255(green);
    d->blue = Clamp255(blue);
    FromRgb(d);
    Refresh(g_currentPicker);
}

// Writes all three numbers or none: without a current picker, or with one null pointer, the
// outputs keep what they held.
void ColorPicker::GetColor(int32_t* red, int32_t* green, int32_t* blue) {
    ColorPickerData* d = CurrentPickerData();
    if (!d || !red || !green || !blue)
        return;
    *red = d->red;
    *green = d->green;
    *blue = d->blue;
}

void ColorPicker::SetDarkBackground() {
    g_backColor = PackColor(0, 0, 0, 255);
}
void ColorPicker::SetLightText() {
    g_textColor = PackColor(255, 255, 255, 255);
}

void ColorPicker::SkinButtons() {
    ForEachButton(
        [](Glyph* b, int32_t, intptr_t) {
            Button::SetLabelPictureFollowsState(b, 1);
            Glyph::SetHoverTracked(b, 1);
        },
        0);
}

// Also replaces the captions, so "Ok" becomes "OK". The font id travels through the intptr_t
// argument.
void ColorPicker::SetButtonFont(int32_t font) {
    ForEachButton(
        [](Glyph* b, int32_t i, intptr_t f) {
            Glyph* label = Button::GetLabel(b);
            Edit::SetFont(label, int32_t(f));
            Edit::SetText(label, kSkinnedCaptions[i]);
        },
        font);
}

void ColorPicker::ClearTitle() {
    if (CurrentPickerData())
        Edit::SetText(Wnd::GetTitle(g_currentPicker), "");
}

// Shows the stored colour without changing it. Fractions are cut off for display only: a hue of
// 12.5 reads 12 but stays 12.5 in the data.
void ColorPicker::Refresh(Glyph* picker) {
    ColorPickerData* d = Data(picker);
    if (!d)
        return;
    const int32_t numbers[kNumbers] = {
        int32_t(d->hue), int32_t(d->saturation * 100.0f), int32_t(d->value * 100.0f), d->red, d->green, d->blue};
    for (int32_t i = 0; i < kNumbers; ++i) {
        ScrollBar::SetValue(d->sliders[i], numbers[i]);
        // The longest int32_t takes 11 characters and a terminator, so 16 is enough.
        char text[16];
        std::snprintf(text, sizeof text, "%d", numbers[i]);
        MLEdit::SetText(d->edits[i], text);
    }
    // Centres the marker on the colour's point, so it may hang over the field's edge. Saturation
    // 0.5 and value 1 in a field of 130 give x = 65 - 5.5, cut to 59, and y = -5.
    if (d->field && d->marker)
        Glyph::Move(d->marker, int32_t(float(d->field->width) * d->saturation - float(d->marker->width) * 0.5f),
                    int32_t((1.0f - d->value) * float(d->field->height) - float(d->marker->height) * 0.5f));
}

void ColorPicker::RgbToHsv(int32_t red, int32_t green, int32_t blue, float* hue, float* saturation, float* value) {
    const float r = float(red) / 255.0f, g = float(green) / 255.0f, b = float(blue) / 255.0f;
    const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    *value = mx;
    // Black has neither hue nor saturation, and going on would divide by mx, which is zero.
    if (mx == 0.0f) {
        *hue = *saturation = *value = 0.0f;
        return;
    }
    float delta = mx - mn;
    // For a grey the hue would be 0 / 0. The tiny delta makes it 0 and leaves a saturation too
    // small to show.
    if (delta == 0.0f)
        delta = 0.00001f;
    *saturation = delta / mx;
    float h;
    // The largest channel picks the third of the circle: red around 0, green around 2, blue around
    // 4, in steps of 60 degrees. Exact comparison works because mx is a copy of one of the three.
    if (r == mx)
        h = (g - b) / delta;
    else if (g != mx)
        h = (r - g) / delta + 4.0f;
    else
        h = (b - r) / delta + 2.0f;
    // Only the red case can be negative: magenta 255, 0, 255 gives -1, then -60, and ends as 300.
    h *= 60.0f;
    *hue = h < 0.0f ? h + 360.0f : h;
}

// Expects a hue from 0 up to but not including 360, and saturation and value from 0 to 1. Hue 210
// with both at 1 gives f = 3.5, so sector 3 with frac 0.5: p = 0, q = 127 and v = 255, which makes
// 0, 127, 255.
void ColorPicker::HsvToRgb(float hue, float saturation, float value, int32_t* red, int32_t* green, int32_t* blue) {
    const int32_t v = int32_t(value * 255.0f);
    if (saturation == 0.0f) {
        *red = *green = *blue = v;
        return;
    }
    const float f = hue / 60.0f;
    const float i = std::floor(f);
    const float frac = f - i;
    const int32_t p = int32_t((1.0f - saturation) * value * 255.0f);
    const int32_t q = int32_t((1.0f - frac * saturation) * value * 255.0f);
    const int32_t t = int32_t((1.0f - (1.0f - frac) * saturation) * value * 255.0f);
    // In each sector one channel is at the top (v), one at the bottom (p) and the third moves
    // between them: rising (t) in the even sectors, falling (q) in the odd ones. Sector 5 is
    // handled by default.
    switch (int32_t(i)) {
        case 0:
            *red = v, *green = t, *blue = p;
            break;
        case 1:
            *red = q, *green = v, *blue = p;
            break;
        case 2:
            *red = p, *green = v, *blue = t;
            break;
        case 3:
            *red = p, *green = q, *blue = v;
            break;
        case 4:
            *red = t, *green = p, *blue = v;
            break;
        default:
            *red = v, *green = p, *blue = q;
            break;
    }
}
