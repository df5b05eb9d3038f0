// The wiring between the application shell and the GUI: the shell's hook tables get the desktop's queue, tooltip
// delay, cursor id and pointer-visible value, and the game windows' service table gets the shell's palette, font,
// clock, pointer, sounds and options. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/game_sounds.h"  // PlayUISound, which the shell's hooks hand on

struct Glyph;

// Fills Input().desktopQueue, SettingsServices().setTooltipDelay, Cursors().desktopCursorId and
// MainWindow().desktop.setPointerVisible (each reaches the current desktop and does nothing without one), the gate of
// the polled action keys (SetActionKeyGate, app/keymap.h), and every entry of the game windows' service table
// (gui/windows/window_services.h) the shell answers. Entries that reach the UI manager go through the shell's tables at
// call time, so a UI manager made later is reached; the UI manager's own entries (the skin layout, the settings
// popup, the start menu's events, the category tree lists, the in-world test) are filled by its wiring.
void InstallGuiShellHooks();

// Resets the tint of a skinned control: its client picture and the picture that holds a view control's content
// get the colour (0, 0, 0, 0); its label's text becomes opaque white, selected text opaque black on an opaque white
// selection, and the caret opaque white. The label's back colour stays as it is. Nothing for null.
void ResetControlTint(Glyph* control);
