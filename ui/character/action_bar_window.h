// ActionBar: the hot-key bar window over ActionBarSlots. One 34 x 34 button per filled slot (its icon picture
// inside) in 35-pixel cells; drags between cells and bars, drops from the pack, the gear and the actions window, use
// by click or key, and the drawing of outlines, the hovered drop cell, key labels, tints, the busy look, counts and
// the cooldown sweep. At most two bars live at once (index 0 main, 1 second). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/windows/game_window.h"
#include "ui/character/action_bars.h"

struct KnownAction;
struct UID;
struct WindowPlacement;

// Glyph kinds of a dragged control (the desktop's drag kinds): action slot, item slot, actions-window icon.
inline constexpr int32_t kDragBarAction = 8, kDragBarItem = 9, kDragActionsIcon = 10;

// What the bars need above the UI library: the key text of an input action (null or empty: no label) and the
// built-in stances' handlers (Upright, Stealth, Prone by id 11-13; null: nothing runs). Filled by the shell.
struct ActionBarServices {
    const char* (*keyLabel)(int32_t inputAction) = nullptr;
    void (*runStance)(int32_t stanceActionId) = nullptr;
    // The current target's UID (null: the null UID).
    bool (*currentTarget)(UID* target) = nullptr;
};
ActionBarServices& BarServices();

// Runs a built-in stance action: its handler (ids 11-13), else the player's stance id + 114. Other ids: nothing.
void UseBuiltinStance(int32_t id);
// The chat line of a refusal (empty sender, colour 49).
void BarChatLine(const char* text);
// An action's tooltip gains the effect lines (level, slot) of the effect it gives, for the types that give one
// (bit 0 of the type letter: abilities and mutations, not the built-in stances). Nothing without the effects manager.
void AppendActionEffectText(const KnownAction& action, std::string* text);

class ActionBar : public GameWindow {
public:
    static constexpr int32_t kFrameId = 7;
    static constexpr int32_t kBottomGap = 54, kRightGap = 72;

    ActionBar(int32_t index, int32_t rows, int32_t columns, int32_t bars, bool vertical);
    ~ActionBar() override;

    // Builds the frame under parent; without a saved position bar 0 sits centred above the bottom, bar 1 at the right.
    bool Create(Glyph* parent, const WindowPlacement* placement);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The slot buttons follow the slots (made, moved, re-iconed, hidden, removed).
    void Sync();
    // Uses slot index i (0-based over all 96); what happened.
    BarUse UseSlot(int32_t index);
    // Key "ActionN" (slot id 1..72): uses the slot when this bar holds an enabled one.
    bool UseSlotByKey(int32_t slotId);
    // A dragged control dropped at a desktop point over the client: true when the bar took it.
    bool DropAt(Glyph* dragged, Glyph* container, int32_t screenX, int32_t screenY);
    void SetLocked(bool locked);
    // The other orientation: the grid's rows and columns swap, the client takes their size, the buttons move and the
    // window stays on the screen. False when the bar already has it.
    bool SetVertical(bool vertical);
    // Shows n of the 96 slots (from this bar's share) at the current client size and fills them from the saved
    // toolbar entries.
    void ShowSlotCount(int32_t n, const ToolbarSlotTable& saved);
    // Sets every cooling-down icon's sweep to now and ends sweeps that have run out.
    void UpdateSweeps(double now);
    // Draws the bar's cells over its client (the paint after the children).
    void Paint();

    Glyph* SlotButton(int32_t index) const { return index >= 0 && index < kBarSlotIds ? buttons_[index] : nullptr; }
    Glyph* SlotIcon(int32_t index) const;

    // The bar (and slot index) of a slot button, null for any other glyph.
    static ActionBar* FromSlotGlyph(Glyph* glyph, int32_t* index);
    // The live bar of an index (0, 1), null when none.
    static ActionBar* Bar(int32_t index);
    // The layout file after a drop onto a bar (only once the main bar applied its saved slots).
    static void SaveLayout();

    ActionBarSlots slots;

private:
    static int32_t SlotHandler(Glyph* glyph, GlyphMessage* message);
    void RemoveButton(int32_t index);
    void BuildButton(int32_t index, const BarSlot& slot);
    void RefreshTooltip(int32_t index);
    void PaintSlot(int32_t index, const BarSlot& slot, double now);

    Glyph* buttons_[kBarSlotIds] = {};
    uint64_t shown_[kBarSlotIds] = {};  // what each button shows (tag, id), so a change rebuilds it
};
