// What the Desktop's source files share.
#pragma once

struct Glyph;
struct DesktopData;

// The tooltip rules of a pointer move over a target.
void DesktopTooltipOnMove(Glyph* desktop, DesktopData* d, Glyph* target);
// Rebuilds the float list and the float hit list from the tree.
void DesktopRebuildFloatLists(Glyph* desktop, DesktopData* d);
