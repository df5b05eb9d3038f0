// Screenshots and photos: the whole screen or a 640 x 480 middle cut as JPEG files under "Screenshots", at the
// first free numbered name. Main thread, after the frame is drawn.
#pragma once

// Saves the screen as "screenshots\imageNNN.jpg" (the first of 000..999 that does not exist) and posts
// "Saving screenshot <path>." as a system chat line. False when all 1000 names are taken (nothing saved or
// posted); the JPEG writer's own result is not reported.
bool TakeScreenshot();
// Saves the middle 640 x 480 of the screen as "screenshots\photoNNN.jpg" at the given JPEG quality and opens the
// photo's send prompt; while photo mode is still on the start menu's photo button is pressed again. False when
// all 1000 names are taken.
bool TakePhoto(int quality);
// The first free "screenshots\<prefix>NNN.jpg" (the data path form, with backslashes) into out; -1 when all are taken.
int FindFreeShotName(const char* prefix, char* out, int size);

// Photo mode on or off (the start menu's "start.camera"): the UI manager's flag with its two overlay values, and the
// HUD's camera frame.
void TogglePhotoMode();
// Fills the UI manager hooks of the photo flow: photo mode and the photo's two-field prompt.
void RegisterPhotoFlow();
