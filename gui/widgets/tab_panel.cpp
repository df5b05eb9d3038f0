// TabPage and TabPanel: pages with their tab buttons, the tab layout, page switching with the shared controls, the
// Tab key through a page's stops, and a page's tagged text.
#include "gui/widgets/tab_panel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/tagged_text.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "render/image_readers.h"
#include "render/matlib.h"

namespace {

// Where the panel's tab buttons and pages live: its client (the panel itself without one).
Glyph* Holder(Glyph* panel) {
    Glyph* client = Window::GetClient(panel);
    return client ? client : panel;
}

// A parent with View data takes the child through View's own AppendChild; a parent without it goes
// through the plain Glyph version. Page and panel code both place glyphs through here, so neither
// has to know the parent's class.
void Put(Glyph* child, Glyph* parent) {
    if (View::Data(parent))
        View::AppendChild(child, parent);
    else
        Glyph::AppendChild(child, parent);
}

// Adapter with the callback shape TaggedText_Read expects: ReadData passes the page as the untyped
// context, and it comes back here as the first argument.
Glyph* FindInPage(void* page, const char* name) {
    return TabPage::FindControlByName(name, static_cast<Glyph*>(page));
}

// A panel's page entry holding the page, or -1.
int32_t IndexOfPage(const TabPanelData* d, const Glyph* page) {
    // The index is counted alongside the walk because the list functions that insert and remove
    // work by position. A missing list gives -1 as well.
    int32_t i = 0;
    for (const V3DLISTNODE* n = d->pages ? d->pages->head : nullptr; n; n = n->next, ++i)
        if (n->data == page)
            return i;
    return -1;
}

// Clears the shown page when it is the one leaving, so the next tab click does not hide or
// deselect a page the panel no longer lists. The page pointer is only compared, never followed.
void ForgetPage(TabPanelData* d, const Glyph* page) {
    if (d->current == page)
        d->current = nullptr;
}

}  // namespace

// ---- TabPage -------------------------------------------------------------------------------------------------------

int32_t TabPage::GetClassId() {
    return TabPageClassId;
}
int32_t TabPage::OwnDataSize() {
    return int32_t(sizeof(TabPageData));
}
TabPageData* TabPage::Data(const Glyph* page) {
    return static_cast<TabPageData*>(Glyph::GetClassData(page, TabPageClassId));
}

int32_t TabPage::Init(Glyph* page, Glyph* source) {
    TabPageData* d = Data(page);
    if (!d)
        return 0;
    // The copy's button is found by its child position in the source, which relies on both glyphs
    // having the same child order. Once AddPage has moved the source's button to a panel, the
    // parent test fails and the copy has no button.
    if (const TabPageData* s = Data(source)) {
        // A copy keeps the template's settings but owns its lists and names its own copied button.
        d->tabButton = s->tabButton && s->tabButton->parent == source
                           ? Glyph::GetChild(page, Glyph::IndexOfChild(source, s->tabButton))
                           : nullptr;
        // The copy belongs to no panel until AddPage sets its owner.
        d->owner = nullptr;
        // The stops start empty because their entries point at glyphs of the source; the names can
        // be cloned since they hold only names and ids.
        d->tabStops = V3D_ListCreate();
        d->names = V3D_ListClone(s->names);
        return d->tabStops && d->names ? 1 : 0;
    }
    d->tabButton = Glyph::Create(ButtonClassId, nullptr);
    d->tabStops = V3D_ListCreate();
    d->names = V3D_ListCreate();
    if (!d->tabButton || !d->tabStops || !d->names)
        return 0;
    Glyph::Resize(d->tabButton, 50, 16);
    Put(d->tabButton, page);
    Glyph::Move(d->tabButton, 0, 0);
    Glyph::Show(d->tabButton, 1);
    // These values stand unless the page's skin has a "default" palette, whose entry 7 then
    // replaces them. The alpha is 255 in both cases.
    int32_t r = 119, g = 153, b = 170, a = 255;
    if (V3DPALETTE* palette = V3D_MatLib_FindPalette(Glyph::GetSkin(page), "default")) {
        V3D_GetPaletteColor(palette, 7, &r, &g, &b, &a);
        a = 255;
    }
    Picture::SetColor(page, r, g, b, 255);
    Glyph::Resize(page, 200, 200);
    Glyph::Move(page, 100, 100);
    return 1;
}

