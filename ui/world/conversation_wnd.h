// ConversationWnd: the "Questor" window of a conversation with a non-player character: the speaker's name, a page of
// speech and up to ten answers whose codes go back to the server (2103); hiding it tells the server the player
// walked away (2102) unless the server closed it or another speaker took over. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

struct ConversationResponse;

// What the window reaches in the world and the application. Filled at start-up; each entry may be null and its
// comment says what the window does then.
struct ConversationLinks {
    // The speaker when it is in the game world, with its name (null or false: not found: no name, look or sound).
    bool (*findSpeaker)(const UID& speaker, char* name, size_t size) = nullptr;
    // The speaker turns to the local player (on) or stops looking at anyone (null: nothing).
    void (*lookAtPlayer)(const UID& speaker, bool on) = nullptr;
    // The speaker plays one of its voice sounds (null: silence).
    void (*playVoice)(const UID& speaker, const char* name) = nullptr;
    // The current target is cleared (null: nothing).
    void (*clearTarget)() = nullptr;
    // The conversation font size setting, 1 to 4 (null: 2).
    int32_t (*fontSize)() = nullptr;
    // The GUI font of a conversation font size, and the title font (null: the default font, 0).
    int32_t (*font)(int32_t size) = nullptr;
    int32_t (*titleFont)() = nullptr;
};

// Its null entries are listed with the missions' (MissionLinksMissing).
ConversationLinks& TheConversationLinks();

class ConversationWnd : public GameWindow {
public:
    static constexpr int32_t kFrameKind = 19;
    static constexpr uint32_t kFrameFlags = 0x400;
    static constexpr int32_t kHeight = 420;
    static constexpr int32_t kDefaultX = 200, kDefaultY = 120;
    static constexpr int32_t kTextId = 4, kAnswerFirst = 5, kIconFirst = 15, kMaxAnswers = 10;
    static constexpr int32_t kAnswerX = 30, kMinAnswerHeight = 24, kIconWidth = 12;
    static constexpr int kMaxText = 1024, kMaxAnswerText = 256;
    enum : int32_t { kMsgCloseQuestor = 2102, kMsgAnswer = 2103 };
    // Skin palette colours.
    enum : int32_t {
        kNameColour = 111,
        kNameShadow = 112,
        kBarLeft = 113,
        kBarMiddle = 114,
        kBarRight = 115,
        kAnswerColour = 116,
        kAnswerLinkColour = 117,
    };
    static constexpr int8_t kNone = -1;

    ConversationWnd();
    ~ConversationWnd() override;

    // Width CONVFONTSIZE x 20 + 300, height 420; a placement x of -1 (or none) places it at (200, 120). Hidden.
    bool Build(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // A page of message 2101 (already read and cleaned); the answers past the tenth are dropped.
    void OpenPage(const UID& who, const char* text, const ConversationResponse* responses, int count);
    // Message 2102: hides the window without telling the server.
    void CloseByServer();

    void SetText(const char* text);
    // False when index is above 9 or the text is empty.
    bool AddResponse(int32_t index, uint8_t code, uint8_t kind, const char* text);
    void ClearResponses();
    void Layout();
    // The conversation font size changed: the width follows it and a shown page is laid out again.
    void Relayout();
    void OnResponseClicked(uint8_t code);
    void SendResponse(uint8_t code);
    void SendLeave();

    // The answer control of an index (null: none), the text label.
    Glyph* Answer(int32_t index) const;
    Glyph* TextLabel() const;
    // The highlighted answer's index, from the pointer.
    void Highlight(int32_t index, bool sound);
    // The answer under a desktop point, -1 for none.
    int32_t AnswerAt(int32_t x, int32_t y) const;

    static ConversationWnd* Current();

    UID speaker;
    int8_t highlighted = kNone;
    uint8_t sendLeave = 1;
    char speakerName[128] = {};
    int16_t contentHeight = 0;

private:
    void PaintBar();
    void PaintName();
};
