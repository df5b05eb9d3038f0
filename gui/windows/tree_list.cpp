// TreeList: the main list and its sections (adding, removing, expanding, layout and refiltering), the category
// lists, the list messages that toggle sections, and the row filter.
#include "gui/windows/tree_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"

namespace {

// Runs a list box whose rows are foldable sections, each a title and button above one or two lists
// supplied by the caller. AddItem builds the row and its record, if wanted under a category, which
// is itself a section whose inner list holds other section rows. A selection message toggles a
// section, and the change travels from its own height to its category's and then to the main
// list's content height. Glyphs keep raw pointers to records and trees, so the shared sets of live
// ones are consulted before such a pointer is followed and updated before its target is freed.
constexpr uint32_t kListOptionsCleared = 0x100 | 0x200 | 0x400;
// Records and list keys store the index plus one, so a category carries -1 there, which is the
// value IsCategory tests.
constexpr int32_t kCategoryIndex = -2;

// The section rows every tree list made: the row filter reads a row's userB as a section record only for these.
std::unordered_set<const Glyph*>& SectionRows() {
    static std::unordered_set<const Glyph*> rows;
    return rows;
}
// The records and tree lists alive: a list's glyphs may outlive its TreeList (or the other way round), so a
// message reaching a list after its records went finds nothing rather than a freed record.
std::unordered_set<const TreeListSection*>& LiveSections() {
    static std::unordered_set<const TreeListSection*> sections;
    return sections;
}
std::unordered_set<const TreeList*>& LiveTrees() {
    static std::unordered_set<const TreeList*> trees;
    return trees;
}

// The userB value is only compared with the live records, not dereferenced, so a glyph holding
// some other number there yields null.
TreeListSection* SectionOf(const Glyph* glyph) {
    auto* s = glyph ? reinterpret_cast<TreeListSection*>(Glyph::GetUserB(glyph)) : nullptr;
    return s && LiveSections().count(s) ? s : nullptr;
}

// Inner lists are sized to their full content by LayoutSection, so scrolling is left to the main
// list.
void DisableScrollBars(Glyph* ctrl) {
    for (Glyph* bar : {ViewCtrl::GetVScrollBar(ctrl), ViewCtrl::GetHScrollBar(ctrl)}) {
        if (!bar)
            continue;
        Glyph::SetFlag(bar, GF_ENABLED, 0);
        GlyphMessage m = MakeMessage(GM_DISABLED);
        Glyph::SendMessage(bar, &m);
    }
}

// Shared by the main list and the category lists; the handler override is what lets a selection in
// either of them toggle a section.
void SetUpList(Glyph* list) {
    for (uint32_t bit : {0x100u, 0x200u, 0x400u})
        ListBox::SetOption(list, bit, 0);
    static_assert(kListOptionsCleared == 0x700);
    ListBox::SetColumnCount(list, 1);
    ListBox::SetColumnWidth(list, 0, 150);
    Glyph::SetHandlerOverride(list, TreeList::HandleListMessage);
}

// Stands for the height of every row in a plain section, whose rows are taken to be equally high.
int32_t FirstRowHeight(Glyph* list) {
    return Glyph::GetHeight(ListBox::GetRow(list, 0));
}

bool IsCategory(const TreeListSection* s) {
    return s && s->index == -1;
}

// The tree list a main list or a category list belongs to.
TreeList* OwnerOfList(Glyph* list) {
    // A category list is recognised by the record in its userB, the main list by the tree in its
    // userC. The tree pointer is looked up among the live trees before GetMainList is called on
    // it.
    if (TreeListSection* s = SectionOf(list); s && s->first == list)
        return s->owner;
    auto* tree = static_cast<TreeList*>(Glyph::GetUserC(list));
    return LiveTrees().count(tree) && tree->GetMainList() == list ? tree : nullptr;
}

// Sorts a copy, leaving the key list in insertion order. Categories, with key -1, come before
// sections of index 0 and up, and equal keys keep the order in which they were added.
std::vector<TreeListSection*> SectionsInIndexOrder(V3DLIST* sections) {
    std::vector<std::pair<int32_t, TreeListSection*>> keyed;
    for (V3DLISTNODE* n = sections ? sections->head : nullptr; n; n = n->next)
        keyed.emplace_back(n->key, static_cast<TreeListSection*>(n->data));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TreeListSection*> out;
    for (const auto& k : keyed)
        out.push_back(k.second);
    return out;
}

}  // namespace