int32_t TabPage::HandleMessage(Glyph* page, GlyphMessage* message) {
    TabPageData* d = Data(page);
    // The lists go when the page is being destroyed, and the cleared pointers keep later calls
    // from reaching them. The message still continues to View below.
    if (d && message && message->code == GM_DESTROYING) {
        V3D_ListDestroy(d->tabStops);
        V3D_ListDestroy(d->names);
        d->tabStops = d->names = nullptr;
    } else if (d && message && message->code == GM_KEY_DOWN && message->args[0] == kKeyTab) {
        Glyph* desktop = Desktop::GetCurrent();
        // The search starts from the glyph that has the focus now. When it finds no stop, the
        // caret, focus and capture all stay as they are.
        if (Glyph* next = TaggedText_NextTabStop(d->tabStops, Desktop::GetFocus(desktop), false)) {
            Edit::SetCaret(next, 0, 0);
            Desktop::SetFocus(desktop, next);
            Desktop::SetCapture(desktop, next);
        }
    }
    return View::HandleMessage(page, message);
}

void TabPage::SetLabel(Glyph* page, const char* text) {
    TabPageData* d = Data(page);
    if (!d || !d->tabButton || !text)
        return;
    Edit::SetText(Button::GetLabel(d->tabButton), text);
    // For example, "Options" has 7 characters and gives 70, while "Tab" gives 30 and is raised to
    // 50. Capping the length at 1000 keeps the product within int32_t. Neighbouring tabs are not
    // moved here; LayoutTabs does that.
    const int32_t width = int32_t(std::min<size_t>(std::strlen(text), 1000) * 10);
    Glyph::Resize(d->tabButton, std::max(width, 50), d->tabButton->height);
}
int32_t TabPage::GetTabHeight(Glyph* page) {
    TabPageData* d = Data(page);
    return d ? Glyph::GetHeight(d->tabButton) : 0;
}
Glyph* TabPage::GetTabButton(Glyph* page) {
    TabPageData* d = Data(page);
    return d ? d->tabButton : nullptr;
}
Glyph* TabPage::GetTabLabel(Glyph* page) {
    return Button::GetLabel(GetTabButton(page));
}
Glyph* TabPage::GetOwner(Glyph* page) {
    TabPageData* d = Data(page);
    return d ? d->owner : nullptr;
}
void TabPage::SetOwner(Glyph* page, Glyph* panel) {
    if (TabPageData* d = Data(page))
        d->owner = panel;
}
V3DLIST* TabPage::GetTabStops(Glyph* page) {
    TabPageData* d = Data(page);
    return d ? d->tabStops : nullptr;
}
V3DLIST* TabPage::GetNames(Glyph* page) {
    TabPageData* d = Data(page);
    return d ? d->names : nullptr;
}
// Raises the page after its button, so the page is the last one brought to the front. It does not
// hide the page shown before; the panel's HandleMessage does that first.
void TabPage::Show(Glyph* page) {
    TabPageData* d = Data(page);
    if (!d)
        return;
    Glyph::BringToFront(d->tabButton);
    Glyph::BringToFront(page);
    Glyph::Show(d->tabButton, 1);
    Glyph::Show(page, 1);
}
void TabPage::ResetTabStops(Glyph* page) {
    if (TabPageData* d = Data(page))
        TaggedText_ResetTabStops(&d->tabStops);
}
// The name is resolved at the time of the call through the page's name list, so the control must
// be registered there beforehand for its glyph to be found.
void TabPage::AddTabStop(const char* name, Glyph* page) {
    if (TabPageData* d = Data(page))
        TaggedText_AddTabStop(d->tabStops, FindControlByName(name, page), name);
}
Glyph* TabPage::FindControlByName(const char* name, Glyph* page) {
    TabPageData* d = Data(page);
    return d ? TaggedText_FindByName(page, d->names, name) : nullptr;
}

// The page, the buffer and the class data are checked in that order, each with its own error text,
// before anything is written to out.
int32_t TabPage::WriteData(char* error, Glyph* page, char* out, int32_t outSize, int32_t errorSize) {
    if (!page) {
        TaggedText_Error(error, errorSize, "Invalid tabPage");
        return 1;
    }
    if (!out || outSize <= 0) {
        TaggedText_Error(error, errorSize, "Invalid buffer");
        return 1;
    }
    TabPageData* d = Data(page);
    if (!d) {
        TaggedText_Error(error, errorSize, "Invalid tabPage data");
        return 1;
    }
    return TaggedText_Write(page, d->names, out, outSize);
}

int32_t TabPage::ReadData(const char* text, Glyph* page, char* error, int32_t errorSize) {
    if (!Data(page)) {
        TaggedText_Error(error, errorSize, "Invalid tabPage data");
        return 1;
    }
    return TaggedText_Read(text, FindInPage, page, error, errorSize);
}

// ---- TabPanel ------------------------------------------------------------------------------------------------------

int32_t TabPanel::GetClassId() {
    return TabPanelClassId;
}
int32_t TabPanel::OwnDataSize() {
    return int32_t(sizeof(TabPanelData));
}
TabPanelData* TabPanel::Data(const Glyph* panel) {
    return static_cast<TabPanelData*>(Glyph::GetClassData(panel, TabPanelClassId));
}

