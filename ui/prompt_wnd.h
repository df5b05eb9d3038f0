// PromptWnd: the game's one small text-entry dialog ("Prompt"), reused for lock codes, photo messages and the
// character rename. What a submission does is the callback the opener installs. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class FrameTimer;

class PromptWnd : public GameWindow {
public:
    // Control ids.
    enum : int32_t {
        kMessage = 1,
        kCode = 2,
        kSecondLabel = 3,
        kSecondEntry = 4,
        kSubmit = 5,
        kCancel = 6,
        kCodeEdit = 7,  // the code box's inner Edit
    };
    // Read limits of Submit.
    static constexpr int32_t kCodeSize = 64;
    static constexpr int32_t kSecondSize = 1024;

    // True when the submission is accepted.
    using SubmitCallback = bool (*)(const UID* target, int32_t value, const char* code, const char* second);

    PromptWnd() = default;
    // Stops a running resubmit timer (it never touches the window afterwards).
    ~PromptWnd() override;

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The frame centred on the screen (200 x 175, "Prompt"), hidden, with its six controls; false when no frame
    // could be made.
    static bool Build(PromptWnd* window, Glyph* parent);
    // A new prompt: message (null keeps the text), target and value for the callback, an optional second label with
    // its multi-line box, the width. Empties both boxes, drops the resubmit delay and focuses the code box.
    static void Setup(const char* message, PromptWnd* window, const UID& target, int32_t value, const char* secondLabel,
                      int32_t width);
    static void SetLettersOnly(PromptWnd* window, bool on);
    static void SetMaxLength(PromptWnd* window, int32_t count);
    // Submit is enabled only while the code box holds at least 3 characters.
    static void RequireMinLength(PromptWnd* window);
    static void SetResubmitDelay(PromptWnd* window, float seconds);
    static void EnableSubmit(bool enable, PromptWnd* window);
    // Hands both texts to the callback; an accepted submission closes the window, or with a resubmit delay keeps it
    // open with Submit disabled until the delay has passed.
    static void Submit(PromptWnd* window);
    // Closing (hidden with its closing sound) is GameWindow::Close.

    Glyph* Control(int32_t id) const;
    // The code box's current length in characters.
    int32_t CodeLength() const;

    FrameTimer* resubmitTimer = nullptr;
    UID target;
    int32_t userValue = 0;
    int32_t minLength = 0;
    float resubmitDelay = 0;
    SubmitCallback callback = nullptr;
};
