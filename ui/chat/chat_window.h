// ChatWnd: one chat tab: a game window with a scrolling text view of chat lines, a one-line input, an options button
// and the channel label. Each window filters the lines the chat manager hands it by its own masks, formats them
// (time stamp, "To "/"From ", channel tag, sender, colour) and appends them; its input sends chat lines (message
// 2031), hands commands to the dispatcher and sends unknown ones (message 2030). Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"

class ChatMgr;
struct ChatLinkRecord;
struct ChatRecipeLink;
struct ChatWindowSettings;

// Control ids of a chat window.
enum : int32_t {
    kChatInputId = 10,
    kChatViewId = 11,
    kChatOptionsId = 12,
    kChatLabelId = 13,
};

class ChatWnd : public GameWindow {
public:
    static constexpr int kHistorySize = 20;
    static constexpr int kHistoryLine = 1024;
    static constexpr int kMaxViewLines = 1000;
    static constexpr int kInputLimit = 200;

    explicit ChatWnd(ChatMgr* manager);
    ~ChatWnd() override;

    // Builds the window under parent from the settings; true when its frame was made.
    bool Create(uint32_t frameFlags, Glyph* parent, int32_t windowId, const char* defaultName,
                const ChatWindowSettings& settings);

    // ---- Lines --------------------------------------------------------------------------------------------------
    void AddLine(const char* sender, const char* text, int32_t kind, int32_t colourId, bool plainSender,
                 bool skipFilter, int32_t flags);
    bool Accepts(int32_t kind, const char* sender, uint32_t combatBits) const;
    // A local notice: empty sender, kind 13, colour 49.
    void Notice(const char* text) { AddLine("", text, 13, 49, true, false, 0); }

    // ---- Filters and options -------------------------------------------------------------------------------------
    void SetFilter(uint32_t mask, bool combat, bool on);
    void ClearFilters();
    void EnableKind(int32_t kind);
    void SetDisplayOnly(bool on);
    void SetName(const char* name);
    void SetFontSize(int32_t points, bool relayout);
    int32_t GetFontSize() const;
    void Layout(int32_t width, int32_t height);
    void ClearRefreshFlag();
    // Adds a correspondent (with NEWTABFORPM only when the window does not accept the name yet).
    void AddPrivateName(const char* name);

    // ---- Input (sending) -------------------------------------------------------------------------------------
    bool SubmitInput();
    bool SendChat(const char* text);
    void SetChannel(int32_t kind, const char* name);
    void UpdateChannelLabel();
    void BrowseHistory(int32_t key);
    void HistoryOlder();
    void HistoryNewer();
    void CompleteCommand(bool backwards);
    void FocusInput();
    // Stores a sent line in the history ring (at most 1023 characters).
    void StoreHistory(const char* text);

    // ---- Item links in the input ---------------------------------------------------------------------------------
    static constexpr int kLinkInputLimit = 180;
    // Inserts "[name]" at the input's caret as the input's link to the item, in the link colour, and focuses the
    // input. False (nothing done) when the input holds a link already, the name is empty or it does not fit.
    bool InsertItemLink(const char* itemName, int32_t baseItemId, int32_t modelId);
    // The same with the name the item detail cache holds for the item; false when its details are not loaded.
    bool InsertItemLinkById(int32_t modelId, int32_t baseItemId);
    // The text of message 2031 for typed text: the input's link, while its "[name]" is still there, in wire form.
    std::string BuildOutgoingText(const std::string& typed) const;
    static constexpr int kRecipeInputLimit = 150;
    // Inserts "[Recipe: name]" (" xN" when the count is above 1) at the caret for the recipe, in the recipe colour.
    // False when the input holds a link already or it does not fit (150 characters).
    bool InsertRecipeLink(const ChatRecipeLink& recipe);
    // With a recipe link in the input: sends the typed text with it in wire form, then one line per component,
    // echoing private lines; false without one.
    bool SendRecipeLink(int32_t kind, const std::string& target, const std::string& typed);
    bool inputHasLink = false;
    std::unique_ptr<ChatRecipeLink> inputRecipe;
    int32_t inputLinkId = 0;
    int32_t inputLinkModel = 0;
    char inputLinkName[128] = {};

    // ---- GameWindow slots ------------------------------------------------------------------------------------
    void Show(bool show, bool playSound) override;
    void SetUIVisible(bool visible) override;
    void ToggleMinimized() override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool WantsKey(Glyph* focus, int32_t virtualKey, bool* forTextField) override;
    void SetTitle(const char* title, bool active) override;
    bool CanJoinTabGroup() override { return true; }
    int32_t GetTabGroupKind() override { return 1; }
    void Close() override;
    bool OnTabContextMenu(int32_t x, int32_t y) override;
    void OnNewTabClicked() override;
    void GetTitle(char* buffer, int32_t size) override;

