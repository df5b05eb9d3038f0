// The shell's wiring of the items: the record operations, and the short item definitions (message 2059) as the
// templates the recipes and the world objects name.
#include "app/item_hooks.h"

#include <algorithm>
#include <cmath>

#include "app/app_object.h"
#include "app/desktop_local.h"
#include "app/owner_hooks.h"
#include "app/strings.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/string.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "ui/character/attributes_wnd.h"
#include "ui/definitions.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/tooltip_lines.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/world/user_palette_wnd.h"

namespace {

const ItemDefinitionShort* Template(int32_t templateId) {
    const UIMgr* ui = TheUIMgr();
    return ui ? ui->FindItemDefinition(templateId) : nullptr;
}

// Record flags the world drop tests: the item cannot be traded or dropped, cannot be destroyed; precious.
constexpr uint32_t kNoTradeOrDrop = 0x1 | 0x2;
constexpr uint32_t kNoDestroy = 0x8;

void RefuseItem(uint32_t verbString) {
    if (UIMgr* ui = TheUIMgr())
        ui->ShowMessage(0, 0, GetStringResource(1003, verbString), 3);
}

// Asks to destroy count of the item (0: the whole stack); refused for items that cannot be destroyed.
void DestroyFromWorldDrop(const ItemRecord& item, uint32_t count) {
    if ((item.properties & kNoDestroy) || (item.stateFlags & kStatePrecious)) {
        RefuseItem(105);  // "Destroy"
        return;
    }
    const bool whole = count == item.count;
    SendDestroyItem(item.name, uint32_t(item.itemId), whole ? 0 : count, 255, true, whole);
}

// A slot's item dropped on the ground waits for the scene's answer to the pick under the drop point (the next drawn
// frame gives it); a drop that gets no answer at its point within a few frames goes down without a target.
struct PendingGroundDrop {
    bool pending = false;
    uint32_t itemId = 0, count = 0;
    int x = 0, y = 0;
    int framesLeft = 0;
};
PendingGroundDrop g_groundDrop;
constexpr float kGroundDropPickRange = 10000.0f;
constexpr int kGroundDropFrames = 3;

// The drop is sent: with the world object under the drop point and the hit point when the pick reached one.
void SendGroundDrop(const V3DPICKRECORD* pick) {
    g_groundDrop.pending = false;
    auto* object = pick ? static_cast<V3DOBJECT*>(pick->hitObject) : nullptr;
    const auto* owner = object && object->kind == V3D_OBJ_MODEL
                            ? reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object))
                            : nullptr;
    if (owner && owner->kind == kEntityObject)
        SendDropItem(g_groundDrop.itemId, g_groundDrop.count, owner->uid, pick->hitPoint);
    else
        SendDropItem(g_groundDrop.itemId, g_groundDrop.count, UID{}, nullptr);
}

// Once a frame after the drawing: the waiting drop goes out when the scene answered its pick (the answer of another
// point, or none in time, drops it without a target).
void ResolveGroundDrop() {
    if (!g_groundDrop.pending)
        return;
    GameWorld* world = TheGameWorld();
    if (!world || !world->scene) {
        SendGroundDrop(nullptr);
        return;
    }
    if (world->scene->pickWord & 1) {
        if (--g_groundDrop.framesLeft <= 0)
            SendGroundDrop(nullptr);
        return;
    }
    V3DPICKRECORD pick{};
    V3D_GetPickResult(world->scene, &pick);
    const bool ours = pick.x == g_groundDrop.x && pick.y == g_groundDrop.y;
    SendGroundDrop(ours ? &pick : nullptr);
}

// An item dropped onto the world: an item control (kind 2) is offered for destruction; a slot's item (kind 6) is
// dropped on the ground (the split count when one is held back) or, without ground drops, offered for destruction.
int DropItemOnWorld(int kind, Glyph* control, int x, int y) {
    ItemSlot* slot = ItemSlot::FromIcon(control);
    if (!slot || slot->record.baseId == 0)
        return 0;
    const ItemRecord& item = slot->record;
    if (kind == 2) {
        DestroyFromWorldDrop(item, item.count);
        return 0;
    }
    auto* draggable = dynamic_cast<DraggableItemSlot*>(slot);
    if (!draggable)
        return 0;
    const bool split = draggable->splitPending != 0;
    const uint32_t count = split ? draggable->splitAmount : item.count;
    AppObject* app = GetAppObject();
    if (!app || !app->options[kOptionGroundDrops]) {
        DestroyFromWorldDrop(item, count);
        return 0;
    }
    if (item.properties & kNoTradeOrDrop) {
        RefuseItem(104);  // "Drop"
        return 0;
    }
    // A drop still waiting for its pick goes down where it is.
    if (g_groundDrop.pending)
        SendGroundDrop(nullptr);
    g_groundDrop = {true, uint32_t(item.itemId), split ? count : 0, x, y, kGroundDropFrames};
    GameWorld* world = TheGameWorld();
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (world && world->scene && camera)
        V3D_RequestPick(x, y, kGroundDropPickRange, world->scene, camera, 0);
    else
        SendGroundDrop(nullptr);
    return 1;
}

