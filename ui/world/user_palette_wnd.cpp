// The user palette window: its frame, tree and button row, the entries and categories, the placement areas, and
// Submit, Cancel and the server's answers to the batched edit requests.
#include "ui/world/user_palette_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/user_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/resource.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "net/connection.h"
#include "render/matlib.h"
#include "ui/items/item_record.h"
#include "ui/request_senders.h"

namespace {

UserPaletteWnd* g_palette = nullptr;

constexpr uint32_t kSignFlag = 0x100;
constexpr uint32_t kActiveFlag = 0x40;
constexpr uint32_t kPlacementAreaFlag = 0x100000;
constexpr int kPanelId = 3000;
constexpr const char* kAlignPictures[4] = {"ugc_left", "ugc_right", "ugc_up", "ugc_down"};
constexpr int kButtonIds[6] = {3001, 3002, 3003, 3004, 3005, 3006};
constexpr int kIconUserKind = 5;

bool Connected() {
    Connection* c = GameConnection();
    return c && c->IsOpen();
}

const char* DefinitionType(int32_t modelId) {
    const ObjectDef* def = Resource::Instance()->FindObjectDef(modelId);
    return def ? def->type : nullptr;
}

bool Finite(const UserObject* o) {
    return std::isfinite(o->Pos.x) && std::isfinite(o->Pos.y) && std::isfinite(o->Pos.z) &&
           std::isfinite(o->heading) && std::isfinite(o->pitch) && std::isfinite(o->bank);
}

PlacedObjectRecord RequestOf(const UserObject* o) {
    PlacedObjectRecord r;
    r.uid = o->uid;
    r.modelId = uint32_t(o->modelId);
    r.flags = o->flags;
    r.x = o->Pos.x;
    r.y = o->Pos.y;
    r.z = o->Pos.z;
    r.bank = o->bank;
    r.pitch = o->pitch;
    r.heading = o->heading;
    r.firstText = o->name;
    r.secondText = o->text;
    return r;
}

// The label text a sibling node sorts by: a category's name or an entry's item name.
const char* SortText(Glyph* node) {
    const intptr_t kind = Glyph::GetUserA(node);
    const intptr_t data = Glyph::GetUserB(node);
    if (!data)
        return "";
    if (kind == 1)
        return reinterpret_cast<UserPaletteCategory*>(data)->name;
    if (kind == 2) {
        auto* e = reinterpret_cast<UserPaletteEntry*>(data);
        return e->item ? e->item->name : "";
    }
    return "";
}

// Byte order; a node goes before the first sibling whose text is greater (after equal ones).
void InsertSorted(Glyph* node, Glyph* parent) {
    if (!node || !parent)
        return;
    const char* text = SortText(node);
    const int n = TreeNode::GetChildCount(parent);
    int at = n;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(SortText(TreeNode::GetChild(parent, i)), text) > 0) {
            at = i;
            break;
        }
    TreeNode::InsertChild(node, parent, at);
}

// An entry's label holds its icon: the desktop asks it whether a copy drag of the icon may begin, which it may
// while the entry has objects left.
int32_t LabelHandler(Glyph* label, GlyphMessage* m) {
    if (m && m->code == GM_DRAG_MAY_BEGIN) {
        Glyph* icon = ArgGlyph(m->args[0]);
        auto* entry = icon && icon->parent == label && Glyph::GetUserA(icon) == kIconUserKind
                          ? reinterpret_cast<UserPaletteEntry*>(Glyph::GetUserB(icon))
                          : nullptr;
        return entry && entry->count > 0 ? 1 : 0;
    }
    return GlyphClass::CallHandler(Glyph::GetClassId(label), label, m);
}

int32_t IconHandler(Glyph* icon, GlyphMessage* m) {
    if (m && m->code == GM_DRAGGED)
        return 1;
    if (m && m->code == GM_DRAG_STARTED && g_palette)
        g_palette->Deselect(nullptr);
    return GlyphClass::CallHandler(Glyph::GetClassId(icon), icon, m);
}

}  // namespace

