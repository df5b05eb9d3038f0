// The application's main-window callbacks: keyboard and mouse routing to the Flash movies, the local player
// and the GUI desktop's event queue; the close request; the socket notification. Main thread only.
#pragma once

#include <cstdint>

void OnCharacter(int highByte, int character);
void OnKeyDown(int virtualKey, int scanCode);
void OnKeyUp(int virtualKey, int scanCode);
// button: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons; client coordinates.
void OnButtonDown(int button, int x, int y);
void OnButtonUp(int button, int x, int y);
void OnMouseMove(int keyFlags, int x, int y);
void OnRelativeMotion(int dx, int dy, int wheel);
void OnDoubleClick(int button, int x, int y);
// x and y in screen coordinates.
void OnMouseWheel(int keyFlags, int x, int y, int delta);
// Always 0: the window is never destroyed by the window procedure; the exit action decides.
int OnCloseRequest();
// Routes the notification to the connection that owns the socket.
void OnSocketMessage(uintptr_t socket, uint32_t eventWord);

// Set while a button press went to a Flash movie, until the next release.
bool IsFlashPressed();
void ResetInputCallbackState();

// Puts the input, close and socket callbacks into the main window's slots (the frame callback is not set).
void InstallShellWindowCallbacks();
