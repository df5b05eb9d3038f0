// Dialog scripts: the keyword table, finding a resource, and the statement loop that builds its glyph tree.
#include "gui/widgets/dialog_script.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/lexer.h"
#include "core/list.h"
#include "core/log.h"
#include "gui/glyph_class.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/tab_panel.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "platform/os/path.h"
#include "render/image_readers.h"
#include "render/matlib.h"

namespace {

// Turns one resource of a text script into a tree of glyphs in a single forward pass over the
// lexer. Run opens the script and hands the lexer to a Builder, whose Find moves to the wanted
// header and whose Statements then reads words until the outermost block closes. Each statement
// makes a glyph, attaches it to the block that is open and becomes the target of the "[", "{" or
// THEME that follows it. State therefore flows from one statement to the next through the
// Builder's fields, so the order of reads and assignments matters. Failures travel back as false,
// with their text in g_lastError.
enum Keyword : int {
    kLanguage = 0,
    kDialog = 1,
    kWindow = 2,
    kView = 3,
    kButton = 4,
    kCheckBox = 5,
    kMLEdit = 6,
    kSLEdit = 7,
    kListBox = 8,
    kComboBox = 9,
    kLabel = 10,
    kFrame = 11,
    kRadioButton = 12,
    kPicture = 13,
    kSlider = 14,
    kViewCtrl = 15,
    kVertical = 16,
    kHorizontal = 17,
    kSpinner = 18,
    kMLEdit2 = 19,
    kSLEdit2 = 20,
    kListBox2 = 21,
    kComboBox2 = 22,
    kRadioButton2 = 23,
    kForm = 24,
    kCancelButton = 25,
    kOkButton = 26,
    kSlider2 = 27,
    kTab = 28,
    kEndTab = 29,
    kTheme = 30,
    kTabPanel = 31,
    kTabPage = 32,
};

// The table ends with an empty word; its id, 65535 as a 16-bit word, reads as -1.
const V3DKEYWORD kKeywords[] = {
    {"LANGUAGE", 0},    {"DIALOG", 1},    {"WINDOW", 2},       {"VIEW", 3},
    {"BUTTON", 4},      {"CHECKBOX", 5},  {"MLEDIT", 6},       {"MLEDIT2", 19},
    {"SLEDIT", 7},      {"PICTURE", 13},  {"SLIDER2", 27},     {"SLEDIT2", 20},
    {"LISTBOX", 8},     {"LISTBOX2", 21}, {"COMBOBOX", 9},     {"COMBOBOX2", 22},
    {"LABEL", 10},      {"FRAME", 11},    {"RADIOBUTTON", 12}, {"RADIOBUTTON2", 23},
    {"SLIDER", 14},     {"TABPANEL", 31}, {"VIEWCTRL", 15},    {"VERTICAL", 16},
    {"HORIZONTAL", 17}, {"SPINNER", 18},  {"FORM", 24},        {"CANCELBUTTON", 25},
    {"OKBUTTON", 26},   {"TAB", 28},      {"ENDTAB", 29},      {"THEME", 30},
    {"TABPAGE", 32},    {"", -1},
};

// Longest name kept from a header, in characters.
constexpr int32_t kNameMax = 20;
// Limit for the collected text of one MLEDIT2 block, counting the line feed added after each line.
constexpr size_t kMLEditMax = 254;
constexpr int kHeaderMark = -16;  // "*"

// The widget class each plain statement creates.
struct StatementClass {
    int keyword;
    // A pointer to the id variable, not a copy, so ClassOf reads the value it holds at the time of
    // the lookup.
    int32_t* classId;
};
// Several keywords can share a class; what sets them apart is handled in Statement. Keywords
// without an entry, such as VERTICAL or ENDTAB, cannot start a statement that creates a glyph.
const StatementClass kStatementClasses[] = {
    {kDialog, &DialogClassId},
    {kWindow, &WndClassId},
    {kView, &ViewClassId},
    {kForm, &FormClassId},
    {kTabPanel, &TabPanelClassId},
    {kTabPage, &TabPageClassId},
    {kButton, &ButtonClassId},
    {kOkButton, &ButtonClassId},
    {kCancelButton, &ButtonClassId},
    {kCheckBox, &CheckBoxClassId},
    {kRadioButton, &RadioButtonClassId},
    {kRadioButton2, &RadioButtonClassId},
    {kLabel, &LabelClassId},
    {kPicture, &PictureClassId},
    {kFrame, &FrameClassId},
    {kMLEdit, &MLEditClassId},
    {kMLEdit2, &MLEditClassId},
    {kSLEdit, &SLEditClassId},
    {kSLEdit2, &MaskSLEditClassId},
    {kListBox, &ListBoxClassId},
    {kListBox2, &ListBoxClassId},
    {kComboBox, &ComboboxClassId},
    {kComboBox2, &ComboboxClassId},
    {kSlider, &SliderClassId},
    {kSlider2, &SliderClassId},
    {kSpinner, &SpinnerClassId},
    {kViewCtrl, &ViewCtrlClassId},
};

// Gives -1 for punctuation codes and for keywords outside the table; Statements turns that into a
// syntax error.
int32_t ClassOf(int keyword) {
    for (const StatementClass& s : kStatementClasses)
        if (s.keyword == keyword)
            return *s.classId;
    return -1;
}

// For these keywords the rest of the line must hold a text, and the geometry is read after it.
// SLEDIT2 is not listed because its two texts may be empty.
bool HasLabel(int k) {
    return k == kButton || k == kOkButton || k == kCancelButton || k == kCheckBox || k == kRadioButton ||
           k == kRadioButton2 || k == kLabel || k == kPicture || k == kTabPage;
}
// Statements that attach with Glyph::AppendChild to the parent itself (containers); the rest go to the append target.
bool IsContainer(int k) {
    // The tab page is left out: Statement attaches it to the current tab panel instead of the open
    // block.
    return k == kDialog || k == kWindow || k == kView || k == kForm || k == kTabPanel;
}

// Shared by all builds and cleared at the start of each one, so the text of a failure lasts only
// until the next build.
std::string g_lastError;

// One open block: its parent, where its children go and the name list of the form it belongs to.
struct Block {
    Glyph* parent;
    // Differs from parent when parent is a window with a client glyph: the controls then go into
    // the client.
    Glyph* target;
    V3DLIST* names;
};

// Serves one build only. It keeps the lexer, script name, theme list and format array by pointer,
// so these must outlive it; the folder is copied.
class Builder {
public:
    Builder(V3DLEXER* lx, const char* scriptName, bool fileVariant, int32_t classOverride, V3DLIST* themes,
            const std::string& folder, const V3DFORMAT* const formats[3])
        : lx_(lx),
          script_(scriptName),
          file_(fileVariant),
          override_(classOverride),
          themes_(themes),
          folder_(folder),
          formats_(formats) {
        // Views take their colour from the default skin until a THEME statement supplies another
        // palette.
        SetViewColorFrom(GlyphClass::GetDefaultSkin());
    }

