// The action bar window: slot buttons over the slots, drags and drops, use, and the drawing of the cells.
#include "ui/character/action_bar_window.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/number_cast.h"
#include "game/entities/actor_utils.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "ui/character/action_look_local.h"
#include "ui/character/actions_window.h"
#include "ui/character/effects_mgr.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/known_actions.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Puts a window over the slot table: buttons are made to match the slots, pointer and key input
// becomes slot changes or use requests, and cell decoration is painted over the client. The slots
// hold the state, and Sync brings the buttons into line with them, so a change to the slots has to
// be followed by Sync before the buttons follow. Drops come in through OnEvent and go to DropAt,
// while clicks come in through SlotHandler and go to UseSlot. The global bar table lets a pointer
// stored in a glyph be checked before use, and the icon table owns the records behind item
// pictures.
constexpr int32_t kButtonSize = 34, kIconSize = 32;
// Neighbouring cells share one outline pixel, so 24 cells of 35 pixels need one more pixel to
// close the last line.
constexpr int32_t kMaxClient = kBarMaxCells * kBarCellSize + 1;  // 841
// One 35-pixel cell plus its closing line, so the window cannot shrink below a single slot.
constexpr int32_t kMinClient = 36;
constexpr int32_t kChatColour = 49;
constexpr int32_t kColourA = 62, kColourB = 63;
using action_look::kToggleable, action_look::kToggleGroupA, action_look::kToggleGroupB;
using action_look::ActionIcon, action_look::Shade;
constexpr int32_t kFirstStanceId = 11, kLastStanceId = 17, kStanceBase = 114;

// Not owning: a bar enters itself in its constructor and takes itself out in its destructor.
ActionBar* g_bars[2] = {};
// The item icons of item slots, per bar and slot: a record whose icon was loaded for the slot.
std::unique_ptr<ItemRecord> g_itemIcons[2][kBarSlotIds];

