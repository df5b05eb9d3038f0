// TreeList: items grouped in collapsible sections of a one-column ListBox (each section a title, an expand picture
// and an inner list of items), optionally sorted into categories by naming rules read from an INI file, with an
// optional filter panel (TreeListFilter) of check boxes and edit fields whose values hide item rows; several tree
// lists may share one panel. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct Glyph;
struct GlyphMessage;
struct V3DLIST;
class IniFile;
class TreeList;
struct TreeListFilter;

// One section. Every glyph of it (container, title, button, row, inner controls) holds the record in userB; the
// container's userA holds the title.
struct TreeListSection {
    Glyph* container;   // View
    Glyph* title;       // String
    Glyph* button;      // Picture, control id 1
    Glyph* row;         // the row of the main or category list that shows the container
    Glyph* first;       // first inner control (usually a ListBox of items)
    Glyph* second;      // optional, beside the first
    Glyph* parentList;  // the category ListBox that holds the section; null in the main list
    TreeList* owner;
    int32_t index;  // the caller's index + 1; -1 for a category
    uint8_t expanded;
    uint8_t visible;
};

// A filter control's value: a check box's state or an edit field's text.
struct TreeListFilterRecord {
    int32_t value;
    char text[128];  // at most 127 characters
    int32_t kind;
};

// Asked for each item row while a filter control is active: 1 (or below 0) hides the row, 0 passes it on, 2 or
// more is ignored.
using TreeListFilterFn = int32_t (*)(Glyph* row, intptr_t argument, Glyph* list);

// Control kinds of TreeListFilter::AddControl.
enum : int32_t {
    TLF_PLACEHOLDER = 0,
    TLF_CHECK = 1,
    TLF_NUMBER = 2,
    TLF_TEXT = 3,
};

inline constexpr int32_t kTreeListPanelId = 1337;

struct TreeListFilter {
    int32_t nextY;  // 12 at creation
    TreeList* owner;
    Glyph* panel;      // Window, control id 1337, hidden until shown
    Glyph* toggle;     // the owner's button that opens the panel (set by the owner)
    V3DLIST* records;  // key: control id; data: TreeListFilterRecord
    V3DLIST* sharing;  // key 1; data: the other TreeLists that use the panel

    // Builds the panel beside the tree list's main list; null on failure.
    static TreeListFilter* Create(TreeList* list);
    static void Free(TreeListFilter* filter);
    // Adds a control of the kind with its filter function and a new record under key.
    static void AddControl(const char* label, TreeListFilter* filter, int32_t kind, TreeListFilterFn function,
                           int32_t key, int32_t checked);
    static void Show(TreeListFilter* filter, int32_t show, int32_t x, int32_t y);
    static TreeListFilterRecord* GetValue(TreeListFilter* filter, int32_t key);
    static int32_t HandleMessage(Glyph* panel, GlyphMessage* message);
};

class TreeList {
public:
    // The main list as a ListBox control under parent; with useFilter a panel of its own, or the shared one.
    TreeList(Glyph* parent, int32_t width, int32_t height, int32_t x, int32_t y, int32_t controlId, bool useFilter,
             TreeListFilter* sharedPanel);
    ~TreeList();
    TreeList(const TreeList&) = delete;
    TreeList& operator=(const TreeList&) = delete;

    // A section of the first control's items under title (index -2: a category); the new row or null.
    Glyph* AddItem(bool expanded, Glyph* first, const char* title, int32_t index, Glyph* second = nullptr);
    TreeListSection* GetSection(int32_t index);
    // The section whose first inner control is the glyph; null when none.
    TreeListSection* FindSection(const Glyph* first) const;
    int32_t RemoveSectionByIndex(int32_t index);
    int32_t RemoveSectionByControl(Glyph* first);
    void Clear();
    void ClearSectionRows();
    void ClearSelection(Glyph* keep);
    void SetAllExpanded(bool expanded);
    void RelayoutSection(TreeListSection* section);
    void LayoutSection(Glyph* first);
    void UpdateLayout(Glyph* keepInView);
    // One section's inner list, or every section (null).
    void Refresh(Glyph* sectionList);

    Glyph* GetMainList() const { return mainList_; }
    TreeListFilter* GetFilter() const { return filter_; }
    void SetCategorise(bool on) { categorise_ = on; }

    // ---- Rules (process-wide, from the first file that has a "RULES" section) ---------------------------------
    static void LoadRules(IniFile* ini);
    static bool RulesLoaded();
    // Forgets every rule (at exit, and for tests).
    static void ResetRules();
    // Whether a section title goes to a category (named in *category) rather than to the main list.
    static bool CategoryFor(const char* title, std::string* category);
    // The first category section titled name, else a new one; its ListBox.
    Glyph* FindOrCreateCategory(const char* name);
    Glyph* CreateCategory(const char* title);

    static int32_t HandleListMessage(Glyph* list, GlyphMessage* message);
    static int32_t RowFilter(Glyph* list, Glyph* row, void* data, int32_t value);

private:
    void FreeSections();
    void Expanded(TreeListSection* section);

    bool sharedPanel_ = false;
    bool categorise_ = false;
    Glyph* mainList_ = nullptr;
    V3DLIST* sections_ = nullptr;  // key: index + 1; data: TreeListSection
    TreeListFilter* filter_ = nullptr;
    int32_t column_ = 0;
};
