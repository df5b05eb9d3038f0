// ChatWnd's input line: keys, submitting, sending chat lines (message 2031) and unknown commands (message 2030),
// the channel the window's plain text goes to, its label, the history ring and command completion.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "core/log.h"
#include "core/text_util.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/string.h"
#include "net/packet_buffer.h"
#include "ui/chat/chat_channel.h"
#include "platform/window/window.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_links.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Carries typed text from the key press to the server. SubmitInput offers the line to SendChat
// first, which picks the channel, checks that the player may talk there and expands a pending
// link; a slash line it declines goes to the manager's registry and, if unknown there, to the
// server as a command. SetChannel changes kind and whisperTarget, which decide where plain text
// goes. Inserting a link leaves pending state beside the visible text, and ResetInputAfterSubmit
// clears both together.
constexpr int kChatLineMessage = 2031;
constexpr int kChatCommandMessage = 2030;
constexpr size_t kMaxSentText = 1023;

// The target is written for every kind, empty unless the line is private, so the message keeps one
// layout: kind, target, text.
bool SendChatLine(uint8_t kind, const char* target, const std::string& text) {
    PacketBuffer* game = ChatCall::GameConnection();
    if (!game || !game->IsOpen())
        return false;
    game->BeginMessage(kChatLineMessage);
    game->WriteUInt8(kind);
    game->WriteString(target);
    game->WriteString(text.substr(0, kMaxSentText).c_str());
    return game->EndMessage();
}

void FocusGameView() {
    if (ChatLinks().focusGameView)
        ChatLinks().focusGameView();
    else if (Glyph* desktop = UiShellCall::Desktop())
        Desktop::SetFocus(desktop, nullptr);
}

// Windows virtual-key codes: Backspace, Delete, the range 48 to 111 with digits, letters and
// number pad, then Left, Right, Home and End. Up and Down are missing because WantsKey uses them
// for the history.
bool IsKeyForEdit(int32_t key) {
    return key == 8 || key == 46 || (key >= 48 && key <= 111) || key == 37 || key == 39 || key == 36 || key == 35;
}

}  // namespace

bool SendChatCommandLine(const char* text) {
    PacketBuffer* game = ChatCall::GameConnection();
    return game && game->IsOpen() && game->SendString(kChatCommandMessage, text ? text : "");
}

void ChatWnd::FocusInput() {
    Glyph* desktop = UiShellCall::Desktop();
    if (desktop && glyph)
        Desktop::SetActiveWindow(desktop, glyph);
    if (Glyph* edit = InputEdit(); edit && desktop)
        Desktop::SetFocus(desktop, edit);
    SetInputColour(59);
    inputActive = true;
}

// Once the focus is in the input, every key is claimed, even one that does nothing here.
// forTextField becomes true just for keys the edit should process itself.
bool ChatWnd::WantsKey(Glyph* focus, int32_t key, bool* forTextField) {
    if (forTextField)
        *forTextField = false;
    Glyph* input = Control(kChatInputId);
    if (!focus || !input || (focus != input && focus != InputEdit()))
        return false;
    if (key == 38 || key == 40) {
        BrowseHistory(key);
        return true;
    }
    if (key == 9) {
        // Shift+Tab walks the candidates backwards.
        CompleteCommand((wnd::GetAsyncKeyState(0x10) & 0x8000) != 0);
        return true;
    }
    if (IsKeyForEdit(key)) {
        SetInputColour(59);
        if (forTextField)
            *forTextField = true;
        inputActive = true;
        return true;
    }
    // Enter on an empty line leaves the input as Escape does. Enter with text falls through to the
    // final return and is claimed without being submitted here.
    if (key == 27 || (key == 13 && InputText().empty())) {
        SetInputColour(2);
        SetInputText("");
        inputActive = false;
        FocusGameView();
        return true;
    }
    return true;
}

// The pending link must go with the text: InsertItemLink and InsertRecipeLink refuse while one is
// set. They also change the line limit, so it is put back here.
void ChatWnd::ResetInputAfterSubmit() {
    SetInputText("");
    inputHasLink = false;
    inputRecipe.reset();
    if (Glyph* edit = InputEdit())
        Edit::SetMaxLineLength(edit, kInputLimit);
    FocusGameView();
    if (manager)
        manager->currentWindow = this;
}