V3DBITMAP* SkinBitmap(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// The packed colour has red in its lowest byte, so 0x304050 gives red 80, green 64 and blue 48.
// With neither palette present the result is white, and callers need no check of their own.
void PaletteColour(int32_t index, int32_t* r, int32_t* g, int32_t* b) {
    const SkinPalettes palettes = CurrentSkinPalettes();
    if (!palettes.main && !palettes.extended) {
        *r = *g = *b = 255;
        return;
    }
    const uint32_t c = GetSkinPaletteColorPacked(index, palettes);
    *r = int32_t(c & 0xFF);
    *g = int32_t((c >> 8) & 0xFF);
    *b = int32_t((c >> 16) & 0xFF);
}

// The side strips start one pixel down and are two shorter than the square, so the corners are not
// drawn twice: size 36 gives two 36-pixel rows and two 34-pixel sides.
void Outline(int32_t x, int32_t y, int32_t size, int32_t r, int32_t g, int32_t b) {
    V3D_DrawRect(x, y, size, 1, r, g, b, 255);
    V3D_DrawRect(x, y + size - 1, size, 1, r, g, b, 255);
    V3D_DrawRect(x, y + 1, 1, size - 2, r, g, b, 255);
    V3D_DrawRect(x + size - 1, y + 1, 1, size - 2, r, g, b, 255);
}

// The toggle tint of an action that is on: red for the second exclusive group, yellow for the first, else green.
void ToggleTint(Glyph* icon, uint32_t flags) {
    // The order of the tests matters for an action that carries both group flags: it turns red.
    if (flags & kToggleGroupB)
        Shade(icon, 255, 40, 40, 128);
    else if (flags & kToggleGroupA)
        Shade(icon, 255, 255, 40, 128);
    else
        Shade(icon, 40, 255, 40, 128);
}

// Packs what a button was built from into one number, which Sync compares to decide on a rebuild.
// The tag sits in the top byte and an empty slot gives 0, the same as a cleared entry. Item id and
// count are left out, so a new stack size does not cost a rebuild.
uint64_t ShownKey(const BarSlot& slot) {
    if (slot.tag == kBarSlotAction)
        return (uint64_t(kBarSlotAction) << 56) | slot.actionId;
    // The casts to unsigned widths keep a negative kind, icon number or base id from spilling set
    // bits into the fields above it.
    if (slot.tag == kBarSlotItem)
        return (uint64_t(kBarSlotItem) << 56) | (uint64_t(uint8_t(slot.item.kind)) << 48) |
               (uint64_t(uint16_t(slot.item.iconNumber)) << 32) | uint32_t(slot.item.baseId);
    return 0;
}

bool Locked() {
    return UiShellCall::ConfigBool("LOCKACTIONS");
}

// The time text of a cooldown: "1:05" from a minute on, else whole seconds.
void FormatRemaining(double seconds, char* out, size_t size) {
    // Adding 0.999 pushes a second that has begun up to a whole one: 0.3 left reads 1s instead of
    // 0s, and 59.5 becomes 60.499 and prints as 1:00.
    const int64_t s = WholeSeconds(seconds + 0.999);
    if (s >= 60)
        std::snprintf(out, size, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
    else
        std::snprintf(out, size, "%llds", (long long)s);
}

}  // namespace

ActionBarServices& BarServices() {
    // One shared instance, created on first use. Its callbacks start out null, so the callers here
    // test each one before calling it.
    static ActionBarServices services;
    return services;
}

void BarChatLine(const char* text) {
    if (UIMgr* ui = TheUIMgr())
        ui->ChatSystemLine(text, kChatColour);
}

void AppendActionEffectText(const KnownAction& action, std::string* text) {
    // The built-in stances have type letter 'L', which is 76 and even, so this bit test leaves
    // them out.
    if (text && (uint8_t(action.typeLetter) & 1) && EffectsMgr::Exists())
        EffectsMgr::Instance()->AppendTooltip(action.effect, text);
}

void UseBuiltinStance(int32_t id) {
    if (id < kFirstStanceId || id > kLastStanceId)
        return;
    const BuiltinStanceAction* stance = FindBuiltinStance(id);
    if (!stance)
        return;
    // A table entry with stance 0 is run by the shell's callback. The return applies even when no
    // callback is set, so such an id is not passed on as a stance number.
    if (stance->stance == 0) {
        if (BarServices().runStance)
            BarServices().runStance(id);
        return;
    }
    // Id 14, for example, becomes stance 128.
    local_player::SetStance(id + kStanceBase, false);
}

// ---- Construction ---------------------------------------------------------------------------------------------------

ActionBar::ActionBar(int32_t index, int32_t rows, int32_t columns, int32_t bars, bool vertical)
    : slots(index, rows, columns, bars, vertical) {
    // Registers under the index the slots settled on, which is clamped to 0 or 1, and not under
    // the raw argument, which could lie outside the array. A later bar with the same index takes
    // over the entry.
    g_bars[slots.Index()] = this;
}

ActionBar::~ActionBar() {
    // Another bar may have registered under this index in the meantime; its entry must survive
    // this destructor.
    if (g_bars[slots.Index()] == this)
        g_bars[slots.Index()] = nullptr;
    // The records belong to the bar index and not to the window object, so they have to be emptied
    // here or a later bar with this index would inherit them.
    for (auto& icon : g_itemIcons[slots.Index()]) {
        if (icon)
            icon->ReleaseIcon();
        icon.reset();
    }
}

ActionBar* ActionBar::Bar(int32_t index) {
    return index >= 0 && index < 2 ? g_bars[index] : nullptr;
}

bool ActionBar::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // The size follows from the grid even when a placement is given; of the placement's rectangle
    // just the position counts.
    p.width = slots.ClientWidth();
    p.height = slots.ClientHeight();
    // One negative coordinate is enough to discard both. For bar 0 with 12 columns and 2 rows (421
    // x 71) on an 800 x 600 screen, the result is x 189 and y 475.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        if (slots.Index() == 0) {
            p.x = (sw - p.width) / 2;
            p.y = sh - p.height - kBottomGap;
        } else {
            p.x = sw - p.width - kRightGap;
            p.y = (sh - p.height) / 2;
        }
    }
    if (!BuildFrame(this, parent, kFrameId, 0, &p, nullptr))
        return false;
    // These limits are the widest ones. Once a resize arrives, OnEvent narrows the maximum to what
    // the slot count can fill.
    SetMinClientSize(this, kMinClient, kMinClient);
    SetMaxClientSize(this, kMaxClient, kMaxClient);
    Glyph::SetFlag(client, GF_COPY_DRAG, 0);
    // The client is the drag container because OnEvent answers the drag messages for it, with the
    // dragged button passed as an argument.
    Glyph::SetFlag(client, GF_DRAG_CONTAINER, 1);
    return true;
}

