// MessageWnd: the "Message Window", short system and event notices in the middle of the screen. Each notice enters at
// the bottom of the window with its event sound, fades in, drifts upward while later notices queue behind it, and
// fades out and goes after eight seconds. The window itself stays hidden; the HUD draws its queue every frame.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/windows/game_window.h"

struct V3DFONT;

// One queued notice. Times are game-clock milliseconds (0: not yet).
struct MessageEntry {
    uint8_t fontKind = 0;   // 1: the first message font, anything else the second
    uint32_t colour = 0;    // red in the lowest byte, then green, blue
    int32_t offset = 0;     // subtracted from the drawing position
    float queued = 0;       // first seen by the drawing
    float shown = 0;        // first drawn (its sound played)
    float scrollStart = 0;  // began to drift upward
    int16_t sound = 0;      // "event_%02d"
    bool scrolling = false;
    bool held = false;  // the oldest of two, stopped at 50 pixels
    char text[80] = {};
};

// One line of the queue as a frame draws it.
struct MessageLine {
    char text[80] = {};
    uint32_t colour = 0;
    uint8_t fontKind = 0;
    int32_t offset = 0;
    float rise = 0;     // pixels drifted upward
    int32_t alpha = 0;  // 1..255 (lines that would be invisible are not listed)
};

class MessageWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 35;
    static constexpr int32_t kDefaultWidth = 460, kDefaultHeight = 150;
    static constexpr float kLifeMs = 8000.0f;
    // More notices than this at once (each lives 8 s) are dropped: a flood of distinct server texts cannot grow the
    // queue without bound.
    static constexpr size_t kMaxQueued = 32;

    MessageWnd() = default;
    ~MessageWnd() override = default;

    // Slot 1: a window once shown keeps the position it shows at (hiding leaves it default-placed).
    void Show(bool show, bool playSound) override;
    // Slot 8: while the window sits where Create chose, the position reads -1, -1 (the layout keeps none).
    void GetPlacement(WindowPlacement* placement) override;

    // A width or height of -1 becomes 460 x 150; an x or y of -1 centres the window horizontally at half the screen
    // height less 175 and marks it default-placed. False when no frame could be made.
    static bool Create(MessageWnd* window, Glyph* desktop, int32_t windowId, const char* title,
                       const WindowPlacement* placement);
    // A text already queued (exact match) is dropped; a new one is cut to 79 characters. A null text removes the
    // oldest notice.
    static void AddMessage(const char* text, MessageWnd* window, uint32_t colour, uint8_t fontKind, int16_t sound);
    static void Clear(MessageWnd* window);
    // Draws the queue at the GUI clock; nothing while the interface is hidden or the queue is empty.
    static void Draw(MessageWnd* window);

    // The frame's walk of the queue at now for a client height and the two fonts' line heights: stamps, sounds,
    // drift, expiry. Appends the lines to draw, oldest first.
    static void Advance(MessageWnd* window, float now, int32_t clientHeight, const int32_t lineHeights[2],
                        std::vector<MessageLine>* lines);
    // The alpha of a line shown d ms ago that drifted rise pixels, in a client height with a line height; 0 or less
    // means nothing is drawn.
    static int32_t Opacity(float shownFor, float rise, int32_t clientHeight, int32_t lineHeight);

    size_t Count() const { return queue.size(); }
    // The lines the last drawn frame showed, oldest first.
    const std::vector<MessageLine>& DrawnLines() const { return drawLines_; }
    const MessageEntry& Entry(size_t i) const { return queue[i]; }

    bool defaultPosition = false;
    std::vector<MessageEntry> queue;  // oldest first
    // The two message fonts (first, second) and the interface-visible test (null: visible), set by the maker.
    V3DFONT* fonts[2] = {};
    bool (*interfaceVisible)() = nullptr;

private:
    std::vector<MessageLine> drawLines_;  // the frame's lines, kept between frames so that drawing allocates nothing
};
