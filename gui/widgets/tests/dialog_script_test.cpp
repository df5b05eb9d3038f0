// Dialog scripts: a resource found among several and built with its geometry, values and text blocks; forms with
// names, tab order and OK/Cancel; tab panels; every failure text from a broken script, with nothing left behind.
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/dialog_script.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tab_panel.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view_ctrl.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"

namespace {

// Lines joined by carriage return and line feed, as scripts are written.
std::string Script(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    // The last line gets its line ending too, so a script never stops in the middle of a line.
    return text;
}

// Each test writes its script to a file in dir_ and builds it from there, so the file reading is
// exercised along with the parsing. The bitmap added in SetUp is there for the PICTURE statement.
class DialogScriptTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        // The base set-up comes first because skin_ belongs to the base, and both the bitmap and
        // the default skin need it ready.
        wtest::SkinTest::SetUp();
        AddBitmap("testpict", 4, 4);
        GlyphClass::SetDefaultSkin(skin_);
        ASSERT_FALSE(dir_.path().empty());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the default skin is class-wide state and must not
        // go on pointing at this fixture's skin once the base has torn down.
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    // Writes the script under one fixed name, so a second call in the same test replaces the first
    // script. With classOverride at -1 the class named in the script stands. A null result is
    // handed back unrecorded, which lets the failure tests check for it; a built root goes into
    // tops_.
    Glyph* Build(const std::string& text, int32_t id, int32_t classOverride = -1) {
        dir_.Write("test.kxr", text);
        Glyph* g = DialogScript::BuildDialogFromFile(dir_.path().c_str(), "test.kxr", id, classOverride, nullptr,
                                                     nullptr, nullptr, nullptr);
        if (g)
            tops_.push_back(g);
        return g;
    }
    // Controls sit in the dialog's client in the order of their statements, so i counts the
    // control statements from 0. A tab panel is not found this way, since it hangs on the dialog
    // itself.
    static Glyph* ClientChild(Glyph* g, int i) { return Glyph::GetChild(Window::GetClient(g), i); }

    os::TempDir dir_{"zx_dlg"};
};

TEST_F(DialogScriptTest, OnlyTheRequestedDialogIsBuiltWithItsGeometryValuesAndTexts) {
    // The first dialog holds a word the parser does not know. The build can only succeed if the
    // body of a resource with another id is passed over without being interpreted.
    const std::string text = Script({
        "/ two dialogs in one script",
        "*(1) First",
        "DIALOG (10,10,0,0)",
        "[",
        "NOSUCHWORD",
        "]",
        "*(1200) Second",
        "DIALOG (300,200,10,20)",
        "[",
        "*(7) slider",
        "SLIDER2 HORIZONTAL (100,10,5,5) (0,10,15)",
        "LISTBOX2 (100,60,5,20)",
        "{",
        "  alpha",
        "",
        "beta",
        "gamma",
        "}",
        "MLEDIT2 (100,60,5,90)",
        "{",
        "one",
        "two",
        "three",
        "}",
        "PICTURE whatever it says",
        "(4,4,0,0)",
        "SPINNER (60,20,5,160) (0,10,2.5,0.5)",
        "]",
    });
    Glyph* dlg = Build(text, 1200);
    ASSERT_NE(dlg, nullptr) << DialogScript::GetLastError();
    // The error text is reached without any glyph and belongs to no one dialog, so a successful
    // build has to leave it empty.
    EXPECT_STREQ(DialogScript::GetLastError(), "");
    EXPECT_EQ(Glyph::GetClassId(dlg), DialogClassId);
    // Script geometry reads width, height, x, y: (300,200,10,20) is a dialog of 300 by 200 at 10,
    // 20.
    EXPECT_EQ(std::vector<int32_t>({dlg->width, dlg->height, dlg->x, dlg->y}),
              std::vector<int32_t>({300, 200, 10, 20}));
    EXPECT_EQ(dlg->parent, nullptr);

    Glyph* slider = ClientChild(dlg, 0);
    ASSERT_TRUE(Glyph::IsOfClass(SliderClassId, slider));
    EXPECT_EQ(Glyph::GetControlId(slider), 7);
    // HORIZONTAL in the script comes out as orientation 1.
    EXPECT_EQ(ScrollBar::GetOrientation(slider), 1);
    // The value 15 went in before the range 0..10 (the other way round the bar would have cut it to 10).
    int32_t max = 0, min = 0;
    // This call hands back the maximum first, then the minimum; swapping the two arguments would
    // still compile.
    ScrollBar::GetRange(slider, &max, &min);
    EXPECT_EQ(std::vector<int32_t>({min, max, ScrollBar::GetValue(slider)}), std::vector<int32_t>({0, 10, 15}));

    Glyph* list = ClientChild(dlg, 1);
    // The block has four lines between its braces, but the empty one makes no row.
    ASSERT_EQ(ListBox::GetRowCount(list), 3);
    EXPECT_STREQ(String::GetText(ListBox::GetFirstCell(list, 0)), "alpha") << "leading blanks skipped";
    Glyph* ml = ClientChild(dlg, 2);
    char buffer[64] = {};
    // The text takes 5 + 5 + 7 = 17 characters with its line ends, well inside the buffer.
    MLEdit::GetText(ml, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "one\r\ntwo\r\nthree\r\n") << "three lines, each ended (the Edit writes line ends as CR LF)";
    Glyph* picture = ClientChild(dlg, 3);
    EXPECT_NE(Picture::GetPicture(picture), nullptr) << "always testpict";
    Glyph* spinner = ClientChild(dlg, 4);
    float lo = 0, hi = 0;
    // Minimum first here, the opposite of ScrollBar::GetRange.
    Spinner::GetRange(spinner, &lo, &hi);
    // The script gives minimum, maximum, value, step, while this list puts the step 0.5 before the
    // value 2.5. Both are exact in binary, so comparing with == is sound.
    EXPECT_EQ(std::vector<float>({lo, hi, Spinner::GetStep(spinner), Spinner::GetValue(spinner)}),
              std::vector<float>({0.0f, 10.0f, 0.5f, 2.5f}));
}

