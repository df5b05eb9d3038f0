// LoadingScreen: the status line and progress bar drawn over the current screen while the client loads. A status
// change draws and presents a whole frame at once; the frame loop draws the same overlay while it stays visible.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class LoadingScreen {
public:
    static LoadingScreen* Instance();  // created on first use, sized from the rendering context
    static LoadingScreen* Existing();
    static void DeleteInstance();

    void SetStatus(const char* text);  // null is empty
    void Step();
    void BeginLobby();  // step mode, 20 steps; draws nothing
    void BeginTimed(float dt);
    void BeginQueue();
    void Hide();
    void Draw(float dt);
    void Refresh(float dt);  // draws and presents one frame; does nothing while a refresh is drawing

    // The bar as the next Draw would show it: done and total (total 0: no bar), without changing the state.
    struct Bar {
        int32_t done = 0, total = 0, fill = 0, x = 0;
    };
    // Works the bar out for a draw with this time step (advances the time mode, grows the queue mode's total).
    Bar UpdateBar(float dt);

    int32_t totalSteps = 0;
    int32_t barTotal = 0;
    int32_t barDone = 0;
    int32_t step = 0;
    int32_t lastOutstanding = 0;
    std::string status;
    uint8_t showBar = 0;
    uint8_t showText = 0;
    uint8_t visible = 0;
    uint8_t timed = 0;
    int32_t textY = 0;
    int32_t barWidth = 600;
    int32_t barHeight = 14;
    int32_t barY = 0;
    float elapsed = 0.0f;
    uint8_t drawing = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;

private:
    LoadingScreen();
};
