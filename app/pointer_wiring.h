// Fills the UI manager's world-link entries that pointer targeting calls, from the request senders, the known
// actions, the prompts and menus and the UI manager's messages.
#pragma once

void RegisterPointerLinks();
