// The shell's wiring of the items: the item record operations of the character table, the items family of game
// messages and the item entries of the desktop and request tables.
#pragma once

void RegisterItemHooks();
