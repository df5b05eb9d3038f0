// Note commands: registry, parsing of note text into command calls, and firing notes across passed frames.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "core/log.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_notes.h"

namespace {

// Null until V3D_InitNoteCommands runs. While it is null, registrations are dropped and lookups
// find nothing.
V3DLIST* g_noteCommands = nullptr;
// Belongs to the caller of V3D_SetNoteEnumerateFilter; it is neither copied nor destroyed here.
V3DLIST* g_enumerateFilter = nullptr;

struct ParsedLine {
    // `name` and `argv` point into the line buffer of ForEachLine and are valid only during the
    // callback. A handler that wants to keep an argument must copy it. Entries of argv from argc
    // on are not set, and no null ends the list.
    char* name;
    int32_t argc;
    char* argv[V3D_NOTE_ARGS_MAX];
};

// Parses one line in place; false for lines that carry no command (blank, comment, malformed, too many arguments).
bool ParseLine(char* line, ParsedLine* out) {
    while (*line == ' ')
        ++line;
    if (!*line)
        return false;
    // Trailing comments: every ';' after the last ')' ends the line.
    char* close = nullptr;
    // Walks back from the end and stops at the last ')', so a ';' before that point is left for
    // the test below.
    for (char* p = line + std::strlen(line); p > line; --p) {
        if (p[-1] == ')') {
            close = p - 1;
            break;
        }
        if (p[-1] == ';')
            p[-1] = 0;
    }
    if (!close)
        return false;
    char* open = std::strchr(line, '(');
    if (!open)
        return false;
    // A ';' anywhere before the '(' makes the whole line a comment, so both "; Play(a)" and "x;
    // Play(a)" are skipped.
    for (char* p = line; p < open; ++p)
        if (*p == ';')
            return false;  // a comment line
    // The first ')' after the '(' ends the arguments. "Play(a) Stop(b)" therefore yields only
    // Play, and an argument cannot contain a ')'.
    char* end = std::strchr(open + 1, ')');
    if (!end)
        return false;
    *open = 0;
    *end = 0;
    // Spaces between the name and the '(' stay in the name, so "Play (a)" does not match a command
    // registered as "Play".
    out->name = line;
    out->argc = 0;
    char* arg = open + 1;
    // "Play()" has no arguments, while "Play( )" has one empty argument, because only a completely
    // empty list is caught here.
    if (!*arg)
        return true;
    for (;;) {
        // Spaces are stripped in front of an argument but kept behind it: "a, b ,c" gives "a", "b
        // " and "c".
        while (*arg == ' ')
            ++arg;
        // Tested before the write, so argv cannot overflow. The whole command is dropped, not just
        // the surplus arguments.
        if (out->argc == V3D_NOTE_ARGS_MAX) {
            LogPrintf(0, "note command \"%s\" has more than %d arguments, refused\n", out->name, V3D_NOTE_ARGS_MAX);
            return false;
        }
        out->argv[out->argc++] = arg;
        char* comma = std::strchr(arg, ',');
        if (!comma)
            break;
        *comma = 0;
        arg = comma + 1;
    }
    return true;
}

// Calls fn(parsed line) for each command line of the text.
template <typename Fn>
void ForEachLine(const char* text, Fn&& fn) {
    if (!text)
        return;
    // ParseLine writes NULs into its input, so it gets a copy and the note text stays unchanged.
    // The extra byte holds the terminator.
    char buffer[V3D_NOTE_LINE_MAX + 1];
    const char* p = text;
    while (*p) {
        const char* stop = p;
        // Only '\r' ends a line; a '\n' on its own stays part of it.
        while (*stop && *stop != '\r')
            ++stop;
        const size_t length = size_t(stop - p);
        // The line is skipped and reading continues with the next one.
        if (length > size_t(V3D_NOTE_LINE_MAX)) {
            LogPrintf(0, "note line of %zu characters refused\n", length);
        } else {
            std::memcpy(buffer, p, length);
            buffer[length] = 0;
            ParsedLine parsed;
            if (ParseLine(buffer, &parsed))
                fn(parsed);
        }
        // Each pass either steps over a '\r' or reaches the final NUL, so the loop ends. A '\n' is
        // swallowed only right after a '\r', which makes "\r\n" one line break.
        p = stop;
        if (*p == '\r')
            ++p;
        if (*p == '\n' && p > text && p[-1] == '\r')
            ++p;
    }
}

// The first registration of the name (the list's own lookup answers the newest).
bool FindCommand(const char* name, int32_t* classBits, V3DNOTEHANDLER* handler) {
    // A second registration under the same name has no effect on lookups. The outputs are written
    // only on success.
    if (!g_noteCommands || !name)
        return false;
    for (V3DLISTNODE* n = g_noteCommands->head; n; n = n->next) {
        if (n->name && std::strcmp(n->name, name) == 0) {
            *classBits = n->value;
            *handler = reinterpret_cast<V3DNOTEHANDLER>(n->data);
            return true;
        }
    }
    return false;
}

const char* NoteAtFrame(V3DANIM* anim, int frame) {
    return V3D_FindAnimNote(anim, frame);
}

// Runs the notes of frames lo..hi in ascending order, visiting only frames the table holds.
void RunFrames(V3DANIM* anim, intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int64_t lo, int64_t hi,
               int32_t mask) {
    // 64 bits wide, so that stepping past the largest int frame does not overflow.
    int64_t next = lo;
    while (next <= hi) {
        // Each pass searches the whole table for the lowest frame not yet run, so the table need
        // not be sorted. Frames 12, 3 and 7 with the range 3 to 10 run as 3, then 7. An empty
        // range, with lo above hi, runs nothing.
        int64_t best = INT64_MAX;
        for (int i = 0; i < anim->noteCount; ++i) {
            int frame = 0;
            V3D_GetAnimNote(i, &frame, anim);
            if (frame >= next && frame <= hi && frame < best)
                best = frame;
        }
        if (best == INT64_MAX)
            return;
        V3D_RunNoteText(c1, c2, c3, c4, NoteAtFrame(anim, int(best)), mask);
        // A frame that appears twice in the table is visited once, with the text the frame lookup
        // returns.
        next = best + 1;
    }
}

// Gives the first whole frame at or after t: 4.0 stays 4 and 4.1 becomes 5. The upper limit keeps
// the conversion defined and the result within int frames.
int64_t CeilFrame(float t) {
    if (!std::isfinite(t) || t < 0)
        t = 0;
    const double c = std::ceil(double(t));
    return c > 2147483647.0 ? 2147483647 : int64_t(c);
}

}  // namespace

