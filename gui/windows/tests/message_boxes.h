// What the window tests read of the message boxes on a desktop: the boxes, oldest first, and a box's text without its
// carriage returns.
#pragma once

#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/widget_classes.h"

namespace gwtest {

inline std::vector<Glyph*> MessageBoxesOn(Glyph* desktop) {
    std::vector<Glyph*> found;
    for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop, i); ++i)
        if (Glyph::IsOfClass(MessageBoxClassId, g))
            found.push_back(g);
    return found;
}

inline std::string MessageBoxText(Glyph* box) {
    char text[512] = "";
    Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
    std::string joined = text;
    for (size_t at; (at = joined.find('\r')) != std::string::npos;)
        joined.erase(at, 1);
    return joined;
}

}  // namespace gwtest
