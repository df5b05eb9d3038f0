// Spinner: the value texts, range bounds, arrow clicks with time-of-day carry and step alignment, auto-repeat, drags
// with pointer warps, committed text, and the values a float cannot give an integer.
#include "gui/widgets/spinner.h"

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "render/v3d_device.h"
#include "tools/test_rows.h"

namespace {

using guitest::CodesOf;
using guitest::SentOf;

// Neither value has an integer counterpart, so the cases below fix what integer and time texts
// show for them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test gets one spinner under a plain owner glyph; what the spinner announces is read from
// the messages recorded for that owner. The spinner hangs in the desktop's tree, so the base
// fixture frees it with the desktop.
class SpinnerTest : public wtest::SkinTest {
protected:
    // The base SetUp must come first because it creates the skin library and the texture that
    // AddBitmap uses.
    void SetUp() override {
        wtest::SkinTest::SetUp();
        for (const char* name : {"scrolluparrow", "scrolluparrowon", "scrolldownarrow", "scrolldownarrowon"})
            AddBitmap(name, 8, 8);
        // Set once the arrow bitmaps are in the skin and before the spinner is created, so the
        // spinner finds them from the start.
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        // 80 x 20 at (100, 100): arrows of 10 x 10 at x 170, the up one at y 100, the down one at y 110.
        spinner_ = New(SpinnerClassId, owner_, 100, 100, 80, 20);
        Desktop::ProcessEvents();
        // Creation and layout may send messages of their own; dropping them lets a test compare
        // the whole list with what it caused itself.
        guitest::Sends().clear();
    }
    // The class-wide default skin is cleared before the base TearDown frees the library, or it
    // would be left pointing at freed memory.
    void TearDown() override {
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    std::string Text() {
        char text[64] = {};
        MLEdit::GetText(Spinner::GetField(spinner_), text, sizeof text);
        return text;
    }
    // Gives a point in desktop coordinates, as Post expects. The up arrow at (170, 100), 10 x 10,
    // gives (175, 105), which the drag tests count their pixels from.
    static void Centre(const Glyph* g, int* x, int* y) {
        *x = g->absX + g->scrollX + g->width / 2;
        *y = g->absY + g->scrollY + g->height / 2;
    }
    // Press and release are both queued before the one Frame, so the arrow is not held from frame
    // to frame and auto-repeat has no time to add steps.
    void Click(bool up) {
        int x = 0, y = 0;
        Centre(up ? Spinner::GetUpButton(spinner_) : Spinner::GetDownButton(spinner_), &x, &y);
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Frame();
    }
    // Each move runs its own Frame, so two calls are two drag steps with a value change each.
    void Move(int x, int y) {
        Post(GM_POINTER_MOVE, x, y, 0, 1);
        Frame();
    }
    size_t Count(int code) { return SentOf(owner_, code).size(); }
    // Hands the submit message straight to the inner Edit instead of the event queue: it needs no
    // focus and no Frame, and the value can be checked as soon as this returns.
    void Commit(const char* text) {
        MLEdit::SetText(Spinner::GetField(spinner_), text);
        GlyphMessage submit = MakeMessage(GM_SUBMIT, 0, GlyphArg(MLEdit::GetEdit(Spinner::GetField(spinner_))), '\r');
        Glyph::SendMessage(MLEdit::GetEdit(Spinner::GetField(spinner_)), &submit);
    }

    Glyph* owner_ = nullptr;
    Glyph* spinner_ = nullptr;
};

// The field gets what the arrow column and a gap of 2 leave: 80 - 10 - 2 = 68. Part positions are
// relative to the spinner, so the arrows stand at x 70 here and at 170 on the desktop.
TEST_F(SpinnerTest, PartsAreLaidOutBesideTheField) {
    Glyph* up = Spinner::GetUpButton(spinner_);
    Glyph* down = Spinner::GetDownButton(spinner_);
    Glyph* field = Spinner::GetField(spinner_);
    EXPECT_EQ(field->width, 80 - 10 - 2);
    EXPECT_EQ(field->height, 20);
    EXPECT_EQ(up->x, 70);
    EXPECT_EQ(up->y, 0);
    EXPECT_EQ(down->x, 70);
    EXPECT_EQ(down->y, 10);
    EXPECT_EQ(up->width, 10);
    EXPECT_EQ(down->height, 10);
    EXPECT_EQ(Spinner::GetDecimals(spinner_), 2);
    EXPECT_TRUE(Edit::Data(MLEdit::GetEdit(field))->options & EO_DIGITS);
}

// The setup runs on a new spinner before the value is set; the text must match exactly.
struct TextCase {
    const char* name;
    std::function<void(Glyph*)> setup;
    float value;
    const char* text;
};

void Nothing(Glyph*) {}
void Integer(Glyph* s) {
    Spinner::SetIntegerMode(s);
}
void SignedPercentInteger(Glyph* s) {
    Spinner::SetIntegerMode(s);
    Spinner::SetSigned(s);
    Spinner::SetPercent(s);
}
void Signed(Glyph* s) {
    Spinner::SetSigned(s);
}
void NoDecimals(Glyph* s) {
    Spinner::ClearDecimals(s);
}
// The step is in place before time mode is turned on, because the end of the day range depends on
// it: 2345 with step 15, 2360 with step 0.
void TwelveHour(Glyph* s) {
    Spinner::SetStep(s, 15);
    Spinner::SetTimeMode(s);
    Spinner::SetTwelveHour(s, 1);
}
void TwentyFourHour(Glyph* s) {
    Spinner::SetStep(s, 15);
    Spinner::SetTimeMode(s);
}

const TextCase kSpinnerTextCases[] = {TextCase{"Decimal", Nothing, 10, "10.00"},
                                      TextCase{"DecimalRounds", Nothing, 2.346f, "2.35"},
                                      TextCase{"NoDecimals", NoDecimals, 2.75f, "3"},
                                      TextCase{"Integer", Integer, 9, "9"},
                                      TextCase{"IntegerTruncates", Integer, -9.7f, "-9"},
                                      TextCase{"SignedPercent", SignedPercentInteger, 5, "+5%"},
                                      TextCase{"SignedNegative", Signed, -1.5f, "-1.50"},
                                      TextCase{"SignedZero", Signed, 0, "+0.00"},
                                      TextCase{"Midnight", TwelveHour, 0, "12:00 AM"},
                                      TextCase{"Noon", TwelveHour, 1200, "12:00 PM"},
                                      TextCase{"Afternoon", TwelveHour, 1315, "01:15 PM"},
                                      TextCase{"Morning", TwelveHour, 945, "09:45 AM"},
                                      TextCase{"DayClock", TwentyFourHour, 1215, "12:15"},
                                      TextCase{"DecimalNaN", Nothing, kNaN, "NaN"},
                                      TextCase{"DecimalInf", Nothing, kInf, "Inf"},
                                      TextCase{"IntegerNaNIsZero", Integer, kNaN, "0"},
                                      TextCase{"IntegerSaturatesHigh", Integer, 1e20f, "2147483647"},
                                      TextCase{"IntegerSaturatesLow", Integer, -1e20f, "-2147483648"},
                                      TextCase{"TimeNaNIsMidnight", TwentyFourHour, kNaN, "00:00"}};

// The row method is public because the lambda in the plain TEST below calls it from outside the
// class.
class SpinnerTextRow : public SpinnerTest {
public:
    void ShowsTheValue(const TextCase& c) {
        c.setup(spinner_);
        // A new spinner already stands at 0, so another value goes in first; the cases with value
        // 0 then have to rewrite the text too.
        Spinner::SetValue(spinner_, 7777);
        Spinner::SetValue(spinner_, c.value);
        EXPECT_EQ(Text(), c.text);
    }
};

TEST(SpinnerText, ShowsTheValue) {
    for (const TextCase& c : kSpinnerTextCases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps the modes set by one case, such as percent or time, out
        // of the next.
        testrows::OnFreshFixture<SpinnerTextRow>([&](SpinnerTextRow& row) { row.ShowsTheValue(c); });
    }
}

TEST_F(SpinnerTest, NumbersIgnoreTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    // The French locale is tried only when the German one is missing. A failed setlocale changes
    // nothing, so the skip has nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    Spinner::SetValue(spinner_, 2.5f);
    const std::string shown = Text();
    // A parser that followed the locale would stop at the point and commit 1.
    Commit("1.25");
    const float committed = Spinner::GetValue(spinner_);
    // Restored before the checks, so the comma locale is gone whatever they report.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(shown, "2.50");
    EXPECT_FLOAT_EQ(committed, 1.25f);
}

// A new bound is compared with the other bound's stored value even if that one was never set. A
// range above 0 therefore has to be built from the maximum down, as the second attempt does.
TEST_F(SpinnerTest, BoundsMayNotCross) {
    Spinner::SetMinimum(spinner_, 2);  // above the maximum field (0): refused
    EXPECT_EQ(Spinner::GetFlags(spinner_) & SPF_MINIMUM, 0u);
    Spinner::SetMaximum(spinner_, 10);
    Spinner::SetMinimum(spinner_, 2);
    Spinner::SetMaximum(spinner_, 1);  // below the minimum: refused
    float lo = 0, hi = 0;
    Spinner::GetRange(spinner_, &lo, &hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 10);
    // A crossed pair is refused as a whole: the minimum stays 2 rather than becoming 5.
    Spinner::SetRange(spinner_, 5, 4);  // crossed: refused
    Spinner::GetRange(spinner_, &lo, &hi);
    EXPECT_EQ(lo, 2);
    Spinner::SetValue(spinner_, 50);
    EXPECT_EQ(Spinner::GetValue(spinner_), 10);
    Spinner::SetValue(spinner_, -50);
    EXPECT_EQ(Spinner::GetValue(spinner_), 2);
    // Without the minimum the same -50 that was just raised to 2 is kept as it is.
    Spinner::ClearMinimum(spinner_);
    Spinner::SetValue(spinner_, -50);
    EXPECT_EQ(Spinner::GetValue(spinner_), -50);
}

TEST_F(SpinnerTest, ClickStepsOnceAndAnnounces) {
    Spinner::SetRange(spinner_, 0, 10);
    Spinner::SetStep(spinner_, 1);
    Spinner::SetValue(spinner_, 9);
    Click(true);
    EXPECT_EQ(Spinner::GetValue(spinner_), 10);
    // The braces only pick the codes; the result is in sending order. Press and change-begins come
    // with the button going down. The step is made on release, so the value change follows the
    // second pressed message, whose argument is 0.
    EXPECT_EQ(CodesOf(owner_, {GM_VALUE_CHANGED, GM_VALUE_CHANGE_BEGINS, GM_VALUE_CHANGE_ENDS, GM_SPINNER_PRESSED}),
              (std::vector<int>{GM_SPINNER_PRESSED, GM_VALUE_CHANGE_BEGINS, GM_SPINNER_PRESSED, GM_VALUE_CHANGED,
                                GM_VALUE_CHANGE_ENDS}));
    const auto pressed = SentOf(owner_, GM_SPINNER_PRESSED);
    EXPECT_EQ(pressed[0].args[0], 1);
    EXPECT_EQ(pressed[1].args[0], 0);
    // 10 + 1 is clamped back to 10, yet the release must still end the press and give up the
    // capture, which the next checks prove.
    Click(true);  // at the maximum
    EXPECT_EQ(Spinner::GetValue(spinner_), 10);
    EXPECT_EQ(Text(), "10.00");
    EXPECT_EQ(Spinner::IsPressed(spinner_), 0);
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
    Click(false);
    EXPECT_EQ(Spinner::GetValue(spinner_), 9);
    // The arrows took the focus to the field's Edit on the way.
    EXPECT_EQ(Desktop::GetFocus(desktop_), MLEdit::GetEdit(Spinner::GetField(spinner_)));
    // Reversed, the up arrow subtracts: 9 becomes 8.
    Spinner::SetReversed(spinner_, 1);
    Click(true);
    EXPECT_EQ(Spinner::GetValue(spinner_), 8);
    Spinner::SetIntegerMode(spinner_);
    Spinner::SetValue(spinner_, 9);
    EXPECT_EQ(Text(), "9");
}

// One click from start must give expected, both as hours * 100 + minutes.
struct TimeStep {
    const char* name;
    float start;
    bool up;
    float expected;
};

// Step 15 on the 12-hour clock: over the hour the minutes carry (60 minutes are 100), then the value is aligned to the
// step, up going up and down going down.
const TimeStep kSpinnerTimeCases[] = {
    TimeStep{"ToNoon", 1145, true, 1200},           TimeStep{"CarryThenRoundUp", 1159, true, 1215},
    TimeStep{"BackOverTheHour", 1200, false, 1145}, TimeStep{"CarryThenRoundDown", 1207, false, 1145},
    TimeStep{"StopsAtTheEnd", 2345, true, 2345},    TimeStep{"StopsAtMidnight", 0, false, 0}};

class SpinnerTimeRow : public SpinnerTest {
public:
    // For example 1159 + 15 is 1174; 74 minutes carry to 1214, which is rounded up to 1215.
    // Downwards 1207 - 15 is 1192, which becomes 1152 once the hour is taken back, and is rounded
    // down to 1145. 2345 and 0 are the ends of the range, so those clicks are clamped.
    void ArrowCarriesAndAligns(const TimeStep& c) {
        Spinner::SetStep(spinner_, 15);
        Spinner::SetTimeMode(spinner_);
        Spinner::SetTwelveHour(spinner_, 1);
        Spinner::SetValue(spinner_, c.start);
        Click(c.up);
        EXPECT_EQ(Spinner::GetValue(spinner_), c.expected);
    }
};

TEST(SpinnerTime, ArrowCarriesAndAligns) {
    for (const TimeStep& c : kSpinnerTimeCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SpinnerTimeRow>([&](SpinnerTimeRow& row) { row.ArrowCarriesAndAligns(c); });
    }
}

TEST_F(SpinnerTest, TimeModeShowsTheClockAndIsReadOnly) {
    Spinner::SetStep(spinner_, 15);
    Spinner::SetTimeMode(spinner_);
    Spinner::SetTwelveHour(spinner_, 1);
    float lo = 0, hi = 0;
    // The maximum is the last step of the day, 15 minutes before 24:00, so stepping up never
    // reaches 2400.
    Spinner::GetRange(spinner_, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2345);
    Spinner::SetValue(spinner_, 1145);
    Click(true);
    EXPECT_EQ(Text(), "12:00 PM");
    Glyph* edit = MLEdit::GetEdit(Spinner::GetField(spinner_));
    EXPECT_TRUE(Edit::IsReadOnly(edit));
    // Typed text is not taken in time mode.
    Commit("5");
    EXPECT_EQ(Spinner::GetValue(spinner_), 1200);
}

// With step 0 there is no multiple to align to, so clicks must leave even 1207 alone, and a drag
// adds its pixels times 0.
TEST_F(SpinnerTest, WithoutStepNothingMoves) {
    Spinner::SetValue(spinner_, 1207);  // not on any step
    Spinner::SetTimeMode(spinner_);     // step 0: range [0, 2360]
    Click(true);
    Click(false);
    EXPECT_EQ(Spinner::GetValue(spinner_), 1207);
    int x = 0, y = 0;
    Centre(Spinner::GetUpButton(spinner_), &x, &y);
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    // The press is handled in a frame of its own, so the drag starts from a known point before the
    // first move.
    Frame();
    Move(x, y - 10);
    Move(x, y - 30);
    Post(GM_BUTTON_UP, x, y - 30, 0, 1);
    Frame();
    EXPECT_EQ(Spinner::GetValue(spinner_), 1207);
}

// The value follows the distance from the press: 10 pixels up at 0.5 each add 5 to the starting 1,
// and going back by 4 takes 2 off again. Moving up the screen raises the value.
TEST_F(SpinnerTest, DragMovesByStepPerPixel) {
    Spinner::SetStep(spinner_, 0.5f);
    Spinner::SetValue(spinner_, 1);
    int x = 0, y = 0;
    Centre(Spinner::GetUpButton(spinner_), &x, &y);
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    Frame();
    guitest::Sends().clear();
    Move(x, y - 4);
    Move(x, y - 10);
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 1 + 5);
    EXPECT_EQ(Count(GM_VALUE_CHANGED), 2u);
    Move(x, y - 6);  // back down by 4 pixels
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 1 + 3);
    // The release after a drag does not step.
    Post(GM_BUTTON_UP, x, y - 6, 0, 1);
    Frame();
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 1 + 3);
    // The pointer moving without a press changes nothing.
    Move(x, y - 50);
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 1 + 3);
}