    // Builds the resource; the result, or null with g_lastError set.
    Glyph* Build(int32_t id, bool keepOnSyntaxError) {
        // Find must run first: it leaves the lexer just behind the resource's header, where
        // Statements starts reading.
        if (!(Find(id) && Statements())) {
            LogPrintf(1, "Dialog script: %s\n", g_lastError.c_str());
            // Only SyntaxError sets the flag, so a missing label or a failed creation still frees
            // everything, even when the caller accepts partial results.
            if (!(syntaxError_ && keepOnSyntaxError)) {
                FreeAll();
                return nullptr;
            }
        }
        // Also reached with a partial tree after a syntax error, where result_ may still be null.
        FreeLoose();
        return result_;
    }

private:
    // Every step answers false on failure, with the text in g_lastError; the build then stops.
    static bool Fail(const char* text) {
        g_lastError = text;
        return false;
    }
    // The flag is what lets Build tell this failure from the others; the line number is 0 when the
    // lexer has no open frame.
    bool SyntaxError() {
        char text[300];
        std::snprintf(text, sizeof text, "%s (line %d): syntax error", script_, lx_->frame ? int(lx_->frame->line) : 0);
        syntaxError_ = true;
        return Fail(text);
    }

    void SetViewColorFrom(V3DMATLIB* library) {
        // Without a "default" palette the colour in use stays as it was.
        if (V3DPALETTE* palette = V3D_MatLib_FindPalette(library, "default")) {
            int32_t a = 0;
            V3D_GetPaletteColor(palette, 0, &viewR_, &viewG_, &viewB_, &a);
        }
    }

