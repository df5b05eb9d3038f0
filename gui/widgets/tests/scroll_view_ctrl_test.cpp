// ScrollBar: thumb size and scale, value placement and the three roundings, user actions and their one message 43
// or 44, logarithmic and thin bars. ViewCtrl: lazy bars, their ranges, and scrolling by bar, keep flag and wheel.
#include <cmath>
#include <functional>

#include "gui/widgets/button.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"

namespace {

using guitest::SentOf;

class ScrollBarTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        AddBitmap("scrolluparrow", 16, 16);
        AddBitmap("scrolldownarrow", 16, 16);
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 600, 400);
        bar_ = New(ScrollBarClassId, owner_, kBarX, kBarY, 16, 100);
        Glyph::SetSkin(bar_, skin_);
        Desktop::ProcessEvents();
        guitest::Sends().clear();
    }
    void Deliver(int code, int x, int y, intptr_t a2, intptr_t button) {
        Post(code, x, y, a2, button);
        Desktop::ProcessEvents();
    }
    // The changes carried by the messages 43 (or 44) that reached the owner.
    std::vector<int> Changes(int code = GM_SCROLL_VALUE) {
        std::vector<int> out;
        for (const auto& s : SentOf(owner_, code))
            out.push_back(int(s.args[kScrollChangeArg]));
        return out;
    }
    Glyph* Thumb() { return ScrollBar::GetThumb(bar_); }

    static constexpr int kBarX = 300, kBarY = 100;
    Glyph* owner_ = nullptr;
    Glyph* bar_ = nullptr;
};

TEST_F(ScrollBarTest, ThumbLengthAndScaleFollowTheRange) {
    ASSERT_EQ(bar_->width, 16);
    ASSERT_EQ(ScrollBar::Data(bar_)->backButton->height, 16);
    EXPECT_EQ(ScrollBar::GetTrackLength(bar_), 68);
    struct Case {
        int32_t maximum;
        int32_t thumb;
        double scale;
    };
    // 100 high, two 16-px arrows: a track of 68. Up to 58 steps the thumb shrinks a pixel per step; beyond, the
    // 10-px thumb's 58 px of travel cover the range.
    const Case cases[] = {{20, 48, 1.0}, {58, 10, 1.0}, {1000, 10, 1000.0 / 58.0}, {0, 68, 1.0}};
    for (const Case& c : cases) {
        ScrollBar::SetRange(bar_, c.maximum, 0);
        EXPECT_EQ(Thumb()->height, c.thumb) << c.maximum;
        EXPECT_EQ(Thumb()->width, 16) << c.maximum;
        EXPECT_NEAR(ScrollBar::GetScale(bar_), c.scale, 1e-4) << c.maximum;
    }
    ScrollBar::SetRange(bar_, 20, 0);
    EXPECT_EQ(ScrollBar::SetValue(bar_, 5), 5);
    EXPECT_EQ(Thumb()->y, 5);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 5);
    // A bad range is ignored; an empty one gives a thumb as long as the track.
    ScrollBar::SetRange(bar_, 5, 10);
    int32_t mx = 0, mn = 0;
    ScrollBar::GetRange(bar_, &mx, &mn);
    EXPECT_EQ(mx, 20);
    EXPECT_EQ(mn, 0);
    ScrollBar::SetRange(bar_, 10, 10);
    EXPECT_EQ(Thumb()->height, 68);
    EXPECT_EQ(Thumb()->y, 0);
    // Set values are not announced.
    EXPECT_TRUE(Changes().empty());
}

// Counts the messages 45 a bar takes before its class handles them.
int g_scrollRangeMessages = 0;
int32_t CountScrollRange(Glyph* bar, GlyphMessage* m) {
    if (m->code == GM_SCROLL_RANGE)
        ++g_scrollRangeMessages;
    return GlyphClass::CallHandler(bar->classId, bar, m);
}