void (*UserPaletteWnd::openSignEditor)(UserPaletteWnd*, UserObjectEdit*) = nullptr;
bool (*UserPaletteWnd::ctrlHeld)() = nullptr;
void (*UserPaletteWnd::showCursor)(bool) = nullptr;
void (*UserPaletteWnd::refreshOverhead)() = nullptr;

UserPaletteEntry::~UserPaletteEntry() = default;

std::vector<std::unique_ptr<ItemRecord>> MakeDefaultPaletteItems() {
    std::vector<std::unique_ptr<ItemRecord>> items;
    for (int32_t model = 26; model <= 126; model += 10) {
        if (!DefinitionType(model))
            continue;
        auto item = std::make_unique<ItemRecord>(0, 34);
        char name[32];
        std::snprintf(name, sizeof name, "%d", model);
        item->SetProperties(model, 0, name, 0, 0, 0, 1, 0);
        item->count = 4;
        item->value = 2;
        items.push_back(std::move(item));
    }
    return items;
}

UserPaletteWnd* UserPaletteWnd::Instance() {
    return g_palette;
}

UserPaletteWnd::UserPaletteWnd() {
    g_palette = this;
    if (!Connected())
        SetDefaultArea();
}

UserPaletteWnd::~UserPaletteWnd() {
    ClearEntries();
    DropAreaEdits();
    CurrentSnapSearch() = SnapSearch{};
    if (g_palette == this)
        g_palette = nullptr;
}

bool UserPaletteWnd::Build(Glyph* desktop, int screenWidth, int screenHeight) {
    WindowPlacement placement{};
    placement.x = (screenWidth - 300) / 2;
    placement.y = screenHeight - 300;
    placement.width = 300;
    placement.height = 500;
    if (!GameWindow::BuildFrame(this, desktop, 23, 0xE0, &placement, "User Palette"))
        return false;
    expandedArrow = V3D_MatLib_FindBitmap(Glyph::GetSkin(glyph), "scrolldownarrowover");
    collapsedArrow = V3D_MatLib_FindBitmap(Glyph::GetSkin(glyph), "scrollrightarrowover");
    Glyph* scroller = CreateControl(client, ViewCtrlClassId, 300, 500, 0, 0, -1, nullptr, nullptr, nullptr);
    treeView = Glyph::Create(TreeViewClassId, nullptr);
    if (treeView) {
        Glyph::Resize(treeView, 300, 500);
        if (scroller)
            ViewCtrl::SetView(scroller, treeView);
        treeRoot = TreeView::GetRoot(treeView);
    }
    treeView = scroller ? scroller : treeView;
    BuildAlignPanel();
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(this, &w, &h);
    LayoutPanel();
    for (auto& e : entries)
        CreateEntryNode(e.get());
    for (auto& e : entries)
        AdjustEntryCount(e.get(), 0);
    Glyph::Show(glyph, 0);
    return true;
}

void UserPaletteWnd::BuildAlignPanel() {
    alignPanel = CreateChildGlyph(GlyphClassId, client, 300, 24, 0, 0, kPanelId);
    if (!alignPanel)
        return;
    int x = 0, height = 20;
    for (int i = 0; i < 4; ++i) {
        Glyph* b = CreateControl(alignPanel, ButtonClassId, 20, 20, 0, 0, kButtonIds[i], nullptr, nullptr, nullptr);
        if (!b)
            continue;
        SetButtonPictures(b, kAlignPictures[i]);
        Glyph::SetFlag(b, GF_AUTO_REPEAT, 1);
        // 4, then 8, 12 and 16 pixels from the sum of the widths before each.
        Glyph::Move(b, x + 4 * (i + 1), 0);
        x += Glyph::GetWidth(b);
        height = std::max(height, int(Glyph::GetHeight(b)));
        alignButtons[i] = b;
    }
    int tx = x + 16 + 4;
    alignButtons[4] = CreateControl(alignPanel, ButtonClassId, 60, 20, tx, 0, kButtonIds[4], "Submit", nullptr, nullptr);
    alignButtons[5] =
        CreateControl(alignPanel, ButtonClassId, 60, 20, tx + 64, 0, kButtonIds[5], "Cancel", nullptr, nullptr);
    Glyph::Resize(alignPanel, tx + 124, height);
    GameWindow::SetMinClientSize(this, tx + 124, height + 40);
}

