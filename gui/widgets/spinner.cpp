// Spinner: value, range and modes, the value text, time-of-day stepping, and the handlers of the spinner, its field
// and its two arrows (steps, auto-repeat, vertical drags with pointer warps, committed text).
#include "gui/widgets/spinner.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/text_util.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

constexpr int32_t kFieldTextSize = 32;  // the field's text is read into this many bytes (31 characters)
constexpr int32_t kValueTextSize = 128;
// Bounds the output to kValueTextSize: the largest float has 39 integer digits, so a sign, the
// point and 40 decimals come to 81 characters, well inside the 128 bytes.
constexpr int32_t kMaxDecimals = 40;
constexpr int32_t kDefaultDecimals = 2;
constexpr float kLastTime = 2360.0f;  // the time range ends at 2360 - step
constexpr int32_t kHourCarry = 40;    // 60 minutes are 100 in hhmm
constexpr int32_t kNoon = 1200;

// float to int32 as the value's integer form: NaN 0, out-of-range values saturate, the rest truncate toward 0.
int32_t ToInt(float v) {
    if (std::isnan(v))
        return 0;
    // 2147483648 is 2^31, which a float holds exactly, while INT32_MAX would round up to it. The
    // test therefore has to be >=, since casting an out-of-range float to int32_t is undefined.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

// "%+.*f" / "%.*f" of the value without the locale's decimal point.
void FormatDecimal(char* out, int32_t size, float value, int32_t decimals, bool plus, const char* suffix) {
    char number[kValueTextSize];
    char* p = number;
    // signbit rather than a comparison with 0, because to_chars writes "-0.00" for negative zero
    // and a plus in front of that would give two signs.
    if (plus && !std::signbit(value))
        *p++ = '+';
    // A negative count means 6 decimals, as printf has it.
    const int32_t precision = decimals < 0 ? 6 : (decimals > kMaxDecimals ? kMaxDecimals : decimals);
    // One byte is held back for the terminator. If the conversion fails, the text ends at p,
    // leaving just the plus or nothing.
    const std::to_chars_result r =
        std::to_chars(p, number + sizeof number - 1, double(value), std::chars_format::fixed, precision);
    *(r.ec == std::errc() ? r.ptr : p) = 0;
    int32_t used = 0;
    // Appends the number and then the suffix, cutting at size - 1 characters so that the
    // terminator fits.
    for (const char* part : {static_cast<const char*>(number), suffix})
        for (; *part && used < size - 1; ++part)
            out[used++] = *part;
    out[used] = 0;
}

// Takes the time as an hhmm number: 1345 splits into 13 hours and 45 minutes. On the twelve-hour
// clock, 30 gives "12:30 AM", 1230 gives "12:30 PM" and 1345 gives "01:45 PM", because hour 0 of
// either half is written as 12.
void FormatTime(char* out, int32_t size, int32_t a, bool twelveHour) {
    int32_t hours = a / 100;
    const int32_t minutes = a - 100 * hours;
    const char* suffix = "";
    if (twelveHour) {
        if ((a / kNoon) % 2 == 0) {
            if (hours == 0)
                hours = 12;
            suffix = " AM";
        } else {
            hours -= 12;
            if (hours == 0)
                hours = 12;
            suffix = " PM";
        }
    }
    std::snprintf(out, size_t(size), "%02d:%02d%s", hours, minutes, suffix);
}

// Time mode wins over decimal mode and ignores the plus and percent flags, and "NaN" and "Inf" go
// without them too. Integer mode shows the truncated value, so 2.7 reads "2" while d->value keeps
// its fraction.
void FormatValue(const SpinnerData* d, char* out, int32_t size) {
    const char* percent = (d->spinFlags & SPF_PERCENT) ? "%" : "";
    const bool plus = (d->spinFlags & SPF_SIGNED) != 0;
    if (d->timeMode) {
        FormatTime(out, size, ToInt(d->value), (d->spinFlags & SPF_TWELVE_HOUR) != 0);
    } else if (d->decimalMode) {
        if (std::isnan(d->value))
            std::snprintf(out, size_t(size), "NaN");
        else if (std::isinf(d->value))
            std::snprintf(out, size_t(size), "Inf");
        else
            FormatDecimal(out, size, d->value, d->decimals, plus, percent);
    } else {
        std::snprintf(out, size_t(size), plus ? "%+d%s" : "%d%s", ToInt(d->value), percent);
    }
}

// The field shows the value's own text whole: the input filters are for typing, and the digits filter would
// otherwise cut "NaN" and "Inf" down to nothing.
void ShowText(Glyph* field, const char* text) {
    EditData* e = Edit::Data(MLEdit::GetEdit(field));
    const uint32_t filters = e ? e->options & kEditFilterOptions : 0;
    if (e)
        e->options &= ~filters;
    GlyphWatch watch(field);
    MLEdit::SetText(field, text);
    // The edit is looked up again because setting the text can run handlers that free the field or
    // its edit. Only the filters that were on before are put back.
    if (watch && (e = Edit::Data(MLEdit::GetEdit(field))))
        e->options |= filters;
}

Glyph* FieldEdit(const SpinnerData* d) {
    return MLEdit::GetEdit(d->field);
}

// Parts are null until Init has recorded them and again once they leave, so code that uses all
// three asks here first, and again after each call that may run other handlers.
bool HasParts(const SpinnerData* d) {
    return d->upButton && d->downButton && d->field;
}

// Goes through the normal message dispatch, so other code may run and free the spinner before this
// returns. Callers hold a GlyphWatch and test it before they touch the spinner or its data again.
void SendToSelf(Glyph* spinner, int code, intptr_t a0 = 0, intptr_t a1 = 0) {
    GlyphMessage m = MakeMessage(code, 0, a0, a1);
    Glyph::SendMessage(spinner, &m);
}

// Changes the pictures only. arrowsLit is kept by the callers, which must set it themselves after
// a call.
void ShowArrows(Glyph* spinner, bool lit) {
    SpinnerData* d = Spinner::Data(spinner);
    if (!d)
        return;
    V3DMATLIB* skin = spinner->skin;
    Picture::SetPicture(d->upButton, V3D_MatLib_FindBitmap(skin, lit ? "scrolluparrowon" : "scrolluparrow"));
    Picture::SetPicture(d->downButton, V3D_MatLib_FindBitmap(skin, lit ? "scrolldownarrowon" : "scrolldownarrow"));
}

// One step by the arrow: up adds the step (subtracts it when reversed), then the time-mode adjustment. False when
// the spinner was freed on the way (its owner may act on the field's change notifications).
bool Step(Glyph* spinner, bool up) {
    SpinnerData* d = Spinner::Data(spinner);
    if (!d)
        return false;
    const bool raise = (d->spinFlags & SPF_REVERSED) ? !up : up;
    GlyphWatch watch(spinner);
    // SetValue clamps to the range first, so at the upper limit a further step up leaves the value
    // as it is. In time mode the sum may be no valid time yet, such as 1145 + 15 = 1160, which
    // AdjustTime then turns into 1200.
    Spinner::SetValue(spinner, raise ? d->value + d->step : d->value - d->step);
    if (!watch)
        return false;
    Spinner::AdjustTime(raise ? 1 : 0, spinner);
    return watch.get() != nullptr;
}

// A step by the arrow under (x, y), none elsewhere; false when the spinner was freed.
bool StepAt(Glyph* spinner, SpinnerData* d, int32_t x, int32_t y) {
    if (Glyph::HitTest(d->upButton, x, y))
        return Step(spinner, true);
    if (Glyph::HitTest(d->downButton, x, y))
        return Step(spinner, false);
    return true;
}

// The arrows are squares of half the height, stacked at the right edge, with 2 pixels between them
// and the field. A 100 by 20 spinner gets an 88 by 20 field and two 10 by 10 arrows at x 90, y 0
// and 10. Each resize or move may run handlers that free the spinner or remove a part, hence the
// check after every one.
void Layout(Glyph* spinner, SpinnerData* d) {
    const int32_t W = spinner->width, H = spinner->height, h = H / 2;
    GlyphWatch watch(spinner);
    Glyph::Resize(d->field, W - h - 2, H);
    if (!watch || !(d = Spinner::Data(spinner)) || !HasParts(d))
        return;
    Glyph::Resize(d->upButton, h, h);
    if (!watch || !(d = Spinner::Data(spinner)) || !HasParts(d))
        return;
    Glyph::Resize(d->downButton, h, h);
    if (!watch || !(d = Spinner::Data(spinner)) || !HasParts(d))
        return;
    Glyph::Move(d->upButton, W - h, 0);
    if (!watch || !(d = Spinner::Data(spinner)) || !HasParts(d))
        return;
    Glyph::Move(d->downButton, W - h, h);
    if (!watch || !(d = Spinner::Data(spinner)) || !HasParts(d))
        return;
    View::CenterVertically(FieldEdit(d));
}

// The step of a release or a repeat: by the arrow under (x, y) unless a drag moved the value since the press or
// the last step; then both arrows plain and message 77. False when the spinner was freed on the way.
bool StepUnlessDragged(Glyph* spinner, SpinnerData* d, int32_t x, int32_t y) {
    GlyphWatch watch(spinner);
    // An unchanged value is what counts as "not dragged". Storing the stepped value as the new
    // pressValue keeps the two equal, so the next repeat steps again. With step 1 and the pointer
    // held on the up arrow, 5 goes to 6 and 7 on two repeats, and the release adds its own step to
    // 8.
    if (d->value == d->pressValue) {
        if (!StepAt(spinner, d, x, y))
            return false;
        d->pressValue = d->value;
    }
    ShowArrows(spinner, false);
    if (!watch)
        return false;
    d->arrowsLit = 0;
    SendToSelf(spinner, GM_VALUE_CHANGED, GlyphArg(spinner));
    return watch.get() != nullptr;
}

// Starts a press without changing the value: the step comes with a repeat or the release, and a
// drag starts from the y noted here. GM_VALUE_CHANGE_BEGINS is sent last, once the press state is
// complete, and Release closes the pair with GM_VALUE_CHANGE_ENDS.
int32_t Press(Glyph* spinner, SpinnerData* d, GlyphMessage* m) {
    if (!(spinner->flags & GF_ENABLED))
        return 1;
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    d->warpOffset = 0;
    GlyphWatch watch(spinner);
    SendToSelf(spinner, GM_SPINNER_PRESSED, 1);
    if (!watch || !(d = Spinner::Data(spinner)))
        return 1;
    // The capture keeps moves and the release coming to the spinner when the pointer leaves it,
    // which a drag across the screen depends on.
    Desktop::SetCapture(Desktop::GetCurrent(), spinner);
    Glyph::SetAutoRepeat(spinner, 1);
    d->pressValue = d->value;
    d->lastY = d->dragReference = y;
    d->pressed = 1;
    V3DMATLIB* skin = spinner->skin;
    // Lights only the arrow under the pointer and leaves arrowsLit alone, so the first drag move
    // still lights both.
    if (Glyph::HitTest(d->upButton, x, y))
        Picture::SetPicture(d->upButton, V3D_MatLib_FindBitmap(skin, "scrolluparrowon"));
    else if (Glyph::HitTest(d->downButton, x, y))
        Picture::SetPicture(d->downButton, V3D_MatLib_FindBitmap(skin, "scrolldownarrowon"));
    if (watch)
        SendToSelf(spinner, GM_VALUE_CHANGE_BEGINS, GlyphArg(spinner));
    return 1;
}

int32_t Release(Glyph* spinner, SpinnerData* d, GlyphMessage* m) {
    if (!(spinner->flags & GF_ENABLED))
        return 1;
    d->warpOffset = 0;
    GlyphWatch watch(spinner);
    SendToSelf(spinner, GM_SPINNER_PRESSED, 0);
    if (!watch || !(d = Spinner::Data(spinner)))
        return 1;
    Glyph* desktop = Desktop::GetCurrent();
    // Lets go of the capture only if the spinner still holds it, so that a capture taken by
    // another glyph in the meantime stays in place.
    if (Desktop::GetCapture(desktop) == spinner)
        Desktop::SetCapture(desktop, nullptr);
    Glyph::SetAutoRepeat(spinner, 0);
    d->pressed = 0;
    // A click without a drag steps once here; a drag already moved the value.
    if (StepUnlessDragged(spinner, d, int32_t(m->args[0]), int32_t(m->args[1])))
        SendToSelf(spinner, GM_VALUE_CHANGE_ENDS, GlyphArg(spinner));
    return 1;
}

// A repeat message carries the pointer position in args[1] and args[2], one place later than the
// button messages do.
int32_t Repeat(Glyph* spinner, SpinnerData* d, GlyphMessage* m) {
    // A drag since the press stops the repeat steps.
    if (d->value == d->pressValue)
        StepUnlessDragged(spinner, d, int32_t(m->args[1]), int32_t(m->args[2]));
    return 1;
}

// A vertical drag: pixels moved up times the step. At the screen's top or bottom edge the pointer is asked to warp
// to the other edge (message 85, system screen coordinates) and the jump is kept in warpOffset, so the drag goes on.
int32_t Drag(Glyph* spinner, SpinnerData* d, int32_t x, int32_t y) {
    GlyphWatch watch(spinner);
    // While the warp message is being sent, a nested move skips the edge test, so it cannot start
    // a second warp.
    if (!d->warping) {
        int32_t left = 0, right = 0, top = 0, bottom = 0;
        V3D_GetScreenRect(&left, &right, &top, &bottom);
        const int32_t SH = V3D_ScreenHeight();
        int32_t warpX = 0, warpY = 0;
        bool warp = false;
        if (y <= 0) {
            d->warpOffset -= SH;
            warpX = x + left;
            warpY = top + SH - 1;
            y = SH - 1;
            warp = true;
        } else if (y >= SH - 1) {
            // warpOffset + y is the pointer's position as if the screen went on past its edge. On
            // a 600-line screen, moving from y 597 to 599 sets the offset to 599 and y to 0, so
            // the delta is 597 - 599 - 0 = -2 pixels, just what the pointer moved. A next move to
            // y 5 gives 599 - 599 - 5 = -5.
            d->warpOffset += SH - 1;
            warpX = x + left;
            warpY = top;
            y = 0;
            warp = true;
        }
        if (warp) {
            d->warping = 1;
            SendToSelf(spinner, GM_WARP_POINTER, warpX, warpY);
            if (!watch || !(d = Spinner::Data(spinner)))
                return 1;
            d->warping = 0;
        }
    }
    // Screen y grows downward, so upward movement gives a positive delta: from y 100 to 96 with
    // step 0.5 adds 2.
    float delta = float(d->dragReference - d->warpOffset - y) * d->step;
    if (d->spinFlags & SPF_REVERSED)
        delta = -delta;
    Spinner::SetValue(spinner, d->value + delta);
    if (!watch)
        return 1;
    Spinner::AdjustTime(delta > 0 ? 1 : 0, spinner);
    if (!watch)
        return 1;
    // The reference follows the pointer even when SetValue clamped the value. Movement beyond a
    // limit is not saved up, and turning back changes the value at once.
    d->dragReference = d->warpOffset + y;
    if (!d->arrowsLit) {
        ShowArrows(spinner, true);
        if (!watch)
            return 1;
        d->arrowsLit = 1;
    }
    SendToSelf(spinner, GM_VALUE_CHANGED, GlyphArg(spinner));
    // After a warp this is the y at the other edge. A move reporting the pointer's arrival there
    // equals lastY and is ignored by HandleMessage; otherwise it would count as touching that edge
    // and warp straight back.
    if (watch)
        d->lastY = y;
    return 1;
}

// Typed text committed (Enter or the field losing the focus).
int32_t Commit(Glyph* spinner, SpinnerData* d) {
    GlyphWatch watch(spinner);
    SendToSelf(spinner, GM_VALUE_CHANGE_BEGINS, GlyphArg(spinner));
    if (!watch || !(d = Spinner::Data(spinner)))
        return 1;
    // In time mode the field reads like "12:30", which is not the hhmm number the value holds, so
    // it is not parsed back.
    if (!d->timeMode && d->field) {
        char text[kFieldTextSize] = {};
        MLEdit::GetText(d->field, text, kFieldTextSize);
        Spinner::SetValue(spinner, ParseFloatC(text));
        if (!watch)
            return 1;
    }
    SendToSelf(spinner, GM_VALUE_CHANGED, GlyphArg(spinner));
    if (watch)
        SendToSelf(spinner, GM_VALUE_CHANGE_ENDS, GlyphArg(spinner));
    return 1;
}

Glyph* SpinnerOfArrow(Glyph* arrow) {
    return Glyph::GetParent(arrow);
}

// The arrows' shared handler.
int32_t ArrowHandle(Glyph* arrow, GlyphMessage* m) {
    if (m->code == GM_BUTTON_DOWN && (arrow->flags & GF_ENABLED)) {
        if (SpinnerData* d = Spinner::Data(SpinnerOfArrow(arrow))) {
            GlyphWatch watch(arrow);
            Desktop::SetFocus(Desktop::GetCurrent(), FieldEdit(d));
            if (!watch)
                return 1;
        }
    } else if (m->code == GM_DOUBLE_CLICK) {
        return 0;
    }
    return View::HandleMessage(arrow, m);
}

}  // namespace