// Slots fill from 0 while historyNext stays 0. Once the ring is full, historyNext is the oldest
// slot: the next line overwrites slot 0 and moves historyNext to 1. Longer lines are cut to fit.
void ChatWnd::StoreHistory(const char* text) {
    char* slot;
    if (historyCount < kHistorySize) {
        slot = history[historyCount++];
    } else {
        slot = history[historyNext];
        historyNext = (historyNext + 1) % kHistorySize;
    }
    std::snprintf(slot, kHistoryLine, "%s", text);
}

bool ChatWnd::SubmitInput() {
    completionPrefix[0] = lastCompletion[0] = '\0';
    const std::string text = InputText();
    if (text.empty())
        return false;
    if (!ChatCall::LoginStarted()) {
        if (text[0] == '#') {
            // Each string has its own heap allocation, so the character pointer handed to the edit
            // stays valid when the vector grows.
            senderNames_.push_back(std::make_unique<std::string>(text.substr(1)));
            if (Glyph* edit = ViewEdit()) {
                Edit::CaretToTextEnd(edit);
                Edit::InsertLinkText(edit, senderNames_.back()->c_str(), nullptr, 0);
                Edit::InsertText(edit, "\n");
            }
        } else {
            AddLine(ChatCall::PlayerName(), text.c_str(), 13, 49, false, false, 0);
        }
    }
    sending = true;
    // On an inactive input the first submit just activates it; the text stays and nothing is sent.
    if (!inputActive) {
        inputActive = true;
        SetInputColour(59);
        return false;
    }
    // Channel commands are tried before the registry, so they win over a registered command of the
    // same name. The registry gets the text without its slash, the server gets it whole.
    if (!SendChat(text.c_str()) && text[0] == '/') {
        LogPrintf(8, "ChatCommand: %s", text.c_str());
        if (!manager || !manager->ExecuteSlashCommand(text.c_str() + 1, this)) {
            SendChatCommandLine(text.c_str());
        } else if (!ChatCall::WorldExists() || strcasecmp(text.c_str(), "/exit!") == 0) {
            return true;  // the window may be gone
        }
    }
    // A line recalled and sent unchanged is not stored twice; an edited one is. This has to be
    // worked out before the cursor is reset below.
    const bool recalled = browsing && historyCursor >= 0 && text == history[historyCursor];
    if (!recalled)
        StoreHistory(text.c_str());
    historyCursor = -1;
    browsing = false;
    ResetInputAfterSubmit();
    return true;
}