int32_t TabPanel::Init(Glyph* panel, Glyph*) {
    TabPanelData* d = Data(panel);
    if (!d)
        return 0;
    // A copy gets lists of its own too: the template's entries name the template's glyphs.
    d->pages = V3D_ListCreate();
    d->controls = V3D_ListCreate();
    // With no current page, the first tab click has nothing to hide or deselect.
    d->current = nullptr;
    d->controlsPlaced = 0;
    return d->pages && d->controls ? 1 : 0;
}

// Clearing the pointers after the lists are destroyed makes later queries answer as for a panel
// without lists: GetPageCount and GetControlCount then return -1.
void TabPanel::Destroy(Glyph* panel) {
    TabPanelData* d = Data(panel);
    if (!d)
        return;
    V3D_ListDestroy(d->pages);
    V3D_ListDestroy(d->controls);
    d->pages = d->controls = nullptr;
    d->current = nullptr;
}

int32_t TabPanel::HandleMessage(Glyph* panel, GlyphMessage* message) {
    TabPanelData* d = Data(panel);
    // A click counts as a page switch only if the clicked glyph is the tab button of a listed
    // page. Any other click falls through to Control unchanged.
    if (d && message && message->code == GM_CLICKED) {
        Glyph* clicked = ArgGlyph(message->args[0]);
        Glyph* page = nullptr;
        // Testing clicked in the loop condition matters: a page without a button returns null,
        // which would otherwise match a null clicked glyph.
        for (const V3DLISTNODE* n = d->pages ? d->pages->head : nullptr; n && clicked; n = n->next)
            if (TabPage::GetTabButton(static_cast<Glyph*>(n->data)) == clicked) {
                page = static_cast<Glyph*>(n->data);
                break;
            }
        if (page) {
            // Clicking the tab of the page already shown skips the hiding but still runs the steps
            // below.
            if (d->current && d->current != page) {
                Glyph::Show(d->current, 0);
                Glyph::SetSelected(TabPage::GetTabButton(d->current), 0);
            }
            TabPage::Show(page);
            Glyph::SetSelected(clicked, 1);
            d->current = page;
            const int32_t shift = TabPage::GetTabHeight(page) + 1;
            // The glyphs are copied out first, so the loop that reparents them does not depend on
            // the list staying unchanged meanwhile.
            std::vector<Glyph*> shared;
            for (const V3DLISTNODE* n = d->controls ? d->controls->head : nullptr; n; n = n->next)
                shared.push_back(static_cast<Glyph*>(n->data));
            for (Glyph* c : shared) {
                // A control that is the page itself, or contains it, cannot become the page's
                // child without making the tree circular.
                if (c == page || Glyph::IsDescendantOf(page, c))
                    continue;
                Glyph::Detach(c);
                Put(c, page);
                // With a tab height of 16 the shift is 17, so a control at y 40 lands at 23. This
                // happens on the first switch only; repeating it would push the controls up by
                // another 17 with every click.
                if (!d->controlsPlaced)
                    Glyph::Move(c, c->x, c->y - shift);
            }
            // Set after the loop, so that every control moved in the first pass gets the shift and
            // not just the first one.
            d->controlsPlaced = 1;
        }
    }
    return Control::HandleMessage(panel, message);
}

void TabPanel::AddControl(Glyph* panel, Glyph* glyph) {
    TabPanelData* d = Data(panel);
    if (d && glyph)
        V3D_ListAddTail(d->controls, nullptr, 0, glyph);
}
// Drops the first entry for the glyph and leaves the glyph itself where it is. AddControl does not
// check for duplicates, so a glyph added twice has to be removed twice.
void TabPanel::RemoveControl(Glyph* panel, Glyph* glyph) {
    TabPanelData* d = Data(panel);
    if (!d || !d->controls)
        return;
    int32_t i = 0;
    for (const V3DLISTNODE* n = d->controls->head; n; n = n->next, ++i)
        if (n->data == glyph) {
            V3D_ListRemoveAt(d->controls, i);
            return;
        }
}
Glyph* TabPanel::GetControl(Glyph* panel, int32_t index) {
    TabPanelData* d = Data(panel);
    void* data = nullptr;
    return d && V3D_ListGetAt(d->controls, index, nullptr, &data) ? static_cast<Glyph*>(data) : nullptr;
}
// Returns -1 when there is no list, which keeps that case apart from an empty list's 0.
int32_t TabPanel::GetControlCount(Glyph* panel) {
    TabPanelData* d = Data(panel);
    return d && d->controls ? d->controls->count : -1;
}

