// The placement editor's start-up wiring: the user palette as the UI manager's window, its entries and areas, the
// user objects of the loader, the world's input while the palette is shown, the object popup and action 55.
#include "app/placement_wiring.h"

#include <algorithm>
#include <cmath>

#include "app/app_services.h"
#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/user_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/visibility/v3d_view.h"
#include "ui/items/item_record.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/world/user_palette_wnd.h"

namespace {

// Joins the one UserPaletteWnd to the rest of the program by filling tables of function pointers
// that the UI, world input, camera and loader call. The handlers look the palette up anew on each
// call, so they do nothing much while none exists. A dropped icon is turned into a world pick,
// tested against the palette's rules and sent to the resource manager as an add request; saved
// snapshots are sent the same way. The loader's hook then builds the UserObject from the pointers
// it is handed. The current placement area is kept here, outside the palette, so it can be set
// before the window is made.
constexpr int kVkControl = 0x11;
// Serves both the pick ray and the camera's placementRange link, so a change here alters both.
constexpr float kPickRange = 10000.0f;
// Index of the placed object's menu in the desktop's popupChoice and popupClosed tables; both
// slots must use the same one.
constexpr int kPopupKind = 13;

// The world's area that allows user objects (the world keeps it; null: none).
AreaInfo* g_placementArea = nullptr;

// May be null, so callers test it and don't keep the pointer from one call to the next.
UserPaletteWnd* Palette() {
    return UserPaletteWnd::Instance();
}

bool PaletteVisible() {
    UserPaletteWnd* p = Palette();
    return p && GameWindow::IsVisible(p);
}

// The link itself may be unfilled; that and a link returning no camera both give null.
V3DCAMERA* View() {
    return CameraLink().view ? CameraLink().view() : nullptr;
}

// The world under a window point: a ray from the camera through the pixel, tested against models, terrain and
// interiors. False when nothing lies within range.
bool PickWorld(int x, int y, WorldPick* out) {
    GameWorld* world = TheGameWorld();
    V3DCAMERA* camera = View();
    if (!world || !world->scene || !camera)
        return false;
    float origin[3], direction[3];
    if (!V3D_GetPickRay(origin, direction, camera, x, y))
        return false;
    double from[3], to[3];
    for (int i = 0; i < 3; ++i) {
        // With doublePos set the ray's origin is relative to the camera's double position, which
        // has to be added back: an origin of 1.5 with posD 50000 gives 50001.5. The sum is made in
        // double to keep small offsets far from the world's origin.
        from[i] = double(origin[i]) + (camera->doublePos ? camera->posD[i] : 0.0);
        // From height 120 with direction (0, 0, -1) the segment ends at -9880.
        to[i] = from[i] + double(direction[i]) * kPickRange;
    }
    const char* surface = nullptr;
    float distance = 0;
    out->x = x;
    out->y = y;
    // Cleared first because the result depends on it: a hit that names no object is reported as a
    // miss. The pixel and other fields may already be written then, so callers use the pick only
    // on true.
    out->object = nullptr;
    if (!V3D_PickSegment(world->scene, from, to, &out->point[0], &out->point[1], &out->point[2], &distance,
                         out->normal, &surface, &out->object,
                         V3D_PICKSEG_TERRAIN | V3D_PICKSEG_MODELS | V3D_PICKSEG_INTERIORS))
        return false;
    return out->object != nullptr;
}

// Takes the pointer's position at the time of the call, which may differ from where the button
// went down.
bool PointerPick(WorldPick* out) {
    int x = 0, y = 0;
    wnd::GetCursorPosition(&x, &y);
    return PickWorld(x, y, out);
}

// The palette icon dropped into the world: the pick is stored in the entry and the object is made from it.
void DropObjectIcon(Glyph* icon, int x, int y) {
    // Not tested for null here: the dropObjectIcon link calls this only when a palette exists.
    UserPaletteWnd* palette = Palette();
    WorldPick pick;
    if (!PickWorld(x, y, &pick)) {
        ConfirmDialog(MB_OK, nullptr, "User Palette", "Invalid location for object placement", nullptr, 0);
        return;
    }
    UserPaletteEntry* entry = UserPaletteWnd::EntryOfIcon(icon);
    // An entry whose count has run down to zero is refused like an icon with no entry.
    if (!entry || !entry->item || entry->count <= 0) {
        ConfirmDialog(MB_OK, nullptr, "User Palette", "Invalid object placed", nullptr, 0);
        return;
    }
    if (!palette->IsInPlacementArea(nullptr, pick.point)) {
        ConfirmDialog(MB_OK, nullptr, "User Palette", "Area not valid for object placement", nullptr, 0);
        return;
    }
    // The pick must be in the entry before the request goes out, because alignToDrop later gets
    // only the entry and the record and reads the surface from here. Another drop of the same
    // entry overwrites it.
    entry->drop = pick;
    entry->hasDrop = true;
    ObjectAddRequest r;
    r.name = "";
    // Only the low 16 bits are the model here: 0x00030045 is sent as 0x0045.
    r.modelId = entry->item->modelId & 0xFFFF;
    for (int i = 0; i < 3; ++i)
        r.position[i] = pick.point[i];
    r.text = "";
    r.placed = true;
    r.placedOwner = entry;
    // The UID is left blank, as the object has no identity yet; PlacementObjectCreated brings one
    // with the answer.
    ResourceMgr::Instance()->AddObject(UID{}, r);
}

// Unlike a fresh drop, the object keeps its saved UID, angles and text, and carries its edit
// record in place of a palette entry.
void AddSnapshotObject(const UserObjectSnapshot& s, UserObjectEdit* record) {
    ObjectAddRequest r;
    r.value = s.creationValue;
    r.name = s.name;
    r.flags = s.flags;
    r.modelId = s.modelId;
    for (int i = 0; i < 3; ++i)
        r.position[i] = s.position[i];
    r.orientation[0] = s.heading;
    r.orientation[1] = s.pitch;
    r.orientation[2] = s.bank;
    r.text = s.text;
    r.extra = s.extraValue;
    r.placed = true;
    r.placedData = record;
    ResourceMgr::Instance()->AddObject(s.uid, r);
}

// The object a popup of kind 13 was opened for, if it is still in the world.
WorldObject* LiveObject(intptr_t target) {
    // The target is only compared as a number and not dereferenced, so the address of an object
    // that has left the world gives null instead of a bad read.
    GameWorld* world = TheGameWorld();
    WorldObject* found = nullptr;
    if (world && target)
        world->objects.ForEach([&](WorldObject* o) {
            if (reinterpret_cast<intptr_t>(o) == target)
                found = o;
        });
    return found;
}

GameWindow* MakePalette(const UiWindowRequest&) {
    auto* w = new UserPaletteWnd;
    int width = 800, height = 600;
    UiShellCall::ScreenSize(&width, &height);
    // A palette that can't be built is deleted here, and the UI gets null.
    if (!w->Build(UiShellCall::Desktop(), width, height)) {
        delete w;
        return nullptr;
    }
    // An area announced before the palette existed was only stored, so it is handed over now.
    if (g_placementArea)
        w->OnAreaInfo(g_placementArea);
    return w;
}

void FillUserObjectLinks() {
    UserObjectLinks& l = UserObjectLink();
    l.adjustEntryCount = [](UserPaletteEntry* entry, int delta) {
        if (UserPaletteWnd* p = Palette())
            p->AdjustEntryCount(entry, delta);
    };
    // 0 stands for a missing entry or one without an item.
    l.entryBaseId = [](const UserPaletteEntry* entry) -> uint32_t {
        return entry && entry->item ? uint32_t(entry->item->baseId) : 0;
    };
    l.deselectAll = [] {
        if (UserPaletteWnd* p = Palette())
            p->Deselect(nullptr);
    };
    // Uses the pick that DropObjectIcon stored; without one the record is left as it is.
    l.alignToDrop = [](UserPaletteEntry* entry, UserObjectEdit* record) {
        UserPaletteWnd* p = Palette();
        if (p && entry && entry->hasDrop)
            p->AlignToSurface(entry->drop.object, entry->drop.point, entry->drop.normal, record);
    };
    l.openSignEditor = [](UserObjectEdit* record) {
        if (UserPaletteWnd* p = Palette())
            p->OpenSignEditor(record);
    };
    l.cameraHeading = []() -> float {
        V3DCAMERA* camera = View();
        return camera ? camera->angles[0] : 0.0f;
    };
    // The string belongs to the definition, so the caller must not free it; null means the model
    // is unknown.
    l.definitionType = [](int32_t modelId) -> const char* {
        const ObjectDef* def = Resource::Instance()->FindObjectDef(modelId);
        return def ? def->type : nullptr;
    };
    l.addObject = AddSnapshotObject;
    l.recordsCleared = [] {
        if (UserPaletteWnd* p = Palette()) {
            // The selection goes first, while the palette still has the record it may refer to;
            // records, areas and entries follow.
            p->Deselect(nullptr);
            p->ForgetRecords();
            p->placementAreas.clear();
            p->ClearEntries();
        }
    };
}

void FillWorldInput() {
    WorldUiLinks& w = WorldUiLink();
    w.placementVisible = PaletteVisible;
    w.cancelPlacement = [] {
        if (UserPaletteWnd* p = Palette())
            p->Deselect(nullptr);
    };
    w.placeObject = []() -> bool {
        UserPaletteWnd* p = Palette();
        WorldPick pick;
        // The order matters: the ray is cast only when there is a palette, and the palette sees
        // the press only with a filled pick.
        if (!p || !PointerPick(&pick) || !p->OnMouseDown(&pick))
            return false;
        // The world answers a press a frame late, after the frame's events: a quick click's release has already
        // passed (and found nothing to release). Left pressed, the selection would follow the pointer with the
        // button up and the next release anywhere (a window's button) would be taken as the drag's end.
        if (p->state == 2 && !(wnd::GetAsyncKeyStateIfActive(wnd::VK_LBUTTON) & 0x8000))
            p->OnMouseUp();
        return true;
    };
    w.placedObjectMenu = [](WorldObject* object, int x, int y) {
        GameWorld* world = TheGameWorld();
        UserPaletteWnd* p = Palette();
        // Only objects with an edit record in the world get the menu.
        if (p && world && world->FindObjectEdit(object))
            p->ShowObjectMenu(object, x, y);
    };
    w.dropObjectIcon = [](Glyph* icon, int x, int y) {
        if (Palette())
            DropObjectIcon(icon, x, y);
    };
    CameraLink().placementRange = [] { return kPickRange; };

    DesktopWorldLinks& d = DesktopWorld();
    d.placementKey = [](int key) {
        UserPaletteWnd* p = Palette();
        // Other keys are turned away before the palette sees them, and true is returned only if it
        // used the key.
        return p && (key == 27 || key == 46) && p->OnKey(key);
    };
    d.placementMove = [](int x, int y) {
        UserPaletteWnd* p = Palette();
        // The cheap tests come before the ray, so plain pointer movement outside states 2 and 3
        // costs no scene query.
        if (!p || !PaletteVisible() || (p->state != 2 && p->state != 3))
            return false;
        WorldPick pick;
        if (!PickWorld(x, y, &pick))
            return false;
        // The high bit tells whether Control is down at this moment.
        return p->OnMouseMove(&pick, (wnd::GetAsyncKeyStateIfActive(kVkControl) & 0x8000) != 0);
    };
    // Needs neither a pick nor a visible palette, so a drag can end wherever the button comes up.
    d.placementRelease = [](int, int) {
        UserPaletteWnd* p = Palette();
        return p && p->OnMouseUp();
    };
    d.popupChoice[kPopupKind] = [](intptr_t target, int32_t choice) {
        UserPaletteWnd* p = Palette();
        // The object may have gone while its popup was open, so the choice is dropped unless it is
        // still found.
        WorldObject* object = LiveObject(target);
        return p && object && p->OnObjectCommand(object, choice);
    };
    d.popupClosed[kPopupKind] = [](intptr_t) {};
    UserPaletteWnd::showCursor = [](bool show) { wnd::ShowMouseCursor(show); };
}

void FillPaletteRequests() {
    UiRequestLinks& l = UiRequestLink();
    // The palette shows no number of its own; the opener's value has nowhere to go.
    l.paletteSetNumber = [](GameWindow*, int32_t) {};
    l.paletteFillBuiltIn = [](GameWindow* window) {
        if (auto* p = dynamic_cast<UserPaletteWnd*>(window))
            p->LoadEntries(MakeDefaultPaletteItems());
    };
    l.paletteTakeAreaObjects = [](GameWindow* window) {
        auto* p = dynamic_cast<UserPaletteWnd*>(window);
        if (p && g_placementArea) {
            // The old edits are dropped before the area is added; the other way round could
            // discard what the adding brings in.
            p->DropAreaEdits();
            p->AddPlacementArea(g_placementArea);
        }
    };
    l.paletteEmpty = [](GameWindow* window) {
        if (auto* p = dynamic_cast<UserPaletteWnd*>(window))
            p->ClearEntries();
    };
    l.paletteDefineModel = [](int32_t modelId, int32_t count, int32_t cost, int32_t categoryId, const char* name,
                              int32_t baseId) {
        if (UserPaletteWnd* p = Palette())
            p->OnDefineUserModel(modelId, count, cost, categoryId, name, baseId);
    };
    l.areaAllowsUserObjects = [] { return g_placementArea != nullptr; };
    Areas().setPlacementArea = [](AreaInfo* area) {
        // Stored before the palette test so that MakePalette can pick it up later. The pointer is
        // borrowed and must stay valid until another area or null replaces it.
        g_placementArea = area;
        UserPaletteWnd* p = Palette();
        if (!p)
            return;
        if (area)
            p->OnAreaInfo(area);
        else
            p->DropAreaEdits();
    };
    LoaderHookTable().createPlacedObject = [](const UID& uid, int32_t kind, const void* data,
                                              const void* owner) -> WorldObject* {
        if (kind != kEntityObject)
            return nullptr;
        // The casts are unchecked: data must be the request's placedData and owner its
        // placedOwner, with exactly these types. A drop sets only the owner, a snapshot only the
        // data. The caller receives the new object.
        auto* record = static_cast<UserObjectEdit*>(const_cast<void*>(data));
        auto* entry = static_cast<UserPaletteEntry*>(const_cast<void*>(owner));
        return new UserObject(record, uid, entry);
    };
}

}  // namespace

// An answer that arrives when there is no palette is ignored.
void PlacementObjectCreated(const UID& uid, int32_t flags) {
    if (UserPaletteWnd* p = Palette())
        p->OnCreateObjectResult(uid, flags);
}

void PlacementObjectRefused(int32_t result) {
    if (UserPaletteWnd* p = Palette())
        p->OnCreateObjectRefused(result);
}

// Only stores functions and makes no window, so it can run before the UI manager, world or camera
// exist.
void RegisterPlacementWiring() {
    UiWindows().SetFactory(UiWin::kUserPalette, MakePalette);
    FillUserObjectLinks();
    FillWorldInput();
    FillPaletteRequests();
}

void AddPlacementActionHandlers(ActionHandlers& h) {
    h.ActionToggleUserPaletteWnd = [] {
        UIMgr* ui = TheUIMgr();
        if (!ui)
            return;
        // A palette not yet made counts as hidden, so the first press asks for it to be shown.
        ShowUserPalette(ui, !PaletteVisible());
    };
}