void UserPaletteWnd::LayoutPanel() {
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(this, &w, &h);
    const int panelHeight = alignPanel ? Glyph::GetHeight(alignPanel) : 0;
    if (treeView) {
        Glyph::Move(treeView, 0, 0);
        Glyph::Resize(treeView, w, std::max(0, h - panelHeight));
    }
    if (alignPanel) {
        Glyph::Move(alignPanel, 0, std::max(0, h - panelHeight));
        Glyph::Resize(alignPanel, w, panelHeight);
    }
}

int32_t UserPaletteWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED) {
        const int32_t r = GameWindow::OnEvent(g, message, args);
        LayoutPanel();
        return r;
    }
    // args[0] is the message's source word; the button or the tree node is the first argument after it.
    if (message == GM_CLICKED && args) {
        Glyph* control = ArgGlyph(args[1]);
        switch (control ? Glyph::GetControlId(control) : -1) {
            case 3001:
                RotateSelection(10.0f);
                return 1;
            case 3002:
                RotateSelection(-10.0f);
                return 1;
            case 3003:
                RaiseSelection(5.0f);
                return 1;
            case 3004:
                RaiseSelection(-5.0f);
                return 1;
            case 3005:
                SubmitAll();
                return 1;
            case 3006:
                CancelAll();
                return 1;
            default:
                break;
        }
    }
    if ((message == GM_TREE_EXPANDED || message == GM_TREE_COLLAPSED) && args) {
        Glyph* node = ArgGlyph(args[1]);
        if (node && Glyph::GetUserA(node) == 1) {
            Glyph* label = TreeNode::GetLabel(node);
            Glyph* arrow = label ? Glyph::FindChildById(label, 1) : nullptr;
            if (arrow)
                Picture::SetPicture(arrow, static_cast<V3DBITMAP*>(message == GM_TREE_EXPANDED ? expandedArrow
                                                                                                : collapsedArrow));
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

void UserPaletteWnd::Show(bool show, bool playSound) {
    if (show) {
        GameWindow::Show(true, playSound);
        return;
    }
    if (UserObjectEdit::modifiedCount > 0 || UserObjectEdit::newCount > 0 || UserObjectEdit::deletedCount > 0) {
        ConfirmBinding binding;
        binding.object = this;
        binding.call = [](void* object, Glyph*, uint32_t result, intptr_t) {
            static_cast<UserPaletteWnd*>(object)->OnConfirmClose(result);
        };
        confirm = ConfirmDialog(MB_YES | MB_NO, nullptr, "User Palette", "Do you wish to save your changes?",
                                &binding, 0);
        return;
    }
    Deselect(nullptr);
    GameWindow::Show(false, playSound);
}

void UserPaletteWnd::OnConfirmClose(uint32_t answer) {
    confirm = nullptr;
    if (answer == MB_YES) {
        SaveAll();
        Deselect(nullptr);
    } else if (answer == MB_NO) {
        CancelAll();
    }
    GameWindow::Show(false, true);
}

// ---- Entries --------------------------------------------------------------------------------------------------------

void UserPaletteWnd::OnDefineUserModel(int32_t modelId, int32_t count, int32_t cost, int32_t categoryId,
                                       const char* name, int32_t baseId) {
    if (modelId == 0 || baseId == 0) {
        LogPrintf(5, "Invalid userpalette entry.");
        return;
    }
    auto item = std::make_unique<ItemRecord>(0, baseId);
    item->SetProperties(modelId, 0, name ? name : "", 0, 0, 0, categoryId, 0);
    item->count = uint16_t(std::clamp(count, 0, 0xFFFF));
    item->value = cost;
    AddEntry(std::move(item));
}

UserPaletteCategory* UserPaletteWnd::FindCategory(const ItemRecord& item) {
    const char* type = DefinitionType(item.modelId & 0xFFFF);
    if (!type)
        return nullptr;
    for (auto& c : categories)
        if (strcasecmp(c->name, type) == 0)
            return c.get();
    auto c = std::make_unique<UserPaletteCategory>();
    std::snprintf(c->name, sizeof c->name, "%s", type);
    categories.push_back(std::move(c));
    return categories.back().get();
}

bool UserPaletteWnd::AddEntry(std::unique_ptr<ItemRecord> item) {
    if (!item)
        return false;
    UserPaletteCategory* category = FindCategory(*item);
    if (!category) {
        LogPrintf(5, "Invalid modeldata entry.");
        return false;
    }
    auto entry = std::make_unique<UserPaletteEntry>();
    entry->category = category;
    entry->window = this;
    entry->count = item->count;
    item->LoadIcon();
    entry->item = std::move(item);
    entries.push_back(std::move(entry));
    if (!category->node)
        CreateCategoryNode(category);
    CreateEntryNode(entries.back().get());
    AdjustEntryCount(entries.back().get(), 0);
    return true;
}

void UserPaletteWnd::LoadEntries(std::vector<std::unique_ptr<ItemRecord>> items) {
    ClearEntries();
    for (auto& item : items) {
        if (!item)
            continue;
        UserPaletteCategory* category = FindCategory(*item);
        if (!category) {
            LogPrintf(5, "Invalid modeldata entry.");
            continue;
        }
        auto entry = std::make_unique<UserPaletteEntry>();
        entry->category = category;
        entry->window = this;
        entry->count = item->count;
        item->LoadIcon();
        entry->item = std::move(item);
        entries.push_back(std::move(entry));
    }
    for (auto& c : categories)
        if (!c->node)
            CreateCategoryNode(c.get());
    for (auto& e : entries) {
        CreateEntryNode(e.get());
        AdjustEntryCount(e.get(), 0);
    }
    if (treeRoot)
        TreeNode::SetExpanded(treeRoot, 1);
}

void UserPaletteWnd::ClearEntries() {
    for (auto& e : entries) {
        if (e->node) {
            TreeNode::Detach(e->node);
            Glyph::Free(e->node);
        }
        e->node = e->icon = e->countText = nullptr;
    }
    for (auto& c : categories) {
        if (c->node) {
            TreeNode::Detach(c->node);
            Glyph::Free(c->node);
        }
        c->node = nullptr;
    }
    if (GameWorld* world = TheGameWorld())
        world->objects.ForEach([this](WorldObject* o) {
            UserObject* u = AsUserObject(o);
            if (!u || !u->PaletteEntry())
                return;
            for (auto& e : entries)
                if (e.get() == u->PaletteEntry()) {
                    u->SetPaletteEntry(nullptr);
                    break;
                }
        });
    for (auto& e : entries)
        if (e->item)
            e->item->ReleaseIcon();
    for (UserPaletteEntry*& pending : pendingEntries)
        pending = nullptr;
    entries.clear();
    categories.clear();
}

void UserPaletteWnd::CreateCategoryNode(UserPaletteCategory* category) {
    if (!treeRoot || category->node)
        return;
    Glyph* node = Glyph::Create(TreeNodeClassId, nullptr);
    if (!node)
        return;
    Glyph::SetUserA(node, 1);
    Glyph::SetUserB(node, reinterpret_cast<intptr_t>(category));
    TreeNode::SetIndent(node, 10);
    Glyph* label = Glyph::Create(GlyphClassId, nullptr);
    int arrowW = 0, arrowH = 0;
    if (label) {
        Glyph* arrow = CreateChildGlyph(PictureClassId, label, 12, 12, 0, 0, 1);
        if (arrow && collapsedArrow) {
            auto* bitmap = static_cast<V3DBITMAP*>(collapsedArrow);
            Picture::SetPicture(arrow, bitmap);
            arrowW = Glyph::GetWidth(arrow);
            arrowH = Glyph::GetHeight(arrow);
        }
        Glyph* text = String::CreateWithText(category->name);
        if (text) {
            Glyph::AppendChild(text, label);
            Glyph::Move(text, arrowW + 2, 0);
            Glyph::SetControlId(text, 2);
        }
        const int tw = text ? String::GetTextWidth(text) : 0, th = text ? String::GetTextHeight(text) : 0;
        Glyph::Resize(label, arrowW + tw + 6, std::max(arrowH, th));
        TreeNode::SetLabel(node, label);
    }
    category->node = node;
    InsertSorted(node, treeRoot);
    TreeNode::SetExpanded(node, 1);
}

void UserPaletteWnd::CreateEntryNode(UserPaletteEntry* entry) {
    if (!entry->category || !entry->category->node || entry->node)
        return;
    Glyph* node = Glyph::Create(TreeNodeClassId, nullptr);
    if (!node)
        return;
    Glyph::SetUserA(node, 2);
    Glyph::SetUserB(node, reinterpret_cast<intptr_t>(entry));
    TreeNode::SetIndent(node, 10);
    Glyph* label = Glyph::Create(GlyphClassId, nullptr);
    if (label) {
        Glyph::SetFlag(label, GF_DRAG_CONTAINER, 1);
        Glyph::SetHandlerOverride(label, LabelHandler);
        Glyph* icon = CreateChildGlyph(PictureClassId, label, 32, 32, 0, 0, 1);
        if (icon) {
            if (entry->item && entry->item->icon)
                Picture::SetPicture(icon, entry->item->icon);
            Glyph::SetUserA(icon, kIconUserKind);
            Glyph::SetUserB(icon, reinterpret_cast<intptr_t>(entry));
            Glyph::SetFlag(icon, GF_KEEP_GRAB, 0);
            Glyph::SetHandlerOverride(icon, IconHandler);
        }
        // The label buffer takes at most 127 characters of the name.
        char name[128];
        std::snprintf(name, sizeof name, "%s", entry->item ? entry->item->name : "");
        const int iconW = icon ? Glyph::GetWidth(icon) : 0;
        Glyph* text = String::CreateWithText(name);
        int w = iconW, h = icon ? Glyph::GetHeight(icon) : 0;
        if (text) {
            Glyph::AppendChild(text, label);
            Glyph::Move(text, iconW + 4, 0);
            w = std::max(w, iconW + 4 + String::GetTextWidth(text));
        }
        Glyph* count = String::CreateWithText("0");
        if (count) {
            Glyph::AppendChild(count, label);
            Glyph::Move(count, iconW + 4, text ? String::GetTextHeight(text) : 0);
            h = std::max(h, (text ? String::GetTextHeight(text) : 0) + String::GetTextHeight(count));
        }
        Glyph::Resize(label, w + 4, h);
        TreeNode::SetLabel(node, label);
        entry->icon = icon;
        entry->countText = count;
    }
    entry->node = node;
    InsertSorted(node, entry->category->node);
}

void UserPaletteWnd::AdjustEntryCount(UserPaletteEntry* entry, int delta) {
    if (!entry)
        return;
    entry->count += delta;
    if (entry->icon) {
        if (entry->count > 0) {
            Glyph::SetFlag(entry->icon, GF_COPY_DRAG | GF_DRAG_THRESHOLD, 1);
            Glyph::SetFlag(entry->icon, GF_SELF_DRAG | GF_DRAG_CONTAINER, 0);
        } else {
            Glyph::SetFlag(entry->icon, GF_COPY_DRAG | GF_DRAG_THRESHOLD, 0);
        }
    }
    if (entry->countText) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", entry->count);
        String::SetText(entry->countText, text);
    }
}

UserPaletteEntry* UserPaletteWnd::EntryOfIcon(Glyph* icon) {
    if (!icon || !g_palette || Glyph::GetUserA(icon) != kIconUserKind)
        return nullptr;
    auto* entry = reinterpret_cast<UserPaletteEntry*>(Glyph::GetUserB(icon));
    for (auto& e : g_palette->entries)
        if (e.get() == entry)
            return entry;
    return nullptr;
}

// ---- Placement areas ------------------------------------------------------------------------------------------------

void UserPaletteWnd::SetDefaultArea() {
    defaultArea_ = std::make_unique<AreaInfo>();
    defaultArea_->AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(8388608, 8388608, 0));
    DropAreaEdits();
    AddPlacementArea(defaultArea_.get());
}

