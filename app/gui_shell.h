// The wiring between the application shell and the GUI desktop: the shell's hook tables get the desktop's queue,
// tooltip delay, cursor id and pointer-visible value. Main thread only.
#pragma once

// Fills Input().desktopQueue, SettingsServices().setTooltipDelay, Cursors().desktopCursorId and
// MainWindow().desktop.setPointerVisible; each reaches the current desktop (and does nothing without one).
void InstallGuiShellHooks();