TreeList::TreeList(Glyph* parent, int32_t width, int32_t height, int32_t x, int32_t y, int32_t controlId,
                   bool useFilter, TreeListFilter* sharedPanel) {
    // Registered before the main list exists, because OwnerOfList ignores a tree that is not in
    // this set.
    LiveTrees().insert(this);
    sections_ = V3D_KeyListCreate();
    mainList_ = CreateControl(parent, ListBoxClassId, width, height, x, y, controlId, nullptr, "none", nullptr);
    if (!mainList_)
        return;
    Glyph::SetUserC(mainList_, this);
    SetUpList(mainList_);
    ListBox::SetScrollMode(mainList_, 0);
    if (Glyph* bar = ViewCtrl::GetHScrollBar(mainList_)) {
        Glyph::SetFlag(bar, GF_ENABLED, 0);
        GlyphMessage m = MakeMessage(GM_DISABLED);
        Glyph::SendMessage(bar, &m);
    }
    Glyph::Resize(ViewCtrl::GetView(mainList_), width, height);
    if (useFilter) {
        // A shared panel belongs to another owner: this tree only adds itself to the panel's
        // sharing list, and the destructor takes it off again instead of freeing the panel.
        if (sharedPanel) {
            sharedPanel_ = true;
            filter_ = sharedPanel;
            V3D_KeyListAddTail(sharedPanel->sharing, 1, 0, this);
        } else {
            filter_ = TreeListFilter::Create(this);
        }
    }
    // Without a filter the data pointer is null and RowFilter has no controls to ask.
    ListBox::SetFilterFunc(mainList_, RowFilter, filter_, 0);
    ListBox::SetScrollMode(mainList_, 1);
}

TreeList::~TreeList() {
    // From here on a message reaching the main list finds no tree and goes to the class handler,
    // even if the glyph outlives this object.
    LiveTrees().erase(this);
    if (filter_ && !sharedPanel_)
        TreeListFilter::Free(filter_);
    else if (filter_)
        V3D_KeyListRemoveData(filter_->sharing, this);
    filter_ = nullptr;
    FreeSections();
    V3D_KeyListDestroy(sections_);
    sections_ = nullptr;
}

// Frees the records only, not their glyphs. Each leaves both sets before its delete, so a userB
// still naming it is rejected by SectionOf.
void TreeList::FreeSections() {
    for (V3DLISTNODE* n = sections_ ? sections_->head : nullptr; n; n = n->next) {
        auto* s = static_cast<TreeListSection*>(n->data);
        SectionRows().erase(s->row);
        LiveSections().erase(s);
        delete s;
    }
    V3D_KeyListClear(sections_);
}

