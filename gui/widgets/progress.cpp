// Progress: the bar gauge's data, operations and drawing (plain and animated modes, change segment, marker, ticks).
#include "gui/widgets/progress.h"

#include <algorithm>

#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Colour channels run from 0 to 255, and an alpha of 255 counts as opaque in BlendFor.
constexpr ProgressColor kBlack = {0, 0, 0, 255};
constexpr ProgressColor kWhite = {255, 255, 255, 255};
// The preview uses these two tones whatever change colours the bar has: green when the pending
// value is above the value, red when it is below.
constexpr ProgressColor kPreviewGain = {0, 255, 0, 255};
constexpr ProgressColor kPreviewLoss = {255, 0, 0, 255};

// Blending off for an opaque colour, by source alpha otherwise.
void BlendFor(const ProgressColor& c) {
    if (c.a >= 255)
        V3D_DisableBlend();
    else
        V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}
// Sets the blend state for its own colour, so calls can come in any order. The state stays in the
// device afterwards and applies to the next primitive that doesn't set its own.
void Fill(int32_t x, int32_t y, int32_t w, int32_t h, const ProgressColor& c) {
    BlendFor(c);
    V3D_FillRect(x, y, w, h, c.r, c.g, c.b, c.a);
}
// Leaves the blend state alone, so the caller runs BlendFor first.
void Gradient(int32_t x, int32_t y, int32_t w, int32_t h, const ProgressColor& left, const ProgressColor& right) {
    V3D_FillRectGradient(x, y, w, h, left.r, left.g, left.b, left.a, right.r, right.g, right.b, right.a);
}
// Darkens by whole-number division and keeps the alpha, so both ends of a gradient blend alike:
// 255 divided by 3 gives 85.
ProgressColor Scaled(const ProgressColor& c, int32_t divisor) {
    return {c.r / divisor, c.g / divisor, c.b / divisor, c.a};
}
void Write(const ProgressColor& c, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    // A caller passes null for a channel it doesn't want.
    if (r)
        *r = c.r;
    if (g)
        *g = c.g;
    if (b)
        *b = c.b;
    if (a)
        *a = c.a;
}
// Moves the lag one unit and answers 1 also for the step that lands on 0. Paint needs that to tell
// the frame of arrival from a bar at rest, where the answer is 0.
int32_t TowardZero(int32_t* lag) {
    if (*lag > 0) {
        --*lag;
        return 1;
    }
    if (*lag < 0) {
        ++*lag;
        return 1;
    }
    return 0;
}
// amount / span x width, truncated, in whole numbers (a float product truncates 29 / 100 x 100 to 28). An empty or
// inverted range (and a maximum below 1) gives 0 rather than a division by zero.
int32_t Scale(int64_t amount, int64_t span, int32_t width, bool valid) {
    if (!valid || span <= 0)
        return 0;
    // The product is formed in 64 bits because value times width can exceed 32. The clamp leaves
    // room to add screen coordinates to the result. 50 of a span of 200 on 300 pixels gives 75.
    return int32_t(std::clamp<int64_t>(amount * width / span, -10000000, 10000000));
}

