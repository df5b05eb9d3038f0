// The confirmation box of the game windows: a skinned message box with a title, a text, optionally an entry field,
// whose answer reaches a member function of the calling object. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

// An object and the adaptor that calls its member function with (box, chosen button bit, the caller's value).
struct ConfirmBinding {
    void* object = nullptr;
    void (*call)(void* object, Glyph* box, uint32_t result, intptr_t value) = nullptr;
};

// A message box with the style bits (MB_*), title and text; with an entry field when fieldName is given. The box
// keeps its own copy of the binding (the caller's may be a temporary) and the value as its user value A; it is not
// modal. Plays "confirm". Null when the box cannot be made.
Glyph* ConfirmDialog(uint32_t style, const char* fieldName, const char* title, const char* text,
                     const ConfirmBinding* binding, intptr_t value);
