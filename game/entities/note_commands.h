// The world's note commands: the handlers that animation notes, interior doors and the weather run by name through
// the engine's note-command registry (sounds, light volumes, lights, effects, camera shakes, bolt-on changes,
// thrown shots and reactions), and the table that gives each command name its handler. Main thread only.
#pragma once

#include "models/anim/v3d_notes.h"

// Makes the table of the world's note-command handlers (start-up); before it, NoteCommandHandler answers null.
void CreateEffectCommandTable();
// The handler of a command name ("effect_destroy" serves the five destroy commands); null for a name the world does
// not handle or while the table is not made.
V3DNOTEHANDLER NoteCommandHandler(const char* name);

// A note argument as a number, as the C library reads text in the "C" locale: leading blanks skipped, what is not a
// number reads as 0. Integers beyond the int range saturate; a non-finite real reads as 0.
int NoteInt(const char* text);
double NoteReal(const char* text);
