// The widget class table in registration order, and GlyphClass::RegisterAll / UnregisterAll over it. Classes
// whose behaviour is not part of the toolkit yet register bare (their parent, no data, no handler), so every id and
// every ancestry is already final.
#include "gui/widgets/widget_classes.h"

#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/button.h"
#include "gui/widgets/calendar.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/control.h"
#include "gui/widgets/control_3d.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/dock.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/file_dialog.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/menu_button.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/stream_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tab_panel.h"
#include "gui/widgets/text_box.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/wnd.h"

// Defines the id globals of the widget classes and fills them from one constant table. RegisterAll
// opens the registry, sets the default font and walks kClasses from top to bottom; each row stores
// the id it was given, which later rows read as their parent's id. Only after that walk does it
// apply the notice depths and hand the Desktop its class id, since both read the filled globals.
// UnregisterAll stops the registry and puts the globals back to the -1 they start with.
// WidgetClassName reads the table alone, so its answer does not depend on whether the classes are
// registered.
int32_t GlyphClassId = -1;
int32_t DesktopClassId = -1;
int32_t RowClassId = -1;
int32_t FrameClassId = -1;
int32_t PictureClassId = -1;
int32_t ViewClassId = -1;
int32_t GridViewClassId = -1;
int32_t CellClassId = -1;
int32_t MenuItemClassId = -1;
int32_t EditClassId = -1;
int32_t WindowClassId = -1;
int32_t GroupClassId = -1;
int32_t ControlClassId = -1;
int32_t ViewCtrlClassId = -1;
int32_t ButtonClassId = -1;
int32_t CheckBoxClassId = -1;
int32_t RadioButtonClassId = -1;
int32_t ScrollBarClassId = -1;
int32_t ScrollButtonClassId = -1;
int32_t MLEditClassId = -1;
int32_t SLEditClassId = -1;
int32_t LabelClassId = -1;
int32_t ListBoxClassId = -1;
int32_t ListBoxRowClassId = -1;
int32_t ComboboxClassId = -1;
// The two helper classes of Combobox stay separate from the plain list box and edit: they inherit
// from ListBox and SLEdit but register Combobox's own handlers for them.
int32_t ComboboxListboxClassId = -1;
int32_t ComboboxSLeditClassId = -1;
int32_t MenuClassId = -1;
int32_t DockClassId = -1;
int32_t MenuButtonClassId = -1;
int32_t WndClassId = -1;
int32_t DragRegionClassId = -1;
int32_t FileWndClassId = -1;
int32_t DialogClassId = -1;
int32_t TreeNodeClassId = -1;
int32_t TreeViewClassId = -1;
// Registered under the name "3DControl"; a C++ identifier cannot begin with a digit, so the
// global's name is turned round.
int32_t Control3DClassId = -1;
int32_t SliderClassId = -1;
int32_t StandardFileDialogClassId = -1;
int32_t LabelTNClassId = -1;
int32_t StringClassId = -1;
int32_t ColorPickerClassId = -1;
int32_t SpinnerClassId = -1;
int32_t SpinnerSLEditClassId = -1;
int32_t SpinnerTopButtonClassId = -1;
int32_t SpinnerBottomButtonClassId = -1;
int32_t MessageBoxClassId = -1;
int32_t FormClassId = -1;
int32_t MaskSLEditClassId = -1;
int32_t TabPageClassId = -1;
int32_t TabPanelClassId = -1;
int32_t ProgressClassId = -1;
int32_t TextBoxClassId = -1;
int32_t TextBoxRowClassId = -1;
int32_t SimpleComboboxClassId = -1;
int32_t SimpleComboboxListboxClassId = -1;
int32_t BrowserViewClassId = -1;
int32_t BrowserClassId = -1;
int32_t StreamViewClassId = -1;
int32_t ToggleClassId = -1;
int32_t CalendarClassId = -1;

