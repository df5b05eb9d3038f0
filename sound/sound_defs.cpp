// The sound definition file: its keyword loader over the engine lexer, the library records and the variant draw.
#include "sound/sound_defs.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "core/list.h"

namespace {

// Keyword codes are positive, which keeps them apart from the lexer's negative delimiter codes in
// the same switch. They must fit the 16-bit id of the keyword table, and a new one also needs its
// entry there.
enum : int16_t {
    kKwInclude = 1,
    kKwTrue = 2,
    kKwFalse = 3,
    kKwOn = 4,
    kKwOff = 5,
    kKwSoundGroup = 10,
    kKwSound = 11,
    kKwGroup = 12,
    kKwType = 20,
    kKwFile = 21,
    kKwLoopEnd = 22,
    kKwDefault = 30,
    kKwVolume = 31,
    kKwRange = 32,
    kKwPriority = 33,
    kKwFreq = 34,
    kKwName = 40,
};

// The closing entry's code 65535 is the lexer's -1 in its 16-bit id.
const V3DKEYWORD kSoundKeywords[] = {
    {"INCLUDE", kKwInclude}, {"TRUE", kKwTrue},       {"FALSE", kKwFalse},
    {"ON", kKwOn},           {"OFF", kKwOff},         {"SOUNDGROUP", kKwSoundGroup},
    {"SOUND", kKwSound},     {"GROUP", kKwGroup},     {"TYPE", kKwType},
    {"FILE", kKwFile},       {"LOOPEND", kKwLoopEnd}, {"DEFAULT", kKwDefault},
    {"VOLUME", kKwVolume},   {"RANGE", kKwRange},     {"PRIORITY", kKwPriority},
    {"FREQ", kKwFreq},       {"NAME", kKwName},       {"", int16_t(-1)},
};

// The position in this table selects the list in NameGroupBlock, so both orders must match. The
// comparison is case-sensitive: a group id in capitals is unknown.
const char* const kNameGroups[] = {"environments", "types", "materials"};

constexpr int kMaxWord = 200;         // longest word or argument
constexpr int kMaxVariantPath = 255;  // longest variant path name ("a/b/c")
// Includes nest at most this deep: a file that includes itself must not open frames without end.
constexpr int kMaxIncludeDepth = 32;
// No block has a case for this code, so an overlong word ends in "syntax error".
constexpr int kTooLong = -1000;  // ReadWord: a word over the size limit

// Lexer codes of this file's delimiters.
constexpr int kOpenBlock = -8, kCloseBlock = -9, kComment = -20;

// The loader's module state: kept after a load, so the editing calls act on the last definition begun.
struct LoaderState {
    // The id in front of the block being read. SoundLibrary_AddClip and
    // SoundLibrary_AddCurrentSoundDef take it as the name of the new entry.
    char blockId[kMaxWord + 1];
    // The path of the variant block being read, grown and cut back in place by VariantBlock.
    // SoundDef_AddVariant files its variant under it.
    char variantName[kMaxVariantPath + 1];
    // The last argument read. SoundClip_AddFile and the calls that add an environment, type or
    // material take their name from here, not from a parameter.
    char token[kMaxWord + 1];
    // The definition that the SoundDef_Set calls and SoundDef_AddVariant act on; SoundDef_Create
    // sets it.
    SoundDef* building;
};
// One state for the whole module, so two loads must not run at the same time.
LoaderState g_state;
// Not owned: the caller still has to destroy the library.
SoundLibrary* g_current = nullptr;
// With this fixed start the variant draws are the same in every run until SoundDef_SeedRandom is
// called.
uint32_t g_random = 1;

// What one load carries through its block readers. error may be null, and depth counts the
// includes now open, with 0 for the main file.
struct Loader {
    V3DLEXER* lx;
    SoundLibrary* lib;
    VFDIR* dir;
    char* error;
    int errorSize;
    int depth;
};

// Writes "<file> (line <n>): <text>" with the file being read now; always false.
bool Fail(Loader& l, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(Loader& l, const char* format, ...) {
    // Still false without a buffer, so callers can write "return Fail(...)" whether or not a
    // message is wanted.
    if (!l.error || l.errorSize <= 0)
        return false;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The innermost open file, so an error inside an include names that file and its line.
    const V3DLEXFRAME* f = l.lx->frame;
    std::snprintf(l.error, size_t(l.errorSize), "%s (line %d): %s", f && f->name ? f->name : "", f ? f->line : 0, text);
    return false;
}

// The next keyword or delimiter code; kTooLong for a word over 200 characters (the lexer's own end code for a word
// past its buffer is told apart from the end of the file by the full word buffer it leaves).
int ReadWord(Loader& l) {
    char word[V3D_LEX_WORD_SIZE];
    const int code = V3D_LexGetWord(l.lx, word, sizeof word);
    if (code == V3D_LEX_END)
        return std::strlen(l.lx->frame->word) >= size_t(V3D_LEX_WORD_SIZE - 1) ? kTooLong : V3D_LEX_END;
    // Delimiter codes bring no word to measure, so the length test is limited to keywords and
    // unknown words.
    if ((code >= 0 || code == V3D_LEX_UNKNOWN_WORD) && std::strlen(word) > size_t(kMaxWord))
        return kTooLong;
    return code;
}

// Turns a lexer character code back into its character: 0..255 stand for themselves, and -1..-36
// index the delimiter table, so -8 reads entry 7. Other codes give 0.
char CharOf(int code) {
    if (code >= 0 && code <= 255)
        return char(code);
    if (code <= -1 && code >= -36)
        return kLexDelimiterChars[-code - 1];
    return 0;
}

// An argument: blanks, tabs, ';' and line ends skipped, then everything up to the next of them (so "{" or "(" right
// after it belong to it). Empty at the end of the file; false when longer than 200 characters.
bool ReadArgument(Loader& l, char* out) {
    V3DLEXER* lx = l.lx;
    int code;
    for (;;) {
        code = V3D_LexGetChar(lx, nullptr);
        if (code == V3D_LEX_IGNORE)
            continue;
        if (code == V3D_LEX_LF || code == V3D_LEX_CR) {
            // Reading by characters bypasses the word reader, so the skipped line ends have to be
            // counted here for the error messages.
            lx->frame->line++;
            if (code == V3D_LEX_CR) {
                const int next = V3D_LexGetChar(lx, nullptr);
                // A CR followed by LF is one line end, so the LF is dropped. Another character
                // belongs to the argument or the next line and goes back.
                if (next != V3D_LEX_LF && next != V3D_LEX_END)
                    V3D_LexPushBack(lx, next);
            }
            continue;
        }
        break;
    }
    // After FILE, the text "  step.wav;" gives "step.wav": the blanks are skipped and the ';' ends
    // the argument and is consumed.
    int length = 0;
    while (code != V3D_LEX_END && code != V3D_LEX_IGNORE && code != V3D_LEX_LF && code != V3D_LEX_CR) {
        // The limit is tested before the store, which leaves the last byte of a 201-byte buffer
        // for the terminator.
        if (length >= kMaxWord) {
            out[0] = 0;
            return false;
        }
        out[length++] = CharOf(code);
        code = V3D_LexGetChar(lx, nullptr);
    }
    out[length] = 0;
    // The line end is read again by the next word so that it counts the line.
    if (code == V3D_LEX_LF || code == V3D_LEX_CR)
        V3D_LexPushBack(lx, code);
    return true;
}

// Reads the leading number and ignores what follows: "12abc" gives 12. Text without a number, a
// leading '+' or a value too large for an int gives 0, because from_chars then leaves the start
// value alone.
int ParseInt(const char* text) {
    int value = 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// from_chars does not depend on the locale, so '.' is the decimal point on every system.
// Unreadable text gives 0.
float ParseFloat(const char* text) {
    float value = 0.0f;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

int32_t Clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Adds under the name; a node whose name was already present gets value 1, so lookups know to seek the first.
void AddNamed(V3DLIST* list, const char* name, void* data) {
    // Looked up before the insert; afterwards the search could find the new node itself.
    const int twin = V3D_ListFind(name, list, nullptr, nullptr);
    V3D_ListAddTail(list, name, twin ? 1 : 0, data);
}

// A search may land on any of several equal names. Value 1 marks a later twin, and then the first
// node of that name is fetched instead, so the first definition of an id wins over its repeats.
void* FindFirst(V3DLIST* list, const char* name) {
    int32_t twin = 0;
    void* data = nullptr;
    if (!name || !V3D_ListFind(name, list, &twin, &data))
        return nullptr;
    if (twin)
        V3D_ListIndexOf(list, name, &data);
    return data;
}

// Waits for the '{' after a block id: comments skipped, anything else an error.
bool WaitForBlock(Loader& l) {
    for (;;) {
        const int code = ReadWord(l);
        if (code == kOpenBlock)
            return true;
        if (code == kComment) {
            V3D_LexSkipLine(l.lx);
            continue;
        }
        if (code == V3D_LEX_END)
            return Fail(l, "unexpected end of file");
        return Fail(l, "syntax error");
    }
}

// What every block does with a code it has no statement for: false with the message, or true for a comment.
bool CommonCode(Loader& l, int code) {
    if (code == kComment) {
        V3D_LexSkipLine(l.lx);
        return true;
    }
    if (code == V3D_LEX_END)
        return Fail(l, "unexpected end of file");
    // The unknown word is still in the lexer's frame, which lets the message quote it.
    if (code == V3D_LEX_UNKNOWN_WORD)
        return Fail(l, "unknown keyword '%s'", l.lx->frame->word);
    return Fail(l, "syntax error");
}

// A '(' or '[' list of up to eight integers replacing the whole of values.
bool ReadIntList(Loader& l, int code, int32_t* values) {
    // The list reader expects to meet the opening delimiter itself, so the one already read goes
    // back first.
    V3D_LexPushBack(l.lx, code);
    if (code == V3D_LEX_OPEN_BRACKET)
        V3D_LexSetListDelimiters(l.lx, V3D_LEX_OPEN_BRACKET, V3D_LEX_CLOSE_BRACKET);
    const int result = V3D_LexGetIntList(l.lx, values, nullptr, 8);
    // Parentheses are restored even after a failed list, since the RANGE and FREQ lists rely on
    // them.
    V3D_LexSetListDelimiters(l.lx, V3D_LEX_OPEN_PAREN, V3D_LEX_CLOSE_PAREN);
    return result == V3D_LEX_LIST_DONE ? true : Fail(l, "bad parameter list");
}

// The percentage and volume lists of a definition or variant block: the first '(' list gives the percentages,
// a second '(' list or any '[' list the volumes.
struct Lists {
    // Without lists the first file is certain and plays at full volume.
    int32_t percent[8] = {100, 0, 0, 0, 0, 0, 0, 0};
    int32_t volume[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    // Counts '(' lists alone, so a '[' list in front does not use up the percentages' turn. A
    // first '(' list of 50, 50 and a second of 255, 128 give two equally likely files, the second
    // at about half volume.
    int parenLists = 0;

    bool Read(Loader& l, int code) {
        if (code == V3D_LEX_OPEN_PAREN)
            return ReadIntList(l, code, parenLists++ == 0 ? percent : volume);
        return ReadIntList(l, code, volume);
    }
};

// Clips are looked up while the file is being read, so a SOUND block must stand before the
// definitions that refer to it.
bool ReadClipRef(Loader& l, SoundClip** clip) {
    if (!ReadArgument(l, g_state.token))
        return Fail(l, "syntax error");
    *clip = SoundLibrary_FindClip(l.lib, g_state.token);
    return *clip ? true : Fail(l, "sound not defined '%s'", g_state.token);
}

bool ClipBlock(Loader& l) {
    SoundClip* clip = nullptr;
    for (;;) {
        const int code = ReadWord(l);
        if (code == kKwFile || code == kKwLoopEnd || code == kKwType) {
            if (!ReadArgument(l, g_state.token))
                break;
            // The argument of TYPE is read to get past it and then dropped.
            if (code == kKwType)
                continue;
            // The clip is created by the first FILE or LOOPEND statement, so an empty block costs
            // nothing.
            if (!clip && !(clip = SoundClip_Create()))
                break;
            // The file name travels in g_state.token. A LOOPEND of 45 frames becomes 45 * 1000 /
            // 30 = 1500 ms.
            if (code == kKwFile)
                SoundClip_AddFile(clip);
            else
                clip->loopEnd = ParseFloat(g_state.token) * 1000.0f / 30.0f;  // frames of 1/30 s
        } else if (code == kCloseBlock) {
            // An empty clip block defines nothing.
            if (clip)
                SoundLibrary_AddClip(l.lib, clip);
            return true;
        } else if (!CommonCode(l, code)) {
            // The clip is not in the library yet, so this block must free it on an error.
            SoundClip_Destroy(clip);
            return false;
        }
    }
    // Reached when an argument is too long or the clip could not be allocated.
    SoundClip_Destroy(clip);
    return Fail(l, "syntax error");
}

// Reads one variant block and, by recursion, the blocks inside it. scale is a copy, so a VOLUME
// here affects this block and the nested blocks that follow it, but neither the parent nor its
// siblings.
bool VariantBlock(Loader& l, int32_t scale) {
    // Length of this block's own path, where nested names are attached: inside "a", a nested "b"
    // makes "a/b", and the path is cut back to "a" afterwards.
    const size_t start = std::strlen(g_state.variantName);
    SoundClip* clip = nullptr;
    Lists lists;
    for (;;) {
        const int code = ReadWord(l);
        switch (code) {
            case kKwSound:
                if (!ReadClipRef(l, &clip))
                    return false;
                break;
            case kKwVolume:
                if (!ReadArgument(l, g_state.token))
                    return Fail(l, "syntax error");
                // Scales multiply from the outside in: 128 inside 128 gives 255 * 128 / 255 = 128,
                // then 128 * 128 / 255 = 64. The product needs 64 bits before it is narrowed.
                scale = Clamp32(int64_t(scale) * ParseInt(g_state.token) / 255);
                break;
            case V3D_LEX_OPEN_PAREN:
            case V3D_LEX_OPEN_BRACKET:
                if (!lists.Read(l, code))
                    return false;
                break;
            case kKwGroup: {
                char name[kMaxWord + 1];
                // Counts the present path, the '/' and the new name; the buffer has one more byte
                // for the terminator.
                if (!ReadArgument(l, name) || start + 1 + std::strlen(name) > size_t(kMaxVariantPath))
                    return Fail(l, "syntax error");
                g_state.variantName[start] = '/';
                std::strcpy(g_state.variantName + start + 1, name);
                if (!WaitForBlock(l) || !VariantBlock(l, scale))
                    return false;
                // Drops the nested name again, so the next sibling and this block's own variant
                // get the right path.
                g_state.variantName[start] = 0;
                break;
            }
            case kCloseBlock:
                if (clip) {
                    // Applied at the end of the block, so VOLUME also covers lists that stand
                    // before it. A list value of 200 at scale 128 becomes 100.
                    for (int32_t& v : lists.volume)
                        v = Clamp32(int64_t(v) * scale / 255);
                    // A block without its own SOUND adds no variant and just groups the ones
                    // inside; the parent's clip is not inherited. Nested variants come first in
                    // the list, because a block adds its own when it closes.
                    SoundDef_AddVariant(clip, lists.percent, lists.volume);
                }
                g_state.variantName[start] = 0;
                return true;
            default:
                if (!CommonCode(l, code))
                    return false;
        }
    }
}

// Reads the statements of one definition in any order. The lists and the DEFAULT clip are
// collected and put into the default variant at the closing brace.
bool DefinitionBody(Loader& l, SoundDef* def) {
    Lists lists;
    SoundClip* defaultClip = nullptr;
    for (;;) {
        const int code = ReadWord(l);
        switch (code) {
            case kKwVolume:
            case kKwPriority:
            case kKwType: {
                if (!ReadArgument(l, g_state.token))
                    return Fail(l, "syntax error");
                const int value = ParseInt(g_state.token);
                (code == kKwVolume ? def->volume : code == kKwPriority ? def->priority : def->type) = value;
                break;
            }
            case kKwRange:
            case kKwFreq: {
                float values[2];
                if (V3D_LexGetFloatList(l.lx, values, nullptr, 2) != V3D_LEX_LIST_DONE)
                    return Fail(l, "bad parameter list");
                (code == kKwRange ? def->rangeMin : def->freqMin) = values[0];
                (code == kKwRange ? def->rangeMax : def->freqMax) = values[1];
                break;
            }
            case kKwDefault:
                if (!ReadClipRef(l, &defaultClip))
                    return false;
                break;
            case V3D_LEX_OPEN_PAREN:
            case V3D_LEX_OPEN_BRACKET:
                if (!lists.Read(l, code))
                    return false;
                break;
            case kKwGroup:
                // An outermost variant block starts a new path, replacing what the previous one
                // left.
                if (!ReadArgument(l, g_state.variantName))
                    return Fail(l, "syntax error");
                // 255 is the neutral scale. The definition's own VOLUME is left out here, because
                // SoundDef_ChooseVariant multiplies it in.
                if (!WaitForBlock(l) || !VariantBlock(l, 255))
                    return false;
                break;
            case kCloseBlock:
                // SoundVariant_Build does not touch the clip, so the clip is set separately. It
                // stays null without a DEFAULT statement.
                SoundVariant_Build(&def->defaultVariant, lists.percent, lists.volume);
                def->defaultVariant.clip = defaultClip;
                // Files the definition under the block id and hands it to the library, which
                // deletes it from then on.
                SoundLibrary_AddCurrentSoundDef(l.lib);
                return true;
            default:
                if (!CommonCode(l, code))
                    return false;
        }
    }
}

bool DefinitionBlock(Loader& l) {
    // This also makes it the definition that SoundDef_AddVariant adds to while the body is read.
    SoundDef* def = SoundDef_Create();
    if (!def)
        return Fail(l, "out of memory");
    g_state.variantName[0] = 0;
    if (DefinitionBody(l, def))
        return true;
    // The body hands the definition over as its last step before success, so after a failure it is
    // still owned here.
    SoundDef_Destroy(def);
    g_state.building = nullptr;
    return false;
}

bool NameGroupBlock(Loader& l) {
    int table = -1;
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(g_state.blockId, kNameGroups[i]) == 0)
            table = i;
    if (table < 0)
        return Fail(l, "unknown group id '%s'", g_state.blockId);
    // Same order as kNameGroups.
    V3DLIST* lists[] = {l.lib->environments, l.lib->types, l.lib->materials};
    for (;;) {
        const int code = ReadWord(l);
        if (code == kKwName) {
            if (!ReadArgument(l, g_state.token))
                return Fail(l, "syntax error");
            // Names go to the tail, so the index used by the name getters follows the order in the
            // file.
            V3D_ListAddTail(lists[table], g_state.token, 0, nullptr);
        } else if (code == kCloseBlock) {
            return true;
        } else if (!CommonCode(l, code)) {
            return false;
        }
    }
}

// One top-level statement; false with the message on an error. done is set at the end of the main file.
bool TopLevel(Loader& l, bool* done) {
    const int code = ReadWord(l);
    switch (code) {
        // The end of an include returns to the file that opened it. The block readers treat an end
        // of file as an error, so a block must close in the file where it began.
        case V3D_LEX_END:
            if (l.depth > 0) {
                V3D_LexEndInclude(l.lx);
                l.depth--;
            } else {
                *done = true;
            }
            return true;
        case kKwInclude:
            if (!ReadArgument(l, g_state.token))
                return Fail(l, "syntax error");
            // With 32 includes open the next one is refused and reported like a file that cannot
            // be opened.
            if (l.depth >= kMaxIncludeDepth || !V3D_LexInclude(l.lx, l.dir, g_state.token))
                return Fail(l, "unable to include '%s'", g_state.token);
            l.depth++;
            return true;
        case kKwSoundGroup:
        case kKwSound:
        case kKwGroup:
            // Kept in blockId rather than in token, because the statements inside the block
            // overwrite token.
            if (!ReadArgument(l, g_state.blockId))
                return Fail(l, "syntax error");
            if (!WaitForBlock(l))
                return false;
            return code == kKwSoundGroup ? DefinitionBlock(l) : code == kKwSound ? ClipBlock(l) : NameGroupBlock(l);
        case kComment:
            V3D_LexSkipLine(l.lx);
            return true;
        case kOpenBlock:
            return Fail(l, "missing block descriptor");
        case kCloseBlock:
            return Fail(l, "missing block beginning");
        case V3D_LEX_UNKNOWN_WORD:
            return Fail(l, "unknown keyword '%s'", l.lx->frame->word);
        default:
            return Fail(l, "syntax error");
    }
}

// The check for the index getters: a null list or an index outside 0..count-1 answers null.
const char* NameAt(V3DLIST* list, int index) {
    return list && index >= 0 && index < list->count ? V3D_ListGetAt(list, index, nullptr, nullptr) : nullptr;
}

int CountOf(V3DLIST* list) {
    return list ? list->count : 0;
}

void DestroyDefinition(SoundDef* def) {
    if (!def)
        return;
    if (def->variants) {
        // Variants belong to their definition, but their clips belong to the library and may be
        // shared, so the clips are left alone.
        for (V3DLISTNODE* n = def->variants->head; n; n = n->next)
            delete static_cast<SoundVariant*>(n->data);
        V3D_ListDestroy(def->variants);
    }
    delete def;
}

}  // namespace

const V3DKEYWORD* SoundLibrary_Keywords() {
    return kSoundKeywords;
}

// Reads the whole file into a new library that the caller must destroy. An error discards
// everything read so far: the answer is null, with the message in error if a buffer was given.
SoundLibrary* SoundLibrary_Load(VFDIR* folder, char* error, int errorSize) {
    if (error && errorSize > 0)
        error[0] = 0;
    static const char kFileName[] = "sounds.kxm";
    V3DLEXER* lx = V3D_LexOpen(folder, kFileName, kSoundKeywords);
    if (!lx) {
        if (error && errorSize > 0)
            std::snprintf(error, size_t(errorSize), "Unable to open file '%s'", kFileName);
        return nullptr;
    }
    // Makes ';' count as a blank, so statements may end with it or leave it out.
    V3D_LexSetDelimiters(lx, " \t;");
    V3D_LexSetWordChars(lx, "_-");
    // Includes are found next to the main file.
    char path[VF_MAX_PATH + 1];
    std::snprintf(path, sizeof path, "%s", lx->frame->name ? lx->frame->name : "");
    // Cuts behind the last backslash: "data\snd\sounds.kxm" leaves "data\snd\". A name without a
    // backslash leaves an empty path.
    char* cut = std::strrchr(path, '\\');
    if (cut)
        cut[1] = 0;
    else
        path[0] = 0;
    VF_PushPath(path, folder);

    // The braces set every list pointer to null, so a library whose lists were only partly created
    // can still go through SoundLibrary_Destroy.
    Loader l{lx, new (std::nothrow) SoundLibrary{}, folder, error, errorSize, 0};
    bool ok = l.lib != nullptr;
    if (ok) {
        V3DLIST** lists[] = {&l.lib->environments, &l.lib->types, &l.lib->materials, &l.lib->clips,
                             &l.lib->definitions};
        // After the first failure no further list is created.
        for (V3DLIST** list : lists)
            ok = ok && (*list = V3D_ListCreate()) != nullptr;
    }
    if (!ok)
        Fail(l, "out of memory");
    bool done = false;
    while (ok && !done)
        ok = TopLevel(l, &done);
    // Closing the lexer ends every include still open.
    VF_PopPath();
    V3D_LexClose(lx);
    if (!ok) {
        SoundLibrary_Destroy(l.lib);
        return nullptr;
    }
    return l.lib;
}

void SoundLibrary_Destroy(SoundLibrary* library) {
    if (!library)
        return;
    // Without this, SoundLibrary_FindSoundDef would go on searching a deleted library.
    if (g_current == library)
        g_current = nullptr;
    if (library->definitions)
        for (V3DLISTNODE* n = library->definitions->head; n; n = n->next)
            DestroyDefinition(static_cast<SoundDef*>(n->data));
    if (library->clips)
        for (V3DLISTNODE* n = library->clips->head; n; n = n->next)
            SoundClip_Destroy(static_cast<SoundClip*>(n->data));
    for (V3DLIST* list :
         {library->environments, library->types, library->materials, library->clips, library->definitions})
        V3D_ListDestroy(list);
    delete library;
}

void SoundLibrary_SetCurrent(SoundLibrary* library) {
    g_current = library;
}
SoundLibrary* SoundLibrary_GetCurrent() {
    return g_current;
}

SoundClip* SoundLibrary_FindClip(SoundLibrary* library, const char* id) {
    return library ? static_cast<SoundClip*>(FindFirst(library->clips, id)) : nullptr;
}

// Searches the current library, unlike SoundLibrary_FindClip, which is given one. Null while none
// is set.
SoundDef* SoundLibrary_FindSoundDef(const char* id) {
    return g_current ? static_cast<SoundDef*>(FindFirst(g_current->definitions, id)) : nullptr;
}

int SoundLibrary_GetEnvironmentCount(SoundLibrary* library) {
    return library ? CountOf(library->environments) : 0;
}
int SoundLibrary_GetTypeCount(SoundLibrary* library) {
    return library ? CountOf(library->types) : 0;
}
int SoundLibrary_GetMaterialCount(SoundLibrary* library) {
    return library ? CountOf(library->materials) : 0;
}
int SoundLibrary_GetClipCount(SoundLibrary* library) {
    return library ? CountOf(library->clips) : 0;
}
int SoundLibrary_GetSoundDefCount(SoundLibrary* library) {
    return library ? CountOf(library->definitions) : 0;
}
const char* SoundLibrary_GetEnvironmentName(SoundLibrary* library, int index) {
    return library ? NameAt(library->environments, index) : nullptr;
}
const char* SoundLibrary_GetTypeName(SoundLibrary* library, int index) {
    return library ? NameAt(library->types, index) : nullptr;
}
const char* SoundLibrary_GetMaterialName(SoundLibrary* library, int index) {
    return library ? NameAt(library->materials, index) : nullptr;
}

// For a bad index both the id and *clip come back null, so a caller may test either.
const char* SoundLibrary_GetClipAt(SoundLibrary* library, int index, SoundClip** clip) {
    void* data = nullptr;
    const char* id = library ? NameAt(library->clips, index) : nullptr;
    if (id)
        V3D_ListGetAt(library->clips, index, nullptr, &data);
    if (clip)
        *clip = static_cast<SoundClip*>(data);
    return id;
}

const char* SoundLibrary_GetSoundDefAt(SoundLibrary* library, int index, SoundDef** def) {
    void* data = nullptr;
    const char* id = library ? NameAt(library->definitions, index) : nullptr;
    if (id)
        V3D_ListGetAt(library->definitions, index, nullptr, &data);
    if (def)
        *def = static_cast<SoundDef*>(data);
    return id;
}

int SoundClip_GetFileCount(SoundClip* clip) {
    return clip ? CountOf(clip->files) : 0;
}
const char* SoundClip_GetFile(SoundClip* clip, int index) {
    return clip ? NameAt(clip->files, index) : nullptr;
}
// -1 means that no loop end was given, and is also the answer for a null clip.
float SoundClip_GetLoopEnd(SoundClip* clip) {
    return clip ? clip->loopEnd : -1.0f;
}

int SoundDef_GetVolume(SoundDef* def) {
    return def ? def->volume : 0;
}
int SoundDef_GetPriority(SoundDef* def) {
    return def ? def->priority : 0;
}
int SoundDef_GetType(SoundDef* def) {
    return def ? def->type : 0;
}
void SoundDef_GetRange(SoundDef* def, float* minimum, float* maximum) {
    if (!def)
        return;
    if (minimum)
        *minimum = def->rangeMin;
    if (maximum)
        *maximum = def->rangeMax;
}
void SoundDef_GetFrequencyRange(SoundDef* def, float* minimum, float* maximum) {
    if (!def)
        return;
    if (minimum)
        *minimum = def->freqMin;
    if (maximum)
        *maximum = def->freqMax;
}
int SoundDef_GetVariantCount(SoundDef* def) {
    return def ? CountOf(def->variants) : 0;
}
const char* SoundDef_GetVariantAt(SoundDef* def, int index, SoundVariant** variant) {
    void* data = nullptr;
    const char* name = def ? NameAt(def->variants, index) : nullptr;
    if (name)
        V3D_ListGetAt(def->variants, index, nullptr, &data);
    if (variant)
        *variant = static_cast<SoundVariant*>(data);
    return name;
}

void SoundDef_SeedRandom(uint32_t seed) {
    g_random = seed;
}

// Picks one file slot of a variant and answers its index, 0..7; clip and volume may be null. The
// name must match a whole path such as "a/b": an unknown one uses the default variant, not the
// parent "a".
int SoundDef_ChooseVariant(SoundDef* def, const char* variantName, SoundClip** clip, int* volume) {
    if (!def || !variantName) {
        if (clip)
            *clip = nullptr;
        if (volume)
            *volume = 0;
        return 0;
    }
    const SoundVariant* variant = static_cast<SoundVariant*>(FindFirst(def->variants, variantName));
    if (!variant)
        variant = &def->defaultVariant;
    if (clip)
        *clip = variant->clip;
    // A certain first slot needs no draw, so such sounds do not advance the random sequence.
    if (variant->chance[0] == 100) {
        // Both volumes are on a 0..255 scale, but the shift divides by 256, so full volume on both
        // sides gives 65025 >> 8 = 254.
        if (volume)
            *volume = (variant->volume[0] * def->volume) >> 8;
        return 0;
    }
    // The product is meant to wrap at 32 bits; unsigned arithmetic makes that well defined.
    g_random = g_random * 134775813u + 1u;
    // Takes 15 of the upper bits and reduces them to 0..99. From state 1 the next state is
    // 134775814, its upper half is 2056, and the draw is 56.
    const int draw = int((g_random >> 16) & 0x7FFF) % 100;
    for (int i = 0; i < 8; ++i) {
        // The chances are running sums, so the first one above the draw wins: percentages 50, 30,
        // 20 are stored as 50, 80, 100, and a draw of 56 picks slot 1.
        if (draw < variant->chance[i]) {
            if (volume)
                *volume = (variant->volume[i] * def->volume) >> 8;
            return i;
        }
    }
    return 0;
}

// Turns separate percentages into the running sums that SoundDef_ChooseVariant compares with its
// draw, and copies the volumes. A null table gives slot 0 the full 100 percent or the volume 255.
// The clip is left for the caller to set.
void SoundVariant_Build(SoundVariant* variant, const int32_t* percentages, const int32_t* volumes) {
    if (!variant)
        return;
    std::memset(variant->chance, 0, sizeof variant->chance);
    std::memset(variant->volume, 0, sizeof variant->volume);
    if (percentages) {
        uint32_t sum = 0;
        for (int i = 0; i < 8; ++i) {
            sum += uint32_t(percentages[i]);
            // Both tables hold bytes, so sums and volumes have to stay within 0..255 to be kept
            // whole.
            variant->chance[i] = uint8_t(sum);
        }
    } else {
        variant->chance[0] = 100;
    }
    if (volumes) {
        for (int i = 0; i < 8; ++i)
            variant->volume[i] = uint8_t(volumes[i]);
    } else {
        variant->volume[0] = 255;
    }
}

SoundClip* SoundClip_Create() {
    SoundClip* clip = new (std::nothrow) SoundClip{nullptr, -1.0f};
    // A clip without its file list is never handed out: if the list fails, the clip goes too.
    if (clip && !(clip->files = V3D_ListCreate())) {
        delete clip;
        return nullptr;
    }
    return clip;
}

// Does not look for the clip in a library. One that has been added must leave its library first,
// because SoundLibrary_Destroy frees it as well.
void SoundClip_Destroy(SoundClip* clip) {
    if (!clip)
        return;
    V3D_ListDestroy(clip->files);
    delete clip;
}

// Takes milliseconds, whereas LOOPEND in the file counts frames of 1/30 s.
void SoundClip_SetLoopEnd(SoundClip* clip, float milliseconds) {
    if (clip)
        clip->loopEnd = milliseconds;
}
void SoundClip_AddFile(SoundClip* clip) {
    if (clip)
        V3D_ListAddTail(clip->files, g_state.token, 0, nullptr);
}
void SoundClip_RemoveFile(SoundClip* clip, const char* name) {
    if (clip && name)
        V3D_ListRemoveName(clip->files, name);
}
void SoundLibrary_AddEnvironment(SoundLibrary* library) {
    if (library)
        V3D_ListAddTail(library->environments, g_state.token, 0, nullptr);
}
void SoundLibrary_AddType(SoundLibrary* library) {
    if (library)
        V3D_ListAddTail(library->types, g_state.token, 0, nullptr);
}
void SoundLibrary_AddMaterial(SoundLibrary* library) {
    if (library)
        V3D_ListAddTail(library->materials, g_state.token, 0, nullptr);
}
void SoundLibrary_RemoveEnvironment(SoundLibrary* library, const char* name) {
    if (library && name)
        V3D_ListRemoveName(library->environments, name);
}
void SoundLibrary_RemoveType(SoundLibrary* library, const char* name) {
    if (library && name)
        V3D_ListRemoveName(library->types, name);
}
void SoundLibrary_RemoveMaterial(SoundLibrary* library, const char* name) {
    if (library && name)
        V3D_ListRemoveName(library->materials, name);
}
// The entry gets its name from the last block id read, and the library frees the clip from then
// on.
void SoundLibrary_AddClip(SoundLibrary* library, SoundClip* clip) {
    if (library && clip)
        AddNamed(library->clips, g_state.blockId, clip);
}
void SoundLibrary_AddCurrentSoundDef(SoundLibrary* library) {
    if (library && g_state.building)
        AddNamed(library->definitions, g_state.blockId, g_state.building);
}
// Drops the entry without deleting the clip here; variants may still point to it.
void SoundLibrary_RemoveClip(SoundLibrary* library, const char* id) {
    if (library && id)
        V3D_ListRemoveName(library->clips, id);
}
void SoundLibrary_RemoveSoundDef(SoundLibrary* library, const char* id) {
    if (library && id)
        V3D_ListRemoveName(library->definitions, id);
}

// Makes the new definition the target of the SoundDef_Set calls, in place of the one before. Its
// default variant starts with slot 0 certain at full volume and no clip.
SoundDef* SoundDef_Create() {
    SoundDef* def = new (std::nothrow) SoundDef{255, 255, 0, 100.0f, 10000.0f, 1.0f, 1.0f, {}, nullptr};
    if (!def)
        return nullptr;
    if (!(def->variants = V3D_ListCreate())) {
        delete def;
        return nullptr;
    }
    SoundVariant_Build(&def->defaultVariant, nullptr, nullptr);
    g_state.building = def;
    return def;
}

void SoundDef_Destroy(SoundDef* def) {
    // Keeps later editing calls from writing to a deleted definition.
    if (g_state.building == def)
        g_state.building = nullptr;
    DestroyDefinition(def);
}

// This and the setters below change the definition last created, and do nothing when there is
// none.
void SoundDef_SetVolume(int volume) {
    if (g_state.building)
        g_state.building->volume = volume;
}
void SoundDef_SetPriority(int priority) {
    if (g_state.building)
        g_state.building->priority = priority;
}
void SoundDef_SetType(int type) {
    if (g_state.building)
        g_state.building->type = type;
}
void SoundDef_SetFrequencyRange(float minimum, float maximum) {
    if (g_state.building) {
        g_state.building->freqMin = minimum;
        g_state.building->freqMax = maximum;
    }
}
void SoundDef_SetRange(float minimum, float maximum) {
    if (g_state.building) {
        g_state.building->rangeMin = minimum;
        g_state.building->rangeMax = maximum;
    }
}

// Adds a variant under the path in g_state.variantName to the definition being built. The clip is
// borrowed and has to outlive the variant.
void SoundDef_AddVariant(SoundClip* clip, const int32_t* percentages, const int32_t* volumes) {
    if (!g_state.building)
        return;
    SoundVariant* variant = new (std::nothrow) SoundVariant{};
    if (!variant)
        return;
    variant->clip = clip;
    SoundVariant_Build(variant, percentages, volumes);
    const int twin = V3D_ListFind(g_state.variantName, g_state.building->variants, nullptr, nullptr);
    // The list takes the variant over if the insert succeeds; otherwise it must be freed here.
    if (!V3D_ListAddTail(g_state.building->variants, g_state.variantName, twin ? 1 : 0, variant))
        delete variant;
}

void SoundDef_RemoveVariant(SoundDef* def, const char* name) {
    if (!def || !name)
        return;
    void* data = nullptr;
    // Repeats until no variant of that name is left. Each node is removed by its data and not by
    // name, so that the node taken out is the one whose variant is deleted next.
    while (V3D_ListFind(name, def->variants, nullptr, &data)) {
        V3D_ListRemoveData(def->variants, data);
        delete static_cast<SoundVariant*>(data);
    }
}
