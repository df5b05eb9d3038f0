// Item links inside chat text: the wire form, its writers and its reader.
#include "ui/chat/chat_links.h"

#include <cstdio>
#include <cstring>

#include "core/text_scramble.h"

namespace {

// Writes item links into chat text and turns them back into bracketed names. Writing starts in
// RecipeLinkTexts, which makes one text per link and passes each through BuildRecipeLinkText to
// AppendChatLink, the function that lays out marks, payload and visible text. Reading runs the
// other way: ResolveChatLink finds the marks, DecodePayload recovers the three numbers and
// ChatLinkCheck compares the visible text with the third. Nothing is kept between calls, so writer
// and reader must agree on the layout alone.
constexpr uint32_t kSeedRange = 2147483646;  // the generator's states 1 .. 2^31 - 2
// "[%d,%d,%d]" of two int32 and a byte, with room to spare.
constexpr size_t kMaxPayloadText = 40;

// Reads a signed decimal int32 at *p; false on no digits or overflow.
bool ReadInt(const char** p, const char* end, int64_t* value) {
    const char* q = *p;
    bool negative = false;
    if (q < end && *q == '-') {
        negative = true;
        ++q;
    }
    int64_t v = 0;
    const char* digits = q;
    while (q < end && *q >= '0' && *q <= '9') {
        v = v * 10 + (*q - '0');
        // Tested after each digit, so v stays far below the int64 limit however long the digit run
        // is. 2147483648 passes here because "-2147483648" is valid; the test after the sign
        // rejects it when positive.
        if (v > 2147483648LL)
            return false;
        ++q;
    }
    if (q == digits)
        return false;
    v = negative ? -v : v;
    if (v > 2147483647LL)
        return false;
    *value = v;
    *p = q;
    return true;
}

// Decodes a payload (hexadecimal of a scrambled "[base,model,check]").
bool DecodePayload(const std::string& hex, int32_t* base, int32_t* model, int32_t* check) {
    uint8_t bytes[kMaxChatLinkPayload / 2 + 2];
    // Cutting the hex to 79 characters gives at most 39 bytes, which bytes always holds.
    const std::string digits = hex.substr(0, kMaxChatLinkPayload);
    const size_t count = HexToBytes(digits.c_str(), bytes, sizeof bytes);
    const std::string text = UnscrambleText(bytes, count);
    const size_t open = text.find('[');
    if (open == std::string::npos)
        return false;
    const char* p = text.c_str() + open + 1;
    const char* end = text.c_str() + text.size();
    int64_t v[3];
    for (int i = 0; i < 3; ++i) {
        if (!ReadInt(&p, end, &v[i]))
            return false;
        // The separator must follow its number directly: a comma after the first two, the closing
        // bracket after the third. "[5,7]" fails at the second number.
        if (p >= end || *p != (i < 2 ? ',' : ']'))
            return false;
        ++p;
    }
    *base = int32_t(v[0]);
    *model = int32_t(v[1]);
    *check = int32_t(v[2]);
    return true;
}

}  // namespace

// Order does not count in an XOR: "AB" gives 0x41 ^ 0x42 = 0x03, and so does "BA". Empty text
// gives 0.
uint8_t ChatLinkCheck(const std::string& visible) {
    uint8_t x = 0;
    for (char c : visible)
        x = uint8_t(x ^ uint8_t(c));
    return x;
}

void AppendChatLink(std::string* text, const std::string& visible, int32_t baseItemId, int32_t modelId,
                    uint32_t seed) {
    if (!text)
        return;
    char payload[kMaxPayloadText];
    // The check is printed as a signed byte, so 0xC3 is written as -61; the reader's cast to
    // uint8_t turns it back into 0xC3.
    const int n = std::snprintf(payload, sizeof payload, "[%d,%d,%d]", baseItemId, modelId,
                                int(int8_t(ChatLinkCheck(visible))));
    uint8_t record[kScrambleHeaderSize + kMaxPayloadText];
    // The modulo and the + 1 map any seed into 1 .. 2147483646, so a seed of 0 becomes 1.
    const size_t length = ScrambleText(payload, size_t(n), seed % kSeedRange + 1, record, sizeof record);
    *text += kChatLinkMark;
    AppendHex(record, length, text);
    *text += '[';
    *text += visible;
    *text += ']';
    *text += kChatLinkMark;
}

std::string RecipeLinkVisible(int32_t count, const char* name, bool isRecipe) {
    std::string visible = isRecipe ? "Recipe: " : "Component: ";
    visible += name ? name : "";
    if (!isRecipe || count > 1)
        visible += " x" + std::to_string(count);
    return visible;
}

void BuildRecipeLinkText(std::string* text, int32_t count, const char* name, int32_t baseItemId, int32_t modelId,
                         bool isRecipe, uint32_t seed) {
    AppendChatLink(text, RecipeLinkVisible(count, name, isRecipe), baseItemId, modelId, seed);
}

std::vector<std::string> RecipeLinkTexts(const ChatRecipeLink& recipe, const std::string& before,
                                         const std::string& after, uint32_t seed) {
    std::vector<std::string> texts(1, before);
    BuildRecipeLinkText(&texts[0], recipe.count, recipe.name.c_str(), recipe.baseItemId, recipe.modelId, true, seed);
    texts[0] += after;
    for (const ChatRecipeLink::Component& c : recipe.components) {
        if (c.baseItemId == 0)
            continue;
        texts.emplace_back();
        // The seed advances once per component written, so each link of a recipe gets its own;
        // empty entries use none up.
        BuildRecipeLinkText(&texts.back(), c.count, c.name.c_str(), c.baseItemId, c.modelId, false, ++seed);
    }
    return texts;
}

int32_t ResolveChatLink(std::string* line, size_t* visibleLength, ChatLinkRecord* record) {
    if (!line)
        return -1;
    const size_t start = line->find(kChatLinkMark);
    if (start == std::string::npos)
        return -1;
    const size_t open = line->find('[', start + 1);
    // The end is looked for as "]" plus the mark, so a lone "]" inside the name does not end the
    // link.
    const size_t close = open == std::string::npos ? open : line->find(std::string("]") + kChatLinkMark, open + 1);
    if (close == std::string::npos) {
        line->resize(start);
        return -1;
    }
    const std::string visible = line->substr(open + 1, close - open - 1);
    int32_t base = 0, model = 0, check = 0;
    const bool good = visible.size() <= kMaxChatLinkVisible &&
                      DecodePayload(line->substr(start + 1, open - start - 1), &base, &model, &check) &&
                      ChatLinkCheck(visible) == uint8_t(check);
    // Copied before the resize below, which would discard it. The + 2 steps over "]" and the end
    // mark.
    const std::string rest = line->substr(close + 2);
    line->resize(start);
    if (!good) {
        *line += rest;
        return -1;
    }
    *line += '[' + visible + ']' + rest;
    if (visibleLength)
        *visibleLength = visible.size();
    if (record) {
        record->baseItemId = base;
        record->modelId = model;
        record->isRecipe = visible.find("Recipe:") != std::string::npos;
    }
    // The position is that of "[", while *visibleLength leaves the brackets out: "hi " + link of
    // "Sword" becomes "hi [Sword]", answering 3 with length 5.
    return int32_t(start);
}

void DecodeChatItemLink(const char* text, char* out, size_t size) {
    if (!out || size == 0)
        return;
    std::string line = text ? text : "";
    ResolveChatLink(&line, nullptr, nullptr);
    const size_t n = line.size() < size - 1 ? line.size() : size - 1;
    std::memcpy(out, line.data(), n);
    out[n] = '\0';
}