void UserPaletteWnd::OnAreaInfo(AreaInfo* area) {
    DropAreaEdits();
    AddPlacementArea(area);
}

void UserPaletteWnd::DropAreaEdits() {
    GameWorld* world = TheGameWorld();
    std::vector<UserObjectEdit*> collected;
    if (world)
        for (UserObjectEdit* r : world->placedObjects) {
            UserObject* o = r->object;
            const double p[3] = {o ? o->Pos.x : 0, o ? o->Pos.y : 0, o ? o->Pos.z : 0};
            if (!o || !IsInPlacementArea(nullptr, p))
                continue;
            o->SetHighlighted(0);
            o->SetPaletteEntry(nullptr);
            if (!r->awaitingCreate)
                collected.push_back(r);
        }
    placementAreas.clear();
    for (UserObjectEdit* r : collected) {
        std::erase(selection, r);
        std::erase(released, r);
        if (pivot == r)
            pivot = nullptr;
        std::erase(world->placedObjects, r);
        UserObjectEdit::Destroy(r);
        delete r;
    }
}

bool UserPaletteWnd::AddPlacementArea(AreaInfo* area) {
    if (!area)
        return false;
    std::erase(placementAreas, area);
    placementAreas.push_back(area);
    area->BuildGrown(50.0);
    GameWorld* world = TheGameWorld();
    if (!world)
        return true;
    std::vector<UserObjectEdit*> made;
    world->objects.ForEach([&](WorldObject* o) {
        UserObject* u = AsUserObject(o);
        if (!u || u->kind != kEntityObject || !area->Contains(true, u->Pos.x, u->Pos.y, u->Pos.z) ||
            world->FindObjectEdit(u))
            return;
        made.push_back(UserObjectEdit::Create(u));
    });
    for (UserObjectEdit* r : made)
        UserObjectEdit::FindSupport(r);
    return true;
}

