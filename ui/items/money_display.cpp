// The money display: building the coin groups, splitting an amount, showing it packed or in columns, and reading the
// spinners back within the bounds.
#include "ui/items/money_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/image_readers.h"
#include "render/matlib.h"

namespace {

// Shows an amount as four coin groups worth 1000000, 10000, 100 and 1, each a chip picture beside
// a label or a spinner. The constructor builds the controls and Refresh writes amount_ into them
// through SplitAmount. In the editable form the flow also runs back: a spinner change reaches
// SpinnerHandler, then ReadInput, which sums the groups, applies the bounds and calls OnChanged if
// the amount differs. The spinners hold a raw pointer to the display, so it must stay at one
// address while they exist.
constexpr uint32_t kWeights[MoneyDisplay::kGroups] = {1000000, 10000, 100, 1};
constexpr int32_t kLabelWidth = 23;
constexpr int32_t kLabelHeight = 14;
constexpr int32_t kSpinnerHeight = 18;

void Colour(int32_t index, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    // Indices from 256 to 511 pick from the skin's "extended" palette, so 300 is its entry 44.
    // White is the result when that palette is absent or the index lies beyond it.
    if (index < 256) {
        WindowService::PaletteColor(index, r, g, b, a);
        return;
    }
    *r = *g = *b = *a = 255;
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    const V3DPALETTE* extended = skin ? V3D_MatLib_FindPalette(skin, "extended") : nullptr;
    if (!extended || index - 256 > 255)
        return;
    // These components are fractions of one and are rounded to the nearest step: 0.5 becomes 128.
    const float* c = extended->colors[index - 256];
    *r = int32_t(std::lround(c[0] * 255)), *g = int32_t(std::lround(c[1] * 255));
    *b = int32_t(std::lround(c[2] * 255)), *a = int32_t(std::lround(c[3] * 255));
}

// The width of a label's text in its font.
int32_t TextWidth(Glyph* label) {
    Glyph* line = Edit::GetLine(label, 0);
    return line ? String::GetTextWidth(line) : 0;
}

}  // namespace

void MoneyDisplay::SplitAmount(uint32_t amount, int32_t groups[kGroups]) {
    // An amount too large for the groups shows as 9, 99, 99, 99. Otherwise 1234567 splits into 1,
    // 23, 45 and 67.
    if (amount > kLargest) {
        groups[0] = 9, groups[1] = groups[2] = groups[3] = 99;
        return;
    }
    groups[3] = int32_t(amount % 100);
    groups[2] = int32_t(amount / 100 % 100);
    groups[1] = int32_t(amount / 10000 % 100);
    groups[0] = int32_t(amount / 1000000);
}

