// GrapherWnd: the "Grapher" popup the game server fills with one message: a title, a short markup text (a Message
// Window line with a sound, a faction picture on the radar) and vertical bars with a label, a percentage, an
// optional number above and an optional marker line. The "BuildGraph" chat command drives the same operations.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"

class PacketBuffer;

// One bar of the chart.
struct GrapherBar {
    static constexpr size_t kLabelMax = 31;  // characters a label keeps

    uint8_t id = 0;     // never 0
    uint8_t flags = 0;  // the last flags sent for it; 0x20 hides it
    uint8_t value = 0;  // drawn clamped to 100
    int32_t number = 0;
    int32_t marker = 0;  // 0-100, 0 none
    int32_t colour = 0;  // bytes 0, 1, 2: red, green, blue
    std::string label;
};

// Where one bar is drawn for a window at screen (X, Y): column k (1-based) of n bars.
struct GrapherBarGeometry {
    int32_t slots = 0;        // n + 1 below 4 bars, n up to 8, else 8
    int32_t columnWidth = 0;  // 150 / slots
    int32_t x = 0;            // X + 165 + 2 x columnWidth x k
    int32_t columnY = 0;      // Y + 65, 220 high
    int32_t valueHeight = 0;  // min(value, 100) x 2.2, its bottom at Y + 285
    int32_t markerY = 0;      // Y + 285 - marker x 2.2 (marker not 0)
    int32_t percent = 0;      // value / marker x 100, or the value without a marker
};

// What the popup reaches outside its folder; filled at start-up. Null: nothing happens.
struct GrapherLinks {
    // A Message Window line in the Grapher's colour, with the sound number (-1 none).
    void (*messageLine)(const char* text, int16_t sound) = nullptr;
};

class GrapherWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 36;
    static constexpr uint32_t kFrameFlags = 0xC0;
    static constexpr int32_t kX = 200, kY = 200, kWidth = 510, kHeight = 300;
    static constexpr int32_t kTextId = 1;
    static constexpr size_t kTitleMax = 63, kTextMax = 1023;
    static constexpr int32_t kAbsentValue = 101, kAbsentNumber = -1, kAbsentColour = -1;
    // The radar's faction picture modes: bit 2 of the flags picks the second.
    static constexpr int32_t kRadarMode = 65, kRadarModeAlt = 67;

    GrapherWnd() = default;
    ~GrapherWnd() override;

    static GrapherLinks& Links();

    // The hidden popup at (200, 200), 510 x 300, with its text box.
    static bool Build(GrapherWnd* window, Glyph* parent);

    // Reads one Grapher message of sub-kind m; the two leading numbers come first below data version 27 or for
    // m below 2. Bar records are read until the message is used up.
    void HandleMessage(PacketBuffer* in, int32_t m, int32_t dataVersion);
    void SetMarkupText(const char* text);
    bool AddBar(uint8_t id, uint8_t flags, int32_t value, int32_t number, int32_t marker, int32_t colour,
                const char* label);
    bool UpdateBar(uint8_t id, int32_t colour, int32_t number, uint8_t flags, int32_t value, int32_t marker);
    void RenameBar(uint8_t id, const char* label);
    bool RemoveBar(uint8_t id);
    // Every bar goes, the client size returns to 510 x 300 and the text box empties.
    void ClearRows();
    void SetFlags(uint8_t flags) { flags_ = flags; }

    // The "BuildGraph" command's argument: "row value text" (see the command's table).
    void RunBuildGraph(const char* args);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    static GrapherBarGeometry Geometry(const GrapherBar& bar, int32_t k, int32_t n, int32_t x, int32_t y);
    // The text over a bar: "%d", or thousands as "%dk" above 9999.
    static std::string NumberText(int32_t number);
    // The client size the chart needs for n bars.
    static int32_t ClientWidthFor(int32_t n) { return n >= 9 ? kWidth + 25 * (n - 8) : kWidth; }

    const std::vector<GrapherBar>& Bars() const { return bars_; }
    const GrapherBar* FindBar(uint8_t id) const;
    const std::string& Text() const { return text_; }
    std::string BoxText() const;
    uint8_t Flags() const { return flags_; }
    int32_t ValueA() const { return valueA_; }
    int32_t ValueB() const { return valueB_; }
    bool RadarShown() const { return radarShown_; }
    const std::string& RadarPicture() const { return radarPicture_; }

private:
    GrapherBar* Find(uint8_t id);
    void ReadBars(PacketBuffer* in);
    void PaintBars();
    void ShowRadar(bool show);
    Glyph* TextBox() const;

    int32_t valueA_ = 0, valueB_ = 0;
    bool radarWanted_ = false, radarAsked_ = false, radarShown_ = false;
    std::string radarPicture_;
    std::vector<GrapherBar> bars_;
    std::string text_;
    uint8_t flags_ = 0;
};

// The UI manager's Grapher, or null.
GrapherWnd* TheGrapherWnd();
// The 2312 Grapher message's entry: false without a Grapher.
bool ReadGrapherMessage(PacketBuffer* in, int32_t m, int32_t dataVersion);