bool UserPaletteWnd::IsInPlacementArea(const AreaInfo* area, const double point[3]) const {
    if (area)
        return area->Contains(true, point[0], point[1], point[2]);
    for (const AreaInfo* a : placementAreas)
        if (a->Contains(true, point[0], point[1], point[2]))
            return true;
    return false;
}

// ---- Submit, cancel and the server's answers ------------------------------------------------------------------------

bool UserPaletteWnd::Commit(UserObjectEdit* r) {
    if (!r)
        return false;
    if (!Connected() || !g_palette) {
        r->ClearNew();
        r->ClearDeleted();
        r->ClearModified();
        return false;
    }
    UserObject* o = r->object;
    if (r->isNew && !r->deleted) {
        if (!o)
            return true;
        if (!Finite(o)) {
            LogPrintf(5, "Object Add refused: the pose is not a number");
            return true;
        }
        if (SendObjectAddRequest(RequestOf(o), o->GetBaseId())) {
            pendingAdds.push_back(r);
            pendingEntries.push_back(o->PaletteEntry());
            r->ClearNew();
            r->ClearModified();
            r->MarkAwaiting();
        }
        return true;
    }
    if (r->modified && !r->deleted) {
        if (!o)
            return true;
        if (!Finite(o)) {
            LogPrintf(5, "Object Update refused: the pose is not a number");
            return true;
        }
        if (SendObjectUpdateRequest((o->flags & kSignFlag) ? 27 : 25, RequestOf(o))) {
            r->ClearModified();
            r->ClearNew();
        }
        return true;
    }
    if (!r->deleted)
        return true;
    if (r->snapshot && !r->snapshot->uid.IsNull()) {
        if (SendObjectDeleteRequest(r->snapshot->uid)) {
            r->ClearNew();
            r->ClearModified();
            r->ClearDeleted();
        }
        return true;
    }
    // Never created on the server: nothing to delete there, and the record has no further use.
    if (GameWorld* world = TheGameWorld())
        std::erase(world->placedObjects, r);
    DropPending(r);
    UserObjectEdit::Destroy(r);
    delete r;
    return true;
}