// False tells SubmitInput to treat the text as a slash command. True means the line was dealt
// with, which includes refusals and format errors.
bool ChatWnd::SendChat(const char* t) {
    if (!t)
        return false;
    int32_t k = kind;
    std::string target;
    int32_t o = 0;
    ChatChannel* channel = ChatChannel::FindByCommand(t, &o);
    if (!channel && t[0] == '/')
        return false;
    if (channel) {
        k = channel->GetKind();
    } else {
        channel = ChatChannel::FindByKind(k);
        // Plain text inherits the window's whisper target. After a typed command the target stays
        // empty, which triggers the name parsing below.
        target = whisperTarget;
    }
    // A slash line for a server channel that is inactive, or that this window already talks in, is
    // left to the command path.
    if (channel && channel->IsServerChannel() && t[0] == '/') {
        if (!channel->IsActive() || k == kind)
            return false;
    }
    const ChatServices& links = ChatLinks();
    const int32_t group = ChatCall::GroupState();
    // The first test that fits sets the refusal, and an unset link counts as a no. For raids,
    // group state 4 passes by itself, 2 and 3 also need the raid window to report a raid, and
    // other values are refused.
    const char* refusal = nullptr;
    char guildText[128];
    if (k == 2 && group == 0) {
        refusal = "You are currently not in a team.";
    } else if (k == 5 && (group < 2 || group > 4 ||
                          (group <= 3 && !(links.raidWindowHasRaid && links.raidWindowHasRaid())))) {
        refusal = "You are currently not in a raid.";
    } else if (k == 3 && !(links.hasGuild && links.hasGuild())) {
        const char* term = links.guildTerm ? links.guildTerm() : nullptr;
        ReplaceWordKeepCase("You are currently not in a guild.", guildText, sizeof guildText, "guild",
                            term ? term : "guild");
        refusal = guildText;
    } else if (k == 12 && !(links.canReadOfficerChat && links.canReadOfficerChat())) {
        refusal = "You don't have permission to talk in that channel.";
    } else if (k == 11 && !(links.privileged && links.privileged())) {
        refusal = "You don't have broadcast permission.";
    }
    if (refusal) {
        Notice(refusal);
        return true;
    }
    const size_t length = std::strlen(t);
    // o is the length of the command with its blank, 6 for "/tell ". The five characters of
    // "/tell" are fewer, so there is no message and the window just switches channel.
    if (length < size_t(o)) {
        SetChannel(k, nullptr);
        return true;
    }
    const char* message = t + o;
    std::string normalised;
    if (k == 127 && target.empty()) {
        const char* comma = nullptr;
        for (size_t i = 0; i < 127 && message[i]; ++i)
            if (message[i] == ',') {
                comma = message + i;
                break;
            }
        // A comma ends the name if at most one blank precedes it: "Ann Lee, hi" goes to "Ann Lee".
        // "Bob hi there, all" has two, so the first blank separates and the target is "Bob".
        // Without a comma the first blank is used too.
        int blanks = 0;
        if (comma)
            for (const char* c = message; c < comma; ++c)
                blanks += *c == ' ';
        const char* separator = comma && blanks <= 1 ? comma : std::strchr(message, ' ');
        if (separator) {
            target.assign(message, size_t(separator - message) > 128 ? 128 : size_t(separator - message));
            message = separator + 1;
        }
        if (!separator || target.empty()) {
            if (o == 9)
                Notice("Format: /whisper [name], [msg]");
            else if (o == 6)
                Notice("Format: /tell [name], [msg]");
            return true;
        }
        // The normalised name serves the local echo and the channel switch; the server is sent the
        // target as typed.
        normalised = NormalizeChatName(target.c_str());
        if (!ChatCall::NewTabForPrivate())
            SetChannel(127, normalised.c_str());
    } else if (k == 127) {
        normalised = NormalizeChatName(target.c_str());
    }
    // Message text: what follows the command and target, with one leading blank dropped after a comma.
    while (k == 127 && *message == ' ')
        ++message;
    if (SendRecipeLink(k, target, message)) {
        sending = false;
        return true;
    }
    // Cutting after the link is expanded applies the limit to the real message, and the private
    // echo below shows the same text that was sent.
    const std::string sent = BuildOutgoingText(message).substr(0, kMaxSentText);
    SendChatLine(uint8_t(k), k == 127 ? target.c_str() : "", sent);
    if (k == 127 && manager)
        manager->AddMessage(normalised.c_str(), sent.c_str(), 127, 46, ChatCall::PlayerUid(), 0);
    sending = false;
    return true;
}

// The parameter order is the reverse of InsertItemLink's. Both are int32_t, so the compiler will
// not notice a swap.
bool ChatWnd::InsertItemLinkById(int32_t modelId, int32_t baseItemId) {
    const char* known = ChatLinks().itemDetailName ? ChatLinks().itemDetailName(baseItemId, modelId) : nullptr;
    return known && InsertItemLink(known, baseItemId, modelId);
}

bool ChatWnd::InsertItemLink(const char* itemName, int32_t baseItemId, int32_t modelId) {
    Glyph* edit = InputEdit();
    if (!edit || !itemName || !*itemName || inputHasLink || inputRecipe)
        return false;
    const size_t nameLength = std::strlen(itemName) < sizeof inputLinkName ? std::strlen(itemName)
                                                                            : sizeof inputLinkName - 1;
    // The 2 is for the brackets. Refusing before any field is written leaves no half-set link
    // behind.
    if (InputText().size() + nameLength + 2 > size_t(kLinkInputLimit))
        return false;
    std::memcpy(inputLinkName, itemName, nameLength);
    inputLinkName[nameLength] = '\0';
    inputLinkId = baseItemId;
    inputLinkModel = modelId;
    inputHasLink = true;
    int32_t line[4];
    Edit::GetColor(edit, &line[0], &line[1], &line[2], &line[3]);
    uint8_t rgba[4];
    GetSkinPaletteColor(106, CurrentSkinPalettes(), rgba);
    Edit::SetColor(edit, rgba[0], rgba[1], rgba[2], rgba[3]);
    Edit::InsertText(edit, (std::string("[") + inputLinkName + "]").c_str());
    Edit::SetColor(edit, line[0], line[1], line[2], line[3]);
    Edit::SetMaxLineLength(edit, kLinkInputLimit);
    FocusInput();
    inputActive = true;
    return true;
}

