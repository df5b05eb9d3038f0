// The keyword lexer behind every text definition file: character classes, words, texts, number lists, includes.
#pragma once

#include <cstdint>

struct VFDIR;  // a mounted dir of the engine file layer (declared by the file layer)

// Codes returned by the reading operations. 0..255 is a word character (the character itself); -1..-36 are the
// delimiter characters, in the order of kLexDelimiterChars below.
enum {
    V3D_LEX_BLANK = -1,
    V3D_LEX_TAB = -2,
    V3D_LEX_UNDERSCORE = -5,
    V3D_LEX_OPEN_PAREN = -6,
    V3D_LEX_CLOSE_PAREN = -7,
    V3D_LEX_OPEN_BRACE = -8,
    V3D_LEX_CLOSE_BRACE = -9,
    V3D_LEX_OPEN_BRACKET = -10,
    V3D_LEX_CLOSE_BRACKET = -11,
    V3D_LEX_QUOTE = -15,
    V3D_LEX_EQUALS = -17,
    V3D_LEX_MINUS = -18,
    V3D_LEX_HASH = -24,
    V3D_LEX_SEMICOLON = -29,
    V3D_LEX_COMMA = -30,
    V3D_LEX_PERIOD = -31,
    V3D_LEX_CR = -35,
    V3D_LEX_LF = -36,
    V3D_LEX_LIST_NOT_OPENED = -90,  // number list: the first token was not the opening code
    V3D_LEX_LIST_BAD_TOKEN = -91,   // number list: a token that is not a number
    V3D_LEX_LIST_FULL = -92,        // number list: more values than room
    V3D_LEX_LIST_DONE = -93,        // number list: complete, closing code read
    V3D_LEX_TO_LINE_END = -94,      // text terminator argument: up to the end of the line
    V3D_LEX_EMPTY_TEXT = -95,       // text: terminator (or a stopping line end) before any character
    V3D_LEX_TEXT = -96,             // text read
    V3D_LEX_IGNORE = -97,           // ignorable character; word reads skip it
    V3D_LEX_UNKNOWN_WORD = -98,     // a word that is not in the keyword table
    V3D_LEX_END = -99,              // end of input, no lexer, or a word or text longer than 255 characters
};

// The 36 delimiter characters; the character at index i has the code -(i + 1).
inline constexpr char kLexDelimiterChars[] = " \t!|_(){}[]~`'\"*=-+/\\@$#%&^:;,.?<>\r\n";

constexpr int V3D_LEX_BUFFER_SIZE = 512;
constexpr int V3D_LEX_WORD_SIZE = 256;  // words and texts hold at most 255 characters
constexpr int V3D_LEX_PUSHBACK = 8;

// Keyword table entry; a table ends with an entry whose word is the empty string (id -1). Case-sensitive; the
// first matching entry wins.
struct V3DKEYWORD {
    const char* word;
    int16_t id;
};

// Where a frame's bytes come from: by default a file of the engine file layer (VF_Open with "rb"); tests and tools
// may install an opener of their own. The lexer owns a source and deletes it when its frame closes. All calls come
// from the thread that uses the lexer.
class LexSource {
public:
    virtual ~LexSource() = default;
    // Reads up to size bytes; the count read, 0 at the end or on a read error.
    virtual int Read(void* buffer, int size) = 0;
    virtual bool AtEnd() = 0;
    // Back to the first byte; false when the source cannot seek.
    virtual bool Rewind() = 0;
    // Total size in bytes, measured at open.
    virtual int32_t Size() = 0;
};

// Opens path in dir for reading; null when it cannot be opened.
using LexSourceOpener = LexSource* (*)(VFDIR* dir, const char* path);
// Installs the opener used by V3D_LexOpen and V3D_LexInclude; null restores the file layer. Set it before lexers
// are used (it is process-wide).
void V3D_LexSetSourceOpener(LexSourceOpener opener);
// The keyword table that string lexers get (the GUI toolkit's dialog-script table, installed by the toolkit at
// start-up; null: every word is unknown). The table must outlive the lexers.
void V3D_LexSetStringKeywords(const V3DKEYWORD* keywords);

// A code pushed back, with the character it was read from; word marks a word result pushed back by a peek.
struct V3DLEXPUSH {
    int32_t code;
    uint8_t ch;
    uint8_t word;
};

// One open file of the include chain (or the string of a string lexer).
struct V3DLEXFRAME {
    LexSource* file;                      // null for a string lexer
    int32_t consumed;                     // characters taken from the buffer
    int32_t length;                       // the file's size at open, or the string's length
    int32_t line;                         // 1 at open
    uint8_t buffer[V3D_LEX_BUFFER_SIZE];  // refilled from the file; a string lexer's string itself
    int32_t cursor;                       // next byte of the buffer
    int32_t left;                         // bytes left in the buffer
    char word[V3D_LEX_WORD_SIZE];         // the last word or text read (parsers read it directly)
    int32_t pushCount;
    V3DLEXPUSH push[V3D_LEX_PUSHBACK];
    char* name;          // heap copy of the path; null for a string lexer
    V3DLEXFRAME* outer;  // the frame that included this one
};