namespace {

// One registration: the class's id global, its name, its parent's id global (null for the root), the registration
// step that registers it (families share a step), the class-record flag bits its registration marks (1, 2 or both),
// and what the class brings (null when it registers bare).
struct ClassRow {
    // The id the class is expected to get, equal to the row's position in kClasses. It is only
    // compared with the id that Register returns and never forced on the registry.
    int32_t id;
    const char* name;
    // Where RegisterAll stores the id it got. A pointer lets the table itself stay constant while
    // the ids are filled in at run time.
    int32_t* idGlobal;
    // Read through the pointer at the moment the row is registered, not when the table is built,
    // because at that earlier time the parent's global still holds -1.
    int32_t* parentGlobal;
    int32_t step;
    int32_t mark;
    GlyphHandlerFn handler;
    GlyphInitFn init;
    GlyphDestroyFn destroy;
    // Size in bytes of the data this class adds, without what its ancestors add. Null means that
    // the class adds none and registers with size 0.
    int32_t (*ownSize)();
};

// Gives the Desktop row a plain function of exactly the type ClassRow::ownSize holds: no
// arguments, int32_t result.
int32_t DesktopSize() {
    return Desktop::OwnDataSize();
}

// The toolkit's default GUI font.
constexpr const char* kDefaultFontFace = "Arial";
constexpr int32_t kDefaultFontSize = 9;
constexpr int32_t kDefaultFontFlags = 0;

// Fits Font::GetFace to the one-argument form that SetDefaultFont is given, fixing the second
// argument at 0.
V3DFONT* RegularFace(int32_t id) {
    return Font::GetFace(id, 0);
}

// Two orders must hold here. A parent stands above its children, or the child would read -1 as its
// parent's id, and a row's position equals its id, because WidgetClassName indexes by id. So a new
// class goes at the end, with kWidgetClassCount raised to match: too many rows do not compile, but
// too few leave zeroed rows whose null idGlobal RegisterAll would write through. As an example of
// a chain, RadioButton 16 leads to CheckBox 15, Button 14, Control 12, Window 10, Frame 3 and
// Glyph 0.
const ClassRow kClasses[kWidgetClassCount] = {
    {0, "Glyph", &GlyphClassId, nullptr, 0, 0, Glyph::HandleMessage, nullptr, nullptr, nullptr},
    {1, "Desktop", &DesktopClassId, &GlyphClassId, 1, 0, Desktop::HandleMessage, Desktop::Init, Desktop::Destroy,
     DesktopSize},
    {2, "Row", &RowClassId, &GlyphClassId, 2, 0, Row::HandleMessage, nullptr, nullptr, nullptr},
    {3, "Frame", &FrameClassId, &GlyphClassId, 3, 0, Frame::HandleMessage, Frame::Init, nullptr, Frame::OwnDataSize},
    {4, "Picture", &PictureClassId, &GlyphClassId, 4, 1, Picture::HandleMessage, Picture::Init, Picture::Destroy,
     Picture::OwnDataSize},
    {5, "View", &ViewClassId, &PictureClassId, 5, 0, View::HandleMessage, View::Init, nullptr, View::OwnDataSize},
    {6, "GridView", &GridViewClassId, &ViewClassId, 6, 1, GridView::HandleMessage, GridView::Init, GridView::Destroy,
     GridView::OwnDataSize},
    {7, "Cell", &CellClassId, &ViewClassId, 6, 0, Cell::HandleMessage, Cell::Init, nullptr, Cell::OwnDataSize},
    {8, "MenuItem", &MenuItemClassId, &GlyphClassId, 7, 0, MenuItem::HandleMessage, MenuItem::Init, nullptr,
     MenuItem::OwnDataSize},
    {9, "Edit", &EditClassId, &ViewClassId, 8, 0, Edit::HandleMessage, Edit::Init, Edit::Destroy, Edit::OwnDataSize},
    {10, "Window", &WindowClassId, &FrameClassId, 9, 0, Window::HandleMessage, Window::Init, nullptr,
     Window::OwnDataSize},
    {11, "Group", &GroupClassId, &WindowClassId, 10, 0, Group::HandleMessage, nullptr, nullptr, nullptr},
    {12, "Control", &ControlClassId, &WindowClassId, 11, 0, Control::HandleMessage, nullptr, nullptr, nullptr},
    {13, "ViewCtrl", &ViewCtrlClassId, &ControlClassId, 12, 0, ViewCtrl::HandleMessage, ViewCtrl::Init, nullptr,
     ViewCtrl::OwnDataSize},
    {14, "Button", &ButtonClassId, &ControlClassId, 13, 0, Button::HandleMessage, Button::Init, nullptr,
     Button::OwnDataSize},
    {15, "CheckBox", &CheckBoxClassId, &ButtonClassId, 14, 0, CheckBox::HandleMessage, CheckBox::Init, nullptr,
     CheckBox::OwnDataSize},
    {16, "RadioButton", &RadioButtonClassId, &CheckBoxClassId, 15, 0, RadioButton::HandleMessage, RadioButton::Init,
     nullptr, RadioButton::OwnDataSize},
    {17, "ScrollBar", &ScrollBarClassId, &ControlClassId, 16, 0, ScrollBar::HandleMessage, ScrollBar::Init, nullptr,
     ScrollBar::OwnDataSize},
    {18, "ScrollButton", &ScrollButtonClassId, &ButtonClassId, 16, 0, ScrollButton::HandleMessage, nullptr, nullptr,
     nullptr},
    {19, "MLEdit", &MLEditClassId, &ViewCtrlClassId, 17, 0, MLEdit::HandleMessage, MLEdit::Init, MLEdit::Destroy,
     MLEdit::OwnDataSize},
    {20, "SLEdit", &SLEditClassId, &MLEditClassId, 18, 0, SLEdit::HandleMessage, SLEdit::Init, nullptr,
     SLEdit::OwnDataSize},
    {21, "Label", &LabelClassId, &EditClassId, 19, 0, Label::HandleMessage, Label::Init, nullptr, nullptr},
    {22, "ListBox", &ListBoxClassId, &ViewCtrlClassId, 20, 1, ListBox::HandleMessage, ListBox::Init, ListBox::Destroy,
     ListBox::OwnDataSize},
    {23, "ListBoxRow", &ListBoxRowClassId, &GlyphClassId, 20, 1, ListBoxRow::HandleMessage, ListBoxRow::Init, nullptr,
     ListBoxRow::OwnDataSize},
    {24, "Combobox", &ComboboxClassId, &ControlClassId, 21, 0, Combobox::HandleMessage, Combobox::Init, nullptr,
     Combobox::OwnDataSize},
    {25, "Combobox Listbox", &ComboboxListboxClassId, &ListBoxClassId, 21, 0, Combobox::ListHandleMessage, nullptr,
     nullptr, nullptr},
    {26, "Combobox SLedit", &ComboboxSLeditClassId, &SLEditClassId, 21, 0, Combobox::EditHandleMessage, nullptr,
     nullptr, Combobox::EditOwnDataSize},
    {27, "Menu", &MenuClassId, &ControlClassId, 22, 0, Menu::HandleMessage, Menu::Init, Menu::Destroy,
     Menu::OwnDataSize},
    {28, "Dock", &DockClassId, &ControlClassId, 23, 0, Dock::HandleMessage, Dock::Init, Dock::Destroy,
     Dock::OwnDataSize},
    {29, "MenuButton", &MenuButtonClassId, &ButtonClassId, 24, 0, MenuButton::HandleMessage, MenuButton::Init, nullptr,
     MenuButton::OwnDataSize},
    {30, "Wnd", &WndClassId, &WindowClassId, 25, 2, Wnd::HandleMessage, Wnd::Init, nullptr, Wnd::OwnDataSize},
    {31, "DragRegion", &DragRegionClassId, &PictureClassId, 25, 0, DragRegion::HandleMessage, nullptr, nullptr,
     nullptr},
    {32, "FileWnd", &FileWndClassId, &WndClassId, 26, 0, FileWnd::HandleMessage, FileWnd::Init, nullptr,
     FileWnd::OwnDataSize},
    {33, "Dialog", &DialogClassId, &WndClassId, 27, 0, Dialog::HandleMessage, Dialog::Init, nullptr,
     Dialog::OwnDataSize},
    {34, "TreeNode", &TreeNodeClassId, &GlyphClassId, 28, 1, TreeNode::HandleMessage, TreeNode::Init, nullptr,
     TreeNode::OwnDataSize},
    {35, "TreeView", &TreeViewClassId, &ViewClassId, 29, 0, TreeView::HandleMessage, TreeView::Init, nullptr,
     TreeView::OwnDataSize},
    {36, "3DControl", &Control3DClassId, &ControlClassId, 30, 3, Control3D::HandleMessage, Control3D::Init,
     Control3D::Destroy, Control3D::OwnDataSize},
    {37, "Slider", &SliderClassId, &ScrollBarClassId, 31, 0, Slider::HandleMessage, Slider::Init, nullptr, nullptr},
    {38, "Standard File Dialog", &StandardFileDialogClassId, &DialogClassId, 32, 0, StdFileDlg::HandleMessage,
     StdFileDlg::Init, StdFileDlg::Destroy, StdFileDlg::OwnDataSize},
    {39, "LabelTN", &LabelTNClassId, &TreeNodeClassId, 33, 1, LabelTN::HandleMessage, LabelTN::Init, nullptr,
     LabelTN::OwnDataSize},
    {40, "String", &StringClassId, &GlyphClassId, 34, 0, String::HandleMessage, String::Init, String::Destroy,
     String::OwnDataSize},
    {41, "ColorPicker", &ColorPickerClassId, &DialogClassId, 35, 1, ColorPicker::HandleMessage, ColorPicker::Init,
     nullptr, ColorPicker::OwnDataSize},
    {42, "Spinner", &SpinnerClassId, &ControlClassId, 36, 0, Spinner::HandleMessage, Spinner::Init, nullptr,
     Spinner::OwnDataSize},
    {43, "SpinnerSLEdit", &SpinnerSLEditClassId, &SLEditClassId, 36, 0, SpinnerSLEdit::HandleMessage, nullptr, nullptr,
     nullptr},
    {44, "SpinnerTopButton", &SpinnerTopButtonClassId, &ViewClassId, 36, 0, SpinnerTopButton::HandleMessage, nullptr,
     nullptr, nullptr},
    {45, "SpinnerBottomButton", &SpinnerBottomButtonClassId, &ViewClassId, 36, 0, SpinnerBottomButton::HandleMessage,
     nullptr, nullptr, nullptr},
    {46, "MessageBox", &MessageBoxClassId, &DialogClassId, 37, 0, MessageBox::HandleMessage, MessageBox::Init, nullptr,
     MessageBox::OwnDataSize},
    {47, "Form", &FormClassId, &DialogClassId, 38, 0, Form::HandleMessage, nullptr, nullptr, Form::OwnDataSize},
    {48, "MaskSLEdit", &MaskSLEditClassId, &SLEditClassId, 39, 0, MaskSLEdit::HandleMessage, MaskSLEdit::Init,
     MaskSLEdit::Destroy, MaskSLEdit::OwnDataSize},
    {49, "TabPage", &TabPageClassId, &ViewClassId, 40, 0, TabPage::HandleMessage, TabPage::Init, nullptr,
     TabPage::OwnDataSize},
    {50, "TabPanel", &TabPanelClassId, &ControlClassId, 41, 0, TabPanel::HandleMessage, TabPanel::Init,
     TabPanel::Destroy, TabPanel::OwnDataSize},
    {51, "Progress", &ProgressClassId, &ControlClassId, 42, 1, Progress::HandleMessage, Progress::Init, nullptr,
     Progress::OwnDataSize},
    {52, "TextBox", &TextBoxClassId, &ViewCtrlClassId, 43, 0, TextBox::HandleMessage, TextBox::Init, TextBox::Destroy,
     TextBox::OwnDataSize},
    {53, "TextBoxRow", &TextBoxRowClassId, &GlyphClassId, 43, 0, TextBoxRow::HandleMessage, TextBoxRow::Init, nullptr,
     TextBoxRow::OwnDataSize},
    {54, "Simple Combobox", &SimpleComboboxClassId, &ControlClassId, 44, 1, SimpleCombobox::HandleMessage,
     SimpleCombobox::Init, nullptr, SimpleCombobox::OwnDataSize},
    {55, "Simple Combobox Listbox", &SimpleComboboxListboxClassId, &ListBoxClassId, 44, 1,
     SimpleCombobox::ListHandleMessage, nullptr, nullptr, nullptr},
    {56, "BrowserView", &BrowserViewClassId, &ViewClassId, 45, 0, BrowserView::HandleMessage, BrowserView::Init,
     BrowserView::Destroy, BrowserView::OwnDataSize},
    {57, "Browser", &BrowserClassId, &DialogClassId, 45, 0, Browser::HandleMessage, Browser::Init, Browser::Destroy,
     Browser::OwnDataSize},
    {58, "StreamView", &StreamViewClassId, &ViewClassId, 46, 0, StreamView::HandleMessage, StreamView::Init,
     StreamView::Destroy, StreamView::OwnDataSize},
    {59, "Toggle", &ToggleClassId, &ButtonClassId, 47, 0, Toggle::HandleMessage, Toggle::Init, nullptr,
     Toggle::OwnDataSize},
    {60, "Calendar", &CalendarClassId, &DialogClassId, 48, 0, Calendar::HandleMessage, Calendar::Init, nullptr,
     Calendar::OwnDataSize},
};

}  // namespace

