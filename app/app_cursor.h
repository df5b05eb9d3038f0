// The cursor functions that need the application object: cursor kinds by system id, and the software
// cursor drawn in full-screen mode. Main thread.
#pragma once

// In full screen without the hardware cursor, maps the system id to a cursor picture (arrow 0, the four sizing
// cursors 20 to 23, any other id the given picture) and selects it; otherwise makes the system cursor current.
// The GUI desktop remembers the id either way. Returns the picture selection's result (true for the system
// path).
bool SetCursorKind(int id, int pictureIndex);
// Draws the stored cursor picture with its hot spot at x, y, alpha-blended; nothing while none is stored.
void DrawSoftwareCursor(int x, int y);
