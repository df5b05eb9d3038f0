// TabGroup: the row of tab buttons of a window with pages, and the pages it owns. Each page builds its content into a
// container glyph; the group lays the buttons out in one row, shrinks them when they do not fit and shows the page
// of the clicked tab. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;
struct V3DLIST;
class TabGroup;

class TabGroupPage {
public:
    TabGroupPage() = default;
    TabGroupPage(const TabGroupPage&) = delete;
    TabGroupPage& operator=(const TabGroupPage&) = delete;

    // Resizes the page's container.
    virtual void Resize(int32_t width, int32_t height);
    virtual ~TabGroupPage();
    // Builds the page's content into its container.
    virtual void Build(Glyph* container, int32_t width, int32_t height) = 0;
    virtual const char* GetLabel() = 0;
    virtual void OnReselect(int32_t flag) { (void)flag; }
    // Called with the page shown before (may be null); refreshes the page by default.
    virtual void OnSelected(TabGroupPage* previous) {
        (void)previous;
        Refresh();
    }
    virtual void Refresh() {}
    // May the group leave this page for next? Yes by default.
    virtual bool CanLeave(TabGroupPage* next) {
        (void)next;
        return true;
    }

    bool IsShown() const;
    bool IsCurrent() const;
    // The tab button's label becomes GetLabel().
    void UpdateLabel();
    // Shows or hides the tab button and lays the group out again.
    void ShowTab(bool show);
    // Hides or shows a page's tab; hiding the tab of the shown page first selects tab 0 (tab 1 when 0 is shown), and
    // does nothing at all in a group of one page.
    static void SetTabVisible(TabGroup* group, TabGroupPage* page, bool show);

    Glyph* tabButton = nullptr;
    Glyph* container = nullptr;
    TabGroup* group = nullptr;
};

class TabGroup {
public:
    // The height of the tab row above the pages, and of a tab button that is not selected.
    static constexpr int32_t kTabRowHeight = 18;
    static constexpr int32_t kTabHeight = 15;

    TabGroup() = default;
    // Deletes every page (their glyphs go with the window) and lets go of the bar.
    virtual ~TabGroup();
    TabGroup(const TabGroup&) = delete;
    TabGroup& operator=(const TabGroup&) = delete;
    virtual void OnTabChanged(TabGroupPage* page) { (void)page; }

    // Makes the page list and the bar under parent at (x, y), barWidth x barHeight. False when the bar cannot be made.
    static bool Create(int32_t barHeight, TabGroup* group, Glyph* parent, int32_t x, int32_t y, int32_t barWidth);
    // Adds a page with its tab (hidden when not visible), builds it, and selects it when it is the first. Its index,
    // -1 when the group has no bar or the page is null (the page is then not taken).
    static int32_t AddTab(TabGroup* group, TabGroupPage* page, bool tabVisible);
    // Shows the page of the index (the current page may refuse); the current index again reselects it.
    static void Select(TabGroup* group, int32_t index);

    void Layout();
    // Every tab button as wide as the widest.
    void EqualizeTabs();
    void ResizeBar(int32_t width, int32_t height);

    int32_t PageCount() const;
    TabGroupPage* Page(int32_t index) const;

    V3DLIST* pages = nullptr;  // of TabGroupPage*, named by label; owned
    int32_t current = -1;
    Glyph* bar = nullptr;
    int32_t nextTabX = 0;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
};