// Draws back to front and, outside simple mode, advances the animation by one unit per call, so
// its speed follows the painted frames and not the clock.
int32_t Paint(Glyph* progress, ProgressData* d) {
    const Glyph* client = Window::GetClient(progress);
    if (!client)
        client = progress;
    const int32_t X = client->absX + client->scrollX, Y = client->absY + client->scrollY;
    const int32_t W = client->width, H = client->height;
    V3D_SetRenderState(kRsAlphaTest, 0);
    if (d->simple) {
        // The simple mode measures against the maximum alone and ignores minimum and lag: 30 of
        // 120 on 200 pixels fills 50.
        const int32_t f = Scale(d->value, d->maximum, W, d->maximum >= 1);
        Fill(X + f, Y, W - f, H, d->backgroundColor);
        Fill(X, Y, f, H, d->fillColor);
        return 1;
    }
    // The lag is stepped before it is used, so the first frame after a change already shows one
    // unit of it.
    const int32_t moved = TowardZero(&d->valueLag);
    TowardZero(&d->secondLag);
    const bool valid = d->maximum >= 1;
    const int64_t span = int64_t(d->maximum) - d->minimum;
    // The bar stands at value minus lag. After a change from 50 to 80 the lag of 30 drops to 29,
    // so 51 is shown, which is pixel 102 for a span of 100 on 200 pixels.
    const int32_t f = Scale(int64_t(d->value) - d->valueLag, span, W, valid);
    // Signed: a positive length is drawn onward from the end of the fill, a negative one back into
    // it.
    const int32_t c = Scale(int64_t(d->secondValue) - d->secondLag, span, W, valid);
    const int32_t k = Scale(d->marker, span, W, valid);
    // A marker shows where the value stood until the animation arrives.
    if (moved && d->valueLag == 0 && d->marker >= 0)
        d->marker = -1;

    Fill(X + f, Y, W - f, H, d->backgroundColor);
    BlendFor(d->fillColor);
    // The gradient spans the full width and the background then covers what lies beyond the fill,
    // so the shade at a given pixel doesn't shift as the value changes.
    Gradient(X, Y, W, H, Scaled(d->fillColor, 3), d->fillColor);
    Fill(X + f, Y, W - f, H, d->backgroundColor);
    if (c != 0) {
        BlendFor(d->increaseColor);
        if (c < 0)
            Gradient(X + f + c, Y, -c, H, d->decreaseColor, Scaled(d->decreaseColor, 2));
        else
            Gradient(X + f, Y, c, H, Scaled(d->increaseColor, 2), d->increaseColor);
    }
    // V3D_DrawRect takes the blend state as it finds it. With the alpha of 0 that Init sets, the
    // blended frame leaves no trace until SetFrameColor is called.
    BlendFor(d->frameColor);
    V3D_DrawRect(X, Y, W, H, d->frameColor.r, d->frameColor.g, d->frameColor.b, d->frameColor.a);
    if (d->marker >= 0) {
        // The marker line borrows the frame's alpha even when it takes the decrease colour, so a
        // frame made invisible hides the marker too.
        ProgressColor line = d->frameColor;
        if (d->marker < d->value)
            line = {d->decreaseColor.r, d->decreaseColor.g, d->decreaseColor.b, d->frameColor.a};
        Fill(X + k, Y, 2, H, line);
    }
    // The preview: the span between the value and the pending value, lighter, closed by a line at its end.
    if (d->preview >= 0 && d->preview != d->value) {
        // Scale can return more than the width, so both ends are held to the bar: a preview of 150
        // in a span of 100 on 200 pixels gives 300, cut to 200.
        const int32_t p = std::clamp(Scale(d->preview, span, W, valid), 0, W);
        // Starts from the drawn end of the fill, so during an animation the span stays attached to
        // the moving bar.
        const int32_t v = std::clamp(f, 0, W);
        const ProgressColor& tone = d->preview > d->value ? kPreviewGain : kPreviewLoss;
        BlendFor(ProgressColor{tone.r, tone.g, tone.b, 128});
        V3D_FillRect(std::min(p, v) + X, Y, std::abs(p - v), H, tone.r, tone.g, tone.b, 128);
        // The closing line is two pixels wide and is pulled back to stay inside: at 200 of 200
        // pixels it starts at 198. The outer max covers a bar narrower than the line.
        Fill(X + std::max(0, std::min(p, W - 2)), Y, 2, H, tone);
    }
    if (d->tickPercent != 0.0f) {
        // The percentage is of the width, not of the value range, and is cut to a whole pixel: 25
        // percent of 200 pixels from X 10 gives 60.
        const float t = float(int32_t(float(X) + d->tickPercent * 0.01f * float(W)));
        const ProgressColor& fc = d->frameColor;
        BlendFor(fc);
        const float y0 = float(Y), y1 = float(Y + H - 1);
        // One triangle hangs from the top edge and the other rises from the bottom edge, both with
        // their tips pointing into the bar.
        V3D_FillTriangle(t, y0, t + 2.0f, y0 + 5.0f, t + 5.0f, y0, fc.r, fc.g, fc.b, fc.a);
        V3D_FillTriangle(t, y1, t + 2.0f, float(Y + H - 6), t + 5.0f, y1, fc.r, fc.g, fc.b, fc.a);
    }
    // Both states are set to fixed values, not to what they were before the call.
    V3D_DisableBlend();
    V3D_SetRenderState(kRsAlphaTest, 1);
    return 1;
}

}  // namespace

