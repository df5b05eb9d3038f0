// Start-up registrations of the renderer's 2D and font services with the layers that call them without linking
// the renderer's headers: the maths debug drawing hooks, the application's cursor hooks and the key-text glyph width.
#pragma once

struct V3DFONT;

// Fills the drawing entries of the maths hooks (the view's entries are left as they are), the texture, sprite and
// render-state entries of Cursors(), and the key-text glyph width, which measures with the font the getter returns
// at the time (the GUI desktop's default font; no font measures 0). Main thread, at start-up.
// Also fills the colour-grading entries of SettingsServices() with the final composite's colour state.
void RegisterRenderServices(V3DFONT* (*keyTextFont)());

// The colour-grading values the environment sections last set (hue 0, the others 100, sepia 0 before any), for the
// options window's sliders.
enum ColourGrade : int;
float KeptColourGrade(ColourGrade grade);