    // ---- Menus, log and emotes (chat_menus.cpp) ------------------------------------------------------------------
    // Popup kinds of the options menu (with the emote menu) and of the tab menu; their target is the window.
    static constexpr int32_t kOptionsMenuKind = 11;
    static constexpr int32_t kTabMenuKind = 12;
    // Opens the options menu above the options button; hides it when it is the shown popup.
    void ShowOptionsMenu();
    // Shows the emote menu alone above (x, y), or hides it when it is the shown popup.
    void ToggleEmoteMenu(int32_t x, int32_t y);
    // Runs a chosen command value; true when the menu stays open (a check box was flipped).
    bool OnMenuCommand(int32_t value);
    bool OnTabMenuCommand(int32_t value);
    // Writes every line of the view to "Logs/Chat_<local time>.txt" and tells so; false when the file cannot be made.
    bool SaveLog();
    bool SaveLog(std::time_t when);
    // "Logs\Chat_%Y%m%d-%H.%M.txt" of the local time.
    static std::string LogFileName(std::time_t when);
    // Drops every line of the view and lays out its scroll bars again.
    void ClearLines();
    // Copies the lines the view shows to the clipboard.
    void CopyVisibleLines();
    // Plays the emote with that number as the player, under the emote rules; false when refused.
    bool PlayEmoteNumber(int32_t number);

    Glyph* Control(int32_t id) const;
    // The inner Edit of the text view and of the input.
    Glyph* ViewEdit() const;
    Glyph* InputEdit() const;
    // The input's text.
    std::string InputText() const;
    void SetInputText(const char* text);
    // The view's lines joined by line breaks (tests and the log).
    std::string ViewText() const;
    int32_t ViewLineCount() const;
    // Drops every line of the view and the sender names their links point at; the caret goes to the start.
    void ClearView();

    // ---- State (fields of the window) ----------------------------------------------------------------------
    ChatMgr* manager;
    uint8_t kind = 0;
    char history[kHistorySize][kHistoryLine] = {};
    int32_t historyCount = 0;
    int32_t historyNext = 0;
    int32_t historyCursor = -1;
    int32_t lineHeight = 0;
    bool browsing = false;
    bool sending = false;
    bool displayOnly = false;
    bool flashOnNewMessage = true;
    bool showTimestamp = false;
    bool showChannelNames = true;
    bool privateMessages = false;
    char completionPrefix[kHistoryLine] = {};
    char lastCompletion[kHistoryLine] = {};
    char whisperTarget[128] = {};
    char name[48] = "Chat";
    // Named "Chat" only because nothing named it (the UI manager's extra tab): saved without a name, so the layout
    // writer leaves it out and the next session's extra tab does not come back as one more saved tab.
    bool defaultNamed = false;
    uint32_t filterMask = 0x7FFBFF;
    uint32_t combatMask = 0xF7FFFFFF;
    std::vector<std::string> privateNames;
    bool inputActive = false;
    bool refresh = false;
    // Made by the chat manager for one private conversation.
    bool privateTab = false;
    int32_t fontSize = 9;

private:
    // The options menu's parts (chat_menus.cpp).
    void AddChannelItems(Glyph* menu);
    Glyph* BuildFilterMenus(Glyph** combatMenu);
    Glyph* BuildChannelMenu();
    Glyph* BuildFontMenu();
    Glyph* BuildMoodMenu();
    Glyph* BuildStanceMenu();
    Glyph* BuildOptionsSubmenu();
    // One sub-menu per emote category into menu (or into the current popup when menu is null).
    void BuildEmoteMenu(Glyph* menu);
    bool ToggleFilterItem(int32_t value, bool combat, bool isCombatEntry, bool attackerTarget);
    // The label text's pixel width.
    int32_t LabelWidth() const;
    void SetInputColour(int32_t paletteEntry);
    void ResetInputAfterSubmit();
    void RelayoutClient();

    std::mutex lock_;
    // The shown kind-11 popup is the emote menu alone.
    bool emoteMenuShown_ = false;
    // The sender names the clickable ranges of the view point at (at most as many as the view has lines).
    std::deque<std::unique_ptr<std::string>> senderNames_;
    // The item links of the view's lines (at most as many as the view has lines).
    std::deque<std::unique_ptr<ChatLinkRecord>> linkRecords_;
    // Appends a line's text, its resolved link (at, visibleLength) as a clickable range, and the line break.
    void InsertBody(Glyph* edit, const std::string& body, int32_t at, size_t visibleLength,
                    const ChatLinkRecord& record);
};

// Capitalises the first letter of every word (a to z), lowers the others (A to Z); at most 127 characters.
std::string NormalizeChatName(const char* name);
