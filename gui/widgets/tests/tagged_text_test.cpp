// The tagged text of forms and tab pages: every saved class written and read back, the radio and SLEdit rules,
// multi-line values, the failures and their texts; the tab panel switching pages with its shared controls; a form's
// OK, Cancel and Tab key.
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/tab_panel.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_constants.h"

namespace {

// Saves a form's controls as tagged text and reads them back, then drives form and tab panel by
// messages. SetUp builds one form for each test; Add puts a control into its client and enters the
// name in the form's name list under the same id, which ties an element's name to a control. Write
// keeps the return code in result_ and hands back the text, so a test checks both after one call.
// The tests of OK, Cancel and tabs send the click messages themselves, with the button as first
// argument.
class TaggedTextTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        form_ = New(FormClassId, desktop_, 0, 0, 400, 400);
        client_ = Window::GetClient(form_);
        ASSERT_NE(client_, nullptr);
    }
    // A control of a class in the form's client, named and numbered.
    Glyph* Add(int32_t classId, const char* name, int32_t id, int32_t y) {
        // The id is given twice, to the control and to its name entry. With a null name there is
        // no entry, which is how the tests get a control that cannot be named in the text.
        Glyph* g = New(classId, client_, 0, y, 100, 20);
        Glyph::SetControlId(g, id);
        if (name)
            V3D_ListAddTail(Form::GetNameList(form_), name, id, nullptr);
        return g;
    }
    std::string Write(int32_t size = 1024) {
        // The '#' filling means that the returned string ends in the right place only if WriteData
        // wrote its own terminating zero.
        std::vector<char> out(size_t(size), '#');
        char error[64] = {};
        result_ = Form::WriteData(form_, error, out.data(), size, sizeof error);
        // This holds for a result of 1 too: running out of room stops the writing but gives no
        // error text.
        EXPECT_STREQ(error, "");
        return out.data();
    }
    // Serves the SLEdit and MaskSLEdit controls as well as the MLEdit, since the tests read them
    // with the same call.
    static std::string Text(Glyph* ml) {
        char buffer[300] = {};
        MLEdit::GetText(ml, buffer, sizeof buffer);
        return buffer;
    }

    Glyph* form_ = nullptr;
    Glyph* client_ = nullptr;
    // Neither 0 nor 1, the two results the tests expect, so a check made before Write has run
    // fails.
    int32_t result_ = -1;
};