// Wraps the caller's list, and the optional second one beside it, in a container that becomes one
// row of the main list or of a category. If a part cannot be created, the parts made here are
// freed and the caller's lists are left alone. The returned row is null on failure.
Glyph* TreeList::AddItem(bool expanded, Glyph* first, const char* title, int32_t index, Glyph* second) {
    if (!mainList_ || !first)
        return nullptr;
    Glyph* list = mainList_;
    std::string category;
    // CreateCategory comes back through this method with kCategoryIndex; excluding that index
    // keeps a category from being sorted into a category and the calls from recursing.
    if (categorise_ && index != kCategoryIndex && CategoryFor(title, &category))
        if (Glyph* c = FindOrCreateCategory(category.c_str()))
            list = c;
    ListBox::BeginUpdate(list);
    DisableScrollBars(first);
    DisableScrollBars(second);
    Glyph* container = Glyph::Create(ViewClassId, nullptr);
    Glyph* text = CreateControl(nullptr, StringClassId, 240, 16, 0, 0, -1, title ? title : "", "none", nullptr);
    Glyph* button = CreateControl(nullptr, PictureClassId, 0, 0, 0, 0, 1, "expand_up", "none", nullptr);
    auto* s = new (std::nothrow) TreeListSection{};
    if (!container || !text || !button || !s) {
        Glyph::Free(container);
        Glyph::Free(text);
        Glyph::Free(button);
        delete s;
        ListBox::EndUpdate(list);
        return nullptr;
    }
    Picture::SetColor(button, 255, 255, 255, 255);
    const int32_t d = text->height;
    // A first estimate, title plus rows: with a title of 16 and three rows of 14 an expanded
    // section gets 58. RelayoutSection below sets the final sizes for plain sections.
    const int32_t h = d + (expanded ? ListBox::GetRowCount(first) * FirstRowHeight(first) : 0);
    const int32_t W = list->width, half = W / 2;
    if (second) {
        // In a list 300 wide, half is 150 and both lists become 130 wide. The first then covers 10
        // to 140 and the second starts at 143, leaving a gap of 3.
        Glyph::Resize(first, half - 20, first->height);
        Glyph::Resize(second, half - 20, second->height);
    } else {
        Glyph::Resize(first, W, first->height);
    }
    Glyph::Resize(container, W, h);
    Glyph::Resize(first, first->width, expanded ? h : 0);
    Glyph::Move(text, 20, 0);
    Glyph::Move(first, 10, d);
    if (second)
        Glyph::Move(second, half - 7, d);
    // The inner lists are known by the section record in their userB; their option word is left as the caller set
    // it (0x800 there is the stripe phase, which a mark would flip).
    for (Glyph* part : {button, first, second, text})
        if (part)
            View::AppendChild(part, container);
    Glyph* row = ListBox::AddRow(list, {container});
    *s = TreeListSection{
        container,         text, button, row, first, second, list == mainList_ ? nullptr : list, this, index + 1,
        uint8_t(expanded), 1};
    // Every part names the record, so LayoutSection and the list handler can reach it from a glyph
    // alone.
    for (Glyph* part : {container, text, button, row, first, second})
        if (part)
            Glyph::SetUserB(part, reinterpret_cast<intptr_t>(s));
    Glyph::SetUserA(container, reinterpret_cast<intptr_t>(text));
    if (row)
        SectionRows().insert(row);
    // Must precede RelayoutSection: LayoutSection finds the record through SectionOf and would
    // return without doing anything for one not yet registered.
    LiveSections().insert(s);
    // A new category has no rows, and laying it out now would give its row height 0. It gets a
    // provisional size instead, and is laid out when a section is added to it.
    if (index == kCategoryIndex) {
        Glyph::SetUserA(first, -1);
        Glyph::SetUserA(row, -1);
        Glyph::Resize(container, 308, 100);
    } else {
        RelayoutSection(s);
    }
    ListBox::SetFilterFunc(first, RowFilter, filter_, index + 1);
    ListBox::EndUpdate(list);
    // The key is the one GetSection searches for. If the section cannot be recorded, it leaves
    // both sets before the delete, so the pointers in its glyphs lead nowhere.
    if (!row || !V3D_KeyListAddTail(sections_, index + 1, 0, s)) {
        SectionRows().erase(row);
        LiveSections().erase(s);
        delete s;
        return nullptr;
    }
    return row;
}

TreeListSection* TreeList::GetSection(int32_t index) {
    void* data = nullptr;
    return V3D_KeyListFind(index + 1, sections_, &data) >= 0 ? static_cast<TreeListSection*>(data) : nullptr;
}

namespace {
int32_t RemoveSection(TreeList* tree, V3DLIST* sections, TreeListSection* s) {
    if (!s)
        return 0;
    // The row lives in the category's list if the section has one, otherwise in the main list.
    Glyph* list = s->parentList ? s->parentList : tree->GetMainList();
    // Unregistered before the row is deleted, so messages sent while its glyphs go away no longer
    // find the record. The record itself must last until its row pointer has been used.
    SectionRows().erase(s->row);
    LiveSections().erase(s);
    ListBox::DeleteRowGlyph(list, s->row);
    V3D_KeyListRemoveData(sections, s);
    delete s;
    return 1;
}
}  // namespace

int32_t TreeList::RemoveSectionByIndex(int32_t index) {
    return RemoveSection(this, sections_, GetSection(index));
}