    // (id) and a name word, cut at its first blank and at 20 characters.
    bool Header(int32_t* id, std::string* name) {
        // Expects the lexer just behind the "*". The id is handed out only on success, while the
        // name may already have been changed when the call fails.
        int32_t value = 0, present = 0;
        if (V3D_LexGetIntList(lx_, &value, &present, 1) != V3D_LEX_LIST_DONE || !present)
            return Fail("ID number missing");
        char text[V3D_LEX_WORD_SIZE];
        if (V3D_LexGetString(lx_, text, sizeof text, V3D_LEX_TO_LINE_END, 1, 1) != V3D_LEX_TEXT)
            return Fail("ID name missing");
        *name = text;
        // Without a blank, find_first_of gives npos, the largest size_t, and the minimum keeps the
        // whole text. "LoginBox main" has its first blank at index 8 and becomes "LoginBox".
        name->resize(std::min(name->find_first_of(" \t"), name->size()));
        if (name->size() > size_t(kNameMax))
            name->resize(kNameMax);
        if (name->empty())
            return Fail("ID name missing");
        *id = value;
        return true;
    }

    // Scans forward from the lexer's position; the first header with the wanted id wins.
    bool Find(int32_t id) {
        char word[V3D_LEX_WORD_SIZE];
        for (;;) {
            const int code = V3D_LexGetWord(lx_, word, sizeof word);
            if (code == V3D_LEX_END)
                return Fail("Resource ID not found");
            // A line that does not begin with the mark is skipped whole, so a "*" further along a
            // line is not taken for a header.
            if (code != kHeaderMark) {
                V3D_LexSkipLine(lx_);
                continue;
            }
            int32_t found = 0;
            std::string name;
            // A malformed header in front of the wanted one ends the search with a failure.
            if (!Header(&found, &name))
                return false;
            if (found == id) {
                // The first statement has no further header of its own, so its glyph takes the
                // resource id as control id.
                controlId_ = id;
                return true;
            }
        }
    }

    // The numbers are width, height, x and y, and all four must be present: 200, 100, 10, 20 ends
    // as Resize(200, 100) and Move(10, 20).
    bool Geometry(int32_t g[4]) {
        int32_t present[4] = {};
        if (V3D_LexGetIntList(lx_, g, present, 4) != V3D_LEX_LIST_DONE || !present[0] || !present[1] || !present[2] ||
            !present[3])
            return Fail("Size and/or position information missing");
        return true;
    }

    // The rest of the keyword's line, leading blanks skipped (at most 255 characters); "" when the line is empty.
    std::string RestOfLine() {
        char text[V3D_LEX_WORD_SIZE];
        const int code = V3D_LexGetString(lx_, text, sizeof text, V3D_LEX_TO_LINE_END, 1, 1);
        if (code == V3D_LEX_TEXT)
            return text;
        // An empty line is stepped over here, so that the next read does not meet it again.
        if (code == V3D_LEX_EMPTY_TEXT)
            V3D_LexSkipLine(lx_);
        return std::string();
    }