TEST_F(TaggedTextTest, EverySavedClassIsWrittenAndReadBack) {
    Glyph* combo = Add(ComboboxClassId, "combo", 1, 0);
    for (const char* row : {"a", "b", "c"})
        ListBox::AddTextRow(Combobox::GetListBox(combo), row);
    // Selects "c"; the text carries the row's index, 2, and not its caption.
    ListBox::SetRowSelected(Combobox::GetListBox(combo), 2, 1);
    Glyph* check = Add(CheckBoxClassId, "check", 2, 20);
    CheckBox::SetChecked(check, 1);
    Glyph* r1 = Add(RadioButtonClassId, "r1", 3, 40);
    // Stays unchecked and so has no element in the text, while an unchecked check box is written
    // as 0.
    Glyph* r2 = Add(RadioButtonClassId, "r2", 4, 60);
    CheckBox::SetChecked(r1, 1);
    Glyph* ml = Add(MLEditClassId, "ml", 5, 80);
    MLEdit::SetText(ml, "first\nsecond");
    Glyph* sl = Add(SLEditClassId, "sl", 6, 100);
    MLEdit::SetText(sl, "hello");
    Glyph* mask = Add(MaskSLEditClassId, "mask", 7, 120);
    MLEdit::SetText(mask, "123");
    Glyph* slider = Add(SliderClassId, "slider", 8, 140);
    ScrollBar::SetRange(slider, 10, 0);
    ScrollBar::SetValue(slider, 7);
    Glyph* spin = Add(SpinnerClassId, "spin", 9, 160);
    Spinner::SetRange(spin, 0.0f, 10.0f);
    // 2.5 is exact in binary, so the expected text needs no allowance for rounding.
    Spinner::SetValue(spin, 2.5f);
    Add(PictureClassId, nullptr, 10, 180);  // not a saved class: needs no name

    const std::string text = Write();
    EXPECT_EQ(result_, 0);
    // The elements follow the order in which the controls were added. The line break inside ml is
    // written as a bare "\n", although MLEdit::GetText returns "\r\n" below.
    EXPECT_EQ(text,
              "\n<combo>2</combo>\n<check>1</check>\n<r1>1</r1>\n<ml>first\nsecond</ml>\n<sl>hello</sl>"
              "\n<mask>123</mask>\n<slider>7</slider>\n<spin>2.5</spin>");

    // The controls are moved away from their saved values first; otherwise a value that was never
    // applied would look as if it had been read back.
    ListBox::SetRowSelected(Combobox::GetListBox(combo), 0, 1);
    CheckBox::SetChecked(check, 0);
    CheckBox::SetChecked(r1, 0);
    CheckBox::SetChecked(r2, 1);
    MLEdit::SetText(ml, "");
    MLEdit::SetText(sl, "typed");
    MLEdit::SetText(mask, "");
    ScrollBar::SetValue(slider, 1);
    char error[64] = {};
    // The text still holds the sl and slider elements, so a result of 0 also shows that elements
    // which are not applied are accepted without an error.
    EXPECT_EQ(Form::ReadData(text.c_str(), form_, error, sizeof error), 0) << error;
    EXPECT_EQ(ListBox::GetSelectedIndex(Combobox::GetListBox(combo)), 2);
    EXPECT_EQ(CheckBox::IsChecked(check), 1);
    EXPECT_EQ(CheckBox::IsChecked(r1), 1);
    EXPECT_EQ(Text(ml), "first\r\nsecond") << "two lines again";
    EXPECT_EQ(Text(sl), "typed") << "an SLEdit value is read, not applied";
    EXPECT_EQ(Text(mask), "123");
    EXPECT_EQ(ScrollBar::GetValue(slider), 1) << "a slider value is read, not applied";
}

TEST_F(TaggedTextTest, WritingStopsWhereANameOrTheRoomRunsOut) {
    Glyph* a = Add(CheckBoxClassId, "a", 1, 0);
    Add(CheckBoxClassId, "bb", 2, 20);
    CheckBox::SetChecked(a, 1);
    // "\n<a>1</a>" is 9 characters: the first element needs 1 + 2 + 6 < size, the second 1 + 4 + 9 + 6 < size.
    EXPECT_EQ(Write(10), "\n<a>1</a>");
    EXPECT_EQ(result_, 1) << "the second element did not fit";
}

