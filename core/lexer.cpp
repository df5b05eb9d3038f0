// The keyword lexer: class tables, frames and the include chain, words, texts and number lists.
#include "core/lexer.h"

#include <charconv>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/file_layer.h"

namespace {

// A frame's file read through the engine file layer.
class FileLayerSource : public LexSource {
public:
    explicit FileLayerSource(VFFILE* file) : file_(file) {
        // Measured once at open: seek to the end, tell, back to the start.
        if (VF_Seek(file_, 0, 2) == 0) {
            long end = VF_Tell(file_);
            size_ = end > 0 && end <= INT32_MAX ? int32_t(end) : 0;
        }
        VF_Seek(file_, 0, 0);
    }
    ~FileLayerSource() override { VF_Close(file_); }
    int Read(void* buffer, int size) override { return size > 0 ? int(VF_Read(buffer, 1, size_t(size), file_)) : 0; }
    bool AtEnd() override { return VF_Eof(file_) != 0; }
    bool Rewind() override { return VF_Seek(file_, 0, 0) == 0; }
    int32_t Size() override { return size_; }

private:
    VFFILE* file_;
    int32_t size_ = 0;
};

LexSource* OpenThroughFileLayer(VFDIR* dir, const char* path) {
    VFFILE* file = VF_Open(dir, path, "rb");
    if (!file)
        return nullptr;
    LexSource* source = new (std::nothrow) FileLayerSource(file);
    if (!source)
        VF_Close(file);
    return source;
}

LexSourceOpener g_opener = OpenThroughFileLayer;
const V3DKEYWORD* g_stringKeywords = nullptr;

constexpr int kMaxText = V3D_LEX_WORD_SIZE - 1;
constexpr int kMaxString = V3D_LEX_BUFFER_SIZE - 1;
constexpr int kPeekSize = 200;
constexpr int kListScratch = 200;

// The character a code stands for when it is pushed back without one.
uint8_t CharOfCode(int code) {
    if (code >= 0 && code <= 255)
        return uint8_t(code);
    if (code <= -1 && code >= -36)
        return uint8_t(kLexDelimiterChars[-code - 1]);
    return 0;
}

void BuildClasses(V3DLEXER* lx, bool forString) {
    for (int c = 0; c < 256; ++c) {
        bool word = forString ? (c >= 32 && c <= 127) : c >= 32;
        lx->classes[c] = int16_t(word ? c : V3D_LEX_IGNORE);
    }
    for (int i = 0; kLexDelimiterChars[i]; ++i)
        lx->classes[uint8_t(kLexDelimiterChars[i])] = int16_t(-(i + 1));
}

// Copies text into out as a terminated string of at most size - 1 characters.
void CopyOut(char* out, int size, const char* text) {
    if (!out || size <= 0)
        return;
    size_t n = std::strlen(text);
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

V3DLEXFRAME* NewFrame() {
    void* block = V3D_Malloc(sizeof(V3DLEXFRAME));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(V3DLEXFRAME));
    V3DLEXFRAME* f = static_cast<V3DLEXFRAME*>(block);
    f->line = 1;
    return f;
}

void FreeFrame(V3DLEXFRAME* f) {
    V3D_Free(f->name);
    delete f->file;
    V3D_Free(f);
}

// A frame over path through the installed opener; null when it cannot be opened.
V3DLEXFRAME* OpenFileFrame(VFDIR* dir, const char* path) {
    if (!path)
        return nullptr;
    LexSource* source = g_opener(dir, path);
    if (!source)
        return nullptr;
    V3DLEXFRAME* f = NewFrame();
    size_t nameLength = std::strlen(path);
    char* name = f ? static_cast<char*>(V3D_Malloc(nameLength + 1)) : nullptr;
    if (!f || !name) {
        V3D_Free(f);
        delete source;
        return nullptr;
    }
    std::memcpy(name, path, nameLength + 1);
    f->name = name;
    f->file = source;
    f->length = source->Size();
    return f;
}

void LoadString(V3DLEXFRAME* f, const char* text) {
    size_t n = std::strlen(text);
    // The string lives in the frame's 512-byte buffer.
    if (n > size_t(kMaxString))
        n = kMaxString;
    std::memcpy(f->buffer, text, n);
    f->buffer[n] = 0;
    f->length = int32_t(n);
    f->consumed = 0;
    f->cursor = 0;
    f->left = int32_t(n);
    f->line = 1;
    f->pushCount = 0;
}

bool Push(V3DLEXFRAME* f, int code, uint8_t ch, bool word = false) {
    // More than eight waiting codes is a parser error: refuse rather than write past the stack.
    if (f->pushCount >= V3D_LEX_PUSHBACK)
        return false;
    f->push[f->pushCount++] = {code, ch, uint8_t(word ? 1 : 0)};
    return true;
}

// The next code with its character; word tells whether it is a word result pushed back by a peek.
int NextCode(V3DLEXER* lx, uint8_t* ch, bool* word = nullptr) {
    V3DLEXFRAME* f = lx->frame;
    if (word)
        *word = false;
    *ch = 0;
    if (f->pushCount > 0) {
        const V3DLEXPUSH& e = f->push[--f->pushCount];
        *ch = e.ch;
        if (word)
            *word = e.word != 0;
        return e.code;
    }
    while (f->left <= 0) {
        if (!f->file || f->file->AtEnd())
            return V3D_LEX_END;
        int n = f->file->Read(f->buffer, V3D_LEX_BUFFER_SIZE);
        // A read that yields nothing ends the input instead of looping on a failing file.
        if (n <= 0)
            return V3D_LEX_END;
        f->cursor = 0;
        f->left = n > V3D_LEX_BUFFER_SIZE ? V3D_LEX_BUFFER_SIZE : n;
    }
    uint8_t c = f->buffer[f->cursor++];
    f->left--;
    f->consumed++;
    *ch = c;
    return lx->classes[c];
}

bool IsWordResult(int code) {
    return code >= 0 || code == V3D_LEX_UNKNOWN_WORD;
}

uint32_t HashWord(const char* word, size_t length) {
    // FNV-1a: cheap for the short words of definition files and spreads them well over a power-of-two table.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ uint8_t(word[i])) * 16777619u;
    return h;
}

}  // namespace

