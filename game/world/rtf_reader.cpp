// The RTF reader: the control-word table and the group/escape state machine.
#include "game/world/rtf_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace RtfReader {
namespace {

// Turns RTF bytes into plain text with one Parser for each Parse call. Run takes a byte at a time
// and sends braces to PushState and PopState, backslashes to ParseKeyword and the rest to
// ParseChar. ParseKeyword collects a word and its number, and Translate looks the word up in
// kWords to emit a character, skip a destination or change the input mode. Text reaches the sink
// only through ParseChar, which holds it back while the current group is skipped. A nonzero code
// from any step travels back to Run, which stops there.
enum Kind : uint8_t { kChar = 0, kDest = 1, kProp = 2, kSpec = 3 };
enum Special : int { kSpecBin = 0, kSpecHex = 1, kSpecSkipDest = 2 };

struct ControlWord {
    const char* word;
    int32_t defaultValue;
    // Matters only when no number follows the word: "sbkpage" then gets its 4, while "margl" gets
    // 0 and not the 1800 of its row.
    bool useDefault;
    Kind kind;
    int index;  // the character of kChar, the special of kSpec
};

// The 77 control words this reader knows; everything else is unknown and ignored (or skipped after "\*").
constexpr ControlWord kWords[] = {
    {"b", 1, false, kProp, 0},           {"u", 1, false, kProp, 1},
    {"i", 1, false, kProp, 2},           {"li", 0, false, kProp, 3},
    {"ri", 0, false, kProp, 4},          {"fi", 0, false, kProp, 5},
    {"cols", 1, false, kProp, 6},        {"sbknone", 0, true, kProp, 7},
    {"sbkcol", 1, true, kProp, 7},       {"sbkeven", 2, true, kProp, 7},
    {"sbkodd", 3, true, kProp, 7},       {"sbkpage", 4, true, kProp, 7},
    {"pgnx", 0, false, kProp, 8},        {"pgny", 0, false, kProp, 9},
    {"pgndec", 0, true, kProp, 10},      {"pgnucrm", 1, true, kProp, 10},
    {"pgnlcrm", 2, true, kProp, 10},     {"pgnucltr", 3, true, kProp, 10},
    {"pgnlcltr", 4, true, kProp, 10},    {"qc", 1, true, kProp, 11},
    {"ql", 0, true, kProp, 11},          {"qr", 2, true, kProp, 11},
    {"qj", 3, true, kProp, 11},          {"paperw", 12240, false, kProp, 12},
    {"paperh", 15480, false, kProp, 13}, {"margl", 1800, false, kProp, 14},
    {"margr", 1800, false, kProp, 15},   {"margt", 1440, false, kProp, 16},
    {"margb", 1440, false, kProp, 17},   {"pgnstart", 1, true, kProp, 18},
    {"facingp", 1, true, kProp, 19},     {"landscape", 1, true, kProp, 20},
    {"par", 0, false, kChar, '\n'},      {"\n", 0, false, kChar, '\n'},
    {"\r", 0, false, kChar, '\n'},       {"tab", 0, false, kChar, '\t'},
    {"ldblquote", 0, false, kChar, '"'}, {"rdblquote", 0, false, kChar, '"'},
    {"bin", 0, false, kSpec, kSpecBin},  {"*", 0, false, kSpec, kSpecSkipDest},
    {"'", 0, false, kSpec, kSpecHex},    {"author", 0, false, kDest, 0},
    {"buptim", 0, false, kDest, 0},      {"colortbl", 0, false, kDest, 0},
    {"comment", 0, false, kDest, 0},     {"creatim", 0, false, kDest, 0},
    {"doccomm", 0, false, kDest, 0},     {"fonttbl", 0, false, kDest, 0},
    {"footer", 0, false, kDest, 0},      {"footerf", 0, false, kDest, 0},
    {"footerl", 0, false, kDest, 0},     {"footerr", 0, false, kDest, 0},
    {"footnote", 0, false, kDest, 0},    {"ftncn", 0, false, kDest, 0},
    {"ftnsep", 0, false, kDest, 0},      {"ftnsepc", 0, false, kDest, 0},
    {"header", 0, false, kDest, 0},      {"headerf", 0, false, kDest, 0},
    {"headerl", 0, false, kDest, 0},     {"headerr", 0, false, kDest, 0},
    {"info", 0, false, kDest, 0},        {"keywords", 0, false, kDest, 0},
    {"operator", 0, false, kDest, 0},    {"pict", 0, false, kDest, 0},
    {"printim", 0, false, kDest, 0},     {"private1", 0, false, kDest, 0},
    {"revtim", 0, false, kDest, 0},      {"rxe", 0, false, kDest, 0},
    {"stylesheet", 0, false, kDest, 0},  {"subject", 0, false, kDest, 0},
    {"tc", 0, false, kDest, 0},          {"title", 0, false, kDest, 0},
    {"txe", 0, false, kDest, 0},         {"xe", 0, false, kDest, 0},
    {"{", 0, false, kChar, '{'},         {"}", 0, false, kChar, '}'},
    {"\\", 0, false, kChar, '\\'},
};
static_assert(sizeof kWords / sizeof kWords[0] == 77, "the control-word table has 77 entries");

// The size of stack_: the 33rd nested group fails with kStackOverflow.
constexpr int kMaxGroups = 32;
constexpr int kMaxWord = 64;
constexpr int kMaxDigits = 64;

enum Dest : uint8_t { kNormal = 0, kSkip = 1 };
enum Mode : uint8_t { kModeNormal = 0, kModeBinary = 1, kModeHex = 2 };

// What a group saves and restores. The formatting properties are recognised but not kept: only the destination and
// input mode change what is emitted.
struct State {
    Dest dest = kNormal;
    Mode mode = kModeNormal;
};

// Reads the caller's buffer in place, so the bytes must stay valid until Run returns. One object
// serves one Run, because neither the position nor the group state is rewound.
class Parser {
public:
    Parser(const char* bytes, size_t size, Sink sink, void* context)
        : p_(bytes), end_(bytes + size), sink_(sink), context_(context) {}

