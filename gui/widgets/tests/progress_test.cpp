// Progress: the animated fill stepping one unit per drawn frame with its marker, the flat mode, the empty range, and
// the colour and value setters' rules.
#include <vector>

#include "gui/widgets/frame.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/tests/skin_fixture.h"

namespace {

// Drives a progress bar through its setters and reads the result back from the vertices of drawn
// frames. The fixture gives the background its own translucent colour, so the place where the fill
// ends can be found as the left edge of the first quad in that colour. With a client 100 pixels
// wide and a range of 0 to 100, one unit of value is one pixel. Each measurement draws a frame, so
// measuring an animated bar also advances it.
constexpr uint32_t kBackground = 0xC8000000u;  // (0, 0, 0, 200)

class ProgressTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        bar_ = New(ProgressClassId, desktop_, 10, 10, 100, 20);
        ASSERT_NE(Progress::Data(bar_), nullptr);
        // 200 is 0xC8, the alpha that kBackground expects; the search for the fill edge relies on
        // the two agreeing.
        Progress::SetBackgroundAlpha(bar_, 200);
        client_ = Window::GetClient(bar_);
        ASSERT_NE(client_, nullptr);
    }
    // Draws one frame; the x where the background starts (the left of the first background quad), -1 when none.
    int32_t FrameFillEdge() {
        // The first call throws away earlier vertices, so the second returns those of this one
        // frame.
        Drawn();
        Frame(16);
        const std::vector<V3DTLVERTEX> v = Drawn();
        for (size_t q = 0; q + 6 <= v.size(); q += 6) {
            if (v[q].diffuse != kBackground)
                continue;
            float x = v[q].x;
            // Takes the smallest x of the six vertices, so the result does not depend on the order
            // in which a quad's corners are emitted.
            for (size_t k = q; k < q + 6; ++k)
                x = std::min(x, v[k].x);
            // Adding a half before the cut rounds to the nearest pixel, and subtracting the
            // client's origin makes the result relative to the bar.
            return int32_t(x + 0.5f) - (client_->absX + client_->scrollX);
        }
        return -1;
    }

    Glyph* bar_ = nullptr;
    Glyph* client_ = nullptr;
};

TEST_F(ProgressTest, AnAnimatedChangeArrivesOneUnitPerFrameAndTakesItsMarkerAway) {
    ASSERT_EQ(client_->width, 100) << "no frame skin: the client is the whole bar";
    Progress::SetMaximum(bar_, 100);
    // Jumps without animation, so the next frame already shows 20.
    Progress::SetValueImmediate(bar_, 20);
    EXPECT_EQ(FrameFillEdge(), 20);
    Progress::SetMarker(bar_, 20);
    Progress::SetValue(bar_, 80);
    std::vector<int32_t> edges;
    // The fill has 80 - 20 = 60 units to go: frame 0 draws 21 and frame 59 draws 80. The marker
    // stays at 20 until that last frame, which sets it to -1.
    for (int frame = 0; frame < 60; ++frame) {
        edges.push_back(FrameFillEdge());
        EXPECT_EQ(Progress::GetMarker(bar_), frame < 59 ? 20 : -1) << frame;
    }
    std::vector<int32_t> expected;
    for (int32_t f = 21; f <= 80; ++f)
        expected.push_back(f);
    EXPECT_EQ(edges, expected);
    EXPECT_EQ(FrameFillEdge(), 80) << "arrived";

    // Two quick changes: the newer lag replaces the older one.
    Progress::SetValue(bar_, 90);
    // The second change starts from 90, so its lag is 5 and the first frame shows 91. Adding it to
    // the earlier lag of 10 would show 81.
    Progress::SetValue(bar_, 95);
    EXPECT_EQ(FrameFillEdge(), 95 - 5 + 1);

    // Stepping stops at the maximum.
    Progress::StopAnimation(bar_);
    Progress::SetValueImmediate(bar_, 99);
    Progress::Step(bar_);
    // The first step goes from 99 to 100; this one has nowhere to go and leaves the value at the
    // maximum.
    Progress::Step(bar_);
    EXPECT_EQ(Progress::GetValue(bar_), 100);
    EXPECT_EQ(FrameFillEdge(), -1) << "full: no background left to draw";
}