// Open addressing over the first entry of each distinct word of a keyword table, so that a lookup costs one hash
// and (nearly always) one string compare instead of a compare per keyword.
struct V3DLEXKEYINDEX {
    struct Slot {
        uint32_t hash;
        int32_t entry;  // index into the table, -1 for an empty slot
    };
    const V3DKEYWORD* table;
    uint32_t mask;  // slot count - 1
    Slot* slots;    // mask + 1 of them, in the same block after this header
};

namespace {

// The lookup the index replaces, kept for a table the index could not be allocated for.
int KeywordIdByScan(const V3DKEYWORD* table, const char* word) {
    for (const V3DKEYWORD* k = table; k->word && k->word[0]; ++k) {
        if (std::strcmp(k->word, word) == 0)
            return k->id;
    }
    return V3D_LEX_UNKNOWN_WORD;
}

// An index of table with at most half its slots used; null when out of memory.
V3DLEXKEYINDEX* BuildKeywordIndex(const V3DKEYWORD* table) {
    size_t count = 0;
    while (table[count].word && table[count].word[0])
        ++count;
    uint32_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    void* block = V3D_Malloc(sizeof(V3DLEXKEYINDEX) + slots * sizeof(V3DLEXKEYINDEX::Slot));
    if (!block)
        return nullptr;
    auto* index = static_cast<V3DLEXKEYINDEX*>(block);
    index->slots = reinterpret_cast<V3DLEXKEYINDEX::Slot*>(index + 1);
    index->table = table;
    index->mask = slots - 1;
    for (uint32_t i = 0; i < slots; ++i)
        index->slots[i] = {0, -1};
    for (size_t e = 0; e < count; ++e) {
        const char* word = table[e].word;
        const uint32_t hash = HashWord(word, std::strlen(word));
        uint32_t i = hash & index->mask;
        for (;; i = (i + 1) & index->mask) {
            const V3DLEXKEYINDEX::Slot& slot = index->slots[i];
            if (slot.entry < 0) {
                index->slots[i] = {hash, int32_t(e)};
                break;
            }
            // A word listed twice answers with its first entry, as the scan does.
            if (slot.hash == hash && std::strcmp(table[slot.entry].word, word) == 0)
                break;
        }
    }
    return index;
}

// The keyword id of word (length characters) in the lexer's table, -98 when absent.
int KeywordId(V3DLEXER* lx, const char* word, size_t length) {
    const V3DKEYWORD* table = lx->keywords;
    if (!table)
        return V3D_LEX_UNKNOWN_WORD;
    V3DLEXKEYINDEX* index = lx->keywordIndex;
    if (!index || index->table != table) {
        V3D_Free(index);
        index = lx->keywordIndex = BuildKeywordIndex(table);
        if (!index)
            return KeywordIdByScan(table, word);
    }
    const uint32_t hash = HashWord(word, length);
    for (uint32_t i = hash & index->mask;; i = (i + 1) & index->mask) {
        const V3DLEXKEYINDEX::Slot& slot = index->slots[i];
        if (slot.entry < 0)
            return V3D_LEX_UNKNOWN_WORD;
        if (slot.hash == hash && std::strcmp(table[slot.entry].word, word) == 0)
            return table[slot.entry].id;
    }
}

template <typename T>
T ParseNumber(const char* text) {
    T value = 0;
    const char* end = text + std::strlen(text);
    // Like atoi / sscanf "%f": the leading number counts, trailing characters are ignored; no locale involved.
    std::from_chars(text, end, value);
    return value;
}

template <typename T>
int GetList(V3DLEXER* lx, T* values, int32_t* present, int room, bool isFloat) {
    if (!lx || !lx->frame)
        return V3D_LEX_END;
    for (int i = 0; i < room; ++i) {
        if (values)
            values[i] = 0;
        if (present)
            present[i] = 0;
    }
    if (V3D_LexGetWord(lx, nullptr, 0) != lx->listOpen)
        return V3D_LEX_LIST_NOT_OPENED;
    // '-' (and '.' for floats) join numbers for the duration of the list only.
    const int16_t savedMinus = lx->classes[uint8_t('-')];
    const int16_t savedPeriod = lx->classes[uint8_t('.')];
    lx->classes[uint8_t('-')] = '-';
    if (isFloat)
        lx->classes[uint8_t('.')] = '.';
    char scratch[kListScratch];
    int slot = 0;
    int result;
    for (;;) {
        int code = V3D_LexGetWord(lx, scratch, kListScratch);
        if (code == V3D_LEX_COMMA) {
            ++slot;
        } else if (code == lx->listClose) {
            result = V3D_LEX_LIST_DONE;
            break;
        } else if (code == V3D_LEX_END) {
            result = V3D_LEX_END;
            break;
        } else {
            char c = scratch[0];
            if (!(c == '-' || (c >= '0' && c <= '9') || (isFloat && c == '.'))) {
                result = V3D_LEX_LIST_BAD_TOKEN;
                break;
            }
            // Only reachable with no room at all: never write outside the caller's arrays.
            if (slot >= room) {
                result = V3D_LEX_LIST_FULL;
                break;
            }
            if (present)
                present[slot] = 1;
            if (values)
                values[slot] = ParseNumber<T>(scratch);
        }
        if (slot >= room) {
            result = V3D_LEX_LIST_FULL;
            break;
        }
    }
    lx->classes[uint8_t('-')] = savedMinus;
    lx->classes[uint8_t('.')] = savedPeriod;
    return result;
}

}  // namespace