// ---- Slot buttons ---------------------------------------------------------------------------------------------------

Glyph* ActionBar::SlotIcon(int32_t index) const {
    // BuildButton gives the picture child id 0. The result is null for an empty slot and also when
    // the picture could not be created.
    Glyph* button = SlotButton(index);
    return button ? Glyph::FindChildById(button, 0) : nullptr;
}

ActionBar* ActionBar::FromSlotGlyph(Glyph* glyph, int32_t* index) {
    // The handler is compared first because the user words mean something to this code just for
    // glyphs that BuildButton set up.
    if (!glyph || glyph->handlerOverride != SlotHandler)
        return nullptr;
    auto* bar = static_cast<ActionBar*>(glyph->userC);
    const int32_t i = int32_t(glyph->userB);
    // The stored pointer is compared with the live bars before it is dereferenced, so the
    // SlotButton call must stay last. That call then rejects a glyph that is no longer the button
    // of its slot.
    if ((bar != g_bars[0] && bar != g_bars[1]) || !bar || bar->SlotButton(i) != glyph)
        return nullptr;
    if (index)
        *index = i;
    return bar;
}

void ActionBar::RemoveButton(int32_t index) {
    Glyph* button = buttons_[index];
    if (!button)
        return;
    // The table entry and the back pointer are cleared before the glyph is taken down, so a
    // message reaching the button during or after this finds no bar in FromSlotGlyph and goes to
    // the class handler.
    buttons_[index] = nullptr;
    shown_[index] = 0;
    button->userC = nullptr;
    if (Glyph* desktop = UiShellCall::Desktop())
        Desktop::ForgetGlyph(desktop, button);
    Glyph::Detach(button);
    // Destruction is deferred because a click handler calls Sync, which can end up here while that
    // same button is still handling its message.
    Glyph::DestroyLater(button);
    if (auto& icon = g_itemIcons[slots.Index()][index]) {
        icon->ReleaseIcon();
        icon.reset();
    }
}

void ActionBar::BuildButton(int32_t index, const BarSlot& slot) {
    const BarCell cell = slots.CellOf(index);
    // The cell position already skips the outline pixel, so a 34-pixel button fills a 35-pixel
    // cell without covering the grid lines. The glyph id is the 1-based slot id.
    Glyph* button = CreateChildGlyph(ButtonClassId, client, kButtonSize, kButtonSize, cell.x, cell.y, index + 1);
    if (!button)
        return;
    // These three words are what drag code and FromSlotGlyph read back, so they are in place
    // before the handler that relies on them is installed.
    button->userA = slot.tag == kBarSlotAction ? kDragBarAction : kDragBarItem;
    button->userB = index;
    button->userC = this;
    Glyph::SetHandlerOverride(button, SlotHandler);
    Glyph::SetFlag(button, GF_DRAG_THRESHOLD, 1);
    Glyph::SetFlag(button, GF_KEEP_GRAB, 0);
    Glyph* icon = CreateChildGlyph(PictureClassId, button, kIconSize, kIconSize, 0, 0, 0);
    if (icon) {
        V3DBITMAP* bitmap = nullptr;
        if (slot.tag == kBarSlotAction) {
            const KnownAction* action = BarFindAction(slot.actionId);
            bitmap = ActionIcon(action ? action->icon : 0);
        } else {
            // A record is made just to load the icon, and it is kept in the table because the
            // picture goes on showing the record's bitmap after this function returns.
            auto record = std::make_unique<ItemRecord>(slot.item.itemId, slot.item.baseId);
            record->iconId = slot.item.iconNumber;
            record->LoadIcon();
            bitmap = record->icon;
            g_itemIcons[slots.Index()][index] = std::move(record);
        }
        // A missing bitmap falls back to a skin picture, so a filled slot does not look empty.
        Picture::SetPicture(icon, bitmap ? bitmap : SkinBitmap("icon_1"));
        // The picture covers most of the button; without this flag it would be hit in place of the
        // button that has the click handling.
        Glyph::SetFlag(icon, GF_NO_HIT, 1);
    }
    buttons_[index] = button;
    // Stored together with the button so that Sync can tell later whether the slot still shows the
    // same thing.
    shown_[index] = ShownKey(slot);
    // A drag source unless the actions are locked.
    const bool locked = Locked();
    Glyph::SetFlag(button, GF_COPY_DRAG, locked ? 0 : 1);
    if (!locked) {
        Glyph::SetFlag(button, GF_DRAG_CONTAINER, 0);
        Glyph::SetFlag(button, GF_SELF_DRAG, 0);
    }
}

