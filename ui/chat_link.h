// The chat manager as the UI manager and the layout file see it: only the calls they make. The chat code implements
// the class and registers its factory; without one the UI manager has no chat manager and drops chat lines.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class Actor;
class GameWindow;
class UIMgr;
class WindowLayout;
struct ChatWindowSettings;

class IChatManager {
public:
    virtual ~IChatManager() = default;

    // A line: sender (empty for system lines), text, kind and colour id.
    virtual void AddMessage(const char* sender, const char* text, int32_t kind, int32_t colourId) = 0;
    // A combat result as a sentence in the windows that show combat lines (target may be null); a chat manager
    // without combat lines shows nothing.
    virtual void AddCombatText(Actor* attacker, Actor* target, int32_t shot, int32_t result, int32_t damage) {
        (void)attacker, (void)target, (void)shot, (void)result, (void)damage;
    }
    // Joins the saved channels of the layout (not when "BackendChatJoin" is on: the caller checks) and applies
    // the saved colours.
    virtual void JoinSavedChannels(const WindowLayout& layout) = 0;
    virtual void ApplySavedColours(const WindowLayout& layout) = 0;
    // The channel a new "All" window starts on.
    virtual int32_t DefaultChannel() = 0;
    // A chat window made from settings (placement, flags, channel, options, name); null when it could not be made.
    virtual GameWindow* CreateChatWindow(const ChatWindowSettings& settings) = 0;
    // Makes sure the "Event" and "System" categories are shown in some window.
    virtual void EnsureSystemCategoriesShown() = 0;
    virtual void ShowAllChatWindows(bool show) = 0;

    // The layout writer's view: the chat windows in list order and each one's saved values (the filter flags
    // already carry 0x40000 when the window's own flag is set; the placement is left to the caller).
    virtual int32_t ChatWindowCount() = 0;
    virtual GameWindow* ChatWindowAt(int32_t index) = 0;
    virtual void GetChatWindowSettings(GameWindow* window, ChatWindowSettings* settings) = 0;
    // Appends the CHATCHANNEL and CHATCOLOR lines (CR LF ended).
    virtual void WriteChannelAndColourLines(std::string* out) = 0;
};

// Makes the chat manager of a UI manager (the layout's channel and colour records are read by the caller).
using ChatManagerFactory = IChatManager* (*)(UIMgr& ui, WindowLayout& layout);

void SetChatManagerFactory(ChatManagerFactory factory);
ChatManagerFactory GetChatManagerFactory();