void V3D_LexSetSourceOpener(LexSourceOpener opener) {
    g_opener = opener ? opener : OpenThroughFileLayer;
}
void V3D_LexSetStringKeywords(const V3DKEYWORD* keywords) {
    g_stringKeywords = keywords;
}

V3DLEXER* V3D_LexOpen(VFDIR* dir, const char* path, const V3DKEYWORD* keywords) {
    if (!path)
        return nullptr;
    void* block = V3D_Malloc(sizeof(V3DLEXER));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(V3DLEXER));
    V3DLEXER* lx = static_cast<V3DLEXER*>(block);
    lx->frame = OpenFileFrame(dir, path);
    if (!lx->frame) {
        V3D_Free(lx);
        return nullptr;
    }
    BuildClasses(lx, false);
    lx->keywords = keywords;
    lx->listOpen = V3D_LEX_OPEN_PAREN;
    lx->listClose = V3D_LEX_CLOSE_PAREN;
    return lx;
}

V3DLEXER* V3D_LexOpenString(const char* text) {
    if (!text)
        return nullptr;
    void* block = V3D_Malloc(sizeof(V3DLEXER));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(V3DLEXER));
    V3DLEXER* lx = static_cast<V3DLEXER*>(block);
    lx->frame = NewFrame();
    if (!lx->frame) {
        V3D_Free(lx);
        return nullptr;
    }
    LoadString(lx->frame, text);
    BuildClasses(lx, true);
    lx->keywords = g_stringKeywords;
    lx->listOpen = V3D_LEX_OPEN_PAREN;
    lx->listClose = V3D_LEX_CLOSE_PAREN;
    return lx;
}