MoneyDisplay::MoneyDisplay(bool readOnly, bool narrow, Glyph* parent, int32_t x, int32_t y, int32_t controlId,
                           int32_t colourIndex, uint32_t amount, bool hideZeroGroups, bool packed)
    : readOnly_(readOnly),
      amount_(amount),
      hideZeroGroups_(readOnly && hideZeroGroups),
      narrow_(narrow),
      packed_(readOnly && (hideZeroGroups || (narrow && packed))) {
    // Hiding groups and packing apply only to the read-only form. Hiding always packs, while
    // packing alone also needs narrow.
    container_ = CreateControl(parent, ViewClassId, 10, 10, x, y, controlId, nullptr, nullptr, nullptr);
    if (!container_)
        return;
    V3DMATLIB* library = parent ? Glyph::GetSkin(parent) : GlyphClass::GetDefaultSkin();
    int32_t r, g, b, a;
    Colour(colourIndex, &r, &g, &b, &a);
    int32_t at = 0, height = 0;
    for (int k = 0; k < kGroups; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "chip%d", k + 1);
        V3DBITMAP* bitmap = library ? V3D_MatLib_FindBitmap(library, name) : nullptr;
        // A missing chip bitmap counts as zero wide, so the number simply starts where the chip
        // would have.
        const int32_t w = bitmap ? bitmap->width : 0, h = bitmap ? bitmap->height : 0;
        chips_[k] = CreateControl(container_, PictureClassId, w, h, at, 0, -1, nullptr, nullptr, nullptr);
        if (chips_[k])
            Picture::SetPicture(chips_[k], bitmap);
        at += w;
        height = std::max(height, h);
        if (readOnly_) {
            digits_[k] =
                CreateControl(container_, LabelClassId, kLabelWidth, kLabelHeight, at, 0, -1, "", nullptr, nullptr);
            if (digits_[k])
                Edit::SetColor(digits_[k], r, g, b, a);
            at += kLabelWidth;
            height = std::max(height, kLabelHeight);
            continue;
        }
        const int32_t w2 = narrow_ ? 28 : 40;
        digits_[k] =
            CreateControl(container_, SpinnerClassId, w2, kSpinnerHeight, at, 0, -1, nullptr, nullptr, nullptr);
        if (digits_[k]) {
            Spinner::SetIntegerMode(digits_[k]);
            // The first group holds one digit and the others two, matching the weights: 100 in a
            // group would already be 1 in the next higher one.
            Spinner::SetRange(digits_[k], 0, k == 0 ? 9.0f : 99.0f);
            Spinner::SetStep(digits_[k], 1);
            Spinner::SetValue(digits_[k], 0);
            if (Glyph* field = Spinner::GetField(digits_[k]))
                Edit::SetMaxLineLength(MLEdit::GetEdit(field) ? MLEdit::GetEdit(field) : field, k == 0 ? 1 : 2);
            // The handler finds its display through this pointer, so it is set before the handler
            // is installed.
            Glyph::SetUserC(digits_[k], this);
            Glyph::SetHandlerOverride(digits_[k], SpinnerHandler);
        }
        at += w2;
        height = std::max(height, kSpinnerHeight);
    }
    Glyph::Resize(container_, std::max(at, 1), std::max(height, 1));
    // Centring waits for a second pass because the tallest part is known only now: a chip 14 high
    // in a row of 18 moves to y 2.
    for (int k = 0; k < kGroups; ++k)
        for (Glyph* part : {chips_[k], digits_[k]})
            if (part)
                Glyph::Move(part, part->x, (height - part->height) / 2);
    Refresh();
}

MoneyDisplay::~MoneyDisplay() {
    // The chips and digits were made under the container, so they are not freed one by one.
    if (container_)
        Glyph::Free(container_);
}

int32_t MoneyDisplay::SpinnerHandler(Glyph* spinner, GlyphMessage* message) {
    auto* self = static_cast<MoneyDisplay*>(Glyph::GetUserC(spinner));
    // ReadInput is also false when a bound pushed the entry back to the old amount, and listeners
    // then hear nothing.
    if (message->code == GM_VALUE_CHANGED && self && !self->ReadInput())
        return 1;  // the amount stayed: the change goes no further
    return Spinner::HandleMessage(spinner, message);
}

void MoneyDisplay::Refresh() {
    int32_t groups[kGroups];
    SplitAmount(amount_, groups);
    if (!readOnly_) {
        for (int k = 0; k < kGroups; ++k)
            if (digits_[k])
                Spinner::SetValue(digits_[k], float(groups[k]));
        return;
    }
    bool anyShown = false;
    int32_t at = 0;
    for (int k = 0; k < kGroups; ++k) {
        // A lone zero still shows as the last group.
        const bool shown = !hideZeroGroups_ || groups[k] != 0 || (k == kGroups - 1 && !anyShown);
        anyShown = anyShown || shown;
        if (chips_[k])
            Glyph::Show(chips_[k], shown);
        if (digits_[k])
            Glyph::Show(digits_[k], shown);
        // A hidden group skips the placing below, so at does not advance and the next shown group
        // closes the gap.
        if (!shown || !digits_[k])
            continue;
        char text[8];
        std::snprintf(text, sizeof text, "%d", groups[k]);
        Edit::SetText(digits_[k], text);
        if (!packed_)
            continue;
        if (chips_[k]) {
            Glyph::Move(chips_[k], at, chips_[k]->y);
            at += chips_[k]->width;
        }
        Glyph::Move(digits_[k], at, digits_[k]->y);
        // Measured after the text is set, so the label shrinks to its digits and the next chip
        // follows directly.
        Glyph::Resize(digits_[k], TextWidth(digits_[k]), kLabelHeight);
        at += digits_[k]->width;
    }
}