// Compares addresses only. Passing a category's inner list finds the category's own record.
TreeListSection* TreeList::FindSection(const Glyph* first) const {
    for (V3DLISTNODE* n = sections_ ? sections_->head : nullptr; n; n = n->next)
        if (static_cast<TreeListSection*>(n->data)->first == first)
            return static_cast<TreeListSection*>(n->data);
    return nullptr;
}

int32_t TreeList::RemoveSectionByControl(Glyph* first) {
    return RemoveSection(this, sections_, FindSection(first));
}

void TreeList::Clear() {
    // The records go after the rows; FreeSections uses their row pointers merely as set keys, so
    // it does not matter that the glyphs are gone.
    ListBox::DeleteAllRows(mainList_);
    FreeSections();
}

void TreeList::ClearSectionRows() {
    for (V3DLISTNODE* n = sections_ ? sections_->head : nullptr; n; n = n->next) {
        auto* s = static_cast<TreeListSection*>(n->data);
        // The rows of a category are sections themselves, so they stay and only the items inside
        // plain sections are removed.
        if (!IsCategory(s)) {
            ListBox::DeleteAllRows(s->first);
            ListBox::DeleteAllRows(s->second);
        }
    }
}

// Lets one inner list keep its selection while the others lose theirs; a null argument clears them
// all.
void TreeList::ClearSelection(Glyph* keep) {
    for (V3DLISTNODE* n = sections_ ? sections_->head : nullptr; n; n = n->next) {
        auto* s = static_cast<TreeListSection*>(n->data);
        for (Glyph* inner : {s->first, s->second})
            if (inner && inner != keep)
                ListBox::ClearSelection(inner);
    }
}

// Touches only sections whose state differs, categories included. Expanded is not called, so
// opening sections this way neither fills them nor asks for a refresh.
void TreeList::SetAllExpanded(bool expanded) {
    for (V3DLISTNODE* n = sections_ ? sections_->head : nullptr; n; n = n->next) {
        auto* s = static_cast<TreeListSection*>(n->data);
        if (bool(s->expanded) != expanded) {
            s->expanded = uint8_t(expanded);
            RelayoutSection(s);
        }
    }
    UpdateLayout(nullptr);
}

void TreeList::LayoutSection(Glyph* first) {
    TreeListSection* s = SectionOf(first);
    // The second list and the other parts name the same record, but only the first list identifies
    // a section here.
    if (!s || s->first != first)
        return;
    Glyph* list = s->parentList ? s->parentList : mainList_;
    ListBox::BeginUpdate(list);
    const int32_t rows = ListBox::GetRowCount(first);
    int32_t r = FirstRowHeight(first);
    // Rows of a category are sections of differing heights, so they are added up. Sections of 61,
    // 16 and 0 give 77, and with a title of 16 the expanded category is 93 high.
    if (IsCategory(s) && rows > 1) {
        r = 0;
        for (int32_t i = 0; i < rows; ++i)
            r += Glyph::GetHeight(ListBox::GetRow(first, i));
    }
    int32_t t = Glyph::GetHeight(s->title);
    const int32_t w = first->width;
    // For a plain section with three rows of 15 this is 45, so with a title of 16 the row becomes
    // 61 expanded and 16 collapsed.
    const int32_t c = !s->expanded ? 0 : IsCategory(s) ? r : rows * r;
    Glyph::Resize(s->second, w, c);
    Glyph::Resize(first, w, c);
    // A category whose sections all have height 0 drops its title too and so vanishes from the
    // list.
    if (IsCategory(s) && r == 0)
        t = 0;
    // A section without rows takes no space at all, not even for its title.
    Glyph::Resize(s->row, Glyph::GetWidth(s->row), rows == 0 ? 0 : c + t);
    Glyph::Resize(s->container, w, c + t);
    ListBox::EndUpdate(list);
}