void V3D_LexClose(V3DLEXER* lexer) {
    if (!lexer)
        return;
    V3DLEXFRAME* f = lexer->frame;
    while (f) {
        V3DLEXFRAME* outer = f->outer;
        FreeFrame(f);
        f = outer;
    }
    V3D_Free(lexer->keywordIndex);
    V3D_Free(lexer);
}

void V3D_LexSetString(V3DLEXER* lexer, const char* text) {
    if (!lexer || !lexer->frame || lexer->frame->file || !text)
        return;
    LoadString(lexer->frame, text);
}

void V3D_LexRewind(V3DLEXER* lexer) {
    if (!lexer || !lexer->frame)
        return;
    V3DLEXFRAME* f = lexer->frame;
    f->pushCount = 0;
    f->line = 1;
    f->consumed = 0;
    f->cursor = 0;
    if (f->file) {
        f->file->Rewind();
        f->left = 0;
    } else {
        // A string frame's buffer is its text: start over on it.
        f->left = f->length;
    }
}

int V3D_LexInclude(V3DLEXER* lexer, VFDIR* dir, const char* path) {
    if (!lexer)
        return 0;
    V3DLEXFRAME* f = OpenFileFrame(dir, path);
    if (!f)
        return 0;
    f->outer = lexer->frame;
    lexer->frame = f;
    return 1;
}

void V3D_LexEndInclude(V3DLEXER* lexer) {
    if (!lexer || !lexer->frame || !lexer->frame->outer)
        return;
    V3DLEXFRAME* f = lexer->frame;
    lexer->frame = f->outer;
    FreeFrame(f);
}

void V3D_LexSetDelimiters(V3DLEXER* lexer, const char* characters) {
    if (!lexer || !characters)
        return;
    for (const char* p = characters; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 128)
            lexer->classes[c] = V3D_LEX_IGNORE;
    }
}

void V3D_LexSetWordChars(V3DLEXER* lexer, const char* characters) {
    if (!lexer || !characters)
        return;
    for (const char* p = characters; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 128)
            lexer->classes[c] = int16_t(c);
    }
}

void V3D_LexSetListDelimiters(V3DLEXER* lexer, int openCode, int closeCode) {
    if (!lexer)
        return;
    lexer->listOpen = openCode;
    lexer->listClose = closeCode;
}

int V3D_LexGetChar(V3DLEXER* lexer, char* out) {
    if (!lexer || !lexer->frame)
        return V3D_LEX_END;
    const bool fromPushback = lexer->frame->pushCount > 0;
    uint8_t ch;
    int code = NextCode(lexer, &ch);
    if (out && !fromPushback && code != V3D_LEX_END)
        *out = char(ch);
    return code;
}

