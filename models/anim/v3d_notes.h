// Note commands: the registry of named handlers that clip notes call, the note-text parser, and firing the notes of
// the frames an animation passed.
#pragma once

#include <cstdint>

struct V3DANIM;
struct V3DEFFECT;
struct V3DLIST;

// Four context words of the caller's choosing, the argument count and the arguments (valid during the call only).
using V3DNOTEHANDLER = int32_t (*)(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv);
using V3DNOTEVISITOR = void (*)(int32_t frame, const char* name, int32_t classBits, V3DNOTEHANDLER handler,
                                int32_t argc, char** argv);

constexpr int32_t V3D_NOTE_ALL = 0x7fffffff;
constexpr int V3D_NOTE_LINE_MAX = 16383;  // characters per line; longer lines are refused
constexpr int V3D_NOTE_ARGS_MAX = 128;    // arguments per command; more are refused

// A door's "effectdoor" call: a note line carries only texts, so the door logic hands its typed values in this record
// (argv points at it, argc is V3D_NOTE_DOOR_EFFECT, which no parsed line has); the handler writes what it started.
constexpr int32_t V3D_NOTE_DOOR_EFFECT = -1;
struct V3DDOOREFFECTCALL {
    const char* effect;      // the particle system's name
    const char* state;       // "open" or "close"
    const float* direction;  // 3 floats, null for none
    float lifetime;          // seconds
    V3DEFFECT* started;      // set by the handler: the effect it started, else null
};

void V3D_InitNoteCommands();
void V3D_ShutdownNoteCommands();
// Ignored for a null name or handler. The first registration of a name is the one that runs.
void V3D_RegisterNoteCommand(const char* name, V3DNOTEHANDLER handler, int32_t classBits);
// The handler's result (first context word null), or 0 when the name is not registered.
int32_t V3D_RunNoteCommand(const char* name, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv);
// Runs every command line of the text whose class bits share a bit with the mask.
void V3D_RunNoteText(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, const char* text, int32_t mask);
// Runs the first note of every frame passed from `before` to `now` (frame positions; a wrap when before > now).
void V3D_FireAnimationNotes(V3DANIM* anim, intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, float now, float before,
                            int32_t frameCount, int32_t mask);
// Reports every command line of every note in table order; with a filter list set, only names in it (with the
// list's value and data as class bits and handler), else every line with 0 and null.
void V3D_EnumerateAnimationNotes(V3DANIM* anim, V3DNOTEVISITOR visitor);
// The caller keeps the list; null removes the filter.
void V3D_SetNoteEnumerateFilter(V3DLIST* names);
