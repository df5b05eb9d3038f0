// The "Chat Window Properties" window: the name, the filter check boxes (ordinary filters in a two-column grid,
// "Combat Filters" and the combat filters in a column of their own, the attacker/target options framed), the
// "Private" box and four display options of one chat tab. The chat manager owns one, built on first use. Main thread
// only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

class ChatMgr;
class ChatWnd;
struct V3DLIST;

// Control ids of the window. The filter boxes carry their filter's sequence number (1 and up) as id.
enum : int32_t {
    kChatPropsPrivateId = 127,
    kChatPropsNameEdit = 301,
    kChatPropsDisplayOnly = 302,
    kChatPropsFlash = 303,
    kChatPropsTimestamp = 304,
    kChatPropsChannelNames = 305,
    kChatPropsOk = 306,
    kChatPropsCancel = 307,
};

class ChatPropertiesWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 38;
    static constexpr int32_t kWidth = 420;
    static constexpr int32_t kHeight = 450;
    static constexpr uint32_t kCombatAllBit = 0x4000;

    explicit ChatPropertiesWnd(ChatMgr* manager);
    ~ChatPropertiesWnd() override;

    // Builds the frame and every control from the manager's filter list as it is now; false without a frame.
    bool Build();
    // Edits the chat window (newTab: it was made for this dialog, so Cancel removes it again).
    void Open(ChatWnd* window, bool isNewTab);
    // Writes the values back; false, with a message box, when the name is refused (the window stays open).
    bool Apply();
    // Removes a tab made for this dialog, then forgets the target.
    void Cancel();
    void LoadFromTarget();
    void EnableCombatFilters(bool on);
    // An attacker/target option was unchecked: when none is left checked it is checked again.
    void KeepOneCombatOption(Glyph* box);
    // The chat window goes away: when it is the target, the window hides without touching it.
    void ForgetWindow(ChatWnd* window);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void Close() override;

    Glyph* Control(int32_t id) const;
    // The check box of a filter's sequence number (kChatPropsPrivateId for "Private"), or null.
    Glyph* FilterBox(int32_t id) const;
    bool IsAttackerTargetOption(const Glyph* box) const;

    ChatWnd* target = nullptr;
    bool newTab = false;
    Glyph* nameEdit = nullptr;
    Glyph* displayOnlyBox = nullptr;
    Glyph* flashBox = nullptr;
    Glyph* timestampBox = nullptr;
    Glyph* channelNamesBox = nullptr;
    Glyph* okButton = nullptr;
    Glyph* cancelButton = nullptr;
    Glyph* combatMaster = nullptr;
    // One entry per filter box: the filter's name, its sequence number (127 for "Private") and the box.
    V3DLIST* filterBoxes = nullptr;
    int32_t optionBoxX = 0;
    int32_t optionBoxY = 0;

private:
    ChatMgr* manager_;
};