void ActionBar::SetLocked(bool locked) {
    // This reaches the buttons that exist now. Buttons built later read the LOCKACTIONS setting
    // themselves, so the setting has to agree with the argument.
    for (Glyph* button : buttons_) {
        if (!button)
            continue;
        Glyph::SetFlag(button, GF_COPY_DRAG, locked ? 0 : 1);
        Glyph::SetFlag(button, GF_DRAG_THRESHOLD, locked ? 0 : 1);
        if (!locked) {
            Glyph::SetFlag(button, GF_DRAG_CONTAINER, 0);
            Glyph::SetFlag(button, GF_SELF_DRAG, 0);
        }
    }
}

bool ActionBar::SetVertical(bool vertical) {
    if (!slots.SetVertical(vertical))
        return false;
    // The old maximum was worked out for the old orientation and must be lifted first. With 48
    // slots in 12 columns and 4 rows the height limit is 141, while the turned grid needs 421.
    SetMaxClientSize(this, kMaxClient, kMaxClient);
    if (glyph)
        Frame::SetClientSize(glyph, slots.ClientWidth(), slots.ClientHeight());
    // Needed even though the size change may raise a resize message: rows and columns are already
    // swapped by then, so Resize can find the grid unchanged and OnEvent would not sync.
    Sync();
    ClampToScreen(this, -1, -1, false);
    return true;
}

void ActionBar::ShowSlotCount(int32_t n, const ToolbarSlotTable& saved) {
    // Starting values in case the real client size cannot be read.
    int32_t width = slots.ClientWidth(), height = slots.ClientHeight();
    GetClientSize(this, &width, &height);
    // Must precede ApplySavedSlots: it empties the slots and resets the applied flag, without
    // which the saved entries would be ignored.
    slots.SetSlotCount(n, width, height);
    slots.ApplySavedSlots(saved);
    Sync();
}

void ActionBar::Sync() {
    if (!client)
        return;
    // Walks all slot ids and not just this bar's range, because the range may have shrunk and
    // buttons outside it have to go.
    for (int32_t i = 0; i < kBarSlotIds; ++i) {
        const BarSlot* slot = slots.Holds(i) ? slots.Slot(i) : nullptr;
        if (!slot || slot->tag == kBarSlotEmpty) {
            RemoveButton(i);
            continue;
        }
        // Removal here and the build below happen in one pass, so a slot whose content changed
        // gets its new button at once.
        if (buttons_[i] && shown_[i] != ShownKey(*slot))
            RemoveButton(i);
        if (!buttons_[i])
            BuildButton(i, *slot);
        Glyph* button = buttons_[i];
        if (!button)
            continue;
        const BarCell cell = slots.CellOf(i);
        Glyph::Move(button, cell.x, cell.y);
        // A slot being dragged keeps its content but is marked invisible, so its button is hidden
        // and not removed.
        Glyph::Show(button, slot->visible);
        Glyph::Enable(button, slot->enabled);
        if (Button::GetState(button) != slot->state && slot->state <= BS_PRESSED)
            Button::SetState(button, slot->state);
        Glyph* icon = SlotIcon(i);
        if (icon && slot->sweepEnd > 0) {
            const PictureOverlay* overlay = Picture::GetOverlay(icon);
            // A sweep already running to the same end is left alone. A different end means that a
            // new cooldown has begun, and the sweep is set again.
            if (Picture::GetOverlayKind(icon) != PO_SWEEP || !overlay || overlay->end != slot->sweepEnd)
                Picture::SetSweep(icon, slot->sweepStart, slot->sweepEnd);
        } else if (icon && Picture::GetOverlayKind(icon) == PO_SWEEP) {
            // Reached just for a sweep, so an overlay of another kind stays on the icon.
            Picture::ClearOverlay(icon);
        }
        RefreshTooltip(i);
    }
}

