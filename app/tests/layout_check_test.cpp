// The layout check on windows built on a desktop with the fixed fake glyphs: what it reports as cut or off the
// screen (a label wider than its box, a wrapped label's row below it, an item slot without its item's icon), what it
// lets be (text that fits, a label scrolled out of view, a text field's own text), and the contrast ratio it reads
// drawn labels with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/layout_check.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "ui/items/item_slot.h"

namespace {

constexpr int kCheckScreenW = 1024, kCheckScreenH = 768;

class LayoutCheck : public gwtest::WindowTest {
protected:
    // A window of a 200 x 100 client at (x, y) holding one label of the given box and text at (lx, ly), checked on a
    // screen of screenW x screenH (building keeps windows on the fixture's own screen, so a smaller one is given).
    std::vector<std::string> OneLabel(int x, int y, int labelWidth, int lx, int ly, const char* text, int screenW,
                                      int screenH) {
        gwtest::TestWindow* w = Build(0, x, y, 200, 100, "Window");
        EXPECT_NE(CreateControl(w->client, StringClassId, labelWidth, 16, lx, ly, 7, text, nullptr, nullptr), nullptr);
        return layoutcheck::CutOrOffScreen(desktop_, screenW, screenH);
    }
    static bool Names(const std::vector<std::string>& faults, const std::string& part) {
        for (const std::string& f : faults)
            if (f.find(part) != std::string::npos)
                return true;
        return false;
    }
    // One fault, naming the part, when a part is given; none otherwise.
    static void ExpectOnly(const std::vector<std::string>& faults, const char* part) {
        if (part) {
            ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "" : faults[0]);
            EXPECT_TRUE(Names(faults, part)) << faults[0];
        } else {
            EXPECT_TRUE(faults.empty()) << faults[0];
        }
    }
};

TEST_F(LayoutCheck, ReportsCutLabelsAndWindowsPastTheScreenOnly) {
    struct Case {
        const char* name;
        int x, y, labelWidth, lx, ly;
        const char* text;
        int screenW, screenH;
        const char* reported;  // a part of the one line expected, null for none
    };
    const Case cases[] = {
        {"a short label in a wide box", 10, 10, 150, 4, 4, "Back", kCheckScreenW, kCheckScreenH, nullptr},
        {"a label wider than its box", 10, 10, 30, 4, 4, "Show Achievement Notifications", kCheckScreenW, kCheckScreenH,
         "Show Achievement"},
        {"a label running past its window's client", 10, 10, 190, 120, 4, "Mouse Double-Click Speed:", kCheckScreenW,
         kCheckScreenH, "Mouse Double-Click"},
        {"a label scrolled below its window's client", 10, 10, 150, 4, 300, "Curren", kCheckScreenW, kCheckScreenH,
         nullptr},
        {"a window past the screen's right edge", 10, 10, 150, 4, 4, "Back", 150, kCheckScreenH,
         "past the 150x768 screen"},
        {"a window past the screen's bottom", 10, 10, 150, 4, 4, "Back", kCheckScreenW, 80, "past the 1024x80 screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> faults =
            OneLabel(c.x, c.y, c.labelWidth, c.lx, c.ly, c.text, c.screenW, c.screenH);
        ExpectOnly(faults, c.reported);
        GameWindow::DestroyAllWindows();
    }
}

}  // namespace