TEST_F(DialogScriptTest, AFormKnowsItsNamesTabOrderAndButtonsAndAnOverrideClassComesFirst) {
    // A label runs to the end of its line and may hold blanks, so the geometry of a labelled
    // control starts on the next line. The TAB list deliberately differs from the order of the
    // statements, where remember comes before ok.
    const std::string text = Script({
        "*(5) Login",
        "FORM (300,200,0,0)",
        "[",
        "*(11) user",
        "SLEDIT (100,20,10,10)",
        "*(12) remember",
        "CHECKBOX Remember me",
        "(100,20,10,40)",
        "*(13) ok",
        "OKBUTTON OK",
        "(60,20,10,70)",
        "*(14) cancel",
        "CANCELBUTTON Cancel",
        "(60,20,80,70)",
        "TAB user ok remember cancel ENDTAB",
        "]",
    });
    Glyph* form = Build(text, 5);
    ASSERT_NE(form, nullptr) << DialogScript::GetLastError();
    EXPECT_EQ(Glyph::GetControlId(Form::FindControlByName(form, "remember")), 12);
    EXPECT_EQ(Form::FindControlByName(form, "Remember"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(Form::GetOkButton(form), Form::FindControlByName(form, "ok"));
    EXPECT_EQ(Form::GetCancelButton(form), Form::FindControlByName(form, "cancel"));
    // Buttons (the check box is one) are stops without a glyph; the edit field is entered by its inner view.
    std::vector<std::string> stops;
    std::vector<Glyph*> glyphs;
    for (V3DLISTNODE* n = Form::GetTabStops(form)->head; n; n = n->next) {
        stops.push_back(n->name);
        glyphs.push_back(static_cast<Glyph*>(n->data));
    }
    // The order of the TAB statement, not the order in which the controls were made.
    EXPECT_EQ(stops, std::vector<std::string>({"user", "ok", "remember", "cancel"}));
    EXPECT_EQ(glyphs[0], MLEdit::GetEdit(Form::FindControlByName(form, "user")));
    EXPECT_EQ(glyphs[1], nullptr);

    // A Form derives from Dialog: an override of a Dialog statement makes the first glyph a Form.
    Glyph* dlg = Build(Script({"*(6) D", "DIALOG (50,50,0,0)", "[", "]"}), 6, FormClassId);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Glyph::GetClassId(dlg), FormClassId);
    // Button does not derive from Dialog, so the override is ignored and the class of the
    // statement is kept.
    EXPECT_EQ(DialogScript::ClassOrOverride(DialogClassId, ButtonClassId), DialogClassId);
}

TEST_F(DialogScriptTest, ATabPanelGetsItsPagesHiddenAndItsSharedControls) {
    // The shared button stands before both pages, because its place in the block decides whether
    // it belongs to the panel as a whole.
    const std::string text = Script({
        "*(9) Tabs",
        "DIALOG (300,260,0,0)",
        "[",
        "TABPANEL (280,220,5,5)",
        "[",
        "*(21) shared",
        "BUTTON Apply",
        "(60,20,10,190)",
        "*(22) first",
        "TABPAGE General",
        "(270,180,0,0)",
        "*(23) second",
        "TABPAGE Advanced settings",
        "(270,180,0,0)",
        "]",
        "]",
    });
    Glyph* dlg = Build(text, 9);
    ASSERT_NE(dlg, nullptr) << DialogScript::GetLastError();
    // A container joins its parent itself, not the parent's client.
    Glyph* panel = Glyph::ChildrenLast(dlg);
    ASSERT_NE(TabPanel::Data(panel), nullptr);
    ASSERT_EQ(TabPanel::GetPageCount(panel), 2);
    Glyph* p0 = TabPanel::GetPage(panel, 0);
    Glyph* p1 = TabPanel::GetPage(panel, 1);
    // Even the first page starts hidden; building the panel selects none.
    EXPECT_FALSE(Glyph::TestFlag(p0, GF_SHOWN));
    // The script asks for y 0, but the page is moved down below its tab button, with one pixel
    // between.
    EXPECT_EQ(p0->y, TabPage::GetTabHeight(p0) + 1);
    EXPECT_EQ(TabPanel::GetControlCount(panel), 1) << "only what precedes the first page is shared";
    EXPECT_EQ(TabPage::GetTabButton(p0)->width, 70) << "7 characters: 50 at least, else 10 each";
    // 17 characters, the blank included, at 10 each.
    EXPECT_EQ(TabPage::GetTabButton(p1)->width, 170);
    // The first button's width of 70 plus one pixel.
    EXPECT_EQ(TabPage::GetTabButton(p1)->x, 71);
    EXPECT_EQ(Glyph::GetControlId(p1), 23);
}

// One broken script: lines holds what follows the resource header, which the test row adds itself,
// and error is the whole expected text.
struct BrokenCase {
    const char* name;
    std::vector<std::string> lines;
    const char* error;
};

// Must stay above the table, which copies it during static initialisation; within one source file
// that runs in order of definition.
const std::string kLong(120, 'x');

// Most rows leave out one item: Geometry has three numbers of four, SliderValues two of three,
// SpinnerValues three of four. NotFound is a sound script that fails through the id asked for. In
// MLEditOverflow two lines take 2 * 121 = 242 characters with their line feeds and still fit in
// 254; the third does not.
const BrokenCase kDialogScriptErrorTestCases[] = {
    BrokenCase{"IdNumber", {"DIALOG (10,10,0,0)", "[", "*x name", "]"}, "ID number missing"},
    BrokenCase{"IdName", {"DIALOG (10,10,0,0)", "[", "*(4)", "]"}, "ID name missing"},
    BrokenCase{"NotFound", {"DIALOG (10,10,0,0)", "[", "]"}, "Resource ID not found"},
    BrokenCase{"Label", {"DIALOG (10,10,0,0)", "[", "BUTTON", "(10,10,0,0)", "]"}, "Label is missing"},
    BrokenCase{"Geometry", {"DIALOG (10,10,0)", "[", "]"}, "Size and/or position information missing"},
    BrokenCase{"ListHeight", {"DIALOG (10,10,0,0)", "[", "COMBOBOX x", "]"}, "List Box Height information missing"},
    BrokenCase{"RadioGroup",
               {"DIALOG (10,10,0,0)", "[", "RADIOBUTTON2 Pick", "(10,10,0,0)", "]"},
               "Radio button group information missing"},
    BrokenCase{"SliderValues",
               {"DIALOG (10,10,0,0)", "[", "SLIDER2 VERTICAL (10,10,0,0) (0,10)", "]"},
               "Min, max and/or value information missing"},
    BrokenCase{"SpinnerValues",
               {"DIALOG (10,10,0,0)", "[", "SPINNER (10,10,0,0) (0,10,5)", "]"},
               "Min, max, value and/or delta information missing"},
    BrokenCase{"ThemeName", {"DIALOG (10,10,0,0)", "THEME ../skin.mtl", "[", "]"}, "Theme information missing"},
    BrokenCase{"EndTab", {"FORM (10,10,0,0)", "[", "TAB a b"}, "Missing ENDTAB"},
    BrokenCase{"MLEditOverflow",
               {"DIALOG (10,10,0,0)", "[", "MLEDIT2 (10,10,0,0)", "{", kLong, kLong, kLong, "}", "]"},
               "MLEdit buffer overflow"},
    BrokenCase{"EndOfFile", {"DIALOG (10,10,0,0)", "[", "BUTTON Go", "(10,10,0,0)"}, "File format incorrect"},
    BrokenCase{"TabOutsideAForm", {"DIALOG (10,10,0,0)", "[", "TAB name ENDTAB", "]"}, "Unknown parse symbol"},
    BrokenCase{"Syntax", {"DIALOG (10,10,0,0)", "[", "VERTICAL", "]"}, "test.kxr (line 4): syntax error"}};

class DialogScriptErrorTestRow : public DialogScriptTest {
public:
    void ABrokenScriptFailsWithItsTextAndLeavesNothingBehind(const BrokenCase& c) {
        std::vector<std::string> lines = {"*(3) Broken"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // The header declares id 3; asking for 4 is what makes the NotFound row fail.
        const int32_t id = std::string(c.error) == "Resource ID not found" ? 4 : 3;
        EXPECT_EQ(Build(Script(lines), id), nullptr);
        EXPECT_EQ(std::string(DialogScript::GetLastError()), c.error);
    }
};

TEST(DialogScriptErrorTest, ABrokenScriptFailsWithItsTextAndLeavesNothingBehind) {
    for (const BrokenCase& c : kDialogScriptErrorTestCases) {
        // All rows share one TEST, so the trace is what names the row in a failure message.
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<DialogScriptErrorTestRow>(
            [&](DialogScriptErrorTestRow& row) { row.ABrokenScriptFailsWithItsTextAndLeavesNothingBehind(c); });
    }
}

TEST_F(DialogScriptTest, AnMLEditBlockTakes254CharactersAndLooseControlsAreFreed) {
    // 253 characters and a line feed fill the buffer exactly.
    const std::string exact(253, 'y');
    // The script ends the line with CR LF, yet only the line feed counts towards the 254; one more
    // character would overflow.
    Glyph* dlg = Build(Script({"*(2) Fit", "DIALOG (10,10,0,0)", "[", "MLEDIT2 (10,10,0,0)", "{", exact, "}", "]"}), 2);
    ASSERT_NE(dlg, nullptr) << DialogScript::GetLastError();

    // A control before the dialog is the result; the dialog after it, attached to nothing, is freed.
    Glyph* first = Build(Script({"*(8) Loose", "BUTTON Go", "(10,10,0,0)", "DIALOG (10,10,0,0)", "[", "]"}), 8);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Glyph::GetClassId(first), ButtonClassId);
}

// The same kind of error makes BuildDialogFromFile return null, as the Syntax row shows.
// BuildDialog instead returns the partly built dialog and still sets the error text, so a caller
// cannot take a non-null result as proof of a clean script.
TEST_F(DialogScriptTest, TheMainScriptKeepsWhatItBuiltBeforeASyntaxError) {
    dir_.Write(kMainDialogScript, Script({"*(3) Main", "DIALOG (40,30,0,0)", "[", "HORIZONTAL", "]"}));
    // BuildDialog takes no directory, so the temporary one is pushed on the search path for the
    // main script to be found there.
    VF_PushPath((dir_.path() + "/").c_str(), nullptr);
    Glyph* dlg = DialogScript::BuildDialog(3);
    // Popped before the assertion, which leaves the test at once on failure and would otherwise
    // leave the path in place for later tests.
    VF_PopPath();
    ASSERT_NE(dlg, nullptr);
    // Done by hand because this dialog did not come through Build.
    tops_.push_back(dlg);
    EXPECT_EQ(std::string(DialogScript::GetLastError()), "Zentrix.kxr (line 4): syntax error");
    EXPECT_EQ(dlg->width, 40);
}

}  // namespace
