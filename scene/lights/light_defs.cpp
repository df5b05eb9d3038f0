// The light definition file "lights.kxm": STYLE blocks with a letter PATTERN and a RATE, includes and search paths.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "core/text_util.h"
#include "scene/lights/lights_local.h"

namespace {

enum : int {
    kKwInclude = 1,
    kKwAddPath = 7,
    kKwPopPath = 8,
    kKwStyle = 100,
    kKwPattern = 200,
    kKwRate = 201,
    kOpenBlock = -8,
    kCloseBlock = -9,
    kComment = -20,
    kTooLong = -1000,  // a word past the lexer's buffer
};

// The lexer's table, in this order; TRUE to STAGE are known words that this file does not use.
const V3DKEYWORD kLightKeywords[] = {
    {"INCLUDE", 1}, {"TRUE", 2}, {"FALSE", 3},   {"ON", 4},      {"OFF", 5},    {"STAGE", 6},
    {"ADDPATH", 7}, {"POPPATH", 8}, {"STYLE", 100}, {"PATTERN", 200}, {"RATE", 201}, {"", -1},
};

constexpr char kFileName[] = "lights.kxm";
constexpr int kWordSize = 200;
// Includes nest at most this deep: a file that includes itself must end with a message, not a stack of lexer frames.
constexpr int kMaxIncludeDepth = 16;

// "<file> (line <n>): <text>" into the caller's buffer, cut to its size.
void Report(V3DLEXER* lexer, const char* fileName, char* message, int size, const char* format, ...) {
    if (!message || size <= 0)
        return;
    const int line = lexer && lexer->frame ? lexer->frame->line : 0;
    const int used = std::snprintf(message, size_t(size), "%s (line %d): ", fileName ? fileName : "", line);
    if (used < 0 || used >= size)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message + used, size_t(size - used), format, args);
    va_end(args);
}

// The next word or delimiter code. The lexer ends a word longer than its buffer with its end code: that word must
// read as an error, not as the end of the file.
int NextCode(V3DLEXER* lexer, char* out) {
    if (lexer->frame)
        lexer->frame->word[0] = 0;  // a real end leaves it empty
    const int code = V3D_LexGetWord(lexer, out, kWordSize);
    if (code == V3D_LEX_END && lexer->frame && std::strlen(lexer->frame->word) >= size_t(V3D_LEX_WORD_SIZE - 1))
        return kTooLong;
    return code;
}

// The next blank-delimited word, which may stand on a later line; false when the file ends first.
bool ReadWord(V3DLEXER* lexer, char* out) {
    return V3D_LexGetString(lexer, out, kWordSize, V3D_LEX_IGNORE, 1, 0) == V3D_LEX_TEXT;
}

// The rest of the line after the blanks; false when nothing stands there.
bool ReadRestOfLine(V3DLEXER* lexer, char* out, int size) {
    return V3D_LexGetString(lexer, out, size, V3D_LEX_TO_LINE_END, 1, 1) == V3D_LEX_TEXT;
}

const char* FrameName(V3DLEXER* lexer) {
    return lexer->frame && lexer->frame->name ? lexer->frame->name : "";
}

struct Loader {
    V3DLEXER* lexer;
    VFDIR* dir;
    V3DLIGHTMAN* manager;
    int depth;   // files entered by INCLUDE and not yet left
    int pushed;  // search paths pushed, the file's own folder included
    char* message;
    int size;
    char word[kWordSize];
};

void PushPath(Loader& l, char* path) {
    for (char* p = path; *p; ++p)
        if (*p == '/')
            *p = '\\';
    VF_PushPath(path, l.dir);
    l.pushed++;
}

bool Fail(Loader& l, const char* format, const char* argument = nullptr) {
    Report(l.lexer, FrameName(l.lexer), l.message, l.size, format, argument);
    return false;
}

// The STYLE statement: its name, comments up to "{", then the body.
bool StyleStatement(Loader& l) {
    char name[kWordSize];
    if (!ReadWord(l.lexer, name))
        return Fail(l, "missing identifier");
    for (;;) {
        const int code = NextCode(l.lexer, l.word);
        if (code == kComment) {
            V3D_LexSkipLine(l.lexer);
        } else if (code == kOpenBlock) {
            break;
        } else if (code == V3D_LEX_END) {
            return Fail(l, "unexpected end of file");
        } else {
            return Fail(l, "syntax error");
        }
    }
    return V3D_ParseLightStyle(l.lexer, l.manager, name, FrameName(l.lexer), l.message, l.size) != nullptr;
}