// ---- Spinner ----------------------------------------------------------------------------------------------------

int32_t Spinner::GetClassId() {
    return SpinnerClassId;
}
int32_t Spinner::OwnDataSize() {
    return int32_t(sizeof(SpinnerData));
}
SpinnerData* Spinner::Data(const Glyph* spinner) {
    return static_cast<SpinnerData*>(Glyph::GetClassData(spinner, SpinnerClassId));
}

int32_t Spinner::Init(Glyph* spinner, Glyph* source) {
    SpinnerData* d = Data(spinner);
    if (!d)
        return 0;
    // A copy finds its parts by their child index in the source, so its children must already be
    // in place and in the same order as the source's.
    if (const SpinnerData* t = Data(source)) {
        d->upButton = Glyph::GetChild(spinner, Glyph::IndexOfChild(source, t->upButton));
        d->downButton = Glyph::GetChild(spinner, Glyph::IndexOfChild(source, t->downButton));
        d->field = Glyph::GetChild(spinner, Glyph::IndexOfChild(source, t->field));
        d->decimalMode = t->decimalMode;
        d->minimum = t->minimum;
        d->maximum = t->maximum;
        d->value = t->value;
        d->decimals = t->decimals;
        return 1;
    }
    d->decimalMode = 1;
    d->minimum = d->maximum = 0;
    d->spinFlags = 0;
    d->warping = d->warpOffset = 0;
    d->value = 0;
    d->decimals = kDefaultDecimals;
    Glyph* parts[3] = {Glyph::Create(SpinnerTopButtonClassId, nullptr),
                       Glyph::Create(SpinnerBottomButtonClassId, nullptr),
                       Glyph::Create(SpinnerSLEditClassId, nullptr)};
    if (!parts[0] || !parts[1] || !parts[2]) {
        for (Glyph* g : parts)
            Glyph::Free(g);
        return 0;
    }
    // The parts are recorded only once all three are in: until then every message finds the spinner incomplete.
    for (Glyph* g : parts)
        Glyph::AppendChild(g, spinner);
    // Appending children sends messages to the spinner, so its data is fetched again before the
    // parts are stored.
    d = Data(spinner);
    d->upButton = parts[0];
    d->downButton = parts[1];
    d->field = parts[2];
    Glyph* edit = FieldEdit(d);
    View::CenterVertically(edit);
    // A new spinner accepts digits only. SetPercent and SetTimeMode lift this filter.
    Edit::SetDigitsOnly(edit, 1);
    return 1;
}