    int Run() {
        int ch;
        while ((ch = Get()) != -1) {
            if (depth_ < 0)
                return kStackUnderflow;
            // Tested before the switch because binary data may hold braces, backslashes and line
            // breaks, which must not act as syntax.
            if (state_.mode == kModeBinary) {
                if (int ec = ParseChar(ch))
                    return ec;
                continue;
            }
            int ec = kOk;
            switch (ch) {
                case '{':
                    ec = PushState();
                    break;
                case '}':
                    ec = PopState();
                    break;
                case '\\':
                    ec = ParseKeyword();
                    break;
                // Raw line breaks in the source are layout, not text; a break in the output comes
                // from a control word such as "\par". Between two hexadecimal digits they are
                // passed over as well.
                case '\n':
                case '\r':
                    break;
                default:
                    if (state_.mode == kModeNormal) {
                        ec = ParseChar(ch);
                    } else if (state_.mode == kModeHex) {
                        if (!std::isxdigit(ch))
                            return kInvalidHex;
                        // Builds the value digit by digit, with | 0x20 folding capitals to lower
                        // case: for "E9" the E gives 14, then 14 * 16 + 9 = 233.
                        hex_ = hex_ * 16 + (std::isdigit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10);
                        if (--nibbles_ == 0) {
                            // Two digits complete the escape, so the next character is plain text
                            // again.
                            state_.mode = kModeNormal;
                            ec = ParseChar(hex_);
                        }
                    } else {
                        return kAssertion;
                    }
                    break;
            }
            if (ec != kOk)
                return ec;
        }
        if (depth_ < 0)
            return kStackUnderflow;
        // Input that ends inside a group, such as "{a", leaves depth_ at 1 and is reported, though
        // its text has already gone to the sink.
        return depth_ > 0 ? kUnmatchedBrace : kOk;
    }

private:
    // The cast keeps a 0xFF byte at 255, distinct from the -1 that marks the end, and keeps the
    // value in the range the cctype functions accept.
    int Get() { return p_ < end_ ? static_cast<unsigned char>(*p_++) : -1; }
    // Valid only after a Get that returned a byte; at the end Get does not advance, so there is
    // nothing to step back over.
    void Unget() { --p_; }

    // One character of the text: counts a binary byte off, emits unless the destination is skipped.
    int ParseChar(int ch) {
        // Counted before the destination is looked at, so binary data in a skipped group is used
        // up too. After "\bin3" the counter goes 2, 1, 0 and the third byte switches back to
        // normal, yet is still emitted as data.
        if (state_.mode == kModeBinary && --binaryLeft_ <= 0)
            state_.mode = kModeNormal;
        if (state_.dest == kSkip)
            return kOk;
        // Without a sink the input is still read through for its result code.
        if (sink_)
            sink_(context_, static_cast<char>(ch));
        return kOk;
    }

    // The new group inherits the destination, so everything nested in a skipped group is skipped
    // as well, but it starts in normal input mode.
    int PushState() {
        if (saved_ >= kMaxGroups)
            return kStackOverflow;
        stack_[saved_++] = state_;
        state_.mode = kModeNormal;
        ++depth_;
        return kOk;
    }

    int PopState() {
        if (saved_ == 0)
            return kStackUnderflow;
        // Restoring the outer state is what ends a skip: in "{\fonttbl abc}x" only the x is
        // emitted.
        state_ = stack_[--saved_];
        --depth_;
        return kOk;
    }