int32_t Progress::GetClassId() {
    return ProgressClassId;
}
int32_t Progress::OwnDataSize() {
    return int32_t(sizeof(ProgressData));
}
ProgressData* Progress::Data(const Glyph* progress) {
    return static_cast<ProgressData*>(Glyph::GetClassData(progress, ProgressClassId));
}

// Answers 0 when the glyph carries no Progress data. Otherwise it copies from a Progress source or
// sets the defaults.
int32_t Progress::Init(Glyph* progress, Glyph* source) {
    ProgressData* d = Data(progress);
    if (!d)
        return 0;
    if (const ProgressData* s = Data(source)) {
        // A copy takes the range, the values, the ticks and the mode; the rest starts cleared.
        *d = ProgressData{};
        // Because animate is cleared as well, SetValue on a copy records no lag and the bar jumps
        // to its new value.
        d->minimum = s->minimum;
        d->maximum = s->maximum;
        d->value = s->value;
        d->secondValue = s->secondValue;
        d->tickPercent = s->tickPercent;
        d->simple = s->simple;
        // A cleared field would read as a pending value of 0, so none has to be written as -1.
        d->preview = -1;
        return 1;
    }
    *d = ProgressData{};
    d->marker = -1;
    d->preview = -1;
    d->decreaseColor = d->increaseColor = kBlack;
    d->fillColor = kWhite;
    d->backgroundColor = kBlack;
    d->frameColor = ProgressColor{0, 0, 0, 0};
    // StopAnimation clears this flag, and no method here sets it again.
    d->animate = 1;
    return 1;
}

int32_t Progress::HandleMessage(Glyph* progress, GlyphMessage* message) {
    ProgressData* d = Data(progress);
    if (!d || !message)
        return Control::HandleMessage(progress, message);
    switch (message->code) {
        case GM_PAINT_AFTER: {
            // The base handler can end the glyph's life, so the watch is tested and the data
            // fetched again before anything is drawn.
            GlyphWatch watch(progress);
            const int32_t answer = Control::HandleMessage(progress, message);
            if (!watch || !(d = Data(progress)))
                return answer;
            // A glyph not shown is skipped so its animation doesn't run out unseen. The simple
            // mode has no animation and paints regardless.
            if (!d->simple && !Glyph::TestFlag(progress, GF_SHOWN))
                return answer;
            return Paint(progress, d);
        }
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(progress);
            const int32_t answer = Control::HandleMessage(progress, message);
            // The skin is read after the base handler has run, and applied under the name
            // "progress".
            if (watch)
                Frame::SetSkin(progress, Glyph::GetSkin(progress), "progress");
            return answer;
        }
        default:
            return Control::HandleMessage(progress, message);
    }
}