    Glyph* Create(int32_t classId) {
        // made_ is empty only for the first glyph, so the override can replace that one class and
        // no other.
        const int32_t cls = made_.empty() ? DialogScript::ClassOrOverride(classId, override_) : classId;
        Glyph* g = Glyph::Create(cls, nullptr);
        if (g)
            made_.push_back(g);
        else
            Fail("Glyph creation failed");
        return g;
    }

    bool Statements() {
        char word[V3D_LEX_WORD_SIZE];
        for (;;) {
            const int code = V3D_LexGetWord(lx_, word, sizeof word);
            // Success comes only from the closing bracket of the outermost block, so running out
            // of script here is a failure.
            if (code == V3D_LEX_END)
                return Fail("File format incorrect");
            if (code == V3D_LEX_UNKNOWN_WORD)
                return Fail("Unknown parse symbol");
            if (code == kHeaderMark) {
                int32_t id = 0;
                std::string name;
                if (!Header(&id, &name))
                    return false;
                controlId_ = id;
                // Inside a form, each header also records its name and id in the form's name list,
                // which ties the names in the script to control ids.
                if (names_)
                    V3D_ListAddTail(names_, name.c_str(), id, nullptr);
                continue;
            }
            if (code == V3D_LEX_OPEN_BRACKET) {
                // The state outside the block is saved before the glyph made last becomes the new
                // parent.
                blocks_.push_back({parent_, target_, names_});
                parent_ = last_;
                // A view takes children itself, a window passes them to its client, and any other
                // parent without a client takes them directly.
                target_ = View::Data(parent_) ? parent_ : Window::GetClient(parent_);
                if (!target_)
                    target_ = parent_;
                continue;
            }
            if (code == V3D_LEX_CLOSE_BRACKET) {
                if (blocks_.empty())
                    return SyntaxError();
                const Block outer = blocks_.back();
                blocks_.pop_back();
                // Closing the outermost block ends the resource; whatever follows it in the script
                // is not read.
                if (blocks_.empty())
                    return true;
                // Back to the enclosing block (its parent, target and form names).
                parent_ = outer.parent;
                target_ = outer.target;
                names_ = outer.names;
                continue;
            }
            bool ok = true;
            if (code == -8) {  // "{"
                ok = TextBlock();
            } else if (code == kTab) {
                ok = TabList();
            } else if (code == kTheme && file_) {
                ok = Theme();
            } else {
                const int32_t classId = ClassOf(code);
                // Tab panels and tab pages have classes but are accepted only by the file variant.
                // A THEME in the main script also lands here, since it has no class.
                if (classId < 0 || (!file_ && (code == kTabPanel || code == kTabPage)))
                    return SyntaxError();
                ok = Statement(code, classId);
            }
            if (!ok)
                return false;
        }
    }

