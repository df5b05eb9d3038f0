// The item slot widgets: controls, count and state icons, the icon handler, tooltips, splits and drag and drop.
#include "ui/items/item_slot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/game_window.h"
#include "net/connection.h"
#include "net/packet_buffer.h"
#include "platform/window/main_window.h"
#include "render/matlib.h"
#include "ui/chat_link.h"
#include "ui/item_windows.h"
#include "ui/items/item_tooltip_wnd.h"
#include "ui/items/slot_rules.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr uint32_t kIconFlags = 0x2000 | 0x20000;
// The value GlyphKind answers for a slot's icon, 0 standing for anything else. OnDrop uses it to
// tell a dragged item from a foreign glyph.
constexpr int32_t kItemSlotKind = 6;
constexpr int32_t kBrokenColour = 49;

// Addresses of the slots that exist now: both constructors add theirs and the destructor takes it
// out. Glyphs and dialogs hold slots as raw pointers, so such a pointer is looked up here before
// it is followed.
std::set<const void*>& LiveSlots() {
    static std::set<const void*> slots;
    return slots;
}
ItemSlot* g_tooltipSlot = nullptr;

// The slot whose tooltip is open, told to the application (what Shift cycles).
void SetTooltipSlot(ItemSlot* slot) {
    g_tooltipSlot = slot;
    if (ItemSlotServicesTable().tooltipSlotChanged)
        ItemSlotServicesTable().tooltipSlotChanged(slot);
}
// The comparison keeps a slot that closes its own tooltip from clearing the entry of another slot
// that has opened one since.
void ForgetTooltipSlot(const ItemSlot* slot) {
    if (g_tooltipSlot == slot)
        SetTooltipSlot(nullptr);
}

// Null without a default skin, so callers need a fallback for the bitmap's size.
V3DBITMAP* SkinBitmap(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

void PlaySound(const char* name) {
    if (ItemSlotServicesTable().playSound)
        ItemSlotServicesTable().playSound(name);
}
// "<prefix>_<sound>" when such a sound exists, else the fallback.
void PlayItemSound(const char* prefix, const char* soundName, const char* fallback) {
    // With prefix "pickup" and sound name "sword" this asks for "pickup_sword". An empty sound
    // name goes straight to the fallback, and without a soundExists service a non-empty name is
    // taken to exist.
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s", prefix, soundName);
    const ItemSlotServices& s = ItemSlotServicesTable();
    const bool exists = soundName[0] && (!s.soundExists || s.soundExists(name));
    PlaySound(exists ? name : fallback);
}
// Numbers are padded to two digits: 5 plays "event_05" and 50 plays "event_50".
void PlaySlotEvent(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "event_%02d", number);
    PlaySound(name);
}
// The modifier keys now held, 0 without the service. The handlers below compare the whole value
// with 2 for chat links but test bit 4 alone for splits, so a link needs that exact combination
// while a split tolerates other keys.
int Modifiers() {
    return ItemSlotServicesTable().modifiers ? ItemSlotServicesTable().modifiers() : 0;
}
int DataVersion() {
    return ItemSlotServicesTable().dataVersion ? ItemSlotServicesTable().dataVersion() : 0;
}

Glyph* MakeChild(int32_t classId, Glyph* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    return View::CreateChild(classId, parent, x, y, w, h);
}

// The count label's font by icon width.
int32_t CountFontFor(int32_t width) {
    // The limits are inclusive: width 48 gives font 1, 49 to 60 give font 2, and 61 gives font 3.
    return width <= 48 ? 1 : width <= 60 ? 2 : 3;
}

}  // namespace

// Built on first use, so it can be reached before InstallItemSlotServices has run. Entries may
// still be empty then, which is why the helpers above test an entry before calling it.
ItemSlotServices& ItemSlotServicesTable() {
    static ItemSlotServices services;
    return services;
}

// ---- ItemSlot -----------------------------------------------------------------------------------------------------

ItemSlot::ItemSlot(Glyph* parent, int32_t x, int32_t y, int32_t controlId) {
    // Registered before Create, because Create installs IconHandler, and that handler ignores a
    // slot that is not in the live set.
    LiveSlots().insert(this);
    Create(nullptr, parent, x, y, controlId);
}

ItemSlot::ItemSlot(const ItemRecord& from, Glyph* parent, int32_t x, int32_t y) {
    LiveSlots().insert(this);
    Create(&from, parent, x, y, -1);
    // Create has copied the same condition into the record, so old and new are equal here and the
    // icons are worked out as for an unchanged item.
    UpdateStateIcons(from.condition);
}

// The links to other objects are cut first, then the icon goes, and the bitmap comes last because
// the icon glyph displays it until then.
ItemSlot::~ItemSlot() {
    LiveSlots().erase(this);
    ForgetTooltipSlot(this);
    // Comparison popups and their source point at each other: each side unlinks the other.
    if (comparisonSource)
        comparisonSource->ForgetSlot(this);
    for (ItemSlot* c : comparisons)
        if (c)
            c->ForgetSlot(this);
    // The member is cleared before the window is told, so nothing reached from ForgetSlot finds
    // the old pointer here. A pinned window outlives its slot; an unpinned one is deleted with it.
    if (tooltip) {
        ItemTooltipWnd* t = tooltip;
        tooltip = nullptr;
        t->ForgetSlot();
        if (!t->IsPinned())
            delete t;
    }
    DestroyPinButton();
    // Handler and user pointer are removed before the glyph is detached and freed, so messages
    // sent on the way cannot reach a half-destroyed slot. InventorySlot's destructor frees the
    // icon itself and leaves null here, which skips this block.
    if (icon) {
        Glyph::SetHandlerOverride(icon, nullptr);
        Glyph::SetUserC(icon, nullptr);
        Glyph::Detach(icon);
        Glyph::Free(icon);
    }
    // The record's own destructor does not release the bitmap, so it has to happen here.
    record.ReleaseIcon();
}

// Drops both kinds of link to a slot that is going away: as the source this popup belongs to, and
// as one of this slot's own popups.
void ItemSlot::ForgetSlot(ItemSlot* slot) {
    if (comparisonSource == slot)
        comparisonSource = nullptr;
    for (ItemSlot*& c : comparisons)
        if (c == slot)
            c = nullptr;
}

