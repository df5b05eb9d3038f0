// Dock: the item list, the wrapping grid layout and the dock's skin and resize handling.
#include "gui/widgets/dock.h"

#include <vector>

#include "core/list.h"
#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"

namespace {

// The listed items in order (a copy: freeing or moving them may send messages that reach the dock).
std::vector<Glyph*> Items(const DockData* d) {
    std::vector<Glyph*> out;
    if (d && d->items)
        for (const V3DLISTNODE* n = d->items->head; n; n = n->next)
            out.push_back(static_cast<Glyph*>(n->data));
    return out;
}

bool Listed(const DockData* d, const Glyph* item) {
    for (const V3DLISTNODE* n = d->items->head; n; n = n->next)
        if (n->data == item)
            return true;
    return false;
}

// Every change of the item list lays the dock out again through a resize to its own width.
void Relayout(Glyph* dock) {
    Glyph::Resize(dock, dock->width, 0);
}

int32_t ControlHandles(Glyph* dock, GlyphMessage* m) {
    return Control::HandleMessage(dock, m);
}

// The items no cell holds (the layout leaves the ones past its grid outside every tree) belong to nobody else:
// they are freed with the dock. The list is emptied so that nothing reads it while the children go.
void FreeLooseItems(DockData* d) {
    for (Glyph* item : Items(d))
        if (!Glyph::GetParent(item))
            Glyph::Free(item);
    V3D_ListClear(d->items);
}

}  // namespace

int32_t Dock::GetClassId() {
    return DockClassId;
}
int32_t Dock::OwnDataSize() {
    return int32_t(sizeof(DockData));
}
DockData* Dock::Data(const Glyph* dock) {
    return static_cast<DockData*>(Glyph::GetClassData(dock, DockClassId));
}

int32_t Dock::Init(Glyph* dock, Glyph* source) {
    DockData* d = Data(dock);
    if (!d)
        return 0;
    d->items = V3D_ListCreate();
    if (!d->items)
        return 0;
    Glyph* client = Window::GetClient(dock);
    if (const DockData* t = Data(source)) {
        // The copy's grid sits where the template's does; its items are the first child of each cell in order.
        d->grid = Glyph::GetChild(client, Glyph::IndexOfChild(Window::GetClient(source), t->grid));
        const int32_t columns = GridView::GetColumnCount(d->grid), rows = GridView::GetRowCount(d->grid);
        for (int32_t i = 0; columns > 0 && i < columns * rows; ++i)
            if (Glyph* item = Glyph::GetChild(GridView::GetCell(d->grid, i % columns, i / columns), 0))
                V3D_ListAddTail(d->items, nullptr, 0, item);
        return 1;
    }
    d->grid = Glyph::Create(GridViewClassId, nullptr);
    if (d->grid) {
        Glyph::AppendChild(d->grid, client ? client : dock);
        Glyph::Move(d->grid, 0, 0);
    }
    return 1;
}

void Dock::Destroy(Glyph* dock) {
    DockData* d = Data(dock);
    if (!d)
        return;
    V3D_ListDestroy(d->items);
    d->items = nullptr;
    d->grid = nullptr;
}

int32_t Dock::HandleMessage(Glyph* dock, GlyphMessage* m) {
    DockData* d = Data(dock);
    if (!d || !m)
        return ControlHandles(dock, m);
    switch (m->code) {
        case GM_RESIZE_REQUEST: {
            auto* w = reinterpret_cast<int32_t*>(m->args[0]);
            auto* h = reinterpret_cast<int32_t*>(m->args[1]);
            GlyphWatch watch(dock);
            ControlHandles(dock, m);
            if (!watch || !w || !h)
                return 1;
            const int32_t inner = *w - Frame::GetLeftWidth(dock) - Frame::GetRightWidth(dock);
            const int32_t content = Layout(dock, inner);
            if (!watch)
                return 1;
            *h = content + Frame::GetTopHeight(dock) + Frame::GetBottomHeight(dock);
            ControlHandles(dock, m);
            return 1;
        }
        case GM_SKIN_CHANGED: {
            // The width keeps the content's inner width: the dock grows or shrinks only by the change of its
            // side borders, so that repeated skin changes do not widen it each time.
            const int32_t inner = dock->width - Frame::GetLeftWidth(dock) - Frame::GetRightWidth(dock);
            GlyphWatch watch(dock);
            Frame::SetSkin(dock, dock->skin, "dock");
            if (!watch)
                return 1;
            Picture::SetPicture(Window::GetClient(dock),
                                dock->skin ? V3D_MatLib_FindBitmap(dock->skin, "dockbg") : nullptr);
            if (dock->width >= 0)
                Glyph::Resize(dock, inner + Frame::GetLeftWidth(dock) + Frame::GetRightWidth(dock),
                              Frame::GetTopHeight(dock) + Frame::GetBottomHeight(dock));
            return 1;
        }
        case GM_DESTROYING:
            FreeLooseItems(d);
            return ControlHandles(dock, m);
        default:
            return ControlHandles(dock, m);
    }
}

