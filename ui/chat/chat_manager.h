// ChatMgr: the one object through which every line of text reaches the chat windows. It drops what must not be
// shown, picks or creates the window a private conversation belongs to, shows speech bubbles, hands the line to
// every chat window and to the HUD; it owns the chat windows, the channel set and the filter records, and listens
// to the script host's chat events. Made by the UI manager (its chat factory slot). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/uid.h"
#include "script/script_mgr.h"
#include "ui/chat_link.h"

class ChatColorsWnd;
class ChatPropertiesWnd;
struct CommandRegistry;
class ChatWnd;
class UIMgr;
struct Glyph;
struct ChatWindowSettings;

// One filter record offered by the properties window and the menus.
struct ChatFilter {
    uint32_t mask = 0;
    int32_t channelKind = -1;
    std::string label;  // empty with labelMissing set: the channel does not exist
    bool labelMissing = false;
    int32_t id = 0;
    bool combat = false;
    bool attackerTargetOption = false;
};

// Combat is enabled in the application's configuration (the combat filters exist).
bool ChatCombatEnabled();

class ChatMgr final : public IChatManager, public ScriptEventListener {
public:
    // Reads the default channel, makes the default channels and filters.
    explicit ChatMgr(UIMgr* ui);
    ~ChatMgr() override;

    // ---- Lines ------------------------------------------------------------------------------------------------
    void AddMessage(const char* sender, const char* text, int32_t kind, int32_t colourId, const UID& uid,
                    int32_t flags);
    bool OnScriptEvent(const ScriptEvent& event) override;

    // ---- Windows ----------------------------------------------------------------------------------------------
    ChatWnd* CreateChatWindow(Glyph* parent, int32_t windowId, const char* tabName, const ChatWindowSettings& s);
    ChatWnd* OpenChatWindow(ChatWnd* templateWindow, bool makeMain);
    ChatWnd* GetMainWindow();
    ChatWnd* MainWindowIfAny() const { return main_; }
    ChatWnd* GetActiveChatWindow();
    ChatWnd* FindPrivateTab(const char* name) const;
    ChatWnd* CreatePrivateTab(const char* name);
    ChatWnd* GetPrivateTarget(const char* name);
    void OpenPrivateChat(const char* name);
    ChatWnd* FindDebugWindow() const;
    void CreateDebugWindow();
    void EnsureEssentialFilters();
    void SetChannelAvailable(int32_t kind, bool available);
    void SetChannelJoined(int32_t kind, bool joined, bool silent);
    void SetFactionChannelName(const char* name);
    bool SubmitInput(Glyph* glyph);
    bool SendChat(const char* text);
    void SetUIVisible(bool visible);
    bool IsChatWindow(const GameWindow* window) const;
    ChatWnd* GetWindowAt(int32_t index) const;
    int32_t GetWindowCount() const { return int32_t(windows_.size()); }
    ChatWnd* FindVisibleWindow() const;
    bool AnyWindowVisible() const { return FindVisibleWindow() != nullptr; }
    ChatWnd* FindWindowByInput(Glyph* glyph) const;
    void RemoveWindow(ChatWnd* window);
    // A closed window leaves the list now and is deleted by the next Update (or with the manager).
    void DeleteLater(ChatWnd* window);
    void Update();
    // A chosen command of a window's options or emote menu (popup kind 11) or of its tab menu (kind 12): the
    // window's answer, false when the window is not in the list.
    bool RouteMenuCommand(ChatWnd* window, int32_t value);
    bool RouteTabMenuCommand(ChatWnd* window, int32_t value);
    // The emote menu of the main window (opened first when missing) above (x, y), or hidden when shown.
    void ToggleEmoteMenu(int32_t x, int32_t y);
    // Makes the "Chat Channels" window on first use and shows it.
    void ShowChatColors();
    ChatColorsWnd* ColorsWindow() const { return colorsWindow_; }
    // Makes the "Chat Window Properties" window on first use and opens it for the window (newTab: Cancel removes it).
    void ShowTabProperties(ChatWnd* window, bool newTab);
    ChatPropertiesWnd* PropertiesWindow() const { return propertiesWindow_; }
    // Private tabs made for conversations (at most kMaxPrivateTabs).
    int32_t PrivateTabCount() const;
    static constexpr int32_t kMaxPrivateTabs = 32;