int V3D_LexPushBack(V3DLEXER* lexer, int code) {
    if (!lexer || !lexer->frame)
        return 0;
    return Push(lexer->frame, code, CharOfCode(code)) ? 1 : 0;
}

void V3D_LexSkipLine(V3DLEXER* lexer) {
    if (!lexer || !lexer->frame)
        return;
    V3DLEXFRAME* f = lexer->frame;
    f->line++;
    uint8_t ch;
    for (;;) {
        int code = NextCode(lexer, &ch);
        if (code == V3D_LEX_END || code == V3D_LEX_LF)
            return;
        if (code == V3D_LEX_CR) {
            int next = NextCode(lexer, &ch);
            if (next != V3D_LEX_LF)
                Push(f, next, ch);
            return;
        }
    }
}

int V3D_LexGetWord(V3DLEXER* lexer, char* out, int size) {
    if (out && size > 0)
        out[0] = 0;
    if (!lexer || !lexer->frame)
        return V3D_LEX_END;
    V3DLEXFRAME* f = lexer->frame;
    // A word result pushed back by a peek comes back whole, with its text still in the word buffer.
    if (f->pushCount > 0 && f->push[f->pushCount - 1].word) {
        int code = f->push[--f->pushCount].code;
        CopyOut(out, size, f->word);
        return code;
    }
    uint8_t ch;
    int code;
    for (;;) {
        code = NextCode(lexer, &ch);
        if (code == V3D_LEX_IGNORE)
            continue;
        if (code == V3D_LEX_LF) {
            f->line++;
            continue;
        }
        if (code == V3D_LEX_CR) {
            f->line++;
            uint8_t next;
            int after = NextCode(lexer, &next);
            // CR CR LF is one line end as well.
            if (after == V3D_LEX_CR)
                after = NextCode(lexer, &next);
            if (after != V3D_LEX_LF)
                Push(f, after, next);
            continue;
        }
        break;
    }
    if (code == V3D_LEX_END)
        return V3D_LEX_END;
    if (code < 0) {
        // A delimiter: returned as it is; the word buffer keeps its text.
        lexer->lastChar = ch;
        return code;
    }
    int length = 0;
    f->word[length++] = char(ch);
    for (;;) {
        code = NextCode(lexer, &ch);
        if (code >= 0) {
            if (length >= kMaxText) {
                // The 256th character: the word does not fit the buffer.
                f->word[length] = 0;
                return V3D_LEX_END;
            }
            f->word[length++] = char(ch);
            continue;
        }
        if (code != V3D_LEX_IGNORE && code != V3D_LEX_END)
            Push(f, code, ch);
        break;
    }
    f->word[length] = 0;
    CopyOut(out, size, f->word);
    return KeywordId(lexer, f->word, size_t(length));
}

int V3D_LexPeekWord(V3DLEXER* lexer, char* out) {
    if (!lexer || !lexer->frame)
        return V3D_LEX_END;
    int code = V3D_LexGetWord(lexer, out, out ? kPeekSize : 0);
    bool word = IsWordResult(code);
    Push(lexer->frame, code, word ? 0 : lexer->lastChar, word);
    return code;
}