// Builds the icon glyph and its children: count label, condition bar and red broken overlay. The
// source record is optional; without it the slot starts empty.
void ItemSlot::Create(const ItemRecord* from, Glyph* parent, int32_t x, int32_t y, int32_t controlId) {
    if (from) {
        // A selected copy, not Assign: itemId, stateFlags and the modifier arrays are not taken
        // over. The name is passed as null and set further down when the source has one.
        record.SetProperties(from->modelId, from->charges, nullptr, from->equipMask, from->ammoType, from->properties,
                             from->category, from->equipValue);
        record.baseId = from->baseId;
        record.count = from->count;
        record.condition = from->condition;
        record.minCondition = from->minCondition;
        record.fatigue = from->fatigue;
        record.crafter = from->crafter;
        // Has to follow SetProperties, which writes the dye channel bits from the object
        // definition; the source's whole word replaces them.
        record.dyeWord = from->dyeWord;
        if (from->name[0])
            record.SetName(from->name);
        record.LoadIcon();
    }
    icon = MakeChild(ViewClassId, parent, x, y, kIconSize, kIconSize);
    // The slot stays usable as an object without its glyph, which is why later methods test icon
    // before using it.
    if (!icon) {
        LogPrintf(1, "ItemSlot: the icon could not be made\n");
        return;
    }
    Glyph::SetControlId(icon, controlId);
    icon->flags |= kIconFlags;
    // FromIcon needs both of these: the handler marks the glyph as a slot's icon and the user
    // pointer names the slot.
    Glyph::SetUserC(icon, this);
    Glyph::SetHandlerOverride(icon, IconHandler);
    Picture::SetPicture(icon, record.icon);
    countLabel = MakeChild(StringClassId, icon, 0, 0, kIconSize, kIconSize);
    if (countLabel) {
        // The children take no hits, so pointer messages land on the icon beneath them. The same
        // is done for the bar and the overlay.
        Glyph::SetNoHit(countLabel, 1);
        String::SetAlignment(countLabel, SF_RIGHT);
        String::SetVerticalAlignment(countLabel, SF_BOTTOM);
        String::SetFont(countLabel, CountFontFor(kIconSize));
    }
    // The same layout Relayout gives a 48 by 48 icon: the top at 48 - 6 = 42 and the width 48 - 4
    // = 44. Keep the two in step.
    conditionBar = MakeChild(ProgressClassId, icon, 2, 42, 44, 3);
    if (conditionBar) {
        Glyph::SetNoHit(conditionBar, 1);
        Glyph::Show(conditionBar, 0);
    }
    brokenOverlay = MakeChild(PictureClassId, icon, 0, 0, kIconSize, kIconSize);
    if (brokenOverlay) {
        Glyph::SetNoHit(brokenOverlay, 1);
        Picture::SetColor(brokenOverlay, 255, 0, 0, 100);
        Glyph::Show(brokenOverlay, 0);
    }
    UpdateCountLabel();
}

// Replaces the item shown. The tooltip goes first because it describes the old record, and what
// depends on the old record is worked out before Assign overwrites it.
void ItemSlot::SetItem(const ItemRecord& next) {
    DestroyTooltip();
    const bool iconChanged = next.iconId != record.iconId || !record.icon;
    if (iconChanged) {
        // The glyph lets go of the bitmap before it is released, so it cannot draw a freed one.
        Picture::SetPicture(icon, nullptr);
        record.ReleaseIcon();
    }
    // Read before Assign. The old condition means something only for the same base item; a
    // different item starts from 0, so the previous item's wear is not compared with the new
    // one's.
    const uint8_t oldCondition = next.baseId == record.baseId ? record.condition : 0;
    record.Assign(next);
    // Assign does not copy the icon, so the bitmap is loaded from the new record's own values. An
    // empty record (modelId 0) leaves the picture null.
    if (iconChanged) {
        if (record.modelId != 0)
            record.LoadIcon();
        Picture::SetPicture(icon, record.icon);
    }
    UpdateCountLabel();
    UpdateStateIcons(oldCondition);
}

void ItemSlot::ReloadIcon() {
    if (record.modelId == 0)
        return;
    record.LoadIcon();
    Picture::SetPicture(icon, record.icon);
}

void ItemSlot::UpdateCountLabel() {
    char text[16] = "";
    // Nothing is shown without a bitmap or for a count of 0. An item with an equipMask shows its
    // count from 2 up, while one without shows even a "1".
    if (record.icon && record.count != 0 && (record.equipMask == 0 || record.count > 1))
        std::snprintf(text, sizeof text, "%d", int(record.count));
    String::SetText(countLabel, text);
}

void ItemSlot::SetCount(uint16_t n) {
    record.count = n;
    UpdateCountLabel();
}

// Applies the choices UpdateStateIcons stored in barVisible and overlayVisible without working
// them out again, so a drag can hide both glyphs and bring them back afterwards.
void ItemSlot::ShowStateIcons() {
    Glyph::Show(conditionBar, barVisible ? 1 : 0);
    Glyph::Show(brokenOverlay, overlayVisible ? 1 : 0);
}

// Hiding also closes the tooltip. Showing needs a picture: an empty slot's icon stays as it is and
// the state icons are not touched.
void ItemSlot::ShowIcon(bool show) {
    if (!show) {
        DestroyTooltip();
        Glyph::Show(icon, 0);
    } else if (Picture::GetPicture(icon)) {
        Glyph::Show(icon, 1);
    } else {
        return;
    }
    ShowStateIcons();
}