struct V3DLEXKEYINDEX;  // hash of a keyword table, built by the lexer on its first lookup

struct V3DLEXER {
    int16_t classes[256];  // class code per unsigned character
    const V3DKEYWORD* keywords;
    V3DLEXKEYINDEX* keywordIndex;  // built from keywords when first needed; rebuilt when keywords changes
    V3DLEXFRAME* frame;            // the innermost open frame
    int32_t listOpen;              // -6 at creation
    int32_t listClose;             // -7 at creation
    uint8_t lastChar;              // the character of the last delimiter a word read returned
};

// A lexer over path in dir (VF_Open (dir, path, "rb"), or the installed opener) with the file class table; null for a
// null path or when the file cannot be opened. Close it with V3D_LexClose. One thread uses a lexer at a time.
V3DLEXER* V3D_LexOpen(VFDIR* dir, const char* path, const V3DKEYWORD* keywords);
// A lexer over a copy of text with the string class table; text beyond 511 characters is cut off. Null when out of
// memory or text is null.
V3DLEXER* V3D_LexOpenString(const char* text);
// Closes every frame of the chain and frees the lexer. Null is ignored.
void V3D_LexClose(V3DLEXER* lexer);
// For a string lexer: restarts it on a new text (cut at 511 characters), line 1, pushback emptied.
void V3D_LexSetString(V3DLEXER* lexer, const char* text);
// Back to the start of the current frame: buffer and pushback emptied, line 1.
void V3D_LexRewind(V3DLEXER* lexer);
// Opens path as a new frame in front of the current one; 1, or 0 when it cannot be opened (lexer unchanged).
int V3D_LexInclude(V3DLEXER* lexer, VFDIR* dir, const char* path);
// Closes the current frame and continues in the one that included it; nothing on the outermost frame.
void V3D_LexEndInclude(V3DLEXER* lexer);
// Makes each character ignorable / a word character. Only 7-bit characters (1..127) are taken.
void V3D_LexSetDelimiters(V3DLEXER* lexer, const char* characters);
void V3D_LexSetWordChars(V3DLEXER* lexer, const char* characters);
void V3D_LexSetListDelimiters(V3DLEXER* lexer, int openCode, int closeCode);

// The next code; the character read is stored through out (not for a pushed-back code). -99 at the end.
int V3D_LexGetChar(V3DLEXER* lexer, char* out);
// Pushes a code back to be read next; 1, or 0 when 8 codes are already waiting (nothing is stored then).
int V3D_LexPushBack(V3DLEXER* lexer, int code);
void V3D_LexSkipLine(V3DLEXER* lexer);
// The next word (its keyword id, or -98) or delimiter code; line ends are skipped and counted. The word goes to
// the frame's word buffer and, cut to size - 1 characters and terminated, to out when given. A word longer than
// 255 characters ends the call with -99.
int V3D_LexGetWord(V3DLEXER* lexer, char* out, int size);
// V3D_LexGetWord with a 200-character out buffer (out holds 200 characters or is null), then the result is pushed
// back so that the next read returns it again.
int V3D_LexPeekWord(V3DLEXER* lexer, char* out);
// Free text up to the terminator code (-94: the end of the line, consumed). -96 with the text in the word buffer
// and out (cut to size - 1 and terminated); -95 when the terminator or a stopping line end comes first; -99 at
// the end of input or when the text is longer than 255 characters (refused: out and the word buffer are empty).
int V3D_LexGetString(V3DLEXER* lexer, char* out, int size, int terminator, int skipLeading, int stopAtLineEnd);
// As V3D_LexGetString, but a text longer than 255 characters is cut to its first 255 (the rest, up to where the
// text ends, is read and dropped) instead of refused.
int V3D_LexGetStringCut(V3DLEXER* lexer, char* out, int size, int terminator, int skipLeading, int stopAtLineEnd);
// The id of the current word in the keyword table, -98 when absent.
int V3D_LexKeywordId(V3DLEXER* lexer);
// A list such as (0,0,640,480): values and present flags cleared for room entries, then filled. -93 when complete,
// -90 when it does not open, -91 on a token that is not a number, -92 when it has more values than room, -99 at
// the end of input.
int V3D_LexGetIntList(V3DLEXER* lexer, int32_t* values, int32_t* present, int room);
int V3D_LexGetFloatList(V3DLEXER* lexer, float* values, int32_t* present, int room);
// Writes the names of the open frames from the current one outwards, joined by " -> ", cut to size - 1 characters
// and terminated; returns the length written. Frames without a name (a string) are left out.
int V3D_LexIncludeChain(V3DLEXER* lexer, char* out, int size);