TEST_F(ProgressTest, EmptyRangesDrawNoFillAndTheFlatModeDrawsEvenWhenHidden) {
    Progress::SetValueImmediate(bar_, 30);
    EXPECT_EQ(FrameFillEdge(), 0) << "range 0..0";
    Progress::SetMinimum(bar_, 5);
    Progress::SetMaximum(bar_, 5);
    EXPECT_EQ(FrameFillEdge(), 0) << "an empty span divides by nothing";

    // The minimum is set equal to the coming value on purpose: 50 of 200 on 100 pixels is 25,
    // whereas counting from the minimum would give 0.
    Progress::SetMinimum(bar_, 50);  // the flat mode does not use the minimum
    Progress::SetMaximum(bar_, 200);
    Progress::SetValueImmediate(bar_, 50);
    Progress::SetSimple(bar_, 1);
    EXPECT_EQ(FrameFillEdge(), 25);
    Glyph::Show(bar_, 0);
    Drawn();
    GlyphMessage paint = MakeMessage(GM_PAINT_AFTER);
    // The message goes straight to the hidden bar, so this checks its own painting and not whether
    // the desktop would paint it.
    Glyph::SendMessage(bar_, &paint);
    bool background = false;
    for (const V3DTLVERTEX& v : Drawn())
        background |= v.diffuse == kBackground;
    EXPECT_TRUE(background);
}

TEST_F(ProgressTest, SettersKeepTheirRules) {
    // Pure white is not kept as given: it reads back with blue 0, the other channels still 255.
    Progress::SetFrameColor(bar_, 255, 255, 255);
    int32_t r = 0, g = 0, b = 0, a = 0;
    Progress::GetFrameColor(bar_, &r, &g, &b, &a);
    EXPECT_EQ(std::vector<int32_t>({r, g, b, a}), std::vector<int32_t>({255, 255, 0, 255}));
    Progress::SetValue(bar_, -5);
    EXPECT_EQ(Progress::GetValue(bar_), 0);
    // After a reset, increases are shown in green and decreases in red.
    Progress::ResetColors(bar_);
    ProgressColor inc{}, dec{};
    Progress::GetChangeColors(bar_, &inc, &dec);
    EXPECT_EQ(std::vector<int32_t>({inc.r, inc.g, inc.b, dec.r, dec.g, dec.b}),
              std::vector<int32_t>({0, 255, 0, 255, 0, 0}));

    // A copy takes the range, values, ticks and mode, and starts without colours or animation.
    Progress::SetMaximum(bar_, 40);
    Progress::SetValueImmediate(bar_, 7);
    Progress::SetTickPercent(bar_, 25.0f);
    // The second argument is the glyph to copy from. The range, value and tick percentage must
    // match the source, while the marker, animation and fill alpha start at 0.
    Glyph* copy = Glyph::Create(ProgressClassId, bar_);
    ASSERT_NE(copy, nullptr);
    const ProgressData* c = Progress::Data(copy);
    EXPECT_EQ(std::vector<int32_t>({c->maximum, c->value, c->marker, c->animate, c->fillColor.a}),
              std::vector<int32_t>({40, 7, 0, 0, 0}));
    EXPECT_EQ(c->tickPercent, 25.0f);
    Glyph::Free(copy);
    // The desktop is not a progress bar, so the getter answers 0 for it.
    EXPECT_EQ(Progress::GetValue(desktop_), 0) << "a foreign glyph";
}

TEST_F(ProgressTest, ThePreviewMarkDrawsThePendingSpanUntilItIsRemoved) {
    Progress::SetMaximum(bar_, 100);
    Progress::SetValueImmediate(bar_, 20);
    EXPECT_EQ(Progress::GetPreview(bar_), -1) << "none at creation";
    // The half-transparent green span from the value (20) to the preview (50), 30 pixels of the 100-pixel client.
    auto previewSpan = [&]() {
        Drawn();
        Frame(16);
        const std::vector<V3DTLVERTEX> v = Drawn();
        for (size_t q = 0; q + 6 <= v.size(); q += 6) {
            // 0x80 is the alpha of 128, and the rest is pure green; this colour tells the preview
            // span from the fill and background.
            if (v[q].diffuse != 0x8000FF00u)
                continue;
            float lo = v[q].x, hi = v[q].x;
            for (size_t k = q; k < q + 6; ++k)
                lo = std::min(lo, v[k].x), hi = std::max(hi, v[k].x);
            const int32_t x0 = client_->absX + client_->scrollX;
            return std::vector<int32_t>{int32_t(lo + 0.5f) - x0, int32_t(hi + 0.5f) - x0};
        }
        // No quad in that colour gives an empty list, which the checks below read as no preview
        // drawn.
        return std::vector<int32_t>{};
    };
    EXPECT_TRUE(previewSpan().empty());
    Progress::SetPreview(bar_, 50);
    EXPECT_EQ(Progress::GetPreview(bar_), 50);
    EXPECT_EQ(previewSpan(), (std::vector<int32_t>{20, 50}));
    EXPECT_EQ(Progress::GetValue(bar_), 20) << "the value stays";
    // A negative preview removes the mark, and the span is gone in the next frame drawn.
    Progress::SetPreview(bar_, -1);
    EXPECT_TRUE(previewSpan().empty());
    // Negative values are not stored as given: -7 reads back as -1, so callers need to compare
    // with only one value.
    Progress::SetPreview(bar_, -7);
    EXPECT_EQ(Progress::GetPreview(bar_), -1) << "any negative value is none";
}

}  // namespace