void UserPaletteWnd::DropPending(UserObjectEdit* record) {
    for (size_t i = 0; i < pendingAdds.size();)
        if (pendingAdds[i] == record) {
            pendingAdds.erase(pendingAdds.begin() + long(i));
            pendingEntries.erase(pendingEntries.begin() + long(i));
        } else {
            ++i;
        }
}

void UserPaletteWnd::SaveAll() {
    Deselect(nullptr);
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    const std::vector<UserObjectEdit*> records = world->placedObjects;
    for (UserObjectEdit* r : records) {
        if (std::find(world->placedObjects.begin(), world->placedObjects.end(), r) == world->placedObjects.end())
            continue;
        Commit(r);
        if (std::find(world->placedObjects.begin(), world->placedObjects.end(), r) == world->placedObjects.end())
            continue;  // dropped by its commit
        if (UserObject* o = r->object) {
            r->savedPosition[0] = o->Pos.x;
            r->savedPosition[1] = o->Pos.y;
            r->savedPosition[2] = o->Pos.z;
            r->savedHeading = o->heading;
            r->savedPitch = o->pitch;
            r->savedBank = o->bank;
            o->SetPaletteEntry(nullptr);
        }
    }
}

void UserPaletteWnd::SubmitAll() {
    SaveAll();
    Deselect(nullptr);
}

