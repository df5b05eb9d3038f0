// Fills the HUD windows' entries at start-up: the Message Window and the vitals panel in their factory slots, the
// Message Window's lines from the UI manager, the world entry and the area announcements, and the local player's
// attributes to the vitals panel; and the Message Window's drawing in the frame.
#pragma once

void RegisterVitalsHooks();
// The server's new grade: the vitals panel's substatus picture and its "Grade:" tooltip show the account tier.
void RefreshVitalsGrade();
// Draws the Message Window's notices (nothing without a UI manager or the window).
void DrawMessageWindow();