void TabPanel::AddPage(Glyph* page, Glyph* panel, int32_t index) {
    TabPanelData* d = Data(panel);
    // An index equal to the page count appends. A page already in the list is refused, so each
    // page has at most one entry.
    if (!d || !TabPage::Data(page) || index < 0 || index > d->pages->count || IndexOfPage(d, page) >= 0)
        return;
    // The entry's name is the label as it reads now; a later SetLabel changes the button but not
    // this entry.
    char label[kTabLabelMax + 1] = {};
    Edit::GetText(TabPage::GetTabLabel(page), label, sizeof label);
    // Inserting works after an existing entry, so position 0 has no predecessor and needs the head
    // call. Index 3, for instance, inserts after entry 2.
    if (index == 0)
        V3D_ListAddHead(d->pages, label, 0, page);
    else
        V3D_ListInsertAfterIndex(d->pages, index - 1, label, 0, page);
    // The button leaves its page and joins the other tabs in the holder, where LayoutTabs places
    // them in one row.
    if (Glyph* button = TabPage::GetTabButton(page)) {
        Glyph::Detach(button);
        Put(button, Holder(panel));
    }
    TabPage::SetOwner(page, panel);
    LayoutTabs(panel);
}

void TabPanel::RemovePageAt(Glyph* panel, int32_t index) {
    TabPanelData* d = Data(panel);
    Glyph* page = GetPage(panel, index);
    if (!d || !page)
        return;
    // The page is detached and its entry dropped before it is freed, so the list never holds a
    // freed page while the tabs are laid out again.
    Glyph::Detach(page);
    V3D_ListRemoveAt(d->pages, index);
    ForgetPage(d, page);
    Glyph::Free(page);
    LayoutTabs(panel);
}

void TabPanel::RemovePage(Glyph* panel, Glyph* page) {
    TabPanelData* d = Data(panel);
    if (!d || !page)
        return;
    Glyph::Detach(page);
    const int32_t index = IndexOfPage(d, page);
    if (index < 0)
        return;
    // The tab button is the page's: it goes with it rather than staying behind unowned.
    Glyph* button = TabPage::GetTabButton(page);
    // The button was fetched above because it can only be reached through the page's data, which
    // is gone once the page is freed.
    V3D_ListRemoveAt(d->pages, index);
    ForgetPage(d, page);
    Glyph::Free(page);
    Glyph::Free(button);
    LayoutTabs(panel);
}

void TabPanel::RemoveAllPages(Glyph* panel) {
    // Each pass removes the first entry, so index 0 is always the next page, and the loop ends
    // when GetPage returns null.
    while (Glyph* page = GetPage(panel, 0))
        RemovePage(panel, page);
}
// Takes the page off the list without freeing anything: the page and its button keep their
// parents, and the page's owner field is unchanged.
void TabPanel::DetachPageAt(Glyph* panel, int32_t index) {
    TabPanelData* d = Data(panel);
    if (Glyph* page = GetPage(panel, index)) {
        // Done while the page is still at hand; the entry is removed by position afterwards.
        ForgetPage(d, page);
        V3D_ListRemoveAt(d->pages, index);
    }
}
void TabPanel::DetachPage(Glyph* panel, Glyph* page) {
    TabPanelData* d = Data(panel);
    if (!d)
        return;
    const int32_t index = IndexOfPage(d, page);
    if (index >= 0) {
        ForgetPage(d, page);
        V3D_ListRemoveAt(d->pages, index);
    }
}
void TabPanel::DetachAllPages(Glyph* panel) {
    // Index 0 is read again after each removal, as the remaining entries move down.
    while (GetPage(panel, 0))
        DetachPageAt(panel, 0);
}
Glyph* TabPanel::GetPage(Glyph* panel, int32_t index) {
    TabPanelData* d = Data(panel);
    void* data = nullptr;
    return d && V3D_ListGetAt(d->pages, index, nullptr, &data) ? static_cast<Glyph*>(data) : nullptr;
}
int32_t TabPanel::GetPageCount(Glyph* panel) {
    TabPanelData* d = Data(panel);
    return d && d->pages ? d->pages->count : -1;
}
V3DLIST* TabPanel::GetPages(Glyph* panel) {
    TabPanelData* d = Data(panel);
    return d ? d->pages : nullptr;
}
Glyph* TabPanel::GetCurrentPage(Glyph* panel) {
    TabPanelData* d = Data(panel);
    return d ? d->current : nullptr;
}

// Places the buttons from left to right in list order with a gap of one unit. Widths of 50 and 70
// put the first at 0, the second at 51 and a third at 122. A page without a button takes no room.
void TabPanel::LayoutTabs(Glyph* panel) {
    TabPanelData* d = Data(panel);
    if (!d)
        return;
    int32_t x = 0;
    for (const V3DLISTNODE* n = d->pages ? d->pages->head : nullptr; n; n = n->next) {
        Glyph* button = TabPage::GetTabButton(static_cast<Glyph*>(n->data));
        if (!button)
            continue;
        Glyph::Move(button, x, 0);
        x += button->width + 1;
    }
}