// The arrow's centre is at y 105, so moving to row 0 adds 105, plus one for the pixel above the
// edge: 106. The warp target is in screen coordinates, hence the added screen left and top.
TEST_F(SpinnerTest, DragAtTheScreenEdgeAsksForAWarpAndGoesOn) {
    Spinner::SetStep(spinner_, 1);
    Spinner::SetIntegerMode(spinner_);
    int x = 0, y = 0;
    Centre(Spinner::GetUpButton(spinner_), &x, &y);
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    Frame();
    guitest::Sends().clear();
    Move(x, 0);  // the top edge: the pointer is to jump to the bottom, one pixel above the top counted
    const auto warps = SentOf(owner_, GM_WARP_POINTER);
    ASSERT_EQ(warps.size(), 1u);
    int left = 0, right = 0, top = 0, bottom = 0;
    V3D_GetScreenRect(&left, &right, &top, &bottom);
    EXPECT_EQ(warps[0].args[0], x + left);
    EXPECT_EQ(warps[0].args[1], top + 600 - 1);
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), float(y + 1));
    // The test plays the warped pointer itself. Counting must go on from the bottom row 599, so
    // 589 adds 10 and gives 116; counted from row 0 it would take 589 off.
    Move(x, 589);  // ten more pixels up from the bottom edge
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), float(y + 11));
    EXPECT_EQ(SentOf(owner_, GM_WARP_POINTER).size(), 1u);
}