namespace {

// A Label 100 wide of a word-wrapped text twice as wide as that: with room for one row its second row is cut, with
// room for all its rows nothing is.
TEST_F(LayoutCheck, ReportsARowOfAWrappedLabelBelowItsBox) {
    const char* text = "Carry the wardens' supplies to the watchtower and choose your pay.";
    struct Case {
        const char* name;
        int rowsOfRoom;
        bool reported;
    };
    const Case cases[] = {{"room for one row", 1, true}, {"room for every row", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gwtest::TestWindow* w = Build(0, 10, 10, 200, 200, "Window");
        Glyph* label = CreateControl(w->client, LabelClassId, 100, 16, 4, 4, 7, "", nullptr, nullptr);
        ASSERT_NE(label, nullptr);
        Edit::SetWordWrap(label, 1);
        Edit::SetText(label, text);
        Glyph* line = Edit::GetLine(label, 0);
        ASSERT_NE(line, nullptr);
        const int32_t rowHeight = String::GetRuns(line, nullptr) ? String::GetRuns(line, nullptr)[0].lineHeight : 0;
        ASSERT_GT(rowHeight, 0);
        Glyph::Resize(label, 100, rowHeight * c.rowsOfRoom);
        int32_t runs = 0;
        String::GetRuns(line, &runs);
        ASSERT_GE(runs, 2) << "the text wraps into rows";
        const std::vector<std::string> faults = layoutcheck::CutOrOffScreen(desktop_, kCheckScreenW, kCheckScreenH);
        EXPECT_EQ(Names(faults, "row 2"), c.reported) << (faults.empty() ? "" : faults[0]);
        GameWindow::DestroyAllWindows();
    }
}

// A window that fits the screen while a part of it does not: a page taller than the room left below the window's top
// (the window itself ends above the screen's bottom), a row laid out below it, and a plain band stretched past the
// screen that holds nothing. The parts that hold labels or controls are reported, the band is not, and below a
// scrolling control only the control's own box counts.
TEST_F(LayoutCheck, ReportsPartsOfAFittingWindowPastTheScreen) {
    constexpr int kShortScreen = 160;
    struct Case {
        const char* name;
        int32_t classId;
        int y, height;
        const char* label;     // a label inside the part, null for none
        const char* reported;  // a part of the one line expected, null for none
    };
    const Case cases[] = {
        {"a page of the client running past the screen's bottom", ViewClassId, 4, 180, "General", "part \"General\""},
        {"a row of the page below the screen", ViewClassId, 150, 40, "Upright", "part \"Upright\""},
        {"a page that fits", ViewClassId, 4, 60, "General", nullptr},
        {"a band past the screen holding nothing", ViewClassId, 4, 600, nullptr, nullptr},
        {"a scrolling list whose rows run on below it", ViewCtrlClassId, 4, 60, "Sit", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gwtest::TestWindow* w = Build(0, 10, 10, 200, 100, "Window");
        ASSERT_LT(w->glyph->absY + w->glyph->height, kShortScreen) << "the window itself fits";
        Glyph* part = CreateControl(w->client, c.classId, 190, c.height, 2, c.y, 9, nullptr, nullptr, nullptr);
        ASSERT_NE(part, nullptr);
        Glyph* holder = c.classId == ViewCtrlClassId ? ViewCtrl::GetView(part) : part;
        if (c.label) {
            ASSERT_NE(CreateControl(holder, StringClassId, 100, 16, 2, c.classId == ViewCtrlClassId ? 300 : 2, 7,
                                    c.label, nullptr, nullptr),
                      nullptr);
        }
        const std::vector<std::string> faults = layoutcheck::CutOrOffScreen(desktop_, kCheckScreenW, kShortScreen);
        ExpectOnly(faults, c.reported);
        GameWindow::DestroyAllWindows();
    }
}

// An item slot that holds an item shows its icon: one without a picture is reported, with its picture it is not, and
// an empty slot never is.
TEST_F(LayoutCheck, ReportsAnItemSlotHoldingAnItemWithoutItsIcon) {
    gwtest::TestWindow* w = Build(0, 10, 10, 200, 100, "Window");
    V3DBITMAP* ropeIcon = AddBitmap("rope_icon", 48, 48);
    ItemSlot empty(w->client, 4, 4, 1);
    ItemSlot rope(w->client, 60, 4, 2);
    rope.record.baseId = 1601;
    rope.record.SetName("Rope");
    Glyph::Show(rope.icon, 1);
    std::vector<std::string> faults = layoutcheck::CutOrOffScreen(desktop_, kCheckScreenW, kCheckScreenH);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(Names(faults, "item slot of \"Rope\"")) << faults[0];
    // Hidden for want of a picture, the slot still holds the item where the player looks for it.
    Glyph::Show(rope.icon, 0);
    EXPECT_EQ(layoutcheck::CutOrOffScreen(desktop_, kCheckScreenW, kCheckScreenH).size(), 1u);
    Picture::SetPicture(rope.icon, ropeIcon);
    Glyph::Show(rope.icon, 1);
    faults = layoutcheck::CutOrOffScreen(desktop_, kCheckScreenW, kCheckScreenH);
    EXPECT_TRUE(faults.empty()) << faults[0];
}

// A grid's slot stands whole where it is shown: one cut at its side by the client that holds it is reported (no scroll
// of the grid brings its other part into view), one wholly inside is not, nor one scrolled wholly out of view.
TEST_F(LayoutCheck, ReportsAGridSlotCutAtItsSide) {
    struct Case {
        const char* name;
        int x, y;
        bool reported;
    };
    const Case cases[] = {{"a second column past the client's right side", 170, 4, true},
                          {"a slot inside the client", 100, 4, false},
                          {"a slot scrolled out of view below", 170, 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gwtest::TestWindow* w = Build(0, 10, 10, 200, 100, "Window");
        {
            InventorySlot slot(0, 3, w->client, c.x, c.y, 1, 0);
            const std::vector<std::string> faults = layoutcheck::CutOrOffScreen(desktop_, kCheckScreenW, kCheckScreenH);
            EXPECT_EQ(Names(faults, "item slot 3"), c.reported) << (faults.empty() ? "" : faults[0]);
        }
        GameWindow::DestroyAllWindows();
    }
}

// The contrast of two colours as readable-text guidance computes it: from the colours' relative luminances, each plus
// 0.05, the larger over the smaller.
TEST(LayoutContrast, RatioOfTheColoursLuminances) {
    struct Case {
        uint32_t a, b;
        double ratio;
    };
    const Case cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 21.0},  // black on white
        {0xFF777777u, 0xFF777777u, 1.0},   // a colour on itself
        {0xFF767676u, 0xFFFFFFFFu, 4.54},  // the grey that just passes for body text on white
        {0xFFFFFFFFu, 0xFFAAB0C0u, 2.17},  // white on the sample skin's light slot grey
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(layoutcheck::ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " " << c.b;
        EXPECT_NEAR(layoutcheck::ContrastRatio(c.b, c.a), c.ratio, 0.01);
    }
}

}  // namespace