TEST_F(TaggedTextTest, FailuresAndTheirTexts) {
    Add(CheckBoxClassId, "a", 1, 0);
    // Comes second on purpose: the failure happens after one element is already in the buffer.
    Add(CheckBoxClassId, nullptr, 2, 20);
    char out[64] = {};
    char error[64] = {};
    EXPECT_EQ(Form::WriteData(form_, error, out, sizeof out, sizeof error), 1) << "a saved control without a name";
    EXPECT_STREQ(error, "");
    EXPECT_STREQ(out, "\n<a>0</a>") << "what was written stays";

    struct Case {
        const char* text;
        // An empty text means that the read has to succeed; the loop derives the expected result
        // from it.
        const char* error;
    };
    const Case cases[] = {
        {"\n<a>1</a>\nstray", "Unknown parse symbol"}, {"\n<a>1", "ID name missing"}, {"\n<a", "ID name missing"},
        {"\n<nosuch>1</nosuch>", "Cannot find glyph"}, {"\nDIALOG <a>1</a>", ""},  // keywords between elements are
                                                                                   // skipped
    };
    for (const Case& c : cases) {
        // A fresh zeroed buffer for each case, since a message left by the case before would hide
        // one that was not written.
        char e[64] = {};
        EXPECT_EQ(Form::ReadData(c.text, form_, e, sizeof e), c.error[0] ? 1 : 0) << c.text;
        EXPECT_STREQ(e, c.error) << c.text;
    }
    // The message has 15 characters, so one byte is missing for its terminating zero. The result
    // is 1 all the same: a caller has to go by the result and not by the text.
    char small[15] = {};
    EXPECT_EQ(TabPage::WriteData(small, nullptr, out, sizeof out, sizeof small), 1);
    EXPECT_STREQ(small, "") << "\"Invalid tabPage\" needs 16 bytes";
    char fits[16] = {};
    EXPECT_EQ(TabPage::WriteData(fits, nullptr, out, sizeof out, sizeof fits), 1);
    EXPECT_STREQ(fits, "Invalid tabPage");
    // The desktop is no form. The buffer still holds the message of the call before, and that is
    // what the next check finds, because this call's own message is too long for 16 bytes.
    EXPECT_EQ(Form::WriteData(desktop_, fits, out, sizeof out, sizeof fits), 1);
    EXPECT_STREQ(fits, "Invalid tabPage") << "an error that does not fit leaves the buffer as it was";

    // A long text is read whole: the last of many elements is applied.
    std::string longText;
    // 60 elements of 9 characters make 540 before the last one. They set the box to 0, undoing
    // what the cases above left, so only reading through to the end gives 1.
    for (int i = 0; i < 60; ++i)
        longText += "\n<a>0</a>";
    longText += "\n<a>1</a>";
    EXPECT_EQ(Form::ReadData(longText.c_str(), form_, error, sizeof error), 0);
    EXPECT_EQ(CheckBox::IsChecked(Form::FindControlByName(form_, "a")), 1);
}

TEST_F(TaggedTextTest, OkAndCancelHideTheFormWithTheirResultAndTabSkipsButtonStops) {
    Glyph* user = Add(SLEditClassId, "user", 1, 0);
    Glyph* ok = Add(ButtonClassId, "ok", 2, 20);
    Glyph* pass = Add(SLEditClassId, "pass", 3, 40);
    Glyph* cancel = Add(ButtonClassId, "cancel", 4, 60);
    Form::SetOkButton(form_, ok);
    Form::SetCancelButton(form_, cancel);
    // Buttons and edits alternate in the list, so a walk that did not skip the buttons would show
    // at the first key.
    for (const char* name : {"user", "ok", "pass", "cancel"})
        Form::AddTabStop(form_, name);
    EXPECT_EQ(Form::GetResult(form_), 0);
    ASSERT_EQ(Form::GetTabStops(form_)->count, 4);
    // For an edit control the list holds the inner edit, the glyph that takes the focus, and not
    // the control itself.
    EXPECT_EQ(Form::GetTabStops(form_)->head->data, MLEdit::GetEdit(user));

    Desktop::SetFocus(desktop_, MLEdit::GetEdit(user));
    std::vector<Glyph*> walk;
    for (int i = 0; i < 3; ++i) {
        // As typed: the desktop hands the key to the focus, from which it climbs to the form.
        GlyphMessage tab = MakeMessage(GM_KEY_DOWN, 0, kKeyTab);
        Desktop::PostEvent(desktop_, &tab);
        // The key is only posted, so a frame has to run before the focus can be read.
        Frame();
        walk.push_back(Desktop::GetFocus(desktop_));
    }
    // From user the walk skips ok to pass, then skips cancel and wraps to user, then reaches pass
    // again.
    EXPECT_EQ(walk, std::vector<Glyph*>({MLEdit::GetEdit(pass), MLEdit::GetEdit(user), MLEdit::GetEdit(pass)}));
    Desktop::SetCapture(desktop_, nullptr);

    GlyphMessage clicked = MakeMessage(GM_CLICKED, 0, GlyphArg(cancel));
    Glyph::SendMessage(form_, &clicked);
    EXPECT_FALSE(Glyph::TestFlag(form_, GF_SHOWN));
    EXPECT_EQ(Form::GetResult(form_), 2);
    // The click has hidden the form, so it is shown again for OK to have something to hide.
    Form::Show(form_);
    EXPECT_TRUE(Glyph::TestFlag(form_, GF_SHOWN));
    clicked.args[0] = GlyphArg(ok);
    Glyph::SendMessage(form_, &clicked);
    EXPECT_EQ(Form::GetResult(form_), 1);
    // -1 marks a glyph that is no form, apart from 0 for no answer yet, 1 for OK and 2 for Cancel.
    EXPECT_EQ(Form::GetResult(desktop_), -1);
}

