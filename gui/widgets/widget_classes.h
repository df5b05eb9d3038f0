// The ids of the widget classes, each -1 until its class is registered (GlyphClass::RegisterAll registers
// them in a fixed order, so the numbers are the same on every run).
#pragma once

#include <cstdint>

// The number of classes GlyphClass::RegisterAll registers.
inline constexpr int32_t kWidgetClassCount = 61;

extern int32_t GlyphClassId;                  // "Glyph", id 0
extern int32_t DesktopClassId;                // "Desktop", id 1
extern int32_t RowClassId;                    // "Row", id 2
extern int32_t FrameClassId;                  // "Frame", id 3
extern int32_t PictureClassId;                // "Picture", id 4
extern int32_t ViewClassId;                   // "View", id 5
extern int32_t GridViewClassId;               // "GridView", id 6
extern int32_t CellClassId;                   // "Cell", id 7
extern int32_t MenuItemClassId;               // "MenuItem", id 8
extern int32_t EditClassId;                   // "Edit", id 9
extern int32_t WindowClassId;                 // "Window", id 10
extern int32_t GroupClassId;                  // "Group", id 11
extern int32_t ControlClassId;                // "Control", id 12
extern int32_t ViewCtrlClassId;               // "ViewCtrl", id 13
extern int32_t ButtonClassId;                 // "Button", id 14
extern int32_t CheckBoxClassId;               // "CheckBox", id 15
extern int32_t RadioButtonClassId;            // "RadioButton", id 16
extern int32_t ScrollBarClassId;              // "ScrollBar", id 17
extern int32_t ScrollButtonClassId;           // "ScrollButton", id 18
extern int32_t MLEditClassId;                 // "MLEdit", id 19
extern int32_t SLEditClassId;                 // "SLEdit", id 20
extern int32_t LabelClassId;                  // "Label", id 21
extern int32_t ListBoxClassId;                // "ListBox", id 22
extern int32_t ListBoxRowClassId;             // "ListBoxRow", id 23
extern int32_t ComboboxClassId;               // "Combobox", id 24
extern int32_t ComboboxListboxClassId;        // "Combobox Listbox", id 25
extern int32_t ComboboxSLeditClassId;         // "Combobox SLedit", id 26
extern int32_t MenuClassId;                   // "Menu", id 27
extern int32_t DockClassId;                   // "Dock", id 28
extern int32_t MenuButtonClassId;             // "MenuButton", id 29
extern int32_t WndClassId;                    // "Wnd", id 30
extern int32_t DragRegionClassId;             // "DragRegion", id 31
extern int32_t FileWndClassId;                // "FileWnd", id 32
extern int32_t DialogClassId;                 // "Dialog", id 33
extern int32_t TreeNodeClassId;               // "TreeNode", id 34
extern int32_t TreeViewClassId;               // "TreeView", id 35
extern int32_t Control3DClassId;              // "3DControl", id 36
extern int32_t SliderClassId;                 // "Slider", id 37
extern int32_t StandardFileDialogClassId;     // "Standard File Dialog", id 38
extern int32_t LabelTNClassId;                // "LabelTN", id 39
extern int32_t StringClassId;                 // "String", id 40
extern int32_t ColorPickerClassId;            // "ColorPicker", id 41
extern int32_t SpinnerClassId;                // "Spinner", id 42
extern int32_t SpinnerSLEditClassId;          // "SpinnerSLEdit", id 43
extern int32_t SpinnerTopButtonClassId;       // "SpinnerTopButton", id 44
extern int32_t SpinnerBottomButtonClassId;    // "SpinnerBottomButton", id 45
extern int32_t MessageBoxClassId;             // "MessageBox", id 46
extern int32_t FormClassId;                   // "Form", id 47
extern int32_t MaskSLEditClassId;             // "MaskSLEdit", id 48
extern int32_t TabPageClassId;                // "TabPage", id 49
extern int32_t TabPanelClassId;               // "TabPanel", id 50
extern int32_t ProgressClassId;               // "Progress", id 51
extern int32_t TextBoxClassId;                // "TextBox", id 52
extern int32_t TextBoxRowClassId;             // "TextBoxRow", id 53
extern int32_t SimpleComboboxClassId;         // "Simple Combobox", id 54
extern int32_t SimpleComboboxListboxClassId;  // "Simple Combobox Listbox", id 55
extern int32_t BrowserViewClassId;            // "BrowserView", id 56
extern int32_t BrowserClassId;                // "Browser", id 57
extern int32_t StreamViewClassId;             // "StreamView", id 58
extern int32_t ToggleClassId;                 // "Toggle", id 59
extern int32_t CalendarClassId;               // "Calendar", id 60

// The registered name of a class id (null for an id outside the table).
const char* WidgetClassName(int32_t id);