    int ParseKeyword() {
        int ch = Get();
        if (ch == -1)
            return kEndOfFile;
        char word[kMaxWord + 1];
        int length = 0;
        int32_t parameter = 0;
        bool hasParameter = false;
        // For "\'e9" the word is just the quote; the two digits stay in the input for Run to read
        // in hexadecimal mode.
        if (!std::isalpha(ch)) {
            // A control symbol: the one character is the word, nothing follows it.
            word[length++] = static_cast<char>(ch);
            word[length] = 0;
            return Translate(word, parameter, hasParameter);
        }
        while (ch != -1 && std::isalpha(ch) && length < kMaxWord) {
            word[length++] = static_cast<char>(ch);
            ch = Get();
        }
        word[length] = 0;
        if (ch == '-')
            ch = Get();
        for (int digits = 0; ch != -1 && std::isdigit(ch) && digits < kMaxDigits; ++digits) {
            hasParameter = true;
            // Worked out in 64 bits and then clamped: 2147483648 becomes 2147483647, and further
            // digits leave it there instead of overflowing.
            const int64_t next = int64_t(parameter) * 10 + (ch - '0');
            parameter = next > INT32_MAX ? INT32_MAX : int32_t(next);
            ch = Get();
        }
        // One space after a control word is its delimiter and is swallowed, so "\b text" yields
        // "text". Any other character belongs to what follows, like the second backslash of
        // "\par\tab", and is put back.
        if (ch != ' ' && ch != -1)
            Unget();
        return Translate(word, parameter, hasParameter);
    }

    // The table search is exact and case-sensitive. An unknown word is not an error.
    int Translate(const char* word, int32_t parameter, bool hasParameter) {
        const ControlWord* entry = nullptr;
        for (const ControlWord& w : kWords)
            if (std::strcmp(w.word, word) == 0) {
                entry = &w;
                break;
            }
        if (!entry) {
            // After "\*" an unknown word hides the rest of its group: "{\*\foo bar}" emits
            // nothing, while "{\foo bar}" loses only the word and emits "bar".
            if (skipIfUnknown_)
                state_.dest = kSkip;
            skipIfUnknown_ = false;
            return kOk;
        }
        // The mark covers just the one word after "\*". It is cleared before the dispatch below so
        // that "\*" itself can set it again.
        skipIfUnknown_ = false;
        parameter_ = hasParameter ? parameter : (entry->useDefault ? entry->defaultValue : 0);
        switch (entry->kind) {
            case kChar:
                return ParseChar(entry->index);
            case kDest:
                // Lasts until the group closes and PopState brings the outer destination back.
                state_.dest = kSkip;
                return kOk;
            case kProp:
                return kOk;
            case kSpec:
                return Special(entry->index);
        }
        return kBadTable;
    }

    int Special(int which) {
        // In a skipped group "\bin" must still be obeyed, since a brace among its bytes would
        // otherwise open or close a group. An ignored hexadecimal escape does no harm: its digits
        // arrive as plain characters and ParseChar drops them.
        if (state_.dest == kSkip && which != kSpecBin)
            return kOk;
        switch (which) {
            case kSpecBin:
                state_.mode = kModeBinary;
                // Translate has stored the number after "\bin" in parameter_ just before this
                // call.
                binaryLeft_ = parameter_;
                return kOk;
            case kSpecHex:
                state_.mode = kModeHex;
                nibbles_ = 2;
                hex_ = 0;
                return kOk;
            case kSpecSkipDest:
                skipIfUnknown_ = true;
                return kOk;
            default:
                return kBadTable;
        }
    }

    const char* p_;
    const char* end_;
    Sink sink_;
    void* context_;
    State state_;
    // The states of the enclosing groups, the innermost at saved_ - 1; state_ itself belongs to
    // the current group.
    State stack_[kMaxGroups];
    int saved_ = 0;
    // Moves in step with saved_, one up for each group opened and one down for each closed.
    int depth_ = 0;
    int32_t parameter_ = 0;
    int32_t binaryLeft_ = 0;
    int nibbles_ = 0;
    int hex_ = 0;
    bool skipIfUnknown_ = false;
};

}  // namespace

int Parse(const char* bytes, size_t size, Sink sink, void* context) {
    // Null bytes count as empty input whatever the size, so the result is kOk.
    if (!bytes)
        size = 0;
    Parser parser(bytes ? bytes : "", size, sink, context);
    return parser.Run();
}

int ReadFile(const char* bytes, size_t size, Sink sink, void* context) {
    // The code shows up only in the printed line; a caller that must react to a failure needs
    // Parse.
    const int result = Parse(bytes, size, sink, context);
    if (result != kOk)
        std::printf("error %d parsing rtf\n", result);
    else
        std::printf("Parsed RTF file OK\n");
    std::fflush(stdout);
    return 1;
}

}  // namespace RtfReader
