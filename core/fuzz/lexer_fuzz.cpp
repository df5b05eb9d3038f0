// Fuzz target: the keyword lexer over arbitrary text, driven through every reading operation (no includes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/lexer.h"
#include "tools/memory_lex_source.h"

namespace {

// The text under test, served as the only file there is; every other path (includes) fails to open.
std::string g_text;

LexSource* OpenText(VFDIR*, const char* path) {
    return std::strcmp(path, "fuzz.txt") == 0 ? new tools::MemoryLexSource(g_text) : nullptr;
}

const V3DKEYWORD kKeywords[] = {{"INCLUDE", 1}, {"begin", 2}, {"end", 3}, {"", -1}};

// Replays the op bytes in a cycle, the low part of each choosing an operation and other bits its
// arguments. An op sequence that pushes back or never reports the end might not finish, so the
// step cap bounds it.
void Drive(V3DLEXER* lx, const uint8_t* ops, size_t opCount) {
    char out[200];
    int32_t ints[6], present[6];
    float floats[6];
    int ends = 0;
    // Reading goes on until the fourth end result, so the operations also run on a lexer that is
    // already at its end.
    for (size_t step = 0; step < 20000 && ends < 4; ++step) {
        // Inputs of 0 or 1 bytes give no ops; the step number then stands in, which also avoids a
        // modulo by zero.
        uint8_t op = opCount ? ops[step % opCount] : uint8_t(step);
        int code = 0;
        switch (op % 12) {
            case 0:
                // Ops 0, 84, 168 and 252 pass a size of 4, so longer words meet a short buffer.
                code = V3D_LexGetWord(lx, out, int(op % 7 == 0 ? 4 : sizeof(out)));
                break;
            case 1:
                code = V3D_LexGetString(lx, out, sizeof(out), V3D_LEX_IGNORE, op & 16, op & 32);
                break;
            case 2:
                code = V3D_LexGetString(lx, out, sizeof(out), V3D_LEX_TO_LINE_END, op & 16, op & 32);
                break;
            case 3:
                code = V3D_LexGetString(lx, nullptr, 0, V3D_LEX_QUOTE, op & 16, 0);
                break;
            case 4:
                // The count runs from 0 to 6, the length of the arrays: op 76 gives 6.
                code = V3D_LexGetIntList(lx, ints, present, op % 7);
                break;
            case 5:
                code = V3D_LexGetFloatList(lx, floats, present, op % 7);
                break;
            case 6:
                code = V3D_LexPeekWord(lx, out);
                break;
            case 7:
                V3D_LexSkipLine(lx);
                break;
            case 8:
                code = V3D_LexGetChar(lx, out);
                break;
            case 9:
                V3D_LexPushBack(lx, -(op % 40));
                break;
            case 10:
                V3D_LexKeywordId(lx);
                V3D_LexIncludeChain(lx, out, sizeof(out));
                break;
            case 11:
                if (op & 128)
                    V3D_LexSetDelimiters(lx, " \t");
                else
                    V3D_LexSetWordChars(lx, "_.");
                // OpenText refuses this name, so the end call follows an include that could not
                // open.
                V3D_LexInclude(lx, nullptr, "missing.txt");
                V3D_LexEndInclude(lx);
                break;
        }
        if (code == V3D_LEX_END)
            ++ends;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first bytes choose the operations, the rest is the text.
    size_t opCount = size < 16 ? size / 2 : 8;
    // 10 bytes give 5 ops and 5 of text; 100 give 8 and 92.
    g_text.assign(reinterpret_cast<const char*>(data + opCount), size - opCount);
    V3D_LexSetSourceOpener(OpenText);
    if (V3DLEXER* lx = V3D_LexOpen(nullptr, "fuzz.txt", kKeywords)) {
        Drive(lx, data, opCount);
        V3D_LexClose(lx);
    }
    // Passed as a C string, so this lexer sees the text only up to its first NUL.
    std::string text = g_text.substr(0, 700);
    if (V3DLEXER* lx = V3D_LexOpenString(text.c_str())) {
        Drive(lx, data, opCount);
        V3D_LexClose(lx);
    }
    return 0;
}
