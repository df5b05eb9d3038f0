// Slider: the thin style at creation, the slider skin, and the thumb size and scale on every range change.
#include "gui/widgets/slider.h"

#include "gui/glyph_message.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"

namespace {

constexpr int32_t kThumbLength = 10;

bool IsSlider(const Glyph* g) {
    return g && SliderClassId >= 0 && Glyph::IsOfClass(SliderClassId, g);
}

// Message 45: a 10-pixel thumb across the slider, and the values per pixel of its travel.
void RangeChanged(Glyph* slider) {
    ScrollBarData* d = ScrollBar::Data(slider);
    Glyph* thumb = d ? d->thumb : nullptr;
    if (!thumb)
        return;
    const double range = d->step > 0 ? (double(d->maximum) - double(d->minimum)) / d->step : 0.0;
    int32_t w = thumb->width, h = thumb->height;
    if (d->orientation == 0 || d->orientation == 1) {
        const int32_t length = d->orientation == 0 ? slider->height : slider->width;
        // Exactly 10 pixels leave no travel: the factor is 1 then, as below 10.
        d->scale = length > kThumbLength ? float(range / (length - kThumbLength)) : 1.0f;
        w = d->orientation == 0 ? slider->width : kThumbLength;
        h = d->orientation == 0 ? kThumbLength : slider->height;
    }
    GlyphWatch watch(slider);
    Glyph::Resize(thumb, w, h);
    if (watch)
        ScrollBar::SetValue(slider, ScrollBar::GetValue(slider));
}

}  // namespace

int32_t Slider::GetClassId() {
    return SliderClassId;
}

int32_t Slider::Init(Glyph* slider, Glyph* source) {
    if (!IsSlider(slider))
        return 0;
    if (!source)
        ScrollBar::HideArrowButtons(slider);
    return 1;
}

int32_t Slider::HandleMessage(Glyph* slider, GlyphMessage* m) {
    if (!IsSlider(slider) || !m)
        return 0;
    switch (m->code) {
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(slider);
            ScrollBar::HandleMessage(slider, m);
            if (!watch)
                return 1;
            Frame::SetSkin(slider, slider->skin, "slider");
            if (!watch)
                return 1;
            if (V3DBITMAP* bg = V3D_MatLib_FindBitmap(slider->skin, "sliderbg"))
                Picture::SetPicture(Window::GetClient(slider), bg);
            return 1;
        }
        case GM_SCROLL_RANGE:
            RangeChanged(slider);
            return 1;
        default:
            return ScrollBar::HandleMessage(slider, m);
    }
}
