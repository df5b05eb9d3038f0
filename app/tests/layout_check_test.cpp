// The layout check on windows built on a desktop with the fixed fake glyphs: what it reports as cut or off the
// screen, and what it lets be (text that fits, a label scrolled out of view, a text field's own text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/layout_check.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"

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
        if (c.reported) {
            ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "" : faults[0]);
            EXPECT_TRUE(Names(faults, c.reported)) << faults[0];
        } else {
            EXPECT_TRUE(faults.empty()) << faults[0];
        }
        GameWindow::DestroyAllWindows();
    }
}

}  // namespace