TEST_F(ScrollBarTest, RangeIsSentWhenItOrWhatTheThumbDependsOnChanges) {
    ScrollBar::SetRange(bar_, 20, 0);
    Glyph::SetHandlerOverride(bar_, CountScrollRange);
    struct Step {
        const char* what;
        std::function<void()> act;
        int messages;
        int32_t thumb;  // the track less the range in steps, at least 10
    };
    const Step steps[] = {
        {"the same range", [&] { ScrollBar::SetRange(bar_, 20, 0); }, 0, 68 - 20},
        {"a new maximum", [&] { ScrollBar::SetRange(bar_, 58, 0); }, 1, 10},
        {"a new minimum", [&] { ScrollBar::SetRange(bar_, 58, 10); }, 1, 68 - 48},
        {"the same range again", [&] { ScrollBar::SetRange(bar_, 58, 10); }, 0, 68 - 48},
        {"a longer bar", [&] { Glyph::Resize(bar_, 16, 120); }, 1, 88 - 48},
        {"a larger step", [&] { ScrollBar::SetStep(bar_, 2.0f); }, 1, 88 - 24},
        {"the same range after both", [&] { ScrollBar::SetRange(bar_, 58, 10); }, 0, 88 - 24},
    };
    for (const Step& s : steps) {
        g_scrollRangeMessages = 0;
        s.act();
        EXPECT_EQ(g_scrollRangeMessages, s.messages) << s.what;
        EXPECT_EQ(Thumb()->height, s.thumb) << s.what;
    }
}

TEST_F(ScrollBarTest, HorizontalBarLaysOutAlongItsWidth) {
    AddBitmap("scrollleftarrow", 16, 16);
    AddBitmap("scrollrightarrow", 16, 16);
    Glyph* bar = New(ScrollBarClassId, owner_, 10, 300, 100, 16);
    ScrollBar::SetOrientation(bar, 1);
    Glyph::SetSkin(bar, skin_);
    Glyph::Resize(bar, 100, 16);
    const ScrollBarData* d = ScrollBar::Data(bar);
    EXPECT_EQ(d->backButton->width, 16);
    EXPECT_EQ(d->backButton->x, 100 - 32);  // both arrows at the far end
    EXPECT_EQ(d->forwardButton->x, 100 - 16);
    ScrollBar::SetRange(bar, 20, 0);
    EXPECT_EQ(d->thumb->width, 48);
    EXPECT_EQ(d->thumb->height, 16);
    ScrollBar::SetArrowsApart(bar, 1);
    EXPECT_EQ(d->backButton->x, 0);
    ScrollBar::SetValue(bar, 5);
    EXPECT_EQ(d->thumb->x, 16 + 5);  // the track starts after the back arrow
    EXPECT_EQ(d->thumb->y, 0);
}

TEST_F(ScrollBarTest, DraggingTheThumbToTheEndGivesTheMaximum) {
    ScrollBar::SetRange(bar_, 1000, 0);
    ScrollBar::SetValue(bar_, 0);
    Deliver(GM_BUTTON_DOWN, kBarX + 8, kBarY + 5, 0, 1);
    Deliver(GM_POINTER_MOVE, kBarX + 8, kBarY + 40, 0, 1);
    const int32_t middle = ScrollBar::GetValue(bar_);
    // 35 px down the travel: 35 x 1000 / 58 rounded to the nearest while dragging.
    EXPECT_EQ(middle, int32_t(std::lround(35 * 1000.0 / 58.0)));
    EXPECT_EQ(Thumb()->y, 35);
    Deliver(GM_POINTER_MOVE, kBarX + 12, kBarY + 400, 0, 1);
    EXPECT_EQ(Thumb()->y, 58);
    EXPECT_EQ(Thumb()->x, 0);  // kept centred across the bar
    EXPECT_EQ(ScrollBar::GetValue(bar_), 1000);
    Deliver(GM_BUTTON_UP, kBarX + 12, kBarY + 400, 0, 1);
    // One 43 per drag step, each with its change.
    EXPECT_EQ(Changes(), (std::vector<int>{middle, 1000 - middle}));
}

