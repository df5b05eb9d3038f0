// ActivationWnd: the "Activation" window at the top centre of the screen, one 40-pixel row per running activation
// (the action's name, a bar of 1..61 pixels, the seconds left), hidden while none runs. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"
#include "ui/character/activation_wnd.h"

struct WindowPlacement;

class ActivationWnd : public GameWindow {
public:
    ActivationWnd();
    ~ActivationWnd() override;

    bool Create(Glyph* parent, const WindowPlacement* placement);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // end: game-clock seconds. The action's row starts unless it ended already or a running one shares a bit.
    void Start(int32_t actionId, const char* name, int32_t mask, double end);
    void Clear(int32_t actionId);
    // Every frame: steps the rows (every 100 ms) and sizes or hides the window.
    void Update();
    void Paint();

    const ActivationList& List() const { return list_; }
    int32_t Rows() const { return rows_; }

    static ActivationWnd* Current();

private:
    void Resize();

    ActivationList list_;
    int32_t rows_ = 1;
};
