// ActiveRecipesWnd: the "Active Recipes" window, the crafting queue's rows (count, recipe name, status) with a progress
// bar behind each running craft, and the Complete / Pause / Resume and Abort buttons (2094, 2095, 2093). Aborting a
// single craft that has progress asks first. It holds the queue model and the pack reservations of pending crafts.
// Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"
#include "ui/economy/craft_queue.h"

class RecipesWnd;
struct WindowPlacement;

class ActiveRecipesWnd : public GameWindow {
public:
    static constexpr int32_t kWidth = 264, kHeight = 144;
    static constexpr int32_t kListId = 1, kActId = 2, kAbortId = 3;
    enum : int32_t { kMsgCancel = 2093, kMsgComplete = 2094, kMsgPause = 2095 };
    static constexpr int kUidHighVersion = 9;

    // Stores itself as the recipes window's queue window.
    explicit ActiveRecipesWnd(RecipesWnd* recipes);
    ~ActiveRecipesWnd() override;

    bool Create(Glyph* parent, const WindowPlacement* placement);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void Close() override;

    // The server's crafts (2091-2093): the window shows itself when a craft arrives while hidden and hides when the
    // last one goes.
    void AddCraft(std::unique_ptr<ActiveCraft> craft);
    void UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress);
    void RemoveCraft(const UID& id);
    // Acts on the selected row: complete-or-pause set for button 2, clear for Abort.
    void Act(bool completeOrPause, bool confirmed);
    // Once a second while visible: the running rows' time left.
    void Tick();
    void Clear();
    // Every row's product name again (after the settings change).
    void FillMissingNames();
    // The recipes window is going away first: the queue keeps its crafts but asks it nothing more.
    void DetachRecipes();

    // The width of a row's progress bar over a name cell that wide: -1 for no bar (a craft not running, paused or
    // finished), else the share crafted, at most the cell's width (0 without a duration).
    static int32_t ProgressBarWidth(const ActiveCraft& craft, int32_t cellWidth);

    ActiveCraft* SelectedCraft() const;
    bool SelectRow(int32_t index);
    // The row texts (tests and the program's checks): "count|name|status" per row.
    std::string RowText(int32_t index) const;
    int32_t RowCount() const;

    CraftQueue queue;

private:
    void Rebuild();
    void UpdateButtons();
    void SetRecipesToggle(bool on);
    void Send(int32_t message, const ActiveCraft& craft, int pause);
    // The running rows' bars behind their name cells, clipped to the list.
    void PaintBars();

    RecipesWnd* recipes_;
    Glyph* list_ = nullptr;
    Glyph* act_ = nullptr;
    Glyph* abort_ = nullptr;
    Glyph* confirm_ = nullptr;
};
