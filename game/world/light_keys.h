// Light keys: a short text of one brace group per light, stored in a placed object's text, that changes the colour,
// receiver flags, style, daily on and off times and range of the lights its model brings (a lamp turned red, a sign
// lit only at night). A key changes only what it names; '*' in a token carries the previous group's value on.
#pragma once

struct V3DLIGHT;
struct V3DOBJECT;

// A text is a light key when its first '[' or '{' is '{'.
bool IsLightKey(const char* text);

// Applies the key to the lights in order (a light without a definition is passed over; groups beyond the lights are
// dropped). 1 when the whole text was read; 0 for an empty text, no lights, or a syntax error (groups before the
// error keep their changes).
int ApplyLightKeyToLights(V3DLIGHT* const* lights, int count, const char* text);

// The same on the lights of a scene object.
int ApplyLightKey(V3DOBJECT* object, const char* text);