// Stores the number without touching value or lag; the next Paint works out the new proportions.
void Progress::SetMinimum(Glyph* progress, int32_t value) {
    if (ProgressData* d = Data(progress))
        d->minimum = value;
}
int32_t Progress::GetMinimum(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->minimum : 0;
}
void Progress::SetMaximum(Glyph* progress, int32_t value) {
    if (ProgressData* d = Data(progress))
        d->maximum = value;
}
int32_t Progress::GetMaximum(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->maximum : 0;
}
void Progress::SetValue(Glyph* progress, int32_t value) {
    ProgressData* d = Data(progress);
    if (!d)
        return;
    value = std::max(value, 0);
    // Taken before the value is replaced, and measured from the stored value, not the drawn one:
    // 40 to 70 leaves a lag of 30, and a change to 60 straight after makes it -10.
    if (d->animate)
        d->valueLag = value - d->value;
    d->value = value;
}
void Progress::SetValueImmediate(Glyph* progress, int32_t value) {
    if (ProgressData* d = Data(progress))
        d->value = std::max(value, 0);
}
int32_t Progress::GetValue(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->value : 0;
}
void Progress::Step(Glyph* progress) {
    ProgressData* d = Data(progress);
    // Stops at the maximum and adds no lag.
    if (d && d->value < d->maximum)
        ++d->value;
}
void Progress::SetSecondValue(Glyph* progress, int32_t value) {
    ProgressData* d = Data(progress);
    if (!d)
        return;
    // The second value isn't held above 0, since its sign picks the side on which the change
    // segment is drawn.
    if (d->animate)
        d->secondLag = value - d->secondValue;
    d->secondValue = value;
}
int32_t Progress::GetSecondValue(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->secondValue : 0;
}
// In the same units as the value. Paint resets it to -1 once a running lag reaches 0.
void Progress::SetMarker(Glyph* progress, int32_t marker) {
    if (ProgressData* d = Data(progress))
        d->marker = marker;
}
int32_t Progress::GetMarker(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->marker : 0;
}
void Progress::SetPreview(Glyph* progress, int32_t value) {
    // Folds negative input into -1, so GetPreview has a single answer for none.
    if (ProgressData* d = Data(progress))
        d->preview = value < 0 ? -1 : value;
}
int32_t Progress::GetPreview(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->preview : -1;
}
void Progress::SetFillColor(Glyph* progress, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (ProgressData* d = Data(progress))
        d->fillColor = {r, g, b, a};
}
void Progress::GetFillColor(Glyph* progress, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ProgressData* d = Data(progress))
        Write(d->fillColor, r, g, b, a);
}
void Progress::SetFrameColor(Glyph* progress, int32_t r, int32_t g, int32_t a) {
    if (ProgressData* d = Data(progress))
        d->frameColor = {r, g, 0, a};
}
void Progress::GetFrameColor(Glyph* progress, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ProgressData* d = Data(progress))
        Write(d->frameColor, r, g, b, a);
}
// The colour itself becomes black; the caller picks just the opacity.
void Progress::SetBackgroundAlpha(Glyph* progress, int32_t a) {
    if (ProgressData* d = Data(progress))
        d->backgroundColor = {0, 0, 0, a};
}
void Progress::GetBackgroundColor(Glyph* progress, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ProgressData* d = Data(progress))
        Write(d->backgroundColor, r, g, b, a);
}
// Init leaves both change colours black, so a rise and a drop look alike until this is called.
void Progress::ResetColors(Glyph* progress) {
    if (ProgressData* d = Data(progress)) {
        d->decreaseColor = {255, 0, 0, 255};
        d->increaseColor = {0, 255, 0, 255};
    }
}
void Progress::GetChangeColors(Glyph* progress, ProgressColor* increase, ProgressColor* decrease) {
    ProgressData* d = Data(progress);
    if (!d)
        return;
    if (increase)
        *increase = d->increaseColor;
    if (decrease)
        *decrease = d->decreaseColor;
}
void Progress::SetTickPercent(Glyph* progress, float percent) {
    if (ProgressData* d = Data(progress))
        d->tickPercent = percent;
}
float Progress::GetTickPercent(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->tickPercent : 0.0f;
}
void Progress::StopAnimation(Glyph* progress) {
    if (ProgressData* d = Data(progress)) {
        d->animate = 0;
        // Clearing both lags makes the next frame show the final values. As no lag then arrives at
        // 0, a marker stays until SetMarker changes it.
        d->valueLag = d->secondLag = 0;
    }
}
void Progress::SetSimple(Glyph* progress, int32_t on) {
    if (ProgressData* d = Data(progress))
        d->simple = on;
}
int32_t Progress::IsSimple(Glyph* progress) {
    ProgressData* d = Data(progress);
    return d ? d->simple : 0;
}