int32_t Spinner::HandleMessage(Glyph* spinner, GlyphMessage* m) {
    SpinnerData* d = Data(spinner);
    if (!d || !m)
        return Control::HandleMessage(spinner, m);
    // Comes before the test for missing parts: once one part has gone, the others must still be
    // cleared as they leave.
    if (m->code == GM_CHILD_REMOVING) {
        // A part that leaves is forgotten, so no pointer outlives it.
        Glyph* child = ArgGlyph(m->args[0]);
        for (Glyph** part : {&d->upButton, &d->downButton, &d->field})
            if (*part == child)
                *part = nullptr;
        return 1;
    }
    // While a part is missing, every other message is consumed here, so the handlers below can
    // rely on all three at entry.
    if (!HasParts(d))
        return 1;
    switch (m->code) {
        case GM_RESIZED:
            Layout(spinner, d);
            return 1;
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(spinner);
            V3DMATLIB* skin = spinner->skin;
            for (Glyph* part : {d->upButton, d->downButton, d->field}) {
                Glyph::SetSkin(part, skin);
                if (!watch || !(d = Data(spinner)) || !HasParts(d))
                    return 1;
            }
            ShowArrows(spinner, false);
            Control::HandleMessage(spinner, m);
            return 1;
        }
        case GM_REPEAT:
            return Repeat(spinner, d, m);
        case GM_BUTTON_DOWN:
            return Press(spinner, d, m);
        case GM_BUTTON_UP:
            return Release(spinner, d, m);
        case GM_POINTER_MOVE: {
            const int32_t y = int32_t(m->args[1]);
            // Only vertical movement drags; a move that keeps the same y is dropped.
            if (d->pressed && (spinner->flags & GF_ENABLED) && y != d->lastY)
                return Drag(spinner, d, int32_t(m->args[0]), y);
            return 1;
        }
        case GM_SUBMIT:
            return Commit(spinner, d);
        default:
            return Control::HandleMessage(spinner, m);
    }
}

