// The yes/no questions in front of destroying, salvaging and clearing augmentations, their answers, and the
// fatal-injury prompt of the regen request.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "ui/known_actions.h"
#include "ui/request_links.h"
#include "ui/request_local.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

namespace {

// String resource ids handed to FormatString. An id of 0 cannot serve as an argument there,
// because 0 means that there is none.
enum : int32_t {
    kStrCannotDestroy = 8,
    kStrDestroy = 105,
    kStrFatalInjuries = 1001,
    kStrConfirmItem = 1002,
    kStrSalvage = 1043,
    kStrClearAugmentations = 1081,
    kStrApNotRefunded = 1082,
};
// The same bit is tested in a pack tab's flags and in an equipped item's flags; set in either, it
// blocks the destroy request.
constexpr uint32_t kNoDestroy = 0x4;
constexpr int kMsgRegen = 2117;

// Holds the one open fatal-injury prompt. RequestRegen uses it to avoid stacking a second prompt,
// and CloseRegenPrompt uses it to find the box to free.
GlyphWatch& RegenPrompt() {
    static GlyphWatch prompt(nullptr);
    return prompt;
}

// The item id and the packed word travel in the box's one value.
intptr_t Pack(uint32_t itemId, uint32_t word) {
    // The word takes the upper 32 bits and the item id the lower 32, so intptr_t must be 64 bits
    // wide. For a destroy question the word is itself packed: slot 240 with count 5 gives
    // 0x00F00005.
    return intptr_t((uint64_t(word) << 32) | itemId);
}
uint32_t ItemOf(intptr_t value) {
    return uint32_t(uint64_t(value));
}
uint32_t WordOf(intptr_t value) {
    return uint32_t(uint64_t(value) >> 32);
}

// The value comes back unchanged as the last argument of the answer function, which is how the
// item survives until the user clicks.
void Ask(const char* text, void (*answer)(void*, Glyph*, uint32_t, intptr_t), intptr_t value) {
    const ConfirmBinding binding{nullptr, answer};
    ConfirmDialog(MB_YES | MB_NO, nullptr, "", text, &binding, value);  // no dialog: the request is dropped
}

void ShowCannotDestroy() {
    char text[256];
    req::FormatString(text, sizeof text, kStrCannotDestroy);
    if (UIMgr* ui = TheUIMgr())
        ui->ShowMessage(0, 0, text, 0);
}

// Runs when the question is answered, so the tab and item flags are read as they are then, not as
// they were when AskDestroy opened the box.
void OnDestroyAnswer(void*, Glyph*, uint32_t answer, intptr_t value) {
    if (answer != MB_YES)
        return;
    const uint32_t itemId = ItemOf(value), word = WordOf(value);
    const uint8_t slot = uint8_t(word >> 16);
    const UiRequestLinks& l = UiRequestLink();
    uint8_t sent = slot;
    if (slot < 240) {
        // A pack tab: it must exist, be enabled and allow destroying.
        bool enabled = false;
        uint32_t flags = 0;
        // A missing packTab link refuses the request, while a missing equippedItemFlags link below
        // lets it through.
        if (!l.packTab || !l.packTab(slot, &enabled, &flags) || !enabled || (flags & kNoDestroy)) {
            ShowCannotDestroy();
            return;
        }
        // The tab number served only for the check: slot 3 goes out as 255, while slot 241 goes
        // out as 241.
        sent = 255;
    } else {
        uint32_t flags = 0;
        if (l.equippedItemFlags && l.equippedItemFlags(itemId, &flags) && (flags & kNoDestroy)) {
            ShowCannotDestroy();
            return;
        }
    }
    // Passing confirm as false is what keeps the answer from opening the question again.
    SendDestroyItem(nullptr, itemId, word & 0xFFFFu, sent, false, false);
}

void OnSalvageAnswer(void*, Glyph*, uint32_t answer, intptr_t value) {
    if (answer == MB_YES)
        SalvageItem(TheUIMgr(), ItemOf(value), nullptr, false);
}

void OnClearAugmentationsAnswer(void*, Glyph*, uint32_t answer, intptr_t value) {
    if (answer == MB_YES)
        SendClearAugmentations(ItemOf(value), nullptr, false);
}

void OnRegenAnswer(void*, Glyph*, uint32_t answer, intptr_t) {
    // The watch is emptied before the request, so a later prompt is not held back by the box just
    // answered.
    RegenPrompt().set(nullptr);
    if (answer == MB_OK)
        RequestRegen(TheUIMgr(), false);
}

}  // namespace