    // Reads the leading arguments before creating the glyph, so a failure there leaves nothing new
    // behind. Arguments after the geometry are read once the glyph is in the tree, is the result
    // or is in loose_, so that FreeAll can reach it.
    bool Statement(int k, int32_t classId) {
        std::string label, maskText;
        if (HasLabel(k)) {
            label = RestOfLine();
            if (label.empty())
                return Fail("Label is missing");
        }
        // Two lines are read, mask first, and either may be empty.
        if (k == kSLEdit2) {
            label = RestOfLine();     // the mask
            maskText = RestOfLine();  // the initial text
        }
        int32_t listHeight = 0;
        if (k == kComboBox || k == kComboBox2) {
            int32_t present = 0;
            if (V3D_LexGetIntList(lx_, &listHeight, &present, 1) != V3D_LEX_LIST_DONE || !present)
                return Fail("List Box Height information missing");
        }
        int32_t orientation = 0;
        if (k == kSlider || k == kSlider2) {
            // Each of the two slider keywords remembers its own last orientation. After SLIDER
            // HORIZONTAL a plain SLIDER is horizontal again, while SLIDER2 is still vertical if it
            // has not been given one.
            int32_t& previous = k == kSlider ? sliderOrientation_ : slider2Orientation_;
            const int peek = V3D_LexPeekWord(lx_, nullptr);
            if (peek == kVertical || peek == kHorizontal) {
                // The peeked word is consumed so that the geometry comes next.
                V3D_LexGetWord(lx_, nullptr, 0);
                previous = peek == kHorizontal ? 1 : 0;
            }
            orientation = previous;
        }
        int32_t g[4] = {};
        if (!Geometry(g))
            return false;

        Glyph* glyph = Create(classId);
        if (!glyph)
            return false;
        if (IsContainer(k)) {
            if (parent_)
                Glyph::AppendChild(glyph, parent_);
        } else if (k == kTabPage) {
            // A page goes to the tab panel made last, whatever block is open, and into its client
            // when it has one.
            if (tabPanel_)
                View::AppendChild(glyph, Window::GetClient(tabPanel_) ? Window::GetClient(tabPanel_) : tabPanel_);
        } else if (target_) {
            // View targets need the view's own AppendChild; other targets use the plain one.
            if (View::Data(target_))
                View::AppendChild(glyph, target_);
            else
                Glyph::AppendChild(glyph, target_);
        }
        Glyph::Resize(glyph, g[0], g[1]);
        Glyph::Move(glyph, g[2], g[3]);
        Glyph::SetControlId(glyph, controlId_);
        // The first glyph is the result. A later one that found no parent is remembered, or nobody
        // would free it.
        if (!result_)
            result_ = glyph;
        else if (!glyph->parent)
            loose_.push_back(glyph);
        last_ = glyph;
        // Any other statement resets this, so a text block can only fill the widget made directly
        // before it.
        textKind_ = (k == kListBox2 || k == kComboBox2 || k == kMLEdit2) ? k : -1;
        // Applies to controls read after a TABPANEL and before the next TABPAGE: these are
        // registered with the panel itself.
        if (file_ && insideTabPanel_ && !IsContainer(k) && k != kTabPage)
            TabPanel::AddControl(tabPanel_, glyph);

        switch (k) {
            case kDialog:
            case kWindow:
                // Headers inside a dialog or window must not add to the name list of an outer
                // form; the closing bracket brings that list back.
                names_ = nullptr;
                break;
            case kView:
                names_ = nullptr;
                Picture::SetColor(glyph, viewR_, viewG_, viewB_, 255);
                break;
            case kForm:
                // From here on, headers add their names to this form.
                names_ = Form::GetNameList(glyph);
                break;
            case kTabPanel:
                names_ = nullptr;
                tabPanel_ = glyph;
                insideTabPanel_ = true;
                break;
            case kTabPage:
                // Replaces the position from the script: with a tab height of 20 the page sits at
                // (0, 21).
                Glyph::Move(glyph, 0, TabPage::GetTabHeight(glyph) + 1);
                TabPage::SetLabel(glyph, label.c_str());
                // The current page count as index puts the page behind the existing ones.
                TabPanel::AddPage(glyph, tabPanel_, TabPanel::GetPageCount(tabPanel_));
                Glyph::Show(glyph, 0);
                insideTabPanel_ = false;
                break;
            case kButton:
            case kOkButton:
            case kCancelButton:
            case kCheckBox:
            case kRadioButton:
            case kRadioButton2:
                Edit::SetText(Button::GetLabel(glyph), label.c_str());
                if (k == kOkButton || k == kCancelButton) {
                    // The button may sit in a view or frame inside the form, so the nearest form
                    // above is looked up when the parent is not one.
                    Glyph* form = Form::Data(parent_) ? parent_ : Glyph::FindAncestorByClass(parent_, FormClassId);
                    if (k == kOkButton)
                        Form::SetOkButton(form, glyph);
                    else
                        Form::SetCancelButton(form, glyph);
                }
                if (k == kRadioButton2) {
                    int32_t group = 0, present = 0;
                    // The group number stands behind the geometry, so it can only be read now.
                    if (V3D_LexGetIntList(lx_, &group, &present, 1) != V3D_LEX_LIST_DONE || !present)
                        return Fail("Radio button group information missing");
                    RadioButton::SetGroup(glyph, group);
                }
                break;
            case kLabel:
                Edit::SetText(glyph, label.c_str());
                break;
            case kPicture:
                Picture::SetPicture(glyph, V3D_MatLib_FindBitmap(Glyph::GetSkin(glyph), "testpict"));
                break;
            case kFrame:
                Frame::SetSkin(glyph, Glyph::GetSkin(glyph), "group");
                break;
            case kSLEdit2:
                MaskSLEdit::SetMask(glyph, label.c_str());
                // The text goes to the edit inside the control, after the mask has been set.
                Edit::SetText(ViewCtrl::GetView(glyph), maskText.c_str());
                break;
            case kComboBox:
            case kComboBox2:
                // The list gets the combo box's own width and the height that stood before the
                // geometry.
                if (Glyph* list = Combobox::GetListBox(glyph))
                    Glyph::Resize(list, g[0], listHeight);
                break;
            case kSlider:
            case kSlider2:
                ScrollBar::SetOrientation(glyph, orientation);
                if (k == kSlider2) {
                    // The script order is min, max, value, but SetRange is given max first: 0,
                    // 100, 25 gives SetValue(25) and then SetRange(100, 0).
                    int32_t v[3] = {}, present[3] = {};
                    if (V3D_LexGetIntList(lx_, v, present, 3) != V3D_LEX_LIST_DONE || !present[0] || !present[1] ||
                        !present[2])
                        return Fail("Min, max and/or value information missing");
                    // The value goes in before the range.
                    ScrollBar::SetValue(glyph, v[2]);
                    ScrollBar::SetRange(glyph, v[1], v[0]);
                }
                break;
            case kSpinner: {
                float v[4] = {};
                int32_t present[4] = {};
                if (V3D_LexGetFloatList(lx_, v, present, 4) != V3D_LEX_LIST_DONE || !present[0] || !present[1] ||
                    !present[2] || !present[3])
                    return Fail("Min, max, value and/or delta information missing");
                // The script order is min, max, value, delta. For 0, 10, 5, 0.5 the range becomes
                // 0 to 10, the step 0.5, and the value 5 is set last.
                Spinner::SetRange(glyph, v[0], v[1]);
                Spinner::SetStep(glyph, v[3]);
                Spinner::SetValue(glyph, v[2]);
                break;
            }
            default:
                break;
        }
        return true;
    }