void ActionBar::RefreshTooltip(int32_t index) {
    Glyph* icon = SlotIcon(index);
    const BarSlot* slot = slots.Slot(index);
    if (!icon || !slot)
        return;
    std::string text;
    // Stays 0 when nothing is cooling down, which suppresses the time line below.
    double end = 0;
    if (slot->tag == kBarSlotAction) {
        const KnownAction* action = BarFindAction(slot->actionId);
        if (!action)
            return;
        text = std::string(action->name) + "\n" + action->description;
        AppendActionEffectText(*action, &text);
        const ActionBarTimes* times = FindActionTimes(slot->actionId);
        if (times && times->coolingDown)
            end = times->cooldownEnd;
    } else {
        text = slot->item.name;
        if (slot->item.itemAction && slot->item.itemAction->coolingDown)
            end = slot->item.itemAction->cooldownEnd;
    }
    // Slots from index 72 on have no key, so they get no key line.
    if (index < kBarKeyedSlots && BarServices().keyLabel) {
        const char* key = BarServices().keyLabel(index + kFirstSlotInputAction);
        if (key && *key)
            text += std::string("\nKey: (") + key + ")";
    }
    const double left = end - ActionClockNow();
    // The end time is checked against the clock as well, so a cooling flag that outlives its end
    // does not show a zero or negative time.
    if (end > 0 && left > 0) {
        char time[32];
        FormatRemaining(left, time, sizeof time);
        text += std::string("\nTime Remaining: ") + time;
    }
    // The tooltip is created once per icon; after that just its text is replaced, which lets
    // UpdateSweeps call this repeatedly.
    if (!icon->tooltip)
        CreateTooltip(text.c_str(), icon, 0);
    else
        SetTooltipText(icon, text.c_str());
}

// ---- Use ------------------------------------------------------------------------------------------------------------

BarUse ActionBar::UseSlot(int32_t index) {
    // The enabled flag is not looked at here. The key path tests it in UseSlotByKey before
    // calling.
    BarSlot* slot = slots.Slot(index);
    if (!slot || slot->tag == kBarSlotEmpty)
        return BarUse::kNothing;
    UIMgr* ui = TheUIMgr();
    if (slot->tag == kBarSlotAction) {
        KnownAction* action = BarFindAction(slot->actionId);
        if (!action)
            return BarUse::kNothing;
        const ActionBarTimes* times = FindActionTimes(slot->actionId);
        // Cooldown is tested before the pending mark, so an action with both reports the cooldown.
        if (times && times->coolingDown) {
            BarChatLine(kActionInCooldown);
            return BarUse::kCooldown;
        }
        if ((times && times->pending) || action->waiting) {
            BarChatLine(kActionNotReady);
            return BarUse::kNotReady;
        }
        // Stances return before the request below and leave no pending mark.
        if (action->typeLetter == 'L') {
            UseBuiltinStance(int32_t(action->actionId));
            return BarUse::kStance;
        }
        // Stays the null UID when no callback supplies a target.
        UID target{};
        if (BarServices().currentTarget)
            BarServices().currentTarget(&target);
        // The pending mark is set after the request went out, so a failed send can be tried again
        // at once.
        if (!SendDoAction(action->actionId, ui, uint32_t(action->channel), 1, target, false))
            return BarUse::kNothing;
        // Uses the inserting lookup because an action that has not been timed before has no entry
        // yet.
        ActionTimes(action->actionId).pending = 1;
        return BarUse::kSent;
    }
    ActionBarItem& item = slot->item;
    // A count of -1 passes this test: it stands for an item without a counted stack, for which
    // Paint draws no number either.
    if (item.usable && item.resolved && item.count != 0) {
        if (item.itemAction && item.itemAction->coolingDown) {
            BarChatLine(kActionInCooldown);
            return BarUse::kCooldown;
        }
        if (item.itemAction && item.itemAction->pending) {
            BarChatLine(kActionNotReady);
            return BarUse::kNotReady;
        }
        // An item without an action of its own is used with a null record.
        KnownAction* record = item.itemAction ? FindKnownAction(ui, uint32_t(item.itemAction->actionId)) : nullptr;
        UseItem(ui, record, uint32_t(item.itemId), 0, 0);
        return BarUse::kItemUsed;
    }
    // A slot that is not used up but is unusable or unresolved falls through silently.
    if (item.count == 0) {
        BarChatLine(kItemNotEquipped);
        return BarUse::kNotEquipped;
    }
    return BarUse::kNothing;
}