TEST_F(ScrollBarTest, TrackClicksPageAndRoundUpForward) {
    ScrollBar::SetRange(bar_, 1000, 0);
    ScrollBar::SetValue(bar_, 0);
    // Below the thumb: forward by the thumb's length (10 px = 172.41 steps, rounded up).
    Deliver(GM_BUTTON_DOWN, kBarX + 8, kBarY + 50, 0, 1);
    Deliver(GM_BUTTON_UP, kBarX + 8, kBarY + 50, 0, 1);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 173);
    EXPECT_EQ(Changes(), std::vector<int>{173});
    // Above it: back a page, rounded down.
    guitest::Sends().clear();
    Deliver(GM_BUTTON_DOWN, kBarX + 8, kBarY + 2, 0, 1);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 0);
    EXPECT_EQ(Changes(), std::vector<int>{-173});
    // Paging by a view: floor(68 / 17.24) + 1 = 4 px (68.97 steps, rounded up), announced as 44.
    guitest::Sends().clear();
    ScrollBar::SetPageByView(bar_);
    Deliver(GM_BUTTON_DOWN, kBarX + 8, kBarY + 50, 0, 1);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 69);
    EXPECT_EQ(Changes(GM_SCROLL_PAGED), std::vector<int>{69});
    EXPECT_TRUE(Changes().empty());
}

TEST_F(ScrollBarTest, ArrowsStepWithinTheRange) {
    ScrollBar::SetRange(bar_, 20, 0);
    ScrollBar::SetValue(bar_, 19);
    Glyph* forward = ScrollBar::Data(bar_)->forwardButton;
    ASSERT_EQ(forward->y, 84);
    for (int i = 0; i < 2; ++i) {
        Deliver(GM_BUTTON_DOWN, kBarX + 8, kBarY + 90, 0, 1);
        Deliver(GM_BUTTON_UP, kBarX + 8, kBarY + 90, 0, 1);
    }
    // 19 to 20, then a press at the maximum: change 0, still announced. The arrow's click stops at the bar.
    EXPECT_EQ(Changes(), (std::vector<int>{1, 0}));
    EXPECT_EQ(ScrollBar::GetValue(bar_), 20);
    EXPECT_TRUE(SentOf(owner_, GM_CLICKED).empty());
    guitest::Sends().clear();
    Deliver(GM_BUTTON_DOWN, kBarX + 8, kBarY + 75, 0, 1);  // the back arrow at 68
    Deliver(GM_BUTTON_UP, kBarX + 8, kBarY + 75, 0, 1);
    EXPECT_EQ(Changes(), std::vector<int>{-1});
}

TEST_F(ScrollBarTest, WheelOnlyInsideTheActiveWindow) {
    ScrollBar::SetRange(bar_, 1000, 0);
    ScrollBar::SetValue(bar_, 500);
    Deliver(GM_WHEEL, kBarX + 8, kBarY + 50, 120, 0);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 496);
    Deliver(GM_WHEEL, kBarX + 8, kBarY + 50, -120, 0);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 500);
    EXPECT_EQ(Changes(), (std::vector<int>{-4, 4}));
    guitest::Sends().clear();
    // Another top window becomes active: the wheel does nothing.
    Make(desktop_, 700, 500, 50, 50);
    Desktop::ProcessEvents();
    ASSERT_NE(Desktop::GetActiveWindow(desktop_), owner_);
    Deliver(GM_WHEEL, kBarX + 8, kBarY + 50, 120, 0);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 500);
    EXPECT_TRUE(Changes().empty());
}

TEST_F(ScrollBarTest, LogarithmicBarStoresThePower) {
    ScrollBar::SetLogarithmic(bar_);
    ScrollBar::SetRange(bar_, 20, 0);
    const struct {
        int32_t set, stored, reported;
    } cases[] = {{1000, 9, 512}, {1, 0, 1}, {0, 0, 1}, {2, 1, 2}, {1024, 10, 1024}};
    for (const auto& c : cases) {
        EXPECT_EQ(ScrollBar::SetValue(bar_, c.set), c.stored) << c.set;
        EXPECT_EQ(ScrollBar::GetValue(bar_), c.reported) << c.set;
    }
    // Applying the range again keeps the value (the power is not taken a second time).
    ScrollBar::SetValue(bar_, 1000);
    ScrollBar::SetStep(bar_, 2.0f);
    Glyph::Resize(bar_, 16, 120);
    EXPECT_EQ(ScrollBar::GetValue(bar_), 512);
}

TEST_F(ScrollBarTest, ThinBarLosesItsArrowsAndMovesLeft) {
    ScrollBar::SetRange(bar_, 20, 0);
    ScrollBar::HideArrowButtons(bar_);
    EXPECT_TRUE(ScrollBar::IsThin(bar_));
    EXPECT_EQ(bar_->x, kBarX - 6);
    EXPECT_EQ(bar_->width, 16);
    EXPECT_EQ(ScrollBar::Data(bar_)->savedArrowHeight, 16);
    EXPECT_EQ(ScrollBar::GetTrackLength(bar_), 100);
    ScrollBar::SetValue(bar_, 20);
    EXPECT_EQ(Thumb()->y + Thumb()->height, 100);
    ScrollBar::HideArrowButtons(bar_);  // once only
    EXPECT_EQ(bar_->x, kBarX - 6);
}