    // "{" lines "}": rows of the last LISTBOX2 or COMBOBOX2, the text of the last MLEDIT2, otherwise dropped.
    bool TextBlock() {
        // Text behind the "{" on its own line is dropped.
        V3D_LexSkipLine(lx_);
        std::string text;
        // Stays null for other widgets; their lines are still read up to the "}" so that parsing
        // goes on behind the block.
        Glyph* list = textKind_ == kListBox2 ? last_ : textKind_ == kComboBox2 ? Combobox::GetListBox(last_) : nullptr;
        char line[V3D_LEX_WORD_SIZE];
        for (;;) {
            const int code = V3D_LexGetString(lx_, line, sizeof line, V3D_LEX_TO_LINE_END, 1, 0);
            if (code == V3D_LEX_END)
                return Fail("File format incorrect");
            if (code != V3D_LEX_TEXT)
                continue;
            // Only a "}" at the start of a line ends the block.
            if (line[0] == '}')
                break;
            // A brace further along only cuts its line short, and the block continues.
            if (char* brace = std::strchr(line, '}'))
                *brace = 0;
            if (list) {
                ListBox::AddTextRow(list, line);
            } else if (textKind_ == kMLEdit2) {
                // The 1 is for the line feed. With 250 characters collected, a line of 3 still
                // fits (254), while one of 4 makes 255 and fails the build.
                if (text.size() + std::strlen(line) + 1 > kMLEditMax)
                    return Fail("MLEdit buffer overflow");
                text += line;
                text += '\n';
            }
        }
        if (textKind_ == kMLEdit2)
            Edit::SetText(ViewCtrl::GetView(last_), text.c_str());
        return true;
    }