// All value changes after Init pass through here. An equal value returns before clamping and
// formatting, so new limits, modes or flags show their effect at the next value that differs. The
// value is stored before the text is set, so a handler that runs on the text change already reads
// the new one.
void Spinner::SetValue(Glyph* spinner, float v) {
    SpinnerData* d = Data(spinner);
    if (!d || v == d->value)
        return;
    if ((d->spinFlags & SPF_MAXIMUM) && v > d->maximum)
        v = d->maximum;
    if ((d->spinFlags & SPF_MINIMUM) && v < d->minimum)
        v = d->minimum;
    d->value = v;
    char text[kValueTextSize];
    FormatValue(d, text, kValueTextSize);
    if (!d->field)
        return;
    // Leaves the field alone when it already shows this text, which avoids a needless change
    // notification.
    char shown[kFieldTextSize] = {};
    MLEdit::GetText(d->field, shown, kFieldTextSize);
    if (std::strcmp(shown, text) != 0)
        ShowText(d->field, text);
}

// With SPF_READS_TEXT the field is the source: its text is parsed and passed through SetValue, so
// it is clamped and, if the value changed, rewritten in the spinner's format. Reading can
// therefore run handlers, and the result is 0 if they freed the spinner.
float Spinner::GetValue(Glyph* spinner) {
    SpinnerData* d = Data(spinner);
    if (!d)
        return 0;
    if ((d->spinFlags & SPF_READS_TEXT) && d->field) {
        char text[kFieldTextSize] = {};
        MLEdit::GetText(d->field, text, kFieldTextSize);
        GlyphWatch watch(spinner);
        SetValue(spinner, ParseFloatC(text));
        if (!watch)
            return 0;
    }
    return d->value;
}

