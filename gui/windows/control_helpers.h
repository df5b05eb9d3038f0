// The helpers through which game windows build their controls: a widget of any class placed and dressed in the
// application's skin, tab buttons, enabling with the matching label colour, button pictures, and shortening a text
// that does not fit. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;
struct V3DBITMAP;

// A glyph of any class appended to parent (when both exist), sized, moved and given the control id; no skin.
Glyph* CreateChildGlyph(int32_t classId, Glyph* parent, int32_t width, int32_t height, int32_t x, int32_t y,
                        int32_t controlId);
// A widget of the class under parent (into the content of a View), placed and dressed in the skin: the default
// font, palette colours, the text, pictures "<base>_up", "<base>_dn", "<base>_hvr" (base "none": none) and a
// tooltip. Null when it cannot be created.
Glyph* CreateControl(Glyph* parent, int32_t classId, int32_t width, int32_t height, int32_t x, int32_t y,
                     int32_t controlId, const char* text, const char* pictureBase, const char* tooltip);
// A tab-style Button ("tab_up" frame, "tab_" pictures), label colour 39 highlighted or 38.
Glyph* CreateTabButton(int32_t controlId, int32_t y, Glyph* parent, int32_t width, int32_t height, int32_t x,
                       const char* label, bool highlighted, const char* tooltip);
// Enables or disables the control (found by id below glyph when id > 0), recolouring its label: colour 0x00BBGGRR
// when not 0, else the palette's; the label text becomes text (or is re-set), at most 31 characters. Returns 0.
int32_t SetControlEnabled(int32_t controlId, Glyph* glyph, bool enable, uint32_t color, bool force, const char* text);
// Sizes the button to its "<base>_up" picture and gives it the three pictures; nothing without an up picture.
int32_t SetButtonPictures(Glyph* button, const char* pictureBase);
// Shortens the text a String (or a glyph in an Edit) shows to what fits followed by "..", with the full text as
// tooltip. A null text means the local player's name.
void FitTextWithEllipsis(Glyph* glyph, const char* text);
// The skin of a scrolling list (a ViewCtrl: list box, a combo box's list, a text view): the "viewctrl" frame, a
// transparent client and viewport, a list box's highlight, stripe and header colours, a white text content.
void ApplyListSkin(Glyph* control);
// One row of a statistics or detail list: a 3-column GridView with the icon (24 by 24), the label (underlined when
// alone) and the right-aligned value, each text in colour 0x00BBGGRR. Null when it cannot be created.
Glyph* CreateIconTextRow(V3DBITMAP* icon, const char* label, int32_t labelWidth, const char* value, int32_t valueWidth,
                         uint32_t color);
// One check row of a popup: a 2-column GridView with a CheckBox of the label (checkWidth wide) and the bitmap
// centred on the second column. Null when it cannot be created.
Glyph* CreateCheckPictureRow(V3DBITMAP* bitmap, const char* label, int32_t checkWidth);
// One row of two texts (a sub-menu's title and its arrow): a 2-column GridView of the columns' widths, each text in
// colour 0x00BBGGRR. Null when it cannot be created.
Glyph* CreateTextPairRow(const char* left, int32_t leftWidth, const char* right, int32_t rightWidth, uint32_t color);
// Distance of two values 1..6 on a ring of six; 255 when either is 0.
int32_t RingDistance6(int32_t a, int32_t b);
