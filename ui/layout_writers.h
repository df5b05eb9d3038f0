// The layout-line writers the game windows register: per window kind, the writer of the extras of its placement line
// and the writer of its own lines (WAYPOINT, PACKTAB, TOOLBAR*, ...). The UI manager's layout save reaches them
// through UiWindowCalls().saveExtras and writeLines, which the shell points at the two dispatchers below. A kind
// without a writer keeps what the file held. Main thread only.
#pragma once

#include <string>

#include "ui/ui_windows.h"

using LayoutExtrasWriter = void (*)(GameWindow* window, WindowLayout* layout);
// Appends the window's lines, CR LF ended.
using LayoutLinesWriter = void (*)(GameWindow* window, std::string* out);

// Registers (or, with nulls, forgets) the writers of a window kind; an out-of-range kind is ignored.
void RegisterLayoutWriter(UiWin which, LayoutExtrasWriter extras, LayoutLinesWriter lines);
// Forgets every writer (tests).
void ClearLayoutWriters();

// The dispatchers: the kind's registered writer, if any. WriteRegisteredLines answers false when the kind has no
// lines writer (the lines read are then written back).
void SaveRegisteredExtras(UiWin which, GameWindow* window, WindowLayout* layout);
bool WriteRegisteredLines(UiWin which, GameWindow* window, std::string* out);