// Each repeat is one step and one message, so the count of messages gives the value. At least two
// are asked for, which leaves the exact delay and rate open. Unlike after a drag, the release adds
// one more step.
TEST_F(SpinnerTest, HeldArrowRepeatsThenStepsOnRelease) {
    Spinner::SetStep(spinner_, 1);
    Spinner::SetIntegerMode(spinner_);
    int x = 0, y = 0;
    Centre(Spinner::GetDownButton(spinner_), &x, &y);
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    for (int i = 0; i < 6; ++i)
        Frame(100);
    const size_t repeats = Count(GM_VALUE_CHANGED);
    EXPECT_GE(repeats, 2u);
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), -float(repeats));
    Post(GM_BUTTON_UP, x, y, 0, 1);
    Frame();
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), -float(repeats + 1));
}

TEST_F(SpinnerTest, TypedTextIsCommitted) {
    // The maximum goes first, since a minimum of 2 would be refused against the initial maximum of
    // 0.
    Spinner::SetMaximum(spinner_, 100);
    Spinner::SetMinimum(spinner_, 2);
    Glyph* edit = MLEdit::GetEdit(Spinner::GetField(spinner_));
    Desktop::SetFocus(desktop_, edit);
    // Emptied so that the typed characters do not join the text already shown.
    MLEdit::SetText(Spinner::GetField(spinner_), "");
    for (char c : std::string("12.5\r"))
        Post(GM_CHARACTER, 0, uint8_t(c));
    Frame();
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 12.5f);
    EXPECT_EQ(Text(), "12.50");
    // Nothing was cleared since SetUp, so this also shows that setting the bounds and emptying the
    // field announce no value change.
    EXPECT_EQ(CodesOf(owner_, {GM_VALUE_CHANGED, GM_VALUE_CHANGE_BEGINS, GM_VALUE_CHANGE_ENDS}),
              (std::vector<int>{GM_VALUE_CHANGE_BEGINS, GM_VALUE_CHANGED, GM_VALUE_CHANGE_ENDS}));
    // Leaving the field commits as well; text that is no number commits 0, clamped to the minimum.
    MLEdit::SetText(Spinner::GetField(spinner_), "7");
    // Taking the focus away is the only trigger here; no submit is sent.
    Desktop::SetFocus(desktop_, nullptr);
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 7);
    Commit(".");
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 2);
    EXPECT_EQ(Text(), "2.00");
    // A plus sign and a percent sign are accepted although this spinner is in neither signed nor
    // percent mode.
    Commit("+50%");
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 50);
    // With the reads-text flag the value follows the field's text when it is asked for.
    Spinner::SetReadsText(spinner_, 1);
    // No submit and no change of focus follows, so GetValue itself has to read the 33 from the
    // field.
    MLEdit::SetText(Spinner::GetField(spinner_), "33");
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 33);
}