bool ActionBar::UseSlotByKey(int32_t slotId) {
    // Key ids are 1-based and slot indices 0-based. With two bars of 48 slots, key 50 is index 49,
    // so bar 0 refuses it and bar 1 takes it.
    const int32_t index = slotId - 1;
    if (slotId < 1 || slotId > kBarKeyedSlots || !slots.Holds(index))
        return false;
    const BarSlot* slot = slots.Slot(index);
    Glyph* button = SlotButton(index);
    if (!slot || slot->tag == kBarSlotEmpty || !slot->enabled || !button)
        return false;
    // The result is dropped on purpose of the return value: true says that the key found a slot
    // here, even when UseSlot refused because of a cooldown.
    UseSlot(index);
    return true;
}

// ---- Drag and drop --------------------------------------------------------------------------------------------------

void ActionBar::SaveLayout() {
    ActionBar* main = g_bars[0];
    UIMgr* ui = TheUIMgr();
    // Before the saved slots are applied, the bar is still empty, and writing it out would replace
    // the stored layout with nothing.
    if (ui && main && main->slots.SlotsApplied())
        ui->SaveWindowLayout(UiShellCall::CharacterName());
}

bool ActionBar::DropAt(Glyph* dragged, Glyph* container, int32_t screenX, int32_t screenY) {
    if (!client || !dragged)
        return false;
    // Turns the desktop point into client coordinates, using the same origin as Paint. The cell
    // stored here is what the slot drop methods below read through GetDropIndex, and each return
    // after this line clears it again.
    slots.Hover(screenX - client->absX - client->scrollX, screenY - client->absY - client->scrollY);
    bool taken = false;
    int32_t fromIndex = -1;
    if (ActionBar* from = FromSlotGlyph(dragged, &fromIndex)) {
        const bool sameBar = from == this;
        taken = slots.DropSlot(from->slots, fromIndex);
        // A slot dragged over from the other bar moves: it leaves its own bar rather than staying there hidden
        // (and written out, so that it would come back as a second copy with the next layout).
        if (taken && !sameBar) {
            // The slot is emptied before Sync so that the other bar takes its button down, and
            // CancelDrag makes that bar forget the index it was dragging from.
            from->slots.RemoveSlot(fromIndex);
            from->slots.CancelDrag();
            from->Sync();
        }
    } else if (ItemSlot::GlyphKind(dragged) == 6) {
        InventorySlot* source = InventorySlot::FromControl(container);
        // Null when the container is not an inventory slot; the drop is then refused below.
        if (source) {
            const ItemRecord& r = source->slot.record;
            taken = slots.DropInventoryItem(source->slot.kind, r.itemId, r.baseId, r.properties, r.iconId, r.name,
                                            r.action.get());
            // The item itself does not move, since the bar copies its details. Its icon therefore
            // comes back in the inventory slot, whether or not the bar took the drop.
            source->slot.ShowIcon(true);
        }
        if (!taken) {
            slots.ClearHover();
            return false;
        }
    } else if (uint32_t actionId = 0; ActionsWnd::IconAction(dragged, &actionId)) {
        // Outside the cells an action is still placed, in the first free slot, whereas slots and
        // items need a cell under the pointer.
        taken = slots.DropAction(actionId);
    } else {
        slots.ClearHover();
        return false;
    }
    slots.ClearHover();
    Sync();
    UiShellCall::PlaySound("drop");
    SaveLayout();
    return true;
}