bool ChatWnd::InsertRecipeLink(const ChatRecipeLink& recipe) {
    Glyph* edit = InputEdit();
    if (!edit || inputHasLink || inputRecipe)
        return false;
    // SendRecipeLink rebuilds this text with the same call and searches for it, so the two must
    // stay identical.
    const std::string shown = "[" + RecipeLinkVisible(recipe.count, recipe.name.c_str(), true) + "]";
    if (InputText().size() + recipe.name.size() + 10 > size_t(kRecipeInputLimit))
        return false;
    inputRecipe = std::make_unique<ChatRecipeLink>(recipe);
    int32_t line[4];
    Edit::GetColor(edit, &line[0], &line[1], &line[2], &line[3]);
    uint8_t rgba[4];
    GetSkinPaletteColor(125, CurrentSkinPalettes(), rgba);
    Edit::SetColor(edit, rgba[0], rgba[1], rgba[2], rgba[3]);
    Edit::InsertText(edit, shown.c_str());
    Edit::SetColor(edit, line[0], line[1], line[2], line[3]);
    Edit::SetMaxLineLength(edit, kRecipeInputLimit);
    FocusInput();
    inputActive = true;
    return true;
}

// Splits the typed text around the visible link: "buy [X] now" gives "buy " and " now". If the
// player has edited the link text, the whole line becomes the part before it and the recipe is
// still sent. Each text from RecipeLinkTexts goes out as its own chat line.
bool ChatWnd::SendRecipeLink(int32_t k, const std::string& target, const std::string& typed) {
    if (!inputRecipe)
        return false;
    const std::string shown = "[" + RecipeLinkVisible(inputRecipe->count, inputRecipe->name.c_str(), true) + "]";
    const size_t at = typed.find(shown);
    const std::string before = at == std::string::npos ? typed : typed.substr(0, at);
    const std::string after = at == std::string::npos ? "" : typed.substr(at + shown.size());
    for (const std::string& text : RecipeLinkTexts(*inputRecipe, before, after, uint32_t(std::time(nullptr)))) {
        const std::string sent = text.substr(0, kMaxSentText);
        SendChatLine(uint8_t(k), k == 127 ? target.c_str() : "", sent);
        if (k == 127 && manager)
            manager->AddMessage(whisperTarget, sent.c_str(), 127, 46, ChatCall::PlayerUid(), 0);
    }
    return true;
}

// Replaces the first bracketed name with the encoded link. If the player has changed that text, it
// no longer matches and the line goes out as plain text.
std::string ChatWnd::BuildOutgoingText(const std::string& typed) const {
    if (!inputHasLink)
        return typed;
    const std::string shown = std::string("[") + inputLinkName + "]";
    const size_t at = typed.find(shown);
    if (at == std::string::npos)
        return typed;
    // Any seed serves; the clock varies the scrambled bytes from one link to the next.
    static uint32_t counter = 0;
    // The counter keeps seeds apart for links built within the same second; the unsigned product
    // may wrap.
    const uint32_t seed = uint32_t(std::time(nullptr)) ^ (++counter * 2654435761u);
    std::string text = typed.substr(0, at);
    AppendChatLink(&text, inputLinkName, inputLinkId, inputLinkModel, seed);
    text += typed.substr(at + shown.size());
    return text;
}