// Works out the lock, the condition bar and the broken overlay from the record, and announces
// changes. The old condition is passed in because the record already holds the new one.
void ItemSlot::UpdateStateIcons(uint8_t oldCondition) {
    const bool precious = (record.stateFlags & kStatePrecious) != 0;
    // The lock is made the first time a precious item arrives, in the top right corner. After that
    // it is shown or hidden, not rebuilt. Without the skin's bitmap it takes 12 by 12.
    if (precious && !lockIcon && icon) {
        V3DBITMAP* lock = SkinBitmap("lock");
        const int32_t w = lock ? int32_t(lock->width) : 12, h = lock ? int32_t(lock->height) : 12;
        lockIcon = MakeChild(PictureClassId, icon, icon->width - w, 0, w, h);
        Glyph::SetNoHit(lockIcon, 1);
        Picture::SetPicture(lockIcon, lock);
    }
    Glyph::Show(lockIcon, precious ? 1 : 0);
    // Takes the overlay's state from before this update, so the call has to stay above the
    // assignments to barVisible and overlayVisible.
    const StateIcons s =
        ComputeStateIcons(record, oldCondition, overlayVisible && Glyph::IsVisible(brokenOverlay), ContainerKind());
    if (s.wornSound)
        PlaySlotEvent(s.wornSound);
    if (s.brokenNotice) {
        char text[192];
        // The name holds at most 127 characters and the added text 17, so the longest notice needs
        // 145 bytes with its terminator and fits.
        std::snprintf(text, sizeof text, "%s has been broken.", record.name);
        if (ItemSlotServicesTable().postChat)
            ItemSlotServicesTable().postChat(text);
        PlaySlotEvent(50);
    }
    barVisible = s.bar;
    overlayVisible = s.overlay;
    if (s.overlay)
        Picture::SetAlpha(brokenOverlay, s.overlayAlpha);
    if (s.bar) {
        // The bar runs from minCondition to 100, not from 0: with minCondition 20, a condition of
        // 60 lies halfway.
        Progress::SetFillColor(conditionBar, 255, 160, 0, 255);
        Progress::SetMinimum(conditionBar, record.minCondition);
        Progress::SetMaximum(conditionBar, 100);
        Progress::SetValue(conditionBar, record.condition);
    }
    ShowStateIcons();
}

// Fits the children to a new icon size; it runs when the icon reports GM_RESIZED. At 64 by 64 the
// count uses font 3, the bar moves to y 58 with width 60, and a lock 12 wide moves to x 52.
void ItemSlot::Relayout(int32_t w, int32_t h) {
    Glyph::Resize(brokenOverlay, w, h);
    String::SetFont(countLabel, CountFontFor(w));
    Glyph::Resize(countLabel, w, h);
    Glyph::Move(conditionBar, 2, h - 6);
    Glyph::Resize(conditionBar, w - 4, 3);
    if (lockIcon)
        Glyph::Move(lockIcon, w - lockIcon->width, 0);
}

bool ItemSlot::IsIconVisible() const {
    return icon && Glyph::IsVisible(icon);
}

void ItemSlot::GetIconPosition(int32_t* x, int32_t* y) const {
    *x = icon ? icon->absX + icon->scrollX : 0;
    *y = icon ? icon->absY + icon->scrollY : 0;
}

// The handler is checked first because other glyphs use the user pointer for their own data. The
// pointer is then looked up among the live slots and is not followed before that.
ItemSlot* ItemSlot::FromIcon(Glyph* glyph) {
    if (!glyph || glyph->handlerOverride != IconHandler)
        return nullptr;
    auto* slot = static_cast<ItemSlot*>(glyph->userC);
    return IsLive(slot) ? slot : nullptr;
}

int32_t ItemSlot::GlyphKind(Glyph* glyph) {
    return FromIcon(glyph) ? kItemSlotKind : 0;
}

// Compares the address without reading through it, so a pointer to a destroyed slot may be passed.
// A new slot built at the same address counts as live.
bool ItemSlot::IsLive(const void* slot) {
    return slot && LiveSlots().count(slot) != 0;
}

ItemSlot* ItemSlot::CurrentTooltipSlot() {
    return g_tooltipSlot;
}

// ---- Icon messages ----------------------------------------------------------------------------------------------

int32_t ItemSlot::IconHandler(Glyph* glyph, GlyphMessage* m) {
    ItemSlot* slot = FromIcon(glyph);
    if (!slot)
        return GlyphClass::CallHandler(glyph->classId, glyph, m);
    // Another glyph can carry this handler and slot pointer without being the slot's icon; its
    // messages take a separate path, which DraggableItemSlot uses to label the glyph being
    // dragged.
    if (glyph != slot->icon)
        return slot->OnChildMessage(glyph, m);
    // A true result from HandleIconMessage means the message still goes on to OnIconMessage. With
    // tooltips off it is not called at all, so none of its cases run.
    if (!slot->tooltipsEnabled || slot->HandleIconMessage(m))
        return slot->OnIconMessage(m);
    return 0;
}

int32_t ItemSlot::OnIconMessage(GlyphMessage* m) {
    return GlyphClass::CallHandler(icon->classId, icon, m);
}