void UserPaletteWnd::CancelAll() {
    Deselect(nullptr);
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    std::vector<UserObjectEdit*> collected;
    const std::vector<UserObjectEdit*> records = world->placedObjects;
    for (UserObjectEdit* r : records) {
        if (r->isNew)
            collected.push_back(r);
        else if (r->deleted)
            UserObjectEdit::Restore(r);
        else if (r->modified)
            UserObjectEdit::Revert(r);
    }
    for (UserObjectEdit* r : collected) {
        DropPending(r);
        std::erase(released, r);
        if (r->object)
            world->RemoveObject(r->object);
        if (std::find(world->placedObjects.begin(), world->placedObjects.end(), r) != world->placedObjects.end()) {
            std::erase(world->placedObjects, r);
            UserObjectEdit::Destroy(r);
            delete r;
        }
    }
}

bool UserPaletteWnd::OnCreateObjectResult(const UID& uid, int32_t flags) {
    if (pendingAdds.empty())
        return false;
    UserObjectEdit* r = pendingAdds.front();
    pendingAdds.erase(pendingAdds.begin());
    pendingEntries.erase(pendingEntries.begin());
    if (UserObject* o = r->object) {
        if (GameWorld* world = TheGameWorld())
            world->objects.ChangeUid(o, uid);
        else
            o->uid = uid;
        o->flags = uint32_t(flags);
        uint32_t mask = (o->flags & kSignFlag) ? 27 : 24;
        if (o->flags & kActiveFlag)
            mask |= 1;
        SendObjectUpdateRequest(mask, RequestOf(o));
    }
    r->ClearNew();
    r->ClearModified();
    r->ClearAwaiting();
    return true;
}

void UserPaletteWnd::OnCreateObjectRefused(int32_t result) {
    if (pendingAdds.empty())
        return;
    UserObjectEdit* r = pendingAdds.front();
    UserPaletteEntry* entry = pendingEntries.front();
    pendingAdds.erase(pendingAdds.begin());
    pendingEntries.erase(pendingEntries.begin());
    LogPrintf(5, "Object Add refused by the server (result %d): the placement is taken back", result);
    r->ClearAwaiting();
    // The save took the entry off the object: the count comes back here, once.
    if (entry && (!r->object || r->object->PaletteEntry() != entry))
        AdjustEntryCount(entry, +1);
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    std::erase(selection, r);
    std::erase(released, r);
    if (pivot == r)
        pivot = nullptr;
    // The object still holds its palette entry until the next save: removing it gives the count back.
    if (r->object)
        world->RemoveObject(r->object);
    if (std::find(world->placedObjects.begin(), world->placedObjects.end(), r) != world->placedObjects.end()) {
        std::erase(world->placedObjects, r);
        UserObjectEdit::Destroy(r);
        delete r;
    }
}

void UserPaletteWnd::ForgetRecords() {
    selection.clear();
    released.clear();
    pendingAdds.clear();
    pendingEntries.clear();
    pivot = nullptr;
    state = mode = axisLock = 0;
    CurrentSnapSearch() = SnapSearch{};
}