// With a name, kind 127 stores the new target, and a window other than the main one also starts
// accepting private messages for it. Without a name, 127 holds just if the window accepts the
// current target; otherwise the present kind is kept.
void ChatWnd::SetChannel(int32_t k, const char* channelName) {
    if (k == 127 && channelName && *channelName) {
        std::snprintf(whisperTarget, sizeof whisperTarget, "%s", NormalizeChatName(channelName).c_str());
        if (!manager || manager->MainWindowIfAny() != this) {
            privateMessages = true;
            AddPrivateName(whisperTarget);
        }
    } else if (k == 127 && !Accepts(127, whisperTarget, 0)) {
        k = kind;
    }
    const ChatChannel* channel = ChatChannel::FindByKind(k);
    // A kind with no channel object is accepted; a server channel has to be active, or kind stays
    // as it was and a notice explains why.
    if (!channel || !channel->IsServerChannel() || channel->IsActive()) {
        kind = uint8_t(k);
        UpdateChannelLabel();
        return;
    }
    char text[256];
    if (channel->IsAvailable())
        std::snprintf(text, sizeof text, "You are not in the %s channel.", channel->GetName());
    else
        std::snprintf(text, sizeof text, "You do not have permission to talk in the %s channel.", channel->GetName());
    Notice(text);
}

void ChatWnd::UpdateChannelLabel() {
    std::string text = kind == 127 ? whisperTarget : (ChatChannel::GetNameByKind(kind) ?: "");
    if (!text.empty())
        text += ":";
    if (Glyph* label = Control(kChatLabelId)) {
        String::SetText(label, text.c_str());
        RelayoutClient();
    }
}

void ChatWnd::BrowseHistory(int32_t key) {
    if (historyCount == 0)
        return;
    if (!browsing || historyCursor < 0) {
        browsing = true;
        // The first press of either arrow shows the newest line. With historyNext 3 that is slot
        // 2; while historyNext is 0 the result is -1, which becomes the last filled slot.
        historyCursor = historyNext - 1;
        if (historyCursor < 0)
            historyCursor = historyCount - 1;
    } else if (key == 38) {
        HistoryOlder();
    } else {
        HistoryNewer();
    }
    SetInputText(history[historyCursor]);
}

void ChatWnd::HistoryOlder() {
    const bool full = historyCount == kHistorySize;
    // Stops at the oldest line instead of cycling. In a full ring with historyNext 3, slot 3 is
    // oldest, and stepping back from slot 0 wraps to the last slot.
    const int32_t oldest = full ? historyNext : 0;
    if (historyCursor == oldest)
        return;
    historyCursor = historyCursor - 1 < 0 ? (full ? kHistorySize - 1 : 0) : historyCursor - 1;
}

void ChatWnd::HistoryNewer() {
    const bool full = historyCount == kHistorySize;
    // Adding kHistorySize before the modulo keeps the result from going negative when historyNext
    // is 0.
    const int32_t newest = full ? (historyNext + kHistorySize - 1) % kHistorySize : historyCount - 1;
    if (historyCursor == newest)
        return;
    historyCursor = historyCursor + 1 >= kHistorySize ? (full ? 0 : historyCursor) : historyCursor + 1;
}

// The manager's CompleteCommand is passed this buffer without a size, so the two sizes have to
// agree.
static_assert(sizeof ChatWnd::lastCompletion == kCompletionSize, "the completion buffer holds a whole completion");

// Repeated Tab steps through candidates for the text first typed. After "/he" the prefix is "he";
// the next Tab finds the input equal to lastCompletion, keeps "he" and lets the manager move on
// from the candidate shown. Text without a slash clears both buffers.
void ChatWnd::CompleteCommand(bool backwards) {
    const std::string text = InputText();
    if (text.empty() || text[0] != '/') {
        completionPrefix[0] = lastCompletion[0] = '\0';
        return;
    }
    // The typed text stays the prefix while the input shows the last completion; anything else starts over.
    const char* typed = text.c_str() + 1;
    if (std::strcmp(typed, lastCompletion) != 0) {
        std::snprintf(completionPrefix, sizeof completionPrefix, "%s", typed);
        lastCompletion[0] = '\0';
    }
    if (manager && manager->CompleteCommand(completionPrefix, lastCompletion, backwards))
        SetInputText((std::string("/") + lastCompletion).c_str());
}