namespace req {

void FormatString(char* out, size_t size, int32_t id, int32_t argumentId) {
    if (!out || size == 0)
        return;
    const char* text = UiShellCall::StringResource(id);
    // Declared outside the if because text may point into it until the end of the function.
    char unknown[32];
    if (!text) {
        std::snprintf(unknown, sizeof unknown, "Unknown String: %08X", uint32_t(id));
        text = unknown;
    }
    if (!argumentId) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    char argument[64];
    // The inner call has no argument id, so the recursion stops after one level. An unknown
    // argument id yields the "Unknown String" text here too.
    FormatString(argument, sizeof argument, argumentId);
    if (argument[0] >= 'A' && argument[0] <= 'Z')
        argument[0] = char(argument[0] - 'A' + 'a');
    // The text is data, never a format: only its first "%s" is filled.
    const char* at = std::strstr(text, "%s");
    if (!at) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    // Copies the text before the marker, then the argument, then what follows; at + 2 steps over
    // the two characters of "%s". A longer result is cut to size.
    std::snprintf(out, size, "%.*s%s%s", int(at - text), text, argument, at + 2);
}

void AskDestroy(const char* itemName, uint32_t itemId, uint32_t count, uint8_t slotCode, bool wholeStack) {
    char question[256];
    FormatString(question, sizeof question, kStrConfirmItem, kStrDestroy);
    const char* name = itemName ? itemName : "";
    char suffix[9] = "";  // " x" and the count: at most 8 characters
    if (count >= 2 && name[0]) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", count);
        std::snprintf(suffix, sizeof suffix, " x%.6s", digits);
    }
    char text[512];
    std::snprintf(text, sizeof text, "%s\n%s%s", question, name, suffix);
    // A whole stack travels as count 0, otherwise the low 16 bits hold the count. OnDestroyAnswer
    // takes both parts out again.
    const uint32_t word = (uint32_t(slotCode) << 16) | (wholeStack ? 0u : (count & 0xFFFFu));
    Ask(text, OnDestroyAnswer, Pack(itemId, word));
}

void AskSalvage(uint32_t itemId, const char* itemName) {
    char question[256];
    FormatString(question, sizeof question, kStrConfirmItem, kStrSalvage);
    char text[512];
    std::snprintf(text, sizeof text, "%s\n%s\nIt will be destroyed in the process.", question,
                  itemName ? itemName : "");
    Ask(text, OnSalvageAnswer, Pack(itemId, 0));
}

void AskClearAugmentations(uint32_t itemId, const char* itemName) {
    char first[256], second[256];
    FormatString(first, sizeof first, kStrClearAugmentations);
    FormatString(second, sizeof second, kStrApNotRefunded);
    char text[768];
    std::snprintf(text, sizeof text, "%s%s?\n%s", first, itemName ? itemName : "", second);
    Ask(text, OnClearAugmentationsAnswer, Pack(itemId, 0));
}

}  // namespace req

void SalvageItem(UIMgr* ui, uint32_t itemId, const char* itemName, bool confirm) {
    if (confirm)
        req::AskSalvage(itemId, itemName);
    else
        UseItem(ui, nullptr, itemId, 15, 0);
}

// With prompt set it only opens the box; OK then calls back with prompt false, which sends the
// message. While a box is being watched, further prompts do nothing.
void RequestRegen(UIMgr*, bool prompt) {
    if (prompt) {
        if (RegenPrompt())
            return;
        char text[256];
        req::FormatString(text, sizeof text, kStrFatalInjuries);
        const ConfirmBinding binding{nullptr, OnRegenAnswer};
        RegenPrompt().set(ConfirmDialog(MB_OK, nullptr, "", text, &binding, 0));
        return;
    }
    RegenPrompt().set(nullptr);
    LogPrintf(8, "Request Regen...");
    if (req::IsOpen())
        req::End(req::Begin(kMsgRegen));
}

bool HasRegenPrompt() {
    return bool(RegenPrompt());
}

// Frees the box without sending a regen request, then empties the watch so that HasRegenPrompt
// reports false.
void CloseRegenPrompt() {
    if (Glyph* prompt = RegenPrompt().get())
        Glyph::Free(prompt);
    RegenPrompt().set(nullptr);
}
