// ActionsWnd: the "Actions" window over ActionsList. Two tabs ("Abilities", "Mutations"), each listing its actions by
// category, a category's rows in two columns (icon button and name); the icon uses the action on a click and drags
// onto an action bar. A filter menu ("Show Top Level Only") keeps the highest level of numbered actions, and the
// expand and collapse buttons show or fold every category. Seven built-in stances are listed with the server's
// actions. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/character/actions_wnd.h"

struct KnownAction;
struct WindowPlacement;

class ActionsWnd : public GameWindow {
public:
    static constexpr int32_t kFrameId = 6;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    static constexpr int32_t kMinWidth = 455, kMinHeight = 350, kMaxHeight = 600;
    static constexpr int32_t kFilterButton = 10000001, kExpandButton = 10000002, kCollapseButton = 10000003;
    static constexpr int32_t kFirstTabButton = 30;
    static constexpr int32_t kFilterMenuKind = 21;
    static constexpr int32_t kTopLevelCommand = 1;

    ActionsWnd();
    ~ActionsWnd() override;

    // Builds the window, its tabs and buttons, and adds the built-in stances (to the known actions and the list).
    bool Create(Glyph* parent, const WindowPlacement* placement, bool topLevelOnly, bool expandAll);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool CanJoinTabGroup() override { return true; }

    // A newly defined action (not for flags 0x10 or 0x800): listed in name order. True when listed.
    bool AddAction(const KnownAction& action);
    // Rebuilds the rows of both tabs when entries changed.
    void Refresh();
    void RemoveAction(uint32_t actionId);
    void SetActionEnabled(uint32_t actionId, int32_t channel, bool ready);
    // end: game-clock seconds; the action and the actions of its group cool down.
    void StartCooldown(double end, uint32_t actionId);
    void EndCooldown(uint32_t actionId);
    // Kind 1 on, 2 off, after the server's answer.
    void SetActionToggled(uint32_t actionId, int32_t kind);
    void ToggleTopLevelOnly();
    // Opens the filter menu under the button (made on first use), or closes it when it is shown.
    void ToggleFilterMenu(Glyph* button);
    void SetExpandAll(bool expand);
    void SelectTab(int32_t tab);
    // Empties the rows (leaving the world).
    void ClearRows();
    // Uses the action (a click on its icon).
    void UseAction(uint32_t actionId);
    void Paint();

    int32_t SelectedTab() const { return tab_; }
    bool TopLevelOnly() const { return list_.TopLevelOnly(); }
    bool ExpandAll() const { return expandAll_; }
    const ActionsList& List() const { return list_; }
    // The tab whose page holds a glyph (0 Abilities, 1 Mutations), -1 for a glyph on neither.
    int32_t TabOf(const Glyph* glyph) const;
    // The rows are rebuilt when the window is next shown or drawn in the world.
    void MarkDirty() { list_.MarkDirty(); }
    // The icon button of an action on the current tab, null when it has no row there.
    Glyph* IconOf(uint32_t actionId) const;

    static ActionsWnd* Current();
    // The action an actions-window icon stands for; false for any other glyph.
    static bool IconAction(Glyph* glyph, uint32_t* actionId);

private:
    struct Row {
        uint32_t actionId;
        int32_t tab;
        Glyph* view;
        Glyph* icon;     // the icon button (tag 10)
        Glyph* picture;  // its picture
    };
    static int32_t IconHandler(Glyph* glyph, GlyphMessage* message);
    void Rebuild();
    void Layout();
    void FreeRows();

    ActionsList list_;
    std::vector<Row> rows_;
    std::vector<Glyph*> headers_;
    // Each tab's page scrolls (a ViewCtrl inside the client, below the tabs); its rows and category titles go into
    // the page's content view.
    Glyph* pages_[2] = {};
    Glyph* content_[2] = {};
    Glyph* tabs_[2] = {};
    Glyph* filterMenu_ = nullptr;   // popup kind 21, kept and freed by the window
    Glyph* filterEntry_ = nullptr;  // its check entry
    Glyph* expandButton_ = nullptr;
    Glyph* collapseButton_ = nullptr;
    int32_t tab_ = 0;
    bool expandAll_ = true;
};

// The known-action records of the built-in stances (type 'L') and an entry for each in the list.
void AddBuiltinStances(ActionsList& list);
// A text equals (ignoring case) the name of one of the UI manager's attributes.
bool IsAttributeName(const char* text);
