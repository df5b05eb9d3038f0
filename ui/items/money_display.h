// The money display: an amount of chips as four coin groups (a "chip1".."chip4" picture and its digits), shown as
// labels or edited with one spinner per group. Owners derive from it to hear of entered changes. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

class MoneyDisplay {
public:
    static constexpr uint32_t kLargest = 9999999;
    static constexpr int kGroups = 4;

    // colourIndex: below 256 the default interface palette, from 256 the extended one (index - 256).
    MoneyDisplay(bool readOnly, bool narrow, Glyph* parent, int32_t x, int32_t y, int32_t controlId,
                 int32_t colourIndex, uint32_t amount, bool hideZeroGroups, bool packed);
    // Frees the container with its controls: delete the display before the parent's glyphs go.
    virtual ~MoneyDisplay();
    MoneyDisplay(const MoneyDisplay&) = delete;
    MoneyDisplay& operator=(const MoneyDisplay&) = delete;

    // An entry changed the amount (nothing in the base).
    virtual void OnChanged() {}

    void Refresh();
    // Editable only: the spinners into the amount, kept within the bounds; true when it changed.
    bool ReadInput();
    void SetAmount(uint32_t amount);
    uint32_t GetAmount();
    // Refused (false) when the bound would not lie below (above) the other one.
    bool SetMinimum(uint32_t value);
    bool SetMaximum(uint32_t value);
    void ClearMinimum() { hasMinimum_ = false; }
    void ClearMaximum() { hasMaximum_ = false; }
    uint32_t GetMinimum() const { return minimum_; }
    uint32_t GetMaximum() const { return maximum_; }
    void Show(bool visible);
    void Move(int32_t x, int32_t y);
    void SetLocked(bool locked);

    // The groups of an amount: 1,000,000s (one digit), 10,000s, 100s and ones; above 9,999,999: 9, 99, 99, 99.
    static void SplitAmount(uint32_t amount, int32_t groups[kGroups]);

    Glyph* Container() const { return container_; }
    // The width from the container's left edge to the right edge of its last shown part: with zero groups hidden
    // it is less than the container's own width.
    int32_t ShownWidth() const;
    Glyph* Chip(int group) const { return group >= 0 && group < kGroups ? chips_[group] : nullptr; }
    Glyph* Digits(int group) const { return group >= 0 && group < kGroups ? digits_[group] : nullptr; }
    bool IsPacked() const { return packed_; }

private:
    static int32_t SpinnerHandler(Glyph* spinner, struct GlyphMessage* message);

    bool readOnly_;
    Glyph* container_ = nullptr;
    Glyph* chips_[kGroups] = {};
    Glyph* digits_[kGroups] = {};
    uint32_t amount_ = 0;
    bool hasMinimum_ = false;
    uint32_t minimum_ = 0;
    bool hasMaximum_ = false;
    uint32_t maximum_ = 0;
    bool hideZeroGroups_;
    bool narrow_;
    bool packed_;
};