// The new limit is compared with the stored maximum even when that one is not in force. Both are 0
// after Init, so SetMinimum(5) does nothing until SetMaximum or SetRange has raised the maximum.
// The current value is not clamped here.
void Spinner::SetMinimum(Glyph* spinner, float v) {
    SpinnerData* d = Data(spinner);
    if (!d || v > d->maximum)
        return;
    d->spinFlags |= SPF_MINIMUM;
    d->minimum = v;
}
void Spinner::SetMaximum(Glyph* spinner, float v) {
    SpinnerData* d = Data(spinner);
    if (!d || d->minimum > v)
        return;
    d->spinFlags |= SPF_MAXIMUM;
    d->maximum = v;
}
void Spinner::SetRange(Glyph* spinner, float minimum, float maximum) {
    SpinnerData* d = Data(spinner);
    if (!d || minimum > maximum)
        return;
    d->spinFlags |= SPF_MINIMUM | SPF_MAXIMUM;
    d->minimum = minimum;
    d->maximum = maximum;
}
// Gives the stored numbers whether or not the limits are in force; GetFlags tells which ones are.
// Either pointer may be null, and neither is written for a glyph without spinner data.
void Spinner::GetRange(Glyph* spinner, float* minimum, float* maximum) {
    const SpinnerData* d = Data(spinner);
    if (!d)
        return;
    if (minimum)
        *minimum = d->minimum;
    if (maximum)
        *maximum = d->maximum;
}
// Drops the flag but keeps the number, which SetMaximum still compares against.
void Spinner::ClearMinimum(Glyph* spinner) {
    if (SpinnerData* d = Data(spinner))
        d->spinFlags &= ~uint32_t(SPF_MINIMUM);
}
void Spinner::ClearMaximum(Glyph* spinner) {
    if (SpinnerData* d = Data(spinner))
        d->spinFlags &= ~uint32_t(SPF_MAXIMUM);
}
void Spinner::SetStep(Glyph* spinner, float step) {
    if (SpinnerData* d = Data(spinner))
        d->step = step;
}
float Spinner::GetStep(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->step : 0;
}