    // TAB name ... ENDTAB under a form (or, in files, a tab page, where the names are dropped).
    bool TabList() {
        // Only the direct parent counts here; unlike the OK and cancel buttons, no ancestor is
        // searched.
        Glyph* form = Form::Data(parent_) ? parent_ : nullptr;
        if (!form && !(file_ && TabPage::Data(parent_)))
            return true;  // the word alone is skipped; what follows is read as statements
        char word[V3D_LEX_WORD_SIZE];
        for (;;) {
            const int code = V3D_LexGetWord(lx_, word, sizeof word);
            if (code == V3D_LEX_END)
                return Fail("Missing ENDTAB");
            if (code == kEndTab)
                return true;
            // Keywords count as names too, so a control may be called FRAME; ENDTAB cannot be a
            // name because it was tested before. Punctuation has negative codes and is passed
            // over.
            if ((code >= 0 || code == V3D_LEX_UNKNOWN_WORD) && form)
                Form::AddTabStop(form, word);
        }
    }

    // THEME name: a skin library by one file name, from the cache or loaded into it, for the glyph made last.
    bool Theme() {
        std::string name = RestOfLine();
        // Trailing blanks would otherwise become part of both the file path and the cache key.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        // The name is joined to the folder, so it has to be a single file name. A theme list is
        // required because it is what keeps hold of the loaded library.
        if (name.empty() || !os::IsSafeFileName(name) || !themes_)
            return Fail("Theme information missing");
        void* data = nullptr;
        V3DMATLIB* library = nullptr;
        // A second THEME with the same name shares the library already in the list instead of
        // parsing the file again.
        if (V3D_ListFind(name.c_str(), themes_, nullptr, &data)) {
            library = static_cast<V3DMATLIB*>(data);
        } else {
            const std::string path = folder_.empty() ? name : folder_ + "/" + name;
            char error[256] = {};
            library = V3D_MatLib_Parse(path.c_str(), nullptr, nullptr, error, sizeof error, formats_[0], formats_[1],
                                       formats_[2], nullptr, nullptr);
            if (!library) {
                LogPrintf(1, "Dialog script: theme %s: %s\n", name.c_str(), error);
                return Fail("Theme information missing");
            }
            // The library now belongs to the caller's list, and it stays there even if the build
            // fails later.
            V3D_ListAddTail(themes_, name.c_str(), 0, library);
        }
        Glyph::SetSkin(last_, library);
        // Views created after this statement use the theme's colour; those already made keep
        // theirs.
        SetViewColorFrom(library);
        return true;
    }

    // A failed build: everything it made goes.
    void FreeAll() {
        // result_ is cleared before anything is freed, so no later step can return the dead tree.
        Glyph* top = result_;
        result_ = nullptr;
        if (top && !top->parent)
            Glyph::Free(top);
        FreeLoose();
    }
    // Glyphs made but attached to nothing (other than the result) are freed.
    void FreeLoose() {
        for (Glyph* g : loose_)
            if (!g->parent && g != result_)
                Glyph::Free(g);
        loose_.clear();
    }