// Null for an id outside the table, which includes the -1 of a class that is not registered. The
// id is used directly as an index, so 16 gives "RadioButton" only because that row stands at
// position 16. The result is a string literal, so the caller must not free it.
const char* WidgetClassName(int32_t id) {
    return id >= 0 && id < kWidgetClassCount ? kClasses[id].name : nullptr;
}

namespace {

// How far below a glyph of the class the move and resize notices its handlers react to can come from (see
// GlyphClass::geometryNoticeDepth). A class is listed only when every handler of its chain was read for them; the
// others take them from any depth. Most react to their own children's alone; a view control also to its frame's,
// inside its client. A plain View forgets a stored extent on any of them, but only an Edit stores one.
struct NoticeDepth {
    // A pointer for the same reason as in ClassRow: the id behind it is known only once the class
    // has been registered.
    int32_t* idGlobal;
    int32_t depth;
};
// A new or changed handler that reacts to notices from deeper glyphs needs its class's number
// raised here, or the class taken off the list. Combobox, for instance, is not listed and so keeps
// taking notices from any depth, while ListBox stops at 2.
const NoticeDepth kGeometryNoticeDepths[] = {
    {&GlyphClassId, 1},        {&DesktopClassId, 1},  {&RowClassId, 1},        {&FrameClassId, 1},
    {&PictureClassId, 1},      {&ViewClassId, 1},     {&WindowClassId, 1},     {&GroupClassId, 1},
    {&ControlClassId, 1},      {&ViewCtrlClassId, 2}, {&ButtonClassId, 1},     {&ScrollBarClassId, 1},
    {&ScrollButtonClassId, 1}, {&MLEditClassId, 2},   {&SLEditClassId, 2},     {&ListBoxClassId, 2},
    {&DockClassId, 1},         {&WndClassId, 1},      {&DragRegionClassId, 1}, {&StringClassId, 1},
    {&MaskSLEditClassId, 2},
};

}  // namespace

