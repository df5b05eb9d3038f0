// What the UI manager's files share: the destructor's order of members and each window's layout key.
#pragma once

#include "ui/ui_windows.h"

// The members in the destructor's order; UiWin::kCount stands for the chat manager. count gets the length.
const UiWin* UiDestroyOrder(int* count);
// The layout key whose placement a window takes (the abilities trainer the merchant's); null when none.
const char* UiWindowKey(UiWin which);