// A tooltip line's text as a String lays it out: its width, or its height wrapped at a width.
int32_t MeasureText(const char* text, int32_t wrapWidth) {
    Glyph* s = String::CreateWithText(text);
    if (!s)
        return wrapWidth > 0 ? 18 : 0;
    if (wrapWidth > 0) {
        String::SetWordWrap(s, 1);
        Glyph::Resize(s, wrapWidth, 18);
    }
    const int32_t size = wrapWidth > 0 ? String::GetTextHeight(s) : String::GetTextWidth(s);
    Glyph::Free(s);
    return size;
}

// The local player's privileged flag: the tooltip shows the item's ids.
constexpr uint32_t kTooltipPrivilegedFlag = 0x400;
constexpr int32_t kTooltipLevelAttribute = 31;

// An attribute's base value (its value less the bonus part) as the attributes window last got it from the server;
// the player's stored value for an attribute the window does not keep.
int32_t AttributeBase(int32_t id) {
    if (const AttributesWnd* w = AttributesWnd::Current())
        if (auto it = w->work.find(id); it != w->work.end() && it->second.known)
            return it->second.base;
    return local_player::Attribute(id);
}

void FillTooltipSources(TooltipSources* s) {
    s->dataVersion = ServerDataVersion();
    AppObject* app = GetAppObject();
    s->groundDrops = app && app->options[kOptionGroundDrops];
    s->debugIds = (local_player::StateFlags() & kTooltipPrivilegedFlag) != 0;
    s->playerLevel = local_player::Attribute(kTooltipLevelAttribute);
    s->knowsKnowledge = [](int32_t id) { return FindKnowledge(TheUIMgr(), id) != nullptr; };
    s->ammoTypeName = [](int32_t id) -> const char* {
        const UIMgr* ui = TheUIMgr();
        const char* name = ui ? ui->ammunition.Find(id) : nullptr;
        return name && !name[0] ? "_@@_" : name;
    };
    s->attributeName = [](int32_t id) -> const char* {
        UIMgr* ui = TheUIMgr();
        return FindAttributeDefinition(ui, id) ? AttributeDisplayName(ui, id) : nullptr;
    };
    s->attributeBase = AttributeBase;
    s->playerName = [](const UID& uid) { return LookupPlayerName(TheUIMgr(), uid); };
    s->customColour = [](int32_t index, uint8_t rgb[3]) {
        V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
        const V3DPALETTE* custom = skin ? V3D_MatLib_FindPalette(skin, "custom") : nullptr;
        if (!custom || index < 0 || index > 255)
            return false;
        for (int c = 0; c < 3; ++c)
            rgb[c] = uint8_t(std::lround(std::clamp(custom->colors[index][c], 0.0f, 1.0f) * 255.0f));
        return true;
    };
    s->textWidth = [](const char* text) { return MeasureText(text, 0); };
    s->textHeight = [](const char* text, int32_t width) { return MeasureText(text, width > 0 ? width : 1); };
}

}  // namespace

void RegisterItemHooks() {
    InstallItemRecordOps();
    InstallItemSlotServices();
    ItemSlotServicesTable().tooltipSources = FillTooltipSources;
    ItemSlotServicesTable().tooltipSlotChanged = [](ItemSlot* slot) {
        if (AppObject* app = GetAppObject())
            app->tooltipSlot = slot;
    };
    // Shift shows the next equipped item beside the open tooltip.
    DesktopWorld().refreshItemTooltip = [](void* slot) {
        if (ItemSlot::IsLive(slot))
            static_cast<ItemSlot*>(slot)->NextComparison();
    };
    // A user palette icon is a placeable object (kind 5).
    DesktopWorld().dragKind = [](Glyph* control) {
        return UserPaletteWnd::EntryOfIcon(control) ? 5 : ItemSlot::GlyphKind(control);
    };
    DesktopWorld().dropOnWorld = [](int kind, Glyph* control, int x, int y) {
        if (kind == 5) {
            if (WorldUiLink().dropObjectIcon)
                WorldUiLink().dropObjectIcon(control, x, y);
            return 0;
        }
        return DropItemOnWorld(kind, control, x, y);
    };
    UiManager().resolveWorldDrops = ResolveGroundDrop;
    UiRequestLink().templateName = [](int32_t templateId) -> const char* {
        const ItemDefinitionShort* t = Template(templateId);
        return t ? t->name : nullptr;
    };
    // A template's type is the model its short definition gives.
    WorldUiLink().templateType = [](int32_t templateId) {
        const ItemDefinitionShort* t = Template(templateId);
        return t ? int(t->model) : -1;
    };
}
