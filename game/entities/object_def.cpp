// The definition records of "objects.db" and "actors.db": the keyword table and the reader of one record body.
#include <cctype>
#include <climits>
#include <cstring>

#include "core/lexer.h"
#include "game/entities/object_model.h"

const V3DKEYWORD kObjectDefKeywords[] = {
    {"OBJECT", kDefObject},
    {"CATEGORY", kDefCategory},
    {"TYPE", kDefType},
    {"MODEL", kDefModel},
    {"ICONFILE", kDefIconFile},
    {"MAT", kDefMat},
    {"DESCRIPTION", kDefDescription},
    {"SKIN", kDefSkin},
    {"MATSOUND", kDefMatSound},
    {"HITSOUND", kDefHitSound},
    {"FILENAME", kDefFileName},
    {"SHOW", kDefShow},
    {"HIDE", kDefHide},
    {"NOMATPACK", kDefNoMatPack},
    {"COLOR0", kDefColor0},
    {"COLOR1", kDefColor1},
    {"COLOR2", kDefColor2},
    {"", -1},
};

void PrepareDefinitionLexer(V3DLEXER* lexer) {
    V3D_LexSetDelimiters(lexer, "= \n");
}

int32_t ParseDefInt(const char* text) {
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p++ - '0');
        if (value > INT_MAX)
            value = INT_MAX + 1LL;  // saturates; negated it is INT_MIN
    }
    if (negative)
        value = -value;
    return value > INT_MAX ? INT_MAX : int32_t(value);
}

uint32_t ParseDefHex(const char* text) {
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint32_t value = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        const char c = *p++;
        value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

namespace {

// A value on the keyword's line, up to the next whitespace or line end: true with the text in out (cut to at most
// room - 1 characters, however long the value is); false leaves the field unchanged.
bool ReadValue(V3DLEXER* lexer, char* out, int room) {
    return V3D_LexGetStringCut(lexer, out, room, V3D_LEX_IGNORE, 1, 1) == V3D_LEX_TEXT;
}

// Copies at most fieldSize - 1 characters, terminated.
void CopyField(char* field, size_t fieldSize, const char* text) {
    const size_t n = strnlen(text, fieldSize - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// A "(" then one name per line until ")" leads a read or the file ends. Each name is cut at its last blank.
void ReadNameList(V3DLEXER* lexer, std::vector<std::string>& list) {
    if (V3D_LexGetWord(lexer, nullptr, 0) != V3D_LEX_OPEN_PAREN)
        return;
    for (int guard = 0; guard < 65536; ++guard) {
        char name[17];
        const int code = V3D_LexGetString(lexer, name, sizeof name, V3D_LEX_CLOSE_PAREN, 1, 0);
        if (code != V3D_LEX_TEXT)
            return;
        if (char* blank = std::strrchr(name, ' '))
            *blank = 0;
        list.emplace_back(name);
    }
}

}  // namespace

bool ReadObjectDef(V3DLEXER* lexer, ObjectDef* out) {
    char value[256];
    for (;;) {
        const int code = V3D_LexGetWord(lexer, nullptr, 0);
        switch (code) {
            case kDefCategory:
            case kDefType:
            case kDefMat:
            case kDefMatSound:
            case kDefHitSound: {
                char* field = code == kDefCategory   ? out->category
                              : code == kDefType     ? out->type
                              : code == kDefMat      ? out->material
                              : code == kDefMatSound ? out->materialSound
                                                     : out->hitSound;
                if (ReadValue(lexer, value, 17))
                    CopyField(field, 16, value);
                break;
            }
            case kDefModel:
                if (ReadValue(lexer, value, 129)) {
                    if (char* dot = std::strchr(value, '.'))
                        *dot = 0;
                    CopyField(out->model, sizeof out->model, value);
                }
                break;
            case kDefFileName:
                if (ReadValue(lexer, value, 256))
                    CopyField(out->fileName, sizeof out->fileName, value);
                break;
            case kDefIconFile:
                if (ReadValue(lexer, value, 17))
                    out->iconId = ParseDefInt(value);
                break;
            case kDefSkin:
                if (ReadValue(lexer, value, 17))
                    out->skin = uint8_t(ParseDefInt(value) & 0xFF);
                break;
            case kDefColor0:
            case kDefColor1:
            case kDefColor2:
                if (ReadValue(lexer, value, 17))
                    out->colors[code - kDefColor0] = ParseDefHex(value);
                break;
            case kDefNoMatPack:
                out->noMaterialPack = 1;
                break;
            case kDefShow:
                ReadNameList(lexer, out->showNodes);
                break;
            case kDefHide:
                ReadNameList(lexer, out->hideNodes);
                break;
            case V3D_LEX_CLOSE_BRACE:
                return true;
            case V3D_LEX_END:
                // The file ended inside the record: it counts as complete. The lexer stays the caller's to close
                // (its next read answers the end again), so no one holds a freed lexer.
                return true;
            case V3D_LEX_UNKNOWN_WORD:
            case V3D_LEX_HASH:
            case V3D_LEX_SEMICOLON:
                // Unknown words (DESCRIPTION's text among them) and comments discard the rest of the line.
                V3D_LexSkipLine(lexer);
                break;
            default:
                break;
        }
    }
}

void ReadDefinitionDatabase(VFDIR* dir, const char* fileName, std::map<int32_t, ObjectDef>* out) {
    V3DLEXER* lexer = V3D_LexOpen(dir, fileName, kObjectDefKeywords);
    if (!lexer || !out) {
        V3D_LexClose(lexer);
        return;
    }
    PrepareDefinitionLexer(lexer);
    for (;;) {
        const int code = V3D_LexGetWord(lexer, nullptr, 0);
        if (code == V3D_LEX_END)
            break;
        if (code == kDefObject) {
            // The id may stand on a later line.
            char id[17];
            if (V3D_LexGetString(lexer, id, sizeof id, V3D_LEX_IGNORE, 1, 0) != V3D_LEX_TEXT)
                continue;
            if (V3D_LexGetWord(lexer, nullptr, 0) == V3D_LEX_OPEN_BRACE) {
                ObjectDef record;
                if (ReadObjectDef(lexer, &record)) {
                    record.id = ParseDefInt(id);
                    out->try_emplace(record.id, std::move(record));
                }
            } else {
                // No "{": the record is skipped up to its closing brace.
                char ch;
                int skipped;
                while ((skipped = V3D_LexGetChar(lexer, &ch)) != V3D_LEX_CLOSE_BRACE && skipped != V3D_LEX_END) {
                }
            }
        } else if (code == V3D_LEX_UNKNOWN_WORD || code == V3D_LEX_HASH || code == V3D_LEX_SEMICOLON) {
            V3D_LexSkipLine(lexer);
        }
    }
    V3D_LexClose(lexer);
}