    // Opened and closed by Run, not owned here.
    V3DLEXER* lx_;
    const char* script_;
    bool file_;
    // -1 when there is no override.
    int32_t override_;
    V3DLIST* themes_;
    std::string folder_;
    // Points at the caller's array of three formats, which must stay alive until Build returns.
    const V3DFORMAT* const* formats_;
    Glyph* parent_ = nullptr;
    Glyph* target_ = nullptr;
    // The glyph made last: parent of the next "[" block, receiver of a "{" text and of a THEME.
    Glyph* last_ = nullptr;
    Glyph* result_ = nullptr;
    // Name list of the form being filled, or null outside a form.
    V3DLIST* names_ = nullptr;
    Glyph* tabPanel_ = nullptr;
    bool insideTabPanel_ = false;
    // Stays in force until the next header, so statements without one of their own share the id.
    int32_t controlId_ = -1;
    int textKind_ = -1;
    int32_t sliderOrientation_ = 0, slider2Orientation_ = 0;
    // Colour used when neither the default skin nor a theme has a "default" palette.
    int32_t viewR_ = 119, viewG_ = 153, viewB_ = 170;
    bool syntaxError_ = false;
    std::vector<Block> blocks_;
    // Used only to recognise the first glyph; freeing goes through result_ and loose_.
    std::vector<Glyph*> made_;
    std::vector<Glyph*> loose_;
};

Glyph* Run(const char* folder, const char* fileName, int32_t id, bool fileVariant, int32_t classOverride,
           V3DLIST* themes, const V3DFORMAT* const formats[3]) {
    // An old message must not survive a build that succeeds.
    g_lastError.clear();
    const std::string dir = folder ? folder : "";
    // Without a folder the bare file name is opened, with no slash in front.
    const std::string path = dir.empty() ? std::string(fileName) : dir + "/" + fileName;
    V3DLEXER* lx = V3D_LexOpen(nullptr, path.c_str(), kKeywords);
    if (!lx) {
        g_lastError = "Could not open script";
        LogPrintf(1, "Dialog script: cannot open %s\n", path.c_str());
        return nullptr;
    }
    // Spaces and line feeds are blanks; a carriage return ends a line.
    V3D_LexSetDelimiters(lx, " \n");
    Builder builder(lx, fileName, fileVariant, classOverride, themes, dir, formats);
    // Only the main script keeps what was built before a syntax error; the file variant returns a
    // whole tree or null.
    Glyph* result = builder.Build(id, !fileVariant);
    // Closed after success and failure alike; the builder must not read again after this.
    V3D_LexClose(lx);
    return result;
}

}  // namespace

Glyph* DialogScript::BuildDialog(int32_t id) {
    const V3DFORMAT* formats[3] = {nullptr, nullptr, nullptr};
    // No theme list and no override: both belong to the file variant.
    return Run(nullptr, kMainDialogScript, id, false, -1, nullptr, formats);
}

Glyph* DialogScript::BuildDialogFromFile(const char* folder, const char* fileName, int32_t id, int32_t classOverride,
                                         V3DLIST* themes, const V3DFORMAT* rgb, const V3DFORMAT* rgba,
                                         const V3DFORMAT* rgbaTest) {
    if (!fileName)
        return nullptr;
    // The order matters: Theme passes the entries on by index as rgb, rgba and rgbaTest.
    const V3DFORMAT* formats[3] = {rgb, rgba, rgbaTest};
    return Run(folder, fileName, id, true, classOverride, themes, formats);
}

int32_t DialogScript::ClassOrOverride(int32_t classId, int32_t overrideId) {
    // A negative override means none. An unrelated class is ignored without an error, and the
    // statement's own class is used.
    return overrideId >= 0 && GlyphClass::IsA(overrideId, classId) ? overrideId : classId;
}

const char* DialogScript::GetLastError() {
    // The pointer goes stale when a later build changes the text, so copy it if it must last.
    return g_lastError.c_str();
}

const V3DKEYWORD* DialogScript::Keywords() {
    return kKeywords;
}
