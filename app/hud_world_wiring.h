// Fills the HUD's links into the world at start-up: the first entry's fade, the character menus' names, the target
// box's refresh, the weapon HUD's fired marker, the vehicle predictor's labels, the target marker's colour and the
// debug text's counts.
#pragma once

// Entry index of the application colour table as red, green and blue in 0..1 (indices above 255 from the "extended"
// table); false without an application, a colour scheme or such an entry.
bool ApplicationColourEntry(int index, float* rgb);

void RegisterHudWorldHooks();
