// Item links inside chat text. On the wire a link is the start mark 0x05, the upper-case hexadecimal of the
// scrambled "[base,model,check]", then "[" + visible text + "]" and the end mark 0x05; the check is the XOR of the
// visible bytes, so a link whose text was altered is dropped. Shown, it becomes the bracketed name alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ChatWnd;

constexpr char kChatLinkMark = '\x05';
// The reader takes at most this many payload characters and this many visible characters.
constexpr size_t kMaxChatLinkPayload = 79;
constexpr size_t kMaxChatLinkVisible = 147;

// A resolved link: the item it names. window is null for a link in an input line.
struct ChatLinkRecord {
    ChatWnd* window = nullptr;
    int32_t baseItemId = 0;
    int32_t modelId = 0;
    bool isRecipe = false;
};

// The XOR of the bytes of a visible text.
uint8_t ChatLinkCheck(const std::string& visible);

// Appends the wire form of a link showing visible for the item (base, model). seed varies the scrambled bytes
// (any value serves). The writer puts no filler bytes in, so the payload stays within what every reader takes.
void AppendChatLink(std::string* text, const std::string& visible, int32_t baseItemId, int32_t modelId,
                    uint32_t seed);

// The visible text of a recipe link ("Recipe: name", " xN" when count is above 1) or of a component link
// ("Component: name xN", always with the count).
std::string RecipeLinkVisible(int32_t count, const char* name, bool isRecipe);
// Appends a recipe or component link in wire form.
void BuildRecipeLinkText(std::string* text, int32_t count, const char* name, int32_t baseItemId, int32_t modelId,
                         bool isRecipe, uint32_t seed);

// A recipe as the recipes window hands it: the recipe item and up to five components (base id 0: empty entry).
struct ChatRecipeLink {
    struct Component {
        int32_t baseItemId = 0;
        int32_t modelId = 0;
        uint16_t count = 0;
        std::string name;
    };
    int32_t baseItemId = 0;
    int32_t modelId = 0;
    uint16_t count = 0;
    std::string name;
    Component components[5];
};

// The chat texts that send a recipe link: before + the recipe's link + after, then one text per component holding
// only that component's link.
std::vector<std::string> RecipeLinkTexts(const ChatRecipeLink& recipe, const std::string& before,
                                         const std::string& after, uint32_t seed);

// Resolves the first link of line in place. A good link becomes "[visible]": answers its position, fills
// *visibleLength and *record (window untouched). A link whose check fails is removed (the rest moves up); a start
// mark without an end mark cuts the line there; both answer -1, as does a line without a link.
int32_t ResolveChatLink(std::string* line, size_t* visibleLength, ChatLinkRecord* record);

// The text with its first link shown as "[visible]", into out (size bytes, NUL-terminated). For chat balloons.
void DecodeChatItemLink(const char* text, char* out, size_t size);