int32_t ItemSlot::OnChildMessage(Glyph* glyph, GlyphMessage* m) {
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

bool ItemSlot::HandleIconMessage(GlyphMessage* m) {
    const int32_t button = int32_t(m->args[kMessageButtonArg]);
    switch (m->code) {
        case GM_RESIZED:
            Relayout(int32_t(m->args[0]), int32_t(m->args[1]));
            return true;
        case GM_SHOW_CUSTOM_TOOLTIP:
        case GM_TOOLTIP_SHOWN:
            ShowTooltip(false);
            return true;
        case GM_TOOLTIP_HIDDEN:
            // The desktop names the tooltip it hides: ours while the icon carries it.
            if (m->args[1] != 0)
                DestroyTooltip();
            return true;
        // Stops the wait for item details: a reply that comes after the pointer has left must not
        // open a tooltip.
        case GM_POINTER_LEFT:
            waitingForDetails = 0;
            return true;
        // Button 1 closes a tooltip that merely hovers; a pinned one stays open.
        case GM_BUTTON_DOWN:
            if (button == 1 && tooltip && !tooltip->IsPinned())
                DestroyTooltip();
            return true;
        case GM_BUTTON_UP:
            if (button == 1 && Modifiers() == 2 && ItemWindows().insertChatLink)
                ItemWindows().insertChatLink(record);
            // Passed on so that it rises to the slot's background, whose handler answers clicks and Shift-splits
            // (kept here, a click on the icon would never reach them).
            return true;
        case GM_CLICKED:
            if (Modifiers() == 2 && ItemWindows().insertChatLink)
                ItemWindows().insertChatLink(record);
            if (tooltipsEnabled)
                PinTooltip();
            return true;
        default:
            return true;
    }
}

// The pin button lies on top of the icon, so presses of buttons other than 1 are sent on to the
// parent and act as if the button were not there.
int32_t ItemSlot::PinHandler(Glyph* glyph, GlyphMessage* m) {
    const bool press = m->code == GM_BUTTON_DOWN || m->code == GM_BUTTON_UP;
    if (press && m->args[kMessageButtonArg] != 1 && glyph->parent)
        return Glyph::SendMessage(glyph->parent, m);
    if (m->code == GM_CLICKED) {
        if (ItemSlot* slot = static_cast<ItemSlot*>(glyph->userC); IsLive(slot)) {
            // Pinning frees this very button through DestroyPinButton, so the glyph must not be
            // used afterwards; hence the direct return.
            slot->PinTooltip();
            return 1;
        }
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// ---- Tooltips ---------------------------------------------------------------------------------------------------

void ItemSlot::ShowTooltip(bool comparison) {
    // Read before asComparison is overwritten: true when a slot last shown as a popup is now asked
    // for a plain tooltip.
    const bool turnedPlain = asComparison && !comparison;
    asComparison = comparison ? 1 : 0;
    if (!tooltipsEnabled || !icon)
        return;
    // A popup beside the hovered slot's tooltip (or one that was such a popup).
    const bool asPopup = comparisonSource && (comparison || turnedPlain);
    if (tooltip) {
        if (comparison && comparisonSource)
            PlaceBesideSource();
        Glyph::BringToFront(tooltip->glyph);
        return;
    }
    // Details may have to be requested first. If they have not loaded, the flag is set and
    // OnItemDetails calls this method again when they arrive.
    ItemDetails* details = ItemDetailCache::Instance()->FindOrRequest(record.baseId, record.modelId);
    if (!details)
        return;
    if (!details->loaded) {
        waitingForDetails = 1;
        return;
    }
    char prefix[96] = "";
    if (asPopup) {
        // A total of 3 means two worn items were found. Their indices are 2 and 3, so the popups
        // read "Equipped: 1/2" and "Equipped: 2/2".
        if (comparisonSource->comparisonTotal == 3)
            std::snprintf(prefix, sizeof prefix, "Equipped: %d/%d (Press <Shift> for next)", comparisonIndex - 1,
                          comparisonSource->comparisonTotal - 1);
        else
            std::snprintf(prefix, sizeof prefix, "Equipped");
    }
    ItemTooltipInfo info;
    info.condition = record.condition;
    info.minCondition = record.minCondition;
    info.fatigue = record.fatigue;
    info.charges = record.charges;
    info.count = record.count;
    info.stateFlags = record.stateFlags;
    info.itemId = record.itemId;
    info.dyeWord = record.dyeWord;
    info.crafter = record.crafter;
    info.modifierCount = record.modifierCount;
    // The three arrays are lent as raw pointers; the record goes on owning them.
    info.modifierKeys = record.modifierKeys.get();
    info.modifierValues = record.modifierValues.get();
    info.bonusDamage = record.bonusDamage.get();
    if (ItemSlotServicesTable().tooltipSources)
        ItemSlotServicesTable().tooltipSources(&ItemTooltipWnd::Sources());
    auto* window = new ItemTooltipWnd(*details, info, descriptionOverride, prefix);
    if (!window->glyph) {
        delete window;
        return;
    }
    tooltip = window;
    window->ownerSlot = this;
    // Popups do not search for comparisons of their own, so opening one does not open further
    // ones.
    if (!asPopup)
        FindComparisons(details->slotMask);
    PlaceTooltip();
    window->Show(true, false);
    // Runs after this window has been placed and shown, because PlaceBesideSource takes its
    // position from it.
    for (ItemSlot* popup : comparisons)
        if (popup)
            popup->ShowTooltip(true);
    if (asPopup) {
        // A popup keeps no popups itself. Index 2 is the first one found and moves next to the
        // main tooltip.
        comparisons[0] = comparisons[1] = nullptr;
        if (comparisonIndex == 2)
            PlaceBesideSource();
    } else {
        // The icon carries the window as its tooltip, so that the desktop hides it when the pointer leaves.
        Glyph::SetTooltip(icon, window->glyph);
        pinButton = CreateControl(icon, ButtonClassId, 12, 12, 0, 0, -1, nullptr, "popup_pin", nullptr);
        if (pinButton) {
            pinButton->flags &= ~uint32_t(GF_HOVER_TRACKED);
            Glyph::SetUserC(pinButton, this);
            Glyph::SetHandlerOverride(pinButton, PinHandler);
        }
        SetTooltipSlot(this);
        // Records can arrive without a name. The one from the details is kept for later users of
        // the record, such as the broken notice.
        if (!record.name[0])
            record.SetName(details->name);
    }
}

// Asks the gear window for up to two worn items that fit slotMask, links them to this slot and
// numbers them for the prefix text.
void ItemSlot::FindComparisons(int32_t slotMask) {
    // A gear slot does not compare with itself; the same switch that offers duels offers comparisons.
    const UiRequestLinks& links = UiRequestLink();
    if (!comparisonEnabled || ContainerKind() == 1 || !links.duelAvailable || !links.duelAvailable() ||
        !ItemWindows().gearComparisons)
        return;
    ItemSlot* first = nullptr;
    ItemSlot* second = nullptr;
    ItemWindows().gearComparisons(slotMask, &first, &second);
    auto empty = [](const ItemSlot* slot) { return !slot || slot->record.baseId == 0; };
    // Moves the useful slot to the front: when the first is missing or empty but the second is
    // not, or when both are the same slot, one entry remains.
    if ((!first && second) || first == second || (empty(first) && !empty(second))) {
        first = second;
        second = nullptr;
    }
    comparisonIndex = 0;
    // The main tooltip counts as 1 and popups are numbered from 2. The total is the index of the
    // last filled popup: 1 for none, 2 for one, 3 for two.
    comparisonTotal = 1;
    int32_t index = 2;
    for (ItemSlot* popup : {first, second}) {
        if (!popup || popup == this)
            continue;
        popup->comparisonSource = this;
        AddComparison(popup);
        if (!empty(popup)) {
            popup->comparisonIndex = index;
            comparisonTotal = index;
        }
        ++index;
    }
    SetTooltipSlot(this);
}

// Puts this popup at the right edge of the source's tooltip, or at its left when it would leave
// the screen. With a source at x 900 and width 200, a popup 250 wide and a desktop of 1280, 1100 +
// 250 is too far, so it goes to 900 - 250 = 650.
void ItemSlot::PlaceBesideSource() {
    const ItemTooltipWnd* theirs = comparisonSource ? comparisonSource->tooltip : nullptr;
    if (!tooltip || !tooltip->glyph || !theirs || !theirs->glyph)
        return;
    const Glyph* desktop = Desktop::GetCurrent();
    const Glyph* source = theirs->glyph;
    const int32_t width = tooltip->glyph->width;
    int32_t left = source->absX + source->width;
    if (desktop && left + width > desktop->width)
        left = source->absX - width;
    Glyph::MoveToScreen(tooltip->glyph, left, source->absY);
    Glyph::BringToFront(tooltip->glyph);
}

void ItemSlot::PlaceTooltip() {
    if (!tooltip || !tooltip->glyph || !icon)
        return;
    int32_t x = 0, y = 0, screenW = 0, screenH = 0;
    GetIconPosition(&x, &y);
    if (Glyph* desktop = Desktop::GetCurrent()) {
        screenW = desktop->width;
        screenH = desktop->height;
    }
    int32_t left = 0, top = 0;
    // A negative result means no position was found: the window stays where it is and the stored
    // position is unchanged.
    if (PlaceItemTooltip(x, y, tooltip->glyph->width, tooltip->glyph->height, screenW, screenH, placementFirst,
                         placementSecond, &left, &top) < 0)
        return;
    Glyph::MoveToScreen(tooltip->glyph, left, top);
    tooltipLeft = left;
    tooltipTop = top;
}

void ItemSlot::CloseComparisons() {
    for (ItemSlot*& c : comparisons) {
        if (!c)
            continue;
        // Both directions of the link are cut before the popup closes, so nothing its
        // DestroyTooltip sets off can find this slot through it.
        ItemSlot* popup = c;
        c = nullptr;
        popup->comparisonSource = nullptr;
        popup->DestroyTooltip();
    }
}

void ItemSlot::DestroyPinButton() {
    if (!pinButton)
        return;
    // The member and the glyph's user pointer are cleared first, so PinHandler finds no slot if a
    // message arrives while the button is being removed.
    Glyph* b = pinButton;
    pinButton = nullptr;
    Glyph::SetUserC(b, nullptr);
    Glyph::Detach(b);
    Glyph::Free(b);
}

// Closes the tooltip with all that hangs on it: popups, the icon's link to the window and the pin
// button. A pinned window is let go and stays open. It may be called with nothing open.
void ItemSlot::DestroyTooltip() {
    currentComparison = 0;
    ForgetTooltipSlot(this);
    CloseComparisons();
    // The icon may carry a different tooltip by now; only this window's is taken off, and before
    // the window is deleted.
    if (icon && tooltip && Glyph::GetTooltip(icon) == tooltip->glyph)
        Glyph::SetTooltip(icon, nullptr);
    if (tooltip) {
        ItemTooltipWnd* t = tooltip;
        tooltip = nullptr;
        t->ForgetSlot();
        if (!t->IsPinned())
            delete t;
    }
    DestroyPinButton();
    // Makes the window that holds the icon active again once the tooltip is gone.
    if (Glyph* desktop = Desktop::GetCurrent())
        if (GameWindow* owner = GameWindow::FindWindowOfGlyph(icon); owner && owner->glyph)
            Desktop::SetActiveWindow(desktop, owner->glyph);
}

void ItemSlot::PinTooltip() {
    currentComparison = 0;
    ForgetTooltipSlot(this);
    CloseComparisons();
    if (!tooltip || tooltip->IsPinned())
        return;
    // Once the icon no longer carries the window, the desktop does not hide it when the pointer
    // leaves. The popups have been closed above even when there is nothing to pin.
    if (icon && Glyph::GetTooltip(icon) == tooltip->glyph)
        Glyph::SetTooltip(icon, nullptr);
    DestroyPinButton();
    tooltip->Pin(this);
}

void ItemSlot::RequestPin() {
    ShowTooltip(false);
    // The tooltip opens at once if the details are loaded; otherwise the wish is remembered and
    // OnItemDetails carries it out.
    if (tooltip)
        PinTooltip();
    else
        pinWhenLoaded = 1;
}

// Lets go of the window without deleting it, unlike DestroyTooltip.
void ItemSlot::DetachTooltip() {
    tooltip = nullptr;
    DestroyPinButton();
}

// Holds two popups. Adding the first again changes nothing, and a further slot replaces the
// second.
void ItemSlot::AddComparison(ItemSlot* slot) {
    if (!comparisons[0])
        comparisons[0] = slot;
    else if (slot != comparisons[0])
        comparisons[1] = slot;
}

// Closes the current popup and opens the other. When the second is missing or empty, the index
// falls back to 0 and the first is opened again.
void ItemSlot::NextComparison() {
    if (!comparisons[0] || !tooltip)
        return;
    if (ItemSlot* current = comparisons[currentComparison]; current && current->tooltip)
        current->DestroyTooltip();
    currentComparison = currentComparison == 0 ? 1 : 0;
    if (currentComparison == 1 && (!comparisons[1] || comparisons[1]->record.baseId == 0))
        currentComparison = 0;
    comparisons[currentComparison]->ShowTooltip(true);
}

bool ItemSlot::OnItemDetails(const ItemDetailNotice* notice) {
    if (!waitingForDetails || !notice || notice->kind != 0 || notice->itemId != record.baseId)
        return false;
    // Cleared before ShowTooltip, which sets the flag again if the details are still not loaded.
    waitingForDetails = 0;
    ShowTooltip(false);
    if (pinWhenLoaded) {
        pinWhenLoaded = 0;
        PinTooltip();
    }
    return false;
}

// ---- DraggableItemSlot ------------------------------------------------------------------------------------------

DraggableItemSlot::DraggableItemSlot(int32_t k, int32_t i, InventorySlot* o)
    : ItemSlot(nullptr, 0, 0, -1), kind(k), index(i), owner(o) {
    if (icon)
        icon->flags = (icon->flags & ~uint32_t(0x84 | 0x8000)) | 0x1100;
}

DraggableItemSlot::~DraggableItemSlot() = default;

// When a split stack starts to move, the dragged glyph's label shows the amount taken. Child 0 is
// the count label because Create adds it to the icon first.
int32_t DraggableItemSlot::OnChildMessage(Glyph* glyph, GlyphMessage* m) {
    if (m->code == GM_DRAG_STARTED && owner) {
        owner->dragging = 1;
        if (splitPending) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", int(splitAmount));
            String::SetText(Glyph::GetChild(glyph, 0), text);
        }
    }
    return ItemSlot::OnChildMessage(glyph, m);
}

// Takes the amount off the stack and starts dragging it. With 20 items and an amount of 5 the slot
// shows 15 and CancelSplit restores 20. An amount equal to the count or above is not a split, so
// nothing is taken off.
void DraggableItemSlot::BeginSplit(uint16_t amount) {
    splitAmount = amount;
    splitPending = amount < record.count ? 1 : 0;
    Glyph* desktop = Desktop::GetCurrent();
    if (!splitPending) {
        if (desktop)
            Desktop::SetFocus(desktop, nullptr);
        return;
    }
    record.count = uint16_t(record.count - amount);
    UpdateCountLabel();
    if (desktop && icon) {
        // The drag begins at once, the pointer a quarter of the icon inside it.
        if (owner)
            owner->dragging = 1;
        Desktop::BeginCopyDrag(icon, -icon->width / 4, -icon->height / 4);
    }
}

// The flag keeps the amount from being added back twice. Other places clear the flag alone, which
// gives nothing back.
void DraggableItemSlot::CancelSplit() {
    if (!splitPending)
        return;
    record.count = uint16_t(record.count + splitAmount);
    UpdateCountLabel();
    splitPending = 0;
}

// ---- InventorySlot ----------------------------------------------------------------------------------------------

InventorySlot::InventorySlot(int32_t kind, int32_t index, Glyph* parent, int32_t x, int32_t y, int32_t number,
                             int32_t backgroundId)
    : slot(kind, index, this) {
    // A number outside 1 to 3 picks one of the three backgrounds at random.
    backgroundNumber = number >= 1 && number <= 3 ? number : std::rand() % 3 + 1;
    Glyph::SetUserB(slot.icon, reinterpret_cast<intptr_t>(this));
    frame = MakeChild(ViewClassId, parent, x, y, ItemSlot::kIconSize, ItemSlot::kIconSize);
    // Frame and background both name the slot, so FromControl finds it from either. The icon, made
    // without a parent, is moved into the background below.
    Glyph::SetUserC(frame, &slot);
    background = MakeChild(ViewClassId, frame, 0, 0, ItemSlot::kIconSize, ItemSlot::kIconSize);
    if (background) {
        Glyph::SetControlId(background, backgroundId);
        char name[16];
        std::snprintf(name, sizeof name, "iconbak%d", backgroundNumber);
        Picture::SetPicture(background, SkinBitmap(name));
        Picture::SetColor(background, 80, 80, 80, 100);
        Glyph::SetDragContainer(background, 1);
        Glyph::SetUserC(background, &slot);
        Glyph::SetHandlerOverride(background, DragDropHandler);
        if (slot.icon) {
            Glyph::Detach(slot.icon);
            Glyph::AppendChild(slot.icon, background);
            Glyph::Move(slot.icon, 0, 0);
        }
    }
    slot.DestroyTooltip();
    // Hidden until SetItem brings an item.
    Glyph::Show(slot.icon, 0);
}

InventorySlot::~InventorySlot() {
    // Comes first: a running drag has this icon as its source, and the icon is freed below.
    CancelOwnDrag();
    // The pin button lives in the icon: it goes before the icon does.
    slot.DestroyTooltip();
    // The icon goes with the slot; the frame with the rest of the tree.
    if (background)
        Glyph::SetHandlerOverride(background, nullptr);
    if (slot.icon) {
        Glyph::SetHandlerOverride(slot.icon, nullptr);
        Glyph::Detach(slot.icon);
        Glyph::Free(slot.icon);
        // The slot member is destroyed after this body; null tells its destructor that the icon is
        // already gone.
        slot.icon = nullptr;
    }
    if (frame) {
        Glyph::Detach(frame);
        Glyph::Free(frame);
    }
    // A row in the list box is the list's; one outside it is ours.
    if (row && !rowShared)
        Glyph::Free(row);
}

// Gives the slot a row of icon, name and count in a list box. It works once per slot, and a box
// without list data is ignored. The row joins the list later, in SetItem, when there is an item.
void InventorySlot::Create(Glyph* box) {
    if (listBox || !ListBox::Data(box))
        return;
    rowIcon = MakeChild(ViewClassId, nullptr, 0, 0, 32, 32);
    nameLabel = String::CreateWithText("");
    countText = String::CreateWithText("");
    const Glyph* cells[3] = {rowIcon, nameLabel, countText};
    row = rowIcon && nameLabel && countText ? ListBox::BuildRow(box, cells, 3) : nullptr;
    // Cells the list box did not take (fewer columns, or no row) are not kept.
    for (Glyph** cell : {&rowIcon, &nameLabel, &countText}) {
        if (*cell && (!row || !(*cell)->parent)) {
            Glyph::Free(*cell);
            *cell = nullptr;
        }
    }
    // A row without its icon cell is of no use, as the background has to go into that cell. The
    // slot then stays outside the list.
    if (!row || !rowIcon) {
        if (row)
            Glyph::Free(row);
        row = nullptr;
        return;
    }
    listBox = box;
    Glyph::Move(rowIcon, 0, -14);
    Glyph::Resize(row, row->width, 32);
    Glyph::SetHandlerOverride(row, DragDropHandler);
    Glyph::SetDragContainer(row, 1);
    // FromControl reads a row's slot from user value A, unlike the other controls, which keep it
    // in the user pointer.
    Glyph::SetUserA(row, reinterpret_cast<intptr_t>(&slot));
    Glyph::SetUserB(row, slot.index);
    // A box that already has a user pointer keeps its own handler.
    if (!box->userC) {
        Glyph::SetHandlerOverride(box, DragDropHandler);
        Glyph::SetDragContainer(box, 1);
    }
    Glyph::Resize(slot.icon, 30, 30);
    // The background moves into the row's icon cell with the icon inside it. It turns transparent
    // and stops being a drag container, since the row has taken that part.
    if (background) {
        Glyph::Detach(background);
        Glyph::AppendChild(background, rowIcon);
        Picture::SetAlpha(background, 0);
        Glyph::SetDragContainer(background, 0);
    }
}

void InventorySlot::SetCountText(int32_t n) {
    if (!listBox)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(n));
    String::SetText(countText, text);
}

// Cancels the drag only if this slot's icon is its source, so an update of one slot leaves another
// slot's drag alone.
void InventorySlot::CancelOwnDrag() {
    Glyph* desktop = Desktop::GetCurrent();
    DesktopData* d = Desktop::GetData(desktop);
    if (d && d->dragState == 2 && d->dragSource && d->dragSource == slot.icon)
        Desktop::CancelDrag(desktop);
}

void InventorySlot::SetItem(const ItemRecord& next) {
    // Before the record changes: an abort handled later would run CancelSplit and add the old
    // split amount to the new item's count.
    CancelOwnDrag();
    slot.SetItem(next);
    if (slot.record.baseId != 0)
        slot.ShowIcon(true);
    if (!listBox || !row)
        return;
    String::SetText(nameLabel, slot.record.name);
    // rowShared tells whether the row is in the list, and with that who frees it. It goes in once
    // when an item arrives and comes out when the slot empties; the sort follows each filled
    // update because the name may have changed.
    if (slot.record.baseId != 0) {
        if (!rowShared)
            ListBox::AppendRow(listBox, row);
        rowShared = 1;
        ListBox::SortRows(listBox);
    } else if (rowShared) {
        ListBox::RemoveRowGlyph(listBox, row);
        rowShared = 0;
    }
}

void InventorySlot::WriteLocation(PacketBuffer* packet) {
    WriteItemLocation(packet, slot.kind, slot.index, slot.record.itemId, DataVersion());
}

// Dragging, dropping and using are switched together, and a disabled slot is drawn as selected.
void InventorySlot::SetEnabled(bool enabled, void* context) {
    Glyph::SetSelected(background, enabled ? 0 : 1);
    dragEnabled = dropEnabled = useEnabled = enabled ? 1 : 0;
    enableContext = context;
}

// Drops a pending split without giving its amount back to the count.
void InventorySlot::ShowIcon() {
    slot.splitPending = 0;
    slot.ShowIcon(true);
}

void InventorySlot::Refresh() {
    CancelOwnDrag();
    slot.splitPending = 0;
    if (slot.record.baseId != 0)
        slot.ShowIcon(true);
    slot.UpdateCountLabel();
    slot.UpdateStateIcons(slot.record.condition);
}

void InventorySlot::SetSize(int32_t w, int32_t h) {
    Glyph::Resize(frame, w, h);
    Glyph::Resize(background, w, h);
    Glyph::Resize(slot.icon, w, h);
}

// The factor is relative to kIconSize, not to the present size, so repeated calls do not add up. A
// frame twice kIconSize wide with factor 1.5 gets f = 0.75 and ends at 1.5 times kIconSize. The
// width check avoids dividing by zero.
void InventorySlot::Scale(float factor) {
    if (!frame || frame->width <= 0)
        return;
    const float f = float(ItemSlot::kIconSize) / float(frame->width) * factor;
    SetSize(int32_t(float(frame->width) * f), int32_t(float(frame->height) * f));
}

bool InventorySlot::CanDrag() const {
    return slot.IsIconVisible() && slot.record.baseId != 0;
}

void InventorySlot::Examine() {
    slot.RequestPin();
}

void InventorySlot::SetTooltipsEnabled(bool on) {
    slot.tooltipsEnabled = on ? 1 : 0;
    if (!on)
        slot.DestroyTooltip();
}

InventorySlot* InventorySlot::FromControl(Glyph* glyph) {
    if (!glyph)
        return nullptr;
    // A list row stands for its slot.
    auto* s = Glyph::IsOfClass(ListBoxRowClassId, glyph) ? reinterpret_cast<DraggableItemSlot*>(glyph->userA)
                                                         : static_cast<DraggableItemSlot*>(glyph->userC);
    // The owner is read only after the pointer has been found among the live slots.
    return ItemSlot::IsLive(s) ? s->owner : nullptr;
}

// ---- Drag and drop ------------------------------------------------------------------------------------------------

int32_t InventorySlot::DragDropHandler(Glyph* glyph, GlyphMessage* m) {
    InventorySlot* self = FromControl(glyph);
    if (!self)
        return GlyphClass::CallHandler(glyph->classId, glyph, m);
    DraggableItemSlot& s = self->slot;
    switch (m->code) {
        case GM_DRAG_MAY_BEGIN:
            // Called even when the drag is then refused.
            self->OnDragBegin(m);
            if (!self->dragEnabled || !self->CanDrag())
                return 0;
            // A drag begun this way moves the whole stack; BeginSplit starts the partial ones.
            s.splitPending = 0;
            s.ShowIcon(false);
            self->dragging = 1;
            PlayItemSound("pickup", s.record.soundName, "grab");
            // ShowIcon(false) ends by showing the state icons again as stored, so they have to be
            // hidden after it.
            Glyph::Show(s.brokenOverlay, 0);
            Glyph::Show(s.conditionBar, 0);
            return 1;
        case GM_DROPPED:
            self->dragging = 0;
            return 1;
        case GM_DRAG_ABORTED:
            self->OnDragEnd(m, nullptr);
            // Gives back the amount a split had taken before the icon is shown again.
            s.CancelSplit();
            Glyph::Show(s.icon, 1);
            s.ShowStateIcons();
            self->dragging = 0;
            return 1;
        case GM_MAY_DROP:
            return self->OnDrop(m);
        case GM_ACTIVATED:
            return 0;
        case GM_BUTTON_UP:
            return self->OnButtonUp(m);
        case GM_DOUBLE_CLICK:
            // With use disabled the double click counts as handled and goes no further.
            if (!self->useEnabled || self->OnDoubleClick(m))
                return 1;
            return GlyphClass::CallHandler(glyph->classId, glyph, m);
        default:
            return GlyphClass::CallHandler(glyph->classId, glyph, m);
    }
}

int32_t InventorySlot::OnButtonUp(GlyphMessage* m) {
    const int32_t button = int32_t(m->args[kMessageButtonArg]);
    bool handled;
    if (button == 0) {
        handled = OnAltClick(m);
    } else {
        // Passed as an ItemSlot pointer because it travels as void* and SplitSlotStack casts it
        // back to that type. OnClick still runs after the dialog has been asked for.
        if ((Modifiers() & 4) && slot.record.count > 1 && dragEnabled && ItemSlotServicesTable().showSplitDialog)
            ItemSlotServicesTable().showSplitDialog(static_cast<ItemSlot*>(&slot), slot.record.count,
                                                    int32_t(m->args[0]), int32_t(m->args[1]));
        handled = OnClick(m);
    }
    return handled ? 1 : GlyphClass::CallHandler(background->classId, background, m);
}

// Decides a drop on this slot and sends the move. Refusals return 0 and give back a pending split;
// 1 accepts the drop. The records keep their items here.
int32_t InventorySlot::OnDrop(GlyphMessage* m) {
    Glyph* dropped = ArgGlyph(m->args[0]);
    if (ItemSlot::GlyphKind(dropped) != kItemSlotKind)
        return dropEnabled && OnForeignDrop(m) ? 1 : 0;
    InventorySlot* source = InventorySlot::FromControl(ArgGlyph(m->args[1]));
    if (!source)
        return 0;
    DraggableItemSlot& S = source->slot;
    DraggableItemSlot& T = slot;
    T.ShowStateIcons();
    // Refuses a disabled target and a drop onto the slot the item came from.
    if (!dropEnabled || (S.kind == T.kind && S.index == T.index) || !useEnabled) {
        S.CancelSplit();
        return 0;
    }
    // The source may settle the drop itself; then no message is sent from here.
    if (source->OnDragEnd(m, this))
        return 1;
    if (T.kind == 1 && GearDropRefused(S.kind, S.index, S.record.equipMask)) {
        S.CancelSplit();
        return 0;
    }
    const ItemMove move = FindItemMove(S.kind, T.kind);
    // No move is defined between these two containers: the drop counts as accepted, but the item
    // reappears where it was.
    if (move.number == 0) {
        S.CancelSplit();
        S.ShowIcon(true);
        return 1;
    }
    // Mode 4 ends here with nothing sent, and so does mode 3 while a split is pending.
    if (move.mode == 4 || (move.mode == 3 && S.splitPending))
        return 1;
    // Mode 2 sends no amount, so the split is undone and the stack moves whole.
    if (move.mode == 2)
        S.CancelSplit();
    PacketBuffer* c = ItemSlotServicesTable().connection ? ItemSlotServicesTable().connection() : nullptr;
    if (c) {
        c->BeginMessage(move.number);
        // The order is fixed: source, then target, then for mode 1 the amount, with 0 when nothing
        // was split off.
        source->WriteLocation(c);
        WriteLocation(c);
        if (move.mode == 1)
            c->WriteUInt16(S.splitPending ? S.splitAmount : 0);
        c->EndMessage();
    }
    PlayItemSound("drop", S.record.soundName, "drop");
    if (ItemWindows().bringToFront) {
        // Raises the window the item was dropped into; kinds 1 and 10 share the gear window.
        switch (T.kind) {
            case 0:
                ItemWindows().bringToFront(ItemWindow::kPack);
                break;
            case 1:
            case 10:
                ItemWindows().bringToFront(ItemWindow::kGear);
                break;
            case 3:
                ItemWindows().bringToFront(ItemWindow::kVault);
                break;
            case 5:
                ItemWindows().bringToFront(ItemWindow::kMountInventory);
                break;
            default:
                break;
        }
    }
    return 1;
}

// ---- Start-up -----------------------------------------------------------------------------------------------------

void SplitSlotStack(void* item, int32_t quantity) {
    // The slot may have gone while the dialog was open, so it is looked up before dynamic_cast
    // reads the object. A plain ItemSlot cannot be split and is ignored.
    auto* slot = static_cast<ItemSlot*>(item);
    auto* draggable = ItemSlot::IsLive(slot) ? dynamic_cast<DraggableItemSlot*>(slot) : nullptr;
    if (draggable)
        draggable->BeginSplit(SplitLimit(quantity, DataVersion()));
}

void InstallItemSlotServices() {
    ItemSlotServices& s = ItemSlotServicesTable();
    s.playSound = [](const char* name) {
        if (UiShell().playUISound)
            UiShell().playUISound(name);
    };
    // Without the shell's check the answer is yes, so the item's own sound is tried instead of the
    // fallback.
    s.soundExists = [](const char* name) { return !UiShell().soundExists || UiShell().soundExists(name); };
    s.postChat = [](const char* text) {
        // The UI manager is looked up at each call, so a notice posted while there is none is
        // dropped.
        if (UIMgr* ui = TheUIMgr(); ui && ui->ChatManager())
            ui->ChatManager()->AddMessage("", text, 0, kBrokenColour);
    };
    s.modifiers = [] { return wnd::GetModifierKeys(); };
    s.connection = []() -> PacketBuffer* { return GameConnection(); };
    s.dataVersion = [] { return ServerDataVersion(); };
    s.showSplitDialog = [](void* slot, int32_t count, int32_t x, int32_t y) {
        ShowSplitStackDialog(TheUIMgr(), slot, count, x, y);
    };
    UiRequestLink().splitStack = SplitSlotStack;
}