void Dock::InsertItem(Glyph* dock, Glyph* item, int32_t index) {
    DockData* d = Data(dock);
    if (!d || !d->items || !item || index < 0 || index > d->items->count)
        return;
    // A listed item would be placed (and freed) twice; one that holds the dock cannot go into its own grid.
    if (Listed(d, item) || item == dock || Glyph::IsDescendantOf(dock, item))
        return;
    const V3DLISTNODE* added = index == 0 ? V3D_ListAddHead(d->items, nullptr, 0, item)
                                          : V3D_ListInsertAfterIndex(d->items, index - 1, nullptr, 0, item);
    if (added)
        Relayout(dock);
}

Glyph* Dock::DetachItemAt(Glyph* dock, int32_t index) {
    Glyph* item = GetItem(dock, index);
    if (!item)
        return nullptr;
    Glyph::Detach(item);
    DockData* d = Data(dock);
    if (!d)
        return item;
    V3D_ListRemoveAt(d->items, index);
    Relayout(dock);
    return item;
}

void Dock::RemoveItemAt(Glyph* dock, int32_t index) {
    Glyph* item = GetItem(dock, index);
    if (!item)
        return;
    Glyph::Detach(item);
    DockData* d = Data(dock);
    if (!d)
        return;
    V3D_ListRemoveAt(d->items, index);
    Glyph::Free(item);
    Relayout(dock);
}

Glyph* Dock::GetItem(Glyph* dock, int32_t index) {
    DockData* d = Data(dock);
    if (!d || !d->items || index < 0 || index >= d->items->count)
        return nullptr;
    void* data = nullptr;
    V3D_ListGetAt(d->items, index, nullptr, &data);
    return static_cast<Glyph*>(data);
}

int32_t Dock::GetItemCount(Glyph* dock) {
    DockData* d = Data(dock);
    if (!d)
        return -1;
    return d->items ? d->items->count : 0;
}

int32_t Dock::Layout(Glyph* dock, int32_t width) {
    DockData* d = Data(dock);
    Glyph* grid = d ? d->grid : nullptr;
    if (!GridView::Data(grid))
        return 0;
    // Every cell gives its items back (they are placed again below).
    for (int32_t r = 0; r < GridView::GetRowCount(grid); ++r)
        for (int32_t c = 0; c < GridView::GetColumnCount(grid); ++c)
            if (Glyph* cell = GridView::GetCell(grid, c, r); View::Data(cell))
                Glyph::RemoveAllChildren(cell);

    // The shape: as many columns as the first row holds (at least 1), as many rows as the flow needs. An item fits
    // while its right edge stays strictly inside the width.
    const std::vector<Glyph*> items = Items(d);
    int64_t run = 0;
    int32_t columns = 0, rows = 0;
    for (const Glyph* item : items) {
        const int32_t w = item->width;
        if (w + run < width) {
            run += w;
            rows = rows < 1 ? 1 : rows;
            if (rows < 2)
                ++columns;
        } else {
            if (columns == 0)
                columns = 1;
            ++rows;
            run = w;
        }
    }
    GridView::SetSize(grid, columns, rows);
    for (int32_t r = 0; r < rows; ++r)
        GridView::SetRowHeight(grid, r, 0);
    for (int32_t c = 0; c < columns; ++c)
        GridView::SetColumnWidth(grid, c, 0);

    const int32_t padding = GridView::GetCellPadding(grid);
    for (size_t i = 0; i < items.size(); ++i) {
        Glyph* item = items[i];
        const int32_t c = columns > 0 ? int32_t(i) % columns : 0;
        const int32_t r = columns > 0 ? int32_t(i) / columns : 0;
        Glyph* cell = GridView::GetCell(grid, c, r);
        // Items past the grid stay in no cell (and in no tree): the dock frees them with itself.
        if (View::Data(cell))
            Glyph::AppendChild(item, cell);
        Glyph::Move(item, 0, 0);
        if (!cell)
            continue;
        if (GridView::GetColumnWidth(grid, c) < item->width)
            GridView::SetColumnWidth(grid, c, item->width);
        if (item->height > Glyph::GetHeight(GridView::GetCell(grid, 0, r)) + 2 * padding)
            GridView::SetRowHeight(grid, r, item->height);
    }
    int32_t contentHeight = 0;
    View::GetContentExtent(grid, nullptr, nullptr, nullptr, &contentHeight);
    View::FitToContent(grid);
    return contentHeight;
}
