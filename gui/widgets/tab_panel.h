// TabPage and TabPanel: a panel with a row of tab buttons along its top and a stack of pages of which one is shown;
// controls declared on the panel itself move onto whichever page is chosen. A page keeps a tab-stop order for the Tab
// key and a name list with which its controls are written to and read from the tagged text. Every operation does
// nothing (0, -1 or null) for a glyph of another class. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;

inline constexpr int32_t kTabLabelMax = 49;

struct TabPageData {
    Glyph* tabButton;
    Glyph* owner;       // the TabPanel the page was added to
    V3DLIST* tabStops;  // owned: entries named after controls, data = the glyph that takes the focus, or none
    V3DLIST* names;     // owned: name = control name, value = control id
};

struct TabPanelData {
    V3DLIST* pages;          // owned: name = the tab label, data = the TabPage
    V3DLIST* controls;       // owned: the shared controls
    Glyph* current;          // the shown page, or null
    int32_t controlsPlaced;  // the shared controls have been moved up by the tab height once
};

struct TabPage {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* page, Glyph* source);
    static int32_t HandleMessage(Glyph* page, GlyphMessage* message);
    static TabPageData* Data(const Glyph* page);

    // The tab button's label; its width becomes 10 per character, at least 50.
    static void SetLabel(Glyph* page, const char* text);
    static int32_t GetTabHeight(Glyph* page);
    static Glyph* GetTabButton(Glyph* page);
    static Glyph* GetTabLabel(Glyph* page);
    static Glyph* GetOwner(Glyph* page);
    static void SetOwner(Glyph* page, Glyph* panel);
    static V3DLIST* GetTabStops(Glyph* page);
    static V3DLIST* GetNames(Glyph* page);
    static void Show(Glyph* page);
    static void ResetTabStops(Glyph* page);
    static void AddTabStop(const char* name, Glyph* page);
    static Glyph* FindControlByName(const char* name, Glyph* page);
    // 0 on success, 1 on failure; error texts only when they fit.
    static int32_t WriteData(char* error, Glyph* page, char* out, int32_t outSize, int32_t errorSize);
    static int32_t ReadData(const char* text, Glyph* page, char* error, int32_t errorSize);
};

struct TabPanel {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* panel, Glyph* source);
    static void Destroy(Glyph* panel);
    static int32_t HandleMessage(Glyph* panel, GlyphMessage* message);
    static TabPanelData* Data(const Glyph* panel);

    static void AddControl(Glyph* panel, Glyph* glyph);
    static void RemoveControl(Glyph* panel, Glyph* glyph);
    static Glyph* GetControl(Glyph* panel, int32_t index);
    static int32_t GetControlCount(Glyph* panel);
    // Index 0 to the page count. The page's tab button joins the panel; the caller puts the page itself in.
    static void AddPage(Glyph* page, Glyph* panel, int32_t index);
    static void RemovePageAt(Glyph* panel, int32_t index);
    static void RemovePage(Glyph* panel, Glyph* page);
    static void RemoveAllPages(Glyph* panel);
    static void DetachPageAt(Glyph* panel, int32_t index);
    static void DetachPage(Glyph* panel, Glyph* page);
    static void DetachAllPages(Glyph* panel);
    static Glyph* GetPage(Glyph* panel, int32_t index);
    static int32_t GetPageCount(Glyph* panel);
    static V3DLIST* GetPages(Glyph* panel);
    static Glyph* GetCurrentPage(Glyph* panel);
    static void LayoutTabs(Glyph* panel);
};
