// What the attributes and augmentation windows share: the frame with its tab buttons and lists, the bottom panel
// (spinner, AP labels, Apply, Clear/Close, Respec), the progress cell of a row, and small text and colour helpers.
// Only ui/character includes this. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class GameWindow;
struct Glyph;
struct WindowPlacement;

namespace sheet {

// Control ids of both windows.
enum : int32_t {
    kFirstList = 4,
    kTotalLabel = 10,
    kAvailableLabel = 11,
    kApply = 12,
    kSpinner = 13,
    kClose = 14,
    kPanel = 15,
    kBuilds = 16,
    kRespec = 17,
    kFirstTab = 32,
};
// Ids inside a progress cell.
enum : int32_t { kMinLabel = 1, kBar = 2, kMaxLabel = 3 };

// UI colours (entries of the default palette).
inline constexpr int32_t kTextColour = 73, kChangedColour = 66, kBelowColour = 65, kPanelColour = 71, kApColour = 72,
                         kTabColour = 38, kTabSelectedColour = 39, kDisabledColour = 85;

// The question both windows ask before closing over points spent but not applied.
inline constexpr char kCloseQuestion[] =
    "You have pending spent APs that will be cleared.\n Are you sure you want to close the window?";

struct Column {
    const char* title;
    int32_t width;
    int32_t alignment;  // 1 left, 2 right
};

struct Layout {
    int32_t windowId;
    const char* title;
    const char* const* tabs;
    int32_t tabCount;
    const Column* columns;    // four
    const char* totalFormat;  // label 10's text with 0
    int32_t totalWidth, availableX;
    bool respecButton;
};

// Builds the frame (at least 488 x 400, centred at y 120 for a negative saved position), the tab buttons and lists
// (all but the first hidden) and the bottom panel. False when the frame cannot be made.
bool Build(GameWindow* window, Glyph* parent, const WindowPlacement* placement, const Layout& layout);
// Lists and panel follow the client size.
void Resize(GameWindow* window, int32_t tabCount);
Glyph* Control(const GameWindow* window, int32_t id);
Glyph* List(const GameWindow* window, int32_t tab);
// Tab i's button selected (18 high at y 6, colour 39) or not (15 high at y 8, colour 38).
void MarkTab(const GameWindow* window, int32_t tab, bool selected);

// A text cell in a palette colour.
Glyph* TextCell(const char* text, int32_t colour);
void SetCellText(Glyph* cell, const char* text, int32_t colour);
// The progress cell: min label, bar and max label.
Glyph* ProgressCell(int32_t min, int32_t max);
Glyph* CellPart(Glyph* cell, int32_t id);
// Label text with its number kept as the user value, in a colour.
void SetNumberLabel(Glyph* label, int32_t value, int32_t colour);
int32_t NumberOf(Glyph* label);
// Fill green above the max, orange within, red below the min.
void SetBarColour(Glyph* bar, int32_t value, int32_t min, int32_t max);
// The row whose name cell (column 0) reads exactly the text; -1 when none.
int32_t FindRow(Glyph* list, const char* name);
// Sets a label's (Edit's) text and colour.
void SetLabel(Glyph* label, const char* text, int32_t r, int32_t g, int32_t b);
// "%d (%s%d)" with the sign of extra, or "%d" when extra is 0 and always is false.
std::string TotalText(int32_t total, int32_t extra, bool always = false);
// The glyph a notice names as its source (clicks, list selections, combobox choices, spinner changes); null for
// every other message, whose first word is not a glyph.
Glyph* SourceOf(int32_t message, const intptr_t* args);
// The tooltip of a glyph (made when missing).
void SetTooltip(Glyph* owner, const char* text);

}  // namespace sheet
