// The Duel Status window: the duel manager's status line, the countdown line and the Cancel/Forfeit button; it hides
// itself 30 seconds after a final message. Main thread only.
#pragma once

#include <cstdint>

#include "core/frame_timer.h"
#include "gui/windows/game_window.h"

struct WindowPlacement;
class DuelStatusWnd;

// The 30-second countdown after which the window hides.
class DuelAutoHideTimer final : public FrameTimer {
public:
    static constexpr float kSeconds = 30.0f;
    explicit DuelAutoHideTimer(DuelStatusWnd* window) : FrameTimer(kSeconds), window_(window) {}
    // The window going away before the timer ends.
    void Forget() { window_ = nullptr; }

protected:
    bool OnTimer() override;

private:
    DuelStatusWnd* window_;
};

class DuelStatusWnd final : public GameWindow {
public:
    static constexpr int32_t kWindowId = 46;
    static constexpr uint32_t kFrameFlags = 0x100;
    static constexpr int32_t kWidth = 180, kHeight = 60, kDefaultX = 280, kDefaultY = 70;

    DuelStatusWnd() = default;
    ~DuelStatusWnd() override;

    bool Build(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void SetStatusText(const char* text);
    void SetCountdownText(const char* text);
    void SetButtonMode(bool cancel, bool show);
    void StartAutoHide();

    // The auto-hide timer ran out.
    void OnAutoHide();

    Glyph* StatusLine() const { return status_; }
    Glyph* CountdownLine() const { return countdown_; }
    Glyph* ActionButton() const { return button_; }
    bool CancelMode() const { return cancelMode_ != 0; }
    const DuelAutoHideTimer* AutoHideTimer() const { return timer_; }

private:
    void ReleaseTimer();

    Glyph* status_ = nullptr;
    Glyph* countdown_ = nullptr;
    Glyph* button_ = nullptr;
    DuelAutoHideTimer* timer_ = nullptr;
    uint8_t cancelMode_ = 1;
};