    // ---- Slash commands (chat_commands.cpp) ----------------------------------------------------------------------
    // Registers a command (name lower-cased); false for a null or empty name or one already registered.
    bool RegisterCommand(const char* name, void (*handler)(ChatMgr*, ChatWnd*, const char*, intptr_t),
                         const char* category, bool needsArguments, const char* shortHelp, const char* longHelp,
                         bool (*availability)(ChatMgr*, const char*, intptr_t), intptr_t user, bool listed);
    // The category's id, made (id = count + 1) when the name is new.
    int32_t GetOrAddCategory(const char* name, bool (*availability)(ChatMgr*, const char*, intptr_t));
    // The category's id, 0 when the name is no category.
    int32_t GetCategoryId(const char* name) const;
    // Runs a typed line (text after "/"): an emote, a mood or a command; false when the caller should send the line
    // to the server. A null window is the main window. Lines past 63 characters are cut.
    bool ExecuteSlashCommand(const char* text, ChatWnd* window);
    // The next (or previous) completion of the typed text after the one completion holds (kCompletionSize bytes,
    // empty to start); false (completion unchanged) when nothing fits.
    bool CompleteCommand(const char* typed, char* completion, bool backwards);
    // The help command's lines for its arguments, on the window.
    void ShowHelp(ChatWnd* window, const char* args);
    // Sets the local player's mood (0..7), broadcast.
    void SetPlayerMood(int32_t index);
    // The built-in registration sequence (chat_builtin_commands.cpp).
    void RegisterBuiltinCommands();
    // The "chat" command: a new tab beside window, set up from the argument (a filter label or a player's name).
    void OpenChatTab(ChatWnd* window, const char* args);
    const CommandRegistry& Commands() const { return *registry_; }

    ChatWnd* currentWindow = nullptr;
    const std::vector<ChatFilter>& Filters() const { return filters_; }
    // The default channel byte (-1 without "appconfig.ini").
    static int32_t DefaultChannelByte();

    // ---- IChatManager ------------------------------------------------------------------------------------------
    void AddMessage(const char* sender, const char* text, int32_t kind, int32_t colourId) override;
    // The combat sentence (ui/chat/combat_text.h) to every window whose filters take its combat bits.
    void AddCombatText(Actor* attacker, Actor* target, int32_t shot, int32_t result, int32_t damage) override;
    void JoinSavedChannels(const WindowLayout& layout) override;
    void ApplySavedColours(const WindowLayout& layout) override;
    int32_t DefaultChannel() override { return defaultChannel_; }
    GameWindow* CreateChatWindow(const ChatWindowSettings& settings) override;
    void EnsureSystemCategoriesShown() override { EnsureEssentialFilters(); }
    void ShowAllChatWindows(bool show) override { SetUIVisible(show); }
    int32_t ChatWindowCount() override { return GetWindowCount(); }
    GameWindow* ChatWindowAt(int32_t index) override;
    void GetChatWindowSettings(GameWindow* window, ChatWindowSettings* settings) override;
    void WriteChannelAndColourLines(std::string* out) override;

private:
    void CreateDefaultChannels();
    void CreateDefaultFilters();
    void CreateCombatFilters();
    void AddFilter(int32_t channelKind, uint32_t mask, const char* label, bool combat, bool option);
    // Every window speaking in the kind switches to the default channel (when active, else Local).
    void LeaveChannelWindows(int32_t kind, bool requireActiveDefault);
    bool IgnoredSender(const char* sender) const;

    UIMgr* ui_;
    std::vector<ChatFilter> filters_;
    int32_t lastFilterId_ = 0;
    std::vector<ChatWnd*> windows_;
    std::vector<ChatWnd*> closed_;
    bool shuttingDown_ = false;
    ChatWnd* main_ = nullptr;
    int32_t defaultChannel_ = -1;
    ChatColorsWnd* colorsWindow_ = nullptr;
    ChatPropertiesWnd* propertiesWindow_ = nullptr;
    std::unique_ptr<CommandRegistry> registry_;
};

// Registers the chat manager's factory with the UI manager.
void RegisterChatManagerFactory();
// Sends a chat command line (message 2030) on the game connection; false when nothing was sent.
bool SendChatCommandLine(const char* text);

// The manager's filter of that id; null when it has none (or without a manager).
inline const ChatFilter* FindChatFilter(const ChatMgr* manager, int32_t id) {
    if (!manager)
        return nullptr;
    for (const ChatFilter& filter : manager->Filters())
        if (filter.id == id)
            return &filter;
    return nullptr;
}