// Calling it again drops the commands registered so far, so it has to come before all
// registrations.
void V3D_InitNoteCommands() {
    V3D_ShutdownNoteCommands();
    g_noteCommands = V3D_ListCreate();
}

void V3D_ShutdownNoteCommands() {
    V3D_ListDestroy(g_noteCommands);
    g_noteCommands = nullptr;
}

// The class bits travel as the list entry's value and the handler as its data pointer; FindCommand
// casts it back.
void V3D_RegisterNoteCommand(const char* name, V3DNOTEHANDLER handler, int32_t classBits) {
    if (!name || !handler || !g_noteCommands)
        return;
    V3D_ListAddTail(g_noteCommands, name, classBits, reinterpret_cast<void*>(handler));
}

// Runs a command directly by name. The class bits are not tested, and the handler receives 0 as
// its first context value. An unknown name returns 0, which a handler may return as well.
int32_t V3D_RunNoteCommand(const char* name, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    int32_t classBits = 0;
    V3DNOTEHANDLER handler = nullptr;
    if (!FindCommand(name, &classBits, &handler))
        return 0;
    return handler(0, c2, c3, c4, argc, argv);
}

void V3D_RunNoteText(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, const char* text, int32_t mask) {
    ForEachLine(text, [&](ParsedLine& line) {
        int32_t classBits = 0;
        V3DNOTEHANDLER handler = nullptr;
        // One shared bit is enough: class bits 6 run under mask 4 but not under mask 1. Class bits
        // 0 or mask 0 run nothing. The handler's result is dropped.
        if (FindCommand(line.name, &classBits, &handler) && (classBits & mask))
            handler(c1, c2, c3, c4, line.argc, line.argv);
    });
}

void V3D_FireAnimationNotes(V3DANIM* anim, intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, float now, float before,
                            int32_t frameCount, int32_t mask) {
    if (!anim || !anim->notes || anim->noteCount <= 0)
        return;
    // A note at frame f fires when before <= f < now. From 3.2 to 6.0 that is frames 4 and 5; the
    // next call, starting at 6.0, begins with frame 6, so consecutive calls neither repeat nor
    // miss a note. Equal times fire nothing.
    const float n = std::isfinite(now) && now > 0 ? now : 0.0f;
    const float b = std::isfinite(before) && before > 0 ? before : 0.0f;
    // A time that went backwards is taken as a loop: first the rest of the clip, then its start.
    // With 30 frames, going from 28.5 to 1.5 runs 29, then 0 and 1.
    if (b > n) {
        RunFrames(anim, c1, c2, c3, c4, CeilFrame(b), int64_t(frameCount) - 1, mask);
        if (n != 0.0f)
            RunFrames(anim, c1, c2, c3, c4, 0, CeilFrame(n) - 1, mask);
    } else {
        RunFrames(anim, c1, c2, c3, c4, CeilFrame(b), CeilFrame(n) - 1, mask);
    }
}

// The pointer is kept, so the list must outlive its use as a filter. Null turns filtering off.
void V3D_SetNoteEnumerateFilter(V3DLIST* names) {
    g_enumerateFilter = names;
}

// Visits notes in table order, not sorted by frame, and runs no handlers.
void V3D_EnumerateAnimationNotes(V3DANIM* anim, V3DNOTEVISITOR visitor) {
    if (!anim || !visitor)
        return;
    for (int i = 0; i < anim->noteCount; ++i) {
        int frame = 0;
        const char* text = V3D_GetAnimNote(i, &frame, anim);
        ForEachLine(text, [&](ParsedLine& line) {
            // Without a filter each command is reported, with value 0 and a null handler even if
            // the command is registered.
            if (!g_enumerateFilter) {
                visitor(frame, line.name, 0, nullptr, line.argc, line.argv);
                return;
            }
            int32_t value = 0;
            void* data = nullptr;
            // Value and handler come from the filter list, not from the command registry. Names
            // the filter lacks are passed over.
            if (V3D_ListFind(line.name, g_enumerateFilter, &value, &data))
                visitor(frame, line.name, value, reinterpret_cast<V3DNOTEHANDLER>(data), line.argc, line.argv);
        });
    }
}