void TreeList::RelayoutSection(TreeListSection* s) {
    if (!s)
        return;
    LayoutSection(s->first);
    for (Glyph* inner : {s->first, s->second}) {
        // Collapsed lists are both flagged as filtered and hidden; expanding undoes both.
        Glyph::SetFlag(inner, GF_FILTERED, !s->expanded);
        Glyph::Show(inner, s->expanded);
    }
    // Comes after the section's own layout, since the category's height is the sum of its rows'
    // heights.
    if (s->parentList)
        LayoutSection(s->parentList);
    Picture::SetPicture(s->button,
                        V3D_MatLib_FindBitmap(Glyph::GetSkin(s->button), s->expanded ? "collapse_up" : "expand_up"));
    Picture::SetAutoSize(s->button, 1);
}

// Recomputes the main list's scrollable height from its unfiltered rows, after the sections have
// their heights. The argument serves only as a yes or no: what is scrolled into view is the
// current selection, so a caller wanting that must not clear the selection first.
void TreeList::UpdateLayout(Glyph* keepInView) {
    Glyph* view = ViewCtrl::GetView(mainList_);
    if (!view)
        return;
    int32_t sum = 0;
    for (int32_t i = 0; i < ListBox::GetRowCount(mainList_); ++i) {
        Glyph* row = ListBox::GetRow(mainList_, i);
        TreeListSection* s = SectionRows().count(row) ? SectionOf(row) : nullptr;
        if (!Glyph::TestFlag(row, GF_FILTERED) && (!s || !s->parentList))
            sum += Glyph::GetHeight(row);
    }
    ListBox::Relayout(mainList_);
    View::SetContentHeight(view, sum);
    if (keepInView)
        ListBox::ScrollToSelection(mainList_);
    ViewCtrl::UpdateScrollBar(mainList_, 1);
    ViewCtrl::LayoutScrollBars(mainList_);
}

// With a list, refilters and lays out just that section and its category, leaving UpdateLayout to
// the caller. With null, goes through all sections and updates the main list at the end.
void TreeList::Refresh(Glyph* sectionList) {
    if (sectionList) {
        TreeListSection* s = SectionOf(sectionList);
        if (s && s->first == sectionList && ListBox::GetRowCount(sectionList) > 0) {
            ListBox::Refilter(sectionList);
            LayoutSection(sectionList);
            if (s->parentList)
                LayoutSection(s->parentList);
        }
        return;
    }
    ListBox::BeginUpdate(mainList_);
    const WindowServices& services = Services();
    for (TreeListSection* s : SectionsInIndexOrder(sections_)) {
        // Categories come first in index order and are resorted here; their heights are corrected
        // later, as each of their sections is laid out.
        if (IsCategory(s))
            ListBox::Resort(s->first);
        // Under a shared panel, only sections whose tag matches the current tab are refiltered. If
        // either hook is unset, none is skipped.
        if (sharedPanel_ && services.treeListCurrentTabTag && services.treeListSectionTag &&
            services.treeListSectionTag(this, s->first) != services.treeListCurrentTabTag(this))
            continue;
        if (ListBox::GetRowCount(s->first) == 0)
            continue;
        ListBox::Refilter(s->first);
        LayoutSection(s->first);
        if (s->parentList)
            LayoutSection(s->parentList);
    }
    UpdateLayout(nullptr);
    ListBox::EndUpdate(mainList_);
}

// Matches the title exactly, including case, and only among categories, so a plain section with
// the same title is not mistaken for one. Returns the category's inner list.
Glyph* TreeList::FindOrCreateCategory(const char* name) {
    for (V3DLISTNODE* n = sections_ ? sections_->head : nullptr; n; n = n->next) {
        auto* s = static_cast<TreeListSection*>(n->data);
        const char* title = String::GetText(s->title);
        if (IsCategory(s) && title && *title && name && std::strcmp(title, name) == 0)
            return s->first;
    }
    return CreateCategory(name);
}

Glyph* TreeList::CreateCategory(const char* title) {
    Glyph* list = CreateControl(nullptr, ListBoxClassId, 275, 16, 0, 0, -1, nullptr, "none", nullptr);
    if (!list)
        return nullptr;
    DisableScrollBars(list);
    SetUpList(list);
    if (ListBox::GetColumnCount(list) > 0)
        ListBox::SetColumnSortById(list, 0, 1);
    ListBox::SetScrollMode(list, 1);
    // A category starts collapsed. AddItem does not free the list handed to it, so it is freed
    // here on failure.
    if (!AddItem(false, list, title, kCategoryIndex)) {
        Glyph::Free(list);
        return nullptr;
    }
    return list;
}