bool Statement(Loader& l, bool* done) {
    const int code = NextCode(l.lexer, l.word);
    char text[V3D_LEX_WORD_SIZE + 2];
    switch (code) {
        case kKwInclude:
            if (!ReadRestOfLine(l.lexer, text, V3D_LEX_WORD_SIZE))
                return Fail(l, "missing filename");
            if (l.depth >= kMaxIncludeDepth || !V3D_LexInclude(l.lexer, l.dir, text))
                return Fail(l, "unable to include '%s'", text);
            l.depth++;
            return true;
        case kKwAddPath: {
            if (!ReadRestOfLine(l.lexer, text, V3D_LEX_WORD_SIZE))
                return Fail(l, "missing path");
            const size_t n = std::strlen(text);
            if (text[n - 1] != '\\' && text[n - 1] != '/') {
                text[n] = '\\';
                text[n + 1] = 0;
            }
            PushPath(l, text);
            return true;
        }
        case kKwPopPath:
            // The file's own folder is never popped here.
            if (l.pushed > 1) {
                VF_PopPath();
                l.pushed--;
            }
            return true;
        case kKwStyle:
            return StyleStatement(l);
        case kComment:
            V3D_LexSkipLine(l.lexer);
            return true;
        case V3D_LEX_END:
            if (l.depth > 0) {
                V3D_LexEndInclude(l.lexer);
                l.depth--;
            } else {
                *done = true;
            }
            return true;
        case V3D_LEX_UNKNOWN_WORD:
            return Fail(l, "unknown keyword '%s'", l.word);
        case kCloseBlock:
            return Fail(l, "missing block beginning");
        case kOpenBlock:
            return Fail(l, "missing block descriptor");
        default:
            return Fail(l, "syntax error");
    }
}

}  // namespace

void V3D_UpperLightToken(char* word) {
    for (char* p = word; p && *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
}

V3DLIGHTMAN* V3D_ParseLightStyle(V3DLEXER* lexer, V3DLIGHTMAN* manager, const char* name, const char* fileName,
                                 char* message, int size) {
    if (!lexer || !manager)
        return nullptr;
    float rate = 1.0f;
    V3DLIGHTSTYLE* style = nullptr;
    char word[kWordSize];
    auto fail = [&](const char* format, const char* argument = nullptr) -> V3DLIGHTMAN* {
        V3D_FreeLightStyle(style);
        Report(lexer, fileName, message, size, format, argument);
        return nullptr;
    };
    for (;;) {
        switch (NextCode(lexer, word)) {
            case kKwPattern:
                if (!ReadWord(lexer, word))
                    return fail("missing pattern");
                V3D_UpperLightToken(word);
                // A later PATTERN of the same block is read and ignored.
                if (!style)
                    style = V3D_CreateLightStyle(word, rate);
                break;
            case kKwRate:
                if (!ReadWord(lexer, word))
                    return fail("missing rate");
                rate = ParseFloatC(word);
                if (style)
                    V3D_SetLightStyleRate(style, rate);
                break;
            case kComment:
                V3D_LexSkipLine(lexer);
                break;
            case kCloseBlock:
                // A block without PATTERN defines nothing.
                if (style)
                    V3D_AddLightStyle(manager, style, name);
                return manager;
            case V3D_LEX_END:
                return fail("unexpected end of file");
            case V3D_LEX_UNKNOWN_WORD:
                return fail("unknown keyword '%s'", word);
            default:
                return fail("syntax error");
        }
    }
}

const V3DKEYWORD* V3D_LightDefKeywords() {
    return kLightKeywords;
}

int V3D_LoadLightDefs(VFDIR* dir, char* message, int size) {
    if (message && size > 0)
        message[0] = 0;
    V3DLIGHTMAN* manager = lights::SystemManager();
    if (!manager) {
        if (message && size > 0)
            std::snprintf(message, size_t(size), "Invalid lightman pointer");
        return 0;
    }
    V3DLEXER* lexer = V3D_LexOpen(dir, kFileName, kLightKeywords);
    if (!lexer) {
        if (message && size > 0)
            std::snprintf(message, size_t(size), "Unable to open file '%s'", kFileName);
        return 0;
    }
    V3D_LexSetDelimiters(lexer, " \t;");
    V3D_LexSetWordChars(lexer, "_-");
    Loader l{lexer, dir, manager, 0, 0, message, size, {}};
    // The file's own folder is the first search path.
    char folder[V3D_LEX_WORD_SIZE + 2];
    std::snprintf(folder, sizeof folder, "%s", FrameName(lexer));
    char* cut = folder;
    for (char* p = folder; *p; ++p) {
        if (*p == '/')
            *p = '\\';
        if (*p == '\\')
            cut = p + 1;
    }
    *cut = 0;
    PushPath(l, folder);
    bool done = false, ok = true;
    while (ok && !done)
        ok = Statement(l, &done);
    // One way out: every include left, every pushed path popped, the lexer closed once.
    for (; l.depth > 0; l.depth--)
        V3D_LexEndInclude(lexer);
    for (; l.pushed > 0; l.pushed--)
        VF_PopPath();
    V3D_LexClose(lexer);
    return ok ? 1 : 0;
}