// Turns the raw sum of a step or drag back into a valid hhmm time whose minutes are a multiple of
// the step, moving in the direction given by up. It does nothing outside time mode.
void Spinner::AdjustTime(int32_t up, Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    if (!d || !d->timeMode)
        return;
    // Wide arithmetic: a saturated value plus the carry must not overflow.
    int64_t a = ToInt(d->value);
    const int64_t b = up ? kHourCarry : -kHourCarry;
    if (a % 100 >= 60)
        a += b;  // over the hour: 1160 becomes 1200, 1185 going down 1145
    // Align to the step; a step below 1 has nothing to align to.
    const int64_t s = ToInt(d->step);
    if (s >= 1) {
        // c is how far the minutes lie past a multiple of the step. For 1207 and step 5 it is 2:
        // going up adds 5 - 2 and gives 1210, going down subtracts 2 and gives 1205.
        const int64_t c = (a % 100) % s;
        if (c != 0)
            a += (up ? s : 0) - c;
    }
    // Aligning upward can reach the full hour again: 1158 with step 5 becomes 1160, and the second
    // carry makes it 1200.
    SetValue(spinner, float(a % 100 < 60 ? a : a + b));
}

void Spinner::SetIntegerMode(Glyph* spinner) {
    if (SpinnerData* d = Data(spinner))
        d->decimalMode = 0;
}
void Spinner::ClearDecimals(Glyph* spinner) {
    if (SpinnerData* d = Data(spinner))
        d->decimals = 0;
}
int32_t Spinner::GetDecimals(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->decimals : 0;
}
void Spinner::SetTimeMode(Glyph* spinner) {
    SpinnerData* d = Data(spinner);
    if (!d)
        return;
    d->timeMode = 1;
    // Set the step before calling this: the maximum is worked out once, here, and SetStep does not
    // renew it. Step 15 gives 2345, so one more step up is clamped to the last time of the day
    // instead of running into 2400.
    if (kLastTime - d->step >= 0) {
        d->spinFlags |= SPF_MINIMUM | SPF_MAXIMUM;
        d->minimum = 0;
        d->maximum = kLastTime - d->step;
    }
    d->decimalMode = 0;
    d->decimals = 0;
    Glyph* edit = FieldEdit(d);
    Edit::SetReadOnly(edit, 1);
    Edit::SetDigitsOnly(edit, 0);
}
void Spinner::SetPercent(Glyph* spinner) {
    SpinnerData* d = Data(spinner);
    if (!d)
        return;
    d->spinFlags |= SPF_PERCENT;
    Edit::SetDigitsOnly(FieldEdit(d), 0);  // so that "%" can be typed
}
void Spinner::SetTwelveHour(Glyph* spinner, int32_t on) {
    if (SpinnerData* d = Data(spinner))
        d->spinFlags = on ? d->spinFlags | SPF_TWELVE_HOUR : d->spinFlags & ~uint32_t(SPF_TWELVE_HOUR);
}
void Spinner::SetSigned(Glyph* spinner) {
    if (SpinnerData* d = Data(spinner))
        d->spinFlags |= SPF_SIGNED;
}
void Spinner::SetReversed(Glyph* spinner, int32_t on) {
    if (SpinnerData* d = Data(spinner))
        d->spinFlags = on ? d->spinFlags | SPF_REVERSED : d->spinFlags & ~uint32_t(SPF_REVERSED);
}
void Spinner::SetReadsText(Glyph* spinner, int32_t on) {
    if (SpinnerData* d = Data(spinner))
        d->spinFlags = on ? d->spinFlags | SPF_READS_TEXT : d->spinFlags & ~uint32_t(SPF_READS_TEXT);
}
uint32_t Spinner::GetFlags(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->spinFlags : 0;
}
Glyph* Spinner::GetField(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->field : nullptr;
}
Glyph* Spinner::GetUpButton(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->upButton : nullptr;
}
Glyph* Spinner::GetDownButton(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->downButton : nullptr;
}
// 1 from an accepted press until its release, through repeats and drags alike.
int32_t Spinner::IsPressed(Glyph* spinner) {
    const SpinnerData* d = Data(spinner);
    return d ? d->pressed : 0;
}