TEST_F(ScrollBarTest, StepAndNonBars) {
    ScrollBar::SetStep(bar_, 0.0f);
    EXPECT_FLOAT_EQ(ScrollBar::GetStep(bar_), 1.0f);
    EXPECT_FLOAT_EQ(ScrollBar::GetStep(owner_), -1.0f);
    EXPECT_EQ(ScrollBar::SetValue(owner_, 5), 0);
    EXPECT_EQ(ScrollBar::GetThumb(owner_), nullptr);
}

// ---- ViewCtrl ---------------------------------------------------------------------------------------------------

class ViewCtrlTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        ctrl_ = New(ViewCtrlClassId, desktop_, 50, 50, 200, 100);
        Desktop::ProcessEvents();
        view_ = ViewCtrl::GetView(ctrl_);
    }
    Glyph* AddRow(int32_t height = 20) {
        const int32_t y = rows_.empty() ? 0 : rows_.back()->y + rows_.back()->height;
        Glyph* row = Make(nullptr, 0, y, 100, height);
        View::AppendChild(row, view_);
        rows_.push_back(row);
        return row;
    }
    void SendBarChange(Glyph* bar, int32_t change) {
        GlyphMessage m = MakeMessage(GM_SCROLL_VALUE, 0, GlyphArg(bar));
        m.args[kScrollChangeArg] = change;
        Glyph::SendMessage(bar, &m);
    }
    const ViewData* V() { return View::Data(view_); }
    Glyph* ctrl_ = nullptr;
    Glyph* view_ = nullptr;
    std::vector<Glyph*> rows_;
};

TEST_F(ViewCtrlTest, VerticalBarIsMadeOnOverflowThenOnlyShownOrHidden) {
    Glyph* frame = ViewCtrl::GetFrame(ctrl_);
    EXPECT_EQ(frame->width, 200);
    EXPECT_EQ(view_->x, 2);
    EXPECT_EQ(view_->width, 198);
    EXPECT_EQ(view_->height, 98);
    Glyph* placeholder = ViewCtrl::GetVScrollBar(ctrl_);
    for (int i = 0; i < 4; ++i)
        AddRow();
    EXPECT_EQ(ViewCtrl::GetVScrollBar(ctrl_), placeholder);
    EXPECT_EQ(ScrollBar::Data(placeholder), nullptr);
    AddRow();
    AddRow();  // 120 px of content in a 98-px View
    Glyph* bar = ViewCtrl::GetVScrollBar(ctrl_);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    EXPECT_TRUE(Glyph::IsVisible(bar));
    EXPECT_EQ(frame->width, 200 - bar->width);
    EXPECT_EQ(bar->x, 200 - bar->width);
    EXPECT_EQ(bar->height, 100);
    EXPECT_EQ(ScrollBar::IsPageByView(bar), 1);
    // Content taller by 22 px, line step s: range 0 .. s x (22 / s + 1).
    const int32_t s = int32_t(ScrollBar::GetStep(bar));
    ASSERT_GT(s, 0);
    int32_t mx = 0, mn = 0;
    ScrollBar::GetRange(bar, &mx, &mn);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, s * (22 / s + 1));
    // Rows go until the content fits: the same bar is hidden and the frame widens back.
    for (int i = 0; i < 3; ++i) {
        Glyph::Free(rows_.back());
        rows_.pop_back();
    }
    EXPECT_EQ(ViewCtrl::GetVScrollBar(ctrl_), bar);
    EXPECT_FALSE(Glyph::TestFlag(bar, GF_SHOWN));
    EXPECT_EQ(frame->width, 200);
}