TEST_F(SpinnerTest, NaNValuesAndSteps) {
    Spinner::SetIntegerMode(spinner_);
    Spinner::SetStep(spinner_, 1);
    Spinner::SetValue(spinner_, kNaN);
    // The stored value stays NaN and only the text falls back to 0. NaN is unequal to itself, so
    // isnan is needed here.
    EXPECT_TRUE(std::isnan(Spinner::GetValue(spinner_)));
    EXPECT_EQ(Text(), "0");
    Click(true);  // NaN + 1 is NaN: shown as 0 again
    EXPECT_TRUE(std::isnan(Spinner::GetValue(spinner_)));
    EXPECT_EQ(Text(), "0");
    Spinner::SetStep(spinner_, kNaN);
    Spinner::SetTimeMode(spinner_);  // NaN step: no range, no alignment
    Spinner::SetValue(spinner_, 1170);
    // Called directly, without a click, so no step is added: 1170 is 11 hours and 70 minutes, and
    // the carry alone makes it 1210.
    Spinner::AdjustTime(1, spinner_);
    EXPECT_FLOAT_EQ(Spinner::GetValue(spinner_), 1210);
}

TEST_F(SpinnerTest, CopyKeepsValueAndParts) {
    Spinner::SetIntegerMode(spinner_);
    Spinner::SetValue(spinner_, 42);
    // Class id -1 with a source glyph makes a copy of that glyph.
    Glyph* copy = Glyph::Create(-1, spinner_);
    ASSERT_NE(copy, nullptr);
    // Put under the owner so that it is freed with the desktop's tree.
    Glyph::AppendChild(copy, owner_);
    EXPECT_EQ(Spinner::GetValue(copy), 42);
    // The parts must be the copy's own children; sharing them with the original would leave one
    // spinner with dead pointers when the other is freed.
    for (Glyph* part : {Spinner::GetUpButton(copy), Spinner::GetDownButton(copy), Spinner::GetField(copy)}) {
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->parent, copy);
    }
    // A part taken away is forgotten: the spinner then ignores input instead of touching it.
    Glyph* up = Spinner::GetUpButton(copy);
    Glyph::Free(up);
    EXPECT_EQ(Spinner::GetUpButton(copy), nullptr);
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, 0, 0, 0);
    EXPECT_EQ(Glyph::SendMessage(copy, &press), 1);
    EXPECT_EQ(Spinner::IsPressed(copy), 0);
}

// Both null and a glyph of another class, here the spinner's own field, must pass through the
// setters without effect and get zero or null from the getters.
TEST_F(SpinnerTest, ForeignGlyphsAreIgnored) {
    Glyph* field = Spinner::GetField(spinner_);
    // The cast gives both list elements the same type, without which the braced list has no
    // deducible type.
    for (Glyph* g : {static_cast<Glyph*>(nullptr), field}) {
        Spinner::SetValue(g, 3);
        Spinner::SetTimeMode(g);
        Spinner::AdjustTime(1, g);
        EXPECT_EQ(Spinner::GetValue(g), 0);
        EXPECT_EQ(Spinner::GetField(g), nullptr);
        EXPECT_EQ(Spinner::GetFlags(g), 0u);
    }
}

}  // namespace