// Measures the right edge of the parts still shown, which in packed form can be well short of the
// container's width. Each part's own flag counts, so hiding the container does not change the
// result.
int32_t MoneyDisplay::ShownWidth() const {
    int32_t right = 0;
    for (int k = 0; k < kGroups; ++k)
        for (const Glyph* part : {chips_[k], digits_[k]})
            if (part && (part->flags & GF_SHOWN))
                right = std::max(right, part->x + part->width);
    return right;
}

bool MoneyDisplay::ReadInput() {
    if (readOnly_)
        return false;
    const uint32_t before = amount_;
    uint64_t amount = 0;
    // Negative values count as zero and fractions are cut off. The sum is 64 bits wide, so it
    // cannot wrap before it is limited to 32 bits.
    for (int k = 0; k < kGroups; ++k)
        if (digits_[k])
            amount += uint64_t(std::max(0.0f, Spinner::GetValue(digits_[k]))) * kWeights[k];
    amount_ = uint32_t(std::min<uint64_t>(amount, UINT32_MAX));
    // An entry outside the bounds moves to the nearer one and is written back to the spinners:
    // with a minimum of 500, typing 120 shows 500.
    if ((hasMinimum_ && amount_ < minimum_) || (hasMaximum_ && amount_ > maximum_)) {
        amount_ = hasMinimum_ && amount_ < minimum_ ? minimum_ : maximum_;
        Refresh();
    }
    // Compared after the bounds are applied, so OnChanged runs only for a real difference in the
    // final amount.
    if (amount_ == before)
        return false;
    OnChanged();
    return true;
}

// Stores the amount without checking it against the bounds; those are applied in ReadInput and
// when a bound is set.
void MoneyDisplay::SetAmount(uint32_t amount) {
    amount_ = amount;
    Refresh();
}

uint32_t MoneyDisplay::GetAmount() {
    // Picks up what the spinners show now, which means that asking for the amount can itself call
    // OnChanged. A read-only display just returns the stored value.
    ReadInput();
    return amount_;
}

bool MoneyDisplay::SetMinimum(uint32_t value) {
    // The minimum must stay strictly below the maximum. A refused value changes nothing, so moving
    // both bounds upward means setting the maximum first.
    if (hasMaximum_ && value >= maximum_)
        return false;
    hasMinimum_ = true;
    minimum_ = value;
    if (amount_ < value)
        SetAmount(value);
    return true;
}

bool MoneyDisplay::SetMaximum(uint32_t value) {
    // The mirror of the rule above: to move both bounds downward, set the minimum first.
    if (hasMinimum_ && minimum_ >= value)
        return false;
    hasMaximum_ = true;
    maximum_ = value;
    if (amount_ > value)
        SetAmount(value);
    return true;
}

void MoneyDisplay::Show(bool visible) {
    if (container_)
        Glyph::Show(container_, visible);
}

void MoneyDisplay::Move(int32_t x, int32_t y) {
    if (container_)
        Glyph::Move(container_, x, y);
}

void MoneyDisplay::SetLocked(bool locked) {
    // Labels take no input, so only the spinners are disabled; a locked display can still be
    // changed through SetAmount.
    if (readOnly_)
        return;
    for (Glyph* spinner : digits_)
        if (spinner)
            Glyph::Enable(spinner, !locked);
}