// ---- Field and arrows -------------------------------------------------------------------------------------------

int32_t SpinnerSLEdit::GetClassId() {
    return SpinnerSLEditClassId;
}

int32_t SpinnerSLEdit::HandleMessage(Glyph* field, GlyphMessage* m) {
    // Only the loss of focus by the field's own edit counts. The message is then consumed and the
    // submit takes its place.
    if (field && m && m->code == GM_EDIT_FOCUS_LOST && ArgGlyph(m->args[0]) == MLEdit::GetEdit(field) &&
        Glyph::IsOfClass(SpinnerSLEditClassId, field)) {
        // Leaving the field commits its text like Enter does.
        GlyphMessage submit = MakeMessage(GM_SUBMIT, 0, m->args[0], 0);
        Glyph::SendMessage(field, &submit);
        // The submit may have led to the field being freed, so it is not touched again.
        return 1;
    }
    return SLEdit::HandleMessage(field, m);
}

int32_t SpinnerTopButton::GetClassId() {
    return SpinnerTopButtonClassId;
}
int32_t SpinnerTopButton::HandleMessage(Glyph* arrow, GlyphMessage* m) {
    // ArrowHandle reads both pointers without a test, so a null one goes to View instead.
    return arrow && m ? ArrowHandle(arrow, m) : View::HandleMessage(arrow, m);
}
int32_t SpinnerBottomButton::GetClassId() {
    return SpinnerBottomButtonClassId;
}
int32_t SpinnerBottomButton::HandleMessage(Glyph* arrow, GlyphMessage* m) {
    return arrow && m ? ArrowHandle(arrow, m) : View::HandleMessage(arrow, m);
}
