// Fills the UI manager's world-link entries that pointer targeting calls, from the request senders, the known
// actions, the prompts and menus and the UI manager's messages; the world frame's pointer steps; and the desktop's
// answer to what lies under the pointer.
#pragma once

void RegisterPointerLinks();
