// The press handlers of the world's action rows (movement, look, zoom, camera, activate, target, the GUI switch and
// the two exits) with the exit confirmation and the leave request, registered into the action table at start-up.
// Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

// The GUI-visible flag (1 at start) and the exit-confirmation-open flag.
extern uint8_t g_guiVisible;
extern uint8_t g_exitConfirmOpen;

void ActionAutoRun();
void ActionCycleMoveRate();
void ActionLookCenter();
void ActionLookUp();
void ActionLookDown();
void ActionZoomIn();
void ActionZoomOut();
void ActionCycleCameraMode();
void ActionToggleFreeCamera();
void ActionActivate();
// "Overhead View": steps the camera through the world's overhead view points (the world has none, so nothing
// moves); in combat mode the camera pitch then returns to level.
void ActionNextOverheadView();
// The flashlight on or off; while the options' dynamic-light setting is 0 the light counts as dynamic only while on.
void ActionToggleFlashlight();
void ActionTargetSelf();
void ActionToggleGUI();
// "Show Position": the UI manager's switch of the current area's walls.
void ActionTogglePosition();
void ActionExitGame();
void ActionExitToDesktop();
// The confirmation box's answer: 4 (Yes) leaves, and quits afterwards when the box was the desktop one.
void ExitConfirmed(Glyph* box, uint32_t result);
// In a world session while online: message 2009 (the server's answer leaves); otherwise the quit request.
void SubmitLeave();

// Registers the handlers above in the action table (the other rows stay null), installs the GUI-visible query of
// the UI manager's table and the shell's desktop exit.
void RegisterActionHandlers();