TEST_F(TaggedTextTest, ATabClickShowsItsPageAndCarriesTheSharedControls) {
    Glyph* panel = New(TabPanelClassId, desktop_, 400, 0, 300, 300);
    Glyph* holder = Window::GetClient(panel);
    const char* labels[3] = {"One", "Twelve chars", "Three"};
    std::vector<Glyph*> pages;
    for (const char* label : labels) {
        Glyph* page = Glyph::Create(TabPageClassId, nullptr);
        TabPage::SetLabel(page, label);
        View::AppendChild(page, holder);
        // The page starts one pixel below the tabs, and the same offset is taken off the shared
        // control further down.
        Glyph::Move(page, 0, TabPage::GetTabHeight(page) + 1);
        Glyph::Show(page, 0);
        // The current count as index appends the page, so tabs stand in the order of the labels.
        TabPanel::AddPage(page, panel, TabPanel::GetPageCount(panel));
        pages.push_back(page);
    }
    std::vector<int32_t> tabs;
    for (Glyph* p : pages)
        tabs.push_back(TabPage::GetTabButton(p)->x);
    // 0 + 50 + 1 = 51, and 51 + 120 + 1 = 172.
    EXPECT_EQ(tabs, std::vector<int32_t>({0, 51, 172})) << "widths 50 and 120, one pixel apart";

    Glyph* shared = New(ButtonClassId, holder, 10, 100, 60, 20);
    TabPanel::AddControl(panel, shared);
    // The page lies this far down in the holder, so taking it off y keeps the control at the same
    // place on the screen when its parent changes from holder to page.
    const int32_t shift = TabPage::GetTabHeight(pages[1]) + 1;
    // Page 1 comes first to move the control from the holder to a page; page 0 then moves it from
    // page to page, where both parents have the same offset and y has to stay.
    for (int k : {1, 0}) {
        GlyphMessage clicked = MakeMessage(GM_CLICKED, 0, GlyphArg(TabPage::GetTabButton(pages[size_t(k)])));
        Glyph::SendMessage(TabPage::GetTabButton(pages[size_t(k)]), &clicked);
        EXPECT_EQ(TabPanel::GetCurrentPage(panel), pages[size_t(k)]);
        EXPECT_TRUE(Glyph::TestFlag(pages[size_t(k)], GF_SHOWN));
        EXPECT_FALSE(Glyph::TestFlag(pages[size_t(1 - k)], GF_SHOWN));
        EXPECT_EQ(shared->parent, pages[size_t(k)]);
        EXPECT_EQ(shared->y, 100 - shift) << "moved up once, on the first switch only";
    }
    // The loop ended on page 0, so this removes the current page; no neighbour takes its place,
    // but the next tab closes up to x 0.
    TabPanel::RemovePage(panel, pages[0]);
    EXPECT_EQ(TabPanel::GetCurrentPage(panel), nullptr) << "the removed page was the current one";
    EXPECT_EQ(TabPage::GetTabButton(pages[1])->x, 0);
}

}  // namespace