TEST_F(ViewCtrlTest, RangeIsRelativeToTheScrollPosition) {
    AddRow(898);
    ViewCtrl::SetScrollStepFor(ctrl_, 0, 10.0f);
    ViewCtrl::ScrollBy(ctrl_, 0, -300);
    ASSERT_EQ(V()->extentY, -300);
    Glyph* bar = ViewCtrl::GetVScrollBar(ctrl_);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    // 300 px scrolled off the top, 898 - 300 - 98 = 500 px past the end: -300 .. 10 x (500 / 10 + 1).
    int32_t mx = 0, mn = 0;
    ScrollBar::GetRange(bar, &mx, &mn);
    EXPECT_EQ(mn, -300);
    EXPECT_EQ(mx, 510);
    EXPECT_EQ(ScrollBar::GetValue(bar), 0);
    EXPECT_FLOAT_EQ(ViewCtrl::GetScrollStepFor(ctrl_, 0), 10.0f);
}

TEST_F(ViewCtrlTest, StepBelowOneGivesAnEmptyRange) {
    ViewCtrl::SetScrollStepFor(ctrl_, 0, 0.5f);
    AddRow(500);
    Glyph* bar = ViewCtrl::GetVScrollBar(ctrl_);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    int32_t mx = -1, mn = -1;
    ScrollBar::GetRange(bar, &mx, &mn);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(mn, 0);
}

TEST_F(ViewCtrlTest, BarChangesAreCutAtTheContentEnds) {
    AddRow(500);
    Glyph* bar = ViewCtrl::GetVScrollBar(ctrl_);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    SendBarChange(bar, 100);
    EXPECT_EQ(V()->extentY, -100);
    SendBarChange(bar, 10000);  // cut so that the content's end meets the View's end
    EXPECT_EQ(V()->extentY + V()->extentH, view_->height);
    SendBarChange(bar, 50);
    EXPECT_EQ(V()->extentY + V()->extentH, view_->height);
    SendBarChange(bar, -10000);
    EXPECT_EQ(V()->extentY, 0);
    SendBarChange(bar, -5);
    EXPECT_EQ(V()->extentY, 0);
}

TEST_F(ViewCtrlTest, KeepVerticalFollowsAShrinkingContent) {
    Glyph* row = AddRow(500);
    ViewCtrl::ScrollToBottom(ctrl_);
    ASSERT_EQ(V()->extentY, view_->height - 500);
    Glyph::Resize(row, 100, 300);
    EXPECT_EQ(V()->extentY + V()->extentH, view_->height);
    EXPECT_EQ(V()->extentY, view_->height - 300);
}

TEST_F(ViewCtrlTest, WheelScrollsOnlyInTheActiveWindow) {
    AddRow(500);
    Glyph* bar = ViewCtrl::GetVScrollBar(ctrl_);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    ViewCtrl::SetScrollStepFor(ctrl_, 0, 10.0f);
    Post(GM_WHEEL, 100, 100, -120, 0);
    Desktop::ProcessEvents();
    EXPECT_EQ(V()->extentY, -40);      // four steps of 10
    Make(desktop_, 700, 500, 50, 50);  // another top window becomes active
    Desktop::ProcessEvents();
    Post(GM_WHEEL, 100, 100, -120, 0);
    Desktop::ProcessEvents();
    EXPECT_EQ(V()->extentY, -40);
}

TEST_F(ViewCtrlTest, SetViewReplacesAndDetachHandsBack) {
    Glyph* other = New(ViewClassId, nullptr, 0, 0, 10, 10);
    Forget(other);
    ViewCtrl::SetView(ctrl_, ViewCtrl::GetFrame(ctrl_));  // not a View: refused
    EXPECT_EQ(ViewCtrl::GetView(ctrl_), view_);
    ViewCtrl::SetView(ctrl_, other);
    EXPECT_EQ(ViewCtrl::GetView(ctrl_), other);
    EXPECT_EQ(Glyph::GetParent(other), ViewCtrl::GetFrame(ctrl_));
    EXPECT_EQ(other->x, 2);
    EXPECT_EQ(other->width, 198);
    ViewCtrl::RemoveBorder(ctrl_);
    EXPECT_EQ(other->x, 0);
    EXPECT_EQ(other->width, 200);
    EXPECT_EQ(ViewCtrl::DetachView(ctrl_), other);
    EXPECT_EQ(ViewCtrl::GetView(ctrl_), nullptr);
    EXPECT_EQ(Glyph::GetParent(other), nullptr);
    tops_.push_back(other);
    EXPECT_EQ(ViewCtrl::GetBorder(other), -1);
}

}  // namespace