int32_t ActionBar::SlotHandler(Glyph* glyph, GlyphMessage* m) {
    int32_t index = -1;
    ActionBar* bar = FromSlotGlyph(glyph, &index);
    if (!bar)
        return GlyphClass::CallHandler(glyph->classId, glyph, m);
    const BarSlot* slot = bar->slots.Slot(index);
    switch (m->code) {
        case GM_CLICKED:
            // The message's source is compared so that a click coming from another glyph is not
            // taken as a use of this slot.
            if (ArgGlyph(m->args[0]) == glyph) {
                bar->UseSlot(index);
                // Sync may remove this very button, so the click ends here and is not passed on to
                // the class handler.
                bar->Sync();
                return 1;
            }
            break;
        case GM_POINTER_ENTERED:
            // An item slot with nothing left gives no hover look.
            if (slot && slot->tag == kBarSlotItem && slot->item.count == 0 && slot->enabled)
                return 1;
            break;
        default:
            break;
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

int32_t ActionBar::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (g != client)
        return GameWindow::OnEvent(g, message, args);
    // args[0] is the message's source word; the drag messages' own words follow it.
    switch (message) {
        case GM_DRAG_MAY_BEGIN: {
            int32_t index = -1;
            // Refuses the drag unless the glyph is a current button of this same bar.
            if (FromSlotGlyph(ArgGlyph(args[1]), &index) != this)
                return 0;
            slots.BeginDrag(index);
            if (Glyph* button = SlotButton(index))
                Button::SetState(button, BS_NORMAL);
            Sync();
            UiShellCall::PlaySound("grab");
            return 1;
        }
        case GM_DRAG_ABORTED:
            slots.CancelDrag();
            Sync();
            return 1;
        case GM_DROPPED:
            // After an accepted drop this tidies up the source: it forgets the drag index and
            // shows whatever now lies in that slot, such as the other half of a swap.
            slots.CancelDrag();
            Sync();
            return 1;
        case GM_MAY_DROP:
            // The drop is carried out while this question is being answered, so GM_DROPPED has
            // just the source left to deal with.
            return DropAt(ArgGlyph(args[1]), ArgGlyph(args[2]), int32_t(args[4]), int32_t(args[5])) ? 1 : 0;
        case GM_RESIZED: {
            int32_t maxW = kMaxClient, maxH = kMaxClient;
            // The limits come back even when the grid keeps its shape, so they are applied in both
            // cases, while buttons need syncing just after a change. The base class still sees the
            // message afterwards.
            const bool changed = slots.Resize(int32_t(args[1]), int32_t(args[2]), &maxW, &maxH);
            SetMaxClientSize(this, maxW, maxH);
            if (changed)
                Sync();
            break;
        }
        case GM_PAINT_AFTER: {
            // The base class draws first, so the outlines, tints and numbers end up on top.
            const int32_t result = GameWindow::OnEvent(g, message, args);
            Paint();
            return result;
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

void ActionBar::UpdateSweeps(double now) {
    for (int32_t i = slots.FirstSlot() - 1; i <= slots.LastSlot() - 1; ++i) {
        BarSlot* slot = slots.Slot(i);
        Glyph* icon = SlotIcon(i);
        if (!slot || !icon || slot->sweepEnd <= 0)
            continue;
        // A cooldown can start without a Sync following it, so a missing overlay is put on here.
        if (Picture::GetOverlayKind(icon) != PO_SWEEP)
            Picture::SetSweep(icon, slot->sweepStart, slot->sweepEnd);
        Picture::UpdateSweep(icon, now);
        // Keeps the remaining time in the tooltip in step with the sweep.
        RefreshTooltip(i);
    }
}

void ActionBar::PaintSlot(int32_t index, const BarSlot& slot, double now) {
    Glyph* icon = SlotIcon(index);
    // A slot hidden by a drag gets no tint or sweep; just its outline remains.
    if (!icon || !slot.visible)
        return;
    if (slot.tag == kBarSlotAction) {
        const KnownAction* action = BarFindAction(slot.actionId);
        const ActionBarTimes* times = FindActionTimes(slot.actionId);
        if (action && times && times->toggledOn && (action->flags & (kToggleable | kToggleGroupA | kToggleGroupB)))
            ToggleTint(icon, action->flags);
        // The sweep takes precedence over the busy shade, so a cooling action is not greyed as
        // well.
        if (slot.sweepEnd > 0)
            Picture::UpdateSweep(icon, now);
        else if (slot.state == BS_PRESSED)
            Shade(icon, 228, 228, 228, 48);
        return;
    }
    if (slot.item.count == 0)
        Shade(icon, 228, 228, 228, 48);
    if (slot.sweepEnd > 0)
        Picture::UpdateSweep(icon, now);
}

void ActionBar::Paint() {
    if (!client)
        return;
    int32_t ar, ag, ab, br, bg, bb;
    PaletteColour(kColourA, &ar, &ag, &ab);
    PaletteColour(kColourB, &br, &bg, &bb);
    const int32_t ox = client->absX + client->scrollX, oy = client->absY + client->scrollY;
    const double now = ActionClockNow();
    const int32_t hover = slots.GetDropIndex();
    const bool keyLabels = UiShellCall::ConfigBool("ABKEYBINDINGS") && BarServices().keyLabel;
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    for (int32_t column = 0; column < slots.Columns(); ++column) {
        for (int32_t row = 0; row < slots.Rows(); ++row) {
            const int32_t x = ox + column * kBarCellSize, y = oy + row * kBarCellSize;
            // The inverse of CellOf: rank runs along rows when horizontal and down columns when
            // vertical. Column 3, row 1 of a 12-column bar is rank 15; turned, the same rank is
            // column 1, row 3.
            const int32_t r = slots.Vertical() ? row + column * slots.Rows() : column + row * slots.Columns();
            const int32_t i = slots.FirstSlot() - 1 + r;
            // Null where the grid has more cells than the bar has slots; such a cell still gets
            // its outline.
            const BarSlot* slot = slots.Slot(i);
            if (keyLabels && i < kBarKeyedSlots && font) {
                const char* key = BarServices().keyLabel(i + kFirstSlotInputAction);
                if (key && *key) {
                    // The black copy, one pixel down and right, is drawn first and serves as a
                    // shadow that keeps the label readable on an icon.
                    V3D_SetTextColorRGBA(0, 0, 0, 255);
                    V3D_DrawString(font, x + 3, y + 3, 0.0f, key);
                    V3D_SetTextColorRGBA(ar, ag, ab, 255);
                    V3D_DrawString(font, x + 2, y + 2, 0.0f, key);
                }
            }
            // An empty cell has no icon to shade, so the tint is drawn there as a plain rectangle.
            if (i == hover) {
                if (Glyph* icon = SlotIcon(i))
                    Shade(icon, br, bg, bb, 128);
                else
                    V3D_DrawRect(x + 1, y + 1, kButtonSize, kButtonSize, br, bg, bb, 128);
            }
            // One pixel larger than a cell, so that adjoining outlines fall on the same line.
            Outline(x, y, kBarCellSize + 1, br, bg, bb);
            if (slot && slot->tag != kBarSlotEmpty)
                PaintSlot(i, *slot, now);
            if (slot && slot->tag == kBarSlotItem && slot->visible && slot->item.count != -1 && font) {
                char count[16];
                std::snprintf(count, sizeof count, "%d", slot->item.count);
                const int32_t w = V3D_GetStringWidth(count, font), h = V3D_GetFontHeight(font);
                // Aligned to the right edge of the button: the text ends at x + 34 whatever its
                // width, so a 7-pixel number starts at x + 27.
                const int32_t tx = x + 1 + 33 - w, ty = y + 1 + 20;
                V3D_DrawRect(tx, ty, w, h, 0, 0, 0, 180);
                V3D_SetTextColorRGBA(0, 0, 0, 255);
                V3D_DrawString(font, tx + 1, ty + 1, 0.0f, count);
                V3D_SetTextColorRGBA(ar, ag, ab, 255);
                V3D_DrawString(font, tx, ty, 0.0f, count);
            }
        }
    }
}