// Returns 1 once the classes are registered and 0 if the registry could not be started. In the
// second case nothing below has run, so the id globals and the default font are left as they were.
// An id mismatch does not count as a failure.
int32_t GlyphClass::RegisterAll() {
    if (!StartRegistry())
        return 0;
    // The font is registered before the first class, so a default already exists while the classes
    // are being added.
    GlyphClass::SetDefaultFont(Font::Register(kDefaultFontFace, kDefaultFontSize, kDefaultFontFlags), RegularFace);
    // One pass is enough because of the table's order. When CheckBox is reached, for example,
    // ButtonClassId already holds the id that its own row stored a moment earlier.
    for (const ClassRow& row : kClasses) {
        // Only Glyph has no parent pointer; -1 tells Register that the class is a root.
        const int32_t parent = row.parentGlobal ? *row.parentGlobal : -1;
        // The size is asked for here, at registration, so the table needs no size constants that
        // could fall out of step with the data structs.
        const int32_t own = row.ownSize ? row.ownSize() : 0;
        *row.idGlobal = Register(row.destroy, row.init, parent, own, row.handler);
        // Uses the id actually assigned, not the expected one from the row.
        TraceId(*row.idGlobal, row.name);
        // A mismatch is logged and the walk goes on. Ancestry still comes out right, since
        // children read their parent's real id from its global, but WidgetClassName would then
        // give wrong names for the shifted ids.
        if (*row.idGlobal != row.id)
            LogPrintf(1, "Widget class %s registered as %d instead of %d\n", row.name, *row.idGlobal, row.id);
        // The two bits are tested separately, so a mark of 3, as on 3DControl, sets both flags,
        // while the 2 on Wnd sets just the second.
        if (row.mark & 1)
            MarkFlag1(*row.idGlobal);
        if (row.mark & 2)
            MarkFlag2(*row.idGlobal);
    }
    // Has to follow the registration loop: before it, every idGlobal in this list would still give
    // -1.
    for (const NoticeDepth& n : kGeometryNoticeDepths)
        SetGeometryNoticeDepth(*n.idGlobal, n.depth);
    // The Desktop gets its class id by this call, so it too has to wait until the loop has filled
    // DesktopClassId.
    Desktop::SetClassId(DesktopClassId);
    // The shelf rows are as high as a window's title bar.
    DesktopHooks().frameTopHeight = Frame::GetTopHeight;
    // Both hooks are plain function pointers, through which desktop code can ask Frame and Dialog
    // without naming those widget classes itself.
    DesktopHooks().dialogModalWord = Dialog::ModalWord;
    // Closes what StartRegistry opened, so flags and notice depths have to be set above this call.
    FinishRegistry();
    return 1;
}

// Takes down what RegisterAll set up, classes first and fonts after them. The default font was
// registered through the same Font registry, so it goes with the others, and a later RegisterAll
// registers it again.
void GlyphClass::UnregisterAll() {
    StopRegistry();
    Font::UnregisterAll();
    Font::ResetIds();
    // With the globals back at -1, a stale id cannot be mistaken for a live class, and a later
    // RegisterAll starts from the same state as the first one.
    for (const ClassRow& row : kClasses)
        *row.idGlobal = -1;
}