// Called after a section was opened by selection. With a shared panel, the content switch on and
// the world entered, the section is filled and laid out at once; otherwise the owning window is
// merely asked to refresh, if it gave that hook.
void TreeList::Expanded(TreeListSection* s) {
    const WindowServices& services = Services();
    if (sharedPanel_ && services.treeListContentSwitch && services.treeListContentSwitch() && services.inWorld &&
        services.inWorld() && services.treeListFillSection) {
        services.treeListFillSection(this, s);
        Refresh(s->first);
        UpdateLayout(nullptr);
    } else if (services.treeListMarkRefresh) {
        services.treeListMarkRefresh(this);
    }
}

int32_t TreeList::HandleListMessage(Glyph* list, GlyphMessage* m) {
    TreeList* tree = OwnerOfList(list);
    if (!tree || !m)
        return GlyphClass::CallHandler(Glyph::GetClassId(list), list, m);
    // Carries a new main list width to the sections, then lets the class handler process the
    // message as well. At width 300 a single list becomes 270 wide and each of a pair 130; heights
    // stay as they are.
    if (m->code == GM_RESIZED && list == tree->mainList_) {
        for (V3DLISTNODE* n = tree->sections_ ? tree->sections_->head : nullptr; n; n = n->next) {
            auto* s = static_cast<TreeListSection*>(n->data);
            if (Glyph::IsOfClass(ListBoxClassId, s->first))
                ListBox::SetColumnWidth(s->first, tree->column_, list->width - 25);
            Glyph::Resize(s->first, s->second ? list->width / 2 - 20 : list->width - 30, Glyph::GetHeight(s->first));
        }
    } else if (m->code == GM_LIST_SELECTION && ArgGlyph(m->args[0]) == list) {
        Glyph* row = ListBox::GetRow(list, ListBox::GetSelectedIndex(list));
        TreeListSection* s = SectionRows().count(row) ? SectionOf(row) : nullptr;
        if (s && s->index != -2) {  // a section added with index -3 only loses the selection
            s->expanded = !s->expanded;
            tree->RelayoutSection(s);
            // Runs while the row is still selected, because UpdateLayout scrolls to the selection.
            tree->UpdateLayout(row);
            if (s->expanded)
                tree->Expanded(s);
        }
        // Selection serves only as a click signal here. Clearing it allows the same row to be
        // selected again and so toggled back.
        ListBox::ClearSelection(list);
        return 1;
    }
    return GlyphClass::CallHandler(Glyph::GetClassId(list), list, m);
}

// Returns 1 to hide a row and 0 to keep it. Plain section rows pass through the same controls as
// item rows, so a filter function must cope with both.
int32_t TreeList::RowFilter(Glyph* list, Glyph* row, void* data, int32_t) {
    if (SectionRows().count(row) && IsCategory(SectionOf(row)))
        return 0;  // a category's row is never hidden
    auto* filter = static_cast<TreeListFilter*>(data);
    Glyph* client = filter ? Window::GetClient(filter->panel) : nullptr;
    bool active = true;
    for (int32_t i = 0; i < Glyph::GetChildCount(client); ++i) {
        Glyph* control = Glyph::GetChild(client, i);
        // The filter function sits in the control's userB; controls without one, such as captions,
        // take no part.
        auto fn = reinterpret_cast<TreeListFilterFn>(Glyph::GetUserB(control));
        if (!fn)
            continue;
        // An unchecked box or an empty edit field switches its filter off.
        if (Glyph::IsOfClass(CheckBoxClassId, control))
            active = CheckBox::IsChecked(control) != 0;
        else if (Glyph::IsOfClass(SLEditClassId, control))
            active = MLEdit::GetTextLength(control) > 0;
        if (!active)
            continue;
        const int32_t answer = fn(row, 0, list);
        // An answer of 1 or a negative one hides the row at once, while 0 or anything from 2 up
        // moves on to the next control. A row therefore stays only if no active control rejects
        // it.
        if (answer < 2 && answer != 0)
            return 1;
    }
    return 0;
}