namespace {

// V3D_LexGetString, and with cut set V3D_LexGetStringCut.
int GetString(V3DLEXER* lexer, char* out, int size, int terminator, int skipLeading, int stopAtLineEnd, bool cut) {
    if (out && size > 0)
        out[0] = 0;
    if (!lexer || !lexer->frame)
        return V3D_LEX_END;
    V3DLEXFRAME* f = lexer->frame;
    // The text is built aside so a word pushed back by a peek can still be read from the word buffer.
    char text[V3D_LEX_WORD_SIZE];
    int length = 0;
    bool tooLong = false;
    auto append = [&](const char* s, int n) {
        if (length + n > kMaxText) {
            if (!cut) {
                tooLong = true;
                return false;
            }
            n = kMaxText - length;  // the rest of the text is read and dropped
        }
        std::memcpy(text + length, s, size_t(n));
        length += n;
        return true;
    };
    uint8_t ch;
    bool word;
    int code;
    if (skipLeading) {
        for (;;) {
            code = NextCode(lexer, &ch, &word);
            if (word) {
                append(f->word, int(std::strlen(f->word)));
                break;
            }
            if (code == V3D_LEX_IGNORE)
                continue;
            if (code == V3D_LEX_CR || code == V3D_LEX_LF) {
                if (stopAtLineEnd) {
                    Push(f, code, ch);
                    return V3D_LEX_EMPTY_TEXT;
                }
                if (code == V3D_LEX_CR) {
                    uint8_t next;
                    int after = NextCode(lexer, &next);
                    if (after != V3D_LEX_LF)
                        Push(f, after, next);
                }
                f->line++;
                continue;
            }
            if (code == V3D_LEX_END)
                return V3D_LEX_END;
            if (code == terminator)
                return V3D_LEX_EMPTY_TEXT;
            append(reinterpret_cast<const char*>(&ch), 1);
            break;
        }
    }
    while (!tooLong) {
        code = NextCode(lexer, &ch, &word);
        if (word) {
            append(f->word, int(std::strlen(f->word)));
            continue;
        }
        if (code == V3D_LEX_END || code == terminator)
            break;
        if (code == V3D_LEX_LF) {
            // A rest-of-line read consumes its line end, so it counts the line.
            if (terminator == V3D_LEX_TO_LINE_END)
                f->line++;
            else
                Push(f, code, ch);
            break;
        }
        if (code == V3D_LEX_CR) {
            if (terminator == V3D_LEX_TO_LINE_END) {
                uint8_t next;
                int after = NextCode(lexer, &next);
                if (after != V3D_LEX_LF)
                    Push(f, after, next);
                f->line++;
            } else {
                Push(f, code, ch);
            }
            break;
        }
        append(reinterpret_cast<const char*>(&ch), 1);
    }
    if (tooLong) {
        // Refused: a text of more than 255 characters does not fit the word buffer.
        f->word[0] = 0;
        return V3D_LEX_END;
    }
    std::memcpy(f->word, text, size_t(length));
    f->word[length] = 0;
    CopyOut(out, size, f->word);
    return V3D_LEX_TEXT;
}

}  // namespace

int V3D_LexGetString(V3DLEXER* lexer, char* out, int size, int terminator, int skipLeading, int stopAtLineEnd) {
    return GetString(lexer, out, size, terminator, skipLeading, stopAtLineEnd, false);
}

int V3D_LexGetStringCut(V3DLEXER* lexer, char* out, int size, int terminator, int skipLeading, int stopAtLineEnd) {
    return GetString(lexer, out, size, terminator, skipLeading, stopAtLineEnd, true);
}

int V3D_LexKeywordId(V3DLEXER* lexer) {
    if (!lexer || !lexer->frame)
        return V3D_LEX_UNKNOWN_WORD;
    return KeywordId(lexer, lexer->frame->word, std::strlen(lexer->frame->word));
}

int V3D_LexGetIntList(V3DLEXER* lexer, int32_t* values, int32_t* present, int room) {
    return GetList<int32_t>(lexer, values, present, room, false);
}

int V3D_LexGetFloatList(V3DLEXER* lexer, float* values, int32_t* present, int room) {
    return GetList<float>(lexer, values, present, room, true);
}

int V3D_LexIncludeChain(V3DLEXER* lexer, char* out, int size) {
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    if (!lexer)
        return 0;
    int length = 0;
    auto add = [&](const char* s) {
        for (; *s && length < size - 1; ++s)
            out[length++] = *s;
        out[length] = 0;
    };
    bool first = true;
    for (V3DLEXFRAME* f = lexer->frame; f; f = f->outer) {
        if (!f->name)
            continue;
        if (!first)
            add(" -> ");
        add(f->name);
        first = false;
    }
    return length;
}
